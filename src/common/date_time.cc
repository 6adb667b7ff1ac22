#include "common/date_time.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkaro {
namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 +
                          (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

constexpr std::int64_t kEpochOffset = 25569;  // 1899-12-30 to 1970-01-01
constexpr std::int64_t kMillisecondsPerDay = 86400000;

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::optional<double> EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                           static_cast<unsigned>(day)) +
                             kEpochOffset);
}

std::optional<double> EncodeTime(int hour, int minute, int second,
                                 int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  const std::int64_t ms =
      hour * 3600000LL + minute * 60000LL + second * 1000LL + millisecond;
  return static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
}

DateTimeParts DecodeDateTime(double value) {
  DateTimeParts parts;
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return parts;
  const double whole = std::trunc(value);
  // Rounded half away from zero, without the maths library.
  const double exact =
      std::fabs(value - whole) * static_cast<double>(kMillisecondsPerDay);
  auto ms = static_cast<std::int64_t>(exact);
  if (exact - static_cast<double>(ms) >= 0.5) ++ms;
  if (ms >= kMillisecondsPerDay) ms = kMillisecondsPerDay - 1;
  CivilFromDays(static_cast<std::int64_t>(whole) - kEpochOffset, parts.year,
                parts.month, parts.day);
  parts.hour = static_cast<int>(ms / 3600000);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.millisecond = static_cast<int>(ms % 1000);
  return parts;
}

std::int64_t RoundedMilliseconds(double value) {
  const double scaled = value * static_cast<double>(kMillisecondsPerDay);
  constexpr double kPastInt64 = 9223372036854775808.0;  // 2^63
  if (!(scaled > -kPastInt64 && scaled < kPastInt64)) {
    return std::numeric_limits<std::int64_t>::min();
  }
  // The cast truncates toward zero, and the fraction it leaves is exact.
  auto whole = static_cast<std::int64_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  return whole;
}

std::string TimeText(double value) {
  const DateTimeParts p = DecodeDateTime(value);
  std::string out;
  AppendTwoDigits(out, p.hour);
  out.push_back(':');
  AppendTwoDigits(out, p.minute);
  out.push_back(':');
  AppendTwoDigits(out, p.second);
  return out;
}

std::string DateText(double value) {
  const DateTimeParts p = DecodeDateTime(value);
  std::string out;
  AppendTwoDigits(out, p.day);
  out.push_back('.');
  AppendTwoDigits(out, p.month);
  out.push_back('.');
  // Before year 1 the year is negative; its remainder must not be.
  AppendTwoDigits(out, (p.year % 100 + 100) % 100);
  return out;
}

}  // namespace velkaro
