// Small interfaces through which the run reaches the clock and the pauses, so
// that whole runs can be tested without waiting.
#ifndef VELKARO_COMMON_SEAMS_H_
#define VELKARO_COMMON_SEAMS_H_

namespace velkaro {

// The local wall-clock time.
class Clock {
 public:
  virtual ~Clock() = default;
  // The local time now, as a date-time value.
  virtual double LocalNow() const = 0;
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
