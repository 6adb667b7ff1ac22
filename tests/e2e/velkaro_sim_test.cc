// velkaro-sim itself: its command line, its start errors, its events, a
// clean stop, the LED records that follow its CPU state and --fault, and the
// lists of a health run that follow its other options, read through
// velkaro's profiler trace, and the memory areas of process values, read
// with multi_read_client.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"

namespace velkaro_e2e {
namespace {

constexpr Milliseconds kQuickTimeout{5000};

struct BadCommandLine {
  std::vector<std::string> arguments;
  std::string message;  // after "velkaro-sim: "
};

TEST(VelkaroSimCommandLine, BadCommandLineExitsWith2AndSaysWhy) {
  const BadCommandLine cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-p", "102"}, "unknown option '-p'"},
      {{"127.0.0.1"}, "unknown option '127.0.0.1'"},
      {{"--address", "127.0.0"},
       "address '127.0.0' is not a dotted IPv4 address"},
      {{"--address", "localhost"},
       "address 'localhost' is not a dotted IPv4 address"},
      {{"--address", "::1"}, "address '::1' is not a dotted IPv4 address"},
      {{"--address=127.0.0.256"},
       "address '127.0.0.256' is not a dotted IPv4 address"},
      {{"--address"}, "option --address needs a value"},
      {{"--port", "0"}, "port '0' is out of range (1 to 65535)"},
      {{"--port", "65536"}, "port '65536' is out of range (1 to 65535)"},
      {{"--port", "-1"}, "port '-1' is out of range (1 to 65535)"},
      {{"--port", "10x"}, "port '10x' is out of range (1 to 65535)"},
      {{"--port", ""}, "port '' is out of range (1 to 65535)"},
      {{"--events=yes"}, "option --events takes no value"},
      {{"--fault=1"}, "option --fault takes no value"},
      {{"--cycle-ms", "0"}, "cycle time '0' is out of range (1 to 60000)"},
      {{"--cycle-ms=60001"}, "cycle time '60001' is out of range (1 to 60000)"},
      {{"--cycle-ms", "5ms"}, "cycle time '5ms' is out of range (1 to 60000)"},
      {{"--cycle-ms"}, "option --cycle-ms needs a value"},
      {{"--connections-in-use", "16"},
       "connections in use '16' is out of range (0 to 15)"},
      {{"--connections-in-use", "-1"},
       "connections in use '-1' is out of range (0 to 15)"},
      {{"--failed-station", "0"}, "station '0' is out of range (1 to 125)"},
      {{"--failed-station", "126"}, "station '126' is out of range (1 to 125)"},
      {{"--failed-station="}, "station '' is out of range (1 to 125)"},
      {{"--error-event=yes"}, "option --error-event takes no value"},
      {{"--pdu", "239"}, "PDU size '239' is out of range (240 to 960)"},
      {{"--pdu", "961"}, "PDU size '961' is out of range (240 to 960)"},
      {{"--no-put-get=1"}, "option --no-put-get takes no value"},
      {{"--rack", "8"}, "rack '8' is out of range (0 to 7)"},
      {{"--slot", "32"}, "slot '32' is out of range (0 to 31)"},
      {{"--slot"}, "option --slot needs a value"},
      {{"--family", "S7-200"},
       "family 'S7-200' is none of S7-300, S7-400, S7-1200, S7-1500, "
       "'LOGO! 8', 'LOGO! 0BA7', 'S7-200 SMART'"},
      {{"--family="},
       "family '' is none of S7-300, S7-400, S7-1200, S7-1500, 'LOGO! 8', "
       "'LOGO! 0BA7', 'S7-200 SMART'"},
      {{"--family", "LOGO! 8", "--slot", "1"},
       "LOGO! 8 has no rack or slot: it is reached by TSAPs (local 01.00, "
       "remote 02.00)"},
      {{"--put-get", "--no-put-get"},
       "--put-get and --no-put-get exclude each other"},
  };
  for (const BadCommandLine& bad : cases) {
    std::string shown;
    for (const std::string& argument : bad.arguments) {
      shown += " '" + argument + "'";
    }
    SCOPED_TRACE("velkaro-sim" + shown);
    std::vector<std::string> argv{SimPath()};
    argv.insert(argv.end(), bad.arguments.begin(), bad.arguments.end());

    const ChildResult result = RunChild(argv, {}, kQuickTimeout);

    EXPECT_EQ(result.exit_code, 2) << DescribeEnd(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "velkaro-sim: " + bad.message + "; see velkaro-sim --help\n");
  }
}

TEST(VelkaroSimCommandLine, HelpExitsWith0) {
  const ChildResult result = RunChild({SimPath(), "--help"}, {}, kQuickTimeout);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      result.out.starts_with("Usage: velkaro-sim [--address IPv4] "
                             "[--port N] [--cpu-stop] [--fault]\n"
                             "                   [--events] [--help] "
                             "[--version]\n"))
      << result.out;
  for (const char* option :
       {"--address", "--port", "--cpu-stop", "--fault", "--events", "--help",
        "--cycle-ms", "--connections-in-use", "--failed-station",
        "--error-event", "--pdu", "--no-put-get", "--put-get", "--rack",
        "--slot", "--family", "--version"}) {
    EXPECT_NE(result.out.find(std::string("\n  ") + option), std::string::npos)
        << option << " is not explained";
  }
}

// "--version" names the program and the version of the build, as velkaro's
// own does.
TEST(VelkaroSimCommandLine, VersionExitsWith0) {
  const ChildResult result =
      RunChild({SimPath(), "--version"}, {}, kQuickTimeout);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "velkaro-sim (Velkaro) " VELKARO_VERSION "\n");
}

