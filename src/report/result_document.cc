#include "report/result_document.h"

#include "common/text.h"

namespace velkaro {
namespace {

// What one output flavour writes for each operation of the document: its
// lines, each ended by "\n" (written as CR LF), with these fields filled in:
//   {name} {value} {unit}  the texts of a channel
//   {key}                  the channel name as SanitisedChannelName gives it
//   {text}                 the message or closing text, trimmed
//   {message}              the message as it was given
//   {meaning} {lookup}     what a decoded value means; its prtg lookup
//   {limit} {limit_text}   the warning limit of a decoded value; its reason
// The prtg flavour writes a field as XmlText gives it, the line flavours
// byte for byte; a CR or LF in a field is written as a blank.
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
  std::string_view fatal_error;      // a document by itself
  std::string_view fatal_error_end;  // the end of an open document
  bool xml_text;
  bool rates_by_lookup;  // decoded channels name their lookup, not meaning
  std::int32_t channel_limit;  // channels written at most; 0 for all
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
    .xml_text = true,
    .rates_by_lookup = true,
    .channel_limit = 0,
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
    .xml_text = false,
    .rates_by_lookup = false,
    .channel_limit = 10,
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
    .xml_text = false,
    .rates_by_lookup = false,
    .channel_limit = 0,
};

const Flavour& FlavourOf(const ResultDocument& document) {
  switch (document.state.output_flavour) {
    case OutputFlavour::kStatistic:
      return kStatistic;
    case OutputFlavour::kContext:
      return kContext;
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

void AppendField(std::string& line, std::string_view field,
                 const Fields& fields, bool xml_text) {
  std::string key;
  std::string_view shown;
  if (field == "name") {
    shown = fields.name;
  } else if (field == "value") {
    shown = fields.value;
  } else if (field == "unit") {
    shown = fields.unit;
  } else if (field == "key") {
    key = SanitisedChannelName(fields.name);
    shown = key;
  } else if (field == "text") {
    shown = fields.text;
  } else if (field == "meaning") {
    shown = fields.meaning;
  } else if (field == "lookup") {
    shown = fields.lookup;
  } else if (field == "limit") {
    shown = fields.limit;
  } else if (field == "limit_text") {
    shown = fields.limit_text;
  } else {
    shown = fields.message;
  }
  if (xml_text) {
    line.append(XmlText(shown));
  } else {
    AppendOneLine(line, shown);
  }
}

// Writes the lines of one operation at once and flushes them, so that what a
// run wrote stays written if a later write fails. Writes nothing at all for
// an operation without lines.
void Emit(ResultDocument& document, std::string_view lines,
          const Fields& fields = {}) {
  if (lines.empty()) return;
  const bool xml_text = FlavourOf(document).xml_text;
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
      text.append("\r\n");
      at = special + 1;
    } else {
      const std::size_t end = lines.find('}', special);
      AppendField(text, lines.substr(special + 1, end - special - 1), fields,
                  xml_text);
      at = end + 1;
    }
  }
  document.out.Write(text);
  document.out.Flush();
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

void WriteDocumentStart(ResultDocument& document) {
  Emit(document, FlavourOf(document).document_start);
}

void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit) {
  const Flavour& flavour = FlavourOf(document);
  const std::int32_t number = ++document.state.channel_counter;
  if (flavour.channel_limit > 0 && number > flavour.channel_limit) return;
  Emit(document, unit.empty() ? flavour.channel : flavour.channel_with_unit,
       {.name = name, .value = value, .unit = unit});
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
  Emit(document, lines,
       {.name = channel.name,
        .value = value,
        .unit = channel.unit,
        .meaning = channel.meaning,
        .lookup = channel.lookup,
        .limit = limit,
        .limit_text = channel.warning_text});
}

void WriteErrorEntry(ResultDocument& document, std::string_view message) {
  document.state.error_reported = true;
  const std::string text = Trim(message);
  Emit(document, FlavourOf(document).error_entry, {.text = text});
}

void WriteClosingText(ResultDocument& document, std::string_view text) {
  const std::string trimmed = Trim(text);
  Emit(document, FlavourOf(document).closing_text, {.text = trimmed});
}

void WriteDocumentEnd(ResultDocument& document) {
  Emit(document, FlavourOf(document).document_end);
}

void WriteFatalError(ResultDocument& document, std::string_view message) {
  const std::string text = Trim(message);
  Emit(document, FlavourOf(document).fatal_error,
       {.text = text, .message = message});
}

void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message) {
  document.state.error_reported = true;
  WriteTrace(trace, "SPS " + std::string(message));
  const std::string text = Trim(message);
  Emit(document, FlavourOf(document).fatal_error_end, {.text = text});
}

}  // namespace velkaro
