// Whole runs of health and values: the request word "Health,Val=LIST" reads
// the health set and then the listed values on one connection and writes
// one document, the health channels first.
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

using szl_bytes::Answer;
using szl_bytes::Bytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kAreaFlags = 0x83;
constexpr int kAreaDataBlock = 0x84;
constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kInvalidPlcAnswer = 0x00800000;

const fake::SzlAnswer kRefused{kItemNotAvailable, {}, 0};

// The health set of the recorded CPU (support/recorded_health.h) with only
// its module identification, its mode (`mode`: RUN as recorded, 4 for STOP)
// and its scan cycle offered; with `leds`, its seven LEDs too. Everything
// else is refused.
std::deque<fake::SzlAnswer> HealthAnswers(bool leds = false,
                                          std::uint8_t mode = 0x08) {
  Bytes mode_record = recorded::kMode;
  mode_record[3] = mode;
  std::deque<fake::SzlAnswer> answers = {
      {0, Answer(28, 4, recorded::kModuleId), -1},
      kRefused,  // component identification
      {0, Answer(20, 1, mode_record), -1},
  };
  if (leds) {
    answers.push_back({0, Answer(4, 7, recorded::kLeds), -1});
  } else {
    answers.insert(answers.end(), {kRefused, kRefused});  // 0x0074, 0x0019
  }
  answers.push_back({0, Answer(28, 1, recorded::kScanCycle), -1});
  answers.push_back(kRefused);  // the last answer repeats
  return answers;
}

// Press line 3 with three values: a speed with a warning limit in the
// flags, a recipe string in data block 5, a status word.
Lines HealthValuesProfile() {
  Lines lines = kS7Profile;
  lines.insert(lines.end(), {"* V1: MW10 INT Speed; unit=rpm; warning=..100",
                             "* V2: DB5.DBB0 STRING[8] Recipe",
                             "* V3: MW12 WORD Status word"});
  return lines;
}

// MW10 = 120 (above the warning limit), MW12 = 16#1234, DB5 "Rye".
fake::Script HealthValuesScript(std::deque<fake::SzlAnswer> answers) {
  fake::Script script = fake::CurrentScript();
  script.szl_answers = std::move(answers);
  script.memory[{kAreaFlags, 0}] = {0, 0, 0, 0, 0,    0,    0,
                                    0, 0, 0, 0, 0x78, 0x12, 0x34};
  script.memory[{kAreaDataBlock, 5}] = {8, 3, 'R', 'y', 'e', 0, 0, 0, 0, 0};
  return script;
}

const std::string kIdentity = "6ES7 315-2EH14-0AB0, V3.2.7";
const std::string kNotOffered =
    "component identification, LEDs, cycle watchdog, connection capability, "
    "connection status, protection, diagnostic buffer, work memory, stations "
    "of DP1, stations of PN100";
// The health run's closing text, then the values' part.
const std::string kClosing = "(SPS) Press line 3: Health of " + kIdentity +
                             "; not offered: " + kNotOffered +
                             " / Values * / Recipe: Rye";

class HealthValuesRunTest : public RunTest {
 protected:
  static std::int64_t CallsOf(const std::string& name) {
    const Lines calls = fake::CallNames();
    return std::count(calls.begin(), calls.end(), name);
  }
};

