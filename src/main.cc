// velkaro: one measurement of one S7 or LOGO! controller per process.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/system_host.h"
#include "run/run_sequence.h"

namespace {

int ReportUnhandled(const char* kind, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "velkaro: %s: %s\n", kind, message);
  std::fflush(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  velkaro::PrepareProcessOutput();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  velkaro::SystemClock clock;
  velkaro::SystemSleeper sleeper;
  velkaro::SystemStopwatch stopwatch;
  velkaro::StandardOutput out;
  velkaro::SystemFiles files;
  velkaro::RunHost host{out,
                        clock,
                        sleeper,
                        stopwatch,
                        files,
                        velkaro::CreateTraceFile,
                        velkaro::kPathSeparator};
  try {
    return velkaro::RunMeasurement(
        arguments, velkaro::CurrentDirectory(),
        velkaro::FlavourFromProgramName(argc > 0 ? argv[0] : ""), host);
  } catch (const std::invalid_argument& error) {
    return ReportUnhandled("conversion error", error.what());
  } catch (const std::system_error& error) {
    return ReportUnhandled("input/output error", error.what());
  } catch (const std::exception& error) {
    return ReportUnhandled("error", error.what());
  }
}
