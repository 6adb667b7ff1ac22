#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace velkaro {
namespace {

std::string DateName(int year, int month, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

TEST(EncodeDateTest, KnownDays) {
  struct Case {
    int year, month, day;
    double expected;
  };
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},    {1899, 12, 29, -1},
      {1900, 1, 1, 2},      {1900, 2, 28, 60},    {1900, 3, 1, 61},
      {2000, 1, 1, 36526},  {2000, 2, 29, 36585}, {2000, 3, 1, 36586},
      {2022, 1, 18, 44579}, {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
      {1970, 1, 1, 25569},  {2004, 2, 29, 38046}, {1600, 2, 29, -109512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DateName(c.year, c.month, c.day));
    const auto days = EncodeDate(c.year, c.month, c.day);
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(*days, c.expected);
  }
}

TEST(EncodeDateTest, RejectsInvalidDates) {
  struct Case {
    int year, month, day;
    bool valid;
  };
  const std::vector<Case> cases = {
      {1900, 2, 29, false},  // divisible by 100, not by 400
      {2000, 2, 29, true},   // divisible by 400
      {2004, 2, 29, true},   // divisible by 4
      {2001, 2, 29, false}, {2100, 2, 29, false},  {2001, 2, 28, true},
      {2022, 1, 31, true},  {2022, 4, 31, false},  {2022, 4, 30, true},
      {2022, 6, 31, false}, {2022, 9, 31, false},  {2022, 11, 31, false},
      {2022, 12, 31, true}, {2022, 12, 32, false}, {2022, 1, 0, false},
      {2022, 1, -1, false}, {2022, 0, 1, false},   {2022, 13, 1, false},
      {2022, -1, 1, false}, {0, 1, 1, false},      {1, 1, 1, true},
      {9999, 12, 31, true}, {10000, 1, 1, false},  {-1, 1, 1, false},
      {65535, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DateName(c.year, c.month, c.day));
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day).has_value(), c.valid);
  }
}

// Every valid day is one more than the day before it, and decodes back.
TEST(EncodeDateTest, ConsecutiveAndDecodableFromYearOneTo9999) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  double expected = -693593;
  for (int year = 1; year <= 9999; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= length; ++day) {
        const auto days = EncodeDate(year, month, day);
        ASSERT_TRUE(days.has_value()) << DateName(year, month, day);
        ASSERT_EQ(*days, expected) << DateName(year, month, day);
        const DateTimeParts parts = DecodeDateTime(expected);
        ASSERT_TRUE(parts.year == year && parts.month == month &&
                    parts.day == day)
            << DateName(year, month, day) << " decodes as "
            << DateName(parts.year, parts.month, parts.day);
        expected += 1;
      }
      ASSERT_FALSE(EncodeDate(year, month, length + 1).has_value())
          << DateName(year, month, length + 1);
    }
  }
}

TEST(EncodeTimeTest, FractionOfTheDay) {
  struct Case {
    int hour, minute, second, millisecond;
    double expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0.0},
      {12, 0, 0, 0, 0.5},
      {6, 0, 0, 0, 0.25},
      {10, 20, 30, 0, 37230000.0 / 86400000.0},
      {23, 59, 59, 999, 86399999.0 / 86400000.0},
      {0, 0, 0, 1, 1.0 / 86400000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                 std::to_string(c.second) + "." +
                 std::to_string(c.millisecond));
    const auto fraction = EncodeTime(c.hour, c.minute, c.second, c.millisecond);
    ASSERT_TRUE(fraction.has_value());
    EXPECT_DOUBLE_EQ(*fraction, c.expected);
  }
}

