// Whole runs of RunMeasurement over the scripted client API: profiles and
// document in memory, a fixed clock, recorded pauses and a trace stream the
// test can read back; the real trace file where a case is about it.
#include "run/run_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

#include "common/outputs.h"
#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/memory_files.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Trace messages as the fixed clock stamps them.
Lines Stamped(const Lines& messages) {
  Lines lines;
  for (const std::string& message : messages) {
    lines.push_back("14:05:09 " + message);
  }
  return lines;
}

// SZL header: record length 28, record count 5; 17 bytes delivered.
const std::vector<std::uint8_t> kSzlBytes = {0x1C, 0x00, 0x05, 0x00, 0x41, 0x42,
                                             0x20, 0x2D, 0x24, 0x5F, 0x7E, 0x40,
                                             0xFF, 0x30, 0x39, 0x7A, 0x41};
const char kDumpLine1[] =
    "DMP 1C 00 05 00 41 42 20 2D 24 5F 7E 40 FF 30 39 7A   ....AB -$_...09z";
const char kDumpLine2[] =
    "DMP 41 "
    ".. .. .. .. .. .. .. .. .. .. .. .. .. "  // 13 fillers
    "  A";

const Lines kS7Profile = {
    "Press line 3, cabinet 2",
    "IP-Addr....: 127.0.0.1",
    "SPS-Rack...: 0",
    "SPS-Slot...: 2",
    "SPS-Type...: S7 - 300",
    "SPS-ConTyp.: PG",
    "SPS-Profile: Plc1.Prf",
    "Description: Press line 3",
    "* S0.17: Module identification",
    "* S1.49: Other list",
};

const Lines kLogoProfile = {
    "IP-Addr....: 127.0.0.1",
    "SPS-Rack...: 0",
    "SPS-Slot...: 0",
    "SPS-Type...: LOGO!",
    "SPS-Local..: 01.00",
    "SPS-Remote.: 02.00",
    "SPS-Profile: Logo.Prf",
    "Description: Pump house",
    "* S0.17: Module identification",
};

const char kPrtgSuccess[] =
    "\r\n"
    "<Prtg>\r\n"
    "\r\n"
    "<Result><Channel>No within Directory</Channel>\r\n"
    "<Value>5</Value></Result>\r\n"
    "\r\n"
    "<Result><Channel>Length of Header</Channel>\r\n"
    "<Unit>Custom</Unit>\r\n"
    "<CustomUnit>Bytes</CustomUnit>\r\n"
    "<Value>28</Value></Result>\r\n"
    "\r\n"
    "<Result><Channel>Size of Dump</Channel>\r\n"
    "<Unit>Custom</Unit>\r\n"
    "<CustomUnit>Bytes</CustomUnit>\r\n"
    "<Value>17</Value></Result>\r\n"
    "\r\n"
    "<Text>(SPS) Press line 3: SZL-Record Idx=1 / Module identification"
    "</Text>\r\n"
    "\r\n"
    "</Prtg>\r\n"
    "\r\n";

const char kStatisticSuccess[] =
    "Message.No_within_Directory: No within Directory (#)\r\n"
    "Statistic.No_within_Directory: 5\r\n"
    "\r\n"
    "Message.Length_of_Header: Length of Header (Bytes)\r\n"
    "Statistic.Length_of_Header: 28\r\n"
    "\r\n"
    "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
    "Statistic.Size_of_Dump: 17\r\n"
    "\r\n"
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification\r\n"
    "\r\n";

const char kContextSuccess[] =
    "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
    "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
    "ConText.Size_of_Dump 17, <Size of Dump (Bytes)>\r\n"
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification\r\n"
    "\r\n";

// The trace of a profiler run over kS7Profile that reads SZL 0x0011 index 1.
const Lines kProfilerTrace = Stamped({
    "ZDV Velkaro Ver 3.2 / 18.01.22",
    "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
    "ZDV IP=127.0.0.1,SPS=S7-300",
    "SPS Starting Connection...",
    "SPS Connection-Type: PG",
    "SPS Unit Connection: OK",
    "SPS Connected: 127.0.0.1 Rack=0, Slot=2",
    "PDU Requested = 480",
    "PDU Negotiated = 240",
    "PDU Date/Time: 18.01.22 10:20",
    "SZL Params: Id=17, Idx=1, Scn=0",
    "SPS Read SZL - Id=17, Idx=1: OK",
    kDumpLine1,
    kDumpLine2,
    "SPS Ending Connection...",
});

const Lines kS7CallsOfGoodRun = {
    "Cli_Create",       "Cli_SetParam",       "Cli_SetConnectionType",
    "Cli_ConnectTo",    "Cli_GetConnected",   "Cli_GetPduLength",
    "Cli_GetPduLength", "Cli_GetPlcDateTime", "Cli_ReadSZL",
    "Cli_Disconnect",   "Cli_Destroy"};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Script script;
    script.szl_answers = {fake::SzlAnswer{0, kSzlBytes, -1}};
    script.clock_record.tm_sec = 30;
    script.clock_record.tm_min = 20;
    script.clock_record.tm_hour = 10;
    script.clock_record.tm_mday = 18;
    script.clock_record.tm_mon = 0;
    script.clock_record.tm_year = 122;
    fake::Reset(script);
  }

  void WriteProfile(const std::string& name, const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    files_.Add(InBase(name), text);
  }

  int Run(const Lines& arguments,
          OutputFlavour flavour = OutputFlavour::kPrtg) {
    RunHost host{
        *document_,
        clock_,
        sleeper_,
        stopwatch_,
        files_,
        [this](const std::string& path) -> std::unique_ptr<TextOutput> {
          trace_paths_.push_back(path);
          if (use_real_trace_file_) return CreateTraceFile(path);
          if (!trace_creatable_) return nullptr;
          return std::make_unique<ForwardingOutput>(trace_buffer_);
        },
        kPathSeparator};
    // However the run ends, normally, at a fault or through an exception, it
    // leaves no client behind.
    struct ClientsFreed {
      ~ClientsFreed() {
        EXPECT_EQ(fake::LiveClients(), 0) << "a client outlived the run";
      }
    } clients_freed;
    return RunMeasurement(arguments, base_, flavour, host);
  }

  Lines TraceLines() const { return SplitCrLf(trace_buffer_.str()); }

  std::string InBase(const std::string& name) const {
    return base_ + kPathSeparator + name;
  }

  // (SZL ID, index, size offered) of every Cli_ReadSZL, in order.
  static std::vector<std::vector<std::int64_t>> SzlReads() {
    std::vector<std::vector<std::int64_t>> reads;
    for (const fake::Call& call : fake::Calls()) {
      if (call.name == "Cli_ReadSZL") reads.push_back(call.numbers);
    }
    return reads;
  }

  // The base directory; a real one only where a case uses the real trace file.
  std::string base_ = "/srv/velkaro";
  MemoryFiles files_;
  StringOutput out_;
  TextOutput* document_ = &out_;
  FixedClock clock_;
  RecordingSleeper sleeper_;
  FakeStopwatch stopwatch_{sleeper_};
  CapturingOutput trace_buffer_;
  bool trace_creatable_ = true;
  bool use_real_trace_file_ = false;
  Lines trace_paths_;
};

// --- Ends before the document starts ---------------------------------------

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
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    trace_paths_.clear();
    sleeper_.pauses.clear();
    if (c.make_directory) files_.AddOther(InBase(c.path));

    EXPECT_EQ(Run(c.arguments, c.flavour), 0);

    const std::string message =
        "Error 1006: Profile " + InBase(c.path) + " missing...";
    if (c.flavour == OutputFlavour::kPrtg) {
      EXPECT_EQ(out_.str(),
                "<Prtg>\r\n"
                "\r\n"
                "<Error>1</Error>\r\n"
                "<Text>" +
                    message +
                    "</Text>\r\n"
                    "\r\n"
                    "</Prtg>\r\n");
    } else {
      EXPECT_EQ(out_.str(), message + "\r\n");
    }
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(trace_paths_, IsEmpty());
    EXPECT_THAT(sleeper_.pauses, IsEmpty());
    if (c.make_directory) files_.Remove(InBase(c.path));
  }
}

