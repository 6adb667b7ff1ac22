// The mends of our Snap7 patches (patches/snap7-*.patch), each shown by the
// real velkaro against a raw peer that misbehaves in the way the mend is
// about.
//
// Time bounds, as in fault_wire_test.cc: the library waits 3000 ms for an
// answer (all its ISO fragments together), velkaro tries to connect a
// second time 2000 ms after a failed first try, and everything else on
// loopback takes a few milliseconds. A case gives the least and the most
// its run takes before the margin.
//
// Against the library as released (-DVELKARO_SNAP7_PATCH=OFF) the cases fail
// the way their comments say: the return-code and parameter-length cases
// ask for further SZL parts for ever (the run is stopped at kRunTimeout),
// the fragment cases wait each fragment out on its own, the clock cases
// decode bytes past the clock data, and the negotiation cases report a PDU
// length that was never set or connect on answers that are refused here. Only
// SzlOf64KiBInFullParts passes there too: it shows that the bound on SZL
// parts leaves a controller's largest list alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

constexpr double kReceiveTimeout = 3.0;  // per answer, in the library
constexpr double kRetryPause = 2.0;      // before the second connection try
double Margin() { return TimeScale() == 1 ? 1.5 : 8.0; }

const char* const kRequest = "Id=x00.x11,Idx=1";
const char* const kSzlParams = "SZL Params: Id=17, Idx=1, Scn=0";
const char* const kReadLine = "SPS Read SZL - Id=17, Idx=1";
const char* const kClock = "17.05.24 10:20";
const char* const kNoClock = "30.12.99 00:00";  // the clock read failed
const std::string kInvalidAnswer = "SPS CLI : invalid CPU answer";
const std::string kNegotiationFailed = "SPS CPU : Error in PDU negotiation";
const char* const kRecordsDump =
    "DMP 04 00 02 00 11 22 33 44 55 66 77 88 .. ..   ......3DUfw.";

std::string ErrorDocument(const std::string& text) {
  return CrLfLines({"", "<Prtg>", "<Error>1</Error>",
                    "<Text>" + text + "</Text>", "", "", "</Prtg>", ""});
}

// The document of a successful read of kSzlRecords for SZL 0x0011.
const std::string kRecordsDocument = PrtgReadDocument(
    2, 4, 12, "(SPS) Press line 3: SZL-Record Idx=1 / Module identification");

std::vector<std::string> TraceStart(const std::string& address,
                                    const std::string& request) {
  return {kVersionTraceLine, "ZDV Params: Plc1.Prf " + request,
          "ZDV IP=" + address + ",SPS=S7-300", "SPS Starting Connection...",
          "SPS Connection-Type: PG"};
}

// Both connection tries failed with `error`.
std::vector<std::string> FailedConnectionTrace(const std::string& address,
                                               const std::string& error) {
  std::vector<std::string> lines = TraceStart(address, kRequest);
  lines.insert(lines.end(), {"SPS Connection failed - Retry",
                             "SPS Unit Connection --> " + error,
                             "SPS Ending Connection..."});
  return lines;
}

// Connected, clock read, then `read_lines` for the SZL and the end.
std::vector<std::string> ReadTrace(const std::string& address,
                                   const std::string& request,
                                   const std::string& negotiated,
                                   const std::string& clock,
                                   const std::string& szl_params,
                                   const std::vector<std::string>& read_lines) {
  std::vector<std::string> lines = TraceStart(address, request);
  lines.insert(lines.end(),
               {"SPS Unit Connection: OK",
                "SPS Connected: " + address + " Rack=0, Slot=2",
                "PDU Requested = 480", "PDU Negotiated = " + negotiated,
                "PDU Date/Time: " + clock, szl_params});
  lines.insert(lines.end(), read_lines.begin(), read_lines.end());
  lines.push_back("SPS Ending Connection...");
  return lines;
}

// The read of SZL 0x0011 index 1 failed with `error`.
std::vector<std::string> RefusedReadTrace(const std::string& address,
                                          const std::string& error) {
  return ReadTrace(address, kRequest, "480", kClock, kSzlParams,
                   {std::string(kReadLine) + " --> " + error});
}

// The read of kSzlRecords went through.
std::vector<std::string> GoodReadTrace(const std::string& address,
                                       const std::string& negotiated,
                                       const std::string& clock) {
  return ReadTrace(address, kRequest, negotiated, clock, kSzlParams,
                   {std::string(kReadLine) + ": OK", kRecordsDump});
}

