// The decoding of the controller's health records from arbitrary answers:
// any SZL that has a decoder, any record length and count in the header,
// any delivered size up to the run's 4096-byte buffer, with and without a
// controller clock. The answer lies in a buffer of exactly its size, so
// AddressSanitizer reports a read past what was delivered. Every channel
// must keep to its documented range, and its texts (name, unit, meaning)
// must be printable ASCII. The same answer goes through the
// identity decoding and, with a partner made from it for the records that
// combine (OB1 and OB80, configured and present stations), through
// DecodeHealth. A header that does not fit the bytes gives no channel, an
// answer cut short says so, and no two channels share a name.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decode/health_decode.h"
#include "decode/health_records.h"
#include "decode/szl_status.h"
#include "fuzz_support.h"

namespace {

using velkaro::fuzz::Require;

// New IDs go at the end: the seeds pick by position.
constexpr std::int32_t kIds[] = {0x0424, 0x0019, 0x0074, 0x0119, 0x0174, 0x0132,
                                 0x0232, 0x00A0, 0x01A0, 0x0011, 0x0222, 0x0131,
                                 0x0113, 0x0094, 0x0294, 0x0694, 0x001C};

bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

bool Printable(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Whether no two of `channels` share a name.
bool NamesOnce(const std::vector<velkaro::StatusChannel>& channels) {
  std::set<std::string> names;
  for (const velkaro::StatusChannel& channel : channels) {
    if (!names.insert(channel.name).second) return false;
  }
  return true;
}

void CheckChannel(std::int32_t id, const velkaro::StatusChannel& channel) {
  Require(!channel.name.empty(), "a channel without name");
  Require(Printable(channel.name) && Printable(channel.unit) &&
              Printable(channel.meaning),
          "a channel text not printable ASCII");
  if (id == 0x0424) {
    Require(channel.value >= 0 && channel.value <= 15, "mode beyond 4 bits");
  }
  if (channel.name.starts_with("LED ")) {
    Require(channel.value >= -1 && channel.value <= 3, "LED beyond its states");
  }
  const std::string& name = channel.name;
  if (name == "Cycle time" || name == "Shortest cycle" ||
      name == "Longest cycle" || name == "Cycle watchdog") {
    Require(InRange(channel.value, -32768, 32767), "cycle beyond an INT");
  }
  if (name.starts_with("Connections") || name.ends_with("connections in use")) {
    Require(InRange(channel.value, 0, 65535), "connections beyond a word");
  }
  if (name.starts_with("Stations ")) {
    Require(InRange(channel.value, 0, 2047), "stations beyond 2047");
  }
  if (name == "Work memory used" || name == "Longest cycle of watchdog") {
    Require(channel.value >= 0, "a negative share");
  }
  if (name.ends_with("event ID")) {
    Require(InRange(channel.value, 0, 65535), "event ID beyond a word");
  }
  if (channel.HasLimits()) {
    velkaro::StatusChannel rated = channel;
    velkaro::RateByLimits(rated);
    Require(rated.state == channel.state, "a state its limits do not give");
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
    // LEDs give one channel per complete record, the others a fixed few
    // (the diagnostic buffer at most six).
    Require(decoding.channels.size() <= std::max<std::size_t>(records, 6),
            "more channels than records");
  } else {
    Require(decoding.channels.empty(), "channels without a header");
  }
  Require(decoding.shape != velkaro::AnswerShape::kUnreadable ||
              (decoding.channels.empty() && !decoding.problem.empty()),
          "channels of an answer whose header does not fit its bytes");
  Require(decoding.shape != velkaro::AnswerShape::kCut ||
              decoding.problem.starts_with("answer cut short"),
          "an answer cut short without a word");
  Require(NamesOnce(decoding.channels), "two channels of one name");
  for (const velkaro::StatusChannel& channel : decoding.channels) {
    CheckChannel(id, channel);
  }

  // The identity texts: printable, trimmed, none empty.
  const velkaro::IdentityDecoding identity =
      id == 0x0011   ? velkaro::DecodeIdentity(answer, {})
      : id == 0x001C ? velkaro::DecodeIdentity({}, answer)
                     : velkaro::IdentityDecoding{};
  for (const std::string& text : identity.texts) {
    Require(!text.empty() && Printable(text) && text.front() != ' ' &&
                text.back() != ' ',
            "identity text not trimmed printable ASCII");
  }

  // The health set: the answer, and for the records that combine a partner
  // made from it: the other OB's interrupt status (byte 3 of the first
  // record), the other station list (the status bits inverted).
  std::vector<velkaro::HealthAnswer> set = {{id, index, answer}};
  if (id == 0x0222 && answer.size() >= 8) {
    std::vector<std::uint8_t> other = answer;
    other[7] = other[7] == 1 ? 80 : 1;
    set.push_back({0x0222, index == 1 ? 0x0050 : 1, other});
  }
  if ((id == 0x0094 || id == 0x0294) && answer.size() >= 6) {
    std::vector<std::uint8_t> other = answer;
    for (std::size_t i = 6; i < other.size(); ++i) other[i] ^= 0xFF;
    set.push_back({id == 0x0094 ? 0x0294 : 0x0094, index, other});
  }
  const velkaro::HealthDecoding health = velkaro::DecodeHealth(set, clock);
  Require(health.problems.size() <= set.size() + 1, "more problems than reads");
  Require(health.shapes.size() == set.size(), "a shape for each answer");
  Require(NamesOnce(health.channels), "two channels of one name in the set");
  for (const velkaro::StatusChannel& channel : health.channels) {
    CheckChannel(id, channel);
  }
  for (const std::string& text : health.identity) {
    Require(!text.empty() && Printable(text), "identity text not printable");
  }
  return 0;
}
