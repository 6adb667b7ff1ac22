// The parameter line: the first five arguments, joined. A run reads it once,
// right after it is made, into a ParameterLine that holds what the run takes
// from it. Its second word is the SZL request word, of the form
// Id=high.low,Idx=index or Id=high.low,Scn=count, every field optional.
#ifndef VELKARO_RUN_PARAMETER_LINE_H_
#define VELKARO_RUN_PARAMETER_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/trace_log.h"

namespace velkaro {

// What a run takes from its parameter line.
struct ParameterLine {
  std::string text;
  bool scan_mode = false;           // "Scn=" anywhere in the line, exact case
  bool profiler_run = false;        // "Profiler.Prf" anywhere in it, exact case
  std::string request_word;         // SzlRequestWord
  std::string szl_description_key;  // MakeSzlDescriptionKey
  std::string closing_label;        // ClosingLabel
  // The request word is exactly "Health", or begins with "Health,Val=": the
  // run reads the health set instead of one SZL, and is no scan whatever
  // else the line holds.
  bool health_run = false;
  // The request word begins with "Val=", or with "Health,Val=": the run
  // reads the process values that the rest of the word lists (value_list)
  // instead of an SZL (after the health set, on the same connection, when
  // it is a health run too), and is no scan whatever else the line holds.
  bool values_run = false;
  std::string value_list;
};

// The beginning of the request word of a values run.
inline constexpr std::string_view kValuesWord = "Val=";

// The values a "Val=" list selects: every value of the profile ("*"), or
// the numbers it names alone and those its ranges span.
struct ValueSelection {
  // A range "low-high" as the list writes it.
  struct Range {
    std::int32_t low = 0;
    std::int32_t high = 0;
  };
  bool all = false;
  std::vector<std::int32_t> numbers;  // ascending, each once: named or spanned
  std::vector<std::int32_t> alone;    // ascending, each once: named alone
  std::vector<Range> ranges;          // in the order of the list
};

// Reads a "Val=" list: "*", or numbers (1 to 999) and ranges "low-high"
// separated by commas ("1-8,12"); a number named twice counts once. A
// number named alone must be a value of the profile; a range takes those
// of its numbers that are (SelectValues).
// Anything else (an empty list or item, a number out of range, a range
// whose low end is above its high end) throws std::invalid_argument naming
// the list: "Val=1-x: 'x' is no value number (1 to 999)".
ValueSelection ParseValueList(std::string_view list);

// The request word of a health run.
inline constexpr std::string_view kHealthWord = "Health";

// The beginning of the request word of a run of health and values: the
// health set, then the values of the list that follows it.
inline constexpr std::string_view kHealthValuesWord = "Health,Val=";

// SZL ID, index of a single read and scan count (the highest scanned index).
struct SzlRequest {
  std::int32_t szl_id = 0;
  std::int32_t index = 0;
  std::int32_t scan_count = 0;
};

// The first five non-empty arguments joined by one blank each and trimmed.
std::string MakeParameterLine(const std::vector<std::string>& arguments);

// Reads `text`, a line that MakeParameterLine made. An "Id=" field that does
// not convert throws std::invalid_argument (it names the SZL description
// key); the index and the scan count are converted later, by
// ParseSzlRequest, when the run asks for them.
ParameterLine ReadParameterLine(std::string text);

// The characters after the line's first blank up to the next blank or the
// end; empty when the line has no blank.
std::string SzlRequestWord(std::string_view parameter_line);

// "* S" high "." low ":" with both parts of the request word's "Id=" field
// in decimal. A part that does not convert throws std::invalid_argument.
std::string MakeSzlDescriptionKey(std::string_view request_word);

// SZL ID (high * 256 + low), index ("Idx=", 0 when absent) and scan count
// ("Scn=", 0 when absent) of the request word; then traces
// "SZL Params: Id=..., Idx=..., Scn=...". A field that does not convert
// throws std::invalid_argument, and nothing is traced.
SzlRequest ParseSzlRequest(std::string_view request_word, TraceLog& trace);

// The request word that `word` most likely stands for, when `word` is a
// near miss of one, or empty: "Health" for Health in another case or up to
// two letters off ("health", "HEALTH", "Helth", "Healthy"); for a word
// whose part before its first '=' or ':' is Val in another case, up to two
// letters off, or begins with it ("val=1", "Vla=1", "Value=1", "Val:*"),
// that word with the part and its sign written "Val=" ("Val=1", "Val=*");
// for a word whose part before its first ',' is Health or a near miss of
// it and whose rest is a word that begins with "Val=" or a near miss of
// that, "Health," and that word ("helth,Val=1", "Health,Val:*",
// "HEALTH,val=1-4": "Health,Val=1", "Health,Val=*", "Health,Val=1-4").
// Health and every word that begins with "Val=" or "Health,Val=" are no
// near misses, nor is a word with "Id=", "Idx=" or "Scn=" in it.
std::string NearMissWord(std::string_view word);

// "'<word>' is no request word; the nearest is '<meant>'", as messages and
// the trace say a near miss.
std::string NearMissText(std::string_view word, std::string_view meant);

// Why the request that a run reads from `line` (`request`, as
// ParseSzlRequest gave it) is most likely not the one the user meant, or
// empty: the line has no request word; the request word is a near miss of
// another (NearMissWord); the request word has no "Id=" field ("Idx=1"
// alone reads SZL 0); or a later word of the line begins with
// "Id=", "Idx=" or "Scn=", as when a blank stands where the comma belongs.
// The text says which SZL and index (or indexes) the run reads, and why.
std::string DoubtfulRequest(const ParameterLine& line,
                            const SzlRequest& request);

// What of `request` the 16-bit fields of the request on the wire cannot
// carry, and what the controller is asked for instead, or empty: an SZL ID
// outside 0 to 65535 ("SZL ID 65536 does not fit the 16-bit field of the
// request: the controller is asked for SZL 0x0000"), the index of a single
// read outside it, or the highest index of a scan (`scan`) above it.
std::string UncarriedRequest(const SzlRequest& request, bool scan);

// Traces "SZL Note: " and DoubtfulRequest, and "SZL Note: " and
// UncarriedRequest, each when it is not empty.
void TraceDoubtfulRequest(const ParameterLine& line, const SzlRequest& request,
                          TraceLog& trace);

// The word that names the record in the closing text: the request word, or
// the whole line when it has no blank; at most 99 characters.
std::string ClosingLabel(std::string_view parameter_line);

// "(SPS) " description ": SZL-Record " label, the label being
// `closing_label` or, with an SZL description, the part of it after its first
// "," followed by " / " and the SZL description.
std::string MakeClosingText(std::string_view closing_label,
                            std::string_view profile_description,
                            std::string_view szl_description);

// The parameter line as the trace shows it: cut at the first " #" and then
// at the first " (", empty when it begins with "(Par", and a leading
// "Profiler.Prf" replaced by the represented profile.
std::string ShownParameters(std::string_view parameter_line,
                            std::string_view represented_profile);

}  // namespace velkaro

#endif  // VELKARO_RUN_PARAMETER_LINE_H_
