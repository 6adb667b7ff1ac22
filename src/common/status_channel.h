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
  // A value below this is a warning, and `warning_text` says why; for a
  // value that no lookup can rate.
  std::optional<std::int64_t> warning_below = {};
  std::string_view warning_text = {};
};

}  // namespace velkaro

#endif  // VELKARO_COMMON_STATUS_CHANNEL_H_
