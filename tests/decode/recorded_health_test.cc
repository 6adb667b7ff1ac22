// The health set of a real controller, as it answered the reads that the
// capture holds, decoded to the values a person reads off the records by
// hand; the records it does not hold (0x0131 and 0x0132 index 1, 0x0113,
// the station lists) are missing parts of the set. The records and where
// they come from: support/recorded_health.h.
#include "support/recorded_health.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "decode/health_decode.h"
#include "decode/health_records.h"
#include "decode/szl_status.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using recorded::kCapability2;
using recorded::kComponentId;
using recorded::kDiagnostics;
using recorded::kLeds;
using recorded::kMode;
using recorded::kModuleId;
using recorded::kProtection;
using recorded::kScanCycle;
using recorded::kStatus2;
using recorded::kWatchdog;
using szl_bytes::Answer;
using szl_bytes::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A channel as a line a person checks: "name = value unit (meaning)".
std::string Line(const StatusChannel& channel) {
  std::string line = channel.name + " = " + std::to_string(channel.value);
  if (!channel.unit.empty()) line += " " + channel.unit;
  if (!channel.meaning.empty()) line += " (" + channel.meaning + ")";
  return line;
}

std::vector<std::string> Lines(const std::vector<StatusChannel>& channels) {
  std::vector<std::string> lines;
  for (const StatusChannel& channel : channels) lines.push_back(Line(channel));
  return lines;
}

// 2016-02-08 23:08:10.264, the newest diagnostic entry, and 75 minutes and
// 0.5 s later.
double SeventyFiveMinutesAfterTheNewestEntry() {
  return *EncodeDate(2016, 2, 8) + *EncodeTime(23, 8, 10, 264) +
         75.0 / (24 * 60) + 0.5 / 86'400;
}

TEST(RecordedHealthTest, ScanCycleAndWatchdogDecodeAsReadByHand) {
  const StatusDecoding cycle =
      DecodeSzlStatus(0x0222, 1, Answer(28, 1, kScanCycle), std::nullopt);
  EXPECT_EQ(cycle.problem, "");
  EXPECT_THAT(Lines(cycle.channels),
              ElementsAre("Cycle time = 0 ms", "Shortest cycle = 0 ms",
                          "Longest cycle = 3 ms"));
  const StatusDecoding watchdog =
      DecodeSzlStatus(0x0222, 0x0050, Answer(28, 1, kWatchdog), std::nullopt);
  EXPECT_EQ(watchdog.problem, "");
  EXPECT_THAT(Lines(watchdog.channels), ElementsAre("Cycle watchdog = 150 ms"));
  // Each record asked for as the other is refused by its OB number.
  EXPECT_EQ(DecodeSzlStatus(0x0222, 1, Answer(28, 1, kWatchdog), std::nullopt)
                .problem,
            "interrupt status of OB 80 is not OB 1");
  EXPECT_EQ(
      DecodeSzlStatus(0x0222, 0x0050, Answer(28, 1, kScanCycle), std::nullopt)
          .problem,
      "interrupt status of OB 1 is not OB 80");
}

TEST(RecordedHealthTest, IdentityReadsAsReadByHand) {
  const Bytes module = Answer(28, 4, kModuleId);
  const Bytes component = Answer(34, 10, kComponentId);
  const IdentityDecoding identity = DecodeIdentity(module, component);
  EXPECT_EQ(identity.module_problem, "");
  EXPECT_EQ(identity.component_problem, "");
  EXPECT_THAT(
      identity.texts,
      ElementsAre("CPU 315-2 PN/DP", "6ES7 315-2EH14-0AB0", "V3.2.7",
                  "name PLC_1", "station S7300/ET200M station_1",
                  "serial S C-B1U393142011", "memory card MMC 4A1AC019"));
  // The same texts by field, without their labels.
  using namespace std::string_literals;
  std::vector<std::pair<std::string, std::string>> fields;
  for (const IdentityText& text : identity.fields) {
    fields.emplace_back(text.field, text.text);
  }
  EXPECT_THAT(fields,
              ElementsAre(std::pair{"module_type"s, "CPU 315-2 PN/DP"s},
                          std::pair{"order_number"s, "6ES7 315-2EH14-0AB0"s},
                          std::pair{"firmware"s, "V3.2.7"s},
                          std::pair{"name"s, "PLC_1"s},
                          std::pair{"station"s, "S7300/ET200M station_1"s},
                          std::pair{"serial"s, "S C-B1U393142011"s},
                          std::pair{"memory_card"s, "MMC 4A1AC019"s}));
  // Single reads of the identification lists give no channels.
  for (const auto& [id, bytes] :
       {std::pair{0x0011, module}, std::pair{0x001C, component}}) {
    const StatusDecoding decoding = DecodeSzlStatus(id, 0, bytes, std::nullopt);
    EXPECT_THAT(decoding.channels, IsEmpty());
    EXPECT_EQ(decoding.problem, "");
  }
}

