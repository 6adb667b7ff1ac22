// The real platform behind the run's seams: the local clock, the pause, the
// trace file and the process set-up of standard output.
#ifndef VELKARO_RUN_SYSTEM_HOST_H_
#define VELKARO_RUN_SYSTEM_HOST_H_

#include <memory>
#include <ostream>
#include <string>

#include "common/seams.h"

namespace velkaro {

class SystemClock final : public Clock {
 public:
  double LocalNow() const override;

 private:
  // The local time changes once a second; the conversion is done once per
  // second too, not once per trace line.
  mutable long long cached_second_ = -1;
  mutable double cached_value_ = 0;
};

class SystemSleeper final : public Sleeper {
 public:
  // Returns at once for 0 or less.
  void Sleep(int milliseconds) override;
};

// Creates or empties `path` for binary writing; null when it cannot.
std::unique_ptr<std::ostream> CreateTraceFile(const std::string& path);

// The working directory of the process ("" when it cannot be read).
std::string CurrentDirectory();

// Makes standard output binary (no CR LF translation) and keeps a closed
// pipe from killing the process, so that a failed write becomes an error.
void PrepareProcessOutput();

}  // namespace velkaro

#endif  // VELKARO_RUN_SYSTEM_HOST_H_
