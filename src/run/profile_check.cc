#include "run/profile_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text.h"
#include "decode/health_records.h"
#include "plc/connection.h"
#include "plc/health_set.h"
#include "profile/value_lines.h"
#include "run/parameter_line.h"
#include "run/time_limit.h"
#include "run/usage.h"
#include "run/values_run.h"

namespace velkaro {
namespace {

// The bytes of a profile the encoding is judged by; a run reads no more.
constexpr std::size_t kJudgedBytes = std::size_t{1} << 20;
// A key: a name padded with dots to this many characters, ": ".
constexpr std::size_t kPaddedName = 11;
// A line that looks like a key has its colon within this many characters.
constexpr std::size_t kLookalikeColonLimit = 20;
// The largest edit distance from a key's name that still looks like it.
constexpr std::size_t kLookalikeDistance = 2;

const char* const kRequiredKeys[] = {
    "IP-Addr....: ", "SPS-Rack...: ", "SPS-Slot...: "};

// Why a run cannot start, in the words of both the check and the run's own
// line about it; the check adds how to mend it.
constexpr const char* kLeavesFolderText =
    "the name leaves the profile folder (an absolute path or '..')";
constexpr const char* kLeavesFolderMend =
    "; name a file in the working directory";
constexpr const char* kNoSuchFileText =
    "there is no such file in the working directory";
constexpr const char* kUtf16Text =
    "the profile is UTF-16, which a run does not read: it finds no key in it";
constexpr const char* kUtf16Mend =
    "; save the profile as UTF-8 or ANSI (Windows-1252)";

// Hands on the reads of `files` and keeps the first kJudgedBytes bytes read.
class KeepingFiles final : public Files {
 public:
  explicit KeepingFiles(Files& files) : files_(files) {}

  bool RegularFileExists(const std::string& path) const override {
    return files_.RegularFileExists(path);
  }

  FileRead ReadFile(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& take,
                    int& error) override {
    return files_.ReadFile(
        path,
        [&](std::string_view chunk) {
          kept_.append(chunk.substr(
              0, std::min(chunk.size(), kJudgedBytes - kept_.size())));
          return take(chunk);
        },
        error);
  }

  const std::string& kept() const { return kept_; }

 private:
  Files& files_;
  std::string kept_;
};

struct Encoding {
  std::string name;
  bool refused = false;
};

Encoding EncodingOf(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xFE")) {
    return {"UTF-16 little-endian, with byte order mark", true};
  }
  if (StartsWith(bytes, "\xFE\xFF")) {
    return {"UTF-16 big-endian, with byte order mark", true};
  }
  // Without a mark, UTF-16 text of Latin letters has a NUL in every other
  // byte, and in the others none.
  const std::size_t judged = std::min<std::size_t>(bytes.size(), 512) & ~1u;
  std::size_t even_nuls = 0;
  std::size_t odd_nuls = 0;
  for (std::size_t at = 0; at < judged; ++at) {
    if (bytes[at] == '\0') ++(at % 2 == 0 ? even_nuls : odd_nuls);
  }
  const std::size_t pairs = judged / 2;
  if (pairs >= 2 && odd_nuls * 2 >= pairs && even_nuls * 8 < odd_nuls) {
    return {"UTF-16 little-endian, without byte order mark", true};
  }
  if (pairs >= 2 && even_nuls * 2 >= pairs && odd_nuls * 8 < even_nuls) {
    return {"UTF-16 big-endian, without byte order mark", true};
  }
  const bool marked = StartsWith(bytes, "\xEF\xBB\xBF");
  const std::string_view text = marked ? bytes.substr(3) : bytes;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (marked) {
    return {ValidUtf8(text) ? "UTF-8 with byte order mark"
                            : "UTF-8 with byte order mark, but with bytes "
                              "that are no UTF-8, read as Windows-1252"};
  }
  if (ascii) return {"ASCII"};
  if (ValidUtf8(text)) return {"UTF-8"};
  return {"Windows-1252 (bytes that are no UTF-8 are read as Windows-1252)"};
}

// `text` in single quotes, with tab and the other control characters
// written as \t and \xNN, so that a person sees every byte of a value.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 32 || byte == 127) {
      quoted += "\\x" + ByteToHex(byte);
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The name of a key without its dots, colon and blank: "IP-Addr".
std::string_view NameOf(std::string_view key) {
  return key.substr(0, key.find_first_of(".:"));
}

// "IP-Addr....:", as messages name a key.
std::string KeyWithoutBlank(const ProfileKey& key) {
  return std::string(key.text.substr(0, key.text.size() - 1));
}

std::string Plural(std::size_t count, const char* noun) {
  return IntToText(static_cast<std::int64_t>(count)) + " " + noun +
         (count == 1 ? "" : "s");
}

// What is wrong with `line`, which is no key line, when it looks like the
// line of key `key`; empty when it does not look like one.
std::string LookalikeProblem(std::string_view line, const ProfileKey*& key) {
  key = nullptr;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon > kLookalikeColonLimit) {
    return {};
  }
  const std::string_view before = line.substr(0, colon);
  const std::size_t start = before.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  // A commented-out key is a comment.
  if (before[start] == '#' || before[start] == ';' || before[start] == '*' ||
      before[start] == '/') {
    return {};
  }
  const std::size_t padded_end = before.find_last_not_of(" \t") + 1;
  const std::string_view padded = before.substr(start, padded_end - start);
  const std::size_t name_end = padded.find_last_not_of('.') + 1;
  if (name_end == 0) return {};
  const std::string_view name = padded.substr(0, name_end);
  const std::size_t dots = padded.size() - name_end;

