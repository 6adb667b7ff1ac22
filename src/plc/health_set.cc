#include "plc/health_set.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "common/text.h"
#include "plc/szl_status.h"

namespace velkaro {
namespace {

constexpr std::int32_t kModuleIdentification = 0x0011;
constexpr std::int32_t kComponentIdentification = 0x001C;

std::string Hex16Of(std::int32_t value) {
  const auto word = static_cast<std::uint16_t>(value);
  return "16#" + ByteToHex(static_cast<std::uint8_t>(word >> 8)) +
         ByteToHex(static_cast<std::uint8_t>(word & 0xFF));
}

std::string Where(std::int32_t szl_id, std::int32_t index) {
  return "SZL " + Hex16Of(szl_id) + " index " + IntToText(index);
}

// The position of the channel named `name`, or channels.size().
std::size_t Find(const std::vector<StatusChannel>& channels,
                 std::string_view name) {
  return static_cast<std::size_t>(
      std::find_if(channels.begin(), channels.end(),
                   [name](const StatusChannel& c) { return c.name == name; }) -
      channels.begin());
}

// What the station lists of one IO system gave.
struct SystemStations {
  std::optional<StationList> configured;
  std::optional<StationList> present;
};

}  // namespace

std::vector<HealthRead> HealthReads(std::span<const std::int32_t> io_systems) {
  std::vector<HealthRead> reads = {
      {kModuleIdentification, 0, "module identification", std::nullopt},
      {kComponentIdentification, 0, "component identification", std::nullopt},
      {0x0424, 0, "operating mode", std::nullopt},
      {0x0074, 0, "LEDs", std::pair{0x0019, 0}},
      {0x0222, 1, "scan cycle", std::nullopt},
      {0x0222, 0x0050, "cycle watchdog", std::nullopt},
      {0x0131, 1, "connection capability", std::nullopt},
      {0x0132, 1, "connection status", std::nullopt},
      {0x0132, 4, "protection", std::nullopt},
      {0x01A0, 10, "diagnostic buffer", std::pair{0x00A0, 0}},
      {0x0113, 1, "work memory", std::nullopt},
  };
  // The three lists of one IO system share one name: a controller without
  // the system refuses all three, and the document names it once.
  for (const std::int32_t system : io_systems) {
    const std::string what = "stations of " + IoSystemName(system);
    for (const std::int32_t list :
         {kStationsConfigured, kStationsPresent, kStationsWithProblems}) {
      reads.push_back({list, system, what, std::nullopt});
    }
  }
  return reads;
}

HealthDecoding DecodeHealth(std::span<const HealthAnswer> answers,
                            std::optional<double> controller_clock) {
  HealthDecoding health;
  std::span<const std::uint8_t> module_identification;
  std::span<const std::uint8_t> component_identification;
  std::map<std::int32_t, SystemStations> stations;
  for (const HealthAnswer& answer : answers) {
    if (answer.szl_id == kModuleIdentification && answer.index == 0) {
      module_identification = answer.bytes;
      continue;
    }
    if (answer.szl_id == kComponentIdentification && answer.index == 0) {
      component_identification = answer.bytes;
      continue;
    }
    StatusDecoding decoding = DecodeSzlStatus(answer.szl_id, answer.index,
                                              answer.bytes, controller_clock);
    if (!decoding.problem.empty()) {
      health.problems.push_back(Where(answer.szl_id, answer.index) + ": " +
                                decoding.problem);
    }
    if (answer.szl_id == kStationsConfigured && decoding.problem.empty()) {
      stations[answer.index].configured =
          StationsOf(answer.index, answer.bytes);
    }
    if (answer.szl_id == kStationsPresent && decoding.problem.empty()) {
      stations[answer.index].present = StationsOf(answer.index, answer.bytes);
    }
    for (StatusChannel& channel : decoding.channels) {
      health.channels.push_back(std::move(channel));
    }
  }

  // The longest cycle as a share of the watchdog, after the watchdog.
  std::vector<StatusChannel>& channels = health.channels;
  const std::size_t watchdog = Find(channels, "Cycle watchdog");
  const std::size_t longest = Find(channels, "Longest cycle");
  if (watchdog < channels.size() && longest < channels.size()) {
    const std::int64_t limit = channels[watchdog].value;
    const std::int64_t cycle = channels[longest].value;
    if (limit <= 0 || cycle < 0) {
      health.problems.push_back("longest cycle of " + IntToText(cycle) +
                                " ms and cycle watchdog of " +
                                IntToText(limit) + " ms give no share");
    } else {
      StatusChannel share;
      share.name = "Longest cycle of watchdog";
      share.value = cycle * 100 / limit;
      share.unit = "%";
      share.warning_above = kWatchdogShareWarningAbove;
      share.warning_text = "Cycle near its watchdog";
      share.error_above = kWatchdogShareErrorAbove;
      share.error_text = "Cycle at its watchdog";
      RateByLimits(share);
      channels.insert(
          channels.begin() + static_cast<std::ptrdiff_t>(watchdog) + 1,
          std::move(share));
    }
  }

  // The failed stations of each IO system with both lists, after the
  // configured ones, in place of the present ones.
  for (const auto& [system, lists] : stations) {
    if (!lists.configured || !lists.present) continue;
    const std::string name = IoSystemName(system);
    const std::size_t present = Find(channels, "Stations present " + name);
    if (present < channels.size()) {
      channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(present));
    }
    StatusChannel failed;
    failed.name = "Stations failed " + name;
    failed.value = static_cast<std::int64_t>(
        (lists.configured->stations & ~lists.present->stations).count());
    failed.error_above = kStationsFailedErrorAbove;
    failed.error_text = "Station failed";
    RateByLimits(failed);
    const std::size_t configured =
        Find(channels, "Stations configured " + name);
    channels.insert(channels.begin() + static_cast<std::ptrdiff_t>(std::min(
                                           configured + 1, channels.size())),
                    std::move(failed));
  }

  IdentityDecoding identity =
      DecodeIdentity(module_identification, component_identification);
  health.identity = std::move(identity.texts);
  health.identity_fields = std::move(identity.fields);
  if (!identity.module_problem.empty()) {
    health.problems.insert(
        health.problems.begin(),
        Where(kModuleIdentification, 0) + ": " + identity.module_problem);
  }
  if (!identity.component_problem.empty()) {
    health.problems.insert(
        health.problems.begin() + (identity.module_problem.empty() ? 0 : 1),
        Where(kComponentIdentification, 0) + ": " + identity.component_problem);
  }
  return health;
}

}  // namespace velkaro
