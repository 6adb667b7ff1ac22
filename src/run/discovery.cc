#include "run/discovery.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/text.h"
#include "common/trace_log.h"
#include "decode/health_decode.h"
#include "decode/health_records.h"
#include "plc/health_set.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"
#include "plc/szl_read.h"
#include "run/profile_check.h"
#include "run/time_limit.h"

namespace velkaro {
namespace {

constexpr std::int32_t kLargestDiscoveryLimitS = 600;
constexpr std::uint16_t kPg = 1;
constexpr std::uint16_t kOp = 2;
constexpr std::uint16_t kBasic = 3;

std::string_view TypeName(std::uint16_t code) {
  return code == kPg ? "PG" : code == kOp ? "OP" : "S7 Basic";
}

WayIn ByRackAndSlot(std::string_view address, std::uint16_t type,
                    std::int32_t slot) {
  WayIn way;
  way.target.address = std::string(address);
  way.target.rack = 0;
  way.target.slot = slot;
  way.target.connection_type_code = type;
  way.name = std::string(TypeName(type)) + " rack 0 slot " + IntToText(slot);
  return way;
}

WayIn ByTsaps(std::string_view address, std::string_view local,
              std::string_view remote) {
  WayIn way;
  way.target.address = std::string(address);
  way.target.controller_type = "LOGO!";
  way.target.local_tsap_text = std::string(local);
  way.target.remote_tsap_text = std::string(remote);
  way.name = "LOGO! TSAPs local " + std::string(local) + " remote " +
             std::string(remote);
  return way;
}

std::string Joined(const std::vector<std::string>& texts,
                   std::string_view separator = ", ") {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

// The account of a discovery: lines on standard error.
class Account {
 public:
  explicit Account(TextOutput& err) : err_(err) {}
  void Say(std::string_view line) {
    err_.Write("velkaro: " + std::string(line) + "\n");
    err_.Flush();
  }

 private:
  TextOutput& err_;
};

// The options of a discovery's command line, or why it is none.
struct DiscoveryOptions {
  std::string address;
  bool all_slots = false;
  std::int32_t limit_s = kDiscoveryLimitS;
  std::string problem;  // empty: the options are good
};

DiscoveryOptions OptionsOf(const std::vector<std::string>& arguments) {
  DiscoveryOptions options;
  const auto refuse = [&options](const std::string& why) {
    options.problem = why;
    return options;
  };
  if (arguments.size() < 2 || arguments[1].starts_with("--")) {
    return refuse("--discover takes the address of a controller");
  }
  options.address = arguments[1];
  if (const std::string problem = AddressProblem(options.address);
      !problem.empty()) {
    return refuse("'" + options.address +
                  "' is no address of four decimal numbers" +
                  (problem.starts_with('=') ? "" : ": " + problem));
  }
  for (std::size_t at = 2; at < arguments.size(); ++at) {
    if (arguments[at] == "--all-slots") {
      options.all_slots = true;
    } else if (arguments[at] == "--limit" && at + 1 < arguments.size()) {
      const std::string& text = arguments[++at];
      const bool digits =
          !text.empty() && text.size() <= 3 &&
          text.find_first_not_of("0123456789") == std::string::npos;
      options.limit_s = digits ? StrToInt(text) : 0;
      if (options.limit_s < 1 || options.limit_s > kLargestDiscoveryLimitS) {
        return refuse("'" + text + "' is no time limit from 1 to " +
                      IntToText(kLargestDiscoveryLimitS) + " seconds");
      }
    } else {
      return refuse("'" + arguments[at] +
                    "' is no option of --discover (--all-slots, --limit "
                    "SECONDS)");
    }
  }
  return options;
}

// The IO systems a controller may have: DP master systems 1 to 32 and
// PROFINET IO systems 100 to 115.
std::vector<std::int32_t> PossibleIoSystems() {
  std::vector<std::int32_t> systems;
  for (std::int32_t system = 1; system <= 32; ++system) {
    systems.push_back(system);
  }
  for (std::int32_t system = 100; system <= 115; ++system) {
    systems.push_back(system);
  }
  return systems;
}

// How an SZL read of the discovery ended.
enum class Offered { kYes, kNo, kFailed };

Offered ReadOffered(TraceLog& trace, TS7Client& client, SzlBuffer& buffer,
                    const TimeLimit& limit, std::int32_t szl_id,
                    std::int32_t index, std::vector<std::uint8_t>& bytes) {
  const SzlReadResult read = ReadSzl(trace, client, buffer, szl_id, index);
  if (read.call.code != 0) {
    return RefusedByController(read.call.code) && !limit.Reached()
               ? Offered::kNo
               : Offered::kFailed;
  }
  bytes.clear();
  if (read.delivered)
    bytes.assign(read.delivered->begin(), read.delivered->end());
  return Offered::kYes;
}

// Reads the IO systems and the health set into `found`; false when a read
// failed other than by the controller's refusal (the connection is gone,
// or the limit is reached).
bool ReadHealthSet(TraceLog& trace, TS7Client& client, const TimeLimit& limit,
                   Discovered& found, Account& account) {
  SzlBuffer buffer{};
  std::vector<std::uint8_t> bytes;
  std::vector<HealthAnswer> answers;
  // A LOGO! offers no SZL: once it refuses the identity, nothing more.
  if (IsLogo(found.way.target.controller_type)) {
    const Offered offered =
        ReadOffered(trace, client, buffer, limit, 0x0011, 0, bytes);
    if (offered == Offered::kFailed) return false;
    if (offered == Offered::kNo) {
      found.szl_offered = false;
      account.Say("SZL: the controller offers none (a LOGO! does not)");
      return true;
    }
  }
  for (const std::int32_t system : PossibleIoSystems()) {
    if (limit.Reached()) return false;
    const Offered offered = ReadOffered(trace, client, buffer, limit,
                                        kStationsConfigured, system, bytes);
    if (offered == Offered::kFailed) return false;
    if (offered == Offered::kNo) continue;
    const StationList list = StationsOf(system, bytes);
    if (list.problem.empty() && list.stations.any()) {
      found.io_systems.push_back(system);
    }
  }
  std::vector<std::string> refused;
  std::size_t offered_count = 0;
  for (const HealthRead& read : HealthReads(found.io_systems)) {
    if (limit.Reached()) return false;
    Offered offered = ReadOffered(trace, client, buffer, limit, read.szl_id,
                                  read.index, bytes);
    std::pair<std::int32_t, std::int32_t> read_as{read.szl_id, read.index};
    if (offered == Offered::kNo && read.fallback) {
      read_as = *read.fallback;
      offered = ReadOffered(trace, client, buffer, limit, read_as.first,
                            read_as.second, bytes);
    }
    if (offered == Offered::kFailed) return false;
    if (offered == Offered::kNo) {
      if (refused.empty() || refused.back() != read.what) {
        refused.push_back(read.what);
      }
      continue;
    }
    ++offered_count;
    answers.push_back({read_as.first, read_as.second, bytes});
  }
  found.not_offered = refused;
  found.szl_offered = offered_count > 0;
  std::span<const std::uint8_t> module;
  std::span<const std::uint8_t> component;
  for (const HealthAnswer& answer : answers) {
    if (answer.szl_id == 0x0011) module = answer.bytes;
    if (answer.szl_id == 0x001C) component = answer.bytes;
  }
  const IdentityFields identity = IdentityFieldsOf(module, component);
  found.module_type = identity.module_type;
  found.order_number = identity.order_number;
  found.firmware = identity.firmware;
  found.module_name = identity.module_name;
  found.station_name = identity.station_name;
  for (const StatusChannel& channel :
       DecodeHealth(answers, std::nullopt).channels) {
    if (channel.name == "Operating mode") found.mode = channel.meaning;
  }
  return true;
}

// Reads one byte of M, else of DB1 (a LOGO!'s and an S7-200 SMART's V
// memory, tried first there), to tell whether PUT/GET is on.
void ReadPutGet(TS7Client& client, Discovered& found) {
  struct Probe {
    std::int32_t area;
    std::int32_t db_number;
    const char* name;
  };
  constexpr Probe kFlags{kS7AreaFlags, 0, "MB0"};
  constexpr Probe kDb1{kS7AreaDataBlock, 1, "DB1.DBB0"};
  const bool v_memory = IsLogo(found.way.target.controller_type) ||
                        found.controller_type == "S7-200 SMART";
  const std::array<Probe, 2> probes =
      v_memory ? std::array{kDb1, kFlags} : std::array{kFlags, kDb1};
  std::vector<std::string> why;
  for (const Probe& probe : probes) {
    std::uint8_t byte = 0;
    std::array<S7ReadItem, 1> item{S7ReadItem{.area = probe.area,
                                              .word_length = kS7WordLengthByte,
                                              .db_number = probe.db_number,
                                              .start = 0,
                                              .amount = 1,
                                              .data = &byte}};
    const int result = client.ReadMultiVars(item);
    const int code = result != 0 ? result : item[0].result;
    if (code == 0) {
      found.put_get = true;
      found.put_get_detail = std::string(probe.name) + " read";
      return;
    }
    why.push_back(std::string(probe.name) + ": " + Trim(ClientErrorText(code)));
    if (!RefusedByController(code)) {
      found.put_get_detail = Joined(why, "; ");
      return;
    }
  }
  found.put_get = false;
  found.put_get_detail = Joined(why, "; ");
}

// Reads what the connected controller offers into `found`.
void ReadWhatIsOffered(TraceLog& trace, TS7Client& client,
                       const TimeLimit& limit, Discovered& found,
                       Account& account) {
  if (!IsLogo(found.way.target.controller_type)) {
    double clock = 0;
    try {
      found.clock_read = client.GetPlcDateTime(clock) == 0 && clock != 0;
    } catch (...) {
      found.clock_read = false;
    }
    account.Say(found.clock_read ? "clock: read"
                                 : "clock: not read (a run notes it)");
  }
  found.limit_reached = !ReadHealthSet(trace, client, limit, found, account);
  if (found.limit_reached) {
    account.Say("the time limit or the connection ended the reads");
  }
  found.controller_type = IsLogo(found.way.target.controller_type)
                              ? "LOGO!"
                              : ControllerFamily(found.order_number);
  // An S7-200 SMART gives no identity; its way in names it.
  const ConnectionTarget& target = found.way.target;
  if (found.controller_type == "S7" && found.order_number.empty() &&
      target.connection_type_code == kBasic && target.slot == 1) {
    found.controller_type = "S7-200 SMART";
  }
  if (!found.limit_reached) ReadPutGet(client, found);
  std::vector<std::string> identity;
  for (const std::string* text :
       {&found.module_type, &found.order_number, &found.firmware}) {
    if (!text->empty()) identity.push_back(*text);
  }
  account.Say(
      "identity: " +
      (identity.empty() ? std::string("none given") : Joined(identity)) +
      (found.mode.empty() ? "" : "; mode " + found.mode));
  if (found.szl_offered) {
    std::vector<std::string> systems;
    for (const std::int32_t system : found.io_systems) {
      systems.push_back(IoSystemName(system));
    }
    account.Say("IO systems: " +
                (systems.empty() ? std::string("none") : Joined(systems)));
    account.Say("health set: " +
                (found.not_offered.empty()
                     ? std::string("all offered")
                     : "not offered: " + Joined(found.not_offered)));
  }
  account.Say(
      "PUT/GET: " +
      std::string(!found.put_get   ? "not known"
                  : *found.put_get ? "on"
                                   : "off") +
      (found.put_get_detail.empty() ? "" : " (" + found.put_get_detail + ")"));
}

std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ') kept.push_back(c);
  }
  return kept;
}

// Appends the comment `text`, broken at blanks into lines of at most 78
// characters, each beginning "# ".
void Comment(std::string& profile, std::string_view text) {
  constexpr std::size_t kWidth = 76;
  std::string line;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      profile += "# " + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line.append(word);
    text = blank == std::string_view::npos ? std::string_view{}
                                           : text.substr(blank + 1);
  }
  profile += line.empty() ? "#\n" : "# " + line + "\n";
}

