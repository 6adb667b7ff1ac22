// A process value: one typed value of the controller's memory (a data block,
// the flags, the process image of inputs or outputs, a timer or a counter)
// that a profile's value line describes and a values run reads, decodes and
// writes as a channel. The profile reader makes it, the protocol layer reads
// it and the run writes it; this file is what they share.
#ifndef VELKARO_COMMON_PROCESS_VALUE_H_
#define VELKARO_COMMON_PROCESS_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/status_channel.h"

namespace velkaro {

// The memory area a value lives in. V memory of a LOGO! is data block 1.
enum class ValueArea : std::uint8_t {
  kInputs,     // I, E: process image of the inputs
  kOutputs,    // Q, A: process image of the outputs
  kFlags,      // M
  kDataBlock,  // DBn, V
  kTimers,     // T
  kCounters,   // C, Z
};

// The type a value line gives a value, and so how its bytes decode.
enum class ValueType : std::uint8_t {
  kBool,         // one bit
  kByte,         // 8 bits, unsigned
  kChar,         // one character
  kWord,         // 16 bits, unsigned
  kDword,        // 32 bits, unsigned
  kInt,          // 16 bits, signed
  kDint,         // 32 bits, signed
  kUint,         // 16 bits, unsigned
  kUdint,        // 32 bits, unsigned
  kReal,         // IEEE 754 single, big-endian
  kLreal,        // IEEE 754 double, big-endian
  kS5Time,       // time base and three BCD digits
  kTime,         // signed milliseconds, 32 bits
  kDateAndTime,  // eight BCD bytes
  kString,       // S7 string: maximum length, current length, characters
  kTimer,        // a timer word (time base and BCD value, as S5TIME)
  kCounter,      // a counter word (three BCD digits)
  // The types of the S7-1200 and S7-1500, read over the classic protocol
  // from a data block without optimized access.
  kLint,       // 64 bits, signed
  kUlint,      // 64 bits, unsigned
  kLword,      // 64 bits, unsigned
  kLtime,      // signed nanoseconds, 64 bits
  kDate,       // days since 1990-01-01, 16 bits
  kTimeOfDay,  // milliseconds since midnight, 32 bits
  kDtl,        // twelve bytes: year, month, day, weekday, hour, minute,
               // second, nanoseconds
  kWchar,      // one UTF-16 code unit
  kWstring,    // maximum length, current length (16 bits each), UTF-16
};

// Where a value starts.
struct ValueAddress {
  ValueArea area = ValueArea::kDataBlock;
  std::int32_t db_number = 0;  // 1 to 65535 in a data block, else 0
  std::int32_t start = 0;      // byte offset; number of a timer or counter
  std::int32_t bit = -1;       // 0 to 7 for a bit address, else -1
};

// The limits of a value, after scaling: below a `*_below` or above an
// `*_above` limit rates a warning or an error.
struct ValueLimits {
  std::optional<double> warning_below = {};
  std::optional<double> warning_above = {};
  std::optional<double> error_below = {};
  std::optional<double> error_above = {};

