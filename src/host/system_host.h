// The real platform behind the run's seams, and the only code that calls the
// operating system: the local clock, the stopwatch, the pause, standard
// output, the trace file, the files the run reads, the working directory
// and the path separator.
#ifndef VELKARO_HOST_SYSTEM_HOST_H_
#define VELKARO_HOST_SYSTEM_HOST_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/outputs.h"
#include "common/seams.h"

namespace velkaro {

// What separates a directory from a name in a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

class SystemClock final : public Clock {
 public:
  double LocalNow() const override;

 private:
  // The local time changes once a second; the conversion is done once per
  // second too, not once per trace line.
  mutable long long cached_second_ = -1;
  mutable double cached_value_ = 0;
};

// The system's monotonic clock.
class SystemStopwatch final : public Stopwatch {
 public:
  std::int64_t ElapsedMs() const override;
};

class SystemSleeper final : public Sleeper {
 public:
  // Returns at once for 0 or less.
  void Sleep(int milliseconds) override;
};

// Standard output. The text of a Write is handed to the system at once (at
// the next Flush on Windows); a refused write throws std::system_error.
class StandardOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override;
  void Flush() override;
};

// Standard error, for the one line that says why a run could not start.
// The text is handed to the system at once; a refused write is let go, since
// nothing is left to report it to.
class StandardError final : public TextOutput {
 public:
  void Write(std::string_view text) override;
  void Flush() override;
};

// The trace file. Lines are collected in memory and written in large blocks
// at a Flush, at Close, or when the collected text grows large.
//
// Only a plain file of the folder's own is used: a symbolic link (dangling or
// not), a file with a second hard link, a directory, a FIFO, a socket or a
// device is neither written nor changed, and no open waits, so that whoever can
// create names in the profile folder cannot make the sensor's account overwrite
// another file or hang.
//
// The file stays locked for the life of the TraceFile (on POSIX an exclusive
// flock, on Windows a handle that shares the file for reading only), so a
// second profiler run in the same folder cannot create it: it fails at once
// and leaves the first run's trace alone. The lock is taken before the file
// is emptied.
//
// On POSIX the file is emptied through a second description of it, opened by
// name, checked to be the same file and closed at once, and written through
// the first: a file emptied and rewritten through one description makes ext4
// and XFS start write-back when that description closes (their guard for
// programs that replace a file's content in place), which costs more than
// the rest of a whole run; a diagnostic file needs no such guard. The flock
// belongs to the first description and survives the close of the second,
// which a POSIX record lock would not.
class TraceFile final : public TextOutput {
 public:
  // Creates `path`, or empties it when it exists; null when it cannot, when
  // `path` is no plain file of its own (see above), or when another
  // TraceFile, of this or another process, holds it.
  static std::unique_ptr<TraceFile> Create(const std::string& path);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  // Writes what is still collected and closes the file, without reporting a
  // failure (a run that ends through an error keeps the lines traced before).
  ~TraceFile() override;

  void Write(std::string_view text) override;
  void Flush() override;
  void Close() override;

 private:
  TraceFile() = default;
  // Writes the collected text to the file.
  void WriteCollected();

  bool IsOpen() const;
  // Writes all of `text` to the file; false when the system refuses it,
  // with errno set.
  bool WriteToFile(std::string_view text);
  // Lets go of the file and its lock; false when the system reports a
  // failure.
  bool CloseFile();

  std::string collected_;
#ifdef _WIN32
  void* file_ = nullptr;  // the HANDLE; null once closed
#else
  int file_ = -1;  // -1 once closed
#endif
};

// The trace file factory of the real program.
std::unique_ptr<TextOutput> CreateTraceFile(const std::string& path);

// The files of the file system, named in the ANSI code page on Windows (as
// the arguments and the working directory are). A read takes one chunk at a
// time into a buffer of one page on the stack: a profile is a few hundred
// bytes, every further page of stack touched costs a page fault at start,
// and a line of any length costs no more memory.
class SystemFiles final : public Files {
 public:
  bool RegularFileExists(const std::string& path) const override;
  FileRead ReadFile(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& take,
                    int& error) override;
};

// The working directory of the process. Throws std::system_error when it
// cannot be read (e.g. it was removed).
std::string CurrentDirectory();

// Makes standard output binary (no CR LF translation) and keeps a closed
// pipe from killing the process, so that a failed write becomes an error.
// A standard stream (input, output, error) that the process was started
// without is held by the null device, so that no file or socket the run
// opens gets its number and receives what is meant for the stream. Answers
// false when standard output was one of them: the run has nowhere to write
// its document.
bool PrepareProcessOutput();

}  // namespace velkaro

#endif  // VELKARO_HOST_SYSTEM_HOST_H_
