// StrToInt on arbitrary text, compared with a plain reading of the rules on
// its declaration; std::invalid_argument is the expected failure. The first
// four bytes also give a value whose decimal and hexadecimal texts must read
// back as that value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz_support.h"

namespace {

using velkaro::fuzz::Require;

std::optional<std::int32_t> Convert(std::string_view text) {
  try {
    return velkaro::StrToInt(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

int HexValue(char c) {
  const std::string_view digits = "0123456789abcdef";
  const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c + 32) : c;
  const std::size_t at = digits.find(lower);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Blanks, an optional sign, then decimal digits within the 32-bit signed
// range or a hex prefix and one to eight significant hex digits.
std::optional<std::int32_t> PlainReading(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t prefix = 0;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    prefix = 2;
  } else if (text.starts_with("$") || text.starts_with("x") ||
             text.starts_with("X")) {
    prefix = 1;
  }
  if (prefix > 0) {
    std::string_view digits = text.substr(prefix);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (HexValue(c) < 0) return std::nullopt;
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (char c : digits) {
      pattern = pattern * 16 + static_cast<std::uint32_t>(HexValue(c));
    }
    if (negative) pattern = ~pattern + 1;
    std::int32_t value;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 10) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) magnitude = magnitude * 10 + (c - '0');
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// "0", or an optional "-" and digits without a leading zero.
bool IsCanonicalDecimal(std::string_view text) {
  if (text == "0") return true;
  if (text.starts_with("-")) text.remove_prefix(1);
  if (text.empty() || text.front() == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string HexDigits(std::uint32_t pattern) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[pattern % 16]);
    pattern /= 16;
  } while (pattern != 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> converted = Convert(text);
  Require(converted == PlainReading(text),
          "StrToInt differs from the plain reading of its rules");
  if (converted && IsCanonicalDecimal(text)) {
    Require(velkaro::IntToText(*converted) == text,
            "a canonical decimal text does not round-trip");
  }
  if (size < 4) return 0;

  std::int32_t value;
  std::memcpy(&value, data, sizeof value);
  const std::string decimal = velkaro::IntToText(value);
  Require(Convert(decimal) == value, "IntToText does not read back");
  Require(Convert("  " + decimal) == value, "leading blanks are not skipped");
  Require(!Convert(decimal + " "), "a trailing blank was accepted");
  std::uint32_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  for (const char* prefix : {"$", "x", "X", "0x", "0X", "+$", "+0x"}) {
    Require(Convert(prefix + HexDigits(pattern)) == value,
            "hexadecimal text does not read back");
  }
  Require(Convert("-x" + HexDigits(pattern)) ==
              static_cast<std::int32_t>(0u - pattern),
          "negative hexadecimal text is not the two's complement");
  return 0;
}
