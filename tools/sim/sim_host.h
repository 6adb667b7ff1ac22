// What the simulator needs of the operating system: waiting for a stop
// request, reading an address, and saying why a port cannot be listened on.
#ifndef VELKARO_TOOLS_SIM_SIM_HOST_H_
#define VELKARO_TOOLS_SIM_SIM_HOST_H_

#include <cstdint>
#include <string>

namespace velkaro_sim {

// From now on a stop request (SIGINT or SIGTERM; on Windows Ctrl+C or
// Ctrl+Break) waits for WaitForStopRequest instead of ending the process,
// and a reader of standard output that goes away does not end it either.
// Call once, before the server starts its threads (they inherit the signal
// mask on POSIX).
void HoldStopRequests();

// Blocks until a stop request arrives; returns its name as the simulator's
// last line shows it ("SIGTERM", "SIGINT", "Ctrl+C", "Ctrl+Break").
const char* WaitForStopRequest();

// True when `text` is a dotted IPv4 address ("127.0.0.1").
bool IsDottedIpv4(const std::string& text);

// Why listening on `where` ("address:port") failed with the socket error
// `code` of bind or listen (errno on POSIX, a WSA error on Windows): one
// line without the program name, with a hint where the system gives one
// (port below 1024 without privilege, address not on this host).
std::string ListenErrorText(int code, const std::string& where,
                            std::uint16_t port);

}  // namespace velkaro_sim

#endif  // VELKARO_TOOLS_SIM_SIM_HOST_H_