// Each flavour writes the health channels, then the values, and closes
// with both parts of the closing text. The plugin's state is the worst of
// both halves: the speed above its warning limit makes the run WARNING.
TEST_F(HealthValuesRunTest, EveryFlavourWritesHealthThenValues) {
  struct Case {
    OutputFlavour flavour;
    std::string document;
    int exit_code;
  } const cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n<Prtg>\r\n"
       "\r\n<Result><Channel>Operating mode</Channel>\r\n"
       "<Value>8</Value>\r\n"
       "<ValueLookup>velkaro.s7.operatingmode</ValueLookup></Result>\r\n"
       "\r\n<Result><Channel>Cycle time</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>0</Value></Result>\r\n"
       "\r\n<Result><Channel>Shortest cycle</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>0</Value></Result>\r\n"
       "\r\n<Result><Channel>Longest cycle</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
       "<Value>3</Value></Result>\r\n"
       "\r\n<Result><Channel>Speed</Channel>\r\n"
       "<Value>120</Value>\r\n"
       "<Unit>Custom</Unit>\r\n<CustomUnit>rpm</CustomUnit>\r\n"
       "<LimitMode>1</LimitMode>\r\n"
       "<LimitMaxWarning>100</LimitMaxWarning></Result>\r\n"
       "\r\n<Result><Channel>Status word</Channel>\r\n"
       "<Value>4660</Value></Result>\r\n"
       "\r\n<Text>" +
           kClosing + "</Text>\r\n\r\n</Prtg>\r\n\r\n",
       0},
      {OutputFlavour::kStatistic,
       "Message.Operating_mode: Operating mode (#): RUN\r\n"
       "Statistic.Operating_mode: 8\r\n\r\n"
       "Message.Cycle_time: Cycle time (ms)\r\n"
       "Statistic.Cycle_time: 0\r\n\r\n"
       "Message.Shortest_cycle: Shortest cycle (ms)\r\n"
       "Statistic.Shortest_cycle: 0\r\n\r\n"
       "Message.Longest_cycle: Longest cycle (ms)\r\n"
       "Statistic.Longest_cycle: 3\r\n\r\n"
       "Message.Speed: Speed (rpm)\r\n"
       "Statistic.Speed: 120\r\n\r\n"
       "Message.Status_word: Status word (#)\r\n"
       "Statistic.Status_word: 4660\r\n\r\n"
       "# " +
           kClosing + "\r\n\r\n",
       0},
      {OutputFlavour::kContext,
       "ConText.Operating_mode 8, <Operating mode (#): RUN>\r\n"
       "ConText.Cycle_time 0, <Cycle time (ms)>\r\n"
       "ConText.Shortest_cycle 0, <Shortest cycle (ms)>\r\n"
       "ConText.Longest_cycle 3, <Longest cycle (ms)>\r\n"
       "ConText.Speed 120, <Speed (rpm)>\r\n"
       "ConText.Status_word 4660, <Status word (#)>\r\n"
       "# " +
           kClosing + "\r\n\r\n",
       0},
      {OutputFlavour::kPlugin,
       "S7 WARNING - Speed: 120 rpm, " + kClosing +
           " | 'Operating mode'=8 'Cycle time'=0ms 'Shortest cycle'=0ms "
           "'Longest cycle'=3ms 'Speed'=120;~:100 'Status word'=4660\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    NewRun(HealthValuesScript(HealthAnswers()));
    WriteProfile("Plc1.Prf", HealthValuesProfile());

    EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}, c.flavour), c.exit_code);

    EXPECT_EQ(run_->out.str(), c.document);
    // One connection: the health set's single reads, then the values in
    // one multi-variable read.
    EXPECT_EQ(CallsOf("Cli_ConnectTo"), 1);
    EXPECT_EQ(CallsOf("Cli_ReadMultiVars"), 1);
    Lines reads;
    for (const std::string& name : fake::CallNames()) {
      if (name == "Cli_ReadSZL" || name == "Cli_ReadMultiVars") {
        if (reads.empty() || reads.back() != name) reads.push_back(name);
      }
    }
    EXPECT_THAT(reads, ElementsAre("Cli_ReadSZL", "Cli_ReadMultiVars"));
  }
}

// The worst of both: a health channel's error (STOP) outranks a value's
// warning, and the status text names both, health first; a list of some
// of the values carries its own words into the closing text.
TEST_F(HealthValuesRunTest, PluginStateIsTheWorstOfBoth) {
  NewRun(HealthValuesScript(HealthAnswers(false, 0x04)));
  WriteProfile("Plc1.Prf", HealthValuesProfile());

  EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=1,3"}, OutputFlavour::kPlugin), 2);

  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - Operating mode: STOP (internal), Speed: 120 rpm, "
            "(SPS) Press line 3: Health of " +
                kIdentity + "; not offered: " + kNotOffered +
                " / Values 1,3 | 'Operating mode'=4 'Cycle time'=0ms "
                "'Shortest cycle'=0ms 'Longest cycle'=3ms 'Speed'=120;~:100 "
                "'Status word'=4660\n");
}

