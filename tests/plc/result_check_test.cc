// The common check of library result codes: trace line, error entry, answer,
// and what the run writes of it into the document.
#include "plc/result_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "plc/fake_snap7.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "support/fake_time.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

const double kTenTwentyThirty = LocalTime(2022, 1, 18, 10, 20, 30);

// The check of a call as a run makes it: traced by the check, written into
// the document by the run.
bool CheckAndReport(ResultDocument& document, TraceLog& trace, int code,
                    std::string_view what, ReportTo report_to) {
  return ReportCall(document, CheckResult(trace, code, what), report_to);
}

// A single read reports to the document; a scan to the trace only.
constexpr ReportTo kSingleRead = ReportTo::kDocumentAndTrace;
constexpr ReportTo kScan = ReportTo::kTraceOnly;

struct CheckCase {
  const char* name;
  int code;
  const char* what;
  ReportTo report_to;
  bool trace_on;
  const char* library_text;
  int library_result;
  bool expected_answer;
  const char* expected_trace;
  const char* expected_document;
  bool expected_flag;
  bool asks_library;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const CheckCase kCheckCases[] = {
    {"Success", 0, "Unit Connection", kSingleRead, true, "", 0, true,
     "10:20:30 SPS Unit Connection: OK\r\n", "", false, false},
    {"MinusOne", -1, "Unit Connection", kSingleRead, true, "", 0, false,
     "10:20:30 SPS Unit Connection --> SPS Library Error (-1)\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS Library Error (-1)</Text>\r\n"
     "\r\n",
     true, false},
    {"MinusTwoReadsMinusOne", -2, "Unit Connection", kSingleRead, true,
     "never asked", 0, false,
     "10:20:30 SPS Unit Connection --> SPS Library Error (-1)\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS Library Error (-1)</Text>\r\n"
     "\r\n",
     true, false},
    {"LowestCode", INT32_MIN, "Unit Connection", kSingleRead, true, "", 0,
     false, "10:20:30 SPS Unit Connection --> SPS Library Error (-1)\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS Library Error (-1)</Text>\r\n"
     "\r\n",
     true, false},
    {"PositiveWithLibraryTextTrimmed", 0x0002000A, "Unit Connection",
     kSingleRead, true, " \tTCP : Connection timed out \r\n", 0, false,
     "10:20:30 SPS Unit Connection --> SPS TCP : Connection timed out\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
     "\r\n",
     true, true},
    {"PositiveWithoutLibraryText", 0x00C00000, "Read SZL - Id=17, Idx=1",
     kSingleRead, true, "", 1, false,
     "10:20:30 SPS Read SZL - Id=17, Idx=1 --> SPS LIB : Error getting "
     "text\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Read SZL - Id=17, Idx=1: SPS LIB : Error getting text</Text>\r\n"
     "\r\n",
     true, true},
    {"ScanModeFailureOnlyTraces", 0x00C00000, "Read SZL - Id=17, Idx=3", kScan,
     true, "CPU : Item not available", 0, false,
     "10:20:30 SPS Read SZL - Id=17, Idx=3 --> SPS CPU : Item not "
     "available\r\n",
     "", false, true},
    {"ScanModeConnectionFailureOnlyTraces", -1, "Unit Connection", kScan, true,
     "", 0, false,
     "10:20:30 SPS Unit Connection --> SPS Library Error (-1)\r\n", "", false,
     false},
    {"ScanModeSuccess", 0, "Read SZL - Id=17, Idx=0", kScan, true, "", 0, true,
     "10:20:30 SPS Read SZL - Id=17, Idx=0: OK\r\n", "", false, false},
    {"TraceOffSuccessWritesNothing", 0, "Unit Connection", kSingleRead, false,
     "", 0, true, "", "", false, false},
    {"TraceOffFailureStillReports", -1, "Unit Connection", kSingleRead, false,
     "", 0, false, "",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS Library Error (-1)</Text>\r\n"
     "\r\n",
     true, false},
    {"WhatKeptInOkLine", 0, "  Unit Connection\t", kSingleRead, true, "", 0,
     true, "10:20:30 SPS   Unit Connection\t: OK\r\n", "", false, false},
    {"WhatTrimmedInFailureLines", 0x00C00000, "  Unit Connection\t",
     kSingleRead, true, "CPU : Item not available", 0, false,
     "10:20:30 SPS Unit Connection --> SPS CPU : Item not available\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS CPU : Item not available</Text>\r\n"
     "\r\n",
     true, true},
};

class CheckResultTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckResultTest, TracesReportsAndAnswers) {
  const CheckCase& c = GetParam();
  fake::Script script;
  script.error_text = c.library_text;
  script.error_text_result = c.library_result;
  fake::Reset(script);
  StringOutput document;
  StringOutput trace;
  const FixedClock clock(kTenTwentyThirty);
  ResultDocument doc{document, {}};
  TraceLog log{clock, c.trace_on ? &trace : nullptr};

