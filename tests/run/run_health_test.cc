// Whole runs with the status key: the decoded health channels.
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
#include "support/recorded_health.h"
#include "support/scratch_directory.h"
#include "support/szl_bytes.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using recorded::kDiagnostics;
using szl_bytes::Bytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// SZL 0x0424 of a CPU in STOP: header, then the 20-byte mode record.
const std::vector<std::uint8_t> kStopModeBytes = {
    0x14, 0x00, 0x01, 0x00, 0x51, 0x44, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x94, 0x02, 0x05, 0x02, 0x01, 0x55, 0x90, 0x67};

Lines WithStatusLine(const std::string& line) {
  Lines profile = kS7Profile;
  profile.push_back(line);
  return profile;
}

TEST_F(RunTest, StatusKeyAddsTheDecodedModeInEveryFlavour) {
  const std::string three_channels_prtg =
      "\r\n"
      "<Prtg>\r\n"
      "\r\n"
      "<Result><Channel>No within Directory</Channel>\r\n"
      "<Value>1</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Length of Header</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>Bytes</CustomUnit>\r\n"
      "<Value>20</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Size of Dump</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>Bytes</CustomUnit>\r\n"
      "<Value>24</Value></Result>\r\n";
  struct Case {
    OutputFlavour flavour;
    std::string document;
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg,
       three_channels_prtg +
           "\r\n"
           "<Result><Channel>Operating mode</Channel>\r\n"
           "<Value>4</Value>\r\n"
           "<ValueLookup>velkaro.s7.operatingmode</ValueLookup></Result>\r\n"
           "\r\n"
           "<Text>(SPS) Press line 3: SZL-Record Idx=0 / Mode</Text>\r\n"
           "\r\n"
           "</Prtg>\r\n"
           "\r\n"},
      {OutputFlavour::kStatistic,
       "Message.No_within_Directory: No within Directory (#)\r\n"
       "Statistic.No_within_Directory: 1\r\n"
       "\r\n"
       "Message.Length_of_Header: Length of Header (Bytes)\r\n"
       "Statistic.Length_of_Header: 20\r\n"
       "\r\n"
       "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
       "Statistic.Size_of_Dump: 24\r\n"
       "\r\n"
       "Message.Operating_mode: Operating mode (#): STOP (internal)\r\n"
       "Statistic.Operating_mode: 4\r\n"
       "\r\n"
       "# (SPS) Press line 3: SZL-Record Idx=0 / Mode\r\n"
       "\r\n"},
      {OutputFlavour::kContext,
       "ConText.No_within_Directory 1, <No within Directory (#)>\r\n"
       "ConText.Length_of_Header 20, <Length of Header (Bytes)>\r\n"
       "ConText.Size_of_Dump 24, <Size of Dump (Bytes)>\r\n"
       "ConText.Operating_mode 4, <Operating mode (#): STOP (internal)>\r\n"
       "# (SPS) Press line 3: SZL-Record Idx=0 / Mode\r\n"
       "\r\n"},
  };
  Lines profile = WithStatusLine("SPS-Status.: on");
  profile.push_back("* S4.36: Mode");
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, kStopModeBytes, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    NewRun(script);
    WriteProfile("Plc1.Prf", profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x04.x24,Idx=0"}, c.flavour), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
  }
}

