// The parameter line as a run reads it: the description key, the parsed
// request and the closing text of one arbitrary parameter line. Input: the
// parameter line, then the profile description and the SZL description (split
// by FuzzedDataProvider, so a plain text file is a parameter line by itself).
// A field that does not convert throws std::invalid_argument, which is an
// expected outcome; the key and the request must agree on the SZL ID.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/outputs.h"
#include "common/text.h"
#include "common/trace_log.h"
#include "fuzz_support.h"
#include "run/parameter_line.h"
#include "support/test_outputs.h"

namespace {

using velkaro::fuzz::Require;

// High and low part of a key "* S<high>.<low>:".
bool PartsOfKey(const std::string& key, std::int64_t& high, std::int64_t& low) {
  if (!key.starts_with("* S") || !key.ends_with(":")) return false;
  const char* const end = key.data() + key.size() - 1;
  const auto first = std::from_chars(key.data() + 3, end, high);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.') {
    return false;
  }
  const auto second = std::from_chars(first.ptr + 1, end, low);
  return second.ec == std::errc() && second.ptr == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string line = provider.ConsumeRandomLengthString();
  const std::string profile_description = provider.ConsumeRandomLengthString();
  const std::string szl_description = provider.ConsumeRemainingBytesAsString();

  // The line as a run reads it: the key fails with the "Id=" field. A word
  // "Health,Val=LIST" is a health run and a values run of LIST at once.
  bool key_made = false;
  std::int64_t high = 0;
  std::int64_t low = 0;
  const std::string request_word = velkaro::SzlRequestWord(line);
  const bool both = request_word.starts_with(velkaro::kHealthValuesWord);
  const std::string_view list_word =
      both ? velkaro::kHealthValuesWord : velkaro::kValuesWord;
  try {
    const velkaro::ParameterLine read = velkaro::ReadParameterLine(line);
    Require(PartsOfKey(read.szl_description_key, high, low),
            "malformed SZL description key");
    Require(
        read.request_word == request_word &&
            read.closing_label == velkaro::ClosingLabel(line) &&
            read.health_run ==
                (both || read.request_word == velkaro::kHealthWord) &&
            read.values_run ==
                (both || read.request_word.starts_with(velkaro::kValuesWord)) &&
            read.value_list == (read.values_run
                                    ? read.request_word.substr(list_word.size())
                                    : "") &&
            read.scan_mode == (!read.health_run && !read.values_run &&
                               line.find("Scn=") != std::string::npos) &&
            read.profiler_run ==
                (line.find("Profiler.Prf") != std::string::npos),
        "the line read differs from its parts");
    key_made = true;
  } catch (const std::invalid_argument&) {
  }

  // The value list of a values run: everything, or numbers of 1 to 999,
  // ascending and each once; anything else a conversion error.
  if (request_word.starts_with(list_word)) {
    const std::string list = request_word.substr(list_word.size());
    try {
      const velkaro::ValueSelection selection = velkaro::ParseValueList(list);
      Require(selection.all == (list == "*"), "'*' and all differ");
      Require(selection.all || !selection.numbers.empty(), "nothing selected");
      for (std::size_t i = 0; i < selection.numbers.size(); ++i) {
        Require(selection.numbers[i] >= 1 && selection.numbers[i] <= 999,
                "a value number out of range");
        Require(i == 0 || selection.numbers[i] > selection.numbers[i - 1],
                "value numbers not ascending");
      }
    } catch (const std::invalid_argument&) {
    }
  }

  // A near miss names a word of a health run, a values run or both, which
  // is no near miss itself.
  if (const std::string meant = velkaro::NearMissWord(request_word);
      !meant.empty()) {
    Require(meant == velkaro::kHealthWord ||
                meant.starts_with(velkaro::kValuesWord) ||
                meant.starts_with(velkaro::kHealthValuesWord),
            "a near miss names no request word");
    Require(velkaro::NearMissWord(meant).empty(),
            "the word a near miss names is a near miss");
  }

  velkaro::StringOutput trace;
  const velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::TraceLog log{clock, &trace};
  const std::string word = velkaro::SzlRequestWord(line);
  bool parsed = false;
  try {
    const velkaro::SzlRequest request = velkaro::ParseSzlRequest(word, log);
    parsed = true;
    Require(key_made, "the request parsed while its description key failed");
    const auto expected_id =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(high) * 256u +
                                  static_cast<std::uint32_t>(low));
    Require(request.szl_id == expected_id,
            "the SZL ID does not match the description key");
    Require(word.find(' ') == std::string::npos, "the word holds a blank");
    if (word.find("Idx=") == std::string::npos) {
      Require(request.index == 0, "index without Idx=");
    }
    if (word.find("Scn=") == std::string::npos) {
      Require(request.scan_count == 0, "scan count without Scn=");
    }
    Require(
        trace.str() ==
            "12:34:56 SZL Params: Id=" + velkaro::IntToText(request.szl_id) +
                ", Idx=" + velkaro::IntToText(request.index) +
                ", Scn=" + velkaro::IntToText(request.scan_count) + "\r\n",
        "unexpected trace of the request");
  } catch (const std::invalid_argument&) {
  }
  if (!parsed) Require(trace.str().empty(), "a failed request was traced");

  // The closing label takes its word as the closing text always did: the
  // first word of the 99 characters after the line's first blank (of the
  // whole line when it has none).
  const std::string after_blank =
      velkaro::Copy(line, velkaro::Pos(" ", line) + 1, velkaro::kValueLimit);
  const int blank_at = velkaro::Pos(" ", after_blank);
  const std::string own_word =
      blank_at == 0 ? after_blank : velkaro::Copy(after_blank, 1, blank_at - 1);
  Require(velkaro::ClosingLabel(line) == own_word,
          "the closing label differs from the line's own word");

  const std::string closing = velkaro::MakeClosingText(
      velkaro::ClosingLabel(line), profile_description, szl_description);
  const std::string head = "(SPS) " + profile_description + ": SZL-Record ";
  Require(closing.starts_with(head), "the closing text lacks its head");
  if (szl_description.empty()) {
    const std::string label = closing.substr(head.size());
    Require(label.size() <= velkaro::kValueLimit &&
                label.find(' ') == std::string::npos,
            "the closing label is not one word of at most 99 characters");
  } else {
    Require(closing.ends_with(" / " + szl_description),
            "the closing text does not end with the SZL description");
  }
  return 0;
}
