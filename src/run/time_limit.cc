#include "run/time_limit.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"

namespace velkaro {

std::int32_t TimeLimitSeconds(std::string_view text) {
  if (text.empty()) return kDefaultTimeLimitS;
  const std::int32_t seconds = StrToInt(text);
  if (seconds < 1 || seconds > kLargestTimeLimitS) {
    throw std::invalid_argument("'" + std::string(text) +
                                "' is not a time limit from 1 to " +
                                IntToText(kLargestTimeLimitS) + " seconds");
  }
  return seconds;
}

TimeLimit::TimeLimit(const Stopwatch& stopwatch)
    : stopwatch_(stopwatch), start_ms_(stopwatch.ElapsedMs()) {}

std::int64_t TimeLimit::LeftMs() const {
  const std::int64_t used = stopwatch_.ElapsedMs() - start_ms_;
  return std::max<std::int64_t>(0, std::int64_t{seconds_} * 1000 - used);
}

void LimitedSleeper::Sleep(int milliseconds) {
  const std::int64_t pause =
      std::min<std::int64_t>(milliseconds, limit_.LeftMs());
  if (pause > 0) sleeper_.Sleep(static_cast<int>(pause));
}

}  // namespace velkaro