// A profile word that leaves the profile folder reads nothing, even where a
// profile is there, and answers as a missing profile does, naming the word
// as given; a subfolder of the folder is fine.
TEST_F(RunTest, ProfileOutsideTheProfileFolderIsMissing) {
  WriteProfile("Plc1.Prf", kS7Profile);
  WriteProfile("site/Plc1.Prf", kS7Profile);
  files_.Add("/etc/Plc1.Prf", "IP-Addr....: 10.0.0.1\r\n");
  for (const std::string& name :
       Lines{"../Plc1.Prf", "site/../../Plc1.Prf", "site/..", "..\\Plc1.Prf",
             "/etc/Plc1.Prf", "\\etc\\Plc1.Prf", "C:Plc1.Prf", "c:\\Plc1.Prf",
             InBase("Plc1.Prf")}) {
    SCOPED_TRACE(name);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    const std::size_t reads = files_.reads().size();

    EXPECT_EQ(Run({name, "Id=x00.x11,Idx=1"}, OutputFlavour::kPlugin), 2);

    EXPECT_EQ(out_.str(),
              "S7 CRITICAL - Error 1006: Profile " + name + " missing...\n");
    EXPECT_EQ(files_.reads().size(), reads);
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
  for (const std::string& name :
       Lines{"site/Plc1.Prf", "./Plc1.Prf", "..Plc1.Prf"}) {
    SCOPED_TRACE(name);
    WriteProfile(name, kS7Profile);
    fake::Reset(fake::CurrentScript());
    out_.Clear();

    EXPECT_EQ(Run({name, "Id=x00.x11,Idx=1"}, OutputFlavour::kPlugin), 0);

    EXPECT_EQ(out_.str().rfind("S7 OK - ", 0), 0u) << out_.str();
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
    out_.Clear();
    WriteProfile("Profiler.Prf", c.profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(out_.str(),
              "<Prtg>\r\n"
              "\r\n"
              "<Error>1</Error>\r\n"
              "<Text>Error 1007: Profile Parameters invalid...</Text>\r\n"
              "\r\n"
              "</Prtg>\r\n");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(trace_paths_, IsEmpty()) << "no trace before the profile holds";
    EXPECT_THAT(sleeper_.pauses, IsEmpty());
  }

  out_.Clear();
  Run({"Profiler.Prf"}, OutputFlavour::kContext);
  EXPECT_EQ(out_.str(), "Error 1007: Profile Parameters invalid...\r\n");
}

TEST_F(RunTest, TraceFileThatCannotBeCreatedEndsWithOneLineAndPause) {
  WriteProfile("Profiler.Prf", kS7Profile);
  trace_creatable_ = false;
  for (OutputFlavour flavour : {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
                                OutputFlavour::kContext}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    out_.Clear();
    sleeper_.pauses.clear();

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}, flavour), 0);

    EXPECT_EQ(out_.str(), "* Trace-File failed...\r\n");
    // The only pause of a profiler run.
    EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
  EXPECT_THAT(trace_paths_,
              ElementsAre(InBase("Profiler.Trc"), InBase("Profiler.Trc"),
                          InBase("Profiler.Trc")));
}

TEST_F(RunTest, RealTraceFileBlockedByDirectoryCountsAsNotCreatable) {
  const ScratchDirectory scratch;
  base_ = scratch.path();
  WriteProfile("Profiler.Prf", kS7Profile);
  fs::create_directory(InBase("Profiler.Trc"));
  use_real_trace_file_ = true;

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(out_.str(), "* Trace-File failed...\r\n");
  EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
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
           "ZDV Velkaro Ver 3.2 / 18.01.22",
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
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    trace_buffer_.Reset();
    trace_paths_.clear();
    Lines profile = kS7Profile;
    profile[2] = c.rack_line;
    WriteProfile(c.arguments[0], profile);

    try {
      Run(c.arguments);
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(c.calls));
    EXPECT_EQ(trace_paths_.empty(), c.trace.empty());
    EXPECT_THAT(TraceLines(), ElementsAreArray(c.trace));
    EXPECT_THAT(sleeper_.pauses, IsEmpty());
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
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    Lines profile = kS7Profile;
    profile.push_back(c.line);
    WriteProfile("Plc1.Prf", profile);
    try {
      Run({"Plc1.Prf", "Id=x00.x11,Idx=1"});
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(out_.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
}

// A request word that is most likely a mistake reads what it always read,
// the document is the same, and the profiler trace says which SZL and index
// it read and why.
TEST_F(RunTest, DoubtfulRequestIsNotedInTheTraceOnly) {
  WriteProfile("Profiler.Prf", kS7Profile);
  ASSERT_EQ(Run({"Profiler.Prf", "Id=x00.x11", "Idx=1"}), 0);
  const std::string document = out_.str();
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
  fake::Reset(fake::CurrentScript());
  out_.Clear();
  WriteProfile("Plc1.Prf", kS7Profile);
  ASSERT_EQ(Run({"Plc1.Prf", "Id=x00.x11", "Idx=1"}), 0);
  EXPECT_EQ(out_.str(), document);
}

TEST_F(RunTest, TraceWriteFailureMidRunEscapesAsSystemError) {
  WriteProfile("Profiler.Prf", kS7Profile);
  trace_buffer_.Reset(5);

  EXPECT_THROW(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), std::system_error);

  EXPECT_THAT(TraceLines(),
              ElementsAreArray(
                  Lines(kProfilerTrace.begin(), kProfilerTrace.begin() + 5)));
  EXPECT_EQ(out_.str(), "\r\n<Prtg>\r\n");
  // The run stopped at the "SPS Unit Connection: OK" line: no disconnect.
  EXPECT_THAT(fake::CallNames(),
              ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                          "Cli_ConnectTo", "Cli_GetConnected", "Cli_Destroy"));
  EXPECT_THAT(sleeper_.pauses, IsEmpty());
}

TEST_F(RunTest, DocumentWriteFailureEscapesAsSystemError) {
  WriteProfile("Plc1.Prf", kS7Profile);
  CapturingOutput failing(2);  // the document start fits, the first channel not
  document_ = &failing;

  EXPECT_THROW(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), std::system_error);

  EXPECT_EQ(failing.str(), "\r\n<Prtg>\r\n");
  EXPECT_THAT(fake::CallNames(),
              ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                          "Cli_ConnectTo", "Cli_GetConnected",
                          "Cli_GetPduLength", "Cli_GetPduLength",
                          "Cli_GetPlcDateTime", "Cli_ReadSZL", "Cli_Destroy"));
  EXPECT_THAT(sleeper_.pauses, IsEmpty());
}

// --- Connection and clock ----------------------------------------------------

TEST_F(RunTest, FailedConnectionRetriesOnceAndEndsTheDocument) {
  struct Case {
    const char* label;
    Lines arguments;
    OutputFlavour flavour;
    std::string document;
    std::vector<int> pauses;
  };
  const Case cases[] = {
      {"prtg",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000, 1000}},
      {"statistic",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kStatistic,
       "# Error: Unit Connection: SPS TCP : Connection timed out\r\n"
       "\r\n",
       {2000, 1000}},
      {"context",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kContext,
       "# Error: Unit Connection: SPS TCP : Connection timed out\r\n"
       "\r\n",
       {2000, 1000}},
      {"scan mode reports nothing",
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000, 1000}},
      {"profiler run has no closing pause",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.connect_to_results = {0x000A0000};
    script.connected_flags = {0};
    script.error_text = "TCP : Connection timed out ";
    fake::Reset(script);
    out_.Clear();
    sleeper_.pauses.clear();
    WriteProfile(c.arguments[0], kS7Profile);

    EXPECT_EQ(Run(c.arguments, c.flavour), 0);

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_EQ(sleeper_.pauses, c.pauses);
    // Freed without Cli_Disconnect; no clock and no SZL read.
    EXPECT_THAT(
        fake::CallNames(),
        ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                    "Cli_ConnectTo", "Cli_GetConnected", "Cli_ConnectTo",
                    "Cli_ErrorText", "Cli_Destroy"));
  }
  EXPECT_THAT(TraceLines(),
              ElementsAreArray(Stamped({
                  "ZDV Velkaro Ver 3.2 / 18.01.22",
                  "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
                  "ZDV IP=127.0.0.1,SPS=S7-300",
                  "SPS Starting Connection...",
                  "SPS Connection-Type: PG",
                  "SPS Connection failed - Retry",
                  "SPS Unit Connection --> SPS TCP : Connection timed out",
                  "SPS Ending Connection...",
              })));
}

