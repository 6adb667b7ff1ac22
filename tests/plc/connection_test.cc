// Connection establishment over the scripted stand-in: the rack and slot way
// with its one retry, the TSAP way of LOGO! controllers, and TSAP texts.
#include "plc/connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "plc/fake_snap7.h"
#include "plc/s7_client.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "support/fake_time.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

constexpr int kTimedOut = 0x0002000A;

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    target_.address = "192.168.0.10";
    target_.controller_type = "S7-300";
    target_.rack = 0;
    target_.slot = 2;
    script_.error_text = "TCP : Connection timed out";
  }

  bool Establish() {
    fake::Reset(script_);
    TS7Client client;
    const bool connected = ReportCall(
        doc_, EstablishConnection(log_, client, sleeper_, target_), report_to_);
    // The calls of the connection, without the object's own Cli_Create.
    names_ = fake::CallNames();
    names_.erase(names_.begin());
    return connected;
  }

  const std::vector<std::string>& ConnectionCalls() const { return names_; }

  fake::Script script_;
  StringOutput document_;
  StringOutput trace_;
  // Starts at 10:20:30; only the pauses move it.
  FixedClock clock_{LocalTime(2022, 1, 18, 10, 20, 30)};
  RecordingSleeper sleeper_{&clock_};
  ResultDocument doc_{document_, {}};
  TraceLog log_{clock_, &trace_};
  ConnectionTarget target_;
  // A single read; a scan reports to the trace only.
  ReportTo report_to_ = ReportTo::kDocumentAndTrace;
  std::vector<std::string> names_;
};

constexpr const char* kTimedOutEntry =
    "<Error>1</Error>\r\n"
    "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
    "\r\n";

