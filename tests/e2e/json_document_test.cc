// velkaro-json against real simulated controllers: every run writes one
// JSON document, valid under its schema, with the state the plugin flavour
// would give, and exits with 0; standard error stays empty. Addresses
// 127.0.3.1 to 127.0.3.4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "support/json_schema_check.h"

namespace velkaro_e2e {
namespace {

using velkaro::JsonSchemaComplaint;

// The member `name` of a document as its line writes it, without the
// indent and the comma; empty when the document has no such line.
std::string Member(const std::string& document, const std::string& name) {
  const std::string start = "\n  \"" + name + "\": ";
  const std::size_t at = document.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  std::string line = document.substr(from, document.find('\n', from) - from);
  if (line.ends_with(',')) line.pop_back();
  return line;
}

std::string ProfileAt(const std::string& address,
                      const std::string& description,
                      const std::string& more = "") {
  return "Profile of the json cases\r\nIP-Addr....: " + address +
         "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n"
         "Description: " +
         description + "\r\n* S0.17: Module identification\r\n" + more;
}

const char kValueLines[] =
    "* V1: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; "
    "warning=60..\r\n"
    "* V2: DB10.DBB10 STRING[20] Recipe\r\n"
    "* V3: DB10.DBX8.0 BOOL Pump running\r\n"
    "* V4: C3 COUNTER Batches\r\n"
    "* V20: DB99.DBW0 INT Missing\r\n";

// One run and what its document must say.
struct JsonCase {
  std::vector<std::string> arguments;
  std::string state;  // the member "state"
  std::string holds;  // a part of the document
};

class JsonRun : public E2eCase {
 protected:
  // Runs velkaro-json for each case: exit code 0, nothing on standard
  // error, one document with the case's state and part, its state code the
  // exit code of velkaro-plugin for the same run, and every document valid
  // under the schema.
  void RunCases(const std::vector<JsonCase>& cases) {
    std::vector<std::string> documents;
    for (const JsonCase& c : cases) {
      SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
      const ChildResult result = Run(AliasPath("velkaro-json"), c.arguments);

      EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(Member(result.out, "state"), c.state) << result.out;
      EXPECT_NE(result.out.find(c.holds), std::string::npos) << result.out;
      EXPECT_EQ(CountOf(result.out, "\n}\n"), 1u) << result.out;
      documents.push_back(result.out);
      // The state is the one the plugin flavour rates the same run with.
      const ChildResult plugin = Run(AliasPath("velkaro-plugin"), c.arguments);
      EXPECT_EQ(Member(result.out, "state_code"),
                std::to_string(plugin.exit_code))
          << plugin.out;
    }
    EXPECT_EQ(JsonSchemaComplaint(documents), "");
  }
};

TEST_F(JsonRun, RunningControllerAndEveryErrorEnd) {
  ASSERT_EQ(StartSim("127.0.3.1"), "");
  // Nothing listens on 127.0.3.4.
  dir_.WriteFile("Plc1.Prf",
                 ProfileAt("127.0.3.1", "Press line 3",
                           std::string("SPS-Status.: on\r\n") + kValueLines));
  dir_.WriteFile("Odd.Prf", ProfileAt("127.0.3.1", "Line \"3\" \xFC\\ \x01"));
  dir_.WriteFile("Refused.Prf", ProfileAt("127.0.3.4", "Press line 4"));
  dir_.WriteFile("Profiler.Prf", ProfileAt("127.0.3.1", "Press line 3",
                                           "SPS-Profile: Plc1.Prf\r\n"));
  RunCases({
      {{"Plc1.Prf", "Id=x00.x11,Idx=1", "#json"},
       "\"ok\"",
       "\"closing_text\": \"(SPS) Press line 3: SZL-Record Idx=1 / Module "
       "identification\""},
      {{"Plc1.Prf", "Id=x00.x11,Scn=2"}, "\"ok\"", "\"channels\": []"},
      {{"Plc1.Prf", "Id=x04.x24,Idx=0"},
       "\"ok\"",
       "\"meaning\": \"RUN\", \"lookup\": \"velkaro.s7.operatingmode\""},
      {{"Plc1.Prf", "Health"},
       "\"ok\"",
       "\"identity\": {\"module_type\": \"CPU 315-2 PN/DP\", "
       "\"order_number\": \"6ES7 315-2EH14-0AB0\", \"firmware\": \"V3.2.6\""},
      {{"Plc1.Prf", "Val=1-4"},
       "\"warning\"",
       "\"texts\": [{\"name\": \"Recipe\", \"text\": \"Batch 42\"}]"},
      {{"Plc1.Prf", "Val=1,20"},
       "\"critical\"",
       "\"errors\": [\"Read Value 20 - DB99.DBW0 Missing: "},
      {{"Odd.Prf", "Id=x00.x11,Idx=1"},
       "\"ok\"",
       "Line \\\"3\\\" \xC3\xBC\\\\ \\u0001: SZL-Record"},
      {{"Refused.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "\"errors\": [\"Unit Connection: SPS TCP : Connection refused\"]"},
      {{"Refused.Prf", "Id=x00.x11,Scn=2"},
       "\"unknown\"",
       "{\"source\": \"no_result\""},
      {{"Missing.Prf", "Health"},
       "\"critical\"",
       "\"errors\": [\"Error 1006: Profile " + Path("Missing.Prf") +
           " missing... - there is no such file in the working directory, "
           "see velkaro-json --check Missing.Prf\"]"},
      {{"Plc1.Prf", "Id=x00.x11,Idx=zz"},
       "\"unknown\"",
       "\"errors\": [\"conversion error: Idx= in the request word"},
      {{"Profiler.Prf", "Health"}, "\"ok\"", "\"profile\": \"Profiler.Prf\""},
  });
  EXPECT_TRUE(dir_.Exists("Profiler.Trc"));
}

TEST_F(JsonRun, StoppedController) {
  ASSERT_EQ(StartSim("127.0.3.2", {"--cpu-stop"}), "");
  dir_.WriteFile("Stop.Prf",
                 ProfileAt("127.0.3.2", "Press line 5", "SPS-Status.: on\r\n"));
  RunCases({
      {{"Stop.Prf", "Id=x04.x24,Idx=0"},
       "\"critical\"",
       "\"state_set_by\": {\"source\": \"channel\", \"text\": \"Operating "
       "mode\"}"},
      {{"Stop.Prf", "Health"}, "\"critical\"", "\"meaning\": \"STOP"},
  });
}

TEST_F(JsonRun, FailedStation) {
  ASSERT_EQ(StartSim("127.0.3.3", {"--failed-station", "4"}), "");
  dir_.WriteFile("Failed.Prf", ProfileAt("127.0.3.3", "Press line 6"));
  RunCases({
      {{"Failed.Prf", "Health"},
       "\"critical\"",
       "{\"name\": \"Stations failed DP1\", \"key\": \"Stations_failed_DP1\", "
       "\"value\": 1,"},
  });
}

// Without standard output there is no document to write: exit code 1 and
// one line on standard error, never 0.
TEST_F(JsonRun, ClosedStandardOutputEndsWithOne) {
  if (!WrapperWords().empty()) {
    GTEST_SKIP() << "a wrapper such as valgrind opens files of its own at "
                    "start, so the program does not start without standard "
                    "output";
  }
  dir_.WriteFile("Refused.Prf", ProfileAt("127.0.3.4", "Press line 4"));
  ChildOptions options;
  options.closed_streams = {1};
  const ChildResult result = Run(AliasPath("velkaro-json"),
                                 {"Refused.Prf", "Id=x00.x11,Idx=1"}, options);

  EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result);
  EXPECT_TRUE(result.err.starts_with("velkaro: input/output error: "))
      << result.err;
}

}  // namespace
}  // namespace velkaro_e2e
