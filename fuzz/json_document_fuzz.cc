// The json flavour's document from arbitrary operations: names, channels of
// every kind with arbitrary texts, numbers and limits, error entries, closing
// texts with their parts, and each of the ways a document ends.
//
// Input: FuzzedDataProvider draws a sequence of operations with their texts
// and numbers; the last operation ends the document. Whatever the bytes, the
// output must be exactly one JSON value as RFC 8259 defines it (strict UTF-8,
// no raw control character, numbers in JSON's grammar, no member twice in an
// object), an object whose members are the document's, in their order, with
// "state_code" the state the document rated, ended by one LF.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/trace_log.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "report/json_document.h"
#include "report/result_document.h"
#include "support/fake_time.h"
#include "support/test_outputs.h"

namespace {

using velkaro::fuzz::JsonReader;
using velkaro::fuzz::Require;

std::optional<std::int64_t> MaybeInt(FuzzedDataProvider& provider) {
  if (!provider.ConsumeBool()) return std::nullopt;
  return provider.ConsumeIntegral<std::int64_t>();
}

std::optional<double> MaybeDouble(FuzzedDataProvider& provider) {
  if (!provider.ConsumeBool()) return std::nullopt;
  return provider.ConsumeFloatingPoint<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto text = [&provider]() {
    return provider.ConsumeRandomLengthString(40);
  };
  velkaro::StringOutput out;
  velkaro::ResultDocument document{
      out, {.output_flavour = velkaro::OutputFlavour::kJson}};
  const velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::TraceLog trace{clock};
  // The texts of a status channel's lookup and limits and the fields of an
  // identity are views: they live here for the whole document (at most
  // three a step, so the reserve holds them where they are).
  std::vector<std::string> kept;
  kept.reserve(256);
  bool ended = false;
  for (int step = 0; step < 64 && !ended; ++step) {
    switch (provider.ConsumeIntegralInRange(0, 12)) {
      case 0:
        document.state.document.profile = text();
        break;
      case 1:
        document.state.document.request = text();
        break;
      case 2: {
        const std::string name = text();
        const std::string value = text();
        velkaro::WriteChannel(document, name, value, text());
        break;
      }
      case 3: {
        velkaro::StatusChannel channel{
            .name = text(),
            .value = provider.ConsumeIntegral<std::int64_t>(),
            .unit = text(),
            .meaning = text()};
        kept.push_back(text());
        channel.lookup = kept.back();
        channel.warning_below = MaybeInt(provider);
        channel.warning_above = MaybeInt(provider);
        channel.error_below = MaybeInt(provider);
        channel.error_above = MaybeInt(provider);
        kept.push_back(text());
        channel.warning_text = kept.back();
        kept.push_back(text());
        channel.error_text = kept.back();
        velkaro::RateByLimits(channel);
        velkaro::WriteStatusChannel(document, channel);
        break;
      }
      case 4: {
        velkaro::ValueChannel channel{
            .name = text(),
            .value = provider.ConsumeFloatingPoint<double>(),
            .unit = text(),
            .fraction = provider.ConsumeBool(),
            .decimals_fixed = provider.ConsumeBool(),
            .switch_value = provider.ConsumeBool()};
        std::optional<int> places;
        if (provider.ConsumeBool()) {
          places = provider.ConsumeIntegralInRange(0, 9);
        }
        channel.value_text =
            velkaro::DecimalText(channel.value, places, provider.ConsumeBool());
        channel.limits.warning_below = MaybeDouble(provider);
        channel.limits.warning_above = MaybeDouble(provider);
        channel.limits.error_below = MaybeDouble(provider);
        channel.limits.error_above = MaybeDouble(provider);
        velkaro::RateByLimits(channel);
        velkaro::WriteValueChannel(document, channel);
        break;
      }
      case 5:
        velkaro::WriteErrorEntry(document, text());
        break;
      case 6: {
        const std::string closing = text();
        std::vector<velkaro::IdentityText> identity;
        std::vector<std::string> not_offered;
        std::vector<velkaro::ValueText> texts;
        for (int i = provider.ConsumeIntegralInRange(0, 3); i > 0; --i) {
          kept.push_back(text());
          identity.push_back({kept.back(), text()});
          not_offered.push_back(text());
          texts.push_back({text(), text()});
        }
        velkaro::NoteHealthIdentity(document, std::move(identity),
                                    std::move(not_offered));
        velkaro::NoteValueTexts(document, std::move(texts));
        velkaro::WriteClosingText(document, closing);
        break;
      }
      case 7:
        velkaro::WriteDocumentStart(document);
        break;
      case 8:
        velkaro::WriteDocumentEnd(document);
        ended = true;
        break;
      case 9:
        velkaro::WriteFatalError(document, text());
        ended = true;
        break;
      case 10:
        velkaro::WriteFatalErrorEnd(document, trace, text());
        ended = true;
        break;
      case 11:
        velkaro::WriteTraceFileFailed(document);
        ended = true;
        break;
      default:
        Require(velkaro::WriteEscapedError(document, text()),
                "the json flavour wrote no document for an escaped error");
        ended = true;
    }
    Require(ended || out.str().empty(),
            "the json flavour wrote before its document ended");
  }
  if (!ended) velkaro::WriteDocumentEnd(document);

  const std::string& json = out.str();
  if (std::getenv("VELKARO_FUZZ_SHOW") != nullptr) {
    std::fprintf(stderr, "%s", json.c_str());
  }
  Require(json.ends_with("\n") && !json.ends_with("\n\n"),
          "a json document not ended by one LF");
  std::vector<std::string> members;
  Require(JsonReader(json).Document(members),
          "a json document that is no JSON");
  const std::vector<std::string> expected = {
      "program",    "version",      "profile",    "request", "state",
      "state_code", "state_set_by", "channels",   "errors",  "closing_text",
      "texts",      "identity",     "not_offered"};
  Require(members == expected, "a json document without its members in order");
  const std::string code =
      "\"state_code\": " +
      std::to_string(static_cast<int>(document.state.plugin_state)) + ",\n";
  Require(json.find(code) != std::string::npos,
          "a json document whose state_code is not the document's state");
  return 0;
}
