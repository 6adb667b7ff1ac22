// The faults that fuzzing the Snap7 client's side of the wire found
// (fuzz/wire_fuzz.cc) and patches/snap7-wire-fuzz.patch mends, each shown by
// the real velkaro against a raw peer that answers the way the fuzzer's
// input did.
//
// Time bounds, as in library_mend_test.cc: the library waits 3000 ms for an
// answer, everything else on loopback takes a few milliseconds.
//
// Against the library as released (-DVELKARO_SNAP7_PATCH=OFF) every case
// fails, stopped at kRunTimeout: the parts case is still asking for parts
// (over 100,000 by then), the cut answers hold velkaro in a recv. Our other
// patches without this one bound the parts case at 65,538 and leave the cut
// answers as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

constexpr double kReceiveTimeout = 3.0;  // per answer, in the library
double Margin() { return TimeScale() == 1 ? 1.5 : 8.0; }

const char* const kRequest = "Id=x00.x11,Idx=1";
const char* const kReadLine = "SPS Read SZL - Id=17, Idx=1";
const char* const kClock = "17.05.24 10:20";
const char* const kNoClock = "30.12.99 00:00";  // the clock read failed
const std::string kInvalidAnswer = "SPS CLI : invalid CPU answer";
const std::string kRecvTimedOut =
    "SPS ISO : An error occurred during recv TCP : Connection timed out";

std::string ReadErrorDocument(const std::string& text) {
  return CrLfLines({"", "<Prtg>", "<Error>1</Error>",
                    "<Text>Read SZL - Id=17, Idx=1: " + text + "</Text>", "",
                    "", "</Prtg>", ""});
}

// Connected with PDU `negotiated`, the clock read as `clock`, and the read
// of SZL 0x0011 index 1 refused with `error`.
std::vector<std::string> RefusedReadTrace(const std::string& address,
                                          const std::string& negotiated,
                                          const std::string& clock,
                                          const std::string& error) {
  return {kVersionTraceLine,
          std::string("ZDV Params: Plc1.Prf ") + kRequest,
          "ZDV IP=" + address + ",SPS=S7-300",
          "SPS Starting Connection...",
          "SPS Connection-Type: PG",
          "SPS Unit Connection: OK",
          "SPS Connected: " + address + " Rack=0, Slot=2",
          "PDU Requested = 480",
          "PDU Negotiated = " + negotiated,
          "PDU Date/Time: " + clock,
          "SZL Params: Id=17, Idx=1, Scn=0",
          std::string(kReadLine) + " --> " + error,
          "SPS Ending Connection..."};
}

PeerReply Bytes(std::string bytes) { return PeerReply{std::move(bytes)}; }

// An ISO data packet whose header announces 2048 bytes of data, cut after
// `sent` of them, and then silence: the client waits out its receive
// time-out with `sent` bytes unread.
PeerReply CutAnswerThenSilence(std::size_t sent) {
  PeerReply reply{std::string("\x03\x00\x08\x07\x02\xF0\x80", 7) +
                  std::string(sent, '\x5A')};
  reply.then = PeerReply::Then::kSilent;
  return reply;
}

struct RegressionCase {
  const char* name;
  const char* address;
  S7Script script;
  double seconds;    // the run takes this long, before the margin
  int szl_requests;  // SZL requests the peer gets (parts asked for)
  std::string document;
  std::vector<std::string> trace;
};

void PrintTo(const RegressionCase& regression, std::ostream* out) {
  *out << regression.name;
}

class WireFuzzRegression
    : public E2eCase,
      public ::testing::WithParamInterface<RegressionCase> {};

// Each run ends within its bound, exit code 0, with the document and trace
// of the read refused.
TEST_P(WireFuzzRegression, RunEndsWithTheReadRefused) {
  const RegressionCase& regression = GetParam();
  ASSERT_EQ(StartS7Peer(regression.address, regression.script), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(regression.address, "Plc1.Prf"));

  const ChildResult result = RunVelkaro({"Profiler.Prf", kRequest, "#e2e"});

  std::cout << regression.name << ": " << result.seconds << " s (bound "
            << regression.seconds << " s), " << szl_requests_
            << " SZL requests\n";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, regression.document);
  EXPECT_EQ(Trace(), MaskedTrace(regression.trace));
  EXPECT_EQ(szl_requests_, regression.szl_requests);
  EXPECT_GT(result.seconds, regression.seconds - 0.1);
  EXPECT_LT(result.seconds, regression.seconds + Margin());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WireFuzzRegression,
    ::testing::Values(
        // A PDU of 20 bytes, then parts of 1 byte that always say more
        // follow: the library asks for 614 parts, the bound at 240 bytes,
        // and no more (before: 65,538 parts, the bound of half-full parts
        // of a PDU too small to hold a part's headers).
        RegressionCase{
            "PartsOfOneByteAtPduOfTwentyBytes",
            "127.0.0.200",
            {.negotiation =
                 [](const std::string& request) {
                   return Bytes(NegotiationAnswer(request, 20));
                 },
             .szl =
                 [](const std::string& request) {
                   if (KindOf(request) == RequestKind::kSzlFirst) {
                     return Bytes(
                         SzlAnswer(request, 0xFF, 16, true, kSzlRecords));
                   }
                   return Bytes(SzlAnswer(request, 0xFF, 1, true, "A"));
                 }},
            0,
            614,
            ReadErrorDocument(kInvalidAnswer),
            RefusedReadTrace("127.0.0.200", "20", kClock, kInvalidAnswer)},
        // An SZL answer cut after 512 bytes of data, then silence: after
        // the receive time-out the library empties the socket of the 512
        // bytes and fails the read (before: after them it waited in a recv
        // for more, for ever).
        RegressionCase{
            "SzlAnswerCutAfter512BytesThenSilence",
            "127.0.0.201",
            {.szl =
                 [](const std::string&) { return CutAnswerThenSilence(512); }},
            kReceiveTimeout,
            1,
            ReadErrorDocument(kRecvTimedOut),
            RefusedReadTrace("127.0.0.201", "480", kClock, kRecvTimedOut)},
        // The same with the clock answer and 1024 bytes: the clock read
        // fails after the time-out, and the SZL read that follows gets no
        // answer from the silent peer.
        RegressionCase{
            "ClockAnswerCutAfter1024BytesThenSilence",
            "127.0.0.202",
            {.clock =
                 [](const std::string&) { return CutAnswerThenSilence(1024); }},
            2 * kReceiveTimeout,
            0,
            ReadErrorDocument(kRecvTimedOut),
            RefusedReadTrace("127.0.0.202", "480", kNoClock, kRecvTimedOut)}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
