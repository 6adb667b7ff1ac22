// One measurement, from the command line to the end of the result document.
#ifndef VELKARO_RUN_RUN_SEQUENCE_H_
#define VELKARO_RUN_RUN_SEQUENCE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/outputs.h"
#include "common/seams.h"
#include "report/result_document.h"

namespace velkaro {

// The pause at the end of a run that is no profiler run, in the flavours
// that make it (see ClosingPause).
inline constexpr int kClosingPauseMs = 1000;

// What a run needs from the platform: main hands it the real parts of
// src/host, tests hand it stand-ins.
struct RunHost {
  TextOutput& out;     // standard output
  const Clock& clock;  // the local time that stamps the trace lines
  Sleeper& sleeper;
  const Stopwatch& stopwatch;  // measures the run against its time limit
  Files& files;                // the profile and the check that it is there
  // Creates or empties the trace file for writing; null when it cannot.
  std::function<std::unique_ptr<TextOutput>(const std::string& path)>
      create_trace_file;
  char path_separator;  // between the base directory and a file name
  // Standard error: the one line that says why a run could not start, in
  // the flavours whose document has no room for it.
  TextOutput& err;
};

// The output flavour of a program file name: the program name of a
// flavour's row ("velkaro-statistic", "velkaro-context", "velkaro-plugin";
// directory and ".exe" ignored, any case) selects it, every other name the
// prtg flavour.
OutputFlavour FlavourFromProgramName(std::string_view program_path);

// Whether runs in `flavour` end with the closing pause of kClosingPauseMs
// (a profiler run never does), as its row says: all but the plugin flavour.
bool ClosingPause(OutputFlavour flavour);

// The exit code of a run that a conversion or input/output error ended
// early, as the flavour's row says: 3 (UNKNOWN) in the plugin flavour, 0 in
// the openmetrics and json flavours (whose documents say what ended it), 1
// in the others.
int EscapedErrorExitCode(OutputFlavour flavour);

// The exit code of a run whose document standard output could not take, as
// the flavour's row says: 3 in the plugin flavour, 1 in the others.
int UnwrittenExitCode(OutputFlavour flavour);

// Notes in `document` what a collecting flavour labels its document with:
// the profile word and the request word of `arguments` (the first argument
// and the request word of their parameter line), and `stopwatch` with its
// reading `started_ms` at the start of the run.
void NoteRunStart(DocumentState& document,
                  const std::vector<std::string>& arguments,
                  const Stopwatch& stopwatch, std::int64_t started_ms);

// Performs one run with `arguments` (argument 1 first) in `base_directory`.
// "--help" (or "-h") or "--version" as the only argument writes a usage
// text or the program's name and version instead and returns 0 (see
// usage.h); "--check PROFILE" as the only arguments checks that profile
// instead and returns what CheckProfile returns; "--check" alone is a usage
// error (UsageError), reported as an escaped error is (the plugin flavour's
// UNKNOWN line, otherwise one line on `host.err`) with EscapedErrorExitCode.
// A run that cannot start (no arguments, Error 1006 or 1007) writes its
// document and says why (UsageHint, WhyRunCannotStart) where the flavour
// says it (WriteFatalErrorSaying): in the plugin flavour's line, otherwise
// in one line on `host.err`.
// The run ends within the time limit that the profile sets (50 s when it
// sets none, counted from the call): a library call that is still waiting
// then fails, the run reports it like any failed call, and a scan makes no
// further read. Returns the exit code of an orderly end: 0, and in the
// plugin flavour the document's plugin state (0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN). A conversion error throws std::invalid_argument and a failing
// read or write std::system_error; what was written before stays written.
int RunMeasurement(const std::vector<std::string>& arguments,
                   const std::string& base_directory, OutputFlavour flavour,
                   RunHost& host);

}  // namespace velkaro

#endif  // VELKARO_RUN_RUN_SEQUENCE_H_
