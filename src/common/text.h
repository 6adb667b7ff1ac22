// Text rules shared by every part of the sensor. Text is 8-bit and handled
// byte for byte; positions count from 1; nothing here depends on the locale.
#ifndef VELKARO_COMMON_TEXT_H_
#define VELKARO_COMMON_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// Most values are taken as the rest of a line or word from some position, at
// most this many characters of it.
inline constexpr int kValueLimit = 99;

// Returns `text` without the characters of codes 0 to 32 at both ends.
std::string Trim(std::string_view text);

// 1-based position of the first occurrence of `needle` in `text`, compared
// byte for byte; 0 when not found. The empty needle is never found.
int Pos(std::string_view needle, std::string_view text);

// True when `text` contains `needle` (same rules as Pos).
bool Contains(std::string_view text, std::string_view needle);

// True when `text` begins with the non-empty `prefix`, byte for byte.
bool StartsWith(std::string_view text, std::string_view prefix);

// The part of `text` that starts at 1-based `start` and has `count`
// characters. A start below 1 counts as 1; a start beyond the end or a
// negative count gives the empty text; a count past the end gives the rest.
std::string Copy(std::string_view text, int start, int count);

// `text` with the letters a to z made upper case; every other byte unchanged.
std::string UpperCase(std::string_view text);

// The fewest single-byte insertions, deletions and substitutions that turn
// `a` into `b` (0 when they are equal, the longer size when one is empty).
std::size_t EditDistance(std::string_view a, std::string_view b);

// Signed decimal text without leading zeros, "-" before a negative value.
std::string IntToText(std::int64_t value);

// `value` as decimal text with "." as the decimal point, whatever the
// locale: with `places` (0 to 9) digits after the point when given,
// rounded as printf rounds (a tie to even); otherwise the shortest
// text that reads back as the same double, or, with `single`, as the same
// float (so that a REAL of 0.1 reads "0.1"). No exponent for magnitudes
// from 1e-6 to below 1e15 (the shortest form may use one outside); a zero
// is never written with a sign. NaN gives "NaN", the infinities "inf" and
// "-inf".
std::string DecimalText(double value, std::optional<int> places = {},
                        bool single = false);

// Exactly two upper-case hexadecimal digits of `value`.
std::string ByteToHex(std::uint8_t value);

// `bytes` as the character data of an XML 1.0 element, in nothing but
// ASCII, so that every XML parser reads the same text whatever the bytes
// are. Printable ASCII and tab stay as they are, except that "&", "<" and
// ">" become "&amp;", "&lt;" and "&gt;". A valid UTF-8 sequence of more than
// one byte (shortest form, no surrogate, at most U+10FFFF) becomes one
// hexadecimal character reference of its code point with upper-case digits
// and no leading zeros ("\xC3\xBC" gives "&#xFC;"); DEL becomes "&#x7F;".
// Any other byte from 0x80 up stands for its Windows-1252 character and
// becomes its reference: 0x80 "&#x20AC;", 0x9F "&#x178;", 0xA0 to 0xFF the
// code points U+00A0 to U+00FF, and the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the C1 control of the same
// number. A truncated or otherwise invalid sequence is taken byte by byte in
// this way. What XML cannot carry becomes one blank: the controls below 32
// other than tab (CR and LF among them) and the non-characters U+FFFE and
// U+FFFF. Never fails.
std::string XmlText(std::string_view bytes);

// `bytes` as UTF-8 text for one line of a monitoring host's display,
// decoded as XmlText decodes them: a valid UTF-8 sequence of more than one
// byte (shortest form, no surrogate, at most U+10FFFF) stays as it is, any
// other byte from 0x80 up stands for its Windows-1252 character and is
// written as that character in UTF-8 (0x80 as "\xE2\x82\xAC", 0xFC as
// "\xC3\xBC"). Every control character becomes one blank: the bytes below
// 32 (tab, CR and LF among them), DEL, and U+0080 to U+009F (the five bytes
// that Windows-1252 leaves undefined among them). Printable ASCII stays as it
// is. Never fails; the result is valid UTF-8 without line breaks.
std::string Utf8LineText(std::string_view bytes);

// `bytes` as the characters of a JSON string, without its quotes, decoded
// as XmlText decodes them (valid UTF-8 stays, any other byte from 0x80 up
// is its Windows-1252 character, written in UTF-8), so that the string is
// valid JSON whatever the bytes are. A quote and a backslash are escaped
// with a backslash, and every control character (below 32, DEL, U+0080 to
// U+009F) as a backslash, "u" and four lower-case hexadecimal digits; nothing
// is dropped or replaced. Never fails; the result is valid UTF-8.
std::string JsonText(std::string_view bytes);

// True when `bytes` is UTF-8 as XmlText takes it: every byte from 0x80 up
// belongs to a valid sequence of two to four bytes (shortest form, no
// surrogate, at most U+10FFFF). Plain ASCII, the empty text included, is.
bool ValidUtf8(std::string_view bytes);

// Appends `text` to `line` with every CR and LF replaced by a blank and every
// other byte unchanged, so that it cannot begin a line of its own in a line
// format.
void AppendOneLine(std::string& line, std::string_view text);

// Converts an integer text to a 32-bit signed integer. The whole text must be:
// blanks (code 32 only), at most one "+" or "-", then decimal digits within
// the 32-bit signed range, or one of "$", "x", "X", "0x", "0X" followed by one
// to eight significant hexadecimal digits of either case, taken as a 32-bit
// pattern. Anything else throws std::invalid_argument with the text in
// single quotes and why it is none: "'0 ' has a blank after the number",
// "'' is empty, where a number belongs", "'1.5' has '.' after the digits",
// "'x123456789' has more than eight hexadecimal digits (32 bits)".
std::int32_t StrToInt(std::string_view text);

}  // namespace velkaro

#endif  // VELKARO_COMMON_TEXT_H_
