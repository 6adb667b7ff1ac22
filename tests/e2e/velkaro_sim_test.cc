// velkaro-sim itself: its command line, its start errors, its events and a
// clean stop. Cases that listen use loopback addresses 127.0.0.30 and up.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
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

}  // namespace
}  // namespace velkaro_e2e
