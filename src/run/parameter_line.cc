#include "run/parameter_line.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace velkaro {
namespace {

constexpr std::size_t kArgumentsInLine = 5;

struct IdParts {
  std::int32_t high = 0;
  std::int32_t low = 0;
};

// The part of `text` before the first `end`, or all of it.
std::string_view Before(std::string_view text, char end) {
  return text.substr(0, text.find(end));
}

// Why the part `part` of the SZL ID in `word` did not convert; `id` is what
// follows "Id=" up to the first ",", as the user wrote it.
std::string IdPartProblem(std::string_view id, std::string_view part,
                          const char* which) {
  if (id.find('.') == std::string_view::npos) {
    return "the SZL ID '" + std::string(id) +
           "' has no '.' between its high and low part: write it as "
           "Id=HIGH.LOW, e.g. Id=x00.x11";
  }
  const auto hex_prefixed = [](std::string_view p) {
    return StartsWith(p, "0x") || StartsWith(p, "0X") || StartsWith(p, "$");
  };
  if (hex_prefixed(part)) {
    // Suggest both parts in the form the request word takes.
    std::string suggestion;
    for (std::string_view p : {Before(id, '.'), id.substr(id.find('.') + 1)}) {
      if (!suggestion.empty()) suggestion += ".";
      if (StartsWith(p, "$")) {
        suggestion += "x" + std::string(p.substr(1));
      } else if (hex_prefixed(p)) {
        suggestion += "x" + std::string(p.substr(2));
      } else {
        suggestion += std::string(p);
      }
    }
    return "write the SZL ID as " + suggestion;
  }
  if (StartsWith(part, "-") || StartsWith(part, "+")) {
    return "the " + std::string(which) + " part '" + std::string(part) +
           "' has a sign: the parts take none";
  }
  try {
    StrToInt(part);
  } catch (const std::invalid_argument& error) {
    return "the " + std::string(which) + " part " + error.what();
  }
  return "the " + std::string(which) + " part '" + std::string(part) +
         "' is no decimal number, nor x and hexadecimal digits";
}

// Converts `prefixed`, one part of the SZL ID with a "0" in front, so that
// "x11" reads as hexadecimal and "" as 0. A part that does not convert
// throws std::invalid_argument naming the request word `word` and saying
// what to write instead; `id` is the ID as the user wrote it.
std::int32_t IdPart(std::string_view word, std::string_view id,
                    std::string_view prefixed, const char* which) {
  try {
    return StrToInt(prefixed);
  } catch (const std::invalid_argument&) {
    const std::string_view part =
        prefixed.empty() ? prefixed : prefixed.substr(1);
    throw std::invalid_argument((Contains(word, "Id=") ? "Id=" : "SZL ID") +
                                std::string(" in the request word '") +
                                std::string(word) +
                                "': " + IdPartProblem(id, part, which));
  }
}

// High and low part of the "Id=" field; without one, the low part follows
// the word's first ".".
IdParts ParseIdParts(std::string_view word) {
  IdParts parts;
  std::string text(word);
  const int id_at = Pos("Id=", word);
  const std::string id(
      Before(id_at > 0 ? Copy(word, id_at + 3, kValueLimit) : word, ','));
  if (id_at > 0) {
    text = "0" + Copy(word, id_at + 3, kValueLimit);
    parts.high = IdPart(word, id, Copy(text, 1, Pos(".", text) - 1), "high");
  }
  const int dot_at = Pos(".", text);
  if (dot_at > 0) {
    const std::string low = "0" + Copy(text, dot_at + 1, kValueLimit) + ",";
    parts.low = IdPart(word, id, Copy(low, 1, Pos(",", low) - 1), "low");
  }
  return parts;
}

// The converted text after `tag` in the word, or 0 when the tag is absent.
// A text that does not convert throws std::invalid_argument naming the tag
// and the request word.
std::int32_t ParseField(std::string_view word, std::string_view tag) {
  const int at = Pos(tag, word);
  if (at == 0) return 0;
  try {
    return StrToInt(Copy(word, at + static_cast<int>(tag.size()), kValueLimit));
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(std::string(tag) + " in the request word '" +
                                std::string(word) + "': " + error.what());
  }
}

}  // namespace

std::string MakeParameterLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size() && i < kArgumentsInLine; ++i) {
    if (arguments[i].empty()) continue;
    line = Trim(line + " " + arguments[i]);
  }
  return line;
}

ParameterLine ReadParameterLine(std::string text) {
  ParameterLine line;
  line.scan_mode = Contains(text, "Scn=");
  line.profiler_run = Contains(text, "Profiler.Prf");
  line.request_word = SzlRequestWord(text);
  const bool both = line.request_word.starts_with(kHealthValuesWord);
  line.health_run = both || line.request_word == kHealthWord;
  line.values_run = both || line.request_word.starts_with(kValuesWord);
  if (line.values_run) {
    line.value_list = line.request_word.substr(
        (both ? kHealthValuesWord : kValuesWord).size());
  }
  if (line.health_run || line.values_run) line.scan_mode = false;
  line.szl_description_key = MakeSzlDescriptionKey(line.request_word);
  line.closing_label = ClosingLabel(text);
  line.text = std::move(text);
  return line;
}

