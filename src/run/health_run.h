// The health run: one connection reads the whole health set (identity,
// operating mode, LEDs, scan cycle, connections, protection, diagnostic
// buffer, work memory, stations) and writes what it decodes as one
// document. It is asked for by the request word "Health".
#ifndef VELKARO_RUN_HEALTH_RUN_H_
#define VELKARO_RUN_HEALTH_RUN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plc/s7_client.h"
#include "run/run_state.h"
#include "run/time_limit.h"

namespace velkaro {

// Reads the health set for `io_systems` on the connected `client`, each
// record as a single read reads it (traced with its hex dump), and writes
// the decoded channels. A record the controller refuses is read from its
// fallback where the set names one, and otherwise named once as not
// offered, in the trace and in the closing text; it never fails the run.
// Any other failure, and the time limit, ends the reads with the error
// entry a single read writes, and the answer is empty. A record whose
// header does not fit its bytes gives no channel and is named as
// unreadable; one cut short gives the channels of its complete records and
// is named as cut short (in the trace and in the closing text). Unless an
// error was written, the answer is the closing text, for the caller to
// write or to go on with: the profile description, "Health", the identity
// the controller gave and the records it did not give whole
// (HealthClosingText). `controller_clock` is the clock the run read, if
// any; `clock_invalid` says it was read but is no date.
std::optional<std::string> MeasureHealth(
    RunState& state, TS7Client& client, const TimeLimit& limit,
    std::span<const std::int32_t> io_systems,
    std::optional<double> controller_clock, bool clock_invalid);

// The records of a health run that did not arrive whole, each named once as
// the set names it ("work memory", "stations of DP1").
struct HealthGaps {
  std::vector<std::string> not_offered;  // refused by the controller
  std::vector<std::string> unreadable;   // a header that does not fit
  std::vector<std::string> cut_short;    // fewer bytes than the header counts
};

// The closing text of a health run: "(SPS) <description>: Health", then " of
// " and the identity texts joined by ", ", then "; not offered: ", ";
// unreadable: " and "; cut short: ", each followed by its records joined by
// ", "; each part only when it has something.
std::string HealthClosingText(std::string_view profile_description,
                              const std::vector<std::string>& identity,
                              const HealthGaps& gaps);

}  // namespace velkaro

#endif  // VELKARO_RUN_HEALTH_RUN_H_