void Key(std::string& profile, std::string_view key, std::string_view value) {
  profile += std::string(key) + std::string(value) + "\n";
}

}  // namespace

std::vector<WayIn> DiscoveryWays(std::string_view address, bool all_slots) {
  std::vector<std::int32_t> slots(std::begin(kCommonSlots),
                                  std::end(kCommonSlots));
  if (all_slots) {
    for (std::int32_t slot = 5; slot <= kLastSlot; ++slot) {
      slots.push_back(slot);
    }
  }
  std::vector<WayIn> ways;
  for (const std::int32_t slot : slots) {
    ways.push_back(ByRackAndSlot(address, kPg, slot));
  }
  ways.push_back(ByTsaps(address, "01.00", "02.00"));
  ways.push_back(ByTsaps(address, "02.00", "01.00"));
  WayIn smart = ByRackAndSlot(address, kBasic, 1);
  smart.name += " (the S7-200 SMART's way in)";
  ways.push_back(smart);
  for (const std::int32_t slot : slots) {
    ways.push_back(ByRackAndSlot(address, kOp, slot));
  }
  for (const std::int32_t slot : slots) {
    if (slot != 1) ways.push_back(ByRackAndSlot(address, kBasic, slot));
  }
  return ways;
}

std::string ControllerFamily(std::string_view order_number) {
  const std::string number = WithoutBlanks(order_number);
  if (number.starts_with("6ED1")) return "LOGO! 8";
  if (number.starts_with("6ES7288")) return "S7-200 SMART";
  if (number.starts_with("6ES721")) return "S7-1200";
  if (number.starts_with("6ES73")) return "S7-300";
  if (number.starts_with("6ES74")) return "S7-400";
  if (number.starts_with("6ES75")) return "S7-1500";
  return "S7";
}

