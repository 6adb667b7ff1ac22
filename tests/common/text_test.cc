#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkaro {
namespace {

using ::testing::PrintToString;

// Shows control and high bytes of a test input escaped.
std::string Shown(std::string_view text) {
  return PrintToString(std::string(text));
}

TEST(TrimTest, RemovesEveryCodeFromZeroToThirtyTwoAtBothEnds) {
  for (int code = 0; code <= 32; ++code) {
    const std::string c(1, static_cast<char>(code));
    const std::string input = c + c + "a" + c + "b" + c + c;
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(Trim(input), "a" + c + "b");
    EXPECT_EQ(Trim(c), "");
  }
}

TEST(TrimTest, KeepsEverythingElse) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"!", "!"},  // byte 33 is the first one kept
      {"!x!", "!x!"},
      {" \t\r\n!\x7f", "!\x7f"},
      // Bytes above 127 are no blanks, although a signed char sees them < 0.
      {"\xa0x\xff", "\xa0x\xff"},
      {" \x80 ", "\x80"},
      {std::string("\0 a \0", 5), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.input));
    EXPECT_EQ(Trim(c.input), c.expected);
  }
}

TEST(PosTest, FindsFirstOccurrenceByteForByte) {
  struct Case {
    std::string needle;
    std::string text;
    int expected;
  };
  const std::vector<Case> cases = {
      {"", "abc", 0},  // the empty text is never found
      {"a", "", 0},    // nothing is found in the empty text
      {"", "", 0},          {"a", "abc", 1},
      {"c", "abc", 3},      {"bc", "abcbc", 2},
      {"B", "abc", 0},  // exact case
      {"abcd", "abc", 0},   {"abc", "abc", 1},
      {".", "x00.x11.", 4}, {std::string("\0", 1), std::string("ab\0c", 4), 3},
      {"\xe4", "a\xe4", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.needle) + " in " + Shown(c.text));
    EXPECT_EQ(Pos(c.needle, c.text), c.expected);
    EXPECT_EQ(Contains(c.text, c.needle), c.expected > 0);
  }
}

TEST(StartsWithTest, NeedsTheWholeNonEmptyPrefix) {
  struct Case {
    std::string text;
    std::string prefix;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"IP-Addr....: x", "IP-Addr....: ", true},
      {"IP-Addr....:", "IP-Addr....: ", false},
      {"ip-addr....: x", "IP-Addr....: ", false},
      {"abc", "", false},
      {"", "", false},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.prefix) + " at start of " + Shown(c.text));
    EXPECT_EQ(StartsWith(c.text, c.prefix), c.expected);
  }
}

TEST(CopyTest, ClampsStartAndCount) {
  struct Case {
    std::string text;
    int start;
    int count;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abcdef", 1, 2, "ab"},
      {"abcdef", 0, 2, "ab"},  // a start below 1 counts as 1
      {"abcdef", -5, 3, "abc"},
      {"abcdef", INT_MIN, 1, "a"},
      {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},  // a start beyond the end
      {"abcdef", INT_MAX, INT_MAX, ""},
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},  // a negative count
      {"abcdef", 0, INT_MIN, ""},
      {"abcdef", 3, 100, "cdef"},  // a count past the end gives the rest
      {"abcdef", 3, INT_MAX, "cdef"},
      {"abcdef", 1, 6, "abcdef"},
      {"", 1, 1, ""},
      {"", 0, 5, ""},
      {std::string("a\0b", 3), 2, 2, std::string("\0b", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text) + " start " + std::to_string(c.start) +
                 " count " + std::to_string(c.count));
    EXPECT_EQ(Copy(c.text, c.start, c.count), c.expected);
  }
}

TEST(UpperCaseTest, ChangesOnlyTheLettersAToZ) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abcxyz", "ABCXYZ"},
      {"S7 - 300h", "S7 - 300H"},
      {"`{@[", "`{@["},  // the neighbours of a-z and A-Z
      {"ABC", "ABC"},
      {"\xe4\xf6\xfc\xe9\xff", "\xe4\xf6\xfc\xe9\xff"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.input));
    EXPECT_EQ(UpperCase(c.input), c.expected);
  }
}

