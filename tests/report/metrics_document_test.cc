// The openmetrics flavour's document: written whole at its end and never
// before, its families and labels byte for byte, texts of any bytes as valid
// label values, channels that would give one series twice told apart. Every
// document here is also read by our exposition checker and by promtool.
#include "report/metrics_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "report/result_document.h"
#include "support/fake_time.h"
#include "support/metrics_expectation.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

using namespace std::string_literals;

// A stopwatch that shows what the test sets.
class SetStopwatch final : public Stopwatch {
 public:
  std::int64_t ElapsedMs() const override { return ms; }
  std::int64_t ms = 0;
};

// Keeps what is written and counts the writes.
class CountingOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override {
    text_.append(text);
    ++writes_;
  }
  void Flush() override {}
  const std::string& str() const { return text_; }
  int writes() const { return writes_; }

 private:
  std::string text_;
  int writes_ = 0;
};

class MetricsDocumentTest : public ::testing::Test {
 protected:
  MetricsDocumentTest() {
    CollectedDocument& collected = doc_.state.document;
    collected.profile = "Plc1.Prf";
    collected.request = "Health";
    collected.stopwatch = &stopwatch_;
    collected.started_ms = 1000;
    stopwatch_.ms = 1250;
  }

  // The document, checked by both readers of the format.
  std::string Document() {
    const std::string text = out_.str();
    ExpectValidExposition(text, "document");
    return text;
  }

  StringOutput out_;
  SetStopwatch stopwatch_;
  ResultDocument doc_{out_, {.output_flavour = OutputFlavour::kOpenMetrics}};
};

const std::string kRun = "profile=\"Plc1.Prf\",request=\"Health\"";

std::string RunFamilies(const char* up, const char* state,
                        const char* seconds) {
  return "# HELP velkaro_up Whether the run read the controller (1) or could "
         "not (0).\n"
         "# TYPE velkaro_up gauge\n"
         "velkaro_up{" +
         kRun + "} " + up +
         "\n"
         "# HELP velkaro_state The state of the run: 0 OK, 1 WARNING, 2 "
         "CRITICAL, 3 UNKNOWN.\n"
         "# TYPE velkaro_state gauge\n"
         "velkaro_state{" +
         kRun + "} " + state +
         "\n"
         "# HELP velkaro_run_duration_seconds The time the run took, from its "
         "start to its document.\n"
         "# TYPE velkaro_run_duration_seconds gauge\n"
         "velkaro_run_duration_seconds{" +
         kRun + "} " + seconds + "\n";
}

TEST_F(MetricsDocumentTest, HealthRunGivesEveryFamilyAtTheEndAlone) {
  WriteDocumentStart(doc_);
  NoteHealthIdentity(doc_,
                     {{"module_type", "CPU 315-2 PN/DP"},
                      {"name", "Press \"3\""},
                      {"firmware", "V3.2.6"},
                      {"name", "a second name"}},
                     {"work memory"});
  StatusChannel mode{.name = "Operating mode",
                     .value = 4,
                     .meaning = "STOP",
                     .lookup = "velkaro.s7.operatingmode",
                     .state = ChannelState::kError};
  WriteStatusChannel(doc_, mode);
  StatusChannel cycle{.name = "Cycle time", .value = 5, .unit = "ms"};
  cycle.warning_above = 100;
  RateByLimits(cycle);
  WriteStatusChannel(doc_, cycle);
  StatusChannel warm{.name = "Work memory used", .value = 91, .unit = "%"};
  warm.warning_above = 90;
  RateByLimits(warm);
  WriteStatusChannel(doc_, warm);
  WriteClosingText(doc_, "  (SPS) Press: Health; not offered: work memory ");
  EXPECT_EQ(out_.str(), "") << "written before the end";
  stopwatch_.ms = 3456;
  WriteDocumentEnd(doc_);

  EXPECT_EQ(
      Document(),
      "# Text: (SPS) Press: Health; not offered: work memory\n" +
          RunFamilies("1", "2", "2.456") +
          "# HELP velkaro_controller_info The identity of the controller "
          "that a health run read, as labels; always 1.\n"
          "# TYPE velkaro_controller_info gauge\n"
          "velkaro_controller_info{" +
          kRun +
          ",module_type=\"CPU 315-2 PN/DP\",order_number=\"\","
          "firmware=\"V3.2.6\",name=\"Press \\\"3\\\"\",station=\"\","
          "plant=\"\",location=\"\",serial=\"\",memory_card=\"\"} 1\n"
          "# HELP velkaro_channel_value The value of a channel, in the unit "
          "of its unit label (empty for none).\n"
          "# TYPE velkaro_channel_value gauge\n"
          "velkaro_channel_value{" +
          kRun +
          ",channel=\"Operating mode\",unit=\"\"} 4\n"
          "velkaro_channel_value{" +
          kRun +
          ",channel=\"Cycle time\",unit=\"ms\"} 5\n"
          "velkaro_channel_value{" +
          kRun +
          ",channel=\"Work memory used\",unit=\"%\"} 91\n"
          "# HELP velkaro_channel_state The state of a rated channel: 0 OK, 1 "
          "warning, 2 error.\n"
          "# TYPE velkaro_channel_state gauge\n"
          "velkaro_channel_state{" +
          kRun +
          ",channel=\"Operating mode\",unit=\"\"} 2\n"
          "velkaro_channel_state{" +
          kRun +
          ",channel=\"Cycle time\",unit=\"ms\"} 0\n"
          "velkaro_channel_state{" +
          kRun + ",channel=\"Work memory used\",unit=\"%\"} 1\n");
  EXPECT_EQ(doc_.state.plugin_state, PluginState::kCritical);
}

