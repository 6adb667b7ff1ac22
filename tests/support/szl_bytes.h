// SZL answers for the decoder tests, as the library delivers them: record
// length and record count low byte first, then the records, whose fields
// are big-endian as the controller sends them.
#ifndef VELKARO_TESTS_SUPPORT_SZL_BYTES_H_
#define VELKARO_TESTS_SUPPORT_SZL_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::szl_bytes {

using Bytes = std::vector<std::uint8_t>;

// The delivered bytes of `record_count` records of `record_length` bytes,
// `records` being the records as sent.
inline Bytes Answer(int record_length, int record_count, const Bytes& records) {
  // Built byte by byte: g++ 12 at -O3 warns wrongly about an insert here.
  Bytes bytes;
  bytes.reserve(4 + records.size());
  bytes.push_back(static_cast<std::uint8_t>(record_length & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(record_length >> 8));
  bytes.push_back(static_cast<std::uint8_t>(record_count & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(record_count >> 8));
  for (const std::uint8_t byte : records) bytes.push_back(byte);
  return bytes;
}

// Writes `value` big-endian into `record` at `at`.
inline void Put16(Bytes& record, std::size_t at, std::uint16_t value) {
  record[at] = static_cast<std::uint8_t>(value >> 8);
  record[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace velkaro::szl_bytes

#endif  // VELKARO_TESTS_SUPPORT_SZL_BYTES_H_
