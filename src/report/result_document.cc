#include "report/result_document.h"

#include <initializer_list>

#include "common/text.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

constexpr std::int32_t kStatisticChannelLimit = 10;

bool IsPrtg(const RunState& state) {
  return state.output_flavour == OutputFlavour::kPrtg;
}

// Writes the lines of one operation at once and flushes them, so that what a
// run wrote stays written if a later write fails. A CR or LF inside a line
// comes from a text in it and is written as a blank: a text never starts a
// line of its own.
void Emit(Outputs& outputs, std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    AppendOneLine(text, line);
    text.append("\r\n");
  }
  outputs.document.Write(text);
  outputs.document.Flush();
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

void WriteDocumentStart(const RunState& state, Outputs& outputs) {
  if (IsPrtg(state)) Emit(outputs, {"", "<Prtg>"});
}

void WriteChannel(RunState& state, Outputs& outputs, std::string_view name,
                  std::string_view value, std::string_view unit) {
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
        Emit(outputs, {"", channel, value_line});
      } else {
        Emit(outputs, {"", channel, "<Unit>Custom</Unit>",
                       ElementText("CustomUnit", unit), value_line});
      }
      return;
    }
    case OutputFlavour::kStatistic:
      if (state.channel_counter > kStatisticChannelLimit) return;
      Emit(outputs, {"Message." + key + ": " + std::string(name) + " (" +
                         shown_unit + ")",
                     "Statistic." + key + ": " + std::string(value), ""});
      return;
    case OutputFlavour::kContext:
      Emit(outputs, {"ConText." + key + " " + std::string(value) + ", <" +
                     std::string(name) + " (" + shown_unit + ")>"});
      return;
  }
}

void WriteErrorEntry(RunState& state, Outputs& outputs,
                     std::string_view message) {
  state.error_reported = true;
  const std::string text = Trim(message);
  if (IsPrtg(state)) {
    Emit(outputs, {"<Error>1</Error>", ElementText("Text", text), ""});
  } else {
    Emit(outputs, {"# Error: " + text});
  }
}

void WriteClosingText(const RunState& state, Outputs& outputs,
                      std::string_view text) {
  const std::string trimmed = Trim(text);
  if (IsPrtg(state)) {
    Emit(outputs, {"", ElementText("Text", trimmed)});
  } else {
    Emit(outputs, {"# " + trimmed});
  }
}

void WriteDocumentEnd(const RunState& state, Outputs& outputs) {
  if (IsPrtg(state)) {
    Emit(outputs, {"", "</Prtg>", ""});
  } else {
    Emit(outputs, {""});
  }
}

void WriteFatalError(const RunState& state, Outputs& outputs,
                     std::string_view message) {
  if (IsPrtg(state)) {
    Emit(outputs, {"<Prtg>", "", "<Error>1</Error>",
                   ElementText("Text", Trim(message)), "", "</Prtg>"});
  } else {
    Emit(outputs, {message});
  }
}

void WriteFatalErrorEnd(RunState& state, Outputs& outputs,
                        std::string_view message) {
  state.error_reported = true;
  WriteTrace(state, outputs, "SPS " + std::string(message));
  const std::string text = Trim(message);
  if (IsPrtg(state)) {
    Emit(outputs,
         {"<Error>1</Error>", ElementText("Text", text), "", "</Prtg>"});
  } else {
    Emit(outputs, {"# Error: " + text});
  }
}

}  // namespace velkaro
