#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velkaro {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Code points of the Windows-1252 bytes 0x80 to 0x9F. The five bytes the
// code page leaves undefined keep the C1 control of their own number.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCharacterReference(std::string& out, char32_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[code & 0x0F];
    code >>= 4;
  } while (code != 0);
  out.append("&#x");
  while (n > 0) out.push_back(digits[--n]);
  out.push_back(';');
}

// Appends the UTF-8 form of `code`, a code point from U+0080 up to
// U+10FFFF.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

// The length of the valid UTF-8 sequence of two to four bytes that begins
// at `at`, with its code point in `code`; 0 when none begins there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at,
                           char32_t& code) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned lead = byte(at);
  // The second byte's range excludes overlong forms (after 0xE0 and 0xF0),
  // surrogates (after 0xED) and code points above U+10FFFF (after 0xF4).
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    const unsigned low = i == 1 ? second_low : 0x80;
    const unsigned high = i == 1 ? second_high : 0xBF;
    if (next < low || next > high) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

// The character of the byte at `at`, 0x80 or above, of a text read as UTF-8
// where it is valid and as Windows-1252 otherwise; moves `at` past it.
char32_t CharacterAt(std::string_view text, std::size_t& at) {
  char32_t code = 0;
  if (const std::size_t length = Utf8SequenceAt(text, at, code); length > 0) {
    at += length;
    return code;
  }
  const auto byte = static_cast<unsigned char>(text[at++]);
  return byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// How a character that stops an integer text is named in its message.
std::string CharacterName(char c) {
  if (c == ' ') return "a blank";
  if (c == '\t') return "a tab";
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32 || byte >= 127) return "the byte 0x" + ByteToHex(byte);
  return "'" + std::string(1, c) + "'";
}

[[noreturn]] void ThrowNotAnInteger(std::string_view text,
                                    const std::string& why) {
  throw std::invalid_argument("'" + std::string(text) + "' " + why);
}

// Throws for the character at `at`, which is no digit of the number that
// begins at `digits_at`.
[[noreturn]] void ThrowAtCharacter(std::string_view text, std::size_t at,
                                   std::size_t digits_at) {
  const char c = text[at];
  if (at == digits_at) {
    ThrowNotAnInteger(text,
                      "has " + CharacterName(c) + " where a digit belongs");
  }
  if (c == ' ' && text.find_first_not_of(' ', at) == std::string_view::npos) {
    ThrowNotAnInteger(text, "has a blank after the number");
  }
  ThrowNotAnInteger(text, "has " + CharacterName(c) + " after the digits");
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

int Pos(std::string_view needle, std::string_view text) {
  if (needle.empty() || text.empty()) return 0;
  const std::size_t at = text.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool Contains(std::string_view text, std::string_view needle) {
  return Pos(needle, text) > 0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

std::string Copy(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  const auto size = static_cast<std::int64_t>(text.size());
  if (start > size || count < 0) return {};
  const std::int64_t available = size - (start - 1);
  const std::int64_t taken = count < available ? count : available;
  return std::string(text.substr(static_cast<std::size_t>(start - 1),
                                 static_cast<std::size_t>(taken)));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string DecimalText(double value, std::optional<int> places, bool single) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) value = 0;  // no "-0"
  char digits[400];
  char* const end = digits + sizeof digits;
  std::to_chars_result written{};
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  if (places) {
    written = std::to_chars(digits, end, value, std::chars_format::fixed,
                            std::clamp(*places, 0, 9));
  } else if (single) {
    const auto narrow = static_cast<float>(value);
    written = plain
                  ? std::to_chars(digits, end, narrow, std::chars_format::fixed)
                  : std::to_chars(digits, end, narrow);
  } else {
    written = plain
                  ? std::to_chars(digits, end, value, std::chars_format::fixed)
                  : std::to_chars(digits, end, value);
  }
  std::string text(digits, written.ptr);
  // A value rounded to zero keeps no sign either.
  if (text.starts_with('-') &&
      text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

std::string IntToText(std::int64_t value) {
  // Built by hand so that no locale can add grouping characters.
  const bool negative = value < 0;
  auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                            : static_cast<std::uint64_t>(value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string result;
  result.reserve(static_cast<std::size_t>(n) + 1);
  if (negative) result.push_back('-');
  while (n > 0) result.push_back(digits[--n]);
  return result;
}

std::string ByteToHex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

bool ValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = Utf8SequenceAt(bytes, at, code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string XmlText(std::string_view bytes) {
  // Most texts are printable ASCII without markup: taken as they are.
  const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
  });
  if (plain) return std::string(bytes);
  std::string result;
  result.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      if (byte == '&') {
        result.append("&amp;");
      } else if (byte == '<') {
        result.append("&lt;");
      } else if (byte == '>') {
        result.append("&gt;");
      } else if (byte == 0x7F) {
        AppendCharacterReference(result, byte);
      } else if (byte < 0x20 && byte != '\t') {
        result.push_back(' ');
      } else {
        result.push_back(static_cast<char>(byte));
      }
      continue;
    }
    const char32_t code = CharacterAt(bytes, at);
    if (code == 0xFFFE || code == 0xFFFF) {
      result.push_back(' ');
    } else {
      AppendCharacterReference(result, code);
    }
  }
  return result;
}

std::string JsonText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto escape = [](std::string& out, char32_t code) {
    out.append("\\u00");
    out.push_back(kDigits[(code >> 4) & 0x0F]);
    out.push_back(kDigits[code & 0x0F]);
  };
  std::string result;
  result.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      if (byte == '"' || byte == '\\') {
        result.push_back('\\');
        result.push_back(static_cast<char>(byte));
      } else if (byte < 0x20 || byte == 0x7F) {
        escape(result, byte);
      } else {
        result.push_back(static_cast<char>(byte));
      }
      continue;
    }
    const char32_t code = CharacterAt(bytes, at);
    if (code < 0xA0) {
      escape(result, code);
    } else {
      AppendUtf8(result, code);
    }
  }
  return result;
}

