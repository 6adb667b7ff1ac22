#include "run/system_host.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/date_time.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace velkaro {

double SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  if (static_cast<long long>(now) == cached_second_) return cached_value_;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  const auto date =
      EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second (60) is shown as the last second of its minute.
  const auto time = EncodeTime(local.tm_hour, local.tm_min,
                               local.tm_sec > 59 ? 59 : local.tm_sec, 0);
  cached_second_ = static_cast<long long>(now);
  cached_value_ = date && time ? *date + *time : 0;
  return cached_value_;
}

void SystemSleeper::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
#ifdef _WIN32
  ::Sleep(static_cast<DWORD>(milliseconds));
#else
  timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // Only a signal cuts the pause short; any other failure would repeat for
  // ever, so it ends the pause.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
#endif
}

namespace {

// The trace is written in blocks of this size at most while a run goes on.
constexpr std::size_t kTraceBlockSize = 64 * 1024;

[[noreturn]] void ThrowWriteFailed(const char* what) {
  const int error = errno != 0 ? errno : EIO;
  throw std::system_error(error, std::generic_category(),
                          std::string("cannot write to ") + what);
}

constexpr const char* kStandardOutputName = "standard output";
constexpr const char* kTraceFileName = "the trace file";

}  // namespace

void StandardOutput::Write(std::string_view text) {
  errno = 0;
  if (!text.empty() &&
      std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    ThrowWriteFailed(kStandardOutputName);
  }
}

void StandardOutput::Flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) ThrowWriteFailed(kStandardOutputName);
}

std::unique_ptr<TraceFile> TraceFile::Create(const std::string& path) {
  std::FILE* emptied = std::fopen(path.c_str(), "wb");
  if (emptied == nullptr) return nullptr;
  const bool closed = std::fclose(emptied) == 0;
  std::FILE* file = closed ? std::fopen(path.c_str(), "ab") : nullptr;
  if (file == nullptr) return nullptr;
  // The text is collected here in blocks; the stream needs no buffer of its
  // own.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<TraceFile> trace(new TraceFile());
  trace->file_ = file;
  return trace;
}

TraceFile::~TraceFile() {
  if (file_ == nullptr) return;
  if (!collected_.empty()) {
    std::fwrite(collected_.data(), 1, collected_.size(), file_);
  }
  std::fclose(file_);
}

void TraceFile::Write(std::string_view text) {
  if (file_ == nullptr) {
    throw std::system_error(EBADF, std::generic_category(),
                            "cannot write to the closed trace file");
  }
  collected_.append(text);
  if (collected_.size() >= kTraceBlockSize) WriteCollected();
}

void TraceFile::WriteCollected() {
  if (collected_.empty()) return;
  errno = 0;
  const std::size_t written =
      std::fwrite(collected_.data(), 1, collected_.size(), file_);
  const bool complete = written == collected_.size();
  // What could not be written is dropped, so that closing after a failure
  // does not try it again.
  collected_.clear();
  if (!complete) ThrowWriteFailed(kTraceFileName);
}

void TraceFile::Flush() {
  if (file_ == nullptr) return;
  WriteCollected();
  errno = 0;
  if (std::fflush(file_) != 0) ThrowWriteFailed(kTraceFileName);
}

void TraceFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  try {
    WriteCollected();
  } catch (...) {
    file_ = nullptr;
    std::fclose(file);
    throw;
  }
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) {
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                            "cannot close the trace file");
  }
}

std::unique_ptr<TextOutput> CreateTraceFile(const std::string& path) {
  return TraceFile::Create(path);
}

std::string CurrentDirectory() {
#ifdef _WIN32
  // In the ANSI code page, like the arguments and the file names that the
  // profile reader and the trace open; std::filesystem would give UTF-8.
  std::string directory(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(
        static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) return std::string();
    // A length not below the buffer size is the size needed, with the null.
    const bool fits = length < directory.size();
    directory.resize(length);
    if (fits) return directory;
  }
#else
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
#endif
}

void PrepareProcessOutput() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#else
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace velkaro
