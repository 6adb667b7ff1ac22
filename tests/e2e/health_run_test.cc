// Health runs: the real velkaro and its aliases read the whole health set of
// a real velkaro-sim, in the states its options give, or of a raw peer that
// offers only part of the set.
//
// The simulator's values are fixed but for the age of its diagnostic
// entries (February 1994), which grows with the time of the run: the
// minutes since the newest event and in RUN are masked before documents
// are compared, and checked on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

// The identity that the simulator's SZL 0x0011 and 0x001C give.
const std::string kIdentity =
    "CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, V3.2.6, name CPU 315-2 PN/DP, "
    "station SNAP7-SERVER, serial S C-C2UR28922012, memory card MMC 267FF11F";
// The closing text of a health run with the profile of S7ProfileText.
const std::string kClosing = "(SPS) Press line 3: Health of " + kIdentity;

constexpr const char* kMinutes = "<minutes>";
// Where the aged values stand, in each flavour: the first digits after
// each marker are the value.
constexpr const char* kAgedValueMarkers[] = {
    "'Minutes since newest event'=",
    "'Minutes in RUN'=",
    "ConText.Minutes_since_newest_event ",
    "ConText.Minutes_in_RUN ",
    "<Channel>Minutes since newest event</Channel>",
    "<Channel>Minutes in RUN</Channel>",
};

// `text` with the aged values replaced by kMinutes; each one replaced goes
// to `values`.
std::string MaskAgedValues(std::string text,
                           std::vector<std::int64_t>* values = nullptr) {
  for (const std::string_view marker : kAgedValueMarkers) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      const std::size_t begin = text.find_first_of("0123456789", at);
      if (begin == std::string::npos) break;
      const std::size_t end = text.find_first_not_of("0123456789", begin);
      const std::string digits = text.substr(begin, end - begin);
      if (values != nullptr) values->push_back(std::stoll(digits));
      text.replace(begin, digits.size(), kMinutes);
    }
  }
  return text;
}

// The minutes from the simulator's diagnostic entries (4 February 1994) to
// now, give or take the day that their time of day and the time zone make.
void ExpectAgeOfTheSimulatorsEntries(const std::vector<std::int64_t>& values) {
  std::tm entries{};
  entries.tm_year = 94;
  entries.tm_mon = 1;
  entries.tm_mday = 4;
  const std::int64_t minutes = (std::time(nullptr) - timegm(&entries)) / 60;
  for (const std::int64_t value : values) {
    EXPECT_GT(value, minutes - 2 * 24 * 60);
    EXPECT_LT(value, minutes + 2 * 24 * 60);
  }
}

// The channel names of a prtg document, in order, after checking its form:
// the frame, <Result> blocks that close before the next opens and each hold
// one <Channel> and one <Value>, one <Text> at the end, and no <Error>.
std::vector<std::string> PrtgChannels(const std::string& document) {
  std::vector<std::string> channels;
  EXPECT_TRUE(document.starts_with("\r\n<Prtg>\r\n")) << document;
  EXPECT_TRUE(document.ends_with("</Text>\r\n\r\n</Prtg>\r\n\r\n")) << document;
  EXPECT_EQ(document.find("<Error>"), std::string::npos) << document;
  std::size_t at = 0;
  while ((at = document.find("<Result>", at)) != std::string::npos) {
    const std::size_t end = document.find("</Result>", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a <Result> is not closed at " << at;
      break;
    }
    const std::string block = document.substr(at, end - at);
    EXPECT_EQ(block.find("<Result>", 1), std::string::npos)
        << "a <Result> opens inside another: " << block;
    const std::size_t name = block.find("<Channel>");
    const std::size_t name_end = block.find("</Channel>");
    EXPECT_EQ(name, 8u) << block;
    EXPECT_NE(block.find("<Value>"), std::string::npos) << block;
    if (name != std::string::npos && name_end != std::string::npos) {
      channels.push_back(block.substr(name + 9, name_end - name - 9));
    }
    at = end;
  }
  EXPECT_EQ(CountOf(document, "</Result>"), channels.size());
  EXPECT_EQ(CountOf(document, "<Text>"), 1u);
  EXPECT_EQ(CountOf(document, "</Text>"), 1u);
  return channels;
}

