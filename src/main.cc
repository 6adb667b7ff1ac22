// velkaro: one measurement of one S7 or LOGO! controller per process.
#include <cerrno>
#include <cstdint>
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

// Reports a conversion or input/output error that ended the run early: in
// the document where the flavour's document carries it (the plugin's status
// line, the openmetrics document, labelled with the words of `arguments` and
// the time since `started_ms`), otherwise, or when standard output refuses
// that document, in one line on standard error. Returns the exit code.
int ReportUnhandled(velkaro::TextOutput& out, velkaro::OutputFlavour flavour,
                    const std::vector<std::string>& arguments,
                    const velkaro::Stopwatch& stopwatch,
                    std::int64_t started_ms, const char* kind,
                    const char* message) {
  velkaro::ResultDocument document{out, {.output_flavour = flavour}};
  velkaro::NoteRunStart(document.state, arguments, stopwatch, started_ms);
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
    return velkaro::UnwrittenExitCode(flavour);
  }
  return velkaro::EscapedErrorExitCode(flavour);
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_open = velkaro::PrepareProcessOutput();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  velkaro::SystemClock clock;
  velkaro::SystemSleeper sleeper;
  velkaro::SystemStopwatch stopwatch;
  const std::int64_t started_ms = stopwatch.ElapsedMs();
  velkaro::StandardOutput out;
  velkaro::StandardError err;
  const velkaro::OutputFlavour flavour =
      velkaro::FlavourFromProgramName(argc > 0 ? argv[0] : "");
  velkaro::SystemFiles files;
  velkaro::RunHost host{out,
                        clock,
                        sleeper,
                        stopwatch,
                        files,
                        velkaro::CreateTraceFile,
                        velkaro::kPathSeparator,
                        err};
  if (!output_open) {
    // Nothing is measured for a document that cannot be written; the null
    // device that holds the stream's number must not take the report.
    std::fprintf(stderr, "velkaro: input/output error: %s\n",
                 std::system_error(EBADF, std::generic_category(),
                                   "cannot write to standard output")
                     .what());
    std::fflush(stderr);
    return velkaro::UnwrittenExitCode(flavour);
  }
  try {
    return velkaro::RunMeasurement(arguments, velkaro::CurrentDirectory(),
                                   flavour, host);
  } catch (const std::invalid_argument& error) {
    return ReportUnhandled(out, flavour, arguments, stopwatch, started_ms,
                           "conversion error", error.what());
  } catch (const std::system_error& error) {
    return ReportUnhandled(out, flavour, arguments, stopwatch, started_ms,
                           "input/output error", error.what());
  } catch (const std::exception& error) {
    return ReportUnhandled(out, flavour, arguments, stopwatch, started_ms,
                           "error", error.what());
  }
}
