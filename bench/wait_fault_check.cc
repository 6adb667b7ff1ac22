// wait_fault_check: runs the client calls of a measurement against loopback
// peers that fail in the ways a controller or a network can, and prints the
// result code and the time of the call that met the fault, one case a line:
//
//   <case> <TAB> <result codes> <TAB> <milliseconds>
//
// Built once with the patched and once with the unpatched Snap7, the two
// outputs must name the same codes and about the same times: the patch may
// change how the client waits, never what a wait ends with or when it gives
// up. bench/run.sh compares them, on Linux. It listens on 127.0.0.1 only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "plc/snap7_api.h"

extern "C" {
int VELKARO_S7API Cli_SetParam(S7Object client, int param_number, void* value);
S7Object VELKARO_S7API Srv_Create();
void VELKARO_S7API Srv_Destroy(S7Object& server);
int VELKARO_S7API Srv_SetParam(S7Object server, int param_number, void* value);
int VELKARO_S7API Srv_StartTo(S7Object server, const char* address);
int VELKARO_S7API Srv_Stop(S7Object server);
}

namespace {

constexpr int kNoSocket = -1;

constexpr int kParamLocalPort = 1;   // p_u16_LocalPort of the library
constexpr int kParamRemotePort = 2;  // p_u16_RemotePort of the library
constexpr const char* kLoopback = "127.0.0.1";
constexpr int kSzlBufferSize = 4096;
// The peer acts this long after the request came, so that the client is
// surely inside its wait for the answer (and not before it).
constexpr auto kFaultDelay = std::chrono::milliseconds(100);
constexpr int kPeerPatienceMs = 10000;

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                            start)
          .count());
}

// A TCP socket on 127.0.0.1 with a port of the system's choice; kNoSocket
// on failure.
int ListenOnLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == kNoSocket) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback port on which nothing listens any more.
std::uint16_t FreePort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd != kNoSocket) close(fd);
  return port;
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = POLLIN;
  return poll(&entry, 1, timeout_ms) > 0;
}

int Receive(int fd, unsigned char* data, std::size_t size) {
  return static_cast<int>(recv(fd, data, size, 0));
}

