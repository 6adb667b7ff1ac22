// Whole runs that end before their document starts, and runs that a
// conversion error or a failing write ends early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "support/expected_documents.h"
#include "support/fake_run.h"
#include "support/lines.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(RunTest, MissingProfileGivesError1006NamingThePath) {
  struct Case {
    const char* label;
    Lines arguments;
    bool make_directory;  // a directory stands where the profile should be
    OutputFlavour flavour;
    std::string path;  // relative to the base directory
  };
  const Case cases[] = {
      {"no file",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       false,
       OutputFlavour::kPrtg,
       "Plc1.Prf"},
      {"no arguments", {}, false, OutputFlavour::kPrtg, ""},
      {"directory",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       true,
       OutputFlavour::kPrtg,
       "Plc1.Prf"},
      {"profiler run",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       false,
       OutputFlavour::kPrtg,
       "Profiler.Prf"},
      {"request word that cannot convert",
       {"Plc1.Prf", "Id=17"},
       false,
       OutputFlavour::kPrtg,
       "Plc1.Prf"},
      {"argument with blank",
       {"My Plc.Prf", "Id=x00.x11,Idx=1"},
       false,
       OutputFlavour::kPrtg,
       "My Plc.Prf"},
      {"statistic", {"Plc1.Prf"}, false, OutputFlavour::kStatistic, "Plc1.Prf"},
      {"context", {"Plc1.Prf"}, false, OutputFlavour::kContext, "Plc1.Prf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();
    if (c.make_directory) run_->files.AddOther(InBase(c.path));

    EXPECT_EQ(Run(c.arguments, c.flavour), 0);

    const std::string message =
        "Error 1006: Profile " + InBase(c.path) + " missing...";
    if (c.flavour == OutputFlavour::kPrtg) {
      EXPECT_EQ(run_->out.str(),
                "<Prtg>\r\n"
                "\r\n"
                "<Error>1</Error>\r\n"
                "<Text>" +
                    message +
                    "</Text>\r\n"
                    "\r\n"
                    "</Prtg>\r\n");
    } else {
      EXPECT_EQ(run_->out.str(), message + "\r\n");
    }
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, IsEmpty());
    EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
  }
}

