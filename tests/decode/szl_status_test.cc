// The decoding of the controller's health records, from records built after
// their documented layouts, and the prtg lookup files that rate them.
#include "decode/szl_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "support/recorded_health.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using recorded::kDiagnostics;
using recorded::kLeds;
using recorded::kMode;
using recorded::kProtection;
using szl_bytes::Answer;
using szl_bytes::Bytes;
using State = ChannelState;

// The 20-byte record of SZL 0x0424 with `mode_change` in byte 3.
Bytes ModeRecord(std::uint8_t mode_change) {
  Bytes record(20, 0);
  record[0] = 0x51;
  record[1] = 0x44;
  record[2] = 0xFF;
  record[3] = mode_change;
  return record;
}

StatusDecoding Decode(std::int32_t id, std::int32_t index, const Bytes& bytes,
                      std::optional<double> clock = std::nullopt) {
  return DecodeSzlStatus(id, index, bytes, clock);
}

struct Shown {
  std::string name;
  std::int64_t value;
  std::string meaning;
  State state;
};

std::vector<Shown> ShownOf(const StatusDecoding& decoding) {
  std::vector<Shown> shown;
  for (const StatusChannel& channel : decoding.channels) {
    shown.push_back(
        {channel.name, channel.value, channel.meaning, channel.state});
  }
  return shown;
}

MATCHER_P4(IsShown, name, value, meaning, state, "") {
  return arg.name == name && arg.value == value && arg.meaning == meaning &&
         arg.state == state;
}

TEST(SzlStatusTest, OperatingModeFromTheLowFourBitsOfTheModeChange) {
  struct Case {
    std::uint8_t mode_change;
    std::int64_t value;
    const char* meaning;
    State state;
  };
  const Case cases[] = {
      {0x08, 8, "RUN", State::kOk},
      {0x48, 8, "RUN", State::kOk},  // the mode before it, STOP, is ignored
      {0x04, 4, "STOP (internal)", State::kError},
      {0x84, 4, "STOP (internal)", State::kError},
      {0x01, 1, "STOP (update)", State::kError},
      {0x02, 2, "STOP (memory reset)", State::kError},
      {0x03, 3, "STOP (self initialization)", State::kError},
      {0x05, 5, "STARTUP (complete restart)", State::kWarning},
      {0x06, 6, "STARTUP (cold restart)", State::kWarning},
      {0x07, 7, "STARTUP (restart)", State::kWarning},
      {0x0A, 10, "HOLD", State::kWarning},
      {0x0D, 13, "DEFECT", State::kError},
      {0x09, 9, "unknown (9)", State::kWarning},
      {0x00, 0, "unknown (0)", State::kWarning},
      {0xFF, 15, "unknown (15)", State::kWarning},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding =
        Decode(0x0424, 0, Answer(20, 1, ModeRecord(c.mode_change)));
    EXPECT_THAT(ShownOf(decoding), ::testing::ElementsAre(IsShown(
                                       "Operating mode", c.value,
                                       std::string(c.meaning), c.state)))
        << "mode change byte " << int{c.mode_change};
    EXPECT_EQ(decoding.problem, "");
    ASSERT_EQ(decoding.channels.size(), 1u);
    EXPECT_EQ(decoding.channels[0].lookup, kModeLookup);
  }
}

// What cannot be decoded gives no channel and says why; a value is never
// made up from bytes that were not delivered.
TEST(SzlStatusTest, AnswersThatCannotBeDecodedGiveNoChannelAndAProblem) {
  Bytes cut = Answer(20, 1, ModeRecord(0x08));
  cut.resize(cut.size() - 1);  // the record lacks its last byte
  Bytes led_cut = Answer(4, 2, {0x00, 0x01, 0x01, 0x00, 0x00, 0x04});
  struct Case {
    const char* what;
    std::int32_t id;
    std::int32_t index;
    Bytes bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"no header",
       0x0424,
       0,
       {0x14, 0x00, 0x01},
       "answer of 3 bytes has no SZL header"},
      {"empty", 0x0019, 0, {}, "answer of 0 bytes has no SZL header"},
      {"mode record of 4 bytes", 0x0424, 0,
       Answer(4, 1, {0x51, 0x44, 0xFF, 0x08}),
       "record length 4 is below the 20 bytes of the record"},
      {"mode record cut short", 0x0424, 0, cut,
       "answer cut short at 23 of 24 bytes: 0 of 1 record of 20 bytes; no "
       "complete mode record"},
      {"no mode record counted", 0x0424, 0, Answer(20, 0, {}),
       "no complete mode record"},
      {"LED record of 2 bytes", 0x0019, 0, Answer(2, 1, {0x00, 0x01}),
       "record length 2 is below the 4 bytes of the record"},
      {"protection record of 12 bytes", 0x0132, 4, Answer(12, 1, Bytes(12, 0)),
       "record length 12 is below the 40 bytes of the record"},
      {"protection record of another index", 0x0232, 4,
       Answer(40, 1,
              [] {
                Bytes r(40, 0);
                r[1] = 1;
                return r;
              }()),
       "record of index 16#0001 is no protection record"},
      {"diagnostic record of 8 bytes", 0x01A0, 1, Answer(8, 1, Bytes(8, 0)),
       "record length 8 is below the 20 bytes of the record"},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(c.id, c.index, c.bytes);
    EXPECT_TRUE(decoding.channels.empty()) << c.what;
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
  }
  // Only the complete one of two counted LED records is decoded.
  EXPECT_THAT(
      ShownOf(Decode(0x0019, 0, led_cut)),
      ::testing::ElementsAre(IsShown("LED SF", 1, "on", State::kError)));
}