PeerReply Bytes(std::string bytes) { return PeerReply{std::move(bytes)}; }

// `pieces` sent one by one, the first at once, each further one `gap`
// after the one before.
PeerReply Trickle(std::vector<std::string> pieces,
                  std::chrono::milliseconds gap) {
  PeerReply reply{pieces.front()};
  reply.later.assign(pieces.begin() + 1, pieces.end());
  reply.gap = gap;
  return reply;
}

// A first SZL part with kSzlRecords that says more follow, then, for every
// further request, `next`.
Answerer FirstPartThen(Answerer next) {
  return [next](const std::string& request) {
    if (KindOf(request) == RequestKind::kSzlFirst) {
      return Bytes(SzlAnswer(request, 0xFF, 16, true, kSzlRecords));
    }
    return next(request);
  };
}

// A diagnostic buffer as large as the library's 64 KiB take: 3,276 records
// of 20 bytes behind the list header, sent at a PDU of 240 bytes in full
// parts (210 bytes of the list in the first, 214 in each further one).
constexpr std::size_t kBigRecords = 3276;
constexpr std::size_t kFirstPartBytes = 240 - 10 - 12 - 8;
constexpr std::size_t kNextPartBytes = 240 - 10 - 12 - 4;
constexpr std::size_t kBigListBytes = 4 + kBigRecords * 20;
constexpr int kBigListParts =
    1 +
    static_cast<int>((kBigListBytes - kFirstPartBytes + kNextPartBytes - 1) /
                     kNextPartBytes);

S7Script BigListInFullParts() {
  std::string list{"\x00\x14", 2};
  list.push_back(static_cast<char>(kBigRecords >> 8));
  list.push_back(static_cast<char>(kBigRecords & 0xFF));
  for (std::size_t i = 0; list.size() < kBigListBytes; ++i) {
    list.push_back(static_cast<char>(i % 251));
  }
  auto sent = std::make_shared<std::size_t>(0);
  return {.negotiation =
              [](const std::string& request) {
                return Bytes(NegotiationAnswer(request, 240));
              },
          .szl =
              [list, sent](const std::string& request) {
                const bool first = KindOf(request) == RequestKind::kSzlFirst;
                if (first) *sent = 0;
                const std::string part = list.substr(
                    *sent, first ? kFirstPartBytes : kNextPartBytes);
                *sent += part.size();
                const auto length = static_cast<std::uint16_t>(
                    first ? part.size() + 4 : part.size());
                return Bytes(SzlAnswer(request, 0xFF, length,
                                       *sent < list.size(), part));
              }};
}

// A negotiation answer of 36 bytes that grants 480 and leaves, where a
// clock answer has the day to the day of the week, 17 10:20:30 and Friday.
std::string NegotiationLeavingADate(const std::string& request) {
  const std::string tail =
      std::string(10, '\0') + std::string("\x17\x10\x20\x30\x00\x06", 6);
  return NegotiationAnswer(request, 480, 8, tail);
}

struct MendCase {
  const char* name;
  const char* address;
  S7Script script;
  const char* request;
  double at_least;   // seconds the run takes at least
  double at_most;    // and at most, before the margin
  int szl_requests;  // SZL requests the peer gets (parts asked for)
  std::string document;
  std::vector<std::string> trace;
};

void PrintTo(const MendCase& mend, std::ostream* out) { *out << mend.name; }

class MendedPeer : public E2eCase,
                   public ::testing::WithParamInterface<MendCase> {};

// Each run ends within its bound with the document and trace of the
// patched library's answer, and exit code 0.
TEST_P(MendedPeer, RunReportsWhatThePatchedLibraryAnswers) {
  const MendCase& mend = GetParam();
  ASSERT_EQ(StartS7Peer(mend.address, mend.script), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(mend.address, "Plc1.Prf"));

  const ChildResult result = RunVelkaro({"Profiler.Prf", mend.request, "#e2e"});

  std::cout << mend.name << ": " << result.seconds << " s (bound "
            << mend.at_least << " to " << mend.at_most << " s), "
            << szl_requests_ << " SZL requests\n";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, mend.document);
  EXPECT_EQ(Trace(), MaskedTrace(mend.trace));
  EXPECT_EQ(szl_requests_, mend.szl_requests);
  EXPECT_GT(result.seconds, mend.at_least - 0.1);
  EXPECT_LT(result.seconds, mend.at_most + Margin());
}

