// The run-wide state: one process is one run, and every item here exists
// once, lives for the whole run and is passed by reference to the operations
// that read or set it.
#ifndef VELKARO_RUN_RUN_STATE_H_
#define VELKARO_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "profile/profile.h"
#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {

// SZL ID, index of a single read and scan count (the highest scanned index).
struct SzlRequest {
  std::int32_t szl_id = 0;
  std::int32_t index = 0;
  std::int32_t scan_count = 0;
};

struct RunState {
  // A run that writes its document to `out` in `flavour`, and stamps its
  // trace lines with the time of `clock`.
  RunState(TextOutput& out, OutputFlavour flavour, const Clock& clock)
      : document{out, {.output_flavour = flavour}}, trace{clock} {}

  ResultDocument document;
  TraceLog trace;
  std::string base_directory;
  std::string parameter_line;
  std::string profile_path;
  ProfileValues profile;
  double controller_clock = 0;
  SzlRequest szl_request;
};

// True when the parameter line contains "Scn=" anywhere (exact case).
bool IsScanMode(const RunState& state);

// True when the parameter line contains "Profiler.Prf" anywhere (exact case).
bool IsProfilerRun(const RunState& state);

}  // namespace velkaro

#endif  // VELKARO_RUN_RUN_STATE_H_