TEST(IntToTextTest, WritesSignedDecimal) {
  struct Case {
    std::int64_t value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {-100, "-100"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(IntToText(c.value), c.expected);
  }
}

// Places given round as printf does; without them the shortest text that
// reads back, of a float for a REAL; no exponent in the usual range, no
// sign on a zero, and words for what is no number.
TEST(DecimalTextTest, WritesNumbersWithAPointWhateverTheValue) {
  struct Case {
    double value;
    std::optional<int> places;
    bool single;
    std::string expected;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {0, {}, false, "0"},
      {-0.0, {}, false, "0"},
      {42, {}, false, "42"},
      {-2147483648.0, {}, false, "-2147483648"},
      {4294967295.0, {}, false, "4294967295"},
      {21.5, {}, false, "21.5"},
      {0.1, {}, false, "0.1"},
      {static_cast<double>(0.1F), {}, false, "0.10000000149011612"},
      {static_cast<double>(0.1F), {}, true, "0.1"},
      {static_cast<double>(-273.15F), {}, true, "-273.15"},
      {1e-6, {}, false, "0.000001"},
      {123456789012345.0, {}, false, "123456789012345"},
      {1e20, {}, false, "1e+20"},
      {1e-7, {}, false, "1e-07"},
      {21.45, 1, false, "21.4"},  // 21.45 is a little below it as a double
      {21.46, 1, false, "21.5"},
      {2.5, 0, false, "2"},  // printf rounds the tie to even
      {50.00001, 2, false, "50.00"},
      {-0.04, 1, false, "0.0"},  // rounded to zero: no sign
      {-0.06, 1, false, "-0.1"},
      {1.0, 9, false, "1.000000000"},
      {kNaN, {}, false, "NaN"},
      {kNaN, 2, true, "NaN"},
      {kInf, {}, false, "inf"},
      {-kInf, 3, false, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DecimalText(c.value, c.places, c.single), c.expected);
  }
}

TEST(EditDistanceTest, CountsInsertionsDeletionsAndSubstitutions) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"Health", "Health", 0},
      {"Helth", "Health", 1},
      {"Healthy", "Health", 1},
      {"Haelth", "Health", 2},
      {"health", "Health", 1},
      {"kitten", "sitting", 3},
      {"ab", "ba", 2},
      {" ", "  ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance);
  }
}

TEST(ByteToHexTest, WritesTwoUpperCaseDigits) {
  struct Case {
    std::uint8_t value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0x00, "00"}, {0x09, "09"}, {0x0A, "0A"}, {0x10, "10"},
      {0x7F, "7F"}, {0x80, "80"}, {0xAB, "AB"}, {0xFF, "FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ByteToHex(c.value), c.expected);
  }
}

TEST(ByteToHexTest, EveryByteReadsBack) {
  for (int value = 0; value <= 255; ++value) {
    const std::string hex = ByteToHex(static_cast<std::uint8_t>(value));
    SCOPED_TRACE(value);
    ASSERT_EQ(hex.size(), 2u);
    EXPECT_EQ(StrToInt("$" + hex), value);
  }
}

TEST(XmlTextTest, WritesEveryTextAsAsciiCharacterData) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Press line 3: SZL-Record Idx=1", "Press line 3: SZL-Record Idx=1"},
      {" !\"#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~",
       " !\"#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~"},
      {"R&D <3>", "R&amp;D &lt;3&gt;"},
      {"&amp;", "&amp;amp;"},
      {"a\tb", "a\tb"},
      {"a\r\nb", "a  b"},
      {std::string("\0", 1), " "},
      {"\x7F", "&#x7F;"},
      // Valid UTF-8 of two, three and four bytes, with the limits of each.
      {"S\xC3\xBC"
       "d",
       "S&#xFC;d"},
      {"\xC2\x80", "&#x80;"},
      {"\xDF\xBF", "&#x7FF;"},
      {"\xE0\xA0\x80", "&#x800;"},
      {"\xE2\x82\xAC", "&#x20AC;"},
      {"\xED\x9F\xBF", "&#xD7FF;"},
      {"\xEE\x80\x80", "&#xE000;"},
      {"\xEF\xBF\xBD", "&#xFFFD;"},
      {"\xF0\x90\x80\x80", "&#x10000;"},
      {"\xF0\x9F\x98\x80", "&#x1F600;"},
      {"\xF4\x8F\xBF\xBF", "&#x10FFFF;"},
      // The two non-characters XML cannot carry.
      {"a\xEF\xBF\xBE"
       "b",
       "a b"},
      {"\xEF\xBF\xBF", " "},
      // Overlong forms, surrogates and code points above U+10FFFF are no
      // UTF-8: each byte stands for itself in Windows-1252.
      {"\xC0\xAF", "&#xC0;&#xAF;"},
      {"\xC1\xBF", "&#xC1;&#xBF;"},
      {"\xE0\x80\xAF", "&#xE0;&#x20AC;&#xAF;"},
      {"\xF0\x80\x80\xAF", "&#xF0;&#x20AC;&#x20AC;&#xAF;"},
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x20AC;"},
      {"\xED\xBF\xBF", "&#xED;&#xBF;&#xBF;"},
      {"\xF4\x90\x80\x80", "&#xF4;&#x90;&#x20AC;&#x20AC;"},
      {"\xF5\x80\x80\x80", "&#xF5;&#x20AC;&#x20AC;&#x20AC;"},
      // Truncated sequences, at the end and before other bytes.
      {"\xC3", "&#xC3;"},
      {"\xE2\x82", "&#xE2;&#x201A;"},
      {"\xE2\x82x", "&#xE2;&#x201A;x"},
      {"\xF0\x9F\x98", "&#xF0;&#x178;&#x2DC;"},
      {"\xE2\xC3\xBC", "&#xE2;&#xFC;"},
      // Lone continuation bytes, and one after a complete sequence.
      {"\x80", "&#x20AC;"},
      {"\xBF", "&#xBF;"},
      {"\xC3\xBC\xBC", "&#xFC;&#xBC;"},
      // Windows-1252 text that is no UTF-8.
      {"S\xFC"
       "d",
       "S&#xFC;d"},
      {"\xDC"
       "berwachung",
       "&#xDC;berwachung"},
      {"\xA0\xFE\xFF", "&#xA0;&#xFE;&#xFF;"},
      {"x\x80<", "x&#x20AC;&lt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.input));
    EXPECT_EQ(XmlText(c.input), c.expected);
  }
}

