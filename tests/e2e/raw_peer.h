// A controller of our own on loopback port 102 that speaks as much of the
// S7 protocol as a case wants, and then as little: it answers with scripted
// bytes, stays silent or hangs up, so that the cases can show what velkaro
// does with a peer that misbehaves on the wire.
#ifndef VELKARO_TESTS_E2E_RAW_PEER_H_
#define VELKARO_TESTS_E2E_RAW_PEER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkaro_e2e {

// One accepted connection, as the peer's script sees it. Every wait ends when
// the client closes the connection or the peer is stopped.
class PeerConnection {
 public:
  PeerConnection(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

  // The next packet of the client: the 4 bytes of its TPKT header and as many
  // more as the header announces. Nothing when the client closed the
  // connection or the peer stops first.
  std::optional<std::string> ReadPacket();
  // Writes all of `bytes`; false when the client is gone.
  bool Send(std::string_view bytes);
  // Reads and drops whatever comes until the client closes the connection
  // or the peer stops: a peer that accepted and never answers.
  void DrainUntilClosed();
  // Waits `pause`; false when the peer stops first.
  bool Pause(std::chrono::milliseconds pause);

 private:
  // Reads exactly `count` bytes into `into`; false at the end of the stream.
  bool ReadExactly(std::size_t count, std::string& into);
  // Waits until the connection has something to read; false when the peer
  // stops first.
  bool WaitReadable();

  int fd_;
  int stop_fd_;
};

// Runs for each connection, with its number (1 for the first). The
// connection is closed when the script returns.
using PeerScript = std::function<void(PeerConnection&, int connection)>;

// Listens on `address`:102 and serves one connection at a time with the
// script, on a thread of its own, until it is stopped or destroyed.
class RawPeer {
 public:
  RawPeer() = default;
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Empty when the peer listens, otherwise why it does not.
  std::string Start(const std::string& address, PeerScript script);
  // Ends the open connection and the thread; idempotent.
  void Stop();
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void Serve();

