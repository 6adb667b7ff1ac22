#ifndef VELKARO_PLC_CONNECTION_H_
#define VELKARO_PLC_CONNECTION_H_

#include <cstdint>
#include <string_view>

#include "common/seams.h"
#include "plc/s7_client.h"
#include "run/run_state.h"

namespace velkaro {

inline constexpr int kConnectionRetryPauseMs = 2000;

// Connects `client` to the controller of the profile: a "LOGO!" controller by
// its TSAPs, every other type by rack and slot with the connection type and
// one retry after 2000 ms when the library reports no connection. Traces the
// steps and checks the final result code with CheckResult. True when that
// code is 0.
bool EstablishConnection(RunState& state, TS7Client& client, Sleeper& sleeper);

// Disconnects `client` and returns the library's result code.
int CloseConnection(TS7Client& client);

// The value of a four-character hexadecimal text (a leading "$" is dropped
// and at most four characters after it are kept): each character counts its
// position in "123456789ABCDEF" after upper-casing, 0 for any other
// character. 0 for a text of any other length.
std::int32_t HexTextToInt(std::string_view text);

}  // namespace velkaro

#endif  // VELKARO_PLC_CONNECTION_H_
