// The profile file: a small text file that describes one controller and how
// to reach it, plus descriptions of the SZLs that may be read from it.
#ifndef VELKARO_PROFILE_PROFILE_H_
#define VELKARO_PROFILE_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/seams.h"

namespace velkaro {

// A value line of a profile ("* V5: DB10.DBD0 REAL Tank temperature"), as
// the reader keeps it for a run that reads values.
struct ProfileLine {
  std::int32_t line_number = 0;  // the profile line, from 1
  std::string text;              // from the line's start, at most 255 bytes
  bool too_long = false;         // the line has more than 255 bytes
};
inline constexpr std::size_t kValueLineKept = 255;
inline constexpr std::size_t kValueLinesKept = 999;

// Whether `line` is a value line: it begins with "* V" and a digit. Other
// lines that begin "* V" ("* Values of tank 1") are comments.
bool IsValueLine(std::string_view line);

// What a profile gives, with the values a run starts from.
struct ProfileValues {
  std::string controller_address;
  std::string rack_text;
  std::string slot_text;
  std::string controller_type;
  std::string local_tsap_text;
  std::string remote_tsap_text;
  std::string connection_type_text;
  std::uint16_t connection_type_code = 1;  // 1 PG, 2 OP, 3 S7 Basic, 0 other
  std::string represented_profile;
  std::string profile_description;
  std::string szl_description;
  std::string time_limit_text;  // run time limit in seconds; empty: default
  std::string status_text;      // decoded health channels: "on" or "off"
  std::string io_systems_text;  // IO systems of a health run; empty: default
  std::string logo_model_text;  // a LOGO!'s V memory mapping; empty: 0BA8
  // The value lines in profile order, at most kValueLinesKept of them; the
  // count of those after that.
  std::vector<ProfileLine> value_lines;
  std::int32_t value_lines_dropped = 0;
};

// A key of the profile and the value it sets.
struct ProfileKey {
  std::string_view text;  // 13 characters: "IP-Addr....: "
  std::string ProfileValues::*value;
};

// The thirteen keys, in the order a profile's sample lists them.
std::span<const ProfileKey> ProfileKeys();

// Receives each line of a profile as the reader splits it, in order and
// without its line end: of a line longer than kProfileLineKept bytes only
// that many.
using ProfileLineTap = std::function<void(std::string_view line)>;
inline constexpr std::size_t kProfileLineKept = 13 + 99;

// Whether the profile value `text` of "SPS-Status.: " switches decoded
// health channels on: "on" does, "off" and the empty value do not; blanks
// around the word do not count. Anything else throws std::invalid_argument
// naming the value.
bool StatusChannelsOn(std::string_view text);

// Whose V memory mapping the LOGO! names of value lines ("I1", "NAI3") take:
// none (the controller is no LOGO!), a LOGO! 8's (0BA8) or a LOGO! 0BA7's.
enum class LogoModel { kNone, k0BA8, k0BA7 };

// The LOGO! model that the profile value `text` of "SPS-Model..: " names:
// "0BA8" and the empty value give k0BA8, "0BA7" gives k0BA7, in any case;
// blanks around the word do not count. Anything else throws
// std::invalid_argument naming the value.
LogoModel LogoModelOf(std::string_view text);

// The IO systems whose stations a health run reads when the profile names
// none: DP master system 1 and PROFINET IO system 100.
inline constexpr std::int32_t kDefaultIoSystems[] = {1, 100};

// The IO systems that the profile value `text` of "SPS-IOSys..: " names: a
// list of numbers separated by commas, each a DP master system (1 to 32) or
// a PROFINET IO system (100 to 115), none twice; blanks around a number do
// not count. The empty value gives kDefaultIoSystems. Anything else throws
// std::invalid_argument naming the value.
std::vector<std::int32_t> IoSystemsList(std::string_view text);

// Whether the profile word `name` (the first argument) names a file inside
// the profile folder: a file name, or a path below the folder. An absolute
// path ("/x", "\\x", "C:x") or a ".." step anywhere (either slash counts as a
// separator) leaves it, so that whoever can set a sensor's arguments cannot
// make the run read, or test the existence of, any other file.
bool ProfileNameInFolder(std::string_view name);

// Reads the profile at `path` through `files` into `values`. Key lines
// ("IP-Addr....: " and the other twelve keys, exact case) set their value from
// character 14 on, at most 99 characters, untrimmed; the last matching line
// wins; "SPS-ConTyp.: " sets connection_type_code from the first character of
// its value: 1 for "P", 2 for "O", 3 for "S", 0 for anything else (lower case
// included) and for the empty value. Each value line (IsValueLine) is kept
// in value_lines with its line number: at most kValueLineKept bytes of it,
// too_long set for a longer one; the value lines after the first
// kValueLinesKept are only counted in value_lines_dropped. A line that begins
// with `szl_description_key` sets the SZL description: at most 99 characters
// from two after the line's first ":", trimmed. Lines end with CR LF or LF, a
// lone CR is dropped, byte 26 ends the file, and a UTF-8 byte order mark at the
// very start of the file is skipped. Afterwards a controller type beginning "S7
// - " becomes "S7-" and the rest. The file is read in chunks and only what a
// line can contribute is kept, so a line of any length costs no more memory
// than a short one. A file that cannot be opened or read throws
// std::system_error
// ("cannot open profile <path>", "cannot read profile <path>"), and so does a
// file of more than kProfileSizeLimit bytes before byte 26 ("cannot read
// profile <path>: larger than 1 MiB"): a profile is a small text, and reading
// a huge file would take the run past its time limit. `each_line`, when set,
// receives every line.
inline constexpr std::size_t kProfileSizeLimit = 1024 * 1024;
void ReadProfile(Files& files, const std::string& path,
                 std::string_view szl_description_key, ProfileValues& values,
                 const ProfileLineTap& each_line = {});

}  // namespace velkaro

#endif  // VELKARO_PROFILE_PROFILE_H_