TEST(EncodeTimeTest, RejectsInvalidTimes) {
  struct Case {
    int hour, minute, second, millisecond;
  };
  const std::vector<Case> cases = {
      {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
      {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                 std::to_string(c.second) + "." +
                 std::to_string(c.millisecond));
    EXPECT_FALSE(EncodeTime(c.hour, c.minute, c.second, c.millisecond));
  }
}

TEST(DateTimeTextTest, KnownValues) {
  struct Case {
    double value;
    std::string date;
    std::string time;
  };
  const double kJan18 = *EncodeDate(2022, 1, 18);
  const std::vector<Case> cases = {
      {0, "30.12.99", "00:00:00"},
      {kJan18 + *EncodeTime(10, 20, 30, 0), "18.01.22", "10:20:30"},
      {44579.430902777778, "18.01.22", "10:20:30"},
      {kJan18 + *EncodeTime(9, 5, 7, 0), "18.01.22", "09:05:07"},
      {kJan18 + *EncodeTime(0, 0, 1, 0), "18.01.22", "00:00:01"},
      {kJan18 + *EncodeTime(23, 59, 59, 0), "18.01.22", "23:59:59"},
      {kJan18 + *EncodeTime(23, 59, 59, 999), "18.01.22", "23:59:59"},
      {36526.5, "01.01.00", "12:00:00"},
      {*EncodeDate(2009, 9, 9), "09.09.09", "00:00:00"},
      {*EncodeDate(1, 1, 1), "01.01.01", "00:00:00"},
      {*EncodeDate(9999, 12, 31) + *EncodeTime(23, 59, 59, 0), "31.12.99",
       "23:59:59"},
      // Before 30.12.1899 the fraction still counts forward from midnight.
      {-1.25, "29.12.99", "06:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(DateText(c.value), c.date);
    EXPECT_EQ(TimeText(c.value), c.time);
  }
}

// Whatever the value, the texts keep their shape: digits and separators.
TEST(DateTimeTextTest, AlwaysTwoDigitFields) {
  const std::vector<double> values = {
      -3.0e6, -700000, -693594, -693593.5, -1e-9, 2958465.9999, 2958466,  3.0e6,
      1.0e7,  -1.0e7,  1.0e300, -1.0e300,  NAN,   INFINITY,     -INFINITY};
  for (const double value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    const std::string date = DateText(value);
    const std::string time = TimeText(value);
    ASSERT_EQ(date.size(), 8u) << date;
    ASSERT_EQ(time.size(), 8u) << time;
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_TRUE(i == 2 || i == 5 ? date[i] == '.' : IsDigit(date[i])) << date;
      EXPECT_TRUE(i == 2 || i == 5 ? time[i] == ':' : IsDigit(time[i])) << time;
    }
  }
  // 18 June of the year -17 (18 before Christ); -17 modulo 100 is 83.
  EXPECT_EQ(DateText(-700000), "18.06.83");
  EXPECT_EQ(DateText(-693594), "31.12.00");
}

// Each second of a day, on a date whose whole part leaves the fraction
// fewest bits, must read back as written.
TEST(DateTimeTextTest, EverySecondOfADayReadsBack) {
  const double day = *EncodeDate(2022, 1, 18);
  for (int hour = 0; hour < 24; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      for (int second = 0; second < 60; ++second) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", hour, minute,
                      second);
        const double value = day + *EncodeTime(hour, minute, second, 0);
        ASSERT_EQ(TimeText(value), expected);
        ASSERT_EQ(DateText(value), "18.01.22") << expected;
      }
    }
  }
}

// Halves of a millisecond, their neighbours, negatives and large values,
// worked out by hand: 2^-11 of a day is 42187.5 ms exactly.
TEST(RoundedMillisecondsTest, KnownValues) {
  constexpr std::int64_t kOutOfRange = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double value;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {0.0, 0},
      {-0.0, 0},
      {0.00048828125, 42188},      // 2^-11: 42187.5, half away from zero
      {-0.00048828125, -42188},    // -42187.5
      {0.00146484375, 126563},     // 3 * 2^-11: 126562.5
      {-0.00146484375, -126563},   // -126562.5
      {0.000244140625, 21094},     // 2^-12: 21093.75
      {-0.000244140625, -21094},   // -21093.75
      {0.0001220703125, 10547},    // 2^-13: 10546.875
      {0.00006103515625, 5273},    // 2^-14: 5273.4375
      {-0.00006103515625, -5273},  // -5273.4375
      {1.0, 86400000},
      {-1.0, -86400000},
      {44579.5, 3851668800000},      // 2022-01-18 noon
      {-693593.0, -59926435200000},  // 0001-01-01
      {2958465.0, 255611376000000},  // 9999-12-31
      {1.0e10, 864000000000000000},  // past 2^52 ms: whole already
      {-1.0e10, -864000000000000000},
      {2.0e11, kOutOfRange},  // 1.728e19 ms is past 2^63
      {-2.0e11, kOutOfRange},
      {std::numeric_limits<double>::infinity(), kOutOfRange},
      {-std::numeric_limits<double>::infinity(), kOutOfRange},
      {std::numeric_limits<double>::quiet_NaN(), kOutOfRange},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundedMilliseconds(c.value), c.expected) << c.value;
  }
}

// The same result as std::llround of the value times 86400000 at every
// half millisecond and the doubles next to it, over the dates a controller
// clock or a diagnostic time stamp can carry (years 1 to 9999), both signs.
TEST(RoundedMillisecondsTest, AgreesWithLlroundAroundEveryHalf) {
#ifdef _WIN32
  // mingw-w64's llround adds 0.5 before it truncates, so the double just
  // below a half rounds up there: no reference. The table of hand-worked
  // cases above holds on Windows too.
  GTEST_SKIP() << "this C library's llround is not exact next to a half";
#endif
  const double days[] = {*EncodeDate(1, 1, 1),
                         *EncodeDate(1899, 12, 29),
                         0.0,
                         *EncodeDate(1990, 1, 1),
                         *EncodeDate(2022, 1, 18),
                         *EncodeDate(2089, 12, 31),
                         *EncodeDate(9999, 12, 31)};
  const std::int64_t milliseconds[] = {0,        1,        499,      500,
                                       501,      999,      43199999, 43200000,
                                       86399998, 86399999, 86400000};
  for (const double day : days) {
    for (const std::int64_t ms : milliseconds) {
      for (const double sign : {1.0, -1.0}) {
        const double half = sign * (static_cast<double>(ms) + 0.5) / 86400000.0;
        const double whole = sign * static_cast<double>(ms) / 86400000.0;
        for (const double base : {day + half, day + whole}) {
          double value = base;
          for (int step = 0; step < 3; ++step) {
            value = std::nextafter(value, -std::numeric_limits<double>::max());
          }
          for (int step = 0; step < 7; ++step) {
            ASSERT_EQ(RoundedMilliseconds(value),
                      std::llround(value * 86'400'000.0))
                << std::hexfloat << value;
            value = std::nextafter(value, std::numeric_limits<double>::max());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velkaro