TEST_F(RunTest, ClockFaultEndsWithError1008AndNoDocumentEnd) {
  struct Case {
    const char* label;
    std::string profile_name;
    OutputFlavour flavour;
    std::string document;
  };
  const Case cases[] = {
      {"prtg", "Plc1.Prf", OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"},
      {"statistic", "Plc1.Prf", OutputFlavour::kStatistic,
       "# Error: Error 1008: SPS Date/Time failed...\r\n"},
      {"profiler run", "Profiler.Prf", OutputFlavour::kContext,
       "# Error: Error 1008: SPS Date/Time failed...\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.date_time_throws = true;
    fake::Reset(script);
    out_.Clear();
    WriteProfile(c.profile_name, kS7Profile);

    EXPECT_EQ(Run({c.profile_name, "Id=x00.x11,Idx=1"}, c.flavour), 0);

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_THAT(
        fake::CallNames(),
        ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                    "Cli_ConnectTo", "Cli_GetConnected", "Cli_GetPduLength",
                    "Cli_GetPduLength", "Cli_GetPlcDateTime", "Cli_Disconnect",
                    "Cli_Destroy"));
    EXPECT_THAT(sleeper_.pauses, IsEmpty());
  }
  EXPECT_THAT(TraceLines(), ElementsAreArray(Stamped({
                                "ZDV Velkaro Ver 3.2 / 18.01.22",
                                "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
                                "ZDV IP=127.0.0.1,SPS=S7-300",
                                "SPS Starting Connection...",
                                "SPS Connection-Type: PG",
                                "SPS Unit Connection: OK",
                                "SPS Connected: 127.0.0.1 Rack=0, Slot=2",
                                "PDU Requested = 480",
                                "PDU Negotiated = 240",
                                "SPS Error 1008: SPS Date/Time failed...",
                                "SPS Ending Connection...",
                            })));
}

TEST_F(RunTest, ClockResultCodeIsIgnoredAndShowsTheZeroDate) {
  fake::CurrentScript().date_time_result = 0x02000000;
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(out_.str(), kPrtgSuccess);
  Lines expected = kProfilerTrace;
  expected[9] = "14:05:09 PDU Date/Time: 30.12.99 00:00";
  EXPECT_THAT(TraceLines(), ElementsAreArray(expected));
}

TEST_F(RunTest, OnlyTheExactTypeLogoSkipsTheClock) {
  struct Case {
    std::string type;
    bool clock_read;
  };
  const Case cases[] = {
      {"LOGO!", false}, {"LOGO", true}, {"logo!", true}, {"LOGO! ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type '" + c.type + "'");
    fake::Reset(fake::CurrentScript());
    trace_buffer_.Reset();
    Lines profile = kLogoProfile;
    profile[3] = "SPS-Type...: " + c.type;
    WriteProfile("Profiler.Prf", profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

    const Lines names = fake::CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cli_GetPlcDateTime"),
              c.clock_read ? 1 : 0);
    const Lines trace = TraceLines();
    EXPECT_EQ(std::count(trace.begin(), trace.end(),
                         "14:05:09 PDU Date/Time: 18.01.22 10:20"),
              c.clock_read ? 1 : 0);
  }
}

TEST_F(RunTest, LogoRunConnectsByTsapsWithoutClock) {
  WriteProfile("Profiler.Prf", kLogoProfile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(out_.str(),
            "\r\n"
            "<Prtg>\r\n"
            "\r\n"
            "<Result><Channel>No within Directory</Channel>\r\n"
            "<Value>5</Value></Result>\r\n"
            "\r\n"
            "<Result><Channel>Length of Header</Channel>\r\n"
            "<Unit>Custom</Unit>\r\n"
            "<CustomUnit>Bytes</CustomUnit>\r\n"
            "<Value>28</Value></Result>\r\n"
            "\r\n"
            "<Result><Channel>Size of Dump</Channel>\r\n"
            "<Unit>Custom</Unit>\r\n"
            "<CustomUnit>Bytes</CustomUnit>\r\n"
            "<Value>17</Value></Result>\r\n"
            "\r\n"
            "<Text>(SPS) Pump house: SZL-Record Idx=1 / Module identification"
            "</Text>\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "\r\n");
  EXPECT_THAT(
      fake::CallNames(),
      ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionParams",
                  "Cli_Connect", "Cli_GetPduLength", "Cli_GetPduLength",
                  "Cli_ReadSZL", "Cli_Disconnect", "Cli_Destroy"));
  EXPECT_EQ(fake::Calls()[2].numbers,
            (std::vector<std::int64_t>{0x0100, 0x0200}));
  EXPECT_THAT(TraceLines(),
              ElementsAreArray(Stamped({
                  "ZDV Velkaro Ver 3.2 / 18.01.22",
                  "ZDV Params: Logo.Prf Id=x00.x11,Idx=1",
                  "ZDV IP=127.0.0.1,SPS=LOGO!",
                  "SPS Starting Connection...",
                  "SPS Unit Connection: OK",
                  "SPS Connected: 127.0.0.1, LTsap=01.00, RTsap=02.00",
                  "PDU Requested = 480",
                  "PDU Negotiated = 240",
                  "SZL Params: Id=17, Idx=1, Scn=0",
                  "SPS Read SZL - Id=17, Idx=1: OK",
                  kDumpLine1,
                  kDumpLine2,
                  "SPS Ending Connection...",
              })));
  EXPECT_THAT(sleeper_.pauses, IsEmpty());
}

// --- Ordinary ends -----------------------------------------------------------

TEST_F(RunTest, ProfilerRunTracesEveryStageWithoutClosingPause) {
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "#comment"}), 0);

  EXPECT_EQ(out_.str(), kPrtgSuccess);
  EXPECT_THAT(TraceLines(), ElementsAreArray(kProfilerTrace));
  EXPECT_THAT(trace_paths_, ElementsAre(InBase("Profiler.Trc")));
  EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
  EXPECT_THAT(SzlReads(), ElementsAre(ElementsAre(17, 1, 4096)));
  EXPECT_THAT(sleeper_.pauses, IsEmpty());
}

TEST_F(RunTest, ProfilerRunReplacesTheRealTraceFile) {
  const ScratchDirectory scratch;
  base_ = scratch.path();
  WriteProfile("Profiler.Prf", kS7Profile);
  scratch.WriteFile(
      "Profiler.Trc",
      "a much longer line from an earlier run that must not survive\r\n");
  use_real_trace_file_ = true;

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "#comment"}), 0);

  EXPECT_THAT(SplitCrLf(scratch.ReadFile("Profiler.Trc")),
              ElementsAreArray(kProfilerTrace));
}

TEST_F(RunTest, SuccessfulReadInEveryFlavourWithClosingPause) {
  struct Case {
    OutputFlavour flavour;
    const char* document;
  };
  const Case cases[] = {{OutputFlavour::kPrtg, kPrtgSuccess},
                        {OutputFlavour::kStatistic, kStatisticSuccess},
                        {OutputFlavour::kContext, kContextSuccess}};
  WriteProfile("Plc1.Prf", kS7Profile);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    sleeper_.pauses.clear();

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1", "#comment"}, c.flavour), 0);

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
    EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
  }
  EXPECT_THAT(trace_paths_, IsEmpty());
}