// A profile word that leaves the profile folder reads nothing, even where a
// profile is there, and answers as a missing profile does, naming the word
// as given; a subfolder of the folder is fine.
TEST_F(RunTest, ProfileOutsideTheProfileFolderIsMissing) {
  for (const std::string& name :
       Lines{"../Plc1.Prf", "site/../../Plc1.Prf", "site/..", "..\\Plc1.Prf",
             "/etc/Plc1.Prf", "\\etc\\Plc1.Prf", "C:Plc1.Prf", "c:\\Plc1.Prf",
             InBase("Plc1.Prf")}) {
    SCOPED_TRACE(name);
    NewRun();
    WriteProfile("Plc1.Prf", kS7Profile);
    WriteProfile("site/Plc1.Prf", kS7Profile);
    run_->files.Add("/etc/Plc1.Prf", "IP-Addr....: 10.0.0.1\r\n");
    const std::size_t reads = run_->files.reads().size();

    EXPECT_EQ(Run({name, "Id=x00.x11,Idx=1"}, OutputFlavour::kPlugin), 2);

    EXPECT_EQ(run_->out.str(),
              "S7 CRITICAL - Error 1006: Profile " + name +
                  " missing... - the name leaves the profile folder (an "
                  "absolute path or '..'), see velkaro-plugin --check " +
                  name + "\n");
    EXPECT_EQ(run_->files.reads().size(), reads);
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
  for (const std::string& name :
       Lines{"site/Plc1.Prf", "./Plc1.Prf", "..Plc1.Prf"}) {
    SCOPED_TRACE(name);
    NewRun();
    WriteProfile(name, kS7Profile);

    EXPECT_EQ(Run({name, "Id=x00.x11,Idx=1"}, OutputFlavour::kPlugin), 0);

    EXPECT_EQ(run_->out.str().rfind("S7 OK - ", 0), 0u) << run_->out.str();
  }
}

TEST_F(RunTest, ProfileWithoutAddressRackOrSlotGivesError1007) {
  struct Case {
    const char* label;
    Lines profile;
  };
  const Case cases[] = {
      {"no address", {"SPS-Rack...: 0", "SPS-Slot...: 2"}},
      {"no rack", {"IP-Addr....: 127.0.0.1", "SPS-Slot...: 2"}},
      {"no slot", {"IP-Addr....: 127.0.0.1", "SPS-Rack...: 0"}},
      {"empty slot value",
       {"IP-Addr....: 127.0.0.1", "SPS-Rack...: 0", "SPS-Slot...: "}},
      {"empty file", {}},
      {"no slot, rack that cannot convert",
       {"IP-Addr....: 127.0.0.1", "SPS-Rack...: 0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();
    WriteProfile("Profiler.Prf", c.profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(run_->out.str(),
              "<Prtg>\r\n"
              "\r\n"
              "<Error>1</Error>\r\n"
              "<Text>Error 1007: Profile Parameters invalid...</Text>\r\n"
              "\r\n"
              "</Prtg>\r\n");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, IsEmpty())
        << "no trace before the profile holds";
    EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
  }

  NewRun();
  WriteProfile("Profiler.Prf", cases[std::size(cases) - 1].profile);
  Run({"Profiler.Prf"}, OutputFlavour::kContext);
  EXPECT_EQ(run_->out.str(), "Error 1007: Profile Parameters invalid...\r\n");
}

TEST_F(RunTest, TraceFileThatCannotBeCreatedEndsWithOneLineAndPause) {
  for (OutputFlavour flavour : {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
                                OutputFlavour::kContext}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    NewRun().trace_creatable = false;
    WriteProfile("Profiler.Prf", kS7Profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}, flavour), 0);

    EXPECT_EQ(run_->out.str(), "* Trace-File failed...\r\n");
    // The only pause of a profiler run.
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, ElementsAre(InBase("Profiler.Trc")));
  }
}

TEST_F(RunTest, RealTraceFileBlockedByDirectoryCountsAsNotCreatable) {
  const ScratchDirectory scratch;
  base_ = scratch.path();
  WriteProfile("Profiler.Prf", kS7Profile);
  fs::create_directory(InBase("Profiler.Trc"));
  UseRealTraceFile();

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(run_->out.str(), "* Trace-File failed...\r\n");
  EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
}

// --- Conversion and output errors -------------------------------------------

