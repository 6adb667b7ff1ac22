#include "profile/value_lines.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.h"

namespace velkaro {
namespace {

constexpr std::int32_t kLargestOffset = 65535;
constexpr std::int32_t kLargestNumber = 999;
constexpr std::int32_t kLargestStringLength = 254;
constexpr std::int32_t kLargestWstringLength = 16382;
// The most values of an array: as many as a profile has value numbers, so
// that one line gives no more channels than a profile's value lines can,
// and a run (and the check of its channel names) stays short.
constexpr std::int32_t kLargestArrayLength = 999;

// What an address holds, and so which types fit it.
enum class Width { kBit, kByte, kWord, kDword, kTimer, kCounter };

struct ParsedAddress {
  ValueAddress address;
  Width width = Width::kByte;
};

struct TypeName {
  std::string_view text;
  ValueType type;
};

constexpr TypeName kTypeNames[] = {
    {"BOOL", ValueType::kBool},      {"BYTE", ValueType::kByte},
    {"CHAR", ValueType::kChar},      {"WORD", ValueType::kWord},
    {"DWORD", ValueType::kDword},    {"INT", ValueType::kInt},
    {"DINT", ValueType::kDint},      {"UINT", ValueType::kUint},
    {"UDINT", ValueType::kUdint},    {"REAL", ValueType::kReal},
    {"LREAL", ValueType::kLreal},    {"S5TIME", ValueType::kS5Time},
    {"TIME", ValueType::kTime},      {"DATE_AND_TIME", ValueType::kDateAndTime},
    {"DT", ValueType::kDateAndTime}, {"STRING", ValueType::kString},
    {"TIMER", ValueType::kTimer},    {"COUNTER", ValueType::kCounter},
    {"LINT", ValueType::kLint},      {"ULINT", ValueType::kUlint},
    {"LWORD", ValueType::kLword},    {"LTIME", ValueType::kLtime},
    {"DATE", ValueType::kDate},      {"TIME_OF_DAY", ValueType::kTimeOfDay},
    {"TOD", ValueType::kTimeOfDay},  {"DTL", ValueType::kDtl},
    {"WCHAR", ValueType::kWchar},    {"WSTRING", ValueType::kWstring},
};

// A LOGO! name and the V memory it stands for in one model's mapping: bits
// from a byte, or words. Network I/O (NI, NQ, NAI, NAQ) is only a LOGO! 8's.
struct LogoName {
  LogoModel model;
  std::string_view prefix;
  std::int32_t count;
  std::int32_t first_byte;
  bool bits;
  std::string_view what;
  bool network = false;
};

// Longer prefixes first, so that "AI" is not taken for "A".
constexpr LogoName kLogoNames[] = {
    {LogoModel::k0BA8, "AI", 8, 1032, false, "analog inputs"},
    {LogoModel::k0BA8, "AQ", 8, 1072, false, "analog outputs"},
    {LogoModel::k0BA8, "AM", 64, 1118, false, "analog flags"},
    {LogoModel::k0BA8, "I", 24, 1024, true, "inputs"},
    {LogoModel::k0BA8, "Q", 20, 1064, true, "outputs"},
    {LogoModel::k0BA8, "M", 64, 1104, true, "flags"},
    {LogoModel::k0BA8, "NAI", 64, 1262, false, "network analog inputs", true},
    {LogoModel::k0BA8, "NAQ", 32, 1406, false, "network analog outputs", true},
    {LogoModel::k0BA8, "NI", 128, 1246, true, "network inputs", true},
    {LogoModel::k0BA8, "NQ", 128, 1390, true, "network outputs", true},
    {LogoModel::k0BA7, "AI", 8, 926, false, "analog inputs"},
    {LogoModel::k0BA7, "AQ", 2, 944, false, "analog outputs"},
    {LogoModel::k0BA7, "AM", 16, 952, false, "analog flags"},
    {LogoModel::k0BA7, "I", 24, 923, true, "inputs"},
    {LogoModel::k0BA7, "Q", 16, 942, true, "outputs"},
    {LogoModel::k0BA7, "M", 27, 948, true, "flags"},
};

// The options a value line takes after its name, each as "<key>=<value>".
constexpr std::string_view kOptionKeys[] = {"unit",     "scale",   "offset",
                                            "decimals", "warning", "error"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Quote(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string Text(std::int32_t value) { return IntToText(value); }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Takes the leading digits of `text`; none when it does not begin with one.
// A number of more digits than an int32 holds comes back as INT32_MAX, which
// every range check refuses.
std::optional<std::int32_t> TakeNumber(std::string_view& text) {
  std::size_t length = 0;
  std::int64_t value = 0;
  while (length < text.size() && IsDigit(text[length])) {
    value =
        std::min<std::int64_t>(value * 10 + (text[length] - '0'), INT32_MAX);
    ++length;
  }
  if (length == 0) return std::nullopt;
  text.remove_prefix(length);
  return static_cast<std::int32_t>(value);
}

[[noreturn]] void NoAddress(std::string_view written) {
  throw std::invalid_argument(
      Quote(written) +
      " is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, Q0.1, "
      "T5, C3 or VW100");
}

std::int32_t CheckOffset(std::int32_t offset, std::string_view written) {
  if (offset > kLargestOffset) {
    throw std::invalid_argument(std::string(written) +
                                ": byte offsets are 0 to 65535");
  }
  return offset;
}

// The width letter of a byte, word or double word address.
std::optional<Width> WidthOf(char letter) {
  switch (letter) {
    case 'B':
      return Width::kByte;
    case 'W':
      return Width::kWord;
    case 'D':
      return Width::kDword;
    default:
      return std::nullopt;
  }
}

// "<byte>.<bit>" or "<width letter><byte>" at the end of an address, in
// upper case, into `parsed`; `bit_letter` is the letter a bit address may
// write before its byte ("X" in DB10.DBX8.0), '\0' for none.
void ParseOffset(std::string_view rest, char bit_letter,
                 std::string_view written, ParsedAddress& parsed) {
  if (bit_letter != '\0') {
    if (rest.empty()) NoAddress(written);
    if (rest.front() == bit_letter) {
      rest.remove_prefix(1);
      parsed.width = Width::kBit;
    } else if (const auto width = WidthOf(rest.front())) {
      rest.remove_prefix(1);
      parsed.width = *width;
    } else {
      NoAddress(written);
    }
  } else if (!rest.empty() && WidthOf(rest.front())) {
    parsed.width = *WidthOf(rest.front());
    rest.remove_prefix(1);
  } else {
    parsed.width = Width::kBit;
  }
  const auto offset = TakeNumber(rest);
  if (!offset) NoAddress(written);
  parsed.address.start = CheckOffset(*offset, written);
  if (parsed.width != Width::kBit) {
    if (!rest.empty()) {
      if (rest.front() == '.') {
        throw std::invalid_argument(
            std::string(written) +
            ": only a bit address takes a bit after the byte");
      }
      NoAddress(written);
    }
    return;
  }
  if (rest.empty() || rest.front() != '.') {
    throw std::invalid_argument(std::string(written) +
                                ": a bit address needs its bit, e.g. " +
                                std::string(written) + ".0");
  }
  rest.remove_prefix(1);
  const auto bit = TakeNumber(rest);
  if (!bit || !rest.empty()) NoAddress(written);
  if (*bit > 7) {
    throw std::invalid_argument(std::string(written) + ": bits are 0 to 7");
  }
  parsed.address.bit = *bit;
}

// A LOGO! name ("AI1") in upper case in the mapping of `model`, or none
// when `upper` is no such name. Without a model (no LOGO!) the names of a
// LOGO! 8's inputs, outputs and flags are refused with their reason.
std::optional<ParsedAddress> ParseLogoName(std::string_view upper,
                                           LogoModel model,
                                           std::string_view written) {
  const LogoModel names = model == LogoModel::kNone ? LogoModel::k0BA8 : model;
  for (const LogoName& name : kLogoNames) {
    if (name.model != names || (model == LogoModel::kNone && name.network)) {
      continue;
    }
    if (!StartsWith(upper, name.prefix)) continue;
    std::string_view rest = upper.substr(name.prefix.size());
    const auto number = TakeNumber(rest);
    if (!number || !rest.empty()) return std::nullopt;
    const bool in_range = *number >= 1 && *number <= name.count;
    if (model == LogoModel::kNone) {
      // Out of range it is no LOGO! name either, but an S7 address that
      // lacks its bit or width, which the caller names.
      if (!in_range) return std::nullopt;
      throw std::invalid_argument(
          std::string(written) +
          " is a LOGO! name; SPS-Type...: is no LOGO!: on an S7 write the "
          "byte and bit (I0.1) or the width (IW64)");
    }
    if (!in_range) {
      throw std::invalid_argument(
          std::string(written) + ": the " + std::string(name.what) + " of " +
          (model == LogoModel::k0BA7 ? "a LOGO! 0BA7" : "a LOGO!") + " are " +
          std::string(name.prefix) + "1 to " + std::string(name.prefix) +
          Text(name.count));
    }
    ParsedAddress parsed;
    parsed.address.area = ValueArea::kDataBlock;
    parsed.address.db_number = 1;
    const std::int32_t index = *number - 1;
    if (name.bits) {
      parsed.width = Width::kBit;
      parsed.address.start = name.first_byte + index / 8;
      parsed.address.bit = index % 8;
    } else {
      parsed.width = Width::kWord;
      parsed.address.start = name.first_byte + 2 * index;
    }
    return parsed;
  }
  if (model == LogoModel::k0BA7) {
    // A LOGO! 8's network names, which the 0BA7's mapping does not have.
    for (const LogoName& name : kLogoNames) {
      if (!name.network || !StartsWith(upper, name.prefix)) continue;
      std::string_view rest = upper.substr(name.prefix.size());
      const auto number = TakeNumber(rest);
      if (!number || !rest.empty()) break;
      throw std::invalid_argument(
          std::string(written) + ": a LOGO! 0BA7 (SPS-Model..: 0BA7) maps no " +
          std::string(name.what) +
          " into V memory; they are a LOGO! 8's (0BA8)");
    }
  }
  return std::nullopt;
}

ParsedAddress ParseAddress(std::string_view written, LogoModel logo) {
  const std::string text = UpperCase(written);
  std::string_view upper = text;
  ParsedAddress parsed;
  if (StartsWith(upper, "DB")) {
    std::string_view rest = upper.substr(2);
    const auto number = TakeNumber(rest);
    if (!number || !StartsWith(rest, ".DB")) NoAddress(written);
    if (*number == 0)
      throw std::invalid_argument("data block 0 does not exist");
    if (*number > kLargestOffset) {
      throw std::invalid_argument(std::string(written) +
                                  ": data blocks are 1 to 65535");
    }
    parsed.address.area = ValueArea::kDataBlock;
    parsed.address.db_number = *number;
    ParseOffset(rest.substr(3), 'X', written, parsed);
    return parsed;
  }
  if (const auto name = ParseLogoName(upper, logo, written)) return *name;
  const char area = upper.empty() ? '\0' : upper.front();
  std::string_view rest = upper.substr(upper.empty() ? 0 : 1);
  switch (area) {
    case 'I':
    case 'E':
      parsed.address.area = ValueArea::kInputs;
      break;
    case 'Q':
    case 'A':
      parsed.address.area = ValueArea::kOutputs;
      break;
    case 'M':
      parsed.address.area = ValueArea::kFlags;
      break;
    case 'V':
      parsed.address.area = ValueArea::kDataBlock;
      parsed.address.db_number = 1;
      break;
    case 'T':
    case 'C':
    case 'Z': {
      const auto number = TakeNumber(rest);
      if (!number || !rest.empty()) NoAddress(written);
      if (*number > kLargestOffset) {
        throw std::invalid_argument(std::string(written) + ": " +
                                    (area == 'T' ? "timers" : "counters") +
                                    " are numbered 0 to 65535");
      }
      parsed.address.area =
          area == 'T' ? ValueArea::kTimers : ValueArea::kCounters;
      parsed.address.start = *number;
      parsed.width = area == 'T' ? Width::kTimer : Width::kCounter;
      return parsed;
    }
    default:
      NoAddress(written);
  }
  // V<byte> is VB<byte>; every other area needs the width or the bit.
  if (area == 'V' && !rest.empty() && IsDigit(rest.front()) &&
      rest.find('.') == std::string_view::npos) {
    parsed.width = Width::kByte;
    const auto offset = TakeNumber(rest);
    if (!rest.empty()) NoAddress(written);
    parsed.address.start = CheckOffset(*offset, written);
    return parsed;
  }
  ParseOffset(rest, '\0', written, parsed);
  return parsed;
}

// The length written between the brackets that end `upper` ("20" of
// "STRING[20]"), at `open` its '['; `example` is named when it is no number.
std::int32_t BracketNumber(std::string_view upper, std::size_t open,
                           std::string_view written, std::string_view example) {
  std::string_view digits = upper.substr(open + 1);
  digits.remove_suffix(1);
  const auto length = TakeNumber(digits);
  if (!length || !digits.empty()) {
    throw std::invalid_argument(std::string(written) +
                                ": write the length in decimal digits, e.g. " +
                                std::string(example));
  }
  return *length;
}

// The type written `written`, the length of a STRING[n] or WSTRING[n] and
// that of an array TYPE[n].
ValueType ParseType(std::string_view written, std::int32_t& string_length,
                    std::int32_t& array_length) {
  const std::string upper = UpperCase(written);
  string_length = 0;
  array_length = 0;
  const bool wide = StartsWith(upper, "WSTRING[");
  if ((StartsWith(upper, "STRING[") || wide) && upper.back() == ']') {
    const std::size_t open = upper.find('[');
    if (upper.find('[', open + 1) != std::string::npos) {
      throw std::invalid_argument(
          std::string(written) +
          ": an array of strings is not read; write a value line for each");
    }
    const std::int32_t largest =
        wide ? kLargestWstringLength : kLargestStringLength;
    const std::int32_t length = BracketNumber(
        upper, open, written, wide ? "WSTRING[20]" : "STRING[20]");
    if (length < 1 || length > largest) {
      throw std::invalid_argument(std::string(written) +
                                  ": the length is 1 to " + Text(largest));
    }
    string_length = length;
    return wide ? ValueType::kWstring : ValueType::kString;
  }
  std::string_view base = upper;
  if (const std::size_t open = upper.find('[');
      open != std::string::npos && upper.back() == ']' && open > 0) {
    base = base.substr(0, open);
    const std::int32_t length =
        BracketNumber(upper, open, written, std::string(base) + "[4]");
    if (length < 1) {
      throw std::invalid_argument(std::string(written) +
                                  ": an array holds at least one value");
    }
    if (length > kLargestArrayLength) {
      throw std::invalid_argument(std::string(written) +
                                  ": an array holds at most 999 values");
    }
    array_length = length;
  }
  for (const TypeName& name : kTypeNames) {
    if (base != name.text) continue;
    if (name.type == ValueType::kString || name.type == ValueType::kWstring) {
      throw std::invalid_argument(
          array_length > 0
              ? std::string(written) +
                    ": the length of a string goes in its brackets, e.g. " +
                    std::string(name.text) + "[20]"
          : name.type == ValueType::kString
              ? std::string("STRING needs its length: STRING[1] to STRING[254]")
              : std::string(
                    "WSTRING needs its length: WSTRING[1] to WSTRING[16382]"));
    }
    if (array_length > 0 &&
        (name.type == ValueType::kTimer || name.type == ValueType::kCounter)) {
      throw std::invalid_argument(
          std::string(written) +
          ": an array of timers or counters is not read; write a value line "
          "for each");
    }
    return name.type;
  }
  throw std::invalid_argument(
      "unknown type " + Quote(written) +
      ": BOOL, BYTE, CHAR, WORD, DWORD, INT, DINT, UINT, UDINT, REAL, LREAL, "
      "S5TIME, TIME, DATE_AND_TIME (DT), STRING[n], TIMER, COUNTER, LINT, "
      "ULINT, LWORD, LTIME, DATE, TIME_OF_DAY (TOD), DTL, WCHAR or "
      "WSTRING[n], or an array such as REAL[4]");
}

// What an address of `width` is called, and which types it takes.
struct WidthRule {
  std::string_view name;
  std::string_view takes;
};

WidthRule RuleOf(Width width) {
  switch (width) {
    case Width::kBit:
      return {"bit address", "BOOL"};
    case Width::kByte:
      return {"byte address",
              "BYTE, CHAR, LREAL, DATE_AND_TIME, STRING[n], LINT, ULINT, "
              "LWORD, LTIME, DTL or WSTRING[n]"};
    case Width::kWord:
      return {"word address", "WORD, INT, UINT, S5TIME, DATE or WCHAR"};
    case Width::kDword:
      return {"double word address",
              "DWORD, DINT, UDINT, REAL, TIME or TIME_OF_DAY"};
    case Width::kTimer:
      return {"timer", "TIMER"};
    case Width::kCounter:
      return {"counter", "COUNTER"};
  }
  return {};
}

bool Fits(ValueType type, Width width) {
  switch (type) {
    case ValueType::kBool:
      return width == Width::kBit;
    case ValueType::kByte:
    case ValueType::kChar:
    case ValueType::kLreal:
    case ValueType::kDateAndTime:
    case ValueType::kString:
    case ValueType::kLint:
    case ValueType::kUlint:
    case ValueType::kLword:
    case ValueType::kLtime:
    case ValueType::kDtl:
    case ValueType::kWstring:
      return width == Width::kByte;
    case ValueType::kWord:
    case ValueType::kInt:
    case ValueType::kUint:
    case ValueType::kS5Time:
    case ValueType::kDate:
    case ValueType::kWchar:
      return width == Width::kWord;
    case ValueType::kDword:
    case ValueType::kDint:
    case ValueType::kUdint:
    case ValueType::kReal:
    case ValueType::kTime:
    case ValueType::kTimeOfDay:
      return width == Width::kDword;
    case ValueType::kTimer:
      return width == Width::kTimer;
    case ValueType::kCounter:
      return width == Width::kCounter;
  }
  return false;
}

bool HasNumber(ValueType type) {
  switch (type) {
    case ValueType::kChar:
    case ValueType::kString:
    case ValueType::kDateAndTime:
    case ValueType::kDate:
    case ValueType::kTimeOfDay:
    case ValueType::kDtl:
    case ValueType::kWchar:
    case ValueType::kWstring:
      return false;
    default:
      return true;
  }
}

// A decimal number as options write it: an optional '-', digits, and an
// optional '.' with digits; none for anything else.
std::optional<double> DecimalNumber(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos
                                        ? std::string_view()
                                        : rest.substr(point + 1);
  const auto all_digits = [](std::string_view part) {
    return !part.empty() &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole)) return std::nullopt;
  if (point != std::string_view::npos && !all_digits(fraction)) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value == 0.0 ? 0.0 : value;  // no -0
}

double OptionNumber(std::string_view key, std::string_view text) {
  const auto value = DecimalNumber(text);
  if (!value) {
    throw std::invalid_argument(
        std::string(key) + ": " + Quote(text) +
        " is no decimal number: digits with an optional '-' before and '.' "
        "between, e.g. -12.5");
  }
  return *value;
}

// "<low>..<high>" of option `key` into `below` and `above`.
void ParseLimits(std::string_view key, std::string_view value,
                 std::optional<double>& below, std::optional<double>& above) {
  const std::size_t dots = value.find("..");
  if (dots == std::string_view::npos) {
    throw std::invalid_argument(std::string(key) + "=" + std::string(value) +
                                ": write <low>..<high>, e.g. 10..90, ..90 or "
                                "10..");
  }
  const std::string_view low = TrimBlanks(value.substr(0, dots));
  const std::string_view high = TrimBlanks(value.substr(dots + 2));
  if (low.empty() && high.empty()) {
    throw std::invalid_argument(std::string(key) + "=" + std::string(value) +
                                ": give a low or a high limit, or both");
  }
  if (!low.empty()) below = OptionNumber(key, low);
  if (!high.empty()) above = OptionNumber(key, high);
  if (below && above && *below > *above) {
    throw std::invalid_argument(std::string(key) + "=" + std::string(value) +
                                ": the low limit is above the high one");
  }
}

void ParseOption(std::string_view option, ValueDefinition& definition,
                 std::vector<std::string>& seen) {
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) {
    throw std::invalid_argument(
        "option " + Quote(option) +
        " has no '=': write key=value (unit, scale, offset, decimals, warning, "
        "error)");
  }
  const std::string key = LowerCase(TrimBlanks(option.substr(0, equals)));
  const std::string_view value = TrimBlanks(option.substr(equals + 1));
  if (std::find(std::begin(kOptionKeys), std::end(kOptionKeys), key) ==
      std::end(kOptionKeys)) {
    throw std::invalid_argument(
        "unknown option " + Quote(TrimBlanks(option.substr(0, equals))) +
        ": unit, scale, offset, decimals, warning or error");
  }
  if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
    throw std::invalid_argument("option " + key + " is given twice");
  }
  seen.push_back(key);
  if (key != "unit" && !HasNumber(definition.type)) {
    throw std::invalid_argument(
        "option " + key + " is for values with a number, not for " +
        ValueTypeText(definition.type, definition.string_length));
  }
  if (key == "unit") {
    if (value.empty() || value.size() > kValueUnitLimit) {
      throw std::invalid_argument("unit=" + std::string(value) +
                                  ": a unit has 1 to 20 bytes");
    }
    definition.unit = value;
  } else if (key == "scale") {
    if (value.find(',') != std::string_view::npos) {
      // Written as a decimal comma or as the factor and offset of old, a
      // comma would give a number other than the one meant.
      throw std::invalid_argument(
          "scale=" + std::string(value) +
          ": a comma in the factor: write a decimal point (scale=1.5), and "
          "an offset as an option of its own (offset=5)");
    }
    definition.factor = OptionNumber(key, value);
    if (definition.factor == 0.0) {
      throw std::invalid_argument(
          "scale=" + std::string(value) +
          ": a factor of 0 makes every value the offset; give another");
    }
    definition.scaled = true;
  } else if (key == "offset") {
    if (value.find(',') != std::string_view::npos) {
      throw std::invalid_argument("offset=" + std::string(value) +
                                  ": a comma in the offset: write a decimal "
                                  "point, e.g. offset=-273.15");
    }
    definition.offset = OptionNumber(key, value);
    definition.scaled = true;
  } else if (key == "decimals") {
    if (value.size() != 1 || !IsDigit(value.front())) {
      throw std::invalid_argument("decimals=" + std::string(value) +
                                  ": places after the point are 0 to 9");
    }
    definition.decimals = value.front() - '0';
  } else if (key == "warning") {
    ParseLimits(key, value, definition.limits.warning_below,
                definition.limits.warning_above);
  } else {
    ParseLimits(key, value, definition.limits.error_below,
                definition.limits.error_above);
  }
}

// Where in `name` an option begins ("unit=C" in "Tank temperature unit=C",
// as when the ';' before it is lost): a word that is an option's key, in any
// case, with '=' after it or after blanks; npos when there is none.
std::size_t OptionInName(std::string_view name) {
  const std::string lower = LowerCase(name);
  for (std::size_t at = 0; at < lower.size(); ++at) {
    if (at > 0 && !IsBlank(lower[at - 1])) continue;
    for (const std::string_view key : kOptionKeys) {
      if (!StartsWith(std::string_view(lower).substr(at), key)) continue;
      std::size_t after = at + key.size();
      while (after < lower.size() && IsBlank(lower[after])) ++after;
      if (after < lower.size() && lower[after] == '=') return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

ValueDefinition ParseValueLine(std::string_view line, LogoModel logo) {
  if (!IsValueLine(line)) {
    throw std::invalid_argument(
        "a value line begins with '* V' and its number");
  }
  // A reason quotes what the line wrote, and a NUL byte would end it there.
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
    throw std::invalid_argument("a NUL byte at column " +
                                Text(static_cast<std::int32_t>(nul + 1)) +
                                ": a value line is text");
  }
  ValueDefinition definition;
  std::string_view rest = line.substr(3);
  const std::size_t colon = rest.find(':');
  const std::string_view number_text = rest.substr(0, colon);
  std::string_view digits = number_text;
  const auto number = TakeNumber(digits);
  if (colon == std::string_view::npos || !digits.empty()) {
    throw std::invalid_argument("write the number and a colon: '* V5: '");
  }
  if (number_text.size() > 1 && number_text.front() == '0') {
    throw std::invalid_argument("V" + std::string(number_text) +
                                ": write the number without leading zeros");
  }
  if (*number < 1 || *number > kLargestNumber) {
    throw std::invalid_argument("V" + std::string(number_text) +
                                ": value numbers are 1 to 999");
  }
  definition.number = *number;
  rest.remove_prefix(colon + 1);
  if (rest.empty() || !IsBlank(rest.front())) {
    throw std::invalid_argument("no blank after 'V" + std::string(number_text) +
                                ":'");
  }
  const std::size_t semicolon = rest.find(';');
  std::string_view fields = TrimBlanks(rest.substr(0, semicolon));
  const auto take_field = [&fields]() {
    const std::size_t end = fields.find_first_of(" \t");
    const std::string_view field = fields.substr(0, end);
    fields = TrimBlanks(fields.substr(field.size()));
    return field;
  };
  const std::string_view address = take_field();
  if (address.empty())
    throw std::invalid_argument("no address after the colon");
  const ParsedAddress parsed = ParseAddress(address, logo);
  definition.address_text = address;
  definition.address = parsed.address;
  const std::string_view type = take_field();
  if (type.empty()) {
    throw std::invalid_argument("no type after the address " +
                                std::string(address));
  }
  definition.type =
      ParseType(type, definition.string_length, definition.array_length);
  if (!Fits(definition.type, parsed.width)) {
    const WidthRule rule = RuleOf(parsed.width);
    throw std::invalid_argument(
        ValueTypeText(definition.type, definition.string_length) +
        " does not fit the " + std::string(rule.name) + " " +
        std::string(address) + ": a " + std::string(rule.name) + " takes " +
        std::string(rule.takes));
  }
  if (fields.empty()) {
    throw std::invalid_argument("no name after the type " + std::string(type));
  }
  if (fields.size() > kValueNameLimit) {
    throw std::invalid_argument(
        "the name has " + IntToText(static_cast<std::int64_t>(fields.size())) +
        " bytes; at most 99");
  }
  if (definition.array_length > 0) {
    const std::string last = " " + Text(definition.array_length);
    if (fields.size() + last.size() > kValueNameLimit) {
      throw std::invalid_argument(
          "the name has " +
          IntToText(static_cast<std::int64_t>(fields.size())) +
          " bytes; with the number of the array's last channel ('" + last +
          "') at most 99");
    }
    // The last byte the array takes, counted in 64 bits: a long array from
    // a high offset does not fit an int32.
    const std::int64_t end =
        std::int64_t{parsed.address.start} + ValueReadSize(definition) - 1;
    if (end > kLargestOffset) {
      throw std::invalid_argument(
          DefinitionTypeText(definition) + " from " + std::string(address) +
          " ends at byte " + IntToText(end) + ": byte offsets are 0 to 65535");
    }
  }
  if (const std::size_t option = OptionInName(fields);
      option != std::string_view::npos) {
    const std::string_view before = TrimBlanks(fields.substr(0, option));
    const std::string_view written = fields.substr(option);
    const std::string held =
        "the name " + Quote(fields) + " holds the option " +
        std::string(TrimBlanks(written.substr(0, written.find('=')))) + "=";
    if (before.empty()) {
      throw std::invalid_argument(held +
                                  ": give the name before the options, "
                                  "e.g. Tank level; " +
                                  std::string(written));
    }
    throw std::invalid_argument(held + ": a ';' belongs before it (" +
                                std::string(before) + "; " +
                                std::string(written) + ")");
  }
  definition.name = fields;
  if (semicolon == std::string_view::npos) return definition;
  std::vector<std::string> seen;
  std::string_view options = rest.substr(semicolon + 1);
  for (;;) {
    const std::size_t next = options.find(';');
    const std::string_view option = TrimBlanks(options.substr(0, next));
    if (option.empty()) {
      throw std::invalid_argument(
          "an empty option: two ';' in a row, or one at the end");
    }
    ParseOption(option, definition, seen);
    if (next == std::string_view::npos) break;
    options.remove_prefix(next + 1);
  }
  return definition;
}

ValueLinesRead ConvertValueLines(std::span<const ProfileLine> lines,
                                 std::int32_t dropped, LogoModel logo,
                                 std::span<const ChannelKeyRule> key_rules,
                                 const ArrayChannelLimit& array_limit) {
  ValueLinesRead read;
  read.values.reserve(lines.size());
  // The index in read.values of each number and channel name taken so far.
  std::vector<std::size_t> numbers(kLargestNumber + 1, SIZE_MAX);
  std::unordered_map<std::string, std::size_t> names;
  // Per rule, the index in read.values of each key taken so far.
  struct KeyOwner {
    std::size_t index;
    std::string channel;
  };
  std::vector<std::unordered_map<std::string, KeyOwner>> keys(key_rules.size());
  // How the earlier value `index` is named in a problem with its channel
  // `channel`: "V3's 'Tank level'", "the channel 'Zone 1' of V3's array
  // 'Zone'"; `name_it` false leaves a plain value's name out.
  const auto owner = [&read](std::size_t index, const std::string& channel,
                             bool name_it) {
    const ValueDefinition& earlier = read.values[index];
    const std::string number = "V" + IntToText(earlier.number) + "'s";
    if (earlier.array_length <= 0) {
      return name_it ? number + " " + Quote(earlier.name) : number;
    }
    return "the channel " + Quote(channel) + " of " + number + " array " +
           Quote(earlier.name);
  };
  for (const ProfileLine& line : lines) {
    const auto problem = [&](const std::string& reason) {
      // Named by its number when the line writes one that converts.
      std::string label = "value line";
      std::string_view number = std::string_view(line.text);
      number.remove_prefix(std::min<std::size_t>(3, number.size()));
      number = number.substr(0, number.find(':'));
      if (!number.empty() && number.size() <= 3 && number.front() != '0' &&
          number.find_first_not_of("0123456789") == std::string_view::npos &&
          number.size() + 3 < line.text.size()) {
        label += " V" + std::string(number);
      }
      read.problems.push_back({line.line_number, label + ": " + reason});
    };
    if (line.too_long) {
      problem("the line is longer than " +
              IntToText(static_cast<std::int64_t>(kValueLineKept)) +
              " bytes; shorten the name or the options");
      continue;
    }
    ValueDefinition definition;
    try {
      definition = ParseValueLine(line.text, logo);
    } catch (const std::invalid_argument& error) {
      problem(error.what());
      continue;
    }
    definition.line_number = line.line_number;
    if (array_limit.channels > 0 &&
        definition.array_length > array_limit.channels) {
      problem(DefinitionTypeText(definition) + " gives " +
              IntToText(definition.array_length) + " channels; " +
              array_limit.document + " holds at most " +
              IntToText(array_limit.channels));
      continue;
    }
    // The first earlier value with the same number or a channel name of
    // this one, found through indexes: a profile of many value lines costs
    // no more than a pass.
    const std::size_t same_number =
        numbers[static_cast<std::size_t>(definition.number)];
    std::vector<std::string> channels;
    const std::int32_t count = ValueChannelCount(definition);
    channels.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      channels.push_back(ValueChannelName(definition, i));
    }
    std::size_t same_name = SIZE_MAX;
    std::string same_channel;
    for (const std::string& channel : channels) {
      const auto by_name = names.find(channel);
      if (by_name != names.end() && by_name->second < same_name) {
        same_name = by_name->second;
        same_channel = channel;
      }
    }
    if (same_number != SIZE_MAX && same_number <= same_name) {
      problem("the number V" + IntToText(definition.number) +
              " is already on line " +
              IntToText(read.values[same_number].line_number));
      continue;
    }
    if (same_name != SIZE_MAX) {
      problem("the name " + Quote(same_channel) + " is already " +
              owner(same_name, same_channel, false) + " (line " +
              IntToText(read.values[same_name].line_number) + ")");
      continue;
    }
    // Per rule, the keys of this value's channels, in channel order, and
    // as a set to find one that two of its channels give.
    std::vector<std::vector<std::string>> line_keys(key_rules.size());
    std::string collision;
    for (std::size_t rule = 0; rule < key_rules.size() && collision.empty();
         ++rule) {
      std::unordered_set<std::string> own;
      for (const std::string& channel : channels) {
        std::string key = key_rules[rule].key(channel);
        const auto same_key = keys[rule].find(key);
        const bool earlier_line = same_key != keys[rule].end();
        const bool this_line = channels.size() > 1 && !own.insert(key).second;
        if (earlier_line || this_line) {
          const std::string as =
              earlier_line
                  ? owner(same_key->second.index, same_key->second.channel,
                          true) +
                        " (line " +
                        IntToText(
                            read.values[same_key->second.index].line_number) +
                        ") is"
                  : "another channel of its array is";
          collision = "the name " + Quote(channel) + " is written " + key +
                      " in " + key_rules[rule].document + ", as " + as +
                      ": its host takes the two for one channel; give one "
                      "of them another name";
          break;
        }
        line_keys[rule].push_back(std::move(key));
      }
    }
    if (!collision.empty()) {
      problem(collision);
      continue;
    }
    const std::size_t index = read.values.size();
    numbers[static_cast<std::size_t>(definition.number)] = index;
    read.values.push_back(std::move(definition));
    for (std::string& channel : channels) {
      names.emplace(std::move(channel), index);
    }
    for (std::size_t rule = 0; rule < key_rules.size(); ++rule) {
      for (std::size_t i = 0; i < line_keys[rule].size(); ++i) {
        keys[rule].emplace(
            std::move(line_keys[rule][i]),
            KeyOwner{index, ValueChannelName(read.values[index],
                                             static_cast<std::int32_t>(i))});
      }
    }
  }
  if (dropped > 0) {
    read.problems.push_back(
        {0, IntToText(static_cast<std::int64_t>(kValueLinesKept) + dropped) +
                " value lines, of which a run reads at most " +
                IntToText(static_cast<std::int64_t>(kValueLinesKept))});
  }
  return read;
}

std::string ValueLineMessage(std::string_view profile_name,
                             const ValueLineProblem& problem) {
  if (problem.line_number == 0) {
    return std::string(profile_name) + ": " + problem.text;
  }
  return std::string(profile_name) + " line " + IntToText(problem.line_number) +
         ": " + problem.text;
}

std::vector<ValueDefinition> ReadValueLines(
    std::span<const ProfileLine> lines, LogoModel logo,
    std::string_view profile_name, std::int32_t dropped,
    std::span<const ChannelKeyRule> key_rules,
    const ArrayChannelLimit& array_limit) {
  ValueLinesRead read =
      ConvertValueLines(lines, dropped, logo, key_rules, array_limit);
  if (!read.problems.empty()) {
    throw std::invalid_argument(
        ValueLineMessage(profile_name, read.problems.front()));
  }
  return std::move(read.values);
}

std::string PlainAddressText(const ValueDefinition& definition) {
  const ValueAddress& address = definition.address;
  const std::string start = IntToText(address.start);
  std::string prefix;
  switch (address.area) {
    case ValueArea::kTimers:
      return "T" + start;
    case ValueArea::kCounters:
      return "C" + start;
    case ValueArea::kInputs:
      prefix = "I";
      break;
    case ValueArea::kOutputs:
      prefix = "Q";
      break;
    case ValueArea::kFlags:
      prefix = "M";
      break;
    case ValueArea::kDataBlock:
      if (address.db_number == 1 &&
          !StartsWith(UpperCase(definition.address_text), "DB")) {
        prefix = "V";
      } else {
        prefix = "DB" + IntToText(address.db_number) + ".DB";
        if (address.bit >= 0) prefix += "X";
      }
      break;
  }
  if (address.bit >= 0) return prefix + start + "." + IntToText(address.bit);
  // The width the type fits, not its size: a STRING[2] takes four bytes
  // from a byte address.
  if (Fits(definition.type, Width::kWord)) return prefix + "W" + start;
  if (Fits(definition.type, Width::kDword)) return prefix + "D" + start;
  return prefix + "B" + start;
}

}  // namespace velkaro