std::string Utf8LineText(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      result.push_back(byte < 0x20 || byte == 0x7F ? ' '
                                                   : static_cast<char>(byte));
      continue;
    }
    const char32_t code = CharacterAt(bytes, at);
    if (code < 0xA0) {
      result.push_back(' ');
    } else {
      AppendUtf8(result, code);
    }
  }
  return result;
}

void AppendOneLine(std::string& line, std::string_view text) {
  const std::size_t start = line.size();
  line.append(text);
  // Trace lines are written by the hundred in a scan: a search for each of
  // the two bytes costs far less than a look at every byte.
  for (const char line_end : {'\r', '\n'}) {
    for (char* at = line.data() + start; at != line.data() + line.size();) {
      at = static_cast<char*>(std::memchr(
          at, line_end,
          static_cast<std::size_t>(line.data() + line.size() - at)));
      if (at == nullptr) break;
      *at++ = ' ';
    }
  }
}

std::int32_t StrToInt(std::string_view text) {
  if (text.empty()) ThrowNotAnInteger(text, "is empty, where a number belongs");
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) ThrowNotAnInteger(text, "holds only blanks");
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    if (i == text.size())
      ThrowNotAnInteger(text, "has no digits after the sign");
  }
  std::uint32_t magnitude = 0;

  std::size_t prefix = 0;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    prefix = 1;
  } else if (text.size() - i >= 2 && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    prefix = 2;
  }

  if (prefix > 0) {
    const std::size_t digits_at = i + prefix;
    if (digits_at == text.size()) {
      ThrowNotAnInteger(text, "has no digits after '" +
                                  std::string(text.substr(i, prefix)) + "'");
    }
    int significant = 0;
    for (std::size_t at = digits_at; at < text.size(); ++at) {
      const int v = HexDigitValue(text[at]);
      if (v < 0) ThrowAtCharacter(text, at, digits_at);
      if (significant > 0 || v != 0) ++significant;
      if (significant > 8) {
        ThrowNotAnInteger(text,
                          "has more than eight hexadecimal digits (32 bits)");
      }
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(v);
    }
    // The digits give a 32-bit pattern; a sign negates it in two's complement.
    const std::uint32_t pattern = negative ? 0u - magnitude : magnitude;
    return static_cast<std::int32_t>(pattern);
  }

  std::uint64_t value = 0;
  for (std::size_t at = i; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') ThrowAtCharacter(text, at, i);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Only the digits that follow can still make the text no integer at
    // all; a value past the range is named once they are all digits.
    if (value > 2147483648ull) value = 2147483649ull;
  }
  if (value > (negative ? 2147483648ull : 2147483647ull)) {
    ThrowNotAnInteger(text, "is outside -2147483648 to 2147483647");
  }
  const std::uint32_t pattern = negative
                                    ? 0u - static_cast<std::uint32_t>(value)
                                    : static_cast<std::uint32_t>(value);
  return static_cast<std::int32_t>(pattern);
}

}  // namespace velkaro
