// The records of an SZL answer as the library delivers it, and the field
// readers that the decoders of src/decode share.
#ifndef VELKARO_DECODE_SZL_RECORDS_H_
#define VELKARO_DECODE_SZL_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "decode/status_decoding.h"

namespace velkaro {

// The header the library leaves before the records: record length and
// record count, each low byte first.
inline constexpr std::size_t kSzlHeader = 4;

// The most bytes an SZL answer holds as the library delivers it, header
// included: the library fails any read longer than that.
inline constexpr std::size_t kSzlAnswerMost = 4096;

// The complete records of an answer, or why there are none.
struct Records {
  std::span<const std::uint8_t> data;
  std::size_t length = 0;
  std::size_t count = 0;    // the complete records delivered
  std::size_t counted = 0;  // the records the header counts
  std::string problem;      // why there are none: the answer is unreadable
  // Why there are fewer than counted: "answer cut short at 210 of 344
  // bytes: 6 of 10 records of 34 bytes"; empty for a whole answer.
  std::string cut;

  std::span<const std::uint8_t> operator[](std::size_t i) const {
    return data.subspan(i * length, length);
  }
};

// The records of `bytes` that are complete and at least `layout` bytes
// long: as many as the header counts and the delivered bytes hold; fewer
// bytes than the header counts take the complete records only and say the
// answer was cut (`cut`). A header that does not fit the bytes gives none
// and a problem: no header, a record length of 0 or below `layout`, records
// that no answer can hold (more than the 4096 bytes the library delivers at
// most, header included), or bytes beyond the records counted.
Records RecordsOf(std::span<const std::uint8_t> bytes, std::size_t layout);

// How `records` leave an answer: unreadable with a problem, cut short, or
// whole.
AnswerShape ShapeOf(const Records& records);

// `first` and `second` joined by "; ", either alone when the other is empty.
std::string JoinedProblems(std::string first, const std::string& second);

// Big-endian fields of a record; `at` and the field must lie inside it.
std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at);

// "16#XXXX", as STEP 7 writes a word.
std::string Hex16(std::uint16_t value);

// Two BCD digits, or nothing for a nibble above 9.
std::optional<int> Bcd(std::uint8_t byte);

// The date-time value of an 8-byte BCD time stamp (DATE_AND_TIME; year 90
// to 99 in the 1900s, 0 to 89 in the 2000s), or nothing for one that is not
// a time. `stamp` must hold 8 bytes.
std::optional<double> TimeStamp(std::span<const std::uint8_t> stamp);

}  // namespace velkaro

#endif  // VELKARO_DECODE_SZL_RECORDS_H_
