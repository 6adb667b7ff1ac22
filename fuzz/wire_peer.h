// A controller in memory behind the socket calls of the Snap7 client: the
// fuzz target wire_fuzz links the library with the linker's --wrap for every
// socket call it makes on POSIX (socket, setsockopt, getsockopt, fcntl,
// connect, select, poll, ioctl, recv, send, shutdown, close, getsockname,
// getpeername) and for its clock (SysGetTick, SysSleep, DeltaTime). Calls
// on the one socket the client opens are served here; calls on any other
// descriptor go to the system.
//
// Time passes only in the client's waits: a wait for the socket that nothing
// can end moves the clock on by its whole time-out, a SysSleep by its
// milliseconds. A loop that does not wait therefore shows as a loop, not as a
// slow input, and every call counts against a bound.
#ifndef VELKARO_FUZZ_WIRE_PEER_H_
#define VELKARO_FUZZ_WIRE_PEER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::fuzz {

// Piece of an answer: its bytes arrive `gap_ms` after the piece before them
// (the first piece of an answer: right after the request).
struct AnswerPiece {
  std::string_view bytes;
  std::uint32_t gap_ms = 0;
};
using Answer = std::vector<AnswerPiece>;

// What the peer does once every answer has been sent.
enum class PeerEnd {
  kSilent,      // never sends again
  kClose,       // closes the connection at the next request
  kRepeatLast,  // answers every further request with the last answer
  kEchoLast,    // the same, with the reference of each request in it
};

// How the client's connect goes, for the first connection (later ones
// connect at once).
enum class ConnectWay {
  kAtOnce,          // connect() succeeds
  kInProgress,      // EINPROGRESS, then select reports it done
  kRefused,         // connect() fails with ECONNREFUSED
  kNeverCompletes,  // EINPROGRESS, and select never reports it done
};

struct PeerScript {
  std::vector<Answer> answers;  // the n-th request gets the n-th answer
  PeerEnd end = PeerEnd::kSilent;
  ConnectWay connect = ConnectWay::kAtOnce;
  std::uint32_t clock_start = 0;  // SysGetTick at the start
};

// The peer of one input. At most one exists at a time; while it exists, the
// wrapped calls reach it. Its checks end the process with "property broken"
// (Require): a wait without an end that nothing can end, a blocking recv with
// nothing to come, more calls than any finite exchange needs, a second socket
// while one is open.
class WirePeer {
 public:
  explicit WirePeer(PeerScript script);
  ~WirePeer();
  WirePeer(const WirePeer&) = delete;
  WirePeer& operator=(const WirePeer&) = delete;

  // Bytes the client has taken with recv on its current connection (the
  // last socket it opened), in order.
  const std::string& Consumed() const { return consumed_; }
  // Bytes the client has sent on its current connection, in order.
  const std::string& Sent() const { return sent_; }
  // Requests (send calls) so far, over all connections.
  std::size_t Requests() const { return requests_; }
  // True while the client holds a socket it has not closed.
  bool SocketOpen() const { return socket_open_; }
  // Sockets the client has opened.
  int Connections() const { return connections_; }
  // The tick counter now (milliseconds, wrapping at 2^32), without counting
  // a call.
  std::uint32_t Now() const { return now_; }

  // The handlers of the wrapped calls on the client's socket.
  int Socket();
  int SetFlags(int command, long value);
  int Connect();
  int SocketError(int* error);
  int Select(bool want_read, bool want_write, bool* readable, bool* writable,
             long timeout_ms);
  int Poll(short events, short* revents, int timeout_ms);
  int BytesWaiting();
  long Receive(void* into, std::size_t size, int flags);
  long Send(const void* from, std::size_t size);
  int Shutdown();
  int Close();
  std::uint32_t Tick();
  void Sleep(std::uint32_t ms);

 private:
  // Counts one call, and breaks the property when there are too many.
  void Count();
  // Lets `ms` pass, delivering the pieces that fall due.
  void Pass(std::uint32_t ms);
  // Delivers every piece whose time has come.
  void DeliverDue();
  // Readable: data waits, or the peer has closed.
  bool Readable() const { return !inbox_.empty() || closed_by_peer_; }
  // Milliseconds until the next piece is due; false when none is pending.
  bool NextDue(std::uint32_t& in_ms) const;

  PeerScript script_;
  std::size_t next_answer_ = 0;
  const Answer* last_answer_ = nullptr;
  // Pieces of the answer being sent that have not arrived yet.
  std::vector<AnswerPiece> pending_;
  std::uint32_t pending_since_ = 0;  // tick of the last delivery
  std::string inbox_;                // arrived, not yet taken
  std::string consumed_;
  std::string sent_;
  std::string echoed_;  // the first piece of a kEchoLast answer
  std::uint32_t now_ = 0;
  std::size_t requests_ = 0;
  std::size_t calls_ = 0;
  int connections_ = 0;
  int file_flags_ = 0;
  bool socket_open_ = false;
  bool connecting_ = false;
  bool never_connects_ = false;
  bool closed_by_peer_ = false;
};

}  // namespace velkaro::fuzz

#endif  // VELKARO_FUZZ_WIRE_PEER_H_
