// The rules of the openmetrics flavour's document: the text exposition
// format that Prometheus scrapes and node_exporter's textfile collector reads
// (version 0.0.4: "# HELP" and "# TYPE" before the samples of each family,
// every line ended by LF), rendered once at the end of the run from what the
// document collected (collected_document.h). Every family is a gauge and
// every sample carries the run's labels, so that the documents of several
// runs can stand side by side in one collector's folder:
//
//   profile  the profile word as the command line gave it ("S7-300.Prf")
//   request  the request word ("Health", "Val=*", "Id=x00.x11,Idx=1")
//
// The families, in this order, each left out when it has no sample:
//
//   velkaro_up                    1 when the controller was read (a channel
//                                 was written, or the run ended with its
//                                 closing text and no error), else 0
//   velkaro_state                 the run's state as the plugin flavour rates
//                                 it: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN
//   velkaro_run_duration_seconds  the time from the start of the run to its
//                                 document, in seconds with three places
//   velkaro_controller_info       1, with the identity of the controller
//                                 that a health run read as labels, one per
//                                 field of kIdentityFields (module_type,
//                                 order_number, firmware, name, station,
//                                 plant, location, serial, memory_card), ""
//                                 where it gave none: every controller's
//                                 sample has the same label names
//   velkaro_channel_value         each channel's value, with the labels
//                                 channel (its name) and unit (its unit as
//                                 the profile or the decoder gives it, ""
//                                 for none); a value stays in its own unit
//   velkaro_channel_state         for each decoded channel and process
//                                 value: 0 OK, 1 warning, 2 error
//
// Before the families, one comment line for each error entry ("# Error: "
// and its text) and for the closing text ("# Text: " and it), for a person
// who reads the file; a Prometheus reader skips them. Label values and
// comments are valid UTF-8 on one line whatever bytes the texts hold
// (Utf8LineText), with "\" and '"' escaped in label values. Two channels
// whose labels would be the same get " (2)", " (3)" ... after the second
// and later names, since a series must not be given twice; a value text
// that is no number (none the run makes) gives a comment "# No number: "
// instead of its sample.
#ifndef VELKARO_REPORT_METRICS_DOCUMENT_H_
#define VELKARO_REPORT_METRICS_DOCUMENT_H_

#include <string>
#include <string_view>

namespace velkaro {

struct DocumentState;  // result_document.h

// The whole document of the openmetrics flavour for what `state` collected.
std::string MetricsDocument(const DocumentState& state);

// `text` as the value of a label between its quotes: as Utf8LineText gives
// it, with "\" written as "\\" and '"' as "\"".
std::string MetricsLabelValue(std::string_view text);

// True when `text` is a sample value as the exposition format reads one: an
// optional sign, digits with an optional point and more digits (at least
// one digit in all) and an optional exponent ("e" or "E", optional sign,
// digits), or "NaN", "+Inf", "-Inf".
bool MetricsNumber(std::string_view text);

}  // namespace velkaro

#endif  // VELKARO_REPORT_METRICS_DOCUMENT_H_
