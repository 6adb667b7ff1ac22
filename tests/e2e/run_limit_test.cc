// The run time limit and the trace of a run that is killed: the real velkaro
// against peers that keep it waiting far longer than any time-out of the
// client library would suggest. Every run must end within the limit its
// profile sets, with a complete document that carries an error, and a run
// killed while it waits must leave every trace line written up to the wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

using std::chrono::steady_clock;

constexpr int kLimitSeconds = 5;  // the limit every case's profile sets
// A peer's pause between two pieces of an answer: below the library's 3 s
// receive time-out, so that only the limit can end the wait.
constexpr Milliseconds kDrip{2500};
double Margin() { return TimeScale() == 1 ? 1.5 : 8.0; }

const PeerReply kNoAnswer{"", PeerReply::Then::kContinue};
const char* const kRequest = "Id=x00.x11,Idx=1";

// The profile of S7ProfileText with a time limit of kLimitSeconds.
std::string LimitedProfile(const std::string& address) {
  return S7ProfileText(address, "Plc1.Prf") +
         "SPS-Limit..: " + std::to_string(kLimitSeconds) + "\r\n";
}

// An SZL answer that announces further parts: the list header (record
// length 4, one record) as the first part, then one byte per part, each
// after kDrip, for ever.
PeerReply DrippingParts(const std::string& request) {
  if (KindOf(request) == RequestKind::kSzlFirst) {
    const std::string header{"\x00\x04\x00\x01", 4};
    return {SzlAnswer(request, 0xFF, 8, true, header)};
  }
  std::this_thread::sleep_for(kDrip);
  return {SzlAnswer(request, 0xFF, 1, true, std::string("\x11", 1))};
}

// An ISO fragment that carries nothing and announces more.
std::string EmptyFragment() {
  return std::string("\x03\x00\x00\x07\x02\xF0\x00", 7);
}

// Before the SZL answer, 63 empty ISO fragments, one each kDrip.
void FragmentedAnswers(PeerConnection& connection, int) {
  S7Script script;
  script.szl = [&connection](const std::string& request) {
    for (int i = 0; i < 63; ++i) {
      std::this_thread::sleep_for(kDrip);
      if (!connection.Send(EmptyFragment())) return kNoAnswer;
    }
    return PeerReply{SzlAnswer(request, kSzlRecords)};
  };
  ServeS7(connection, script);
}

struct LimitCase {
  const char* name;
  const char* address;  // none listens when the script is empty
  PeerScript script;
  const char* request;
};

void PrintTo(const LimitCase& limit_case, std::ostream* out) {
  *out << limit_case.name;
}

class TimeLimit : public E2eCase,
                  public ::testing::WithParamInterface<LimitCase> {};

void ServeWith(PeerConnection& connection, S7Script script) {
  ServeS7(connection, script);
}