// Without the key, with it off, and with it on where nothing is decoded (a
// scan, a list that is no health record, a failed read), a run writes the
// same document and trace, byte for byte, as a run of a profile that has
// never heard of it.
TEST_F(RunTest, StatusKeyChangesNothingWhereItDecodesNothing) {
  struct Case {
    const char* label;
    std::string status_line;  // empty: no such line
    Lines arguments;
    int read_result;
  };
  const Case cases[] = {
      {"key off", "SPS-Status.: off", {"Profiler.Prf", "Id=x04.x24,Idx=0"}, 0},
      {"key empty", "SPS-Status.: ", {"Profiler.Prf", "Id=x04.x24,Idx=0"}, 0},
      {"on, module identification",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       0},
      {"on, scan of the mode",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x04.x24,Scn=2"},
       0},
      {"on, failed read of the mode",
       "SPS-Status.: on",
       {"Profiler.Prf", "Id=x04.x24,Idx=0"},
       0x00D00000},
      {"on, statistic scan",
       "SPS-Status.: on",
       {"Plc1.Prf", "Id=x04.x24,Scn=1"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = [&](const Lines& profile) {
      fake::Script script = fake::CurrentScript();
      script.szl_answers = {fake::SzlAnswer{c.read_result, kStopModeBytes, -1}};
      NewRun(script);
      WriteProfile(c.arguments[0], profile);
      EXPECT_EQ(Run(c.arguments), 0);
      return std::make_pair(run_->out.str(), TraceLines());
    };
    const auto without_key = run(kS7Profile);
    const auto with_key = run(WithStatusLine(c.status_line));
    EXPECT_EQ(with_key.first, without_key.first);
    EXPECT_EQ(with_key.second, without_key.second);
    EXPECT_NE(without_key.first, "");
  }
}

TEST_F(RunTest, StatusValueOtherThanOnOrOffEndsTheRunBeforeItStarts) {
  for (const char* value : {"yes", "On", "1", "on off", "onx"}) {
    SCOPED_TRACE(value);
    NewRun();
    WriteProfile("Profiler.Prf",
                 WithStatusLine(std::string("SPS-Status.: ") + value));

    EXPECT_THROW(Run({"Profiler.Prf", "Id=x04.x24,Idx=0"}),
                 std::invalid_argument);

    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, IsEmpty());
  }
  // Blanks around the word do not count.
  NewRun();
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.:  on  "));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);
}

// The age of the newest diagnostic event counts from the controller clock
// that the run read; a run whose clock read failed has none, and its trace
// says so, as it says why an answer could not be decoded.
TEST_F(RunTest, DiagnosticAgeComesFromTheClockTheRunRead) {
  // The newest event: 18 January 2022, 09:05:00; the fake clock reads
  // 10:20:30 of that day.
  const std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x09, 0x05, 0x00, 0x00, 0x02};
  const std::string head =
      "\r\n"
      "<Result><Channel>Diagnostic entries</Channel>\r\n"
      "<Value>1</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Newest event ID</Channel>\r\n"
      "<Value>17154</Value></Result>\r\n";
  const std::string age =
      "\r\n"
      "<Result><Channel>Minutes since newest event</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>min</CustomUnit>\r\n"
      "<Value>75</Value></Result>\r\n"
      "\r\n"
      "<Result><Channel>Minutes in RUN</Channel>\r\n"
      "<Unit>Custom</Unit>\r\n"
      "<CustomUnit>min</CustomUnit>\r\n"
      "<Value>75</Value></Result>\r\n";

  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
  NewRun(script);
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}), 0);
  EXPECT_NE(run_->out.str().find(head + age + "\r\n<Text>"), std::string::npos)
      << run_->out.str();
  EXPECT_THAT(
      TraceLines(),
      ::testing::Not(::testing::Contains(::testing::HasSubstr("SPS Status"))));

  script.date_time_result = 0x02000000;
  NewRun(script);
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}), 0);
  EXPECT_NE(run_->out.str().find(head + "\r\n<Text>"), std::string::npos)
      << run_->out.str();
  EXPECT_THAT(TraceLines(),
              ::testing::Contains(
                  "14:05:09 SPS Status: no controller clock to compare the "
                  "newest event with"));
}

// A clock record that is no date is no clock to count an event's age from:
// the age channel is left out (so nothing warns) and the trace says why.
TEST_F(RunTest, ControllerClockThatIsNoDateGivesNoEventAge) {
  const std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x09, 0x05, 0x00, 0x00, 0x02};
  struct Case {
    const char* label;
    int year;   // since 1900
    int month;  // from 0
    int day;
    int hour;
  };
  // Bytes of FF come from the library as BCD digits of 15: 165 in each field.
  const Case cases[] = {
      {"month 13", 122, 12, 18, 10},
      {"29 February of a common year", 126, 1, 29, 10},
      {"day 32", 122, 0, 32, 10},
      {"bytes of FF", 165, 164, 165, 165},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.clock_record = std::tm{};
    script.clock_record.tm_year = c.year;
    script.clock_record.tm_mon = c.month;
    script.clock_record.tm_mday = c.day;
    script.clock_record.tm_hour = c.hour;
    script.szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
    NewRun(script);
    WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x01.xA0,Idx=1"}, OutputFlavour::kPlugin),
              0);

    EXPECT_EQ(run_->out.str(),
              "S7 OK - (SPS) Press line 3: SZL-Record Id=x01.xA0,Idx=1 | "
              "'No within Directory'=1 'Length of Header'=20B "
              "'Size of Dump'=24B 'Diagnostic entries'=1 "
              "'Newest event ID'=17154\n");
    const Lines trace = TraceLines();
    EXPECT_THAT(trace, ::testing::Contains(::testing::EndsWith(
                           "PDU Date/Time: 30.12.99 00:00")));
    EXPECT_THAT(trace, ::testing::Contains(::testing::EndsWith(
                           "SPS Status: no controller clock to compare the "
                           "newest event with: the controller clock is no "
                           "valid date")));
  }
}

