// velkaro-sim: a simulated S7 controller on top of Snap7's own server. It
// answers connections, the controller clock and the SZLs that the library's
// server knows, until SIGINT or SIGTERM (Ctrl+C or Ctrl+Break on Windows).
// The operating mode (SZL 0x0424) and the LEDs (0x0019, 0x0074, 0x0174)
// follow --cpu-stop, and --fault lights the SF LED; the lists of a health
// run that the server's tables lack or hold for no particular controller
// (OB1 cycle, connections, work memory, station lists, and the diagnostic
// buffer with --error-event) come from sim/sim_szl.h through the server's
// SZL hook; the rest comes from the server's tables. Reads of process values
// are answered from the areas of sim/sim_memory.h, whose moving values take
// their next step at the first read of every connection. With --rack,
// --slot or --family the CPU sits in its place and refuses connection
// requests for any other (sim/sim_family.h says what each family offers).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_family.h"
#include "sim/sim_host.h"
#include "sim/sim_memory.h"
#include "sim/sim_szl.h"
#include "sim/snap7_server_api.h"

namespace {

constexpr int kExitUsage = 2;
constexpr std::uint16_t kDefaultPort = 102;
// The PDU sizes of S7-300 and S7-400 CPUs.
constexpr long kMinPdu = 240;
constexpr long kMaxPdu = 960;

constexpr const char* kUsage =
    "Usage: velkaro-sim [--address IPv4] [--port N] [--cpu-stop] [--fault]\n"
    "                   [--events] [--help] [--version]\n"
    "                   [--cycle-ms N] [--connections-in-use N]\n"
    "                   [--failed-station N] [--error-event] [--pdu N]\n"
    "                   [--no-put-get] [--put-get] [--rack R] [--slot S]\n"
    "                   [--family NAME]\n"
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
    "  --version       show the name and version and exit\n"
    "  --cycle-ms N    previous OB1 cycle time in ms, 1 to 60000 (default\n"
    "                  5; the shortest is 3 ms or N if less, the longest\n"
    "                  12 ms or N if more; SZL 0x0222 index 1)\n"
    "  --connections-in-use N\n"
    "                  OP connections in use besides the reading client's\n"
    "                  own PG connection, 0 to 15 (default 0): of the 16\n"
    "                  connections (SZL 0x0131 index 1), 15 - N stay free\n"
    "                  (0x0132 index 1)\n"
    "  --failed-station N\n"
    "                  station N (1 to 125) of DP master system 1 is\n"
    "                  configured but has failed: missing from SZL 0x0294\n"
    "                  and listed in 0x0694 (index 1)\n"
    "  --error-event   the newest diagnostic entry (SZL 0x00A0, 0x01A0) is\n"
    "                  an error event: 16#39C4, station failure of the\n"
    "                  failed station (station 5 without --failed-station),\n"
    "                  stamped with the controller clock at the start\n"
    "  --pdu N         PDU size in bytes that the controller imposes, 240\n"
    "                  to 960 (default: the size the client asks for);\n"
    "                  lists longer than a PDU go out in parts\n"
    "  --no-put-get    refuse every read of process values as a whole with\n"
    "                  \"function not available\", as an S7-1200 or S7-1500\n"
    "                  with PUT/GET access off does\n"
    "  --put-get       answer reads of process values where the family has\n"
    "                  PUT/GET access off (S7-1500)\n"
    "  --rack R        the CPU sits in rack R, 0 to 7, and refuses a\n"
    "                  connection to any other rack or slot as a CPU does\n"
    "                  (a disconnect request: \"ISO : Bad PDU format\");\n"
    "                  default 0\n"
    "  --slot S        the CPU sits in slot S, 0 to 31 (default: the\n"
    "                  family's, see below)\n"
    "  --family NAME   the controller it stands for, one of S7-300 (the\n"
    "                  default), S7-400, S7-1200, S7-1500, 'LOGO! 8',\n"
    "                  'LOGO! 0BA7', 'S7-200 SMART' (any case; a blank may\n"
    "                  be '-' or left out):\n"
    "                  S7-300    slot 2; PG, OP and basic connections\n"
    "                  S7-400    slot 3; 6ES7 416-3XR05-0AB0, V6.0.8\n"
    "                  S7-1200   slot 1; 6ES7 214-1AG40-0XB0, V4.4.0\n"
    "                  S7-1500   slot 1; 6ES7 516-3AN01-0AB0, V2.9.4;\n"
    "                            SZLs 0x0000, 0x0011, 0x0111, 0x001C,\n"
    "                            0x011C and 0x0424 only; PUT/GET off\n"
    "                  LOGO! 8, LOGO! 0BA7\n"
    "                            TSAPs only (local 01.00, remote 02.00;\n"
    "                            no --rack or --slot), no SZL, V memory\n"
    "                            (data block 1) alone, with values in the\n"
    "                            model's blocks\n"
    "                  S7-200 SMART\n"
    "                            slot 1; basic connections only; no SZL\n"
    "                  Without --rack, --slot and --family the CPU answers at\n"
    "                  any rack, slot and TSAP, as an S7-300\n"
    "\n"
    "It prints one line saying where it listens, then serves until SIGINT or\n"
    "SIGTERM (Ctrl+C or Ctrl+Break on Windows) and exits with 0. Bad options,\n"
    "a port it cannot bind, and an SF LED or options it cannot serve (Snap7\n"
    "built without our patches) end it with exit code 2 and a message on\n"
    "standard error.\n"
    "Besides the mode, the LEDs and the clock, the SZLs hold fixed data:\n"
    "protection (0x0132 and 0x0232 index 4) says level 1, mode selector\n"
    "RUN-P, no password; the diagnostic buffer (0x00A0, 0x01A0) holds\n"
    "entries of February 1994. The OB80 record (0x0222 index 0x50) sets a\n"
    "cycle watchdog of 150 ms; the work memory (0x0113 index 1) has 131072\n"
    "bytes, 52428 of them used (the channel Work memory used reads 39 %);\n"
    "DP master system 1 has stations 3, 4 and 5, PROFINET IO system 100\n"
    "devices 1 and 2, all present (0x0094, 0x0294, 0x0694, index 1 and\n"
    "100).\n"
    "Reads of process values find data blocks 1 (a LOGO!'s V memory) and 10,\n"
    "inputs, outputs, flags, timers and counters (see velkaro-sim(1) for the\n"
    "layout); the values of DB10 move one step at the first read of every\n"
    "connection. Other data blocks do not exist. With --no-put-get every\n"
    "such read is refused.\n"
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
  bool version = false;
  std::int32_t pdu = 0;  // 0: the client's
  bool no_put_get = false;
  bool put_get = false;
  const velkaro_sim::SimFamily* family = &velkaro_sim::SimFamilies().front();
  // Whether the CPU refuses connections to where it does not sit.
  bool sits = false;
  long rack = -1;  // -1: the family's
  long slot = -1;
  velkaro_sim::SimController controller;
  // Whether an option asks for the lists that need the server's SZL hook.
  bool needs_hook = false;
};

