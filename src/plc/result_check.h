#ifndef VELKARO_PLC_RESULT_CHECK_H_
#define VELKARO_PLC_RESULT_CHECK_H_

#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace velkaro {

// Checks the result code of a library call named by `what`. Code 0 traces
// "SPS <what>: OK" and answers true. Any other code traces the failure and,
// outside scan mode, writes an error entry to the result document (which
// sets the error-reported flag); the answer is false. Negative codes read
// "SPS Library Error (-1)", positive ones "SPS " and the library's text.
bool CheckResult(RunState& state, std::int32_t code, std::string_view what);

}  // namespace velkaro

#endif  // VELKARO_PLC_RESULT_CHECK_H_