bool ReadExactly(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    if (!WaitReadable(fd, kPeerPatienceMs)) return false;
    const int got = Receive(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads one RFC 1006 frame (4-byte header with the total length, then the
// rest).
bool ReadFrame(int fd) {
  std::array<unsigned char, 4096> frame{};
  if (!ReadExactly(fd, frame.data(), 4)) return false;
  const std::size_t length = (std::size_t{frame[2]} << 8) | frame[3];
  if (length < 4 || length > frame.size()) return false;
  return ReadExactly(fd, frame.data() + 4, length - 4);
}

bool SendAll(int fd, const unsigned char* data, std::size_t size) {
  return static_cast<std::size_t>(send(fd, data, size, MSG_NOSIGNAL)) == size;
}

enum class Stage {
  kConnectRequest,  // the ISO connection request
  kNegotiate,       // the S7 PDU negotiation that follows the confirm
};

enum class Fault {
  kSilent,   // says nothing more
  kClose,    // closes the connection in order
  kReset,    // resets the connection
  kPartial,  // sends the header of an answer and 2 of its other bytes
};

// Serves one connection on its own thread: answers up to `stage`, then reads
// the request of that stage and, a moment later, commits `fault`. It keeps
// the connection until the client closes it.
class ScriptedPeer {
 public:
  ScriptedPeer(Stage stage, Fault fault) : stage_(stage), fault_(fault) {
    listener_ = ListenOnLoopback(port_);
    if (listener_ != kNoSocket) thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ != kNoSocket) close(listener_);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void Serve() {
    if (!WaitReadable(listener_, kPeerPatienceMs)) return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd == kNoSocket) return;
    if (Act(fd)) {
      // Until the client gives up and closes its side.
      unsigned char sink[512];
      while (WaitReadable(fd, kPeerPatienceMs) &&
             Receive(fd, sink, sizeof(sink)) > 0) {
      }
      close(fd);
    }
  }

  // Answers false when it closed `fd` itself.
  bool Act(int fd) {
    // Connection confirm: RFC 1006 header, COTP CC with references, class 0.
    static constexpr unsigned char kConfirm[] = {
        0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00};
    // The first bytes of an S7 answer of 27 bytes: header, COTP data.
    static constexpr unsigned char kAnswerStart[] = {0x03, 0x00, 0x00,
                                                     0x1B, 0x02, 0xF0};
    if (!ReadFrame(fd)) return true;
    if (stage_ == Stage::kNegotiate) {
      if (!SendAll(fd, kConfirm, sizeof(kConfirm)) || !ReadFrame(fd)) {
        return true;
      }
    }
    std::this_thread::sleep_for(kFaultDelay);
    switch (fault_) {
      case Fault::kSilent:
        return true;
      case Fault::kClose:
        close(fd);
        return false;
      case Fault::kReset: {
        linger abort{};
        abort.l_onoff = 1;
        abort.l_linger = 0;
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        close(fd);
        return false;
      }
      case Fault::kPartial:
        if (stage_ == Stage::kNegotiate) {
          SendAll(fd, kAnswerStart, sizeof(kAnswerStart));
        } else {
          SendAll(fd, kConfirm, 6);
        }
        return true;
    }
    return true;
  }

  Stage stage_;
  Fault fault_;
  std::uint16_t port_ = 0;
  int listener_ = kNoSocket;
  std::thread thread_;
};

struct Outcome {
  std::string codes;
  long milliseconds = 0;
};

std::string Code(const char* call, int result) {
  char text[48];
  std::snprintf(text, sizeof(text), "%s=0x%08X", call,
                static_cast<unsigned>(result));
  return text;
}

S7Object ClientFor(std::uint16_t port) {
  S7Object client = Cli_Create();
  Cli_SetParam(client, kParamRemotePort, &port);
  Cli_SetConnectionType(client, 1);
  return client;
}

Outcome ConnectTo(std::uint16_t port) {
  S7Object client = ClientFor(port);
  const Clock::time_point start = Clock::now();
  const int result = Cli_ConnectTo(client, kLoopback, 0, 2);
  Outcome outcome{Code("connect", result), MillisecondsSince(start)};
  Cli_Disconnect(client);
  Cli_Destroy(client);
  return outcome;
}

Outcome AgainstScriptedPeer(Stage stage, Fault fault) {
  ScriptedPeer peer(stage, fault);
  if (peer.port() == 0) return {"no listener", 0};
  return ConnectTo(peer.port());
}

// Snap7's own server on a free loopback port.
class Server {
 public:
  Server() : server_(Srv_Create()), port_(FreePort()) {
    Srv_SetParam(server_, kParamLocalPort, &port_);
    started_ = Srv_StartTo(server_, kLoopback) == 0;
  }
  ~Server() {
    Srv_Stop(server_);
    Srv_Destroy(server_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool started() const { return started_; }
  std::uint16_t port() const { return port_; }
  void Stop() { Srv_Stop(server_); }

 private:
  S7Object server_;
  std::uint16_t port_;
  bool started_ = false;
};

// A whole measurement that works: its codes must match, its time may not
// (serving it is what the patch makes faster).
Outcome ServedMeasurement() {
  Server server;
  if (!server.started()) return {"no server", 0};
  S7Object client = ClientFor(server.port());
  const Clock::time_point start = Clock::now();
  Outcome outcome;
  outcome.codes = Code("connect", Cli_ConnectTo(client, kLoopback, 0, 2));
  std::tm clock{};
  outcome.codes += " " + Code("clock", Cli_GetPlcDateTime(client, clock));
  unsigned char buffer[kSzlBufferSize];
  int size = kSzlBufferSize;
  outcome.codes +=
      " " + Code("szl", Cli_ReadSZL(client, 0x0011, 1, buffer, size));
  outcome.milliseconds = MillisecondsSince(start);
  Cli_Disconnect(client);
  Cli_Destroy(client);
  return outcome;
}

// The controller went away between two requests of a measurement.
Outcome ServerGoneBeforeRead() {
  Server server;
  if (!server.started()) return {"no server", 0};
  S7Object client = ClientFor(server.port());
  Outcome outcome;
  outcome.codes = Code("connect", Cli_ConnectTo(client, kLoopback, 0, 2));
  server.Stop();
  std::this_thread::sleep_for(kFaultDelay);
  unsigned char buffer[kSzlBufferSize];
  int size = kSzlBufferSize;
  const Clock::time_point start = Clock::now();
  outcome.codes +=
      " " + Code("szl", Cli_ReadSZL(client, 0x0011, 1, buffer, size));
  outcome.milliseconds = MillisecondsSince(start);
  Cli_Disconnect(client);
  Cli_Destroy(client);
  return outcome;
}

struct Case {
  const char* name;
  Outcome (*run)();
  Outcome outcome;
};

template <Stage kStage, Fault kFault>
Outcome Scripted() {
  return AgainstScriptedPeer(kStage, kFault);
}

}  // namespace

int main() {
  std::vector<Case> cases = {
      {"refused", [] { return ConnectTo(FreePort()); }, {}},
      {"iso-request-silent",
       Scripted<Stage::kConnectRequest, Fault::kSilent>,
       {}},
      {"iso-request-close",
       Scripted<Stage::kConnectRequest, Fault::kClose>,
       {}},
      {"iso-request-reset",
       Scripted<Stage::kConnectRequest, Fault::kReset>,
       {}},
      {"iso-request-partial",
       Scripted<Stage::kConnectRequest, Fault::kPartial>,
       {}},
      {"negotiate-silent", Scripted<Stage::kNegotiate, Fault::kSilent>, {}},
      {"negotiate-close", Scripted<Stage::kNegotiate, Fault::kClose>, {}},
      {"negotiate-reset", Scripted<Stage::kNegotiate, Fault::kReset>, {}},
      {"negotiate-partial", Scripted<Stage::kNegotiate, Fault::kPartial>, {}},
      {"server-gone-before-read", ServerGoneBeforeRead, {}},
      {"served", ServedMeasurement, {}},
  };
  // The cases wait independently, so they run side by side: the whole check
  // takes about one receive time-out.
  std::vector<std::thread> threads;
  for (Case& c : cases) {
    threads.emplace_back([&c] { c.outcome = c.run(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Case& c : cases) {
    std::printf("%s\t%s\t%ld\n", c.name, c.outcome.codes.c_str(),
                c.outcome.milliseconds);
  }
  return 0;
}