TEST_P(TimeLimit, RunEndsWithinTheLimitWithAnErrorAndItsTrace) {
  const LimitCase& c = GetParam();
  if (c.script) {
    ASSERT_EQ(StartPeer(c.address, c.script), "");
  } else {
    ASSERT_EQ(Port102Problem(c.address), "");
  }
  dir_.WriteFile("Profiler.Prf", LimitedProfile(c.address));

  const ChildResult result = RunVelkaro({"Profiler.Prf", c.request, "#e2e"});

  // What the case measured and the bound it holds that to: the run's time
  // limit, plus the margin for ending the run and writing its document.
  std::cout << c.name << ": " << result.seconds << " s (run time limit "
            << kLimitSeconds << " s, allowed below " << kLimitSeconds + Margin()
            << " s)\n";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, kLimitSeconds + Margin());
  // A complete document whose one entry is an error.
  const std::string start = "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>";
  const std::string end = "</Text>\r\n\r\n\r\n</Prtg>\r\n\r\n";
  EXPECT_EQ(result.out.substr(0, start.size()), start) << result.out;
  ASSERT_GE(result.out.size(), start.size() + end.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end)
      << result.out;
  EXPECT_EQ(result.out.find("<Error>", start.size()), std::string::npos)
      << result.out;
  // The trace from its header to the end of the connection.
  const std::string trace = Trace();
  const std::string first = MaskedTrace({kVersionTraceLine});
  const std::string last = MaskedTrace({"SPS Ending Connection..."});
  EXPECT_EQ(trace.substr(0, first.size()), first) << trace;
  ASSERT_GE(trace.size(), last.size()) << trace;
  EXPECT_EQ(trace.substr(trace.size() - last.size()), last) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TimeLimit,
    ::testing::Values(
        // Nothing listens: refused at once, twice.
        LimitCase{"ConnectionRefused", "127.0.0.180", nullptr, kRequest},
        // Accepts and never answers: two tries of 3 s and the 2 s pause
        // would take 8 s.
        LimitCase{"AcceptsAndNeverAnswers", "127.0.0.181",
                  [](PeerConnection& connection, int) {
                    connection.DrainUntilClosed();
                  },
                  kRequest},
        // Connected, then silent: the clock and the SZL read would wait 3 s
        // each.
        LimitCase{"SilentAfterSetUp", "127.0.0.182",
                  [](PeerConnection& connection, int) {
                    ServeWith(
                        connection,
                        {.clock = [](const std::string&) { return kNoAnswer; },
                         .szl = [](const std::string&) { return kNoAnswer; }});
                  },
                  kRequest},
        // A scan of 21 indexes of an SZL that is never answered: 63 s.
        LimitCase{"ScanOfASilentSzl", "127.0.0.183",
                  [](PeerConnection& connection, int) {
                    ServeWith(connection, {.szl = [](const std::string&) {
                                return kNoAnswer;
                              }});
                  },
                  "Id=x00.x11,Scn=20"},
        // An SZL answer that goes on in 1-byte parts, one each 2.5 s.
        LimitCase{"PartsOfOneByte", "127.0.0.184",
                  [](PeerConnection& connection, int) {
                    ServeWith(connection, {.szl = DrippingParts});
                  },
                  kRequest},
        // 63 empty ISO fragments, one each 2.5 s, before the SZL answer.
        LimitCase{"EmptyIsoFragments", "127.0.0.185", FragmentedAnswers,
                  kRequest},
        // An SZL answer whose data return code is 0x00: asking for further
        // parts never ends.
        LimitCase{"SzlReturnCodeZero", "127.0.0.186",
                  [](PeerConnection& connection, int) {
                    ServeWith(connection,
                              {.szl = [](const std::string& request) {
                                return PeerReply{
                                    SzlAnswer(request, 0x00, 4, false, "")};
                              }});
                  },
                  kRequest}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A run killed during a wait: every line traced before the wait began is in
// the file, though the run never got to close it.
using KilledRun = E2eCase;

TEST_F(KilledRun, LeavesEveryLineTracedUpToTheWait) {
  struct Case {
    const char* name;
    const char* address;
    S7Script script;
    std::vector<std::string> trace;  // up to the call that never returns
  };
  const std::vector<std::string> header = {
      kVersionTraceLine, "ZDV Params: Plc1.Prf " + std::string(kRequest), "",
      "SPS Starting Connection...", "SPS Connection-Type: PG"};
  const Case cases[] = {
      {"silent at the connection",
       "127.0.0.190",
       {.connection = [](const std::string&) { return kNoAnswer; }},
       {}},
      {"silent at the SZL read",
       "127.0.0.191",
       {.szl = [](const std::string&) { return kNoAnswer; }},
       {"SPS Unit Connection: OK", "SPS Connected: 127.0.0.191 Rack=0, Slot=2",
        "PDU Requested = 480", "PDU Negotiated = 480",
        "PDU Date/Time: 17.05.24 10:20", "SZL Params: Id=17, Idx=1, Scn=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(StartS7Peer(c.address, c.script), "");
    ScratchDirectory& dir = NewDirectory();
    dir.WriteFile("Profiler.Prf", S7ProfileText(c.address, "Plc1.Prf"));
    std::vector<std::string> lines = header;
    lines[2] = "ZDV IP=" + std::string(c.address) + ",SPS=S7-300";
    lines.insert(lines.end(), c.trace.begin(), c.trace.end());
    const std::string expected = MaskedTrace(lines);

    ChildOptions options;
    options.working_directory = dir.path();
    ChildProcess child({VelkaroPath(), "Profiler.Prf", kRequest, "#e2e"},
                       options);
    // The library waits 3 s for the answer that never comes; the lines
    // must be in the file well before that.
    const auto give_up = steady_clock::now() + Milliseconds(2000 * TimeScale());
    while (MaskTimeStamps(dir.ReadFile("Profiler.Trc")) != expected &&
           steady_clock::now() < give_up) {
      std::this_thread::sleep_for(Milliseconds(20));
    }
    child.Signal(SIGTERM);
    const ChildResult result = child.Finish(kRunTimeout);
    peer_.Stop();

    EXPECT_EQ(result.signal, SIGTERM) << DescribeEnd(result);
    EXPECT_EQ(result.out, "\r\n<Prtg>\r\n");
    EXPECT_EQ(MaskTimeStamps(dir.ReadFile("Profiler.Trc")), expected);
  }
}

}  // namespace
}  // namespace velkaro_e2e