// The indexes 2 of 0x0131 and 0x0132 are no health records; given as the
// answer of index 1 they are refused by their index word.
TEST(RecordedHealthTest, CommunicationRecordsOfIndexTwoAreRefused) {
  EXPECT_THAT(
      DecodeSzlStatus(0x0131, 2, Answer(40, 1, kCapability2), std::nullopt)
          .channels,
      IsEmpty());
  EXPECT_THAT(DecodeSzlStatus(0x0132, 2, Answer(40, 1, kStatus2), std::nullopt)
                  .channels,
              IsEmpty());
  const StatusDecoding capability =
      DecodeSzlStatus(0x0131, 1, Answer(40, 1, kCapability2), std::nullopt);
  EXPECT_THAT(capability.channels, IsEmpty());
  EXPECT_EQ(capability.problem,
            "record of index 16#0002 is no communication capability record");
  const StatusDecoding status =
      DecodeSzlStatus(0x0132, 1, Answer(40, 1, kStatus2), std::nullopt);
  EXPECT_THAT(status.channels, IsEmpty());
  EXPECT_EQ(status.problem,
            "record of index 16#0002 is no communication status record");
}

// The set as far as the capture holds it: no connections, no work memory,
// no stations; the diagnostic buffer from its fallback 0x00A0.
TEST(RecordedHealthTest, HealthSetWithThePartsTheCaptureHolds) {
  const std::vector<HealthAnswer> answers = {
      {0x0011, 0, Answer(28, 4, kModuleId)},
      {0x001C, 0, Answer(34, 10, kComponentId)},
      {0x0424, 0, Answer(20, 1, kMode)},
      {0x0074, 0, Answer(4, 7, kLeds)},
      {0x0222, 1, Answer(28, 1, kScanCycle)},
      {0x0222, 0x0050, Answer(28, 1, kWatchdog)},
      {0x0132, 4, Answer(40, 1, kProtection)},
      {0x00A0, 0, Answer(20, 10, kDiagnostics)},
  };
  const HealthDecoding health =
      DecodeHealth(answers, SeventyFiveMinutesAfterTheNewestEntry());
  EXPECT_THAT(health.problems, IsEmpty());
  EXPECT_THAT(
      health.identity,
      ElementsAre("CPU 315-2 PN/DP", "6ES7 315-2EH14-0AB0", "V3.2.7",
                  "name PLC_1", "station S7300/ET200M station_1",
                  "serial S C-B1U393142011", "memory card MMC 4A1AC019"));
  // 3 ms of 150 ms: 2 %, well below the warning.
  EXPECT_THAT(
      Lines(health.channels),
      ElementsAre(
          "Operating mode = 8 (RUN)", "LED SF = 0 (off)", "LED RUN = 1 (on)",
          "LED STOP = 0 (off)", "LED FRCE = 0 (off)", "LED BUS1F = 0 (off)",
          "LED BUS2F = 0 (off)", "LED MAINT = 0 (off)", "Cycle time = 0 ms",
          "Shortest cycle = 0 ms", "Longest cycle = 3 ms",
          "Cycle watchdog = 150 ms", "Longest cycle of watchdog = 2 %",
          "Protection level = 1 (1)", "Mode selector = 2 (RUN-P)",
          "Password = 0 (no password)", "Diagnostic entries = 10",
          "Newest event ID = 17154 (16#4302)",
          "Minutes since newest event = 75 min", "Minutes in RUN = 75 min"));
  for (const StatusChannel& channel : health.channels) {
    if (channel.lookup.empty()) {
      EXPECT_EQ(channel.state, ChannelState::kOk) << channel.name;
    }
  }
}

}  // namespace
}  // namespace velkaro
