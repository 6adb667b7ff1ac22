// The decoding of the health set's answers together: the channels that need
// two records, their limits, and sets with parts missing.
#include "decode/health_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "decode/szl_status.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using szl_bytes::Answer;
using szl_bytes::Bytes;
using szl_bytes::Put16;
using State = ChannelState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

HealthAnswer Cycle(std::uint16_t longest) {
  Bytes record(28, 0);
  record[3] = 1;
  Put16(record, 10, longest);
  return {0x0222, 1, Answer(28, 1, record)};
}

HealthAnswer Watchdog(std::uint16_t ms) {
  Bytes record(28, 0);
  record[3] = 80;
  Put16(record, 10, ms);
  return {0x0222, 0x0050, Answer(28, 1, record)};
}

HealthAnswer Stations(std::int32_t id, std::uint16_t system,
                      std::initializer_list<int> stations) {
  Bytes record(258, 0);
  Put16(record, 0, system);
  for (const int station : stations) {
    record[2 + static_cast<std::size_t>(station) / 8] |=
        static_cast<std::uint8_t>(1 << (station % 8));
  }
  return {id, system, Answer(258, 1, record)};
}

struct Shown {
  std::string name;
  std::int64_t value;
  State state;
};
std::vector<Shown> ShownOf(const std::vector<StatusChannel>& channels) {
  std::vector<Shown> shown;
  for (const StatusChannel& c : channels) {
    shown.push_back({c.name, c.value, c.state});
  }
  return shown;
}
MATCHER_P3(IsShown, name, value, state, "") {
  return arg.name == name && arg.value == value && arg.state == state;
}

TEST(HealthDecodeTest, LongestCycleAsShareOfTheWatchdog) {
  struct Case {
    std::uint16_t longest;
    std::uint16_t watchdog;
    std::int64_t percent;
    State state;
  };
  const Case cases[] = {
      {3, 150, 2, State::kOk},         {75, 150, 50, State::kOk},
      {76, 150, 50, State::kOk},       {77, 150, 51, State::kWarning},
      {120, 150, 80, State::kWarning}, {121, 150, 80, State::kWarning},
      {122, 150, 81, State::kError},   {6000, 150, 4000, State::kError},
  };
  for (const Case& c : cases) {
    const std::vector<HealthAnswer> answers = {Cycle(c.longest),
                                               Watchdog(c.watchdog)};
    const HealthDecoding health = DecodeHealth(answers, std::nullopt);
    EXPECT_THAT(health.problems, IsEmpty());
    EXPECT_THAT(
        ShownOf(health.channels),
        ElementsAre(IsShown("Cycle time", 0, State::kOk),
                    IsShown("Shortest cycle", 0, State::kOk),
                    IsShown("Longest cycle", c.longest, State::kOk),
                    IsShown("Cycle watchdog", c.watchdog, State::kOk),
                    IsShown("Longest cycle of watchdog", c.percent, c.state)))
        << c.longest << " of " << c.watchdog;
    ASSERT_EQ(health.channels.size(), 5u);
    const StatusChannel& share = health.channels[4];
    EXPECT_EQ(share.unit, "%");
    EXPECT_EQ(share.warning_above, kWatchdogShareWarningAbove);
    EXPECT_EQ(share.error_above, kWatchdogShareErrorAbove);
    EXPECT_EQ(share.warning_text, "Cycle near its watchdog");
    EXPECT_EQ(share.error_text, "Cycle at its watchdog");
  }
  // A watchdog of 0 ms gives no share, and says so.
  const std::vector<HealthAnswer> zero = {Cycle(3), Watchdog(0)};
  const HealthDecoding health = DecodeHealth(zero, std::nullopt);
  EXPECT_EQ(health.channels.size(), 4u);
  EXPECT_THAT(health.problems,
              ElementsAre("longest cycle of 3 ms and cycle watchdog of 0 ms "
                          "give no share"));
  // Either part alone: no share, no problem.
  const std::vector<HealthAnswer> alone = {Watchdog(150)};
  EXPECT_THAT(ShownOf(DecodeHealth(alone, std::nullopt).channels),
              ElementsAre(IsShown("Cycle watchdog", 150, State::kOk)));
}

TEST(HealthDecodeTest, FailedStationsAreConfiguredAndNotPresent) {
  const std::vector<HealthAnswer> answers = {
      Stations(0x0094, 1, {1, 2, 3, 9}),
      Stations(0x0294, 1, {1, 3, 10}),  // 10 is not configured
      Stations(0x0694, 1, {3}),
      Stations(0x0094, 100, {1, 2000}),
      Stations(0x0294, 100, {1, 2000}),
      Stations(0x0694, 100, {}),
  };
  const HealthDecoding health = DecodeHealth(answers, std::nullopt);
  EXPECT_THAT(health.problems, IsEmpty());
  EXPECT_THAT(
      ShownOf(health.channels),
      ElementsAre(IsShown("Stations configured DP1", 4, State::kOk),
                  IsShown("Stations failed DP1", 2, State::kError),
                  IsShown("Stations with problems DP1", 1, State::kWarning),
                  IsShown("Stations configured PN100", 2, State::kOk),
                  IsShown("Stations failed PN100", 0, State::kOk),
                  IsShown("Stations with problems PN100", 0, State::kOk)));
  ASSERT_EQ(health.channels.size(), 6u);
  EXPECT_EQ(health.channels[1].error_above, kStationsFailedErrorAbove);
  EXPECT_EQ(health.channels[1].error_text, "Station failed");
  EXPECT_EQ(health.channels[2].warning_above,
            kStationsWithProblemsWarningAbove);
  EXPECT_EQ(health.channels[2].warning_text, "Station with a problem");
}

