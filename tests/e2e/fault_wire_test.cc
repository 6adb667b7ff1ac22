// Faults on the wire: the real velkaro against peers that never answer, hang
// up, answer with junk, or die in the middle of a scan. Every run must end
// within the client library's time-outs with a well-formed document and exit
// code 0.
//
// The time bounds follow from the client library: it waits 3000 ms for each
// answer (the receive time-out of its ISO layer), and velkaro tries to
// connect a second time 2000 ms after a failed first try. A connection that
// gets no answer thus ends after 3 + 2 + 3 = 8 s, and a read that gets none
// after 3 s. A peer that closes the connection is seen when it closes: a
// connection it closes ends after the retry pause of 2 s, a read at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

constexpr double kReceiveTimeout = 3.0;  // per answer, in the library
constexpr double kRetryPause = 2.0;      // before the second connection try
constexpr double kClosingPause = 1.0;    // at the end of a prtg run
// Slack above a computed bound: start-up and a loaded machine; a wrapper
// such as valgrind adds its own start-up and exit.
double Margin() { return TimeScale() == 1 ? 1.5 : 8.0; }

const PeerReply kNoAnswer{"", PeerReply::Then::kContinue};

std::string ErrorDocument(const std::string& text) {
  return CrLfLines({"", "<Prtg>", "<Error>1</Error>",
                    "<Text>" + text + "</Text>", "", "", "</Prtg>", ""});
}

// The document of a successful read of kSzlRecords for SZL 0x0011.
const std::string kRecordsDocument = PrtgReadDocument(
    2, 4, 12, "(SPS) Press line 3: SZL-Record Idx=1 / Module identification");

const char* const kRequest = "Id=x00.x11,Idx=1";
const char* const kRecvTimedOut =
    "SPS ISO : An error occurred during recv TCP : Connection timed out";
// A connection the peer closed, as the library reports it.
const char* const kRecvReset =
    "SPS ISO : An error occurred during recv TCP : Connection reset by peer";

// The trace up to the connection attempt, by rack and slot.
std::vector<std::string> TraceStart(const std::string& address,
                                    const std::string& request) {
  return {kVersionTraceLine, "ZDV Params: Plc1.Prf " + request,
          "ZDV IP=" + address + ",SPS=S7-300", "SPS Starting Connection...",
          "SPS Connection-Type: PG"};
}

// The trace of a connection that failed twice with `error`.
std::vector<std::string> FailedConnectionTrace(const std::string& address,
                                               const std::string& error) {
  std::vector<std::string> lines = TraceStart(address, kRequest);
  lines.insert(lines.end(), {"SPS Connection failed - Retry",
                             "SPS Unit Connection --> " + error,
                             "SPS Ending Connection..."});
  return lines;
}

// The trace of a set-up that worked, up to the SZL parameters.
std::vector<std::string> ConnectedTrace(const std::string& address,
                                        const std::string& request,
                                        const std::string& negotiated,
                                        const std::string& clock,
                                        const std::string& szl_params) {
  std::vector<std::string> lines = TraceStart(address, request);
  lines.insert(lines.end(),
               {"SPS Unit Connection: OK",
                "SPS Connected: " + address + " Rack=0, Slot=2",
                "PDU Requested = 480", "PDU Negotiated = " + negotiated,
                "PDU Date/Time: " + clock, szl_params});
  return lines;
}

