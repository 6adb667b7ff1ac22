// The real velkaro, and its aliases, against a real velkaro-sim on loopback.
// Every case has a scratch directory as base directory.
// The simulator answers with the SZL records of Snap7's server; the dumps
// below are those records as the client library delivers them (header words
// in host order).
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"

namespace velkaro_e2e {
namespace {

// SZL 0x0131 (communication capability), indexes 1 and 2: one record of 40.
// Index 1 is the simulator's own (PDU 480, 16 connections at most, MPI at
// 187.5 kbit/s), index 2 the server's table.
const std::vector<std::string> kDumpSzl0131Index1 = {
    "DMP 28 00 01 00 00 01 01 E0 00 10 00 02 DC 6C 00 00   .............l..",
    "DMP 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................",
    "DMP 00 00 00 00 00 00 00 00 00 00 00 00 .. ..   ............",
};
const std::vector<std::string> kDumpSzl0131Index2 = {
    "DMP 28 00 01 00 00 02 BE FD 4F 00 00 00 00 00 08 00   ........O.......",
    "DMP 00 00 3C 01 08 00 00 00 7D 00 00 05 03 0F 00 00   ................",
    "DMP 08 00 00 0C 00 0A 00 00 00 01 00 00 .. ..   ............",
};

// The three flavours of a successful read of SZL 0x0011, index 1.
const std::string kStatisticSzl0011 = CrLfLines({
    "Message.No_within_Directory: No within Directory (#)",
    "Statistic.No_within_Directory: 4",
    "",
    "Message.Length_of_Header: Length of Header (Bytes)",
    "Statistic.Length_of_Header: 28",
    "",
    "Message.Size_of_Dump: Size of Dump (Bytes)",
    "Statistic.Size_of_Dump: 116",
    "",
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification",
    "",
});
const std::string kContextSzl0011 = CrLfLines({
    "ConText.No_within_Directory 4, <No within Directory (#)>",
    "ConText.Length_of_Header 28, <Length of Header (Bytes)>",
    "ConText.Size_of_Dump 116, <Size of Dump (Bytes)>",
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification",
    "",
});

constexpr const char* kSimClock = "<simulator clock>";

// Pauses are measured from the last output of a run to its end, so that a
// slow start does not count: the closing pause of 1000 ms leaves more than
// kPauseSeen, a run without pause ends within kNoPause. A sanitized program
// takes long to exit on a loaded machine (the leak check), hence the wider
// bound there; it still lies below the pause.
#if defined(VELKARO_E2E_ADDRESS_SANITIZER)
constexpr double kNoPause = 0.95;
#else
constexpr double kNoPause = 0.6;
#endif
constexpr double kPauseSeen = 0.9;

// The trace of a connection by rack and slot up to the request line.
std::vector<std::string> S7TraceStart(const std::string& address,
                                      const std::string& shown_parameters,
                                      const std::string& szl_params) {
  return {
      kVersionTraceLine,
      "ZDV Params: " + shown_parameters,
      "ZDV IP=" + address + ",SPS=S7-300",
      "SPS Starting Connection...",
      "SPS Connection-Type: PG",
      "SPS Unit Connection: OK",
      "SPS Connected: " + address + " Rack=0, Slot=2",
      "PDU Requested = 480",
      "PDU Negotiated = 480",
      std::string("PDU Date/Time: ") + kSimClock,
      szl_params,
  };
}

std::vector<std::string> Concat(
    std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// BCD clock bytes of SZL 0x0424 as the dump shows them: year, month, day,
// hour, minute, second, then 00 and the day of the week.
std::string ClockDumpBytes(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%y %m %d %H %M %S 00 0%w ", &local);
  return text;
}

class SensorRun : public E2eCase {
 protected:
  // Trace() with the controller clock replaced by kSimClock when it shows
  // the local time of the last run.
  std::string SimTrace() const {
    std::string trace = Trace();
    for (std::time_t t = run_started_; t <= run_ended_; ++t) {
      const std::string clock = "PDU Date/Time: " + ClockLineTime(t) + "\r\n";
      if (const auto at = trace.find(clock); at != std::string::npos) {
        trace.replace(at, clock.size(),
                      std::string("PDU Date/Time: ") + kSimClock + "\r\n");
        break;
      }
    }
    return trace;
  }
};

struct FlavourCase {
  const char* name;
  const char* program;  // velkaro or one of its aliases
  const char* plain_address;
  const char* profiler_address;
  const std::string* document;
};

void PrintTo(const FlavourCase& flavour, std::ostream* out) {
  *out << flavour.program;
}

std::string ProgramPath(const char* program) {
  return std::string(program) == "velkaro" ? VelkaroPath() : AliasPath(program);
}

class FlavourRun : public SensorRun,
                   public ::testing::WithParamInterface<FlavourCase> {};

// A plain run: no trace file, and the closing pause of 1000 ms.
TEST_P(FlavourRun, PlainRunReadsSzl0011) {
  const FlavourCase& flavour = GetParam();
  ASSERT_EQ(StartSim(flavour.plain_address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(flavour.plain_address));

  const ChildResult result = Run(ProgramPath(flavour.program),
                                 {"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, *flavour.document);
  EXPECT_FALSE(dir_.Exists("Profiler.Trc"));
  EXPECT_GT(result.SecondsAfterOutput(), kPauseSeen)
      << "the closing pause is missing";
}

// A profiler run: the same document, the complete trace, and no pause.
TEST_P(FlavourRun, ProfilerRunWritesCompleteTrace) {
  const FlavourCase& flavour = GetParam();
  const std::string address = flavour.profiler_address;
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));

  const ChildResult result =
      Run(ProgramPath(flavour.program),
          {"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e", "(profiler)"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, *flavour.document);
  EXPECT_EQ(
      SimTrace(),
      MaskedTrace(Concat({S7TraceStart(address, "Plc1.Prf Id=x00.x11,Idx=1",
                                       "SZL Params: Id=17, Idx=1, Scn=0"),
                          {"SPS Read SZL - Id=17, Idx=1: OK"},
                          DumpSzl0011(),
                          {"SPS Ending Connection..."}})));
  EXPECT_LT(result.SecondsAfterOutput(), kNoPause)
      << "a profiler run has no closing pause";
}

INSTANTIATE_TEST_SUITE_P(
    AllFlavours, FlavourRun,
    ::testing::Values(FlavourCase{"Prtg", "velkaro", "127.0.0.10", "127.0.0.13",
                                  &PrtgSzl0011()},
                      FlavourCase{"Statistic", "velkaro-statistic",
                                  "127.0.0.11", "127.0.0.14",
                                  &kStatisticSzl0011},
                      FlavourCase{"Context", "velkaro-context", "127.0.0.12",
                                  "127.0.0.15", &kContextSzl0011}),
    [](const auto& instance) { return std::string(instance.param.name); });

// One run of the real program on an address of its own, against the
// simulator or against nothing, and what it must leave: its exit code, its
// standard output and error, its trace and its closing pause.
struct SensorCase {
  const char* name;
  std::string address;
  // Whether the simulator listens at the address, started with
  // sim_arguments; without it nothing does.
  bool simulator;
  std::vector<std::string> sim_arguments;
  std::string profile_name;
  std::string profile;
  const char* program;  // velkaro or one of its aliases
  std::vector<std::string> arguments;
  bool close_stdout_early;
  int exit_code;
  // Standard output; not compared when absent.
  std::optional<std::string> out;
  // Empty: standard error stays empty. Otherwise it is one line that
  // starts with "velkaro: " and holds each of these.
  std::vector<std::string> err_holds;
  // The masked trace (see SimTrace); not compared when empty.
  std::string trace;
  enum class Pause { kUnchecked, kNone } pause;
};

void PrintTo(const SensorCase& sensor, std::ostream* out) {
  *out << sensor.name;
}

std::vector<SensorCase> SensorCases() {
  using Pause = SensorCase::Pause;
  const std::string scan = "127.0.0.16";
  const std::string unknown_prtg = "127.0.0.17";
  const std::string unknown_context = "127.0.0.25";
  const std::string unknown_metrics = "127.0.3.130";
  const std::string unknown_json = "127.0.3.131";
  const std::string logo = "127.0.0.18";
  const std::string nothing = "127.0.0.19";
  const std::string unknown_szl_trace_params = "Plc1.Prf Id=x00.x99,Idx=0";
  const auto unknown_trace = [&](const std::string& address) {
    return MaskedTrace(
        Concat({S7TraceStart(address, unknown_szl_trace_params,
                             "SZL Params: Id=153, Idx=0, Scn=0"),
                {"SPS Read SZL - Id=153, Idx=0 --> SPS CPU : Item not "
                 "available",
                 "SPS Ending Connection..."}}));
  };
  return {
      // Scan mode: every index from 0 to 2 is read; the failure at index 0
      // is only traced, so the document holds the closing text alone.
      {"ScanModeReadsEveryIndexAndTracesFailures",
       scan,
       true,
       {},
       "Profiler.Prf",
       S7ProfileText(scan, "Plc1.Prf"),
       "velkaro",
       {"Profiler.Prf", "Id=x01.x31,Scn=2", "#e2e"},
       false,
       0,
       CrLfLines({
           "",
           "<Prtg>",
           "",
           "<Text>(SPS) Press line 3: SZL-Record Scn=2 / Communication "
           "capability</Text>",
           "",
           "</Prtg>",
           "",
       }),
       {},
       MaskedTrace(Concat(
           {S7TraceStart(scan, "Plc1.Prf Id=x01.x31,Scn=2",
                         "SZL Params: Id=305, Idx=0, Scn=2"),
            {"SPS Read SZL - Id=305, Idx=0 --> SPS CPU : Item not available",
             "SPS Read SZL - Id=305, Idx=1: OK"},
            kDumpSzl0131Index1,
            {"SPS Read SZL - Id=305, Idx=2: OK"},
            kDumpSzl0131Index2,
            {"SPS Ending Connection..."}})),
       Pause::kUnchecked},
      // An SZL the controller does not know: the error entry replaces
      // channels and closing text, in the prtg and in a line flavour.
      {"UnknownSzlGivesErrorDocument",
       unknown_prtg,
       true,
       {},
       "Profiler.Prf",
       S7ProfileText(unknown_prtg, "Plc1.Prf"),
       "velkaro",
       {"Profiler.Prf", "Id=x00.x99,Idx=0", "#e2e"},
       false,
       0,
       CrLfLines({
           "",
           "<Prtg>",
           "<Error>1</Error>",
           "<Text>Read SZL - Id=153, Idx=0: SPS CPU : Item not "
           "available</Text>",
           "",
           "",
           "</Prtg>",
           "",
       }),
       {},
       unknown_trace(unknown_prtg),
       Pause::kUnchecked},
      {"UnknownSzlGivesErrorDocumentInALineFlavour",
       unknown_context,
       true,
       {},
       "Profiler.Prf",
       S7ProfileText(unknown_context, "Plc1.Prf"),
       "velkaro-context",
       {"Profiler.Prf", "Id=x00.x99,Idx=0", "#e2e"},
       false,
       0,
       CrLfLines({
           "# Error: Read SZL - Id=153, Idx=0: SPS CPU : Item not "
           "available",
           "",
       }),
       {},
       unknown_trace(unknown_context),
       Pause::kUnchecked},
      // The openmetrics document (its duration moves, so it is not compared
      // here; MetricsBadEnd of metrics_run_test.cc reads its lines): the
      // same trace, no pause.
      {"UnknownSzlInTheMetricsFlavour",
       unknown_metrics,
       true,
       {},
       "Profiler.Prf",
       S7ProfileText(unknown_metrics, "Plc1.Prf"),
       "velkaro-openmetrics",
       {"Profiler.Prf", "Id=x00.x99,Idx=0", "#e2e"},
       false,
       0,
       std::nullopt,
       {},
       unknown_trace(unknown_metrics),
       Pause::kNone},
      // The json document, whole: the error entry is what set its state.
      {"UnknownSzlInTheJsonFlavour",
       unknown_json,
       true,
       {},
       "Profiler.Prf",
       S7ProfileText(unknown_json, "Plc1.Prf"),
       "velkaro-json",
       {"Profiler.Prf", "Id=x00.x99,Idx=0", "#e2e"},
       false,
       0,
       "{\n"
       "  \"program\": \"velkaro-json\",\n"
       "  \"version\": \"" VELKARO_VERSION "\",\n"
       "  \"profile\": \"Profiler.Prf\",\n"
       "  \"request\": \"Id=x00.x99,Idx=0\",\n"
       "  \"state\": \"critical\",\n"
       "  \"state_code\": 2,\n"
       "  \"state_set_by\": {\"source\": \"error\", \"text\": \"Read SZL - "
       "Id=153, Idx=0: SPS CPU : Item not available\"},\n"
       "  \"channels\": [],\n"
       "  \"errors\": [\"Read SZL - Id=153, Idx=0: SPS CPU : Item not "
       "available\"],\n"
       "  \"closing_text\": null,\n"
       "  \"texts\": [],\n"
       "  \"identity\": null,\n"
       "  \"not_offered\": []\n"
       "}\n",
       {},
       unknown_trace(unknown_json),
       Pause::kNone},
      // LOGO!: connected by TSAPs, no connection type, no retry, no clock
      // read.
      {"LogoProfileConnectsByTsapsWithoutClock",
       logo,
       true,
       {},
       "Profiler.Prf",
       "IP-Addr....: " + logo +
           "\r\n"
           "SPS-Rack...: 0\r\n"
           "SPS-Slot...: 0\r\n"
           "SPS-Type...: LOGO!\r\n"
           "SPS-Local..: 01.00\r\n"
           "SPS-Remote.: 02.00\r\n"
           "SPS-Profile: Pump8.Prf\r\n"
           "Description: Pump house\r\n"
           "* S0.17: Module identification\r\n",
       "velkaro",
       {"Profiler.Prf", "Id=x00.x11,Idx=0", "#e2e"},
       false,
       0,
       PrtgReadDocument(
           4, 28, 116,
           "(SPS) Pump house: SZL-Record Idx=0 / Module identification"),
       {},
       MaskedTrace(
           Concat({{
                       kVersionTraceLine,
                       "ZDV Params: Pump8.Prf Id=x00.x11,Idx=0",
                       "ZDV IP=" + logo + ",SPS=LOGO!",
                       "SPS Starting Connection...",
                       "SPS Unit Connection: OK",
                       "SPS Connected: " + logo + ", LTsap=01.00, RTsap=02.00",
                       "PDU Requested = 480",
                       "PDU Negotiated = 480",
                       "SZL Params: Id=17, Idx=0, Scn=0",
                       "SPS Read SZL - Id=17, Idx=0: OK",
                   },
                   DumpSzl0011(),
                   {"SPS Ending Connection..."}})),
       Pause::kUnchecked},
      // Nothing listens at the address: one retry after 2000 ms (timed in
      // the test), then the error document.
      {"NothingListeningEndsAfterOneRetry",
       nothing,
       false,
       {},
       "Profiler.Prf",
       S7ProfileText(nothing, "Plc1.Prf"),
       "velkaro",
       {"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"},
       false,
       0,
       CrLfLines({
           "",
           "<Prtg>",
           "<Error>1</Error>",
           "<Text>Unit Connection: SPS TCP : Connection refused</Text>",
           "",
           "",
           "</Prtg>",
           "",
       }),
       {},
       MaskedTrace({
           kVersionTraceLine,
           "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
           "ZDV IP=" + nothing + ",SPS=S7-300",
           "SPS Starting Connection...",
           "SPS Connection-Type: PG",
           "SPS Connection failed - Retry",
           "SPS Unit Connection --> SPS TCP : Connection refused",
           "SPS Ending Connection...",
       }),
       Pause::kNone},
      // An index that does not convert ends the run after the document
      // start.
      {"IndexConversionErrorEndsRunWithExitCode1",
       "127.0.0.20",
       true,
       {},
       "Plc1.Prf",
       S7ProfileText("127.0.0.20"),
       "velkaro",
       {"Plc1.Prf", "Id=x00.x11,Idx=zz", "#e2e"},
       false,
       1,
       "\r\n<Prtg>\r\n",
       {"'zz'"},
       "",
       Pause::kNone},
      // The host closes standard output before the first line: the write
      // error ends the run with exit code 1, not a signal.
      {"ClosedStandardOutputEndsRunWithExitCode1",
       "127.0.0.21",
       true,
       {},
       "Plc1.Prf",
       S7ProfileText("127.0.0.21"),
       "velkaro",
       {"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"},
       true,
       1,
       std::nullopt,
       {"standard output"},
       "",
       Pause::kNone},
      // With the status key, the LEDs of the simulator in STOP with a system
      // fault: the context document names each LED with its state.
      {"StatusKeyShowsTheLedsOfAStoppedFaultyCpu",
       "127.0.0.40",
       true,
       {"--cpu-stop", "--fault"},
       "Plc1.Prf",
       S7ProfileText("127.0.0.40") + "SPS-Status.: on\r\n",
       "velkaro-context",
       {"Plc1.Prf", "Id=x00.x19,Idx=0"},
       false,
       0,
       CrLfLines({
           "ConText.No_within_Directory 7, <No within Directory (#)>",
           "ConText.Length_of_Header 4, <Length of Header (Bytes)>",
           "ConText.Size_of_Dump 32, <Size of Dump (Bytes)>",
           "ConText.LED_SF 1, <LED SF (#): on>",
           "ConText.LED_RUN 0, <LED RUN (#): off>",
           "ConText.LED_STOP 1, <LED STOP (#): on>",
           "ConText.LED_FRCE 0, <LED FRCE (#): off>",
           "ConText.LED_BUS1F 0, <LED BUS1F (#): off>",
           "ConText.LED_BUS2F 0, <LED BUS2F (#): off>",
           "ConText.LED_MAINT 0, <LED MAINT (#): off>",
           "# (SPS) Press line 3: SZL-Record Id=x00.x19,Idx=0",
           "",
       }),
       {},
       "",
       Pause::kUnchecked},
  };
}

class SensorCaseRun : public SensorRun,
                      public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorCaseRun, EndsAsTheCaseSays) {
  const SensorCase& c = GetParam();
  if (c.simulator) {
    ASSERT_EQ(StartSim(c.address, c.sim_arguments), "");
  } else {
    // Also proves that nothing listens there.
    ASSERT_EQ(Port102Problem(c.address), "");
  }
  dir_.WriteFile(c.profile_name, c.profile);
  ChildOptions options;
  options.close_stdout_early = c.close_stdout_early;

  const ChildResult result = Run(ProgramPath(c.program), c.arguments, options);

  EXPECT_EQ(result.signal, 0) << DescribeEnd(result);
  EXPECT_EQ(result.exit_code, c.exit_code) << DescribeEnd(result);
  if (c.out) {
    EXPECT_EQ(result.out, *c.out);
  }
  if (c.err_holds.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_TRUE(result.err.starts_with("velkaro: ")) << result.err;
    for (const std::string& words : c.err_holds) {
      EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
        << "one line on standard error: " << result.err;
  }
  if (!c.trace.empty()) {
    EXPECT_EQ(SimTrace(), c.trace);
  }
  if (!c.simulator) {
    // The document start goes out before connecting, the error entry after
    // the retry: 2000 ms apart, and a second retry would double that.
    const double retry = result.last_out_seconds - result.first_out_seconds;
    EXPECT_GT(retry, 1.95) << "the retry pause is 2000 ms";
    EXPECT_LT(retry, 3.0) << "only one retry";
  }
  if (c.pause == SensorCase::Pause::kNone) {
    EXPECT_LT(result.SecondsAfterOutput(), kNoPause)
        << "no closing pause after an error or in a profiler run";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SensorCaseRun,
                         ::testing::ValuesIn(SensorCases()),
                         [](const auto& instance) {
                           return std::string(instance.param.name);
                         });

struct SzlLayout {
  const char* request_word;
  const char* read_line;  // the result check's line of the read
  int count;              // records
  int length;             // bytes per record
  int size;               // delivered bytes, header included
};

// SZLs of other layouts: the channels give the simulator's record count and
// length, and the dump has one line per 16 delivered bytes begun.
TEST_F(SensorRun, ChannelsAndDumpFollowTheSzlLayout) {
  const std::string address = "127.0.0.24";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  const SzlLayout layouts[] = {
      {"Id=x00.x1C,Idx=0", "SPS Read SZL - Id=28, Idx=0: OK", 10, 34, 344},
      {"Id=x01.x32,Idx=4", "SPS Read SZL - Id=306, Idx=4: OK", 1, 40, 44},
      {"Id=0.0", "SPS Read SZL - Id=0, Idx=0: OK", 112, 2, 228},
  };
  for (const SzlLayout& layout : layouts) {
    SCOPED_TRACE(layout.request_word);
    const ChildResult result = Run(AliasPath("velkaro-context"),
                                   {"Profiler.Prf", layout.request_word});

    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
    EXPECT_EQ(
        result.out,
        CrLfLines({
            "ConText.No_within_Directory " + std::to_string(layout.count) +
                ", <No within Directory (#)>",
            "ConText.Length_of_Header " + std::to_string(layout.length) +
                ", <Length of Header (Bytes)>",
            "ConText.Size_of_Dump " + std::to_string(layout.size) +
                ", <Size of Dump (Bytes)>",
            std::string("# (SPS) Press line 3: SZL-Record ") +
                layout.request_word,
            "",
        }));
    const std::string trace = SimTrace();
    EXPECT_NE(
        trace.find(std::string("\r\nhh:mm:ss ") + layout.read_line + "\r\n"),
        std::string::npos)
        << trace;
    int dump_lines = 0;
    for (std::size_t at = trace.find("hh:mm:ss DMP "); at != std::string::npos;
         at = trace.find("hh:mm:ss DMP ", at + 1)) {
      ++dump_lines;
    }
    EXPECT_EQ(dump_lines, (layout.size + 15) / 16) << trace;
  }
}

// velkaro-plugin: one line ended by LF with the state, the closing text or
// error and the channels as performance data; the exit code is the state,
// standard error stays empty, and no run pauses at its end.
TEST_F(SensorRun, PluginWritesOneStatusLineAndExitsWithItsState) {
  const std::string address = "127.0.0.61";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int exit_code;
  };
  const Case cases[] = {
      {{"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"},
       "S7 OK - (SPS) Press line 3: SZL-Record Idx=1 / Module identification "
       "| 'No within Directory'=4 'Length of Header'=28B 'Size of Dump'=116B\n",
       0},
      {{"Plc1.Prf", "Id=x00.x99,Idx=0"},
       "S7 CRITICAL - Read SZL - Id=153, Idx=0: SPS CPU : Item not "
       "available\n",
       2},
      {{"Missing.Prf", "Id=x00.x11,Idx=1"},
       "S7 CRITICAL - Error 1006: Profile " + Path("Missing.Prf") +
           " missing... - there is no such file in the working directory, "
           "see velkaro-plugin --check Missing.Prf\n",
       2},
      {{"Plc1.Prf", "Id=x00.x11,Idx=zz"},
       "S7 UNKNOWN - conversion error: Idx= in the request word "
       "'Id=x00.x11,Idx=zz': 'zz' has 'z' where a digit belongs\n",
       3},
      // A slip of Health is no green SZL 0: the word meant is named.
      {{"Plc1.Prf", "Helth"},
       "S7 UNKNOWN - conversion error: 'Helth' is no request word; the "
       "nearest is 'Health'\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " with " + c.arguments[0]);
    const ChildResult result = Run(AliasPath("velkaro-plugin"), c.arguments);

    EXPECT_EQ(result.exit_code, c.exit_code) << DescribeEnd(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_LT(result.SecondsAfterOutput(), kNoPause)
        << "the plugin flavour has no closing pause";
  }
  EXPECT_FALSE(dir_.Exists("Profiler.Trc"));
}

// The wrong ways in, as the real program answers them: a profile a run
// cannot start with and a run without arguments keep the document a host
// reads and say why in one line on standard error, or in the plugin's own
// line with standard error empty; "-h" is "--help"; "--check" without a
// profile is a usage error. Nothing connects: the profile's address is
// 127.0.2.2, and nothing listens there.
TEST_F(SensorRun, WrongWaysInSayHowToGoOn) {
  std::string typo = S7ProfileText("127.0.2.2");
  typo.replace(typo.find("IP-Addr...."), 11, "IP-Adr.....");
  dir_.WriteFile("Typo.Prf", typo);
  dir_.WriteFile("Plc1.Prf", S7ProfileText("127.0.2.2"));
  const std::string prtg_1007 =
      "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1007: Profile "
      "Parameters invalid...</Text>\r\n\r\n</Prtg>\r\n";
  const std::string leaves =
      "the name leaves the profile folder (an absolute path or '..'), see ";
  const std::string usage =
      "no profile named (usage: velkaro PROFILE REQUEST [COMMENT ...]), see "
      "velkaro --help for the request words";
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"velkaro",
       {"Typo.Prf", "Id=x00.x11,Idx=1"},
       0,
       prtg_1007,
       "velkaro: IP-Addr....: is missing (line 2 looks like it), see velkaro "
       "--check Typo.Prf\n"},
      {"velkaro-plugin",
       {"Typo.Prf", "Health"},
       2,
       "S7 CRITICAL - Error 1007: Profile Parameters invalid... - "
       "IP-Addr....: is missing (line 2 looks like it), see velkaro-plugin "
       "--check Typo.Prf\n",
       ""},
      {"velkaro",
       {Path("Plc1.Prf"), "Id=x00.x11,Idx=1"},
       0,
       "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: Profile " +
           Path("Plc1.Prf") + " missing...</Text>\r\n\r\n</Prtg>\r\n",
       "velkaro: " + leaves + "velkaro --check " + Path("Plc1.Prf") + "\n"},
      {"velkaro-plugin",
       {Path("Plc1.Prf"), "Id=x00.x11,Idx=1"},
       2,
       "S7 CRITICAL - Error 1006: Profile " + Path("Plc1.Prf") +
           " missing... - " + leaves + "velkaro-plugin --check " +
           Path("Plc1.Prf") + "\n",
       ""},
      {"velkaro",
       {},
       0,
       "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: Profile " +
           Path("") + " missing...</Text>\r\n\r\n</Prtg>\r\n",
       "velkaro: " + usage + "\n"},
      {"velkaro",
       {"--check"},
       1,
       "",
       "velkaro: usage error: --check takes the name of a profile: velkaro "
       "--check PROFILE [REQUEST]\n"},
      {"velkaro-plugin",
       {"--check"},
       3,
       "S7 UNKNOWN - usage error: --check takes the name of a profile: "
       "velkaro-plugin --check PROFILE [REQUEST]\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " +
                 std::to_string(c.arguments.size()) + " arguments");
    const ChildResult result = Run(AliasPath(c.program), c.arguments);

    EXPECT_EQ(result.exit_code, c.exit_code) << DescribeEnd(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  const ChildResult help = RunVelkaro({"--help"});
  const ChildResult h = RunVelkaro({"-h"});
  EXPECT_EQ(h.exit_code, 0) << DescribeEnd(h);
  EXPECT_TRUE(h.out.starts_with("Usage: velkaro PROFILE ")) << h.out;
  EXPECT_EQ(h.out, help.out);
  EXPECT_EQ(h.err, "");
}

struct CpuCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  const char* status_byte;  // as SZL 0x0424 reports the CPU state
  const char* mode;         // the decoded operating mode: value, meaning
  const char* mode_meaning;
};

void PrintTo(const CpuCase& cpu, std::ostream* out) {
  *out << "CPU " << cpu.name;
}

class CpuStateRun : public SensorRun,
                    public ::testing::WithParamInterface<CpuCase> {};

// SZL 0x0011 reads alike in RUN and STOP; SZL 0x0424 shows the CPU state.
TEST_P(CpuStateRun, ReadsInEveryCpuState) {
  const CpuCase& cpu = GetParam();
  ASSERT_EQ(StartSim(cpu.address, cpu.sim_arguments), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(cpu.address, "Plc1.Prf"));

  const ChildResult identification =
      RunVelkaro({"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"});
  EXPECT_EQ(identification.exit_code, 0) << DescribeEnd(identification);
  EXPECT_EQ(identification.out, PrtgSzl0011());

  const ChildResult status =
      RunVelkaro({"Profiler.Prf", "Id=x04.x24,Idx=0", "#e2e"});
  EXPECT_EQ(status.exit_code, 0) << DescribeEnd(status);
  EXPECT_EQ(status.err, "");
  EXPECT_EQ(status.out,
            PrtgReadDocument(
                1, 20, 24, "(SPS) Press line 3: SZL-Record Id=x04.x24,Idx=0"));
  // The second dump line holds the simulator's clock.
  std::string trace = SimTrace();
  for (std::time_t t = run_started_; t <= run_ended_; ++t) {
    const std::string clock = "DMP " + ClockDumpBytes(t) + ".. .. .. .. .. .. ";
    if (const auto at = trace.find(clock); at != std::string::npos) {
      trace.replace(at, trace.find("\r\n", at) - at, "DMP <clock bytes>");
      break;
    }
  }
  EXPECT_EQ(trace,
            MaskedTrace(Concat(
                {S7TraceStart(cpu.address, "Plc1.Prf Id=x04.x24,Idx=0",
                              "SZL Params: Id=1060, Idx=0, Scn=0"),
                 {"SPS Read SZL - Id=1060, Idx=0: OK",
                  std::string("DMP 14 00 01 00 51 44 FF ") + cpu.status_byte +
                      " 00 00 00 00 00 00 00 00   ....QD..........",
                  "DMP <clock bytes>", "SPS Ending Connection..."}})));
}

// With the status key, the read of SZL 0x0424 adds the decoded operating
// mode: the prtg document names the lookup that rates it, the statistic
// document says it in words.
TEST_P(CpuStateRun, StatusKeyShowsTheOperatingMode) {
  const CpuCase& cpu = GetParam();
  ASSERT_EQ(StartSim(cpu.address, cpu.sim_arguments), "");
  dir_.WriteFile("Plc1.Prf",
                 S7ProfileText(cpu.address) + "SPS-Status.: on\r\n");

  const ChildResult prtg = RunVelkaro({"Plc1.Prf", "Id=x04.x24,Idx=0"});
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  EXPECT_NE(prtg.out.find(CrLfLines(
                {"<Value>24</Value></Result>", "",
                 "<Result><Channel>Operating mode</Channel>",
                 std::string("<Value>") + cpu.mode + "</Value>",
                 "<ValueLookup>velkaro.s7.operatingmode</ValueLookup>"
                 "</Result>",
                 "",
                 "<Text>(SPS) Press line 3: SZL-Record Id=x04.x24,Idx=0"
                 "</Text>"})),
            std::string::npos)
      << prtg.out;

  const ChildResult statistic =
      Run(AliasPath("velkaro-statistic"), {"Plc1.Prf", "Id=x04.x24,Idx=0"});
  EXPECT_EQ(statistic.exit_code, 0) << DescribeEnd(statistic);
  EXPECT_NE(statistic.out.find(CrLfLines(
                {std::string("Message.Operating_mode: Operating mode (#): ") +
                     cpu.mode_meaning,
                 std::string("Statistic.Operating_mode: ") + cpu.mode})),
            std::string::npos)
      << statistic.out;
}

INSTANTIATE_TEST_SUITE_P(
    RunAndStop, CpuStateRun,
    ::testing::Values(CpuCase{"Run", "127.0.0.22", {}, "08", "8", "RUN"},
                      CpuCase{"Stop",
                              "127.0.0.23",
                              {"--cpu-stop"},
                              "04",
                              "4",
                              "STOP (internal)"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
