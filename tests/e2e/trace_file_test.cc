// The trace file of a profiler run with the real velkaro: a Profiler.Trc that
// is a link or a FIFO is refused, not followed or waited on; two profiler
// runs in one folder do not mix their lines; and a run started in a removed
// working directory reports an input/output error. No case reaches a
// controller but the first of the two runs, on 127.0.0.170; the others are
// given 127.0.0.171, where none listens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

namespace fs = std::filesystem;

const std::string kTraceFailed = "* Trace-File failed...\r\n";
// A run that fails to create its trace ends after its closing pause of 1 s;
// a run that waits for the trace file would run into this bound instead.
constexpr Milliseconds kRefusedRunTimeout{5000};

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// What is in a folder, name by name: a file's bytes, a link's target, or the
// kind of anything else. Two listings are equal when nothing was changed.
std::map<std::string, std::string> Listing(const std::string& directory) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name =
        fs::relative(entry.path(), directory).generic_string();
    switch (entry.symlink_status().type()) {
      case fs::file_type::symlink:
        listing[name] = "link to " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::regular: {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        listing[name] = std::to_string(status.st_nlink) + " link(s), \"" +
                        ReadWholeFile(entry.path()) + "\"";
        break;
      }
      case fs::file_type::fifo:
        listing[name] = "FIFO";
        break;
      default:
        listing[name] = "other";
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

class TraceFileRun : public E2eCase {
 protected:
  // The profiler run's arguments, with a profile that points at `address`.
  std::vector<std::string> ProfilerRun(const std::string& address) {
    dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
    return {"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"};
  }

  // A folder outside the base directory, which holds the files that a link
  // in the base directory may point to.
  ScratchDirectory& elsewhere_ = NewDirectory();
};

struct HostileCase {
  const char* name;
  // Puts something at Profiler.Trc in `base` that may point to `elsewhere`;
  // 0 when that worked, like the system calls it makes.
  int (*make)(const std::string& base, const std::string& elsewhere);
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
  *out << hostile.name;
}

constexpr const char* kPrecious = "a file of the sensor's account\r\n";

class HostileTraceRun : public TraceFileRun,
                        public ::testing::WithParamInterface<HostileCase> {};

// Whoever can create a file in the profile folder cannot make the run
// overwrite or create another file, nor hang it: the run says that the trace
// failed, pauses as usual and ends in order, and nothing changes on disk.
TEST_P(HostileTraceRun, FailsTheTraceAndChangesNothing) {
  elsewhere_.WriteFile("Target.txt", kPrecious);
  ASSERT_EQ(GetParam().make(dir_.path(), elsewhere_.path()), 0)
      << std::strerror(errno);
  const std::vector<std::string> arguments = ProfilerRun("127.0.0.171");
  const auto base_before = Listing(dir_.path());
  const auto elsewhere_before = Listing(elsewhere_.path());

  const ChildResult result = RunVelkaro(arguments, {}, kRefusedRunTimeout);

  EXPECT_FALSE(result.timed_out) << "the run waited for the trace file";
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.out, kTraceFailed);
  EXPECT_EQ(result.err, "");
  EXPECT_GT(result.SecondsAfterOutput(), 0.9) << "no closing pause";
  EXPECT_EQ(Listing(dir_.path()), base_before)
      << "before:" << Describe(base_before)
      << "\nafter:" << Describe(Listing(dir_.path()));
  EXPECT_EQ(Listing(elsewhere_.path()), elsewhere_before)
      << "before:" << Describe(elsewhere_before)
      << "\nafter:" << Describe(Listing(elsewhere_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileTraceRun,
    ::testing::Values(
        HostileCase{"SymlinkToFile",
                    [](const std::string& base, const std::string& elsewhere) {
                      return ::symlink((elsewhere + "/Target.txt").c_str(),
                                       (base + "/Profiler.Trc").c_str());
                    }},
        HostileCase{"DanglingSymlink",
                    [](const std::string& base, const std::string& elsewhere) {
                      return ::symlink((elsewhere + "/Created.txt").c_str(),
                                       (base + "/Profiler.Trc").c_str());
                    }},
        HostileCase{"HardLink",
                    [](const std::string& base, const std::string& elsewhere) {
                      return ::link((elsewhere + "/Target.txt").c_str(),
                                    (base + "/Profiler.Trc").c_str());
                    }},
        HostileCase{"Fifo",
                    [](const std::string& base, const std::string&) {
                      return ::mkfifo((base + "/Profiler.Trc").c_str(), 0666);
                    }}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A second profiler run in the folder while the first one waits for its
// controller: the second fails its trace at once and ends in order, and the
// first run's trace is its own, whole, with no line of the second. The
// controller answers everything but the SZL read, so the first run holds its
// trace for the library's receive time-out of 3 s. Profiler.Trc holds an
// earlier trace, so that the first run empties it before it writes.
TEST_F(TraceFileRun, SecondRunInTheFolderLeavesTheFirstRunsTraceAlone) {
  const std::string address = "127.0.0.170";
  S7Script silent_szl;
  silent_szl.szl = [](const std::string&) { return PeerReply{}; };
  ASSERT_EQ(StartS7Peer(address, silent_szl), "");
  const std::vector<std::string> arguments = ProfilerRun(address);
  dir_.WriteFile("Profiler.Trc", "10:00:00 ZDV an earlier run\r\n");

  std::vector<std::string> argv{VelkaroPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildOptions options;
  options.working_directory = dir_.path();
  ChildProcess first(argv, options);
  // The document starts after the trace file is created.
  ASSERT_TRUE(first.WaitForOutput("<Prtg>", Milliseconds(5000)))
      << first.out() << first.err();

  ChildProcess second(argv, options);
  second.WaitForOutput(kTraceFailed, kRefusedRunTimeout);
  const bool first_still_running =
      !first.WaitForOutput("</Prtg>", Milliseconds(0));
  const ChildResult second_result = second.Finish(kRefusedRunTimeout);
  const ChildResult first_result = first.Finish(kRunTimeout);

  EXPECT_TRUE(first_still_running)
      << "the first run ended before the second one: the case shows nothing";
  EXPECT_EQ(second_result.exit_code, 0) << DescribeEnd(second_result);
  EXPECT_EQ(second_result.out, kTraceFailed);
  EXPECT_EQ(second_result.err, "");
  EXPECT_GT(second_result.SecondsAfterOutput(), 0.9) << "no closing pause";

  const std::string timed_out =
      "SPS ISO : An error occurred during recv TCP : Connection timed out";
  EXPECT_EQ(first_result.exit_code, 0) << DescribeEnd(first_result);
  EXPECT_EQ(first_result.err, "");
  EXPECT_EQ(first_result.out,
            CrLfLines({
                "",
                "<Prtg>",
                "<Error>1</Error>",
                "<Text>Read SZL - Id=17, Idx=1: " + timed_out + "</Text>",
                "",
                "",
                "</Prtg>",
                "",
            }));
  EXPECT_EQ(Trace(), MaskedTrace({
                         kVersionTraceLine,
                         "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
                         "ZDV IP=" + address + ",SPS=S7-300",
                         "SPS Starting Connection...",
                         "SPS Connection-Type: PG",
                         "SPS Unit Connection: OK",
                         "SPS Connected: " + address + " Rack=0, Slot=2",
                         "PDU Requested = 480",
                         "PDU Negotiated = 480",
                         "PDU Date/Time: 17.05.24 10:20",
                         "SZL Params: Id=17, Idx=1, Scn=0",
                         "SPS Read SZL - Id=17, Idx=1 --> " + timed_out,
                         "SPS Ending Connection...",
                     }));
}

// A working directory that is gone when the run starts gives no base
// directory: the run reads no profile and writes no trace, but reports an
// input/output error with exit code 1 and nothing on standard output.
TEST_F(TraceFileRun, RunInARemovedWorkingDirectoryEndsWithExitCode1) {
  const std::string gone = Path("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  std::vector<std::string> argv{"/bin/sh", "-c",
                                "cd \"$1\" && rmdir \"$1\" && shift && "
                                "exec \"$@\"",
                                "sh", gone};
  for (const std::string& word :
       Wrapped({VelkaroPath(), "Profiler.Prf", "Id=x00.x11,Idx=1"})) {
    argv.push_back(word);
  }

  const ChildResult result = RunChild(argv, {}, kRunTimeout * TimeScale());

  EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out, "");
  const std::string report =
      "velkaro: input/output error: cannot read the working directory: No "
      "such file or directory\n";
  if (WrapperWords().empty()) {
    EXPECT_EQ(result.err, report);
  } else {
    // valgrind's start-up complains about the directory too.
    EXPECT_TRUE(result.err.ends_with(report)) << result.err;
  }
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_LT(result.seconds, 0.9 * TimeScale()) << "no closing pause";
}

}  // namespace
}  // namespace velkaro_e2e
