// The decoding of the controller's health records from arbitrary answers:
// any SZL that has a decoder, any record length and count in the header,
// any delivered size up to the run's 4096-byte buffer, with and without a
// controller clock. The answer lies in a buffer of exactly its size, so
// AddressSanitizer reports a read past what was delivered. Every channel
// must keep to its documented range, and the prtg document written from the
// channels must stay printable ASCII.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "fuzz_support.h"
#include "plc/szl_status.h"
#include "report/result_document.h"
#include "support/test_outputs.h"

namespace {

using velkaro::fuzz::Require;

constexpr std::int32_t kIds[] = {0x0424, 0x0019, 0x0074, 0x0119, 0x0174,
                                 0x0132, 0x0232, 0x00A0, 0x01A0, 0x0011};

void CheckChannel(std::int32_t id, const velkaro::StatusChannel& channel) {
  Require(!channel.name.empty(), "a channel without name");
  if (id == 0x0424) {
    Require(channel.value >= 0 && channel.value <= 15, "mode beyond 4 bits");
  }
  if (channel.name.starts_with("LED ")) {
    Require(channel.value >= -1 && channel.value <= 3, "LED beyond its states");
  }
  if (!channel.lookup.empty()) {
    Require(!velkaro::LookupValues(channel.lookup).empty(), "unknown lookup");
    Require(!channel.meaning.empty(), "a rated value without meaning");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::int32_t id = input.PickValueInArray(kIds);
  const std::int32_t index =
      input.ConsumeBool() ? 4 : input.ConsumeIntegral<std::uint16_t>();
  std::optional<double> clock;
  if (input.ConsumeBool()) {
    clock = input.ConsumeFloatingPointInRange<double>(-700000.0, 3000000.0);
  }
  const std::vector<std::uint8_t> answer = input.ConsumeBytes<std::uint8_t>(
      std::min<std::size_t>(input.remaining_bytes(), 4096));

  const velkaro::StatusDecoding decoding =
      velkaro::DecodeSzlStatus(id, index, answer, clock);

  if (answer.size() >= 4) {
    const auto length = static_cast<std::size_t>(answer[0] | (answer[1] << 8));
    const std::size_t records = length == 0 ? 0 : (answer.size() - 4) / length;
    // LEDs give one channel per complete record, the others a fixed few.
    Require(decoding.channels.size() <= std::max<std::size_t>(records, 3),
            "more channels than records");
  } else {
    Require(decoding.channels.empty(), "channels without a header");
  }
  velkaro::StringOutput out;
  velkaro::ResultDocument document{out, {}};
  for (const velkaro::StatusChannel& channel : decoding.channels) {
    CheckChannel(id, channel);
    velkaro::WriteStatusChannel(document, channel);
  }
  for (const char c : out.str()) {
    Require(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E),
            "prtg document not printable ASCII");
  }
  return 0;
}
