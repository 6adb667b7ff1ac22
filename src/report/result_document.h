// The result document on standard output, in the run's output flavour:
// prtg (EXE/XML sensor result), statistic ("Message."/"Statistic." pairs, at
// most ten channels), context ("ConText." lines) or plugin (the one status
// line of a monitoring plugin). Every operation of the first three writes
// complete CR LF lines and flushes them; a failing write throws
// std::system_error. The prtg flavour writes every text as XmlText gives it,
// so the document is well-formed XML in pure ASCII whatever bytes the texts
// hold. The line flavours write the bytes of a text unchanged except CR and
// LF, which become blanks: no text can start a line of its own.
//
// The plugin flavour collects the channels (as performance data) and the
// error or closing text (as status text) in the document state and writes
// its one line (plugin_line.h), ended by LF alone, when the document ends.
// Until the line is written nothing reaches standard output, so a run that
// ends through an exception leaves it empty.
//
// The openmetrics and json flavours collect their whole document
// (collected_document.h) and write it when the document ends
// (metrics_document.h, json_document.h), whichever of WriteDocumentEnd,
// WriteFatalError, WriteFatalErrorEnd, WriteTraceFileFailed and
// WriteEscapedError ends it; until then nothing reaches standard output.
//
// What each flavour writes stands in its row (flavours.h).
#ifndef VELKARO_REPORT_RESULT_DOCUMENT_H_
#define VELKARO_REPORT_RESULT_DOCUMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outputs.h"
#include "common/process_value.h"
#include "common/status_channel.h"
#include "common/trace_log.h"
#include "report/collected_document.h"
#include "report/flavours.h"
#include "report/plugin_line.h"

namespace velkaro {

// What the document of a run has become so far. The run holds it for the
// whole run; the writers read and set it.
struct DocumentState {
  OutputFlavour output_flavour = OutputFlavour::kPrtg;
  bool error_reported = false;       // an error was written
  std::int32_t channel_counter = 0;  // channels asked for, dropped ones too
  // The worst state seen so far, in every flavour: errors raise it to
  // CRITICAL, and whatever else rates the controller raises it through
  // RaisePluginState. The plugin flavour and those that render their
  // document show it.
  PluginState plugin_state = PluginState::kOk;
  // What a flavour that collects its line has gathered for it.
  CollectedLine collected = {};
  // What a flavour that collects its whole document renders at its end;
  // gathered in every flavour.
  CollectedDocument document = {};
};

// The result document: where it goes and what it has become.
struct ResultDocument {
  TextOutput& out;  // standard output
  DocumentState state;
};

// Raises the document's state to `seen` when `seen` ranks worse; never
// lowers it.
void RaisePluginState(DocumentState& state, PluginState seen);

// Opens the document: prtg an empty line and "<Prtg>"; others nothing.
void WriteDocumentStart(ResultDocument& document);

// Counts the channel (every flavour) and writes it; an empty unit means none.
// The statistic flavour drops the eleventh and every later channel. The
// plugin flavour collects it as performance data with the unit of measure
// of PerformanceUnit.
void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit);

// Counts and writes a decoded channel as WriteChannel does a channel. The
// prtg flavour names its lookup, or writes its warning limit; the line
// flavours write its meaning after its name; the plugin flavour collects
// its value as performance data (with its warning limit as the warning
// range) and raises its state to the channel's: WARNING for a warning,
// CRITICAL for an error.
void WriteStatusChannel(ResultDocument& document, const StatusChannel& channel);

// The prtg value lookup of a switch: 0 "off", 1 "on".
inline constexpr std::string_view kSwitchLookup = "velkaro.s7.onoff";

// Counts and writes a process value as WriteStatusChannel does a decoded
// channel, with its value text as it stands. prtg writes its settings:
// <Unit>Custom</Unit> and <CustomUnit> with a unit, <Float>1</Float> and
// <DecimalMode> ("All" for places the line fixed, else "Auto") for a value
// that may have places after the point, the switch lookup for a switch, and
// <LimitMode>1</LimitMode> with its limits as a decoded channel has them.
// The line flavours write the unit ("#" when there is none), a switch its
// meaning "on" or "off". The plugin flavour collects the value with its
// unit and its limits as ranges, and raises the state as a decoded channel
// does.
void WriteValueChannel(ResultDocument& document, const ValueChannel& channel);

// Sets the error-reported flag, raises the state to CRITICAL and writes the
// trimmed message as an error; the plugin flavour adds it to its status
// text, after ", " when one is there already.
void WriteErrorEntry(ResultDocument& document, std::string_view message);

// Writes the trimmed closing text; the plugin flavour adds it to its status
// text as an error entry does.
void WriteClosingText(ResultDocument& document, std::string_view text);

// Closes the document opened by WriteDocumentStart; the plugin flavour
// writes its line here, and a status text that is still empty (nothing was
// measured and nothing failed, as in a scan that could not connect) raises
// the state to UNKNOWN with the text "no result"; a flavour that renders
// its document raises it to UNKNOWN too when neither an error nor a closing
// text was written.
void WriteDocumentEnd(ResultDocument& document);

// A complete error document by itself, for an error before the document was
// started. Leaves the error-reported flag alone; raises the state to
// CRITICAL.
void WriteFatalError(ResultDocument& document, std::string_view message);

// The document of a run that cannot start, with `why` (one line for a person:
// what is missing or refused, and where to learn more) where the flavour's
// document carries reports, as it carries escaped errors: the plugin flavour
// and a flavour that renders its whole document write "<message> - <why>" as
// WriteFatalError writes a message, and answer true. The others write the
// document of WriteFatalError for `message` alone, which their host reads as
// before, and answer false: their `why` belongs on standard error.
bool WriteFatalErrorSaying(ResultDocument& document, std::string_view message,
                           std::string_view why);

// Ends an open document with an error: sets the flag, raises the state to
// CRITICAL, traces "SPS " and the untrimmed message, then writes the error
// and the document's end.
void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message);

// The document of a run whose trace file could not be created: the one line
// "* Trace-File failed..."; in the plugin flavour its status line with the
// state raised to UNKNOWN.
void WriteTraceFileFailed(ResultDocument& document);

// The document of a run that a conversion or input/output error ended early,
// with `message` its report ("conversion error: ..."), where the flavour has
// one: the plugin flavour raises the state to UNKNOWN, writes its status
// line with the trimmed message and answers true. The other flavours write
// nothing and answer false; their report belongs on standard error.
bool WriteEscapedError(ResultDocument& document, std::string_view message);

// Keeps the identity of the controller that a health run read, and what it
// found not offered, for a flavour that collects its document; writes
// nothing.
void NoteHealthIdentity(ResultDocument& document,
                        std::vector<IdentityText> identity,
                        std::vector<std::string> not_offered);

// Keeps the values of a values run that are texts (what its closing text
// says of them), for a flavour that collects its document; writes nothing.
void NoteValueTexts(ResultDocument& document, std::vector<ValueText> texts);

// The channel name with each of " /\[]*():" replaced by "_".
std::string SanitisedChannelName(std::string_view name);

// The text by which a host of `flavour` tells the channel named `name` from
// the others: its channel_key as the flavour writes it ("Statistic.Tank_level",
// "'a_b'").
std::string ChannelKey(OutputFlavour flavour, std::string_view name);

// The name of a channel already written to `document` that its host would
// take for the channel named `name` (the same ChannelKey), or nothing.
std::optional<std::string> ChannelWrittenAs(const ResultDocument& document,
                                            std::string_view name);

}  // namespace velkaro

#endif  // VELKARO_REPORT_RESULT_DOCUMENT_H_
