// The SZL lists that velkaro-sim answers itself rather than leaving them to
// the tables of Snap7's server: those of a health run whose values follow the
// simulator's options (OB1 cycle, connections, work memory, station lists,
// the diagnostic buffer with a fresh error event). Bytes only: no clock and
// no server calls, so that the answers are the same on every platform.
#ifndef VELKARO_TOOLS_SIM_SIM_SZL_H_
#define VELKARO_TOOLS_SIM_SIM_SZL_H_

#include <cstdint>
#include <ctime>
#include <vector>

namespace velkaro_sim {

// Limits of the options and the fixed values of the simulated S7-300 CPU.
inline constexpr int kMinCycleMs = 1;
inline constexpr int kMaxCycleMs = 60000;
inline constexpr int kDefaultCycleMs = 5;
inline constexpr int kShortestCycleMs = 3;
inline constexpr int kLongestCycleMs = 12;
inline constexpr int kMaxConnections = 16;
// The client that reads counts as one PG connection in use.
inline constexpr int kMaxConnectionsInUse = kMaxConnections - 1;
inline constexpr int kMinStation = 1;
inline constexpr int kMaxStation = 125;
// DP master system 1 and PROFINET IO system 100, with their stations.
inline constexpr int kDpMasterSystem = 1;
inline constexpr int kPnIoSystem = 100;
inline constexpr int kWorkMemoryBytes = 131072;
inline constexpr int kWorkMemoryUsedBytes = kWorkMemoryBytes * 2 / 5;

// What the options make of the controller.
struct SimController {
  int cycle_ms = kDefaultCycleMs;  // previous OB1 cycle time
  int connections_in_use = 0;      // besides the client's own
  int failed_station = 0;          // of DP master system 1; 0: none failed
  bool error_event = false;        // newest diagnostic entry: station failure
  // When the error event came: the simulator's start, so that every read
  // after it finds the event in the past (its age never below 0).
  std::tm error_event_time = {};
};

// The list of SZL `szl_id`, index `index` as the controller sends it
// (LENTHDR and N_DR, then the records, all big-endian), for the lists that
// the simulator answers itself; `now` is the controller's local time for the
// time stamps. Empty when the server's own tables are to answer: every other
// list, and the diagnostic buffer (0x00A0, 0x01A0) without an error event.
std::vector<std::uint8_t> SimSzlList(const SimController& controller,
                                     int szl_id, int index, const std::tm& now);

}  // namespace velkaro_sim

#endif  // VELKARO_TOOLS_SIM_SIM_SZL_H_
