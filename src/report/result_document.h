// The result document on standard output, in the run's output flavour:
// prtg (EXE/XML sensor result), statistic ("Message."/"Statistic." pairs, at
// most ten channels) or context ("ConText." lines). Every operation writes
// complete CR LF lines and flushes them; a failing write throws
// std::system_error. The prtg flavour writes every text as XmlText gives it,
// so the document is well-formed XML in pure ASCII whatever bytes the texts
// hold. The line flavours write the bytes of a text unchanged except CR and
// LF, which become blanks: no text can start a line of its own.
#ifndef VELKARO_REPORT_RESULT_DOCUMENT_H_
#define VELKARO_REPORT_RESULT_DOCUMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/outputs.h"
#include "report/trace_log.h"

namespace velkaro {

enum class OutputFlavour { kPrtg, kStatistic, kContext };

// What the document of a run has become so far. The run holds it for the
// whole run; the writers read and set it.
struct DocumentState {
  OutputFlavour output_flavour = OutputFlavour::kPrtg;
  bool error_reported = false;       // an error was written
  std::int32_t channel_counter = 0;  // channels asked for, dropped ones too
};

// The result document: where it goes and what it has become.
struct ResultDocument {
  TextOutput& out;  // standard output
  DocumentState state;
};

// Opens the document: prtg an empty line and "<Prtg>"; others nothing.
void WriteDocumentStart(ResultDocument& document);

// Counts the channel (every flavour) and writes it; an empty unit means none.
// The statistic flavour drops the eleventh and every later channel.
void WriteChannel(ResultDocument& document, std::string_view name,
                  std::string_view value, std::string_view unit);

// How the monitoring host is to rate a channel decoded from a controller
// record.
enum class ChannelState { kOk, kWarning, kError };

// A channel decoded from a controller record: a whole number with what it
// means, written after the channels of the read.
struct StatusChannel {
  std::string name = {};
  std::int64_t value = 0;
  std::string unit = {};         // empty: none
  std::string meaning = {};      // the value in words ("RUN"); empty: none
  std::string_view lookup = {};  // the prtg value lookup naming the states
  ChannelState state = ChannelState::kOk;
  // A value below this is a warning, and `warning_text` says why; for a
  // value that no lookup can rate.
  std::optional<std::int64_t> warning_below = {};
  std::string_view warning_text = {};
};

// Counts and writes a decoded channel as WriteChannel does a channel. The
// prtg flavour names its lookup, or writes its warning limit; the line
// flavours write its meaning after its name.
void WriteStatusChannel(ResultDocument& document, const StatusChannel& channel);

// Sets the error-reported flag and writes the trimmed message as an error.
void WriteErrorEntry(ResultDocument& document, std::string_view message);

// Writes the trimmed closing text.
void WriteClosingText(ResultDocument& document, std::string_view text);

// Closes the document opened by WriteDocumentStart.
void WriteDocumentEnd(ResultDocument& document);

// A complete error document by itself, for an error before the document was
// started. Leaves the error-reported flag alone.
void WriteFatalError(ResultDocument& document, std::string_view message);

// Ends an open document with an error: sets the flag, traces "SPS " and the
// untrimmed message, then writes the error and the document's end.
void WriteFatalErrorEnd(ResultDocument& document, TraceLog& trace,
                        std::string_view message);

// The channel name with each of " /\[]*():" replaced by "_".
std::string SanitisedChannelName(std::string_view name);

}  // namespace velkaro

#endif  // VELKARO_REPORT_RESULT_DOCUMENT_H_