TEST_F(MetricsDocumentTest, ValuesAndPlainChannelsKeepTheirTexts) {
  doc_.state.document.request = "Val=*";
  WriteChannel(doc_, "Size of Dump", "116", "Bytes");
  ValueChannel level{.name = "Tank level",
                     .value = 50,
                     .value_text = "50.0",
                     .unit = "%",
                     .fraction = true};
  level.limits.error_below = 60;
  RateByLimits(level);
  WriteValueChannel(doc_, level);
  ValueChannel pump{.name = "Pump", .value = 1, .value_text = "1"};
  pump.switch_value = true;
  WriteValueChannel(doc_, pump);
  WriteErrorEntry(doc_, "Value 5 - DB10.DBD0 Temp: no such address");
  WriteDocumentEnd(doc_);

  const std::string run = "profile=\"Plc1.Prf\",request=\"Val=*\"";
  const std::string document = Document();
  EXPECT_EQ(document.substr(0, document.find("# HELP")),
            "# Error: Value 5 - DB10.DBD0 Temp: no such address\n");
  const std::string values = "velkaro_channel_value{" + run +
                             ",channel=\"Size of Dump\",unit=\"Bytes\"} 116\n"
                             "velkaro_channel_value{" +
                             run +
                             ",channel=\"Tank level\",unit=\"%\"} 50.0\n"
                             "velkaro_channel_value{" +
                             run + ",channel=\"Pump\",unit=\"\"} 1\n";
  EXPECT_NE(document.find(values), std::string::npos) << document;
  // The plain channel has no state; the values have theirs.
  const std::string states =
      "# TYPE velkaro_channel_state gauge\n"
      "velkaro_channel_state{" +
      run +
      ",channel=\"Tank level\",unit=\"%\"} 2\n"
      "velkaro_channel_state{" +
      run + ",channel=\"Pump\",unit=\"\"} 0\n";
  EXPECT_TRUE(document.ends_with(states)) << document;
  // Channels were read, though one value was not: up, and critical.
  EXPECT_NE(document.find("velkaro_up{" + run + "} 1\n"), std::string::npos);
  EXPECT_NE(document.find("velkaro_state{" + run + "} 2\n"), std::string::npos);
}

