// What a flavour that collects its whole document gathers while the run goes
// on, for its renderer (FlavourRow::render_document) to write at the end: the
// words of the run, every channel with what the writers know of it, the
// error entries, the closing text and what it says in parts (the identity
// of a health run, the texts of a values run), what set the document's
// state, and the time the run took. The writers fill it in every flavour;
// only a flavour with a renderer reads it.
#ifndef VELKARO_REPORT_COLLECTED_DOCUMENT_H_
#define VELKARO_REPORT_COLLECTED_DOCUMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/seams.h"
#include "common/status_channel.h"

namespace velkaro {

// Which writer a channel came from.
enum class ChannelKind {
  kPlain,    // WriteChannel: a number the run counted, no rating
  kDecoded,  // WriteStatusChannel: decoded from a controller record, rated
  kValue,    // WriteValueChannel: a process value, rated by its limits
};

// One channel as a collecting document keeps it. The limits are those of a
// decoded channel (whole numbers) or of a process value, as numbers.
struct CollectedChannel {
  ChannelKind kind = ChannelKind::kPlain;
  std::string name = {};
  std::string value_text = {};  // as the line flavours write the value
  std::string unit = {};        // as the run gave it; empty: none
  std::string meaning = {};     // "RUN", "on"; empty: none
  std::string lookup = {};      // the prtg lookup of a decoded channel or
                                // of a switch
  bool fraction = false;        // a process value that may have places
  ChannelState state = ChannelState::kOk;
  std::optional<double> warning_below = {};
  std::optional<double> warning_above = {};
  std::optional<double> error_below = {};
  std::optional<double> error_above = {};
  // Why a decoded value beyond its limits rates a warning or an error
  // (empty: not said).
  std::string warning_text = {};
  std::string error_text = {};
};

// A value of a values run that is a text (a STRING, CHAR or DATE_AND_TIME)
// and so no channel.
struct ValueText {
  std::string name;
  std::string text;
};

// What raised the document's state to what it is.
enum class StateSource {
  kNone,      // nothing: the state is OK
  kChannel,   // a channel rated worse than OK; the text is its name
  kError,     // an error entry; the text is the entry
  kNoResult,  // the run said nothing at all (as a scan that cannot connect)
};

struct StateCause {
  StateSource source = StateSource::kNone;
  std::string text = {};
};

struct CollectedDocument {
  // The profile word and the request word as the command line gave them
  // (empty when it gave none); a run sets them before anything is written.
  std::string profile = {};
  std::string request = {};
  // The time the run took is the stopwatch's reading when the document is
  // rendered less `started_ms`; without a stopwatch the renderer has none.
  const Stopwatch* stopwatch = nullptr;
  std::int64_t started_ms = 0;

  std::vector<CollectedChannel> channels = {};
  std::vector<std::string> errors = {};          // each trimmed, in order
  std::optional<std::string> closing_text = {};  // trimmed
  // The identity of the controller that a health run read (field and text),
  // and what it found not offered.
  std::vector<IdentityText> identity = {};
  std::vector<std::string> not_offered = {};
  // The values of a values run that are texts, in the order of the run.
  std::vector<ValueText> texts = {};
  // What last raised the state (DocumentState::plugin_state) to what it is.
  StateCause cause = {};
};

}  // namespace velkaro

#endif  // VELKARO_REPORT_COLLECTED_DOCUMENT_H_
