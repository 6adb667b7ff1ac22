// Whole runs through the connection and the controller clock: the retry,
// a clock fault, and the LOGO! that is connected by TSAPs without a clock.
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

const Lines kLogoProfile = {
    "IP-Addr....: 127.0.0.1",
    "SPS-Rack...: 0",
    "SPS-Slot...: 0",
    "SPS-Type...: LOGO!",
    "SPS-Local..: 01.00",
    "SPS-Remote.: 02.00",
    "SPS-Profile: Logo.Prf",
    "Description: Pump house",
    "* S0.17: Module identification",
};

TEST_F(RunTest, FailedConnectionRetriesOnceAndEndsTheDocument) {
  struct Case {
    const char* label;
    Lines arguments;
    OutputFlavour flavour;
    std::string document;
    std::vector<int> pauses;
  };
  const Case cases[] = {
      {"prtg",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000, 1000}},
      {"statistic",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kStatistic,
       "# Error: Unit Connection: SPS TCP : Connection timed out\r\n"
       "\r\n",
       {2000, 1000}},
      {"context",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kContext,
       "# Error: Unit Connection: SPS TCP : Connection timed out\r\n"
       "\r\n",
       {2000, 1000}},
      {"scan mode reports nothing",
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000, 1000}},
      {"profiler run has no closing pause",
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Unit Connection: SPS TCP : Connection timed out</Text>\r\n"
       "\r\n"
       "\r\n"
       "</Prtg>\r\n"
       "\r\n",
       {2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.connect_to_results = {0x000A0000};
    script.connected_flags = {0};
    script.error_text = "TCP : Connection timed out ";
    NewRun(script);
    WriteProfile(c.arguments[0], kS7Profile);

    EXPECT_EQ(Run(c.arguments, c.flavour), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_EQ(run_->sleeper.pauses, c.pauses);
    // Freed without Cli_Disconnect; no clock and no SZL read.
    EXPECT_THAT(
        fake::CallNames(),
        ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                    "Cli_ConnectTo", "Cli_GetConnected", "Cli_ConnectTo",
                    "Cli_ErrorText", "Cli_Destroy"));
  }
  EXPECT_THAT(TraceLines(),
              ElementsAreArray(Stamped({
                  kVersionTraceLine,
                  "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
                  "ZDV IP=127.0.0.1,SPS=S7-300",
                  "SPS Starting Connection...",
                  "SPS Connection-Type: PG",
                  "SPS Connection failed - Retry",
                  "SPS Unit Connection --> SPS TCP : Connection timed out",
                  "SPS Ending Connection...",
              })));
}

TEST_F(RunTest, ClockFaultEndsWithError1008AndNoDocumentEnd) {
  struct Case {
    const char* label;
    std::string profile_name;
    OutputFlavour flavour;
    std::string document;
  };
  const Case cases[] = {
      {"prtg", "Plc1.Prf", OutputFlavour::kPrtg,
       "\r\n"
       "<Prtg>\r\n"
       "<Error>1</Error>\r\n"
       "<Text>Error 1008: SPS Date/Time failed...</Text>\r\n"
       "\r\n"
       "</Prtg>\r\n"},
      {"statistic", "Plc1.Prf", OutputFlavour::kStatistic,
       "# Error: Error 1008: SPS Date/Time failed...\r\n"},
      {"profiler run", "Profiler.Prf", OutputFlavour::kContext,
       "# Error: Error 1008: SPS Date/Time failed...\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    script.date_time_throws = true;
    NewRun(script);
    WriteProfile(c.profile_name, kS7Profile);

    EXPECT_EQ(Run({c.profile_name, "Id=x00.x11,Idx=1"}, c.flavour), 0);

    EXPECT_EQ(run_->out.str(), c.document);
    EXPECT_THAT(
        fake::CallNames(),
        ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionType",
                    "Cli_ConnectTo", "Cli_GetConnected", "Cli_GetPduLength",
                    "Cli_GetPduLength", "Cli_GetPlcDateTime", "Cli_Disconnect",
                    "Cli_Destroy"));
    EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
  }
  EXPECT_THAT(TraceLines(), ElementsAreArray(Stamped({
                                kVersionTraceLine,
                                "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
                                "ZDV IP=127.0.0.1,SPS=S7-300",
                                "SPS Starting Connection...",
                                "SPS Connection-Type: PG",
                                "SPS Unit Connection: OK",
                                "SPS Connected: 127.0.0.1 Rack=0, Slot=2",
                                "PDU Requested = 480",
                                "PDU Negotiated = 240",
                                "SPS Error 1008: SPS Date/Time failed...",
                                "SPS Ending Connection...",
                            })));
}