TEST_F(RunTest, FailedReadSuppressesTheClosingText) {
  struct Case {
    OutputFlavour flavour;
    int result;
    const char* document;
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg, 0x00D00000,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Read SZL - Id=17, Idx=1: SPS CPU : Item not available</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {OutputFlavour::kStatistic, -1,
       "# Error: Read SZL - Id=17, Idx=1: SPS Library Error (-1)\r\n"
       "\r\n"},
      {OutputFlavour::kContext, 0x00D00000,
       "# Error: Read SZL - Id=17, Idx=1: SPS CPU : Item not available\r\n"
       "\r\n"},
  };
  WriteProfile("Plc1.Prf", kS7Profile);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    fake::Script script = fake::CurrentScript();
    script.szl_answers = {fake::SzlAnswer{c.result, kSzlBytes, -1}};
    fake::Reset(script);
    out_.Clear();
    sleeper_.pauses.clear();

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, c.flavour), 0);

    EXPECT_EQ(out_.str(), c.document);
    const Lines names = fake::CallNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Cli_Disconnect");
    EXPECT_EQ(names.back(), "Cli_Destroy");
    EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
  }
}

TEST_F(RunTest, ClosingTextIsXmlEscapedInPrtgOnly) {
  Lines profile = kS7Profile;
  profile[7] = "Description: R&D <3>";
  WriteProfile("Plc1.Prf", profile);
  const struct {
    OutputFlavour flavour;
    const char* document;
  } cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) R&amp;D &lt;3&gt;: SZL-Record Scn=-1 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {OutputFlavour::kStatistic,
       "# (SPS) R&D <3>: SZL-Record Scn=-1 / Module identification\r\n"
       "\r\n"},
      {OutputFlavour::kContext,
       "# (SPS) R&D <3>: SZL-Record Scn=-1 / Module identification\r\n"
       "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    out_.Clear();
    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Scn=-1"}, c.flavour), 0);
    EXPECT_EQ(out_.str(), c.document);
  }
}

// --- Scan mode
// -----------------------------------------------------------------

TEST_F(RunTest, ScanReadsEveryIndexAndOnlyTracesFailures) {
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, {0x01, 0x00, 0x02, 0x00}, -1},
                        fake::SzlAnswer{0x00D00000, {}, -1},
                        fake::SzlAnswer{0, {0x41, 0x00}, -1}};
  fake::Reset(script);
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Scn=2"}), 0);

  EXPECT_EQ(out_.str(),
            "\r\n"
            "<Prtg>\r\n"
            "\r\n"
            "<Text>(SPS) Press line 3: SZL-Record Scn=2 / Module "
            "identification</Text>\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "\r\n");
  EXPECT_THAT(SzlReads(),
              ElementsAre(ElementsAre(17, 0, 4096), ElementsAre(17, 1, 4096),
                          ElementsAre(17, 2, 4096)));
  const Lines trace = TraceLines();
  ASSERT_GE(trace.size(), 10u);
  EXPECT_THAT(
      Lines(trace.begin() + 10, trace.end()),
      ElementsAreArray(Stamped({
          "SZL Params: Id=17, Idx=0, Scn=2",
          "SPS Read SZL - Id=17, Idx=0: OK",
          "DMP 01 00 02 00 .. .. .. .. .. .. .. .. .. ..   ....",
          "SPS Read SZL - Id=17, Idx=1 --> SPS CPU : Item not available",
          "SPS Read SZL - Id=17, Idx=2: OK",
          "DMP 41 00 .. .. .. .. .. .. .. .. .. .. .. ..   A.",
          "SPS Ending Connection...",
      })));
}

TEST_F(RunTest, ScanCountAndScanModeComeFromDifferentPlaces) {
  struct Case {
    const char* label;
    Lines arguments;
    std::vector<std::int64_t> indexes;
    const char* document;
  };
  const Case cases[] = {
      {"negative count reads nothing",
       {"Plc1.Prf", "Id=x00.x11,Scn=-1"},
       {},
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) Press line 3: SZL-Record Scn=-1 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {"Scn= in the third word only",
       {"Plc1.Prf", "Id=x00.x11,Idx=5", "Scn=7"},
       {0},
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) Press line 3: SZL-Record Idx=5 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {"Scn= as sixth argument is no scan",
       {"Plc1.Prf", "Id=x00.x11,Idx=1", "#", "a", "b", "Scn=3"},
       {1},
       kPrtgSuccess},
  };
  WriteProfile("Plc1.Prf", kS7Profile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    sleeper_.pauses.clear();

    EXPECT_EQ(Run(c.arguments), 0);

    EXPECT_EQ(out_.str(), c.document);
    std::vector<std::int64_t> indexes;
    for (const auto& read : SzlReads()) indexes.push_back(read[1]);
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
  }
}

// --- Time limit --------------------------------------------------------------

// The parameter number and value of the run's Cli_SetParam call.
std::vector<std::int64_t> TimeLimitSet() {
  for (const fake::Call& call : fake::Calls()) {
    if (call.name == "Cli_SetParam") return call.numbers;
  }
  return {};
}

TEST_F(RunTest, ProfileSetsTheTimeLimitHandedToTheLibrary) {
  struct Case {
    const char* limit_line;  // null: no such line
    std::int64_t handed_ms;
  };
  const Case cases[] = {
      {nullptr, 50000},
      {"SPS-Limit..: ", 50000},
      {"SPS-Limit..: 120", 120000},
      {"SPS-Limit..: x10", 16000},
      {"SPS-Limit..:  1", 1000},
      {"SPS-Limit..: 86400", 86400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit_line ? c.limit_line : "no limit line");
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    sleeper_.pauses.clear();
    Lines profile = kS7Profile;
    if (c.limit_line != nullptr) profile.push_back(c.limit_line);
    WriteProfile("Plc1.Prf", profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(out_.str(), kPrtgSuccess);
    EXPECT_EQ(TimeLimitSet(), (std::vector<std::int64_t>{100, c.handed_ms}));
    EXPECT_THAT(sleeper_.pauses, ElementsAre(kClosingPauseMs));
  }
}

TEST_F(RunTest, TimeLimitThatIsNoWholeSecondsEndsLikeABadRack) {
  for (const char* value : {"0", "-5", "abc", "120 ", "86401", "1.5"}) {
    SCOPED_TRACE(value);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    Lines profile = kS7Profile;
    profile.push_back(std::string("SPS-Limit..: ") + value);
    WriteProfile("Profiler.Prf", profile);

    EXPECT_THROW(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}),
                 std::invalid_argument);

    EXPECT_EQ(out_.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(trace_paths_, IsEmpty());
  }
}

