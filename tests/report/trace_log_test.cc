// The trace: one time-stamped line per call while the trace switch is on.
#include "report/trace_log.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "report/outputs.h"
#include "run/run_state.h"
#include "support/fake_time.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

constexpr double kSomeDay = 44579.0;  // 18 January 2022

double At(int hour, int minute, int second) {
  return kSomeDay + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

class TraceLogTest : public ::testing::Test {
 protected:
  TraceLogTest() { state_.trace_switch = true; }

  RunState state_;
  StringOutput document_;
  StringOutput trace_;
  FixedClock clock_{At(14, 5, 9)};
  Outputs outputs_{document_, &trace_, clock_};
};

TEST_F(TraceLogTest, LineIsTimeBlankMessageCrLf) {
  struct Case {
    double now;
    const char* message;
    const char* line;
  } const cases[] = {
      {At(14, 5, 9), "SPS Ending Connection...",
       "14:05:09 SPS Ending Connection...\r\n"},
      {At(9, 3, 7), "ZDV Start", "09:03:07 ZDV Start\r\n"},
      {At(0, 0, 0), "midnight", "00:00:00 midnight\r\n"},
      {At(0, 59, 59), "still hour zero", "00:59:59 still hour zero\r\n"},
      {At(23, 59, 59), "last second", "23:59:59 last second\r\n"},
      {At(12, 0, 0), "", "12:00:00 \r\n"},
      {At(10, 0, 1), "  padded  ", "10:00:01   padded  \r\n"},
      // A CR or LF in a message would start a line of its own.
      {At(10, 0, 1), "two\r\nlines", "10:00:01 two  lines\r\n"},
      {At(10, 0, 1), "\nSPS\r", "10:00:01  SPS \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    trace_.Clear();
    clock_.Set(c.now);
    WriteTrace(state_, outputs_, c.message);
    EXPECT_EQ(trace_.str(), c.line);
  }
  EXPECT_EQ(document_.str(), "");
}

TEST_F(TraceLogTest, BytesGoOutUnchanged) {
  const std::string message("DMP \x00\xE4\x7F\xFF", 8);
  WriteTrace(state_, outputs_, message);
  EXPECT_EQ(trace_.str(), "14:05:09 " + message + "\r\n");
}

TEST_F(TraceLogTest, LinesFollowInCallOrder) {
  WriteTrace(state_, outputs_, "first");
  clock_.Set(At(14, 5, 10));
  WriteTrace(state_, outputs_, "second");
  EXPECT_EQ(trace_.str(), "14:05:09 first\r\n14:05:10 second\r\n");
}

TEST_F(TraceLogTest, SwitchOffWritesNothing) {
  state_.trace_switch = false;
  WriteTrace(state_, outputs_, "SPS Connection-Type: PG");
  EXPECT_EQ(trace_.str(), "");
  EXPECT_EQ(document_.str(), "");
}

TEST(TraceLogFailureTest, FailingTraceThrowsOnlyWhileSwitchIsOn) {
  RefusingOutput trace;
  StringOutput document;
  FixedClock clock;
  Outputs outputs{document, &trace, clock};
  RunState state;
  EXPECT_NO_THROW(WriteTrace(state, outputs, "ignored"));
  state.trace_switch = true;
  EXPECT_THROW(WriteTrace(state, outputs, "lost"), std::system_error);
}

}  // namespace
}  // namespace velkaro
