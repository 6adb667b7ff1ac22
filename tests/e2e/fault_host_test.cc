// Faults on the host: standard output that cannot be written, a trace file
// that fills its file system, profiles that are directories, unreadable,
// huge or random, and arguments with control characters, quotes and 10,000
// characters. Every run ends with a well-formed document and exit code 0,
// or with exit code 1 and one line on standard error; never by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"

namespace velkaro_e2e {
namespace {

using namespace std::string_literals;

const std::string kDocumentStart = CrLfLines({"", "<Prtg>"});

// The document of WriteFatalError with `text`, prtg flavour.
std::string FatalDocument(const std::string& text) {
  return CrLfLines({"<Prtg>", "", "<Error>1</Error>",
                    "<Text>" + text + "</Text>", "", "</Prtg>"});
}

// One line on standard error that begins with `start`.
::testing::AssertionResult OneErrorLine(const std::string& err,
                                        const std::string& start) {
  if (!err.starts_with(start)) {
    return ::testing::AssertionFailure()
           << "standard error does not begin with '" << start << "': " << err;
  }
  if (err.find('\n') != err.size() - 1) {
    return ::testing::AssertionFailure()
           << "not exactly one line on standard error: " << err;
  }
  return ::testing::AssertionSuccess();
}

struct TinyRun {
  std::string problem;
  ChildResult result;
};

class HostFault : public E2eCase {
 protected:
  // The end of a run of `program` with `arguments` in a file system of
  // `size` (a tmpfs size: "8k") mounted in a mount namespace of its own, with
  // Profiler.Prf copied in and what became of Profiler.Trc copied out to the
  // scratch directory. Empty `problem` when such a file system can be had
  // (needs root and unshare), otherwise why not.
  TinyRun RunOnTinyFileSystem(const std::string& size,
                              const std::string& program,
                              const std::vector<std::string>& arguments) {
    const std::string mount_point = Path("tiny");
    if (mkdir(mount_point.c_str(), 0755) != 0) return {"cannot mkdir", {}};
    const std::string mount =
        "mount -t tmpfs -o size=" + size + " velkaro-e2e \"$1\" && cd \"$1\"";
    const ChildResult probe =
        RunChild({"/usr/bin/unshare", "--mount", "--propagation", "private",
                  "/bin/sh", "-c", mount, "sh", mount_point},
                 {}, Milliseconds(5000));
    if (probe.exit_code != 0) {
      return {
          "cannot mount a small file system in a mount namespace of its "
          "own (needs root and unshare): " +
              DescribeEnd(probe) + ": " + probe.err,
          {}};
    }
    // In the namespace: mount, copy the profile in, run velkaro there, then
    // copy what became of the trace out for the checks.
    const std::string script = mount +
                               " && cp \"$2\" . && shift 2 && \"$@\"; "
                               "code=$?; cp Profiler.Trc ../Profiler.Trc; "
                               "exit $code";
    std::vector<std::string> argv{"/usr/bin/unshare",
                                  "--mount",
                                  "--propagation",
                                  "private",
                                  "/bin/sh",
                                  "-c",
                                  script,
                                  "sh",
                                  mount_point,
                                  Path("Profiler.Prf")};
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    for (const std::string& word : Wrapped(command)) argv.push_back(word);
    return {"", RunChild(argv, {}, kRunTimeout * TimeScale())};
  }
};

struct FullCase {
  const char* name;
  const char* address;
  std::vector<std::string> arguments;
};

void PrintTo(const FullCase& full, std::ostream* out) { *out << full.name; }

class StandardOutputFull : public HostFault,
                           public ::testing::WithParamInterface<FullCase> {};

// Standard output on /dev/full: the first write of the document fails, the
// run ends with exit code 1 and says so on standard error, at once.
TEST_P(StandardOutputFull, EndsWithExitCode1) {
  const std::string address = GetParam().address;
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  ChildOptions options;
  options.stdout_path = "/dev/full";

  const ChildResult result = RunVelkaro(GetParam().arguments, options);

  EXPECT_EQ(result.signal, 0) << DescribeEnd(result);
  EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result);
  EXPECT_EQ(result.err,
            "velkaro: input/output error: cannot write to standard output: "
            "No space left on device\n");
  EXPECT_LT(result.seconds, 0.9 * TimeScale())
      << "neither a connection nor a closing pause after the error";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StandardOutputFull,
    ::testing::Values(FullCase{"PlainRun",
                               "127.0.0.150",
                               {"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"}},
                      FullCase{"ProfilerRun",
                               "127.0.0.151",
                               {"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"}},
                      FullCase{"ProfileMissing",
                               "127.0.0.152",
                               {"Missing.Prf", "Id=x00.x11,Idx=1"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A profiler run whose trace fills a file system of 8 KiB in the middle of
// a long scan: the failed trace write ends the run with exit code 1; the
// document start stays on standard output. Needs a mount namespace (root).
TEST_F(HostFault, TraceOnFullFileSystemEndsWithExitCode1) {
  const std::string address = "127.0.0.153";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));

  const TinyRun tiny = RunOnTinyFileSystem(
      "8k", VelkaroPath(), {"Profiler.Prf", "Id=x01.x31,Scn=5000", "#e2e"});
  if (!tiny.problem.empty()) GTEST_SKIP() << tiny.problem;
  const ChildResult& result = tiny.result;

  EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err,
            "velkaro: input/output error: cannot write to the trace file: No "
            "space left on device\n");
  EXPECT_EQ(result.out, kDocumentStart);
  const std::string trace = dir_.ReadFile("Profiler.Trc");
  EXPECT_TRUE(MaskTimeStamps(trace).starts_with(std::string("hh:mm:ss ") +
                                                kVersionTraceLine + "\r\n"))
      << trace.substr(0, 200);
  EXPECT_LE(trace.size(), 8192u);
  EXPECT_GT(trace.size(), 1000u) << "the scan did not reach the trace";
  EXPECT_LT(result.seconds, 5.0 * TimeScale());
}

// A plugin run whose trace fits until its last lines, which only the final
// write at the end of the run finds no room for (the dump of the last read,
// collected until the end): the plugin writes exactly one
// line, UNKNOWN with the reason, and exits with 3; never the OK line of the
// read beside it.
TEST_F(HostFault, PluginTraceFullAtItsEndGivesOneUnknownLine) {
  const std::string address = "127.0.0.214";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));

