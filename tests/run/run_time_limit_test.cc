// The time limit of a whole run: where the profile sets it, and what it
// cuts short.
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
    NewRun();
    Lines profile = kS7Profile;
    if (c.limit_line != nullptr) profile.push_back(c.limit_line);
    WriteProfile("Plc1.Prf", profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(run_->out.str(), kPrtgSuccess);
    EXPECT_EQ(TimeLimitSet(), (std::vector<std::int64_t>{100, c.handed_ms}));
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(kClosingPauseMs));
  }
}

TEST_F(RunTest, TimeLimitThatIsNoWholeSecondsEndsLikeABadRack) {
  for (const char* value : {"0", "-5", "abc", "120 ", "86401", "1.5"}) {
    SCOPED_TRACE(value);
    NewRun();
    Lines profile = kS7Profile;
    profile.push_back(std::string("SPS-Limit..: ") + value);
    WriteProfile("Profiler.Prf", profile);

    EXPECT_THROW(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}),
                 std::invalid_argument);

    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, IsEmpty());
  }
}

TEST_F(RunTest, ScanStopsAtTheTimeLimitAndReportsIt) {
  fake::Script script = fake::CurrentScript();
  // Each read takes 3 s: the reads of indexes 0 to 3 end at 12 s, past the
  // limit of 10 s, so index 4 and later are never asked for.
  script.call_ms["Cli_ReadSZL"] = 3000;
  script.szl_answers = {fake::SzlAnswer{0, {0x01, 0x00, 0x02, 0x00}, -1}};
  NewRun(script);
  Lines profile = kS7Profile;
  profile.push_back("SPS-Limit..: 10");
  WriteProfile("Profiler.Prf", profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Scn=20"}), 0);

  EXPECT_EQ(run_->out.str(),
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
    NewRun(script);
    Lines profile = kS7Profile;
    profile.push_back("SPS-Limit..: 10");
    WriteProfile("Plc1.Prf", profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);

    EXPECT_EQ(run_->sleeper.pauses, c.pauses);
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
    NewRun(script);
    Lines profile = kS7Profile;
    profile.push_back("SPS-Limit..: 5");
    WriteProfile("Profiler.Prf", profile);

    EXPECT_EQ(Run({"Profiler.Prf", c.request}), 0);

    EXPECT_EQ(run_->out.str(), time_limit_document);
    EXPECT_EQ(run_->sleeper.pauses, c.pauses);
    const Lines trace = TraceLines();
    ASSERT_GE(trace.size(), c.trace_end.size());
    EXPECT_THAT(
        Lines(trace.end() - static_cast<std::ptrdiff_t>(c.trace_end.size()),
              trace.end()),
        ElementsAreArray(Stamped(c.trace_end)));
  }
}

}  // namespace
}  // namespace velkaro
