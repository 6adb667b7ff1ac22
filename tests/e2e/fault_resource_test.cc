// Resources: a run leaves nothing behind but the trace of a profiler run, and
// 1,000 runs in a row against one simulated controller all give the same
// document without wearing out either side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"

namespace velkaro_e2e {
namespace {

// Every path below `directory`, relative to it.
std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(directory)) {
    names.insert(
        std::filesystem::relative(entry.path(), directory).generic_string());
  }
  return names;
}

std::string Describe(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text.empty() ? " (nothing)" : text;
}

using ResourceRun = E2eCase;

// A plain run leaves the base directory as it was; a profiler run adds the
// trace file and nothing else, also when it replaces an earlier trace.
TEST_F(ResourceRun, RunLeavesNoFileButTheTrace) {
  const std::string address = "127.0.0.140";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  const std::set<std::string> before = Listing(dir_.path());

  const ChildResult plain =
      RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"});
  ASSERT_EQ(plain.exit_code, 0) << DescribeEnd(plain) << "\n" << plain.err;
  EXPECT_EQ(Listing(dir_.path()), before)
      << "after a plain run:" << Describe(Listing(dir_.path()));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("profiler run " + std::to_string(run));
    const ChildResult profiler =
        RunVelkaro({"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"});
    ASSERT_EQ(profiler.exit_code, 0) << DescribeEnd(profiler);
    std::set<std::string> expected = before;
    expected.insert("Profiler.Trc");
    EXPECT_EQ(Listing(dir_.path()), expected)
        << "after a profiler run:" << Describe(Listing(dir_.path()));
  }
}

// 1,000 profiler runs (no closing pause) in a row against one simulator:
// every run gives the same document, and the simulator still serves a
// plain measurement afterwards. About 10 s in all. Where the start of each
// run is slow, fewer runs stand for the 1,000: 200 under AddressSanitizer
// (about 0.1 s per run), 20 behind a wrapper such as valgrind (about 1 s).
#if defined(VELKARO_E2E_ADDRESS_SANITIZER)
constexpr int kSoakRuns = 200;
#else
constexpr int kSoakRuns = 1000;
#endif

using Soak = E2eCase;

TEST_F(Soak, ThousandRunsInARowGiveTheSameDocument) {
  const std::string address = "127.0.0.141";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address));
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf"));
  const int runs = TimeScale() == 1 ? kSoakRuns : 20;

  const auto start = std::chrono::steady_clock::now();
  int differing = 0;
  for (int run = 1; run <= runs; ++run) {
    const ChildResult result =
        RunVelkaro({"Profiler.Prf", "Id=x00.x11,Idx=1", "#e2e"});
    if (result.exit_code != 0 || result.out != PrtgSzl0011() ||
        !result.err.empty()) {
      ++differing;
      ADD_FAILURE() << "run " << run << " " << DescribeEnd(result)
                    << "\nstdout:\n"
                    << result.out << "\nstderr:\n"
                    << result.err;
      if (differing == 5) break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::cout << runs << " runs in " << seconds << " s (" << 1000 * seconds / runs
            << " ms each)\n";
  EXPECT_EQ(differing, 0);

  const ChildResult after =
      RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1", "#e2e"});
  EXPECT_EQ(after.exit_code, 0) << DescribeEnd(after);
  EXPECT_EQ(after.out, PrtgSzl0011())
      << "the simulator no longer serves a measurement";
  const ChildResult stopped = sim_.Stop();
  EXPECT_EQ(stopped.exit_code, 0) << DescribeEnd(stopped);
  EXPECT_EQ(stopped.err, "");
}

}  // namespace
}  // namespace velkaro_e2e
