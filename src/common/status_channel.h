// A channel decoded from a controller record, as the decoders of src/plc
// give it and the result document writes it.
#ifndef VELKARO_COMMON_STATUS_CHANNEL_H_
#define VELKARO_COMMON_STATUS_CHANNEL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// How the monitoring host is to rate a channel decoded from a controller
// record.
enum class ChannelState { kOk, kWarning, kError };

// A channel decoded from a controller record: a whole number with what it
// means, written after the channels of the read.
struct StatusChannel {
  std::string name = {};
  std::int64_t value = 0;
  std::string unit = {};         // empty: none
  std::string meaning = {};      // the value in words ("RUN"); empty: none
  std::string_view lookup = {};  // the prtg value lookup naming the states
  ChannelState state = ChannelState::kOk;
  // Limits, for a value that no lookup can rate: below `warning_below` or
  // above `warning_above` is a warning, and `warning_text` says why; below
  // `error_below` or above `error_above` an error, and `error_text` says why.
  // RateByLimits sets the state they give.
  std::optional<std::int64_t> warning_below = {};
  std::string_view warning_text = {};
  std::optional<std::int64_t> warning_above = {};
  std::optional<std::int64_t> error_below = {};
  std::optional<std::int64_t> error_above = {};
  std::string_view error_text = {};

  bool HasLimits() const {
    return warning_below || warning_above || error_below || error_above;
  }
};

// One part of a controller's identity as its records give it: a field name
// ("module_type", "order_number", "firmware", "name", "station", "plant",
// "location", "serial", "memory_card") and its text.
struct IdentityField {
  std::string field;
  std::string text;
};

// Sets the state of `channel` from its value and limits: an error beyond an
// error limit, else a warning beyond a warning limit, else OK.
inline void RateByLimits(StatusChannel& channel) {
  const std::int64_t value = channel.value;
  if ((channel.error_below && value < *channel.error_below) ||
      (channel.error_above && value > *channel.error_above)) {
    channel.state = ChannelState::kError;
  } else if ((channel.warning_below && value < *channel.warning_below) ||
             (channel.warning_above && value > *channel.warning_above)) {
    channel.state = ChannelState::kWarning;
  } else {
    channel.state = ChannelState::kOk;
  }
}

}  // namespace velkaro

#endif  // VELKARO_COMMON_STATUS_CHANNEL_H_
