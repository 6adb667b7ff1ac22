// The run-wide state: one process is one run, and every item here exists
// once, lives for the whole run and is passed by reference to the operations
// that read or set it. What a single step of the run uses (the profile's
// path, the controller clock, the SZL request, the SZL buffer) is that
// step's own.
#ifndef VELKARO_RUN_RUN_STATE_H_
#define VELKARO_RUN_RUN_STATE_H_

#include "common/trace_log.h"
#include "profile/profile.h"
#include "report/result_document.h"
#include "run/parameter_line.h"

namespace velkaro {

struct RunState {
  // A run that writes its document to `out` in `flavour`, and stamps its
  // trace lines with the time of `clock`.
  RunState(TextOutput& out, OutputFlavour flavour, const Clock& clock)
      : document{out, {.output_flavour = flavour}}, trace{clock} {}

  ResultDocument document;  // standard output and what was written to it
  TraceLog trace;           // the trace file, once a profiler run has one
  ParameterLine line;       // read once the profile is known to be there
  ProfileValues profile;
};

}  // namespace velkaro

#endif  // VELKARO_RUN_RUN_STATE_H_
