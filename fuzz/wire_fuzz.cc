// The real Snap7 client, as our build patches it, against a controller whose
// answers are the fuzzer's input, driven through our binding TS7Client the
// way a run drives it: connect, set the time limit, read the clock, read an
// SZL into a 4096-byte buffer (and maybe a second one on the same
// connection), read a fixed set of process values in one multi-variable read
// (kMultiItems), disconnect, destroy. No network: the library's socket calls
// and its clock are wrapped (wire_peer.h).
//
// Input: 8 bytes of set-up, then the answers, one for each request in turn,
// separated by "|S7|".
//   byte 0  bits 0-1: 0 LOGO! (by TSAPs, no clock read), 1 PG, 2 OP,
//                     3 S7 Basic (by rack and slot, a second try when the
//                     first leaves no connection, as velkaro does)
//           bits 2-3: the first connect: 0 at once, 1 in progress, 2 refused,
//                     3 in progress for ever
//           bits 4-5: after the last answer: 0 silence, 1 the peer closes,
//                     2 every further request gets the last answer, 3 the
//                     same with the request's reference in it
//           bit 6:    a second SZL read on the connection
//           bit 7:    time limit of byte 1 times 40 ms (else 50 s)
//   byte 2  the tick counter starts byte 2 times 64 ms before it wraps
//   byte 3  rack (bits 5-7) and slot (bits 0-4)
//   bytes 4-7  SZL ID and index, most significant byte first
// Within an answer, "|S7+" and one byte g start a piece that arrives g times
// 20 ms after the piece before it.
//
// Besides the sanitizers, these must hold (else "property broken"):
// - every call returns: no wait that nothing ends, no blocking recv with
//   nothing to come, a bounded number of calls and requests (wire_peer.h);
// - no call ends after the time limit (time passes only in the client's
//   waits, and each of them ends at the limit);
// - every result code is 0 or made of the library's own codes (client,
//   ISO and socket error parts);
// - an answer is the one whose reference is its request's: an S7 answer
//   (0x32 first, 10 bytes or more) with another reference is dropped, and
//   every check below reads the answers that are left;
// - an SZL read never delivers more than the buffer holds; one that
//   succeeds delivers exactly the list that its answer parts carried (the
//   header words in host order), one that fails with "buffer too small" its
//   first 4096 bytes;
// - a multi-variable read writes nothing outside its items' buffers (guard
//   bytes around each); when it succeeds, its items are walked as they were
//   asked for (CarriedItems): an item before the first that does not lay
//   out got exactly its bytes (return code 0xFF) or a result other than 0
//   and none (another code); from the first item that does not lay out on,
//   every item is the library's invalid answer and got none; a read that
//   fails delivers no bytes at all;
// - a successful connection took its PDU length from a negotiation answer
//   that arrived whole; a successful clock read decoded clock data that
//   arrived;
// - the client keeps no socket open after Disconnect.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "plc/s7_client.h"
#include "wire_peer.h"

// The library's error codes, from its own headers.
#include "s7_micro_client.h"

