#include "decode/szl_records.h"

#include <array>

#include "common/date_time.h"
#include "common/text.h"

namespace velkaro {

namespace {

std::string Number(std::size_t value) {
  return IntToText(static_cast<std::int64_t>(value));
}

// "10 records of 20 bytes"
std::string RecordsText(std::size_t count, std::size_t length) {
  return Number(count) + (count == 1 ? " record" : " records") + " of " +
         Number(length) + " bytes";
}

}  // namespace

Records RecordsOf(std::span<const std::uint8_t> bytes, std::size_t layout) {
  Records records;
  if (bytes.size() < kSzlHeader) {
    records.problem =
        "answer of " + Number(bytes.size()) + " bytes has no SZL header";
    return records;
  }
  records.length = static_cast<std::size_t>(bytes[0] | (bytes[1] << 8));
  records.counted = static_cast<std::size_t>(bytes[2] | (bytes[3] << 8));
  if (records.length < layout || records.length == 0) {
    records.problem = "record length " + Number(records.length) +
                      " is below the " + Number(layout) +
                      " bytes of the record";
    return records;
  }
  const std::span<const std::uint8_t> data = bytes.subspan(kSzlHeader);
  // Divided, not multiplied: no overflow with a size_t of 32 bits.
  const std::size_t room = kSzlAnswerMost - kSzlHeader;
  if (records.counted > room / records.length) {
    records.problem = "header of " +
                      RecordsText(records.counted, records.length) +
                      " does not fit an answer of at most " +
                      Number(kSzlAnswerMost) + " bytes";
    return records;
  }
  const std::size_t announced = records.counted * records.length;
  if (data.size() > announced) {
    records.problem =
        "header of " + RecordsText(records.counted, records.length) +
        " does not fit the " + Number(data.size()) + " bytes after it";
    return records;
  }
  records.data = data;
  records.count = data.size() / records.length;
  if (data.size() < announced) {
    records.cut = "answer cut short at " + Number(bytes.size()) + " of " +
                  Number(kSzlHeader + announced) +
                  " bytes: " + Number(records.count) + " of " +
                  RecordsText(records.counted, records.length);
  }
  return records;
}

AnswerShape ShapeOf(const Records& records) {
  if (!records.problem.empty()) return AnswerShape::kUnreadable;
  if (!records.cut.empty()) return AnswerShape::kCut;
  return AnswerShape::kWhole;
}

std::string JoinedProblems(std::string first, const std::string& second) {
  if (first.empty()) return second;
  if (!second.empty()) first += "; " + second;
  return first;
}

std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(BigEndian16(bytes, at)) << 16) |
         BigEndian16(bytes, at + 2);
}

std::string Hex16(std::uint16_t value) {
  return "16#" + ByteToHex(static_cast<std::uint8_t>(value >> 8)) +
         ByteToHex(static_cast<std::uint8_t>(value & 0xFF));
}

std::optional<int> Bcd(std::uint8_t byte) {
  if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
  return (byte >> 4) * 10 + (byte & 0x0F);
}

std::optional<double> TimeStamp(std::span<const std::uint8_t> stamp) {
  std::array<int, 7> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto digits = Bcd(stamp[i]);
    if (!digits) return std::nullopt;
    parts[i] = *digits;
  }
  const int third_digit = stamp[7] >> 4;
  if (third_digit > 9) return std::nullopt;
  const int year = parts[0] + (parts[0] >= 90 ? 1900 : 2000);
  const auto date = EncodeDate(year, parts[1], parts[2]);
  const auto time =
      EncodeTime(parts[3], parts[4], parts[5], parts[6] * 10 + third_digit);
  if (!date || !time) return std::nullopt;
  return *date + *time;
}

}  // namespace velkaro
