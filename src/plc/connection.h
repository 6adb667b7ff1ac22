// The connection to the controller: by rack and slot with one retry, or by
// TSAPs for a LOGO!, traced step by step.
#ifndef VELKARO_PLC_CONNECTION_H_
#define VELKARO_PLC_CONNECTION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/seams.h"
#include "common/trace_log.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"

namespace velkaro {

inline constexpr int kConnectionRetryPauseMs = 2000;

// Whether a profile's controller type names a LOGO!: exactly "LOGO!", the
// one type that connects by TSAPs and has no clock to read.
bool IsLogo(std::string_view controller_type);

// The controller to connect to, as its profile describes it.
struct ConnectionTarget {
  std::string address;
  std::string controller_type;  // exactly "LOGO!" connects by TSAPs
  std::int32_t rack = 0;
  std::int32_t slot = 0;
  std::uint16_t connection_type_code = 1;  // 1 PG, 2 OP, 3 S7 Basic
  std::string local_tsap_text;             // a LOGO!'s, e.g. "01.00"
  std::string remote_tsap_text;
};

// Connects `client` to `target`: a LOGO! (IsLogo) by its TSAPs, every
// other type by rack and slot with the connection type and one retry after
// 2000 ms when the library reports no connection. Traces the steps and
// checks the final result code with CheckResult. Returns that code (0 when
// connected) and a failure's error entry.
CallResult EstablishConnection(TraceLog& trace, TS7Client& client,
                               Sleeper& sleeper,
                               const ConnectionTarget& target);

// One try to connect `client` to `target`, traced as EstablishConnection
// traces it, but without the retry: for a caller that tries many ways in
// and bounds each itself. Returns the result code (0 when connected) and a
// failure's error entry.
CallResult TryConnection(TraceLog& trace, TS7Client& client,
                         const ConnectionTarget& target);

// What a failed connection says about the address, from the library's
// result code: nothing listens on port 102 (the system refused the TCP
// connection, or found no way to the host), nothing answered in time
// (the TCP connection or the connection request timed out), or something
// answered and refused (closed or reset the connection, answered with no
// connection confirm, or did not take the S7 set-up).
enum class ConnectionFailure { kNothingListens, kSilent, kRefused };
ConnectionFailure ConnectionFailureOf(std::int32_t code);

// Disconnects `client`. The run ends either way, so the library's result
// code is not looked at.
void CloseConnection(TS7Client& client);

// The value of a four-character hexadecimal text (a leading "$" is dropped
// and at most four characters after it are kept): each character counts its
// position in "123456789ABCDEF" after upper-casing, 0 for any other
// character. 0 for a text of any other length.
std::int32_t HexTextToInt(std::string_view text);

}  // namespace velkaro

#endif  // VELKARO_PLC_CONNECTION_H_
