// velkaro-openmetrics, the real program against velkaro-sim and raw peers:
// the document of a single read whole, a health run of a stopped CPU, a
// values run of a sample profile, and a document after every way a run can
// end badly. Every document that these runs write is also checked by our own
// reading of the exposition format and by promtool (ChildProcess::Finish).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

// `document` with the value of the duration sample as "<seconds>".
std::string MaskDuration(std::string document) {
  const std::string marker = "\nvelkaro_run_duration_seconds{";
  const std::size_t at = document.find(marker);
  if (at == std::string::npos) return document;
  const std::size_t value = document.find("} ", at) + 2;
  document.replace(value, document.find('\n', value) - value, "<seconds>");
  return document;
}

// The sample line of `document` that starts with `series` (a name and its
// labels, "velkaro_up{...}"), without the series; "none" when it has none.
std::string ValueOf(const std::string& document, const std::string& series) {
  const std::string start = "\n" + series + " ";
  const std::size_t at = document.find(start);
  if (at == std::string::npos) return "none";
  const std::size_t value = at + start.size();
  return document.substr(value, document.find('\n', value) - value);
}

class MetricsRun : public E2eCase {
 protected:
  ChildResult RunMetrics(const std::vector<std::string>& arguments) {
    return Run(AliasPath("velkaro-openmetrics"), arguments);
  }
};