TEST_F(RunTest, StatusAnswerTooShortIsTracedAndAddsNoChannel) {
  const std::vector<std::uint8_t> short_mode = {0x04, 0x00, 0x01, 0x00,
                                                0x51, 0x44, 0xFF, 0x08};
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, short_mode, -1}};
  NewRun(script);
  WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x04.x24,Idx=0"}), 0);

  EXPECT_EQ(run_->out.str().find("Operating mode"), std::string::npos);
  EXPECT_NE(run_->out.str().find("<Text>"), std::string::npos);
  const Lines trace = TraceLines();
  const auto read = std::find(trace.begin(), trace.end(),
                              "14:05:09 SPS Read SZL - Id=1060, Idx=0: OK");
  ASSERT_NE(read, trace.end());
  ASSERT_GE(trace.end() - read, 3);
  EXPECT_EQ(read[1].substr(0, 12), "14:05:09 DMP");
  EXPECT_EQ(read[2],
            "14:05:09 SPS Status: record length 4 is below the 20 bytes of "
            "the record");
}

// A single read of a record whose header does not fit its bytes gives the
// three channels of what was delivered and no decoded channel; one cut
// short decodes its complete records; LED records of one name give one
// channel. The trace says why in each case. The records are those of the
// real CPU (support/recorded_health.h) or built from them.
TEST_F(RunTest, StatusOfHeadersThatDoNotFitCutAnswersAndRepeatedLeds) {
  const auto with_header = [](int length, int count, const Bytes& records,
                              std::size_t size) {
    Bytes bytes = szl_bytes::Answer(length, count, records);
    bytes.resize(size);
    return bytes;
  };
  const Bytes ff_leds(7 * 4, 0xFF);
  struct Case {
    const char* what;
    const char* request;
    Bytes answer;
    std::string plugin_line;
    const char* traced;
  };
  const Case cases[] = {
      {"diagnostic records of 65535 bytes", "Id=x00.xA0,Idx=0",
       with_header(0xFFFF, 10, kDiagnostics, 204),
       "S7 OK - (SPS) Press line 3: SZL-Record Id=x00.xA0,Idx=0 | "
       "'No within Directory'=10 'Length of Header'=65535B "
       "'Size of Dump'=204B\n",
       "SPS Status: header of 10 records of 65535 bytes does not fit an "
       "answer of at most 4096 bytes"},
      {"nine of ten entries", "Id=x00.xA0,Idx=0",
       with_header(20, 10, kDiagnostics, 184),
       "S7 OK - (SPS) Press line 3: SZL-Record Id=x00.xA0,Idx=0 | "
       "'No within Directory'=10 'Length of Header'=20B 'Size of Dump'=184B "
       "'Diagnostic entries'=9 'Newest event ID'=17154\n",
       "SPS Status: answer cut short at 184 of 204 bytes: 9 of 10 records of "
       "20 bytes; no controller clock to compare the newest event with"},
      {"seven LED records of FF bytes", "Id=x00.x19,Idx=0",
       with_header(4, 7, ff_leds, 32),
       "S7 WARNING - LED ID 255 rack 7 master: unknown (on FF, flashing FF), "
       "(SPS) Press line 3: SZL-Record Id=x00.x19,Idx=0 | "
       "'No within Directory'=7 'Length of Header'=4B 'Size of Dump'=32B "
       "'LED ID 255 rack 7 master'=-1\n",
       "SPS Status: 6 more records of LED ID 255 rack 7 master left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Script script = fake::CurrentScript();
    // The diagnostic entries of 2016 are compared with no clock.
    script.date_time_result = 0x02000000;
    script.szl_answers = {fake::SzlAnswer{0, c.answer, -1}};
    NewRun(script);
    WriteProfile("Profiler.Prf", WithStatusLine("SPS-Status.: on"));

    EXPECT_EQ(Run({"Profiler.Prf", c.request}, OutputFlavour::kPlugin),
              c.plugin_line.starts_with("S7 OK") ? 0 : 1);

    EXPECT_EQ(run_->out.str(), c.plugin_line);
    EXPECT_THAT(TraceLines(),
                ::testing::Contains("14:05:09 " + std::string(c.traced)));
  }
  // The prtg document names the LED once too.
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, with_header(4, 7, ff_leds, 32), -1}};
  NewRun(script);
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x74,Idx=0"}), 0);
  const std::string prtg = run_->out.str();
  const std::string channel = "<Channel>LED ID 255 rack 7 master</Channel>";
  const std::size_t first = prtg.find(channel);
  EXPECT_NE(first, std::string::npos) << prtg;
  EXPECT_EQ(prtg.find(channel, first + 1), std::string::npos) << prtg;
}

