// The result document: whole documents of every flavour compared byte for
// byte, and the rules of its single operations.
#include "report/result_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "report/outputs.h"
#include "run/run_state.h"
#include "support/fake_time.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

using namespace std::string_literals;

const double kTenTwentyThirty = LocalTime(2022, 1, 18, 10, 20, 30);

class ResultDocumentTest : public ::testing::Test {
 protected:
  ResultDocumentTest() { state_.trace_switch = true; }

  RunState state_;
  StringOutput document_;
  StringOutput trace_;
  FixedClock clock_{kTenTwentyThirty};
  Outputs outputs_{document_, &trace_, clock_};
};

using Steps = std::function<void(RunState&, Outputs&)>;

struct GoldenCase {
  const char* name;
  OutputFlavour flavour;
  Steps steps;
  const char* document;
  bool error_reported;
  const char* trace;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kClosing =
    "(SPS) Hall 3 Press: SZL-Record Module identification";
constexpr const char* kReadFailed =
    "Read SZL - Id=17, Idx=1: SPS CPU : Item not available";
constexpr const char* kProfileMissing =
    "Error 1006: Profile C:\\Sensors\\Plc1.Prf missing...";
constexpr const char* kDateTimeFailed = "Error 1008: SPS Date/Time failed...";

// The three channels of a successful SZL read, as the SZL read reports them.
void ThreeChannels(RunState& state, Outputs& outputs) {
  WriteChannel(state, outputs, "No within Directory", "5", "");
  WriteChannel(state, outputs, "Length of Header", "28", "Bytes");
  WriteChannel(state, outputs, "Size of Dump", "17", "Bytes");
}

void SuccessfulRun(RunState& state, Outputs& outputs) {
  WriteDocumentStart(state, outputs);
  ThreeChannels(state, outputs);
  WriteClosingText(state, outputs, kClosing);
  WriteDocumentEnd(state, outputs);
}

void FailedReadRun(RunState& state, Outputs& outputs) {
  WriteDocumentStart(state, outputs);
  WriteErrorEntry(state, outputs, kReadFailed);
  WriteDocumentEnd(state, outputs);
}

void ProfileMissingRun(RunState& state, Outputs& outputs) {
  WriteFatalError(state, outputs, kProfileMissing);
}

void ClockFailedRun(RunState& state, Outputs& outputs) {
  WriteDocumentStart(state, outputs);
  WriteFatalErrorEnd(state, outputs, kDateTimeFailed);
}

// Scan mode: no channel, no error entry.
void ScanRunConnected(RunState& state, Outputs& outputs) {
  WriteDocumentStart(state, outputs);
  WriteClosingText(state, outputs, kClosing);
  WriteDocumentEnd(state, outputs);
}

void ScanRunNotConnected(RunState& state, Outputs& outputs) {
  WriteDocumentStart(state, outputs);
  WriteDocumentEnd(state, outputs);
}

const GoldenCase kGoldenCases[] = {
    {"PrtgSuccessfulRead", OutputFlavour::kPrtg, SuccessfulRun,
     "\r\n"
     "<Prtg>\r\n"
     "\r\n"
     "<Result><Channel>No within Directory</Channel>\r\n"
     "<Value>5</Value></Result>\r\n"
     "\r\n"
     "<Result><Channel>Length of Header</Channel>\r\n"
     "<Unit>Custom</Unit>\r\n"
     "<CustomUnit>Bytes</CustomUnit>\r\n"
     "<Value>28</Value></Result>\r\n"
     "\r\n"
     "<Result><Channel>Size of Dump</Channel>\r\n"
     "<Unit>Custom</Unit>\r\n"
     "<CustomUnit>Bytes</CustomUnit>\r\n"
     "<Value>17</Value></Result>\r\n"
     "\r\n"
     "<Text>(SPS) Hall 3 Press: SZL-Record Module identification</Text>\r\n"
     "\r\n"
     "</Prtg>\r\n"
     "\r\n",
     false, ""},
    {"PrtgFailedRead", OutputFlavour::kPrtg, FailedReadRun,
     "\r\n"
     "<Prtg>\r\n"
     "<Error>1</Error>\r\n"
     "<Text>Read SZL - Id=17, Idx=1: SPS CPU : Item not available</Text>\r\n"
     "\r\n"
     "\r\n"
     "</Prtg>\r\n"
     "\r\n",
     true, ""},
    {"PrtgFatalErrorBeforeConnecting", OutputFlavour::kPrtg, ProfileMissingRun,
     "<Prtg>\r\n"
     "\r\n"
     "<Error>1</Error>\r\n"
     "<Text>Error 1006: Profile C:\\Sensors\\Plc1.Prf missing...</Text>\r\n"
     "\r\n"
     "</Prtg>\r\n",
     false, ""},
    {"PrtgClockFailed", OutputFlavour::kPrtg, ClockFailedRun,
     "\r\n"
     "<Prtg>\r\n"
     "<Error>1</Error>\r\n"
     "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
     "\r\n"
     "</Prtg>\r\n",
     true, "10:20:30 SPS Error 1008: SPS Date/Time failed...\r\n"},
    {"StatisticSuccessfulRead", OutputFlavour::kStatistic, SuccessfulRun,
     "Message.No_within_Directory: No within Directory (#)\r\n"
     "Statistic.No_within_Directory: 5\r\n"
     "\r\n"
     "Message.Length_of_Header: Length of Header (Bytes)\r\n"
     "Statistic.Length_of_Header: 28\r\n"
     "\r\n"
     "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
     "Statistic.Size_of_Dump: 17\r\n"
     "\r\n"
     "# (SPS) Hall 3 Press: SZL-Record Module identification\r\n"
     "\r\n",
     false, ""},
    {"StatisticFailedRead", OutputFlavour::kStatistic, FailedReadRun,
     "# Error: Read SZL - Id=17, Idx=1: SPS CPU : Item not available\r\n"
     "\r\n",
     true, ""},
    {"StatisticFatalErrorBeforeConnecting", OutputFlavour::kStatistic,
     ProfileMissingRun,
     "Error 1006: Profile C:\\Sensors\\Plc1.Prf missing...\r\n", false, ""},
    {"StatisticClockFailed", OutputFlavour::kStatistic, ClockFailedRun,
     "# Error: Error 1008: SPS Date/Time failed...\r\n", true,
     "10:20:30 SPS Error 1008: SPS Date/Time failed...\r\n"},
    {"ContextSuccessfulRead", OutputFlavour::kContext, SuccessfulRun,
     "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
     "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
     "ConText.Size_of_Dump 17, <Size of Dump (Bytes)>\r\n"
     "# (SPS) Hall 3 Press: SZL-Record Module identification\r\n"
     "\r\n",
     false, ""},
    {"ContextFailedRead", OutputFlavour::kContext, FailedReadRun,
     "# Error: Read SZL - Id=17, Idx=1: SPS CPU : Item not available\r\n"
     "\r\n",
     true, ""},
    {"ContextFatalErrorBeforeConnecting", OutputFlavour::kContext,
     ProfileMissingRun,
     "Error 1006: Profile C:\\Sensors\\Plc1.Prf missing...\r\n", false, ""},
    {"ContextClockFailed", OutputFlavour::kContext, ClockFailedRun,
     "# Error: Error 1008: SPS Date/Time failed...\r\n", true,
     "10:20:30 SPS Error 1008: SPS Date/Time failed...\r\n"},
    {"PrtgScanConnected", OutputFlavour::kPrtg, ScanRunConnected,
     "\r\n"
     "<Prtg>\r\n"
     "\r\n"
     "<Text>(SPS) Hall 3 Press: SZL-Record Module identification</Text>\r\n"
     "\r\n"
     "</Prtg>\r\n"
     "\r\n",
     false, ""},
    {"PrtgScanNotConnected", OutputFlavour::kPrtg, ScanRunNotConnected,
     "\r\n"
     "<Prtg>\r\n"
     "\r\n"
     "</Prtg>\r\n"
     "\r\n",
     false, ""},
    {"StatisticScanConnected", OutputFlavour::kStatistic, ScanRunConnected,
     "# (SPS) Hall 3 Press: SZL-Record Module identification\r\n"
     "\r\n",
     false, ""},
    {"ContextScanNotConnected", OutputFlavour::kContext, ScanRunNotConnected,
     "\r\n", false, ""},
};

class GoldenDocumentTest : public ResultDocumentTest,
                           public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenDocumentTest, WholeDocumentMatches) {
  const GoldenCase& c = GetParam();
  state_.output_flavour = c.flavour;
  c.steps(state_, outputs_);
  EXPECT_EQ(document_.str(), c.document);
  EXPECT_EQ(state_.error_reported, c.error_reported);
  EXPECT_EQ(trace_.str(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GoldenDocumentTest, ::testing::ValuesIn(kGoldenCases),
    [](const ::testing::TestParamInfo<GoldenCase>& test_info) {
      return std::string(test_info.param.name);
    });

TEST_F(ResultDocumentTest, StatisticWritesTenChannelsAndCountsAll) {
  state_.output_flavour = OutputFlavour::kStatistic;
  for (int i = 1; i <= 12; ++i) {
    const std::string before = document_.str();
    WriteChannel(state_, outputs_, "Ch " + std::to_string(i),
                 std::to_string(i * 10), "");
    SCOPED_TRACE("channel " + std::to_string(i));
    EXPECT_EQ(state_.channel_counter, i);
    if (i <= 10) {
      EXPECT_EQ(document_.str().substr(before.size()),
                "Message.Ch_" + std::to_string(i) + ": Ch " +
                    std::to_string(i) + " (#)\r\nStatistic.Ch_" +
                    std::to_string(i) + ": " + std::to_string(i * 10) +
                    "\r\n\r\n");
    } else {
      EXPECT_EQ(document_.str(), before);
    }
  }
}

TEST_F(ResultDocumentTest, OtherFlavoursHaveNoChannelLimit) {
  struct Case {
    OutputFlavour flavour;
    const char* document;
  } const cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n<Result><Channel>Eleventh</Channel>\r\n"
       "<Value>11</Value></Result>\r\n"},
      {OutputFlavour::kContext, "ConText.Eleventh 11, <Eleventh (#)>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    RunState state;
    state.output_flavour = c.flavour;
    state.channel_counter = 10;
    StringOutput document;
    Outputs outputs{document, nullptr, clock_};
    WriteChannel(state, outputs, "Eleventh", "11", "");
    EXPECT_EQ(state.channel_counter, 11);
    EXPECT_EQ(document.str(), c.document);
  }
}

TEST(SanitisedChannelNameTest, ReplacesTheNineCharactersOnly) {
  struct Case {
    const char* name;
    const char* key;
  } const cases[] = {
      {"a/b\\c[d]e*f(g)h:i j", "a_b_c_d_e_f_g_h_i_j"},
      {"two  blanks", "two__blanks"},
      {"Plain-Name_1.x", "Plain-Name_1.x"},
      {" ", "_"},
      {"", ""},
      {"{R&D}<3>\t", "{R&D}<3>\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SanitisedChannelName(c.name), c.key);
  }
}

TEST_F(ResultDocumentTest, ChannelKeyIsSanitisedButShownNameIsNot) {
  const char* name = "a/b\\c[d]e*f(g)h:i j";
  state_.output_flavour = OutputFlavour::kStatistic;
  WriteChannel(state_, outputs_, name, "7", "ms");
  state_.output_flavour = OutputFlavour::kContext;
  WriteChannel(state_, outputs_, name, "7", "ms");
  state_.output_flavour = OutputFlavour::kPrtg;
  WriteChannel(state_, outputs_, name, "7", "");
  EXPECT_EQ(document_.str(),
            "Message.a_b_c_d_e_f_g_h_i_j: a/b\\c[d]e*f(g)h:i j (ms)\r\n"
            "Statistic.a_b_c_d_e_f_g_h_i_j: 7\r\n"
            "\r\n"
            "ConText.a_b_c_d_e_f_g_h_i_j 7, <a/b\\c[d]e*f(g)h:i j (ms)>\r\n"
            "\r\n"
            "<Result><Channel>a/b\\c[d]e*f(g)h:i j</Channel>\r\n"
            "<Value>7</Value></Result>\r\n");
}

// Messages lose blanks, tabs and line breaks at both ends where they stand in
// an element or an error line, but the trace line of a fatal end and the only
// line of a fatal error in the line flavours keep them, line breaks as blanks.
TEST_F(ResultDocumentTest, MessagesAreTrimmedExceptInTraceAndLineFatalError) {
  const std::string message = " \t\r\nError 1008: SPS Date/Time failed... \r\n";
  const std::string untrimmed = " \t  Error 1008: SPS Date/Time failed...   ";
  struct Case {
    const char* name;
    OutputFlavour flavour;
    Steps steps;
    std::string document;
    std::string trace;
  } const cases[] = {
      {"prtg error entry", OutputFlavour::kPrtg,
       [&](RunState& s, Outputs& o) { WriteErrorEntry(s, o, message); },
       "<Error>1</Error>\r\n"
       "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
       "\r\n",
       ""},
      {"statistic error entry", OutputFlavour::kStatistic,
       [&](RunState& s, Outputs& o) { WriteErrorEntry(s, o, message); },
       "# Error: Error 1008: SPS Date/Time failed...\r\n", ""},
      {"prtg closing text", OutputFlavour::kPrtg,
       [&](RunState& s, Outputs& o) { WriteClosingText(s, o, message); },
       "\r\n<Text>Error 1008: SPS Date/Time failed...</Text>\r\n", ""},
      {"context closing text", OutputFlavour::kContext,
       [&](RunState& s, Outputs& o) { WriteClosingText(s, o, message); },
       "# Error 1008: SPS Date/Time failed...\r\n", ""},
      {"prtg fatal error", OutputFlavour::kPrtg,
       [&](RunState& s, Outputs& o) { WriteFatalError(s, o, message); },
       "<Prtg>\r\n"
       "\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n",
       ""},
      {"statistic fatal error", OutputFlavour::kStatistic,
       [&](RunState& s, Outputs& o) { WriteFatalError(s, o, message); },
       untrimmed + "\r\n", ""},
      {"context fatal error", OutputFlavour::kContext,
       [&](RunState& s, Outputs& o) { WriteFatalError(s, o, message); },
       untrimmed + "\r\n", ""},
      {"prtg fatal end", OutputFlavour::kPrtg,
       [&](RunState& s, Outputs& o) { WriteFatalErrorEnd(s, o, message); },
       "<Error>1</Error>\r\n"
       "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n",
       "10:20:30 SPS " + untrimmed + "\r\n"},
      {"context fatal end", OutputFlavour::kContext,
       [&](RunState& s, Outputs& o) { WriteFatalErrorEnd(s, o, message); },
       "# Error: Error 1008: SPS Date/Time failed...\r\n",
       "10:20:30 SPS " + untrimmed + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.trace_switch = true;
    state.output_flavour = c.flavour;
    StringOutput document;
    StringOutput trace;
    Outputs outputs{document, &trace, clock_};
    c.steps(state, outputs);
    EXPECT_EQ(document.str(), c.document);
    EXPECT_EQ(trace.str(), c.trace);
  }
}

TEST_F(ResultDocumentTest, ChannelTextsAreNotTrimmed) {
  state_.output_flavour = OutputFlavour::kContext;
  WriteChannel(state_, outputs_, " Temp ", " 21 ", " C ");
  EXPECT_EQ(document_.str(), "ConText._Temp_  21 , < Temp  ( C )>\r\n");
}

TEST_F(ResultDocumentTest, EmptyTextsGiveEmptyElementsAndLines) {
  struct Case {
    const char* name;
    OutputFlavour flavour;
    Steps steps;
    const char* document;
  } const cases[] = {
      {"prtg channel", OutputFlavour::kPrtg,
       [](RunState& s, Outputs& o) { WriteChannel(s, o, "", "", ""); },
       "\r\n<Result><Channel></Channel>\r\n<Value></Value></Result>\r\n"},
      {"statistic channel", OutputFlavour::kStatistic,
       [](RunState& s, Outputs& o) { WriteChannel(s, o, "", "", ""); },
       "Message.:  (#)\r\nStatistic.: \r\n\r\n"},
      {"context channel", OutputFlavour::kContext,
       [](RunState& s, Outputs& o) { WriteChannel(s, o, "", "", ""); },
       "ConText. , < (#)>\r\n"},
      {"prtg error entry", OutputFlavour::kPrtg,
       [](RunState& s, Outputs& o) { WriteErrorEntry(s, o, ""); },
       "<Error>1</Error>\r\n<Text></Text>\r\n\r\n"},
      {"statistic error entry", OutputFlavour::kStatistic,
       [](RunState& s, Outputs& o) { WriteErrorEntry(s, o, ""); },
       "# Error: \r\n"},
      {"prtg closing text", OutputFlavour::kPrtg,
       [](RunState& s, Outputs& o) { WriteClosingText(s, o, " \t "); },
       "\r\n<Text></Text>\r\n"},
      {"context closing text", OutputFlavour::kContext,
       [](RunState& s, Outputs& o) { WriteClosingText(s, o, ""); }, "# \r\n"},
      {"statistic fatal error", OutputFlavour::kStatistic,
       [](RunState& s, Outputs& o) { WriteFatalError(s, o, ""); }, "\r\n"},
      {"context fatal error", OutputFlavour::kContext,
       [](RunState& s, Outputs& o) { WriteFatalError(s, o, ""); }, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.output_flavour = c.flavour;
    StringOutput document;
    Outputs outputs{document, nullptr, clock_};
    c.steps(state, outputs);
    EXPECT_EQ(document.str(), c.document);
  }
}

// The prtg flavour escapes "&", "<" and ">" in every element text; the line
// flavours pass every text byte for byte.
TEST_F(ResultDocumentTest, PrtgEscapesMarkupCharactersOtherFlavoursDoNot) {
  const char* text = "R&D <3>";
  const auto steps = [text](RunState& s, Outputs& o) {
    WriteDocumentStart(s, o);
    WriteChannel(s, o, text, text, text);
    WriteErrorEntry(s, o, text);
    WriteClosingText(s, o, text);
    WriteDocumentEnd(s, o);
  };
  struct Case {
    OutputFlavour flavour;
    const char* document;
  } const cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Result><Channel>R&amp;D &lt;3&gt;</Channel>\r\n"
       "<Unit>Custom</Unit>\r\n"
       "<CustomUnit>R&amp;D &lt;3&gt;</CustomUnit>\r\n"
       "<Value>R&amp;D &lt;3&gt;</Value></Result>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>R&amp;D &lt;3&gt;</Text>\r\n"
       "\r\n"
       "\r\n"
       "<Text>R&amp;D &lt;3&gt;</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {OutputFlavour::kStatistic,
       "Message.R&D_<3>: R&D <3> (R&D <3>)\r\n"
       "Statistic.R&D_<3>: R&D <3>\r\n"
       "\r\n"
       "# Error: R&D <3>\r\n"
       "# R&D <3>\r\n"
       "\r\n"},
      {OutputFlavour::kContext,
       "ConText.R&D_<3> R&D <3>, <R&D <3> (R&D <3>)>\r\n"
       "# Error: R&D <3>\r\n"
       "# R&D <3>\r\n"
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    RunState state;
    state.output_flavour = c.flavour;
    StringOutput document;
    Outputs outputs{document, nullptr, clock_};
    steps(state, outputs);
    EXPECT_EQ(document.str(), c.document);
  }
}

// The line flavours write a text's bytes as they come, except CR and LF,
// which would let the text start a line of its own ("Statistic.Injected").
TEST_F(ResultDocumentTest, LineFlavoursWriteCrAndLfAsBlanksAndKeepOtherBytes) {
  const std::string text = "x\r\nStatistic.Injected: 99\n\0\x1B\xFC\xC3\xBC"s;
  const std::string shown = "x  Statistic.Injected: 99 \0\x1B\xFC\xC3\xBC"s;
  const std::string key = "x  Statistic.Injected__99 \0\x1B\xFC\xC3\xBC"s;
  const auto steps = [&](RunState& s, Outputs& o) {
    WriteFatalError(s, o, text);
    WriteDocumentStart(s, o);
    WriteChannel(s, o, text, text, text);
    WriteErrorEntry(s, o, text);
    WriteClosingText(s, o, text);
    WriteFatalErrorEnd(s, o, text);
  };
  struct Case {
    OutputFlavour flavour;
    std::string document;
  } const cases[] = {
      {OutputFlavour::kStatistic,
       shown + "\r\n" +                                                //
           "Message." + key + ": " + shown + " (" + shown + ")\r\n" +  //
           "Statistic." + key + ": " + shown + "\r\n" +                //
           "\r\n" +                                                    //
           "# Error: " + shown + "\r\n" +                              //
           "# " + shown + "\r\n" +                                     //
           "# Error: " + shown + "\r\n"},
      {OutputFlavour::kContext,
       shown + "\r\n" +                                                     //
           "ConText." + key + " " + shown + ", <" + shown + " (" + shown +  //
           ")>\r\n" +                                                       //
           "# Error: " + shown + "\r\n" +                                   //
           "# " + shown + "\r\n" +                                          //
           "# Error: " + shown + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    RunState state;
    state.trace_switch = true;
    state.output_flavour = c.flavour;
    StringOutput document;
    StringOutput trace;
    Outputs outputs{document, &trace, clock_};
    steps(state, outputs);
    EXPECT_EQ(document.str(), c.document);
    EXPECT_EQ(trace.str(), "10:20:30 SPS " + shown + "\r\n");
  }
}

TEST_F(ResultDocumentTest, FatalErrorsEscapeInPrtgOnlyAndTraceUnescaped) {
  const char* text = "R&D <3>";
  WriteFatalError(state_, outputs_, text);
  WriteFatalErrorEnd(state_, outputs_, text);
  state_.output_flavour = OutputFlavour::kStatistic;
  WriteFatalError(state_, outputs_, text);
  EXPECT_EQ(document_.str(),
            "<Prtg>\r\n"
            "\r\n"
            "<Error>1</Error>\r\n"
            "<Text>R&amp;D &lt;3&gt;</Text>\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "<Error>1</Error>\r\n"
            "<Text>R&amp;D &lt;3&gt;</Text>\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "R&D <3>\r\n");
  EXPECT_EQ(trace_.str(), "10:20:30 SPS R&D <3>\r\n");
}

TEST_F(ResultDocumentTest, FlagIsSetByErrorsOnlyAndNeverCleared) {
  state_.output_flavour = OutputFlavour::kContext;
  WriteFatalError(state_, outputs_,
                  "Error 1007: Profile Parameters invalid...");
  EXPECT_FALSE(state_.error_reported);
  WriteDocumentStart(state_, outputs_);
  WriteChannel(state_, outputs_, "A", "1", "");
  WriteClosingText(state_, outputs_, "done");
  EXPECT_FALSE(state_.error_reported);
  WriteErrorEntry(state_, outputs_, "first");
  EXPECT_TRUE(state_.error_reported);
  WriteChannel(state_, outputs_, "B", "2", "");
  WriteDocumentEnd(state_, outputs_);
  EXPECT_TRUE(state_.error_reported);
}

TEST_F(ResultDocumentTest, FatalEndWithTraceOffWritesNoTrace) {
  state_.trace_switch = false;
  WriteDocumentStart(state_, outputs_);
  WriteFatalErrorEnd(state_, outputs_, kDateTimeFailed);
  EXPECT_TRUE(state_.error_reported);
  EXPECT_EQ(trace_.str(), "");
  EXPECT_EQ(document_.str(),
            "\r\n<Prtg>\r\n<Error>1</Error>\r\n"
            "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n\r\n"
            "</Prtg>\r\n");
}

TEST(ResultDocumentFailureTest, FailingDocumentStreamThrows) {
  struct Case {
    const char* name;
    Steps steps;
  } const cases[] = {
      {"WriteDocumentStart",
       [](RunState& s, Outputs& o) { WriteDocumentStart(s, o); }},
      {"WriteChannel",
       [](RunState& s, Outputs& o) { WriteChannel(s, o, "A", "1", "B"); }},
      {"WriteErrorEntry",
       [](RunState& s, Outputs& o) { WriteErrorEntry(s, o, "failed"); }},
      {"WriteClosingText",
       [](RunState& s, Outputs& o) { WriteClosingText(s, o, "done"); }},
      {"WriteDocumentEnd",
       [](RunState& s, Outputs& o) { WriteDocumentEnd(s, o); }},
      {"WriteFatalError",
       [](RunState& s, Outputs& o) { WriteFatalError(s, o, "fatal"); }},
      {"WriteFatalErrorEnd",
       [](RunState& s, Outputs& o) { WriteFatalErrorEnd(s, o, "fatal"); }},
  };
  const FixedClock clock(kTenTwentyThirty);
  for (OutputFlavour flavour : {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
                                OutputFlavour::kContext}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in flavour " +
                   std::to_string(static_cast<int>(flavour)));
      RefusingOutput document;
      RunState state;
      state.output_flavour = flavour;
      Outputs outputs{document, nullptr, clock};
      // A line-flavour document start writes nothing and cannot fail.
      if (flavour != OutputFlavour::kPrtg &&
          std::string(c.name) == "WriteDocumentStart") {
        EXPECT_NO_THROW(c.steps(state, outputs));
      } else {
        EXPECT_THROW(c.steps(state, outputs), std::system_error);
      }
    }
  }
}

TEST(ResultDocumentFailureTest, FailingTraceOfFatalEndThrows) {
  RefusingOutput trace;
  StringOutput document;
  const FixedClock clock(kTenTwentyThirty);
  Outputs outputs{document, &trace, clock};
  RunState state;
  state.trace_switch = true;
  EXPECT_THROW(WriteFatalErrorEnd(state, outputs, "Error 1008"),
               std::system_error);
  EXPECT_EQ(document.str(), "");
}

}  // namespace
}  // namespace velkaro