std::vector<std::string> Append(std::vector<std::string> lines,
                                const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class WireFault : public E2eCase {
 protected:
  // A profiler run of `request` in the scratch directory, with a profile
  // that points at `address`.
  ChildResult RunAgainst(const std::string& address, const std::string& request,
                         Milliseconds timeout = kRunTimeout) {
    dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
    return RunVelkaro({"Profiler.Prf", request, "#e2e"}, {}, timeout);
  }
};

struct SilentCase {
  const char* name;
  const char* address;
  S7Script script;
  const char* request;
  double seconds;  // the library's time-outs and pauses that add up
  int connections;
  std::string document;
  std::vector<std::string> trace;
};

void PrintTo(const SilentCase& silent, std::ostream* out) {
  *out << silent.name;
}

class SilentPeer : public WireFault,
                   public ::testing::WithParamInterface<SilentCase> {};

// A peer that stops answering at some point: the run waits out the library's
// time-outs (and the one connection retry), never longer, and reports.
TEST_P(SilentPeer, RunEndsAfterTheTimeOuts) {
  const SilentCase& silent = GetParam();
  ASSERT_EQ(StartS7Peer(silent.address, silent.script), "");

  const ChildResult result = RunAgainst(silent.address, silent.request);

  std::cout << silent.name << ": " << result.seconds << " s (bound "
            << silent.seconds << " s)\n";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, silent.document);
  EXPECT_EQ(Trace(), MaskedTrace(silent.trace));
  EXPECT_EQ(peer_.connections(), silent.connections);
  EXPECT_GT(result.seconds, silent.seconds - 0.1)
      << "the library gave up before its time-out";
  EXPECT_LT(result.seconds, silent.seconds + Margin());
}

const S7Script kSilentFromStart{
    .connection = [](const std::string&) { return kNoAnswer; }};
const S7Script kSilentAfterConfirm{
    .negotiation = [](const std::string&) { return kNoAnswer; }};
const S7Script kSilentAfterSetUp{
    .clock = [](const std::string&) { return kNoAnswer; },
    .szl = [](const std::string&) { return kNoAnswer; }};

