#include "report/result_document.h"

#include "common/text.h"

namespace velkaro {
namespace {

const FlavourRow& FlavourOf(const ResultDocument& document) {
  return FlavourRowOf(document.state.output_flavour);
}

// The texts an operation fills into its lines.
struct Fields {
  std::string_view name = {};
  std::string_view value = {};
  std::string_view unit = {};
  std::string_view text = {};
  std::string_view message = {};
  std::string_view meaning = {};
  std::string_view lookup = {};
  std::string_view limits = {};  // rendered limit entries, written as they are
  std::string_view which = {};
  std::string_view limit = {};
  std::string_view ranges = {};
};

void AppendText(std::string& line, std::string_view text, TextRule rule) {
  switch (rule) {
    case TextRule::kXml:
      line.append(XmlText(text));
      return;
    case TextRule::kUtf8Line:
      line.append(PluginText(text));
      return;
    case TextRule::kBytes:
      break;
  }
  AppendOneLine(line, text);
}

void AppendField(std::string& line, std::string_view field,
                 const Fields& fields, const DocumentState& state,
                 TextRule rule) {
  if (field == "name") {
    AppendText(line, fields.name, rule);
  } else if (field == "value") {
    AppendText(line, fields.value, rule);
  } else if (field == "unit") {
    AppendText(line, fields.unit, rule);
  } else if (field == "key") {
    AppendText(line, SanitisedChannelName(fields.name), rule);
  } else if (field == "text") {
    AppendText(line, fields.text, rule);
  } else if (field == "message") {
    AppendText(line, fields.message, rule);
  } else if (field == "meaning") {
    AppendText(line, fields.meaning, rule);
  } else if (field == "lookup") {
    AppendText(line, fields.lookup, rule);
  } else if (field == "limits") {
    line.append(fields.limits);
  } else if (field == "which") {
    AppendText(line, fields.which, rule);
  } else if (field == "limit") {
    AppendText(line, fields.limit, rule);
  } else if (field == "ranges") {
    line.append(fields.ranges);
  } else if (field == "label") {
    line.append(PerformanceLabel(fields.name));
  } else if (field == "uom") {
    line.append(PerformanceUnit(fields.unit));
  } else if (field == "state") {
    line.append(PluginStateName(state.plugin_state));
  } else if (field == "status") {
    line.append(state.collected.status_text);
  } else if (field == "performance" &&
             !state.collected.performance_data.empty()) {
    line.append(" | ");
    line.append(state.collected.performance_data);
  }
}

// The lines of one operation with their fields filled in. A Template closes
// every "{" and names only known fields.
std::string Render(const FlavourRow& flavour, const DocumentState& state,
                   const Template& lines_of, const Fields& fields) {
  const std::string_view lines = lines_of.lines();
  std::string text;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t special = at;
    while (special < lines.size() && lines[special] != '{' &&
           lines[special] != '\n') {
      ++special;
    }
    text.append(lines.substr(at, special - at));
    if (special == lines.size()) break;
    if (lines[special] == '\n') {
      text.append(flavour.line_end);
      at = special + 1;
    } else {
      const std::size_t end = lines.find('}', special);
      AppendField(text, lines.substr(special + 1, end - special - 1), fields,
                  state, flavour.text_rule);
      at = end + 1;
    }
  }
  return text;
}

std::string Render(const ResultDocument& document, const Template& lines_of,
                   const Fields& fields) {
  return Render(FlavourOf(document), document.state, lines_of, fields);
}

// Writes the lines of one operation at once and flushes them, so that what a
// run wrote stays written if a later write fails. Writes nothing at all for
// an operation without lines.
void Emit(ResultDocument& document, const Template& lines,
          const Fields& fields = {}) {
  if (lines.empty()) return;
  document.out.Write(Render(document, lines, fields));
  document.out.Flush();
}

// The parts of a collected line.
enum class Part { kPerformance, kStatus };

// In a flavour that collects its line, adds the rendered lines to `part`
// (after " " in the performance data, ", " in the status text, when it holds
// something already); in any other flavour does nothing.
void Gather(ResultDocument& document, Part part, const Template& lines,
            const Fields& fields) {
  if (!FlavourOf(document).collects) return;
  CollectedLine& line = document.state.collected;
  std::string& collected =
      part == Part::kPerformance ? line.performance_data : line.status_text;
  std::string text = Render(document, lines, fields);
  if (!collected.empty()) {
    collected.append(part == Part::kPerformance ? " " : ", ");
  }
  collected.append(text);
}

// Gathers the lines into `part` in a flavour that collects its line, and
// writes them at once in any other.
void Put(ResultDocument& document, Part part, const Template& lines,
         const Fields& fields) {
  if (FlavourOf(document).collects) {
    Gather(document, part, lines, fields);
  } else {
    Emit(document, lines, fields);
  }
}

// The limit entries of `channel` in the flavour's form, in the order the
// row gives.
std::string LimitEntries(const ResultDocument& document,
                         const StatusChannel& channel) {
  const Template& entry = FlavourOf(document).limit_entry;
  if (entry.empty()) return "";
  std::string entries;
  const auto add = [&](std::string_view which, std::string_view limit) {
    entries.append(Render(document, entry, {.which = which, .limit = limit}));
  };
  const auto add_number = [&](std::string_view which,
                              std::optional<std::int64_t> limit) {
    if (limit) add(which, IntToText(*limit));
  };
  add_number("LimitMaxError", channel.error_above);
  add_number("LimitMaxWarning", channel.warning_above);
  add_number("LimitMinWarning", channel.warning_below);
  add_number("LimitMinError", channel.error_below);
  const bool warns = channel.warning_below || channel.warning_above;
  const bool errs = channel.error_below || channel.error_above;
  if (warns && !channel.warning_text.empty()) {
    add("LimitWarningMsg", channel.warning_text);
  }
  if (errs && !channel.error_text.empty()) {
    add("LimitErrorMsg", channel.error_text);
  }
  return entries;
}

// The settings of a process value in the flavour's form, in the order
// unit, number format, lookup, limits.
std::string ValueSettings(const ResultDocument& document,
                          const ValueChannel& channel) {
  const Template& entry = FlavourOf(document).limit_entry;
  if (entry.empty()) return "";
  std::string entries;
  const auto add = [&](std::string_view which, std::string_view setting) {
    entries.append(Render(document, entry, {.which = which, .limit = setting}));
  };
  if (!channel.unit.empty()) {
    add("Unit", "Custom");
    add("CustomUnit", channel.unit);
  }
  if (channel.fraction) {
    add("Float", "1");
    add("DecimalMode", channel.decimals_fixed ? "All" : "Auto");
  }
  if (channel.switch_value) add("ValueLookup", kSwitchLookup);
  const ValueLimits& limits = channel.limits;
  if (limits.Any()) add("LimitMode", "1");
  const auto add_number = [&](std::string_view which,
                              std::optional<double> limit) {
    if (limit) add(which, DecimalText(*limit));
  };
  add_number("LimitMaxError", limits.error_above);
  add_number("LimitMaxWarning", limits.warning_above);
  add_number("LimitMinWarning", limits.warning_below);
  add_number("LimitMinError", limits.error_below);
  return entries;
}

// Raises the document's state to `seen` as RaisePluginState does and, when
// that made it worse, keeps why: `source` and `text`.
void Raise(DocumentState& state, PluginState seen, StateSource source,
           std::string_view text) {
  if (WorseState(state.plugin_state, seen) == state.plugin_state) return;
  state.plugin_state = seen;
  state.document.cause = {source, std::string(text)};
}

// Raises the document's state to what a channel rated `state` gives, and
// in a flavour that collects its line says why in the status text: `name`
// and `said`.
void RateChannel(ResultDocument& document, ChannelState state,
                 std::string_view name, std::string_view said) {
  if (state == ChannelState::kOk) return;
  Raise(document.state,
        state == ChannelState::kError ? PluginState::kCritical
                                      : PluginState::kWarning,
        StateSource::kChannel, name);
  Gather(document, Part::kStatus, FlavourOf(document).rated_status,
         {.name = name, .text = said});
}

// In a flavour that collects its whole document, writes what its renderer
// makes of what was gathered, and flushes it; in any other does nothing.
void EmitRendered(ResultDocument& document) {
  const DocumentRenderer render = FlavourOf(document).render_document;
  if (render == nullptr) return;
  document.out.Write(render(document.state));
  document.out.Flush();
}

std::optional<double> AsNumber(std::optional<std::int64_t> limit) {
  if (!limit) return std::nullopt;
  return static_cast<double>(*limit);
}

}  // namespace

