// Checks of a document in the text exposition format of Prometheus, as the
// openmetrics flavour writes it for node_exporter's textfile collector: our
// own reading of the format (ExpositionProblem), independent of the
// program's code, and the reading of Prometheus' own linter (promtool check
// metrics) where the build found it.
#ifndef VELKARO_TESTS_SUPPORT_EXPOSITION_CHECK_H_
#define VELKARO_TESTS_SUPPORT_EXPOSITION_CHECK_H_

#include <string>
#include <string_view>

namespace velkaro {

// Empty when `document` is a valid document, else "line N: " and what is
// wrong. Valid is, stricter than the format demands where the flavour
// promises more:
//  - not empty, valid UTF-8, every line ended by LF, no CR, no empty line;
//  - "# HELP NAME TEXT" and "# TYPE NAME gauge|counter|untyped" once each
//    for every family, both before its first sample; HELP text with no
//    escape but "\\" and "\n"; any other line starting with "#" is a
//    comment;
//  - each sample NAME{LABELS} VALUE, with a HELP and TYPE for NAME, no
//    timestamp (the textfile collector refuses them), NAME and every label
//    name after Prometheus' rules ([a-zA-Z_:][a-zA-Z0-9_:]* and
//    [a-zA-Z_][a-zA-Z0-9_]*, none starting with "__"), in lower case, a
//    label given once per sample, each value quoted with no escape but
//    "\\", "\"" and "\n", VALUE a number as the format reads one;
//  - the samples of a family together, and no series (name and label set)
//    twice.
std::string ExpositionProblem(std::string_view document);

// What `promtool check metrics` says of `document` (its exit status and
// output) when it finds a problem, or when it cannot be started; empty when
// it passes. Builds without promtool answer that there is none, except on
// Windows, where the answer is empty.
std::string PromtoolComplaint(std::string_view document);

// Whether PromtoolComplaint asks a real promtool (not so on Windows).
constexpr bool kPromtoolRuns =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_EXPOSITION_CHECK_H_
