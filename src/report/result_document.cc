#include "report/result_document.h"

#include "common/text.h"

namespace velkaro {
namespace {

// How a flavour writes the texts of its fields.
enum class TextRule {
  kXml,     // as XmlText gives them
  kBytes,   // byte for byte, CR and LF as blanks
  kPlugin,  // as Utf8LineText gives them, "|" as "/"
};

// What one output flavour writes for each operation of the document: its
// lines, each ended by "\n" (written as the flavour's line end), with these
// fields filled in:
//   {name} {value} {unit}  the texts of a channel
//   {key}                  the channel name as SanitisedChannelName gives it
//   {text}                 the message or closing text, trimmed
//   {message}              the message as it was given
//   {meaning} {lookup}     what a decoded value means; its prtg lookup
//   {limit} {limit_text}   the warning limit of a decoded value; its reason
//   {label} {uom}          the channel name as a performance data label and
//                          the unit as PerformanceUnit gives it
//   {state}                the name of the document's plugin state
//   {status}               the status text collected so far
//   {performance}          " | " and the performance data collected so far,
//                          or nothing when there is none
// The fields from {name} to {message} follow the flavour's text rule; a CR
// or LF in them is written as a blank. A flavour that collects writes its
// channels into the performance data (one blank between two) and its error
// entries and closing text into the status text (", " between two) instead
// of standard output, and writes its document at the end.
struct Flavour {
  std::string_view document_start;
  std::string_view channel;  // a channel without unit
  std::string_view channel_with_unit;
  // A decoded channel without unit that the flavour can rate: by its lookup
  // (prtg) or by its meaning (the line flavours).
  std::string_view decoded_channel;
  // A decoded channel with unit and warning limit.
  std::string_view limited_channel;
  std::string_view error_entry;
  std::string_view closing_text;
  std::string_view document_end;
  std::string_view fatal_error;        // a document by itself
  std::string_view fatal_error_end;    // the end of an open document
  std::string_view trace_file_failed;  // a document by itself
  std::string_view escaped_error;      // a document by itself, or none
  TextRule text_rule;
  bool rates_by_lookup;  // decoded channels name their lookup, not meaning
  std::int32_t channel_limit;  // channels written at most; 0 for all
  std::string_view line_end;
  bool collects;
};

constexpr Flavour kPrtg = {
    .document_start =
        "\n"
        "<Prtg>\n",
    .channel =
        "\n"
        "<Result><Channel>{name}</Channel>\n"
        "<Value>{value}</Value></Result>\n",
    .channel_with_unit =
        "\n"
        "<Result><Channel>{name}</Channel>\n"
        "<Unit>Custom</Unit>\n"
        "<CustomUnit>{unit}</CustomUnit>\n"
        "<Value>{value}</Value></Result>\n",
    .decoded_channel =
        "\n"
        "<Result><Channel>{name}</Channel>\n"
        "<Value>{value}</Value>\n"
        "<ValueLookup>{lookup}</ValueLookup></Result>\n",
    .limited_channel =
        "\n"
        "<Result><Channel>{name}</Channel>\n"
        "<Unit>Custom</Unit>\n"
        "<CustomUnit>{unit}</CustomUnit>\n"
        "<Value>{value}</Value>\n"
        "<LimitMode>1</LimitMode>\n"
        "<LimitMinWarning>{limit}</LimitMinWarning>\n"
        "<LimitWarningMsg>{limit_text}</LimitWarningMsg></Result>\n",
    .error_entry =
        "<Error>1</Error>\n"
        "<Text>{text}</Text>\n"
        "\n",
    .closing_text =
        "\n"
        "<Text>{text}</Text>\n",
    .document_end =
        "\n"
        "</Prtg>\n"
        "\n",
    .fatal_error =
        "<Prtg>\n"
        "\n"
        "<Error>1</Error>\n"
        "<Text>{text}</Text>\n"
        "\n"
        "</Prtg>\n",
    .fatal_error_end =
        "<Error>1</Error>\n"
        "<Text>{text}</Text>\n"
        "\n"
        "</Prtg>\n",
    .trace_file_failed = "* Trace-File failed...\n",
    .escaped_error = "",
    .text_rule = TextRule::kXml,
    .rates_by_lookup = true,
    .channel_limit = 0,
    .line_end = "\r\n",
    .collects = false,
};

constexpr Flavour kStatistic = {
    .document_start = "",
    .channel =
        "Message.{key}: {name} (#)\n"
        "Statistic.{key}: {value}\n"
        "\n",
    .channel_with_unit =
        "Message.{key}: {name} ({unit})\n"
        "Statistic.{key}: {value}\n"
        "\n",
    .decoded_channel =
        "Message.{key}: {name} (#): {meaning}\n"
        "Statistic.{key}: {value}\n"
        "\n",
    .limited_channel =
        "Message.{key}: {name} ({unit})\n"
        "Statistic.{key}: {value}\n"
        "\n",
    .error_entry = "# Error: {text}\n",
    .closing_text = "# {text}\n",
    .document_end = "\n",
    .fatal_error = "{message}\n",
    .fatal_error_end = "# Error: {text}\n",
    .trace_file_failed = "* Trace-File failed...\n",
    .escaped_error = "",
    .text_rule = TextRule::kBytes,
    .rates_by_lookup = false,
    .channel_limit = 10,
    .line_end = "\r\n",
    .collects = false,
};

constexpr Flavour kContext = {
    .document_start = "",
    .channel = "ConText.{key} {value}, <{name} (#)>\n",
    .channel_with_unit = "ConText.{key} {value}, <{name} ({unit})>\n",
    .decoded_channel = "ConText.{key} {value}, <{name} (#): {meaning}>\n",
    .limited_channel = "ConText.{key} {value}, <{name} ({unit})>\n",
    .error_entry = "# Error: {text}\n",
    .closing_text = "# {text}\n",
    .document_end = "\n",
    .fatal_error = "{message}\n",
    .fatal_error_end = "# Error: {text}\n",
    .trace_file_failed = "* Trace-File failed...\n",
    .escaped_error = "",
    .text_rule = TextRule::kBytes,
    .rates_by_lookup = false,
    .channel_limit = 0,
    .line_end = "\r\n",
    .collects = false,
};

// The status line of a monitoring plugin: state, status text and
// performance data on one line, ended by LF as such hosts expect.
constexpr Flavour kPlugin = {
    .document_start = "",
    .channel = "'{label}'={value}",
    .channel_with_unit = "'{label}'={value}{uom}",
    // A warning limit X is the warning range "X:": below X is a warning.
    .decoded_channel = "'{label}'={value}",
    .limited_channel = "'{label}'={value}{uom};{limit}:",
    .error_entry = "{text}",
    .closing_text = "{text}",
    .document_end = "S7 {state} - {status}{performance}\n",
    .fatal_error = "S7 {state} - {text}\n",
    .fatal_error_end = "S7 {state} - {status}{performance}\n",
    .trace_file_failed = "S7 {state} - Trace-File failed...\n",
    .escaped_error = "S7 {state} - {text}\n",
    .text_rule = TextRule::kPlugin,
    .rates_by_lookup = false,
    .channel_limit = 0,
    .line_end = "\n",
    .collects = true,
};

const Flavour& FlavourOf(const ResultDocument& document) {
  switch (document.state.output_flavour) {
    case OutputFlavour::kStatistic:
      return kStatistic;
    case OutputFlavour::kContext:
      return kContext;
    case OutputFlavour::kPlugin:
      return kPlugin;
    case OutputFlavour::kPrtg:
      break;
  }
  return kPrtg;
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
  std::string_view limit = {};
  std::string_view limit_text = {};
};

// A text as the plugin flavour writes it.
std::string PluginText(std::string_view text) {
  std::string result = Utf8LineText(text);
  for (char& c : result) {
    if (c == '|') c = '/';
  }
  return result;
}

// A channel name as a performance data label, without its quotes.
std::string PerformanceLabel(std::string_view name) {
  std::string label;
  for (const char c : PluginText(name)) {
    if (c == '=') {
      label.push_back('_');
    } else {
      label.push_back(c);
      if (c == '\'') label.push_back('\'');
    }
  }
  return label;
}

void AppendText(std::string& line, std::string_view text, TextRule rule) {
  switch (rule) {
    case TextRule::kXml:
      line.append(XmlText(text));
      return;
    case TextRule::kPlugin:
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
  } else if (field == "limit") {
    AppendText(line, fields.limit, rule);
  } else if (field == "limit_text") {
    AppendText(line, fields.limit_text, rule);
  } else if (field == "label") {
    line.append(PerformanceLabel(fields.name));
  } else if (field == "uom") {
    line.append(PerformanceUnit(fields.unit));
  } else if (field == "state") {
    line.append(PluginStateName(state.plugin_state));
  } else if (field == "status") {
    line.append(state.status_text);
  } else if (field == "performance" && !state.performance_data.empty()) {
    line.append(" | ");
    line.append(state.performance_data);
  }
}

// The lines of one operation with their fields filled in.
std::string Render(const ResultDocument& document, std::string_view lines,
                   const Fields& fields) {
  const Flavour& flavour = FlavourOf(document);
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
                  document.state, flavour.text_rule);
      at = end + 1;
    }
  }
  return text;
}

