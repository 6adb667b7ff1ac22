// Time for tests: a local clock that shows what the test sets, a sleeper
// that records its pauses instead of waiting, and a stopwatch on which time
// passes only in those pauses and in the scripted library calls.
#ifndef VELKARO_TESTS_SUPPORT_FAKE_TIME_H_
#define VELKARO_TESTS_SUPPORT_FAKE_TIME_H_

#include <cstdint>
#include <vector>

#include "common/date_time.h"
#include "common/seams.h"
#include "plc/fake_snap7.h"

namespace velkaro {

// The date-time value of a valid local date and time.
inline double LocalTime(int year, int month, int day, int hour, int minute,
                        int second) {
  return *EncodeDate(year, month, day) + *EncodeTime(hour, minute, second, 0);
}

// Shows 18 January 2022, 14:05:09, or the time it was made with, until the
// test sets or advances it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(double now = LocalTime(2022, 1, 18, 14, 5, 9))
      : now_(now) {}
  double LocalNow() const override { return now_; }
  void Set(double now) { now_ = now; }
  void Advance(int milliseconds) { now_ += milliseconds / 86400000.0; }

 private:
  double now_;
};

// Returns at once and records every pause asked of it; advances `clock` by
// the pause when it was given one.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FixedClock* clock = nullptr) : clock_(clock) {}
  void Sleep(int milliseconds) override {
    pauses.push_back(milliseconds);
    if (clock_ != nullptr) clock_->Advance(milliseconds);
  }
  // The sum of the pauses so far.
  std::int64_t PausedMs() const {
    std::int64_t paused = 0;
    for (int pause : pauses) paused += pause;
    return paused;
  }

  std::vector<int> pauses;

 private:
  FixedClock* clock_;
};

// Time passes only in the pauses of `sleeper` and in the library calls of
// the scripted client, as long as its script says each call takes.
class FakeStopwatch final : public Stopwatch {
 public:
  explicit FakeStopwatch(const RecordingSleeper& sleeper) : sleeper_(sleeper) {}
  std::int64_t ElapsedMs() const override {
    return fake::ElapsedMs() + sleeper_.PausedMs();
  }

 private:
  const RecordingSleeper& sleeper_;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_FAKE_TIME_H_