namespace {

using velkaro::fuzz::Answer;
using velkaro::fuzz::AnswerPiece;
using velkaro::fuzz::ConnectWay;
using velkaro::fuzz::PeerEnd;
using velkaro::fuzz::PeerScript;
using velkaro::fuzz::Require;
using velkaro::fuzz::WirePeer;

constexpr std::size_t kSetupBytes = 8;
constexpr std::string_view kNextAnswer = "|S7|";
constexpr std::string_view kLaterPiece = "|S7+";
constexpr std::int32_t kSzlBufferSize = 4096;
constexpr std::int32_t kDefaultTimeLimitMs = 50000;

// Byte offsets in an S7 answer (the payload of the ISO data units).
constexpr std::size_t kParameterLength = 6;  // in the S7 header
constexpr std::size_t kNegotiatedPdu = 18;   // header of 12, PDU length at +6
constexpr std::size_t kUserData = 22;        // header of 10, 12 parameters
constexpr std::size_t kUserDataParameters = 12;
constexpr std::size_t kReadItems = 14;  // header of 12, function and count

// The items of the multi-variable read: mixed areas and word lengths, odd and
// even sizes, so that an answer has fill bytes between its items.
struct MultiItem {
  std::int32_t area;
  std::int32_t word_length;
  std::int32_t db_number;
  std::int32_t start;
  std::int32_t amount;
  std::size_t bytes;  // what it asks for: its buffer holds exactly these
};
constexpr MultiItem kMultiItems[] = {
    {velkaro::kS7AreaDataBlock, velkaro::kS7WordLengthByte, 10, 0, 4, 4},
    {velkaro::kS7AreaDataBlock, velkaro::kS7WordLengthBit, 10, 8 * 8, 1, 1},
    {velkaro::kS7AreaDataBlock, velkaro::kS7WordLengthByte, 10, 10, 22, 22},
    {velkaro::kS7AreaInputs, velkaro::kS7WordLengthByte, 0, 64, 2, 2},
    {velkaro::kS7AreaOutputs, velkaro::kS7WordLengthByte, 0, 0, 1, 1},
    {velkaro::kS7AreaFlags, velkaro::kS7WordLengthByte, 0, 10, 2, 2},
    {velkaro::kS7AreaTimers, velkaro::kS7WordLengthTimer, 0, 5, 1, 2},
    {velkaro::kS7AreaCounters, velkaro::kS7WordLengthCounter, 0, 3, 1, 2},
    {velkaro::kS7AreaDataBlock, velkaro::kS7WordLengthByte, 1, 1032, 3, 3},
    {velkaro::kS7AreaDataBlock, velkaro::kS7WordLengthByte, 10, 36, 8, 8},
};
constexpr std::size_t kMultiItemCount = std::size(kMultiItems);
constexpr std::size_t kGuardBytes = 8;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint8_t kUnread = 0x5A;  // an item's bytes before the read

// ---- The set-up and the answers of an input.

struct Setup {
  int connection = 0;  // 0 LOGO!, else the connection type
  bool second_read = false;
  std::int32_t time_limit_ms = kDefaultTimeLimitMs;
  std::int32_t rack = 0;
  std::int32_t slot = 0;
  std::int32_t szl_id = 0;
  std::int32_t szl_index = 0;
};

std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) * 256 +
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

std::vector<std::string_view> Split(std::string_view text,
                                    std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

Answer ParseAnswer(std::string_view text) {
  const std::vector<std::string_view> pieces = Split(text, kLaterPiece);
  Answer answer{AnswerPiece{pieces.front(), 0}};
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    std::uint32_t gap = 0;
    if (!piece.empty()) {
      gap = static_cast<std::uint8_t>(piece.front()) * 20u;
      piece.remove_prefix(1);
    }
    answer.push_back(AnswerPiece{piece, gap});
  }
  return answer;
}

// ---- What the answers carried, read the way the wire defines it: TPKT
// packets (length in bytes 2-3), data after the 7-byte TPKT and ISO data
// header, a data unit ending with the packet whose ISO header has the end
// flag (any other ISO type ends it too).

struct DataUnits {
  std::vector<std::string> units;
  bool whole = true;  // the bytes were whole packets and ended a unit
};

DataUnits SplitDataUnits(std::string_view bytes) {
  DataUnits result;
  std::string unit;
  bool open = false;
  while (!bytes.empty()) {
    if (bytes.size() < 7) return DataUnits{result.units, false};
    const std::size_t length = Word(bytes, 2);
    if (length < 7 || length > bytes.size()) {
      return DataUnits{result.units, false};
    }
    unit.append(bytes.substr(7, length - 7));
    open = true;
    const bool end = static_cast<std::uint8_t>(bytes[5]) != 0xF0 ||
                     (static_cast<std::uint8_t>(bytes[6]) & 0x80) != 0;
    if (end) {
      result.units.push_back(unit);
      unit.clear();
      open = false;
    }
    bytes.remove_prefix(length);
  }
  result.whole = !open;
  return result;
}

// Where the checks of one call begin: the bytes the client had received
// and sent on its connection before it.
struct Mark {
  std::size_t consumed = 0;
  std::size_t sent = 0;
};

Mark MarkOf(const WirePeer& peer) {
  return Mark{peer.Consumed().size(), peer.Sent().size()};
}

// The reference of the S7 PDU `unit` (its bytes 4-5), or -1 when it is no
// S7 PDU: 0x32 first, and at least the 10 bytes of the shortest header.
int Reference(std::string_view unit) {
  if (unit.size() < 10 || static_cast<std::uint8_t>(unit[0]) != 0x32) {
    return -1;
  }
  return Word(unit, 4);
}

struct Answers {
  std::vector<std::string> units;  // the answers taken, in order
  bool whole = true;               // the bytes received were whole units
};

