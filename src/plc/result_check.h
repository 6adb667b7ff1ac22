// The check of a library result code: every call to the controller ends in
// one, and the check traces it and says what it was. What a failure writes
// into the result document is decided by the run (run/call_report.h).
#ifndef VELKARO_PLC_RESULT_CHECK_H_
#define VELKARO_PLC_RESULT_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/trace_log.h"

namespace velkaro {

// What a call to the controller ended in: the library's result code and,
// for a failure, the error entry that reports it.
struct CallResult {
  std::int32_t code = 0;
  std::string error_entry = {};
};

// Checks the result code of a library call named by `what`. Code 0 traces
// "SPS <what>: OK" and answers {0, ""}. Any other code traces the failure
// and answers the code with its error entry, "<what>: SPS <library text>"
// with `what` trimmed. Negative codes read "SPS Library Error (-1)",
// positive ones "SPS " and the library's text.
CallResult CheckResult(TraceLog& trace, std::int32_t code,
                       std::string_view what);

// Whether the library result `code` is the controller's own refusal of the
// request, as a CPU answers for a list it does not have ("object does not
// exist", "information function unavailable") or keeps protected, rather
// than a failure of the connection or an answer that could not be read.
bool RefusedByController(std::int32_t code);

}  // namespace velkaro

#endif  // VELKARO_PLC_RESULT_CHECK_H_