class HealthRun : public E2eCase {
 protected:
  ChildResult RunHealth(const char* program, const std::string& profile) {
    const std::string path =
        std::string(program) == "velkaro" ? VelkaroPath() : AliasPath(program);
    return Run(path, {profile, "Health"});
  }
};

// The channels of the simulator's health set in its defaults, as the
// context flavour writes them: every channel of the set, in its order.
const std::string kContextDefaults = CrLfLines({
    "ConText.Operating_mode 8, <Operating mode (#): RUN>",
    "ConText.LED_SF 0, <LED SF (#): off>",
    "ConText.LED_RUN 1, <LED RUN (#): on>",
    "ConText.LED_STOP 0, <LED STOP (#): off>",
    "ConText.LED_FRCE 0, <LED FRCE (#): off>",
    "ConText.LED_BUS1F 0, <LED BUS1F (#): off>",
    "ConText.LED_BUS2F 0, <LED BUS2F (#): off>",
    "ConText.LED_MAINT 0, <LED MAINT (#): off>",
    "ConText.Cycle_time 5, <Cycle time (ms)>",
    "ConText.Shortest_cycle 3, <Shortest cycle (ms)>",
    "ConText.Longest_cycle 12, <Longest cycle (ms)>",
    "ConText.Cycle_watchdog 150, <Cycle watchdog (ms)>",
    "ConText.Longest_cycle_of_watchdog 8, <Longest cycle of watchdog (%)>",
    "ConText.Connections_max 16, <Connections max (#)>",
    "ConText.PG_connections_in_use 1, <PG connections in use (#)>",
    "ConText.OP_connections_in_use 0, <OP connections in use (#)>",
    "ConText.Connections_free 15, <Connections free (#)>",
    "ConText.Protection_level 1, <Protection level (#): 1>",
    "ConText.Mode_selector 2, <Mode selector (#): RUN-P>",
    "ConText.Password 0, <Password (#): no password>",
    "ConText.Diagnostic_entries 10, <Diagnostic entries (#)>",
    "ConText.Newest_event_ID 17154, <Newest event ID (#): 16#4302>",
    "ConText.Minutes_since_newest_event <minutes>, <Minutes since newest "
    "event (min)>",
    "ConText.Minutes_in_RUN <minutes>, <Minutes in RUN (min)>",
    "ConText.Work_memory_used 39, <Work memory used (%)>",
    "ConText.Stations_configured_DP1 3, <Stations configured DP1 (#)>",
    "ConText.Stations_failed_DP1 0, <Stations failed DP1 (#)>",
    "ConText.Stations_with_problems_DP1 0, <Stations with problems DP1 (#)>",
    "ConText.Stations_configured_PN100 2, <Stations configured PN100 (#)>",
    "ConText.Stations_failed_PN100 0, <Stations failed PN100 (#)>",
    "ConText.Stations_with_problems_PN100 0, <Stations with problems PN100 "
    "(#)>",
    "# " + kClosing,
    "",
});

// The statistic flavour keeps the first ten channels.
const std::string kStatisticDefaults = CrLfLines({
    "Message.Operating_mode: Operating mode (#): RUN",
    "Statistic.Operating_mode: 8",
    "",
    "Message.LED_SF: LED SF (#): off",
    "Statistic.LED_SF: 0",
    "",
    "Message.LED_RUN: LED RUN (#): on",
    "Statistic.LED_RUN: 1",
    "",
    "Message.LED_STOP: LED STOP (#): off",
    "Statistic.LED_STOP: 0",
    "",
    "Message.LED_FRCE: LED FRCE (#): off",
    "Statistic.LED_FRCE: 0",
    "",
    "Message.LED_BUS1F: LED BUS1F (#): off",
    "Statistic.LED_BUS1F: 0",
    "",
    "Message.LED_BUS2F: LED BUS2F (#): off",
    "Statistic.LED_BUS2F: 0",
    "",
    "Message.LED_MAINT: LED MAINT (#): off",
    "Statistic.LED_MAINT: 0",
    "",
    "Message.Cycle_time: Cycle time (ms)",
    "Statistic.Cycle_time: 5",
    "",
    "Message.Shortest_cycle: Shortest cycle (ms)",
    "Statistic.Shortest_cycle: 3",
    "",
    "# " + kClosing,
    "",
});

