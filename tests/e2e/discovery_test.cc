// Discovery: the real velkaro --discover against velkaro-sim, whose profile
// then checks and measures, and against peers that refuse, stay silent, are
// no S7 at all or are not there: each ends in time with its reason. A peer
// that answers counts what discovery sends: only the requests a run sends.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

// Each try of a way in ends within 2 s; slack for start-up and a loaded
// machine, more under a wrapper such as valgrind.
constexpr double kTrySeconds = 2.0;
double Margin() { return TimeScale() == 1 ? 2.0 : 10.0; }

class Discovery : public E2eCase {};

// velkaro-sim answers the first way in, PG to rack 0 slot 2; the profile
// it gives passes the check and measures the health set, and every program
// name discovers the same.
TEST_F(Discovery, FindsTheSimulatorAndItsProfileMeasures) {
  const std::string address = "127.0.5.100";
  ASSERT_EQ(StartSim(address), "");
  const ChildResult found = RunVelkaro({"--discover", address});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  for (const std::string key :
       {"IP-Addr....: 127.0.5.100", "SPS-Rack...: 0", "SPS-Slot...: 2",
        "SPS-Type...: S7-300", "SPS-ConTyp.: PG", "Description: SNAP7-SERVER",
        "SPS-Status.: on", "SPS-IOSys..: 1,100"}) {
    EXPECT_NE(found.out.find("\n" + key + "\n"), std::string::npos)
        << key << " in\n"
        << found.out;
  }
  EXPECT_NE(found.out.find("# PUT/GET: on"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("order number 6ES7 315-2EH14-0AB0, firmware V3.2.6"),
            std::string::npos)
      << found.out;
  EXPECT_NE(found.err.find("velkaro: PG rack 0 slot 2: connected"),
            std::string::npos)
      << found.err;
  dir_.WriteFile("Plc1.Prf", found.out);
  const ChildResult check = RunVelkaro({"--check", "Plc1.Prf"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;
  const ChildResult health =
      Run(AliasPath("velkaro-plugin"), {"Plc1.Prf", "Health"});
  EXPECT_EQ(health.exit_code, 0) << health.out;
  EXPECT_EQ(health.out.rfind("S7 OK - (SPS) SNAP7-SERVER: Health of CPU", 0),
            0u)
      << health.out;
  for (const char* alias :
       {"velkaro-plugin", "velkaro-statistic", "velkaro-context"}) {
    const ChildResult same = Run(AliasPath(alias), {"--discover", address});
    EXPECT_EQ(same.exit_code, 0) << alias;
    EXPECT_EQ(same.out, found.out) << alias;
  }
}

struct NoAnswerCase {
  const char* name;
  // The peer's script; none: nothing listens on the address.
  PeerScript script;
  const char* reason;
  double seconds;  // what the tries add up to, at most
};

void PrintTo(const NoAnswerCase& c, std::ostream* out) { *out << c.name; }

class NothingAnswers : public Discovery,
                       public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NothingAnswers, EndsInTimeWithTheReason) {
  const NoAnswerCase& c = GetParam();
  const std::string address = "127.0.5.110";
  if (c.script) {
    ASSERT_EQ(StartPeer(address, c.script), "");
  }
  const ChildResult result = RunVelkaro({"--discover", address});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("velkaro: nothing answered at " + address + ": " +
                            c.reason),
            std::string::npos)
      << result.err;
  EXPECT_LT(result.seconds, c.seconds + Margin()) << result.err;
}

const NoAnswerCase kNoAnswerCases[] = {
    {"refuses_every_connection_request",
     [](PeerConnection& connection, int) { connection.ReadPacket(); },
     "refused: every way in that was tried (17) was refused", 1.0},
    {"answers_no_s7",
     [](PeerConnection& connection, int) {
       connection.ReadPacket();
       connection.Send("HTTP/1.1 400 Bad Request\r\n\r\n");
     },
     "refused: every way in that was tried (17) was refused", 1.0},
    {"stays_silent",
     [](PeerConnection& connection, int) { connection.DrainUntilClosed(); },
     "silent: the controller did not answer the connection request within 2 s",
     kTrySeconds},
    {"is_not_there", nullptr, "no S7 on port 102: nothing listens there", 1.0},
};
INSTANTIATE_TEST_SUITE_P(Discovery, NothingAnswers,
                         ::testing::ValuesIn(kNoAnswerCases),
                         [](const ::testing::TestParamInfo<NoAnswerCase>& row) {
                           return std::string(row.param.name);
                         });

// A peer that takes 1.5 s to refuse each connection request: the limit
// ends the tries, and the discovery, in time.
TEST_F(Discovery, EndsAtTheLimit) {
  const std::string address = "127.0.5.111";
  ASSERT_EQ(StartPeer(address,
                      [](PeerConnection& connection, int) {
                        connection.ReadPacket();
                        connection.Pause(std::chrono::milliseconds(1500));
                      }),
            "");
  const ChildResult result =
      RunVelkaro({"--discover", address, "--limit", "3"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("the time limit of 3 s ended the tries"),
            std::string::npos)
      << result.err;
  EXPECT_LT(result.seconds, 3.0 + Margin());
}

// What discovery sends to a controller that answers everything: one
// connection request, one set-up, one clock read, SZL reads and one read of
// variables; nothing that writes or changes the controller.
TEST_F(Discovery, SendsOnlyTheRequestsOfARun) {
  const std::string address = "127.0.5.112";
  std::mutex mutex;
  std::map<RequestKind, int> kinds;
  ASSERT_EQ(
      StartPeer(address,
                [&mutex, &kinds](PeerConnection& connection, int) {
                  while (const auto request = connection.ReadPacket()) {
                    const RequestKind kind = KindOf(*request);
                    {
                      std::lock_guard<std::mutex> lock(mutex);
                      ++kinds[kind];
                    }
                    std::string answer;
                    switch (kind) {
                      case RequestKind::kConnection:
                        answer = ConnectionConfirm(*request);
                        break;
                      case RequestKind::kNegotiation:
                        answer = NegotiationAnswer(*request, 240);
                        break;
                      case RequestKind::kClock:
                        answer = ClockAnswer(*request);
                        break;
                      case RequestKind::kSzlFirst:
                        answer = SzlAnswer(*request, kSzlRecords);
                        break;
                      case RequestKind::kRead:
                        answer = ReadAnswer(
                            *request, 1,
                            ReadAnswerItems(*request, std::string(16, '\x5A')));
                        break;
                      default:
                        return;
                    }
                    if (!connection.Send(answer)) return;
                  }
                }),
      "");
  const ChildResult result = RunVelkaro({"--discover", address});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  peer_.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  // The stations of 48 IO systems, then the health set (no IO system gave
  // stations), each a first SZL part; nothing else.
  const std::map<RequestKind, int> expected = {
      {RequestKind::kConnection, 1}, {RequestKind::kNegotiation, 1},
      {RequestKind::kClock, 1},      {RequestKind::kSzlFirst, 48 + 11},
      {RequestKind::kRead, 1},
  };
  EXPECT_EQ(kinds, expected);
  EXPECT_NE(result.out.find("# PUT/GET: on"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace velkaro_e2e
