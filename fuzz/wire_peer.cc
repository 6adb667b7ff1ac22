#include "wire_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "fuzz_support.h"

namespace velkaro::fuzz {
namespace {

// The descriptor the client gets for its socket. Below FD_SETSIZE, and far
// above what the fuzzer and the sanitizers open.
constexpr int kPeerFd = 900;

// A finite exchange needs far fewer: connecting twice, the clock and two SZL
// reads of at most 614 parts each, with the library waiting out its
// time-outs in 1 ms steps (the library as released) a few times.
constexpr std::size_t kMaxRequests = 2000;
constexpr std::size_t kMaxCalls = 400000;

WirePeer* active_peer = nullptr;

// The peer, when `fd` is the client's socket of the peer of this input.
WirePeer* PeerOf(int fd) { return fd == kPeerFd ? active_peer : nullptr; }

long TimeoutMs(const timeval* timeout) {
  if (timeout == nullptr) return -1;
  return timeout->tv_sec * 1000 + timeout->tv_usec / 1000;
}

void FillAddress(sockaddr* address, socklen_t* length) {
  if (address == nullptr || length == nullptr) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(102);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::memcpy(address, &local, std::min<std::size_t>(*length, sizeof local));
  *length = sizeof local;
}

}  // namespace

WirePeer::WirePeer(PeerScript script)
    : script_(std::move(script)), now_(script_.clock_start) {
  Require(active_peer == nullptr, "two wire peers at a time");
  active_peer = this;
}

WirePeer::~WirePeer() { active_peer = nullptr; }

void WirePeer::Count() {
  Require(++calls_ <= kMaxCalls,
          "endless loop: the client makes calls without end");
}

bool WirePeer::NextDue(std::uint32_t& in_ms) const {
  if (pending_.empty()) return false;
  const std::uint32_t waited = now_ - pending_since_;
  in_ms =
      pending_.front().gap_ms > waited ? pending_.front().gap_ms - waited : 0;
  return true;
}

void WirePeer::DeliverDue() {
  std::uint32_t in_ms = 0;
  while (NextDue(in_ms) && in_ms == 0) {
    pending_since_ += pending_.front().gap_ms;
    inbox_.append(pending_.front().bytes);
    pending_.erase(pending_.begin());
  }
  if (pending_.empty() && script_.end == PeerEnd::kClose &&
      next_answer_ >= script_.answers.size()) {
    closed_by_peer_ = true;
  }
}

void WirePeer::Pass(std::uint32_t ms) {
  now_ += ms;
  DeliverDue();
}

int WirePeer::Socket() {
  Count();
  Require(!socket_open_, "the client opens a socket while it holds one");
  socket_open_ = true;
  ++connections_;
  inbox_.clear();
  consumed_.clear();
  sent_.clear();
  pending_.clear();
  closed_by_peer_ = false;
  connecting_ = false;
  never_connects_ = false;
  file_flags_ = O_RDWR;
  return kPeerFd;
}

int WirePeer::SetFlags(int command, long value) {
  Count();
  if (command == F_GETFL) return file_flags_;
  if (command == F_SETFL) file_flags_ = static_cast<int>(value);
  return 0;
}

int WirePeer::Connect() {
  Count();
  const ConnectWay way =
      connections_ == 1 ? script_.connect : ConnectWay::kAtOnce;
  switch (way) {
    case ConnectWay::kAtOnce:
      return 0;
    case ConnectWay::kRefused:
      errno = ECONNREFUSED;
      return -1;
    case ConnectWay::kNeverCompletes:
      never_connects_ = true;
      [[fallthrough]];
    case ConnectWay::kInProgress:
      connecting_ = true;
      errno = EINPROGRESS;
      return -1;
  }
  return 0;
}

int WirePeer::SocketError(int* error) {
  Count();
  *error = 0;
  connecting_ = false;
  return 0;
}

int WirePeer::Select(bool want_read, bool want_write, bool* readable,
                     bool* writable, long timeout_ms) {
  Count();
  DeliverDue();
  long left = timeout_ms;
  for (;;) {
    *readable = want_read && Readable();
    *writable = want_write && !never_connects_;
    if (*readable || *writable)
      return (*readable ? 1 : 0) + (*writable ? 1 : 0);
    std::uint32_t due = 0;
    if (NextDue(due) && (left < 0 || due <= left)) {
      Pass(due);
      if (left >= 0) left -= due;
      continue;
    }
    Require(left >= 0,
            "a wait without a time-out on a socket that nothing will wake");
    Pass(static_cast<std::uint32_t>(left));
    return 0;
  }
}

int WirePeer::Poll(short events, short* revents, int timeout_ms) {
  bool readable = false;
  bool writable = false;
  const int ready = Select((events & POLLIN) != 0, (events & POLLOUT) != 0,
                           &readable, &writable, timeout_ms);
  // The end of the stream is reported where the client asks for it, as
  // Linux does.
  const bool hung_up = (events & POLLRDHUP) != 0 && closed_by_peer_;
  *revents =
      static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0) |
                         (hung_up ? POLLRDHUP : 0));
  return ready > 0 || hung_up ? 1 : 0;
}

