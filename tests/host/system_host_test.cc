// The real platform. The trace file: emptied when created, complete after
// closing, written in blocks during long runs, failing loudly, never opened
// through a link or on a FIFO, socket or directory, and held by one run at a
// time. The files the run reads, the working directory, which can be gone,
// and the pause.
#include "host/system_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "support/scratch_directory.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class TraceFileTest : public ::testing::Test {
 protected:
  void WriteExisting(const std::string& text) {
    scratch_.WriteFile("Profiler.Trc", text);
  }

  ScratchDirectory scratch_;
  fs::path dir_ = scratch_.path();
  std::string path_ = scratch_.Path("Profiler.Trc");
};

TEST_F(TraceFileTest,
       EmptiesAnExistingFileAtOnceAndHoldsTheNewLinesAfterClose) {
  WriteExisting(std::string(5000, 'o') + "\r\nold run\r\n");
  auto trace = TraceFile::Create(path_);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(fs::file_size(path_), 0u) << "the earlier trace must be gone";

  trace->Write("10:20:30 first\r\n");
  trace->Write("10:20:31 second\r\n");
  trace->Close();

  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first\r\n10:20:31 second\r\n");
  // Closing twice and destroying after closing change nothing.
  trace->Close();
  trace.reset();
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first\r\n10:20:31 second\r\n");
}

TEST_F(TraceFileTest, LongTraceReachesTheFileWhileTheRunGoesOn) {
  auto trace = TraceFile::Create(path_);
  ASSERT_NE(trace, nullptr);
  std::string expected;
  int line = 0;
  while (expected.size() < 200 * 1024) {
    const std::string text = "DMP line " + std::to_string(line++) + "\r\n";
    trace->Write(text);
    expected += text;
  }
  // Most of it is already in the file, in order, before the end of the run.
  const std::string before_close = ReadWholeFile(path_);
  EXPECT_GE(before_close.size(), 128u * 1024);
  EXPECT_EQ(before_close, expected.substr(0, before_close.size()));

  trace->Close();
  EXPECT_EQ(ReadWholeFile(path_), expected);
}

TEST_F(TraceFileTest, RunEndingThroughAnErrorKeepsTheLinesTracedBefore) {
  {
    auto trace = TraceFile::Create(path_);
    ASSERT_NE(trace, nullptr);
    trace->Write("10:20:30 SPS Starting Connection...\r\n");
    // No Close: the run left through an exception.
  }
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 SPS Starting Connection...\r\n");
}

TEST_F(TraceFileTest, CannotBeCreatedWhereNoFileCanBe) {
  EXPECT_EQ(TraceFile::Create((dir_ / "missing" / "Profiler.Trc").string()),
            nullptr);
  EXPECT_EQ(CreateTraceFile((dir_ / "missing" / "Profiler.Trc").string()),
            nullptr);
}

// A second run in the same folder finds the trace held: it cannot create it,
// and the first run's lines, already written or still to come, stay whole.
// The earlier trace has content, so that the first Create empties it through
// its second description, whose close must not let go of the lock.
TEST_F(TraceFileTest, IsHeldByOneTraceFileAtATime) {
  WriteExisting("10:00:00 an earlier run\r\n");
  auto first = TraceFile::Create(path_);
  ASSERT_NE(first, nullptr);
  first->Write("10:20:30 first run\r\n");
  first->Flush();

  EXPECT_EQ(TraceFile::Create(path_), nullptr);
  EXPECT_EQ(CreateTraceFile(path_), nullptr);
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first run\r\n");

  first->Write("10:20:31 its end\r\n");
  first->Close();
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first run\r\n10:20:31 its end\r\n");

  auto next = TraceFile::Create(path_);
  ASSERT_NE(next, nullptr) << "the lock outlived the first trace file";
  EXPECT_EQ(fs::file_size(path_), 0u);
  next.reset();
  // A trace file given up without Close lets go of the file as well.
  EXPECT_NE(TraceFile::Create(path_), nullptr);
}

// What is in a folder, name by name: a file's bytes, a link's target, or the
// kind of anything else. Two listings are equal when nothing was changed.
std::map<std::string, std::string> Listing(const fs::path& dir) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    const fs::file_status status = entry.symlink_status();
    switch (status.type()) {
      case fs::file_type::symlink:
        listing[name] = "link to " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::regular:
        listing[name] = "file \"" + ReadWholeFile(entry.path()) + "\"";
        break;
      case fs::file_type::directory:
        listing[name] = "directory";
        break;
      default:
        listing[name] =
            "kind " + std::to_string(static_cast<int>(status.type()));
        break;
    }
  }
  return listing;
}

