#include "decode/value_decode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/text.h"

namespace velkaro {
namespace {

std::uint16_t Big16(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t Big32(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint64_t Big64(std::span<const std::uint8_t> bytes) {
  return (std::uint64_t{Big32(bytes.first(4))} << 32) |
         Big32(bytes.subspan(4, 4));
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text = "16#";
  for (const std::uint8_t byte : bytes) text += ByteToHex(byte);
  return text;
}

// The value of the BCD digits of `nibbles` (the lowest last), or nothing
// when one of them is above 9.
std::optional<std::int32_t> Bcd(std::uint32_t digits, int nibbles) {
  std::int32_t value = 0;
  for (int shift = (nibbles - 1) * 4; shift >= 0; shift -= 4) {
    const auto digit = static_cast<std::int32_t>((digits >> shift) & 0x0F);
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string UnsignedText(std::uint64_t value) {
  char text[24];
  const std::to_chars_result end =
      std::to_chars(std::begin(text), std::end(text), value);
  return std::string(text, end.ptr);
}

DecodedValue Problem(std::string problem) {
  return {.number = std::nullopt, .text = {}, .problem = std::move(problem)};
}

DecodedValue Number(double number) {
  return {.number = number, .text = {}, .problem = {}};
}

// S5TIME and a timer word: time base in bits 13-12, three BCD digits.
DecodedValue TimeBaseValue(const std::string& type,
                           std::span<const std::uint8_t> bytes) {
  constexpr std::int32_t kBaseMs[] = {10, 100, 1000, 10000};
  const std::uint16_t word = Big16(bytes);
  const std::optional<std::int32_t> count = Bcd(word & 0x0FFFu, 3);
  if (!count) return Problem(type + " " + Hex(bytes) + " holds no BCD digits");
  return Number(static_cast<double>(*count) * kBaseMs[(word >> 12) & 0x03]);
}

std::string TwoDigits(std::int32_t value) {
  return std::string(1, static_cast<char>('0' + value / 10)) +
         static_cast<char>('0' + value % 10);
}

bool LeapYear(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DecodedValue DateAndTimeValue(std::span<const std::uint8_t> bytes) {
  std::int32_t field[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const std::optional<std::int32_t> digits = Bcd(bytes[i], 2);
    if (!digits) {
      return Problem("DATE_AND_TIME " + Hex(bytes) + " holds no BCD digits");
    }
    field[i] = *digits;
  }
  // The weekday in the low nibble of the last byte is not looked at.
  const std::optional<std::int32_t> ms =
      Bcd((std::uint32_t{bytes[6]} << 4) | (bytes[7] >> 4), 3);
  if (!ms) {
    return Problem("DATE_AND_TIME " + Hex(bytes) + " holds no BCD digits");
  }
  const std::int32_t year = field[0] >= 90 ? 1900 + field[0] : 2000 + field[0];
  const std::int32_t month = field[1];
  const std::int32_t day = field[2];
  constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  const bool date_ok =
      month >= 1 && month <= 12 && day >= 1 &&
      day <= kDays[std::max(month, 1) - 1] + (month == 2 && LeapYear(year));
  const bool time_ok = field[3] <= 23 && field[4] <= 59 && field[5] <= 59;
  if (!date_ok || !time_ok) {
    return Problem("DATE_AND_TIME " + Hex(bytes) + " is no date and time");
  }
  const std::string ms_text =
      std::string(1, static_cast<char>('0' + *ms / 100)) + TwoDigits(*ms % 100);
  return {.number = std::nullopt,
          .text = IntToText(year) + "-" + TwoDigits(month) + "-" +
                  TwoDigits(day) + " " + TwoDigits(field[3]) + ":" +
                  TwoDigits(field[4]) + ":" + TwoDigits(field[5]) + "." +
                  ms_text,
          .problem = {}};
}

DecodedValue StringValue(const ValueDefinition& definition,
                         std::span<const std::uint8_t> bytes) {
  const std::size_t count =
      std::min({std::size_t{bytes[0]}, std::size_t{bytes[1]},
                static_cast<std::size_t>(definition.string_length)});
  return {.number = std::nullopt,
          .text = std::string(
              bytes.begin() + 2,
              bytes.begin() + 2 + static_cast<std::ptrdiff_t>(count)),
          .problem = {}};
}

// The largest magnitude of an integer that a channel takes: every integer
// up to 2^53 is exact in a double, the number type that a document's value
// passes through (scale, limits, the text written), and that a plugin's
// host reads.
constexpr std::uint64_t kLargestExact = std::uint64_t{1} << 53;

// A 64-bit integer as a channel's number, or a problem beyond kLargestExact.
DecodedValue WideNumber(const std::string& type, bool negative,
                        std::uint64_t magnitude, std::string_view shown) {
  if (magnitude > kLargestExact) {
    return Problem(type + " " + std::string(shown) +
                   " is beyond 2^53 (9007199254740992), the largest integer "
                   "that a channel holds exactly");
  }
  const double number = static_cast<double>(magnitude);
  return Number(negative ? -number : number);
}

DecodedValue SignedWide(const std::string& type,
                        std::span<const std::uint8_t> bytes) {
  const auto value = static_cast<std::int64_t>(Big64(bytes));
  const std::uint64_t magnitude = value < 0
                                      ? ~static_cast<std::uint64_t>(value) + 1
                                      : static_cast<std::uint64_t>(value);
  return WideNumber(type, value < 0, magnitude, IntToText(value));
}

DecodedValue UnsignedWide(const std::string& type,
                          std::span<const std::uint8_t> bytes, bool hex) {
  const std::uint64_t value = Big64(bytes);
  return WideNumber(type, false, value, hex ? Hex(bytes) : UnsignedText(value));
}

DecodedValue Text(std::string text) {
  return {.number = std::nullopt, .text = std::move(text), .problem = {}};
}

// The civil date of `days` after 1970-01-01 (days from civil, inverted).
void CivilDate(std::int64_t days, std::int32_t& year, std::int32_t& month,
               std::int32_t& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                                    day_of_era / 36524 - day_of_era / 146096) /
                                   365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<std::int32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<std::int32_t>(year_of_era + era * 400 + (month <= 2));
}

std::string DateText(std::int32_t year, std::int32_t month, std::int32_t day) {
  return IntToText(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

// `value` with `digits` digits, leading zeros added.
std::string Digits(std::uint32_t value, int digits) {
  std::string text = UnsignedText(value);
  if (text.size() < static_cast<std::size_t>(digits)) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return text;
}

// DATE: days since 1990-01-01, up to D#2168-12-31 (65378).
DecodedValue DateValue(std::span<const std::uint8_t> bytes) {
  constexpr std::int32_t kLastDay = 65378;
  constexpr std::int64_t kDays1970To1990 = 7305;
  const std::uint16_t days = Big16(bytes);
  if (days > kLastDay) {
    return Problem("DATE " + Hex(bytes) +
                   " is after 2168-12-31, the last day "
                   "a DATE holds");
  }
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  CivilDate(kDays1970To1990 + days, year, month, day);
  return Text(DateText(year, month, day));
}

// TIME_OF_DAY: milliseconds since midnight, below 24 hours.
DecodedValue TimeOfDayValue(std::span<const std::uint8_t> bytes) {
  const std::uint32_t ms = Big32(bytes);
  if (ms >= 86400000u) {
    return Problem("TIME_OF_DAY " + Hex(bytes) + " is " + UnsignedText(ms) +
                   " ms, not below 24 hours");
  }
  return Text(Digits(ms / 3600000u, 2) + ":" + Digits(ms / 60000u % 60u, 2) +
              ":" + Digits(ms / 1000u % 60u, 2) + "." + Digits(ms % 1000u, 3));
}

// DTL: year (16 bits, 1970 to 2262), month, day, weekday (not looked at),
// hour, minute, second, nanoseconds (32 bits, below 10^9).
DecodedValue DtlValue(std::span<const std::uint8_t> bytes) {
  const std::int32_t year = Big16(bytes);
  const std::int32_t month = bytes[2];
  const std::int32_t day = bytes[3];
  const std::int32_t hour = bytes[5];
  const std::int32_t minute = bytes[6];
  const std::int32_t second = bytes[7];
  const std::uint32_t nanoseconds = Big32(bytes.subspan(8, 4));
  constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  const bool date_ok = year >= 1970 && year <= 2262 && month >= 1 &&
                       month <= 12 && day >= 1 &&
                       day <= kDays[std::clamp(month, 1, 12) - 1] +
                                  (month == 2 && LeapYear(year));
  const bool time_ok =
      hour <= 23 && minute <= 59 && second <= 59 && nanoseconds <= 999999999u;
  if (!date_ok || !time_ok) {
    return Problem("DTL " + Hex(bytes) + " is no date and time");
  }
  return Text(DateText(year, month, day) + " " + TwoDigits(hour) + ":" +
              TwoDigits(minute) + ":" + TwoDigits(second) + "." +
              Digits(nanoseconds, 9));
}

void AppendUtf8(std::string& text, std::uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool HighSurrogate(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool LowSurrogate(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-16 code units `units` (big-endian, two bytes each) as UTF-8, or a
// problem of `type` at the first that is half of a character.
DecodedValue Utf16Value(const std::string& type,
                        std::span<const std::uint8_t> units) {
  std::string text;
  for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
    const std::uint16_t unit = Big16(units.subspan(at, 2));
    if (HighSurrogate(unit) && at + 3 < units.size() &&
        LowSurrogate(Big16(units.subspan(at + 2, 2)))) {
      const std::uint16_t low = Big16(units.subspan(at + 2, 2));
      AppendUtf8(text, 0x10000u + ((std::uint32_t{unit} - 0xD800u) << 10) +
                           (std::uint32_t{low} - 0xDC00u));
      at += 2;
      continue;
    }
    if (HighSurrogate(unit) || LowSurrogate(unit)) {
      return Problem(type + " holds half of a character, " +
                     Hex(units.subspan(at, 2)) + " at character " +
                     UnsignedText(at / 2 + 1) +
                     " (a UTF-16 surrogate without its pair)");
    }
    AppendUtf8(text, unit);
  }
  return Text(std::move(text));
}

DecodedValue WstringValue(const ValueDefinition& definition,
                          std::span<const std::uint8_t> bytes) {
  const std::size_t count =
      std::min({std::size_t{Big16(bytes)}, std::size_t{Big16(bytes.subspan(2))},
                static_cast<std::size_t>(definition.string_length)});
  return Utf16Value(ValueTypeText(definition.type, definition.string_length),
                    bytes.subspan(4, 2 * count));
}

}  // namespace

DecodedValue DecodeValue(const ValueDefinition& definition,
                         std::span<const std::uint8_t> bytes) {
  const std::string type =
      ValueTypeText(definition.type, definition.string_length);
  const std::int32_t size =
      ValueByteSize(definition.type, definition.string_length);
  if (size < 1 || bytes.size() != static_cast<std::size_t>(size)) {
    return Problem(IntToText(static_cast<std::int64_t>(bytes.size())) +
                   " bytes where " + type + " takes " + IntToText(size));
  }
  switch (definition.type) {
    case ValueType::kBool:
      return Number(bytes[0] != 0 ? 1 : 0);
    case ValueType::kByte:
      return Number(bytes[0]);
    case ValueType::kChar:
      return {.number = std::nullopt,
              .text = std::string(1, static_cast<char>(bytes[0])),
              .problem = {}};
    case ValueType::kWord:
    case ValueType::kUint:
      return Number(Big16(bytes));
    case ValueType::kInt:
      return Number(static_cast<std::int16_t>(Big16(bytes)));
    case ValueType::kDword:
    case ValueType::kUdint:
      return Number(Big32(bytes));
    case ValueType::kDint:
    case ValueType::kTime:
      return Number(static_cast<std::int32_t>(Big32(bytes)));
    case ValueType::kReal:
      return Number(std::bit_cast<float>(Big32(bytes)));
    case ValueType::kLreal:
      return Number(std::bit_cast<double>(Big64(bytes)));
    case ValueType::kS5Time:
    case ValueType::kTimer:
      return TimeBaseValue(type, bytes);
    case ValueType::kCounter: {
      const std::optional<std::int32_t> count = Bcd(Big16(bytes) & 0x0FFFu, 3);
      if (!count) {
        return Problem(type + " " + Hex(bytes) + " holds no BCD digits");
      }
      return Number(*count);
    }
    case ValueType::kDateAndTime:
      return DateAndTimeValue(bytes);
    case ValueType::kString:
      return StringValue(definition, bytes);
    case ValueType::kLint:
    case ValueType::kLtime:
      return SignedWide(type, bytes);
    case ValueType::kUlint:
      return UnsignedWide(type, bytes, false);
    case ValueType::kLword:
      return UnsignedWide(type, bytes, true);
    case ValueType::kDate:
      return DateValue(bytes);
    case ValueType::kTimeOfDay:
      return TimeOfDayValue(bytes);
    case ValueType::kDtl:
      return DtlValue(bytes);
    case ValueType::kWchar:
      return Utf16Value(type, bytes);
    case ValueType::kWstring:
      return WstringValue(definition, bytes);
  }
  return Problem("unknown type");
}

std::vector<ValueElement> ValueElements(const ValueDefinition& definition,
                                        std::span<const std::uint8_t> bytes) {
  std::vector<ValueElement> elements;
  if (definition.array_length <= 0) {
    elements.push_back(
        {.definition = definition,
         .bytes = std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    return elements;
  }
  const bool whole =
      bytes.size() == static_cast<std::size_t>(ValueReadSize(definition));
  const auto size = static_cast<std::size_t>(
      ValueByteSize(definition.type, definition.string_length));
  const std::int32_t first_bit = std::max(definition.address.bit, 0);
  elements.reserve(static_cast<std::size_t>(definition.array_length));
  for (std::int32_t i = 0; i < definition.array_length; ++i) {
    ValueElement element{.definition = definition, .bytes = {}};
    element.definition.array_length = 0;
    element.definition.name = ValueChannelName(definition, i);
    if (definition.type == ValueType::kBool) {
      const std::int32_t bit = first_bit + i;
      element.definition.address.start = definition.address.start + bit / 8;
      element.definition.address.bit = bit % 8;
      if (whole) {
        element.bytes.push_back(static_cast<std::uint8_t>(
            (bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1));
      }
    } else {
      const std::size_t at = static_cast<std::size_t>(i) * size;
      element.definition.address.start =
          definition.address.start + static_cast<std::int32_t>(at);
      if (whole) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        element.bytes.assign(from, from + static_cast<std::ptrdiff_t>(size));
      }
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

std::string ShownValue(const DecodedValue& value) {
  if (!value.problem.empty()) return value.problem;
  if (!value.number) return "\"" + value.text + "\"";
  const double number = *value.number;
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  if (number == std::trunc(number) && std::fabs(number) < 1e15) {
    return IntToText(static_cast<std::int64_t>(number));
  }
  char text[32];
  const std::to_chars_result end = std::to_chars(
      std::begin(text), std::end(text), number, std::chars_format::general);
  return std::string(text, end.ptr);
}

}  // namespace velkaro
