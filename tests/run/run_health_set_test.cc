// Whole health runs: the request word "Health" reads the health set on one
// connection and writes one document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "support/lines.h"
#include "support/recorded_health.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using recorded::kComponentId;
using recorded::kDiagnostics;
using recorded::kModuleId;
using szl_bytes::Bytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The library's code of a CPU's "object does not exist" answer, and of an
// answer it could not read.
constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kInvalidPlcAnswer = 0x00800000;

// SZL 0x0424 of a CPU in STOP: header, then the 20-byte mode record.
const std::vector<std::uint8_t> kStopMode = {
    0x14, 0x00, 0x01, 0x00, 0x51, 0x44, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x94, 0x02, 0x05, 0x02, 0x01, 0x55, 0x90, 0x67};

// SZL 0x0222 index 1 of a CPU whose cycles took 7 (previous), 2 (shortest)
// and 9 ms (longest): one 28-byte record, the OB1 start information first.
const std::vector<std::uint8_t> kScanCycle = {
    0x1C, 0x00, 0x01, 0x00, 0x11, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x02, 0x00, 0x09, 0x22, 0x01, 0x18, 0x10, 0x20, 0x30,
    0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const fake::SzlAnswer kRefused{kItemNotAvailable, {}, 0};

// (SZL ID, index) of each read of a health run of the default IO systems
// that finds every record offered.
const std::vector<std::vector<std::int64_t>> kSetReads = {
    {0x0011, 0},   {0x001C, 0},  {0x0424, 0}, {0x0074, 0}, {0x0222, 1},
    {0x0222, 80},  {0x0131, 1},  {0x0132, 1}, {0x0132, 4}, {0x01A0, 10},
    {0x0113, 1},   {0x0094, 1},  {0x0294, 1}, {0x0694, 1}, {0x0094, 100},
    {0x0294, 100}, {0x0694, 100}};

std::vector<std::vector<std::int64_t>> IdsAndIndexes(
    const std::vector<std::vector<std::int64_t>>& reads) {
  std::vector<std::vector<std::int64_t>> ids;
  for (const auto& read : reads) ids.push_back({read[0], read[1]});
  return ids;
}

// A script whose answers are `answers`, one per read in turn.
fake::Script ScriptOf(std::deque<fake::SzlAnswer> answers) {
  fake::Script script = fake::CurrentScript();
  script.szl_answers = std::move(answers);
  return script;
}

// Every record refused but the mode (STOP) and the scan cycle: the two
// fallbacks are asked for too, and everything refused is named once.
TEST_F(RunTest, HealthRunNamesWhatTheControllerDoesNotOffer) {
  std::deque<fake::SzlAnswer> answers = {kRefused, kRefused};
  answers.push_back({0, kStopMode, -1});
  answers.insert(answers.end(), {kRefused, kRefused});  // 0x0074, 0x0019
  answers.push_back({0, kScanCycle, -1});
  answers.insert(answers.end(), 13, kRefused);
  const std::string not_offered =
      "module identification, component identification, LEDs, cycle "
      "watchdog, connection capability, connection status, protection, "
      "diagnostic buffer, work memory, stations of DP1, stations of PN100";
  const std::string closing =
      "(SPS) Press line 3: Health; not offered: " + not_offered;
  struct Case {
    OutputFlavour flavour;
    std::string document;
    int exit_code;
  } const cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n<Prtg>\r\n"
       "\r\n<Result><Channel>Operating mode</Channel>\r\n"
       "<Value>4</Value>\r\n"
       "<ValueLookup>velkaro.s7.operatingmode</ValueLookup></Result>\r\n"
       "\r\n<Result><Channel>Cycle time</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>7</Value></Result>\r\n"
       "\r\n<Result><Channel>Shortest cycle</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>2</Value></Result>\r\n"
       "\r\n<Result><Channel>Longest cycle</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>9</Value></Result>\r\n"
       "\r\n<Text>" +
           closing + "</Text>\r\n\r\n</Prtg>\r\n\r\n",
       0},
      {OutputFlavour::kContext,
       "ConText.Operating_mode 4, <Operating mode (#): STOP (internal)>\r\n"
       "ConText.Cycle_time 7, <Cycle time (ms)>\r\n"
       "ConText.Shortest_cycle 2, <Shortest cycle (ms)>\r\n"
       "ConText.Longest_cycle 9, <Longest cycle (ms)>\r\n"
       "# " +
           closing + "\r\n\r\n",
       0},
      {OutputFlavour::kPlugin,
       "S7 CRITICAL - Operating mode: STOP (internal), " + closing +
           " | 'Operating mode'=4 'Cycle time'=7ms 'Shortest cycle'=2ms "
           "'Longest cycle'=9ms\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    NewRun(ScriptOf(answers));
    WriteProfile("Profiler.Prf", kS7Profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Health"}, c.flavour), c.exit_code);

    EXPECT_EQ(run_->out.str(), c.document);
    std::vector<std::vector<std::int64_t>> expected = kSetReads;
    expected.insert(expected.begin() + 4, {0x0019, 0});
    expected.insert(expected.begin() + 11, {0x00A0, 0});
    EXPECT_THAT(IdsAndIndexes(SzlReads()), ElementsAreArray(expected));
    const Lines calls = fake::CallNames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cli_ConnectTo"), 1);
    // Every read is traced as a single read traces it; the two delivered
    // ones with their hex dump, and what was not offered once at the end.
    const Lines trace = TraceLines();
    EXPECT_THAT(trace, Contains("14:05:09 SZL Params: Health"));
    EXPECT_THAT(trace, Contains("14:05:09 SPS Read SZL - Id=1060, Idx=0: OK"));
    EXPECT_THAT(trace,
                Contains("14:05:09 SPS Read SZL - Id=116, Idx=0 --> SPS CPU : "
                         "Item not available"));
    EXPECT_THAT(trace, Contains("14:05:09 DMP 1C 00 01 00 11 03 01 01 00 00 00 "
                                "07 00 02 00 09   ........."
                                "......."));
    EXPECT_THAT(trace,
                Contains("14:05:09 SPS Health: not offered: " + not_offered));
    EXPECT_EQ(trace.back(), "14:05:09 SPS Ending Connection...");
  }
}

// A record whose header does not fit its bytes (the diagnostic buffer) is
// named as unreadable, one cut short (the component identification, its
// first part alone) as cut short, after what the controller does not offer:
// in the closing text and in the trace. LED records of one name give one
// channel. The records are those of the real CPU
// (support/recorded_health.h).
TEST_F(RunTest, HealthRunNamesRecordsUnreadableAndCutShort) {
  const auto answer = [](int length, int count, const Bytes& records,
                         std::size_t size) {
    Bytes bytes = szl_bytes::Answer(length, count, records);
    bytes.resize(size);
    return fake::SzlAnswer{0, bytes, -1};
  };
  std::deque<fake::SzlAnswer> answers = {
      answer(28, 4, kModuleId, 4 + 4 * 28),
      answer(34, 10, kComponentId, 4 + 6 * 34 + 2),  // the first part
      {0, kStopMode, -1},
      answer(4, 7, Bytes(28, 0xFF), 4 + 28),
      {0, kScanCycle, -1},
  };
  answers.insert(answers.end(), 4, kRefused);  // OB80, connections, protection
  answers.push_back(answer(0xFFFF, 10, kDiagnostics, 4 + 200));
  answers.insert(answers.end(), 7, kRefused);  // work memory, stations
  const std::string closing =
      "(SPS) Press line 3: Health of CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, "
      "V3.2.7, name PLC_1, station S7300/ET200M station_1, serial S "
      "C-B1U393142011; not offered: cycle watchdog, connection capability, "
      "connection status, protection, work memory, stations of DP1, stations "
      "of PN100; unreadable: diagnostic buffer; cut short: component "
      "identification";
  NewRun(ScriptOf(answers));
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Health"}, OutputFlavour::kPlugin), 2);

  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - Operating mode: STOP (internal), LED ID 255 rack 7 "
            "master: unknown (on FF, flashing FF), " +
                closing +
                " | 'Operating mode'=4 'LED ID 255 rack 7 master'=-1 "
                "'Cycle time'=7ms 'Shortest cycle'=2ms 'Longest cycle'=9ms\n");
  EXPECT_EQ(SzlReads().size(), kSetReads.size());
  const Lines trace = TraceLines();
  const auto status =
      std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return line.find("SPS Status: ") != std::string::npos;
      });
  ASSERT_GE(std::distance(status, trace.end()), 6)
      << ::testing::PrintToString(trace);
  EXPECT_THAT(
      std::vector<std::string>(status, status + 6),
      ElementsAre(
          "14:05:09 SPS Status: SZL 16#001C index 0: answer cut short at 210 "
          "of 344 bytes: 6 of 10 records of 34 bytes",
          "14:05:09 SPS Status: SZL 16#0074 index 0: 6 more records of LED ID "
          "255 rack 7 master left out",
          "14:05:09 SPS Status: SZL 16#01A0 index 10: header of 10 records of "
          "65535 bytes does not fit an answer of at most 4096 bytes",
          "14:05:09 SPS Health: not offered: cycle watchdog, connection "
          "capability, connection status, protection, work memory, stations "
          "of DP1, stations of PN100",
          "14:05:09 SPS Health: unreadable: diagnostic buffer",
          "14:05:09 SPS Health: cut short: component identification"));

  // The prtg document names the LED once too, and closes with the same text.
  NewRun(ScriptOf(answers));
  WriteProfile("Plc1.Prf", kS7Profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Health"}), 0);
  const std::string prtg = run_->out.str();
  const std::string channel = "<Channel>LED ID 255 rack 7 master</Channel>";
  const std::size_t first = prtg.find(channel);
  EXPECT_NE(first, std::string::npos) << prtg;
  EXPECT_EQ(prtg.find(channel, first + 1), std::string::npos) << prtg;
  EXPECT_THAT(prtg, HasSubstr("<Text>" + closing + "</Text>"));
}

