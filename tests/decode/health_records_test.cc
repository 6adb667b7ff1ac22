// The decoders of scan cycle, connections, work memory and stations, from
// records built after their documented layouts, and what they make of
// answers that cannot be decoded.
#include "decode/health_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/szl_status.h"
#include "support/recorded_health.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using recorded::kComponentId;
using recorded::kModuleId;
using recorded::kScanCycle;
using recorded::kWatchdog;
using szl_bytes::Answer;
using szl_bytes::Bytes;
using szl_bytes::Put16;
using State = ChannelState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void Put32(Bytes& record, std::size_t at, std::uint32_t value) {
  Put16(record, at, static_cast<std::uint16_t>(value >> 16));
  Put16(record, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

// The 28-byte interrupt status record of OB `ob` with the words at 6, 8, 10.
Bytes InterruptRecord(std::uint8_t ob, std::uint16_t w6, std::uint16_t w8,
                      std::uint16_t w10) {
  Bytes record(28, 0);
  record[0] = ob == 1 ? 0x11 : 0x35;
  record[3] = ob;
  Put16(record, 6, w6);
  Put16(record, 8, w8);
  Put16(record, 10, w10);
  return record;
}

// SZL 0x0131 index 1: index, pdu, anz (maximum connections), rates.
Bytes CapabilityRecord(std::uint16_t max_connections) {
  Bytes record(40, 0);
  Put16(record, 0, 1);
  Put16(record, 2, 240);
  Put16(record, 4, max_connections);
  Put32(record, 6, 187'500);
  return record;
}

// SZL 0x0132 index 1: index, res_pg, res_os, u_pg, u_os, proj, auf, free,
// used, last.
Bytes StatusRecord(std::uint16_t pg, std::uint16_t op, std::uint16_t free) {
  Bytes record(40, 0);
  Put16(record, 0, 1);
  Put16(record, 2, 1);
  Put16(record, 4, 1);
  Put16(record, 6, pg);
  Put16(record, 8, op);
  Put16(record, 10, 2);
  Put16(record, 12, 1);
  Put16(record, 14, free);
  Put16(record, 16, 3);  // "used", not subtracted
  Put16(record, 18, 20);
  return record;
}

// SZL 0x0113 index 1: index, code, size, mode, granu, ber1, belegt1,
// block1, ber2, belegt2, block2.
Bytes MemoryRecord(std::uint32_t size, std::uint32_t used1, std::uint32_t used2,
                   std::uint16_t index = 1) {
  Bytes record(36, 0);
  Put16(record, 0, index);
  Put16(record, 2, 1);
  Put32(record, 4, size);
  Put32(record, 12, size / 2);
  Put32(record, 16, used1);
  Put32(record, 24, size - size / 2);
  Put32(record, 28, used2);
  return record;
}

// A station list of `system` with `stations` set, status_0 as given.
Bytes StationRecord(std::uint16_t system, std::initializer_list<int> stations,
                    bool group = true) {
  Bytes record(258, 0);
  Put16(record, 0, system);
  if (group && stations.size() > 0) record[2] |= 1;
  for (const int station : stations) {
    record[2 + static_cast<std::size_t>(station) / 8] |=
        static_cast<std::uint8_t>(1 << (station % 8));
  }
  return record;
}

struct Shown {
  std::string name;
  std::int64_t value;
  std::string unit;
  State state;
};
std::vector<Shown> ShownOf(const StatusDecoding& decoding) {
  std::vector<Shown> shown;
  for (const StatusChannel& c : decoding.channels) {
    shown.push_back({c.name, c.value, c.unit, c.state});
  }
  return shown;
}
MATCHER_P4(IsShown, name, value, unit, state, "") {
  return arg.name == name && arg.value == value && arg.unit == unit &&
         arg.state == state;
}

StatusDecoding Decode(std::int32_t id, std::int32_t index, const Bytes& bytes) {
  return DecodeSzlStatus(id, index, bytes, std::nullopt);
}

TEST(HealthRecordsTest, ScanCycleInMsAsInts) {
  EXPECT_THAT(
      ShownOf(Decode(0x0222, 1, Answer(28, 1, InterruptRecord(1, 12, 4, 250)))),
      ElementsAre(IsShown("Cycle time", 12, "ms", State::kOk),
                  IsShown("Shortest cycle", 4, "ms", State::kOk),
                  IsShown("Longest cycle", 250, "ms", State::kOk)));
  // INTs: 16#FFFF is -1.
  EXPECT_EQ(Decode(0x0222, 1, Answer(28, 1, InterruptRecord(1, 0xFFFF, 0, 0)))
                .channels[0]
                .value,
            -1);
  EXPECT_THAT(ShownOf(Decode(0x0222, 0x0050,
                             Answer(28, 1, InterruptRecord(80, 0, 0, 6000)))),
              ElementsAre(IsShown("Cycle watchdog", 6000, "ms", State::kOk)));
}

TEST(HealthRecordsTest, ConnectionsAndTheirLimits) {
  EXPECT_THAT(ShownOf(Decode(0x0131, 1, Answer(40, 1, CapabilityRecord(16)))),
              ElementsAre(IsShown("Connections max", 16, "", State::kOk)));
  struct Case {
    std::uint16_t free;
    State state;
  };
  for (const Case& c : {Case{5, State::kOk}, Case{2, State::kOk},
                        Case{1, State::kWarning}, Case{0, State::kError}}) {
    const StatusDecoding decoding =
        Decode(0x0132, 1, Answer(40, 1, StatusRecord(2, 3, c.free)));
    EXPECT_EQ(decoding.problem, "");
    EXPECT_THAT(ShownOf(decoding),
                ElementsAre(IsShown("PG connections in use", 2, "", State::kOk),
                            IsShown("OP connections in use", 3, "", State::kOk),
                            IsShown("Connections free", c.free, "", c.state)))
        << c.free;
    ASSERT_EQ(decoding.channels.size(), 3u);
    const StatusChannel& free = decoding.channels[2];
    EXPECT_EQ(free.warning_below, kFreeConnectionsWarningBelow);
    EXPECT_EQ(free.error_below, kFreeConnectionsErrorBelow);
    EXPECT_EQ(free.warning_text, "Few free connections");
    EXPECT_EQ(free.error_text, "No free connection");
  }
}

TEST(HealthRecordsTest, WorkMemoryInWholePercentRoundedDown) {
  struct Case {
    std::uint32_t size, used1, used2;
    std::int64_t percent;
    State state;
  };
  const Case cases[] = {
      {1000, 0, 0, 0, State::kOk},
      {1000, 400, 400, 80, State::kOk},
      {1000, 400, 401, 80, State::kOk},  // 80.1 %
      {1000, 405, 405, 81, State::kWarning},
      {1000, 450, 450, 90, State::kWarning},
      {1000, 455, 455, 91, State::kError},
      {1000, 500, 500, 100, State::kError},
      // DWORDs near their top: no overflow.
      {0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 99, State::kError},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(
        0x0113, 1, Answer(36, 1, MemoryRecord(c.size, c.used1, c.used2)));
    EXPECT_EQ(decoding.problem, "");
    EXPECT_THAT(
        ShownOf(decoding),
        ElementsAre(IsShown("Work memory used", c.percent, "%", c.state)))
        << c.used1 << "+" << c.used2 << " of " << c.size;
    ASSERT_EQ(decoding.channels.size(), 1u);
    EXPECT_EQ(decoding.channels[0].warning_above, kWorkMemoryWarningAbove);
    EXPECT_EQ(decoding.channels[0].error_above, kWorkMemoryErrorAbove);
    EXPECT_EQ(decoding.channels[0].warning_text, "Work memory nearly full");
    EXPECT_EQ(decoding.channels[0].error_text, "Work memory full");
  }
}

TEST(HealthRecordsTest, StationsCountedPerIoSystem) {
  EXPECT_EQ(IoSystemName(1), "DP1");
  EXPECT_EQ(IoSystemName(32), "DP32");
  EXPECT_EQ(IoSystemName(100), "PN100");
  EXPECT_EQ(IoSystemName(115), "PN115");
  EXPECT_EQ(IoSystemName(33), "IO33");
  // Stations 1, 2, 9, 127; status_0 (the group bit) is not a station.
  const Bytes dp = Answer(258, 1, StationRecord(1, {1, 2, 9, 127}));
  EXPECT_THAT(
      ShownOf(Decode(0x0094, 1, dp)),
      ElementsAre(IsShown("Stations configured DP1", 4, "", State::kOk)));
  EXPECT_THAT(ShownOf(Decode(0x0294, 1, dp)),
              ElementsAre(IsShown("Stations present DP1", 4, "", State::kOk)));
  EXPECT_THAT(ShownOf(Decode(0x0694, 1, dp)),
              ElementsAre(IsShown("Stations with problems DP1", 4, "",
                                  State::kWarning)));
  const Bytes none = Answer(258, 1, StationRecord(100, {}));
  EXPECT_THAT(
      ShownOf(Decode(0x0694, 100, none)),
      ElementsAre(IsShown("Stations with problems PN100", 0, "", State::kOk)));
  // PROFINET devices up to 2047.
  const Bytes pn = Answer(258, 1, StationRecord(115, {1, 1000, 2047}));
  EXPECT_THAT(
      ShownOf(Decode(0x0094, 115, pn)),
      ElementsAre(IsShown("Stations configured PN115", 3, "", State::kOk)));
  const StationList list = StationsOf(115, pn);
  EXPECT_EQ(list.problem, "");
  EXPECT_TRUE(list.stations.test(1));
  EXPECT_TRUE(list.stations.test(1000));
  EXPECT_TRUE(list.stations.test(2047));
  EXPECT_FALSE(list.stations.test(0));
  EXPECT_EQ(list.stations.count(), 3u);
}

// Every answer that cannot be decoded gives no channel and says why.
TEST(HealthRecordsTest, BadAnswersGiveNoChannelAndAProblem) {
  Bytes cut = Answer(28, 1, InterruptRecord(1, 1, 1, 1));
  cut.resize(cut.size() - 1);
  Bytes stations_cut = Answer(258, 1, StationRecord(1, {1}));
  stations_cut.resize(stations_cut.size() - 1);
  struct Case {
    const char* what;
    std::int32_t id;
    std::int32_t index;
    Bytes bytes;
    const char* problem;
  };
  const Case cases[] = {
      // Answers too short for the header.
      {"cycle, empty", 0x0222, 1, {}, "answer of 0 bytes has no SZL header"},
      {"watchdog, 2 bytes",
       0x0222,
       0x50,
       {0x1C, 0x00},
       "answer of 2 bytes has no SZL header"},
      {"capability, 3 bytes",
       0x0131,
       1,
       {0x28, 0x00, 0x01},
       "answer of 3 bytes has no SZL header"},
      {"status, 1 byte",
       0x0132,
       1,
       {0x28},
       "answer of 1 bytes has no SZL header"},
      {"memory, 3 bytes",
       0x0113,
       1,
       {0x24, 0x00, 0x01},
       "answer of 3 bytes has no SZL header"},
      {"stations, 0 bytes",
       0x0094,
       1,
       {},
       "answer of 0 bytes has no SZL header"},
      // Record lengths below the layout.
      {"cycle record of 20", 0x0222, 1, Answer(20, 1, Bytes(20, 0)),
       "record length 20 is below the 28 bytes of the record"},
      {"watchdog record of 0", 0x0222, 0x50, Answer(0, 1, {}),
       "record length 0 is below the 28 bytes of the record"},
      {"capability record of 4", 0x0131, 1, Answer(4, 1, Bytes(4, 0)),
       "record length 4 is below the 40 bytes of the record"},
      {"status record of 39", 0x0132, 1, Answer(39, 1, Bytes(39, 0)),
       "record length 39 is below the 40 bytes of the record"},
      {"memory record of 4", 0x0113, 1, Answer(4, 1, {0, 1, 0, 0}),
       "record length 4 is below the 36 bytes of the record"},
      {"station list of 18", 0x0294, 1, Answer(18, 1, Bytes(18, 0)),
       "record length 18 is below the 258 bytes of the record"},
      // Zero records.
      {"no cycle record", 0x0222, 1, Answer(28, 0, {}),
       "no complete interrupt status record"},
      {"no capability record", 0x0131, 1, Answer(40, 0, {}),
       "no complete communication capability record"},
      {"no status record", 0x0132, 1, Answer(40, 0, {}),
       "no complete communication status record"},
      {"no memory record", 0x0113, 1, Answer(36, 0, {}),
       "no complete work memory record"},
      {"no station list", 0x0694, 1, Answer(258, 0, {}),
       "no complete station list"},
      // Counts larger than the bytes.
      {"cycle record cut", 0x0222, 1, cut,
       "answer cut short at 31 of 32 bytes: 0 of 1 record of 28 bytes; no "
       "complete interrupt status record"},
      {"two status records counted, none there", 0x0132, 1, Answer(40, 2, {}),
       "answer cut short at 4 of 84 bytes: 0 of 2 records of 40 bytes; no "
       "complete communication status record"},
      {"station list cut", 0x0094, 1, stations_cut,
       "answer cut short at 261 of 262 bytes: 0 of 1 record of 258 bytes; no "
       "complete station list"},
      // Records of something else.
      {"OB80 as OB1", 0x0222, 1, Answer(28, 1, InterruptRecord(80, 0, 0, 150)),
       "interrupt status of OB 80 is not OB 1"},
      {"load memory as work memory", 0x0113, 1,
       Answer(36, 1, MemoryRecord(10, 1, 1, 2)),
       "record of index 16#0002 is no work memory record"},
      {"work memory of size 0", 0x0113, 1, Answer(36, 1, MemoryRecord(0, 0, 0)),
       "work memory of size 0"},
      // Station lists of the wrong length or system.
      {"station list of 259", 0x0094, 1, Answer(259, 1, Bytes(259, 0)),
       "station list of 259 bytes is not the 258 bytes of 2048 stations"},
      {"station list of 512", 0x0294, 1,
       Answer(512, 1, StationRecord(1, {1})),  // 258 bytes of 512
       "answer cut short at 262 of 516 bytes: 0 of 1 record of 512 bytes; "
       "station list of 512 bytes is not the 258 bytes of 2048 stations"},
      {"station list of DP2 for DP1", 0x0094, 1,
       Answer(258, 1, StationRecord(2, {1})),
       "station list of IO system 2 is not the one of 1"},
      {"IO system 0", 0x0094, 0, Answer(258, 1, StationRecord(0, {1})),
       "IO system 0 is neither DP (1 to 32) nor PROFINET IO (100 to 115)"},
      {"IO system 33", 0x0694, 33, Answer(258, 1, StationRecord(33, {1})),
       "IO system 33 is neither DP (1 to 32) nor PROFINET IO (100 to 115)"},
      {"IO system 116", 0x0294, 116, Answer(258, 1, StationRecord(116, {1})),
       "IO system 116 is neither DP (1 to 32) nor PROFINET IO (100 to 115)"},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(c.id, c.index, c.bytes);
    EXPECT_THAT(decoding.channels, IsEmpty()) << c.what;
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
  }
}

// A header that does not fit the bytes after it gives no channel, the
// reason and the shape kUnreadable; fewer bytes than it counts decode the
// complete records, say the answer was cut (shape kCut), and give no
// channel without a complete record. OB1 and OB80 are the records of the
// real CPU (support/recorded_health.h).
TEST(HealthRecordsTest, HeadersThatDoNotFitAndAnswersCutShort) {
  const auto twice = [](const Bytes& record) {
    Bytes bytes = record;
    for (const std::uint8_t byte : record) bytes.push_back(byte);
    return bytes;
  };
  Bytes cycle_and_a_half = twice(kScanCycle);
  cycle_and_a_half.resize(cycle_and_a_half.size() - 14);
  Bytes half_memory = MemoryRecord(1000, 1, 1);
  half_memory.resize(18);
  struct Case {
    const char* what;
    std::int32_t id;
    std::int32_t index;
    Bytes bytes;
    std::size_t channels;
    const char* problem;
    AnswerShape shape;
  };
  const Case cases[] = {
      {"OB1 record of 65535 bytes", 0x0222, 1, Answer(0xFFFF, 1, kScanCycle), 0,
       "header of 1 record of 65535 bytes does not fit an answer of at most "
       "4096 bytes",
       AnswerShape::kUnreadable},
      {"OB80 record, none counted", 0x0222, 0x50, Answer(28, 0, kWatchdog), 0,
       "header of 0 records of 28 bytes does not fit the 28 bytes after it",
       AnswerShape::kUnreadable},
      {"two OB80 records, one counted", 0x0222, 0x50,
       Answer(28, 1, twice(kWatchdog)), 0,
       "header of 1 record of 28 bytes does not fit the 56 bytes after it",
       AnswerShape::kUnreadable},
      {"capability records counted 65535 times", 0x0131, 1,
       Answer(40, 0xFFFF, CapabilityRecord(16)), 0,
       "header of 65535 records of 40 bytes does not fit an answer of at most "
       "4096 bytes",
       AnswerShape::kUnreadable},
      {"status record and a byte", 0x0132, 1,
       Answer(40, 1,
              [] {
                Bytes record = StatusRecord(1, 0, 5);
                record.push_back(0);
                return record;
              }()),
       0, "header of 1 record of 40 bytes does not fit the 41 bytes after it",
       AnswerShape::kUnreadable},
      {"memory record, none counted", 0x0113, 1,
       Answer(36, 0, MemoryRecord(1000, 1, 1)), 0,
       "header of 0 records of 36 bytes does not fit the 36 bytes after it",
       AnswerShape::kUnreadable},
      {"station lists counted 16 times", 0x0694, 1,
       Answer(258, 16, StationRecord(1, {1})), 0,
       "header of 16 records of 258 bytes does not fit an answer of at most "
       "4096 bytes",
       AnswerShape::kUnreadable},
      // Two OB1 records counted, one and a half there: the first decodes.
      {"OB1 and half another", 0x0222, 1, Answer(28, 2, cycle_and_a_half), 3,
       "answer cut short at 46 of 60 bytes: 1 of 2 records of 28 bytes",
       AnswerShape::kCut},
      {"half a memory record", 0x0113, 1, Answer(36, 1, half_memory), 0,
       "answer cut short at 22 of 40 bytes: 0 of 1 record of 36 bytes; no "
       "complete work memory record",
       AnswerShape::kCut},
      {"OB1 whole", 0x0222, 1, Answer(28, 1, kScanCycle), 3, "",
       AnswerShape::kWhole},
  };
  for (const Case& c : cases) {
    const StatusDecoding decoding = Decode(c.id, c.index, c.bytes);
    EXPECT_EQ(decoding.channels.size(), c.channels) << c.what;
    EXPECT_EQ(decoding.problem, c.problem) << c.what;
    EXPECT_EQ(decoding.shape, c.shape) << c.what;
  }
}

// The identity of a component identification cut short is that of its
// complete records, and says so: at a PDU of 240 the real CPU's ten records
// need two parts, and the first alone ends after six records and the index
// word of the seventh, which holds the memory card.
TEST(HealthRecordsTest, IdentityOfAnAnswerCutShortOrUnreadable) {
  const Bytes module = Answer(28, 4, kModuleId);
  const Bytes first_part =
      Answer(34, 10, Bytes(kComponentId.begin(), kComponentId.begin() + 206));
  const IdentityDecoding cut = DecodeIdentity(module, first_part);
  EXPECT_THAT(cut.texts,
              ElementsAre("CPU 315-2 PN/DP", "6ES7 315-2EH14-0AB0", "V3.2.7",
                          "name PLC_1", "station S7300/ET200M station_1",
                          "serial S C-B1U393142011"));
  EXPECT_EQ(cut.component_problem,
            "answer cut short at 210 of 344 bytes: 6 of 10 records of 34 "
            "bytes");
  EXPECT_EQ(cut.component_shape, AnswerShape::kCut);
  EXPECT_EQ(cut.module_problem, "");
  EXPECT_EQ(cut.module_shape, AnswerShape::kWhole);

  // A cut answer without text says both.
  const IdentityDecoding no_text = DecodeIdentity(
      {}, Answer(34, 10,
                 Bytes(kComponentId.begin() + 68, kComponentId.begin() + 102)));
  EXPECT_EQ(no_text.component_problem,
            "answer cut short at 38 of 344 bytes: 1 of 10 records of 34 "
            "bytes; no identification text");

  const IdentityDecoding unreadable = DecodeIdentity(
      Answer(28, 3, kModuleId), Answer(0xFFFF, 10, kComponentId));
  EXPECT_THAT(unreadable.texts, IsEmpty());
  EXPECT_EQ(unreadable.module_problem,
            "header of 3 records of 28 bytes does not fit the 112 bytes after "
            "it");
  EXPECT_EQ(unreadable.module_shape, AnswerShape::kUnreadable);
  EXPECT_EQ(unreadable.component_problem,
            "header of 10 records of 65535 bytes does not fit an answer of at "
            "most 4096 bytes");
  EXPECT_EQ(unreadable.component_shape, AnswerShape::kUnreadable);

  const IdentityDecoding whole =
      DecodeIdentity(module, Answer(34, 10, kComponentId));
  EXPECT_EQ(whole.texts.back(), "memory card MMC 4A1AC019");
  EXPECT_EQ(whole.component_shape, AnswerShape::kWhole);
  EXPECT_EQ(whole.module_shape, AnswerShape::kWhole);
}

// BCD garbage in the time stamps of the records read here is not read: the
// cycle values are INTs, whatever the BCD time after them holds.
TEST(HealthRecordsTest, CycleRecordWithBcdGarbageInItsTimeStillDecodes) {
  Bytes record = InterruptRecord(1, 5, 1, 9);
  for (std::size_t i = 12; i < 20; ++i) record[i] = 0xFF;
  EXPECT_THAT(ShownOf(Decode(0x0222, 1, Answer(28, 1, record))),
              ElementsAre(IsShown("Cycle time", 5, "ms", State::kOk),
                          IsShown("Shortest cycle", 1, "ms", State::kOk),
                          IsShown("Longest cycle", 9, "ms", State::kOk)));
}

TEST(HealthRecordsTest, IdentityTextsTrimmedPrintableAndLeftOutWhenEmpty) {
  Bytes module(28, 0x20);
  Put16(module, 0, 1);
  const std::string order =
      "\x7F"
      "6ES7 315-2EH14-0AB0";
  for (std::size_t i = 0; i < order.size() && i < 20; ++i) {
    module[2 + i] = static_cast<std::uint8_t>(order[i]);
  }
  Bytes component(34 * 2, 0);
  Put16(component, 0, 3);
  const std::string plant = "  PLANT\t1 ";
  for (std::size_t i = 0; i < plant.size(); ++i) {
    component[2 + i] = static_cast<std::uint8_t>(plant[i]);
  }
  Put16(component, 34, 5);  // an empty serial number
  const IdentityDecoding identity =
      DecodeIdentity(Answer(28, 1, module), Answer(34, 2, component));
  EXPECT_THAT(identity.texts,
              ElementsAre("6ES7 315-2EH14-0AB0", "plant PLANT1"));
  EXPECT_EQ(identity.module_problem, "");
  EXPECT_EQ(identity.component_problem, "");
  // Not read: nothing, no problem.
  const IdentityDecoding none = DecodeIdentity({}, {});
  EXPECT_THAT(none.texts, IsEmpty());
  EXPECT_EQ(none.module_problem, "");
  EXPECT_EQ(none.component_problem, "");
  // Read but of no use.
  const IdentityDecoding bad =
      DecodeIdentity(Answer(4, 1, {0, 1, 0, 0}), Answer(34, 0, {}));
  EXPECT_THAT(bad.texts, IsEmpty());
  EXPECT_EQ(bad.module_problem,
            "record length 4 is below the 28 bytes of the record");
  EXPECT_EQ(bad.component_problem, "no identification text");
  // A firmware record without its 'V' gives no version.
  Bytes firmware(28, 0x20);
  Put16(firmware, 0, 7);
  firmware[24] = 'A';
  EXPECT_EQ(DecodeIdentity(Answer(28, 1, firmware), {}).module_problem,
            "no order number and no firmware version");
}

}  // namespace
}  // namespace velkaro
