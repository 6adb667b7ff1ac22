// The whole-run fixture: RunMeasurement over the scripted client API with a
// fresh fake run (profiles and document in memory, a fixed clock, recorded
// pauses, a trace stream the test can read back) and what the cases of the
// run expect of it.
#ifndef VELKARO_TESTS_RUN_RUN_TEST_H_
#define VELKARO_TESTS_RUN_RUN_TEST_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "support/expected_documents.h"
#include "support/fake_run.h"
#include "support/lines.h"

namespace velkaro {

// Trace messages as the fixed clock stamps them.
inline Lines Stamped(const Lines& messages) {
  Lines lines;
  for (const std::string& message : messages) {
    lines.push_back("14:05:09 " + message);
  }
  return lines;
}

// SZL header: record length 28, record count 5; 17 bytes delivered.
inline const std::vector<std::uint8_t> kSzlBytes = {
    0x1C, 0x00, 0x05, 0x00, 0x41, 0x42, 0x20, 0x2D, 0x24,
    0x5F, 0x7E, 0x40, 0xFF, 0x30, 0x39, 0x7A, 0x41};
inline const char kDumpLine1[] =
    "DMP 1C 00 05 00 41 42 20 2D 24 5F 7E 40 FF 30 39 7A   ....AB -$_...09z";
inline const char kDumpLine2[] =
    "DMP 41 "
    ".. .. .. .. .. .. .. .. .. .. .. .. .. "  // 13 fillers
    "  A";

inline const Lines kS7Profile = {
    "Press line 3, cabinet 2",
    "IP-Addr....: 127.0.0.1",
    "SPS-Rack...: 0",
    "SPS-Slot...: 2",
    "SPS-Type...: S7 - 300",
    "SPS-ConTyp.: PG",
    "SPS-Profile: Plc1.Prf",
    "Description: Press line 3",
    "* S0.17: Module identification",
    "* S1.49: Other list",
};

inline const std::string kPrtgSuccess = PrtgReadDocument(
    5, 28, 17, "(SPS) Press line 3: SZL-Record Idx=1 / Module identification");

// The trace of a profiler run over kS7Profile that reads SZL 0x0011 index 1.
inline const Lines kProfilerTrace = Stamped({
    kVersionTraceLine,
    "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1",
    "ZDV IP=127.0.0.1,SPS=S7-300",
    "SPS Starting Connection...",
    "SPS Connection-Type: PG",
    "SPS Unit Connection: OK",
    "SPS Connected: 127.0.0.1 Rack=0, Slot=2",
    "PDU Requested = 480",
    "PDU Negotiated = 240",
    "PDU Date/Time: 18.01.22 10:20",
    "SZL Params: Id=17, Idx=1, Scn=0",
    "SPS Read SZL - Id=17, Idx=1: OK",
    kDumpLine1,
    kDumpLine2,
    "SPS Ending Connection...",
});

inline const Lines kS7CallsOfGoodRun = {
    "Cli_Create",       "Cli_SetParam",       "Cli_SetConnectionType",
    "Cli_ConnectTo",    "Cli_GetConnected",   "Cli_GetPduLength",
    "Cli_GetPduLength", "Cli_GetPlcDateTime", "Cli_ReadSZL",
    "Cli_Disconnect",   "Cli_Destroy"};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Script script;
    script.szl_answers = {fake::SzlAnswer{0, kSzlBytes, -1}};
    script.clock_record.tm_sec = 30;
    script.clock_record.tm_min = 20;
    script.clock_record.tm_hour = 10;
    script.clock_record.tm_mday = 18;
    script.clock_record.tm_mon = 0;
    script.clock_record.tm_year = 122;
    NewRun(script);
  }

  // Replaces the run with a fresh one on `script`: nothing that an earlier
  // run of the case left (document, trace, pauses, profiles, calls) stays.
  FakeRun& NewRun(const fake::Script& script = fake::CurrentScript()) {
    run_ = std::make_unique<FakeRun>(script);
    return *run_;
  }

  void WriteProfile(const std::string& name, const Lines& lines) {
    run_->WriteProfile(InBase(name), lines);
  }

  int Run(const Lines& arguments,
          OutputFlavour flavour = OutputFlavour::kPrtg) {
    // However the run ends, normally, at a fault or through an exception, it
    // leaves no client behind.
    struct ClientsFreed {
      ~ClientsFreed() {
        EXPECT_EQ(fake::LiveClients(), 0) << "a client outlived the run";
      }
    } clients_freed;
    return run_->Run(arguments, base_, flavour);
  }

  // Makes the run write its trace to the real trace file.
  void UseRealTraceFile() {
    run_->create_trace_file = [](const std::string& path) {
      return CreateTraceFile(path);
    };
  }

  Lines TraceLines() const { return run_->TraceLines(); }

  std::string InBase(const std::string& name) const {
    return base_ + kPathSeparator + name;
  }

  // (SZL ID, index, size offered) of every Cli_ReadSZL, in order.
  static std::vector<std::vector<std::int64_t>> SzlReads() {
    std::vector<std::vector<std::int64_t>> reads;
    for (const fake::Call& call : fake::Calls()) {
      if (call.name == "Cli_ReadSZL") reads.push_back(call.numbers);
    }
    return reads;
  }

  // The base directory; a real one only where a case uses the real trace file.
  std::string base_ = "/srv/velkaro";
  std::unique_ptr<FakeRun> run_;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_RUN_RUN_TEST_H_
