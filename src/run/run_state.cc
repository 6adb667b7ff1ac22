#include "run/run_state.h"

#include "common/text.h"

namespace velkaro {

bool IsScanMode(const RunState& state) {
  return Contains(state.parameter_line, "Scn=");
}

bool IsProfilerRun(const RunState& state) {
  return Contains(state.parameter_line, "Profiler.Prf");
}

}  // namespace velkaro
