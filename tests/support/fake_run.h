// A whole run of RunMeasurement over the scripted client API, with
// everything around it in memory: the profiles, standard output, a fixed
// clock, recorded pauses, a stopwatch on which time passes only in those
// pauses and in the scripted calls, and the trace file. One is made for each
// run (each row of a table of cases), so that nothing of an earlier run is
// left in it.
#ifndef VELKARO_TESTS_SUPPORT_FAKE_RUN_H_
#define VELKARO_TESTS_SUPPORT_FAKE_RUN_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/memory_files.h"
#include "support/test_outputs.h"

namespace velkaro {

// Checks a document of the openmetrics flavour that a run wrote, naming the
// run as `what`: the tests' definition (metrics_expectation.cc) adds a test
// failure for what ExpositionProblem or promtool finds, a fuzz target's ends
// the process.
void CheckMetricsDocument(const std::string& document, const std::string& what);

class FakeRun {
 public:
  // Starts the scripted library afresh on `script` (no calls, no clients);
  // the clock shows `now`.
  explicit FakeRun(const fake::Script& script = fake::CurrentScript(),
                   double now = LocalTime(2022, 1, 18, 14, 5, 9))
      : clock(now) {
    fake::Reset(script);
  }
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  // Makes `path` a profile of `lines`, each ending with CR LF.
  void WriteProfile(const std::string& path, const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    files.Add(path, text);
  }

  // Runs RunMeasurement with `arguments` in `base_directory`, writing the
  // document to `*document`. Returns what the run returns; what it throws
  // escapes. Every document of the openmetrics flavour that a run wrote to
  // `out` is checked (CheckMetricsDocument).
  int Run(const std::vector<std::string>& arguments,
          const std::string& base_directory, OutputFlavour flavour) {
    RunHost host{
        *document,
        clock,
        sleeper,
        stopwatch,
        files,
        [this](const std::string& path) -> std::unique_ptr<TextOutput> {
          trace_paths.push_back(path);
          if (create_trace_file) return create_trace_file(path);
          if (!trace_creatable) return nullptr;
          return std::make_unique<ForwardingOutput>(trace);
        },
        kPathSeparator,
        err};
    const int code = RunMeasurement(arguments, base_directory, flavour, host);
    const bool document_run =
        arguments.empty() || !arguments[0].starts_with("--");
    if (flavour == OutputFlavour::kOpenMetrics && document == &out &&
        document_run) {
      std::string what = "run";
      for (const std::string& argument : arguments) what += " " + argument;
      CheckMetricsDocument(out.str(), what);
    }
    return code;
  }

  // The lines of the trace kept in `trace`.
  Lines TraceLines() const { return SplitCrLf(trace.str()); }

  MemoryFiles files;
  StringOutput out;
  // Standard error of the run.
  StringOutput err;
  // Where the document goes: `out` unless the test points it elsewhere.
  TextOutput* document = &out;
  FixedClock clock;
  RecordingSleeper sleeper;
  FakeStopwatch stopwatch{sleeper};
  // The trace file of the run, kept after the run has closed it.
  CapturingOutput trace;
  // With false, the trace file cannot be created.
  bool trace_creatable = true;
  // When set, creates the trace file instead of `trace` and
  // `trace_creatable`: the real one, say.
  std::function<std::unique_ptr<TextOutput>(const std::string& path)>
      create_trace_file;
  // The path of every trace file the run tried to create, in order.
  Lines trace_paths;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_FAKE_RUN_H_
