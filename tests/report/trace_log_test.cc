// The trace: one time-stamped line per call while a trace file is open, and
// the hex dump.
#include "common/trace_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "common/outputs.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

constexpr double kSomeDay = 44579.0;  // 18 January 2022

double At(int hour, int minute, int second) {
  return kSomeDay + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

class TraceLogTest : public ::testing::Test {
 protected:
  StringOutput trace_;
  FixedClock clock_{At(14, 5, 9)};
  TraceLog log_{clock_, &trace_};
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
    WriteTrace(log_, c.message);
    EXPECT_EQ(trace_.str(), c.line);
  }
}

TEST_F(TraceLogTest, BytesGoOutUnchanged) {
  const std::string message("DMP \x00\xE4\x7F\xFF", 8);
  WriteTrace(log_, message);
  EXPECT_EQ(trace_.str(), "14:05:09 " + message + "\r\n");
}

TEST_F(TraceLogTest, LinesFollowInCallOrder) {
  WriteTrace(log_, "first");
  clock_.Set(At(14, 5, 10));
  WriteTrace(log_, "second");
  EXPECT_EQ(trace_.str(), "14:05:09 first\r\n14:05:10 second\r\n");
}

// A run traces only once its trace file is open: before, and outside a
// profiler run, every trace line is dropped.
TEST_F(TraceLogTest, WithoutTraceFileNothingIsWritten) {
  WriteTrace(log_, "first");
  log_.file = nullptr;
  WriteTrace(log_, "SPS Connection-Type: PG");
  FlushTrace(log_);
  EXPECT_EQ(trace_.str(), "14:05:09 first\r\n");
}

TEST(TraceLogFailureTest, FailingTraceThrowsOnlyWithATraceFile) {
  RefusingOutput trace;
  FixedClock clock;
  TraceLog log{clock};
  EXPECT_NO_THROW(WriteTrace(log, "ignored"));
  log.file = &trace;
  EXPECT_THROW(WriteTrace(log, "lost"), std::system_error);
}

// The hex dump, traced at 10:20:30.
class TraceHexDumpTest : public ::testing::Test {
 protected:
  // The trace lines without their time and line end.
  std::vector<std::string> TraceMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : SplitCrLf(trace_.str())) {
      EXPECT_FALSE(line.starts_with("<unterminated>"))
          << "unterminated trace line";
      if (line.starts_with("<unterminated>")) break;
      EXPECT_EQ(line.substr(0, 9), "10:20:30 ") << line;
      messages.push_back(line.substr(9));
    }
    return messages;
  }

  StringOutput trace_;
  FixedClock clock_{At(10, 20, 30)};
  TraceLog log_{clock_, &trace_};
};

const std::vector<std::uint8_t> kExample = {0x1C, 0x00, 0x05, 0x00, 0x41, 0x42,
                                            0x20, 0x2D, 0x24, 0x5F, 0x7E, 0x40,
                                            0xFF, 0x30, 0x39, 0x7A, 0x41};

TEST_F(TraceHexDumpTest, HexDumpLineShapes) {
  // Bytes 0x41, 0x42, ...: letters, then "[\]^" (shown as "."), "_" and "`".
  std::vector<std::uint8_t> bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(0x41 + i);
  }
  const std::string full =
      "DMP 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP";
  struct Case {
    std::int32_t count;
    std::vector<std::string> lines;
  } const cases[] = {
      {0, {}},
      {-1, {}},
      {1, {"DMP 41 .. .. .. .. .. .. .. .. .. .. .. .. ..   A"}},
      {16, {full}},
      {17, {full, "DMP 51 .. .. .. .. .. .. .. .. .. .. .. .. ..   Q"}},
      {30,
       {full,
        "DMP 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E   QRSTUVWXYZ...."}},
      {31,
       {full,
        "DMP 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F   QRSTUVWXYZ...._"}},
      {32,
       {full,
        "DMP 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F 60   "
        "QRSTUVWXYZ...._."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    trace_.Clear();
    WriteHexDump(log_, bytes.data(), c.count);
    EXPECT_EQ(TraceMessages(), c.lines);
  }
}

TEST_F(TraceHexDumpTest, HexDumpOfTheSeventeenByteExample) {
  WriteHexDump(log_, kExample.data(), 17);
  EXPECT_EQ(trace_.str(),
            "10:20:30 DMP 1C 00 05 00 41 42 20 2D 24 5F 7E 40 FF 30 39 7A   "
            "....AB -$_...09z\r\n"
            "10:20:30 DMP 41 .. .. .. .. .. .. .. .. .. .. .. .. ..   A\r\n");
}

TEST_F(TraceHexDumpTest, HexDumpShowsPrintableBytesAndUpperCaseHex) {
  struct Case {
    std::uint8_t byte;
    const char* hex;
    char shown;
  } const cases[] = {
      {32, "20", ' '},  {36, "24", '$'},  {45, "2D", '-'},  {48, "30", '0'},
      {57, "39", '9'},  {65, "41", 'A'},  {90, "5A", 'Z'},  {95, "5F", '_'},
      {97, "61", 'a'},  {122, "7A", 'z'}, {0, "00", '.'},   {10, "0A", '.'},
      {13, "0D", '.'},  {31, "1F", '.'},  {33, "21", '.'},  {35, "23", '.'},
      {37, "25", '.'},  {44, "2C", '.'},  {46, "2E", '.'},  {47, "2F", '.'},
      {58, "3A", '.'},  {64, "40", '.'},  {91, "5B", '.'},  {96, "60", '.'},
      {123, "7B", '.'}, {126, "7E", '.'}, {127, "7F", '.'}, {128, "80", '.'},
      {171, "AB", '.'}, {228, "E4", '.'}, {255, "FF", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.byte));
    trace_.Clear();
    WriteHexDump(log_, &c.byte, 1);
    EXPECT_EQ(TraceMessages(),
              std::vector<std::string>{
                  "DMP " + std::string(c.hex) +
                  " .. .. .. .. .. .. .. .. .. .. .. .. ..   " + c.shown});
  }
}

}  // namespace
}  // namespace velkaro