// The answers that the client took since `mark` for the requests it sent
// since then: each data unit received answers the request it was waiting
// for, unless both are S7 PDUs with different references, when it is
// dropped and the client waits on.
Answers TakenAnswers(const WirePeer& peer, const Mark& mark) {
  const DataUnits received =
      SplitDataUnits(std::string_view(peer.Consumed()).substr(mark.consumed));
  const DataUnits requests =
      SplitDataUnits(std::string_view(peer.Sent()).substr(mark.sent));
  Answers answers{{}, received.whole};
  std::size_t request = 0;
  for (const std::string& unit : received.units) {
    if (request < requests.units.size()) {
      const int wanted = Reference(requests.units[request]);
      const int carried = Reference(unit);
      if (wanted >= 0 && carried >= 0 && wanted != carried) continue;
    }
    answers.units.push_back(unit);
    ++request;
  }
  return answers;
}

// ---- The result codes the library defines: a client part, an ISO part
// and a socket error, each of them 0 or one of its constants.

bool OneOf(std::uint32_t part, std::initializer_list<std::uint32_t> codes) {
  if (part == 0) return true;
  for (std::uint32_t code : codes) {
    if (part == code) return true;
  }
  return false;
}

bool KnownCode(int code) {
  if (code == 0) return true;
  const auto value = static_cast<std::uint32_t>(code);
  const std::uint32_t client = value & errCliMask;
  const std::uint32_t iso = value & errIsoMask;
  const std::uint32_t socket = value & errIsoBase;
  const bool client_known = OneOf(client, {errNegotiatingPDU,
                                           errCliInvalidParams,
                                           errCliJobPending,
                                           errCliTooManyItems,
                                           errCliInvalidWordLen,
                                           errCliPartialDataWritten,
                                           errCliSizeOverPDU,
                                           errCliInvalidPlcAnswer,
                                           errCliAddressOutOfRange,
                                           errCliInvalidTransportSize,
                                           errCliWriteDataSizeMismatch,
                                           errCliItemNotAvailable,
                                           errCliInvalidValue,
                                           errCliCannotStartPLC,
                                           errCliAlreadyRun,
                                           errCliCannotStopPLC,
                                           errCliCannotCopyRamToRom,
                                           errCliCannotCompress,
                                           errCliAlreadyStop,
                                           errCliFunNotAvailable,
                                           errCliUploadSequenceFailed,
                                           errCliInvalidDataSizeRecvd,
                                           errCliInvalidBlockType,
                                           errCliInvalidBlockNumber,
                                           errCliInvalidBlockSize,
                                           errCliDownloadSequenceFailed,
                                           errCliInsertRefused,
                                           errCliDeleteRefused,
                                           errCliNeedPassword,
                                           errCliInvalidPassword,
                                           errCliNoPasswordToSetOrClear,
                                           errCliJobTimeout,
                                           errCliPartialDataRead,
                                           errCliBufferTooSmall,
                                           errCliFunctionRefused,
                                           errCliDestroying,
                                           errCliInvalidParamNumber,
                                           errCliCannotChangeParam});
  const bool iso_known =
      OneOf(iso, {errIsoConnect, errIsoDisconnect, errIsoInvalidPDU,
                  errIsoInvalidDataSize, errIsoNullPointer, errIsoShortPacket,
                  errIsoTooManyFragments, errIsoPduOverflow, errIsoSendPacket,
                  errIsoRecvPacket, errIsoInvalidParams});
  const bool socket_known =
      OneOf(socket, {WSAEINTR,           WSAEBADF,        WSAEACCES,
                     WSAEFAULT,          WSAEINVAL,       WSAEMFILE,
                     WSAEWOULDBLOCK,     WSAEINPROGRESS,  WSAEALREADY,
                     WSAENOTSOCK,        WSAEDESTADDRREQ, WSAEMSGSIZE,
                     WSAEPROTOTYPE,      WSAENOPROTOOPT,  WSAEPROTONOSUPPORT,
                     WSAESOCKTNOSUPPORT, WSAEOPNOTSUPP,   WSAEPFNOSUPPORT,
                     WSAEAFNOSUPPORT,    WSAEADDRINUSE,   WSAEADDRNOTAVAIL,
                     WSAENETDOWN,        WSAENETUNREACH,  WSAENETRESET,
                     WSAECONNABORTED,    WSAECONNRESET,   WSAENOBUFS,
                     WSAEISCONN,         WSAENOTCONN,     WSAESHUTDOWN,
                     WSAETOOMANYREFS,    WSAETIMEDOUT,    WSAECONNREFUSED,
                     WSAELOOP,           WSAENAMETOOLONG, WSAEHOSTDOWN,
                     WSAEHOSTUNREACH,    WSAENOTEMPTY,    WSAEUSERS,
                     WSAEDQUOT,          WSAESTALE,       WSAEREMOTE,
                     WSAEINVALIDADDRESS});
  return client_known && iso_known && socket_known;
}