std::string Describe(const std::map<std::string, std::string>& listing) {
  std::string text;
  for (const auto& [name, what] : listing) text += "\n  " + name + ": " + what;
  return text;
}

// Create on a thread of its own: an open that waits shows as a failure, not
// as a test that hangs. A writer waiting in the open of a FIFO is let go by
// opening the FIFO for reading.
std::unique_ptr<TraceFile> CreateWithoutWaiting(const std::string& path) {
  auto pending = std::async(std::launch::async,
                            [path] { return TraceFile::Create(path); });
  if (pending.wait_for(std::chrono::seconds(5)) ==
      std::future_status::timeout) {
    ADD_FAILURE() << "Create still waits after 5 s";
#ifndef _WIN32
    const int release = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    pending.wait();
    if (release >= 0) ::close(release);
#endif
  }
  return pending.get();
}

// What the hostile cases set up in the folder besides Profiler.Trc.
constexpr const char* kPrecious = "precious bytes\r\n";

struct HostileCase {
  const char* name;
  // Puts something in the way at `trace` in `dir`; `keep_open` may receive a
  // descriptor to hold during Create. Empty, or why it cannot be done here.
  std::string (*make)(const fs::path& dir, const fs::path& trace,
                      int& keep_open);
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
  *out << hostile.name;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// Makes `link` a symbolic link to `target`; empty, or why it cannot.
std::string MakeSymlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // libstdc++ does not make links on Windows; wine makes a plain file.
  if (!::CreateSymbolicLinkA(link.string().c_str(), target.string().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "cannot create a symbolic link: error " +
           std::to_string(::GetLastError());
  }
  const DWORD attributes = ::GetFileAttributesA(link.string().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return "this system makes no symbolic links (wine makes a plain file)";
  }
  return "";
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  return error ? "cannot create a symbolic link: " + error.message() : "";
#endif
}

std::string MakeSymlinkToFile(const fs::path& dir, const fs::path& trace,
                              int&) {
  WriteFile(dir / "Target.txt", kPrecious);
  return MakeSymlink("Target.txt", trace);
}

std::string MakeDanglingSymlink(const fs::path&, const fs::path& trace, int&) {
  return MakeSymlink("Created.txt", trace);
}

std::string MakeHardLink(const fs::path& dir, const fs::path& trace, int&) {
  WriteFile(dir / "Other.txt", kPrecious);
  std::error_code error;
  fs::create_hard_link(dir / "Other.txt", trace, error);
  return error ? "cannot create a hard link: " + error.message() : "";
}

std::string MakeDirectory(const fs::path&, const fs::path& trace, int&) {
  fs::create_directory(trace);
  WriteFile(trace / "Inside.txt", kPrecious);
  return "";
}

#ifndef _WIN32
std::string MakeFifo(const fs::path&, const fs::path& trace, int&) {
  return ::mkfifo(trace.c_str(), 0666) == 0 ? "" : "cannot create a FIFO";
}

std::string MakeFifoWithReader(const fs::path& dir, const fs::path& trace,
                               int& keep_open) {
  if (std::string problem = MakeFifo(dir, trace, keep_open); !problem.empty()) {
    return problem;
  }
  keep_open = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK);
  return keep_open >= 0 ? "" : "cannot open the FIFO for reading";
}

std::string MakeSocket(const fs::path&, const fs::path& trace, int&) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (trace.native().size() >= sizeof(address.sun_path)) {
    return "the path is too long for a socket";
  }
  trace.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? "" : "cannot bind a unix socket";
}
#endif

class HostileTrace : public TraceFileTest,
                     public ::testing::WithParamInterface<HostileCase> {
 protected:
  ~HostileTrace() override {
#ifndef _WIN32
    if (keep_open_ >= 0) ::close(keep_open_);
#endif
  }

  int keep_open_ = -1;
};

