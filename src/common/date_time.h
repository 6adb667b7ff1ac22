// The date-time value: a double whose whole part counts the days since
// 30 December 1899 and whose fraction is the time of day (0.5 is noon).
#ifndef VELKARO_COMMON_DATE_TIME_H_
#define VELKARO_COMMON_DATE_TIME_H_

#include <cstdint>
#include <optional>
#include <string>

namespace velkaro {

// Days from 30 December 1899 to the given date, or nothing when the date is
// not valid (year 1 to 9999, month 1 to 12, day within the month, Gregorian
// leap years).
std::optional<double> EncodeDate(int year, int month, int day);

// Fraction of the day for the given time, or nothing when hour > 23,
// minute > 59, second > 59 or millisecond > 999 (or any is negative).
std::optional<double> EncodeTime(int hour, int minute, int second,
                                 int millisecond);

// Broken-down parts of a date-time value (time rounded to the millisecond).
struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
DateTimeParts DecodeDateTime(double value);

// The date-time `value` in milliseconds since 30 December 1899, rounded to
// the nearest millisecond, halves away from zero: what std::llround gives
// for `value` * 86400000, with no call of the maths library (which the
// program would otherwise load at every start for this one call). A value
// whose milliseconds lie beyond the range of std::int64_t (or NaN) gives the
// smallest std::int64_t, as the x86-64 conversion does; no value that
// EncodeDate and EncodeTime make comes near it.
std::int64_t RoundedMilliseconds(double value);

// "hh:mm:ss": two-digit hour of the 24-hour clock, minute and second.
std::string TimeText(double value);

// "DD.MM.YY": two-digit day, month and year modulo 100.
std::string DateText(double value);

}  // namespace velkaro

#endif  // VELKARO_COMMON_DATE_TIME_H_
