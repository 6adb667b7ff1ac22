// A scripted stand-in for the Snap7 client API. Tests set what each call
// answers and read back what the code under test asked.
#ifndef VELKARO_TESTS_PLC_FAKE_SNAP7_H_
#define VELKARO_TESTS_PLC_FAKE_SNAP7_H_

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velkaro::fake {

struct SzlAnswer {
  int result = 0;
  std::vector<std::uint8_t> bytes;  // copied into the caller's buffer
  int delivered = -1;               // size reported back; -1: bytes.size()
};

struct Script {
  // Answers, one per call in order; the last one repeats when they run out.
  std::deque<int> connect_to_results{0};
  std::deque<int> connect_results{0};
  std::deque<int> connected_results{0};  // result of Cli_GetConnected
  std::deque<int> connected_flags{1};    // flag of Cli_GetConnected
  int pdu_requested = 480;
  int pdu_negotiated = 240;
  int pdu_result = 0;
  int date_time_result = 0;
  std::tm clock_record{};
  bool date_time_throws = false;  // the call fails abnormally
  std::deque<SzlAnswer> szl_answers{SzlAnswer{}};
  int error_text_result = 0;
  std::string error_text = "CPU : Item not available";
  bool error_text_without_nul = false;  // fills all 1024 bytes, no NUL
  int set_param_result = 0;
  // What multi-variable reads are served from: the bytes of each memory
  // area, keyed by {area code, data block number (0 outside data blocks)}.
  // An item reads amount * element size bytes from its start (a bit item
  // its bit, as 0 or 1); an item outside the bytes gets
  // errCliAddressOutOfRange, an item of an area not listed
  // errCliItemNotAvailable, and an area listed in `item_results` that code.
  std::map<std::pair<int, int>, std::vector<std::uint8_t>> memory;
  std::map<std::pair<int, int>, int> item_results;
  // The result of each Cli_ReadMultiVars call in order (the last repeats);
  // a call that fails delivers no item.
  std::deque<int> multi_read_results{0};
  // Milliseconds that each call of the named function takes on the clock
  // that ElapsedMs reads; calls not named take none.
  std::map<std::string, std::int64_t> call_ms;
  // A controller that answers by where it is asked, for runs that try
  // several ways in: when set, Cli_ConnectTo answers what `connect_to`
  // gives for (connection type last set, rack, slot) and Cli_Connect what
  // `connect` gives for (local TSAP, remote TSAP) last set, instead of
  // their queues, and Cli_GetConnected reports a connection after a call
  // that answered 0 and none after one that did not.
  std::function<int(int type, int rack, int slot)> connect_to;
  std::function<int(int local_tsap, int remote_tsap)> connect;
  // When not empty, Cli_ReadSZL answers from here by {SZL ID, index}
  // instead of `szl_answers`; an SZL not listed gets `szl_missing`.
  std::map<std::pair<int, int>, SzlAnswer> szl_by_id;
  int szl_missing = 0x00C00000;  // item not available
};

struct Call {
  std::string name;
  std::vector<std::int64_t> numbers;
  std::string text;
};

// Replaces the script and forgets all calls.
void Reset(const Script& script = Script());
Script& CurrentScript();
const std::vector<Call>& Calls();
// The names of the calls made so far, in order.
std::vector<std::string> CallNames();
// Handles created and not yet destroyed.
int LiveClients();
// The time the calls made since the last Reset took, after call_ms.
std::int64_t ElapsedMs();

}  // namespace velkaro::fake

#endif  // VELKARO_TESTS_PLC_FAKE_SNAP7_H_