struct StopCase {
  const char* name;
  const char* address;
  int signal;
  const char* signal_name;
};

void PrintTo(const StopCase& stop, std::ostream* out) {
  *out << stop.signal_name;
}

class SimStop : public E2eCase,
                public ::testing::WithParamInterface<StopCase> {};

// A stop signal shuts the server down in order: exit code 0, and the address
// is free again at once.
TEST_P(SimStop, StopSignalEndsWithExitCode0) {
  const StopCase& stop = GetParam();
  ASSERT_EQ(StartSim(stop.address), "");

  const ChildResult result = sim_.Stop(stop.signal);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "velkaro-sim: listening on " +
                            std::string(stop.address) +
                            ":102, CPU in RUN\nvelkaro-sim: stopped by " +
                            stop.signal_name + "\n");
  EXPECT_EQ(Port102Problem(stop.address), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SimStop,
    ::testing::Values(StopCase{"Term", "127.0.0.30", SIGTERM, "SIGTERM"},
                      StopCase{"Int", "127.0.0.31", SIGINT, "SIGINT"}),
    [](const auto& instance) { return std::string(instance.param.name); });

using VelkaroSim = E2eCase;

TEST_F(VelkaroSim, PortHeldByAnotherServerExitsWith2) {
  const std::string address = "127.0.0.32";
  ASSERT_EQ(StartSim(address), "");

  const ChildResult second =
      RunChild({SimPath(), "--address", address}, {}, kQuickTimeout);

  EXPECT_EQ(second.exit_code, 2) << DescribeEnd(second);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "velkaro-sim: cannot listen on 127.0.0.32:102: address already in "
            "use (another server listens there)\n");
  const ChildResult stopped = sim_.Stop();
  EXPECT_EQ(stopped.exit_code, 0)
      << "the first server " << DescribeEnd(stopped);
}

// Without CAP_NET_BIND_SERVICE (as a normal user) port 102 cannot be bound;
// the message says what to do instead.
TEST_F(VelkaroSim, PortWithoutPrivilegeExitsWith2) {
  const std::string address = "127.0.0.34";
  ASSERT_EQ(Port102Problem(address), "");
  ChildOptions options;
  options.drop_net_bind_service = true;

  const ChildResult result =
      RunChild({SimPath(), "--address", address}, options, kQuickTimeout);

  EXPECT_EQ(result.exit_code, 2) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with(
      "velkaro-sim: permission denied: port 102 needs root or "
      "CAP_NET_BIND_SERVICE; try --port 10102 (velkaro itself always "
      "connects to port 102"))
      << result.err;
  EXPECT_NE(result.err.find("unshare --user --map-root-user --net"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// --events prints one line per event served.
TEST_F(VelkaroSim, EventsOptionPrintsEachServedRequest) {
  const std::string address = "127.0.0.33";
  dir_.WriteFile("Plc1.Prf", "IP-Addr....: " + address +
                                 "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n");
  ASSERT_EQ(StartSim(address, {"--events", "--cpu-stop"}), "");

  const ChildResult run = RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1"});
  ASSERT_EQ(run.exit_code, 0) << DescribeEnd(run) << "\n" << run.err;
  const ChildResult stopped = sim_.Stop();

  EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
  EXPECT_EQ(stopped.err, "");
  // Each event line begins with its date and time; what follows is fixed.
  // The server's threads may report "Client added" after the first request
  // of that client, so only the presence of each line is certain.
  for (const char* event : {
           "\nvelkaro-sim: listening on 127.0.0.33:102, CPU in STOP\n",
           " Server started\n",
           " Client added\n",
           " The client requires a PDU size of 480 bytes\n",
           " System clock read requested\n",
           " Read SZL request, ID:0x0011 INDEX:0x0001 --> OK\n",
           " Client disconnected by peer\n",
           " Server stopped\n",
       }) {
    EXPECT_NE(stopped.out.find(event), std::string::npos)
        << "missing: " << event << "in:\n"
        << stopped.out;
  }
  EXPECT_TRUE(stopped.out.ends_with("\nvelkaro-sim: stopped by SIGTERM\n"))
      << stopped.out;
}

// The bytes of the hex dump lines in `trace` (as Trace() returns it), as
// "1C 00 04 00 ...": the hex pairs of every "DMP" line up to its first ".."
// or its 16th pair. Empty when the trace holds no dump.
std::string DumpedBytes(const std::string& trace) {
  constexpr std::string_view kDumpLine = "hh:mm:ss DMP ";
  std::string bytes;
  for (std::size_t at = trace.find(kDumpLine); at != std::string::npos;
       at = trace.find(kDumpLine, at + 1)) {
    const std::size_t start = at + kDumpLine.size();
    const std::string_view line = std::string_view(trace).substr(
        start, trace.find("\r\n", start) - start);
    for (std::size_t pair = 0; pair < 16 && 3 * pair + 2 <= line.size();
         ++pair) {
      const std::string_view hex = line.substr(3 * pair, 2);
      if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
          !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
        break;
      }
      if (!bytes.empty()) bytes += ' ';
      bytes += hex;
    }
  }
  return bytes;
}

struct LedCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  const char* shown;  // the state in the listening line
  const char* mode;   // the mode byte of SZL 0x0424
  // The on bytes of the LEDs SF (ID 0x0001), RUN (0x0004), STOP (0x0005).
  const char* sf;
  const char* run;
  const char* stop;
};

