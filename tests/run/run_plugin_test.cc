// Whole runs in the plugin flavour: its one line and its exit code.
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
#include "support/fake_run.h"
#include "support/lines.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const char kPluginSuccess[] =
    "S7 OK - (SPS) Press line 3: SZL-Record Idx=1 / Module identification | "
    "'No within Directory'=5 'Length of Header'=28B 'Size of Dump'=17B\n";

// Every orderly end of a run in the plugin flavour: its one line, its exit
// code, and no closing pause (only the connection retry waits).
TEST_F(RunTest, PluginFlavourRatesEveryEndInItsExitCode) {
  struct Case {
    const char* label;
    // Sets the run up: its script, its profile, whether its trace file can
    // be created.
    std::function<void(fake::Script&, Lines& profile, bool& trace_creatable)>
        setup;
    Lines arguments;
    std::string document;
    int exit_code;
    std::vector<int> pauses;
  };
  const auto none = [](fake::Script&, Lines&, bool&) {};
  const auto refused = [](fake::Script& script, Lines&, bool&) {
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
           " missing... - there is no such file in the working directory, "
           "see velkaro-plugin --check Missing.Prf\n",
       2,
       {}},
      {"profile without slot",
       [](fake::Script&, Lines& profile, bool&) { profile[3] = "Slot: 2"; },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1007: Profile Parameters invalid... - "
       "SPS-Slot...: is missing, see velkaro-plugin --check Plc1.Prf\n",
       2,
       {}},
      {"connection refused",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Unit Connection: SPS TCP : Connection refused\n",
       2,
       {2000}},
      {"clock fault",
       [](fake::Script& script, Lines&, bool&) {
         script.date_time_throws = true;
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1008: SPS Date/Time failed...\n",
       2,
       {}},
      {"SZL not available",
       [](fake::Script& script, Lines&, bool&) {
         script.szl_answers = {fake::SzlAnswer{0x00D00000, kSzlBytes, -1}};
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Read SZL - Id=17, Idx=1: SPS CPU : Item not "
       "available\n",
       2,
       {}},
      {"scan cut short by the time limit",
       [](fake::Script& script, Lines& profile, bool&) {
         script.call_ms["Cli_ReadSZL"] = 3000;
         profile.push_back("SPS-Limit..: 10");
       },
       {"Plc1.Prf", "Id=x00.x11,Scn=20"},
       "S7 CRITICAL - Time limit of 10 s reached\n",
       2,
       {}},
      {"connection cut short by the time limit",
       [](fake::Script& script, Lines& profile, bool&) {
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
       [](fake::Script&, Lines&, bool& trace_creatable) {
         trace_creatable = false;
       },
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
    bool trace_creatable = true;
    c.setup(script, profile, trace_creatable);
    NewRun(script).trace_creatable = trace_creatable;
    WriteProfile(c.arguments[0] == "Missing.Prf" ? "Plc1.Prf" : c.arguments[0],
                 profile);

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kPlugin), c.exit_code);

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_EQ(run_->sleeper.pauses, c.pauses);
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
    NewRun();
    Lines profile = kS7Profile;
    profile[2] = c.rack_line;
    WriteProfile("Plc1.Prf", profile);

    EXPECT_THROW(Run(c.arguments, OutputFlavour::kPlugin),
                 std::invalid_argument);

    EXPECT_EQ(run_->out.str(), "");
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

  EXPECT_EQ(run_->out.str(), kPluginSuccess);
  EXPECT_THAT(TraceLines(), ElementsAreArray(kProfilerTrace));
  EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
  EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
}

TEST_F(RunTest, PluginHelpAndVersionEndLinesWithLfOnly) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    NewRun();
    EXPECT_EQ(Run({option}, OutputFlavour::kPlugin), 0);
    EXPECT_EQ(run_->out.str().find('\r'), std::string::npos);
    EXPECT_TRUE(run_->out.str().ends_with("\n"));
  }
  EXPECT_EQ(run_->out.str(), "velkaro-plugin (Velkaro) " VELKARO_VERSION "\n");
  NewRun();
  Run({"--help"}, OutputFlavour::kPlugin);
  EXPECT_TRUE(run_->out.str().starts_with("Usage: velkaro-plugin PROFILE "));
}

}  // namespace
}  // namespace velkaro
