// The openmetrics flavour's document written from arbitrary operations:
// the run's words, channels of every kind with any bytes as names, units,
// meanings and value texts, error entries, closing texts and the identity
// of a health run, then one of the operations that end a document. Input:
// FuzzedDataProvider's strings and numbers, the operations from the front.
// What must hold: the document is written once, whole, and our reading of
// the exposition format (tests/support/exposition_check.h) finds nothing
// wrong in it; it holds velkaro_up and velkaro_state once each.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/outputs.h"
#include "common/process_value.h"
#include "common/status_channel.h"
#include "common/text.h"
#include "common/trace_log.h"
#include "fuzz_support.h"
#include "report/result_document.h"
#include "support/exposition_check.h"
#include "support/fake_time.h"

namespace {

using velkaro::fuzz::Require;

// Keeps what is written and counts the writes.
class CountingOutput final : public velkaro::TextOutput {
 public:
  void Write(std::string_view text) override {
    text_.append(text);
    ++writes_;
  }
  void Flush() override {}
  std::string text_;
  int writes_ = 0;
};

class SetStopwatch final : public velkaro::Stopwatch {
 public:
  std::int64_t ElapsedMs() const override { return ms; }
  std::int64_t ms = 0;
};

constexpr std::string_view kFields[] = {
    "module_type", "order_number", "firmware", "name",       "station",
    "plant",       "location",     "serial",   "memory_card"};

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  CountingOutput out;
  SetStopwatch stopwatch;
  velkaro::ResultDocument document{
      out, {.output_flavour = velkaro::OutputFlavour::kOpenMetrics}};
  velkaro::CollectedDocument& collected = document.state.document;
  collected.profile = provider.ConsumeRandomLengthString(64);
  collected.request = provider.ConsumeRandomLengthString(64);
  collected.stopwatch = &stopwatch;
  stopwatch.ms = provider.ConsumeIntegralInRange<std::int64_t>(0, 1LL << 40);
  const auto text = [&provider] {
    return provider.ConsumeRandomLengthString(48);
  };
  const auto state = [&provider] {
    return static_cast<velkaro::ChannelState>(
        provider.ConsumeIntegralInRange(0, 2));
  };
  for (int operations = 0; operations < 64 && provider.remaining_bytes() > 1;
       ++operations) {
    switch (provider.ConsumeIntegralInRange(0, 6)) {
      case 0:
        velkaro::WriteChannel(document, text(), text(), text());
        break;
      case 1: {
        velkaro::StatusChannel channel{
            .name = text(),
            .value = provider.ConsumeIntegral<std::int64_t>(),
            .unit = text(),
            .meaning = text(),
            .state = state()};
        if (provider.ConsumeBool()) {
          channel.warning_above = provider.ConsumeIntegral<std::int32_t>();
        }
        velkaro::WriteStatusChannel(document, channel);
        break;
      }
      case 2: {
        velkaro::ValueChannel channel{.name = text(), .unit = text()};
        channel.value = provider.ConsumeFloatingPoint<double>();
        channel.value_text = provider.ConsumeBool()
                                 ? velkaro::DecimalText(channel.value)
                                 : text();
        channel.switch_value = provider.ConsumeBool();
        channel.state = state();
        velkaro::WriteValueChannel(document, channel);
        break;
      }
      case 3:
        velkaro::WriteErrorEntry(document, text());
        break;
      case 4:
        velkaro::WriteClosingText(document, text());
        break;
      case 5: {
        std::vector<velkaro::IdentityText> identity;
        const int count = provider.ConsumeIntegralInRange(0, 12);
        for (int i = 0; i < count; ++i) {
          identity.push_back(
              {kFields[provider.ConsumeIntegralInRange<std::size_t>(0, 8)],
               text()});
        }
        velkaro::NoteHealthIdentity(document, std::move(identity), {text()});
        break;
      }
      default:
        Require(out.writes_ == 0, "a document written before its end");
        break;
    }
  }
  velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::TraceLog trace{clock, nullptr};
  switch (provider.ConsumeIntegralInRange(0, 4)) {
    case 0:
      velkaro::WriteDocumentEnd(document);
      break;
    case 1:
      velkaro::WriteFatalError(document, text());
      break;
    case 2:
      velkaro::WriteFatalErrorEnd(document, trace, text());
      break;
    case 3:
      velkaro::WriteTraceFileFailed(document);
      break;
    default:
      Require(velkaro::WriteEscapedError(document, text()),
              "an escaped error the document does not carry");
      break;
  }
  Require(out.writes_ == 1, "the document was not written in one piece");
  const std::string problem = velkaro::ExpositionProblem(out.text_);
  Require(problem.empty(), "an invalid document: " + problem);
  Require(Count(out.text_, "\nvelkaro_up{") == 1 &&
              Count(out.text_, "\nvelkaro_state{") == 1,
          "velkaro_up or velkaro_state not once");
  return 0;
}