TEST_F(RunTest, ScanStopsAtTheTimeLimitAndReportsIt) {
  fake::Script script = fake::CurrentScript();
  // Each read takes 3 s: the reads of indexes 0 to 3 end at 12 s, past the
  // limit of 10 s, so index 4 and later are never asked for.
  script.call_ms["Cli_ReadSZL"] = 3000;
  script.szl_answers = {fake::SzlAnswer{0, {0x01, 0x00, 0x02, 0x00}, -1}};
  fake::Reset(script);
  Lines profile = kS7Profile;
  profile.push_back("SPS-Limit..: 10");
  WriteProfile("Profiler.Prf", profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Scn=20"}), 0);

  EXPECT_EQ(out_.str(),
            "\r\n"
            "<Prtg>\r\n"
            "<Error>1</Error>\r\n"
            "<Text>Time limit of 10 s reached</Text>\r\n"
            "\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "\r\n");
  EXPECT_EQ(SzlReads().size(), 4u);
  const Lines trace = TraceLines();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_THAT(Lines(trace.end() - 3, trace.end()),
              ElementsAreArray(Stamped({
                  "DMP 01 00 02 00 .. .. .. .. .. .. .. .. .. ..   ....",
                  "SPS Time limit of 10 s reached",
                  "SPS Ending Connection...",
              })));
  EXPECT_EQ(fake::CallNames().back(), "Cli_Destroy");
  EXPECT_EQ(fake::LiveClients(), 0);
}

TEST_F(RunTest, PausesNeverRunPastTheTimeLimit) {
  struct Case {
    const char* label;
    std::int64_t connect_ms;  // each ConnectTo
    std::int64_t read_ms;
    std::deque<int> connected_flags;
    std::vector<int> pauses;
  };
  const Case cases[] = {
      {"well within", 0, 0, {1}, {1000}},
      {"retry pause cut", 9500, 0, {0, 1}, {500}},
      {"closing pause cut", 0, 9700, {1}, {300}},
      {"closing pause dropped", 0, 10000, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.call_ms["Cli_ConnectTo"] = c.connect_ms;
    script.call_ms["Cli_ReadSZL"] = c.read_ms;
    script.connected_flags = c.connected_flags;
    fake::Reset(script);
    sleeper_.pauses.clear();
    Lines profile = kS7Profile;
    profile.push_back("SPS-Limit..: 10");
    WriteProfile("Plc1.Prf", profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(sleeper_.pauses, c.pauses);
  }
}

// Whatever stage the time limit cuts short, the document says so: the
// trace keeps the failed call it cut.
TEST_F(RunTest, CallCutShortByTheTimeLimitSaysSoInTheDocument) {
  struct Case {
    const char* label;
    const char* request;
    const char* slow_call;  // takes 4 s each time
    std::vector<int> pauses;
    Lines trace_end;
  };
  const std::string time_limit_document =
      "\r\n<Prtg>\r\n<Error>1</Error>\r\n"
      "<Text>Time limit of 5 s reached</Text>\r\n\r\n\r\n</Prtg>\r\n\r\n";
  const Case cases[] = {
      // 4 s for the first try, the retry pause cut to the 1 s left, and the
      // second try.
      {"connection of a single read",
       "Id=x00.x11,Idx=1",
       "Cli_ConnectTo",
       {1000},
       {"SPS Unit Connection --> SPS TCP : Unreachable peer",
        "SPS Time limit of 5 s reached", "SPS Ending Connection..."}},
      {"connection of a scan",
       "Id=x00.x11,Scn=5",
       "Cli_ConnectTo",
       {1000},
       {"SPS Unit Connection --> SPS TCP : Unreachable peer",
        "SPS Time limit of 5 s reached", "SPS Ending Connection..."}},
      // The clock read takes 4 s, the read the rest and fails at the limit.
      {"single read",
       "Id=x00.x11,Idx=1",
       "Cli_GetPlcDateTime",
       {},
       {"SPS Read SZL - Id=17, Idx=1 --> SPS TCP : Unreachable peer",
        "SPS Time limit of 5 s reached", "SPS Ending Connection..."}},
  };
  const fake::Script good_run = fake::CurrentScript();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = good_run;
    script.call_ms[c.slow_call] = 4000;
    if (std::string(c.slow_call) == "Cli_ConnectTo") {
      script.connect_to_results = {0x0001, 0x0001};
      script.connected_flags = {0};
    } else {
      script.call_ms["Cli_ReadSZL"] = 1000;
      script.szl_answers = {fake::SzlAnswer{0x0001, {}, -1}};
    }
    script.error_text = "TCP : Unreachable peer";
    fake::Reset(script);
    out_.Clear();
    trace_buffer_.Reset();
    sleeper_.pauses.clear();
    Lines profile = kS7Profile;
    profile.push_back("SPS-Limit..: 5");
    WriteProfile("Profiler.Prf", profile);

    EXPECT_EQ(Run({"Profiler.Prf", c.request}), 0);

    EXPECT_EQ(out_.str(), time_limit_document);
    EXPECT_EQ(sleeper_.pauses, c.pauses);
    const Lines trace = TraceLines();
    ASSERT_GE(trace.size(), c.trace_end.size());
    EXPECT_THAT(
        Lines(trace.end() - static_cast<std::ptrdiff_t>(c.trace_end.size()),
              trace.end()),
        ElementsAreArray(Stamped(c.trace_end)));
  }
}

// --- Parameter line ----------------------------------------------------------

TEST_F(RunTest, ArgumentsReachTheRunThroughTheParameterLine) {
  struct Case {
    const char* label;
    Lines arguments;                 // argument 1 is the profile's file name
    std::vector<std::int64_t> read;  // SZL ID, index
    std::string closing_text;
  };
  const Case cases[] = {
      {"blank-only argument adds nothing",
       {"Plc1.Prf", "   ", "Id=x00.x11,Idx=1"},
       {17, 1},
       "(SPS) Press line 3: SZL-Record Idx=1 / Module identification"},
      {"empty argument is skipped",
       {"Plc1.Prf", "", "Id=x01.x31,Idx=3"},
       {0x0131, 3},
       "(SPS) Press line 3: SZL-Record Idx=3 / Other list"},
      // The quoted name opens its file, but its blank splits the line, so the
      // request word is "line": SZL 0, index 0, no SZL description.
      {"argument with blank",
       {"Press line", "Id=x00.x11,Idx=1"},
       {0, 0},
       "(SPS) Press line 3: SZL-Record line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    WriteProfile(c.arguments[0], kS7Profile);

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kContext), 0);

    EXPECT_EQ(out_.str(),
              "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
              "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
              "ConText.Size_of_Dump 17, <Size of Dump (Bytes)>\r\n"
              "# " +
                  c.closing_text +
                  "\r\n"
                  "\r\n");
    ASSERT_EQ(SzlReads().size(), 1u);
    EXPECT_EQ(SzlReads()[0][0], c.read[0]);
    EXPECT_EQ(SzlReads()[0][1], c.read[1]);
  }
}

TEST_F(RunTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  struct Case {
    Lines arguments;
    std::string starts;  // how standard output begins
  };
  const Case cases[] = {
      {{"--help"}, "Usage: velkaro PROFILE Id=HIGH.LOW,Idx=INDEX"},
      {{"--version"}, "velkaro (Velkaro) " VELKARO_VERSION "\r\n"},
      // Every other command line is a measurement, as it always was.
      {{"--help", "Id=x00.x11,Idx=1"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"--version", ""}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"--HELP"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"-h"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " with " +
                 std::to_string(c.arguments.size()) + " arguments");
    out_.Clear();
    EXPECT_EQ(Run(c.arguments), 0);
    EXPECT_EQ(out_.str().substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(out_.str().substr(out_.str().size() - 2), "\r\n");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(trace_paths_, IsEmpty());
    EXPECT_THAT(sleeper_.pauses, IsEmpty());
  }
}

// "--check PROFILE" reads the profile in the base directory and answers in
// the flavour's line ends, without a connection, a trace or a pause; any
// other use of the word is a measurement, as it always was.
TEST_F(RunTest, CheckReadsTheProfileOfARunInEveryFlavour) {
  WriteProfile("Plc1.Prf", kS7Profile);
  Lines bad = kS7Profile;
  bad[1] = "IP-Addr...: 127.0.0.1";
  WriteProfile("Bad.Prf", bad);
  for (const OutputFlavour flavour :
       {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
        OutputFlavour::kContext, OutputFlavour::kPlugin}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    const std::string end = flavour == OutputFlavour::kPlugin ? "\n" : "\r\n";
    for (const auto& [name, exit_code, last] :
         {std::tuple{"Plc1.Prf", 0, "Result: a run finds everything it needs."},
          std::tuple{"Bad.Prf", 1,
                     "Result: 1 error, 1 warning: a run ends early; mend the "
                     "errors above."},
          std::tuple{"Missing.Prf", 1,
                     "Result: 1 error: a run ends early; mend it."}}) {
      SCOPED_TRACE(name);
      out_.Clear();
      EXPECT_EQ(Run({"--check", name}, flavour), exit_code);
      EXPECT_TRUE(out_.str().starts_with("Profile '" + std::string(name) +
                                         "', read as '" + InBase(name) + "'" +
                                         end))
          << out_.str();
      EXPECT_TRUE(out_.str().ends_with(end + last + end)) << out_.str();
      EXPECT_THAT(fake::CallNames(), IsEmpty());
      EXPECT_THAT(trace_paths_, IsEmpty());
      EXPECT_THAT(sleeper_.pauses, IsEmpty());
    }
  }
  for (const Lines& arguments :
       {Lines{"--check"}, Lines{"--check", "Plc1.Prf", "Id=x00.x11,Idx=1"}}) {
    out_.Clear();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(out_.str(),
              "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: Profile " +
                  InBase("--check") + " missing...</Text>\r\n\r\n</Prtg>\r\n");
  }
}

// --- Plugin flavour
// -----------------------------------------------------------

const char kPluginSuccess[] =
    "S7 OK - (SPS) Press line 3: SZL-Record Idx=1 / Module identification | "
    "'No within Directory'=5 'Length of Header'=28B 'Size of Dump'=17B\n";

// Every orderly end of a run in the plugin flavour: its one line, its exit
// code, and no closing pause (only the connection retry waits).
TEST_F(RunTest, PluginFlavourRatesEveryEndInItsExitCode) {
  struct Case {
    const char* label;
    std::function<void(fake::Script&, Lines& profile)> setup;
    Lines arguments;
    std::string document;
    int exit_code;
    std::vector<int> pauses;
  };
  const auto none = [](fake::Script&, Lines&) {};
  const auto refused = [](fake::Script& script, Lines&) {
    script.connect_to_results = {0x000A0000};
    script.connected_flags = {0};
    script.error_text = "TCP : Connection refused";
  };
  const Case cases[] = {
      {"read",
       none,
       {"Plc1.Prf", "Id=x00.x11,Idx=1", "#c"},
       kPluginSuccess,
       0,
       {}},
      {"profile missing",
       none,
       {"Missing.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1006: Profile " + InBase("Missing.Prf") +
           " missing...\n",
       2,
       {}},
      {"profile without slot",
       [](fake::Script&, Lines& profile) { profile[3] = "Slot: 2"; },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1007: Profile Parameters invalid...\n",
       2,
       {}},
      {"connection refused",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Unit Connection: SPS TCP : Connection refused\n",
       2,
       {2000}},
      {"clock fault",
       [](fake::Script& script, Lines&) { script.date_time_throws = true; },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1008: SPS Date/Time failed...\n",
       2,
       {}},
      {"SZL not available",
       [](fake::Script& script, Lines&) {
         script.szl_answers = {fake::SzlAnswer{0x00D00000, kSzlBytes, -1}};
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Read SZL - Id=17, Idx=1: SPS CPU : Item not "
       "available\n",
       2,
       {}},
      {"scan cut short by the time limit",
       [](fake::Script& script, Lines& profile) {
         script.call_ms["Cli_ReadSZL"] = 3000;
         profile.push_back("SPS-Limit..: 10");
       },
       {"Plc1.Prf", "Id=x00.x11,Scn=20"},
       "S7 CRITICAL - Time limit of 10 s reached\n",
       2,
       {}},
      {"connection cut short by the time limit",
       [](fake::Script& script, Lines& profile) {
         script.call_ms["Cli_ConnectTo"] = 4000;
         script.connect_to_results = {0x0001, 0x0001};
         script.connected_flags = {0};
         script.error_text = "TCP : Unreachable peer";
         profile.push_back("SPS-Limit..: 4");
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Time limit of 4 s reached\n",
       2,
       {}},
      {"scan",
       none,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "S7 OK - (SPS) Press line 3: SZL-Record Scn=2 / Module "
       "identification\n",
       0,
       {}},
      {"scan that could not connect",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "S7 UNKNOWN - no result\n",
       3,
       {2000}},
      {"trace file not created",
       [this](fake::Script&, Lines&) { trace_creatable_ = false; },
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       "S7 UNKNOWN - Trace-File failed...\n",
       3,
       {}},
  };
  const fake::Script good_run = fake::CurrentScript();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = good_run;
    Lines profile = kS7Profile;
    trace_creatable_ = true;
    c.setup(script, profile);
    fake::Reset(script);
    out_.Clear();
    sleeper_.pauses.clear();
    WriteProfile(c.arguments[0] == "Missing.Prf" ? "Plc1.Prf" : c.arguments[0],
                 profile);

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kPlugin), c.exit_code);

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_EQ(sleeper_.pauses, c.pauses);
  }
}

// An error that escapes the run leaves standard output empty in the plugin
// flavour (its line is written at the end), so that the top of the program
// can write the UNKNOWN line alone.
TEST_F(RunTest, PluginFlavourWritesNothingBeforeAnEscapingError) {
  struct Case {
    const char* label;
    std::string rack_line;
    Lines arguments;
  } const cases[] = {
      {"index after the connection",
       "SPS-Rack...: 0",
       {"Plc1.Prf", "Id=x00.x11,Idx=zz"}},
      {"rack", "SPS-Rack...: 0 ", {"Plc1.Prf", "Id=x00.x11,Idx=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    Lines profile = kS7Profile;
    profile[2] = c.rack_line;
    WriteProfile("Plc1.Prf", profile);

    EXPECT_THROW(Run(c.arguments, OutputFlavour::kPlugin),
                 std::invalid_argument);

    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_EQ(EscapedErrorExitCode(OutputFlavour::kPlugin), 3);
  for (OutputFlavour flavour : {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
                                OutputFlavour::kContext}) {
    EXPECT_EQ(EscapedErrorExitCode(flavour), 1);
  }
}

// The trace of a profiler run does not depend on the flavour.
TEST_F(RunTest, PluginProfilerRunWritesTheSameTrace) {
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "#comment"},
                OutputFlavour::kPlugin),
            0);

  EXPECT_EQ(out_.str(), kPluginSuccess);
  EXPECT_THAT(TraceLines(), ElementsAreArray(kProfilerTrace));
  EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
  EXPECT_THAT(sleeper_.pauses, IsEmpty());
}

TEST_F(RunTest, PluginHelpAndVersionEndLinesWithLfOnly) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    out_.Clear();
    EXPECT_EQ(Run({option}, OutputFlavour::kPlugin), 0);
    EXPECT_EQ(out_.str().find('\r'), std::string::npos);
    EXPECT_TRUE(out_.str().ends_with("\n"));
  }
  EXPECT_EQ(out_.str(), "velkaro-plugin (Velkaro) " VELKARO_VERSION "\n");
  out_.Clear();
  Run({"--help"}, OutputFlavour::kPlugin);
  EXPECT_TRUE(out_.str().starts_with("Usage: velkaro-plugin PROFILE "));
}

// The version the build hands the program is the one the manual names.
TEST(ProgramVersion, IsTheVersionOfTheManual) {
  std::ifstream manual(VELKARO_MANUAL);
  ASSERT_TRUE(manual) << VELKARO_MANUAL;
  std::string line;
  while (std::getline(manual, line) && !line.starts_with(".TH ")) {
  }
  EXPECT_NE(line.find("\"Velkaro " VELKARO_VERSION "\""), std::string::npos)
      << line;
}

// Each flavour's usage text names its own program, the four programs, the
// profile check, and the exit codes the flavour gives; its version line
// names the program and the version of the build.
TEST_F(RunTest, HelpAndVersionSayWhatEachFlavourDoes) {
  struct Case {
    OutputFlavour flavour;
    const char* program;
    Lines exit_codes;  // what the text says about each exit code
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg,
       "velkaro",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kStatistic,
       "velkaro-statistic",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kContext,
       "velkaro-context",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kPlugin,
       "velkaro-plugin",
       {"Exit code 0 OK", "1 WARNING", "2 CRITICAL", "3 UNKNOWN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    out_.Clear();
    ASSERT_EQ(Run({"--help"}, c.flavour), 0);
    // Lines are joined: the text breaks its paragraphs at blanks.
    std::string help = out_.str();
    std::erase(help, '\r');
    std::replace(help.begin(), help.end(), '\n', ' ');
    const std::string program = c.program;
    for (const std::string& said :
         {"Usage: " + program + " PROFILE ", program + " --check PROFILE",
          program + " --help | --version", std::string("velkaro-plugin"),
          std::string("velkaro-statistic"), std::string("velkaro-context"),
          std::string("velkaro(1)")}) {
      EXPECT_NE(help.find(said), std::string::npos) << said << " in " << help;
    }
    for (const std::string& said : c.exit_codes) {
      EXPECT_NE(help.find(said), std::string::npos) << said << " in " << help;
    }
    out_.Clear();
    ASSERT_EQ(Run({"--version"}, c.flavour), 0);
    EXPECT_EQ(out_.str(),
              program + " (Velkaro) " VELKARO_VERSION +
                  (c.flavour == OutputFlavour::kPlugin ? "\n" : "\r\n"));
  }
}

TEST(FlavourFromProgramName, OnlyTheThreeAliasesSelectAnotherFlavour) {
  struct Case {
    std::string path;
    OutputFlavour flavour;
  };
  const Case cases[] = {
      {"velkaro", OutputFlavour::kPrtg},
      {"", OutputFlavour::kPrtg},
      {"velkaro-statistic", OutputFlavour::kStatistic},
      {"velkaro-context", OutputFlavour::kContext},
      {"/usr/lib/velkaro/velkaro-statistic", OutputFlavour::kStatistic},
      {"C:\\Sensors\\VELKARO-CONTEXT.EXE", OutputFlavour::kContext},
      {"velkaro-statistic.exe", OutputFlavour::kStatistic},
      {"Velkaro-Context.Exe", OutputFlavour::kContext},
      {"velkaro-plugin", OutputFlavour::kPlugin},
      {"/usr/lib/nagios/plugins/velkaro-plugin", OutputFlavour::kPlugin},
      {"C:\\Program Files\\NSClient++\\scripts\\VELKARO-PLUGIN.exe",
       OutputFlavour::kPlugin},
      // A host's usual plugin name, or a near miss, is no plugin flavour:
      // it writes what it always did.
      {"check_velkaro", OutputFlavour::kPrtg},
      {"velkaro-plugins", OutputFlavour::kPrtg},
      {"velkaro_plugin", OutputFlavour::kPrtg},
      {"velkaro-plugin.sh", OutputFlavour::kPrtg},
      {"./VELKARO-STATISTIC", OutputFlavour::kStatistic},
      {"velkaro-statistic/velkaro", OutputFlavour::kPrtg},
      {"velkaro-context/", OutputFlavour::kPrtg},
      {"velkaro-statistic.exe.exe", OutputFlavour::kPrtg},
      {"velkaro-statistics", OutputFlavour::kPrtg},
      {"my-velkaro-context", OutputFlavour::kPrtg},
      {"velkaro-context.bin", OutputFlavour::kPrtg},
      {"statistic", OutputFlavour::kPrtg},
      {".exe", OutputFlavour::kPrtg},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlavourFromProgramName(c.path), c.flavour)
        << "program '" << c.path << "'";
  }
}

// --- Decoded health channels -----------------------------------------------

// SZL 0x0424 of a CPU in STOP: header, then the 20-byte mode record.
const std::vector<std::uint8_t> kStopModeBytes = {
    0x14, 0x00, 0x01, 0x00, 0x51, 0x44, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x94, 0x02, 0x05, 0x02, 0x01, 0x55, 0x90, 0x67};

Lines WithStatusLine(const std::string& line) {
  Lines profile = kS7Profile;
  profile.push_back(line);
  return profile;
}

TEST_F(RunTest, StatusKeyAddsTheDecodedModeInEveryFlavour) {
  const std::string three_channels_prtg =
      "\r\n"
      "<Prtg>\r\n"
      "\r\n"
      "<Result><Channel>No within Directory</Channel>\r\n"
      "<Value>1</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Length of Header</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>Bytes</CustomUnit>\r\n"
      "<Value>20</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Size of Dump</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>Bytes</CustomUnit>\r\n"
      "<Value>24</Value></Result>\r\n";
  struct Case {
    OutputFlavour flavour;
    std::string document;
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg,
       three_channels_prtg +
           "\r\n"
           "<Result><Channel>Operating mode</Channel>\r\n"
           "<Value>4</Value>\r\n"
           "<ValueLookup>velkaro.s7.operatingmode</ValueLookup></Result>\r\n"
           "\r\n"
           "<Text>(SPS) Press line 3: SZL-Record Idx=0 / Mode</Text>\r\n"
           "\r\n"
           "</Prtg>\r\n"
           "\r\n"},
      {OutputFlavour::kStatistic,
       "Message.No_within_Directory: No within Directory (#)\r\n"
       "Statistic.No_within_Directory: 1\r\n"
       "\r\n"
       "Message.Length_of_Header: Length of Header (Bytes)\r\n"
       "Statistic.Length_of_Header: 20\r\n"
       "\r\n"
       "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
       "Statistic.Size_of_Dump: 24\r\n"
       "\r\n"
       "Message.Operating_mode: Operating mode (#): STOP (internal)\r\n"
       "Statistic.Operating_mode: 4\r\n"
       "\r\n"
       "# (SPS) Press line 3: SZL-Record Idx=0 / Mode\r\n"
       "\r\n"},
      {OutputFlavour::kContext,
       "ConText.No_within_Directory 1, <No within Directory (#)>\r\n"
       "ConText.Length_of_Header 20, <Length of Header (Bytes)>\r\n"
       "ConText.Size_of_Dump 24, <Size of Dump (Bytes)>\r\n"
       "ConText.Operating_mode 4, <Operating mode (#): STOP (internal)>\r\n"
       "# (SPS) Press line 3: SZL-Record Idx=0 / Mode\r\n"
       "\r\n"},
  };
  Lines profile = WithStatusLine("SPS-Status.: on");
  profile.push_back("* S4.36: Mode");
  WriteProfile("Plc1.Prf", profile);
  fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, kStopModeBytes, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    sleeper_.pauses.clear();

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x04.x24,Idx=0"}, c.flavour), 0);

    EXPECT_EQ(out_.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
    EXPECT_THAT(sleeper_.pauses, ElementsAre(1000));
  }
}

