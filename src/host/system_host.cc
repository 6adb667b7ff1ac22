// The part of the host that is the same on every operating system; what
// differs is in system_host_posix.cc and system_host_win32.cc.
#include "host/system_host.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "common/date_time.h"
#include "host/system_host_platform.h"

namespace velkaro {

double SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  if (static_cast<long long>(now) == cached_second_) return cached_value_;
  const std::tm local = platform::LocalCalendarTime(now);
  const auto date =
      EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second (60) is shown as the last second of its minute.
  const auto time = EncodeTime(local.tm_hour, local.tm_min,
                               local.tm_sec > 59 ? 59 : local.tm_sec, 0);
  cached_second_ = static_cast<long long>(now);
  cached_value_ = date && time ? *date + *time : 0;
  return cached_value_;
}

std::int64_t SystemStopwatch::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace platform {

void ThrowWriteFailed(const char* what) {
  const int error = errno != 0 ? errno : EIO;
  throw std::system_error(error, std::generic_category(),
                          std::string("cannot write to ") + what);
}

}  // namespace platform

void StandardError::Write(std::string_view text) {
  // What standard output holds goes first, so that a terminal shows the
  // document before the line about it.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void StandardError::Flush() { std::fflush(stderr); }

namespace {

// The trace is written in blocks of this size at most while a run goes on.
constexpr std::size_t kTraceBlockSize = 64 * 1024;

constexpr const char* kTraceFileName = "the trace file";

}  // namespace

TraceFile::~TraceFile() {
  if (IsOpen()) WriteToFile(collected_);
  CloseFile();
}

void TraceFile::Write(std::string_view text) {
  if (!IsOpen()) {
    throw std::system_error(EBADF, std::generic_category(),
                            "cannot write to the closed trace file");
  }
  collected_.append(text);
  if (collected_.size() >= kTraceBlockSize) WriteCollected();
}

void TraceFile::WriteCollected() {
  if (collected_.empty()) return;
  errno = 0;
  const bool complete = IsOpen() && WriteToFile(collected_);
  // What could not be written is dropped, so that closing after a failure
  // does not try it again.
  collected_.clear();
  if (!complete) platform::ThrowWriteFailed(kTraceFileName);
}

void TraceFile::Flush() { WriteCollected(); }

void TraceFile::Close() {
  try {
    WriteCollected();
  } catch (...) {
    CloseFile();
    throw;
  }
  errno = 0;
  if (!CloseFile()) {
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                            "cannot close the trace file");
  }
}

std::unique_ptr<TextOutput> CreateTraceFile(const std::string& path) {
  return TraceFile::Create(path);
}

FileRead SystemFiles::ReadFile(
    const std::string& path,
    const std::function<bool(std::string_view chunk)>& take, int& error) {
  platform::InputFile file(path);
  if (!file.IsOpen()) {
    error = errno;
    return FileRead::kOpenFailed;
  }
  char chunk[4096];
  for (;;) {
    const std::int64_t got = file.Read(chunk, sizeof chunk);
    if (got < 0) {
      error = errno;
      return FileRead::kReadFailed;
    }
    if (got == 0 ||
        !take(std::string_view(chunk, static_cast<std::size_t>(got)))) {
      return FileRead::kDone;
    }
  }
}

}  // namespace velkaro