// A failure that is no refusal of the controller (an answer the library
// could not read, here at the third record) and the time limit end the
// reads as they end a single read: with the error entry, and without the
// closing text.
TEST_F(RunTest, HealthRunEndsAtAFailureOrTheTimeLimitAsASingleReadDoes) {
  {
    NewRun(ScriptOf(
        {{0, kStopMode, -1}, {0, kStopMode, -1}, {kInvalidPlcAnswer, {}, 0}}));
    WriteProfile("Plc1.Prf", kS7Profile);
    EXPECT_EQ(Run({"Plc1.Prf", "Health"}, OutputFlavour::kPlugin), 2);
    EXPECT_EQ(run_->out.str(),
              "S7 CRITICAL - Read SZL - Id=1060, Idx=0: SPS CPU : Item not "
              "available\n");
    EXPECT_EQ(SzlReads().size(), 3u);
  }
  {
    fake::Script script = ScriptOf({{0, kStopMode, -1}});
    script.call_ms["Cli_ReadSZL"] = 20'000;
    NewRun(script);
    WriteProfile("Plc1.Prf", kS7Profile);
    EXPECT_EQ(Run({"Plc1.Prf", "Health"}), 0);
    EXPECT_EQ(run_->out.str(),
              "\r\n<Prtg>\r\n<Error>1</Error>\r\n"
              "<Text>Time limit of 50 s reached</Text>\r\n\r\n"
              "\r\n</Prtg>\r\n\r\n");
    EXPECT_EQ(SzlReads().size(), 3u);  // at 0, 20 and 40 s
  }
}