  EXPECT_EQ(CheckAndReport(doc, log, c.code, c.what, c.report_to),
            c.expected_answer);
  EXPECT_EQ(trace.str(), c.expected_trace);
  EXPECT_EQ(document.str(), c.expected_document);
  EXPECT_EQ(doc.state.error_reported, c.expected_flag);
  if (c.asks_library) {
    ASSERT_EQ(fake::CallNames(), std::vector<std::string>{"Cli_ErrorText"});
    EXPECT_EQ(fake::Calls()[0].numbers.at(0), c.code);
  } else {
    EXPECT_TRUE(fake::Calls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CheckResultTest, ::testing::ValuesIn(kCheckCases),
    [](const ::testing::TestParamInfo<CheckCase>& test_info) {
      return std::string(test_info.param.name);
    });

TEST(CheckResultStateTest, ScanModeKeepsAnEarlierFlagAndSuccessNeverClears) {
  fake::Reset();
  StringOutput document;
  const FixedClock clock(kTenTwentyThirty);
  ResultDocument doc{document, {}};
  TraceLog log{clock};
  doc.state.error_reported = true;
  EXPECT_FALSE(CheckAndReport(doc, log, -1, "Unit Connection", kScan));
  EXPECT_TRUE(doc.state.error_reported);
  EXPECT_TRUE(CheckAndReport(doc, log, 0, "Unit Connection", kScan));
  EXPECT_TRUE(doc.state.error_reported);
  EXPECT_EQ(document.str(), "");
}

TEST(CheckResultStateTest, ErrorEntryFollowsTheOutputFlavour) {
  fake::Reset();
  StringOutput document;
  const FixedClock clock(kTenTwentyThirty);
  ResultDocument doc{document, {OutputFlavour::kStatistic}};
  TraceLog log{clock};
  EXPECT_FALSE(
      CheckAndReport(doc, log, -5, "Read SZL - Id=17, Idx=1", kSingleRead));
  EXPECT_EQ(document.str(),
            "# Error: Read SZL - Id=17, Idx=1: SPS Library Error (-1)\r\n");
}

// The controller's own refusals (a CPU error class alone) tell a record it
// does not offer from a failed connection, an unreadable answer or a code
// with a TCP or ISO part.
TEST(RefusedByControllerTest, CpuErrorClassesAloneAreRefusals) {
  struct Case {
    std::int32_t code;
    bool refused;
  } const cases[] = {
      {0x00C00000, true},  // item not available
      {0x01400000, true},  // function not available
      {0x02300000, true},  // function refused
      {0x00900000, true},  // address out of range
      {0x01D00000, true},  // password needed
      {0, false},          {-1, false}, {0x00800000, false},  // invalid answer
      {0x02000000, false},                                    // job timeout
      {0x00000009, false},  // TCP: nothing received in time
      {0x00030000, false},  // ISO: invalid PDU
      {0x00C00009, false},  // a class with a TCP part
      {0x00200000, false},  // invalid parameters (our own call)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusedByController(c.code), c.refused) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace velkaro
