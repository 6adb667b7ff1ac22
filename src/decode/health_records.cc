#include "decode/health_records.h"

#include <optional>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "decode/szl_records.h"

namespace velkaro {
namespace {

StatusChannel Plain(std::string name, std::int64_t value,
                    std::string_view unit = {}) {
  StatusChannel channel;
  channel.name = std::move(name);
  channel.value = value;
  channel.unit = std::string(unit);
  return channel;
}

// An INT of the record.
std::int64_t Int16(std::span<const std::uint8_t> record, std::size_t at) {
  return static_cast<std::int16_t>(BigEndian16(record, at));
}

// The first record of a one-record list whose index word must be `index`,
// or why there is none.
struct OneRecord {
  std::span<const std::uint8_t> record;
  std::string problem;
};
OneRecord IndexedRecord(std::span<const std::uint8_t> bytes, std::size_t layout,
                        std::uint16_t index, std::string_view what) {
  const Records records = RecordsOf(bytes, layout);
  if (!records.problem.empty()) return {{}, records.problem};
  if (records.count == 0) {
    return {{}, "no complete " + std::string(what) + " record"};
  }
  const std::uint16_t got = BigEndian16(records[0], 0);
  if (got != index) {
    return {{},
            "record of index " + Hex16(got) + " is no " + std::string(what) +
                " record"};
  }
  return {records[0], ""};
}

// The interrupt status record of OB `ob` (start information byte 3).
OneRecord InterruptStatus(std::span<const std::uint8_t> bytes, int ob) {
  const Records records = RecordsOf(bytes, kInterruptStatusRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  if (records.count == 0) return {{}, "no complete interrupt status record"};
  const std::span<const std::uint8_t> record = records[0];
  if (record[3] != ob) {
    return {{},
            "interrupt status of OB " + IntToText(record[3]) + " is not OB " +
                IntToText(ob)};
  }
  return {record, ""};
}

bool IsDpSystem(std::int32_t io_system) {
  return io_system >= 1 && io_system <= 32;
}
bool IsPnSystem(std::int32_t io_system) {
  return io_system >= 100 && io_system <= 115;
}

// The printable ASCII of `field`, trimmed.
std::string CleanText(std::span<const std::uint8_t> field) {
  std::string text;
  for (const std::uint8_t byte : field) {
    if (byte >= 0x20 && byte <= 0x7E) text.push_back(static_cast<char>(byte));
  }
  return Trim(text);
}

}  // namespace

StatusDecoding DecodeScanCycle(std::span<const std::uint8_t> bytes) {
  const OneRecord ob1 = InterruptStatus(bytes, 1);
  if (!ob1.problem.empty()) return {{}, ob1.problem};
  return {{Plain("Cycle time", Int16(ob1.record, 6), "ms"),
           Plain("Shortest cycle", Int16(ob1.record, 8), "ms"),
           Plain("Longest cycle", Int16(ob1.record, 10), "ms")},
          ""};
}

StatusDecoding DecodeCycleWatchdog(std::span<const std::uint8_t> bytes) {
  const OneRecord ob80 = InterruptStatus(bytes, 80);
  if (!ob80.problem.empty()) return {{}, ob80.problem};
  return {{Plain("Cycle watchdog", Int16(ob80.record, 10), "ms")}, ""};
}

StatusDecoding DecodeConnectionCapability(std::span<const std::uint8_t> bytes) {
  const OneRecord general =
      IndexedRecord(bytes, kCommunicationRecord, 1, "communication capability");
  if (!general.problem.empty()) return {{}, general.problem};
  return {{Plain("Connections max", BigEndian16(general.record, 4))}, ""};
}

StatusDecoding DecodeConnectionStatus(std::span<const std::uint8_t> bytes) {
  const OneRecord general =
      IndexedRecord(bytes, kCommunicationRecord, 1, "communication status");
  if (!general.problem.empty()) return {{}, general.problem};
  StatusChannel free =
      Plain("Connections free", BigEndian16(general.record, 14));
  free.warning_below = kFreeConnectionsWarningBelow;
  free.warning_text = "Few free connections";
  free.error_below = kFreeConnectionsErrorBelow;
  free.error_text = "No free connection";
  RateByLimits(free);
  return {{Plain("PG connections in use", BigEndian16(general.record, 6)),
           Plain("OP connections in use", BigEndian16(general.record, 8)),
           std::move(free)},
          ""};
}

StatusDecoding DecodeWorkMemory(std::span<const std::uint8_t> bytes) {
  const OneRecord area =
      IndexedRecord(bytes, kMemoryAreaRecord, 1, "work memory");
  if (!area.problem.empty()) return {{}, area.problem};
  const std::uint64_t size = BigEndian32(area.record, 4);
  const std::uint64_t used = std::uint64_t{BigEndian32(area.record, 16)} +
                             BigEndian32(area.record, 28);
  if (size == 0) return {{}, "work memory of size 0"};
  StatusChannel share = Plain(
      "Work memory used", static_cast<std::int64_t>(used * 100 / size), "%");
  share.warning_above = kWorkMemoryWarningAbove;
  share.warning_text = "Work memory nearly full";
  share.error_above = kWorkMemoryErrorAbove;
  share.error_text = "Work memory full";
  RateByLimits(share);
  return {{std::move(share)}, ""};
}

std::string IoSystemName(std::int32_t io_system) {
  if (IsDpSystem(io_system)) return "DP" + IntToText(io_system);
  if (IsPnSystem(io_system)) return "PN" + IntToText(io_system);
  return "IO" + IntToText(io_system);
}

StationList StationsOf(std::int32_t io_system,
                       std::span<const std::uint8_t> bytes) {
  StationList list;
  if (!IsDpSystem(io_system) && !IsPnSystem(io_system)) {
    list.problem = "IO system " + IntToText(io_system) +
                   " is neither DP (1 to 32) nor PROFINET IO (100 to 115)";
    return list;
  }
  const Records records = RecordsOf(bytes, kStationRecord);
  if (!records.problem.empty()) {
    list.problem = records.problem;
    return list;
  }
  if (records.length != kStationRecord) {
    list.problem = "station list of " +
                   IntToText(static_cast<std::int64_t>(records.length)) +
                   " bytes is not the " +
                   IntToText(static_cast<std::int64_t>(kStationRecord)) +
                   " bytes of 2048 stations";
    return list;
  }
  if (records.count == 0) {
    list.problem = "no complete station list";
    return list;
  }
  const std::span<const std::uint8_t> record = records[0];
  const std::uint16_t index = BigEndian16(record, 0);
  if (index != io_system) {
    list.problem = "station list of IO system " + IntToText(index) +
                   " is not the one of " + IntToText(io_system);
    return list;
  }
  // Most bytes of a list are 0: only the bits of the others are looked at.
  for (std::size_t at = 0; at < kStationBits / 8; ++at) {
    const std::uint8_t byte = record[2 + at];
    if (byte == 0) continue;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      if (((byte >> bit) & 1) != 0) list.stations.set(at * 8 + bit);
    }
  }
  list.stations.reset(0);  // the group bit
  return list;
}

StatusDecoding DecodeStations(std::int32_t szl_id, std::int32_t index,
                              std::span<const std::uint8_t> bytes) {
  const StationList list = StationsOf(index, bytes);
  if (!list.problem.empty()) return {{}, list.problem};
  const auto count = static_cast<std::int64_t>(list.stations.count());
  const std::string system = IoSystemName(index);
  switch (szl_id) {
    case kStationsConfigured:
      return {{Plain("Stations configured " + system, count)}, ""};
    case kStationsPresent:
      return {{Plain("Stations present " + system, count)}, ""};
    case kStationsWithProblems: {
      StatusChannel channel = Plain("Stations with problems " + system, count);
      channel.warning_above = kStationsWithProblemsWarningAbove;
      channel.warning_text = "Station with a problem";
      RateByLimits(channel);
      return {{std::move(channel)}, ""};
    }
    default:
      return {};
  }
}

IdentityDecoding DecodeIdentity(
    std::span<const std::uint8_t> module_identification,
    std::span<const std::uint8_t> component_identification) {
  return IdentityFieldsOf(module_identification, component_identification)
      .decoding;
}

IdentityFields IdentityFieldsOf(
    std::span<const std::uint8_t> module_identification,
    std::span<const std::uint8_t> component_identification) {
  IdentityFields fields;
  IdentityDecoding& identity = fields.decoding;
  std::string order_number;
  std::string firmware;
  if (!module_identification.empty()) {
    const Records records = RecordsOf(module_identification, kModuleIdRecord);
    identity.module_shape = ShapeOf(records);
    identity.module_problem = JoinedProblems(records.problem, records.cut);
    for (std::size_t i = 0; i < records.count; ++i) {
      const std::span<const std::uint8_t> record = records[i];
      const std::uint16_t index = BigEndian16(record, 0);
      if (index == 1) order_number = CleanText(record.subspan(2, 20));
      if (index == 7 && record[24] == 'V') {
        firmware = "V" + IntToText(record[25]) + "." + IntToText(record[26]) +
                   "." + IntToText(record[27]);
      }
    }
    if (records.problem.empty() && order_number.empty() && firmware.empty()) {
      identity.module_problem =
          JoinedProblems(std::move(identity.module_problem),
                         "no order number and no firmware version");
    }
  }
  // The texts of 0x001C by their record index.
  std::string component[12];
  if (!component_identification.empty()) {
    const Records records =
        RecordsOf(component_identification, kComponentIdRecord);
    identity.component_shape = ShapeOf(records);
    identity.component_problem = JoinedProblems(records.problem, records.cut);
    bool any = false;
    for (std::size_t i = 0; i < records.count; ++i) {
      const std::span<const std::uint8_t> record = records[i];
      const std::uint16_t index = BigEndian16(record, 0);
      if (index == 9 || index == 10 || index >= 12) continue;  // binary, OEM
      component[index] = CleanText(record.subspan(2, 32));
      any = any || !component[index].empty();
    }
    if (records.problem.empty() && !any) {
      identity.component_problem = JoinedProblems(
          std::move(identity.component_problem), "no identification text");
    }
  }
  const auto add = [&identity](std::string_view field, std::string_view label,
                               const std::string& text) {
    if (text.empty()) return;
    identity.texts.push_back(std::string(label) + text);
    identity.fields.push_back({field, text});
  };
  add("module_type", "", component[7]);
  add("order_number", "", order_number);
  add("firmware", "", firmware);
  add("name", "name ", component[2]);
  add("station", "station ", component[1]);
  add("plant", "plant ", component[3]);
  add("location", "location ", component[11]);
  add("serial", "serial ", component[5]);
  add("memory_card", "memory card ", component[8]);
  fields.module_type = component[7];
  fields.order_number = order_number;
  fields.firmware = firmware;
  fields.module_name = component[2];
  fields.station_name = component[1];
  return fields;
}

}  // namespace velkaro
