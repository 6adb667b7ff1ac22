// The host on POSIX systems; CMake builds it instead of
// system_host_win32.cc.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "host/system_host.h"
#include "host/system_host_platform.h"

namespace velkaro {

namespace platform {

std::tm LocalCalendarTime(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace platform

void SystemSleeper::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // Only a signal cuts the pause short; any other failure would repeat for
  // ever, so it ends the pause.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

namespace {

// Writes all of `text`; false when the system refuses it, with errno set.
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

}  // namespace

void StandardOutput::Write(std::string_view text) {
  errno = 0;
  if (!WriteAll(STDOUT_FILENO, text)) {
    platform::ThrowWriteFailed(platform::kStandardOutputName);
  }
}

// Every Write has reached the system already.
void StandardOutput::Flush() {}

std::unique_ptr<TraceFile> TraceFile::Create(const std::string& path) {
  std::unique_ptr<TraceFile> trace(new TraceFile());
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
  return trace;
}

bool TraceFile::IsOpen() const { return file_ >= 0; }

bool TraceFile::WriteToFile(std::string_view text) {
  return WriteAll(file_, text);
}

bool TraceFile::CloseFile() {
  if (!IsOpen()) return true;
  const bool closed = ::close(file_) == 0;
  file_ = -1;
  return closed;
}

bool SystemFiles::RegularFileExists(const std::string& path) const {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace platform {

InputFile::InputFile(const std::string& path) {
  errno = 0;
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
}

InputFile::~InputFile() {
  if (IsOpen()) ::close(file_);
}

bool InputFile::IsOpen() const { return file_ >= 0; }

std::int64_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file_, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace platform

std::string CurrentDirectory() {
  constexpr const char* kNoWorkingDirectory =
      "cannot read the working directory";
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
}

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

}  // namespace velkaro