// VELKARO_FUZZ_SHOW=1: each call's result on standard error.
bool Showing() {
  static const bool showing = std::getenv("VELKARO_FUZZ_SHOW") != nullptr;
  return showing;
}

void RequireKnownCode(int code, const char* call) {
  if (Showing()) {
    std::fprintf(stderr, "%s: 0x%08X %s\n", call, static_cast<unsigned>(code),
                 velkaro::ClientErrorText(code).c_str());
  }
  if (KnownCode(code)) return;
  std::fprintf(stderr, "%s answered 0x%08X\n", call,
               static_cast<unsigned>(code));
  Require(false, "a result code the library does not define");
}

// ---- The properties of each call.

// A connection made: the connection confirmation and one whole negotiation
// answer arrived, and the PDU length is the one it carried.
void CheckConnection(const WirePeer& peer, velkaro::TS7Client& client) {
  const std::string_view bytes = peer.Consumed();
  const std::string_view sent = peer.Sent();
  Require(bytes.size() >= 4 && Word(bytes, 2) <= bytes.size(),
          "connected without a whole connection confirmation");
  Require(sent.size() >= 4 && Word(sent, 2) <= sent.size(),
          "connected without a whole connection request");
  const Answers units = TakenAnswers(peer, Mark{Word(bytes, 2), Word(sent, 2)});
  Require(units.whole && units.units.size() == 1,
          "connected on bytes that are not one whole negotiation answer");
  const std::string& answer = units.units.front();
  Require(answer.size() >= kNegotiatedPdu + 2,
          "connected on a negotiation answer without a PDU length");
  Require(client.PduNegotiated() == Word(answer, kNegotiatedPdu),
          "the negotiated PDU length is not the one the answer carried");
}

// The user-data answers of one call, each with its 12 parameters, return
// code 0xFF and data header inside it.
std::vector<std::string> UserDataAnswers(const WirePeer& peer, const Mark& mark,
                                         const char* what) {
  const Answers units = TakenAnswers(peer, mark);
  Require(units.whole, what);
  for (const std::string& unit : units.units) {
    Require(unit.size() >= kUserData + 4 &&
                Word(unit, kParameterLength) == kUserDataParameters &&
                static_cast<std::uint8_t>(unit[kUserData]) == 0xFF,
            what);
  }
  return units.units;
}

std::uint8_t FromBcd(char value) {
  const auto byte = static_cast<std::uint8_t>(value);
  return static_cast<std::uint8_t>((byte >> 4) * 10 + (byte & 0x0F));
}

// A clock read that succeeded: one answer with 10 bytes of clock data, and
// the clock is the one they give.
void CheckClock(const WirePeer& peer, const Mark& mark, double clock) {
  const std::vector<std::string> answers =
      UserDataAnswers(peer, mark, "a clock read succeeded on a refused answer");
  Require(answers.size() == 1, "a clock read took more than one answer");
  const std::string& answer = answers.front();
  constexpr std::size_t kTime = kUserData + 6;  // after reserved, high year
  Require(Word(answer, kUserData + 2) >= 10 && answer.size() >= kTime + 8,
          "a clock read decoded clock data that did not arrive");
  std::tm record;
  std::memset(&record, 0, sizeof record);
  const int year = FromBcd(answer[kTime]);
  record.tm_year = year < 90 ? year + 100 : year;
  record.tm_mon = FromBcd(answer[kTime + 1]) - 1;
  record.tm_mday = FromBcd(answer[kTime + 2]);
  record.tm_hour = FromBcd(answer[kTime + 3]);
  record.tm_min = FromBcd(answer[kTime + 4]);
  record.tm_sec = FromBcd(answer[kTime + 5]);
  Require(clock == velkaro::ClockRecordToDateTime(record),
          "the clock is not the one the answer carried");
}

