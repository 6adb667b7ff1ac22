#include "host/system_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "common/date_time.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::int64_t SystemStopwatch::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

#ifdef _WIN32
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
#endif

// Writes all of `text`; false when the system refuses it, with errno set.
#ifdef _WIN32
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
#else
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A regular file with no other name: what a trace file may be.
bool IsPlainFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Empties the trace file described by `opened` through a second description
// of it, opened by `path` and closed at once (see TraceFile); false when
// `path` no longer names that file or it cannot be emptied.
bool EmptyThroughSecondDescription(const std::string& path,
                                   const struct stat& opened) {
  const int second =
      ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (second < 0) return false;
  struct stat status {};
  const bool emptied =
      ::fstat(second, &status) == 0 && status.st_dev == opened.st_dev &&
      status.st_ino == opened.st_ino && ::ftruncate(second, 0) == 0;
  return ::close(second) == 0 && emptied;
}
#endif

}  // namespace

void StandardOutput::Write(std::string_view text) {
  errno = 0;
#ifdef _WIN32
  const bool written = WriteAll(stdout, text);
#else
  const bool written = WriteAll(STDOUT_FILENO, text);
#endif
  if (!written) ThrowWriteFailed(kStandardOutputName);
}

void StandardOutput::Flush() {
#ifdef _WIN32
  errno = 0;
  if (std::fflush(stdout) != 0) ThrowWriteFailed(kStandardOutputName);
#endif
}

std::unique_ptr<TraceFile> TraceFile::Create(const std::string& path) {
  std::unique_ptr<TraceFile> trace(new TraceFile());
#ifdef _WIN32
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
#else
  struct stat seen {};
  const bool existed = ::lstat(path.c_str(), &seen) == 0;
  if (existed ? !IsPlainFile(seen) : errno != ENOENT) return nullptr;
  // O_NONBLOCK keeps the open from waiting for a reader of a FIFO put in
  // place after the lstat; for a regular file it changes nothing.
  trace->file_ =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (trace->file_ < 0) return nullptr;
  struct stat opened {};
  if (::fstat(trace->file_, &opened) != 0 || !IsPlainFile(opened) ||
      (existed &&
       (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)) ||
      ::flock(trace->file_, LOCK_EX | LOCK_NB) != 0 ||
      (opened.st_size != 0 && !EmptyThroughSecondDescription(path, opened))) {
    return nullptr;
  }
#endif
  return trace;
}

TraceFile::~TraceFile() {
  if (IsOpen()) WriteAll(file_, collected_);
  CloseFile();
}

bool TraceFile::IsOpen() const {
#ifdef _WIN32
  return file_ != nullptr;
#else
  return file_ >= 0;
#endif
}

bool TraceFile::CloseFile() {
  if (!IsOpen()) return true;
#ifdef _WIN32
  const bool closed = ::CloseHandle(file_) != 0;
  if (!closed) errno = ErrnoFromWindowsError(::GetLastError());
  file_ = nullptr;
#else
  const bool closed = ::close(file_) == 0;
  file_ = -1;
#endif
  return closed;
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
  const bool complete = IsOpen() && WriteAll(file_, collected_);
  // What could not be written is dropped, so that closing after a failure
  // does not try it again.
  collected_.clear();
  if (!complete) ThrowWriteFailed(kTraceFileName);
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

bool SystemFiles::RegularFileExists(const std::string& path) const {
#ifdef _WIN32
  // In the ANSI code page, like the base directory and the reading below;
  // std::filesystem would read the name as Latin-1.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
#else
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

namespace {

// A file opened for reading; closed when it goes out of scope, also when
// the reader of its chunks throws.
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    errno = 0;
#ifdef _WIN32
    file_ = std::fopen(path.c_str(), "rb");
#else
    // O_NONBLOCK keeps the open from waiting for a writer of a FIFO put in
    // place after the check that the profile is a regular file; what was
    // opened is checked again here.
    file_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (file_ >= 0 &&
        (::fstat(file_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      ::close(file_);
      file_ = -1;
      errno = EINVAL;
    }
#endif
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (!IsOpen()) return;
#ifdef _WIN32
    std::fclose(file_);
#else
    ::close(file_);
#endif
  }

  bool IsOpen() const {
#ifdef _WIN32
    return file_ != nullptr;
#else
    return file_ >= 0;
#endif
  }

  // Reads up to `size` bytes into `buffer`: how many, 0 at the end of the
  // file, -1 when the read fails (errno tells why).
  std::int64_t Read(char* buffer, std::size_t size) {
#ifdef _WIN32
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file_);
    if (got == 0 && std::ferror(file_)) return -1;
    return static_cast<std::int64_t>(got);
#else
    for (;;) {
      const ssize_t got = ::read(file_, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
#endif
  }

 private:
#ifdef _WIN32
  std::FILE* file_ = nullptr;
#else
  int file_ = -1;
#endif
};

}  // namespace

FileRead SystemFiles::ReadFile(
    const std::string& path,
    const std::function<bool(std::string_view chunk)>& take, int& error) {
  InputFile file(path);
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

std::string CurrentDirectory() {
  constexpr const char* kNoWorkingDirectory =
      "cannot read the working directory";
#ifdef _WIN32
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
#else
  std::string directory(4096, '\0');
  for (;;) {
    if (::getcwd(directory.data(), directory.size()) != nullptr) {
      directory.resize(std::strlen(directory.c_str()));
      return directory;
    }
    if (errno != ERANGE) {
      throw std::system_error(errno, std::generic_category(),
                              kNoWorkingDirectory);
    }
    directory.resize(directory.size() * 2);
  }
#endif
}

#ifdef _WIN32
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
#else
bool PrepareProcessOutput() {
  std::signal(SIGPIPE, SIG_IGN);
  bool output_open = true;
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    if (stream == STDOUT_FILENO) output_open = false;
    // The lowest free number is taken: this stream's, since those below it
    // are open by now.
    const int null_device =
        ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != stream) {
      ::dup2(null_device, stream);
      ::close(null_device);
    }
  }
  return output_open;
}
#endif

}  // namespace velkaro
