// Arbitrary bytes as the value lines of a profile. Input: byte 0 bit 0 says
// whether the profile's controller is a LOGO!, the rest is split at LF into
// lines. Each line alone: parsing is a function of its bytes (twice the same
// value or the same refusal, and only std::invalid_argument escapes); a line
// that converts gives a number of 1 to 999, a name and unit within their
// lengths, an address inside the memory's limits whose one spelling
// (PlainAddressText) converts back to the same address and type, and options
// only where the type has a number. The value lines together: each gives a
// value or a problem, the values keep profile order, their numbers, their
// channel names (an array's each) and every document's channel keys are
// unique, and each is the line's own conversion.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_value.h"
#include "fuzz_support.h"
#include "profile/profile.h"
#include "profile/value_lines.h"
#include "run/values_run.h"

namespace {

using velkaro::LogoModel;
using velkaro::ParseValueLine;
using velkaro::ValueArea;
using velkaro::ValueDefinition;
using velkaro::ValueType;
using velkaro::fuzz::Require;

// The value `line` converts to, or its refusal in `refusal`.
bool Parse(std::string_view line, LogoModel logo, ValueDefinition& definition,
           std::string& refusal) {
  try {
    definition = ParseValueLine(line, logo);
    return true;
  } catch (const std::invalid_argument& error) {
    refusal = error.what();
    return false;
  }
}

bool SameAddress(const velkaro::ValueAddress& a,
                 const velkaro::ValueAddress& b) {
  return a.area == b.area && a.db_number == b.db_number && a.start == b.start &&
         a.bit == b.bit;
}

bool SameLimit(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool Same(const ValueDefinition& a, const ValueDefinition& b) {
  return a.number == b.number && a.address_text == b.address_text &&
         SameAddress(a.address, b.address) && a.type == b.type &&
         a.string_length == b.string_length &&
         a.array_length == b.array_length && a.name == b.name &&
         a.unit == b.unit && a.factor == b.factor && a.offset == b.offset &&
         a.scaled == b.scaled && a.decimals == b.decimals &&
         SameLimit(a.limits.warning_below, b.limits.warning_below) &&
         SameLimit(a.limits.warning_above, b.limits.warning_above) &&
         SameLimit(a.limits.error_below, b.limits.error_below) &&
         SameLimit(a.limits.error_above, b.limits.error_above) &&
         a.line_number == b.line_number;
}

bool HasBlankEnds(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

bool Ordered(const std::optional<double>& low,
             const std::optional<double>& high) {
  return !(low && high) || *low <= *high;
}

void CheckValue(std::string_view line, LogoModel logo,
                const ValueDefinition& definition) {
  Require(definition.number >= 1 && definition.number <= 999,
          "a value number outside 1 to 999");
  Require(!definition.name.empty() &&
              definition.name.size() <= velkaro::kValueNameLimit &&
              definition.name.find(';') == std::string::npos &&
              !HasBlankEnds(definition.name),
          "a name that is empty, too long, holds ';' or has blank ends");
  Require(definition.unit.size() <= velkaro::kValueUnitLimit &&
              !HasBlankEnds(definition.unit),
          "a unit that is too long or has blank ends");
  Require(
      !definition.address_text.empty() &&
          line.find(definition.address_text) != std::string_view::npos &&
          definition.address_text.find_first_of(" \t;") == std::string::npos,
      "an address text that is not a word of the line");

  const velkaro::ValueAddress& address = definition.address;
  const bool in_data_block = address.area == ValueArea::kDataBlock;
  Require(in_data_block ? address.db_number >= 1 && address.db_number <= 65535
                        : address.db_number == 0,
          "a data block number outside its area's limits");
  Require(address.start >= 0 && address.start <= 65535,
          "a byte offset or number outside 0 to 65535");
  Require(address.bit >= -1 && address.bit <= 7, "a bit outside 0 to 7");
  Require((address.bit >= 0) == (definition.type == ValueType::kBool),
          "a bit address without BOOL, or BOOL without a bit");
  Require((address.area == ValueArea::kTimers) ==
              (definition.type == ValueType::kTimer),
          "a timer without TIMER, or TIMER elsewhere");
  Require((address.area == ValueArea::kCounters) ==
              (definition.type == ValueType::kCounter),
          "a counter without COUNTER, or COUNTER elsewhere");
  const bool wide = definition.type == ValueType::kWstring;
  const bool string = definition.type == ValueType::kString || wide;
  Require(!string || (definition.string_length >= 1 &&
                      definition.string_length <= (wide ? 16382 : 254)),
          "a string length outside STRING[1] to STRING[254] or WSTRING[1] to "
          "WSTRING[16382]");
  Require(string || definition.string_length == 0,
          "a string length on a type that is no STRING or WSTRING");
  Require(definition.array_length >= 0 && definition.array_length <= 999 &&
              (definition.array_length == 0 ||
               (!string && definition.type != ValueType::kTimer &&
                definition.type != ValueType::kCounter &&
                address.start + velkaro::ValueReadSize(definition) <= 65536 &&
                definition.name.size() + 1 +
                        std::to_string(definition.array_length).size() <=
                    velkaro::kValueNameLimit)),
          "an array of more than 999 values, of strings, timers or counters, "
          "one beyond byte 65535, or one whose channel names are too long");

  const bool number_type = definition.type != ValueType::kChar && !string &&
                           definition.type != ValueType::kDateAndTime &&
                           definition.type != ValueType::kDate &&
                           definition.type != ValueType::kTimeOfDay &&
                           definition.type != ValueType::kDtl &&
                           definition.type != ValueType::kWchar;
  Require(number_type || (!definition.scaled && !definition.decimals &&
                          !definition.limits.Any()),
          "scale, decimals or limits on a value without a number");
  Require(definition.scaled ||
              (definition.factor == 1.0 && definition.offset == 0.0),
          "a factor or offset without scale");
  Require(std::isfinite(definition.factor) &&
              std::isfinite(definition.offset) && definition.factor != 0.0,
          "a scale factor of 0 or one that is not finite");
  Require(!definition.decimals ||
              (*definition.decimals >= 0 && *definition.decimals <= 9),
          "decimals outside 0 to 9");
  Require(
      Ordered(definition.limits.warning_below,
              definition.limits.warning_above) &&
          Ordered(definition.limits.error_below, definition.limits.error_above),
      "a low limit above its high limit");

  // One spelling of the address, with the type, converts back to both.
  const std::string again = "* V1: " + velkaro::PlainAddressText(definition) +
                            " " + velkaro::DefinitionTypeText(definition) +
                            " x";
  ValueDefinition plain;
  std::string refusal;
  Require(Parse(again, logo, plain, refusal),
          "the plain spelling of a value's address does not convert");
  Require(SameAddress(plain.address, definition.address) &&
              plain.type == definition.type &&
              plain.string_length == definition.string_length &&
              plain.array_length == definition.array_length,
          "the plain spelling of an address converts to another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  // No LOGO!, a LOGO! 8, a LOGO! 0BA7: the names of each mapping.
  constexpr LogoModel kModels[] = {LogoModel::kNone, LogoModel::k0BA8,
                                   LogoModel::k0BA7};
  const LogoModel logo = kModels[data[0] % 3];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);

  std::vector<velkaro::ProfileLine> lines;
  std::int32_t line_number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;

    ValueDefinition first;
    ValueDefinition second;
    std::string first_refusal;
    std::string second_refusal;
    const bool converts = Parse(line, logo, first, first_refusal);
    Require(converts == Parse(line, logo, second, second_refusal) &&
                first_refusal == second_refusal &&
                (!converts || Same(first, second)),
            "the same line converts twice to different results");
    Require(converts || !first_refusal.empty(), "a refusal without a reason");
    Require(!converts || velkaro::IsValueLine(line),
            "a line that is no value line converts");
    if (converts) CheckValue(line, logo, first);

    if (velkaro::IsValueLine(line) && lines.size() < 999) {
      lines.push_back({line_number,
                       std::string(line.substr(0, velkaro::kValueLineKept)),
                       line.size() > velkaro::kValueLineKept});
    }
  }

  const std::vector<velkaro::ChannelKeyRule> rules =
      velkaro::ValueChannelKeyRules();
  const velkaro::ValueLinesRead read =
      velkaro::ConvertValueLines(lines, 0, logo, rules);
  Require(read.values.size() + read.problems.size() == lines.size(),
          "a value line that gives neither a value nor a problem, or both");
  std::size_t at = 0;
  std::set<std::string> channels;
  std::vector<std::set<std::string>> keys(rules.size());
  for (std::size_t i = 0; i < read.values.size(); ++i) {
    const ValueDefinition& value = read.values[i];
    while (at < lines.size() && lines[at].line_number != value.line_number) {
      ++at;
    }
    Require(at < lines.size(), "values out of profile order");
    ValueDefinition own;
    std::string refusal;
    Require(!lines[at].too_long && Parse(lines[at].text, logo, own, refusal),
            "a value from a line that does not convert alone");
    own.line_number = lines[at].line_number;
    Require(Same(own, value), "a value that differs from its line's own");
    for (std::size_t j = 0; j < i; ++j) {
      Require(read.values[j].number != value.number,
              "two values with one number");
    }
    // Every channel name, an array's each, and its key in every document
    // is one channel's alone.
    for (std::int32_t k = 0; k < velkaro::ValueChannelCount(value); ++k) {
      const std::string channel = velkaro::ValueChannelName(value, k);
      Require(channels.insert(channel).second, "two channels of one name");
      for (std::size_t r = 0; r < rules.size(); ++r) {
        Require(keys[r].insert(rules[r].key(channel)).second,
                "two channels with one channel key in a document");
      }
    }
  }
  for (const velkaro::ValueLineProblem& problem : read.problems) {
    Require(!problem.text.empty() &&
                velkaro::ValueLineMessage("P.Prf", problem)
                    .starts_with("P.Prf line " +
                                 std::to_string(problem.line_number) +
                                 ": value line"),
            "a problem whose message does not name its line");
  }
  return 0;
}
