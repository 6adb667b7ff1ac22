// What the end-to-end cases share: where the programs are, a scratch
// directory per case, a running simulator, and the trace with its time
// stamps masked.
#ifndef VELKARO_TESTS_E2E_E2E_SUPPORT_H_
#define VELKARO_TESTS_E2E_E2E_SUPPORT_H_

#include <csignal>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "support/expected_documents.h"
#include "support/scratch_directory.h"

// Defined when the tests, and with them the programs they start, are built
// with AddressSanitizer: g++ says so with __SANITIZE_ADDRESS__, clang
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELKARO_E2E_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKARO_E2E_ADDRESS_SANITIZER 1
#endif
#endif

namespace velkaro_e2e {

inline constexpr Milliseconds kRunTimeout{15000};
inline constexpr Milliseconds kSimStartTimeout{5000};
inline constexpr Milliseconds kSimStopTimeout{10000};

// The built programs: velkaro, one of its aliases next to it
// ("velkaro-statistic", "velkaro-context"), and velkaro-sim. The environment
// variable VELKARO_E2E_VELKARO names another velkaro to test, such as the
// Windows build's velkaro.exe run behind VELKARO_E2E_WRAPPER=wine.
std::string VelkaroPath();
std::string AliasPath(const std::string& alias);
std::string SimPath();
// multi_read_client (tests/e2e/multi_read_client.cc): one multi-variable
// read through our binding of the Snap7 client, its bytes in hex.
std::string MultiReadClientPath();

// The scratch directory of the unit tests: a fresh directory in the
// system's temporary directory ($TMPDIR or /tmp), removed again unless kept.
using velkaro::ScratchDirectory;

// What every run is expected to write: the version line of the trace and the
// prtg document of a successful read.
using velkaro::kVersionTraceLine;
using velkaro::PrtgReadDocument;

// A velkaro-sim child that listens on `address`:102.
class Simulator {
 public:
  // Starts the simulator with `--address address` and `extra_arguments` and
  // waits for its "listening" line. Empty on success, otherwise what went
  // wrong, with everything the simulator wrote.
  std::string Start(const std::string& address,
                    const std::vector<std::string>& extra_arguments = {});
  bool running() const { return child_ != nullptr; }
  // Sends SIGTERM (or `signal`) and waits for the end.
  ChildResult Stop(int signal = SIGTERM);

 private:
  std::unique_ptr<ChildProcess> child_;
};

// A profile of an S7-300 at `address`, rack 0, slot 2, PG connection,
// described as "Press line 3" with the descriptions of SZL 0x0011 and
// 0x0131; with an "SPS-Profile: " line when `represented_profile` is given.
std::string S7ProfileText(const std::string& address,
                          const std::string& represented_profile = "");

// The local wall-clock time `when` as "DD.MM.YY hh:mm", the form of the
// controller clock line of the trace.
std::string ClockLineTime(std::time_t when);

// The trace text with the time stamp of every line ("hh:mm:ss" and a blank)
// replaced by "hh:mm:ss "; a line without a well-formed stamp stays as it is,
// so that the comparison shows it.
std::string MaskTimeStamps(const std::string& trace);

// The lines joined, each with CR LF: a document or trace as the program
// writes it.
std::string CrLfLines(const std::vector<std::string>& lines);

// The lines of a document or trace that ends each with CR LF, without
// them; a last line without CR LF is taken as it stands.
std::vector<std::string> Lines(const std::string& text);

// How often `part` occurs in `text`, not overlapping.
std::size_t CountOf(const std::string& text, std::string_view part);

// The hex dump lines of the simulator's SZL 0x0011 (module identification,
// 4 records of 28 bytes) as the trace shows them, without time stamps.
const std::vector<std::string>& DumpSzl0011();

// The prtg document of the simulator's SZL 0x0011, index 1, read with the
// profile of S7ProfileText ("Press line 3", "Module identification").
const std::string& PrtgSzl0011();

// The shipped sample profile `name` with `address` in place of its
// IP-Addr....: line, as the text of a profile file.
std::string SampleProfile(const std::string& name, const std::string& address);

// The expected trace: each message behind "hh:mm:ss ", each line with CR LF.
std::string MaskedTrace(const std::vector<std::string>& messages);

}  // namespace velkaro_e2e

#endif  // VELKARO_TESTS_E2E_E2E_SUPPORT_H_