  PeerScript script_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> connections_{0};
};

// ---- Packets of the S7 protocol over ISO-on-TCP, as a controller sends
// them. `request` is always the client's packet that is being answered.

// Kinds of client packets that velkaro sends.
enum class RequestKind {
  kConnection,   // ISO connection request
  kNegotiation,  // S7 set-up: PDU length
  kClock,        // read the controller clock
  kSzlFirst,     // read an SZL: first part
  kSzlNext,      // read an SZL: the following parts
  kRead,         // read variables (process values)
  kOther,
};
RequestKind KindOf(const std::string& request);

// The SZL ID and index that a kSzlFirst request asks for.
std::uint16_t RequestedSzlId(const std::string& request);
std::uint16_t RequestedSzlIndex(const std::string& request);

// One item of a kRead request: its word length (0x01 bit, 0x02 byte, 0x1C
// counter, 0x1D timer), element count, data block, area and address (a bit
// address for bits and bytes, the number of a timer or counter).
struct ReadRequestItem {
  std::uint8_t word_length = 0;
  std::uint16_t amount = 0;
  std::uint16_t db_number = 0;
  std::uint8_t area = 0;
  std::uint32_t address = 0;
};
std::vector<ReadRequestItem> ReadRequestItems(const std::string& request);

// One item of a read answer: return code, transport size, length field
// (bits for transport size 0x04, bytes for 0x09), data, all as given.
std::string ReadAnswerItem(std::uint8_t code, std::uint8_t transport,
                           std::uint16_t length, std::string_view data);
// The answer to the kRead `request`: S7 header with the request's
// reference, function 4 with `count` items, then `items` as they are.
std::string ReadAnswer(const std::string& request, std::uint8_t count,
                       const std::string& items);
// The items of a well-formed answer to the kRead `request` from `memory`,
// the bytes of every area and data block from address 0 (a byte beyond it
// reads 0): a bit as transport size 0x03, bytes as 0x04 counted in bits,
// timers and counters as 0x09, a fill byte after odd data but the last.
std::string ReadAnswerItems(const std::string& request,
                            std::string_view memory);

// The connection confirmation for an ISO connection request.
std::string ConnectionConfirm(const std::string& request);
// The answer to the PDU negotiation, granting `pdu_length`.
std::string NegotiationAnswer(const std::string& request,
                              std::uint16_t pdu_length);
// The same with a header that gives the parameters `parameter_length`
// bytes (8 are sent), and `tail` after them.
std::string NegotiationAnswer(const std::string& request,
                              std::uint16_t pdu_length,
                              std::uint16_t parameter_length,
                              std::string_view tail);
// The controller clock 2024-05-17 10:20:30.
std::string ClockAnswer(const std::string& request);
// The same with `length` in the length field of the clock data, and only
// the first `sent` of its 10 bytes (reserved byte, year's high part, the
// year's BCD digits, month, ... day of the week) in the packet.
std::string ClockAnswer(const std::string& request, std::uint16_t length,
                        std::size_t sent);

// An SZL answer: `return_code` 0xFF for success; `data_length` the length
// field of the data part as sent (for a first part it counts the 4 bytes of
// SZL ID and index before `records`); `more` says that further parts
// follow; `records` the bytes after SZL ID and index (for a first part:
// record length, record count, records).
std::string SzlAnswer(const std::string& request, std::uint8_t return_code,
                      std::uint16_t data_length, bool more,
                      std::string_view records);
// A well-formed, complete first SZL answer with `records` (record length,
// count and the records) for the requested SZL ID and index.
std::string SzlAnswer(const std::string& request, std::string_view records);

// A TPKT packet with `payload` behind an ISO data header; `last` false
// makes it a fragment after which more of the data unit follows.
std::string DataPacket(std::string_view payload, bool last = true);

// `packet` (one whole data packet) as ISO fragments of the payload sizes
// given and a last one with the rest; only the last ends the data unit.
std::vector<std::string> IsoFragments(const std::string& packet,
                                      const std::vector<std::size_t>& sizes);

// A user-data answer (SZL part, clock) whose parameters are cut to, or
// padded with zero bytes to, `length` bytes instead of 12; its header says
// so.
std::string WithParameterLength(const std::string& answer, std::size_t length);
// A user-data answer with `error` in the error word of its parameters.
std::string WithParameterError(std::string answer, std::uint16_t error);

// What a step of an S7 session answers: bytes to send, and then whether the
// session goes on, hangs up or goes silent. The pieces of `later` follow
// `bytes` one by one, each `gap` after the one before: an answer that
// trickles in.
struct PeerReply {
  enum class Then { kContinue, kClose, kSilent };
  std::string bytes;
  Then then = Then::kContinue;
  std::vector<std::string> later = {};
  std::chrono::milliseconds gap{0};
};
using Answerer = std::function<PeerReply(const std::string& request)>;

// An S7 session: each request kind gets its answerer; by default every
// answer is well formed, and SZL reads get `kSzlRecords`.
struct S7Script {
  Answerer connection = nullptr;
  Answerer negotiation = nullptr;
  Answerer clock = nullptr;
  Answerer szl = nullptr;   // first and following parts
  Answerer read = nullptr;  // none: silent, as to anything else
};

// Two records of 4 bytes, record length 4: as the client library delivers
// them, "04 00 02 00 11 22 33 44 55 66 77 88".
inline constexpr std::string_view kSzlRecords{
    "\x00\x04\x00\x02\x11\x22\x33\x44\x55\x66\x77\x88", 12};

// Serves one connection with `script` (defaults for answerers left empty)
// until the client closes it or an answer hangs up or goes silent.
void ServeS7(PeerConnection& connection, const S7Script& script);

}  // namespace velkaro_e2e

#endif  // VELKARO_TESTS_E2E_RAW_PEER_H_