// The statistic flavour keeps its first ten channels as in every run: the
// health set fills them here (the mode, seven LEDs, two of the cycle), and
// the values are left out but for the closing text.
TEST_F(HealthValuesRunTest, StatisticFlavourKeepsItsFirstTenChannels) {
  NewRun(HealthValuesScript(HealthAnswers(true)));
  WriteProfile("Plc1.Prf", HealthValuesProfile());

  EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}, OutputFlavour::kStatistic), 0);

  const std::string document = run_->out.str();
  std::size_t channels = 0;
  for (std::size_t at = document.find("\nStatistic."); at != std::string::npos;
       at = document.find("\nStatistic.", at + 1)) {
    ++channels;
  }
  EXPECT_EQ(channels, 10u) << document;
  EXPECT_THAT(document, HasSubstr("Statistic.Shortest_cycle: 0\r\n"));
  EXPECT_THAT(document, Not(HasSubstr("Statistic.Longest_cycle")));
  EXPECT_THAT(document, Not(HasSubstr("Speed")));
  EXPECT_TRUE(document.ends_with(" / Values * / Recipe: Rye\r\n\r\n"))
      << document;
  EXPECT_EQ(CallsOf("Cli_ReadMultiVars"), 1);
}

// A profiler run traces both parts on the one connection: the health set's
// reads with their dumps, then the values' request and each value.
TEST_F(HealthValuesRunTest, ProfilerRunTracesBothPartsOnOneConnection) {
  NewRun(HealthValuesScript(HealthAnswers()));
  WriteProfile("Profiler.Prf", HealthValuesProfile());

  EXPECT_EQ(Run({"Profiler.Prf", "Health,Val=*"}), 0);

  const Lines trace = TraceLines();
  const auto at = [&trace](const std::string& line) {
    return std::find(trace.begin(), trace.end(), "14:05:09 " + line) -
           trace.begin();
  };
  const auto size = static_cast<std::ptrdiff_t>(trace.size());
  EXPECT_EQ(std::count(trace.begin(), trace.end(),
                       "14:05:09 SPS Starting Connection..."),
            1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(),
                       "14:05:09 SPS Ending Connection..."),
            1);
  EXPECT_EQ(trace[1], "14:05:09 ZDV Params: Plc1.Prf Health,Val=*");
  const std::ptrdiff_t health = at("SZL Params: Health");
  const std::ptrdiff_t mode = at("SPS Read SZL - Id=1060, Idx=0: OK");
  const std::ptrdiff_t gaps = at("SPS Health: not offered: " + kNotOffered);
  const std::ptrdiff_t values = at("SZL Params: Val=*, 3 values, PDU 240");
  const std::ptrdiff_t speed = at("SPS Value 1 - MW10 Speed = 120 rpm");
  EXPECT_LT(at("PDU Date/Time: 18.01.22 10:20"), health);
  EXPECT_LT(health, mode);
  EXPECT_LT(mode, gaps);
  EXPECT_LT(gaps, values);
  EXPECT_LT(values, speed);
  EXPECT_LT(speed, size);
  EXPECT_THAT(trace, Contains(HasSubstr("Value 2 - DB5.DBB0 STRING[8] "
                                        "Recipe: \"Rye\"")));
  EXPECT_EQ(trace.back(), "14:05:09 SPS Ending Connection...");
}

