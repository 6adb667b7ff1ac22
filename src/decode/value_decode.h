// The decoding of a process value: the bytes of its type, as the controller
// holds them, turned into a number or a text.
#ifndef VELKARO_DECODE_VALUE_DECODE_H_
#define VELKARO_DECODE_VALUE_DECODE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/process_value.h"

namespace velkaro {

// What the bytes of a value mean. A value that decodes has a number (every
// type but CHAR, STRING and DATE_AND_TIME) or a text, and no problem; bytes
// that are no value of the type have only the problem.
struct DecodedValue {
  std::optional<double> number;
  // CHAR and STRING: the characters as stored; DATE_AND_TIME:
  // "2026-12-17 08:30:05.123".
  std::string text;
  // Why the bytes are no value of the type: "S5TIME 16#3A2F holds no BCD
  // digits"; empty when they are one.
  std::string problem;
};

// Decodes the ValueByteSize(definition.type, definition.string_length) bytes of
// a value that is no array (see ValueElements), big-endian as the controller
// holds them (other sizes are a problem).
// The raw value, unscaled: BOOL 0 or 1 (any byte but 0 is true); BYTE, WORD,
// DWORD, UINT, UDINT unsigned; INT, DINT two's complement; REAL, LREAL IEEE
// 754, NaN and infinities kept; TIME signed milliseconds; S5TIME and TIMER
// milliseconds from the time base in bits 13-12 (10 ms, 100 ms, 1 s, 10 s)
// and three BCD digits in bits 11-0, bits 15-14 not looked at; COUNTER the
// three BCD digits of bits 11-0. DATE_AND_TIME is eight BCD bytes: year
// (90..99 the 1990s, 00..89 2000 to 2089), month, day, hour, minute, second,
// three digits of milliseconds and the weekday (not looked at). STRING[n]:
// maximum length, current length, characters; the text is the first of the
// characters up to the smallest of the two lengths and n, so that a damaged
// current length takes only what fits, without a problem. A digit above 9
// or an impossible date or time is a problem.
// LINT and LTIME (signed nanoseconds) are two's complement, ULINT and LWORD
// unsigned, all 64 bits; one whose magnitude is above 2^53 (9007199254740992),
// beyond which a double, the number of every channel, skips integers, is a
// problem, not a rounded number. DATE is the days since 1990-01-01, up to
// 2168-12-31 (65378), as "2024-05-17"; TIME_OF_DAY the milliseconds since
// midnight, below 86400000, as "10:20:30.123"; DTL the year (16 bits, 1970 to
// 2262), month, day, weekday (not looked at), hour, minute, second and
// nanoseconds (32 bits, below 10^9), as "2024-05-17 10:20:30.123456789".
// WCHAR is one UTF-16 code unit, WSTRING[n] the maximum and current length
// (16 bits each) and n code units, of which the text is the first up to the
// smallest of the two lengths and n, as STRING's; both are UTF-8 texts, and a
// surrogate without its pair (WCHAR: any surrogate) is a problem.
DecodedValue DecodeValue(const ValueDefinition& definition,
                         std::span<const std::uint8_t> bytes);

// One value of an array, or a value that is none, with its bytes.
struct ValueElement {
  ValueDefinition definition;  // no array; an array's named ValueChannelName
  std::vector<std::uint8_t> bytes;
};

// The values that `bytes`, the ValueReadSize bytes that the reads of
// `definition` delivered, hold: the value itself with them, or for an array
// of n its n values, each with its name, its address (start, and a BOOL's
// bit) and its bytes (a BOOL's bit as a byte of 0 or 1). An array's values
// have no bytes when `bytes` are not ValueReadSize long.
std::vector<ValueElement> ValueElements(const ValueDefinition& definition,
                                        std::span<const std::uint8_t> bytes);

// How the trace shows a decoded value: its problem when there is one, else
// its number as the shortest text that reads back the same ('.' as the
// decimal point; an integer below 1e15 without point or exponent, other
// numbers as printf's %g writes them with the fewest digits that read back,
// "0.0001", "1e-05", "1e+20"; "NaN", "inf", "-inf"), else its text in
// double quotes.
std::string ShownValue(const DecodedValue& value);

}  // namespace velkaro

#endif  // VELKARO_DECODE_VALUE_DECODE_H_
