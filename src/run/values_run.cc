#include "run/values_run.h"

#include <cmath>
#include <stdexcept>

#include "common/text.h"
#include "common/trace_log.h"
#include "plc/value_decode.h"
#include "plc/value_read.h"
#include "report/result_document.h"
#include "run/call_report.h"

namespace velkaro {
namespace {

bool TimeType(ValueType type) {
  return type == ValueType::kS5Time || type == ValueType::kTime ||
         type == ValueType::kTimer;
}

// How a value is named where it could not be written: "Value 5 - DB10.DBD0
// Tank temperature".
std::string ValueLabel(const ValueDefinition& definition) {
  return "Value " + IntToText(definition.number) + " - " +
         definition.address_text + " " + definition.name;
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
  selected.reserve(selection.numbers.size());
  for (const std::int32_t number : selection.numbers) {
    const ValueDefinition* definition =
        number > 0 && number < 1000
            ? by_number[static_cast<std::size_t>(number)]
            : nullptr;
    if (definition == nullptr) {
      throw std::invalid_argument(word + ": value " + IntToText(number) +
                                  " is not defined in " +
                                  std::string(profile_name));
    }
    selected.push_back(*definition);
  }
  return selected;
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
  channel.unit = definition.unit;
  if (channel.unit.empty() && !definition.scaled && TimeType(definition.type)) {
    channel.unit = "ms";
  }
  channel.switch_value =
      definition.type == ValueType::kBool && !definition.scaled;
  channel.limits = definition.limits;
  RateByLimits(channel);
  return channel;
}

std::string ValuesClosingText(std::string_view profile_description,
                              std::string_view list,
                              const std::vector<std::string>& texts) {
  std::string text = "(SPS) " + std::string(profile_description) + ": Values " +
                     std::string(list);
  for (const std::string& value : texts) text += " / " + value;
  return text;
}

void MeasureValues(RunState& state, TS7Client& client, const TimeLimit& limit,
                   std::span<const ValueDefinition> values) {
  const std::int32_t pdu_length = client.PduNegotiated();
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
      if (problems.empty() || problems.back() != reading.call.error_entry) {
        problems.push_back(reading.call.error_entry);
      }
      continue;
    }
    const DecodedValue decoded = DecodeValue(definition, reading.bytes);
    const bool traced = state.trace.file != nullptr;
    if (traced) TraceValue(state.trace, definition, reading.bytes, decoded);
    if (!decoded.problem.empty()) {
      problems.push_back(ValueLabel(definition) + ": " + decoded.problem);
    } else if (!decoded.number) {
      texts.push_back(definition.name + ": " + decoded.text);
      text_values.push_back({definition.name, decoded.text});
    } else if (!std::isfinite(*decoded.number)) {
      problems.push_back(ValueLabel(definition) + ": the controller holds " +
                         DecimalText(*decoded.number) + ", which is no number");
    } else {
      const ValueChannel channel =
          MakeValueChannel(definition, *decoded.number);
      if (!std::isfinite(channel.value)) {
        problems.push_back(ValueLabel(definition) + ": scaled, it is " +
                           channel.value_text + ", which is no number");
        continue;
      }
      if (traced) {
        WriteTrace(state.trace, "SPS " + ValueLabel(definition) + " = " +
                                    channel.value_text +
                                    (channel.unit.empty() ? "" : " ") +
                                    channel.unit);
      }
      WriteValueChannel(state.document, channel);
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
    WriteClosingText(state.document,
                     ValuesClosingText(state.profile.profile_description,
                                       state.line.value_list, texts),
                     {.texts = std::move(text_values)});
  }
  // Every value was read: the limit reached after the last read cuts
  // nothing short.
  if (limit.Reached()) WriteTrace(state.trace, "SPS " + TimeLimitText(limit));
}

}  // namespace velkaro
