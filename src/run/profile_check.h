// The profile as a person sees it: what a run takes from it, said in words,
// with every mistake that a run would pass over in silence or stop at.
#ifndef VELKARO_RUN_PROFILE_CHECK_H_
#define VELKARO_RUN_PROFILE_CHECK_H_

#include <optional>
#include <string>
#include <string_view>

#include "common/outputs.h"
#include "common/seams.h"
#include "profile/profile.h"
#include "report/result_document.h"
#include "run/profile_value.h"

namespace velkaro {

// Reads the profile at `path` (named `profile_name` on the command line)
// through `files` as a run reads it, and writes for a person to `out`, each
// line ended by TextLineEnd(flavour): the path; the encoding (ASCII, UTF-8
// with or without byte order mark, Windows-1252, or UTF-16, which is
// refused); each key with its value as a run uses it and the line that set
// it, or that it is not set; each SZL description line and the SZL it
// describes; then each problem: lines that look like a key but are none
// (wrong dot count or case, not at the start of the line, a blank or tab
// before the colon, a tab or no blank after it, a name close to a key's),
// required keys that are missing (address, rack, slot), values that do not
// convert (rack, slot, time limit, status switch, connection type, a
// LOGO!'s model) and why,
// SZL description lines that describe no SZL, and each value line that does
// not convert (ConvertValueLines), which is an error; last a line with the
// outcome. When the profile has value lines, a list of the values they give
// comes before the problems; a profile without them gets no such list.
// A name that leaves the working directory (ProfileNameInFolder) is an
// error, and nothing is looked at. Errors are what ends a run early (Error 1006
// or 1007, a conversion error); the rest are warnings. Returns 0 when there is
// no error, 1 otherwise. A profile that cannot be read is an error; a failing
// write to `out` throws std::system_error.
//
// With a `request` word, what a run of `flavour` with it reads follows the
// value lines: the SZL and index or the scan, with the SZL description the
// profile gives it and whether decoded health channels follow; or the
// health set with its IO systems; or the values the list selects. A word
// that does not convert, a list that selects a value the profile does not
// define, or a near miss of Health or Val= (NearMissWord) under a flavour
// that ends at it, is an error; a near miss under another flavour, and a
// request a run reads but that is most likely not the one meant
// (DoubtfulRequest, UncarriedRequest), are warnings.
int CheckProfile(Files& files, const std::string& path,
                 std::string_view profile_name, OutputFlavour flavour,
                 TextOutput& out,
                 std::optional<std::string_view> request = std::nullopt);

// Why the library cannot connect to `address`, or empty when it can. It
// reads the address as the system's inet_addr does: one to four parts with
// dots between, each decimal, octal (a leading 0) or hexadecimal (0x), the
// last filling the bytes the others leave, up to the first blank; it keeps
// at most 15 characters, and 255.255.255.255 is its "no address". An
// address it reads but that is not written the usual way, four decimal
// numbers and nothing after, gives "=" and the address it reads
// ("=127.0.0.1" for "127.1").
std::string AddressProblem(std::string_view address);

// Why a run of the profile word `profile_name` (the profile at `path`) ends
// before it connects, with Error 1006 or 1007, in one line for a person and
// in the words of CheckProfile's errors, each followed by ", ": the name
// leaves the profile folder (nothing is looked at then), there is no such
// file, the profile is UTF-16, or each required key that is missing or empty
// and the line that looks like it; then where to learn more: "see <program
// of flavour> --check <profile_name>". A profile that cannot be read (any
// more) gives that last part alone. The line holds no ";", which some
// monitoring hosts store as ":".
std::string WhyRunCannotStart(Files& files, const std::string& path,
                              std::string_view profile_name,
                              OutputFlavour flavour);

}  // namespace velkaro

#endif  // VELKARO_RUN_PROFILE_CHECK_H_
