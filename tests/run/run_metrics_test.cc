// Whole runs in the openmetrics flavour: every orderly end gives one whole
// document with its up, state and duration and exit code 0, without the
// closing pause; a run that an error escapes leaves standard output empty
// for the top of the program to fill. Each document is also read by our
// exposition checker and by promtool (FakeRun::Run).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "support/lines.h"

namespace velkaro {
namespace {

// The sample of `family` with the run's labels in `document`, without the
// series; "none" when there is none.
std::string RunSample(const std::string& document, const std::string& family,
                      const std::string& labels) {
  const std::string start = family + "{" + labels + "} ";
  const std::size_t at = document.find(start);
  if (at == std::string::npos) return "none";
  const std::size_t value = at + start.size();
  return document.substr(value, document.find('\n', value) - value);
}

TEST_F(RunTest, MetricsFlavourWritesOneDocumentAtEveryOrderlyEnd) {
  struct Case {
    const char* label;
    std::function<void(fake::Script&, Lines& profile, bool& trace_creatable)>
        setup;
    Lines arguments;
    const char* up;
    const char* state;
    std::string comments;  // the comment lines before the first family
    const char* seconds;   // the duration the fake stopwatch gives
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
       "1",
       "0",
       "# Text: (SPS) Press line 3: SZL-Record Idx=1 / Module "
       "identification\n",
       "0.000",
       {}},
      {"profile missing",
       none,
       {"Missing.Prf", "Id=x00.x11,Idx=1"},
       "0",
       "2",
       "# Error: Error 1006: Profile " + InBase("Missing.Prf") +
           " missing... - there is no such file in the working directory, "
           "see velkaro-openmetrics --check Missing.Prf\n",
       "0.000",
       {}},
      {"profile without slot",
       [](fake::Script&, Lines& profile, bool&) { profile[3] = "Slot: 2"; },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "0",
       "2",
       "# Error: Error 1007: Profile Parameters invalid... - SPS-Slot...: is "
       "missing, see velkaro-openmetrics --check Plc1.Prf\n",
       "0.000",
       {}},
      {"connection refused",
       refused,
       {"Plc1.Prf", "Health"},
       "0",
       "2",
       "# Error: Unit Connection: SPS TCP : Connection refused\n",
       "2.000",
       {2000}},
      {"clock fault",
       [](fake::Script& script, Lines&, bool&) {
         script.date_time_throws = true;
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "0",
       "2",
       "# Error: Error 1008: SPS Date/Time failed...\n",
       "0.000",
       {}},
      {"SZL not available",
       [](fake::Script& script, Lines&, bool&) {
         script.szl_answers = {fake::SzlAnswer{0x00D00000, kSzlBytes, -1}};
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "0",
       "2",
       "# Error: Read SZL - Id=17, Idx=1: SPS CPU : Item not available\n",
       "0.000",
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
       "0",
       "2",
       "# Error: Time limit of 4 s reached\n",
       "8.000",  // the two tries of 4 s that the script gives

       {}},
      {"scan",
       none,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "1",
       "0",
       "# Text: (SPS) Press line 3: SZL-Record Scn=2 / Module "
       "identification\n",
       "0.000",
       {}},
      {"scan that could not connect",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "0",
       "3",
       "",
       "2.000",
       {2000}},
      {"trace file not created",
       [](fake::Script&, Lines&, bool& trace_creatable) {
         trace_creatable = false;
       },
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       "0",
       "3",
       "# Error: Trace-File failed...\n",
       "0.000",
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

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kOpenMetrics), 0);

    const std::string document = run_->out.str();
    const std::string labels =
        "profile=\"" + c.arguments[0] + "\",request=\"" + c.arguments[1] + "\"";
    EXPECT_EQ(document.substr(0, document.find("# HELP ")), c.comments);
    EXPECT_EQ(RunSample(document, "velkaro_up", labels), c.up) << document;
    EXPECT_EQ(RunSample(document, "velkaro_state", labels), c.state);
    EXPECT_EQ(RunSample(document, "velkaro_run_duration_seconds", labels),
              c.seconds);
    EXPECT_EQ(document.find("velkaro_channel_") != std::string::npos,
              std::string(c.up) == "1" &&
                  std::string(c.arguments[1]).find("Scn=") == std::string::npos)
        << document;
    EXPECT_EQ(run_->sleeper.pauses, c.pauses) << "no closing pause";
  }
}

// The document is written at the end, so that an error that escapes the run
// leaves standard output empty: the top of the program writes the document
// of the escaped error there.
TEST_F(RunTest, MetricsFlavourWritesNothingBeforeAnEscapingError) {
  Lines profile = kS7Profile;
  profile.push_back("SPS-Limit..: soon");
  WriteProfile("Plc1.Prf", profile);

  EXPECT_THROW(
      Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kOpenMetrics),
      std::invalid_argument);

  EXPECT_EQ(run_->out.str(), "");
  EXPECT_EQ(EscapedErrorExitCode(OutputFlavour::kOpenMetrics), 0);
  EXPECT_EQ(UnwrittenExitCode(OutputFlavour::kOpenMetrics), 1);
}

// A profiler run traces as in every flavour.
TEST_F(RunTest, MetricsProfilerRunWritesTheSameTrace) {
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(
      Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kOpenMetrics),
      0);

  EXPECT_EQ(TraceLines(), kProfilerTrace);
}

// The words of the run label its document as the run takes them: the first
// argument is the profile word, even an empty one, and the request word is
// the second word of the parameter line, which skips empty arguments.
TEST_F(RunTest, MetricsDocumentIsLabelledWithTheWordsOfTheRun) {
  WriteProfile("Plc1.Prf", kS7Profile);

  EXPECT_EQ(Run({"", "Plc1.Prf", "", "Id=x00.x11,Idx=1", "#c \"q\""},
                OutputFlavour::kOpenMetrics),
            0);

  EXPECT_EQ(RunSample(run_->out.str(), "velkaro_up",
                      "profile=\"\",request=\"Id=x00.x11,Idx=1\""),
            "0")
      << run_->out.str();
}

}  // namespace
}  // namespace velkaro
