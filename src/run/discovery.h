// Discovery: from a controller's address to a profile that measures it. It
// tries the ways in that common controllers answer, reads what the
// controller offers on the first one that connects, and writes the profile
// on standard output and an account of what it tried on standard error.
#ifndef VELKARO_RUN_DISCOVERY_H_
#define VELKARO_RUN_DISCOVERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/connection.h"
#include "run/run_sequence.h"

namespace velkaro {

// The whole discovery ends within this many seconds unless --limit sets
// another: well below the 60 s after which monitoring hosts give up.
inline constexpr std::int32_t kDiscoveryLimitS = 20;
// Each try of a way in ends within this many milliseconds.
inline constexpr std::int32_t kDiscoveryTryMs = 2000;
// The slots of rack 0 tried first, in this order; --all-slots adds the
// others up to kLastSlot.
inline constexpr std::int32_t kCommonSlots[] = {2, 1, 0, 3, 4};
inline constexpr std::int32_t kLastSlot = 31;

// One way into a controller: how a connection is made, and its name in the
// account ("PG rack 0 slot 2", "LOGO! TSAPs 01.00/02.00").
struct WayIn {
  ConnectionTarget target;
  std::string name;
};

// The ways in, in the order they are tried: a PG connection to each slot of
// kCommonSlots (and, with `all_slots`, slots 5 to kLastSlot) of rack 0; the
// LOGO! TSAP pairs local 01.00 / remote 02.00 and local 02.00 / remote
// 01.00; the S7-200 SMART's S7 Basic connection to rack 0 slot 1; then an
// OP and last an S7 Basic connection to each of those slots, for a
// controller that refuses PG connections (a PG connection can be the
// scarce one).
std::vector<WayIn> DiscoveryWays(std::string_view address, bool all_slots);

// What discovery found on the way in that connected.
struct Discovered {
  WayIn way;
  std::string controller_type;  // "S7-300", "LOGO!", ... (ControllerFamily)
  bool clock_read = false;      // the controller clock answered
  std::string module_type;      // identity texts, empty where not given
  std::string order_number;
  std::string firmware;
  std::string module_name;
  std::string station_name;
  std::string mode;         // "RUN", "STOP", ...; empty: not read
  bool szl_offered = true;  // false: the controller refused every SZL read
  // the records of the health set the controller refused, as a health run
  // names them ("work memory")
  std::vector<std::string> not_offered;
  std::vector<std::int32_t> io_systems;  // the IO systems it has
  // PUT/GET: true when a byte of M or DB1 was read, false when the
  // controller refused both, none when the reads could not tell
  std::optional<bool> put_get;
  std::string put_get_detail;  // "MB0 read", or why not
  bool limit_reached = false;  // the time limit cut the reads short
};

// The controller family that an order number names: 6ES7 21x S7-1200,
// 6ES7 288 S7-200 SMART, 6ES7 3 S7-300, 6ES7 4 S7-400, 6ES7 5 (and the ET
// 200SP CPUs 6ES7 51x) S7-1500, 6ED1 LOGO! 8 (blanks do not count); "S7"
// for any other order number or none.
std::string ControllerFamily(std::string_view order_number);

// The profile text of `found`, lines ended by LF: comments that say how it
// was found and what (order number, firmware, mode, PUT/GET, records not
// offered, IO systems), then the keys: address, rack, slot, type,
// connection type or a LOGO!'s TSAPs, Description (station name, else
// module name, else module type, else the type and address), SPS-Status.:
// on and, where IO systems were found, SPS-IOSys..: with them; for a LOGO!
// value lines, with a comment, for the inputs and outputs of its base
// module (I1 to I8, AI1 to AI4, Q1 to Q4, AQ1 and AQ2).
// `command` is the discovery's command line, shown in the first comment.
std::string DiscoveredProfile(const Discovered& found,
                              std::string_view command);

// Whether `arguments` ask for a discovery: "--discover" first.
bool DiscoveryRequested(const std::vector<std::string>& arguments);

// Exit codes of a discovery: a profile written, nothing answered, a command
// line that is no discovery's.
inline constexpr int kDiscoveryFound = 0;
inline constexpr int kDiscoveryNothing = 1;
inline constexpr int kDiscoveryUsage = 2;

// Runs "--discover ADDRESS [--all-slots] [--limit SECONDS]" (options in
// any order after the address): tries DiscoveryWays one after the other,
// each within kDiscoveryTryMs and all within the limit (kDiscoveryLimitS
// unless set, 1 to 600 s), and stops at the first that connects, at the
// first the address does not answer at all (nothing listens on port 102,
// or nothing answers in time), or at the limit. On the connection it reads
// the clock (not on a LOGO!), the IO systems (SZL 0x0094 for DP master
// systems 1 to 32 and PROFINET IO systems 100 to 115), the health set for
// them (as a health run reads it, identity and mode among it) and one byte
// of M, else of DB1, for PUT/GET; a LOGO! that refuses the identity is read
// no further SZL. Writes DiscoveredProfile on `host.out` and returns
// kDiscoveryFound; or, when no way in connected, says why ("refused",
// "silent", "no S7 on port 102") and returns kDiscoveryNothing. The account
// goes to `host.err`, one line per step, each beginning "velkaro: ". A
// command line that is no discovery's says why on `host.err` and returns
// kDiscoveryUsage. Whatever the program's name, the same.
int RunDiscovery(const std::vector<std::string>& arguments, RunHost& host);

}  // namespace velkaro

#endif  // VELKARO_RUN_DISCOVERY_H_
