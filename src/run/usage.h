// What the program says about itself: the usage text of each flavour and
// its version, both written for a person.
#ifndef VELKARO_RUN_USAGE_H_
#define VELKARO_RUN_USAGE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/flavours.h"

namespace velkaro {

// The version of the program, the project version of the build ("3.2.0").
std::string_view ProgramVersion();

// The line end of every text for a person in `flavour`, its document's as
// its row gives it: LF in the plugin flavour, as plugins write, CR LF in the
// others.
std::string_view TextLineEnd(OutputFlavour flavour);

// The answer to "--help" (or "-h") or "--version" as the only argument, or
// none. The
// usage text (from the flavour's row) names the program of the flavour, every
// form of its command line, what it writes and its exit codes; the version text
// is one line,
// "<program> (Velkaro) <version>".
std::optional<std::string> InformationRequested(
    const std::vector<std::string>& arguments, OutputFlavour flavour);

// What a run without arguments says besides its document, in one line for
// a person: "no profile named (usage: <program> PROFILE REQUEST [COMMENT
// ...]), see <program> --help for the request words", with the program of
// `flavour`.
std::string UsageHint(OutputFlavour flavour);

// The usage error of a command line that is no form of it, or none: "--check"
// without a profile gives "usage error: --check takes the name of a profile:
// <program> --check PROFILE".
std::optional<std::string> UsageError(const std::vector<std::string>& arguments,
                                      OutputFlavour flavour);

}  // namespace velkaro

#endif  // VELKARO_RUN_USAGE_H_
