#include "e2e/raw_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkaro_e2e {
namespace {

constexpr std::size_t kTpktHeader = 4;
constexpr std::size_t kDataHeader = 7;  // TPKT and ISO data header
constexpr std::uint8_t kIsoConnectionRequest = 0xE0;
constexpr std::uint8_t kIsoConnectionConfirm = 0xD0;
constexpr std::uint8_t kIsoData = 0xF0;
constexpr std::uint8_t kS7Id = 0x32;
constexpr std::uint8_t kS7Request = 0x01;
constexpr std::uint8_t kS7UserData = 0x07;
constexpr std::uint8_t kFunctionNegotiate = 0xF0;
constexpr std::uint8_t kFunctionRead = 0x04;
constexpr std::uint8_t kGroupSzl = 0x44;
constexpr std::uint8_t kGroupClock = 0x47;

std::uint8_t At(const std::string& bytes, std::size_t at) {
  return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
}

void PutWord(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value >> 8));
  bytes.push_back(static_cast<char>(value & 0xFF));
}

// The sequence number of the S7 request, as its two bytes.
std::string Sequence(const std::string& request) {
  return request.size() >= kDataHeader + 6 ? request.substr(kDataHeader + 4, 2)
                                           : std::string(2, '\0');
}

// A user-data answer: header, the parameters of a last or not last part,
// and `data`.
std::string UserDataAnswer(const std::string& request, std::uint8_t group,
                           bool more, std::string_view data) {
  std::string payload;
  payload.push_back(static_cast<char>(kS7Id));
  payload.push_back(static_cast<char>(kS7UserData));
  PutWord(payload, 0);
  payload += Sequence(request);
  PutWord(payload, 12);  // parameters
  PutWord(payload, static_cast<std::uint16_t>(data.size()));
  // Parameters: head, length 8, answer of `group`, sub-function, sequence,
  // data unit and "last part" byte, error word.
  const std::uint8_t subfunction = At(request, kDataHeader + 10 + 6);
  const char parameters[] = {0x00,
                             0x01,
                             0x12,
                             0x08,
                             0x12,
                             static_cast<char>(0x80 | (group & 0x0F)),
                             static_cast<char>(subfunction),
                             0x01,
                             0x00,
                             static_cast<char>(more ? 0x01 : 0x00),
                             0x00,
                             0x00};
  payload.append(parameters, sizeof parameters);
  payload.append(data);
  return DataPacket(payload);
}

}  // namespace

bool PeerConnection::WaitReadable() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

bool PeerConnection::ReadExactly(std::size_t count, std::string& into) {
  while (count > 0) {
    if (!WaitReadable()) return false;
    char buffer[4096];
    const ssize_t got =
        recv(fd_, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> PeerConnection::ReadPacket() {
  std::string packet;
  if (!ReadExactly(kTpktHeader, packet)) return std::nullopt;
  const std::size_t length = At(packet, 2) * 256u + At(packet, 3);
  if (length > kTpktHeader && !ReadExactly(length - kTpktHeader, packet)) {
    return std::nullopt;
  }
  return packet;
}

bool PeerConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void PeerConnection::DrainUntilClosed() {
  std::string dropped;
  while (ReadExactly(1, dropped)) dropped.clear();
}

bool PeerConnection::Pause(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  pollfd stop{stop_fd_, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    const int ready = poll(&stop, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0) return false;
  }
}

RawPeer::~RawPeer() { Stop(); }

std::string RawPeer::Start(const std::string& address, PeerScript script) {
  script_ = std::move(script);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(102);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    return "'" + address + "' is no IPv4 address";
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&where),
           sizeof where) != 0 ||
      listen(listen_fd_, 4) != 0) {
    const std::string why = std::strerror(errno);
    close(listen_fd_);
    listen_fd_ = -1;
    return "the raw peer cannot listen on " + address + ":102: " + why;
  }
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    return std::string("pipe: ") + std::strerror(errno);
  }
  thread_ = std::thread([this] { Serve(); });
  return "";
}