  std::size_t best = kLookalikeDistance + 1;
  for (const ProfileKey& candidate : ProfileKeys()) {
    const std::size_t distance =
        EditDistance(UpperCase(name), UpperCase(NameOf(candidate.text)));
    if (distance < best) {
      best = distance;
      key = &candidate;
    }
  }
  if (key == nullptr || name.size() < 4) {
    key = nullptr;
    return {};
  }
  const std::string_view key_name = NameOf(key->text);
  std::vector<std::string> problems;
  if (start > 0) problems.push_back("it does not begin the line");
  if (best > 0) {
    problems.push_back(Quoted(name) + " is no key name; the nearest is " +
                       Quoted(key_name));
  } else if (name != key_name) {
    problems.push_back("the name is written " + Quoted(name) +
                       "; keys take exact case: " + Quoted(key_name));
  }
  if (best == 0 && dots != kPaddedName - key_name.size()) {
    problems.push_back(
        Plural(dots, "dot") + " where the key has " +
        IntToText(static_cast<std::int64_t>(kPaddedName - key_name.size())));
  }
  if (padded_end < before.size()) {
    problems.push_back(before[padded_end] == '\t' ? "a tab before the colon"
                                                  : "a blank before the colon");
  }
  if (colon + 1 == line.size()) {
    problems.push_back("nothing after the colon, where a blank belongs");
  } else if (line[colon + 1] == '\t') {
    problems.push_back("a tab after the colon, where a blank belongs");
  } else if (line[colon + 1] != ' ') {
    problems.push_back("no blank after the colon");
  }
  std::string text;
  for (const std::string& problem : problems) {
    text += (text.empty() ? "" : "; ") + problem;
  }
  return text;
}

// What is wrong with `line`, which is no value line, when it looks like one
// ("*V1:", "* v2:", " * V 3:"): an '*', a V in any case and a number before
// a colon, with blanks anywhere between; empty when it does not look like
// one.
std::string LookalikeValueLineProblem(std::string_view line) {
  const auto blanks = [&line](std::size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at;
  };
  const std::size_t star = blanks(0);
  if (star >= line.size() || line[star] != '*') return {};
  const std::size_t v = blanks(star + 1);
  if (v >= line.size() || (line[v] != 'V' && line[v] != 'v')) return {};
  const std::size_t digits = blanks(v + 1);
  std::size_t colon = digits;
  while (colon < line.size() && line[colon] >= '0' && line[colon] <= '9') {
    ++colon;
  }
  if (colon == digits) return {};
  const std::size_t after_digits = colon;
  colon = blanks(colon);
  if (colon >= line.size() || line[colon] != ':') return {};
  std::vector<std::string> problems;
  if (star > 0) problems.push_back("it does not begin the line");
  if (v == star + 1) {
    problems.push_back("no blank after the '*'");
  } else if (v > star + 2 || line[star + 1] != ' ') {
    problems.push_back("one blank belongs after the '*'");
  }
  if (line[v] == 'v') problems.push_back("the V is lower case");
  if (digits > v + 1)
    problems.push_back("a blank between the V and its number");
  if (colon > after_digits) problems.push_back("a blank before the colon");
  std::string text;
  for (const std::string& problem : problems) {
    text += (text.empty() ? "" : "; ") + problem;
  }
  return text + "; write it as '* V" +
         std::string(line.substr(digits, after_digits - digits)) + ": ...'";
}

}  // namespace

