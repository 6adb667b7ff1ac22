#include "run/parameter_line.h"

#include <cstdint>
#include <utility>

#include "common/text.h"

namespace velkaro {
namespace {

constexpr std::size_t kArgumentsInLine = 5;

struct IdParts {
  std::int32_t high = 0;
  std::int32_t low = 0;
};

// High and low part of the "Id=" field. Each part gets a "0" in front before
// it is converted, so "x11" reads as hexadecimal and "" as 0.
IdParts ParseIdParts(std::string_view word) {
  IdParts parts;
  std::string text(word);
  const int id_at = Pos("Id=", word);
  if (id_at > 0) {
    text = "0" + Copy(word, id_at + 3, kValueLimit);
    parts.high = StrToInt(Copy(text, 1, Pos(".", text) - 1));
  }
  const int dot_at = Pos(".", text);
  if (dot_at > 0) {
    const std::string low = "0" + Copy(text, dot_at + 1, kValueLimit) + ",";
    parts.low = StrToInt(Copy(low, 1, Pos(",", low) - 1));
  }
  return parts;
}

// The converted text after `tag` in the word, or 0 when the tag is absent.
std::int32_t ParseField(std::string_view word, std::string_view tag) {
  const int at = Pos(tag, word);
  if (at == 0) return 0;
  return StrToInt(Copy(word, at + static_cast<int>(tag.size()), kValueLimit));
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
  line.szl_description_key = MakeSzlDescriptionKey(line.request_word);
  line.closing_label = ClosingLabel(text);
  line.text = std::move(text);
  return line;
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