// Each way a document ends writes it once, whole, with the error.
TEST_F(MetricsDocumentTest, EveryEndWritesTheWholeDocumentOnce) {
  struct Case {
    const char* label;
    std::function<bool(ResultDocument&, TraceLog&)> end;  // true: written
    const char* up;
    const char* state;
    std::string comments;
  };
  const Case cases[] = {
      {"fatal error",
       [](ResultDocument& d, TraceLog&) {
         WriteFatalError(d, "Error 1007: Profile Parameters invalid...\r\n");
         return true;
       },
       "0", "2", "# Error: Error 1007: Profile Parameters invalid...\n"},
      {"fatal error end",
       [](ResultDocument& d, TraceLog& t) {
         WriteDocumentStart(d);
         WriteFatalErrorEnd(d, t, "Error 1008: SPS Date/Time failed...");
         return true;
       },
       "0", "2", "# Error: Error 1008: SPS Date/Time failed...\n"},
      {"trace file failed",
       [](ResultDocument& d, TraceLog&) {
         WriteTraceFileFailed(d);
         return true;
       },
       "0", "3", "# Error: Trace-File failed...\n"},
      {"escaped error",
       [](ResultDocument& d, TraceLog&) {
         return WriteEscapedError(d, "conversion error: SPS-Rack...: x\n");
       },
       "0", "3", "# Error: conversion error: SPS-Rack...: x\n"},
      {"nothing measured",
       [](ResultDocument& d, TraceLog&) {
         WriteDocumentStart(d);
         WriteDocumentEnd(d);
         return true;
       },
       "0", "3", ""},
      {"error after a closing text",
       [](ResultDocument& d, TraceLog&) {
         WriteDocumentStart(d);
         WriteClosingText(d, "(SPS) Press: SZL-Record Scn=2");
         WriteErrorEntry(d, "Time limit of 5 s reached");
         WriteDocumentEnd(d);
         return true;
       },
       "0", "2",
       "# Error: Time limit of 5 s reached\n"
       "# Text: (SPS) Press: SZL-Record Scn=2\n"},
      {"a scan's closing text alone",
       [](ResultDocument& d, TraceLog&) {
         WriteDocumentStart(d);
         WriteClosingText(d, "(SPS) Press: SZL-Record Scn=2");
         WriteDocumentEnd(d);
         return true;
       },
       "1", "0", "# Text: (SPS) Press: SZL-Record Scn=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CountingOutput out;
    StringOutput trace;
    FixedClock clock{LocalTime(2022, 1, 18, 10, 20, 30)};
    TraceLog log{clock, &trace};
    ResultDocument document{out,
                            {.output_flavour = OutputFlavour::kOpenMetrics}};
    document.state.document = doc_.state.document;

    EXPECT_TRUE(c.end(document, log));

    EXPECT_EQ(out.str(), c.comments + RunFamilies(c.up, c.state, "0.250"));
    EXPECT_EQ(out.writes(), 1);
    ExpectValidExposition(out.str(), c.label);
  }
}

// Texts of any bytes become label values and comments that are UTF-8 on one
// line, with quote and backslash escaped.
TEST_F(MetricsDocumentTest, TextsOfAnyBytesBecomeValidLabelValues) {
  struct Case {
    const char* label;
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {"plain", "Tank 1", "Tank 1"},
      {"quote", "Tank \"A\"", "Tank \\\"A\\\""},
      {"backslash", "C:\\Plc", "C:\\\\Plc"},
      {"line feed", "two\nlines", "two lines"},
      {"carriage return", "two\rlines", "two lines"},
      {"tab", "a\tb", "a b"},
      {"Latin-1 degree",
       "\xB0"
       "C",
       "\xC2\xB0"
       "C"},
      {"UTF-8 kept",
       "\xC3\xBC"
       "ber",
       "\xC3\xBC"
       "ber"},
      {"truncated UTF-8", "\xC3", "\xC3\x83"},
      {"backslash before n", "a\\nb", "a\\\\nb"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MetricsLabelValue(c.text), c.value);
    StringOutput out;
    ResultDocument document{out,
                            {.output_flavour = OutputFlavour::kOpenMetrics}};
    document.state.document.profile = c.text;
    document.state.document.request = c.text;
    WriteChannel(document, c.text, "1", c.text);
    WriteErrorEntry(document, c.text);
    WriteClosingText(document, c.text);
    WriteDocumentEnd(document);
    ExpectValidExposition(out.str(), c.label);
    EXPECT_NE(out.str().find("velkaro_channel_value{profile=\"" + c.value +
                             "\",request=\"" + c.value + "\",channel=\"" +
                             c.value + "\",unit=\"" + c.value + "\"} 1\n"),
              std::string::npos)
        << out.str();
  }
}

// Channels whose labels would name one series twice are told apart by a
// number after the name; the first keeps its name.
TEST_F(MetricsDocumentTest, ChannelsOfTheSameLabelsAreToldApart) {
  WriteChannel(doc_, "Level", "1", "%");
  WriteChannel(doc_, "Level", "2", "%");
  WriteChannel(doc_, "Level (2)", "3", "%");
  WriteChannel(doc_, "Level", "4", "m");
  // Names the same once escaped: a line feed is a blank.
  WriteChannel(doc_, "Lev\nel", "5", "");
  WriteChannel(doc_, "Lev el", "6", "");
  WriteDocumentEnd(doc_);

  const std::string document = Document();
  const auto sample = [](const std::string& channel, const std::string& unit,
                         const std::string& value) {
    return "velkaro_channel_value{" + kRun + ",channel=\"" + channel +
           "\",unit=\"" + unit + "\"} " + value + "\n";
  };
  EXPECT_NE(document.find(
                sample("Level", "%", "1") + sample("Level (2)", "%", "2") +
                sample("Level (2) (2)", "%", "3") + sample("Level", "m", "4") +
                sample("Lev el", "", "5") + sample("Lev el (2)", "", "6")),
            std::string::npos)
      << document;
}

// A value text that is no number cannot be a sample: a comment says so.
TEST_F(MetricsDocumentTest, ValueTextThatIsNoNumberIsAComment) {
  WriteChannel(doc_, "Odd", "12,5", "");
  WriteChannel(doc_, "Even", "12", "");
  WriteDocumentEnd(doc_);

  const std::string document = Document();
  EXPECT_TRUE(document.starts_with("# No number: Odd: 12,5\n")) << document;
  EXPECT_EQ(document.find("channel=\"Odd\""), std::string::npos) << document;
  EXPECT_NE(document.find("channel=\"Even\",unit=\"\"} 12\n"),
            std::string::npos);
}

TEST(MetricsNumberTest, ReadsNumbersAsTheFormatDoes) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"0", true},     {"-1234", true}, {"+5", true},    {"50.0", true},
      {".5", true},    {"5.", true},    {"1e+20", true}, {"1E-7", true},
      {"NaN", true},   {"+Inf", true},  {"-Inf", true},  {"", false},
      {"-", false},    {".", false},    {"1e", false},   {"1e+", false},
      {"12,5", false}, {" 1", false},   {"1 ", false},   {"inf", false},
      {"nan", false},  {"0x10", false}, {"1..2", false}, {"--1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MetricsNumber(c.text), c.number) << "\"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace velkaro
