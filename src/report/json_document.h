// The rules of the JSON flavour's document (velkaro-json), which collects
// everything the run tells it (collected_document.h) and writes it once, at
// the end, whatever way the run ends: one JSON object (RFC 8259, UTF-8),
// its members one per line and each channel on a line of its own, ended by
// LF. hosts/json/velkaro-json.schema.json is its schema:
//
//   {
//     "program": "velkaro-json",
//     "version": "3.3.0",
//     "profile": "S7-300.Prf",        the profile word; null for none
//     "request": "Health",            the request word; null for none
//     "state": "critical",            ok, warning, critical or unknown
//     "state_code": 2,                0, 1, 2 or 3, as the plugin's exit code
//     "state_set_by": {"source": "error", "text": "..."},
//                                     or "channel" with its name, or
//                                     "no_result"; null for ok
//     "channels": [
//       {"name": "Tank level", "key": "Tank_level", "value": 50.0,
//        "unit": "%", "fraction": true, "state": "ok", "state_code": 0,
//        "meaning": null, "lookup": null,
//        "limits": {"warning_below": 10, "error_below": 5}},
//       ...],
//     "errors": ["..."],              every error entry, in order
//     "closing_text": "...",          or null
//     "texts": [{"name": "Recipe", "text": "Batch 42"}],
//     "identity": {"module_type": "CPU 315-2 PN/DP", ...},   or null
//     "not_offered": ["work memory"]
//   }
//
// A channel's state is ok, warning or critical; its limits hold the
// members warning_below, warning_above, error_below, error_above (numbers)
// and warning_text, error_text that it has. Every text is written as
// JsonText gives it, so the document is valid JSON whatever the
// controller's bytes are.
#ifndef VELKARO_REPORT_JSON_DOCUMENT_H_
#define VELKARO_REPORT_JSON_DOCUMENT_H_

#include <string>
#include <string_view>

#include "report/plugin_line.h"

namespace velkaro {

struct DocumentState;  // result_document.h

// The document of the flavour of `state` (its program name) in the state
// the document reached, with what the run gathered (collected_document.h).
// A channel value that is no JSON number (which the writers never give) is
// written as null, a limit that is none left out, and an identity field
// named twice (which no controller gives) only with its first text, so
// that the document is valid whatever it holds.
std::string RenderJsonDocument(const DocumentState& state);

// The name of a state in the document: "ok", "warning", "critical",
// "unknown".
std::string_view JsonStateName(PluginState state);

// Whether `text` is a number as JSON writes one: an optional "-", an
// integer part without leading zeros, optional places, optional exponent.
bool JsonNumber(std::string_view text);

}  // namespace velkaro

#endif  // VELKARO_REPORT_JSON_DOCUMENT_H_
