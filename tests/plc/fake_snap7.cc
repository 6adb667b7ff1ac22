#include "plc/fake_snap7.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "plc/snap7_api.h"

namespace velkaro::fake {
namespace {

Script g_script;
std::vector<Call> g_calls;
int g_live = 0;
std::int64_t g_elapsed_ms = 0;
S7Object g_next_handle = 0x1000;
// What the scripted controller answered to the last connection call, and
// the connection type and TSAPs last set, for `connect_to` and `connect`.
int g_last_connect = 0;
int g_connection_type = 1;
int g_local_tsap = 0;
int g_remote_tsap = 0;

int Next(std::deque<int>& answers) {
  const int value = answers.front();
  if (answers.size() > 1) answers.pop_front();
  return value;
}

void Record(std::string name, std::vector<std::int64_t> numbers = {},
            std::string text = {}) {
  if (const auto it = g_script.call_ms.find(name);
      it != g_script.call_ms.end()) {
    g_elapsed_ms += it->second;
  }
  g_calls.push_back({std::move(name), std::move(numbers), std::move(text)});
}

}  // namespace

void Reset(const Script& script) {
  g_script = script;
  g_calls.clear();
  g_live = 0;
  g_elapsed_ms = 0;
  g_last_connect = 0;
  g_connection_type = 1;
}

Script& CurrentScript() { return g_script; }
const std::vector<Call>& Calls() { return g_calls; }

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const Call& call : g_calls) names.push_back(call.name);
  return names;
}

int LiveClients() { return g_live; }

std::int64_t ElapsedMs() { return g_elapsed_ms; }

}  // namespace velkaro::fake

using velkaro::fake::g_calls;
using velkaro::fake::g_connection_type;
using velkaro::fake::g_last_connect;
using velkaro::fake::g_local_tsap;
using velkaro::fake::g_remote_tsap;
using velkaro::fake::g_script;
using velkaro::fake::Next;
using velkaro::fake::Record;

