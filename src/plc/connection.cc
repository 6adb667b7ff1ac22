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

CallResult ConnectByRackAndSlot(TraceLog& trace, TS7Client& client,
                                Sleeper& sleeper,
                                const ConnectionTarget& target) {
  client.SetConnectionType(target.connection_type_code);
  WriteTrace(trace, "SPS Connection-Type: " +
                        ConnectionTypeName(target.connection_type_code));
  FlushTrace(trace);
  int result = client.ConnectTo(target.address, target.rack, target.slot);
  if (!client.Connected()) {
    sleeper.Sleep(kConnectionRetryPauseMs);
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
  return ConnectByRackAndSlot(trace, client, sleeper, target);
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