std::string SanitisedChannelName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    for (char special : std::string_view(" /\\[]*():")) {
      if (c == special) c = '_';
    }
  }
  return result;
}

std::string ChannelKey(OutputFlavour flavour, std::string_view name) {
  const FlavourRow& row = FlavourRowOf(flavour);
  return Render(row, DocumentState{.output_flavour = flavour}, row.channel_key,
                {.name = name});
}

std::optional<std::string> ChannelWrittenAs(const ResultDocument& document,
                                            std::string_view name) {
  const OutputFlavour flavour = document.state.output_flavour;
  const std::string key = ChannelKey(flavour, name);
  for (const CollectedChannel& channel : document.state.document.channels) {
    if (ChannelKey(flavour, channel.name) == key) return channel.name;
  }
  return std::nullopt;
}

void RaisePluginState(DocumentState& state, PluginState seen) {
  state.plugin_state = WorseState(state.plugin_state, seen);
}

void WriteDocumentStart(ResultDocument& document) {
  Emit(document, FlavourOf(document).document_start);
}

void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit) {
  const FlavourRow& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  document.state.document.channels.push_back({.kind = ChannelKind::kPlain,
                                              .name = std::string(name),
                                              .value_text = std::string(value),
                                              .unit = std::string(unit)});
  Put(document, Part::kPerformance,
      unit.empty() ? flavour.channel : flavour.channel_with_unit,
      {.name = name, .value = value, .unit = unit});
}