// Writes the lines of one operation at once and flushes them, so that what a
// run wrote stays written if a later write fails. Writes nothing at all for
// an operation without lines.
void Emit(ResultDocument& document, std::string_view lines,
          const Fields& fields = {}) {
  if (lines.empty()) return;
  document.out.Write(Render(document, lines, fields));
  document.out.Flush();
}

// Adds the rendered lines to `collected`, after `separator` when it holds
// something already.
void Collect(ResultDocument& document, std::string& collected,
             std::string_view separator, std::string_view lines,
             const Fields& fields) {
  std::string text = Render(document, lines, fields);
  if (!collected.empty()) collected.append(separator);
  collected.append(text);
}

constexpr std::string_view kStatusSeparator = ", ";

// The rank of a state, from better to worse.
int Rank(PluginState state) {
  switch (state) {
    case PluginState::kOk:
      return 0;
    case PluginState::kWarning:
      return 1;
    case PluginState::kUnknown:
      return 2;
    case PluginState::kCritical:
      break;
  }
  return 3;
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

void RaisePluginState(DocumentState& state, PluginState seen) {
  if (Rank(seen) > Rank(state.plugin_state)) state.plugin_state = seen;
}

std::string_view PluginStateName(PluginState state) {
  switch (state) {
    case PluginState::kOk:
      return "OK";
    case PluginState::kWarning:
      return "WARNING";
    case PluginState::kCritical:
      return "CRITICAL";
    case PluginState::kUnknown:
      break;
  }
  return "UNKNOWN";
}

std::string_view PerformanceUnit(std::string_view unit) {
  if (unit == "Bytes") return "B";
  for (std::string_view known :
       {"s", "ms", "us", "%", "B", "KB", "MB", "TB", "c"}) {
    if (unit == known) return known;
  }
  return "";
}

void WriteDocumentStart(ResultDocument& document) {
  Emit(document, FlavourOf(document).document_start);
}

void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit) {
  const Flavour& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  const std::string_view lines =
      unit.empty() ? flavour.channel : flavour.channel_with_unit;
  const Fields fields{.name = name, .value = value, .unit = unit};
  if (flavour.collects) {
    Collect(document, document.state.performance_data, " ", lines, fields);
  } else {
    Emit(document, lines, fields);
  }
}

