// Whole runs that read: the profiler trace, the document of every flavour,
// a failed read, and scan mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "support/expected_documents.h"
#include "support/fake_run.h"
#include "support/lines.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const char kStatisticSuccess[] =
    "Message.No_within_Directory: No within Directory (#)\r\n"
    "Statistic.No_within_Directory: 5\r\n"
    "\r\n"
    "Message.Length_of_Header: Length of Header (Bytes)\r\n"
    "Statistic.Length_of_Header: 28\r\n"
    "\r\n"
    "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
    "Statistic.Size_of_Dump: 17\r\n"
    "\r\n"
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification\r\n"
    "\r\n";

const char kContextSuccess[] =
    "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
    "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
    "ConText.Size_of_Dump 17, <Size of Dump (Bytes)>\r\n"
    "# (SPS) Press line 3: SZL-Record Idx=1 / Module identification\r\n"
    "\r\n";

TEST_F(RunTest, ProfilerRunTracesEveryStageWithoutClosingPause) {
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "#comment"}), 0);

  EXPECT_EQ(run_->out.str(), kPrtgSuccess);
  EXPECT_THAT(TraceLines(), ElementsAreArray(kProfilerTrace));
  EXPECT_THAT(run_->trace_paths, ElementsAre(InBase("Profiler.Trc")));
  EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
  EXPECT_THAT(SzlReads(), ElementsAre(ElementsAre(17, 1, 4096)));
  EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
}

TEST_F(RunTest, ProfilerRunReplacesTheRealTraceFile) {
  const ScratchDirectory scratch;
  base_ = scratch.path();
  WriteProfile("Profiler.Prf", kS7Profile);
  scratch.WriteFile(
      "Profiler.Trc",
      "a much longer line from an earlier run that must not survive\r\n");
  UseRealTraceFile();

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "#comment"}), 0);

  EXPECT_THAT(SplitCrLf(scratch.ReadFile("Profiler.Trc")),
              ElementsAreArray(kProfilerTrace));
}

TEST_F(RunTest, SuccessfulReadInEveryFlavourWithClosingPause) {
  struct Case {
    OutputFlavour flavour;
    std::string document;
  };
  const Case cases[] = {{OutputFlavour::kPrtg, kPrtgSuccess},
                        {OutputFlavour::kStatistic, kStatisticSuccess},
                        {OutputFlavour::kContext, kContextSuccess}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    NewRun();
    WriteProfile("Plc1.Prf", kS7Profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1", "#comment"}, c.flavour), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_THAT(fake::CallNames(), ElementsAreArray(kS7CallsOfGoodRun));
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
    EXPECT_THAT(run_->trace_paths, IsEmpty());
  }
}

TEST_F(RunTest, FailedReadSuppressesTheClosingText) {
  struct Case {
    OutputFlavour flavour;
    int result;
    const char* document;
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg, 0x00D00000,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Read SZL - Id=17, Idx=1: SPS CPU : Item not available</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {OutputFlavour::kStatistic, -1,
       "# Error: Read SZL - Id=17, Idx=1: SPS Library Error (-1)\r\n"
       "\r\n"},
      {OutputFlavour::kContext, 0x00D00000,
       "# Error: Read SZL - Id=17, Idx=1: SPS CPU : Item not available\r\n"
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    fake::Script script = fake::CurrentScript();
    script.szl_answers = {fake::SzlAnswer{c.result, kSzlBytes, -1}};
    NewRun(script);
    WriteProfile("Plc1.Prf", kS7Profile);

    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, c.flavour), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    const Lines names = fake::CallNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Cli_Disconnect");
    EXPECT_EQ(names.back(), "Cli_Destroy");
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
  }
}

TEST_F(RunTest, ClosingTextIsXmlEscapedInPrtgOnly) {
  Lines profile = kS7Profile;
  profile[7] = "Description: R&D <3>";
  const struct {
    OutputFlavour flavour;
    const char* document;
  } cases[] = {
      {OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) R&amp;D &lt;3&gt;: SZL-Record Scn=-1 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {OutputFlavour::kStatistic,
       "# (SPS) R&D <3>: SZL-Record Scn=-1 / Module identification\r\n"
       "\r\n"},
      {OutputFlavour::kContext,
       "# (SPS) R&D <3>: SZL-Record Scn=-1 / Module identification\r\n"
       "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    NewRun();
    WriteProfile("Plc1.Prf", profile);
    EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Scn=-1"}, c.flavour), 0);
    EXPECT_EQ(run_->out.str(), c.document);
  }
}

// --- Scan mode
// -----------------------------------------------------------------

TEST_F(RunTest, ScanReadsEveryIndexAndOnlyTracesFailures) {
  fake::Script script = fake::CurrentScript();
  script.szl_answers = {fake::SzlAnswer{0, {0x01, 0x00, 0x02, 0x00}, -1},
                        fake::SzlAnswer{0x00D00000, {}, -1},
                        fake::SzlAnswer{0, {0x41, 0x00}, -1}};
  NewRun(script);
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Scn=2"}), 0);

  EXPECT_EQ(run_->out.str(),
            "\r\n"
            "<Prtg>\r\n"
            "\r\n"
            "<Text>(SPS) Press line 3: SZL-Record Scn=2 / Module "
            "identification</Text>\r\n"
            "\r\n"
            "</Prtg>\r\n"
            "\r\n");
  EXPECT_THAT(SzlReads(),
              ElementsAre(ElementsAre(17, 0, 4096), ElementsAre(17, 1, 4096),
                          ElementsAre(17, 2, 4096)));
  const Lines trace = TraceLines();
  ASSERT_GE(trace.size(), 10u);
  EXPECT_THAT(
      Lines(trace.begin() + 10, trace.end()),
      ElementsAreArray(Stamped({
          "SZL Params: Id=17, Idx=0, Scn=2",
          "SPS Read SZL - Id=17, Idx=0: OK",
          "DMP 01 00 02 00 .. .. .. .. .. .. .. .. .. ..   ....",
          "SPS Read SZL - Id=17, Idx=1 --> SPS CPU : Item not available",
          "SPS Read SZL - Id=17, Idx=2: OK",
          "DMP 41 00 .. .. .. .. .. .. .. .. .. .. .. ..   A.",
          "SPS Ending Connection...",
      })));
}

TEST_F(RunTest, ScanCountAndScanModeComeFromDifferentPlaces) {
  struct Case {
    const char* label;
    Lines arguments;
    std::vector<std::int64_t> indexes;
    std::string document;
  };
  const Case cases[] = {
      {"negative count reads nothing",
       {"Plc1.Prf", "Id=x00.x11,Scn=-1"},
       {},
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) Press line 3: SZL-Record Scn=-1 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {"Scn= in the third word only",
       {"Plc1.Prf", "Id=x00.x11,Idx=5", "Scn=7"},
       {0},
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "<Text>(SPS) Press line 3: SZL-Record Idx=5 / Module "
       "identification</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n"},
      {"Scn= as sixth argument is no scan",
       {"Plc1.Prf", "Id=x00.x11,Idx=1", "#", "a", "b", "Scn=3"},
       {1},
       kPrtgSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();
    WriteProfile("Plc1.Prf", kS7Profile);

    EXPECT_EQ(Run(c.arguments), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    std::vector<std::int64_t> indexes;
    for (const auto& read : SzlReads()) indexes.push_back(read[1]);
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_THAT(run_->sleeper.pauses, ElementsAre(1000));
  }
}

}  // namespace
}  // namespace velkaro