// The SZL list that the answer parts carried: the first part's data after
// SZL ID and index, each further part's data, with the list header's two
// words (record length, record count) turned into host order.
std::string CarriedList(const WirePeer& peer, const Mark& mark) {
  const std::vector<std::string> parts =
      UserDataAnswers(peer, mark, "an SZL read succeeded on a refused answer");
  std::string list;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::size_t length = Word(part, kUserData + 2);
    const std::size_t skip = i == 0 ? 4 : 0;  // SZL ID and index
    Require(length >= skip && kUserData + 4 + length <= part.size(),
            "an SZL read took list bytes that did not arrive");
    list.append(part, kUserData + 4 + skip, length - skip);
  }
  for (std::size_t word = 0; word < 4 && word + 1 < list.size(); word += 2) {
    std::swap(list[word], list[word + 1]);
  }
  return list;
}

void CheckSzlRead(const WirePeer& peer, const Mark& mark, int result,
                  const std::uint8_t* buffer, std::int32_t delivered) {
  Require(delivered >= 0 && delivered <= kSzlBufferSize,
          "an SZL read delivered more than the buffer holds");
  if (result != 0 &&
      static_cast<std::uint32_t>(result) != errCliBufferTooSmall) {
    return;
  }
  const std::string list = CarriedList(peer, mark);
  if (result == 0) {
    Require(list.size() == static_cast<std::size_t>(delivered),
            "an SZL read delivered another size than its parts carried");
  } else {
    Require(list.size() > static_cast<std::size_t>(kSzlBufferSize) &&
                delivered == kSzlBufferSize,
            "an SZL read failed as too large for the buffer but was not");
  }
  Require(std::memcmp(list.data(), buffer,
                      static_cast<std::size_t>(delivered)) == 0,
          "an SZL read delivered other bytes than its parts carried");
}

// What an item of a read that succeeded must get.
struct ItemExpected {
  enum class Kind { kData, kRefused, kBroken } kind = Kind::kBroken;
  std::string data;  // kData: its bytes
};

// The items of a read that succeeded, walked as they were asked for: the
// answer must be one whole data unit (after the dropped ones) holding as
// many items as asked for. An item lays out when its header and data lie
// within the answer and, with return code 0xFF, its length counts bytes
// (transport sizes 0x03 bit, 0x07 real, 0x09 octet string) or whole bytes
// in bits (0x04, 0x05) and is what the item asked for (kData); with another
// code it carries no data (kRefused): no length, or transport size 0 (a
// length then taken for none unless bytes are left over after the last
// item, which breaks the items from the first such one on). Odd data but
// the last is followed by a fill byte. From the first item that does not
// lay out on, every item is kBroken.
std::vector<ItemExpected> CarriedItems(const WirePeer& peer, const Mark& mark) {
  const Answers units = TakenAnswers(peer, mark);
  Require(units.whole && units.units.size() == 1,
          "a multi-variable read succeeded without one whole answer");
  const std::string& answer = units.units.front();
  Require(
      answer.size() >= kReadItems &&
          static_cast<std::uint8_t>(answer[kReadItems - 1]) == kMultiItemCount,
      "a multi-variable read succeeded on an answer with another count");
  std::vector<ItemExpected> items(kMultiItemCount);
  std::size_t at = kReadItems;
  std::size_t laid_out = kMultiItemCount;
  std::size_t doubtful = kMultiItemCount;
  for (std::size_t i = 0; i < kMultiItemCount; ++i) {
    if (at + 4 > answer.size()) {
      laid_out = i;
      break;
    }
    const auto code = static_cast<std::uint8_t>(answer[at]);
    const auto transport = static_cast<std::uint8_t>(answer[at + 1]);
    const std::size_t length = Word(answer, at + 2);
    std::size_t bytes = 0;
    if (code != 0xFF) {
      if (length != 0 && transport != 0) {
        laid_out = i;
        break;
      }
      if (length != 0 && doubtful == kMultiItemCount) doubtful = i;
      items[i].kind = ItemExpected::Kind::kRefused;
    } else {
      const bool in_bytes =
          transport == 0x03 || transport == 0x07 || transport == 0x09;
      const bool in_bits = transport == 0x04 || transport == 0x05;
      bytes = in_bytes ? length : length / 8;
      if ((!in_bytes && !in_bits) || (in_bits && length % 8 != 0) ||
          bytes != kMultiItems[i].bytes || at + 4 + bytes > answer.size()) {
        laid_out = i;
        break;
      }
      items[i] =
          ItemExpected{ItemExpected::Kind::kData, answer.substr(at + 4, bytes)};
    }
    at += 4 + bytes + bytes % 2;
  }
  if (laid_out == kMultiItemCount && at < answer.size()) laid_out = doubtful;
  for (std::size_t i = laid_out; i < kMultiItemCount; ++i) {
    items[i] = ItemExpected{};
  }
  return items;
}