// With the status key, the plugin flavour rates the controller's health:
// what the decoded channels rate as an error is CRITICAL, a warning is
// WARNING, and the status text says which channel made it so.
TEST_F(RunTest, PluginFlavourRatesTheDecodedHealth) {
  const auto mode_answer = [](std::uint8_t mode_change) {
    std::vector<std::uint8_t> bytes = kStopModeBytes;
    bytes[7] = mode_change;
    return bytes;
  };
  const std::string closing = "(SPS) Press line 3: SZL-Record Id=x04.x24,Idx=0";
  const std::string mode_data =
      " | 'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B "
      "'Operating mode'=";
  struct Case {
    const char* label;
    std::string status_line;
    std::vector<std::uint8_t> answer;
    std::string document;
    int exit_code;
  };
  const Case cases[] = {
      {"RUN", "SPS-Status.: on", mode_answer(0x08),
       "S7 OK - " + closing + mode_data + "8\n", 0},
      {"STOP", "SPS-Status.: on", mode_answer(0x04),
       "S7 CRITICAL - Operating mode: STOP (internal), " + closing + mode_data +
           "4\n",
       2},
      {"STARTUP", "SPS-Status.: on", mode_answer(0x85),
       "S7 WARNING - Operating mode: STARTUP (complete restart), " + closing +
           mode_data + "5\n",
       1},
      {"unknown mode", "SPS-Status.: on", mode_answer(0x09),
       "S7 WARNING - Operating mode: unknown (9), " + closing + mode_data +
           "9\n",
       1},
      {"STOP without the key", "SPS-Status.: off", mode_answer(0x04),
       "S7 OK - " + closing +
           " | 'No within Directory'=1 'Length of Header'=20B "
           "'Size of Dump'=24B\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::CurrentScript().szl_answers = {fake::SzlAnswer{0, c.answer, -1}};
    NewRun();
    WriteProfile("Plc1.Prf", WithStatusLine(c.status_line));

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x04.x24,Idx=0"}, OutputFlavour::kPlugin),
              c.exit_code);

    EXPECT_EQ(run_->out.str(), c.document);
  }
}

// The LEDs: a lit fault LED is CRITICAL, and every LED joins the
// performance data; a recent diagnostic error event is a warning whose
// warning range is the prtg limit.
TEST_F(RunTest, PluginFlavourRatesLedsAndRecentEvents) {
  const std::vector<std::uint8_t> leds = {0x04, 0x00, 0x03, 0x00,   // header
                                          0x00, 0x01, 0x01, 0x00,   // SF on
                                          0x00, 0x04, 0x01, 0x00,   // RUN on
                                          0x00, 0x15, 0x00, 0x01};  // MAINT
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, leds, -1}};
  NewRun(script);
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x19,Idx=0"}, OutputFlavour::kPlugin), 2);
  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - LED SF: on, LED MAINT: flashing, (SPS) Press line "
            "3: SZL-Record Id=x00.x19,Idx=0 | 'No within Directory'=3 "
            "'Length of Header'=4B 'Size of Dump'=16B 'LED SF'=1 'LED RUN'=1 "
            "'LED MAINT'=2\n");

  // The newest event at 10:08:00, the clock at 10:20:30: 12 minutes. Event
  // 16#4302, the transition to RUN, is information, no warning.
  std::vector<std::uint8_t> diagnostics = {
      0x14, 0x00, 0x01, 0x00, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
      0x08, 0x14, 0x77, 0x14, 0x22, 0x01, 0x18, 0x10, 0x08, 0x00, 0x00, 0x02};
  script.szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
  NewRun(script);
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x01.xA0,Idx=1"}, OutputFlavour::kPlugin), 0);
  EXPECT_EQ(run_->out.str(),
            "S7 OK - (SPS) Press line 3: SZL-Record Id=x01.xA0,Idx=1 | "
            "'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B "
            "'Diagnostic entries'=1 'Newest event ID'=17154 "
            "'Minutes since newest event'=12 'Minutes in RUN'=12\n");
  // The same entry as event 16#39C4, an external error: a recent error.
  diagnostics[4] = 0x39;
  diagnostics[5] = 0xC4;
  script.szl_answers = {fake::SzlAnswer{0, diagnostics, -1}};
  NewRun(script);
  WriteProfile("Plc1.Prf", WithStatusLine("SPS-Status.: on"));
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x01.xA0,Idx=1"}, OutputFlavour::kPlugin), 1);
  EXPECT_EQ(run_->out.str(),
            "S7 WARNING - Minutes since newest error event: 12 min, (SPS) "
            "Press line 3: SZL-Record Id=x01.xA0,Idx=1 | "
            "'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B "
            "'Diagnostic entries'=1 'Newest event ID'=14788 "
            "'Minutes since newest event'=12 'Newest error event ID'=14788 "
            "'Minutes since newest error event'=12;60:\n");
}

}  // namespace
}  // namespace velkaro