// An SZL answer whose data return code is not 0xFF ends the read. Released,
// 0x00 went to the CPU error mapping, which maps it to 0: neither done nor
// failed, the library asked for further parts for ever.
INSTANTIATE_TEST_SUITE_P(
    ReturnCodes, MendedPeer,
    ::testing::Values(
        MendCase{"SzlReturnCodeZero",
                 "127.0.0.130",
                 {.szl =
                      [](const std::string& request) {
                        return Bytes(SzlAnswer(request, 0x00, 0, false, ""));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kInvalidAnswer),
                 RefusedReadTrace("127.0.0.130", kInvalidAnswer)},
        MendCase{"SzlReturnCodeZeroWithParameterError",
                 "127.0.0.131",
                 {.szl =
                      [](const std::string& request) {
                        return Bytes(WithParameterError(
                            SzlAnswer(request, 0x00, 0, false, ""), 0xD401));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kInvalidAnswer),
                 RefusedReadTrace("127.0.0.131", kInvalidAnswer)}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The parameter length in the answer's header counts. An SZL answer's
// parameters other than 12 bytes long are refused; released, the library
// read its data 12 bytes after the header anyway, took a length or a
// padding byte for the return code and asked for parts for ever. A clock
// answer whose clock data are shorter than 10 bytes is refused; released,
// the library decoded the bytes after them: those that the answer sent
// beyond its length, or those that an earlier answer left in the buffer.
// A negotiation answer of 20 bytes or more with a PDU length is taken
// (our earlier patch refused any size but 20; released, the library
// "succeeded" without setting the PDU length); one whose parameters are
// shorter than the PDU length field, or lie beyond the answer, or grant a
// PDU of 0 bytes, is refused.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MendedPeer,
    ::testing::Values(
        MendCase{"SzlParametersOfEightBytes",
                 "127.0.0.132",
                 {.szl =
                      [](const std::string& request) {
                        return Bytes(WithParameterLength(
                            SzlAnswer(request, kSzlRecords), 8));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kInvalidAnswer),
                 RefusedReadTrace("127.0.0.132", kInvalidAnswer)},
        MendCase{"SzlParametersOfSixteenBytes",
                 "127.0.0.133",
                 {.szl =
                      [](const std::string& request) {
                        return Bytes(WithParameterLength(
                            SzlAnswer(request, kSzlRecords), 16));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kInvalidAnswer),
                 RefusedReadTrace("127.0.0.133", kInvalidAnswer)},
        // The length field says 4 bytes of clock data; the date after them
        // is not read. The clock stays 0, the SZL read goes on.
        MendCase{"ClockDataShorterThanTen",
                 "127.0.0.134",
                 {.clock =
                      [](const std::string& request) {
                        return Bytes(ClockAnswer(request, 4, 10));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 kRecordsDocument,
                 GoodReadTrace("127.0.0.134", "480", kNoClock)},
        // A clock answer that ends after year and month, behind a longer
        // negotiation answer whose last bytes would pass for the rest.
        MendCase{"ClockAnswerCutShort",
                 "127.0.0.135",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationLeavingADate(request));
                      },
                  .clock =
                      [](const std::string& request) {
                        return Bytes(ClockAnswer(request, 10, 4));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 kRecordsDocument,
                 GoodReadTrace("127.0.0.135", "480", kNoClock)},
        MendCase{"NegotiationLongerThanTwenty",
                 "127.0.0.136",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationAnswer(request, 480, 8,
                                                       std::string(2, '\0')));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 kRecordsDocument,
                 GoodReadTrace("127.0.0.136", "480", kClock)},
        MendCase{"NegotiationParametersOfTenBytes",
                 "127.0.0.137",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationAnswer(request, 240, 10,
                                                       std::string(2, '\0')));
                      }},
                 kRequest,
                 0,
                 0,
                 1,
                 kRecordsDocument,
                 GoodReadTrace("127.0.0.137", "240", kClock)},
        MendCase{"NegotiationParametersOfTwoBytes",
                 "127.0.0.138",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationAnswer(request, 480, 2, ""));
                      }},
                 kRequest,
                 kRetryPause,
                 kRetryPause,
                 0,
                 ErrorDocument("Unit Connection: " + kNegotiationFailed),
                 FailedConnectionTrace("127.0.0.138", kNegotiationFailed)},
        MendCase{"NegotiationParametersBeyondAnswer",
                 "127.0.0.139",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationAnswer(request, 480, 12, ""));
                      }},
                 kRequest,
                 kRetryPause,
                 kRetryPause,
                 0,
                 ErrorDocument("Unit Connection: " + kNegotiationFailed),
                 FailedConnectionTrace("127.0.0.139", kNegotiationFailed)},
        MendCase{"NegotiationPduOfZeroBytes",
                 "127.0.0.140",
                 {.negotiation =
                      [](const std::string& request) {
                        return Bytes(NegotiationAnswer(request, 0));
                      }},
                 kRequest,
                 kRetryPause,
                 kRetryPause,
                 0,
                 ErrorDocument("Unit Connection: " + kNegotiationFailed),
                 FailedConnectionTrace("127.0.0.140", kNegotiationFailed)}),
    [](const auto& instance) { return std::string(instance.param.name); });