TEST(XmlTextTest, EveryControlButTabIsOneBlank) {
  for (int code = 0; code < 32; ++code) {
    const std::string c(1, static_cast<char>(code));
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(XmlText("a" + c + "b"), code == 9 ? "a\tb" : "a b");
  }
}

TEST(XmlTextTest, LoneHighBytesAreWindows1252) {
  const char* const k80To9F[32] = {
      "&#x20AC;", "&#x81;",   "&#x201A;", "&#x192;",  "&#x201E;", "&#x2026;",
      "&#x2020;", "&#x2021;", "&#x2C6;",  "&#x2030;", "&#x160;",  "&#x2039;",
      "&#x152;",  "&#x8D;",   "&#x17D;",  "&#x8F;",   "&#x90;",   "&#x2018;",
      "&#x2019;", "&#x201C;", "&#x201D;", "&#x2022;", "&#x2013;", "&#x2014;",
      "&#x2DC;",  "&#x2122;", "&#x161;",  "&#x203A;", "&#x153;",  "&#x9D;",
      "&#x17E;",  "&#x178;"};
  for (int code = 0x80; code <= 0xFF; ++code) {
    const std::string byte(1, static_cast<char>(code));
    SCOPED_TRACE("byte " + ByteToHex(static_cast<std::uint8_t>(code)));
    const std::string expected =
        code < 0xA0 ? k80To9F[code - 0x80]
                    : "&#x" + ByteToHex(static_cast<std::uint8_t>(code)) + ";";
    EXPECT_EQ(XmlText(byte), expected);
  }
}