// Without the key, with it off, and with it on where nothing is decoded (a
// scan, a list that is no health record, a failed read), a run writes the
// same document and trace, byte for byte, as a run of a profile that has
// never heard of it.
TEST_F(RunTest, StatusKeyChangesNothingWhereItDecodesNothing) {
  struct Case {
    const char* label;
    std::string status_line;  // empty: no such line
    Lines arguments;
    int read_result;
  };
  const Case cases[] = {
      {"key off", "SPS-Status.: off", {"Profiler.Prf", "Id=x04.x24,Idx=0"}, 0},
      {"key empty", "SPS-Status.: ", {"Profiler.Prf", "Id=x04.x24,Idx=0"}, 0},
      {"on, module identification",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       0},
      {"on, scan of the mode",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x04.x24,Scn=2"},
       0},
      {"on, failed read of the mode",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x04.x24,Idx=0"},
       0x00D00000},
      {"on, statistic scan",
       "SPS-Status.: on",
       {"Plc1.Prf", "Id=x04.x24,Scn=1"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = [&](const Lines& profile) {
      fake::Reset(fake::CurrentScript());
      fake::CurrentScript().szl_answers = {
          fake::SzlAnswer{c.read_result, kStopModeBytes, -1}};
      out_.Clear();
      trace_buffer_.Reset();
      WriteProfile(c.arguments[0], profile);
      EXPECT_EQ(Run(c.arguments), 0);
      return std::make_pair(out_.str(), TraceLines());
    };
    const auto without_key = run(kS7Profile);
    const auto with_key = run(WithStatusLine(c.status_line));
    EXPECT_EQ(with_key.first, without_key.first);
    EXPECT_EQ(with_key.second, without_key.second);
    EXPECT_NE(without_key.first, "");
  }
}

TEST_F(RunTest, StatusValueOtherThanOnOrOffEndsTheRunBeforeItStarts) {
  for (const char* value : {"yes", "On", "1", "on off", "onx"}) {
    SCOPED_TRACE(value);
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    trace_paths_.clear();
    WriteProfile("Profiler.Prf",
                 WithStatusLine(std::string("SPS-Status.: ") + value));

    EXPECT_THROW(Run({"Profiler.Prf", "Id=x04.x24,Idx=0"}),
                 std::invalid_argument);

    EXPECT_EQ(out_.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(trace_paths_, IsEmpty());
  }
  // Blanks around the word do not count.
  fake::Reset(fake::CurrentScript());
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.:  on  "));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);
}

// The age of the newest diagnostic event counts from the controller clock
// that the run read; a run whose clock read failed has none, and its trace
// says so, as it says why an answer could not be decoded.
TEST_F(RunTest, DiagnosticAgeComesFromTheClockTheRunRead) {
  // The newest event: 18 January 2022, 09:05:00; the fake clock reads
  // 10:20:30 of that day.
  const std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x09, 0x05, 0x00, 0x00, 0x02};
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));
  const std::string head =
      "\r\n"
      "<Result><Channel>Diagnostic entries</Channel>\r\n"
      "<Value>1</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Newest event ID</Channel>\r\n"
      "<Value>17154</Value></Result>\r\n";
  const std::string age =
      "\r\n"
      "<Result><Channel>Minutes since newest event</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>min</CustomUnit>\r\n"
      "<Value>75</Value>\r\n"
      "<LimitMode>1</LimitMode>\r\n"
      "<LimitMinWarning>60</LimitMinWarning>\r\n"
      "<LimitWarningMsg>New diagnostic event</LimitWarningMsg></Result>\r\n";

  fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
  fake::Reset(fake::CurrentScript());
  EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}), 0);
  EXPECT_NE(out_.str().find(head + age + "\r\n<Text>"), std::string::npos)
      << out_.str();
  EXPECT_THAT(
      TraceLines(),
      ::testing::Not(::testing::Contains(::testing::HasSubstr("SPS Status"))));

  fake::CurrentScript().date_time_result = 0x02000000;
  fake::Reset(fake::CurrentScript());
  out_.Clear();
  trace_buffer_.Reset();
  EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}), 0);
  EXPECT_NE(out_.str().find(head + "\r\n<Text>"), std::string::npos)
      << out_.str();
  EXPECT_THAT(TraceLines(),
              ::testing::Contains(
                  "14:05:09 SPS Status: no controller clock to compare the "
                  "newest event with"));
}

