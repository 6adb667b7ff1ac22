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

#include <string>
#include <string_view>

#include "report/outputs.h"
#include "run/run_state.h"

namespace velkaro {

// Opens the document: prtg an empty line and "<Prtg>"; others nothing.
void WriteDocumentStart(const RunState& state, Outputs& outputs);

// Counts the channel (every flavour) and writes it; an empty unit means none.
// The statistic flavour drops the eleventh and every later channel.
void WriteChannel(RunState& state, Outputs& outputs, std::string_view name,
                  std::string_view value, std::string_view unit);

// Sets the error-reported flag and writes the trimmed message as an error.
void WriteErrorEntry(RunState& state, Outputs& outputs,
                     std::string_view message);

// Writes the trimmed closing text.
void WriteClosingText(const RunState& state, Outputs& outputs,
                      std::string_view text);

// Closes the document opened by WriteDocumentStart.
void WriteDocumentEnd(const RunState& state, Outputs& outputs);

// A complete error document by itself, for an error before the document was
// started. Leaves the error-reported flag alone.
void WriteFatalError(const RunState& state, Outputs& outputs,
                     std::string_view message);

// Ends an open document with an error: sets the flag, traces "SPS " and the
// untrimmed message, then writes the error and the document's end.
void WriteFatalErrorEnd(RunState& state, Outputs& outputs,
                        std::string_view message);

// The channel name with each of " /\[]*():" replaced by "_".
std::string SanitisedChannelName(std::string_view name);

}  // namespace velkaro

#endif  // VELKARO_REPORT_RESULT_DOCUMENT_H_