TEST_F(RunTest, ClockResultCodeIsIgnoredAndShowsTheZeroDate) {
  fake::CurrentScript().date_time_result = 0x02000000;
  WriteProfile("Profiler.Prf", kS7Profile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(run_->out.str(), kPrtgSuccess);
  Lines expected = kProfilerTrace;
  expected[9] = "14:05:09 PDU Date/Time: 30.12.99 00:00";
  EXPECT_THAT(TraceLines(), ElementsAreArray(expected));
}

TEST_F(RunTest, OnlyTheExactTypeLogoSkipsTheClock) {
  struct Case {
    std::string type;
    bool clock_read;
  };
  const Case cases[] = {
      {"LOGO!", false}, {"LOGO", true}, {"logo!", true}, {"LOGO! ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type '" + c.type + "'");
    NewRun();
    Lines profile = kLogoProfile;
    profile[3] = "SPS-Type...: " + c.type;
    WriteProfile("Profiler.Prf", profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

    const Lines names = fake::CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cli_GetPlcDateTime"),
              c.clock_read ? 1 : 0);
    const Lines trace = TraceLines();
    EXPECT_EQ(std::count(trace.begin(), trace.end(),
                         "14:05:09 PDU Date/Time: 18.01.22 10:20"),
              c.clock_read ? 1 : 0);
  }
}

TEST_F(RunTest, LogoRunConnectsByTsapsWithoutClock) {
  WriteProfile("Profiler.Prf", kLogoProfile);

  EXPECT_EQ(Run({"Profiler.Prf", "Id=x00.x11,Idx=1"}), 0);

  EXPECT_EQ(run_->out.str(),
            PrtgReadDocument(
                5, 28, 17,
                "(SPS) Pump house: SZL-Record Idx=1 / Module identification"));
  EXPECT_THAT(
      fake::CallNames(),
      ElementsAre("Cli_Create", "Cli_SetParam", "Cli_SetConnectionParams",
                  "Cli_Connect", "Cli_GetPduLength", "Cli_GetPduLength",
                  "Cli_ReadSZL", "Cli_Disconnect", "Cli_Destroy"));
  EXPECT_EQ(fake::Calls()[2].numbers,
            (std::vector<std::int64_t>{0x0100, 0x0200}));
  EXPECT_THAT(TraceLines(),
              ElementsAreArray(Stamped({
                  kVersionTraceLine,
                  "ZDV Params: Logo.Prf Id=x00.x11,Idx=1",
                  "ZDV IP=127.0.0.1,SPS=LOGO!",
                  "SPS Starting Connection...",
                  "SPS Unit Connection: OK",
                  "SPS Connected: 127.0.0.1, LTsap=01.00, RTsap=02.00",
                  "PDU Requested = 480",
                  "PDU Negotiated = 240",
                  "SZL Params: Id=17, Idx=1, Scn=0",
                  "SPS Read SZL - Id=17, Idx=1: OK",
                  kDumpLine1,
                  kDumpLine2,
                  "SPS Ending Connection...",
              })));
  EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
}

}  // namespace
}  // namespace velkaro
