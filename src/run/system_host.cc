#include "run/system_host.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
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

std::unique_ptr<std::ostream> CreateTraceFile(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(
      path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file->is_open()) return nullptr;
  return file;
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