TEST_F(MetricsRun, SingleReadWritesTheWholeDocument) {
  const std::string address = "127.0.3.100";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address, ""));

  const ChildResult result = RunMetrics({"Plc1.Prf", "Id=x00.x11,Idx=1"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  const std::string labels =
      "profile=\"Plc1.Prf\",request=\"Id=x00.x11,Idx=1\"";
  EXPECT_EQ(
      MaskDuration(result.out),
      "# Text: (SPS) Press line 3: SZL-Record Idx=1 / Module identification\n"
      "# HELP velkaro_up Whether the run read the controller (1) or could not "
      "(0).\n"
      "# TYPE velkaro_up gauge\n"
      "velkaro_up{" +
          labels +
          "} 1\n"
          "# HELP velkaro_state The state of the run: 0 OK, 1 WARNING, 2 "
          "CRITICAL, 3 UNKNOWN.\n"
          "# TYPE velkaro_state gauge\n"
          "velkaro_state{" +
          labels +
          "} 0\n"
          "# HELP velkaro_run_duration_seconds The time the run took, from "
          "its start to its document.\n"
          "# TYPE velkaro_run_duration_seconds gauge\n"
          "velkaro_run_duration_seconds{" +
          labels +
          "} <seconds>\n"
          "# HELP velkaro_channel_value The value of a channel, in the unit "
          "of its unit label (empty for none).\n"
          "# TYPE velkaro_channel_value gauge\n"
          "velkaro_channel_value{" +
          labels +
          ",channel=\"No within Directory\",unit=\"\"} 4\n"
          "velkaro_channel_value{" +
          labels +
          ",channel=\"Length of Header\",unit=\"Bytes\"} 28\n"
          "velkaro_channel_value{" +
          labels + ",channel=\"Size of Dump\",unit=\"Bytes\"} 116\n");
}

TEST_F(MetricsRun, HealthRunOfAStoppedCpuIsCritical) {
  const std::string address = "127.0.3.101";
  ASSERT_EQ(StartSim(address, {"--cpu-stop"}), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address, ""));

  const ChildResult result = RunMetrics({"Plc1.Prf", "Health"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  const std::string labels = "{profile=\"Plc1.Prf\",request=\"Health\"";
  EXPECT_EQ(ValueOf(result.out, "velkaro_up" + labels + "}"), "1");
  EXPECT_EQ(ValueOf(result.out, "velkaro_state" + labels + "}"), "2");
  const std::string mode = labels + ",channel=\"Operating mode\",unit=\"\"}";
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_value" + mode), "4");
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_state" + mode), "2");
  const std::string cycle = labels + ",channel=\"Cycle time\",unit=\"ms\"}";
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_value" + cycle), "5");
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_state" + cycle), "0");
  EXPECT_EQ(ValueOf(result.out,
                    "velkaro_controller_info" + labels +
                        ",module_type=\"CPU 315-2 PN/DP\",order_number=\"6ES7 "
                        "315-2EH14-0AB0\",firmware=\"V3.2.6\",name=\"CPU 315-2 "
                        "PN/DP\",station=\"SNAP7-SERVER\",plant=\"\","
                        "location=\"\",serial=\"S C-C2UR28922012\","
                        "memory_card=\"MMC 267FF11F\"}"),
            "1")
      << result.out;
}

TEST_F(MetricsRun, ValuesRunWritesEachValueWithItsUnit) {
  const std::string address = "127.0.3.102";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("S7-300.Prf", SampleProfile("S7-300.Prf", address));

  const ChildResult result = RunMetrics({"S7-300.Prf", "Val=*"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  const std::string labels = "{profile=\"S7-300.Prf\",request=\"Val=*\"";
  EXPECT_EQ(ValueOf(result.out, "velkaro_up" + labels + "}"), "1");
  EXPECT_EQ(ValueOf(result.out, "velkaro_state" + labels + "}"), "0");
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_value" + labels +
                                    ",channel=\"Tank level\",unit=\"%\"}"),
            "50.0");
  EXPECT_EQ(ValueOf(result.out, "velkaro_channel_value" + labels +
                                    ",channel=\"Pump running\",unit=\"\"}"),
            "1");
  EXPECT_EQ(
      ValueOf(result.out, "velkaro_channel_state" + labels +
                              ",channel=\"Tank temperature\",unit=\"C\"}"),
      "0");
  // The strings and dates of the run are its closing text.
  EXPECT_EQ(result.out.find("# Text: (SPS) S7-300 sample CPU: Values * / "
                            "Recipe: Batch 42 / Last batch: "),
            0u)
      << result.out;
}

// A run that ends badly in any way still writes a whole document, with up
// 0, and exits with 0.
struct BadEnd {
  const char* name;
  const char* address;
  enum class Peer { kNone, kDrain, kSimulator } peer;
  std::string profile;  // Plc1.Prf; none when empty
  std::vector<std::string> arguments;
  const char* state;  // velkaro_state
  const char* error;  // what the "# Error: " comment holds
};

void PrintTo(const BadEnd& end, std::ostream* out) { *out << end.name; }

class MetricsBadEnd : public MetricsRun,
                      public ::testing::WithParamInterface<BadEnd> {};

TEST_P(MetricsBadEnd, WritesUpZeroAndTheError) {
  const BadEnd& c = GetParam();
  if (c.peer == BadEnd::Peer::kSimulator) {
    ASSERT_EQ(StartSim(c.address), "");
  } else if (c.peer == BadEnd::Peer::kDrain) {
    ASSERT_EQ(StartPeer(c.address, [](PeerConnection& connection,
                                      int) { connection.DrainUntilClosed(); }),
              "");
  }
  if (!c.profile.empty()) dir_.WriteFile("Plc1.Prf", c.profile);

  const ChildResult result = RunMetrics(c.arguments);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  const std::string labels =
      "{profile=\"" + c.arguments[0] + "\",request=\"" + c.arguments[1] + "\"}";
  EXPECT_EQ(ValueOf(result.out, "velkaro_up" + labels), "0") << result.out;
  EXPECT_EQ(ValueOf(result.out, "velkaro_state" + labels), c.state)
      << result.out;
  EXPECT_NE(ValueOf(result.out, "velkaro_run_duration_seconds" + labels),
            "none");
  const std::size_t error = result.out.find("# Error: ");
  ASSERT_NE(error, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(c.error, error), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("velkaro_channel_"), std::string::npos)
      << result.out;
}

std::vector<BadEnd> BadEnds() {
  using Peer = BadEnd::Peer;
  const auto profile = [](const std::string& address,
                          const std::string& more = "") {
    return S7ProfileText(address, "") + more;
  };
  return {
      {"NothingListens",
       "127.0.3.110",
       Peer::kNone,
       profile("127.0.3.110"),
       {"Plc1.Prf", "Health"},
       "2",
       "Connection"},
      {"ProfileMissing",
       "127.0.3.111",
       Peer::kNone,
       "",
       {"Plc1.Prf", "Val=*"},
       "2",
       "Error 1006"},
      {"ProfileWithoutAddress",
       "127.0.3.112",
       Peer::kNone,
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n",
       {"Plc1.Prf", "Health"},
       "2",
       "Error 1007"},
      // A conversion error escapes the run; the document still comes.
      {"RackIsNoNumber",
       "127.0.3.113",
       Peer::kNone,
       "IP-Addr....: 127.0.3.113\r\nSPS-Rack...: x\r\nSPS-Slot...: 2\r\n",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "3",
       "conversion error"},
      {"ValueNotDefined",
       "127.0.3.114",
       Peer::kNone,
       profile("127.0.3.114"),
       {"Plc1.Prf", "Val=7"},
       "3",
       "conversion error"},
      // The controller refuses the read of an SZL it does not know.
      {"UnknownSzl",
       "127.0.3.117",
       Peer::kSimulator,
       profile("127.0.3.117"),
       {"Plc1.Prf", "Id=x00.x99,Idx=0"},
       "2",
       "Id=153"},
      // Accepts and never answers: the limit of 2 s ends the run.
      {"TimeLimit",
       "127.0.3.115",
       Peer::kDrain,
       profile("127.0.3.115", "SPS-Limit..: 2\r\n"),
       {"Plc1.Prf", "Health"},
       "2",
       "limit"},
  };
}

INSTANTIATE_TEST_SUITE_P(Ends, MetricsBadEnd, ::testing::ValuesIn(BadEnds()),
                         [](const auto& instance) {
                           return std::string(instance.param.name);
                         });

// A profiler run whose trace file cannot be created writes its document too.
TEST_F(MetricsRun, TraceFileThatCannotBeCreatedIsUnknown) {
  const std::string address = "127.0.3.116";
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  std::filesystem::create_directory(Path("Profiler.Trc"));

  const ChildResult result = RunMetrics({"Profiler.Prf", "Health"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  const std::string labels = "{profile=\"Profiler.Prf\",request=\"Health\"}";
  EXPECT_EQ(ValueOf(result.out, "velkaro_up" + labels), "0") << result.out;
  EXPECT_EQ(ValueOf(result.out, "velkaro_state" + labels), "3") << result.out;
  EXPECT_NE(result.out.find("# Error: Trace-File failed...\n"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace velkaro_e2e