void RawPeer::Serve() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    PeerConnection connection(fd, stop_pipe_[0]);
    script_(connection, ++connections_);
    close(fd);
  }
}

void RawPeer::Stop() {
  if (thread_.joinable()) {
    const char stop = 's';
    if (write(stop_pipe_[1], &stop, 1) != 1) {
      // The pipe is ours and empty: a write cannot fail short of a bug.
      std::abort();
    }
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &stop_pipe_[0], &stop_pipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

RequestKind KindOf(const std::string& request) {
  if (At(request, 5) == kIsoConnectionRequest) return RequestKind::kConnection;
  if (At(request, 5) != kIsoData || At(request, kDataHeader) != kS7Id) {
    return RequestKind::kOther;
  }
  const std::uint8_t type = At(request, kDataHeader + 1);
  if (type == kS7Request &&
      At(request, kDataHeader + 10) == kFunctionNegotiate) {
    return RequestKind::kNegotiation;
  }
  if (type == kS7Request && At(request, kDataHeader + 10) == kFunctionRead) {
    return RequestKind::kRead;
  }
  if (type != kS7UserData) return RequestKind::kOther;
  // User data: parameters after the 10 bytes of the header.
  const std::size_t parameters = kDataHeader + 10;
  const std::uint8_t group = At(request, parameters + 5);
  if (group == kGroupClock) return RequestKind::kClock;
  if (group == kGroupSzl) {
    return At(request, parameters + 3) == 0x04 ? RequestKind::kSzlFirst
                                               : RequestKind::kSzlNext;
  }
  return RequestKind::kOther;
}

std::uint16_t RequestedSzlId(const std::string& request) {
  constexpr std::size_t kAt = kDataHeader + 10 + 8 + 4;
  return static_cast<std::uint16_t>(At(request, kAt) * 256 +
                                    At(request, kAt + 1));
}

std::uint16_t RequestedSzlIndex(const std::string& request) {
  constexpr std::size_t kAt = kDataHeader + 10 + 8 + 6;
  return static_cast<std::uint16_t>(At(request, kAt) * 256 +
                                    At(request, kAt + 1));
}

std::string DataPacket(std::string_view payload, bool last) {
  std::string packet{"\x03\x00", 2};
  PutWord(packet, static_cast<std::uint16_t>(payload.size() + kDataHeader));
  packet += std::string("\x02\xF0", 2);
  packet.push_back(static_cast<char>(last ? 0x80 : 0x00));
  packet.append(payload);
  return packet;
}

std::vector<std::string> IsoFragments(const std::string& packet,
                                      const std::vector<std::size_t>& sizes) {
  std::string_view rest = std::string_view(packet).substr(kDataHeader);
  std::vector<std::string> fragments;
  for (std::size_t size : sizes) {
    fragments.push_back(DataPacket(rest.substr(0, size), false));
    rest.remove_prefix(size < rest.size() ? size : rest.size());
  }
  fragments.push_back(DataPacket(rest));
  return fragments;
}

std::string WithParameterLength(const std::string& answer, std::size_t length) {
  constexpr std::size_t kParameters = kDataHeader + 10;
  constexpr std::size_t kSent = 12;
  if (answer.size() < kParameters + kSent) return answer;
  std::string parameters = answer.substr(kParameters, kSent);
  parameters.resize(length, '\0');
  std::string payload = answer.substr(kDataHeader, 10) + parameters +
                        answer.substr(kParameters + kSent);
  payload[6] = static_cast<char>(length >> 8);
  payload[7] = static_cast<char>(length & 0xFF);
  return DataPacket(payload);
}

std::string WithParameterError(std::string answer, std::uint16_t error) {
  constexpr std::size_t kErrorWord = kDataHeader + 10 + 10;
  if (answer.size() >= kErrorWord + 2) {
    answer[kErrorWord] = static_cast<char>(error >> 8);
    answer[kErrorWord + 1] = static_cast<char>(error & 0xFF);
  }
  return answer;
}

std::vector<ReadRequestItem> ReadRequestItems(const std::string& request) {
  // Parameters after the 10 bytes of the header: function, count, then
  // items of 12 bytes (12 0A 10, word length, amount, data block, area,
  // address of 3 bytes).
  constexpr std::size_t kItems = kDataHeader + 10 + 2;
  std::vector<ReadRequestItem> items;
  const std::size_t count = At(request, kDataHeader + 11);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kItems + 12 * i;
    if (request.size() < at + 12) break;
    items.push_back(ReadRequestItem{
        .word_length = At(request, at + 3),
        .amount = static_cast<std::uint16_t>(At(request, at + 4) * 256 +
                                             At(request, at + 5)),
        .db_number = static_cast<std::uint16_t>(At(request, at + 6) * 256 +
                                                At(request, at + 7)),
        .area = At(request, at + 8),
        .address = static_cast<std::uint32_t>(At(request, at + 9) << 16 |
                                              At(request, at + 10) << 8 |
                                              At(request, at + 11))});
  }
  return items;
}

std::string ReadAnswerItem(std::uint8_t code, std::uint8_t transport,
                           std::uint16_t length, std::string_view data) {
  std::string item{static_cast<char>(code), static_cast<char>(transport)};
  PutWord(item, length);
  return item.append(data);
}

std::string ReadAnswer(const std::string& request, std::uint8_t count,
                       const std::string& items) {
  std::string payload{"\x32\x03\x00\x00", 4};
  payload += Sequence(request);
  PutWord(payload, 2);  // parameters
  PutWord(payload, static_cast<std::uint16_t>(items.size()));
  PutWord(payload, 0);  // error
  payload.push_back(static_cast<char>(kFunctionRead));
  payload.push_back(static_cast<char>(count));
  return DataPacket(payload + items);
}

std::string ReadAnswerItems(const std::string& request,
                            std::string_view memory) {
  const auto byte_at = [memory](std::size_t at) {
    return at < memory.size() ? memory[at] : '\0';
  };
  const std::vector<ReadRequestItem> items = ReadRequestItems(request);
  std::string answer;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ReadRequestItem& item = items[i];
    std::string data;
    std::uint8_t transport = 0x04;
    std::uint16_t length = 0;
    if (item.word_length == 0x01) {
      const bool set = (byte_at(item.address / 8) >> (item.address % 8)) & 1;
      data.push_back(set ? '\x01' : '\x00');
      transport = 0x03;
      length = 1;
    } else if (item.word_length == 0x1C || item.word_length == 0x1D) {
      for (std::size_t b = 0; b < 2u * item.amount; ++b) {
        data.push_back(byte_at(2 * item.address + b));
      }
      transport = 0x09;
      length = static_cast<std::uint16_t>(data.size());
    } else {
      for (std::size_t b = 0; b < item.amount; ++b) {
        data.push_back(byte_at(item.address / 8 + b));
      }
      length = static_cast<std::uint16_t>(8 * data.size());
    }
    answer += ReadAnswerItem(0xFF, transport, length, data);
    if (data.size() % 2 != 0 && i + 1 < items.size()) answer.push_back('\0');
  }
  return answer;
}