// A clock record that is no date is no clock to count an event's age from:
// the age channel is left out (so nothing warns) and the trace says why.
TEST_F(RunTest, ControllerClockThatIsNoDateGivesNoEventAge) {
  const std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x09, 0x05, 0x00, 0x00, 0x02};
  struct Case {
    const char* label;
    int year;   // since 1900
    int month;  // from 0
    int day;
    int hour;
  };
  // Bytes of FF come from the library as BCD digits of 15: 165 in each field.
  const Case cases[] = {
      {"month 13", 122, 12, 18, 10},
      {"29 February of a common year", 126, 1, 29, 10},
      {"day 32", 122, 0, 32, 10},
      {"bytes of FF", 165, 164, 165, 165},
  };
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.clock_record = std::tm{};
    script.clock_record.tm_year = c.year;
    script.clock_record.tm_mon = c.month;
    script.clock_record.tm_mday = c.day;
    script.clock_record.tm_hour = c.hour;
    script.szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
    fake::Reset(script);
    out_.Clear();
    trace_buffer_.Reset();

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}, OutputFlavour::kPlugin),
              0);

    EXPECT_EQ(out_.str(),
              "S7 OK - (SPS) Press line 3: SZL-Record Id=x01.xA0,Idx=1 | "
              "'No within Directory'=1 'Length of Header'=20B "
              "'Size of Dump'=24B 'Diagnostic entries'=1 "
              "'Newest event ID'=17154\n");
    const Lines trace = TraceLines();
    EXPECT_THAT(trace, ::testing::Contains(::testing::EndsWith(
                           "PDU Date/Time: 30.12.99 00:00")));
    EXPECT_THAT(trace, ::testing::Contains(::testing::EndsWith(
                           "SPS Status: no controller clock to compare the "
                           "newest event with: the controller clock is no "
                           "valid date")));
  }
}

