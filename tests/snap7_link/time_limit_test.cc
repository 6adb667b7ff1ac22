// The deadline of our patched Snap7 client (parameter 100, p_i32_TimeLimit)
// over the C API, against listeners on 127.0.0.1 that never answer: one
// that takes connections and stays silent, and one whose full accept queue
// makes the system drop every further SYN. Each wait that the deadline cuts
// short must fail as its own time-out would, and every wait after the
// deadline at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "plc/snap7_api.h"

namespace velkaro {
namespace {

constexpr int kTimeLimit = 100;  // p_i32_TimeLimit
constexpr int kRemotePort = 2;   // p_u16_RemotePort
constexpr int kRecvTimeout = 5;  // p_i32_RecvTimeout
constexpr int kPingTimeout = 3;  // p_i32_PingTimeout: the connect's

// A listener on 127.0.0.1 at a free port that never accepts. The system
// completes connections for it until its accept queue is full; `full`
// fills the queue with one connection of its own at once.
class Listener {
 public:
  explicit Listener(bool full) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        listen(fd_, full ? 0 : 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
      return;
    }
    port_ = ntohs(where.sin_port);
    if (full) {
      filler_ = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(filler_, reinterpret_cast<sockaddr*>(&where), size) != 0) {
        port_ = 0;
      }
    }
  }
  ~Listener() {
    if (filler_ >= 0) close(filler_);
    if (fd_ >= 0) close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // 0 when the listener could not be set up.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// A client of the library for the listener at `port`.
class Client {
 public:
  explicit Client(std::uint16_t port) : handle_(Cli_Create()) {
    std::uint16_t value = port;
    Cli_SetParam(handle_, kRemotePort, &value);
  }
  ~Client() { Cli_Destroy(handle_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int Set(int number, std::int32_t value) {
    return Cli_SetParam(handle_, number, &value);
  }
  // Connects to rack 0, slot 2, and says how long that took in seconds.
  int Connect(double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const int result = Cli_ConnectTo(handle_, "127.0.0.1", 0, 2);
    seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    return result;
  }

 private:
  S7Object handle_;
};

constexpr double kSlack = 0.25;  // seconds, for a loaded machine

// A peer that takes the connection and never confirms it: the client waits
// for the answer. The deadline (300 ms) ends that wait with the error of
// the receive time-out, which a client with a receive time-out of 300 ms
// and no deadline gets too; the next connect fails at once with the error
// of the connect time-out.
TEST(TimeLimit, EndsTheWaitForAnAnswer) {
  Listener silent(false);
  Listener dropping(true);
  ASSERT_NE(silent.port(), 0);
  ASSERT_NE(dropping.port(), 0);
  double seconds = 0;

  Client timed_out(silent.port());
  ASSERT_EQ(timed_out.Set(kRecvTimeout, 300), 0);
  const int receive_timeout = timed_out.Connect(seconds);
  Client unreachable(dropping.port());
  const int connect_timeout = unreachable.Connect(seconds);
  ASSERT_NE(receive_timeout, 0);
  ASSERT_NE(connect_timeout, 0);

  Client client(silent.port());
  ASSERT_EQ(client.Set(kTimeLimit, 300), 0);
  EXPECT_EQ(client.Connect(seconds), receive_timeout);
  EXPECT_GT(seconds, 0.3 - 0.01);
  EXPECT_LT(seconds, 0.3 + kSlack);
  EXPECT_EQ(client.Connect(seconds), connect_timeout);
  EXPECT_LT(seconds, 0.05);
}

// Port of a host that drops SYNs: the deadline (200 ms) ends the connect's
// wait before its own time-out (750 ms), with that time-out's error.
TEST(TimeLimit, EndsTheConnect) {
  Listener dropping(true);
  ASSERT_NE(dropping.port(), 0);
  double seconds = 0;
  Client unreachable(dropping.port());
  const int connect_timeout = unreachable.Connect(seconds);
  EXPECT_GT(seconds, 0.75 - 0.01);
  ASSERT_NE(connect_timeout, 0);

  Client client(dropping.port());
  ASSERT_EQ(client.Set(kTimeLimit, 200), 0);
  EXPECT_EQ(client.Connect(seconds), connect_timeout);
  EXPECT_GT(seconds, 0.2 - 0.01);
  EXPECT_LT(seconds, 0.2 + kSlack);
}

// A negative value clears the deadline, here one that has passed: the
// connect waits its own time-out (400 ms) again, and the deadline was not
// the wait's end.
TEST(TimeLimit, NegativeValueClearsIt) {
  Listener dropping(true);
  ASSERT_NE(dropping.port(), 0);
  double seconds = 0;
  Client client(dropping.port());
  ASSERT_EQ(client.Set(kPingTimeout, 400), 0);
  ASSERT_EQ(client.Set(kTimeLimit, 0), 0);
  const int connect_timeout = client.Connect(seconds);
  EXPECT_LT(seconds, 0.05);

  ASSERT_EQ(client.Set(kTimeLimit, -1), 0);
  EXPECT_EQ(client.Connect(seconds), connect_timeout);
  EXPECT_GT(seconds, 0.4 - 0.01);
  EXPECT_LT(seconds, 0.4 + kSlack);
}

}  // namespace
}  // namespace velkaro
