// The trace: time-stamped diagnostic lines of a profiler run.
#ifndef VELKARO_REPORT_TRACE_LOG_H_
#define VELKARO_REPORT_TRACE_LOG_H_

#include <string_view>

#include "report/outputs.h"
#include "run/run_state.h"

namespace velkaro {

// While the trace switch is on and a trace file is open, writes one line:
// the local time "hh:mm:ss", one blank, `message` with each CR and LF
// written as a blank and every other byte unchanged, CR LF. Does nothing
// otherwise. A failing write throws std::system_error.
void WriteTrace(const RunState& state, Outputs& outputs,
                std::string_view message);

// Hands every trace line written so far on to the trace file, so that a run
// killed during a library call that blocks leaves them behind. Does nothing
// without a trace file; a failing write throws std::system_error.
void FlushTrace(Outputs& outputs);

}  // namespace velkaro

#endif  // VELKARO_REPORT_TRACE_LOG_H_
