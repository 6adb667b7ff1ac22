// velkaro-sim: a simulated S7 controller on top of Snap7's own server. It
// answers connections, the controller clock and the SZLs that the library's
// server knows, until SIGINT or SIGTERM (Ctrl+C or Ctrl+Break on Windows).
// The operating mode (SZL 0x0424) and the LEDs (0x0019, 0x0074, 0x0174)
// follow --cpu-stop, and --fault lights the SF LED; the rest comes from the
// server's tables.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/sim_host.h"
#include "sim/snap7_server_api.h"

namespace {

constexpr int kExitUsage = 2;
constexpr std::uint16_t kDefaultPort = 102;

constexpr const char* kUsage =
    "Usage: velkaro-sim [--address IPv4] [--port N] [--cpu-stop] [--fault]\n"
    "                   [--events] [--help]\n"
    "Simulated S7 controller for testing velkaro, built on the Snap7 server.\n"
    "\n"
    "  --address IPv4  dotted IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N        TCP port, 1 to 65535 (default 102, the S7 port; on\n"
    "                  Linux, below 1024 it needs root or\n"
    "                  CAP_NET_BIND_SERVICE)\n"
    "  --cpu-stop      report the CPU in STOP instead of RUN (SZL 0x0424; the\n"
    "                  STOP LED lit and the RUN LED dark in SZL 0x0019,\n"
    "                  0x0074 and 0x0174)\n"
    "  --fault         light the SF (system fault) LED\n"
    "  --events        print one line per event served to standard output\n"
    "  --help          show this text and exit\n"
    "\n"
    "It prints one line saying where it listens, then serves until SIGINT or\n"
    "SIGTERM (Ctrl+C or Ctrl+Break on Windows) and exits with 0. Bad options,\n"
    "a port it cannot bind and an SF LED it cannot light (Snap7 built\n"
    "without our patches) end it with exit code 2 and a message on standard\n"
    "error.\n"
    "Besides the mode, the LEDs and the clock, the SZLs hold fixed data:\n"
    "protection (0x0132 and 0x0232 index 4) says level 1, mode selector\n"
    "RUN-P, no password; the diagnostic buffer (0x00A0, 0x01A0) holds\n"
    "entries of February 1994.\n"
    "velkaro always connects to port 102: to run both as a normal user on\n"
    "Linux, start them inside a network namespace, e.g.\n"
    "  unshare --user --map-root-user --net sh -c 'ip link set lo up && ...'\n";

struct SimOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  bool cpu_stop = false;
  bool fault = false;
  bool events = false;
  bool help = false;
};

// Decimal digits only, 1 to 65535.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Fills `options` from the command line; on a bad option returns false with
// the reason in `error`. Options take their value as the next argument or
// after "=".
bool ParseOptions(int argc, char** argv, SimOptions& options,
                  std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::string_view name = argument;
    std::string_view inline_value;
    bool has_inline_value = false;
    if (const auto equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      inline_value = argument.substr(equals + 1);
      has_inline_value = true;
    }
    const bool takes_value = name == "--address" || name == "--port";
    if (!takes_value && has_inline_value) {
      error = "option " + std::string(name) + " takes no value";
      return false;
    }
    std::string value;
    if (takes_value) {
      if (has_inline_value) {
        value = std::string(inline_value);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
    }
    if (name == "--address") {
      if (!velkaro_sim::IsDottedIpv4(value)) {
        error = "address '" + value + "' is not a dotted IPv4 address";
        return false;
      }
      options.address = value;
    } else if (name == "--port") {
      if (!ParsePort(value, options.port)) {
        error = "port '" + value + "' is out of range (1 to 65535)";
        return false;
      }
    } else if (name == "--cpu-stop") {
      options.cpu_stop = true;
    } else if (name == "--fault") {
      options.fault = true;
    } else if (name == "--events") {
      options.events = true;
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else {
      error = "unknown option '" + std::string(argument) + "'";
      return false;
    }
  }
  return true;
}

// Why the server could not start, as one line after "velkaro-sim: ".
std::string StartErrorText(int code, const SimOptions& options) {
  const std::string where =
      options.address + ":" + std::to_string(options.port);
  if ((code & velkaro_sim::kServerErrorMask) != 0 || code < 0) {
    char text[256] = {};
    Srv_ErrorText(code, text, sizeof text);
    return "cannot listen on " + where + ": " + text;
  }
  return velkaro_sim::ListenErrorText(code, where, options.port);
}

// Runs on the server's threads, one event at a time (the library serialises
// its events).
void VELKARO_S7API PrintEvent(void* /*user*/, TSrvEvent* event, int /*size*/) {
  char text[512] = {};
  if (Srv_EventText(*event, text, sizeof text) != 0) return;
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velkaro-sim: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    return Fail(error + "; see velkaro-sim --help");
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  velkaro_sim::HoldStopRequests();

  S7Object server = Srv_Create();
  std::uint16_t port = options.port;
  if (const int result =
          Srv_SetParam(server, velkaro_sim::kParamLocalPort, &port);
      result != 0) {
    Srv_Destroy(server);
    return Fail("cannot set the port: error " + std::to_string(result));
  }
  Srv_SetCpuStatus(server, options.cpu_stop ? velkaro_sim::kCpuStatusStop
                                            : velkaro_sim::kCpuStatusRun);
  if (options.fault) {
    std::int32_t lit = 1;
    if (const int result =
            Srv_SetParam(server, velkaro_sim::kParamSysFault, &lit);
        result != 0) {
      Srv_Destroy(server);
      return Fail(result == velkaro_sim::kErrorInvalidParamNumber
                      ? "cannot light the SF LED: this Snap7 server does not "
                        "know it (built with -DVELKARO_SNAP7_PATCH=OFF?)"
                      : "cannot light the SF LED: error " +
                            std::to_string(result));
    }
  }
  if (options.events) Srv_SetEventsCallback(server, PrintEvent, nullptr);

  if (const int result = Srv_StartTo(server, options.address.c_str());
      result != 0) {
    Srv_Destroy(server);
    return Fail(StartErrorText(result, options));
  }
  std::printf("velkaro-sim: listening on %s:%u, CPU in %s%s\n",
              options.address.c_str(), static_cast<unsigned>(options.port),
              options.cpu_stop ? "STOP" : "RUN",
              options.fault ? ", SF LED lit" : "");
  std::fflush(stdout);

  const char* stop_request = velkaro_sim::WaitForStopRequest();
  Srv_Stop(server);
  Srv_Destroy(server);
  std::printf("velkaro-sim: stopped by %s\n", stop_request);
  std::fflush(stdout);
  return 0;
}