std::string ConnectionConfirm(const std::string& request) {
  std::string confirm = request;
  if (confirm.size() > 5) confirm[5] = static_cast<char>(kIsoConnectionConfirm);
  return confirm;
}

std::string NegotiationAnswer(const std::string& request,
                              std::uint16_t pdu_length) {
  return NegotiationAnswer(request, pdu_length, 8, "");
}

std::string NegotiationAnswer(const std::string& request,
                              std::uint16_t pdu_length,
                              std::uint16_t parameter_length,
                              std::string_view tail) {
  std::string payload{"\x32\x03\x00\x00", 4};
  payload += Sequence(request);
  PutWord(payload, parameter_length);
  PutWord(payload, 0);  // data
  PutWord(payload, 0);  // error
  payload += std::string("\xF0\x00\x00\x01\x00\x01", 6);
  PutWord(payload, pdu_length);
  payload.append(tail);
  return DataPacket(payload);
}

std::string ClockAnswer(const std::string& request) {
  return ClockAnswer(request, 10, 10);
}

std::string ClockAnswer(const std::string& request, std::uint16_t length,
                        std::size_t sent) {
  // Reserved, then year (BCD), month, day, hour, minute, second,
  // milliseconds and day of the week.
  const std::string_view clock{"\x00\x19\x24\x05\x17\x10\x20\x30\x00\x06", 10};
  std::string data{"\xFF\x09", 2};
  PutWord(data, length);
  data.append(clock.substr(0, sent));
  return UserDataAnswer(request, kGroupClock, false, data);
}