// The plugin line of the simulator in its defaults: every channel as
// performance data, with the limits of the rated ones.
const std::string kPluginDefaults =
    "S7 OK - " + kClosing +
    " | 'Operating mode'=8 'LED SF'=0 'LED RUN'=1 'LED STOP'=0 'LED FRCE'=0 "
    "'LED BUS1F'=0 'LED BUS2F'=0 'LED MAINT'=0 'Cycle time'=5ms "
    "'Shortest cycle'=3ms 'Longest cycle'=12ms 'Cycle watchdog'=150ms "
    "'Longest cycle of watchdog'=8%;~:50;~:80 'Connections max'=16 "
    "'PG connections in use'=1 'OP connections in use'=0 "
    "'Connections free'=15;2:;1: 'Protection level'=1 'Mode selector'=2 "
    "'Password'=0 'Diagnostic entries'=10 'Newest event ID'=17154 "
    "'Minutes since newest event'=<minutes> 'Minutes in RUN'=<minutes> "
    "'Work memory used'=39%;~:80;~:90 'Stations configured DP1'=3 "
    "'Stations failed DP1'=0;;~:0 'Stations with problems DP1'=0;~:0 "
    "'Stations configured PN100'=2 'Stations failed PN100'=0;;~:0 "
    "'Stations with problems PN100'=0;~:0\n";

// Each flavour writes the whole set as one document, with the exit code of
// its state: 0 for all in RUN without a problem.
TEST_F(HealthRun, EveryFlavourWritesTheWholeSetOfTheSimulator) {
  const std::string address = "127.0.0.220";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  std::vector<std::int64_t> ages;

  const ChildResult prtg = RunHealth("velkaro", "Plc1.Prf");
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  const std::vector<std::string> channels = PrtgChannels(prtg.out);
  EXPECT_EQ(channels.size(), 31u);
  EXPECT_NE(prtg.out.find("<Text>" + kClosing + "</Text>"), std::string::npos)
      << prtg.out;
  EXPECT_NE(MaskAgedValues(prtg.out, &ages)
                .find("<Result><Channel>Minutes since newest event</Channel>"
                      "\r\n<Unit>Custom</Unit>\r\n<CustomUnit>min</CustomUnit>"
                      "\r\n<Value><minutes></Value></Result>"),
            std::string::npos)
      << prtg.out;

  const ChildResult statistic = RunHealth("velkaro-statistic", "Plc1.Prf");
  EXPECT_EQ(statistic.exit_code, 0) << DescribeEnd(statistic);
  EXPECT_EQ(statistic.err, "");
  EXPECT_EQ(statistic.out, kStatisticDefaults);

  const ChildResult context = RunHealth("velkaro-context", "Plc1.Prf");
  EXPECT_EQ(context.exit_code, 0) << DescribeEnd(context);
  EXPECT_EQ(context.err, "");
  EXPECT_EQ(MaskAgedValues(context.out, &ages), kContextDefaults);
  // The context flavour names the channels of the prtg document, in order.
  std::vector<std::string> context_channels;
  for (const std::string& line : Lines(context.out)) {
    const std::size_t name = line.find(", <");
    if (!line.starts_with("ConText.") || name == std::string::npos) continue;
    context_channels.push_back(
        line.substr(name + 3, line.rfind(" (") - name - 3));
  }
  EXPECT_EQ(context_channels, channels);

  const ChildResult plugin = RunHealth("velkaro-plugin", "Plc1.Prf");
  EXPECT_EQ(plugin.exit_code, 0) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(MaskAgedValues(plugin.out, &ages), kPluginDefaults);

  EXPECT_EQ(ages.size(), 6u);
  ExpectAgeOfTheSimulatorsEntries(ages);
  EXPECT_FALSE(dir_.Exists("Profiler.Trc"));
}

// The reads of the health set in their order, as the trace names them, and
// the read of each IO system's three station lists after them.
struct TracedRead {
  int szl_id;
  int index;
};
constexpr TracedRead kHealthReads[] = {
    {0x0011, 0},   {0x001C, 0},   {0x0424, 0}, {0x0074, 0}, {0x0222, 1},
    {0x0222, 80},  {0x0131, 1},   {0x0132, 1}, {0x0132, 4}, {0x01A0, 10},
    {0x0113, 1},   {0x0094, 1},   {0x0294, 1}, {0x0694, 1}, {0x0094, 100},
    {0x0294, 100}, {0x0694, 100},
};