std::string DiscoveredProfile(const Discovered& found,
                              std::string_view command) {
  const ConnectionTarget& target = found.way.target;
  const bool logo = IsLogo(target.controller_type);
  std::string profile;
  Comment(profile, "Velkaro profile of the controller at " + target.address +
                       ", found by " + std::string(command) + ": it answered " +
                       found.way.name + ".");
  Comment(profile, "");
  std::vector<std::string> identity;
  if (!found.module_type.empty()) identity.push_back(found.module_type);
  if (!found.order_number.empty()) {
    identity.push_back("order number " + found.order_number);
  }
  if (!found.firmware.empty()) identity.push_back("firmware " + found.firmware);
  if (!found.module_name.empty() && found.module_name != found.module_type) {
    identity.push_back("module name " + found.module_name);
  }
  if (!found.station_name.empty()) {
    identity.push_back("station " + found.station_name);
  }
  Comment(profile, "Found: " +
                       (identity.empty() ? std::string("no identity given")
                                         : Joined(identity)) +
                       (found.mode.empty() ? "" : "; mode " + found.mode) +
                       ".");
  if (!logo) {
    Comment(profile, found.clock_read
                         ? "The controller clock answered."
                         : "The controller clock did not answer: a run notes "
                           "it in the trace and goes on.");
  }
  Comment(
      profile,
      "PUT/GET: " +
          std::string(!found.put_get ? "not known"
                      : *found.put_get
                          ? "on, process values can be read"
                          : "off or blocked, process values cannot be "
                            "read until it is allowed in the controller's "
                            "protection settings") +
          (found.put_get_detail.empty() ? ""
                                        : " (" + found.put_get_detail + ")") +
          ".");
  if (!found.szl_offered) {
    Comment(profile,
            "The controller offers no SZL: a single read or a health run "
            "names what it refuses.");
  } else if (found.not_offered.empty()) {
    Comment(profile, "Every record of the health set is offered.");
  } else {
    Comment(profile, "Records of the health set not offered: " +
                         Joined(found.not_offered) + ".");
  }
  if (found.szl_offered) {
    std::vector<std::string> systems;
    for (const std::int32_t system : found.io_systems) {
      systems.push_back(IoSystemName(system));
    }
    Comment(
        profile,
        systems.empty()
            ? std::string("No IO system answered with stations: a health run "
                          "reads those of DP1 and PN100 and names them "
                          "not offered.")
            : "IO systems with stations: " + Joined(systems) + ".");
  }
  if (found.limit_reached) {
    Comment(profile,
            "The time limit or the connection ended the reads early: what "
            "was not read is not named here.");
  }
  Comment(profile, "");
  Comment(profile,
          "Check it and measure, saved as Plc1.Prf in the folder a run "
          "starts in:");
  profile += "#   velkaro --check Plc1.Prf\n";
  profile +=
      logo ? "#   velkaro Plc1.Prf Val=*\n" : "#   velkaro Plc1.Prf Health\n";
  profile += "\n";
  Key(profile, "IP-Addr....: ", target.address);
  Key(profile, "SPS-Rack...: ", IntToText(target.rack));
  Key(profile, "SPS-Slot...: ", IntToText(target.slot));
  Key(profile, "SPS-Type...: ", found.controller_type);
  if (logo) {
    Key(profile, "SPS-Local..: ", target.local_tsap_text);
    Key(profile, "SPS-Remote.: ", target.remote_tsap_text);
  } else {
    Key(profile, "SPS-ConTyp.: ", TypeName(target.connection_type_code));
  }
  std::string description = found.station_name;
  if (description.empty()) description = found.module_name;
  if (description.empty()) description = found.module_type;
  if (description.empty()) {
    description = found.controller_type + " at " + target.address;
  }
  Key(profile, "Description: ", Copy(description, 1, 99));
  Key(profile, "SPS-Status.: ", "on");
  if (!found.io_systems.empty()) {
    std::string systems;
    for (const std::int32_t system : found.io_systems) {
      systems += (systems.empty() ? "" : ",") + IntToText(system);
    }
    Key(profile, "SPS-IOSys..: ", systems);
  }
  if (logo) {
    profile += "\n";
    Comment(profile,
            "The inputs and outputs of a LOGO! 8 base module, read by Val=*: "
            "rename them as you like, and take out what the module does not "
            "use (AI3 and AI4 are I7 and I8 read as analog inputs).");
    std::int32_t number = 1;
    const auto line = [&profile, &number](const std::string& address,
                                          std::string_view type,
                                          std::string_view name) {
      profile += "* V" + IntToText(number++) + ": " + address + " " +
                 std::string(type) + " " + std::string(name) + address + "\n";
    };
    for (int input = 1; input <= 8; ++input) {
      line("I" + IntToText(input), "BOOL", "Input ");
    }
    for (int input = 1; input <= 4; ++input) {
      line("AI" + IntToText(input), "WORD", "Analog input ");
    }
    for (int output = 1; output <= 4; ++output) {
      line("Q" + IntToText(output), "BOOL", "Output ");
    }
    for (int output = 1; output <= 2; ++output) {
      line("AQ" + IntToText(output), "WORD", "Analog output ");
    }
  }
  return profile;
}