// Every wait of the client ends at the time limit at the latest, and time
// passes only in waits: no call may end later.
class TimeLimitCheck {
 public:
  TimeLimitCheck(const WirePeer& peer, std::int32_t limit_ms)
      : peer_(peer),
        start_(peer.Now()),
        limit_ms_(static_cast<std::uint32_t>(limit_ms)) {}
  void AfterCall(const char* call) const {
    const std::uint32_t passed = peer_.Now() - start_;
    if (passed <= limit_ms_) return;
    std::fprintf(stderr, "%s ended %u ms after the start, limit %u ms\n", call,
                 passed, limit_ms_);
    Require(false, "a call ended after the time limit");
  }

 private:
  const WirePeer& peer_;
  std::uint32_t start_;
  std::uint32_t limit_ms_;
};

// Connects as velkaro does: a LOGO! by its TSAPs, any other controller by
// rack and slot, a second time when the first try left no connection.
int Connect(const Setup& setup, velkaro::TS7Client& client,
            const TimeLimitCheck& limit) {
  if (setup.connection == 0) {
    client.SetConnectionParams("127.0.0.1", 0x0100, 0x0200);
    const int result = client.Connect();
    limit.AfterCall("Connect");
    return result;
  }
  client.SetConnectionType(static_cast<std::uint16_t>(setup.connection));
  int result = client.ConnectTo("127.0.0.1", setup.rack, setup.slot);
  RequireKnownCode(result, "ConnectTo");
  limit.AfterCall("ConnectTo");
  if (!client.Connected()) {
    result = client.ConnectTo("127.0.0.1", setup.rack, setup.slot);
    limit.AfterCall("ConnectTo");
  }
  return result;
}

void ReadSzl(const Setup& setup, const WirePeer& peer,
             velkaro::TS7Client& client, const TimeLimitCheck& limit) {
  // Exactly the size of the buffer: the sanitizer sees every byte past it.
  auto buffer = std::make_unique<std::uint8_t[]>(kSzlBufferSize);
  std::int32_t size = kSzlBufferSize;
  const Mark mark = MarkOf(peer);
  const int result =
      client.ReadSZL(setup.szl_id, setup.szl_index, buffer.get(), size);
  RequireKnownCode(result, "ReadSZL");
  limit.AfterCall("ReadSZL");
  if (Showing()) {
    std::fprintf(stderr, "  %d bytes delivered, %zu requests so far\n", size,
                 peer.Requests());
  }
  CheckSzlRead(peer, mark, result, buffer.get(), size);
}

