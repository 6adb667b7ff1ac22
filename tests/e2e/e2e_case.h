// The base fixture of the end-to-end cases: a scratch directory that is the
// base directory of the runs, the simulated controller or a raw peer when a
// case needs one, stopped again at its end, and the files of a case that
// failed kept for the reader.
//
// CTest starts every case through own_network, in a network namespace of its
// own: the whole of 127.0.0.0/8 on port 102 is the case's, whatever else runs
// at the same time, and a case that needs two servers gives them two
// addresses.
#ifndef VELKARO_TESTS_E2E_E2E_CASE_H_
#define VELKARO_TESTS_E2E_E2E_CASE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {

class E2eCase : public ::testing::Test {
 protected:
  // Stops the peer and the simulator; the simulator must end with exit code
  // 0 and nothing on standard error. When the case failed, its directories
  // are kept and named on standard output.
  void TearDown() override;

  // Starts velkaro-sim on `address`:102 with `extra_arguments` (see
  // Simulator::Start) once Port102Problem finds the address free. Empty on
  // success, otherwise why not: for ASSERT_EQ(StartSim(...), "").
  std::string StartSim(const std::string& address,
                       const std::vector<std::string>& extra_arguments = {});
  // The same for a raw peer that runs `script` for every connection.
  std::string StartPeer(const std::string& address, PeerScript script);
  // The same for a raw peer that serves every connection with `script`,
  // counting the SZL requests it gets in szl_requests_.
  std::string StartS7Peer(const std::string& address, S7Script script);

  // Runs `program` with `arguments` in the scratch directory to its end, and
  // notes when the run started and ended.
  ChildResult Run(const std::string& program,
                  const std::vector<std::string>& arguments,
                  ChildOptions options = {},
                  Milliseconds timeout = kRunTimeout);
  // Run of VelkaroPath().
  ChildResult RunVelkaro(const std::vector<std::string>& arguments,
                         ChildOptions options = {},
                         Milliseconds timeout = kRunTimeout);

  // The path of `name` in the scratch directory.
  std::string Path(const std::string& name) const;
  // Profiler.Trc of the scratch directory with its time stamps masked (see
  // MaskTimeStamps).
  std::string Trace() const;
  // A further scratch directory, kept with the first when the case fails.
  ScratchDirectory& NewDirectory();

  ScratchDirectory dir_;
  Simulator sim_;
  // Declared before the peer, whose thread counts, so that it outlives it.
  std::atomic<int> szl_requests_{0};
  RawPeer peer_;
  // The wall-clock seconds in which the last Run started and ended.
  std::time_t run_started_ = 0;
  std::time_t run_ended_ = 0;

 private:
  std::vector<std::unique_ptr<ScratchDirectory>> more_dirs_;
};

}  // namespace velkaro_e2e

#endif  // VELKARO_TESTS_E2E_E2E_CASE_H_