TEST_F(RunTest, StatusAnswerTooShortIsTracedAndAddsNoChannel) {
  const std::vector<std::uint8_t> short_mode = {0x04, 0x00, 0x01, 0x00,
                                                0x51, 0x44, 0xFF, 0x08};
  fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, short_mode, -1}};
  fake::Reset(fake::CurrentScript());
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x04.x24,Idx=0"}), 0);

  EXPECT_EQ(out_.str().find("Operating mode"), std::string::npos);
  EXPECT_NE(out_.str().find("<Text>"), std::string::npos);
  const Lines trace = TraceLines();
  const auto read = std::find(trace.begin(), trace.end(),
                              "14:05:09 SPS Read SZL - Id=1060, Idx=0: OK");
  ASSERT_NE(read, trace.end());
  ASSERT_GE(trace.end() - read, 3);
  EXPECT_EQ(read[1].substr(0, 12), "14:05:09 DMP");
  EXPECT_EQ(read[2],
            "14:05:09 SPS Status: record length 4 is below the 20 bytes of "
            "the record");
}

// With the status key, the plugin flavour rates the controller's health:
// what the decoded channels rate as an error is CRITICAL, a warning is
// WARNING, and the status text says which channel made it so.
TEST_F(RunTest, PluginFlavourRatesTheDecodedHealth) {
  const auto mode_answer = [](std::uint8_t mode_change) {
    std::vector<std::uint8_t> bytes = kStopModeBytes;
    bytes[7] = mode_change;
    return bytes;
  };
  const std::string closing = "(SPS) Press line 3: SZL-Record Id=x04.x24,Idx=0";
  const std::string mode_data =
      " | 'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B "
      "'Operating mode'=";
  struct Case {
    const char* label;
    std::string status_line;
    std::vector<std::uint8_t> answer;
    std::string document;
    int exit_code;
  };
  const Case cases[] = {
      {"RUN", "SPS-Status.: on", mode_answer(0x08),
       "S7 OK - " + closing + mode_data + "8\n", 0},
      {"STOP", "SPS-Status.: on", mode_answer(0x04),
       "S7 CRITICAL - Operating mode: STOP (internal), " + closing + mode_data +
           "4\n",
       2},
      {"STARTUP", "SPS-Status.: on", mode_answer(0x85),
       "S7 WARNING - Operating mode: STARTUP (complete restart), " + closing +
           mode_data + "5\n",
       1},
      {"unknown mode", "SPS-Status.: on", mode_answer(0x09),
       "S7 WARNING - Operating mode: unknown (9), " + closing + mode_data +
           "9\n",
       1},
      {"STOP without the key", "SPS-Status.: off", mode_answer(0x04),
       "S7 OK - " + closing +
           " | 'No within Directory'=1 'Length of Header'=20B "
           "'Size of Dump'=24B\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, c.answer, -1}};
    fake::Reset(fake::CurrentScript());
    out_.Clear();
    WriteProfile("Plc1.Prf", WithStatusLine(c.status_line));

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x04.x24,Idx=0"}, OutputFlavour::kPlugin),
              c.exit_code);

    EXPECT_EQ(out_.str(), c.document);
  }
}

// The LEDs: a lit fault LED is CRITICAL, and every LED joins the
// performance data; a recent diagnostic event is a warning whose warning
// range is the prtg limit.
TEST_F(RunTest, PluginFlavourRatesLedsAndRecentEvents) {
  const std::vector<std::uint8_t> leds = {0x04, 0x00, 0x03, 0x00,   // header
                                          0x00, 0x01, 0x01, 0x00,   // SF on
                                          0x00, 0x04, 0x01, 0x00,   // RUN on
                                          0x00, 0x15, 0x00, 0x01};  // MAINT
  fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, leds, -1}};
  fake::Reset(fake::CurrentScript());
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x19,Idx=0"}, OutputFlavour::kPlugin), 2);
  EXPECT_EQ(out_.str(),
            "S7 CRITICAL - LED SF: on, LED MAINT: flashing, (SPS) Press line "
            "3: SZL-Record Id=x00.x19,Idx=0 | 'No within Directory'=3 "
            "'Length of Header'=4B 'Size of Dump'=16B 'LED SF'=1 'LED RUN'=1 "
            "'LED MAINT'=2\n");

  // The newest event at 10:08:00, the clock at 10:20:30: 12 minutes.
  const std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x10, 0x08, 0x00, 0x00, 0x02};
  fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
  fake::Reset(fake::CurrentScript());
  out_.Clear();
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x01.xA0,Idx=1"}, OutputFlavour::kPlugin), 1);
  EXPECT_EQ(out_.str(),
            "S7 WARNING - Minutes since newest event: 12 min, (SPS) Press line "
            "3: SZL-Record Id=x01.xA0,Idx=1 | 'No within Directory'=1 "
            "'Length of Header'=20B 'Size of Dump'=24B 'Diagnostic entries'=1 "
            "'Newest event ID'=17154 'Minutes since newest event'=12;60:\n");
}

}  // namespace
}  // namespace velkaro