int WirePeer::BytesWaiting() {
  Count();
  DeliverDue();
  return static_cast<int>(inbox_.size());
}

long WirePeer::Receive(void* into, std::size_t size, int flags) {
  Count();
  DeliverDue();
  while (inbox_.empty() && !closed_by_peer_) {
    if ((file_flags_ & O_NONBLOCK) != 0 || (flags & MSG_DONTWAIT) != 0) {
      errno = EAGAIN;
      return -1;
    }
    std::uint32_t due = 0;
    Require(NextDue(due),
            "a blocking recv waits for ever: nothing waits and nothing is to "
            "come");
    Pass(due);
  }
  const std::size_t taken = std::min(size, inbox_.size());
  std::memcpy(into, inbox_.data(), taken);
  if ((flags & MSG_PEEK) == 0) {
    consumed_.append(inbox_, 0, taken);
    inbox_.erase(0, taken);
  }
  return static_cast<long>(taken);
}

long WirePeer::Send(const void* from, std::size_t size) {
  Count();
  const std::size_t request = sent_.size();
  sent_.append(static_cast<const char*>(from), size);
  Require(++requests_ <= kMaxRequests,
          "endless loop: the client keeps sending requests");
  // Pieces still on their way went out before this request came.
  for (const AnswerPiece& piece : pending_) inbox_.append(piece.bytes);
  pending_.clear();
  const Answer* answer = nullptr;
  bool repeated = false;
  if (next_answer_ < script_.answers.size()) {
    answer = &script_.answers[next_answer_++];
    last_answer_ = answer;
  } else if (script_.end == PeerEnd::kRepeatLast ||
             script_.end == PeerEnd::kEchoLast) {
    answer = last_answer_;
    repeated = true;
  }
  if (answer != nullptr && !closed_by_peer_) {
    pending_ = *answer;
    pending_since_ = now_;
    // An S7 answer in the first piece (TPKT and ISO header of 7 bytes, then
    // 0x32) gets the reference of an S7 request (bytes 4-5 after them).
    constexpr std::size_t kReference = 7 + 4;
    if (repeated && script_.end == PeerEnd::kEchoLast && !pending_.empty() &&
        pending_.front().bytes.size() >= kReference + 2 &&
        pending_.front().bytes[7] == 0x32 &&
        sent_.size() >= request + kReference + 2 &&
        sent_[request + 7] == 0x32) {
      echoed_ = std::string(pending_.front().bytes);
      echoed_.replace(kReference, 2, sent_, request + kReference, 2);
      pending_.front().bytes = echoed_;
    }
  }
  DeliverDue();
  return static_cast<long>(size);
}

int WirePeer::Shutdown() {
  Count();
  return 0;
}

int WirePeer::Close() {
  Count();
  socket_open_ = false;
  return 0;
}

std::uint32_t WirePeer::Tick() {
  Count();
  return now_;
}

void WirePeer::Sleep(std::uint32_t ms) {
  Count();
  Pass(ms);
}

}  // namespace velkaro::fuzz

// ---- The wrapped calls (-Wl,--wrap=NAME sends the library's calls of NAME
// to __wrap_NAME; __real_NAME is the system's).

using velkaro::fuzz::FillAddress;
using velkaro::fuzz::PeerOf;
using velkaro::fuzz::TimeoutMs;

extern "C" {

int __real_socket(int domain, int type, int protocol);
int __real_setsockopt(int fd, int level, int name, const void* value,
                      socklen_t length);
int __real_getsockopt(int fd, int level, int name, void* value,
                      socklen_t* length);
int __real_fcntl(int fd, int command, ...);
int __real_connect(int fd, const sockaddr* address, socklen_t length);
int __real_select(int count, fd_set* read, fd_set* write, fd_set* except,
                  timeval* timeout);
int __real_poll(pollfd* fds, nfds_t count, int timeout);
int __real_ioctl(int fd, unsigned long request, ...);
ssize_t __real_recv(int fd, void* into, size_t size, int flags);
ssize_t __real_send(int fd, const void* from, size_t size, int flags);
int __real_shutdown(int fd, int how);
int __real_close(int fd);
int __real_getsockname(int fd, sockaddr* address, socklen_t* length);
int __real_getpeername(int fd, sockaddr* address, socklen_t* length);
// SysGetTick(), SysSleep(longword) and DeltaTime(longword&) of the library.
std::uint32_t __real__Z10SysGetTickv();
void __real__Z8SysSleepj(std::uint32_t ms);
std::uint32_t __real__Z9DeltaTimeRj(std::uint32_t& elapsed);

int __wrap_socket(int domain, int type, int protocol) {
  if (velkaro::fuzz::active_peer == nullptr || domain != AF_INET ||
      (type & SOCK_STREAM) == 0) {
    return __real_socket(domain, type, protocol);
  }
  return velkaro::fuzz::active_peer->Socket();
}

int __wrap_setsockopt(int fd, int level, int name, const void* value,
                      socklen_t length) {
  if (PeerOf(fd) == nullptr) {
    return __real_setsockopt(fd, level, name, value, length);
  }
  return 0;
}

int __wrap_getsockopt(int fd, int level, int name, void* value,
                      socklen_t* length) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_getsockopt(fd, level, name, value, length);
  if (level == SOL_SOCKET && name == SO_ERROR && value != nullptr &&
      length != nullptr && *length >= sizeof(int)) {
    int error = 0;
    peer->SocketError(&error);
    std::memcpy(value, &error, sizeof error);
    *length = sizeof error;
    return 0;
  }
  errno = ENOPROTOOPT;
  return -1;
}