extern "C" {

S7Object Cli_Create() {
  Record("Cli_Create");
  ++velkaro::fake::g_live;
  return velkaro::fake::g_next_handle++;
}

void Cli_Destroy(S7Object& client) {
  Record("Cli_Destroy", {static_cast<std::int64_t>(client)});
  --velkaro::fake::g_live;
  client = 0;
}

int Cli_SetConnectionType(S7Object, std::uint16_t connection_type) {
  Record("Cli_SetConnectionType", {connection_type});
  g_connection_type = connection_type;
  return 0;
}

int Cli_ConnectTo(S7Object, const char* address, int rack, int slot) {
  Record("Cli_ConnectTo", {rack, slot}, address);
  if (g_script.connect_to) {
    g_last_connect = g_script.connect_to(g_connection_type, rack, slot);
    return g_last_connect;
  }
  return Next(g_script.connect_to_results);
}

int Cli_SetConnectionParams(S7Object, const char* address,
                            std::uint16_t local_tsap,
                            std::uint16_t remote_tsap) {
  Record("Cli_SetConnectionParams", {local_tsap, remote_tsap}, address);
  g_local_tsap = local_tsap;
  g_remote_tsap = remote_tsap;
  return 0;
}

int Cli_Connect(S7Object) {
  Record("Cli_Connect");
  if (g_script.connect) {
    g_last_connect = g_script.connect(g_local_tsap, g_remote_tsap);
    return g_last_connect;
  }
  return Next(g_script.connect_results);
}

int Cli_Disconnect(S7Object) {
  Record("Cli_Disconnect");
  return 0;
}

int Cli_GetConnected(S7Object, int& connected) {
  Record("Cli_GetConnected");
  if (g_script.connect_to || g_script.connect) {
    connected = g_last_connect == 0 ? 1 : 0;
    return 0;
  }
  connected = Next(g_script.connected_flags);
  return Next(g_script.connected_results);
}

int Cli_GetPduLength(S7Object, int& requested, int& negotiated) {
  Record("Cli_GetPduLength");
  requested = g_script.pdu_requested;
  negotiated = g_script.pdu_negotiated;
  return g_script.pdu_result;
}

int Cli_GetPlcDateTime(S7Object, std::tm& date_time) {
  Record("Cli_GetPlcDateTime");
  if (g_script.date_time_throws) {
    throw std::runtime_error("fault inside the library");
  }
  if (g_script.date_time_result == 0) {
    // Like the library, fill only the fields it knows.
    date_time.tm_sec = g_script.clock_record.tm_sec;
    date_time.tm_min = g_script.clock_record.tm_min;
    date_time.tm_hour = g_script.clock_record.tm_hour;
    date_time.tm_mday = g_script.clock_record.tm_mday;
    date_time.tm_mon = g_script.clock_record.tm_mon;
    date_time.tm_year = g_script.clock_record.tm_year;
  }
  return g_script.date_time_result;
}

int Cli_ReadSZL(S7Object, int id, int index, void* buffer, int& size) {
  Record("Cli_ReadSZL", {id, index, size});
  velkaro::fake::SzlAnswer answer;
  if (!g_script.szl_by_id.empty()) {
    const auto it = g_script.szl_by_id.find({id, index});
    answer = it != g_script.szl_by_id.end()
                 ? it->second
                 : velkaro::fake::SzlAnswer{g_script.szl_missing, {}, -1};
  } else {
    answer = g_script.szl_answers.front();
    if (g_script.szl_answers.size() > 1) g_script.szl_answers.pop_front();
  }
  if (answer.result == 0) {
    const std::size_t n = std::min<std::size_t>(answer.bytes.size(),
                                                static_cast<std::size_t>(size));
    if (n > 0) std::memcpy(buffer, answer.bytes.data(), n);
    size = answer.delivered >= 0 ? answer.delivered
                                 : static_cast<int>(answer.bytes.size());
  }
  return answer.result;
}

int Cli_ReadMultiVars(S7Object, TS7DataItem* items, int items_count) {
  std::vector<std::int64_t> numbers{items_count};
  for (int i = 0; i < items_count; ++i) {
    const TS7DataItem& item = items[i];
    numbers.insert(numbers.end(), {item.Area, item.WordLen, item.DBNumber,
                                   item.Start, item.Amount});
  }
  Record("Cli_ReadMultiVars", numbers);
  const int result = Next(g_script.multi_read_results);
  if (result != 0) return result;
  constexpr int kAddressOutOfRange = 0x00900000;
  constexpr int kItemNotAvailable = 0x00C00000;
  for (int i = 0; i < items_count; ++i) {
    TS7DataItem& item = items[i];
    const std::pair<int, int> key{item.Area,
                                  item.Area == 0x84 ? item.DBNumber : 0};
    const auto refused = g_script.item_results.find(key);
    const auto area = g_script.memory.find(key);
    if (refused != g_script.item_results.end()) {
      item.Result = refused->second;
      continue;
    }
    if (area == g_script.memory.end()) {
      item.Result = kItemNotAvailable;
      continue;
    }
    const std::vector<std::uint8_t>& bytes = area->second;
    const bool bit = item.WordLen == 0x01;
    const int element = bit                                              ? 1
                        : (item.WordLen == 0x1C || item.WordLen == 0x1D) ? 2
                                                                         : 1;
    const std::int64_t first =
        bit ? item.Start / 8 : std::int64_t{item.Start} * element;
    const std::int64_t size = bit ? 1 : std::int64_t{item.Amount} * element;
    if (item.Start < 0 || item.Amount < 1 ||
        first + size > static_cast<std::int64_t>(bytes.size())) {
      item.Result = kAddressOutOfRange;
      continue;
    }
    auto* data = static_cast<std::uint8_t*>(item.pdata);
    if (bit) {
      data[0] = static_cast<std::uint8_t>(
          (bytes[static_cast<std::size_t>(first)] >> (item.Start % 8)) & 1);
    } else {
      std::memcpy(data, bytes.data() + first, static_cast<std::size_t>(size));
    }
    item.Result = 0;
  }
  return 0;
}

int Cli_SetParam(S7Object, int param_number, void* value) {
  Record("Cli_SetParam",
         {param_number, *static_cast<const std::int32_t*>(value)});
  return g_script.set_param_result;
}

int Cli_ErrorText(int error, char* text, int text_length) {
  Record("Cli_ErrorText", {error, text_length});
  if (g_script.error_text_without_nul) {
    std::memset(text, 'E', static_cast<std::size_t>(text_length));
  } else {
    std::strncpy(text, g_script.error_text.c_str(),
                 static_cast<std::size_t>(text_length));
  }
  return g_script.error_text_result;
}

}  // extern "C"