// Whatever two bytes a text holds, the result holds only printable ASCII and
// tab, and "&" only where a reference begins.
TEST(XmlTextTest, EveryPairOfBytesGivesPrintableAscii) {
  for (int first = 0; first <= 255; ++first) {
    for (int second = 0; second <= 255; ++second) {
      const std::string input = {static_cast<char>(first),
                                 static_cast<char>(second)};
      const std::string result = XmlText(input);
      const bool printable = std::all_of(
          result.begin(), result.end(),
          [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
      std::size_t references = 0;
      for (std::size_t at = result.find('&'); at != std::string::npos;
           at = result.find('&', at + 1)) {
        ++references;
      }
      const std::size_t markup =
          static_cast<std::size_t>(first == '&' || first == '<' ||
                                   first == '>' || first >= 0x7F) +
          static_cast<std::size_t>(second == '&' || second == '<' ||
                                   second == '>' || second >= 0x7F);
      if (!printable || references > markup || result.empty()) {
        ADD_FAILURE() << Shown(input) << " gives " << Shown(result);
        return;
      }
    }
  }
}

TEST(Utf8LineTextTest, WritesEveryTextAsUtf8OnOneLine) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", "   "},
      {"Press line 3: SZL-Record Idx=1", "Press line 3: SZL-Record Idx=1"},
      {" !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~",
       " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"},
      // Every control is one blank: line ends, tab, NUL, ESC, DEL.
      {"a\r\nb", "a  b"},
      {"a\tb\x1B", "a b "},
      {std::string("\0x", 2), " x"},
      {"\x7F", " "},
      // Valid UTF-8 stays, with the limits of each length.
      {"S\xC3\xBC"
       "d",
       "S\xC3\xBC"
       "d"},
      {"\xC2\xA0", "\xC2\xA0"},
      {"\xDF\xBF", "\xDF\xBF"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // C1 controls in UTF-8 are controls too.
      {"a\xC2\x80"
       "b\xC2\x85\xC2\x9F",
       "a b  "},
      // Windows-1252 text that is no UTF-8 becomes UTF-8.
      {"S\xFC"
       "d",
       "S\xC3\xBC"
       "d"},
      {"\xDC"
       "berwachung",
       "\xC3\x9C"
       "berwachung"},
      {"\x80 \x9F \xA0\xFF", "\xE2\x82\xAC \xC5\xB8 \xC2\xA0\xC3\xBF"},
      {"\x85\x99", "\xE2\x80\xA6\xE2\x84\xA2"},
      // The five bytes Windows-1252 leaves undefined stand for C1 controls.
      {"\x81\x8D\x8F\x90\x9D", "     "},
      // Overlong forms, surrogates, truncated sequences: byte by byte.
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      {"\xC3\xBC\xBC", "\xC3\xBC\xC2\xBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.input));
    EXPECT_EQ(Shown(Utf8LineText(c.input)), Shown(c.expected));
  }
}

// The code points of valid UTF-8 `text`; empty with `valid` false otherwise.
std::vector<char32_t> DecodeUtf8(const std::string& text, bool& valid) {
  std::vector<char32_t> codes;
  valid = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || at + length > text.size()) return {};
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return {};
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return {};
    }
    codes.push_back(code);
    at += length;
  }
  valid = true;
  return codes;
}

// Whatever three bytes a text holds, the result is valid UTF-8 without a
// control character, one character for each character XmlText reads.
TEST(Utf8LineTextTest, EveryTripleOfBytesGivesUtf8WithoutControls) {
  for (int first = 0; first <= 255; ++first) {
    for (int second = 0; second <= 255; ++second) {
      for (int third : {0x0A, 0x41, 0x80, 0xA9, 0xBF}) {
        const std::string input = {static_cast<char>(first),
                                   static_cast<char>(second),
                                   static_cast<char>(third)};
        const std::string result = Utf8LineText(input);
        bool valid = false;
        const std::vector<char32_t> codes = DecodeUtf8(result, valid);
        const bool no_control =
            std::none_of(codes.begin(), codes.end(), [](char32_t code) {
              return code < 0x20 || (code >= 0x7F && code < 0xA0);
            });
        // XmlText writes one reference or byte per character it reads, and
        // "&amp;" and the like for one byte each.
        std::string xml = XmlText(input);
        std::size_t xml_characters = 0;
        for (std::size_t at = 0; at < xml.size(); ++at, ++xml_characters) {
          if (xml[at] == '&') at = xml.find(';', at);
        }
        if (!valid || !no_control || codes.size() != xml_characters) {
          ADD_FAILURE() << Shown(input) << " gives " << Shown(result);
          return;
        }
      }
    }
  }
}

TEST(AppendOneLineTest, ReplacesCrAndLfOnlyInWhatItAppends) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"x\r\nStatistic.Injected: 99", "x  Statistic.Injected: 99"},
      {"\r", " "},
      {"\n\n", "  "},
      {std::string("\0\t\x0B\x0C\x1B\x7F\x85\xFF", 8),
       std::string("\0\t\x0B\x0C\x1B\x7F\x85\xFF", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.input));
    std::string line = "\r\n> ";
    AppendOneLine(line, c.input);
    EXPECT_EQ(line, "\r\n> " + c.expected);
  }
}

TEST(ValidUtf8Test, OnlyWellFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"IP-Addr....: 10.0.0.5", true},
      {std::string("a\0b", 3), true},
      {"Pr\xC3\xBC"
       "fstand",
       true},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"Pr\xFC"
       "fstand",
       false},                      // Windows-1252
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF\xFEI\x00", false},     // a UTF-16 byte order mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    EXPECT_EQ(ValidUtf8(c.bytes), c.valid);
  }
}

