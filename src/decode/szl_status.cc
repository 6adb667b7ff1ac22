#include "decode/szl_status.h"

#include <algorithm>
#include <utility>

#include "common/date_time.h"
#include "common/text.h"
#include "decode/health_records.h"
#include "decode/szl_records.h"

namespace velkaro {
namespace {

using State = ChannelState;

// The mode a mode change asked for, the low four bits of the record's
// byte 3 (the high four bits hold the mode before it).
constexpr ValueMeaning kModes[] = {
    {1, "STOP (update)", State::kError},
    {2, "STOP (memory reset)", State::kError},
    {3, "STOP (self initialization)", State::kError},
    {4, "STOP (internal)", State::kError},
    {5, "STARTUP (complete restart)", State::kWarning},
    {6, "STARTUP (cold restart)", State::kWarning},
    {7, "STARTUP (restart)", State::kWarning},
    {8, "RUN", State::kOk},
    {10, "HOLD", State::kWarning},
    {13, "DEFECT", State::kError},
};

// An LED's value: off 0, on 1, flashing 2 (2 Hz), flashing slowly 3
// (0.5 Hz); -1 for bytes that are none of these.
constexpr std::int64_t kLedUnknown = -1;
constexpr ValueMeaning kFaultLed[] = {
    {kLedUnknown, "unknown", State::kWarning},
    {0, "off", State::kOk},
    {1, "on", State::kError},
    {2, "flashing", State::kError},
    {3, "flashing slowly", State::kError},
};
constexpr ValueMeaning kWarningLed[] = {
    {kLedUnknown, "unknown", State::kWarning},
    {0, "off", State::kOk},
    {1, "on", State::kWarning},
    {2, "flashing", State::kWarning},
    {3, "flashing slowly", State::kWarning},
};
constexpr ValueMeaning kRunLed[] = {
    {kLedUnknown, "unknown", State::kWarning},
    {0, "off", State::kError},
    {1, "on", State::kOk},
    {2, "flashing", State::kWarning},
    {3, "flashing slowly", State::kWarning},
};
constexpr ValueMeaning kStopLed[] = {
    {kLedUnknown, "unknown", State::kWarning},
    {0, "off", State::kOk},
    {1, "on", State::kError},
    {2, "flashing", State::kWarning},
    {3, "flashing slowly", State::kWarning},
};
constexpr ValueMeaning kOtherLed[] = {
    {kLedUnknown, "unknown", State::kWarning},
    {0, "off", State::kOk},
    {1, "on", State::kOk},
    {2, "flashing", State::kOk},
    {3, "flashing slowly", State::kOk},
};

struct Led {
  std::uint8_t id;
  std::string_view name;
  std::string_view lookup;  // what rates its value
};
constexpr std::string_view kFault = kFaultLedLookup;
constexpr std::string_view kWarning = kWarningLedLookup;
constexpr std::string_view kRun = kRunLedLookup;
constexpr std::string_view kStop = kStopLedLookup;
constexpr std::string_view kOther = kOtherLedLookup;
// The LED IDs of the record's byte 1.
constexpr Led kLeds[] = {
    {0x01, "SF", kFault},    {0x02, "INTF", kFault},  {0x03, "EXTF", kFault},
    {0x04, "RUN", kRun},     {0x05, "STOP", kStop},   {0x06, "FRCE", kWarning},
    {0x07, "CRST", kOther},  {0x08, "BAF", kFault},   {0x09, "USR", kOther},
    {0x0A, "USR1", kOther},  {0x0B, "BUS1F", kFault}, {0x0C, "BUS2F", kFault},
    {0x0D, "REDF", kFault},  {0x0E, "MSTR", kOther},  {0x0F, "RACK0", kOther},
    {0x10, "RACK1", kOther}, {0x11, "RACK2", kOther}, {0x12, "IFM1F", kFault},
    {0x13, "IFM2F", kFault}, {0x14, "BUS3F", kFault}, {0x15, "MAINT", kWarning},
};
// An LED the table does not know: lit is worth a look.
constexpr Led kUnknownLed{0, "", kWarning};

constexpr ValueMeaning kProtectionLevels[] = {
    {0, "unknown", State::kWarning},
    {1, "1", State::kOk},
    {2, "2 (write-protected)", State::kOk},
    {3, "3 (write- and read-protected)", State::kOk},
};
constexpr ValueMeaning kSelectorPositions[] = {
    {0, "undefined", State::kOk}, {1, "RUN", State::kOk},
    {2, "RUN-P", State::kOk},     {3, "STOP", State::kWarning},
    {4, "MRES", State::kWarning},
};
constexpr ValueMeaning kPasswords[] = {
    {0, "no password", State::kOk},
    {1, "password set", State::kOk},
};

// Every lookup by its name.
struct Lookup {
  std::string_view name;
  std::span<const ValueMeaning> values;
};
constexpr Lookup kLookups[] = {
    {kModeLookup, kModes},
    {kFaultLedLookup, kFaultLed},
    {kWarningLedLookup, kWarningLed},
    {kRunLedLookup, kRunLed},
    {kStopLedLookup, kStopLed},
    {kOtherLedLookup, kOtherLed},
    {kProtectionLookup, kProtectionLevels},
    {kSelectorLookup, kSelectorPositions},
    {kPasswordLookup, kPasswords},
};

// The lengths of the records, as their layouts give them.
constexpr std::size_t kModeRecord = 20;
constexpr std::size_t kLedRecord = 4;
constexpr std::size_t kProtectionRecord = 40;
constexpr std::size_t kDiagnosticRecord = 20;
ValueMeaning MeaningOf(std::span<const ValueMeaning> values,
                       std::int64_t value) {
  for (const ValueMeaning& meaning : values) {
    if (meaning.value == value) return meaning;
  }
  return {value, "", State::kWarning};
}

// A channel whose value a lookup rates; a value that it does not list is
// "unknown (value)".
StatusChannel Rated(std::string name, std::int64_t value,
                    std::string_view lookup) {
  const ValueMeaning meaning = MeaningOf(LookupValues(lookup), value);
  StatusChannel channel;
  channel.name = std::move(name);
  channel.value = value;
  channel.meaning = meaning.text.empty() ? "unknown (" + IntToText(value) + ")"
                                         : std::string(meaning.text);
  channel.lookup = lookup;
  channel.state = meaning.state;
  return channel;
}

StatusDecoding DecodeMode(std::span<const std::uint8_t> bytes) {
  const Records records = RecordsOf(bytes, kModeRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  if (records.count == 0) return {{}, "no complete mode record"};
  const std::uint8_t mode_change = records[0][3];
  return {{Rated("Operating mode", mode_change & 0x0F, kModeLookup)}, ""};
}

std::int64_t LedValue(std::uint8_t on, std::uint8_t flashing) {
  if (flashing == 1) return 2;
  if (flashing == 2) return 3;
  if (flashing == 0 && on <= 1) return on;
  return kLedUnknown;
}

StatusDecoding DecodeLeds(std::span<const std::uint8_t> bytes) {
  const Records records = RecordsOf(bytes, kLedRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  if (records.count == 0) return {{}, "no complete LED record"};
  StatusDecoding decoding;
  // The names given, and how often each came again.
  std::vector<std::pair<std::string, std::size_t>> names;
  for (std::size_t i = 0; i < records.count; ++i) {
    const std::span<const std::uint8_t> record = records[i];
    const Led* led = &kUnknownLed;
    for (const Led& known : kLeds) {
      if (known.id == record[1]) led = &known;
    }
    std::string name = led->name.empty() ? "LED ID " + IntToText(record[1])
                                         : "LED " + std::string(led->name);
    // Byte 0 names the CPU of a redundant system: its rack in bits 0 to 2,
    // master or standby in bit 3; a single CPU leaves it 0.
    if (record[0] != 0) {
      name += " rack " + IntToText(record[0] & 0x07) +
              ((record[0] & 0x08) != 0 ? " master" : " standby");
    }
    // A name once per document: a record of an LED named before (the same
    // ID of the same CPU) is left out, whatever state it gives.
    const auto given =
        std::find_if(names.begin(), names.end(),
                     [&name](const auto& seen) { return seen.first == name; });
    if (given != names.end()) {
      ++given->second;
      continue;
    }
    names.emplace_back(name, 0);
    StatusChannel channel =
        Rated(std::move(name), LedValue(record[2], record[3]), led->lookup);
    if (channel.value == kLedUnknown) {
      channel.meaning = "unknown (on " + ByteToHex(record[2]) + ", flashing " +
                        ByteToHex(record[3]) + ")";
    }
    decoding.channels.push_back(std::move(channel));
  }
  for (const auto& [name, repeats] : names) {
    if (repeats == 0) continue;
    decoding.problem =
        JoinedProblems(std::move(decoding.problem),
                       IntToText(static_cast<std::int64_t>(repeats)) +
                           " more " + (repeats == 1 ? "record" : "records") +
                           " of " + name + " left out");
  }
  return decoding;
}

StatusDecoding DecodeProtection(std::span<const std::uint8_t> bytes) {
  const Records records = RecordsOf(bytes, kProtectionRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  if (records.count == 0) return {{}, "no complete protection record"};
  const std::span<const std::uint8_t> record = records[0];
  if (BigEndian16(record, 0) != 4) {
    return {{},
            "record of index " + Hex16(BigEndian16(record, 0)) +
                " is no protection record"};
  }
  const std::uint16_t parameterised = BigEndian16(record, 4);
  return {{Rated("Protection level", BigEndian16(record, 6), kProtectionLookup),
           Rated("Mode selector", BigEndian16(record, 8), kSelectorLookup),
           Rated("Password", parameterised == 0 ? 0 : 1, kPasswordLookup)},
          ""};
}

// Whole minutes from `stamp` to `clock`, rounded down: an event 30 s in the
// future is -1.
std::int64_t MinutesBetween(double stamp, double clock) {
  const std::int64_t ms =
      RoundedMilliseconds(clock) - RoundedMilliseconds(stamp);
  return ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
}

StatusChannel Minutes(std::string name, std::int64_t value) {
  StatusChannel channel;
  channel.name = std::move(name);
  channel.value = value;
  channel.unit = "min";
  return channel;
}

StatusChannel EventId(std::string name, std::uint16_t id) {
  StatusChannel channel;
  channel.name = std::move(name);
  channel.value = id;
  channel.meaning = Hex16(id);
  return channel;
}

StatusDecoding DecodeDiagnostics(std::span<const std::uint8_t> bytes,
                                 std::optional<double> controller_clock) {
  const Records records = RecordsOf(bytes, kDiagnosticRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  // Entries counted and none complete: no count of entries to give.
  if (records.count == 0 && records.counted > 0) {
    return {{}, "no complete diagnostic entry"};
  }
  StatusDecoding decoding;
  StatusChannel entries;
  entries.name = "Diagnostic entries";
  entries.value = static_cast<std::int64_t>(records.count);
  decoding.channels.push_back(entries);
  if (records.count == 0) return decoding;
  // The newest error event and the newest transition to RUN, newest first.
  std::optional<std::size_t> error_entry;
  std::optional<std::size_t> run_entry;
  for (std::size_t i = 0; i < records.count; ++i) {
    const std::uint16_t id = BigEndian16(records[i], 0);
    if (!error_entry && (id & kErrorEventBits) != 0) error_entry = i;
    if (!run_entry && id == kStartupToRunEvent) run_entry = i;
  }
  // The minutes since entry `i`, or nothing and (the first) problem.
  const auto minutes_since =
      [&](std::size_t i, std::string_view what) -> std::optional<std::int64_t> {
    const auto stamp = TimeStamp(records[i].subspan(12, 8));
    std::string problem;
    if (!stamp) {
      problem = "time stamp of the " + std::string(what) + " is no time";
    } else if (!controller_clock) {
      problem = kNoControllerClock;
    } else {
      return MinutesBetween(*stamp, *controller_clock);
    }
    if (decoding.problem.empty()) decoding.problem = std::move(problem);
    return std::nullopt;
  };
  decoding.channels.push_back(
      EventId("Newest event ID", BigEndian16(records[0], 0)));
  // Any newest event, a restart too, is information: no limit, always OK.
  if (const auto age = minutes_since(0, "newest event")) {
    decoding.channels.push_back(Minutes("Minutes since newest event", *age));
  }
  if (error_entry) {
    decoding.channels.push_back(EventId("Newest error event ID",
                                        BigEndian16(records[*error_entry], 0)));
    if (const auto age = minutes_since(*error_entry, "newest error event")) {
      StatusChannel channel = Minutes("Minutes since newest error event", *age);
      channel.warning_below = kRecentEventMinutes;
      channel.warning_text = "New diagnostic event";
      RateByLimits(channel);
      decoding.channels.push_back(std::move(channel));
    }
  }
  if (run_entry) {
    if (const auto age = minutes_since(*run_entry, "transition to RUN")) {
      decoding.channels.push_back(Minutes("Minutes in RUN", *age));
    }
  }
  return decoding;
}

// What a decoder is given.
struct Answer {
  std::int32_t szl_id;
  std::int32_t index;
  std::span<const std::uint8_t> bytes;
  std::optional<double> controller_clock;
};

// The decoder of one list and the record length its layout needs.
struct Decoder {
  std::size_t layout = 0;
  StatusDecoding (*decode)(const Answer&) = nullptr;  // null: no decoder
};

Decoder DecoderOf(std::int32_t szl_id, std::int32_t index) {
  switch (szl_id) {
    case 0x0424:
      return {kModeRecord, [](const Answer& a) { return DecodeMode(a.bytes); }};
    case 0x0019:
    case 0x0074:
    case 0x0119:
    case 0x0174:
      return {kLedRecord, [](const Answer& a) { return DecodeLeds(a.bytes); }};
    case 0x0132:
      if (index == 1) {
        return {kCommunicationRecord, [](const Answer& a) {
                  return DecodeConnectionStatus(a.bytes);
                }};
      }
      [[fallthrough]];
    case 0x0232:
      if (index == 4) {
        return {kProtectionRecord,
                [](const Answer& a) { return DecodeProtection(a.bytes); }};
      }
      return {};
    case 0x00A0:
    case 0x01A0:
      return {kDiagnosticRecord, [](const Answer& a) {
                return DecodeDiagnostics(a.bytes, a.controller_clock);
              }};
    case 0x0222:
      if (index == 1) {
        return {kInterruptStatusRecord,
                [](const Answer& a) { return DecodeScanCycle(a.bytes); }};
      }
      if (index == 0x0050) {
        return {kInterruptStatusRecord,
                [](const Answer& a) { return DecodeCycleWatchdog(a.bytes); }};
      }
      return {};
    case 0x0131:
      if (index == 1) {
        return {kCommunicationRecord, [](const Answer& a) {
                  return DecodeConnectionCapability(a.bytes);
                }};
      }
      return {};
    case 0x0113:
      if (index == 1) {
        return {kMemoryAreaRecord,
                [](const Answer& a) { return DecodeWorkMemory(a.bytes); }};
      }
      return {};
    case kStationsConfigured:
    case kStationsPresent:
    case kStationsWithProblems:
      return {kStationRecord, [](const Answer& a) {
                return DecodeStations(a.szl_id, a.index, a.bytes);
              }};
    default:
      return {};
  }
}

}  // namespace

std::span<const ValueMeaning> LookupValues(std::string_view lookup) {
  for (const Lookup& known : kLookups) {
    if (known.name == lookup) return known.values;
  }
  return {};
}

StatusDecoding DecodeSzlStatus(std::int32_t szl_id, std::int32_t index,
                               std::span<const std::uint8_t> bytes,
                               std::optional<double> controller_clock) {
  const Decoder decoder = DecoderOf(szl_id, index);
  if (decoder.decode == nullptr) return {};
  // The header is checked against the bytes once for every decoder.
  const Records records = RecordsOf(bytes, decoder.layout);
  if (!records.problem.empty()) {
    return {{}, records.problem, AnswerShape::kUnreadable};
  }
  StatusDecoding decoding =
      decoder.decode({szl_id, index, bytes, controller_clock});
  if (!records.cut.empty()) {
    decoding.problem = JoinedProblems(records.cut, decoding.problem);
    decoding.shape = AnswerShape::kCut;
  }
  return decoding;
}

}  // namespace velkaro