bool DiscoveryRequested(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0] == "--discover";
}

int RunDiscovery(const std::vector<std::string>& arguments, RunHost& host) {
  Account account(host.err);
  const DiscoveryOptions options = OptionsOf(arguments);
  if (!options.problem.empty()) {
    account.Say("usage error: " + options.problem +
                ": velkaro --discover ADDRESS [--all-slots] [--limit "
                "SECONDS]");
    return kDiscoveryUsage;
  }
  TimeLimit limit(host.stopwatch);
  limit.Set(options.limit_s);
  TraceLog trace{host.clock};
  account.Say("discovering the controller at " + options.address +
              " (each try at most " + IntToText(kDiscoveryTryMs / 1000) +
              " s, all within " + IntToText(options.limit_s) + " s)");
  std::size_t tries = 0;
  bool refused = false;
  std::string reason;
  for (const WayIn& way : DiscoveryWays(options.address, options.all_slots)) {
    if (limit.Reached()) {
      reason = "the time limit of " + IntToText(options.limit_s) +
               " s ended the tries";
      break;
    }
    ++tries;
    TS7Client client;
    client.SetTimeLimit(static_cast<std::int32_t>(
        std::min<std::int64_t>(kDiscoveryTryMs, limit.LeftMs())));
    const CallResult connected = TryConnection(trace, client, way.target);
    if (connected.code == 0) {
      account.Say(way.name + ": connected");
      client.SetTimeLimit(static_cast<std::int32_t>(limit.LeftMs()));
      Discovered found;
      found.way = way;
      ReadWhatIsOffered(trace, client, limit, found, account);
      CloseConnection(client);
      std::string command = "velkaro --discover " + options.address;
      if (options.all_slots) command += " --all-slots";
      host.out.Write(DiscoveredProfile(found, command));
      host.out.Flush();
      account.Say("profile written: " + found.controller_type + ", " +
                  way.name);
      return kDiscoveryFound;
    }
    CloseConnection(client);
    const std::string text = Trim(ClientErrorText(connected.code));
    const ConnectionFailure failure = ConnectionFailureOf(connected.code);
    if (failure == ConnectionFailure::kNothingListens) {
      account.Say(way.name + ": " + text);
      reason = "no S7 on port 102: nothing listens there (" + text + ")";
      break;
    }
    if (failure == ConnectionFailure::kSilent) {
      account.Say(way.name + ": no answer (" + text + ")");
      reason = limit.Reached()
                   ? "the time limit of " + IntToText(options.limit_s) +
                         " s ended the tries"
                   : "silent: the controller did not answer "
                     "the connection request within " +
                         IntToText(kDiscoveryTryMs / 1000) +
                         " s, so no other way in is tried";
      break;
    }
    refused = true;
    account.Say(way.name + ": refused (" + text + ")");
  }
  if (reason.empty() || (refused && reason.starts_with("the time limit"))) {
    reason = "refused: every way in that was tried (" +
             IntToText(static_cast<std::int64_t>(tries)) +
             ") was refused or answered with no connection confirm" +
             (reason.empty() ? "" : ", then " + reason);
  }
  account.Say("nothing answered at " + options.address + ": " + reason);
  return kDiscoveryNothing;
}

}  // namespace velkaro
