// The check of a library result code: every call to the controller ends in
// one, and it decides what the trace and the result document say about it.
#ifndef VELKARO_PLC_RESULT_CHECK_H_
#define VELKARO_PLC_RESULT_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {

// Where the outcome of a call to the controller is reported: in the trace
// and in the result document (a failure as an error entry, a read as its
// channels); in the trace only (a scan); or a read's channels in the
// document and a failure in the trace only, for a caller that decides itself
// what a failure writes into the document (a failure at the time limit says
// so instead).
enum class ReportTo { kDocumentAndTrace, kTraceOnly, kChannelsAndTrace };

// What a call to the controller ended in: the library's result code and,
// for a failure, the error entry that reports it.
struct CallResult {
  std::int32_t code = 0;
  std::string error_entry = {};
};

// Checks the result code of a library call named by `what`. Code 0 traces
// "SPS <what>: OK" and answers true. Any other code traces the failure and,
// with kDocumentAndTrace, writes an error entry to the result document
// (which sets the error-reported flag); the answer is false. Negative codes
// read "SPS Library Error (-1)", positive ones "SPS " and the library's text.
// With `entry` given, a failure also stores its error entry there, the text
// that kDocumentAndTrace writes: "<what>: SPS <library text>".
bool CheckResult(ResultDocument& document, TraceLog& trace, std::int32_t code,
                 std::string_view what, ReportTo report_to,
                 std::string* entry = nullptr);

}  // namespace velkaro

#endif  // VELKARO_PLC_RESULT_CHECK_H_