  // The profile takes one page of the 12 KiB, the trace the other two
  // (8,192 bytes). Each index of SZL 0x001C adds about 1.8 KB to the trace:
  // the lines before the last read (about 7.7 KB) fit, the dump of the last
  // read and the run's last line, written only at the end, do not.
  const TinyRun tiny = RunOnTinyFileSystem(
      "12k", AliasPath("velkaro-plugin"), {"Profiler.Prf", "Id=x00.x1C,Scn=4"});
  if (!tiny.problem.empty()) GTEST_SKIP() << tiny.problem;
  const ChildResult& result = tiny.result;

  EXPECT_EQ(result.exit_code, 3) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out,
            "S7 UNKNOWN - input/output error: cannot write to the trace file: "
            "No space left on device\n");
  EXPECT_EQ(result.err, "");
  const std::string trace = dir_.ReadFile("Profiler.Trc");
  EXPECT_NE(trace.find("SPS Read SZL - Id=28, Idx=3: OK"), std::string::npos)
      << "the lines before the read did not reach the trace: " << trace;
  EXPECT_EQ(trace.find("SPS Ending Connection..."), std::string::npos)
      << "the trace's last line found room: " << trace.size() << " bytes";
}

// The same in the openmetrics flavour: one document, whose error is the
// trace's, with velkaro_up 0 and the state UNKNOWN, exit code 0; never the
// read's document beside it.
TEST_F(HostFault, MetricsTraceFullAtItsEndGivesOneDocumentOfTheError) {
  const std::string address = "127.0.3.120";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));

  // As in the plugin's case above: the last read's dump does not fit.
  const TinyRun tiny =
      RunOnTinyFileSystem("12k", AliasPath("velkaro-openmetrics"),
                          {"Profiler.Prf", "Id=x00.x1C,Scn=4"});
  if (!tiny.problem.empty()) GTEST_SKIP() << tiny.problem;
  const ChildResult& result = tiny.result;

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  const std::string labels =
      "{profile=\"Profiler.Prf\",request=\"Id=x00.x1C,Scn=4\"} ";
  EXPECT_EQ(CountOf(result.out, "\nvelkaro_up{"), 1u) << result.out;
  EXPECT_NE(result.out.find("\nvelkaro_up" + labels + "0\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nvelkaro_state" + labels + "3\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.starts_with("# Error: ")) << result.out;
  EXPECT_EQ(result.out.find("# Text: "), std::string::npos) << result.out;
  EXPECT_EQ(dir_.ReadFile("Profiler.Trc").find("SPS Ending Connection..."),
            std::string::npos);
}

// A run started without standard output never lends that number to the
// socket of the controller connection or to the trace file: it measures
// nothing (no connection), writes no trace and ends as a failed write to
// standard output does, in every flavour.
TEST_F(HostFault, ClosedStandardOutputEndsTheRunBeforeItConnects) {
  if (!WrapperWords().empty()) {
    GTEST_SKIP() << "a wrapper such as valgrind opens files of its own at "
                    "start, so the program does not start without standard "
                    "output";
  }
  const std::string address = "127.0.0.210";
  ASSERT_EQ(StartPeer(address, [](PeerConnection& connection,
                                  int) { connection.DrainUntilClosed(); }),
            "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address, ""));
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  struct Case {
    const char* program;
    const char* profile;
    int exit_code;
  } const cases[] = {
      {"velkaro", "Profiler.Prf", 1},
      {"velkaro-statistic", "Plc1.Prf", 1},
      {"velkaro-context", "Profiler.Prf", 1},
      {"velkaro-plugin", "Profiler.Prf", 3},
      {"velkaro-openmetrics", "Plc1.Prf", 1},
      {"velkaro-json", "Profiler.Prf", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string program = std::string(c.program) == "velkaro"
                                    ? VelkaroPath()
                                    : AliasPath(c.program);
    ChildOptions options;
    options.closed_streams = {1};

    const ChildResult result =
        Run(program, {c.profile, "Id=x00.x11,Idx=1"}, options);

    EXPECT_EQ(result.exit_code, c.exit_code) << DescribeEnd(result);
    EXPECT_EQ(result.err,
              "velkaro: input/output error: cannot write to standard output: "
              "Bad file descriptor\n");
    EXPECT_LT(result.seconds, 0.9 * TimeScale()) << "no closing pause";
    EXPECT_FALSE(dir_.Exists("Profiler.Trc"));
  }
  EXPECT_EQ(peer_.connections(), 0) << "the controller was contacted";
}

// Without standard input and standard error a run goes as usual, and its
// trace file holds nothing but trace lines.
TEST_F(HostFault, ClosedInputAndErrorChangeNothing) {
  const std::string address = "127.0.0.211";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  ChildOptions options;
  options.closed_streams = {0, 2};

  const ChildResult result = Run(AliasPath("velkaro-plugin"),
                                 {"Profiler.Prf", "Id=x00.x11,Idx=1"}, options);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_TRUE(result.out.starts_with("S7 OK - ")) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("S7 OK"), std::string::npos) << trace;
  EXPECT_TRUE(trace.ends_with("SPS Ending Connection...\r\n")) << trace;
}

// A profile that is a directory or a FIFO is no profile: Error 1006, exit
// code 0, one line on standard error that says so, and no attempt to read
// it (a FIFO would block a reader).
TEST_F(HostFault, ProfileThatIsNoRegularFileIsMissing) {
  ASSERT_EQ(mkdir(Path("Dir.Prf").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("Fifo.Prf").c_str(), 0644), 0);
  for (const char* name : {"Dir.Prf", "Fifo.Prf"}) {
    SCOPED_TRACE(name);
    const ChildResult result = RunVelkaro({name, "Id=x00.x11,Idx=1"});

    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
    EXPECT_EQ(result.err,
              "velkaro: there is no such file in the working directory, see "
              "velkaro --check " +
                  std::string(name) + "\n");
    EXPECT_EQ(result.out, FatalDocument("Error 1006: Profile " + Path(name) +
                                        " missing..."));
  }
}

struct UnreadableCase {
  const char* name;
  const char* target;  // what the profile is a link to
  const char* message;
};

// A profile that exists as a regular file but cannot be opened or read
// ends the run with exit code 1 before any output. As root every file mode
// can be read, so the cases use files of /proc that fail for root too.
TEST_F(HostFault, UnreadableProfileEndsWithExitCode1BeforeOutput) {
  const UnreadableCase cases[] = {
      // Offset 0 of the process's own memory is not mapped: read fails.
      {"Mem.Prf", "/proc/self/mem", "cannot read profile "},
      // A write-only setting: opening it for reading fails.
      {"Drop.Prf", "/proc/sys/vm/drop_caches", "cannot open profile "},
  };
  for (const UnreadableCase& unreadable : cases) {
    SCOPED_TRACE(unreadable.target);
    ASSERT_EQ(symlink(unreadable.target, Path(unreadable.name).c_str()), 0);

    const ChildResult result =
        RunVelkaro({unreadable.name, "Id=x00.x11,Idx=1"});

    EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(OneErrorLine(
        result.err, std::string("velkaro: input/output error: ") +
                        unreadable.message + Path(unreadable.name) + ": "));
  }
}

// A profile is a small text, read up to 1 MiB: a description line of
// nearly 1 MiB among ordinary lines is read, the lines after it still count,
// and the closing text holds the first 99 characters of the description.
// A profile of 50 MB, or a sparse one of 16 GiB (which would take minutes
// to read, past any time limit), ends the run with exit code 1 at once,
// before any output. The peak resident set of a child counts the copy of
// this test process that it was between fork and exec, so the run with a
// small profile gives the floor; a reader that kept the lines would need
// more.
TEST_F(HostFault, HugeProfileIsRefusedAtOneMebibyte) {
  const std::string address = "127.0.0.154";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address, ""));
  const std::string block = "Line 7 press 0123456789 ";  // 24 bytes
  const auto write_profile = [&](const std::string& name, std::size_t blocks) {
    std::ofstream huge(Path(name), std::ios::binary);
    huge << "IP-Addr....: " << address << "\r\nSPS-Limit..: 1\r\nDescription: ";
    for (std::size_t i = 0; i < blocks; ++i) huge << block;
    huge << "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7 - 300\r\n"
            "* S0.17: Module identification\r\n";
    return static_cast<bool>(huge.flush());
  };
  ASSERT_TRUE(write_profile("Long.Prf", 1000 * 1000 / 24));
  ASSERT_TRUE(write_profile("Huge.Prf", 50 * 1000 * 1000 / 24));
  ASSERT_TRUE(write_profile("Sparse.Prf", 0));
  ASSERT_EQ(truncate(Path("Sparse.Prf").c_str(), 16LL << 30), 0);
  std::string description;
  while (description.size() < 99) description += block;
  description.resize(99);
  while (description.back() == ' ') description.pop_back();

  const ChildResult small =
      RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e", "(profiler)"});
  const ChildResult long_line = RunVelkaro({"Long.Prf", "Id=x00.x11,Idx=1"});
  EXPECT_EQ(small.exit_code, 0) << DescribeEnd(small);
  EXPECT_EQ(long_line.exit_code, 0) << DescribeEnd(long_line);
  EXPECT_EQ(long_line.err, "");
  std::string expected = PrtgSzl0011();
  expected.replace(expected.find("Press line 3"), 12, description);
  EXPECT_EQ(long_line.out, expected);

  for (const char* name : {"Huge.Prf", "Sparse.Prf"}) {
    SCOPED_TRACE(name);
    const ChildResult huge = RunVelkaro({name, "Id=x00.x11,Idx=1"});

    std::cout << "peak resident set: " << small.max_rss_kib
              << " KiB with a small profile, " << huge.max_rss_kib
              << " KiB with " << name << "; " << huge.seconds << " s\n";
    EXPECT_EQ(huge.exit_code, 1) << DescribeEnd(huge);
    EXPECT_EQ(huge.out, "");
    EXPECT_EQ(huge.err, "velkaro: input/output error: cannot read profile " +
                            Path(name) +
                            ": larger than 1 MiB: File too large\n");
    EXPECT_LT(huge.seconds, 5.0 * TimeScale());
#if defined(VELKARO_E2E_ADDRESS_SANITIZER)
    std::cout << "no memory bound under AddressSanitizer (its shadow memory "
                 "dominates the resident set)\n";
#else
    if (TimeScale() == 1) {
      EXPECT_LT(huge.max_rss_kib, 16 * 1024);
      EXPECT_LT(huge.max_rss_kib, small.max_rss_kib + 2 * 1024)
          << "the profile was kept in memory";
    }
#endif
  }
}

