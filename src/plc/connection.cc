#include "plc/connection.h"

#include <string>

#include "common/text.h"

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

void TracePduSizes(TraceLog& trace, TS7Client& client) {
  WriteTrace(trace, "PDU Requested = " + IntToText(client.PduRequested()));
  WriteTrace(trace, "PDU Negotiated = " + IntToText(client.PduNegotiated()));
}

CallResult ConnectByTsaps(ResultDocument& document, TraceLog& trace,
                          TS7Client& client, const ConnectionTarget& target,
                          ReportTo report_to) {
  client.SetConnectionParams(target.address,
                             TsapFromText(target.local_tsap_text),
                             TsapFromText(target.remote_tsap_text));
  FlushTrace(trace);
  const int result = client.Connect();
  CallResult outcome{.code = result};
  if (CheckResult(document, trace, result, "Unit Connection", report_to,
                  &outcome.error_entry)) {
    WriteTrace(trace, "SPS Connected: " + target.address +
                          ", LTsap=" + target.local_tsap_text +
                          ", RTsap=" + target.remote_tsap_text);
    TracePduSizes(trace, client);
  }
  return outcome;
}

CallResult ConnectByRackAndSlot(ResultDocument& document, TraceLog& trace,
                                TS7Client& client, Sleeper& sleeper,
                                const ConnectionTarget& target,
                                ReportTo report_to) {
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
  CallResult outcome{.code = result};
  if (CheckResult(document, trace, result, "Unit Connection", report_to,
                  &outcome.error_entry)) {
    WriteTrace(trace, "SPS Connected: " + target.address +
                          " Rack=" + IntToText(target.rack) +
                          ", Slot=" + IntToText(target.slot));
    TracePduSizes(trace, client);
  }
  return outcome;
}

}  // namespace

CallResult EstablishConnection(ResultDocument& document, TraceLog& trace,
                               TS7Client& client, Sleeper& sleeper,
                               const ConnectionTarget& target,
                               ReportTo report_to) {
  if (target.controller_type == kLogo) {
    return ConnectByTsaps(document, trace, client, target, report_to);
  }
  return ConnectByRackAndSlot(document, trace, client, sleeper, target,
                              report_to);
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