void PrintTo(const LedCase& leds, std::ostream* out) { *out << leds.name; }

class SimLeds : public E2eCase, public ::testing::WithParamInterface<LedCase> {
 protected:
  // The dumped bytes of a profiler run of velkaro that reads `request`; the
  // run must succeed.
  std::string ReadDump(const std::string& request) {
    const ChildResult result = RunVelkaro({"Profiler.Prf", request});
    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
    EXPECT_EQ(result.err, "");
    return DumpedBytes(Trace());
  }
};

// The LED records of SZL 0x0019, 0x0074 and 0x0174 (index = LED ID) show RUN
// or STOP as the CPU state is, and SF as --fault says; every other LED stays
// dark and nothing flashes. The other lists do not change: 0x0011 byte for
// byte, and 0x0424 in its mode byte alone. With Snap7 as released
// (-DVELKARO_SNAP7_PATCH=OFF) STOP shows RUN lit, and --fault ends the
// simulator before it listens.
TEST_P(SimLeds, LedRecordsFollowCpuStateAndFault) {
  const LedCase& leds = GetParam();
  ASSERT_EQ(StartSim(leds.address, leds.sim_arguments), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(leds.address, "Plc1.Prf"));
  const std::string sf = leds.sf;
  const std::string run = leds.run;
  const std::string stop = leds.stop;
  // Record length 4 and count 7 come first, in host order.
  const std::string all_leds = "04 00 07 00 00 01 " + sf + " 00 00 04 " + run +
                               " 00 00 05 " + stop +
                               " 00 00 06 00 00 00 0B 00 00 00 0C 00 00 00 15 "
                               "00 00";
  const struct {
    const char* request;
    std::string bytes;
  } reads[] = {
      {"Id=x00.x19,Idx=0", all_leds},
      {"Id=x00.x74,Idx=0", all_leds},
      {"Id=x01.x74,Idx=1", "04 00 01 00 00 01 " + sf + " 00"},
      {"Id=x01.x74,Idx=4", "04 00 01 00 00 04 " + run + " 00"},
      {"Id=x01.x74,Idx=5", "04 00 01 00 00 05 " + stop + " 00"},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.request);
    EXPECT_EQ(ReadDump(read.request), read.bytes) << Trace();
  }

  EXPECT_EQ(ReadDump("Id=x00.x11,Idx=1"),
            DumpedBytes(MaskedTrace(DumpSzl0011())))
      << Trace();
  // Header, event ID, then the mode byte; the clock follows later.
  EXPECT_EQ(ReadDump("Id=x04.x24,Idx=0").substr(0, 23),
            std::string("14 00 01 00 51 44 FF ") + leds.mode)
      << Trace();

  const ChildResult stopped = sim_.Stop();
  EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
  EXPECT_EQ(stopped.out, "velkaro-sim: listening on " +
                             std::string(leds.address) + ":102, " + leds.shown +
                             "\nvelkaro-sim: stopped by SIGTERM\n");
}

INSTANTIATE_TEST_SUITE_P(
    CpuStateAndFault, SimLeds,
    ::testing::Values(
        LedCase{"Run", "127.0.0.35", {}, "CPU in RUN", "08", "00", "01", "00"},
        LedCase{"Stop",
                "127.0.0.36",
                {"--cpu-stop"},
                "CPU in STOP",
                "04",
                "00",
                "00",
                "01"},
        LedCase{"Fault",
                "127.0.0.37",
                {"--fault"},
                "CPU in RUN, SF LED lit",
                "08",
                "01",
                "01",
                "00"},
        LedCase{"StopAndFault",
                "127.0.0.38",
                {"--cpu-stop", "--fault"},
                "CPU in STOP, SF LED lit",
                "04",
                "01",
                "00",
                "01"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// One read of a health run and what its list must hold: the record length
// and count of the header, and hex bytes at offsets into the first record.
struct HealthRead {
  const char* request;
  int record_bytes;
  int records;
  std::vector<std::pair<std::size_t, std::string>> bytes;
};

struct HealthCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  std::vector<HealthRead> reads;
};

void PrintTo(const HealthCase& health, std::ostream* out) {
  *out << health.name;
}

// The hex pairs `count` bytes long from `offset` of the first record in
// `dumped` (as DumpedBytes returns it; the record follows the 4 bytes of
// LENTHDR and N_DR). Empty when the dump is shorter.
std::string RecordBytes(const std::string& dumped, std::size_t offset,
                        std::size_t count) {
  const std::size_t start = (4 + offset) * 3;
  const std::size_t length = count * 3 - 1;
  if (count == 0 || start + length > dumped.size()) return "";
  return dumped.substr(start, length);
}

// LENTHDR and N_DR as the trace dumps them: in host order, low byte first.
std::string ListHeader(int record_bytes, int records) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", record_bytes & 0xFF,
                (record_bytes >> 8) & 0xFF, records & 0xFF,
                (records >> 8) & 0xFF);
  return text;
}

class SimHealth : public E2eCase,
                  public ::testing::WithParamInterface<HealthCase> {};