void WriteStatusChannel(ResultDocument& document,
                        const StatusChannel& channel) {
  const Flavour& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  const bool rated = flavour.rates_by_lookup ? !channel.lookup.empty()
                                             : !channel.meaning.empty();
  std::string_view lines;
  if (channel.warning_below && !channel.unit.empty()) {
    lines = flavour.limited_channel;
  } else if (rated && channel.unit.empty()) {
    lines = flavour.decoded_channel;
  } else {
    lines = channel.unit.empty() ? flavour.channel : flavour.channel_with_unit;
  }
  const std::string value = IntToText(channel.value);
  const std::string limit =
      channel.warning_below ? IntToText(*channel.warning_below) : "";
  const Fields fields{.name = channel.name,
                      .value = value,
                      .unit = channel.unit,
                      .meaning = channel.meaning,
                      .lookup = channel.lookup,
                      .limit = limit,
                      .limit_text = channel.warning_text};
  if (channel.state != ChannelState::kOk) {
    RaisePluginState(document.state, channel.state == ChannelState::kError
                                         ? PluginState::kCritical
                                         : PluginState::kWarning);
  }
  if (!flavour.collects) {
    Emit(document, lines, fields);
    return;
  }
  Collect(document, document.state.performance_data, " ", lines, fields);
  // The status line says what made the state worse than OK.
  if (channel.state != ChannelState::kOk) {
    const std::string said =
        channel.meaning.empty() ? value + " " + channel.unit : channel.meaning;
    Collect(document, document.state.status_text, kStatusSeparator,
            "{name}: {text}", {.name = channel.name, .text = said});
  }
}

