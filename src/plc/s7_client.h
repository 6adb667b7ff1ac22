// The S7 client binding: the only code that calls the Snap7 client API. It
// raises no error and writes nothing; result codes (0 success, negative an
// error of the library itself, positive a code with a library text) go back
// to the caller unchanged.
#ifndef VELKARO_PLC_S7_CLIENT_H_
#define VELKARO_PLC_S7_CLIENT_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace velkaro {

class TS7Client final {
 public:
  // Takes a client handle from the library (not checked).
  TS7Client();
  // Destroys the handle; does not disconnect first.
  ~TS7Client();
  TS7Client(const TS7Client&) = delete;
  TS7Client& operator=(const TS7Client&) = delete;

  int ConnectTo(const std::string& address, std::int32_t rack,
                std::int32_t slot);
  int SetConnectionParams(const std::string& address, std::uint16_t local_tsap,
                          std::uint16_t remote_tsap);
  int SetConnectionType(std::uint16_t connection_type);
  int Connect();
  int Disconnect();
  // Makes every wait of the client (connecting, each answer) end at the
  // latest `milliseconds` (0 or more) from now; a wait cut short fails as
  // its own time-out would, and once the time is up every wait fails at
  // once. The library as released does not know this setting and answers
  // with an error code; the client then waits as it always did.
  int SetTimeLimit(std::int32_t milliseconds);
  // On result 0 stores the controller clock (ClockRecordToDateTime of what the
  // library delivered) in `date_time`; otherwise leaves it as it was. An
  // exception that escapes the library call passes through unchanged.
  int GetPlcDateTime(double& date_time);
  // Reads SZL `id`/`index` into `buffer`; `size` is the buffer's capacity on
  // the way in and the number of bytes delivered on the way out.
  int ReadSZL(std::int32_t id, std::int32_t index, std::uint8_t* buffer,
              std::int32_t& size);
  // True only when the library answers 0 and reports a connection.
  bool Connected();
  // PDU sizes of the connection; the library's result code is not looked at.
  std::int32_t PduNegotiated();
  std::int32_t PduRequested();

 private:
  std::uintptr_t handle_;
};

// The date-time value of a clock record (fields taken as 16-bit unsigned
// values, month from 0, years since 1900); 0 when date or time is invalid.
double ClockRecordToDateTime(const std::tm& record);

// The library's text for a result code, up to its first NUL (all 1024 bytes
// when there is none); "LIB : Error getting text" when the library fails.
std::string ClientErrorText(std::int32_t code);

}  // namespace velkaro

#endif  // VELKARO_PLC_S7_CLIENT_H_
