#include "run/szl_request.h"

#include <cstdint>

#include "common/text.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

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

std::string SzlRequestWord(std::string_view parameter_line) {
  const int blank_at = Pos(" ", parameter_line);
  if (blank_at == 0) return {};
  const std::string rest = Copy(parameter_line, blank_at + 1,
                                static_cast<int>(parameter_line.size()));
  const int end_at = Pos(" ", rest);
  return end_at == 0 ? rest : Copy(rest, 1, end_at - 1);
}

std::string MakeSzlDescriptionKey(std::string_view parameter_line) {
  const IdParts parts = ParseIdParts(SzlRequestWord(parameter_line));
  return "* S" + IntToText(parts.high) + "." + IntToText(parts.low) + ":";
}

SzlRequest ParseSzlRequest(RunState& state) {
  const std::string word = SzlRequestWord(state.parameter_line);
  const IdParts parts = ParseIdParts(word);
  SzlRequest request;
  request.szl_id =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(parts.high) * 256u +
                                static_cast<std::uint32_t>(parts.low));
  request.index = ParseField(word, "Idx=");
  request.scan_count = ParseField(word, "Scn=");
  WriteTrace(state.trace, "SZL Params: Id=" + IntToText(request.szl_id) +
                              ", Idx=" + IntToText(request.index) +
                              ", Scn=" + IntToText(request.scan_count));
  return request;
}

std::string MakeClosingText(std::string_view parameter_line,
                            std::string_view profile_description,
                            std::string_view szl_description) {
  const std::string rest =
      Copy(parameter_line, Pos(" ", parameter_line) + 1, kValueLimit);
  const int blank_at = Pos(" ", rest);
  std::string label = blank_at == 0 ? rest : Copy(rest, 1, blank_at - 1);
  if (!szl_description.empty()) {
    label = Copy(label, Pos(",", label) + 1, kValueLimit) + " / " +
            std::string(szl_description);
  }
  return "(SPS) " + std::string(profile_description) + ": SZL-Record " + label;
}

}  // namespace velkaro
