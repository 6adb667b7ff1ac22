// Pieces shared by the fuzz targets: the time their clock shows, and the
// check that turns a broken property into a crash report. The stand-ins for
// the clock, the pause and the passing of time are the tests' own.
#ifndef VELKARO_FUZZ_FUZZ_SUPPORT_H_
#define VELKARO_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/fake_time.h"

namespace velkaro::fuzz {

// What the clock of every fuzz run shows: 12:34:56 on 5 June 2021.
inline const double kFuzzTime = LocalTime(2021, 6, 5, 12, 34, 56);

// Ends the process with a report when `ok` is false, so that libFuzzer keeps
// the input that broke the property.
inline void Require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace velkaro::fuzz

#endif  // VELKARO_FUZZ_FUZZ_SUPPORT_H_