void WriteStatusChannel(ResultDocument& document,
                        const StatusChannel& channel) {
  const FlavourRow& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  const bool rated = flavour.rates_by_lookup ? !channel.lookup.empty()
                                             : !channel.meaning.empty();
  const Template* lines = nullptr;
  // A count with limits is written with the unit "#", as the line flavours
  // name a channel without unit.
  std::string_view unit = channel.unit;
  std::string limits;
  std::string ranges;
  if (channel.HasLimits()) {
    lines = &flavour.limited_channel;
    if (unit.empty()) unit = "#";
    limits = LimitEntries(document, channel);
    ranges = PerformanceRanges(channel);
  } else if (rated && unit.empty()) {
    lines = &flavour.decoded_channel;
  } else {
    lines = unit.empty() ? &flavour.channel : &flavour.channel_with_unit;
  }
  const std::string value = IntToText(channel.value);
  const Fields fields{.name = channel.name,
                      .value = value,
                      .unit = unit,
                      .meaning = channel.meaning,
                      .lookup = channel.lookup,
                      .limits = limits,
                      .ranges = ranges};
  document.state.document.channels.push_back(
      {.kind = ChannelKind::kDecoded,
       .name = channel.name,
       .value_text = value,
       .unit = channel.unit,
       .meaning = channel.meaning,
       .lookup = std::string(channel.lookup),
       .state = channel.state,
       .warning_below = AsNumber(channel.warning_below),
       .warning_above = AsNumber(channel.warning_above),
       .error_below = AsNumber(channel.error_below),
       .error_above = AsNumber(channel.error_above),
       .warning_text = std::string(channel.warning_text),
       .error_text = std::string(channel.error_text)});
  Put(document, Part::kPerformance, *lines, fields);
  // A collected status text says what made the state worse than OK.
  std::string said = channel.meaning;
  if (said.empty()) {
    said = channel.unit.empty() ? value : value + " " + channel.unit;
  }
  RateChannel(document, channel.state, channel.name, said);
}

void WriteValueChannel(ResultDocument& document, const ValueChannel& channel) {
  const FlavourRow& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  const std::string_view meaning =
      !channel.switch_value ? "" : (channel.value != 0 ? "on" : "off");
  const std::string settings = ValueSettings(document, channel);
  const std::string ranges = PerformanceRanges(channel.limits);
  const Fields fields{.name = channel.name,
                      .value = channel.value_text,
                      .unit = channel.unit.empty()
                                  ? std::string_view("#")
                                  : std::string_view(channel.unit),
                      .meaning = meaning,
                      .limits = settings,
                      .ranges = ranges};
  document.state.document.channels.push_back(
      {.kind = ChannelKind::kValue,
       .name = channel.name,
       .value_text = channel.value_text,
       .unit = channel.unit,
       .meaning = std::string(meaning),
       .lookup = channel.switch_value ? std::string(kSwitchLookup) : "",
       .fraction = channel.fraction,
       .state = channel.state,
       .warning_below = channel.limits.warning_below,
       .warning_above = channel.limits.warning_above,
       .error_below = channel.limits.error_below,
       .error_above = channel.limits.error_above});
  Put(document, Part::kPerformance,
      channel.switch_value ? flavour.switch_channel : flavour.value_channel,
      fields);
  std::string said =
      channel.switch_value ? std::string(meaning) : channel.value_text;
  if (!channel.switch_value && !channel.unit.empty()) {
    said += " " + channel.unit;
  }
  RateChannel(document, channel.state, channel.name, said);
}

