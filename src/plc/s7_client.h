// The S7 client binding: the only code that calls the Snap7 client API. It
// raises no error and writes nothing; result codes (0 success, negative an
// error of the library itself, positive a code with a library text) go back
// to the caller unchanged.
#ifndef VELKARO_PLC_S7_CLIENT_H_
#define VELKARO_PLC_S7_CLIENT_H_

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace velkaro {

// The library's codes of the memory areas and the word lengths of a
// multi-variable read item.
inline constexpr std::int32_t kS7AreaInputs = 0x81;
inline constexpr std::int32_t kS7AreaOutputs = 0x82;
inline constexpr std::int32_t kS7AreaFlags = 0x83;
inline constexpr std::int32_t kS7AreaDataBlock = 0x84;
inline constexpr std::int32_t kS7AreaCounters = 0x1C;
inline constexpr std::int32_t kS7AreaTimers = 0x1D;
inline constexpr std::int32_t kS7WordLengthBit = 0x01;
inline constexpr std::int32_t kS7WordLengthByte = 0x02;
inline constexpr std::int32_t kS7WordLengthCounter = 0x1C;
inline constexpr std::int32_t kS7WordLengthTimer = 0x1D;
// Items one multi-variable read carries at most, as the library allows.
inline constexpr std::int32_t kS7MaxItemsPerRead = 20;
// The largest PDU the library's buffers hold, request or answer.
inline constexpr std::int32_t kS7LargestPdu = 4096;

// One item of a multi-variable read: where to read (`start` a byte offset,
// or a bit offset byte * 8 + bit for a bit, or the number of a timer or
// counter), how many elements of `word_length`, and where the bytes go
// (`data`, room for `amount` elements: one byte per bit, two per timer or
// counter). `result` is the item's own result code after the read.
struct S7ReadItem {
  std::int32_t area = 0;
  std::int32_t word_length = 0;
  std::int32_t db_number = 0;
  std::int32_t start = 0;
  std::int32_t amount = 0;
  std::uint8_t* data = nullptr;
  std::int32_t result = 0;
};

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
  // Reads `items` (at most kS7MaxItemsPerRead) in one request. The result
  // code is the request's; on 0 each item's `result` says whether its bytes
  // arrived (0) or why not.
  int ReadMultiVars(std::span<S7ReadItem> items);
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