const std::string kRecvTimedOut =
    "SPS ISO : An error occurred during recv TCP : Connection timed out";
const std::string kBufferTooSmall =
    "SPS CLI : The buffer supplied is too small to accomplish the operation";

// A request ends after a bounded number of packets. Released, each ISO
// fragment had a receive time-out of its own (64 of them per answer), and
// an SZL read asked for parts as long as they said more follow.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MendedPeer,
    ::testing::Values(
        // 63 empty fragments 2.5 s apart before the answer: the first one
        // is refused (released: 160 s for the read).
        MendCase{"EmptyFragmentsBeforeAnswer",
                 "127.0.0.141",
                 {.szl =
                      [](const std::string& request) {
                        PeerReply reply;
                        reply.later.assign(63, DataPacket("", false));
                        reply.later.push_back(SzlAnswer(request, kSzlRecords));
                        reply.gap = std::chrono::milliseconds(2500);
                        return reply;
                      }},
                 kRequest,
                 2.5,
                 2.5,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: SPS ISO : Bad PDU "
                               "format"),
                 RefusedReadTrace("127.0.0.141", "SPS ISO : Bad PDU format")},
        // The answer in fragments of 4 bytes, 1.2 s apart: all of them
        // share one time-out of 3 s (released: 12 s, and a good read).
        MendCase{"FragmentsTrickleIn",
                 "127.0.0.142",
                 {.szl =
                      [](const std::string& request) {
                        return Trickle(
                            IsoFragments(SzlAnswer(request, kSzlRecords),
                                         std::vector<std::size_t>(10, 4)),
                            std::chrono::milliseconds(1200));
                      }},
                 kRequest,
                 kReceiveTimeout,
                 kReceiveTimeout,
                 1,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kRecvTimedOut),
                 RefusedReadTrace("127.0.0.142", kRecvTimedOut)},
        // Parts of 1 byte that always say more follow: the library asks
        // for 614 parts, what 64 KiB need in parts half full at PDU 240,
        // and no more (released: on until the list overflowed its buffer).
        MendCase{"SzlPartsOfOneByte",
                 "127.0.0.143",
                 {.szl = FirstPartThen([](const std::string& request) {
                    return Bytes(SzlAnswer(request, 0xFF, 1, true, "A"));
                  })},
                 kRequest,
                 0,
                 0,
                 614,
                 ErrorDocument("Read SZL - Id=17, Idx=1: " + kInvalidAnswer),
                 RefusedReadTrace("127.0.0.143", kInvalidAnswer)},
        // The yardstick: a list of 64 KiB in full parts at PDU 240 is read
        // to its last part; only velkaro's own 4 KiB are too small for it.
        MendCase{"SzlOf64KiBInFullParts", "127.0.0.144", BigListInFullParts(),
                 "Id=x00.xA0,Idx=0", 0, 0, kBigListParts,
                 ErrorDocument("Read SZL - Id=160, Idx=0: " + kBufferTooSmall),
                 ReadTrace("127.0.0.144", "Id=x00.xA0,Idx=0", "240", kClock,
                           "SZL Params: Id=160, Idx=0, Scn=0",
                           {"SPS Read SZL - Id=160, Idx=0 --> " +
                            kBufferTooSmall})}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
