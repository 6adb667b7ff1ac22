// The value lines of a profile: each describes one process value that a
// values run reads, as "* V<n>: <address> <type> <name>[; <option>]...".
#ifndef VELKARO_PROFILE_VALUE_LINES_H_
#define VELKARO_PROFILE_VALUE_LINES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_value.h"
#include "profile/profile.h"

namespace velkaro {

// The longest name and unit a value line may give, in bytes.
inline constexpr std::size_t kValueNameLimit = 99;
inline constexpr std::size_t kValueUnitLimit = 20;

// Converts the value line `line` ("* V5: DB10.DBD0 REAL Tank temperature;
// unit=C") into a ValueDefinition; line_number stays 0. The number is 1 to 999
// without leading zeros, followed by ':' and a blank (space or tab). The
// address (any case; address_text keeps it as written) is a data block's
// DB<n>.DBX<byte>.<bit>, DBB, DBW or DBD; I/E, Q/A or M with a bit or B, W,
// D; T<n>; C<n> or Z<n>; V memory (data block 1) as V<byte>, VB, VW, VD or
// V<byte>.<bit>; and, only with a LOGO! model `logo`, the names of its V
// memory mapping. A LOGO! 8 (LogoModel::k0BA8): I1..I24, Q1..Q20, M1..M64
// (bits of V1024, V1064, V1104 on), AI1..AI8, AQ1..AQ8, AM1..AM64 (words from
// VW1032, VW1072, VW1118), and its network I/O NI1..NI128, NQ1..NQ128 (bits
// of V1246, V1390 on), NAI1..NAI64, NAQ1..NAQ32 (words from VW1262, VW1406);
// a LOGO! 0BA7 (LogoModel::k0BA7): I1..I24, Q1..Q16, M1..M27 (bits of V923,
// V942, V948 on), AI1..AI8, AQ1..AQ2, AM1..AM16 (words from VW926, VW944,
// VW952). Bit n of a block is at byte base + (n - 1) / 8, bit (n - 1) % 8.
// The type (any case) must fit the
// address's width: BOOL a bit; BYTE, CHAR, LREAL, DATE_AND_TIME (DT),
// STRING[n] (n 1 to 254), LINT, ULINT, LWORD, LTIME, DTL and WSTRING[n] (n 1
// to 16382) a byte; WORD, INT, UINT, S5TIME, DATE and WCHAR a word; DWORD,
// DINT, UDINT, REAL, TIME and TIME_OF_DAY (TOD) a double word; TIMER a
// timer, COUNTER a counter. TYPE[n] is an array of n (1 to 999) values of
// the type (not of strings, timers or counters) from the address on, a BOOL
// array n bits from the address's bit on; it must end within byte 65535, and
// its name leave room for the channel numbers (ValueChannelName). The name is
// the rest up to the first ';', trimmed, 1 to kValueNameLimit bytes, and holds
// no option (a word that is an option's key followed by '=', as when a ';' is
// lost). Options, each once: unit, scale=<factor>, offset=<offset> (a comma in
// either is refused: it is no decimal point), decimals=<0..9>,
// warning=<low>..<high>, error=<low>..<high>; all but unit only for types with
// a number. Anything else throws std::invalid_argument with a reason a person
// can act on ("REAL does not fit the bit address DB10.DBX0.3: a bit address
// takes BOOL").
ValueDefinition ParseValueLine(std::string_view line, LogoModel logo);

// A value line that does not convert, or a rule that the value lines of a
// profile break together.
struct ValueLineProblem {
  std::int32_t line_number = 0;  // the profile line; 0: the lines as a whole
  std::string text;              // "value line V5: <reason>"
};

// How one kind of document names the channel of a value: `key` gives the
// text by which its host tells the channel of the name `name` from the
// others ("Statistic.Tank_level"); `document` names the document in a
// message ("a velkaro-statistic document").
struct ChannelKeyRule {
  std::string document;
  std::function<std::string(std::string_view name)> key;
};

// The most channels the document of a run takes from one array, and how a
// message names that document ("a velkaro-statistic document"); 0: no
// limit.
struct ArrayChannelLimit {
  std::int32_t channels = 0;
  std::string document = {};
};

// Every value line of `lines` that converts (in profile order, line_number
// set), and a problem for each that does not: a line longer than
// kValueLineKept bytes, one that ParseValueLine refuses, an array longer than
// `array_limit`, a number or a channel name (ValueChannelName: an array's
// each) that an earlier line already has, or a channel name that one of
// `key_rules` gives the key of an earlier channel's name, or of another
// channel of the same array (both named); and one for `dropped` lines beyond
// kValueLinesKept.
struct ValueLinesRead {
  std::vector<ValueDefinition> values;
  std::vector<ValueLineProblem> problems;
};
ValueLinesRead ConvertValueLines(std::span<const ProfileLine> lines,
                                 std::int32_t dropped, LogoModel logo,
                                 std::span<const ChannelKeyRule> key_rules = {},
                                 const ArrayChannelLimit& array_limit = {});

// `problem` as a run reports it: "<profile_name> line 23: value line V5:
// <reason>", or "<profile_name>: <reason>" for the lines as a whole.
std::string ValueLineMessage(std::string_view profile_name,
                             const ValueLineProblem& problem);

// The values of `lines` in profile order (see ConvertValueLines); the first
// problem throws std::invalid_argument with its ValueLineMessage.
std::vector<ValueDefinition> ReadValueLines(
    std::span<const ProfileLine> lines, LogoModel logo,
    std::string_view profile_name, std::int32_t dropped = 0,
    std::span<const ChannelKeyRule> key_rules = {},
    const ArrayChannelLimit& array_limit = {});

// The address of `definition` in one spelling, upper case: "DB10.DBD0", "I0.1",
// "MW10", "T5", "C3"; data block 1 as V memory ("VW1032") when the line
// writes it without "DB" (V forms, LOGO! names).
std::string PlainAddressText(const ValueDefinition& definition);

// ParseValueLine, ConvertValueLines and ReadValueLines with the LOGO! names
// of a LOGO! 8 when `logo`, none otherwise,
// for callers that know a LOGO! but not its model.
inline LogoModel LogoModelWhen(bool logo) {
  return logo ? LogoModel::k0BA8 : LogoModel::kNone;
}
inline ValueDefinition ParseValueLine(std::string_view line, bool logo) {
  return ParseValueLine(line, LogoModelWhen(logo));
}
inline ValueLinesRead ConvertValueLines(
    std::span<const ProfileLine> lines, std::int32_t dropped, bool logo,
    std::span<const ChannelKeyRule> key_rules = {}) {
  return ConvertValueLines(lines, dropped, LogoModelWhen(logo), key_rules);
}
inline std::vector<ValueDefinition> ReadValueLines(
    std::span<const ProfileLine> lines, bool logo,
    std::string_view profile_name, std::int32_t dropped = 0,
    std::span<const ChannelKeyRule> key_rules = {}) {
  return ReadValueLines(lines, LogoModelWhen(logo), profile_name, dropped,
                        key_rules);
}

}  // namespace velkaro

#endif  // VELKARO_PROFILE_VALUE_LINES_H_