namespace {

// The value number `text` stands for; throws naming the list otherwise.
std::int32_t ValueNumber(std::string_view text, std::string_view list) {
  const bool valid =
      !text.empty() && text.size() <= 3 && text[0] != '0' &&
      text.find_first_not_of("0123456789") == std::string_view::npos;
  std::int32_t number = 0;
  for (const char c : valid ? text : std::string_view()) {
    number = number * 10 + (c - '0');
  }
  if (!valid) {
    throw std::invalid_argument(std::string(kValuesWord) + std::string(list) +
                                ": '" + std::string(text) +
                                "' is no value number (1 to 999)");
  }
  return number;
}

}  // namespace

ValueSelection ParseValueList(std::string_view list) {
  ValueSelection selection;
  if (list == "*") {
    selection.all = true;
    return selection;
  }
  std::set<std::int32_t> numbers;
  std::set<std::int32_t> alone;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = list.find(',', at);
    const std::string_view item =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos
                                                        : comma - at);
    const std::size_t dash = item.find('-');
    const std::int32_t low = ValueNumber(item.substr(0, dash), list);
    const std::int32_t high = dash == std::string_view::npos
                                  ? low
                                  : ValueNumber(item.substr(dash + 1), list);
    if (low > high) {
      throw std::invalid_argument(std::string(kValuesWord) + std::string(list) +
                                  ": the range '" + std::string(item) +
                                  "' runs backwards");
    }
    for (std::int32_t number = low; number <= high; ++number) {
      numbers.insert(number);
    }
    if (dash == std::string_view::npos) {
      alone.insert(low);
    } else {
      selection.ranges.push_back({low, high});
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  selection.numbers.assign(numbers.begin(), numbers.end());
  selection.alone.assign(alone.begin(), alone.end());
  return selection;
}

std::string SzlRequestWord(std::string_view parameter_line) {
  const int blank_at = Pos(" ", parameter_line);
  if (blank_at == 0) return {};
  const std::string rest = Copy(parameter_line, blank_at + 1,
                                static_cast<int>(parameter_line.size()));
  const int end_at = Pos(" ", rest);
  return end_at == 0 ? rest : Copy(rest, 1, end_at - 1);
}

std::string MakeSzlDescriptionKey(std::string_view request_word) {
  const IdParts parts = ParseIdParts(request_word);
  return "* S" + IntToText(parts.high) + "." + IntToText(parts.low) + ":";
}

SzlRequest ParseSzlRequest(std::string_view request_word, TraceLog& trace) {
  const IdParts parts = ParseIdParts(request_word);
  SzlRequest request;
  request.szl_id =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(parts.high) * 256u +
                                static_cast<std::uint32_t>(parts.low));
  request.index = ParseField(request_word, "Idx=");
  request.scan_count = ParseField(request_word, "Scn=");
  WriteTrace(trace, "SZL Params: Id=" + IntToText(request.szl_id) +
                        ", Idx=" + IntToText(request.index) +
                        ", Scn=" + IntToText(request.scan_count));
  return request;
}

namespace {

// Up to two letters off: as many as a typing slip makes, and too few to
// turn any other word of the command line into one of these.
constexpr std::size_t kSlips = 2;

bool NearHealth(std::string_view word) {
  return EditDistance(UpperCase(word), UpperCase(kHealthWord)) <= kSlips;
}

// `word` with its part before the first '=' or ':' written "Val=" when
// that part is Val in another case, up to two letters off, or begins with
// it; else empty.
std::string NearValues(std::string_view word) {
  const std::size_t sign = word.find_first_of("=:");
  if (sign == std::string_view::npos) return {};
  const std::string part = UpperCase(word.substr(0, sign));
  const std::string values = UpperCase(kValuesWord.substr(0, 3));
  if (EditDistance(part, values) <= kSlips || StartsWith(part, values)) {
    return std::string(kValuesWord) + std::string(word.substr(sign + 1));
  }
  return {};
}

}  // namespace

std::string NearMissWord(std::string_view word) {
  if (word.empty() || word == kHealthWord || StartsWith(word, kValuesWord) ||
      StartsWith(word, kHealthValuesWord) || Contains(word, "Id=") ||
      Contains(word, "Idx=") || Contains(word, "Scn=")) {
    return {};
  }
  if (NearHealth(word)) return std::string(kHealthWord);
  if (std::string values = NearValues(word); !values.empty()) return values;
  const std::size_t comma = word.find(',');
  if (comma == std::string_view::npos || !NearHealth(word.substr(0, comma))) {
    return {};
  }
  const std::string_view rest = word.substr(comma + 1);
  const std::string values =
      StartsWith(rest, kValuesWord) ? std::string(rest) : NearValues(rest);
  return values.empty() ? values : std::string(kHealthWord) + "," + values;
}

std::string NearMissText(std::string_view word, std::string_view meant) {
  return "'" + std::string(word) + "' is no request word; the nearest is '" +
         std::string(meant) + "'";
}