std::string SzlAnswer(const std::string& request, std::uint8_t return_code,
                      std::uint16_t data_length, bool more,
                      std::string_view records) {
  std::string data;
  data.push_back(static_cast<char>(return_code));
  data.push_back(0x09);
  PutWord(data, data_length);
  if (KindOf(request) == RequestKind::kSzlFirst) {
    PutWord(data, RequestedSzlId(request));
    PutWord(data, RequestedSzlIndex(request));
  }
  data.append(records);
  return UserDataAnswer(request, kGroupSzl, more, data);
}

std::string SzlAnswer(const std::string& request, std::string_view records) {
  return SzlAnswer(request, 0xFF,
                   static_cast<std::uint16_t>(records.size() + 4), false,
                   records);
}

void ServeS7(PeerConnection& connection, const S7Script& script) {
  const Answerer good_connection = [](const std::string& request) {
    return PeerReply{ConnectionConfirm(request)};
  };
  const Answerer good_negotiation = [](const std::string& request) {
    return PeerReply{NegotiationAnswer(request, 480)};
  };
  const Answerer good_clock = [](const std::string& request) {
    return PeerReply{ClockAnswer(request)};
  };
  const Answerer good_szl = [](const std::string& request) {
    return PeerReply{SzlAnswer(request, kSzlRecords)};
  };
  while (const std::optional<std::string> request = connection.ReadPacket()) {
    const Answerer* answerer = nullptr;
    switch (KindOf(*request)) {
      case RequestKind::kConnection:
        answerer = script.connection ? &script.connection : &good_connection;
        break;
      case RequestKind::kNegotiation:
        answerer = script.negotiation ? &script.negotiation : &good_negotiation;
        break;
      case RequestKind::kClock:
        answerer = script.clock ? &script.clock : &good_clock;
        break;
      case RequestKind::kSzlFirst:
      case RequestKind::kSzlNext:
        answerer = script.szl ? &script.szl : &good_szl;
        break;
      case RequestKind::kRead:
        answerer = script.read ? &script.read : nullptr;
        break;
      case RequestKind::kOther:
        break;
    }
    if (answerer == nullptr) {
      // Nothing velkaro sends, or a read the script leaves unanswered:
      // stay silent, as a controller would.
      connection.DrainUntilClosed();
      return;
    }
    const PeerReply reply = (*answerer)(*request);
    if (!reply.bytes.empty() && !connection.Send(reply.bytes)) return;
    for (const std::string& piece : reply.later) {
      if (!connection.Pause(reply.gap) || !connection.Send(piece)) return;
    }
    if (reply.then == PeerReply::Then::kClose) return;
    if (reply.then == PeerReply::Then::kSilent) {
      connection.DrainUntilClosed();
      return;
    }
  }
}

}  // namespace velkaro_e2e
