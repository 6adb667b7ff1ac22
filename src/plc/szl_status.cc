#include "plc/szl_status.h"

#include <array>

#include "common/date_time.h"
#include "common/text.h"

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
constexpr std::size_t kHeader = 4;

std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::string Hex16(std::uint16_t value) {
  return "16#" + ByteToHex(static_cast<std::uint8_t>(value >> 8)) +
         ByteToHex(static_cast<std::uint8_t>(value & 0xFF));
}

// The complete records of an answer, or why there are none.
struct Records {
  std::span<const std::uint8_t> data;
  std::size_t length = 0;
  std::size_t count = 0;
  std::string problem;

  std::span<const std::uint8_t> operator[](std::size_t i) const {
    return data.subspan(i * length, length);
  }
};

// The records of `bytes` that are complete and at least `layout` bytes
// long: as many as the header counts and the delivered bytes hold.
Records RecordsOf(std::span<const std::uint8_t> bytes, std::size_t layout) {
  Records records;
  if (bytes.size() < kHeader) {
    records.problem = "answer of " +
                      IntToText(static_cast<std::int64_t>(bytes.size())) +
                      " bytes has no SZL header";
    return records;
  }
  records.length = static_cast<std::size_t>(bytes[0] | (bytes[1] << 8));
  const std::size_t counted =
      static_cast<std::size_t>(bytes[2] | (bytes[3] << 8));
  if (records.length < layout) {
    records.problem = "record length " +
                      IntToText(static_cast<std::int64_t>(records.length)) +
                      " is below the " +
                      IntToText(static_cast<std::int64_t>(layout)) +
                      " bytes of the record";
    return records;
  }
  records.data = bytes.subspan(kHeader);
  records.count = std::min(counted, records.data.size() / records.length);
  return records;
}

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
    StatusChannel channel =
        Rated(std::move(name), LedValue(record[2], record[3]), led->lookup);
    if (channel.value == kLedUnknown) {
      channel.meaning = "unknown (on " + ByteToHex(record[2]) + ", flashing " +
                        ByteToHex(record[3]) + ")";
    }
    decoding.channels.push_back(std::move(channel));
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

// Two BCD digits, or nothing for a nibble above 9.
std::optional<int> Bcd(std::uint8_t byte) {
  if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
  return (byte >> 4) * 10 + (byte & 0x0F);
}

// The date-time value of an 8-byte BCD time stamp (year 90 to 99 in the
// 1900s, 0 to 89 in the 2000s), or nothing for one that is not a time.
std::optional<double> TimeStamp(std::span<const std::uint8_t> stamp) {
  std::array<int, 7> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto digits = Bcd(stamp[i]);
    if (!digits) return std::nullopt;
    parts[i] = *digits;
  }
  const int third_digit = stamp[7] >> 4;
  if (third_digit > 9) return std::nullopt;
  const int year = parts[0] + (parts[0] >= 90 ? 1900 : 2000);
  const auto date = EncodeDate(year, parts[1], parts[2]);
  const auto time =
      EncodeTime(parts[3], parts[4], parts[5], parts[6] * 10 + third_digit);
  if (!date || !time) return std::nullopt;
  return *date + *time;
}

StatusDecoding DecodeDiagnostics(std::span<const std::uint8_t> bytes,
                                 std::optional<double> controller_clock) {
  const Records records = RecordsOf(bytes, kDiagnosticRecord);
  if (!records.problem.empty()) return {{}, records.problem};
  StatusDecoding decoding;
  StatusChannel entries;
  entries.name = "Diagnostic entries";
  entries.value = static_cast<std::int64_t>(records.count);
  decoding.channels.push_back(entries);
  if (records.count == 0) return decoding;
  const std::span<const std::uint8_t> newest = records[0];
  StatusChannel event;
  event.name = "Newest event ID";
  event.value = BigEndian16(newest, 0);
  event.meaning = Hex16(BigEndian16(newest, 0));
  decoding.channels.push_back(event);
  const auto stamp = TimeStamp(newest.subspan(12, 8));
  if (!stamp) {
    decoding.problem = "time stamp of the newest event is no time";
  } else if (!controller_clock) {
    decoding.problem = kNoControllerClock;
  } else {
    const std::int64_t ms =
        RoundedMilliseconds(*controller_clock) - RoundedMilliseconds(*stamp);
    StatusChannel age;
    age.name = "Minutes since newest event";
    // Whole minutes, rounded down: an event 30 s in the future is -1.
    age.value = ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
    age.unit = "min";
    age.warning_below = kRecentEventMinutes;
    age.warning_text = "New diagnostic event";
    age.state = age.value < kRecentEventMinutes ? State::kWarning : State::kOk;
    decoding.channels.push_back(age);
  }
  return decoding;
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
  switch (szl_id) {
    case 0x0424:
      return DecodeMode(bytes);
    case 0x0019:
    case 0x0074:
    case 0x0119:
    case 0x0174:
      return DecodeLeds(bytes);
    case 0x0132:
    case 0x0232:
      if (index == 4) return DecodeProtection(bytes);
      return {};
    case 0x00A0:
    case 0x01A0:
      return DecodeDiagnostics(bytes, controller_clock);
    default:
      return {};
  }
}

}  // namespace velkaro