std::string AddressProblem(std::string_view address) {
  const std::string_view written =
      address.substr(0, address.find_first_of(" \t"));
  if (written.size() > 15) {
    return "it has " + IntToText(static_cast<std::int64_t>(written.size())) +
           " characters, and the library keeps 15";
  }
  std::vector<std::uint64_t> parts;
  bool decimal = true;
  std::string_view rest = written;
  while (true) {
    const std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    int base = 10;
    if (part.size() > 1 && part[0] == '0' &&
        (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
    } else if (part.size() > 1 && part[0] == '0') {
      base = 8;
      part.remove_prefix(1);
    }
    if (part.empty() && base != 16) return "a part of it is empty";
    std::uint64_t value = 0;
    for (const char c : part) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0 || digit >= base) {
        return "'" + std::string(1, c) + "' is no digit of an address" +
               ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                    ? " (a run looks up no host names)"
                    : "");
      }
      value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(base) +
                                          static_cast<std::uint64_t>(digit),
                                      std::uint64_t{1} << 40);
    }
    decimal = decimal && base == 10;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    if (parts.size() == 4) return "it has more than four parts";
    rest.remove_prefix(dot + 1);
  }
  std::uint64_t whole = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) {
      return "the part " + IntToText(static_cast<std::int64_t>(parts[i])) +
             " is above 255";
    }
    whole = whole << 8 | parts[i];
  }
  const std::size_t last_bytes = 5 - parts.size();
  if (parts.back() >> (8 * last_bytes) != 0) {
    return parts.size() == 4
               ? "the part " +
                     IntToText(static_cast<std::int64_t>(
                         std::min<std::uint64_t>(parts.back(), INT64_MAX))) +
                     " is above 255"
               : "its last part is too large";
  }
  whole = whole << (8 * last_bytes) | parts.back();
  if (whole == 0xFFFFFFFFu) {
    return "255.255.255.255 is what the library takes for no address";
  }
  if (!decimal || parts.size() != 4 || written.size() != address.size()) {
    std::string read;
    for (int shift = 24; shift >= 0; shift -= 8) {
      read += (read.empty() ? "" : ".") +
              IntToText(static_cast<std::int64_t>(whole >> shift & 0xFF));
    }
    return "=" + read;
  }
  return {};
}

