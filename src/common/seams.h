// Small interfaces through which the run reaches the platform: the clock,
// the passing of time, the pauses and the files it reads. The real ones are
// in src/host; tests put stand-ins in their place, so that whole runs are
// tested without waiting and without a file system.
#ifndef VELKARO_COMMON_SEAMS_H_
#define VELKARO_COMMON_SEAMS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// How a read through Files ended.
enum class FileRead {
  kDone,        // read to its end, or as far as the reader wanted
  kOpenFailed,  // the file could not be opened for reading
  kReadFailed,  // a read failed after the open
};

// The files a run reads.
class Files {
 public:
  virtual ~Files() = default;
  // True when `path` names a regular file; a symbolic link counts as what it
  // points to. Never fails: anything that cannot be looked at is no file.
  virtual bool RegularFileExists(const std::string& path) const = 0;
  // Hands the bytes of the file at `path` to `take`, from the start and in
  // order, in chunks of at most 4096 bytes, until the end of the file or
  // until `take` answers false; the file is never held in memory whole. A
  // failure sets `error` to the system's error number, 0 when it gave none.
  virtual FileRead ReadFile(
      const std::string& path,
      const std::function<bool(std::string_view chunk)>& take, int& error) = 0;
};

}  // namespace velkaro

#endif  // VELKARO_COMMON_SEAMS_H_
