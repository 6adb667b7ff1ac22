#include "report/result_document.h"

#include <initializer_list>

#include "common/text.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

constexpr std::int32_t kStatisticChannelLimit = 10;

bool IsPrtg(const ResultDocument& document) {
  return document.state.output_flavour == OutputFlavour::kPrtg;
}

// Writes the lines of one operation at once and flushes them, so that what a
// run wrote stays written if a later write fails. A CR or LF inside a line
// comes from a text in it and is written as a blank: a text never starts a
// line of its own.
void Emit(ResultDocument& document,
          std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    AppendOneLine(text, line);
    text.append("\r\n");
  }
  document.out.Write(text);
  document.out.Flush();
}

std::string ElementText(std::string_view tag, std::string_view text) {
  return "<" + std::string(tag) + ">" + XmlText(text) + "</" +
         std::string(tag) + ">";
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
  if (IsPrtg(document)) Emit(document, {"", "<Prtg>"});
}

void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit) {
  DocumentState& state = document.state;
  ++state.channel_counter;
  const std::string key = SanitisedChannelName(name);
  const std::string shown_unit = unit.empty() ? "#" : std::string(unit);
  switch (state.output_flavour) {
    case OutputFlavour::kPrtg: {
      const std::string channel =
          "<Result><Channel>" + XmlText(name) + "</Channel>";
      const std::string value_line =
          "<Value>" + XmlText(value) + "</Value></Result>";
      if (unit.empty()) {
        Emit(document, {"", channel, value_line});
      } else {
        Emit(document, {"", channel, "<Unit>Custom</Unit>",
                        ElementText("CustomUnit", unit), value_line});
      }
      return;
    }
    case OutputFlavour::kStatistic:
      if (state.channel_counter > kStatisticChannelLimit) return;
      Emit(document, {"Message." + key + ": " + std::string(name) + " (" +
                          shown_unit + ")",
                      "Statistic." + key + ": " + std::string(value), ""});
      return;
    case OutputFlavour::kContext:
      Emit(document, {"ConText." + key + " " + std::string(value) + ", <" +
                      std::string(name) + " (" + shown_unit + ")>"});
      return;
  }
}

void WriteErrorEntry(ResultDocument& document, std::string_view message) {
  document.state.error_reported = true;
  const std::string text = Trim(message);
  if (IsPrtg(document)) {
    Emit(document, {"<Error>1</Error>", ElementText("Text", text), ""});
  } else {
    Emit(document, {"# Error: " + text});
  }
}

void WriteClosingText(ResultDocument& document, std::string_view text) {
  const std::string trimmed = Trim(text);
  if (IsPrtg(document)) {
    Emit(document, {"", ElementText("Text", trimmed)});
  } else {
    Emit(document, {"# " + trimmed});
  }
}

void WriteDocumentEnd(ResultDocument& document) {
  if (IsPrtg(document)) {
    Emit(document, {"", "</Prtg>", ""});
  } else {
    Emit(document, {""});
  }
}

void WriteFatalError(ResultDocument& document, std::string_view message) {
  if (IsPrtg(document)) {
    Emit(document, {"<Prtg>", "", "<Error>1</Error>",
                    ElementText("Text", Trim(message)), "", "</Prtg>"});
  } else {
    Emit(document, {message});
  }
}

void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message) {
  document.state.error_reported = true;
  WriteTrace(trace, "SPS " + std::string(message));
  const std::string text = Trim(message);
  if (IsPrtg(document)) {
    Emit(document,
         {"<Error>1</Error>", ElementText("Text", text), "", "</Prtg>"});
  } else {
    Emit(document, {"# Error: " + text});
  }
}

}  // namespace velkaro