namespace {

// A decimal number of at most nine digits without a leading zero, as
// IntToText writes it; none for anything else.
std::optional<std::int32_t> PlainDecimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// What the SZL description line `line` describes ("SZL 0x0011, read with
// Id=x00.x11"), or none when no request word makes the key it begins with.
std::optional<std::string> DescribedSzl(std::string_view line) {
  const std::string_view rest = line.substr(3);
  const std::size_t dot = rest.find('.');
  const std::size_t colon = rest.find(':');
  if (dot == std::string_view::npos || colon == std::string_view::npos ||
      colon < dot) {
    return std::nullopt;
  }
  const auto high = PlainDecimal(rest.substr(0, dot));
  const auto low = PlainDecimal(rest.substr(dot + 1, colon - dot - 1));
  if (!high || !low) return std::nullopt;
  if (*high > 255 || *low > 255) {
    return "read with Id=" + IntToText(*high) + "." + IntToText(*low);
  }
  const std::string h = ByteToHex(static_cast<std::uint8_t>(*high));
  const std::string l = ByteToHex(static_cast<std::uint8_t>(*low));
  return "SZL 0x" + h + l + ", read with Id=x" + h + ".x" + l;
}

// `value` in the fewest digits that read back as it: "0.0036169", "80".
std::string ShortNumber(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// "<low>..<high>" of an option, either side empty when not set.
std::string LimitsText(const std::optional<double>& below,
                       const std::optional<double>& above) {
  return (below ? ShortNumber(*below) : std::string()) + ".." +
         (above ? ShortNumber(*above) : std::string());
}

// One value as the check lists it: "V1 (line 11): DB10.DBD0 REAL 'Tank
// temperature'; unit=C; decimals=1; error=..90", with the plain address
// after a LOGO! name or another spelling ("AI1 = VW1032").
std::string ValueRow(const ValueDefinition& definition) {
  std::string row = "V" + IntToText(definition.number) + " (line " +
                    IntToText(definition.line_number) +
                    "): " + definition.address_text;
  const std::string plain = PlainAddressText(definition);
  if (plain != UpperCase(definition.address_text)) row += " = " + plain;
  row += " " + DefinitionTypeText(definition) + " " + Quoted(definition.name);
  if (!definition.unit.empty()) row += "; unit=" + definition.unit;
  if (definition.scaled &&
      (definition.factor != 1.0 || definition.offset == 0.0)) {
    row += "; scale=" + ShortNumber(definition.factor);
  }
  if (definition.scaled && definition.offset != 0.0) {
    row += "; offset=" + ShortNumber(definition.offset);
  }
  if (definition.decimals)
    row += "; decimals=" + IntToText(*definition.decimals);
  const ValueLimits& limits = definition.limits;
  if (limits.warning_below || limits.warning_above) {
    row +=
        "; warning=" + LimitsText(limits.warning_below, limits.warning_above);
  }
  if (limits.error_below || limits.error_above) {
    row += "; error=" + LimitsText(limits.error_below, limits.error_above);
  }
  return row;
}

// "SZL 0x0011", as the check names an SZL.
std::string SzlName(std::int32_t szl_id) {
  const auto id = static_cast<std::uint32_t>(szl_id);
  if (id > 0xFFFF) return "SZL " + IntToText(szl_id);
  return "SZL 0x" + ByteToHex(static_cast<std::uint8_t>(id >> 8)) +
         ByteToHex(static_cast<std::uint8_t>(id));
}

// "SZL 0x0011 index 1", as the check names an SZL read.
std::string SzlText(std::int32_t szl_id, std::int32_t index) {
  return SzlName(szl_id) + " index " + IntToText(index);
}

// The LOGO! model whose names the value lines of `values` take, as a values
// run takes it; a LOGO! 8's where SPS-Model..: does not convert, which is
// said with the key.
LogoModel CheckedLogoModel(const ProfileValues& values) {
  if (!IsLogo(values.controller_type)) return LogoModel::kNone;
  try {
    return LogoModelOf(values.logo_model_text);
  } catch (const std::invalid_argument&) {
    return LogoModel::k0BA8;
  }
}

class ProfileChecker {
 public:
  ProfileChecker(std::string_view profile_name, OutputFlavour flavour,
                 std::optional<std::string_view> request)
      : profile_name_(profile_name),
        flavour_(flavour),
        request_(request),
        key_lines_(ProfileKeys().size()) {}

  // Takes the next line of the profile as the reader splits it.
  void TakeLine(std::string_view line) {
    ++line_number_;
    const std::span<const ProfileKey> keys = ProfileKeys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (StartsWith(line, keys[k].text)) {
        key_lines_[k].push_back(line_number_);
        return;
      }
    }
    if (StartsWith(line, "* S")) {
      TakeSzlDescription(line);
      return;
    }
    if (!IsValueLine(line)) {
      const std::string value_problem = LookalikeValueLineProblem(line);
      if (!value_problem.empty()) {
        Warn("line " + IntToText(line_number_) + " " +
             Quoted(line.substr(0, line.find(':') + 1)) +
             " looks like a value line but is none: " + value_problem +
             "; a run takes the line for a comment");
        return;
      }
    }
    const ProfileKey* key = nullptr;
    const std::string problem = LookalikeProblem(line, key);
    if (!problem.empty()) {
      Warn("line " + IntToText(line_number_) + " " +
           Quoted(line.substr(0, line.find(':') + 1)) + " looks like the key " +
           Quoted(key->text) + " but is none: " + problem +
           "; a run takes the line for a comment");
      lookalikes_.push_back({key, line_number_});
    }
  }

  // Writes the report of the profile read into `values`, and what `encoding`
  // says, into `report`; returns the exit code.
  int Report(const ProfileValues& values, const Encoding& encoding,
             std::vector<std::string>& report) {
    report.push_back("Encoding: " + encoding.name);
    if (encoding.refused) {
      // First, since every other problem follows from it.
      problems_.insert(problems_.begin(),
                       std::string("error: ") + kUtf16Text + kUtf16Mend);
      ++errors_;
    }
    report.push_back("Keys, with the value a run uses:");
    for (std::size_t k = 0; k < ProfileKeys().size(); ++k) {
      // A LOGO!'s model is said only where a profile gives it.
      if (ProfileKeys()[k].value == &ProfileValues::logo_model_text &&
          key_lines_[k].empty()) {
        continue;
      }
      report.push_back("  " + KeyRow(ProfileKeys()[k], key_lines_[k], values));
    }
    CheckRequired(values);
    report.push_back(descriptions_.empty() ? "SZL descriptions: none"
                                           : "SZL descriptions:");
    for (const std::string& description : descriptions_) {
      report.push_back("  " + description);
    }
    if (!values.value_lines.empty() || values.value_lines_dropped > 0) {
      ReportValueLines(values, report);
    }
    if (request_) ReportRequest(*request_, values, report);
    if (!problems_.empty()) report.push_back("Problems:");
    for (const std::string& problem : problems_) {
      report.push_back("  " + problem);
    }
    if (errors_ > 0) {
      report.push_back("Result: " + Plural(errors_, "error") +
                       (warnings_ > 0 ? ", " + Plural(warnings_, "warning")
                                      : std::string()) +
                       (errors_ == value_errors_
                            ? ": a run that reads values (Val=) ends early; "
                              "mend the errors above."
                            : ": a run ends early; mend the errors above."));
      return 1;
    }
    report.push_back(
        "Result: a run finds everything it needs" +
        (warnings_ > 0
             ? "; check the " + Plural(warnings_, "warning") + " above."
             : std::string(".")));
    return 0;
  }

  // Each required key (address, rack, slot) that `values` leaves empty, as
  // "IP-Addr....: is missing (line 2 looks like it)" or "... is empty (line
  // 1)": what makes a run end with Error 1007.
  std::vector<std::string> MissingRequired(const ProfileValues& values) const {
    std::vector<std::string> missing;
    for (const char* required : kRequiredKeys) {
      for (std::size_t k = 0; k < ProfileKeys().size(); ++k) {
        const ProfileKey& key = ProfileKeys()[k];
        if (key.text != required || !(values.*key.value).empty()) continue;
        std::string text =
            KeyWithoutBlank(key) +
            (key_lines_[k].empty()
                 ? " is missing"
                 : " is empty (line " + IntToText(key_lines_[k].back()) + ")");
        for (const Lookalike& lookalike : lookalikes_) {
          if (lookalike.key == &key) {
            text += " (line " + IntToText(lookalike.line) + " looks like it)";
          }
        }
        missing.push_back(text);
      }
    }
    return missing;
  }

 private:
  struct Lookalike {
    const ProfileKey* key;
    int line;
  };

  void Error(const std::string& text) {
    problems_.push_back("error: " + text);
    ++errors_;
  }
  void Warn(const std::string& text) {
    problems_.push_back("warning: " + text);
    ++warnings_;
  }

  void TakeSzlDescription(std::string_view line) {
    // As the reader takes it: from two characters after the first colon.
    const std::size_t colon = line.find(':');
    const std::string text =
        Trim(colon == std::string_view::npos
                 ? Copy(line, 2, kValueLimit)
                 : Copy(line.substr(colon + 1), 2, kValueLimit));
    const std::string where = "line " + IntToText(line_number_);
    if (const auto szl = DescribedSzl(line)) {
      descriptions_.push_back(Quoted(line.substr(0, colon + 1)) + " (" + where +
                              "): " + *szl + ": " + Quoted(text));
    } else {
      Warn(where + " " + Quoted(line.substr(0, std::min(colon, line.size()))) +
           " describes no SZL: write '* S' and the high and low part in "
           "decimal without leading zeros, then a colon, e.g. '* S0.17:' for "
           "Id=x00.x11");
    }
  }

  // The value of `key` that a run converts, and what it gives; a value
  // that does not convert is an error.
  std::string Meaning(const ProfileKey& key, const ProfileValues& values) {
    const std::string& text = values.*key.value;
    if (key.value == &ProfileValues::logo_model_text) {
      return LogoModelMeaning(key, values);
    }
    try {
      if (key.value == &ProfileValues::rack_text ||
          key.value == &ProfileValues::slot_text) {
        if (text.empty()) return {};
        return (key.value == &ProfileValues::rack_text ? "rack " : "slot ") +
               IntToText(ConvertProfileValue(key.text, profile_name_, text,
                                             StrToInt));
      }
      if (key.value == &ProfileValues::time_limit_text) {
        return "a time limit of " +
               IntToText(ConvertProfileValue(key.text, profile_name_, text,
                                             TimeLimitSeconds)) +
               " s" + (text.empty() ? " (the default)" : "");
      }
      if (key.value == &ProfileValues::status_text) {
        return ConvertProfileValue(key.text, profile_name_, text,
                                   StatusChannelsOn)
                   ? "decoded health channels on"
                   : "decoded health channels off";
      }
      if (key.value == &ProfileValues::io_systems_text) {
        std::string names;
        for (const std::int32_t system : ConvertProfileValue(
                 key.text, profile_name_, text, IoSystemsList)) {
          names += (names.empty() ? "" : ", ") + IoSystemName(system);
        }
        return "a health run reads the stations of " + names +
               (text.empty() ? " (the default)" : "");
      }
    } catch (const std::invalid_argument& error) {
      Error(std::string(error.what()) +
            "; a run stops at it with a conversion error");
      return "does not convert (see below)";
    }
    if (key.value == &ProfileValues::controller_address && !text.empty()) {
      const std::string problem = AddressProblem(text);
      if (StartsWith(problem, "=")) {
        Warn(KeyWithoutBlank(key) + " " + Quoted(text) +
             " is no plain address of four decimal numbers: a run connects "
             "to " +
             problem.substr(1) +
             " (a leading 0 makes a part octal); write that if it is the "
             "controller");
        return "connects to " + problem.substr(1);
      }
      if (!problem.empty()) {
        Error(KeyWithoutBlank(key) + " " + Quoted(text) +
              " is no address a run can use: " + problem +
              "; write four numbers 0 to 255 with dots between, e.g. "
              "192.168.0.1: a run ends with \"SPS TCP : Invalid address\"");
        return "no address a run can use (see below)";
      }
      return {};
    }
    if (key.value == &ProfileValues::connection_type_text) {
      switch (values.connection_type_code) {
        case 1:
          return text.empty() ? "PG (the default)" : "PG";
        case 2:
          return "OP";
        case 3:
          return "S7 Basic";
        default:
          Error(KeyWithoutBlank(key) + " " + Quoted(text) +
                " is no connection type: its first letter must be P (PG), O "
                "(OP) or S (S7 Basic), in upper case; a run asks for "
                "connection type " +
                IntToText(values.connection_type_code) +
                ", which is none of them");
          return "no connection type (see below)";
      }
    }
    if (key.value == &ProfileValues::controller_type) {
      const bool logo = IsLogo(text);
      if (!logo && IsLogo(UpperCase(Trim(text)))) {
        Warn(KeyWithoutBlank(key) + " " + Quoted(text) +
             " is not exactly LOGO!: a run connects by rack and slot and "
             "reads the clock, as of an S7 CPU");
      }
      return logo ? "connects by TSAPs and reads no clock"
                  : "connects by rack and slot and reads the clock";
    }
    return {};
  }

  // What "SPS-Model..: " gives: the mapping of the LOGO! names, nothing for
  // a controller that is no LOGO!, or an error a values run stops at.
  std::string LogoModelMeaning(const ProfileKey& key,
                               const ProfileValues& values) {
    if (!IsLogo(values.controller_type)) {
      Warn(KeyWithoutBlank(key) +
           " is read only for a LOGO! (SPS-Type...: LOGO!); a run of this "
           "profile passes over it");
      return "passed over: the controller is no LOGO!";
    }
    LogoModel model = LogoModel::k0BA8;
    try {
      model = LogoModelOf(values.logo_model_text);
    } catch (const std::invalid_argument& error) {
      Error(KeyWithoutBlank(key) + " " + error.what() +
            "; a run that reads values (Val=) stops at it with a conversion "
            "error");
      ++value_errors_;
      return "does not convert (see below)";
    }
    return model == LogoModel::k0BA7
               ? "value lines take the LOGO! names of a LOGO! 0BA7"
               : "value lines take the LOGO! names of a LOGO! 8 (0BA8)";
  }

  std::string KeyRow(const ProfileKey& key, const std::vector<int>& lines,
                     const ProfileValues& values) {
    std::string row(key.text);
    if (lines.empty()) {
      row += "not set";
    } else {
      row += Quoted(values.*key.value) + " (line " + IntToText(lines.back());
      if (lines.size() > 1) {
        row += "; it replaces line";
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
          row += (i == 0 ? " " : ", ") + IntToText(lines[i]);
        }
      }
      row += ")";
    }
    const std::string meaning = Meaning(key, values);
    if (!meaning.empty()) row += ": " + meaning;
    return row;
  }