TEST(HealthDecodeTest, FailedStationsNeedBothLists) {
  // No present list: no failed count. No configured list: the present
  // count stays. A present list that cannot be read: no failed count, and
  // the problem.
  Bytes short_list = Answer(18, 1, Bytes(18, 0));
  const std::vector<HealthAnswer> answers = {
      Stations(0x0094, 1, {1, 2}), Stations(0x0294, 2, {1}),
      Stations(0x0694, 2, {}),     Stations(0x0094, 3, {1}),
      {0x0294, 3, short_list},
  };
  const HealthDecoding health = DecodeHealth(answers, std::nullopt);
  EXPECT_THAT(ShownOf(health.channels),
              ElementsAre(IsShown("Stations configured DP1", 2, State::kOk),
                          IsShown("Stations present DP2", 1, State::kOk),
                          IsShown("Stations with problems DP2", 0, State::kOk),
                          IsShown("Stations configured DP3", 1, State::kOk)));
  EXPECT_THAT(health.problems,
              ElementsAre("SZL 16#0294 index 3: record length 18 is below the "
                          "258 bytes of the record"));
}

TEST(HealthDecodeTest, ProblemsNameTheirReadAndNothingGivenGivesNothing) {
  EXPECT_THAT(DecodeHealth({}, std::nullopt).channels, IsEmpty());
  EXPECT_THAT(DecodeHealth({}, std::nullopt).problems, IsEmpty());
  EXPECT_THAT(DecodeHealth({}, std::nullopt).identity, IsEmpty());
  const std::vector<HealthAnswer> answers = {
      {0x0011, 0, Answer(4, 1, {0, 1, 0, 0})},
      {0x0113, 1, Answer(4, 1, {0, 1, 0, 0})},
      {0x0131, 1, {}},
      {0x00A0, 0, Answer(20, 0, {})},
  };
  const HealthDecoding health = DecodeHealth(answers, std::nullopt);
  EXPECT_THAT(ShownOf(health.channels),
              ElementsAre(IsShown("Diagnostic entries", 0, State::kOk)));
  EXPECT_THAT(
      health.problems,
      ElementsAre(
          "SZL 16#0011 index 0: record length 4 is below the 28 bytes of the "
          "record",
          "SZL 16#0113 index 1: record length 4 is below the 36 bytes of the "
          "record",
          "SZL 16#0131 index 1: answer of 0 bytes has no SZL header"));
  // A header that does not fit its bytes, each in the place of its answer;
  // an empty diagnostic buffer is whole.
  EXPECT_THAT(health.shapes,
              ElementsAre(AnswerShape::kUnreadable, AnswerShape::kUnreadable,
                          AnswerShape::kUnreadable, AnswerShape::kWhole));
}

// How each answer's header fits its bytes stands in the place of the
// answer, the identification lists' too.
TEST(HealthDecodeTest, ShapesStandInThePlacesOfTheirAnswers) {
  Bytes two_records(68, 0x20);
  Put16(two_records, 0, 7);
  Put16(two_records, 34, 8);
  const std::vector<HealthAnswer> answers = {
      {0x0011, 0, Answer(28, 2, Bytes(28, 0x20))},  // cut short
      {0x001C, 0, Answer(34, 1, two_records)},      // a record too many
      Cycle(12),
      {0x0074, 0, Answer(4, 2, {0, 1, 0, 0})},  // cut short
      Watchdog(150),
  };
  const HealthDecoding health = DecodeHealth(answers, std::nullopt);
  EXPECT_THAT(
      health.shapes,
      ElementsAre(AnswerShape::kCut, AnswerShape::kUnreadable,
                  AnswerShape::kWhole, AnswerShape::kCut, AnswerShape::kWhole));
  EXPECT_THAT(ShownOf(health.channels),
              ElementsAre(IsShown("Cycle time", 0, State::kOk),
                          IsShown("Shortest cycle", 0, State::kOk),
                          IsShown("Longest cycle", 12, State::kOk),
                          IsShown("LED SF", 0, State::kOk),
                          IsShown("Cycle watchdog", 150, State::kOk),
                          IsShown("Longest cycle of watchdog", 8, State::kOk)));
}

TEST(HealthDecodeTest, DiagnosticBufferWithoutClockKeepsItsIdsAndSaysWhy) {
  Bytes entry(20, 0);
  entry[0] = 0x43;
  entry[1] = 0x02;
  const Bytes stamp = {0x26, 0x12, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34};
  for (std::size_t i = 0; i < 8; ++i) entry[12 + i] = stamp[i];
  const std::vector<HealthAnswer> answers = {
      {0x01A0, 10, Answer(20, 1, entry)}};
  const HealthDecoding without = DecodeHealth(answers, std::nullopt);
  EXPECT_THAT(ShownOf(without.channels),
              ElementsAre(IsShown("Diagnostic entries", 1, State::kOk),
                          IsShown("Newest event ID", 0x4302, State::kOk)));
  EXPECT_THAT(without.problems, ElementsAre("SZL 16#01A0 index 10: " +
                                            std::string(kNoControllerClock)));
  const HealthDecoding with = DecodeHealth(
      answers, *EncodeDate(2026, 12, 16) + *EncodeTime(10, 15, 42, 123));
  EXPECT_THAT(ShownOf(with.channels),
              ElementsAre(IsShown("Diagnostic entries", 1, State::kOk),
                          IsShown("Newest event ID", 0x4302, State::kOk),
                          IsShown("Minutes since newest event", 60, State::kOk),
                          IsShown("Minutes in RUN", 60, State::kOk)));
  EXPECT_THAT(with.problems, IsEmpty());
}

}  // namespace
}  // namespace velkaro