std::string ReadLine(int szl_id, int index) {
  return "SPS Read SZL - Id=" + std::to_string(szl_id) +
         ", Idx=" + std::to_string(index);
}

// A profiler run reads the set on one connection after the clock, each read
// traced with its hex dump.
TEST_F(HealthRun, ProfilerRunTracesEveryReadWithItsDump) {
  const std::string address = "127.0.0.221";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));

  const ChildResult result =
      Run(AliasPath("velkaro-plugin"), {"Profiler.Prf", "Health"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(MaskAgedValues(result.out), kPluginDefaults);
  const std::string trace = Trace();
  std::vector<std::string> lines = Lines(trace);
  // Each read that went through is followed by its dump, and a dump line
  // follows nothing else.
  std::vector<std::string> without_dumps;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("hh:mm:ss DMP ")) {
      const std::string before = i > 0 ? lines[i - 1] : "";
      EXPECT_TRUE(before.ends_with(": OK") ||
                  before.starts_with("hh:mm:ss DMP "))
          << "a dump line after " << before;
      continue;
    }
    if (lines[i].ends_with(": OK") &&
        lines[i].find("Read SZL") != std::string::npos) {
      EXPECT_TRUE(i + 1 < lines.size() &&
                  lines[i + 1].starts_with("hh:mm:ss DMP "))
          << "no dump after " << lines[i];
    }
    without_dumps.push_back(lines[i]);
  }
  std::vector<std::string> expected = {
      kVersionTraceLine,
      "ZDV Params: Plc1.Prf Health",
      "ZDV IP=" + address + ",SPS=S7-300",
      "SPS Starting Connection...",
      "SPS Connection-Type: PG",
      "SPS Unit Connection: OK",
      "SPS Connected: " + address + " Rack=0, Slot=2",
      "PDU Requested = 480",
      "PDU Negotiated = 480",
      "<clock>",
      "SZL Params: Health",
  };
  for (const TracedRead& read : kHealthReads) {
    expected.push_back(ReadLine(read.szl_id, read.index) + ": OK");
  }
  expected.push_back("SPS Ending Connection...");
  ASSERT_GE(without_dumps.size(), 10u) << trace;
  // The controller clock line shows the simulator's clock at the run.
  bool clock_of_the_run = false;
  for (std::time_t t = run_started_; t <= run_ended_; ++t) {
    clock_of_the_run |=
        without_dumps[9] == "hh:mm:ss PDU Date/Time: " + ClockLineTime(t);
  }
  EXPECT_TRUE(clock_of_the_run) << without_dumps[9];
  without_dumps[9] = "hh:mm:ss <clock>";
  EXPECT_EQ(CrLfLines(without_dumps), MaskedTrace(expected));
}

// The smallest and the largest PDU of an S7-300 or S7-400, and an address
// for each.
struct PduCase {
  const char* name;
  const char* address;
  const char* pdu;
};

void PrintTo(const PduCase& pdu, std::ostream* out) { *out << pdu.name; }

class HealthRunAtPdu : public HealthRun,
                       public ::testing::WithParamInterface<PduCase> {};

// At any PDU the simulator sends every list whole, in parts where one does
// not fit: the identity keeps its memory card, the last text of SZL 0x001C,
// whose ten records of 34 bytes (344 bytes with the header, 22 dump lines)
// need two parts at 240 bytes, and no answer of the set is cut short.
TEST_P(HealthRunAtPdu, EveryListArrivesWhole) {
  const PduCase& pdu = GetParam();
  ASSERT_EQ(StartSim(pdu.address, {"--pdu", pdu.pdu}), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(pdu.address, "Plc1.Prf"));

  const ChildResult result =
      Run(AliasPath("velkaro-plugin"), {"Profiler.Prf", "Health"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(MaskAgedValues(result.out), kPluginDefaults);
  const std::vector<std::string> lines = Lines(Trace());
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       std::string("hh:mm:ss PDU Negotiated = ") + pdu.pdu),
            1);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("SPS Status:"), std::string::npos) << line;
  }
  const auto component = std::find(lines.begin(), lines.end(),
                                   "hh:mm:ss " + ReadLine(0x001C, 0) + ": OK");
  ASSERT_NE(component, lines.end()) << Trace();
  const auto after =
      std::find_if(component + 1, lines.end(), [](const std::string& line) {
        return !line.starts_with("hh:mm:ss DMP ");
      });
  EXPECT_EQ(after - component - 1, 22) << Trace();
  EXPECT_TRUE(
      after[-1].starts_with("hh:mm:ss DMP 00 00 00 00 00 00 00 00 "
                            ".. .."))
      << after[-1];
}

