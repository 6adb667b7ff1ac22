#include "e2e/e2e_case.h"

#include <iostream>
#include <utility>

namespace velkaro_e2e {
namespace {

// A wrapped velkaro program that ended with exit code 1 and wrote nothing
// on either stream: the wrapper failed before the program started.
bool WrapperFailedToStart(const std::vector<std::string>& argv,
                          const ChildResult& result) {
  return !WrapperWords().empty() && IsVelkaroProgram(argv[0]) &&
         result.exit_code == 1 && result.out.empty() && result.err.empty() &&
         !result.timed_out;
}

}  // namespace

void E2eCase::TearDown() {
  peer_.Stop();
  if (sim_.running()) {
    const ChildResult stopped = sim_.Stop();
    EXPECT_EQ(stopped.exit_code, 0)
        << "velkaro-sim " << DescribeEnd(stopped) << "\n"
        << stopped.err;
    EXPECT_EQ(stopped.err, "");
  }
  if (HasFailure()) {
    dir_.Keep();
    std::string kept = dir_.path();
    for (const auto& dir : more_dirs_) {
      dir->Keep();
      kept += " and " + dir->path();
    }
    std::cout << "files of this case kept in " << kept << "\n";
  }
}

std::string E2eCase::StartSim(const std::string& address,
                              const std::vector<std::string>& extra_arguments) {
  if (std::string problem = Port102Problem(address); !problem.empty()) {
    return problem;
  }
  return sim_.Start(address, extra_arguments);
}

std::string E2eCase::StartPeer(const std::string& address, PeerScript script) {
  if (std::string problem = Port102Problem(address); !problem.empty()) {
    return problem;
  }
  return peer_.Start(address, std::move(script));
}

std::string E2eCase::StartS7Peer(const std::string& address, S7Script script) {
  const Answerer szl =
      script.szl ? script.szl : [](const std::string& request) {
        return PeerReply{SzlAnswer(request, kSzlRecords)};
      };
  script.szl = [this, szl](const std::string& request) {
    ++szl_requests_;
    return szl(request);
  };
  return StartPeer(
      address, [script = std::move(script)](PeerConnection& connection, int) {
        ServeS7(connection, script);
      });
}

ChildResult E2eCase::Run(const std::string& program,
                         const std::vector<std::string>& arguments,
                         ChildOptions options, Milliseconds timeout) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.working_directory = dir_.path();
  run_started_ = std::time(nullptr);
  ChildResult result = RunChild(argv, options, timeout);
  if (WrapperFailedToStart(argv, result)) {
    // velkaro itself never ends with exit code 1 in silence: every such
    // end says why on standard error. Under wine, a start that failed
    // inside the wrapper, before the program ran, once cost a whole CI
    // run; it is retried once and said so.
    std::cout << "e2e: the wrapper ended at once with exit code 1 and no "
                 "output; running the program once more\n";
    run_started_ = std::time(nullptr);
    result = RunChild(argv, options, timeout);
  }
  run_ended_ = std::time(nullptr);
  return result;
}

ChildResult E2eCase::RunVelkaro(const std::vector<std::string>& arguments,
                                ChildOptions options, Milliseconds timeout) {
  return Run(VelkaroPath(), arguments, std::move(options), timeout);
}

std::string E2eCase::Path(const std::string& name) const {
  return dir_.path() + "/" + name;
}

std::string E2eCase::Trace() const {
  return MaskTimeStamps(dir_.ReadFile("Profiler.Trc"));
}

ScratchDirectory& E2eCase::NewDirectory() {
  more_dirs_.push_back(std::make_unique<ScratchDirectory>());
  return *more_dirs_.back();
}

}  // namespace velkaro_e2e
