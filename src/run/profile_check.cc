#include "run/profile_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "plc/connection.h"
#include "plc/health_set.h"
#include "profile/value_lines.h"
#include "run/time_limit.h"
#include "run/usage.h"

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
  row += " " + ValueTypeText(definition.type, definition.string_length) + " " +
         Quoted(definition.name);
  if (!definition.unit.empty()) row += "; unit=" + definition.unit;
  if (definition.scaled) {
    row += "; scale=" + ShortNumber(definition.factor) + "," +
           ShortNumber(definition.offset);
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

class ProfileChecker {
 public:
  explicit ProfileChecker(std::string_view profile_name)
      : profile_name_(profile_name), key_lines_(ProfileKeys().size()) {}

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
                       "error: the profile is UTF-16, which a run does not "
                       "read: it finds no key in it; save the profile as "
                       "UTF-8 or ANSI (Windows-1252)");
      ++errors_;
    }
    report.push_back("Keys, with the value a run uses:");
    for (std::size_t k = 0; k < ProfileKeys().size(); ++k) {
      report.push_back("  " + KeyRow(ProfileKeys()[k], key_lines_[k], values));
    }
    for (const char* required : kRequiredKeys) CheckRequired(required, values);
    report.push_back(descriptions_.empty() ? "SZL descriptions: none"
                                           : "SZL descriptions:");
    for (const std::string& description : descriptions_) {
      report.push_back("  " + description);
    }
    if (!values.value_lines.empty() || values.value_lines_dropped > 0) {
      ReportValueLines(values, report);
    }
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

  void CheckRequired(std::string_view required, const ProfileValues& values) {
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
      Error(text +
            ": a run ends with \"Error 1007: Profile Parameters invalid...\"");
    }
  }

  // The value lines: one row per value that converts, and each problem of
  // them as an error, since a run that reads values stops at it.
  void ReportValueLines(const ProfileValues& values,
                        std::vector<std::string>& report) {
    const ValueLinesRead read =
        ConvertValueLines(values.value_lines, values.value_lines_dropped,
                          IsLogo(values.controller_type));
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

  std::string profile_name_;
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
                 TextOutput& out) {
  // The run's rule: a name that leaves the folder is never looked at.
  if (!ProfileNameInFolder(profile_name)) {
    std::vector<std::string> report = {"Profile " + Quoted(profile_name) +
                                       ", not read"};
    report.push_back(
        "error: the name leaves the profile folder (an absolute path or "
        "'..'); name a file in the working directory: a run ends with "
        "\"Error 1006: Profile " +
        std::string(profile_name) + " missing...\"");
    report.push_back("Result: 1 error: a run ends early; mend it.");
    WriteReport(out, report, flavour);
    return 1;
  }
  std::vector<std::string> report = {"Profile " + Quoted(profile_name) +
                                     ", read as " + Quoted(path)};
  if (!files.RegularFileExists(path)) {
    report.push_back(
        "error: there is no such file in the working directory: a run ends "
        "with \"Error 1006: Profile " +
        path + " missing...\"");
    report.push_back("Result: 1 error: a run ends early; mend it.");
    WriteReport(out, report, flavour);
    return 1;
  }
  KeepingFiles kept(files);
  ProfileChecker checker(profile_name);
  ProfileValues values;
  try {
    ReadProfile(kept, path, "", values,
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

}  // namespace velkaro
