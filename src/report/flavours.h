// The output flavours, one row each: everything a flavour differs in, from
// the program name that selects it to the lines of its document. Adding a
// flavour is adding a row to kFlavourRows (flavours.cc) and, when its
// document collects its one line as the plugin flavour's does, a file with
// that line's rules (as plugin_line.h); a flavour that collects its whole
// document and renders it at the end names its renderer in the row, and its
// rules stand in a file of its own (as metrics_document.h and
// json_document.h).
#ifndef VELKARO_REPORT_FLAVOURS_H_
#define VELKARO_REPORT_FLAVOURS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkaro {

enum class OutputFlavour {
  kPrtg,
  kStatistic,
  kContext,
  kPlugin,
  kOpenMetrics,
  kJson
};

struct DocumentState;  // result_document.h

// Renders the whole document of a flavour that collects it: what the run
// gathered in the document state (collected_document.h), as the text to
// write on standard output.
using DocumentRenderer = std::string (*)(const DocumentState& state);

// The fields a template may name, each as "{field}":
//   name value unit  the texts of a channel
//   key              the channel name as SanitisedChannelName gives it
//   text             the message or closing text, trimmed
//   message          the message as it was given
//   meaning lookup   what a decoded value means; its prtg lookup
//   limits           the limit entries of a decoded value, or the
//                    settings of a process value, each as the flavour's
//                    limit_entry gives it
//   which limit      in a limit entry: which limit or message it is
//                    (LimitMinWarning ... LimitErrorMsg); its number or text
//   ranges           the warning and critical ranges of a decoded or
//                    process value's performance data, as PerformanceRanges
//                    gives them
//   label uom        the channel name as a performance data label and the
//                    unit as PerformanceUnit gives it
//   state            the name of the document's plugin state
//   status           the status text collected so far
//   performance      " | " and the performance data collected so far, or
//                    nothing when there is none
inline constexpr std::string_view kTemplateFields[] = {
    "name",    "value",  "unit",   "key",    "text",       "message",
    "meaning", "lookup", "limits", "which",  "limit",      "ranges",
    "label",   "uom",    "state",  "status", "performance"};

// Whether `lines` is a template: every "{" closed by a "}" and naming one
// of kTemplateFields.
constexpr bool ValidTemplate(std::string_view lines) {
  std::size_t at = 0;
  while ((at = lines.find('{', at)) != std::string_view::npos) {
    const std::size_t end = lines.find('}', at);
    if (end == std::string_view::npos) return false;
    const std::string_view field = lines.substr(at + 1, end - at - 1);
    bool known = false;
    for (const std::string_view name : kTemplateFields) {
      if (name == field) known = true;
    }
    if (!known) return false;
    at = end + 1;
  }
  return true;
}

// The lines of one operation of a document, each ended by "\n" (written as
// the flavour's line end), with fields to fill in. Built only at compile
// time, and only from a ValidTemplate: a template that is none does not
// compile.
class Template {
 public:
  consteval Template(const char* lines) : lines_(lines) {  // NOLINT: implicit
    if (!ValidTemplate(lines_)) throw "not a valid template";
  }
  constexpr std::string_view lines() const { return lines_; }
  constexpr bool empty() const { return lines_.empty(); }

 private:
  std::string_view lines_;
};

// How a flavour writes the texts of its fields.
enum class TextRule {
  kXml,       // as XmlText gives them
  kBytes,     // byte for byte, CR and LF as blanks
  kUtf8Line,  // as Utf8LineText gives them, "|" as "/"
};

// Everything one output flavour differs in.
struct FlavourRow {
  OutputFlavour flavour;

  // The program file name that selects the flavour (see
  // FlavourFromProgramName) and what its usage text says of it alone.
  std::string_view program;
  const char* scan_form;  // the scan form of the command line, or null
  const char* document;   // what the run writes on standard output
  const char* exit_codes;
  // The line end of the document and of every text for a person.
  std::string_view line_end;
  // Whether a run that is no profiler run ends with the closing pause.
  bool closing_pause;
  // The exit code of an orderly end: the document's plugin state, or 0.
  bool exit_code_is_state;
  // The exit code of a run that a conversion or input/output error ended.
  int escaped_exit_code;
  // Whether a request word that is a near miss of Health or Val= ("Helth",
  // "Value=1") ends the run as a conversion error that names the word
  // meant, rather than reading SZL 0 under it as a word without an SZL ID
  // does.
  bool near_miss_ends_run;
  // The exit code of a run whose document standard output could not take:
  // the escaped_error document refused, or no standard output at all.
  int unwritten_exit_code;

  // The lines of each operation of the document (see result_document.h).
  Template document_start;
  Template channel;  // a channel without unit
  Template channel_with_unit;
  // A decoded channel without unit that the flavour can rate: by its lookup
  // (prtg) or by its meaning (the line flavours).
  Template decoded_channel;
  // A decoded channel with unit and limits ({limits} or {ranges}), and one
  // limit or limit message of it, in the order LimitMaxError,
  // LimitMaxWarning, LimitMinWarning, LimitMinError, LimitWarningMsg,
  // LimitErrorMsg for each the channel has.
  Template limited_channel;
  Template limit_entry;
  // A process value: a number, and a switch (a BOOL) with {meaning} "on" or
  // "off". prtg writes the value's settings (unit, decimal mode, lookup,
  // limits) as {limits}, each as a limit_entry.
  Template value_channel;
  Template switch_channel;
  // What a decoded channel rated worse than OK adds to a collected status
  // text, with {text} its meaning, or its value and unit; a flavour that
  // does not collect has none.
  Template rated_status;
  Template error_entry;
  Template closing_text;
  Template document_end;
  Template fatal_error;        // a document by itself
  Template fatal_error_end;    // the end of an open document
  Template trace_file_failed;  // a document by itself
  // A document by itself, or none: a flavour without it says why a run
  // ended early (an escaped error, a profile a run cannot start with) on
  // standard error, one with it in its document alone.
  Template escaped_error;
  // How a host tells one channel from another in the document: the part of
  // a channel's lines that is written from its name alone ({name}, {key} or
  // {label}). Two channels whose names give the same text here are one to
  // the host.
  Template channel_key;
  // The fields from {name} to {message} follow the text rule; a CR or LF
  // in them is written as a blank.
  TextRule text_rule;
  bool rates_by_lookup;        // decoded channels name their lookup
  std::int32_t channel_limit;  // channels written at most; 0 for all
  // The most channels its host takes from one document (a PRTG sensor 50),
  // which no value line's array may pass; 0 for no such limit.
  std::int32_t host_channel_limit;
  // Whether the document collects its one line: channels into the
  // performance data (one blank between two), error entries and closing
  // text into the status text (", " between two), written at the end
  // instead of operation by operation.
  bool collects;
  // Set for a flavour that collects its whole document: every writer then
  // gathers what it is given into the document state, the templates are all
  // empty, and each operation that ends a document (WriteDocumentEnd,
  // WriteFatalError, WriteFatalErrorEnd, WriteTraceFileFailed,
  // WriteEscapedError) writes what this renders, at once.
  DocumentRenderer render_document = nullptr;
};

// The row of `flavour`.
const FlavourRow& FlavourRowOf(OutputFlavour flavour);

// Every row, the prtg flavour's first.
std::span<const FlavourRow> FlavourRows();

}  // namespace velkaro

#endif  // VELKARO_REPORT_FLAVOURS_H_
