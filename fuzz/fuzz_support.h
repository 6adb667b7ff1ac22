// Pieces shared by the fuzz targets: fixed stand-ins for the clock, the
// passing of time and the pause, and the check that turns a broken property
// into a crash report.
#ifndef VELKARO_FUZZ_FUZZ_SUPPORT_H_
#define VELKARO_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/seams.h"

namespace velkaro::fuzz {

// 12:34:56 on 5 June 2021, always.
class FixedClock final : public Clock {
 public:
  double LocalNow() const override {
    return 44352.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0;
  }
};

// Returns at once; counts what it was asked to wait.
class NoSleeper final : public Sleeper {
 public:
  void Sleep(int milliseconds) override { asked_ms_ += milliseconds; }
  long long asked_ms_ = 0;
};

// Time that passes only in the pauses asked of `sleeper`.
class PausedTime final : public Stopwatch {
 public:
  explicit PausedTime(const NoSleeper& sleeper) : sleeper_(sleeper) {}
  std::int64_t ElapsedMs() const override { return sleeper_.asked_ms_; }

 private:
  const NoSleeper& sleeper_;
};

// Ends the process with a report when `ok` is false, so that libFuzzer keeps
// the input that broke the property.
inline void Require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// A directory of its own for this process, made on first use in $TMPDIR when
// set, else in /dev/shm (memory, so that files written for every input cost
// little), else in /tmp; removed when the process exits normally.
inline const std::string& ScratchDirectory() {
  static const std::string path = [] {
    std::filesystem::path parent = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) {
      parent = tmpdir;
    } else if (access("/dev/shm", W_OK) == 0) {
      parent = "/dev/shm";
    }
    std::string pattern = (parent / "velkaro-fuzz-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr,
            "cannot create a scratch directory");
    return pattern;
  }();
  static const bool cleanup_registered = [] {
    return std::atexit([] {
             std::error_code error;
             std::filesystem::remove_all(ScratchDirectory(), error);
           }) == 0;
  }();
  (void)cleanup_registered;
  return path;
}

}  // namespace velkaro::fuzz

#endif  // VELKARO_FUZZ_FUZZ_SUPPORT_H_