struct RetryCase {
  const char* name;
  std::deque<int> connect_to_results;
  std::deque<int> connected_results;
  std::deque<int> connected_flags;
  bool expected;
  std::vector<int> pauses;
  std::vector<std::string> calls;
  const char* trace;
  const char* document;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

const RetryCase kRetryCases[] = {
    {"FirstFailsNotConnectedRetrySucceeds",
     {kTimedOut, 0},
     {0},
     {0},
     true,
     {2000},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_ConnectTo", "Cli_GetPduLength", "Cli_GetPduLength"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:32 SPS Connection failed - Retry\r\n"
     "10:20:32 SPS Unit Connection: OK\r\n"
     "10:20:32 SPS Connected: 192.168.0.10 Rack=0, Slot=2\r\n"
     "10:20:32 PDU Requested = 480\r\n"
     "10:20:32 PDU Negotiated = 240\r\n",
     ""},
    {"FirstZeroNotConnectedRetryDecides",
     {0, kTimedOut},
     {0},
     {0},
     false,
     {2000},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_ConnectTo", "Cli_ErrorText"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:32 SPS Connection failed - Retry\r\n"
     "10:20:32 SPS Unit Connection --> SPS TCP : Connection timed out\r\n",
     kTimedOutEntry},
    {"FailingConnectedCallCountsAsNotConnected",
     {kTimedOut, 0},
     {-1},
     {1},
     true,
     {2000},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_ConnectTo", "Cli_GetPduLength", "Cli_GetPduLength"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:32 SPS Connection failed - Retry\r\n"
     "10:20:32 SPS Unit Connection: OK\r\n"
     "10:20:32 SPS Connected: 192.168.0.10 Rack=0, Slot=2\r\n"
     "10:20:32 PDU Requested = 480\r\n"
     "10:20:32 PDU Negotiated = 240\r\n",
     ""},
    {"BothFailConnectedAskedOnce",
     {kTimedOut, -1},
     {0},
     {0},
     false,
     {2000},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_ConnectTo"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:32 SPS Connection failed - Retry\r\n"
     "10:20:32 SPS Unit Connection --> SPS Library Error (-1)\r\n",
     "<Error>1</Error>\r\n"
     "<Text>Unit Connection: SPS Library Error (-1)</Text>\r\n"
     "\r\n"},
    {"FirstFailsButConnectedNoRetry",
     {kTimedOut, 0},
     {0},
     {1},
     false,
     {},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_ErrorText"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:30 SPS Unit Connection --> SPS TCP : Connection timed out\r\n",
     kTimedOutEntry},
    {"FirstSucceedsNoRetry",
     {0},
     {0},
     {1},
     true,
     {},
     {"Cli_SetConnectionType", "Cli_ConnectTo", "Cli_GetConnected",
      "Cli_GetPduLength", "Cli_GetPduLength"},
     "10:20:30 SPS Connection-Type: PG\r\n"
     "10:20:30 SPS Unit Connection: OK\r\n"
     "10:20:30 SPS Connected: 192.168.0.10 Rack=0, Slot=2\r\n"
     "10:20:30 PDU Requested = 480\r\n"
     "10:20:30 PDU Negotiated = 240\r\n",
     ""},
};

class RetryTest : public ConnectionTest,
                  public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, RackAndSlotWay) {
  const RetryCase& c = GetParam();
  script_.connect_to_results = c.connect_to_results;
  script_.connected_results = c.connected_results;
  script_.connected_flags = c.connected_flags;
  EXPECT_EQ(Establish(), c.expected);
  EXPECT_EQ(sleeper_.pauses, c.pauses);
  EXPECT_EQ(ConnectionCalls(), c.calls);
  EXPECT_EQ(trace_.str(), c.trace);
  EXPECT_EQ(document_.str(), c.document);
  EXPECT_EQ(doc_.state.error_reported, *c.document != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Connect, RetryTest, ::testing::ValuesIn(kRetryCases),
    [](const ::testing::TestParamInfo<RetryCase>& test_info) {
      return std::string(test_info.param.name);
    });

TEST_F(ConnectionTest, RetryUsesTheSameAddressRackAndSlot) {
  target_.address = "plc.local";
  target_.rack = 1;
  target_.slot = -3;
  script_.connect_to_results = {kTimedOut, 0};
  script_.connected_flags = {0};
  EXPECT_TRUE(Establish());
  int connect_calls = 0;
  for (const fake::Call& call : fake::Calls()) {
    if (call.name != "Cli_ConnectTo") continue;
    ++connect_calls;
    EXPECT_EQ(call.text, "plc.local");
    EXPECT_EQ(call.numbers, (std::vector<std::int64_t>{1, -3}));
  }
  EXPECT_EQ(connect_calls, 2);
  EXPECT_NE(trace_.str().find("SPS Connected: plc.local Rack=1, Slot=-3\r\n"),
            std::string::npos);
}

TEST_F(ConnectionTest, ConnectionTypeGoesToLibraryAndTrace) {
  struct Case {
    std::uint16_t code;
    const char* line;
  } const cases[] = {
      {1, "10:20:30 SPS Connection-Type: PG\r\n"},
      {2, "10:20:30 SPS Connection-Type: OP\r\n"},
      {3, "10:20:30 SPS Connection-Type: S7 Basic\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    trace_.Clear();
    target_.connection_type_code = c.code;
    EXPECT_TRUE(Establish());
    ASSERT_GE(fake::Calls().size(), 2u);
    EXPECT_EQ(fake::Calls()[1].name, "Cli_SetConnectionType");
    EXPECT_EQ(fake::Calls()[1].numbers, (std::vector<std::int64_t>{c.code}));
    EXPECT_EQ(trace_.str().substr(0, std::string(c.line).size()), c.line);
  }
}

TEST_F(ConnectionTest, UnknownConnectionTypeIsStillTracedAndPassedOn) {
  target_.connection_type_code = 0;
  EXPECT_TRUE(Establish());
  EXPECT_EQ(fake::Calls()[1].numbers, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(trace_.str().rfind("10:20:30 SPS Connection-Type: ", 0), 0u);
}

TEST_F(ConnectionTest, ScanModeFailureLeavesNoErrorEntry) {
  report_to_ = ReportTo::kTraceOnly;
  script_.connect_to_results = {kTimedOut};
  script_.connected_flags = {0};
  EXPECT_FALSE(Establish());
  EXPECT_EQ(document_.str(), "");
  EXPECT_FALSE(doc_.state.error_reported);
  EXPECT_EQ(sleeper_.pauses, std::vector<int>{2000});
}

TEST_F(ConnectionTest, TraceOffStillRetriesAndReports) {
  log_.file = nullptr;
  script_.connect_to_results = {kTimedOut};
  script_.connected_flags = {0};
  EXPECT_FALSE(Establish());
  EXPECT_EQ(trace_.str(), "");
  EXPECT_EQ(sleeper_.pauses, std::vector<int>{2000});
  EXPECT_EQ(document_.str(), kTimedOutEntry);
}

TEST_F(ConnectionTest, LogoConnectsByTsapsWithoutRetry) {
  target_.controller_type = "LOGO!";
  target_.address = "10.0.0.7";
  target_.local_tsap_text = "02.00";
  target_.remote_tsap_text = "10.01";
  EXPECT_TRUE(Establish());
  EXPECT_EQ(ConnectionCalls(),
            (std::vector<std::string>{"Cli_SetConnectionParams", "Cli_Connect",
                                      "Cli_GetPduLength", "Cli_GetPduLength"}));
  EXPECT_EQ(fake::Calls()[1].text, "10.0.0.7");
  EXPECT_EQ(trace_.str(),
            "10:20:30 SPS Unit Connection: OK\r\n"
            "10:20:30 SPS Connected: 10.0.0.7, LTsap=02.00, RTsap=10.01\r\n"
            "10:20:30 PDU Requested = 480\r\n"
            "10:20:30 PDU Negotiated = 240\r\n");
  EXPECT_EQ(document_.str(), "");
}

TEST_F(ConnectionTest, LogoFailureIsReportedWithoutRetry) {
  target_.controller_type = "LOGO!";
  target_.address = "10.0.0.7";
  target_.local_tsap_text = "02.00";
  target_.remote_tsap_text = "20.00";
  script_.connect_results = {kTimedOut, 0};
  script_.connected_flags = {0};
  EXPECT_FALSE(Establish());
  EXPECT_TRUE(sleeper_.pauses.empty());
  EXPECT_EQ(ConnectionCalls(),
            (std::vector<std::string>{"Cli_SetConnectionParams", "Cli_Connect",
                                      "Cli_ErrorText"}));
  EXPECT_EQ(trace_.str(),
            "10:20:30 SPS Unit Connection --> SPS TCP : Connection timed "
            "out\r\n");
  EXPECT_EQ(document_.str(), kTimedOutEntry);
  EXPECT_TRUE(doc_.state.error_reported);
}

TEST_F(ConnectionTest, LogoTsapTextsBecomeNumbers) {
  struct Case {
    const char* local;
    const char* remote;
    std::int64_t local_value;
    std::int64_t remote_value;
  } const cases[] = {
      {"02.00", "10.01", 0x0200, 0x1001}, {"0a.0b", "ff:FF", 0x0A0B, 0xFFFF},
      {"2.00", "02.00", 0, 0x0200},       // joined text "200"
      {"$02.00", "$0200", 0, 0},          // "$" dropped, three characters left
      {"", "02.00 and more", 0, 0x0200},  // from character 6 on nothing counts
      {"1G.02", "ZZ ZZ", 0x1002, 0},
  };
  target_.controller_type = "LOGO!";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.remote);
    target_.local_tsap_text = c.local;
    target_.remote_tsap_text = c.remote;
    Establish();
    ASSERT_EQ(fake::Calls().at(1).name, "Cli_SetConnectionParams");
    EXPECT_EQ(fake::Calls()[1].numbers,
              (std::vector<std::int64_t>{c.local_value, c.remote_value}));
  }
}

TEST_F(ConnectionTest, OnlyExactLogoTakesTheTsapWay) {
  for (const char* type :
       {"LOGO", "logo!", "LOGO! ", " LOGO!", "S7-1200", ""}) {
    SCOPED_TRACE(type);
    target_.controller_type = type;
    EXPECT_TRUE(Establish());
    EXPECT_EQ(ConnectionCalls().at(0), "Cli_SetConnectionType");
    EXPECT_EQ(ConnectionCalls().at(1), "Cli_ConnectTo");
  }
}

TEST_F(ConnectionTest, CloseConnectionDisconnects) {
  fake::Reset();
  {
    TS7Client client;
    CloseConnection(client);
  }
  EXPECT_EQ(fake::CallNames(),
            (std::vector<std::string>{"Cli_Create", "Cli_Disconnect",
                                      "Cli_Destroy"}));
}

TEST(HexTextToIntTest, FourHexDigitsOrZero) {
  struct Case {
    const char* text;
    std::int32_t value;
  } const cases[] = {
      {"0200", 0x0200},   {"$0200", 0x0200},
      {"$02001", 0x0200}, {"1G02", 0x1002},
      {"ffff", 0xFFFF},   {"0a0B", 0x0A0B},
      {"z9z9", 0x0909},   {"200", 0},
      {"02000", 0},       {"", 0},
      {"$", 0},           {"$020", 0},
      {"$$0200", 0x0020}, {" 200", 0x0200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexTextToInt(c.text), c.value);
  }
}

// The library's code of a failed connection, as its error class, ISO error
// and system error number make it, tells what answered at the address.
TEST(ConnectionFailureOfTest, ToldByTheSystemAndIsoParts) {
  struct Case {
    std::int32_t code;
    ConnectionFailure failure;
    const char* what;
  } const cases[] = {
      {111, ConnectionFailure::kNothingListens, "connection refused"},
      {10061, ConnectionFailure::kNothingListens, "refused (Windows)"},
      {113, ConnectionFailure::kNothingListens, "no route to host"},
      {110, ConnectionFailure::kSilent, "TCP connect timed out"},
      {0x000A0000 | 110, ConnectionFailure::kSilent, "no connection confirm"},
      {0x000A0000 | 10060, ConnectionFailure::kSilent, "the same (Windows)"},
      {0x000A0000 | 104, ConnectionFailure::kRefused, "reset after request"},
      {0x00030000, ConnectionFailure::kRefused, "disconnect request"},
      {0x000A0000 | 111, ConnectionFailure::kRefused, "ISO part with 111"},
      {0x00100000, ConnectionFailure::kRefused, "set-up refused"},
      {-1, ConnectionFailure::kRefused, "library error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConnectionFailureOf(c.code), c.failure);
  }
}

// One try to connect makes no second one and no pause.
TEST(TryConnectionTest, NoRetry) {
  fake::Script script;
  script.connect_to_results = {0x00030000};
  script.connected_flags = {0};
  fake::Reset(script);
  FixedClock clock(0);
  TraceLog trace{clock};
  {
    TS7Client client;
    ConnectionTarget target;
    target.address = "127.0.0.1";
    target.slot = 2;
    EXPECT_EQ(TryConnection(trace, client, target).code, 0x00030000);
  }
  int connects = 0;
  for (const std::string& name : fake::CallNames()) {
    connects += name == "Cli_ConnectTo" ? 1 : 0;
  }
  EXPECT_EQ(connects, 1);
}

}  // namespace
}  // namespace velkaro
