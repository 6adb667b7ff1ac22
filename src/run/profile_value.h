// A profile value that a run converts, and the message that names where it
// came from when it does not convert.
#ifndef VELKARO_RUN_PROFILE_VALUE_H_
#define VELKARO_RUN_PROFILE_VALUE_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace velkaro {

// Converts `text`, the value of the profile key `key` ("SPS-Rack...: "), with
// `convert`, which throws std::invalid_argument when the text does not
// convert. That is thrown on as std::invalid_argument "<key without its
// blank> in <profile_name>: <convert's message>", e.g. "SPS-Rack...: in
// S7-300.Prf: '0 ' has a blank after the number".
template <typename Convert>
auto ConvertProfileValue(std::string_view key, std::string_view profile_name,
                         std::string_view text, Convert convert)
    -> decltype(convert(text)) {
  try {
    return convert(text);
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(std::string(key.substr(0, key.size() - 1)) +
                                " in " + std::string(profile_name) + ": " +
                                error.what());
  }
}

}  // namespace velkaro

#endif  // VELKARO_RUN_PROFILE_VALUE_H_