  void CheckRequired(const ProfileValues& values) {
    for (const std::string& problem : MissingRequired(values)) {
      Error(problem +
            ": a run ends with \"Error 1007: Profile Parameters invalid...\"");
    }
  }

  // The value lines: one row per value that converts, and each problem of
  // them as an error, since a run that reads values stops at it.
  void ReportValueLines(const ProfileValues& values,
                        std::vector<std::string>& report) {
    const ValueLinesRead read =
        ConvertValueLines(values.value_lines, values.value_lines_dropped,
                          CheckedLogoModel(values), ValueChannelKeyRules(),
                          ValueArrayLimit(flavour_));
    report.push_back(
        read.values.empty()
            ? "Value lines: none converts (see below)"
            : "Value lines, as a run that reads values takes them:");
    for (const ValueDefinition& definition : read.values) {
      report.push_back("  " + ValueRow(definition));
    }
    for (const ValueLineProblem& problem : read.problems) {
      Error((problem.line_number == 0
                 ? std::string()
                 : "line " + IntToText(problem.line_number) + ": ") +
            problem.text +
            "; a run that reads values (Val=) stops at it with a conversion "
            "error");
      ++value_errors_;
    }
  }

  // What a run with the request word `word` reads, and what is wrong with
  // the word.
  void ReportRequest(std::string_view word, const ProfileValues& values,
                     std::vector<std::string>& report) {
    const std::string head = "Request " + Quoted(word) + ": ";
    ParameterLine line;
    try {
      line = ReadParameterLine(
          MakeParameterLine({profile_name_, std::string(word)}));
    } catch (const std::invalid_argument& error) {
      report.push_back(head + "does not convert (see below)");
      Error(std::string(error.what()) +
            "; a run stops at it with a conversion error");
      return;
    }
    if (const std::string meant = NearMissWord(line.request_word);
        !meant.empty()) {
      const FlavourRow& row = FlavourRowOf(flavour_);
      const std::string text =
          NearMissText(line.request_word, meant) + ": " +
          std::string(row.program) +
          (row.near_miss_ends_run
               ? " ends the run with a conversion error, naming it"
               : " reads SZL 0x0000 under it, and velkaro-plugin ends the "
                 "run with a conversion error");
      if (row.near_miss_ends_run) {
        report.push_back(head + "ends the run (see below)");
        Error(text);
        return;
      }
      Warn(text);
    }
    if (line.health_run && line.values_run) {
      ReportHealthValuesRequest(head, line, values, report);
    } else if (line.health_run) {
      ReportHealthRequest(head, values, report);
    } else if (line.values_run) {
      ReportValuesRequest(head, line, values, report);
    } else {
      ReportSzlRequest(head, line, values, report);
    }
  }