// Decimal digits only (at most 5), from `min` to `max`.
bool ParseNumber(std::string_view text, long min, long max, long& number) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return false;
  number = value;
  return true;
}

// The text of a number option that is out of range, as "NAME 'VALUE' is out
// of range (MIN to MAX)".
std::string OutOfRange(const char* name, const std::string& value, long min,
                       long max) {
  return std::string(name) + " '" + value + "' is out of range (" +
         std::to_string(min) + " to " + std::to_string(max) + ")";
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
    const bool takes_value =
        name == "--address" || name == "--port" || name == "--cycle-ms" ||
        name == "--connections-in-use" || name == "--failed-station" ||
        name == "--pdu" || name == "--rack" || name == "--slot" ||
        name == "--family";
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
      long port = 0;
      if (!ParseNumber(value, 1, 65535, port)) {
        error = OutOfRange("port", value, 1, 65535);
        return false;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (name == "--cycle-ms") {
      long cycle_ms = 0;
      if (!ParseNumber(value, velkaro_sim::kMinCycleMs,
                       velkaro_sim::kMaxCycleMs, cycle_ms)) {
        error = OutOfRange("cycle time", value, velkaro_sim::kMinCycleMs,
                           velkaro_sim::kMaxCycleMs);
        return false;
      }
      options.controller.cycle_ms = static_cast<int>(cycle_ms);
      options.needs_hook = true;
    } else if (name == "--connections-in-use") {
      long in_use = 0;
      if (!ParseNumber(value, 0, velkaro_sim::kMaxConnectionsInUse, in_use)) {
        error = OutOfRange("connections in use", value, 0,
                           velkaro_sim::kMaxConnectionsInUse);
        return false;
      }
      options.controller.connections_in_use = static_cast<int>(in_use);
      options.needs_hook = true;
    } else if (name == "--failed-station") {
      long station = 0;
      if (!ParseNumber(value, velkaro_sim::kMinStation,
                       velkaro_sim::kMaxStation, station)) {
        error = OutOfRange("station", value, velkaro_sim::kMinStation,
                           velkaro_sim::kMaxStation);
        return false;
      }
      options.controller.failed_station = static_cast<int>(station);
      options.needs_hook = true;
    } else if (name == "--pdu") {
      long pdu = 0;
      if (!ParseNumber(value, kMinPdu, kMaxPdu, pdu)) {
        error = OutOfRange("PDU size", value, kMinPdu, kMaxPdu);
        return false;
      }
      options.pdu = static_cast<std::int32_t>(pdu);
    } else if (name == "--rack" || name == "--slot") {
      const bool is_rack = name == "--rack";
      long number = 0;
      if (!ParseNumber(value, 0, is_rack ? 7 : 31, number)) {
        error =
            OutOfRange(is_rack ? "rack" : "slot", value, 0, is_rack ? 7 : 31);
        return false;
      }
      (is_rack ? options.rack : options.slot) = number;
      options.sits = true;
    } else if (name == "--family") {
      options.family = velkaro_sim::FindSimFamily(value);
      if (options.family == nullptr) {
        error = "family '" + value +
                "' is none of S7-300, S7-400, S7-1200, S7-1500, 'LOGO! 8', "
                "'LOGO! 0BA7', 'S7-200 SMART'";
        return false;
      }
      options.sits = true;
    } else if (name == "--put-get") {
      options.put_get = true;
    } else if (name == "--error-event") {
      options.controller.error_event = true;
      options.needs_hook = true;
    } else if (name == "--cpu-stop") {
      options.cpu_stop = true;
    } else if (name == "--fault") {
      options.fault = true;
    } else if (name == "--no-put-get") {
      options.no_put_get = true;
    } else if (name == "--events") {
      options.events = true;
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      error = "unknown option '" + std::string(argument) + "'";
      return false;
    }
  }
  if (options.put_get && options.no_put_get) {
    error = "--put-get and --no-put-get exclude each other";
    return false;
  }
  if (options.family->tsaps_only && (options.rack >= 0 || options.slot >= 0)) {
    error = std::string(options.family->name) +
            " has no rack or slot: it is reached by TSAPs (local 01.00, "
            "remote 02.00)";
    return false;
  }
  if (options.rack < 0) options.rack = options.family->rack;
  if (options.slot < 0) options.slot = options.family->slot;
  if (!options.family->put_get && !options.put_get) options.no_put_get = true;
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

// The controller's local time now. localtime is not reentrant and the
// server's threads may ask at once, hence the lock.
std::tm ControllerTime() {
  static std::mutex lock;
  const std::time_t now = std::time(nullptr);
  const std::lock_guard<std::mutex> held(lock);
  const std::tm* local = std::localtime(&now);
  return local != nullptr ? *local : std::tm{};
}

// The server's SZL hook: "not available" for what the family does not offer,
// its own lists and those of sim/sim_szl.h, the rest to the tables.
int VELKARO_S7API AnswerSzl(void* user, int szl_id, int index, void* data,
                            int* size) {
  const auto& options = *static_cast<const SimOptions*>(user);
  if (!velkaro_sim::OffersSzl(*options.family, szl_id)) {
    // An answer without the list header: the server says "not available".
    *size = 0;
    return 1;
  }
  std::vector<std::uint8_t> list =
      velkaro_sim::FamilySzlList(*options.family, szl_id, index);
  if (list.empty()) {
    list = velkaro_sim::SimSzlList(options.controller, szl_id, index,
                                   ControllerTime());
  }
  if (list.empty() || list.size() > static_cast<std::size_t>(*size)) return 0;
  std::memcpy(data, list.data(), list.size());
  *size = static_cast<int>(list.size());
  return 1;
}

// The server's connection filter: a CPU where the options put it.
int VELKARO_S7API AcceptConnection(void* user, int src_tsap, int dst_tsap) {
  const auto& options = *static_cast<const SimOptions*>(user);
  return velkaro_sim::AcceptsConnection(
             *options.family, static_cast<int>(options.rack),
             static_cast<int>(options.slot), src_tsap, dst_tsap)
             ? 1
             : 0;
}

// The areas that the server reads from, and how far their moving values
// have gone: one step per connection that reads.
struct ServedMemory {
  S7Object server = 0;
  velkaro_sim::SimMemory memory = velkaro_sim::MakeSimMemory();
  std::atomic<std::uint32_t> steps{0};
};

// The server's read event, before it copies an item's bytes. Each connection
// has a worker thread of its own, so the first read on a thread is the first
// of a connection: the moving values take their step before it is copied,
// and every connection sees one state throughout, whatever the timing.
void VELKARO_S7API StepOnFirstRead(void* user, TSrvEvent* /*event*/,
                                   int /*size*/) {
  thread_local bool stepped = false;
  if (stepped) return;
  stepped = true;
  auto& served = *static_cast<ServedMemory*>(user);
  const std::uint32_t step = ++served.steps;
  Srv_LockArea(served.server, velkaro_sim::kAreaDataBlock,
               velkaro_sim::kMovingDb);
  velkaro_sim::SetMovingValues(served.memory.db10, step);
  Srv_UnlockArea(served.server, velkaro_sim::kAreaDataBlock,
                 velkaro_sim::kMovingDb);
}

// Registers the areas of `served` with its server, all of them or data
// block 1 alone (`v_memory_only`); the first error, or 0.
int RegisterMemory(ServedMemory& served, bool v_memory_only) {
  struct Area {
    int code;
    int index;
    std::vector<std::uint8_t>& bytes;
  };
  velkaro_sim::SimMemory& memory = served.memory;
  const Area areas[] = {
      {velkaro_sim::kAreaInputs, 0, memory.inputs},
      {velkaro_sim::kAreaOutputs, 0, memory.outputs},
      {velkaro_sim::kAreaFlags, 0, memory.flags},
      {velkaro_sim::kAreaTimers, 0, memory.timers},
      {velkaro_sim::kAreaCounters, 0, memory.counters},
      {velkaro_sim::kAreaDataBlock, velkaro_sim::kVMemoryDb, memory.v_memory},
      {velkaro_sim::kAreaDataBlock, velkaro_sim::kMovingDb, memory.db10},
      {velkaro_sim::kAreaDataBlock, velkaro_sim::kNewerTypesDb, memory.db20},
  };
  for (const Area& area : areas) {
    if (v_memory_only && (area.code != velkaro_sim::kAreaDataBlock ||
                          area.index != velkaro_sim::kVMemoryDb)) {
      continue;
    }
    if (const int result = Srv_RegisterArea(
            served.server, area.code, static_cast<std::uint16_t>(area.index),
            area.bytes.data(), static_cast<int>(area.bytes.size()));
        result != 0) {
      return result;
    }
  }
  return Srv_SetReadEventsCallback(served.server, StepOnFirstRead, &served);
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
  if (options.version) {
    std::fputs("velkaro-sim (Velkaro) " VELKARO_VERSION "\n", stdout);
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
  if (options.pdu != 0) {
    if (const int result =
            Srv_SetParam(server, velkaro_sim::kParamPduRequest, &options.pdu);
        result != 0) {
      Srv_Destroy(server);
      return Fail("cannot set the PDU size: error " + std::to_string(result));
    }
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
  // Snap7 as released lacks the hook: without the options that need it, its
  // tables answer alone.
  // A family that offers other SZLs than the tables needs the hook too.
  if (options.family->szls != velkaro_sim::SzlOffer::kAll ||
      !options.family->order_number.empty()) {
    options.needs_hook = true;
  }
  TSZLAnswerHook hook{AnswerSzl, &options};
  if (const int result =
          Srv_SetParam(server, velkaro_sim::kParamSzlAnswerHook, &hook);
      result != 0 &&
      (options.needs_hook || result != velkaro_sim::kErrorInvalidParamNumber)) {
    Srv_Destroy(server);
    return Fail(result == velkaro_sim::kErrorInvalidParamNumber
                    ? "cannot serve the health lists: this Snap7 server "
                      "cannot be asked for SZL answers (built with "
                      "-DVELKARO_SNAP7_PATCH=OFF?)"
                    : "cannot serve the health lists: error " +
                          std::to_string(result));
  }
  if (options.no_put_get) {
    std::int32_t refused = 1;
    if (const int result =
            Srv_SetParam(server, velkaro_sim::kParamPutGetRefused, &refused);
        result != 0) {
      Srv_Destroy(server);
      return Fail(result == velkaro_sim::kErrorInvalidParamNumber
                      ? "cannot refuse PUT/GET access: this Snap7 server "
                        "does not know it (built with "
                        "-DVELKARO_SNAP7_PATCH=OFF?)"
                      : "cannot refuse PUT/GET access: error " +
                            std::to_string(result));
    }
  }
  if (options.sits) {
    TConnectionFilter filter{AcceptConnection, &options};
    if (const int result =
            Srv_SetParam(server, velkaro_sim::kParamConnectionFilter, &filter);
        result != 0) {
      Srv_Destroy(server);
      return Fail(result == velkaro_sim::kErrorInvalidParamNumber
                      ? "cannot refuse connections: this Snap7 server "
                        "does not know it (built with "
                        "-DVELKARO_SNAP7_PATCH=OFF?)"
                      : "cannot refuse connections: error " +
                            std::to_string(result));
    }
  }
  if (options.events) Srv_SetEventsCallback(server, PrintEvent, nullptr);
  ServedMemory served;
  served.server = server;
  velkaro_sim::AddLogoModelValues(served.memory.v_memory,
                                  options.family->logo_model);
  if (const int result =
          RegisterMemory(served, options.family->memory ==
                                     velkaro_sim::MemoryOffer::kVMemoryOnly);
      result != 0) {
    Srv_Destroy(server);
    return Fail("cannot serve the memory areas: error " +
                std::to_string(result));
  }

  options.controller.error_event_time = ControllerTime();
  if (const int result = Srv_StartTo(server, options.address.c_str());
      result != 0) {
    Srv_Destroy(server);
    return Fail(StartErrorText(result, options));
  }
  std::string where;
  if (options.sits) {
    where = ", " + std::string(options.family->name) +
            (options.family->tsaps_only
                 ? " at TSAPs 01.00/02.00"
                 : " in rack " + std::to_string(options.rack) + ", slot " +
                       std::to_string(options.slot));
  }
  std::printf("velkaro-sim: listening on %s:%u, CPU in %s%s%s\n",
              options.address.c_str(), static_cast<unsigned>(options.port),
              options.cpu_stop ? "STOP" : "RUN",
              options.fault ? ", SF LED lit" : "", where.c_str());
  std::fflush(stdout);

  const char* stop_request = velkaro_sim::WaitForStopRequest();
  Srv_Stop(server);
  Srv_Destroy(server);
  std::printf("velkaro-sim: stopped by %s\n", stop_request);
  std::fflush(stdout);
  return 0;
}
