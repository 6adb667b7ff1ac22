// The decoding of process values from their bytes, one table per family of
// types, and how the trace shows what came out.
#include "decode/value_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

ValueDefinition Definition(ValueType type, std::int32_t string_length = 0) {
  ValueDefinition definition;
  definition.type = type;
  definition.string_length = string_length;
  return definition;
}

std::string HexOf(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
    text += ' ';
  }
  return text;
}

struct NumberCase {
  ValueType type;
  Bytes bytes;
  double number;
};

TEST(DecodeValueTest, NumbersFromBigEndianBytes) {
  const double kInf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {ValueType::kBool, {0x00}, 0},
      {ValueType::kBool, {0x01}, 1},
      {ValueType::kBool, {0x80}, 1},  // any byte but 0 is true
      {ValueType::kByte, {0xFF}, 255},
      {ValueType::kWord, {0x12, 0x34}, 0x1234},
      {ValueType::kWord, {0xFF, 0xFF}, 65535},
      {ValueType::kUint, {0x80, 0x00}, 32768},
      {ValueType::kInt, {0x7F, 0xFF}, 32767},
      {ValueType::kInt, {0x80, 0x00}, -32768},
      {ValueType::kInt, {0xFF, 0xFE}, -2},
      {ValueType::kDword, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {ValueType::kUdint, {0x80, 0x00, 0x00, 0x01}, 2147483649.0},
      {ValueType::kDint, {0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
      {ValueType::kDint, {0x80, 0x00, 0x00, 0x00}, -2147483648.0},
      {ValueType::kDint, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {ValueType::kTime, {0x05, 0x26, 0x5C, 0x00}, 86400000},
      {ValueType::kTime, {0xFF, 0xFF, 0xFC, 0x18}, -1000},
      {ValueType::kReal, {0x3F, 0x80, 0x00, 0x00}, 1.0},
      {ValueType::kReal, {0xC2, 0xC8, 0x00, 0x00}, -100.0},
      {ValueType::kReal, {0x3D, 0xCC, 0xCC, 0xCD}, double{0.1f}},
      {ValueType::kReal,
       {0x00, 0x00, 0x00, 0x01},
       double{std::numeric_limits<float>::denorm_min()}},
      {ValueType::kReal,
       {0x80, 0x7F, 0xFF, 0xFF},
       -double{std::numeric_limits<float>::min()} +
           double{std::numeric_limits<float>::denorm_min()}},
      {ValueType::kReal, {0x7F, 0x80, 0x00, 0x00}, kInf},
      {ValueType::kReal, {0xFF, 0x80, 0x00, 0x00}, -kInf},
      {ValueType::kLreal, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 1.0},
      {ValueType::kLreal,
       {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
       -3.141592653589793},
      {ValueType::kLreal,
       {0, 0, 0, 0, 0, 0, 0, 0x01},
       std::numeric_limits<double>::denorm_min()},
      {ValueType::kLreal, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, kInf},
      {ValueType::kLreal, {0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, -kInf},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(ValueTypeText(c.type, 0) + " " + HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type), c.bytes);
    EXPECT_EQ(value.problem, "");
    EXPECT_EQ(value.text, "");
    ASSERT_TRUE(value.number.has_value());
    EXPECT_EQ(*value.number, c.number);
  }
}

TEST(DecodeValueTest, NotANumberStaysOne) {
  const struct {
    ValueType type;
    Bytes bytes;
  } cases[] = {
      {ValueType::kReal, {0x7F, 0xC0, 0x00, 0x00}},
      {ValueType::kReal, {0xFF, 0x80, 0x00, 0x01}},
      {ValueType::kLreal, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type), c.bytes);
    EXPECT_EQ(value.problem, "");
    ASSERT_TRUE(value.number.has_value());
    EXPECT_TRUE(std::isnan(*value.number));
  }
}

struct BcdCase {
  ValueType type;
  Bytes bytes;
  double number;        // when `problem` is empty
  std::string problem;  // else
};

TEST(DecodeValueTest, TimeBaseAndBcdWords) {
  const BcdCase cases[] = {
      // S5TIME and TIMER: milliseconds from each time base.
      {ValueType::kS5Time, {0x01, 0x23}, 1230, ""},
      {ValueType::kS5Time, {0x11, 0x23}, 12300, ""},
      {ValueType::kS5Time, {0x21, 0x23}, 123000, ""},
      {ValueType::kS5Time, {0x39, 0x99}, 9990000, ""},
      {ValueType::kS5Time, {0x00, 0x00}, 0, ""},
      {ValueType::kS5Time, {0xC1, 0x23}, 1230, ""},  // bits 15-14 not read
      {ValueType::kTimer, {0x20, 0x10}, 10000, ""},
      {ValueType::kTimer, {0x12, 0x05}, 20500, ""},
      {ValueType::kS5Time,
       {0x3A, 0x2F},
       0,
       "S5TIME 16#3A2F holds no BCD digits"},
      {ValueType::kS5Time,
       {0x00, 0x0A},
       0,
       "S5TIME 16#000A holds no BCD digits"},
      {ValueType::kTimer, {0x10, 0xA0}, 0, "TIMER 16#10A0 holds no BCD digits"},
      // COUNTER: three BCD digits.
      {ValueType::kCounter, {0x00, 0x00}, 0, ""},
      {ValueType::kCounter, {0x09, 0x99}, 999, ""},
      {ValueType::kCounter, {0x00, 0x42}, 42, ""},
      {ValueType::kCounter,
       {0x09, 0x9A},
       0,
       "COUNTER 16#099A holds no BCD digits"},
      {ValueType::kCounter,
       {0x0F, 0x00},
       0,
       "COUNTER 16#0F00 holds no BCD digits"},
  };
  for (const BcdCase& c : cases) {
    SCOPED_TRACE(ValueTypeText(c.type, 0) + " " + HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type), c.bytes);
    EXPECT_EQ(value.problem, c.problem);
    if (c.problem.empty()) {
      ASSERT_TRUE(value.number.has_value());
      EXPECT_EQ(*value.number, c.number);
    } else {
      EXPECT_FALSE(value.number.has_value());
    }
  }
}

struct TextCase {
  Bytes bytes;
  std::string text;     // when decoded
  std::string problem;  // else
};

TEST(DecodeValueTest, DateAndTime) {
  const std::string kNoDate = " is no date and time";
  const TextCase cases[] = {
      {{0x26, 0x12, 0x17, 0x08, 0x30, 0x05, 0x12, 0x35},
       "2026-12-17 08:30:05.123",
       ""},
      {{0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02},
       "1990-01-01 00:00:00.000",
       ""},
      {{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x96},
       "1999-12-31 23:59:59.999",
       ""},
      {{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07},
       "2000-01-01 00:00:00.000",
       ""},
      {{0x89, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x97},
       "2089-12-31 23:59:59.999",
       ""},
      {{0x24, 0x02, 0x29, 0x12, 0x00, 0x00, 0x05, 0x05},
       "2024-02-29 12:00:00.050",
       ""},
      {{0x00, 0x02, 0x29, 0x12, 0x00, 0x00, 0x00, 0x03},
       "2000-02-29 12:00:00.000",
       ""},
      // The weekday is not looked at.
      {{0x26, 0x12, 0x17, 0x08, 0x30, 0x05, 0x12, 0x30},
       "2026-12-17 08:30:05.123",
       ""},
      {{0x23, 0x02, 0x29, 0x12, 0x00, 0x00, 0x00, 0x04},
       "",
       "DATE_AND_TIME 16#2302291200000004" + kNoDate},
      {{0x26, 0x02, 0x30, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2602300000000001" + kNoDate},
      {{0x26, 0x04, 0x31, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2604310000000001" + kNoDate},
      {{0x26, 0x13, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2613010000000001" + kNoDate},
      {{0x26, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2600010000000001" + kNoDate},
      {{0x26, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2601000000000001" + kNoDate},
      {{0x26, 0x01, 0x01, 0x24, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2601012400000001" + kNoDate},
      {{0x26, 0x01, 0x01, 0x23, 0x60, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2601012360000001" + kNoDate},
      {{0x26, 0x01, 0x01, 0x23, 0x00, 0x60, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#2601012300600001" + kNoDate},
      {{0x26, 0x1A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
       "",
       "DATE_AND_TIME 16#261A010000000001 holds no BCD digits"},
      {{0x26, 0x01, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x01},
       "",
       "DATE_AND_TIME 16#2601010000000A01 holds no BCD digits"},
      {{0x26, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xA1},
       "",
       "DATE_AND_TIME 16#26010100000000A1 holds no BCD digits"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(HexOf(c.bytes));
    const DecodedValue value =
        DecodeValue(Definition(ValueType::kDateAndTime), c.bytes);
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.problem, c.problem);
  }
}

TEST(DecodeValueTest, StringTakesWhatFitsItsLengths) {
  const struct {
    std::int32_t n;
    Bytes bytes;
    std::string text;
  } cases[] = {
      // current length below, equal to and above the maximum
      {10, {10, 3, 'a', 'b', 'c', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, "abc"},
      {10,
       {10, 10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
       "0123456789"},
      {10, {4, 6, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, "0123"},
      {10,
       {10, 200, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
       "0123456789"},
      // a maximum above n: n characters at most
      {4, {254, 254, 'w', 'x', 'y', 'z'}, "wxyz"},
      {4, {254, 2, 'w', 'x', 'y', 'z'}, "wx"},
      {4, {0, 3, 'w', 'x', 'y', 'z'}, ""},
      {4, {4, 0, 'w', 'x', 'y', 'z'}, ""},
      // the characters as stored
      {4, {4, 4, 0x00, 0xFF, '\t', 0xE4}, std::string("\0\xFF\t\xE4", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("STRING[" + std::to_string(c.n) + "] " + HexOf(c.bytes));
    const DecodedValue value =
        DecodeValue(Definition(ValueType::kString, c.n), c.bytes);
    EXPECT_EQ(value.problem, "");
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, c.text);
  }
}

TEST(DecodeValueTest, CharIsItsByte) {
  for (const std::uint8_t byte : Bytes{0x41, 0x00, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(byte));
    const DecodedValue value =
        DecodeValue(Definition(ValueType::kChar), Bytes{byte});
    EXPECT_EQ(value.text, std::string(1, static_cast<char>(byte)));
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.problem, "");
  }
}

TEST(DecodeValueTest, BytesOfAnotherSizeAreAProblem) {
  const struct {
    ValueDefinition definition;
    Bytes bytes;
    std::string problem;
  } cases[] = {
      {Definition(ValueType::kInt),
       {0x00, 0x01, 0x02},
       "3 bytes where INT takes 2"},
      {Definition(ValueType::kReal), {}, "0 bytes where REAL takes 4"},
      {Definition(ValueType::kString, 4),
       {4, 4, 'a', 'b', 'c'},
       "5 bytes where STRING[4] takes 6"},
      {Definition(ValueType::kLint),
       {0, 0, 0, 0},
       "4 bytes where LINT takes 8"},
      {Definition(ValueType::kDtl),
       {0, 0, 0, 0, 0, 0, 0, 0},
       "8 bytes where DTL takes 12"},
      {Definition(ValueType::kWstring, 2),
       {0, 2, 0, 2, 0, 'a', 0},
       "7 bytes where WSTRING[2] takes 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const DecodedValue value = DecodeValue(c.definition, c.bytes);
    EXPECT_EQ(value.problem, c.problem);
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, "");
  }
}

// The 64-bit integers: limits, negative values, and every integer beyond
// 2^53, which a double cannot hold exactly, as a problem.
TEST(DecodeValueTest, WideIntegersUpTo2To53) {
  const std::string kBeyond =
      " is beyond 2^53 (9007199254740992), the largest integer that a channel "
      "holds exactly";
  const BcdCase cases[] = {
      {ValueType::kLint, {0, 0, 0, 0, 0, 0, 0, 0}, 0, ""},
      {ValueType::kLint,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       -1,
       ""},
      {ValueType::kLint, {0, 0, 0, 0x01, 0, 0, 0, 0}, 4294967296.0, ""},
      {ValueType::kLint, {0, 0x20, 0, 0, 0, 0, 0, 0}, 9007199254740992.0, ""},
      {ValueType::kLint,
       {0xFF, 0xE0, 0, 0, 0, 0, 0, 0},
       -9007199254740992.0,
       ""},
      {ValueType::kLint,
       {0, 0x20, 0, 0, 0, 0, 0, 0x01},
       0,
       "LINT 9007199254740993" + kBeyond},
      {ValueType::kLint,
       {0xFF, 0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0,
       "LINT -9007199254740993" + kBeyond},
      {ValueType::kLint,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0,
       "LINT 9223372036854775807" + kBeyond},
      {ValueType::kLint,
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       0,
       "LINT -9223372036854775808" + kBeyond},
      {ValueType::kUlint,
       {0, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       9007199254740991.0,
       ""},
      {ValueType::kUlint, {0, 0x20, 0, 0, 0, 0, 0, 0}, 9007199254740992.0, ""},
      {ValueType::kUlint,
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       0,
       "ULINT 9223372036854775808" + kBeyond},
      {ValueType::kUlint,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0,
       "ULINT 18446744073709551615" + kBeyond},
      {ValueType::kLword, {0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF}, 0xDEADBEEF, ""},
      {ValueType::kLword,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0,
       "LWORD 16#FFFFFFFFFFFFFFFF" + kBeyond},
      // LTIME: nanoseconds, signed.
      {ValueType::kLtime,
       {0, 0, 0, 0x14, 0xF4, 0x6B, 0x04, 0x00},
       90000000000.0,
       ""},
      {ValueType::kLtime,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x18},
       -1000,
       ""},
      {ValueType::kLtime,
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       0,
       "LTIME -9223372036854775808" + kBeyond},
  };
  for (const BcdCase& c : cases) {
    SCOPED_TRACE(ValueTypeText(c.type, 0) + " " + HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type), c.bytes);
    EXPECT_EQ(value.problem, c.problem);
    EXPECT_EQ(value.text, "");
    EXPECT_EQ(value.number.has_value(), c.problem.empty());
    if (value.number) {
      EXPECT_EQ(*value.number, c.number);
    }
  }
}

// DATE, TIME_OF_DAY and DTL: texts, their limits, and impossible fields as
// problems.
TEST(DecodeValueTest, DatesAndTimesOfTheNewerControllers) {
  struct Case {
    ValueType type;
    Bytes bytes;
    std::string text;
    std::string problem;
  };
  const std::string kNoDtl = " is no date and time";
  const Case cases[] = {
      {ValueType::kDate, {0x00, 0x00}, "1990-01-01", ""},
      {ValueType::kDate, {0x00, 0x3B}, "1990-03-01", ""},  // 1990: no leap
      {ValueType::kDate, {0x0F, 0xB1}, "2000-12-31", ""},  // day 4017
      {ValueType::kDate, {0x0B, 0xA4}, "1998-02-28", ""},
      {ValueType::kDate, {0x28, 0x66}, "2018-04-26", ""},
      {ValueType::kDate, {0x2F, 0xA7}, "2023-05-27", ""},
      {ValueType::kDate, {0x25, 0x53}, "2016-02-29", ""},
      {ValueType::kDate, {0xFF, 0x62}, "2168-12-31", ""},
      {ValueType::kDate,
       {0xFF, 0x63},
       "",
       "DATE 16#FF63 is after 2168-12-31, the last day a DATE holds"},
      {ValueType::kDate,
       {0xFF, 0xFF},
       "",
       "DATE 16#FFFF is after 2168-12-31, the last day a DATE holds"},
      {ValueType::kTimeOfDay, {0, 0, 0, 0}, "00:00:00.000", ""},
      {ValueType::kTimeOfDay, {0x02, 0x35, 0x6B, 0xFB}, "10:17:35.483", ""},
      {ValueType::kTimeOfDay, {0x05, 0x26, 0x5B, 0xFF}, "23:59:59.999", ""},
      {ValueType::kTimeOfDay,
       {0x05, 0x26, 0x5C, 0x00},
       "",
       "TIME_OF_DAY 16#05265C00 is 86400000 ms, not below 24 hours"},
      {ValueType::kTimeOfDay,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "",
       "TIME_OF_DAY 16#FFFFFFFF is 4294967295 ms, not below 24 hours"},
      {ValueType::kDtl,
       {0x07, 0xE8, 5, 17, 6, 10, 20, 30, 0x07, 0x5B, 0xCD, 0x15},
       "2024-05-17 10:20:30.123456789",
       ""},
      {ValueType::kDtl,
       {0x07, 0xB2, 1, 1, 5, 0, 0, 0, 0, 0, 0, 0},
       "1970-01-01 00:00:00.000000000",
       ""},
      {ValueType::kDtl,
       {0x08, 0xD6, 12, 31, 1, 23, 59, 59, 0x3B, 0x9A, 0xC9, 0xFF},
       "2262-12-31 23:59:59.999999999",
       ""},
      {ValueType::kDtl,
       {0x07, 0xD0, 2, 29, 3, 0, 0, 0, 0, 0, 0, 0},
       "2000-02-29 00:00:00.000000000",
       ""},
      // The weekday is not looked at.
      {ValueType::kDtl,
       {0x07, 0xE8, 5, 17, 0, 10, 20, 30, 0, 0, 0, 0},
       "2024-05-17 10:20:30.000000000",
       ""},
      {ValueType::kDtl,
       {0x07, 0xB1, 12, 31, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07B10C1F0100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x08, 0xD7, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#08D701010100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0x6C, 2, 29, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#076C021D0100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 13, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E80D010100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E800010100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 31, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E8041F0100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E804000100000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 1, 1, 24, 0, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E804010118000000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 1, 1, 0, 60, 0, 0, 0, 0, 0},
       "",
       "DTL 16#07E8040101003C0000000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 1, 1, 0, 0, 60, 0, 0, 0, 0},
       "",
       "DTL 16#07E804010100003C00000000" + kNoDtl},
      {ValueType::kDtl,
       {0x07, 0xE8, 4, 1, 1, 0, 0, 0, 0x3B, 0x9A, 0xCA, 0x00},
       "",
       "DTL 16#07E80401010000003B9ACA00" + kNoDtl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueTypeText(c.type, 0) + " " + HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type), c.bytes);
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.problem, c.problem);
  }
}

// WCHAR and WSTRING: UTF-16 code units as UTF-8, a pair as one character,
// a surrogate alone as a problem; WSTRING takes what fits its lengths.
TEST(DecodeValueTest, WideCharactersAsUtf8) {
  struct Case {
    ValueType type;
    std::int32_t n;
    Bytes bytes;
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {ValueType::kWchar, 0, {0x00, 0x41}, "A", ""},
      {ValueType::kWchar, 0, {0x00, 0x00}, std::string(1, '\0'), ""},
      {ValueType::kWchar, 0, {0x00, 0xFC}, "\xC3\xBC", ""},
      {ValueType::kWchar, 0, {0x20, 0xAC}, "\xE2\x82\xAC", ""},
      {ValueType::kWchar, 0, {0xFF, 0xFD}, "\xEF\xBF\xBD", ""},
      {ValueType::kWchar,
       0,
       {0xD8, 0x3D},
       "",
       "WCHAR holds half of a character, 16#D83D at character 1 (a UTF-16 "
       "surrogate without its pair)"},
      {ValueType::kWchar,
       0,
       {0xDC, 0x00},
       "",
       "WCHAR holds half of a character, 16#DC00 at character 1 (a UTF-16 "
       "surrogate without its pair)"},
      {ValueType::kWstring,
       4,
       {0, 4, 0, 3, 0, 'a', 0x00, 0xE4, 0x20, 0xAC, 0, 'x'},
       "a\xC3\xA4\xE2\x82\xAC",
       ""},
      // current length above the maximum, a maximum above n
      {ValueType::kWstring, 2, {0, 2, 0, 9, 0, 'a', 0, 'b'}, "ab", ""},
      {ValueType::kWstring, 2, {0xFF, 0xFF, 0, 1, 0, 'a', 0, 'b'}, "a", ""},
      {ValueType::kWstring, 2, {0, 0, 0, 2, 0, 'a', 0, 'b'}, "", ""},
      // a pair: U+1F600
      {ValueType::kWstring,
       3,
       {0, 3, 0, 3, 0xD8, 0x3D, 0xDE, 0x00, 0, '!'},
       "\xF0\x9F\x98\x80!",
       ""},
      // half a pair cut off by the current length
      {ValueType::kWstring,
       3,
       {0, 3, 0, 1, 0xD8, 0x3D, 0xDE, 0x00, 0, '!'},
       "",
       "WSTRING[3] holds half of a character, 16#D83D at character 1 (a "
       "UTF-16 surrogate without its pair)"},
      {ValueType::kWstring,
       3,
       {0, 3, 0, 3, 0, 'a', 0xDE, 0x00, 0, '!'},
       "",
       "WSTRING[3] holds half of a character, 16#DE00 at character 2 (a "
       "UTF-16 surrogate without its pair)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueTypeText(c.type, c.n) + " " + HexOf(c.bytes));
    const DecodedValue value = DecodeValue(Definition(c.type, c.n), c.bytes);
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.problem, c.problem);
  }
}

// An array's values, each with its name, address and bytes; a BOOL array's
// bits across its bytes from the address's bit on.
TEST(ValueElementsTest, AnArrayIsItsValues) {
  struct Case {
    ValueType type;
    std::int32_t start;
    std::int32_t bit;
    std::int32_t length;
    Bytes bytes;
    std::vector<std::string> elements;  // "<name> @<start>[.<bit>]: <hex>"
  };
  const Case cases[] = {
      {ValueType::kReal,
       0,
       -1,
       2,
       {0x3F, 0x80, 0, 0, 0xC2, 0xC8, 0, 0},
       {"Zone 1 @0: 3F 80 00 00 ", "Zone 2 @4: C2 C8 00 00 "}},
      {ValueType::kBool,
       2,
       6,
       4,
       {0x40, 0x02},
       {"Zone 1 @2.6: 01 ", "Zone 2 @2.7: 00 ", "Zone 3 @3.0: 00 ",
        "Zone 4 @3.1: 01 "}},
      {ValueType::kBool,
       2,
       0,
       10,
       {0xFF, 0x01},
       {"Zone 1 @2.0: 01 ", "Zone 2 @2.1: 01 ", "Zone 3 @2.2: 01 ",
        "Zone 4 @2.3: 01 ", "Zone 5 @2.4: 01 ", "Zone 6 @2.5: 01 ",
        "Zone 7 @2.6: 01 ", "Zone 8 @2.7: 01 ", "Zone 9 @3.0: 01 ",
        "Zone 10 @3.1: 00 "}},
      {ValueType::kWord,
       10,
       -1,
       3,
       {0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF},
       {"Zone 1 @10: 00 01 ", "Zone 2 @12: 00 02 ", "Zone 3 @14: FF FF "}},
      // bytes of another size: the values without bytes
      {ValueType::kWord,
       10,
       -1,
       2,
       {0x00, 0x01, 0x00},
       {"Zone 1 @10: ", "Zone 2 @12: "}},
      // no array: the value itself, with all the bytes
      {ValueType::kInt, 4, -1, 0, {0x00, 0x07, 0x09}, {"Zone @4: 00 07 09 "}},
  };
  for (const Case& c : cases) {
    ValueDefinition definition = Definition(c.type);
    definition.name = "Zone";
    definition.address.start = c.start;
    definition.address.bit = c.bit;
    definition.array_length = c.length;
    SCOPED_TRACE(DefinitionTypeText(definition) + " " + HexOf(c.bytes));
    std::vector<std::string> elements;
    for (const ValueElement& element : ValueElements(definition, c.bytes)) {
      EXPECT_EQ(element.definition.array_length, 0);
      EXPECT_EQ(element.definition.type, c.type);
      const ValueAddress& address = element.definition.address;
      elements.push_back(
          element.definition.name + " @" + std::to_string(address.start) +
          (address.bit >= 0 ? "." + std::to_string(address.bit) : "") + ": " +
          HexOf(element.bytes));
    }
    EXPECT_EQ(elements, c.elements);
  }
}

TEST(ShownValueTest, NumbersTextsAndProblems) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    DecodedValue value;
    std::string shown;
  } cases[] = {
      {{0.0, "", ""}, "0"},
      {{-0.0, "", ""}, "0"},
      {{1.0, "", ""}, "1"},
      {{-32768.0, "", ""}, "-32768"},
      {{4294967295.0, "", ""}, "4294967295"},
      {{100000.0, "", ""}, "100000"},
      {{999999999999999.0, "", ""}, "999999999999999"},
      {{1e15, "", ""}, "1e+15"},
      {{1e20, "", ""}, "1e+20"},
      {{0.1, "", ""}, "0.1"},
      {{-1.5, "", ""}, "-1.5"},
      {{123456.789, "", ""}, "123456.789"},
      {{double{0.1f}, "", ""}, "0.10000000149011612"},
      {{0.0001, "", ""}, "0.0001"},
      {{0.00001, "", ""}, "1e-05"},
      {{double{std::numeric_limits<float>::denorm_min()}, "", ""},
       "1.401298464324817e-45"},
      {{std::numeric_limits<double>::denorm_min(), "", ""}, "5e-324"},
      {{kNan, "", ""}, "NaN"},
      {{kInf, "", ""}, "inf"},
      {{-kInf, "", ""}, "-inf"},
      {{std::nullopt, "Recipe 7", ""}, "\"Recipe 7\""},
      {{std::nullopt, "", ""}, "\"\""},
      {{std::nullopt, "2026-12-17 08:30:05.123", ""},
       "\"2026-12-17 08:30:05.123\""},
      {{std::nullopt, "", "S5TIME 16#3A2F holds no BCD digits"},
       "S5TIME 16#3A2F holds no BCD digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShownValue(c.value), c.shown);
  }
}

TEST(ShownValueTest, ReadsBackTheSameNumber) {
  for (const double number :
       {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-300, 1.7976931348623157e308,
        double{3.4028235e38f}, -273.15, 6.02214076e23}) {
    const std::string shown = ShownValue({number, "", ""});
    SCOPED_TRACE(shown);
    EXPECT_EQ(std::stod(shown), number);
  }
}

TEST(ValueTypeTextTest, AsAValueLineWritesIt) {
  EXPECT_EQ(ValueTypeText(ValueType::kString, 20), "STRING[20]");
  EXPECT_EQ(ValueTypeText(ValueType::kDateAndTime, 0), "DATE_AND_TIME");
  EXPECT_EQ(ValueTypeText(ValueType::kS5Time, 0), "S5TIME");
  EXPECT_EQ(ValueTypeText(ValueType::kUdint, 0), "UDINT");
  EXPECT_EQ(ValueTypeText(ValueType::kTimeOfDay, 0), "TIME_OF_DAY");
  EXPECT_EQ(ValueTypeText(ValueType::kWstring, 16382), "WSTRING[16382]");
  ValueDefinition array = Definition(ValueType::kBool);
  array.array_length = 10;
  EXPECT_EQ(DefinitionTypeText(array), "BOOL[10]");
  EXPECT_EQ(DefinitionTypeText(Definition(ValueType::kString, 8)), "STRING[8]");
}

}  // namespace
}  // namespace velkaro
