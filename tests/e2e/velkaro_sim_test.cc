// velkaro-sim itself: its command line, its start errors, its events, a
// clean stop, and the LED records that follow its CPU state and --fault, read
// through velkaro's profiler trace. Cases that listen use loopback addresses
// 127.0.0.30 and up.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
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
                             "                   [--events] [--help]\n"))
      << result.out;
  for (const char* option :
       {"--address", "--port", "--cpu-stop", "--fault", "--events", "--help"}) {
    EXPECT_NE(result.out.find(std::string("\n  ") + option), std::string::npos)
        << option << " is not explained";
  }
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

}  // namespace
}  // namespace velkaro_e2e
