// Whole discovery runs over the scripted client API: which way in it finds
// and in what order it tries them, what it reads and writes into the
// profile, how it ends when nothing answers, and that the profile it writes
// passes the check and measures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plc/health_set.h"
#include "run/discovery.h"
#include "run/run_test.h"
#include "support/recorded_health.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kInvalidPdu = 0x00030000;    // no connection confirm
constexpr int kNothingListens = 111;       // TCP: connection refused
constexpr int kSilent = 0x000A0000 | 110;  // ISO recv, TCP timed out
constexpr int kAccessDenied = 0x02300000;  // function refused

// Station list of `io_system` with stations 3 and 4, or with none.
fake::SzlAnswer Stations(int io_system, bool any = true) {
  szl_bytes::Bytes record(258, 0);
  szl_bytes::Put16(record, 0, static_cast<std::uint16_t>(io_system));
  record[2] = any ? 0x19 : 0x00;  // group bit, stations 3 and 4
  return {0, szl_bytes::Answer(258, 1, record), -1};
}

// A controller that answers the health set as far as the recorded answers
// of a CPU 315-2 PN/DP hold it (no connections, no work memory, the
// diagnostic buffer from its fallback), with stations on `io_systems`, M
// and DB1 readable, and every way in refused.
fake::Script Answering(const std::vector<int>& io_systems = {1, 100}) {
  using szl_bytes::Answer;
  fake::Script script;
  script.clock_record.tm_mday = 18;
  script.clock_record.tm_year = 122;
  script.szl_by_id = {
      {{0x0011, 0}, {0, Answer(28, 4, recorded::kModuleId), -1}},
      {{0x001C, 0}, {0, Answer(34, 10, recorded::kComponentId), -1}},
      {{0x0424, 0}, {0, Answer(20, 1, recorded::kMode), -1}},
      {{0x0074, 0}, {0, Answer(4, 7, recorded::kLeds), -1}},
      {{0x0222, 1}, {0, Answer(28, 1, recorded::kScanCycle), -1}},
      {{0x0222, 0x0050}, {0, Answer(28, 1, recorded::kWatchdog), -1}},
      {{0x0132, 4}, {0, Answer(40, 1, recorded::kProtection), -1}},
      {{0x00A0, 0}, {0, Answer(20, 10, recorded::kDiagnostics), -1}},
  };
  for (const int system : io_systems) {
    script.szl_by_id[{0x0094, system}] = Stations(system);
    script.szl_by_id[{0x0294, system}] = Stations(system);
    script.szl_by_id[{0x0694, system}] = Stations(system, false);
  }
  script.memory[{0x83, 0}] = {0x12};
  script.memory[{0x84, 1}] = {0x34};
  script.connect_to = [](int, int, int) { return kInvalidPdu; };
  script.connect = [](int, int) { return kInvalidPdu; };
  return script;
}