// Every list of a health run that the simulator answers itself holds what
// its options set, at the byte offsets of the system status lists' record
// layouts (big-endian inside the records); the lists the server's tables
// answer (OB80, the diagnostic buffer without --error-event) stay as they
// were.
TEST_P(SimHealth, ListsFollowTheOptions) {
  const HealthCase& health = GetParam();
  ASSERT_EQ(StartSim(health.address, health.sim_arguments), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(health.address, "Plc1.Prf"));

  for (const HealthRead& read : health.reads) {
    SCOPED_TRACE(read.request);
    const ChildResult result = RunVelkaro({"Profiler.Prf", read.request});
    ASSERT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << Trace();
    const std::string dumped = DumpedBytes(Trace());
    const std::size_t list_bytes =
        4 + static_cast<std::size_t>(read.record_bytes * read.records);
    EXPECT_EQ(dumped.size(), list_bytes * 3 - 1) << dumped;
    EXPECT_EQ(dumped.substr(0, 11),
              ListHeader(read.record_bytes, read.records));
    for (const auto& [offset, hex] : read.bytes) {
      EXPECT_EQ(RecordBytes(dumped, offset, (hex.size() + 1) / 3), hex)
          << "at record offset " << offset << " of " << dumped;
    }
  }

  const ChildResult stopped = sim_.Stop();
  EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
}

// `reads` and the station lists: DP master system 1 with status byte 0 and
// 1 as given, PROFINET IO system 100 as always.
std::vector<HealthRead> WithStations(std::vector<HealthRead> reads,
                                     const char* dp_configured,
                                     const char* dp_present,
                                     const char* dp_problem) {
  const struct {
    const char* request;
    std::string bytes;
  } stations[] = {
      {"Id=x00.x94,Idx=1", std::string("00 01 ") + dp_configured},
      {"Id=x02.x94,Idx=1", std::string("00 01 ") + dp_present},
      {"Id=x06.x94,Idx=1", std::string("00 01 ") + dp_problem},
      // PROFINET IO system 100: devices 1 and 2 (bits 1, 2 and the group
      // bit 0), never touched by the options.
      {"Id=x00.x94,Idx=100", "00 64 07 00"},
      {"Id=x02.x94,Idx=100", "00 64 07 00"},
      {"Id=x06.x94,Idx=100", "00 64 00 00"},
  };
  for (const auto& station : stations) {
    reads.push_back({station.request, 258, 1, {{0, station.bytes}}});
  }
  return reads;
}

// The OB1 record with the previous, shortest and longest cycle in ms.
HealthRead CycleRead(const char* times) {
  return {"Id=x02.x22,Idx=1", 28, 1, {{0, "11 03 01 01"}, {6, times}}};
}

// The communication status with the OP connections in use and the free
// ones; PG: 1 reserved, 1 in use (the reading velkaro).
HealthRead ConnectionsRead(const char* op_in_use, const char* free) {
  return {"Id=x01.x32,Idx=1",
          40,
          1,
          {{0, "00 01 00 01 00 01 00 01"},
           {8, op_in_use},
           {14, free},
           {18, "00 14"}}};
}

// What every option leaves alone: capability (16 connections at most),
// work memory (131072 bytes, 52428 used, 78644 free in one block) and the
// OB80 watchdog of the server's table (150 ms).
std::vector<HealthRead> FixedReads() {
  return {
      {"Id=x01.x31,Idx=1", 40, 1, {{0, "00 01 01 E0 00 10 00 02 DC 6C"}}},
      {"Id=x01.x13,Idx=1",
       36,
       1,
       {{0, "00 01 00 01 00 02 00 00 00 01 00 00"},
        {12, "00 02 00 00 00 00 CC CC 00 01 33 34 00 00 00 00"}}},
      {"Id=x02.x22,Idx=x50", 28, 1, {{0, "35 01"}, {8, "00 00 00 96"}}},
  };
}