  bool Any() const {
    return warning_below || warning_above || error_below || error_above;
  }
};

// One value line of a profile, as the profile reader converts it.
struct ValueDefinition {
  std::int32_t number = 0;   // 1 to 999: what the "Val=" list selects
  std::string address_text;  // as the line writes it: "DB10.DBD4"
  ValueAddress address;
  ValueType type = ValueType::kByte;
  // n of STRING[n] (1 to 254) or WSTRING[n] (1 to 16382); else 0.
  std::int32_t string_length = 0;
  // n of an array TYPE[n] (n values of the type one after another, a BOOL
  // array n bits from the address's bit on), 1 or more; 0: no array.
  std::int32_t array_length = 0;
  std::string name;  // the channel name
  std::string unit;  // empty: none
  // Scaled value = raw value * factor + offset; only for number types.
  double factor = 1.0;
  double offset = 0.0;
  bool scaled = false;
  std::optional<std::int32_t> decimals;  // 0 to 9 places after the point
  ValueLimits limits;
  std::int32_t line_number = 0;  // the profile line, from 1
};

// The bytes a value of `type` takes in the controller's memory: 1 for a
// BOOL (the byte that holds its bit), BYTE and CHAR; 2 for WORD, INT, UINT,
// S5TIME, TIMER, COUNTER, DATE and WCHAR; 4 for DWORD, DINT, UDINT, REAL,
// TIME and TIME_OF_DAY; 8 for LREAL, DATE_AND_TIME, LINT, ULINT, LWORD and
// LTIME; 12 for DTL; string_length + 2 for a STRING, 2 * string_length + 4
// for a WSTRING.
constexpr std::int32_t ValueByteSize(ValueType type,
                                     std::int32_t string_length) {
  switch (type) {
    case ValueType::kBool:
    case ValueType::kByte:
    case ValueType::kChar:
      return 1;
    case ValueType::kWord:
    case ValueType::kInt:
    case ValueType::kUint:
    case ValueType::kS5Time:
    case ValueType::kTimer:
    case ValueType::kCounter:
    case ValueType::kDate:
    case ValueType::kWchar:
      return 2;
    case ValueType::kDword:
    case ValueType::kDint:
    case ValueType::kUdint:
    case ValueType::kReal:
    case ValueType::kTime:
    case ValueType::kTimeOfDay:
      return 4;
    case ValueType::kLreal:
    case ValueType::kDateAndTime:
    case ValueType::kLint:
    case ValueType::kUlint:
    case ValueType::kLword:
    case ValueType::kLtime:
      return 8;
    case ValueType::kDtl:
      return 12;
    case ValueType::kString:
      return string_length + 2;
    case ValueType::kWstring:
      return 2 * string_length + 4;
  }
  return 0;
}

// The bytes a read of `definition` takes, from its address on: those of its
// type (at least 1), n times for an array of n; for a BOOL array the bytes
// that hold its bits.
constexpr std::int32_t ValueReadSize(const ValueDefinition& definition) {
  const std::int32_t size =
      ValueByteSize(definition.type, definition.string_length);
  if (definition.array_length <= 0) return size < 1 ? 1 : size;
  if (definition.type == ValueType::kBool) {
    const std::int32_t bit =
        definition.address.bit < 0 ? 0 : definition.address.bit;
    return (bit + definition.array_length + 7) / 8;
  }
  return size * definition.array_length;
}

// The type as a value line writes it, in upper case: "REAL", "STRING[20]",
// "WSTRING[8]", "DATE_AND_TIME", "TIME_OF_DAY".
std::string ValueTypeText(ValueType type, std::int32_t string_length);

// The type of `definition` as ValueTypeText writes it, with the length of an
// array after it: "REAL[4]", "BOOL[10]".
std::string DefinitionTypeText(const ValueDefinition& definition);

// The name of the channel `index` (from 0) of `definition`: its name, or
// for an array its name, a blank and index + 1 ("Zone temperature 3").
std::string ValueChannelName(const ValueDefinition& definition,
                             std::int32_t index);

// How many channels (or texts) `definition` gives: 1, or its array's length.
constexpr std::int32_t ValueChannelCount(const ValueDefinition& definition) {
  return definition.array_length > 0 ? definition.array_length : 1;
}

// A process value as the result document writes it: one channel with a
// number (a string or a value that is no number goes into the document's
// text instead).
struct ValueChannel {
  std::string name = {};
  double value = 0;
  std::string value_text = {};  // the value as written, DecimalText of `value`
  std::string unit = {};        // empty: none
  // The value may have places after the point (a REAL or LREAL, a scaled
  // value, or places the line asks for), and whether the line fixed them.
  bool fraction = false;
  bool decimals_fixed = false;
  bool switch_value = false;  // a BOOL: 0 is off, 1 is on
  ValueLimits limits = {};
  ChannelState state = ChannelState::kOk;
};

// Sets the state of `channel` from its value and limits: an error beyond an
// error limit, else a warning beyond a warning limit, else OK.
inline void RateByLimits(ValueChannel& channel) {
  const ValueLimits& limits = channel.limits;
  const double value = channel.value;
  if ((limits.error_below && value < *limits.error_below) ||
      (limits.error_above && value > *limits.error_above)) {
    channel.state = ChannelState::kError;
  } else if ((limits.warning_below && value < *limits.warning_below) ||
             (limits.warning_above && value > *limits.warning_above)) {
    channel.state = ChannelState::kWarning;
  } else {
    channel.state = ChannelState::kOk;
  }
}

}  // namespace velkaro

#endif  // VELKARO_COMMON_PROCESS_VALUE_H_