// Only the exact word is a health run: "health" reads SZL 0 as it always
// did, and a "Scn=" elsewhere on the line makes no scan of it.
TEST_F(RunTest, OnlyTheExactWordHealthMakesAHealthRun) {
  NewRun();
  WriteProfile("Plc1.Prf", kS7Profile);
  EXPECT_EQ(Run({"Plc1.Prf", "health"}), 0);
  EXPECT_THAT(IdsAndIndexes(SzlReads()),
              ElementsAre(std::vector<std::int64_t>{0, 0}));

  NewRun(ScriptOf({kRefused}));
  WriteProfile("Plc1.Prf", kS7Profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Health", "Scn=3"}), 0);
  EXPECT_EQ(SzlReads().size(), kSetReads.size() + 2);
  EXPECT_THAT(run_->out.str(), HasSubstr("<Text>(SPS) Press line 3: Health; "
                                         "not offered: module identification"));
}

// The IO systems of the profile choose the station reads; a value that is
// no list of them ends the run before anything is written or connected.
TEST_F(RunTest, IoSystemsKeyChoosesTheStationReads) {
  NewRun(ScriptOf({kRefused}));
  Lines profile = kS7Profile;
  profile.push_back("SPS-IOSys..: 2,115");
  WriteProfile("Plc1.Prf", profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Health"}), 0);
  const auto reads = IdsAndIndexes(SzlReads());
  EXPECT_THAT(std::vector(reads.end() - 6, reads.end()),
              ElementsAre(std::vector<std::int64_t>{0x0094, 2},
                          std::vector<std::int64_t>{0x0294, 2},
                          std::vector<std::int64_t>{0x0694, 2},
                          std::vector<std::int64_t>{0x0094, 115},
                          std::vector<std::int64_t>{0x0294, 115},
                          std::vector<std::int64_t>{0x0694, 115}));
  EXPECT_THAT(run_->out.str(), HasSubstr("stations of DP2, stations of PN115"));

  NewRun();
  profile.back() = "SPS-IOSys..: 1, 99";
  WriteProfile("Profiler.Prf", profile);
  try {
    Run({"Profiler.Prf", "Health"});
    ADD_FAILURE() << "no conversion error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "SPS-IOSys..: in Profiler.Prf: '1, 99' is not a list of IO "
              "systems: '99' is no DP master system (1 to 32) or PROFINET IO "
              "system (100 to 115)");
  }
  EXPECT_EQ(run_->out.str(), "");
  EXPECT_THAT(fake::CallNames(), Not(Contains("Cli_Create")));
  EXPECT_TRUE(run_->trace_paths.empty());
}

}  // namespace
}  // namespace velkaro
