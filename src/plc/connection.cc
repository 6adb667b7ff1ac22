#include "plc/connection.h"

#include <string>

#include "common/text.h"
#include "plc/result_check.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

constexpr std::string_view kLogo = "LOGO!";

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

void TracePduSizes(RunState& state, TS7Client& client) {
  WriteTrace(state.trace,
             "PDU Requested = " + IntToText(client.PduRequested()));
  WriteTrace(state.trace,
             "PDU Negotiated = " + IntToText(client.PduNegotiated()));
}

bool ConnectByTsaps(RunState& state, TS7Client& client) {
  const ProfileValues& profile = state.profile;
  client.SetConnectionParams(profile.controller_address,
                             TsapFromText(profile.local_tsap_text),
                             TsapFromText(profile.remote_tsap_text));
  FlushTrace(state.trace);
  const int result = client.Connect();
  if (CheckResult(state, result, "Unit Connection")) {
    WriteTrace(state.trace, "SPS Connected: " + profile.controller_address +
                                ", LTsap=" + profile.local_tsap_text +
                                ", RTsap=" + profile.remote_tsap_text);
    TracePduSizes(state, client);
  }
  return result == 0;
}

bool ConnectByRackAndSlot(RunState& state, TS7Client& client,
                          Sleeper& sleeper) {
  const ProfileValues& profile = state.profile;
  client.SetConnectionType(profile.connection_type_code);
  WriteTrace(state.trace, "SPS Connection-Type: " +
                              ConnectionTypeName(profile.connection_type_code));
  FlushTrace(state.trace);
  int result = client.ConnectTo(profile.controller_address, state.rack_number,
                                state.slot_number);
  if (!client.Connected()) {
    sleeper.Sleep(kConnectionRetryPauseMs);
    WriteTrace(state.trace, "SPS Connection failed - Retry");
    FlushTrace(state.trace);
    result = client.ConnectTo(profile.controller_address, state.rack_number,
                              state.slot_number);
  }
  if (CheckResult(state, result, "Unit Connection")) {
    WriteTrace(state.trace, "SPS Connected: " + profile.controller_address +
                                " Rack=" + IntToText(state.rack_number) +
                                ", Slot=" + IntToText(state.slot_number));
    TracePduSizes(state, client);
  }
  return result == 0;
}

}  // namespace

bool EstablishConnection(RunState& state, TS7Client& client, Sleeper& sleeper) {
  if (state.profile.controller_type == kLogo) {
    return ConnectByTsaps(state, client);
  }
  return ConnectByRackAndSlot(state, client, sleeper);
}

int CloseConnection(TS7Client& client) { return client.Disconnect(); }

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