// A failure of the health half ends the run there, as a health run ends:
// no value is read. Values that the controller refuses are named in the
// error entry after the health channels, which stand in place of the
// closing text, as in a values run. The time limit reached in the health
// set leaves the values unread and is the document's error.
TEST_F(HealthValuesRunTest, FailuresEndTheRunAsEachHalfEndsIt) {
  {
    std::deque<fake::SzlAnswer> answers = HealthAnswers();
    answers[2] = {kInvalidPlcAnswer, {}, 0};
    NewRun(HealthValuesScript(answers));
    WriteProfile("Plc1.Prf", HealthValuesProfile());
    EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}, OutputFlavour::kPlugin), 2);
    EXPECT_EQ(run_->out.str(),
              "S7 CRITICAL - Read SZL - Id=1060, Idx=0: SPS CPU : Item not "
              "available\n");
    EXPECT_EQ(CallsOf("Cli_ReadMultiVars"), 0);
  }
  {
    fake::Script script = HealthValuesScript(HealthAnswers());
    script.memory.erase({kAreaDataBlock, 5});
    NewRun(script);
    WriteProfile("Plc1.Prf", HealthValuesProfile());
    EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}, OutputFlavour::kContext), 0);
    EXPECT_EQ(run_->out.str(),
              "ConText.Operating_mode 8, <Operating mode (#): RUN>\r\n"
              "ConText.Cycle_time 0, <Cycle time (ms)>\r\n"
              "ConText.Shortest_cycle 0, <Shortest cycle (ms)>\r\n"
              "ConText.Longest_cycle 3, <Longest cycle (ms)>\r\n"
              "ConText.Speed 120, <Speed (rpm)>\r\n"
              "ConText.Status_word 4660, <Status word (#)>\r\n"
              "# Error: Read Value 2 - DB5.DBB0 Recipe: SPS CPU : Item not "
              "available (the usual cause: DB5 is missing, shorter than the "
              "address or has optimized block access)\r\n\r\n");
  }
  {
    fake::Script script = HealthValuesScript(HealthAnswers());
    script.call_ms["Cli_ReadSZL"] = 20'000;
    NewRun(script);
    WriteProfile("Plc1.Prf", HealthValuesProfile());
    EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}), 0);
    EXPECT_EQ(run_->out.str(),
              "\r\n<Prtg>\r\n<Error>1</Error>\r\n"
              "<Text>Time limit of 50 s reached</Text>\r\n\r\n"
              "\r\n</Prtg>\r\n\r\n");
    EXPECT_EQ(CallsOf("Cli_ReadMultiVars"), 0);
  }
}

// A value line that does not convert, or a list number the profile does
// not define, ends the run before it connects, as it ends a values run.
TEST_F(HealthValuesRunTest, ValueMistakesEndTheRunBeforeItConnects) {
  struct Case {
    std::string line;  // a value line added to the profile, or none
    std::string word;
    std::string message;
  } const cases[] = {
      {"", "Health,Val=7", "Val=7: value 7 is not defined in Plc1.Prf"},
      {"", "Health,Val=1-x", "Val=1-x: 'x' is no value number (1 to 999)"},
      {"", "Health,Val=", "Val=: '' is no value number (1 to 999)"},
      {"* V7: DB10.DBX0.3 REAL Wrong", "Health,Val=1",
       "Plc1.Prf line 14: value line V7: REAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    NewRun(HealthValuesScript(HealthAnswers()));
    Lines profile = HealthValuesProfile();
    if (!c.line.empty()) profile.push_back(c.line);
    WriteProfile("Plc1.Prf", profile);
    try {
      Run({"Plc1.Prf", c.word}, OutputFlavour::kPlugin);
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(run_->out.str(), "");
    EXPECT_EQ(CallsOf("Cli_ConnectTo"), 0);
  }
}

// A value named as a health channel of the document (here the cycle time
// of the health set) would be one channel to the host: it is named as a
// problem, and each channel's name stands once in the document.
TEST_F(HealthValuesRunTest, ValueNamedAsAHealthChannelIsNotWrittenTwice) {
  NewRun(HealthValuesScript(HealthAnswers()));
  Lines profile = HealthValuesProfile();
  profile.back() = "* V3: MW12 WORD Cycle time";
  WriteProfile("Plc1.Prf", profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Health,Val=*"}, OutputFlavour::kContext), 0);
  EXPECT_EQ(run_->out.str(),
            "ConText.Operating_mode 8, <Operating mode (#): RUN>\r\n"
            "ConText.Cycle_time 0, <Cycle time (ms)>\r\n"
            "ConText.Shortest_cycle 0, <Shortest cycle (ms)>\r\n"
            "ConText.Longest_cycle 3, <Longest cycle (ms)>\r\n"
            "ConText.Speed 120, <Speed (rpm)>\r\n"
            "# Error: Value 3 - MW12 Cycle time: the host would take it for "
            "the health channel 'Cycle time': name the value otherwise\r\n"
            "\r\n");
}

}  // namespace
}  // namespace velkaro