void WriteErrorEntry(ResultDocument& document, std::string_view message) {
  document.state.error_reported = true;
  RaisePluginState(document.state, PluginState::kCritical);
  const Flavour& flavour = FlavourOf(document);
  const std::string text = Trim(message);
  if (flavour.collects) {
    Collect(document, document.state.status_text, kStatusSeparator,
            flavour.error_entry, {.text = text});
  } else {
    Emit(document, flavour.error_entry, {.text = text});
  }
}

void WriteClosingText(ResultDocument& document, std::string_view text) {
  const Flavour& flavour = FlavourOf(document);
  const std::string trimmed = Trim(text);
  if (flavour.collects) {
    Collect(document, document.state.status_text, kStatusSeparator,
            flavour.closing_text, {.text = trimmed});
  } else {
    Emit(document, flavour.closing_text, {.text = trimmed});
  }
}

void WriteDocumentEnd(ResultDocument& document) {
  const Flavour& flavour = FlavourOf(document);
  if (flavour.collects && document.state.status_text.empty()) {
    RaisePluginState(document.state, PluginState::kUnknown);
    document.state.status_text = "no result";
  }
  Emit(document, flavour.document_end);
}

void WriteFatalError(ResultDocument& document, std::string_view message) {
  RaisePluginState(document.state, PluginState::kCritical);
  const std::string text = Trim(message);
  Emit(document, FlavourOf(document).fatal_error,
       {.text = text, .message = message});
}

void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message) {
  document.state.error_reported = true;
  RaisePluginState(document.state, PluginState::kCritical);
  WriteTrace(trace, "SPS " + std::string(message));
  const Flavour& flavour = FlavourOf(document);
  const std::string text = Trim(message);
  if (flavour.collects) {
    Collect(document, document.state.status_text, kStatusSeparator,
            flavour.error_entry, {.text = text});
  }
  Emit(document, flavour.fatal_error_end, {.text = text});
}

void WriteTraceFileFailed(ResultDocument& document) {
  RaisePluginState(document.state, PluginState::kUnknown);
  Emit(document, FlavourOf(document).trace_file_failed);
}

bool WriteEscapedError(ResultDocument& document, std::string_view message) {
  const Flavour& flavour = FlavourOf(document);
  RaisePluginState(document.state, PluginState::kUnknown);
  if (flavour.escaped_error.empty()) return false;
  const std::string text = Trim(message);
  Emit(document, flavour.escaped_error, {.text = text});
  return true;
}

}  // namespace velkaro