  // The reads of the health set for the profile's IO systems, one row each,
  // and the names of those systems in `names`; nothing when SPS-IOSys..:
  // does not convert (said with the key above).
  static std::optional<std::vector<std::string>> HealthRows(
      const ProfileValues& values, std::string& names) {
    std::vector<std::int32_t> io_systems;
    try {
      io_systems = IoSystemsList(values.io_systems_text);
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
    for (const std::int32_t system : io_systems) {
      names += (names.empty() ? "" : ", ") + IoSystemName(system);
    }
    std::vector<std::string> rows;
    for (const HealthRead& read : HealthReads(io_systems)) {
      std::string row = "  " + SzlText(read.szl_id, read.index);
      if (!read.what.empty() || read.fallback) {
        row += " (" + read.what;
        if (read.fallback) {
          row += std::string(read.what.empty() ? "" : "; ") +
                 "where it is not offered " +
                 SzlText(read.fallback->first, read.fallback->second);
        }
        row += ")";
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The values that the list of `line` selects, one row each; nothing when
  // the value lines have a problem or the list does not convert, which is
  // said under `head` for `run` ("a values run").
  std::optional<std::vector<std::string>> ValueRows(
      const std::string& head, std::string_view run, const ParameterLine& line,
      const ProfileValues& values, std::vector<std::string>& report) {
    const ValueLinesRead read =
        ConvertValueLines(values.value_lines, values.value_lines_dropped,
                          CheckedLogoModel(values), ValueChannelKeyRules(),
                          ValueArrayLimit(flavour_));
    if (!read.problems.empty()) {
      // Each is an error of the value lines above.
      report.push_back(head + std::string(run) +
                       " stops at the first problem of the value lines (see "
                       "below)");
      return std::nullopt;
    }
    std::vector<ValueDefinition> selected;
    try {
      selected = SelectValues(read.values, ParseValueList(line.value_list),
                              line.value_list, profile_name_);
    } catch (const std::invalid_argument& error) {
      report.push_back(head + "does not convert (see below)");
      Error(std::string(error.what()) +
            "; a run stops at it with a conversion error");
      return std::nullopt;
    }
    std::vector<std::string> rows;
    for (const ValueDefinition& definition : selected) {
      rows.push_back("  V" + IntToText(definition.number) + " " +
                     Quoted(definition.name) + " (line " +
                     IntToText(definition.line_number) + ")");
    }
    return rows;
  }

  static void Append(std::vector<std::string>& report,
                     const std::vector<std::string>& rows) {
    report.insert(report.end(), rows.begin(), rows.end());
  }

  void ReportHealthRequest(const std::string& head, const ProfileValues& values,
                           std::vector<std::string>& report) {
    std::string names;
    const auto rows = HealthRows(values, names);
    if (!rows) {
      report.push_back(head + "a health run stops at SPS-IOSys..: (see below)");
      return;
    }
    report.push_back(head +
                     "a health run reads the health set on one connection, "
                     "with the stations of " +
                     names + ":");
    Append(report, *rows);
  }

  void ReportValuesRequest(const std::string& head, const ParameterLine& line,
                           const ProfileValues& values,
                           std::vector<std::string>& report) {
    const auto rows = ValueRows(head, "a values run", line, values, report);
    if (!rows) return;
    report.push_back(head + "a values run reads " +
                     Plural(rows->size(), "value") + " on one connection:");
    Append(report, *rows);
  }

  void ReportHealthValuesRequest(const std::string& head,
                                 const ParameterLine& line,
                                 const ProfileValues& values,
                                 std::vector<std::string>& report) {
    constexpr std::string_view kRun = "a run of health and values";
    std::string names;
    const auto health = HealthRows(values, names);
    if (!health) {
      report.push_back(head + std::string(kRun) +
                       " stops at SPS-IOSys..: (see below)");
      return;
    }
    const auto rows = ValueRows(head, kRun, line, values, report);
    if (!rows) return;
    report.push_back(head + std::string(kRun) +
                     " reads on one connection the health set, with the "
                     "stations of " +
                     names + ", and then " + Plural(rows->size(), "value") +
                     ":");
    Append(report, *health);
    Append(report, *rows);
  }

  void ReportSzlRequest(const std::string& head, const ParameterLine& line,
                        const ProfileValues& values,
                        std::vector<std::string>& report) {
    TraceLog silent{clock_, nullptr};
    SzlRequest request;
    try {
      request = ParseSzlRequest(line.request_word, silent);
    } catch (const std::invalid_argument& error) {
      report.push_back(head + "does not convert (see below)");
      Error(std::string(error.what()) +
            "; a run stops at it with a conversion error");
      return;
    }
    const std::string described =
        values.szl_description.empty()
            ? std::string()
            : " (" + Quoted(values.szl_description) + ")";
    std::string text =
        line.scan_mode
            ? "a scan of " + SzlName(request.szl_id) + described +
                  ", indexes 0 to " + IntToText(request.scan_count) +
                  ", one read each; the document holds only the closing text"
            : "a single read of " + SzlText(request.szl_id, request.index) +
                  described;
    bool status = false;
    try {
      status = StatusChannelsOn(values.status_text);
    } catch (const std::invalid_argument&) {
      // Said with the key above.
    }
    if (!line.scan_mode && status) {
      text += "; the decoded health channels of its record follow";
    }
    report.push_back(head + text);
    if (const std::string why = DoubtfulRequest(line, request);
        !why.empty() && NearMissWord(line.request_word).empty()) {
      Warn("the request: a run " + why);
    }
    if (const std::string uncarried = UncarriedRequest(request, line.scan_mode);
        !uncarried.empty()) {
      Warn("the request: " + uncarried);
    }
  }

  // Reads no time: the check traces nothing.
  class NoClock final : public Clock {
   public:
    double LocalNow() const override { return 0; }
  };

  std::string profile_name_;
  OutputFlavour flavour_;
  std::optional<std::string_view> request_;
  NoClock clock_;
  std::vector<std::vector<int>> key_lines_;  // per key, the lines that set it
  std::vector<Lookalike> lookalikes_;
  std::vector<std::string> descriptions_;
  std::vector<std::string> problems_;
  std::size_t errors_ = 0;
  std::size_t value_errors_ = 0;  // of errors_: those only a values run meets
  std::size_t warnings_ = 0;
  int line_number_ = 0;
};

void WriteReport(TextOutput& out, const std::vector<std::string>& report,
                 OutputFlavour flavour) {
  std::string text;
  for (const std::string& line : report) {
    text += line;
    text += TextLineEnd(flavour);
  }
  out.Write(text);
  out.Flush();
}

}  // namespace

int CheckProfile(Files& files, const std::string& path,
                 std::string_view profile_name, OutputFlavour flavour,
                 TextOutput& out, std::optional<std::string_view> request) {
  // The run's rule: a name that leaves the folder is never looked at.
  if (!ProfileNameInFolder(profile_name)) {
    std::vector<std::string> report = {"Profile " + Quoted(profile_name) +
                                       ", not read"};
    report.push_back(std::string("error: ") + kLeavesFolderText +
                     kLeavesFolderMend +
                     ": a run ends with \"Error 1006: Profile " +
                     std::string(profile_name) + " missing...\"");
    report.push_back("Result: 1 error: a run ends early; mend it.");
    WriteReport(out, report, flavour);
    return 1;
  }
  std::vector<std::string> report = {"Profile " + Quoted(profile_name) +
                                     ", read as " + Quoted(path)};
  if (!files.RegularFileExists(path)) {
    report.push_back(std::string("error: ") + kNoSuchFileText +
                     ": a run ends with \"Error 1006: Profile " + path +
                     " missing...\"");
    report.push_back("Result: 1 error: a run ends early; mend it.");
    WriteReport(out, report, flavour);
    return 1;
  }
  KeepingFiles kept(files);
  ProfileChecker checker(profile_name, flavour, request);
  ProfileValues values;
  // The SZL description of the request's SZL, as a run reads it; a word
  // whose SZL ID does not convert is said as the request's problem.
  std::string description_key;
  if (request) {
    try {
      description_key = MakeSzlDescriptionKey(SzlRequestWord(MakeParameterLine(
          {std::string(profile_name), std::string(*request)})));
    } catch (const std::invalid_argument&) {
    }
  }
  try {
    ReadProfile(kept, path, description_key, values,
                [&](std::string_view line) { checker.TakeLine(line); });
  } catch (const std::system_error& error) {
    report.push_back(std::string("error: ") + error.what() +
                     ": a run ends with exit code 1, or UNKNOWN");
    report.push_back("Result: 1 error: a run ends early; mend it.");
    WriteReport(out, report, flavour);
    return 1;
  }
  const int exit_code = checker.Report(values, EncodingOf(kept.kept()), report);
  WriteReport(out, report, flavour);
  return exit_code;
}

std::string WhyRunCannotStart(Files& files, const std::string& path,
                              std::string_view profile_name,
                              OutputFlavour flavour) {
  std::vector<std::string> reasons;
  if (!ProfileNameInFolder(profile_name)) {
    reasons.push_back(kLeavesFolderText);
  } else if (!files.RegularFileExists(path)) {
    reasons.push_back(kNoSuchFileText);
  } else {
    KeepingFiles kept(files);
    ProfileChecker checker(profile_name, flavour, std::nullopt);
    ProfileValues values;
    try {
      ReadProfile(kept, path, "", values,
                  [&](std::string_view line) { checker.TakeLine(line); });
      // A UTF-16 profile gives no key at all: its keys are not named.
      if (EncodingOf(kept.kept()).refused) {
        reasons.push_back(kUtf16Text);
      } else {
        for (std::string& missing : checker.MissingRequired(values)) {
          reasons.push_back(std::move(missing));
        }
      }
    } catch (const std::system_error&) {
      // Gone or unreadable since the run read it: the check says which.
    }
  }
  std::string text;
  for (const std::string& reason : reasons) text += reason + ", ";
  return text + "see " + std::string(FlavourRowOf(flavour).program) +
         " --check " + std::string(profile_name);
}

}  // namespace velkaro