// Whatever is in the way of the trace is neither followed nor changed, and
// nothing else in the folder is: no link target emptied or created, no other
// name of the file overwritten, no wait for a FIFO's reader.
TEST_P(HostileTrace, IsRefusedAndNothingChanges) {
  const std::string problem = GetParam().make(dir_, path_, keep_open_);
  if (!problem.empty()) GTEST_SKIP() << problem;
  const auto before = Listing(dir_);

  EXPECT_EQ(CreateWithoutWaiting(path_), nullptr);

  const auto after = Listing(dir_);
  EXPECT_EQ(after, before) << "before:" << Describe(before)
                           << "\nafter:" << Describe(after);
#ifndef _WIN32
  if (keep_open_ >= 0) {
    char byte = 0;
    EXPECT_LE(::read(keep_open_, &byte, 1), 0) << "the FIFO got data";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileTrace,
    ::testing::Values(HostileCase{"SymlinkToFile", MakeSymlinkToFile},
                      HostileCase{"DanglingSymlink", MakeDanglingSymlink},
                      HostileCase{"HardLink", MakeHardLink},
                      HostileCase{"Directory", MakeDirectory}
#ifndef _WIN32
                      ,
                      HostileCase{"Fifo", MakeFifo},
                      HostileCase{"FifoWithReader", MakeFifoWithReader},
                      HostileCase{"UnixSocket", MakeSocket}
#endif
                      ),
    [](const auto& instance) { return std::string(instance.param.name); });

#ifndef _WIN32
// A file size limit makes every write past it fail (EFBIG), as a full file
// system would, for the length of a scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Past the limit the kernel also sends SIGXFSZ, which would end the test.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

TEST_F(TraceFileTest, RefusedWriteFailsAtCloseOrAtALargeWrite) {
  {
    auto trace = TraceFile::Create(path_);
    ASSERT_NE(trace, nullptr);
    const FileSizeLimit limit(0);
    trace->Write("10:20:30 a short line\r\n");
    EXPECT_THROW(trace->Close(), std::system_error);
    EXPECT_THROW(trace->Write("after close\r\n"), std::system_error);
  }
  {
    auto trace = TraceFile::Create(path_);
    ASSERT_NE(trace, nullptr);
    const FileSizeLimit limit(1000);
    try {
      trace->Write(std::string(100 * 1024, 'x'));
      ADD_FAILURE() << "a write past the limit did not fail";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EFBIG) << error.what();
    }
    // What could not be written is not tried again when closing.
    EXPECT_NO_THROW(trace->Close());
  }
  EXPECT_EQ(fs::file_size(path_), 1000u);
}
#endif

// Goes back to the working directory of the test when the scope ends.
class WorkingDirectoryRestorer {
 public:
  WorkingDirectoryRestorer() : saved_(fs::current_path()) {}
  ~WorkingDirectoryRestorer() { fs::current_path(saved_); }
  WorkingDirectoryRestorer(const WorkingDirectoryRestorer&) = delete;
  WorkingDirectoryRestorer& operator=(const WorkingDirectoryRestorer&) = delete;

 private:
  fs::path saved_;
};

TEST(CurrentDirectoryTest, IsTheWorkingDirectoryOrAnErrorWhenItIsGone) {
  const ScratchDirectory scratch;
  const fs::path gone = scratch.path();
  const WorkingDirectoryRestorer restorer;
  fs::current_path(gone);
  EXPECT_EQ(fs::path(CurrentDirectory()), fs::canonical(gone));

  std::error_code removed;
  fs::remove(gone, removed);
  if (removed) {
    fs::current_path(fs::temp_directory_path());
    GTEST_SKIP() << "the working directory cannot be removed here: "
                 << removed.message();
  }
  try {
    const std::string directory = CurrentDirectory();
    ADD_FAILURE() << "a removed working directory gave \"" << directory << "\"";
  } catch (const std::system_error& error) {
    EXPECT_STREQ(error.what(),
                 "cannot read the working directory: No such file or "
                 "directory");
  }
}