std::vector<HealthRead> Concat(std::vector<HealthRead> first,
                               const std::vector<HealthRead>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimHealth,
    ::testing::Values(
        HealthCase{
            "Defaults",
            "127.0.0.172",
            {},
            WithStations(
                Concat(FixedReads(),
                       {CycleRead("00 05 00 03 00 0C"),
                        ConnectionsRead("00 00", "00 0F"),
                        // The server's own buffer, newest entry first.
                        {"Id=x01.xA0,Idx=10", 20, 10, {{0, "43 02 FF 68"}}}}),
                // DP master system 1: stations 3, 4, 5 (bits 3, 4, 5 and the
                // group bit 0).
                "39 00", "39 00", "00 00")},
        HealthCase{"SlowCycleAndShortPool",
                   "127.0.0.173",
                   {"--cycle-ms", "200", "--connections-in-use", "15"},
                   {CycleRead("00 C8 00 03 00 C8"),
                    ConnectionsRead("00 0F", "00 00")}},
        HealthCase{"FastCycle",
                   "127.0.0.174",
                   {"--cycle-ms=2", "--connections-in-use=3"},
                   Concat(FixedReads(), {CycleRead("00 02 00 02 00 0C"),
                                         ConnectionsRead("00 03", "00 0C")})},
        HealthCase{"ConfiguredStationFailed",
                   "127.0.0.175",
                   {"--failed-station", "4"},
                   WithStations({}, "39 00", "29 00", "11 00")},
        // A station outside 3 to 5 is configured too: station 12 is bit 4
        // of status byte 1.
        HealthCase{"OtherStationFailed",
                   "127.0.0.176",
                   {"--failed-station", "12"},
                   WithStations({}, "39 10", "39 00", "01 10")},
        // At a PDU of 240 bytes a station list (262 bytes with ID and
        // index) goes out in two parts, read in full.
        HealthCase{
            "LongestCycleStationListsInParts",
            "127.0.0.177",
            {"--pdu", "240", "--failed-station", "4", "--cycle-ms", "60000"},
            WithStations({CycleRead("EA 60 00 03 EA 60")}, "39 00", "29 00",
                         "11 00")}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The controller time of a DATE_AND_TIME in hex pairs ("26 12 16 21 33
// 18 00 01"), as local time; -1 when a digit is not BCD.
std::time_t DateAndTimeHex(const std::string& hex) {
  int fields[6] = {};
  for (int i = 0; i < 6; ++i) {
    const char high = hex[static_cast<std::size_t>(i) * 3];
    const char low = hex[static_cast<std::size_t>(i) * 3 + 1];
    if (!std::isdigit(static_cast<unsigned char>(high)) ||
        !std::isdigit(static_cast<unsigned char>(low))) {
      return -1;
    }
    fields[i] = (high - '0') * 10 + (low - '0');
  }
  std::tm local{};
  local.tm_year = 100 + fields[0];
  local.tm_mon = fields[1] - 1;
  local.tm_mday = fields[2];
  local.tm_hour = fields[3];
  local.tm_min = fields[4];
  local.tm_sec = fields[5];
  local.tm_isdst = -1;
  return std::mktime(&local);
}

struct ErrorEventCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  // Info 2 of the event: diagnostic address, DP master system, station.
  const char* info;
  const char* pdu;  // negotiated
};

void PrintTo(const ErrorEventCase& event, std::ostream* out) {
  *out << event.name;
}

class SimErrorEvent : public E2eCase,
                      public ::testing::WithParamInterface<ErrorEventCase> {
 protected:
  // The dumped bytes of a profiler run that reads `request`; it must succeed.
  std::string ReadDump(const std::string& request) {
    const ChildResult result = RunVelkaro({"Profiler.Prf", request});
    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << Trace();
    return DumpedBytes(Trace());
  }
};

// With --error-event the newest diagnostic entry is a station failure
// (16#39C4: external error, incoming) stamped with the controller clock of
// the simulator's start, in front of the server's ten entries: 0x01A0 gives the
// newest N, 0x00A0 all eleven.
TEST_P(SimErrorEvent, NewestEntryIsAFreshStationFailure) {
  const ErrorEventCase& event = GetParam();
  ASSERT_EQ(StartSim(event.address, event.sim_arguments), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(event.address, "Plc1.Prf"));
  const std::string entry =
      std::string("39 C4 1A 56 C0 54 07 FF ") + event.info;

  const std::string newest = ReadDump("Id=x01.xA0,Idx=1");
  ASSERT_EQ(newest.size(), (4 + 20) * 3 - 1) << newest;
  EXPECT_EQ(newest.substr(0, 11), ListHeader(20, 1));
  EXPECT_EQ(RecordBytes(newest, 0, 12), entry);
  // Stamped when the simulator started, a moment before the run.
  const std::time_t stamped = DateAndTimeHex(RecordBytes(newest, 12, 8));
  EXPECT_GE(stamped, run_started_ - 10) << newest;
  EXPECT_LE(stamped, run_started_) << newest;

  const std::string ten = ReadDump("Id=x01.xA0,Idx=10");
  EXPECT_EQ(ten.substr(0, 11), ListHeader(20, 10));
  EXPECT_EQ(RecordBytes(ten, 0, 12), entry);
  // The server's newest entry comes second.
  EXPECT_EQ(RecordBytes(ten, 20, 20),
            "43 02 FF 68 C7 00 00 00 08 14 77 14 94 02 04 23 52 16 38 86");

  // 228 bytes with ID and index: two parts at a PDU of 240.
  const std::string all = ReadDump("Id=x00.xA0,Idx=0");
  EXPECT_NE(Trace().find(std::string("PDU Negotiated = ") + event.pdu + "\r\n"),
            std::string::npos)
      << Trace();
  ASSERT_EQ(all.size(), (4 + 11 * 20) * 3 - 1) << all;
  EXPECT_EQ(all.substr(0, 11), ListHeader(20, 11));
  EXPECT_EQ(RecordBytes(all, 0, 12), entry);
  // The server's oldest entry comes last.
  EXPECT_EQ(RecordBytes(all, 10 * 20, 20),
            "13 81 FE 64 C7 72 43 04 08 14 77 14 94 02 04 23 50 45 09 86");

  const ChildResult stopped = sim_.Stop();
  EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, SimErrorEvent,
    ::testing::Values(
        // Without a failed station the event names station 5.
        ErrorEventCase{"NamesStation5",
                       "127.0.0.178",
                       {"--error-event"},
                       "07 FA 01 05",
                       "480"},
        ErrorEventCase{
            "NamesTheFailedStationInParts",
            "127.0.0.179",
            {"--error-event", "--failed-station", "4", "--pdu", "240"},
            "07 FB 01 04",
            "240"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// ---- Memory areas, read as process values are.

constexpr const char* kItemRead = "0x00000000 ";
constexpr const char* kItemNotAvailable = "0x00C00000";

struct AreaItem {
  const char* item;  // as multi_read_client takes it
  const char* line;  // what it prints for the item
};

// One read of every area, DB99 among them: the layout of velkaro-sim(1)
// arrives byte for byte, and the refused item does not hold back the
// others of the request.
TEST_F(VelkaroSim, AreasHoldTheirLayoutAndDb99IsRefusedAlone) {
  const std::string address = "127.0.0.230";
  ASSERT_EQ(StartSim(address), "");
  const AreaItem items[] = {
      // The moving values at the first connection's step (1).
      {"DB10:0:4", "41A40000"},  // REAL 20.5
      {"DB10:4:4", "000003E9"},  // DINT 1001
      {"DB10:8.0", "01"},        // BOOL, odd step
      {"DB99:0:2", nullptr},
      {"DB10:10:22",
       "1408"
       "4261746368203432"
       "000000000000000000000000"},
      {"DB10:32:2", "FB2E"},              // INT -1234
      {"DB10:34:2", "BEEF"},              // WORD
      {"DB10:36:8", "400921FB54442D18"},  // LREAL pi
      {"DB10:44:2", "1250"},              // S5TIME 25 s
      {"DB10:46:4", "00015F90"},          // TIME 90000 ms
      {"DB10:54:8", "2405171020301236"},  // DATE_AND_TIME
      {"DB10:62:2", "EA60"},              // UINT 60000
      {"DB10:64:4", "EE6B2800"},          // UDINT 4000000000
      {"DB1:0:4", "2A001234"},            // VB0, VW2
      {"DB1:1024.2", "01"},               // LOGO! I3
      {"DB1:1032:4", "020003E8"},         // AI1 512, AI2 1000
      {"DB1:1064.1", "01"},               // Q2
      {"DB1:1072:2", "00FA"},             // AQ1 250
      {"DB1:1104:1", "81"},               // M1, M8
      {"DB1:1118:2", "012C"},             // AM1 300
  };
  const AreaItem newer_items[] = {
      {"DB20:0:8", "FFFFFEE08E04FB35"},            // LINT -1234567890123
      {"DB20:8:8", "0020000000000000"},            // ULINT 2^53
      {"DB20:16:8", "00000000DEADBEEF"},           // LWORD
      {"DB20:24:8", "0000001512386900"},           // LTIME 90.5 s
      {"DB20:32:2", "310B"},                       // DATE 2024-05-17
      {"DB20:34:4", "0238162B"},                   // TIME_OF_DAY 10:20:30.123
      {"DB20:38:12", "07E80511060A141E075BCD15"},  // DTL
      {"DB20:50:2", "20AC"},                       // WCHAR
      {"DB20:52:24",
       "000A0005004700720"
       "0FC00DF0065"
       "00000000000000000000"},  // WSTRING[10] 'Grüße'

      {"DB20:76:16", "41A4000041A8000041AC000041B00000"},  // REAL[4]
      {"DB20:92:2", "0502"},                               // BOOL[10]
      {"DB20:94:8", "7FFFFFFFFFFFFFFF"},                   // LINT
      {"DB20:101:1", "FF"},
  };
  const AreaItem image_items[] = {
      {"I:0:1", "81"},    {"I:64:2", "3600"},     {"Q:0:1", "0F"},
      {"Q:4:2", "7FFF"},  {"M:0.2", "01"},        {"M:0.1", "00"},
      {"M:10:2", "1234"}, {"M:20:4", "000186A0"}, {"T:5", "2123"},
      {"C:3", "0042"},    {"DB1:1469:1", "00"},
  };
  // A request holds at most 20 items: three connections, the later ones at
  // steps 2 and 3, which leave the fixed values alone.
  for (const auto& group : {std::span<const AreaItem>(items),
                            std::span<const AreaItem>(image_items),
                            std::span<const AreaItem>(newer_items)}) {
    std::vector<std::string> argv{MultiReadClientPath(), address};
    std::string expected = "read 0x00000000\n";
    for (const AreaItem& item : group) {
      argv.push_back(item.item);
      expected += item.line == nullptr
                      ? std::string(kItemNotAvailable) + "\n"
                      : kItemRead + std::string(item.line) + "\n";
    }

    const ChildResult result = RunChild(argv, {}, kQuickTimeout);

    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
    EXPECT_EQ(result.out, expected);
  }
}

// An item that runs past the end of its area is refused as out of range,
// the item, not the read.
TEST_F(VelkaroSim, ItemsPastTheirAreaAreRefused) {
  const std::string address = "127.0.0.231";
  ASSERT_EQ(StartSim(address), "");

  const ChildResult result =
      RunChild({MultiReadClientPath(), address, "DB1:1469:2", "DB10:66:4",
                "I:127:2", "DB10:0:1"},
               {}, kQuickTimeout);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out,
            "read 0x00000000\n"
            "0x00900000\n"
            "0x00900000\n"
            "0x00900000\n"
            "0x00000000 41\n");
}

// DB10's values move one step at the first read of every connection: two
// reads on one connection see the same values, the next connection the
// next step (temperature 20.5 then 21.0, parts 1001 then 1002, the pump on
// then off), with no pause between the runs.
TEST_F(VelkaroSim, MovingValuesStepOncePerConnection) {
  const std::string address = "127.0.0.232";
  ASSERT_EQ(StartSim(address), "");
  const std::vector<std::string> items{"DB10:0:4", "DB10:4:4", "DB10:8.0",
                                       "DB10:10:4"};
  std::vector<std::string> twice{MultiReadClientPath(), "--twice", address};
  twice.insert(twice.end(), items.begin(), items.end());
  std::vector<std::string> once{MultiReadClientPath(), address};
  once.insert(once.end(), items.begin(), items.end());
  const std::string step1 =
      "read 0x00000000\n0x00000000 41A40000\n0x00000000 000003E9\n"
      "0x00000000 01\n0x00000000 14084261\n";
  const std::string step2 =
      "read 0x00000000\n0x00000000 41A80000\n0x00000000 000003EA\n"
      "0x00000000 00\n0x00000000 14084261\n";

  const ChildResult first = RunChild(twice, {}, kQuickTimeout);
  const ChildResult second = RunChild(once, {}, kQuickTimeout);

  EXPECT_EQ(first.exit_code, 0) << DescribeEnd(first) << "\n" << first.err;
  EXPECT_EQ(first.out, step1 + step1);
  EXPECT_EQ(second.exit_code, 0) << DescribeEnd(second) << "\n" << second.err;
  EXPECT_EQ(second.out, step2);
}

// --no-put-get refuses every read of process values as a whole with
// "function not available" (the library clears the items' results and
// delivers no bytes), and leaves the SZLs alone.
TEST_F(VelkaroSim, NoPutGetRefusesReadsAsAWhole) {
  const std::string address = "127.0.0.233";
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  ASSERT_EQ(StartSim(address, {"--no-put-get"}), "");

  const ChildResult read =
      RunChild({MultiReadClientPath(), address, "DB10:0:4", "I:64:2"}, {},
               kQuickTimeout);
  const ChildResult szl = RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"});

  EXPECT_EQ(read.exit_code, 0) << DescribeEnd(read) << "\n" << read.err;
  EXPECT_EQ(read.out, "read 0x01400000\n0x00000000\n0x00000000\n");
  EXPECT_EQ(szl.exit_code, 0) << DescribeEnd(szl) << "\n" << szl.err;
  EXPECT_EQ(szl.out, PrtgSzl0011());
}

// ---- Where the CPU sits, and the family it stands for.

// How a profile reaches the controller: rack and slot with a connection
// type, or a LOGO!'s TSAPs (local, remote).
struct WayIn {
  int rack = 0;
  int slot = 2;
  const char* connection_type = "PG";
  const char* local_tsap = nullptr;  // set: a LOGO! profile
  const char* remote_tsap = nullptr;
};

std::string WayInProfile(const std::string& address, const WayIn& way) {
  std::string profile = "IP-Addr....: " + address +
                        "\r\nSPS-Rack...: " + std::to_string(way.rack) +
                        "\r\nSPS-Slot...: " + std::to_string(way.slot) + "\r\n";
  if (way.local_tsap != nullptr) {
    profile +=
        "SPS-Type...: LOGO!\r\nSPS-Local..: " + std::string(way.local_tsap) +
        "\r\nSPS-Remote.: " + way.remote_tsap + "\r\n";
  } else {
    profile += "SPS-Type...: S7-300\r\nSPS-ConTyp.: " +
               std::string(way.connection_type) + "\r\n";
  }
  return profile + "Description: Seat\r\n";
}

constexpr const char* kRefused =
    "<Text>Unit Connection: SPS ISO : Bad PDU format</Text>";

struct SeatCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  WayIn way;
  bool accepted;
};

void PrintTo(const SeatCase& seat, std::ostream* out) { *out << seat.name; }

class SimSeat : public E2eCase,
                public ::testing::WithParamInterface<SeatCase> {};

// A CPU that sits in a rack and slot confirms a connection there alone, and
// of a family's connection types alone; a LOGO! its TSAP pair alone. Each
// refusal is a disconnect request, which the library reports as a bad PDU;
// without --rack, --slot and --family every way in is accepted, as before.
TEST_P(SimSeat, AcceptsWhereTheCpuSitsAlone) {
  const SeatCase& seat = GetParam();
  dir_.WriteFile("Seat.Prf", WayInProfile(seat.address, seat.way));
  ASSERT_EQ(StartSim(seat.address, seat.sim_arguments), "");

  // The clock of a LOGO! is not read: an SZL read shows the connection.
  const ChildResult result =
      RunVelkaro({"Seat.Prf", "Id=x04.x24,Idx=0", "#e2e"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out.find(kRefused) == std::string::npos, seat.accepted)
      << result.out;
  EXPECT_EQ(result.out.find("Unit Connection") == std::string::npos,
            seat.accepted)
      << result.out;
}

const WayIn kLogoWay{0, 0, nullptr, "01.00", "02.00"};
const WayIn kLogoWayTurned{0, 0, nullptr, "02.00", "01.00"};

INSTANTIATE_TEST_SUITE_P(
    Seats, SimSeat,
    ::testing::Values(
        SeatCase{"AnySlotWithoutOptions", "127.0.5.10", {}, {0, 7}, true},
        SeatCase{"AnyTsapsWithoutOptions", "127.0.5.11", {}, kLogoWay, true},
        SeatCase{"S7300InSlot2", "127.0.5.12", {"--family=S7-300"}, {}, true},
        SeatCase{"S7300NotInSlot1",
                 "127.0.5.13",
                 {"--family=S7-300"},
                 {0, 1},
                 false},
        SeatCase{"S7300NotInRack1",
                 "127.0.5.14",
                 {"--family=S7-300"},
                 {1, 2},
                 false},
        SeatCase{"S7300TakesOp",
                 "127.0.5.15",
                 {"--family=S7-300"},
                 {0, 2, "OP"},
                 true},
        SeatCase{"S7300NotByTsaps",
                 "127.0.5.16",
                 {"--family=S7-300"},
                 kLogoWay,
                 false},
        SeatCase{"SlotOptionAlone", "127.0.5.17", {"--slot=4"}, {0, 4}, true},
        SeatCase{
            "SlotOptionRefusesSlot2", "127.0.5.18", {"--slot=4"}, {}, false},
        SeatCase{"RackAndSlot",
                 "127.0.5.19",
                 {"--rack=1", "--slot=3"},
                 {1, 3},
                 true},
        SeatCase{"S7400InSlot3",
                 "127.0.5.20",
                 {"--family", "S7-400", "--slot", "3"},
                 {0, 3},
                 true},
        SeatCase{"S71500InSlot1",
                 "127.0.5.21",
                 {"--family", "s7-1500"},
                 {0, 1},
                 true},
        SeatCase{"S71500NotInSlot0",
                 "127.0.5.22",
                 {"--family", "S7-1500"},
                 {0, 0},
                 false},
        SeatCase{"Logo8ByTsaps",
                 "127.0.5.23",
                 {"--family", "LOGO! 8"},
                 kLogoWay,
                 true},
        SeatCase{"Logo8NotTurnedTsaps",
                 "127.0.5.24",
                 {"--family", "LOGO! 8"},
                 kLogoWayTurned,
                 false},
        SeatCase{"Logo8NotByRackAndSlot",
                 "127.0.5.25",
                 {"--family", "logo!8"},
                 {0, 1},
                 false},
        SeatCase{"SmartBasicInSlot1",
                 "127.0.5.26",
                 {"--family", "S7-200 SMART"},
                 {0, 1, "S7 Basic"},
                 true},
        SeatCase{"SmartNotByPg",
                 "127.0.5.27",
                 {"--family", "S7-200 SMART"},
                 {0, 1, "PG"},
                 false}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct FamilyHealthCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  WayIn way;
  std::string closing;  // the health run's closing text, after "(SPS) Seat: "
};

void PrintTo(const FamilyHealthCase& family, std::ostream* out) {
  *out << family.name;
}

class SimFamilyHealth : public E2eCase,
                        public ::testing::WithParamInterface<FamilyHealthCase> {
};

constexpr const char* kAllButModeNotOffered =
    "LEDs, scan cycle, cycle watchdog, connection capability, connection "
    "status, protection, diagnostic buffer, work memory, stations of DP1, "
    "stations of PN100";

// What of the health set each family offers, and who it says it is: an
// S7-1500 its identity and mode alone, an S7-200 SMART and a LOGO! nothing.
TEST_P(SimFamilyHealth, OffersTheFamilysRecords) {
  const FamilyHealthCase& family = GetParam();
  dir_.WriteFile("Seat.Prf", WayInProfile(family.address, family.way));
  ASSERT_EQ(StartSim(family.address, family.sim_arguments), "");

  const ChildResult result =
      Run(AliasPath("velkaro-context"), {"Seat.Prf", "Health"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_NE(result.out.find("# (SPS) Seat: " + family.closing + "\r\n"),
            std::string::npos)
      << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Families, SimFamilyHealth,
    ::testing::Values(
        FamilyHealthCase{
            "S7400",
            "127.0.5.30",
            {"--family", "S7-400"},
            {0, 3},
            "Health of CPU 416-3 PN/DP, 6ES7 416-3XR05-0AB0, V6.0.8, name CPU "
            "416-3 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012"},
        FamilyHealthCase{
            "S71200",
            "127.0.5.31",
            {"--family", "S7-1200"},
            {0, 1},
            "Health of CPU 1214C DC/DC/DC, 6ES7 214-1AG40-0XB0, V4.4.0, name "
            "CPU 1214C DC/DC/DC, station SNAP7-SERVER, serial S "
            "C-C2UR28922012"},
        FamilyHealthCase{
            "S71500",
            "127.0.5.32",
            {"--family", "S7-1500"},
            {0, 1},
            "Health of CPU 1516-3 PN/DP, 6ES7 516-3AN01-0AB0, V2.9.4, name CPU "
            "1516-3 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012; not "
            "offered: " +
                std::string(kAllButModeNotOffered)},
        FamilyHealthCase{"S7200Smart",
                         "127.0.5.33",
                         {"--family", "S7-200 SMART"},
                         {0, 1, "S7 Basic"},
                         "Health; not offered: module identification, "
                         "component identification, operating mode, " +
                             std::string(kAllButModeNotOffered)}),
    [](const auto& instance) { return std::string(instance.param.name); });

// An S7-1500 has PUT/GET access off unless --put-get turns it on; a LOGO!
// serves its V memory alone.
TEST_F(VelkaroSim, FamiliesServeTheirMemory) {
  struct MemoryCase {
    const char* address;
    std::vector<std::string> sim_arguments;
    WayIn way;
    std::string value_line;
    std::string expected;  // in the document
  };
  const MemoryCase cases[] = {
      {"127.0.5.40",
       {"--family", "S7-1500"},
       {0, 1},
       "* V1: MW10 WORD W",
       "SPS CPU : Function not available (the usual cause: PUT/GET"},
      {"127.0.5.41",
       {"--family", "S7-1500", "--put-get"},
       {0, 1},
       "* V1: MW10 WORD W",
       "<Value>4660</Value>"},
      {"127.0.5.42",
       {"--family", "LOGO! 8"},
       kLogoWay,
       "* V1: VW2 WORD W",
       "<Value>4660</Value>"},
      {"127.0.5.43",
       {"--family", "LOGO! 8"},
       kLogoWay,
       "* V1: MW10 WORD W",
       "Read Value 1 - MW10 W: SPS CPU : Item not available"},
  };
  for (const MemoryCase& memory : cases) {
    SCOPED_TRACE(memory.address + (" " + memory.value_line));
    dir_.WriteFile("Seat.Prf", WayInProfile(memory.address, memory.way) +
                                   memory.value_line + "\r\n");
    Simulator sim;
    ASSERT_EQ(sim.Start(memory.address, memory.sim_arguments), "");

    const ChildResult result = RunVelkaro({"Seat.Prf", "Val=*", "#e2e"});

    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
    EXPECT_NE(result.out.find(memory.expected), std::string::npos)
        << result.out;
    const ChildResult stopped = sim.Stop();
    EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
  }
}

}  // namespace
}  // namespace velkaro_e2e
