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
#include "run/parameter_line.h"

namespace velkaro {

struct RunState {
  // A run that writes its document to `out` in `flavour`, and stamps its
  // trace lines with the time of `clock`.
  RunState(TextOutput& out, OutputFlavour flavour, const Clock& clock)
      : document{out, {.output_flavour = flavour}}, trace{clock} {}

  ResultDocument document;
  TraceLog trace;
  std::string base_directory;
  ParameterLine line;
  std::string profile_path;
  ProfileValues profile;
  double controller_clock = 0;
  SzlRequest szl_request;
};

}  // namespace velkaro

#endif  // VELKARO_RUN_RUN_STATE_H_