int __wrap_fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_fcntl(fd, command, argument);
  return peer->SetFlags(command, static_cast<long>(argument));
}

int __wrap_connect(int fd, const sockaddr* address, socklen_t length) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_connect(fd, address, length);
  return peer->Connect();
}

int __wrap_select(int count, fd_set* read, fd_set* write, fd_set* except,
                  timeval* timeout) {
  constexpr int kFd = velkaro::fuzz::kPeerFd;
  velkaro::fuzz::WirePeer* peer = PeerOf(kFd);
  const bool ours = peer != nullptr && count > kFd &&
                    ((read != nullptr && FD_ISSET(kFd, read)) ||
                     (write != nullptr && FD_ISSET(kFd, write)));
  if (!ours) return __real_select(count, read, write, except, timeout);
  const bool want_read = read != nullptr && FD_ISSET(kFd, read);
  const bool want_write = write != nullptr && FD_ISSET(kFd, write);
  bool readable = false;
  bool writable = false;
  const int ready = peer->Select(want_read, want_write, &readable, &writable,
                                 TimeoutMs(timeout));
  if (read != nullptr) FD_ZERO(read);
  if (write != nullptr) FD_ZERO(write);
  if (except != nullptr) FD_ZERO(except);
  if (readable) FD_SET(kFd, read);
  if (writable) FD_SET(kFd, write);
  return ready;
}

int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
  velkaro::fuzz::WirePeer* peer = count == 1 ? PeerOf(fds[0].fd) : nullptr;
  if (peer == nullptr) return __real_poll(fds, count, timeout);
  return peer->Poll(fds[0].events, &fds[0].revents, timeout);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_ioctl(fd, request, argument);
  if (request != FIONREAD) {
    errno = EINVAL;
    return -1;
  }
  // The system writes an int, whatever the type the caller gave.
  const int waiting = peer->BytesWaiting();
  std::memcpy(argument, &waiting, sizeof waiting);
  return 0;
}

ssize_t __wrap_recv(int fd, void* into, size_t size, int flags) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_recv(fd, into, size, flags);
  return peer->Receive(into, size, flags);
}

ssize_t __wrap_send(int fd, const void* from, size_t size, int flags) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_send(fd, from, size, flags);
  return peer->Send(from, size);
}

int __wrap_shutdown(int fd, int how) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_shutdown(fd, how);
  return peer->Shutdown();
}

int __wrap_close(int fd) {
  velkaro::fuzz::WirePeer* peer = PeerOf(fd);
  if (peer == nullptr) return __real_close(fd);
  return peer->Close();
}

int __wrap_getsockname(int fd, sockaddr* address, socklen_t* length) {
  if (PeerOf(fd) == nullptr) return __real_getsockname(fd, address, length);
  FillAddress(address, length);
  return 0;
}

int __wrap_getpeername(int fd, sockaddr* address, socklen_t* length) {
  if (PeerOf(fd) == nullptr) return __real_getpeername(fd, address, length);
  FillAddress(address, length);
  return 0;
}

std::uint32_t __wrap__Z10SysGetTickv() {
  if (velkaro::fuzz::active_peer == nullptr) return __real__Z10SysGetTickv();
  return velkaro::fuzz::active_peer->Tick();
}

void __wrap__Z8SysSleepj(std::uint32_t ms) {
  if (velkaro::fuzz::active_peer == nullptr) return __real__Z8SysSleepj(ms);
  velkaro::fuzz::active_peer->Sleep(ms);
}

// As the library's: the time since `elapsed`, restarting it when the tick
// counter has wrapped since.
std::uint32_t __wrap__Z9DeltaTimeRj(std::uint32_t& elapsed) {
  if (velkaro::fuzz::active_peer == nullptr) {
    return __real__Z9DeltaTimeRj(elapsed);
  }
  const std::uint32_t now = velkaro::fuzz::active_peer->Tick();
  if (now < elapsed) elapsed = 0;
  return now - elapsed;
}

}  // extern "C"