TEST_F(RunTest, ConversionErrorsEscapeAndLeaveWhatWasWritten) {
  struct Case {
    const char* label;
    std::string rack_line;
    Lines arguments;
    std::string document;  // what stays on standard output
    Lines calls;
    Lines trace;          // empty: no trace file was created
    std::string message;  // of the escaping error
  };
  const Lines calls_up_to_clock = {
      "Cli_Create",       "Cli_SetParam",       "Cli_SetConnectionType",
      "Cli_ConnectTo",    "Cli_GetConnected",   "Cli_GetPduLength",
      "Cli_GetPduLength", "Cli_GetPlcDateTime", "Cli_Destroy"};
  const Case cases[] = {
      {"rack with trailing blank",
       "SPS-Rack...: 0 ",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       "",
       {},
       {},
       "SPS-Rack...: in Profiler.Prf: '0 ' has a blank after the number"},
      {"SZL ID without dot",
       "SPS-Rack...: 0",
       {"Profiler.Prf", "Id=17"},
       "",
       {},
       {},
       "Id= in the request word 'Id=17': the SZL ID '17' has no '.' between "
       "its high and low part: write it as Id=HIGH.LOW, e.g. Id=x00.x11"},
      {"index",
       "SPS-Rack...: 0",
       {"Plc1.Prf", "Id=x00.x11,Idx=zz"},
       "\r\n<Prtg>\r\n",
       calls_up_to_clock,
       {},
       "Idx= in the request word 'Id=x00.x11,Idx=zz': 'zz' has 'z' where a "
       "digit belongs"},
      {"scan count",
       "SPS-Rack...: 0",
       {"Profiler.Prf", "Id=x00.x11,Scn=1.5"},
       "\r\n<Prtg>\r\n",
       calls_up_to_clock,
       Stamped({
           kVersionTraceLine,
           "ZDV Params: Plc1.Prf Id=x00.x11,Scn=1.5",
           "ZDV IP=127.0.0.1,SPS=S7-300",
           "SPS Starting Connection...",
           "SPS Connection-Type: PG",
           "SPS Unit Connection: OK",
           "SPS Connected: 127.0.0.1 Rack=0, Slot=2",
           "PDU Requested = 480",
           "PDU Negotiated = 240",
           "PDU Date/Time: 18.01.22 10:20",
       }),
       "Scn= in the request word 'Id=x00.x11,Scn=1.5': '1.5' has '.' after "
       "the digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();
    Lines profile = kS7Profile;
    profile[2] = c.rack_line;
    WriteProfile(c.arguments[0], profile);

    try {
      Run(c.arguments);
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(c.calls));
    EXPECT_EQ(run_->trace_paths.empty(), c.trace.empty());
    EXPECT_THAT(TraceLines(), ElementsAreArray(c.trace));
    EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
  }
}

// A profile value that does not convert is named by its key and the
// profile as the command line names it, with the text as it stands there.
TEST_F(RunTest, ProfileValueThatDoesNotConvertNamesKeyAndProfile) {
  struct Case {
    std::string line;  // added to the profile, the last line wins
    std::string message;
  };
  const Case cases[] = {
      {"SPS-Rack...: 0 ",
       "SPS-Rack...: in Plc1.Prf: '0 ' has a blank after the number"},
      {"SPS-Slot...: 0x",
       "SPS-Slot...: in Plc1.Prf: '0x' has no digits after '0x'"},
      {"SPS-Limit..: 30 ",
       "SPS-Limit..: in Plc1.Prf: '30 ' has a blank after the number"},
      {"SPS-Limit..: 0",
       "SPS-Limit..: in Plc1.Prf: '0' is not a time limit "
       "from 1 to 86400 seconds"},
      {"SPS-Status.: yes",
       "SPS-Status.: in Plc1.Prf: 'yes' is not a status "
       "switch: on or off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NewRun();
    Lines profile = kS7Profile;
    profile.push_back(c.line);
    WriteProfile("Plc1.Prf", profile);
    try {
      Run({"Plc1.Prf", "Id=x00.x11,Idx=1"});
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
}

// A request word that is most likely a mistake reads what it always read,
// the document is the same, and the profiler trace says which SZL and index
// it read and why.
TEST_F(RunTest, DoubtfulRequestIsNotedInTheTraceOnly) {
  WriteProfile("Profiler.Prf", kS7Profile);
  ASSERT_EQ(Run({"Profiler.Prf", "Id=x00.x11", "Idx=1"}), 0);
  const std::string document = run_->out.str();
  Lines expected = kProfilerTrace;
  expected[1] = "14:05:09 ZDV Params: Plc1.Prf Id=x00.x11 Idx=1";
  expected[10] = "14:05:09 SZL Params: Id=17, Idx=0, Scn=0";
  expected.insert(expected.begin() + 11,
                  "14:05:09 SZL Note: reads SZL 0x0011 index 0, since 'Idx=1' "
                  "is a word of its own after the request word 'Id=x00.x11': "
                  "join the fields with a comma and no blank");
  expected[12] = "14:05:09 SPS Read SZL - Id=17, Idx=0: OK";
  EXPECT_THAT(TraceLines(), ElementsAreArray(expected));

  // The same run without the trace: the document does not change.
  NewRun();
  WriteProfile("Plc1.Prf", kS7Profile);
  ASSERT_EQ(Run({"Plc1.Prf", "Id=x00.x11", "Idx=1"}), 0);
  EXPECT_EQ(run_->out.str(), document);
}

// A near miss of Health or Val= ends a plugin run as a conversion error
// that names the word meant, before anything is connected, with the note in
// the trace; the other flavours read SZL 0 under it as before, and their
// trace notes the near miss.
TEST_F(RunTest, NearMissOfARequestWordEndsOnlyThePluginRun) {
  const std::pair<const char*, const char*> words[] = {
      {"Helth", "Health"},
      {"health", "Health"},
      {"HEALTH", "Health"},
      {"val=1", "Val=1"},
      {"Value=1", "Val=1"},
      {"Val:*", "Val=*"},
      {"helth,Val=1", "Health,Val=1"},
      {"Health,Val:*", "Health,Val=*"},
  };
  for (const auto& [word, meant] : words) {
    SCOPED_TRACE(word);
    const std::string note = std::string("'") + word +
                             "' is no request word; the nearest is '" + meant +
                             "'";
    NewRun();
    WriteProfile("Profiler.Prf", kS7Profile);
    try {
      Run({"Profiler.Prf", word}, OutputFlavour::kPlugin);
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), note);
    }
    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(
        TraceLines(),
        ElementsAre(kProfilerTrace[0],
                    "14:05:09 ZDV Params: Plc1.Prf " + std::string(word),
                    kProfilerTrace[2], "14:05:09 SZL Note: " + note));

    for (const OutputFlavour flavour :
         {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
          OutputFlavour::kContext}) {
      NewRun();
      WriteProfile("Plc1.Prf", kS7Profile);
      ASSERT_EQ(Run({"Plc1.Prf", word}, flavour), 0);
      const std::string document = run_->out.str();
      EXPECT_THAT(document, HasSubstr(std::string("SZL-Record ") + word));
      NewRun();
      WriteProfile("Profiler.Prf", kS7Profile);
      ASSERT_EQ(Run({"Profiler.Prf", word}, flavour), 0);
      EXPECT_EQ(run_->out.str(), document);
      EXPECT_THAT(
          TraceLines(),
          Contains("14:05:09 SZL Note: reads SZL 0x0000 index 0, since " +
                   note));
    }
  }
}

// An index the 16-bit field cannot carry reads what the field carries; the
// document stays as it was, and the trace says what was asked for.
TEST_F(RunTest, IndexBeyondSixteenBitsIsNotedInTheTrace) {
  WriteProfile("Plc1.Prf", kS7Profile);
  ASSERT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=65536"}), 0);
  const std::string document = run_->out.str();
  EXPECT_THAT(document, HasSubstr("Idx=65536"));
  NewRun();
  WriteProfile("Profiler.Prf", kS7Profile);
  ASSERT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=65536"}), 0);
  EXPECT_EQ(run_->out.str(), document);
  EXPECT_THAT(TraceLines(),
              Contains("14:05:09 SZL Note: Idx=65536 does not fit the 16-bit "
                       "index field of the request: the controller is asked "
                       "for index 0"));
}

TEST_F(RunTest, TraceWriteFailureMidRunEscapesAsSystemError) {
  WriteProfile("Profiler.Prf", kS7Profile);
  run_->trace.Reset(5);

  EXPECT_THROW(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), std::system_error);

  EXPECT_THAT(TraceLines(),
              ElementsAreArray(
                  Lines(kProfilerTrace.begin(), kProfilerTrace.begin() + 5)));
  EXPECT_EQ(run_->out.str(), "\r\n<Prtg>\r\n");
  // The run stopped at the "SPS Unit Connection: OK" line: no disconnect.
  EXPECT_THAT(fake::CallNames(),
              ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                          "Cli_ConnectTo", "Cli_GetConnected", "Cli_Destroy"));
  EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
}

TEST_F(RunTest, DocumentWriteFailureEscapesAsSystemError) {
  WriteProfile("Plc1.Prf", kS7Profile);
  CapturingOutput failing(2);  // the document start fits, the first channel not
  run_->document = &failing;

  EXPECT_THROW(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), std::system_error);

  EXPECT_EQ(failing.str(), "\r\n<Prtg>\r\n");
  EXPECT_THAT(fake::CallNames(),
              ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                          "Cli_ConnectTo", "Cli_GetConnected",
                          "Cli_GetPduLength", "Cli_GetPduLength",
                          "Cli_GetPlcDateTime", "Cli_ReadSZL", "Cli_Destroy"));
  EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
}

}  // namespace
}  // namespace velkaro
