#include "run/values_run.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "common/trace_log.h"
#include "decode/value_decode.h"
#include "plc/connection.h"
#include "plc/value_read.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "run/profile_value.h"

namespace velkaro {
namespace {

bool TimeType(ValueType type) {
  return type == ValueType::kS5Time || type == ValueType::kTime ||
         type == ValueType::kTimer;
}

// The 64-bit integers.
bool WideType(ValueType type) {
  return type == ValueType::kLint || type == ValueType::kUlint ||
         type == ValueType::kLword || type == ValueType::kLtime;
}

// How a value is named where it could not be written: "Value 5 - DB10.DBD0
// Tank temperature".
std::string ValueLabel(const ValueDefinition& definition) {
  return "Value " + IntToText(definition.number) + " - " +
         definition.address_text + " " + definition.name;
}

// The library's codes of the refusals that a values run meets most: a whole
// request refused, and an item refused.
constexpr std::int32_t kFunctionNotAvailable = 0x01400000;
constexpr std::int32_t kAddressOutOfRange = 0x00900000;
constexpr std::int32_t kItemNotAvailable = 0x00C00000;

// What usually makes a controller refuse the read of `definition` with
// `code`, in parentheses to follow the library's text, or nothing where
// there is no usual cause to name. A whole request refused as a function
// that is not available is PUT/GET access switched off. An item of a data
// block (written DBn...) refused as not available or out of range is a block
// that is not there, shorter than the address, or with optimized block
// access, whose items have no absolute address; the controllers differ in
// which of the two codes they give for which. A LOGO!'s V memory, though
// data block 1, is written without "DB" and gets no cause: nobody creates
// or shortens it.
std::string UsualCause(std::int32_t code, const ValueDefinition& definition) {
  if (code == kFunctionNotAvailable) {
    return " (the usual cause: PUT/GET access is off, as on an S7-1200 or "
           "S7-1500 whose protection settings do not permit PUT/GET "
           "communication from remote partners)";
  }
  if ((code == kItemNotAvailable || code == kAddressOutOfRange) &&
      definition.address.area == ValueArea::kDataBlock &&
      StartsWith(UpperCase(definition.address_text), "DB")) {
    return " (the usual cause: DB" + IntToText(definition.address.db_number) +
           " is missing, shorter than the address or has optimized block "
           "access)";
  }
  return {};
}

// Decodes one value (of an array, or one that is none) and writes its
// channel, or adds its text to `texts` or its problem to `problems`.
void MeasureElement(RunState& state, const ValueElement& element,
                    std::vector<std::string>& problems,
                    std::vector<std::string>& texts,
                    std::vector<ValueText>& text_values) {
  const ValueDefinition& definition = element.definition;
  const DecodedValue decoded = DecodeValue(definition, element.bytes);
  const bool traced = state.trace.file != nullptr;
  if (traced) TraceValue(state.trace, definition, element.bytes, decoded);
  if (!decoded.problem.empty()) {
    problems.push_back(ValueLabel(definition) + ": " + decoded.problem);
  } else if (!decoded.number) {
    texts.push_back(definition.name + ": " + decoded.text);
    text_values.push_back({definition.name, decoded.text});
  } else if (!std::isfinite(*decoded.number)) {
    problems.push_back(ValueLabel(definition) + ": the controller holds " +
                       DecimalText(*decoded.number) + ", which is no number");
  } else {
    const ValueChannel channel = MakeValueChannel(definition, *decoded.number);
    if (!std::isfinite(channel.value)) {
      problems.push_back(ValueLabel(definition) + ": scaled, it is " +
                         channel.value_text + ", which is no number");
      return;
    }
    if (traced) {
      WriteTrace(state.trace,
                 "SPS " + ValueLabel(definition) + " = " + channel.value_text +
                     (channel.unit.empty() ? "" : " ") + channel.unit);
    }
    // In a run of health and values a value may meet a health channel of
    // the same key: the host would keep one of the two.
    if (const auto taken = ChannelWrittenAs(state.document, channel.name)) {
      problems.push_back(ValueLabel(definition) +
                         ": the host would take it for the health channel '" +
                         *taken + "': name the value otherwise");
      return;
    }
    WriteValueChannel(state.document, channel);
  }
}

}  // namespace

std::vector<ValueDefinition> SelectValues(std::span<const ValueDefinition> all,
                                          const ValueSelection& selection,
                                          std::string_view list,
                                          std::string_view profile_name) {
  const std::string word = std::string(kValuesWord) + std::string(list);
  if (selection.all && all.empty()) {
    throw std::invalid_argument(word + ": " + std::string(profile_name) +
                                " has no value lines");
  }
  // Where each number stands in `all`; numbers are 1 to 999.
  std::vector<const ValueDefinition*> by_number(1000, nullptr);
  for (const ValueDefinition& definition : all) {
    if (definition.number > 0 && definition.number < 1000) {
      by_number[static_cast<std::size_t>(definition.number)] = &definition;
    }
  }
  std::vector<ValueDefinition> selected;
  if (selection.all) {
    selected.reserve(all.size());
    for (const ValueDefinition* definition : by_number) {
      if (definition != nullptr) selected.push_back(*definition);
    }
    return selected;
  }
  const auto defined = [&](std::int32_t number) {
    return number > 0 && number < 1000
               ? by_number[static_cast<std::size_t>(number)]
               : nullptr;
  };
  for (const std::int32_t number : selection.alone) {
    if (defined(number) == nullptr) {
      throw std::invalid_argument(word + ": value " + IntToText(number) +
                                  " is not defined in " +
                                  std::string(profile_name));
    }
  }
  for (const ValueSelection::Range& range : selection.ranges) {
    bool spans_one = false;
    for (std::int32_t number = range.low; number <= range.high && !spans_one;
         ++number) {
      spans_one = defined(number) != nullptr;
    }
    if (!spans_one) {
      throw std::invalid_argument(word + ": the range " + IntToText(range.low) +
                                  "-" + IntToText(range.high) +
                                  " spans no value defined in " +
                                  std::string(profile_name));
    }
  }
  selected.reserve(selection.numbers.size());
  for (const std::int32_t number : selection.numbers) {
    if (const ValueDefinition* definition = defined(number)) {
      selected.push_back(*definition);
    }
  }
  return selected;
}

LogoModel ValueLogoModel(const ProfileValues& profile,
                         std::string_view profile_name) {
  if (!IsLogo(profile.controller_type)) return LogoModel::kNone;
  return ConvertProfileValue("SPS-Model..: ", profile_name,
                             profile.logo_model_text, LogoModelOf);
}

std::vector<ChannelKeyRule> ValueChannelKeyRules() {
  std::vector<ChannelKeyRule> rules;
  for (const FlavourRow& row : FlavourRows()) {
    const OutputFlavour flavour = row.flavour;
    rules.push_back({"a " + std::string(row.program) + " document",
                     [flavour](std::string_view name) {
                       return ChannelKey(flavour, name);
                     }});
  }
  return rules;
}

ArrayChannelLimit ValueArrayLimit(OutputFlavour flavour) {
  const FlavourRow& row = FlavourRowOf(flavour);
  return {.channels = row.host_channel_limit,
          .document = "a " + std::string(row.program) + " document"};
}

ValueChannel MakeValueChannel(const ValueDefinition& definition, double raw) {
  ValueChannel channel;
  channel.name = definition.name;
  channel.value =
      definition.scaled ? raw * definition.factor + definition.offset : raw;
  const bool real = definition.type == ValueType::kReal ||
                    definition.type == ValueType::kLreal;
  channel.fraction =
      real || definition.scaled || definition.decimals.value_or(0) > 0;
  channel.decimals_fixed = definition.decimals.has_value();
  std::optional<int> places;
  if (definition.decimals) places = static_cast<int>(*definition.decimals);
  channel.value_text =
      DecimalText(channel.value, places,
                  definition.type == ValueType::kReal && !definition.scaled);
  if (WideType(definition.type) && !definition.scaled && !definition.decimals) {
    // Exact up to 2^53 (larger ones are no channel), and written whole where
    // the shortest text of a double would take an exponent from 10^15 on.
    channel.value_text = IntToText(static_cast<std::int64_t>(channel.value));
  }
  channel.unit = definition.unit;
  if (channel.unit.empty() && !definition.scaled && TimeType(definition.type)) {
    channel.unit = "ms";
  }
  if (channel.unit.empty() && !definition.scaled &&
      definition.type == ValueType::kLtime) {
    channel.unit = "ns";
  }
  channel.switch_value =
      definition.type == ValueType::kBool && !definition.scaled;
  channel.limits = definition.limits;
  RateByLimits(channel);
  return channel;
}

std::string ValuesClosingPart(std::string_view list,
                              const std::vector<std::string>& texts) {
  std::string text = "Values " + std::string(list);
  for (const std::string& value : texts) text += " / " + value;
  return text;
}

std::string ValuesClosingHead(std::string_view profile_description) {
  return "(SPS) " + std::string(profile_description) + ": ";
}

void MeasureValues(RunState& state, TS7Client& client, const TimeLimit& limit,
                   std::span<const ValueDefinition> values,
                   std::string_view closing_head) {
  const std::int32_t pdu_length =
      ValueReadPdu(client.PduRequested(), client.PduNegotiated());
  WriteTrace(state.trace,
             "SZL Params: " + std::string(kValuesWord) + state.line.value_list +
                 ", " + IntToText(static_cast<std::int64_t>(values.size())) +
                 " values, PDU " + IntToText(pdu_length));
  const ValuesRead read = ReadValues(state.trace, client, values, pdu_length,
                                     [&limit] { return limit.Reached(); });
  if (read.time_limit_reached) {
    ReportTimeLimit(state.document, state.trace, limit);
    return;
  }
  if (read.failure) {
    ReportFailure(state.document, state.trace, limit, *read.failure,
                  ReportTo::kDocumentAndTrace);
    return;
  }
  std::vector<std::string> problems;
  std::vector<std::string> texts;
  std::vector<ValueText> text_values;
  for (std::size_t i = 0; i < values.size() && i < read.readings.size(); ++i) {
    const ValueDefinition& definition = values[i];
    const ValueReading& reading = read.readings[i];
    if (reading.call.code != 0) {
      // A request refused as a whole names the same entry for each of its
      // values: it is said once.
      const std::string refusal =
          reading.call.error_entry + UsualCause(reading.call.code, definition);
      if (problems.empty() || problems.back() != refusal) {
        problems.push_back(refusal);
      }
      continue;
    }
    for (const ValueElement& element :
         ValueElements(definition, reading.bytes)) {
      MeasureElement(state, element, problems, texts, text_values);
    }
  }
  if (!problems.empty()) {
    std::string joined;
    for (const std::string& problem : problems) {
      if (!joined.empty()) joined += " / ";
      joined += problem;
    }
    WriteTrace(state.trace, "SPS " + joined);
    WriteErrorEntry(state.document, joined);
  } else {
    NoteValueTexts(state.document, std::move(text_values));
    WriteClosingText(state.document,
                     std::string(closing_head) +
                         ValuesClosingPart(state.line.value_list, texts));
  }
  // Every value was read: the limit reached after the last read cuts
  // nothing short.
  if (limit.Reached()) WriteTrace(state.trace, "SPS " + TimeLimitText(limit));
}

}  // namespace velkaro