void WriteErrorEntry(ResultDocument& document, std::string_view message) {
  document.state.error_reported = true;
  const std::string text = Trim(message);
  Raise(document.state, PluginState::kCritical, StateSource::kError, text);
  document.state.document.errors.push_back(text);
  Put(document, Part::kStatus, FlavourOf(document).error_entry, {.text = text});
}

void WriteClosingText(ResultDocument& document, std::string_view text) {
  const std::string trimmed = Trim(text);
  document.state.document.closing_text = trimmed;
  Put(document, Part::kStatus, FlavourOf(document).closing_text,
      {.text = trimmed});
}

void WriteDocumentEnd(ResultDocument& document) {
  const FlavourRow& flavour = FlavourOf(document);
  if (flavour.collects && document.state.collected.status_text.empty()) {
    Raise(document.state, PluginState::kUnknown, StateSource::kNoResult, "");
    document.state.collected.status_text = "no result";
  }
  // The same for a flavour that renders its document: nothing said, nothing
  // known.
  const CollectedDocument& collected = document.state.document;
  if (flavour.render_document != nullptr && collected.errors.empty() &&
      !collected.closing_text) {
    Raise(document.state, PluginState::kUnknown, StateSource::kNoResult, "");
  }
  Emit(document, flavour.document_end);
  EmitRendered(document);
}

void WriteFatalError(ResultDocument& document, std::string_view message) {
  const std::string text = Trim(message);
  Raise(document.state, PluginState::kCritical, StateSource::kError, text);
  document.state.document.errors.push_back(text);
  Emit(document, FlavourOf(document).fatal_error,
       {.text = text, .message = message});
  EmitRendered(document);
}

bool WriteFatalErrorSaying(ResultDocument& document, std::string_view message,
                           std::string_view why) {
  const FlavourRow& flavour = FlavourOf(document);
  if (flavour.escaped_error.empty() && flavour.render_document == nullptr) {
    WriteFatalError(document, message);
    return false;
  }
  WriteFatalError(document, std::string(message) + " - " + std::string(why));
  return true;
}

void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message) {
  document.state.error_reported = true;
  const std::string text = Trim(message);
  Raise(document.state, PluginState::kCritical, StateSource::kError, text);
  WriteTrace(trace, "SPS " + std::string(message));
  const FlavourRow& flavour = FlavourOf(document);
  document.state.document.errors.push_back(text);
  Gather(document, Part::kStatus, flavour.error_entry, {.text = text});
  Emit(document, flavour.fatal_error_end, {.text = text});
  EmitRendered(document);
}

// The error entry of a run whose trace file could not be created.
constexpr std::string_view kTraceFileFailedText = "Trace-File failed...";

void WriteTraceFileFailed(ResultDocument& document) {
  Raise(document.state, PluginState::kUnknown, StateSource::kError,
        kTraceFileFailedText);
  document.state.document.errors.emplace_back(kTraceFileFailedText);
  Emit(document, FlavourOf(document).trace_file_failed);
  EmitRendered(document);
}

bool WriteEscapedError(ResultDocument& document, std::string_view message) {
  const FlavourRow& flavour = FlavourOf(document);
  const std::string text = Trim(message);
  Raise(document.state, PluginState::kUnknown, StateSource::kError, text);
  if (flavour.escaped_error.empty() && flavour.render_document == nullptr) {
    return false;
  }
  document.state.document.errors.push_back(text);
  Emit(document, flavour.escaped_error, {.text = text});
  EmitRendered(document);
  return true;
}

void NoteHealthIdentity(ResultDocument& document,
                        std::vector<IdentityText> identity,
                        std::vector<std::string> not_offered) {
  document.state.document.identity = std::move(identity);
  document.state.document.not_offered = std::move(not_offered);
}

void NoteValueTexts(ResultDocument& document, std::vector<ValueText> texts) {
  document.state.document.texts = std::move(texts);
}

}  // namespace velkaro
