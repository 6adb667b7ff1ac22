// Small interfaces through which the run reaches the clock, the passing of
// time and the pauses, so that whole runs can be tested without waiting.
#ifndef VELKARO_COMMON_SEAMS_H_
#define VELKARO_COMMON_SEAMS_H_

#include <cstdint>

namespace velkaro {

// The local wall-clock time.
class Clock {
 public:
  virtual ~Clock() = default;
  // The local time now, as a date-time value.
  virtual double LocalNow() const = 0;
};

// Time that passes, as a clock that never goes back (unlike the local time,
// which the system or a person may set).
class Stopwatch {
 public:
  virtual ~Stopwatch() = default;
  // Milliseconds since a fixed point of the stopwatch's own choosing; never
  // less than an earlier answer.
  virtual std::int64_t ElapsedMs() const = 0;
};

// A blocking pause.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns after `milliseconds` have passed.
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace velkaro

#endif  // VELKARO_COMMON_SEAMS_H_