TEST(SzlStatusTest, RecordsOfOtherListsAreNoHealthRecords) {
  const Bytes protection = Answer(40, 1, [] {
    Bytes r(40, 0);
    r[1] = 4;
    return r;
  }());
  for (const auto& [id, index] :
       std::vector<std::pair<int, int>>{{0x0011, 0},
                                        {0x0024, 0},
                                        {0x0124, 0},
                                        {0x0132, 2},
                                        {0x0131, 2},
                                        {0x0222, 2},
                                        {0x0113, 2},
                                        {0x001C, 0},
                                        {0x0232, 0},
                                        {0x0F19, 0},
                                        {0x0C91, 0}}) {
    const StatusDecoding decoding = Decode(id, index, protection);
    EXPECT_TRUE(decoding.channels.empty()) << id << "/" << index;
    EXPECT_EQ(decoding.problem, "") << id << "/" << index;
  }
}

TEST(SzlStatusTest, OneChannelPerLedNamedAndRatedByItsKind) {
  // The records of a CPU 315 in RUN, plus SF flashing, BUS1F flashing slowly,
  // an LED ID the table does not know and bytes that are no LED state.
  const Bytes records = {
      0x00, 0x01, 0x00, 0x01,  // SF, flashing
      0x00, 0x04, 0x01, 0x00,  // RUN, on
      0x00, 0x05, 0x00, 0x00,  // STOP, off
      0x00, 0x06, 0x01, 0x00,  // FRCE, on
      0x00, 0x0B, 0x00, 0x02,  // BUS1F, flashing slowly
      0x00, 0x15, 0x00, 0x00,  // MAINT, off
      0x00, 0x2A, 0x01, 0x00,  // unknown ID 42, on
      0x00, 0x03, 0x05, 0x00,  // EXTF, on byte 5
      0x00, 0x02, 0x00, 0x07,  // INTF, flashing byte 7
      0x09, 0x01, 0x00, 0x00,  // SF of the master CPU in rack 1
      0x02, 0x04, 0x00, 0x00,  // RUN of the standby CPU in rack 2
  };
  for (int id : {0x0019, 0x0074, 0x0119, 0x0174}) {
    const StatusDecoding decoding = Decode(id, 0, Answer(4, 11, records));
    EXPECT_EQ(decoding.problem, "");
    EXPECT_THAT(ShownOf(decoding),
                ::testing::ElementsAre(
                    IsShown("LED SF", 2, "flashing", State::kError),
                    IsShown("LED RUN", 1, "on", State::kOk),
                    IsShown("LED STOP", 0, "off", State::kOk),
                    IsShown("LED FRCE", 1, "on", State::kWarning),
                    IsShown("LED BUS1F", 3, "flashing slowly", State::kError),
                    IsShown("LED MAINT", 0, "off", State::kOk),
                    IsShown("LED ID 42", 1, "on", State::kWarning),
                    IsShown("LED EXTF", -1, "unknown (on 05, flashing 00)",
                            State::kWarning),
                    IsShown("LED INTF", -1, "unknown (on 00, flashing 07)",
                            State::kWarning),
                    IsShown("LED SF rack 1 master", 0, "off", State::kOk),
                    IsShown("LED RUN rack 2 standby", 0, "off", State::kError)))
        << "SZL " << id;
    std::vector<std::string_view> lookups;
    for (const StatusChannel& channel : decoding.channels) {
      lookups.push_back(channel.lookup);
    }
    EXPECT_THAT(
        lookups,
        ::testing::ElementsAre(
            kFaultLedLookup, kRunLedLookup, kStopLedLookup, kWarningLedLookup,
            kFaultLedLookup, kWarningLedLookup, kWarningLedLookup,
            kFaultLedLookup, kFaultLedLookup, kFaultLedLookup, kRunLedLookup));
  }
}