INSTANTIATE_TEST_SUITE_P(
    SmallestAndLargest, HealthRunAtPdu,
    ::testing::Values(PduCase{"Pdu240", "127.0.1.50", "240"},
                      PduCase{"Pdu960", "127.0.1.51", "960"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A state of the simulator and what the plugin and prtg flavours make of
// it: the plugin's state, exit code and status text, performance data
// that it must hold, and <Result> blocks of the prtg document.
struct StateCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  int plugin_exit_code;
  std::string plugin_status;  // the plugin line before " | "
  std::vector<std::string> performance;
  std::vector<std::string> prtg_results;
};

void PrintTo(const StateCase& state, std::ostream* out) { *out << state.name; }

class HealthStateRun : public HealthRun,
                       public ::testing::WithParamInterface<StateCase> {};

TEST_P(HealthStateRun, PluginStateAndPrtgLimitsFollowTheSimulator) {
  const StateCase& state = GetParam();
  ASSERT_EQ(StartSim(state.address, state.sim_arguments), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(state.address));

  ChildResult plugin = RunHealth("velkaro-plugin", "Plc1.Prf");
  EXPECT_EQ(plugin.exit_code, state.plugin_exit_code) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(CountOf(plugin.out, "\n"), 1u) << plugin.out;
  EXPECT_TRUE(plugin.out.ends_with("\n")) << plugin.out;
  const std::size_t bar = plugin.out.find(" | ");
  ASSERT_NE(bar, std::string::npos) << plugin.out;
  EXPECT_EQ(plugin.out.substr(0, bar), state.plugin_status);
  const std::string performance =
      " " + plugin.out.substr(bar + 3, plugin.out.size() - bar - 4) + " ";
  for (const std::string& item : state.performance) {
    EXPECT_NE(performance.find(" " + item + " "), std::string::npos)
        << item << " is missing from" << performance;
  }

  ChildResult prtg = RunHealth("velkaro", "Plc1.Prf");
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  PrtgChannels(prtg.out);
  for (const std::string& result : state.prtg_results) {
    EXPECT_NE(prtg.out.find(CrLfLines({"", result})), std::string::npos)
        << "missing:\n"
        << result << "\nin:\n"
        << prtg.out;
  }
}

std::string Status(const std::string& state, const std::string& problems) {
  return "S7 " + state + " - " + problems + kClosing;
}

INSTANTIATE_TEST_SUITE_P(
    SimulatorStates, HealthStateRun,
    ::testing::Values(
        StateCase{
            "StopWithFault",
            "127.0.0.222",
            {"--cpu-stop", "--fault"},
            2,
            Status("CRITICAL",
                   "Operating mode: STOP (internal), LED SF: on, LED "
                   "RUN: off, LED STOP: on, "),
            {"'Operating mode'=4", "'LED SF'=1", "'LED RUN'=0", "'LED STOP'=1"},
            {"<Result><Channel>Operating mode</Channel>\r\n"
             "<Value>4</Value>\r\n"
             "<ValueLookup>velkaro.s7.operatingmode</ValueLookup>"
             "</Result>",
             "<Result><Channel>LED SF</Channel>\r\n<Value>1</Value>\r\n"
             "<ValueLookup>velkaro.s7.led.fault</ValueLookup></Result>"}},
        StateCase{
            "FailedStation",
            "127.0.0.223",
            {"--failed-station", "4"},
            2,
            Status("CRITICAL",
                   "Stations failed DP1: 1, Stations with problems DP1: "
                   "1, "),
            {"'Stations configured DP1'=3", "'Stations failed DP1'=1;;~:0",
             "'Stations with problems DP1'=1;~:0",
             "'Stations failed PN100'=0;;~:0"},
            {"<Result><Channel>Stations failed DP1</Channel>\r\n"
             "<Unit>Custom</Unit>\r\n<CustomUnit>#</CustomUnit>\r\n"
             "<Value>1</Value>\r\n<LimitMode>1</LimitMode>\r\n"
             "<LimitMaxError>0</LimitMaxError>\r\n"
             "<LimitErrorMsg>Station failed</LimitErrorMsg></Result>"}},
        StateCase{"OneConnectionFree",
                  "127.0.0.224",
                  {"--connections-in-use", "14"},
                  1,
                  Status("WARNING", "Connections free: 1, "),
                  {"'OP connections in use'=14", "'Connections free'=1;2:;1:"},
                  {"<Result><Channel>Connections free</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n<CustomUnit>#</CustomUnit>\r\n"
                   "<Value>1</Value>\r\n<LimitMode>1</LimitMode>\r\n"
                   "<LimitMinWarning>2</LimitMinWarning>\r\n"
                   "<LimitMinError>1</LimitMinError>\r\n"
                   "<LimitWarningMsg>Few free connections</LimitWarningMsg>"
                   "\r\n<LimitErrorMsg>No free connection</LimitErrorMsg>"
                   "</Result>"}},
        StateCase{"NoConnectionFree",
                  "127.0.0.225",
                  {"--connections-in-use", "15"},
                  2,
                  Status("CRITICAL", "Connections free: 0, "),
                  {"'OP connections in use'=15", "'Connections free'=0;2:;1:"},
                  {"<Result><Channel>OP connections in use</Channel>\r\n"
                   "<Value>15</Value></Result>"}},
        StateCase{
            "RecentErrorEvent",
            "127.0.0.226",
            {"--error-event"},
            1,
            Status("WARNING", "Minutes since newest error event: 0 min, "),
            {"'Diagnostic entries'=10", "'Newest event ID'=14788",
             "'Minutes since newest event'=0", "'Newest error event ID'=14788",
             "'Minutes since newest error event'=0;60:"},
            {"<Result><Channel>Newest error event ID</Channel>\r\n"
             "<Value>14788</Value></Result>",
             "<Result><Channel>Minutes since newest error event"
             "</Channel>\r\n<Unit>Custom</Unit>\r\n"
             "<CustomUnit>min</CustomUnit>\r\n<Value>0</Value>\r\n"
             "<LimitMode>1</LimitMode>\r\n"
             "<LimitMinWarning>60</LimitMinWarning>\r\n"
             "<LimitWarningMsg>New diagnostic event</LimitWarningMsg>"
             "</Result>"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A mode record (SZL 0x0424) of a CPU in RUN: record length 20, one record,
// mode 8 in its fourth byte.
const std::string kModeInRun =
    std::string("\x00\x14\x00\x01\x44\x33\xFF\x08", 8) + std::string(16, '\0');

// A controller that offers the operating mode and refuses every other read
// of the set: the document has the mode and names the rest once each, the
// LEDs and the diagnostic buffer after their fallbacks were refused too.
TEST_F(HealthRun, RecordsTheControllerRefusesAreNamedAsNotOffered) {
  const std::string address = "127.0.0.227";
  ASSERT_EQ(StartS7Peer(address, {.szl =
                                      [](const std::string& request) {
                                        if (RequestedSzlId(request) == 0x0424) {
                                          return PeerReply{
                                              SzlAnswer(request, kModeInRun)};
                                        }
                                        // Return code 0x0A: the object does not
                                        // exist.
                                        return PeerReply{SzlAnswer(
                                            request, 0x0A, 0, false, "")};
                                      }}),
            "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  const std::string not_offered =
      "module identification, component identification, LEDs, scan cycle, "
      "cycle watchdog, connection capability, connection status, "
      "protection, diagnostic buffer, work memory, stations of DP1, "
      "stations of PN100";
  const std::string closing =
      "(SPS) Press line 3: Health; not offered: " + not_offered;

  const ChildResult prtg = RunHealth("velkaro", "Profiler.Prf");

  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  EXPECT_EQ(
      prtg.out,
      CrLfLines({"", "<Prtg>", "", "<Result><Channel>Operating mode</Channel>",
                 "<Value>8</Value>",
                 "<ValueLookup>velkaro.s7.operatingmode</ValueLookup>"
                 "</Result>",
                 "", "<Text>" + closing + "</Text>", "", "</Prtg>", ""}));
  // Every read of the set, and the fallbacks of the LEDs (0x0019) and of
  // the diagnostic buffer (0x00A0).
  EXPECT_EQ(szl_requests_, 19);
  std::vector<std::string> expected = {
      kVersionTraceLine,
      "ZDV Params: Plc1.Prf Health",
      "ZDV IP=" + address + ",SPS=S7-300",
      "SPS Starting Connection...",
      "SPS Connection-Type: PG",
      "SPS Unit Connection: OK",
      "SPS Connected: " + address + " Rack=0, Slot=2",
      "PDU Requested = 480",
      "PDU Negotiated = 480",
      "PDU Date/Time: 17.05.24 10:20",
      "SZL Params: Health",
  };
  const std::string refused = " --> SPS CPU : Item not available";
  for (const TracedRead& read : kHealthReads) {
    if (read.szl_id == 0x0424) {
      expected.push_back(ReadLine(read.szl_id, read.index) + ": OK");
      expected.push_back(
          "DMP 14 00 01 00 44 33 FF 08 00 00 00 00 00 00 00 00   "
          "....D3..........");
      expected.push_back(
          "DMP 00 00 00 00 00 00 00 00 .. .. .. .. .. ..   ........");
      continue;
    }
    expected.push_back(ReadLine(read.szl_id, read.index) + refused);
    if (read.szl_id == 0x0074)
      expected.push_back(ReadLine(0x0019, 0) + refused);
    if (read.szl_id == 0x01A0)
      expected.push_back(ReadLine(0x00A0, 0) + refused);
  }
  expected.push_back("SPS Health: not offered: " + not_offered);
  expected.push_back("SPS Ending Connection...");
  EXPECT_EQ(Trace(), MaskedTrace(expected));

  const ChildResult plugin = RunHealth("velkaro-plugin", "Profiler.Prf");
  EXPECT_EQ(plugin.exit_code, 0) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.out, "S7 OK - " + closing + " | 'Operating mode'=8\n");
}

// The value lines of the shipped sample profile S7-300.Prf (a file of LF
// lines), which velkaro-sim serves: each "* V" line, ended by CR LF.
std::string SampleValueLines() {
  std::ifstream file(std::string(VELKARO_E2E_PROFILE_DIR) + "/S7-300.Prf",
                     std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file),
                         std::istreambuf_iterator<char>()};
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.starts_with("* V")) lines += line + "\r\n";
    at = end + 1;
  }
  return lines;
}

// The value channels of SampleValueLines at the simulator's `step` (its
// data block 10 moves one step per connection that reads it), as the
// context flavour writes them, and their closing-text part.
std::vector<std::string> SampleValuesInContext(int step) {
  return {
      "ConText.Tank_level 50.0, <Tank level (%)>",
      "ConText.Rinse_time 123000, <Rinse time (ms)>",
      "ConText.Batches 42, <Batches (#)>",
      "ConText.Pi 3.141592653589793, <Pi (#)>",
      "ConText.Offset -1234, <Offset (#)>",
      "ConText.Status_word 4660, <Status word (#)>",
      "ConText.Tank_temperature " + std::string(step == 1 ? "20.5" : "21.0") +
          ", <Tank temperature (C)>",
      "ConText.Parts_made " + std::to_string(1000 + step) +
          ", <Parts made (#)>",
      std::string("ConText.Pump_running ") +
          (step == 1 ? "1, <Pump running (#): on>"
                     : "0, <Pump running (#): off>"),
  };
}
const std::string kSampleValuesPart =
    " / Values * / Recipe: Batch 42 / Last batch: 2024-05-17 10:20:30.123";

// Health,Val=* reads the whole health set and then every value of the
// profile on one connection, as the trace shows it, and writes one
// document: every channel of the health set, then every value, and the
// closing text of both.
TEST_F(HealthRun, HealthAndValuesOnOneConnection) {
  const std::string address = "127.0.4.150";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf",
                 S7ProfileText(address, "Plc1.Prf") + SampleValueLines());

  const ChildResult context =
      Run(AliasPath("velkaro-context"), {"Profiler.Prf", "Health,Val=*"});
  EXPECT_EQ(context.exit_code, 0) << DescribeEnd(context);
  EXPECT_EQ(context.err, "");
  std::vector<std::string> expected;
  for (const std::string& line : Lines(kContextDefaults)) {
    if (line.starts_with("ConText.")) expected.push_back(line);
  }
  ASSERT_EQ(expected.size(), 31u);
  for (const std::string& line : SampleValuesInContext(1)) {
    expected.push_back(line);
  }
  expected.push_back("# " + kClosing + kSampleValuesPart);
  expected.push_back("");
  EXPECT_EQ(MaskAgedValues(context.out), CrLfLines(expected));

  // One connection: connected, the clock, the health set's reads in their
  // order, then the values' request and every value, and one end.
  const std::vector<std::string> trace = Lines(Trace());
  const auto count = [&trace](const std::string& message) {
    return std::count(trace.begin(), trace.end(), "hh:mm:ss " + message);
  };
  EXPECT_EQ(count("SPS Starting Connection..."), 1);
  EXPECT_EQ(count("SPS Connected: " + address + " Rack=0, Slot=2"), 1);
  EXPECT_EQ(count("SPS Ending Connection..."), 1);
  std::vector<std::string> steps = {"SZL Params: Health"};
  for (const TracedRead& read : kHealthReads) {
    steps.push_back(ReadLine(read.szl_id, read.index) + ": OK");
  }
  steps.push_back("SZL Params: Val=*, 11 values, PDU 480");
  for (const char* value : {"Value 1 - IW64 Tank level = 50.0 %",
                            "Value 2 - T5 Rinse time = "
                            "123000 ms",
                            "Value 3 - C3 Batches = 42",
                            "Value 6 - DB10.DBB36 Pi = 3.141592653589793",
                            "Value 7 - DB10.DBW32 Offset = -1234",
                            "Value 8 - MW10 Status word = 4660",
                            "Value 10 - DB10.DBD0 Tank temperature = 20.5 C",
                            "Value 11 - DB10.DBD4 Parts made = 1001",
                            "Value 12 - DB10.DBX8.0 Pump running = 1"}) {
    steps.push_back(std::string("SPS ") + value);
  }
  steps.push_back("SPS Ending Connection...");
  auto at = trace.begin();
  for (const std::string& step : steps) {
    at = std::find(at, trace.end(), "hh:mm:ss " + step);
    EXPECT_NE(at, trace.end()) << "not in its order: " << step << "\nin:\n"
                               << Trace();
    if (at == trace.end()) break;
  }
  EXPECT_EQ(trace.back(), "hh:mm:ss SPS Ending Connection...");

  // The other flavours, each run a connection of its own (the moving
  // values a step further each): the plugin's line holds every channel as
  // performance data, the prtg document every channel in form, the
  // statistic document its first ten, all of the health set.
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address) + SampleValueLines());
  const ChildResult plugin =
      Run(AliasPath("velkaro-plugin"), {"Plc1.Prf", "Health,Val=*"});
  EXPECT_EQ(plugin.exit_code, 0) << DescribeEnd(plugin);
  const std::size_t bar = kPluginDefaults.find(" | ");
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(MaskAgedValues(plugin.out),
            "S7 OK - " + kClosing + kSampleValuesPart +
                kPluginDefaults.substr(bar, kPluginDefaults.size() - bar - 1) +
                " 'Tank level'=50.0%;10:;5: 'Rinse time'=123000ms "
                "'Batches'=42 'Pi'=3.141592653589793 'Offset'=-1234 "
                "'Status word'=4660 'Tank temperature'=21.0;~:30;~:35 "
                "'Parts made'=1002 'Pump running'=0\n");

  const ChildResult prtg = Run(VelkaroPath(), {"Plc1.Prf", "Health,Val=*"});
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  const std::vector<std::string> channels = PrtgChannels(prtg.out);
  ASSERT_EQ(channels.size(), 40u);
  EXPECT_EQ(channels[0], "Operating mode");
  EXPECT_EQ(channels[30], "Stations with problems PN100");
  EXPECT_EQ(channels[31], "Tank level");
  EXPECT_EQ(channels[39], "Pump running");
  EXPECT_NE(prtg.out.find("<Text>" + kClosing + kSampleValuesPart + "</Text>"),
            std::string::npos)
      << prtg.out;

  const ChildResult statistic =
      Run(AliasPath("velkaro-statistic"), {"Plc1.Prf", "Health,Val=*"});
  EXPECT_EQ(statistic.exit_code, 0) << DescribeEnd(statistic);
  std::string ten = kStatisticDefaults;
  ten.insert(ten.find(kClosing) + kClosing.size(), kSampleValuesPart);
  EXPECT_EQ(statistic.out, ten);
}

}  // namespace
}  // namespace velkaro_e2e