TEST(StrToIntTest, AcceptsEveryIntegerForm) {
  struct Case {
    std::string text;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"7", 7},
      {"-7", -7},
      {"+7", 7},
      {"-0", 0},
      {"   12", 12},  // leading blanks
      {" -12", -12},
      {"010", 10},  // a leading zero does not mean octal
      {"0000000000000000000042", 42},
      {"2147483647", INT32_MAX},
      {"+2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-02147483648", INT32_MIN},
      {"$A", 10},
      {"xff", 255},
      {"XfF", 255},
      {"0x1c", 28},
      {"0X1C", 28},
      {"$0", 0},
      {"x00", 0},
      {"-x10", -16},
      {"+$10", 16},
      {" -0x10", -16},
      {"x7FFFFFFF", INT32_MAX},
      {"x80000000", INT32_MIN},  // 80000000 to FFFFFFFF are negative
      {"xFFFFFFFF", -1},
      {"$fffffffe", -2},
      {"-xFFFFFFFF", 1},
      {"-x80000000", INT32_MIN},
      {"x12345678", 0x12345678},
      {"x0000000012345678", 0x12345678},  // zeros beyond eight digits
      {"x000000000", 0},
      {"0x00000000FFFFFFFF", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    try {
      EXPECT_EQ(StrToInt(c.text), c.expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw " << e.what();
    }
  }
}

TEST(StrToIntTest, RejectsEverythingElseNamingTheTextAndWhy) {
  struct Case {
    std::string text;
    std::string why;  // the message after the quoted text
  };
  const std::vector<Case> cases = {
      {"", "is empty, where a number belongs"},
      {" ", "holds only blanks"},
      {"   ", "holds only blanks"},
      {"+", "has no digits after the sign"},
      {"-", "has no digits after the sign"},
      // Only code 32 counts as a leading blank.
      {"\t1", "has a tab where a digit belongs"},
      {"\n1", "has the byte 0x0A where a digit belongs"},
      {std::string("\0"
                   "1",
                   2),
       "has the byte 0x00 where a digit belongs"},
      {"1 ", "has a blank after the number"},
      {"0   ", "has a blank after the number"},
      {"1 2", "has a blank after the digits"},
      {"1\t", "has a tab after the digits"},
      {"--1", "has '-' where a digit belongs"},
      {"+-1", "has '-' where a digit belongs"},
      {"-+1", "has '+' where a digit belongs"},
      // The sign stands directly before the digits.
      {"- 1", "has a blank where a digit belongs"},
      {"1-", "has '-' after the digits"},
      {"2147483648", "is outside -2147483648 to 2147483647"},
      {"-2147483649", "is outside -2147483648 to 2147483647"},
      {"99999999999999999999", "is outside -2147483648 to 2147483647"},
      // A character after many digits is named, not the range.
      {"99999999999999999999a", "has 'a' after the digits"},
      {"$", "has no digits after '$'"},
      {"x", "has no digits after 'x'"},
      {"X", "has no digits after 'X'"},
      {"0x", "has no digits after '0x'"},
      {"0X", "has no digits after '0X'"},
      {"-x", "has no digits after 'x'"},
      {"x-1", "has '-' where a digit belongs"},
      {"$$1", "has '$' where a digit belongs"},
      {"xx1", "has 'x' where a digit belongs"},
      {"00x1", "has 'x' after the digits"},
      {"0$1", "has '$' after the digits"},
      // Nine significant hexadecimal digits.
      {"x123456789", "has more than eight hexadecimal digits (32 bits)"},
      {"x100000000", "has more than eight hexadecimal digits (32 bits)"},
      {"xG", "has 'G' where a digit belongs"},
      {"x1G", "has 'G' after the digits"},
      {"x1 ", "has a blank after the number"},
      {"12a", "has 'a' after the digits"},
      {"1.5", "has '.' after the digits"},
      {"1,0", "has ',' after the digits"},
      {"1e3", "has 'e' after the digits"},
      {"A", "has 'A' where a digit belongs"},
      {"0b1", "has 'b' after the digits"},
      {"\xbd", "has the byte 0xBD where a digit belongs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    try {
      const std::int32_t value = StrToInt(c.text);
      ADD_FAILURE() << "converted to " << value;
    } catch (const std::invalid_argument& e) {
      // The message is a C string: a NUL byte in the text ends it.
      const std::string expected = "'" + c.text + "' " + c.why;
      EXPECT_EQ(std::string(e.what()), expected.substr(0, expected.find('\0')));
    }
  }
}

}  // namespace
}  // namespace velkaro
