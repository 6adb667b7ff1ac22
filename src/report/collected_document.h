// What a run has told its document, kept in the form the run gave it: the
// run's names, every channel with its settings, the error entries, the
// closing text and its parts, and what set the document's state. Every
// flavour gathers it as the document's operations go (result_document.h);
// a flavour that collects its whole document renders it when the document
// ends (the row's render_document, flavours.h), the others write their
// lines operation by operation and leave it unread.
#ifndef VELKARO_REPORT_COLLECTED_DOCUMENT_H_
#define VELKARO_REPORT_COLLECTED_DOCUMENT_H_

#include <optional>
#include <string>
#include <vector>

#include "common/status_channel.h"

namespace velkaro {

// One channel as the document was given it.
struct CollectedChannel {
  std::string name = {};
  std::string key = {};    // as SanitisedChannelName gives it
  std::string value = {};  // a finite decimal number: "8", "-12.5", "1e+20"
  std::string unit = {};   // empty: none
  bool fraction = false;   // the value may have places after the point
  ChannelState state = ChannelState::kOk;
  std::string meaning = {};  // the value in words ("RUN", "on"); empty: none
  std::string lookup = {};   // the prtg value lookup; empty: none
  // The limits, each a decimal number, and why a value beyond them rates a
  // warning or an error (empty: not said).
  std::optional<std::string> warning_below = {};
  std::optional<std::string> warning_above = {};
  std::optional<std::string> error_below = {};
  std::optional<std::string> error_above = {};
  std::string warning_text = {};
  std::string error_text = {};
};

// A value of a values run that is a text (a STRING, CHAR or DATE_AND_TIME)
// and so no channel.
struct ValueText {
  std::string name;
  std::string text;
};

// What a closing text says, in parts: the identity of a health run, the
// records the controller did not offer, the texts of a values run.
struct ClosingParts {
  std::vector<IdentityField> identity = {};
  std::vector<std::string> not_offered = {};
  std::vector<ValueText> texts = {};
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
  std::optional<std::string> profile = {};  // the profile word of the run
  std::optional<std::string> request = {};  // its request word
  std::vector<CollectedChannel> channels = {};
  std::vector<std::string> errors = {};          // trimmed
  std::optional<std::string> closing_text = {};  // trimmed
  ClosingParts closing_parts = {};
  StateCause cause = {};
};

}  // namespace velkaro

#endif  // VELKARO_REPORT_COLLECTED_DOCUMENT_H_