struct ProfileBytesCase {
  const char* name;
  const char* address;
  std::string bytes;
  int exit_code;
  std::string out;
  const char* err;  // start of the one line, or "" for none
};

void PrintTo(const ProfileBytesCase& profile, std::ostream* out) {
  *out << profile.name;
}

class ProfileBytes : public HostFault,
                     public ::testing::WithParamInterface<ProfileBytesCase> {};

std::string RandomBytes(std::size_t count) {
  std::mt19937 generator(20240517);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Profiles of random bytes, NUL and Ctrl-Z (byte 26, which ends a profile):
// no crash; a document and exit code 0, or a conversion error and exit
// code 1 before any output.
TEST_P(ProfileBytes, RunEndsWithDocumentOrExitCode1) {
  const ProfileBytesCase& profile = GetParam();
  ASSERT_EQ(StartSim(profile.address), "");
  dir_.WriteFile("Odd.Prf", profile.bytes);

  const ChildResult result = RunVelkaro({"Odd.Prf", "Id=x00.x11,Idx=1"});

  EXPECT_EQ(result.exit_code, profile.exit_code) << DescribeEnd(result);
  EXPECT_EQ(result.out, profile.out);
  if (*profile.err == '\0') {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_TRUE(OneErrorLine(result.err, profile.err));
  }
}

const std::string kRackSlot = "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n";
const std::string kInvalid = FatalDocument(
    "Error 1007: Profile Parameters "
    "invalid...");
// How standard error begins beside it.
const char kNoAddress[] = "velkaro: IP-Addr....: is missing";

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileBytes,
    ::testing::Values(
        ProfileBytesCase{"MegabyteOfRandomBytes", "127.0.0.155",
                         RandomBytes(1 << 20), 0, kInvalid, kNoAddress},
        // Everything after Ctrl-Z is ignored, even a complete profile.
        ProfileBytesCase{"RandomBytesThenCtrlZ", "127.0.0.156",
                         RandomBytes(4096) +
                             "\x1A\r\nIP-Addr....: 127.0.0.156"
                             "\r\n" +
                             kRackSlot,
                         0, kInvalid, kNoAddress},
        // NUL bytes are bytes like any other: in a line before the keys,
        // and inside the value of a description, which the prtg document
        // shows with a blank for the NUL that XML cannot carry.
        ProfileBytesCase{"NulBytesInLines", "127.0.0.157",
                         "\0\0\0\r\nIP-Addr....: 127.0.0.157\r\n"s + kRackSlot +
                             "Description: A\0B\r\n* S0.17: Id\0ent\r\n"s,
                         0,
                         [] {
                           std::string out = PrtgSzl0011();
                           out.replace(out.find("Press line 3"), 12, "A B");
                           out.replace(out.find("Module identification"), 21,
                                       "Id ent");
                           return out;
                         }(),
                         ""},
        // A NUL after the rack number makes it no number.
        ProfileBytesCase{"NulAfterRackNumber", "127.0.0.158",
                         "IP-Addr....: 127.0.0.158\r\n"
                         "SPS-Rack...: 0\0\r\nSPS-Slot...: 2\r\n"s,
                         1, "", "velkaro: conversion error: "}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct ArgumentsCase {
  const char* name;
  const char* address;
  std::vector<std::string> arguments;
  int exit_code;
  std::string out;
  const char* err;  // start of the one line, or "" for none
};

void PrintTo(const ArgumentsCase& arguments, std::ostream* out) {
  *out << arguments.name;
}

class OddArguments : public HostFault,
                     public ::testing::WithParamInterface<ArgumentsCase> {};

// Arguments with control characters, quotes and 10,000 characters: no
// crash, a well-formed document or a conversion error.
TEST_P(OddArguments, RunEndsWithDocumentOrExitCode1) {
  const ArgumentsCase& odd = GetParam();
  ASSERT_EQ(StartSim(odd.address), "");
  dir_.WriteFile("Profiler.Prf", S7ProfileText(odd.address, "Plc1.Prf"));

  const ChildResult result = RunVelkaro(odd.arguments);

  EXPECT_EQ(result.exit_code, odd.exit_code) << DescribeEnd(result);
  std::string expected = odd.out;
  if (const auto at = expected.find("<dir>"); at != std::string::npos) {
    expected.replace(at, 5, dir_.path());
  }
  EXPECT_EQ(result.out, expected);
  if (*odd.err == '\0') {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_TRUE(OneErrorLine(result.err, odd.err));
  }
}

const std::string kLong(10000, 'x');
// How standard error begins beside a missing profile's document.
const char kNoSuchFile[] =
    "velkaro: there is no such file in the working directory, see velkaro "
    "--check ";

INSTANTIATE_TEST_SUITE_P(
    Arguments, OddArguments,
    ::testing::Values(
        ArgumentsCase{
            "ControlCharactersInComment",
            "127.0.0.160",
            {"Profiler.Prf", "Id=x00.x11,Idx=1", "#\x01\x07\x1B[31m\x7F\xFF"},
            0,
            PrtgSzl0011(),
            ""},
        // Control characters separate words like blanks do.
        ArgumentsCase{"ControlCharactersEndTheRequestWord",
                      "127.0.0.161",
                      {"Profiler.Prf", "Id=x00.x11,Idx=1\x01\x02", "#e2e"},
                      0,
                      PrtgSzl0011(),
                      ""},
        ArgumentsCase{"EmptyAndBlankArguments",
                      "127.0.0.162",
                      {"Profiler.Prf", "", "   ", "\t", "Id=x00.x11,Idx=1"},
                      0,
                      PrtgSzl0011(),
                      ""},
        ArgumentsCase{"LongThirdArgument",
                      "127.0.0.163",
                      {"Profiler.Prf", "Id=x00.x11,Idx=1", kLong},
                      0,
                      PrtgSzl0011(),
                      ""},
        ArgumentsCase{
            "LongSixthArgument",
            "127.0.0.164",
            {"Profiler.Prf", "Id=x00.x11,Idx=1", "3", "4", "5", kLong},
            0,
            PrtgSzl0011(),
            ""},
        ArgumentsCase{"LongIndex",
                      "127.0.0.165",
                      {"Profiler.Prf", "Id=x00.x11,Idx=" + kLong},
                      1,
                      kDocumentStart,
                      "velkaro: conversion error: "},
        ArgumentsCase{"LongSzlId",
                      "127.0.0.166",
                      {"Profiler.Prf", "Id=x00." + kLong},
                      1,
                      "",
                      "velkaro: conversion error: "},
        ArgumentsCase{
            "LongProfileName",
            "127.0.0.167",
            {kLong, "Id=x00.x11,Idx=1"},
            0,
            FatalDocument("Error 1006: Profile <dir>/" + kLong + " missing..."),
            kNoSuchFile},
        ArgumentsCase{"QuotedProfileName",
                      "127.0.0.168",
                      {"\"Profiler.Prf\"", "Id=x00.x11,Idx=1"},
                      0,
                      FatalDocument("Error 1006: Profile <dir>/\"Profiler.Prf\""
                                    " missing..."),
                      kNoSuchFile},
        ArgumentsCase{"QuotedIndex",
                      "127.0.0.169",
                      {"Profiler.Prf", "Id=x00.x11,Idx=\"1\""},
                      1,
                      kDocumentStart,
                      "velkaro: conversion error: "}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