class DiscoverTest : public RunTest {
 protected:
  int Discover(const fake::Script& script, const Lines& options = {},
               OutputFlavour flavour = OutputFlavour::kPrtg) {
    NewRun(script);
    Lines arguments = {"--discover", "127.0.0.1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Run(arguments, flavour);
  }

  // The ways tried, in order: "PG 0/2", "TSAP 0100/0200".
  static Lines Tries() {
    Lines tries;
    std::string type = "PG";
    for (const fake::Call& call : fake::Calls()) {
      if (call.name == "Cli_SetConnectionType") {
        type = call.numbers[0] == 1 ? "PG" : call.numbers[0] == 2 ? "OP" : "S7";
      } else if (call.name == "Cli_ConnectTo") {
        tries.push_back(type + " " + std::to_string(call.numbers[0]) + "/" +
                        std::to_string(call.numbers[1]));
      } else if (call.name == "Cli_SetConnectionParams") {
        char text[32];
        std::snprintf(text, sizeof text, "TSAP %04X/%04X",
                      static_cast<unsigned>(call.numbers[0]),
                      static_cast<unsigned>(call.numbers[1]));
        tries.push_back(text);
      }
    }
    return tries;
  }

  std::string Profile() const { return run_->out.str(); }
  std::string Account() const { return run_->err.str(); }
};

const Lines kCommonPg = {"PG 0/2", "PG 0/1", "PG 0/0", "PG 0/3", "PG 0/4"};
const Lines kLogoPairs = {"TSAP 0100/0200", "TSAP 0200/0100"};

Lines Joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Which way in a controller takes decides the profile's keys, and the ways
// before it are tried in the order that finds common controllers first.
TEST_F(DiscoverTest, FindsTheWayInAControllerTakes) {
  struct Case {
    const char* what;
    std::function<int(int, int, int)> connect_to;
    std::function<int(int, int)> connect;
    Lines options;
    Lines tries;
    Lines keys;  // lines the profile must hold
  };
  const auto only = [](int type, int slot) {
    return [type, slot](int t, int r, int s) {
      return t == type && r == 0 && s == slot ? 0 : kInvalidPdu;
    };
  };
  const auto refuse_all = [](int, int, int) { return kInvalidPdu; };
  const Case cases[] = {
      {"S7-300 in slot 2",
       only(1, 2),
       nullptr,
       {},
       {"PG 0/2"},
       {"SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-ConTyp.: PG",
        "SPS-Type...: S7-300"}},
      {"S7-1200 in slot 1",
       only(1, 1),
       nullptr,
       {},
       {"PG 0/2", "PG 0/1"},
       {"SPS-Slot...: 1", "SPS-ConTyp.: PG"}},
      {"S7-400 in slot 4",
       only(1, 4),
       nullptr,
       {},
       kCommonPg,
       {"SPS-Slot...: 4"}},
      {"PG refused, OP in slot 3",
       only(2, 3),
       nullptr,
       {},
       Joined({kCommonPg,
               kLogoPairs,
               {"S7 0/1", "OP 0/2", "OP 0/1", "OP 0/0", "OP 0/3"}}),
       {"SPS-Slot...: 3", "SPS-ConTyp.: OP"}},
      {"S7-200 SMART, which gives no identity",
       only(3, 1),
       nullptr,
       {},
       Joined({kCommonPg, kLogoPairs, {"S7 0/1"}}),
       {"SPS-Slot...: 1", "SPS-ConTyp.: S7 Basic",
        "SPS-Type...: S7-200 SMART"}},
      {"LOGO!",
       refuse_all,
       [](int local, int remote) {
         return local == 0x0100 && remote == 0x0200 ? 0 : kInvalidPdu;
       },
       {},
       Joined({kCommonPg, {"TSAP 0100/0200"}}),
       {"SPS-Type...: LOGO!", "SPS-Local..: 01.00", "SPS-Remote.: 02.00",
        "* V1: I1 BOOL Input I1", "* V16: Q4 BOOL Output Q4"}},
      {"LOGO! the other way round",
       refuse_all,
       [](int local, int remote) {
         return local == 0x0200 && remote == 0x0100 ? 0 : kInvalidPdu;
       },
       {},
       Joined({kCommonPg, kLogoPairs}),
       {"SPS-Local..: 02.00", "SPS-Remote.: 01.00"}},
      {"slot 9 with --all-slots",
       only(1, 9),
       nullptr,
       {"--all-slots"},
       Joined({kCommonPg, {"PG 0/5", "PG 0/6", "PG 0/7", "PG 0/8", "PG 0/9"}}),
       {"SPS-Slot...: 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Script script = Answering();
    script.connect_to = c.connect_to;
    if (c.connect) script.connect = c.connect;
    // A LOGO! and an S7-200 SMART offer no SZL.
    if (std::string(c.what).starts_with("LOGO") ||
        std::string(c.what).starts_with("S7-200")) {
      script.szl_by_id.clear();
      script.szl_answers = {{kItemNotAvailable, {}, 0}};
    }
    EXPECT_EQ(Discover(script, c.options), kDiscoveryFound) << Account();
    EXPECT_EQ(Tries(), c.tries);
    Lines profile;
    std::size_t start = 0;
    for (std::size_t end;
         (end = Profile().find('\n', start)) != std::string::npos;
         start = end + 1) {
      profile.push_back(Profile().substr(start, end - start));
    }
    for (const std::string& key : c.keys) {
      EXPECT_THAT(profile, ::testing::Contains(key)) << Profile();
    }
    EXPECT_THAT(Account(), HasSubstr("velkaro: profile written"));
  }
}

// Without --all-slots the slots after 4 are never tried, and a controller
// there is not found.
TEST_F(DiscoverTest, TriesTheOtherSlotsOnlyWhenAsked) {
  fake::Script script = Answering();
  script.connect_to = [](int t, int, int s) {
    return t == 1 && s == 9 ? 0 : kInvalidPdu;
  };
  EXPECT_EQ(Discover(script), kDiscoveryNothing);
  EXPECT_EQ(Tries().size(), 5u + 2u + 1u + 5u + 4u);
  EXPECT_EQ(Profile(), "");
}

// When nothing connects, the run ends with exit code 1 and the reason, and
// an address that does not answer at all is not asked again.
TEST_F(DiscoverTest, SaysWhyNothingAnswered) {
  struct Case {
    int code;
    std::size_t tries;
    const char* reason;
  };
  const Case cases[] = {
      {kInvalidPdu, 17, "nothing answered at 127.0.0.1: refused: every way in"},
      {kNothingListens, 1, "nothing answered at 127.0.0.1: no S7 on port 102"},
      {kSilent, 1, "nothing answered at 127.0.0.1: silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fake::Script script = Answering();
    script.connect_to = [&c](int, int, int) { return c.code; };
    script.connect = [&c](int, int) { return c.code; };
    EXPECT_EQ(Discover(script), kDiscoveryNothing);
    EXPECT_EQ(Tries().size(), c.tries);
    EXPECT_THAT(Account(), HasSubstr(c.reason));
    EXPECT_EQ(Profile(), "");
  }
}

// Every try is bounded and the whole discovery ends at its limit.
TEST_F(DiscoverTest, EndsAtItsLimit) {
  fake::Script script = Answering();
  script.call_ms["Cli_ConnectTo"] = 1500;
  EXPECT_EQ(Discover(script, {"--limit", "5"}), kDiscoveryNothing);
  EXPECT_EQ(Tries().size(), 4u);
  EXPECT_LE(fake::ElapsedMs(), 5000 + 1500);
  EXPECT_THAT(Account(), HasSubstr("the time limit of 5 s ended the tries"));
  std::vector<std::int64_t> limits;
  for (const fake::Call& call : fake::Calls()) {
    if (call.name == "Cli_SetParam") limits.push_back(call.numbers[1]);
  }
  // The fourth try starts 4.5 s in: it has the half second left.
  EXPECT_EQ(limits, (std::vector<std::int64_t>{2000, 2000, 2000, 500}));
}

// What the controller offers and refuses is said in the profile's comments
// and sets its keys.
TEST_F(DiscoverTest, NamesWhatTheControllerOffers) {
  fake::Script script = Answering({2});
  script.connect_to = [](int t, int, int s) {
    return t == 1 && s == 2 ? 0 : kInvalidPdu;
  };
  script.szl_by_id.erase({0x0074, 0});
  script.item_results[{0x83, 0}] = kAccessDenied;
  script.item_results[{0x84, 1}] = kAccessDenied;
  EXPECT_EQ(Discover(script), kDiscoveryFound);
  const std::string profile = Profile();
  EXPECT_THAT(profile, HasSubstr("order number 6ES7 315-2EH14-0AB0"));
  EXPECT_THAT(profile, HasSubstr("firmware V3.2."));
  EXPECT_THAT(profile, HasSubstr("mode RUN"));
  EXPECT_THAT(profile, HasSubstr("# PUT/GET: off or blocked"));
  EXPECT_THAT(profile,
              HasSubstr("# Records of the health set not offered: LEDs, "
                        "connection capability,\n# connection status, work "
                        "memory.\n"));
  EXPECT_THAT(profile, HasSubstr("\nSPS-IOSys..: 2\n"));
  EXPECT_THAT(profile, HasSubstr("\nSPS-Status.: on\n"));
  EXPECT_THAT(profile, Not(HasSubstr("* V")));
  // The stations are probed on every possible IO system, once each.
  std::size_t probes = 0;
  for (const auto& read : SzlReads()) probes += read[0] == 0x0094 ? 1 : 0;
  EXPECT_EQ(probes, 48u + 1u);
}

// The profile that discovery writes passes the check without a warning and
// measures the health set as it stands, in every flavour.
TEST_F(DiscoverTest, ItsProfileChecksAndMeasures) {
  fake::Script script = Answering();
  script.connect_to = [](int t, int, int s) {
    return t == 1 && s == 1 ? 0 : kInvalidPdu;
  };
  for (const OutputFlavour flavour :
       {OutputFlavour::kPrtg, OutputFlavour::kPlugin}) {
    ASSERT_EQ(Discover(script, {}, flavour), kDiscoveryFound);
    const std::string profile = Profile();
    const std::string account = Account();
    NewRun(script);
    run_->files.Add(InBase("Plc1.Prf"), profile);
    EXPECT_EQ(Run({"--check", "Plc1.Prf"}, flavour), 0) << run_->out.str();
    EXPECT_THAT(run_->out.str(), Not(HasSubstr("warning")));
    NewRun(script);
    run_->files.Add(InBase("Plc1.Prf"), profile);
    EXPECT_EQ(Run({"Plc1.Prf", "Health"}, flavour), 0) << run_->out.str();
    EXPECT_THAT(run_->out.str(), HasSubstr("Health of"));
    EXPECT_THAT(run_->out.str(), Not(HasSubstr("<Error>")));
    EXPECT_THAT(run_->out.str(), Not(HasSubstr("unreadable")));
  }
}

// A command line that is no discovery's says why, with exit code 2 and no
// connection.
TEST_F(DiscoverTest, RefusesACommandLineThatIsNone) {
  const Lines cases[] = {
      {"--discover"},
      {"--discover", "plc.example"},
      {"--discover", "127.1"},
      {"--discover", "127.0.0.1", "--limit"},
      {"--discover", "127.0.0.1", "--limit", "0"},
      {"--discover", "127.0.0.1", "--limit", "601"},
      {"--discover", "127.0.0.1", "--slots"},
  };
  for (const Lines& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    NewRun(Answering());
    EXPECT_EQ(Run(arguments), kDiscoveryUsage);
    EXPECT_THAT(run_->err.str(), HasSubstr("velkaro: usage error: "));
    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), Not(::testing::Contains("Cli_ConnectTo")));
  }
}

}  // namespace
}  // namespace velkaro
