#include "e2e/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/metrics_expectation.h"

namespace velkaro_e2e {
namespace {

constexpr int kCapNetBindService = 10;  // from <linux/capability.h>
constexpr int kExitCannotStart = 127;
constexpr int kWrapperTimeScale = 4;

using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// After fork: only async-signal-safe calls until exec.
[[noreturn]] void FailInChild(const char* what, const char* path) {
  const int error = errno;
  char digits[16];
  int at = sizeof digits - 1;
  digits[at] = '\0';
  int value = error;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  WriteAll(2, "e2e: ");
  WriteAll(2, what);
  WriteAll(2, " ");
  WriteAll(2, path);
  WriteAll(2, " failed, errno ");
  WriteAll(2, digits + at);
  WriteAll(2, "\n");
  _exit(kExitCannotStart);
}

[[noreturn]] void ExecChild(char* const* argv, const ChildOptions& options,
                            int null_fd, int out_fd, int err_fd) {
  if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
    _exit(kExitCannotStart);
  }
  if (!options.stdout_path.empty()) {
    const int file = open(options.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0 || dup2(file, 1) < 0) {
      FailInChild("opening for standard output", options.stdout_path.c_str());
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  if (!options.working_directory.empty() &&
      chdir(options.working_directory.c_str()) != 0) {
    FailInChild("chdir to", options.working_directory.c_str());
  }
  if (options.drop_net_bind_service &&
      prctl(PR_CAPBSET_DROP, kCapNetBindService, 0, 0, 0) != 0) {
    FailInChild("dropping CAP_NET_BIND_SERVICE for", argv[0]);
  }
  for (const int stream : options.closed_streams) close(stream);
  execv(argv[0], argv);
  FailInChild("exec", argv[0]);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& plain_argv,
                           const ChildOptions& options) {
  wrapped_ = !plain_argv.empty() && IsVelkaroProgram(plain_argv[0]) &&
             !WrapperWords().empty();
  const std::vector<std::string> argv =
      wrapped_ ? Wrapped(plain_argv) : plain_argv;
  // A velkaro-openmetrics started through another program (a host wrapper)
  // is checked by the case that reads the file it writes.
  metrics_document_ =
      !plain_argv.empty() && plain_argv[0].ends_with("/velkaro-openmetrics") &&
      (plain_argv.size() < 2 || !plain_argv[1].starts_with("--"));
  for (const std::string& word : plain_argv) command_ += " " + word;
  std::vector<char*> raw_argv;
  for (const std::string& argument : argv) {
    raw_argv.push_back(const_cast<char*>(argument.c_str()));
  }
  raw_argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    err_ = "e2e: pipe failed: " + std::string(std::strerror(errno)) + "\n";
    return;
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (options.close_stdout_early) CloseIfOpen(out_pipe[0]);

  start_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    ExecChild(raw_argv.data(), options, null_fd, out_pipe[1], err_pipe[1]);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(null_fd);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (pid_ < 0) {
    err_ = "e2e: fork failed: " + std::string(std::strerror(errno)) + "\n";
    CloseIfOpen(out_fd_);
    CloseIfOpen(err_fd_);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseIfOpen(out_fd_);
  CloseIfOpen(err_fd_);
}

void ChildProcess::ReadAvailable(Milliseconds wait) {
  pollfd fds[2];
  nfds_t count = 0;
  for (int fd : {out_fd_, err_fd_}) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  }
  if (count == 0) return;
  const int ready = poll(fds, count, static_cast<int>(wait.count()));
  if (ready <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    const bool is_out = fds[i].fd == out_fd_;
    if (got <= 0) {
      CloseIfOpen(is_out ? out_fd_ : err_fd_);
      continue;
    }
    (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    const double now =
        std::chrono::duration<double>(Clock::now() - start_).count();
    last_output_seconds_ = now;
    if (is_out) {
      if (first_out_seconds_ < 0) first_out_seconds_ = now;
      last_out_seconds_ = now;
    }
  }
}

bool ChildProcess::WaitForOutput(std::string_view text, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout * (wrapped_ ? TimeScale() : 1);
  while (out_.find(text) == std::string::npos) {
    const auto now = Clock::now();
    if (!StreamsOpen() || now >= deadline) return false;
    ReadAvailable(std::chrono::duration_cast<Milliseconds>(deadline - now));
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

ChildResult ChildProcess::Finish(Milliseconds timeout) {
  ChildResult result;
  const auto deadline = Clock::now() + timeout * (wrapped_ ? TimeScale() : 1);
  while (StreamsOpen() && Clock::now() < deadline) {
    ReadAvailable(
        std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()) +
        Milliseconds(1));
  }
  int status = 0;
  rusage usage{};
  bool reaped_child = false;
  while (pid_ > 0) {
    const pid_t reaped = wait4(pid_, &status, WNOHANG, &usage);
    if (reaped == pid_) {
      reaped_child = true;
      break;
    }
    if (reaped < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid_, SIGKILL);
      reaped_child = wait4(pid_, &status, 0, &usage) == pid_;
      break;
    }
    std::this_thread::sleep_for(Milliseconds(2));
  }
  if (reaped_child) result.max_rss_kib = usage.ru_maxrss;
  result.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  if (pid_ > 0) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  pid_ = -1;
  CloseIfOpen(out_fd_);
  CloseIfOpen(err_fd_);
  result.out = out_;
  result.err = err_;
  result.first_out_seconds = first_out_seconds_;
  result.last_out_seconds = last_out_seconds_;
  result.last_output_seconds = last_output_seconds_;
  if (metrics_document_ && result.exit_code == 0) {
    velkaro::ExpectValidExposition(result.out,
                                   "velkaro-openmetrics run:" + command_);
  }
  return result;
}

ChildResult RunChild(const std::vector<std::string>& argv,
                     const ChildOptions& options, Milliseconds timeout) {
  ChildProcess child(argv, options);
  return child.Finish(timeout);
}

std::vector<std::string> WrapperWords() {
  const char* wrapper = std::getenv("VELKARO_E2E_WRAPPER");
  std::vector<std::string> words;
  std::istringstream split(wrapper == nullptr ? "" : wrapper);
  for (std::string word; split >> word;) words.push_back(word);
  if (words.empty() || words[0].find('/') != std::string::npos) return words;
  const char* path = std::getenv("PATH");
  std::istringstream directories(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate =
        (directory.empty() ? "." : directory) + "/" + words[0];
    if (access(candidate.c_str(), X_OK) == 0) {
      words[0] = candidate;
      break;
    }
  }
  return words;
}

bool IsVelkaroProgram(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name == "velkaro" || name == "velkaro-statistic" ||
         name == "velkaro-context" || name == "velkaro-plugin" ||
         name == "velkaro-openmetrics" || name == "velkaro-json";
}

int TimeScale() { return WrapperWords().empty() ? 1 : kWrapperTimeScale; }

std::vector<std::string> Wrapped(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped = WrapperWords();
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

namespace {

// Who can hold an address of this process' loopback: the case itself when
// own_network gave it a namespace of its own, anything on the machine else.
std::string AddressHolder() {
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      test == nullptr
          ? std::string("this process")
          : std::string(test->test_suite_name()) + "." + test->name();
  const char* own = std::getenv("VELKARO_E2E_OWN_NETWORK");
  if (own != nullptr && std::string(own) == "1") {
    return ", and only by " + name +
           " itself, which runs in a network namespace of its own: it "
           "started a second server on that address";
  }
  return " by another program on this loopback interface: " + name +
         " runs without a network namespace of its own (ctest gives each "
         "case one through own_network)";
}

}  // namespace

std::string Port102Problem(const std::string& address) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(102);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    return "'" + address + "' is no IPv4 address";
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  // As the simulator does: a connection of an earlier case in TIME_WAIT does
  // not count, a server that listens there does.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const auto* socket_address = reinterpret_cast<const sockaddr*>(&where);
  int result = bind(fd, socket_address, sizeof where);
  int error = errno;
  if (result == 0) {
    // Binding works on a loopback interface that is down; connecting not.
    listen(fd, 1);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    result = connect(client, socket_address, sizeof where);
    error = errno;
    close(client);
  }
  close(fd);
  if (result == 0) return "";
  switch (error) {
    case EACCES:
      return "binding port 102 needs root or CAP_NET_BIND_SERVICE (uid " +
             std::to_string(getuid()) +
             "), and velkaro always connects to port 102. Run the tests as "
             "root, or as a normal user in a network namespace of their own: "
             "unshare --user --map-root-user --net sh -c "
             "'ip link set lo up && ctest --test-dir <build dir>'";
    case EADDRNOTAVAIL:
    case ENETUNREACH:
      return "address " + address +
             " is not available: the loopback interface is down (in a fresh "
             "network namespace run 'ip link set lo up' first)";
    case EADDRINUSE:
      return address + ":102 is already in use" + AddressHolder();
    default:
      return "cannot listen on and connect to " + address +
             ":102: " + std::strerror(error);
  }
}

std::string DescribeEnd(const ChildResult& result) {
  if (result.timed_out) return "timed out and was killed";
  if (result.signal != 0) {
    return "was killed by signal " + std::to_string(result.signal) + " (" +
           strsignal(result.signal) + ")";
  }
  return "exited with " + std::to_string(result.exit_code);
}

}  // namespace velkaro_e2e
