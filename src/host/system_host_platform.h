// What the shared part of the host (system_host.cc) takes from the file of
// its operating system (system_host_posix.cc or system_host_win32.cc, which
// CMake picks). Included by those three files only.
#ifndef VELKARO_HOST_SYSTEM_HOST_PLATFORM_H_
#define VELKARO_HOST_SYSTEM_HOST_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace velkaro::platform {

inline constexpr const char* kStandardOutputName = "standard output";

// The calendar fields of `now` in the local time zone.
std::tm LocalCalendarTime(std::time_t now);

// Throws std::system_error saying "cannot write to `what`", with the reason
// that errno holds (EIO when errno is 0).
[[noreturn]] void ThrowWriteFailed(const char* what);

// A file opened for reading; closed when it goes out of scope, also when
// the reader of its chunks throws. Only a regular file opens on POSIX, and
// no open waits for a writer (of a FIFO put in place after the check that
// the profile is a regular file).
class InputFile {
 public:
  // Opens `path`; IsOpen() tells whether it worked, errno why not.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool IsOpen() const;

  // Reads up to `size` bytes into `buffer`: how many, 0 at the end of the
  // file, -1 when the read fails (errno tells why).
  std::int64_t Read(char* buffer, std::size_t size);

 private:
#ifdef _WIN32
  std::FILE* file_ = nullptr;
#else
  int file_ = -1;
#endif
};

}  // namespace velkaro::platform

#endif  // VELKARO_HOST_SYSTEM_HOST_PLATFORM_H_
