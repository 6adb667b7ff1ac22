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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const DecodedValue value = DecodeValue(c.definition, c.bytes);
    EXPECT_EQ(value.problem, c.problem);
    EXPECT_FALSE(value.number.has_value());
    EXPECT_EQ(value.text, "");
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
}

}  // namespace
}  // namespace velkaro
