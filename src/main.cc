// velkaro: one measurement of one S7 or LOGO! controller per process.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/system_host.h"
#include "report/result_document.h"
#include "run/run_sequence.h"

namespace {

// Reports a conversion or input/output error that ended the run early: on
// the status line where the flavour's document carries it (the plugin
// flavour), otherwise, or when standard output refuses that line, in one
// line on standard error. Returns the exit code.
int ReportUnhandled(velkaro::TextOutput& out, velkaro::OutputFlavour flavour,
                    const char* kind, const char* message) {
  velkaro::ResultDocument document{out, {.output_flavour = flavour}};
  bool reported = false;
  try {
    reported = velkaro::WriteEscapedError(document,
                                          std::string(kind) + ": " + message);
  } catch (const std::system_error&) {
    // Standard output refuses the line too; standard error is left.
  }
  if (!reported) {
    std::fflush(stdout);
    std::fprintf(stderr, "velkaro: %s: %s\n", kind, message);
    std::fflush(stderr);
  }
  return velkaro::EscapedErrorExitCode(flavour, reported);
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_open = velkaro::PrepareProcessOutput();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  velkaro::SystemClock clock;
  velkaro::SystemSleeper sleeper;
  velkaro::SystemStopwatch stopwatch;
  velkaro::StandardOutput out;
  const velkaro::OutputFlavour flavour =
      velkaro::FlavourFromProgramName(argc > 0 ? argv[0] : "");
  velkaro::SystemFiles files;
  velkaro::RunHost host{out,
                        clock,
                        sleeper,
                        stopwatch,
                        files,
                        velkaro::CreateTraceFile,
                        velkaro::kPathSeparator};
  if (!output_open) {
    // Nothing is measured for a document that cannot be written; the null
    // device that holds the stream's number must not take the report.
    std::fprintf(stderr, "velkaro: input/output error: %s\n",
                 std::system_error(EBADF, std::generic_category(),
                                   "cannot write to standard output")
                     .what());
    std::fflush(stderr);
    return velkaro::EscapedErrorExitCode(flavour);
  }
  try {
    return velkaro::RunMeasurement(arguments, velkaro::CurrentDirectory(),
                                   flavour, host);
  } catch (const std::invalid_argument& error) {
    return ReportUnhandled(out, flavour, "conversion error", error.what());
  } catch (const std::system_error& error) {
    return ReportUnhandled(out, flavour, "input/output error", error.what());
  } catch (const std::exception& error) {
    return ReportUnhandled(out, flavour, "error", error.what());
  }
}
