// The host on Windows; CMake builds it instead of system_host_posix.cc.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "host/system_host.h"
#include "host/system_host_platform.h"

namespace velkaro {

namespace platform {

std::tm LocalCalendarTime(std::time_t now) {
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace platform

void SystemSleeper::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  ::Sleep(static_cast<DWORD>(milliseconds));
}

namespace {

// The errno value for a Windows error code, so that the reports read the
// same as on POSIX systems.
int ErrnoFromWindowsError(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

// Writes all of `text`; false when the system refuses it, with errno set.
bool WriteAll(std::FILE* file, std::string_view text) {
  return text.empty() ||
         std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    constexpr std::size_t kMostAtOnce = 1 << 30;
    const DWORD size = static_cast<DWORD>(std::min(text.size(), kMostAtOnce));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), size, &written, nullptr) ||
        written == 0) {
      errno = ErrnoFromWindowsError(::GetLastError());
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

void StandardOutput::Write(std::string_view text) {
  errno = 0;
  if (!WriteAll(stdout, text)) {
    platform::ThrowWriteFailed(platform::kStandardOutputName);
  }
}

void StandardOutput::Flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) {
    platform::ThrowWriteFailed(platform::kStandardOutputName);
  }
}

std::unique_ptr<TraceFile> TraceFile::Create(const std::string& path) {
  std::unique_ptr<TraceFile> trace(new TraceFile());
  // The reparse point itself is opened, never what it points to; sharing for
  // reading only makes a second writer's open fail.
  const HANDLE file = ::CreateFileA(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  trace->file_ = file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1 || !::SetEndOfFile(file)) {
    return nullptr;
  }
  return trace;
}

bool TraceFile::IsOpen() const { return file_ != nullptr; }

bool TraceFile::WriteToFile(std::string_view text) {
  return WriteAll(static_cast<HANDLE>(file_), text);
}

bool TraceFile::CloseFile() {
  if (!IsOpen()) return true;
  const bool closed = ::CloseHandle(file_) != 0;
  if (!closed) errno = ErrnoFromWindowsError(::GetLastError());
  file_ = nullptr;
  return closed;
}

bool SystemFiles::RegularFileExists(const std::string& path) const {
  // In the ANSI code page, like the base directory and the reading below;
  // std::filesystem would read the name as Latin-1.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

namespace platform {

InputFile::InputFile(const std::string& path) {
  errno = 0;
  file_ = std::fopen(path.c_str(), "rb");
}

InputFile::~InputFile() {
  if (IsOpen()) std::fclose(file_);
}

bool InputFile::IsOpen() const { return file_ != nullptr; }

std::int64_t InputFile::Read(char* buffer, std::size_t size) {
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, file_);
  if (got == 0 && std::ferror(file_)) return -1;
  return static_cast<std::int64_t>(got);
}

}  // namespace platform

std::string CurrentDirectory() {
  constexpr const char* kNoWorkingDirectory =
      "cannot read the working directory";
  // In the ANSI code page, like the arguments and the file names that the
  // profile reader and the trace open; std::filesystem would give UTF-8.
  std::string directory(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(
        static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) {
      throw std::system_error(ErrnoFromWindowsError(::GetLastError()),
                              std::generic_category(), kNoWorkingDirectory);
    }
    // A length not below the buffer size is the size needed, with the null.
    const bool fits = length < directory.size();
    directory.resize(length);
    if (fits) return directory;
  }
}

bool PrepareProcessOutput() {
  // A process started without standard output has no handle for it, or an
  // invalid one; the C library's stream then has no descriptor.
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const int descriptor = _fileno(stdout);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || descriptor < 0 ||
      ::GetFileType(handle) == FILE_TYPE_UNKNOWN) {
    return false;
  }
  _setmode(descriptor, _O_BINARY);
  return true;
}

}  // namespace velkaro
