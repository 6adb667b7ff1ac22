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
  }
  return Problem("unknown type");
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
