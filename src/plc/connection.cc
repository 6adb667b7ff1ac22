#include "plc/connection.h"

#include <string>

#include "common/text.h"

namespace velkaro {
namespace {

std::string ConnectionTypeName(std::uint16_t code) {
  switch (code) {
    case 1:
      return "PG";
    case 2:
      return "OP";
    case 3:
      return "S7 Basic";
    default:
      return "Unknown (" + IntToText(code) + ")";
  }
}

// Characters 1-2 and 4-5 of a TSAP text such as "02.00".
std::uint16_t TsapFromText(std::string_view text) {
  const std::string joined = Copy(text, 1, 2) + Copy(text, 4, 2);
  return static_cast<std::uint16_t>(HexTextToInt(joined));
}

void TracePduSizes(TraceLog& trace, TS7Client& client) {
  WriteTrace(trace, "PDU Requested = " + IntToText(client.PduRequested()));
  WriteTrace(trace, "PDU Negotiated = " + IntToText(client.PduNegotiated()));
}

CallResult ConnectByTsaps(TraceLog& trace, TS7Client& client,
                          const ConnectionTarget& target) {
  client.SetConnectionParams(target.address,
                             TsapFromText(target.local_tsap_text),
                             TsapFromText(target.remote_tsap_text));
  FlushTrace(trace);
  const int result = client.Connect();
  const CallResult outcome = CheckResult(trace, result, "Unit Connection");
  if (outcome.code == 0) {
    WriteTrace(trace, "SPS Connected: " + target.address +
                          ", LTsap=" + target.local_tsap_text +
                          ", RTsap=" + target.remote_tsap_text);
    TracePduSizes(trace, client);
  }
  return outcome;
}

// Connects by rack and slot; with a `sleeper`, once more after
// kConnectionRetryPauseMs when the first try gave no connection.
CallResult ConnectByRackAndSlot(TraceLog& trace, TS7Client& client,
                                Sleeper* sleeper,
                                const ConnectionTarget& target) {
  client.SetConnectionType(target.connection_type_code);
  WriteTrace(trace, "SPS Connection-Type: " +
                        ConnectionTypeName(target.connection_type_code));
  FlushTrace(trace);
  int result = client.ConnectTo(target.address, target.rack, target.slot);
  if (sleeper != nullptr && !client.Connected()) {
    sleeper->Sleep(kConnectionRetryPauseMs);
    WriteTrace(trace, "SPS Connection failed - Retry");
    FlushTrace(trace);
    result = client.ConnectTo(target.address, target.rack, target.slot);
  }
  const CallResult outcome = CheckResult(trace, result, "Unit Connection");
  if (outcome.code == 0) {
    WriteTrace(trace, "SPS Connected: " + target.address +
                          " Rack=" + IntToText(target.rack) +
                          ", Slot=" + IntToText(target.slot));
    TracePduSizes(trace, client);
  }
  return outcome;
}

}  // namespace

bool IsLogo(std::string_view controller_type) {
  return controller_type == "LOGO!";
}

CallResult EstablishConnection(TraceLog& trace, TS7Client& client,
                               Sleeper& sleeper,
                               const ConnectionTarget& target) {
  if (IsLogo(target.controller_type)) {
    return ConnectByTsaps(trace, client, target);
  }
  return ConnectByRackAndSlot(trace, client, &sleeper, target);
}

CallResult TryConnection(TraceLog& trace, TS7Client& client,
                         const ConnectionTarget& target) {
  if (IsLogo(target.controller_type)) {
    return ConnectByTsaps(trace, client, target);
  }
  return ConnectByRackAndSlot(trace, client, nullptr, target);
}

ConnectionFailure ConnectionFailureOf(std::int32_t code) {
  // The library's code is its own error class (top twelve bits), the ISO
  // error (the next four) and the system's error number (the low sixteen).
  const auto value = static_cast<std::uint32_t>(code);
  const std::uint32_t system_error = value & 0xFFFF;
  const std::uint32_t iso_error = value & 0x000F0000;
  constexpr std::uint32_t kConnectionRefused = 111;  // ECONNREFUSED
  constexpr std::uint32_t kTimedOut = 110;           // ETIMEDOUT
  constexpr std::uint32_t kNetUnreachable = 101;     // ENETUNREACH
  constexpr std::uint32_t kHostUnreachable = 113;    // EHOSTUNREACH
  constexpr std::uint32_t kWinConnectionRefused = 10061;
  constexpr std::uint32_t kWinTimedOut = 10060;
  constexpr std::uint32_t kWinHostUnreachable = 10065;
  if (code < 0) return ConnectionFailure::kRefused;
  if (system_error == kTimedOut || system_error == kWinTimedOut) {
    return ConnectionFailure::kSilent;
  }
  if (iso_error == 0 &&
      (system_error == kConnectionRefused ||
       system_error == kWinConnectionRefused ||
       system_error == kNetUnreachable || system_error == kHostUnreachable ||
       system_error == kWinHostUnreachable)) {
    return ConnectionFailure::kNothingListens;
  }
  return ConnectionFailure::kRefused;
}

void CloseConnection(TS7Client& client) { client.Disconnect(); }

std::int32_t HexTextToInt(std::string_view text) {
  std::string digits(text);
  if (StartsWith(digits, "$")) digits = Copy(digits, 2, 4);
  if (digits.size() != 4) return 0;
  digits = UpperCase(digits);
  std::int32_t value = 0;
  for (char c : digits) {
    value = value * 16 + Pos(std::string(1, c), "123456789ABCDEF");
  }
  return value;
}

}  // namespace velkaro