// A name once per document: of LED records that give one name (the same
// LED ID of the same CPU) the first gives the channel, whatever state the
// others give, and the problem counts those left out, name by name in the
// order of their first records.
TEST(SzlStatusTest, RepeatedLedRecordsAreLeftOutAndCounted) {
  const auto records = [](std::initializer_list<Bytes> list) {
    Bytes bytes;
    for (const Bytes& record : list) {
      for (const std::uint8_t byte : record) bytes.push_back(byte);
    }
    return bytes;
  };
  const Bytes ff = {0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes recorded_and_sf_lit = records({kLeds, {0x00, 0x01, 0x01, 0x00}});
  struct Case {
    const char* what;
    Bytes answer;
    ::testing::Matcher<std::vector<Shown>> shown;
    const char* problem;
  };
  const Case cases[] = {
      {"seven records of FF bytes",
       Answer(4, 7, records({ff, ff, ff, ff, ff, ff, ff})),
       ::testing::ElementsAre(IsShown("LED ID 255 rack 7 master", -1,
                                      "unknown (on FF, flashing FF)",
                                      State::kWarning)),
       "6 more records of LED ID 255 rack 7 master left out"},
      // The recorded CPU's seven LEDs, and SF again, lit: SF stays off.
      {"SF twice", Answer(4, 8, recorded_and_sf_lit),
       ::testing::ElementsAre(IsShown("LED SF", 0, "off", State::kOk),
                              IsShown("LED RUN", 1, "on", State::kOk),
                              IsShown("LED STOP", 0, "off", State::kOk),
                              IsShown("LED FRCE", 0, "off", State::kOk),
                              IsShown("LED BUS1F", 0, "off", State::kOk),
                              IsShown("LED BUS2F", 0, "off", State::kOk),
                              IsShown("LED MAINT", 0, "off", State::kOk)),
       "1 more record of LED SF left out"},
      // Bits 4 to 7 of byte 0 name no CPU: 16#19 is rack 1, master, too.
      {"one CPU by two bytes",
       Answer(4, 2,
              records({{0x09, 0x04, 0x01, 0x00}, {0x19, 0x04, 0x00, 0x00}})),
       ::testing::ElementsAre(
           IsShown("LED RUN rack 1 master", 1, "on", State::kOk)),
       "1 more record of LED RUN rack 1 master left out"},
      {"two LEDs repeated",
       Answer(4, 6,
              records({{0x00, 0x04, 0x01, 0x00},
                       {0x00, 0x01, 0x00, 0x00},
                       {0x00, 0x01, 0x01, 0x00},
                       {0x00, 0x04, 0x00, 0x00},
                       {0x00, 0x04, 0x00, 0x00},
                       {0x00, 0x05, 0x00, 0x00}})),
       ::testing::ElementsAre(IsShown("LED RUN", 1, "on", State::kOk),
                              IsShown("LED SF", 0, "off", State::kOk),
                              IsShown("LED STOP", 0, "off", State::kOk)),
       "2 more records of LED RUN left out; 1 more record of LED SF left out"},
      // One LED of each CPU of a redundant system, and of a single CPU:
      // four names.
      {"one LED of three CPUs",
       Answer(4, 4,
              records({{0x00, 0x01, 0x00, 0x00},
                       {0x08, 0x01, 0x00, 0x00},
                       {0x01, 0x01, 0x00, 0x00},
                       {0x09, 0x01, 0x01, 0x00}})),
       ::testing::ElementsAre(
           IsShown("LED SF", 0, "off", State::kOk),
           IsShown("LED SF rack 0 master", 0, "off", State::kOk),
           IsShown("LED SF rack 1 standby", 0, "off", State::kOk),
           IsShown("LED SF rack 1 master", 1, "on", State::kError)),
       ""},
  };
  for (const Case& c : cases) {
    for (int id : {0x0019, 0x0074}) {
      const StatusDecoding decoding = Decode(id, 0, c.answer);
      EXPECT_THAT(ShownOf(decoding), c.shown) << c.what << ", SZL " << id;
      EXPECT_EQ(decoding.problem, c.problem) << c.what << ", SZL " << id;
      EXPECT_EQ(decoding.shape, AnswerShape::kWhole) << c.what;
    }
  }
}

TEST(SzlStatusTest, ProtectionLevelSelectorAndPassword) {
  // index, level by selector, level in parameters, valid level, selector,
  // start-up switch, then 28 more bytes.
  const auto record = [](std::uint8_t parameterised, std::uint8_t valid,
                         std::uint8_t selector) {
    Bytes r(40, 0);
    r[1] = 4;
    r[3] = 1;
    r[5] = parameterised;
    r[7] = valid;
    r[9] = selector;
    return r;
  };
  EXPECT_THAT(ShownOf(Decode(0x0132, 4, Answer(40, 1, record(0, 1, 2)))),
              ::testing::ElementsAre(
                  IsShown("Protection level", 1, "1", State::kOk),
                  IsShown("Mode selector", 2, "RUN-P", State::kOk),
                  IsShown("Password", 0, "no password", State::kOk)));
  EXPECT_THAT(ShownOf(Decode(0x0232, 4, Answer(40, 1, record(3, 3, 3)))),
              ::testing::ElementsAre(
                  IsShown("Protection level", 3,
                          "3 (write- and read-protected)", State::kOk),
                  IsShown("Mode selector", 3, "STOP", State::kWarning),
                  IsShown("Password", 1, "password set", State::kOk)));
  EXPECT_THAT(
      ShownOf(Decode(0x0132, 4, Answer(40, 1, record(2, 7, 9)))),
      ::testing::ElementsAre(
          IsShown("Protection level", 7, "unknown (7)", State::kWarning),
          IsShown("Mode selector", 9, "unknown (9)", State::kWarning),
          IsShown("Password", 1, "password set", State::kOk)));
}

// A diagnostic entry: event ID, ten bytes of information, BCD time stamp.
Bytes DiagnosticEntry(std::uint16_t event, const Bytes& stamp) {
  Bytes entry(20, 0xFF);
  entry[0] = static_cast<std::uint8_t>(event >> 8);
  entry[1] = static_cast<std::uint8_t>(event & 0xFF);
  for (std::size_t i = 0; i < 8 && i < stamp.size(); ++i) {
    entry[12 + i] = stamp[i];
  }
  return entry;
}

double At(int year, int month, int day, int hour, int minute, int second) {
  return *EncodeDate(year, month, day) + *EncodeTime(hour, minute, second, 0);
}

// Event 16#39C4 has bit 11 (external error) in its identifier nibble: it is
// the newest event and the newest error event; 16#4302, the transition to
// RUN, is an older entry of 1994-02-04 23:52:16.388.
TEST(SzlStatusTest, DiagnosticBufferGivesEntriesNewestEventAndItsAge) {
  // 16 December 2026, 09:15:42.123, a Wednesday.
  const Bytes stamp = {0x26, 0x12, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34};
  Bytes records = DiagnosticEntry(0x39C4, stamp);
  const Bytes older =
      DiagnosticEntry(0x4302, {0x94, 0x02, 0x04, 0x23, 0x52, 0x16, 0x38, 0x86});
  for (const std::uint8_t byte : older) records.push_back(byte);
  struct Case {
    double clock;
    std::int64_t minutes;
    State state;  // of the error event's age
    std::int64_t in_run;
  };
  const Case cases[] = {
      {At(2026, 12, 16, 10, 15, 42), 59, State::kWarning, 17283503},
      {At(2026, 12, 16, 10, 15, 43), 60, State::kOk, 17283503},
      {At(2026, 12, 17, 9, 15, 43), 1440, State::kOk, 17284883},
      {At(2026, 12, 16, 9, 15, 42), -1, State::kWarning, 17283443},  // early
      {At(2026, 12, 16, 9, 15, 43), 0, State::kWarning, 17283443},
  };
  for (int id : {0x00A0, 0x01A0}) {
    for (const Case& c : cases) {
      const StatusDecoding decoding =
          Decode(id, 2, Answer(20, 2, records), c.clock);
      EXPECT_EQ(decoding.problem, "");
      // The newest event's age is information, always OK; the error
      // event's age is rated.
      EXPECT_THAT(
          ShownOf(decoding),
          ::testing::ElementsAre(
              IsShown("Diagnostic entries", 2, "", State::kOk),
              IsShown("Newest event ID", 0x39C4, "16#39C4", State::kOk),
              IsShown("Minutes since newest event", c.minutes, "", State::kOk),
              IsShown("Newest error event ID", 0x39C4, "16#39C4", State::kOk),
              IsShown("Minutes since newest error event", c.minutes, "",
                      c.state),
              IsShown("Minutes in RUN", c.in_run, "", State::kOk)))
          << "clock " << c.clock;
      ASSERT_EQ(decoding.channels.size(), 6u);
      EXPECT_EQ(decoding.channels[2].unit, "min");
      EXPECT_FALSE(decoding.channels[2].HasLimits());
      EXPECT_EQ(decoding.channels[4].unit, "min");
      EXPECT_EQ(decoding.channels[4].warning_below, kRecentEventMinutes);
      EXPECT_EQ(decoding.channels[4].warning_text, "New diagnostic event");
      EXPECT_EQ(decoding.channels[5].unit, "min");
      EXPECT_FALSE(decoding.channels[5].HasLimits());
    }
  }
  // 1994 is in the 1900s.
  const StatusDecoding old =
      Decode(0x01A0, 1, Answer(20, 1, older), At(1994, 2, 5, 0, 0, 0));
  ASSERT_EQ(old.channels.size(), 4u);
  EXPECT_EQ(old.channels[2].value, 7);
  EXPECT_EQ(old.channels[3].name, "Minutes in RUN");
  EXPECT_EQ(old.channels[3].value, 7);
}

// The newest error event is the first entry with bit 10 (internal error) or
// bit 11 (external error) set; the newest transition to RUN the first
// 16#4302. Entries of neither kind give neither's channels.
TEST(SzlStatusTest, DiagnosticBufferFindsTheNewestErrorAndRunEntries) {
  const Bytes noon = {0x26, 0x12, 0x16, 0x12, 0x00, 0x00, 0x00, 0x04};
  const Bytes ten = {0x26, 0x12, 0x16, 0x10, 0x00, 0x00, 0x00, 0x04};
  const Bytes nine = {0x26, 0x12, 0x16, 0x09, 0x00, 0x00, 0x00, 0x04};
  const Bytes eight = {0x26, 0x12, 0x16, 0x08, 0x00, 0x00, 0x00, 0x04};
  const double one_pm = At(2026, 12, 16, 13, 0, 0);
  const auto entries = [](std::initializer_list<Bytes> list) {
    Bytes bytes;
    for (const Bytes& entry : list) {
      for (const std::uint8_t byte : entry) bytes.push_back(byte);
    }
    return bytes;
  };
  // 16#1381, 16#4301: identifier 3, no error; 16#4504: internal error
  // (bit 10); 16#4302 twice, the newer counts.
  const StatusDecoding internal = Decode(
      0x01A0, 10,
      Answer(
          20, 4,
          entries({DiagnosticEntry(0x1381, noon), DiagnosticEntry(0x4302, ten),
                   DiagnosticEntry(0x4504, nine),
                   DiagnosticEntry(0x4302, eight)})),
      one_pm);
  EXPECT_EQ(internal.problem, "");
  EXPECT_THAT(
      ShownOf(internal),
      ::testing::ElementsAre(
          IsShown("Diagnostic entries", 4, "", State::kOk),
          IsShown("Newest event ID", 0x1381, "16#1381", State::kOk),
          IsShown("Minutes since newest event", 60, "", State::kOk),
          IsShown("Newest error event ID", 0x4504, "16#4504", State::kOk),
          IsShown("Minutes since newest error event", 240, "", State::kOk),
          IsShown("Minutes in RUN", 180, "", State::kOk)));
  // Only information events: no error channels, no RUN entry.
  const StatusDecoding information =
      Decode(0x00A0, 0,
             Answer(20, 2,
                    entries({DiagnosticEntry(0x1381, noon),
                             DiagnosticEntry(0x4301, ten)})),
             one_pm);
  EXPECT_EQ(information.problem, "");
  EXPECT_THAT(ShownOf(information),
              ::testing::ElementsAre(
                  IsShown("Diagnostic entries", 2, "", State::kOk),
                  IsShown("Newest event ID", 0x1381, "16#1381", State::kOk),
                  IsShown("Minutes since newest event", 60, "", State::kOk)));
  // Without a clock the IDs stay, the minutes go.
  const StatusDecoding no_clock =
      Decode(0x00A0, 0,
             Answer(20, 2,
                    entries({DiagnosticEntry(0x4302, noon),
                             DiagnosticEntry(0x3942, ten)})),
             std::nullopt);
  EXPECT_EQ(no_clock.problem, kNoControllerClock);
  EXPECT_THAT(
      ShownOf(no_clock),
      ::testing::ElementsAre(
          IsShown("Diagnostic entries", 2, "", State::kOk),
          IsShown("Newest event ID", 0x4302, "16#4302", State::kOk),
          IsShown("Newest error event ID", 0x3942, "16#3942", State::kOk)));
  // An error entry whose stamp is no time: its ID stays, its age goes.
  const StatusDecoding bad_stamp =
      Decode(0x00A0, 0,
             Answer(20, 2,
                    entries({DiagnosticEntry(0x4302, noon),
                             DiagnosticEntry(0x3942, {0x26, 0x1A})})),
             one_pm);
  EXPECT_EQ(bad_stamp.problem,
            "time stamp of the newest error event is no time");
  EXPECT_THAT(
      ShownOf(bad_stamp),
      ::testing::ElementsAre(
          IsShown("Diagnostic entries", 2, "", State::kOk),
          IsShown("Newest event ID", 0x4302, "16#4302", State::kOk),
          IsShown("Minutes since newest event", 60, "", State::kOk),
          IsShown("Newest error event ID", 0x3942, "16#3942", State::kOk),
          IsShown("Minutes in RUN", 60, "", State::kOk)));
}

TEST(SzlStatusTest, DiagnosticAgeNeedsAClockAndATimeStamp) {
  const Bytes good = {0x26, 0x12, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34};
  struct Case {
    const char* what;
    Bytes stamp;
    std::optional<double> clock;
    const char* problem;
  };
  const Case cases[] = {
      {"no clock", good, std::nullopt,
       "no controller clock to compare the newest event with"},
      {"nibble above 9",
       {0x26, 0x1A, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34},
       At(2026, 12, 16, 10, 0, 0),
       "time stamp of the newest event is no time"},
      {"month 13",
       {0x26, 0x13, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34},
       At(2026, 12, 16, 10, 0, 0),
       "time stamp of the newest event is no time"},
      {"30 February",
       {0x26, 0x02, 0x30, 0x09, 0x15, 0x42, 0x12, 0x34},
       At(2026, 12, 16, 10, 0, 0),
       "time stamp of the newest event is no time"},
      {"hour 24",
       {0x26, 0x12, 0x16, 0x24, 0x15, 0x42, 0x12, 0x34},
       At(2026, 12, 16, 10, 0, 0),
       "time stamp of the newest event is no time"},
      {"millisecond digit above 9",
       {0x26, 0x12, 0x16, 0x09, 0x15, 0x42, 0x12, 0xA4},
       At(2026, 12, 16, 10, 0, 0),
       "time stamp of the newest event is no time"},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(
        0x01A0, 1, Answer(20, 1, DiagnosticEntry(0x4302, c.stamp)), c.clock);
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
    EXPECT_THAT(ShownOf(decoding),
                ::testing::ElementsAre(
                    IsShown("Diagnostic entries", 1, "", State::kOk),
                    IsShown("Newest event ID", 0x4302, "16#4302", State::kOk)))
        << c.what;
  }
  // An empty buffer has no newest event.
  EXPECT_THAT(
      ShownOf(Decode(0x01A0, 5, Answer(20, 0, {}), At(2026, 1, 1, 0, 0, 0))),
      ::testing::ElementsAre(IsShown("Diagnostic entries", 0, "", State::kOk)));
}

// A header that does not fit the bytes after it cannot say which bytes
// are the records: no channel, the reason, and the shape kUnreadable, for
// every decoder here (those of decode/health_records.h in their own table).
// The records are those of the real CPU where the capture holds them.
TEST(SzlStatusTest, HeaderThatDoesNotFitTheBytesGivesNoChannel) {
  Bytes protection_and_one = kProtection;
  protection_and_one.push_back(0x00);
  Bytes two_modes = kMode;
  for (const std::uint8_t byte : kMode) two_modes.push_back(byte);
  struct Case {
    const char* what;
    std::int32_t id;
    std::int32_t index;
    Bytes bytes;
    const char* problem;
  };
  const Case cases[] = {
      // Ten entries of 200 bytes announced as records of 65535 bytes: not
      // an empty buffer.
      {"diagnostic records of 65535 bytes", 0x00A0, 0,
       Answer(0xFFFF, 10, kDiagnostics),
       "header of 10 records of 65535 bytes does not fit an answer of at "
       "most 4096 bytes"},
      {"diagnostic buffer of 205 entries", 0x00A0, 0,
       Answer(20, 205, kDiagnostics),
       "header of 205 records of 20 bytes does not fit an answer of at most "
       "4096 bytes"},
      {"ten entries, none counted", 0x01A0, 10, Answer(20, 0, kDiagnostics),
       "header of 0 records of 20 bytes does not fit the 200 bytes after it"},
      {"ten entries, nine counted", 0x01A0, 10, Answer(20, 9, kDiagnostics),
       "header of 9 records of 20 bytes does not fit the 200 bytes after it"},
      {"200 bytes as four records of 40", 0x00A0, 0,
       Answer(40, 4, kDiagnostics),
       "header of 4 records of 40 bytes does not fit the 200 bytes after it"},
      {"mode record of 65535 bytes", 0x0424, 0, Answer(0xFFFF, 1, kMode),
       "header of 1 record of 65535 bytes does not fit an answer of at most "
       "4096 bytes"},
      {"mode record of 4093 bytes", 0x0424, 0, Answer(4093, 1, kMode),
       "header of 1 record of 4093 bytes does not fit an answer of at most "
       "4096 bytes"},
      {"two mode records, one counted", 0x0424, 0, Answer(20, 1, two_modes),
       "header of 1 record of 20 bytes does not fit the 40 bytes after it"},
      {"LEDs counted 65535 times", 0x0074, 0, Answer(4, 0xFFFF, kLeds),
       "header of 65535 records of 4 bytes does not fit an answer of at most "
       "4096 bytes"},
      {"seven LEDs, six counted", 0x0019, 0, Answer(4, 6, kLeds),
       "header of 6 records of 4 bytes does not fit the 28 bytes after it"},
      {"LED records of 0 bytes", 0x0119, 0, Answer(0, 7, kLeds),
       "record length 0 is below the 4 bytes of the record"},
      {"protection record and a byte", 0x0132, 4,
       Answer(40, 1, protection_and_one),
       "header of 1 record of 40 bytes does not fit the 41 bytes after it"},
      {"protection record, none counted", 0x0232, 4, Answer(40, 0, kProtection),
       "header of 0 records of 40 bytes does not fit the 40 bytes after it"},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(c.id, c.index, c.bytes);
    EXPECT_TRUE(decoding.channels.empty()) << c.what;
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
    EXPECT_EQ(decoding.shape, AnswerShape::kUnreadable) << c.what;
  }
}

// Fewer bytes than the header counts: the complete records are decoded,
// and the problem says the answer was cut short (shape kCut); no complete
// record gives no channel. Whole answers are whole.
TEST(SzlStatusTest, AnswerCutShortDecodesItsCompleteRecordsAndSaysSo) {
  const Bytes nine_entries(kDiagnostics.begin(), kDiagnostics.end() - 20);
  const Bytes nine_and_a_half(kDiagnostics.begin(), kDiagnostics.end() - 10);
  const Bytes six_and_a_half_leds(kLeds.begin(), kLeds.end() - 2);
  // 2016-02-08 23:08:10.264, the newest entry, and an hour later.
  const double clock = At(2016, 2, 9, 0, 8, 10);
  const auto diagnostics = [](std::int64_t entries) {
    return ::testing::ElementsAre(
        IsShown("Diagnostic entries", entries, "", State::kOk),
        IsShown("Newest event ID", 0x4302, "16#4302", State::kOk),
        IsShown("Minutes since newest event", 59, "", State::kOk),
        IsShown("Minutes in RUN", 59, "", State::kOk));
  };
  const auto leds = [](std::size_t count) {
    const std::vector<Shown> all = {
        {"LED SF", 0, "off", State::kOk},
        {"LED RUN", 1, "on", State::kOk},
        {"LED STOP", 0, "off", State::kOk},
        {"LED FRCE", 0, "off", State::kOk},
        {"LED BUS1F", 0, "off", State::kOk},
        {"LED BUS2F", 0, "off", State::kOk},
        {"LED MAINT", 0, "off", State::kOk},
    };
    std::vector<::testing::Matcher<Shown>> matchers;
    for (std::size_t i = 0; i < count; ++i) {
      matchers.push_back(
          IsShown(all[i].name, all[i].value, all[i].meaning, all[i].state));
    }
    return ::testing::ElementsAreArray(matchers);
  };
  struct Case {
    const char* what;
    std::int32_t id;
    std::int32_t index;
    Bytes bytes;
    ::testing::Matcher<std::vector<Shown>> shown;
    const char* problem;
    AnswerShape shape;
  };
  const Case cases[] = {
      {"ten entries", 0x00A0, 0, Answer(20, 10, kDiagnostics), diagnostics(10),
       "", AnswerShape::kWhole},
      {"nine of ten entries", 0x00A0, 0, Answer(20, 10, nine_entries),
       diagnostics(9),
       "answer cut short at 184 of 204 bytes: 9 of 10 records of 20 bytes",
       AnswerShape::kCut},
      {"nine and a half of ten entries", 0x01A0, 10,
       Answer(20, 10, nine_and_a_half), diagnostics(9),
       "answer cut short at 194 of 204 bytes: 9 of 10 records of 20 bytes",
       AnswerShape::kCut},
      {"half an entry", 0x01A0, 1,
       Answer(20, 1, Bytes(kDiagnostics.begin(), kDiagnostics.begin() + 10)),
       ::testing::IsEmpty(),
       "answer cut short at 14 of 24 bytes: 0 of 1 record of 20 bytes; no "
       "complete diagnostic entry",
       AnswerShape::kCut},
      {"seven LEDs", 0x0074, 0, Answer(4, 7, kLeds), leds(7), "",
       AnswerShape::kWhole},
      {"six and a half of seven LEDs", 0x0074, 0,
       Answer(4, 7, six_and_a_half_leds), leds(6),
       "answer cut short at 30 of 32 bytes: 6 of 7 records of 4 bytes",
       AnswerShape::kCut},
      // The largest record an answer can hold, cut short.
      {"mode record of 4092 bytes", 0x0424, 0, Answer(4092, 1, kMode),
       ::testing::IsEmpty(),
       "answer cut short at 24 of 4096 bytes: 0 of 1 record of 4092 bytes; "
       "no complete mode record",
       AnswerShape::kCut},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(c.id, c.index, c.bytes, clock);
    EXPECT_THAT(ShownOf(decoding), c.shown) << c.what;
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
    EXPECT_EQ(decoding.shape, c.shape) << c.what;
  }
  // A cut answer's other problems follow the cut.
  EXPECT_EQ(Decode(0x00A0, 0, Answer(20, 10, nine_entries)).problem,
            "answer cut short at 184 of 204 bytes: 9 of 10 records of 20 "
            "bytes; no controller clock to compare the newest event with");
}

// --- The lookup files ------------------------------------------------------

const char* StateName(State state) {
  switch (state) {
    case State::kOk:
      return "Ok";
    case State::kWarning:
      return "Warning";
    case State::kError:
      return "Error";
  }
  return "";
}

std::string ReadLookupFile(std::string_view lookup) {
  std::ifstream file(std::string(VELKARO_LOOKUP_DIR) + "/" +
                     std::string(lookup) + ".ovl");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each lookup file names its lookup and lists exactly the values, texts and
// states that the decoders give, so that the host shows what a line flavour
// says.
TEST(SzlStatusTest, LookupFilesListWhatTheDecodersGive) {
  for (std::string_view lookup :
       {kModeLookup, kFaultLedLookup, kWarningLedLookup, kRunLedLookup,
        kStopLedLookup, kOtherLedLookup, kProtectionLookup, kSelectorLookup,
        kPasswordLookup}) {
    const std::string text = ReadLookupFile(lookup);
    ASSERT_FALSE(text.empty()) << lookup << ".ovl is missing";
    EXPECT_NE(text.find("<ValueLookup id=\"" + std::string(lookup) + "\""),
              std::string::npos)
        << lookup;
    EXPECT_NE(text.find("undefinedState=\"Warning\""), std::string::npos)
        << lookup;
    std::vector<std::string> listed;
    const std::regex entry(
        "<SingleInt state=\"(\\w+)\" value=\"(-?\\d+)\">([^<]*)</SingleInt>");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end;
         it != end; ++it) {
      listed.push_back((*it)[2].str() + " " + (*it)[1].str() + " " +
                       (*it)[3].str());
    }
    std::vector<std::string> decoded;
    for (const ValueMeaning& meaning : LookupValues(lookup)) {
      decoded.push_back(std::to_string(meaning.value) + " " +
                        StateName(meaning.state) + " " +
                        std::string(meaning.text));
    }
    EXPECT_FALSE(decoded.empty()) << lookup;
    EXPECT_EQ(listed, decoded) << lookup;
  }
}

}  // namespace
}  // namespace velkaro