void ReadMultiVars(const WirePeer& peer, velkaro::TS7Client& client,
                   const TimeLimitCheck& limit) {
  // Each item's bytes between guard bytes, all in one buffer.
  constexpr std::size_t kSlot = 22 + 2 * kGuardBytes;
  std::vector<std::uint8_t> memory(kMultiItemCount * kSlot, kGuard);
  velkaro::S7ReadItem items[kMultiItemCount];
  for (std::size_t i = 0; i < kMultiItemCount; ++i) {
    const MultiItem& item = kMultiItems[i];
    std::uint8_t* data = memory.data() + i * kSlot + kGuardBytes;
    std::memset(data, kUnread, item.bytes);
    items[i] = velkaro::S7ReadItem{item.area,  item.word_length, item.db_number,
                                   item.start, item.amount,      data,
                                   -1};
  }
  const Mark mark = MarkOf(peer);
  const int result = client.ReadMultiVars(items);
  RequireKnownCode(result, "ReadMultiVars");
  limit.AfterCall("ReadMultiVars");
  for (std::size_t i = 0; i < kMultiItemCount; ++i) {
    const std::uint8_t* slot = memory.data() + i * kSlot;
    for (std::size_t at = 0; at < kSlot; ++at) {
      if (at >= kGuardBytes && at < kGuardBytes + kMultiItems[i].bytes) {
        continue;
      }
      Require(slot[at] == kGuard,
              "a multi-variable read wrote outside an item's buffer");
    }
  }
  const auto untouched = [&](std::size_t i) {
    for (std::size_t at = 0; at < kMultiItems[i].bytes; ++at) {
      if (items[i].data[at] != kUnread) return false;
    }
    return true;
  };
  if (result != 0) {
    for (std::size_t i = 0; i < kMultiItemCount; ++i) {
      Require(untouched(i), "a failed multi-variable read delivered bytes");
    }
    return;
  }
  const std::vector<ItemExpected> expected = CarriedItems(peer, mark);
  for (std::size_t i = 0; i < kMultiItemCount; ++i) {
    RequireKnownCode(items[i].result, "ReadMultiVars item");
    switch (expected[i].kind) {
      case ItemExpected::Kind::kData:
        Require(items[i].result == 0,
                "an item that arrived whole and in its place was refused");
        Require(std::memcmp(expected[i].data.data(), items[i].data,
                            kMultiItems[i].bytes) == 0,
                "an item got other bytes than its answer carried");
        break;
      case ItemExpected::Kind::kRefused:
        Require(items[i].result != 0, "a refused item was taken as read");
        Require(untouched(i), "a refused item got bytes");
        break;
      case ItemExpected::Kind::kBroken:
        Require(static_cast<std::uint32_t>(items[i].result) ==
                    errCliInvalidPlcAnswer,
                "an item at or after one that does not lay out was not the "
                "invalid answer");
        Require(untouched(i),
                "an item at or after one that does not lay out got bytes");
        break;
    }
  }
}

void Measure(const Setup& setup, WirePeer& peer) {
  velkaro::TS7Client client;
  const TimeLimitCheck limit(peer, setup.time_limit_ms);
  RequireKnownCode(client.SetTimeLimit(setup.time_limit_ms), "SetTimeLimit");
  const int connected = Connect(setup, client, limit);
  RequireKnownCode(connected, "Connect");
  if (connected != 0) return;  // the client is destroyed without Disconnect
  CheckConnection(peer, client);
  if (Showing()) {
    std::fprintf(stderr, "  PDU %d, connection %d\n", client.PduNegotiated(),
                 peer.Connections());
  }
  if (setup.connection != 0) {
    const Mark mark = MarkOf(peer);
    double clock = -1;
    const int result = client.GetPlcDateTime(clock);
    RequireKnownCode(result, "GetPlcDateTime");
    limit.AfterCall("GetPlcDateTime");
    if (result == 0) {
      CheckClock(peer, mark, clock);
      if (Showing()) std::fprintf(stderr, "  clock %.6f\n", clock);
    }
  }
  ReadSzl(setup, peer, client, limit);
  if (setup.second_read) ReadSzl(setup, peer, client, limit);
  ReadMultiVars(peer, client, limit);
  RequireKnownCode(client.Disconnect(), "Disconnect");
  limit.AfterCall("Disconnect");
  Require(!peer.SocketOpen(), "the client keeps its socket after Disconnect");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kSetupBytes) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint8_t>(input[at]);
  };
  Setup setup;
  setup.connection = byte(0) & 3;
  setup.second_read = (byte(0) & 0x40) != 0;
  if ((byte(0) & 0x80) != 0) setup.time_limit_ms = byte(1) * 40;
  setup.rack = byte(3) >> 5;
  setup.slot = byte(3) & 0x1F;
  setup.szl_id = Word(input, 4);
  setup.szl_index = Word(input, 6);

  PeerScript script;
  script.connect = static_cast<ConnectWay>((byte(0) >> 2) & 3);
  const int end = (byte(0) >> 4) & 3;
  script.end = end == 0   ? PeerEnd::kSilent
               : end == 1 ? PeerEnd::kClose
               : end == 2 ? PeerEnd::kRepeatLast
                          : PeerEnd::kEchoLast;
  script.clock_start = 0xFFFFFFFFu - byte(2) * 64u;
  if (size > kSetupBytes) {
    for (std::string_view text :
         Split(input.substr(kSetupBytes), kNextAnswer)) {
      script.answers.push_back(ParseAnswer(text));
    }
  }
  WirePeer peer(std::move(script));
  Measure(setup, peer);
  Require(!peer.SocketOpen(), "the client keeps its socket after Destroy");
  return 0;
}
