// Starting the real programs for the end-to-end tests: one child process with
// its standard output and standard error captured, a time limit, and a kill
// when a test is done with it.
#ifndef VELKARO_TESTS_E2E_CHILD_PROCESS_H_
#define VELKARO_TESTS_E2E_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro_e2e {

using Milliseconds = std::chrono::milliseconds;

struct ChildOptions {
  // Working directory of the child; empty keeps the test's own.
  std::string working_directory;
  // Standard output is a pipe whose read end is already closed, so that the
  // child's first write to it fails.
  bool close_stdout_early = false;
  // Drops CAP_NET_BIND_SERVICE from the child's bounding set, so that even a
  // root child cannot bind a port below 1024.
  bool drop_net_bind_service = false;
  // When not empty, standard output is this file, opened for writing (e.g.
  // /dev/full), instead of a pipe; the result's `out` stays empty.
  std::string stdout_path;
  // Standard streams (0, 1, 2) closed in the child just before it starts,
  // as a shell's ">&-" closes them; what is closed is not captured.
  std::vector<int> closed_streams;
};

// How a child ended and what it wrote.
struct ChildResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 unless the child exited by itself
  int signal = 0;      // the signal that ended the child, 0 when it exited
  bool timed_out = false;
  // Wall times in seconds from the start: to the end of the child, and to the
  // first and the last chunk read from standard output and from either
  // stream (-1 when nothing came).
  double seconds = 0;
  double first_out_seconds = -1;
  double last_out_seconds = -1;
  double last_output_seconds = -1;
  // Peak resident set of the child in KiB (from wait4; -1 when unknown).
  // Taken from the kernel's high-water mark, which includes what the child
  // had mapped between fork and exec: a copy of this test process.
  long max_rss_kib = -1;

  // Seconds from the last output to the end of the child: a pause at the end
  // of a run shows here however slowly the child started.
  double SecondsAfterOutput() const {
    return seconds - (last_output_seconds < 0 ? 0 : last_output_seconds);
  }
};

// One running child. Standard input is /dev/null; the child starts with no
// blocked signals and the default action for every signal it does not set
// itself. The destructor kills (SIGKILL) and reaps a child still running.
// A velkaro program (see IsVelkaroProgram) runs behind the words of
// VELKARO_E2E_WRAPPER when that is set, with time limits TimeScale() times
// as long.
class ChildProcess {
 public:
  // Starts `argv[0]` (a path) with `argv`. A child that cannot be started
  // exits with code 127 and says why on its standard error.
  ChildProcess(const std::vector<std::string>& argv,
               const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the child's output until its standard output holds `text`; false
  // when the output ends or `timeout` passes first.
  bool WaitForOutput(std::string_view text, Milliseconds timeout);

  // Sends `signal` to a child that has not been reaped yet.
  void Signal(int signal);

  // Reads both streams to their end and waits for the child to exit; after
  // `timeout` the child is killed and the result says timed_out. The
  // document of a velkaro-openmetrics run that exited with 0 (not for
  // --help, --version or --check) is checked with ExpectValidExposition.
  ChildResult Finish(Milliseconds timeout);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is ready on the open streams, waiting at most `wait`.
  void ReadAvailable(Milliseconds wait);
  bool StreamsOpen() const { return out_fd_ >= 0 || err_fd_ >= 0; }

  pid_t pid_ = -1;
  bool wrapped_ = false;
  // The child writes an openmetrics document, which Finish checks.
  bool metrics_document_ = false;
  std::string command_;  // the words of the child, for a failure
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::chrono::steady_clock::time_point start_;
  double first_out_seconds_ = -1;
  double last_out_seconds_ = -1;
  double last_output_seconds_ = -1;
};

// The words of the environment variable VELKARO_E2E_WRAPPER, split at
// blanks (e.g. "valgrind --quiet --error-exitcode=99"); empty when it is not
// set. The first word is looked up in PATH unless it holds a "/".
std::vector<std::string> WrapperWords();

// True for a path whose file name is velkaro, velkaro-statistic,
// velkaro-context, velkaro-plugin, velkaro-openmetrics or velkaro-json, with
// or without ".exe": the programs that run behind the wrapper.
bool IsVelkaroProgram(const std::string& path);

// How many times longer a wrapped program may take: 1 without a wrapper.
int TimeScale();

// `argv` behind the wrapper's words when a wrapper is set (whatever
// argv[0] is), for a velkaro started through another program.
std::vector<std::string> Wrapped(const std::vector<std::string>& argv);

// Runs `argv` to its end (see ChildProcess::Finish).
ChildResult RunChild(const std::vector<std::string>& argv,
                     const ChildOptions& options, Milliseconds timeout);

// Empty when a server can listen on `address`:102 here and be reached there
// (a socket of its own is bound, connected to and closed again); otherwise
// why not (no privilege for port 102, loopback down, the address taken),
// worded so that a failing test tells how to fix its environment.
std::string Port102Problem(const std::string& address);

// "exited with 0", "killed by signal 9", "timed out" and so on.
std::string DescribeEnd(const ChildResult& result);

}  // namespace velkaro_e2e

#endif  // VELKARO_TESTS_E2E_CHILD_PROCESS_H_