INSTANTIATE_TEST_SUITE_P(
    Peers, SilentPeer,
    ::testing::Values(
        // Accepts the connection and never says a word: two connection
        // tries of one time-out each, and the retry pause between them.
        SilentCase{
            "AcceptsAndNeverAnswers", "127.0.0.100", kSilentFromStart, kRequest,
            2 * kReceiveTimeout + kRetryPause, 2,
            ErrorDocument(std::string("Unit Connection: ") + kRecvTimedOut),
            FailedConnectionTrace("127.0.0.100", kRecvTimedOut)},
        // Confirms the ISO connection, then ignores the S7 set-up.
        SilentCase{
            "ConfirmsThenSilent", "127.0.0.101", kSilentAfterConfirm, kRequest,
            2 * kReceiveTimeout + kRetryPause, 2,
            ErrorDocument(std::string("Unit Connection: ") + kRecvTimedOut),
            FailedConnectionTrace("127.0.0.101", kRecvTimedOut)},
        // Connected, then silent: the clock read and the SZL read wait one
        // time-out each; the clock stays 0.
        SilentCase{"SilentAfterSetUp", "127.0.0.102", kSilentAfterSetUp,
                   kRequest, 2 * kReceiveTimeout, 1,
                   ErrorDocument(std::string("Read SZL - Id=17, Idx=1: ") +
                                 kRecvTimedOut),
                   Append(ConnectedTrace("127.0.0.102", kRequest, "480",
                                         "30.12.99 00:00",
                                         "SZL Params: Id=17, Idx=1, Scn=0"),
                          {std::string("SPS Read SZL - Id=17, Idx=1 --> ") +
                               kRecvTimedOut,
                           "SPS Ending Connection..."})},
        // The same in scan mode: every index waits its own time-out, so
        // a scan over n + 1 indexes of a silent controller takes
        // (n + 2) * 3 s.
        SilentCase{"SilentAfterSetUpInScanMode", "127.0.0.103",
                   kSilentAfterSetUp, "Id=x01.x31,Scn=1", 3 * kReceiveTimeout,
                   1,
                   CrLfLines({"", "<Prtg>", "",
                              "<Text>(SPS) Press line 3: SZL-Record Scn=1 / "
                              "Communication capability</Text>",
                              "", "</Prtg>", ""}),
                   Append(ConnectedTrace("127.0.0.103", "Id=x01.x31,Scn=1",
                                         "480", "30.12.99 00:00",
                                         "SZL Params: Id=305, Idx=0, Scn=1"),
                          {std::string("SPS Read SZL - Id=305, Idx=0 --> ") +
                               kRecvTimedOut,
                           std::string("SPS Read SZL - Id=305, Idx=1 --> ") +
                               kRecvTimedOut,
                           "SPS Ending Connection..."})}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct GarbageCase {
  const char* name;
  const char* address;
  S7Script script;
  double seconds;  // what the run may take at most, before the margin
  std::string document;
  std::vector<std::string> trace;
};

void PrintTo(const GarbageCase& garbage, std::ostream* out) {
  *out << garbage.name;
}

class GarbagePeer : public WireFault,
                    public ::testing::WithParamInterface<GarbageCase> {};

// A peer that answers, but not as a controller would: the run reports what
// the library made of it, in a well-formed document, and exits with 0.
TEST_P(GarbagePeer, RunReportsAndEnds) {
  const GarbageCase& garbage = GetParam();
  ASSERT_EQ(StartS7Peer(garbage.address, garbage.script), "");

  const ChildResult result = RunAgainst(garbage.address, kRequest);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, garbage.document);
  EXPECT_EQ(Trace(), MaskedTrace(garbage.trace));
  EXPECT_LT(result.seconds, garbage.seconds + Margin());
}

PeerReply Bytes(std::string bytes,
                PeerReply::Then then = PeerReply::Then::kContinue) {
  return PeerReply{std::move(bytes), then};
}

const char* const kBadPdu = "SPS ISO : Bad PDU format";

std::vector<std::string> ReadTrace(const std::string& address,
                                   const std::string& negotiated,
                                   const std::string& clock,
                                   std::vector<std::string> read_lines) {
  read_lines.push_back("SPS Ending Connection...");
  return Append(ConnectedTrace(address, kRequest, negotiated, clock,
                               "SZL Params: Id=17, Idx=1, Scn=0"),
                read_lines);
}

const char* const kRecordsDump =
    "DMP 04 00 02 00 11 22 33 44 55 66 77 88 .. ..   ......3DUfw.";

INSTANTIATE_TEST_SUITE_P(
    Peers, GarbagePeer,
    ::testing::Values(
        // The yardstick: the peer's well-formed answers give a full
        // document, so the cases below fail by their junk alone.
        GarbageCase{
            "WellFormedAnswers",
            "127.0.0.110",
            {},
            0,
            kRecordsDocument,
            ReadTrace("127.0.0.110", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1: OK", kRecordsDump})},
        // A web server on port 102: its length field is far too large.
        GarbageCase{"TextAnswerToConnectionRequest",
                    "127.0.0.111",
                    {.connection =
                         [](const std::string&) {
                           return Bytes("HTTP/1.0 400 Bad Request\r\n\r\n",
                                        PeerReply::Then::kClose);
                         }},
                    kRetryPause,
                    ErrorDocument(std::string("Unit Connection: ") + kBadPdu),
                    FailedConnectionTrace("127.0.0.111", kBadPdu)},
        // A packet header of the right form around bytes that are no
        // connection confirmation.
        GarbageCase{"PacketHeaderAroundJunk",
                    "127.0.0.112",
                    {.connection =
                         [](const std::string&) {
                           return Bytes(std::string("\x03\x00\x00\x16", 4) +
                                        std::string(18, '\x5A'));
                         }},
                    kRetryPause,
                    ErrorDocument(std::string("Unit Connection: ") + kBadPdu),
                    FailedConnectionTrace("127.0.0.112", kBadPdu)},
        // A header announcing 22 bytes, 2 of them sent: each try waits out
        // the time-out for the rest.
        GarbageCase{
            "PacketShorterThanAnnounced",
            "127.0.0.113",
            {.connection =
                 [](const std::string&) {
                   return Bytes(std::string("\x03\x00\x00\x16\x11\xD0", 6));
                 }},
            2 * kReceiveTimeout + kRetryPause,
            ErrorDocument(std::string("Unit Connection: ") + kRecvTimedOut),
            FailedConnectionTrace("127.0.0.113", kRecvTimedOut)},
        // Hangs up after 2 bytes, or after none: each try ends when the
        // close arrives, as a reset, and only the retry pause is waited.
        // The library as released waited out its time-out on each try.
        GarbageCase{
            "HangsUpAfterTwoBytes",
            "127.0.0.114",
            {.connection =
                 [](const std::string&) {
                   return Bytes(std::string("\x03\x00", 2),
                                PeerReply::Then::kClose);
                 }},
            kRetryPause,
            ErrorDocument(std::string("Unit Connection: ") + kRecvReset),
            FailedConnectionTrace("127.0.0.114", kRecvReset)},
        GarbageCase{
            "HangsUpWithoutAnswer",
            "127.0.0.115",
            {.connection =
                 [](const std::string&) {
                   return Bytes("", PeerReply::Then::kClose);
                 }},
            kRetryPause,
            ErrorDocument(std::string("Unit Connection: ") + kRecvReset),
            FailedConnectionTrace("127.0.0.115", kRecvReset)},
        // A clock answer of junk: the clock stays 0, nothing else changes.
        GarbageCase{
            "ClockAnswerOfJunk",
            "127.0.0.117",
            {.clock =
                 [](const std::string&) {
                   return Bytes(DataPacket(std::string(40, '\xEE')));
                 }},
            0,
            kRecordsDocument,
            ReadTrace("127.0.0.117", "480", "30.12.99 00:00",
                      {"SPS Read SZL - Id=17, Idx=1: OK", kRecordsDump})},
        // The controller's own error code for the SZL.
        GarbageCase{
            "SzlErrorCode",
            "127.0.0.118",
            {.szl =
                 [](const std::string& request) {
                   return Bytes(SzlAnswer(request, 0x0A, 0, false, ""));
                 }},
            0,
            ErrorDocument("Read SZL - Id=17, Idx=1: SPS CPU : Item not "
                          "available"),
            ReadTrace("127.0.0.118", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1 --> SPS CPU : Item not "
                       "available"})},
        // An answer without any S7 content: the patched library refuses
        // it (released, it read what was left in its buffer, our own
        // request, and took it for an error code).
        GarbageCase{
            "SzlAnswerEmpty",
            "127.0.0.123",
            {.szl = [](const std::string&) { return Bytes(DataPacket("")); }},
            0,
            ErrorDocument("Read SZL - Id=17, Idx=1: SPS CLI : invalid CPU "
                          "answer"),
            ReadTrace("127.0.0.123", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1 --> SPS CLI : "
                       "invalid CPU answer"})}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Answers whose lengths do not fit: the patched client library checks each
// SZL part's length field against its list header, the packet received and
// its 64 KiB buffer, refuses empty parts that say more follow, and fails a
// PDU negotiation answer of the wrong size. Released, it took them at their
// word: a negotiation "succeeded" with an uninitialised PDU length, a length
// below 4 copied (size_t)-n bytes, a length beyond the packet read past it,
// parts that went on overflowed the buffer (SIGSEGV), and empty parts that
// went on never ended. Each run now ends at once with the library's error.
// The patch also puts an answer that comes in ISO fragments together
// correctly.
const std::string kInvalidAnswer = "SPS CLI : invalid CPU answer";

GarbageCase SzlRefused(const char* name, const char* address, S7Script script,
                       const std::string& error) {
  return GarbageCase{name,
                     address,
                     std::move(script),
                     0,
                     ErrorDocument("Read SZL - Id=17, Idx=1: " + error),
                     ReadTrace(address, "480", "17.05.24 10:20",
                               {"SPS Read SZL - Id=17, Idx=1 --> " + error})};
}

// The records of kSzlRecords split after `split` bytes into a first part
// that says more follow and a last part.
S7Script TwoParts(std::size_t split) {
  return {.szl = [split](const std::string& request) {
    const std::string_view records = kSzlRecords;
    if (KindOf(request) == RequestKind::kSzlFirst) {
      return Bytes(SzlAnswer(request, 0xFF,
                             static_cast<std::uint16_t>(split + 4), true,
                             records.substr(0, split)));
    }
    const std::string_view rest = records.substr(split);
    return Bytes(SzlAnswer(
        request, 0xFF, static_cast<std::uint16_t>(rest.size()), false, rest));
  }};
}

// `packet` (one whole data packet) sent again as ISO fragments of the sizes
// given and a last one with the rest; only the last says it ends the unit.
std::string InFragments(const std::string& packet,
                        const std::vector<std::size_t>& sizes) {
  constexpr std::size_t kHeader = 7;  // packet header and data unit header
  std::string_view rest = std::string_view(packet).substr(kHeader);
  std::string fragments;
  for (std::size_t size : sizes) {
    std::string fragment = DataPacket(rest.substr(0, size));
    fragment[6] = 0x00;  // not the last
    fragments += fragment;
    rest.remove_prefix(size);
  }
  return fragments + DataPacket(rest);
}

INSTANTIATE_TEST_SUITE_P(
    LengthChecks, GarbagePeer,
    ::testing::Values(
        // The checks refuse nothing a controller sends: a list in two
        // parts, each filling its packet to the last byte, and a list
        // whose last part is empty.
        GarbageCase{
            "SzlInTwoParts", "127.0.0.124", TwoParts(6), 0, kRecordsDocument,
            ReadTrace("127.0.0.124", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1: OK", kRecordsDump})},
        GarbageCase{
            "SzlLastPartEmpty", "127.0.0.125", TwoParts(kSzlRecords.size()), 0,
            kRecordsDocument,
            ReadTrace("127.0.0.125", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1: OK", kRecordsDump})},
        // An answer of 3,998 bytes in three fragments: the third goes after
        // the other two, within the packet buffer (the released library
        // put it 2,000 bytes further on, past the buffer's end).
        GarbageCase{
            "SzlAnswerInThreeFragments",
            "127.0.0.128",
            {.szl =
                 [](const std::string& request) {
                   std::string records(kSzlRecords);
                   const std::string answer =
                       SzlAnswer(request, 0xFF,
                                 static_cast<std::uint16_t>(records.size() + 4),
                                 false, records + std::string(3956, '\xEE'));
                   return Bytes(InFragments(answer, {2000, 10}));
                 }},
            0,
            kRecordsDocument,
            ReadTrace("127.0.0.128", "480", "17.05.24 10:20",
                      {"SPS Read SZL - Id=17, Idx=1: OK", kRecordsDump})},
        // Only 3 bytes of the packet: the library refuses the connection
        // on both tries.
        GarbageCase{
            "SetUpAnswerOfWrongSize",
            "127.0.0.116",
            {.negotiation =
                 [](const std::string&) {
                   return Bytes(DataPacket("\x32\x03junk"));
                 }},
            kRetryPause,
            ErrorDocument(
                "Unit Connection: SPS CPU : Error in PDU negotiation"),
            FailedConnectionTrace("127.0.0.116",
                                  "SPS CPU : Error in PDU negotiation")},
        SzlRefused("SzlLengthBelowItsHeader", "127.0.0.119",
                   {.szl =
                        [](const std::string& request) {
                          return Bytes(SzlAnswer(request, 0xFF, 2, false, ""));
                        }},
                   kInvalidAnswer),
        // ID and index, but no list header (length 4 + 2).
        SzlRefused("SzlWithoutListHeader", "127.0.0.126",
                   {.szl =
                        [](const std::string& request) {
                          return Bytes(SzlAnswer(request, 0xFF, 6, false,
                                                 kSzlRecords.substr(0, 2)));
                        }},
                   kInvalidAnswer),
        // The length field says 65535 bytes, the packet holds 12.
        SzlRefused("SzlLengthBeyondPacket", "127.0.0.120",
                   {.szl =
                        [](const std::string& request) {
                          return Bytes(SzlAnswer(request, 0xFF, 0xFFFF, false,
                                                 kSzlRecords));
                        }},
                   kInvalidAnswer),
        // One byte more than the packet holds, in a part after the first.
        SzlRefused("SzlNextPartOneByteBeyondPacket", "127.0.0.127",
                   {.szl =
                        [](const std::string& request) {
                          if (KindOf(request) == RequestKind::kSzlFirst) {
                            return Bytes(SzlAnswer(request, 0xFF, 16, true,
                                                   kSzlRecords));
                          }
                          return Bytes(SzlAnswer(request, 0xFF, 9, false,
                                                 std::string(8, 'B')));
                        }},
                   kInvalidAnswer),
        // Parts of 1,000 bytes that always say more follow: the 66th would
        // not fit into the library's 64 KiB.
        SzlRefused("SzlPartsOverflowTheBuffer", "127.0.0.121",
                   {.szl =
                        [](const std::string& request) {
                          return Bytes(SzlAnswer(request, 0xFF, 1000, true,
                                                 std::string(1000, 'A')));
                        }},
                   "SPS CLI : Invalid data size received"),
        // A first part that says more follow, then empty parts for ever.
        SzlRefused("SzlEmptyPartsNeverEnd", "127.0.0.122",
                   {.szl =
                        [](const std::string& request) {
                          if (KindOf(request) == RequestKind::kSzlFirst) {
                            return Bytes(SzlAnswer(request, 0xFF, 16, true,
                                                   kSzlRecords));
                          }
                          return Bytes(SzlAnswer(request, 0xFF, 0, true, ""));
                        }},
                   kInvalidAnswer)),
    [](const auto& instance) { return std::string(instance.param.name); });

struct HangUpCase {
  const char* name;
  const char* address;
  S7Script script;
  const char* request;
  std::string document;
};

void PrintTo(const HangUpCase& hang_up, std::ostream* out) {
  *out << hang_up.name;
}

class HangUpPeer : public WireFault,
                   public ::testing::WithParamInterface<HangUpCase> {};

// Values of the profile of the hang-up cases.
const char* const kHangUpValueLines =
    "* V1: DB10.DBW0 INT First\r\n"
    "* V2: DB10.DBD4 DINT Second\r\n";

// A peer that closes the connection instead of answering a read: the run
// sees the close when it comes and reports the connection reset, without
// waiting for the receive time-out that the library as released waited
// out (and reported as "Connection timed out").
TEST_P(HangUpPeer, CloseIsSeenWhenItComes) {
  const HangUpCase& hang_up = GetParam();
  ASSERT_EQ(StartS7Peer(hang_up.address, hang_up.script), "");
  dir_.WriteFile("Plc1.Prf",
                 S7ProfileText(hang_up.address) + kHangUpValueLines);

  const ChildResult result = RunVelkaro({"Plc1.Prf", hang_up.request});

  std::cout << hang_up.name << ": " << result.seconds << " s\n";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, hang_up.document);
  EXPECT_LT(result.seconds, kClosingPause + Margin())
      << "the close was not seen when it came";
}

PeerReply HangUp(const std::string&) {
  return PeerReply{"", PeerReply::Then::kClose};
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HangUpPeer,
    ::testing::Values(
        HangUpCase{"AtTheSingleRead",
                   "127.0.1.30",
                   {.szl = HangUp},
                   kRequest,
                   ErrorDocument(std::string("Read SZL - Id=17, Idx=1: ") +
                                 kRecvReset)},
        // Part of the SZL answer, then the close.
        HangUpCase{"InTheMiddleOfAnAnswer",
                   "127.0.1.31",
                   {.szl =
                        [](const std::string& request) {
                          return PeerReply{
                              SzlAnswer(request, kSzlRecords).substr(0, 12),
                              PeerReply::Then::kClose};
                        }},
                   kRequest,
                   ErrorDocument(std::string("Read SZL - Id=17, Idx=1: ") +
                                 kRecvReset)},
        // The clock read fails; the SZL read after it finds the connection
        // closed.
        HangUpCase{"AtTheClockRead",
                   "127.0.1.32",
                   {.clock = HangUp},
                   kRequest,
                   ErrorDocument(std::string("Read SZL - Id=17, Idx=1: ") +
                                 kRecvReset)},
        // The first list of the health set.
        HangUpCase{"AtTheHealthRead",
                   "127.0.1.33",
                   {.szl = HangUp},
                   "Health",
                   ErrorDocument(std::string("Read SZL - Id=17, Idx=0: ") +
                                 kRecvReset)},
        HangUpCase{
            "AtTheValuesRead",
            "127.0.1.34",
            {.read = HangUp},
            "Val=*",
            ErrorDocument(std::string("Read Values 1-2: ") + kRecvReset)}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct KillCase {
  const char* name;
  const char* address;
  int signal;
};

void PrintTo(const KillCase& kill, std::ostream* out) { *out << kill.name; }

class ControllerDies : public WireFault,
                       public ::testing::WithParamInterface<KillCase> {};

constexpr int kLongScan = 20000;  // about 1.5 s against the simulator
constexpr int kKillAfterIndex = 1000;

// The simulated controller is killed in the middle of a scan over 20,001
// indexes: the read in flight waits out its time-out at most, every later
// read fails at once, each failure is traced, and the document ends as
// after any scan.
TEST_P(ControllerDies, ScanTracesEveryLaterReadAsFailed) {
  const KillCase& kill = GetParam();
  ASSERT_EQ(StartSim(kill.address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(kill.address, "Plc1.Prf"));
  const std::string request = "Id=x01.x31,Scn=" + std::to_string(kLongScan);
  ChildOptions options;
  options.working_directory = dir_.path();
  ChildProcess run({VelkaroPath(), "Profiler.Prf", request, "#e2e"}, options);

  // Kill once the scan has passed index 1000.
  const std::string passed = "Idx=" + std::to_string(kKillAfterIndex) + " --> ";
  const auto give_up = std::chrono::steady_clock::now() + kRunTimeout;
  while (dir_.ReadFile("Profiler.Trc").find(passed) == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(Milliseconds(1));
  }
  const auto killed_at = std::chrono::steady_clock::now();
  const ChildResult stopped = sim_.Stop(kill.signal);
  const ChildResult result = run.Finish(kRunTimeout);
  const double after_kill = std::chrono::duration<double>(
                                std::chrono::steady_clock::now() - killed_at)
                                .count();

  std::cout << kill.name << ": run ended " << after_kill
            << " s after the kill, " << result.seconds << " s in all\n";
  EXPECT_EQ(stopped.signal, kill.signal == SIGKILL ? SIGKILL : 0)
      << DescribeEnd(stopped);
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, CrLfLines({"", "<Prtg>", "",
                                   "<Text>(SPS) Press line 3: SZL-Record "
                                   "Scn=20000 / Communication capability"
                                   "</Text>",
                                   "", "</Prtg>", ""}));
  // One read line per index, in order; from the first failure on only
  // failures of the connection: the read in flight may wait out its
  // time-out, the later ones find the connection reset or closed.
  const std::string trace = Trace();
  std::size_t at = 0;
  int first_failure = -1;
  std::set<std::string> failures;
  for (int index = 0; index <= kLongScan; ++index) {
    const std::string line =
        "hh:mm:ss SPS Read SZL - Id=305, Idx=" + std::to_string(index);
    at = trace.find(line, at);
    ASSERT_NE(at, std::string::npos) << "no read line for index " << index;
    at += line.size();
    const std::string rest = trace.substr(at, trace.find("\r\n", at) - at);
    if (first_failure < 0 &&
        (rest == ": OK" || rest == " --> SPS CPU : Item not available")) {
      continue;
    }
    if (first_failure < 0) first_failure = index;
    ASSERT_TRUE(rest.starts_with(" --> SPS ISO : An error occurred during "))
        << "index " << index << rest;
    failures.insert(rest);
  }
  EXPECT_GT(first_failure, kKillAfterIndex) << "no read failed";
  for (const std::string& failure : failures) {
    std::cout << "  " << failure << "\n";
  }
  EXPECT_TRUE(trace.ends_with("hh:mm:ss SPS Ending Connection...\r\n"));
  EXPECT_LT(after_kill, kReceiveTimeout + 2.0 + Margin());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ControllerDies,
    ::testing::Values(KillCase{"Killed", "127.0.0.104", SIGKILL},
                      KillCase{"Terminated", "127.0.0.105", SIGTERM}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
