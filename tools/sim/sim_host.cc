#include "sim/sim_host.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h, which it must not pull in first.
#include <windows.h>

#include <atomic>
#else
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#endif

namespace velkaro_sim {

bool IsDottedIpv4(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

#ifdef _WIN32

namespace {

// A console control handler runs on a thread of its own and can only reach
// the waiting main thread through state of the process.
HANDLE stop_event = nullptr;
std::atomic<const char*> stop_name{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      stop_name = "Ctrl+C";
      break;
    case CTRL_BREAK_EVENT:
      stop_name = "Ctrl+Break";
      break;
    default:
      return FALSE;
  }
  SetEvent(stop_event);
  return TRUE;
}

}  // namespace

void HoldStopRequests() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

const char* WaitForStopRequest() {
  WaitForSingleObject(stop_event, INFINITE);
  return stop_name.load();
}

std::string ListenErrorText(int code, const std::string& where,
                            std::uint16_t /*port*/) {
  switch (code) {
    case WSAEACCES:
      return "permission denied: cannot listen on " + where +
             " (the system reserves the port, or another program holds it"
             " for itself)";
    case WSAEADDRINUSE:
      return "cannot listen on " + where +
             ": address already in use (another server listens there)";
    case WSAEADDRNOTAVAIL:
      return "cannot listen on " + where +
             ": the address is not assigned to any interface of this host";
    default:
      return "cannot listen on " + where + ": socket error " +
             std::to_string(code);
  }
}

#else

namespace {

constexpr int kFirstUnprivilegedPort = 1024;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void HoldStopRequests() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

const char* WaitForStopRequest() {
  const sigset_t signals = StopSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  return received == SIGINT ? "SIGINT" : "SIGTERM";
}

std::string ListenErrorText(int code, const std::string& where,
                            std::uint16_t port) {
  switch (code) {
    case EACCES:
      if (port < kFirstUnprivilegedPort) {
        return "permission denied: port " + std::to_string(port) +
               " needs root or CAP_NET_BIND_SERVICE; try --port " +
               std::to_string(port + 10000) +
               " (velkaro itself always connects to port 102: to test it as"
               " a normal user, run both inside a network namespace, e.g."
               " 'unshare --user --map-root-user --net' with"
               " 'ip link set lo up')";
      }
      return "permission denied: cannot listen on " + where;
    case EADDRINUSE:
      return "cannot listen on " + where +
             ": address already in use (another server listens there)";
    case EADDRNOTAVAIL:
      return "cannot listen on " + where +
             ": the address is not assigned to any interface of this host (in"
             " a fresh network namespace, run 'ip link set lo up' first)";
    default:
      return "cannot listen on " + where + ": " + std::strerror(code) +
             " (error " + std::to_string(code) + ")";
  }
}

#endif

}  // namespace velkaro_sim