std::string DoubtfulRequest(const ParameterLine& line,
                            const SzlRequest& request) {
  std::string why;
  if (line.request_word.empty()) {
    why = "the command line has no request word after the profile";
  } else if (const std::string meant = NearMissWord(line.request_word);
             !meant.empty()) {
    why = NearMissText(line.request_word, meant);
  } else if (!Contains(line.request_word, "Id=")) {
    why = "the request word '" + line.request_word + "' has no Id= field";
  }
  // The words after the request word, up to the first that begins a comment
  // as the trace cuts it ("#" or "(").
  std::string_view rest = line.text;
  for (int skipped = 0; skipped < 2 && !rest.empty(); ++skipped) {
    const std::size_t blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view{}
                                           : rest.substr(blank + 1);
  }
  while (why.empty() && !rest.empty()) {
    const std::string_view word = Before(rest, ' ');
    if (StartsWith(word, "#") || StartsWith(word, "(")) break;
    if (StartsWith(word, "Id=") || StartsWith(word, "Idx=") ||
        StartsWith(word, "Scn=")) {
      why = "'" + std::string(word) +
            "' is a word of its own after the request word '" +
            line.request_word + "': join the fields with a comma and no blank";
    }
    rest = word.size() < rest.size() ? rest.substr(word.size() + 1)
                                     : std::string_view{};
  }
  if (why.empty()) return why;
  const std::uint32_t id = static_cast<std::uint32_t>(request.szl_id);
  const std::string szl =
      "SZL " + (id <= 0xFFFF
                    ? "0x" + ByteToHex(static_cast<std::uint8_t>(id >> 8)) +
                          ByteToHex(static_cast<std::uint8_t>(id))
                    : IntToText(request.szl_id));
  const std::string what =
      line.scan_mode
          ? "scans " + szl + " indexes 0 to " + IntToText(request.scan_count)
          : "reads " + szl + " index " + IntToText(request.index);
  return what + ", since " + why;
}

namespace {

// The text the 16-bit field of the request carries for `value`: "SZL
// 0x0011" for an SZL ID, "index 17" for an index.
std::string Carried(std::int64_t value, bool szl_id) {
  const auto word = static_cast<std::uint16_t>(value & 0xFFFF);
  if (!szl_id) return "index " + IntToText(word);
  return "SZL 0x" + ByteToHex(static_cast<std::uint8_t>(word >> 8)) +
         ByteToHex(static_cast<std::uint8_t>(word & 0xFF));
}

bool Carries(std::int64_t value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

std::string UncarriedRequest(const SzlRequest& request, bool scan) {
  std::vector<std::string> notes;
  if (!Carries(request.szl_id)) {
    notes.push_back("SZL ID " + IntToText(request.szl_id) +
                    " does not fit the 16-bit field of the request: the "
                    "controller is asked for " +
                    Carried(request.szl_id, true));
  }
  if (!scan && !Carries(request.index)) {
    notes.push_back("Idx=" + IntToText(request.index) +
                    " does not fit the 16-bit index field of the request: "
                    "the controller is asked for " +
                    Carried(request.index, false));
  }
  if (scan && request.scan_count > 0xFFFF) {
    notes.push_back("Scn=" + IntToText(request.scan_count) +
                    ": indexes above 65535 do not fit the 16-bit index field "
                    "of the request: from 65536 on the controller is asked "
                    "for index 0, 1, ... again");
  }
  std::string text;
  for (const std::string& note : notes) {
    text += (text.empty() ? "" : "; ") + note;
  }
  return text;
}

void TraceDoubtfulRequest(const ParameterLine& line, const SzlRequest& request,
                          TraceLog& trace) {
  const std::string why = DoubtfulRequest(line, request);
  if (!why.empty()) WriteTrace(trace, "SZL Note: " + why);
  const std::string uncarried = UncarriedRequest(request, line.scan_mode);
  if (!uncarried.empty()) WriteTrace(trace, "SZL Note: " + uncarried);
}

std::string ClosingLabel(std::string_view parameter_line) {
  const std::string word = Pos(" ", parameter_line) == 0
                               ? std::string(parameter_line)
                               : SzlRequestWord(parameter_line);
  return Copy(word, 1, kValueLimit);
}

std::string MakeClosingText(std::string_view closing_label,
                            std::string_view profile_description,
                            std::string_view szl_description) {
  std::string label(closing_label);
  if (!szl_description.empty()) {
    label = Copy(label, Pos(",", label) + 1, kValueLimit) + " / " +
            std::string(szl_description);
  }
  return "(SPS) " + std::string(profile_description) + ": SZL-Record " + label;
}

std::string ShownParameters(std::string_view parameter_line,
                            std::string_view represented_profile) {
  std::string shown(parameter_line);
  if (const int at = Pos(" #", shown); at > 0) shown = Copy(shown, 1, at - 1);
  if (const int at = Pos(" (", shown); at > 0) shown = Copy(shown, 1, at - 1);
  if (StartsWith(shown, "(Par")) shown.clear();
  if (StartsWith(shown, "Profiler.Prf")) {
    shown = std::string(represented_profile) + Copy(shown, 13, kValueLimit);
  }
  return shown;
}

}  // namespace velkaro