// What the existence check of the profile counts as a file: a regular file,
// also behind a symbolic link, and nothing else.
TEST(SystemFilesTest, OnlyRegularFilesExist) {
  const ScratchDirectory scratch;
  scratch.WriteFile("Plc1.Prf", "IP-Addr....: 1.2.3.4\r\n");
  scratch.WriteFile("Empty.Prf", "");
  fs::create_directory(scratch.Path("Dir.Prf"));
  const std::string link_problem =
      MakeSymlink("Plc1.Prf", scratch.Path("Link.Prf"));
  struct Case {
    std::string name;
    bool exists;
  };
  std::vector<Case> cases = {
      {"Plc1.Prf", true},     {"Empty.Prf", true}, {"Dir.Prf", false},
      {"Missing.Prf", false}, {"", false},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(scratch.Path("Fifo.Prf").c_str(), 0644), 0);
  cases.push_back({"Fifo.Prf", false});
  std::error_code dangling;
  fs::create_symlink("Gone.Prf", scratch.Path("Dangling.Prf"), dangling);
  if (!dangling) cases.push_back({"Dangling.Prf", false});
#endif
  if (link_problem.empty()) cases.push_back({"Link.Prf", true});
  const SystemFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.RegularFileExists(scratch.Path(c.name)), c.exists);
  }
}

// The whole file arrives in order, in chunks of at most 4096 bytes, and
// reading stops as soon as the reader wants no more.
TEST(SystemFilesTest, ReadsInChunksUntilTheEndOrUntilTheReaderStops) {
  const ScratchDirectory scratch;
  std::string bytes;
  for (int i = 0; bytes.size() < 10000; ++i) bytes += std::to_string(i) + ",";
  scratch.WriteFile("Big.Prf", bytes);
  scratch.WriteFile("Empty.Prf", "");
  SystemFiles files;
  struct Case {
    std::string name;
    std::size_t stop_after;  // chunks taken before the reader says no more
    std::string expected;
  } const cases[] = {
      {"Big.Prf", 100, bytes},
      {"Big.Prf", 1, bytes.substr(0, 4096)},
      {"Empty.Prf", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.stop_after));
    std::string read;
    std::size_t chunks = 0;
    int error = -1;
    EXPECT_EQ(files.ReadFile(
                  scratch.Path(c.name),
                  [&](std::string_view chunk) {
                    EXPECT_GT(chunk.size(), 0u);
                    EXPECT_LE(chunk.size(), 4096u);
                    read.append(chunk);
                    return ++chunks < c.stop_after;
                  },
                  error),
              FileRead::kDone);
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(error, -1) << "error set without a failure";
  }
}

TEST(SystemFilesTest, FileThatCannotBeOpenedSaysWhy) {
  const ScratchDirectory scratch;
  SystemFiles files;
  int error = 0;
  bool taken = false;
  EXPECT_EQ(files.ReadFile(
                scratch.Path("Missing.Prf"),
                [&](std::string_view) { return taken = true; }, error),
            FileRead::kOpenFailed);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(taken);
}

#ifndef _WIN32
// What takes the profile's place after the check that it is a regular file
// (a FIFO swapped in, a directory) is refused when opened: the open waits for
// no writer and nothing is read.
TEST(SystemFilesTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const ScratchDirectory scratch;
  ASSERT_EQ(::mkfifo(scratch.Path("Fifo.Prf").c_str(), 0644), 0);
  fs::create_directory(scratch.Path("Dir.Prf"));
  for (const char* name : {"Fifo.Prf", "Dir.Prf"}) {
    SCOPED_TRACE(name);
    const std::string path = scratch.Path(name);
    auto read = std::async(std::launch::async, [path] {
      SystemFiles files;
      int error = 0;
      bool taken = false;
      const FileRead result = files.ReadFile(
          path, [&](std::string_view) { return taken = true; }, error);
      return result == FileRead::kOpenFailed && error != 0 && !taken;
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Open the FIFO for writing once, so that the blocked open returns
      // and the test can end.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      read.wait();
      FAIL() << "opening " << name << " waited for a writer";
    }
    EXPECT_TRUE(read.get()) << "opened, read or no error set";
  }
}
#endif

// A pause of 0 ms or less returns within a bound far below any pause a run
// makes, but wide enough for a loaded machine: pausing for the amount of
// -250 or -2500 ms, or for the lowest int taken as unsigned, would break it.
TEST(SystemSleeper, PauseOfZeroOrLessReturnsAtOnce) {
  constexpr auto kAtOnce = std::chrono::milliseconds(200);
  SystemSleeper sleeper;
  for (const int milliseconds :
       {0, -1, -250, -2500, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(milliseconds);
    const auto start = std::chrono::steady_clock::now();
    sleeper.Sleep(milliseconds);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
  }
}

}  // namespace
}  // namespace velkaro
