// The run time limit: every run ends within it, so that the monitoring host's
// own time-out never has to end a run that hangs on its controller.
#ifndef VELKARO_RUN_TIME_LIMIT_H_
#define VELKARO_RUN_TIME_LIMIT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/seams.h"

namespace velkaro {

// The limit of a run whose profile sets none, in seconds: below the 60 s
// after which monitoring hosts typically give up on a sensor.
inline constexpr std::int32_t kDefaultTimeLimitS = 50;
// The largest limit a profile may set, one day.
inline constexpr std::int32_t kLargestTimeLimitS = 24 * 60 * 60;

// The limit in seconds that the profile value `text` sets: the default for
// an empty value, otherwise an integer text (as the rack's) from 1 to one
// day. Anything else throws std::invalid_argument naming the value.
std::int32_t TimeLimitSeconds(std::string_view text);

// The time a run has left. Counts from its construction, which is the start
// of the run, on `stopwatch`; the limit is the default until Set.
class TimeLimit {
 public:
  explicit TimeLimit(const Stopwatch& stopwatch);

  void Set(std::int32_t seconds) { seconds_ = seconds; }
  std::int32_t seconds() const { return seconds_; }
  // Milliseconds until the limit, 0 once it is reached.
  std::int64_t LeftMs() const;
  bool Reached() const { return LeftMs() == 0; }

 private:
  const Stopwatch& stopwatch_;
  std::int64_t start_ms_;
  std::int32_t seconds_ = kDefaultTimeLimitS;
};

// Pauses through `sleeper`, but never past the limit: a pause that would end
// after it ends at it, and none is made once it is reached.
class LimitedSleeper final : public Sleeper {
 public:
  LimitedSleeper(Sleeper& sleeper, const TimeLimit& limit)
      : sleeper_(sleeper), limit_(limit) {}
  void Sleep(int milliseconds) override;

 private:
  Sleeper& sleeper_;
  const TimeLimit& limit_;
};

}  // namespace velkaro

#endif  // VELKARO_RUN_TIME_LIMIT_H_
