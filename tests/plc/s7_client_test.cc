// The client binding over the scripted stand-in of the client API.
#include "plc/s7_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "plc/fake_snap7.h"

namespace velkaro {
namespace {

std::tm Record(int year, int month, int day, int hour, int minute, int second) {
  std::tm record{};
  record.tm_year = year;
  record.tm_mon = month;
  record.tm_mday = day;
  record.tm_hour = hour;
  record.tm_min = minute;
  record.tm_sec = second;
  return record;
}

struct ClockCase {
  const char* name;
  std::tm record;
  double expected;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

// Day numbers count from 30 December 1899.
const ClockCase kClockCases[] = {
    {"Jan18of2022At102030", Record(122, 0, 18, 10, 20, 30),
     44579.0 + 37230.0 / 86400.0},
    {"Feb29of2000", Record(100, 1, 29, 0, 0, 0), 36585.0},
    {"Feb28of1900", Record(0, 1, 28, 0, 0, 0), 60.0},
    {"Mar1of1900", Record(0, 2, 1, 0, 0, 0), 61.0},
    {"Dec31of9999AtLastSecond", Record(8099, 11, 31, 23, 59, 59),
     2958465.0 + 86399.0 / 86400.0},
    {"Jan1ofYear1", Record(-1899, 0, 1, 0, 0, 0), -693593.0},
    {"DayZeroOfTheCount", Record(-1, 11, 30, 12, 0, 0), 0.5},
    // Each field counts with its low 16 bits only.
    {"YearFieldWrapsAt16Bits", Record(122 - 65536, 0, 18, 0, 0, 0), 44579.0},
    {"DayFieldWrapsAt16Bits", Record(122, 0, 18 + 65536, 0, 0, 0), 44579.0},
    {"Feb29of1900IsInvalid", Record(0, 1, 29, 0, 0, 0), 0.0},
    {"Feb29of2100IsInvalid", Record(200, 1, 29, 0, 0, 0), 0.0},
    {"Second60", Record(122, 0, 18, 10, 20, 60), 0.0},
    {"Minute60", Record(122, 0, 18, 10, 60, 0), 0.0},
    {"Hour24", Record(122, 0, 18, 24, 0, 0), 0.0},
    {"MonthField12", Record(122, 12, 18, 0, 0, 0), 0.0},
    {"DayZero", Record(122, 0, 0, 0, 0, 0), 0.0},
    {"Apr31", Record(122, 3, 31, 0, 0, 0), 0.0},
    {"YearsMinus1900GiveYearZero", Record(-1900, 0, 1, 0, 0, 0), 0.0},
    {"Year10000", Record(8100, 0, 1, 0, 0, 0), 0.0},
    {"NegativeSecondIs65535", Record(122, 0, 18, 0, 0, -1), 0.0},
};

class ClockRecordTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockRecordTest, GivesDateTimeValueOrZero) {
  EXPECT_DOUBLE_EQ(ClockRecordToDateTime(GetParam().record),
                   GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ClockRecordTest, ::testing::ValuesIn(kClockCases),
    [](const ::testing::TestParamInfo<ClockCase>& test_info) {
      return std::string(test_info.param.name);
    });

class S7ClientTest : public ::testing::Test {
 protected:
  S7ClientTest() { fake::Reset(); }
};

TEST_F(S7ClientTest, GetPlcDateTimeStoresOnlyOnSuccess) {
  struct Case {
    const char* name;
    int result;
    std::tm record;
    double expected;
  } const cases[] = {
      {"success", 0, Record(122, 0, 18, 10, 20, 30),
       44579.0 + 37230.0 / 86400.0},
      {"success with invalid record", 0, Record(0, 1, 29, 0, 0, 0), 0.0},
      {"positive code", 0x02600000, Record(122, 0, 18, 10, 20, 30), 123.25},
      {"negative code", -1, Record(122, 0, 18, 10, 20, 30), 123.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Script script;
    script.date_time_result = c.result;
    script.clock_record = c.record;
    fake::Reset(script);
    TS7Client client;
    double value = 123.25;
    EXPECT_EQ(client.GetPlcDateTime(value), c.result);
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
}

TEST_F(S7ClientTest, ConnectedNeedsResultZeroAndFlagSet) {
  struct Case {
    int result;
    int flag;
    bool expected;
  } const cases[] = {
      {0, 1, true}, {0, 7, true}, {0, 0, false}, {1, 1, false}, {-1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("result " + std::to_string(c.result) + ", flag " +
                 std::to_string(c.flag));
    fake::Script script;
    script.connected_results = {c.result};
    script.connected_flags = {c.flag};
    fake::Reset(script);
    TS7Client client;
    EXPECT_EQ(client.Connected(), c.expected);
  }
}

TEST_F(S7ClientTest, ClientErrorTextTakesTheLibraryText) {
  struct Case {
    const char* name;
    int result;
    std::string text;
    bool without_nul;
    std::string expected;
  } const cases[] = {
      {"library text", 0, "CPU : Item not available", false,
       "CPU : Item not available"},
      {"blanks kept", 0, " TCP : Connection timed out ", false,
       " TCP : Connection timed out "},
      {"buffer starts with NUL", 0, "", false, ""},
      {"no NUL in the buffer", 0, "", true, std::string(1024, 'E')},
      {"library fails", 1, "CPU : Item not available", false,
       "LIB : Error getting text"},
      {"library fails negatively", -1, "", false, "LIB : Error getting text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Script script;
    script.error_text_result = c.result;
    script.error_text = c.text;
    script.error_text_without_nul = c.without_nul;
    fake::Reset(script);
    EXPECT_EQ(ClientErrorText(0x00C00000), c.expected);
    ASSERT_EQ(fake::Calls().size(), 1u);
    EXPECT_EQ(fake::Calls()[0].numbers,
              (std::vector<std::int64_t>{0x00C00000, 1024}));
  }
}

TEST_F(S7ClientTest, CallsPassTheirArgumentsInOrder) {
  fake::Script script;
  script.connect_to_results = {0x0002000A};
  script.connect_results = {-3};
  script.szl_answers = {{0, {1, 2, 3}, 17}};
  fake::Reset(script);
  {
    TS7Client client;
    EXPECT_EQ(client.SetConnectionType(3), 0);
    EXPECT_EQ(client.ConnectTo("192.168.0.10", 0, 2), 0x0002000A);
    EXPECT_EQ(client.SetConnectionParams("10.0.0.7", 0x0200, 0x1001), 0);
    EXPECT_EQ(client.Connect(), -3);
    std::uint8_t buffer[4096] = {};
    std::int32_t size = 4096;
    EXPECT_EQ(client.ReadSZL(0x0011, -1, buffer, size), 0);
    EXPECT_EQ(size, 17);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(client.Disconnect(), 0);
  }
  const std::vector<fake::Call>& calls = fake::Calls();
  ASSERT_EQ(fake::CallNames(),
            (std::vector<std::string>{
                "Cli_Create", "Cli_SetConnectionType", "Cli_ConnectTo",
                "Cli_SetConnectionParams", "Cli_Connect", "Cli_ReadSZL",
                "Cli_Disconnect", "Cli_Destroy"}));
  EXPECT_EQ(calls[1].numbers, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(calls[2].numbers, (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(calls[2].text, "192.168.0.10");
  EXPECT_EQ(calls[3].numbers, (std::vector<std::int64_t>{0x0200, 0x1001}));
  EXPECT_EQ(calls[3].text, "10.0.0.7");
  EXPECT_EQ(calls[5].numbers, (std::vector<std::int64_t>{0x0011, -1, 4096}));
}

TEST_F(S7ClientTest, PduSizesIgnoreTheResultCode) {
  for (int result : {0, -1, 5}) {
    SCOPED_TRACE(result);
    fake::Script script;
    script.pdu_requested = 480;
    script.pdu_negotiated = 240;
    script.pdu_result = result;
    fake::Reset(script);
    TS7Client client;
    EXPECT_EQ(client.PduRequested(), 480);
    EXPECT_EQ(client.PduNegotiated(), 240);
  }
}

// The stand-in hands out consecutive handles; each object must give its own
// handle back, and the destructor must not disconnect.
TEST_F(S7ClientTest, DestructorDestroysItsOwnHandleOnly) {
  {
    TS7Client first;
    TS7Client second;
    EXPECT_EQ(fake::LiveClients(), 2);
  }
  EXPECT_EQ(fake::LiveClients(), 0);
  ASSERT_EQ(fake::CallNames(),
            (std::vector<std::string>{"Cli_Create", "Cli_Create", "Cli_Destroy",
                                      "Cli_Destroy"}));
  const std::int64_t second_handle = fake::Calls()[2].numbers.at(0);
  const std::int64_t first_handle = fake::Calls()[3].numbers.at(0);
  EXPECT_NE(first_handle, 0);
  EXPECT_EQ(second_handle, first_handle + 1);
}

}  // namespace
}  // namespace velkaro
