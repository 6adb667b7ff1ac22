// Discovery against velkaro-sim as each controller family in the slot a
// family's CPU sits in: the profile found names the way in and the family,
// passes the check and measures. The simulator of a build that cannot act
// a family (no --family in its usage) skips these cases.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"

namespace velkaro_e2e {
namespace {

struct FamilyCase {
  const char* name;
  std::vector<std::string> sim_options;
  std::vector<std::string> discover_options;
  std::vector<std::string> keys;  // lines the profile holds
  std::string request;            // what the profile measures as it stands
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class FamilySim : public E2eCase {
 protected:
  void SetUp() override {
    const ChildResult help = Run(SimPath(), {"--help"});
    if (help.out.find("--family") == std::string::npos ||
        help.out.find("--slot") == std::string::npos) {
      GTEST_SKIP() << "this velkaro-sim has no --family and --slot";
    }
  }
};

class DiscoveryFamily : public FamilySim,
                        public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(DiscoveryFamily, FindsTheProfileThatMeasures) {
  const FamilyCase& c = GetParam();
  const std::string address = "127.0.5.120";
  ASSERT_EQ(StartSim(address, c.sim_options), "");
  std::vector<std::string> arguments = {"--discover", address};
  arguments.insert(arguments.end(), c.discover_options.begin(),
                   c.discover_options.end());
  const ChildResult found = RunVelkaro(arguments);
  ASSERT_EQ(found.exit_code, 0) << found.err;
  for (const std::string& key : c.keys) {
    EXPECT_NE(found.out.find("\n" + key + "\n"), std::string::npos)
        << key << " in\n"
        << found.out << found.err;
  }
  dir_.WriteFile("Plc1.Prf", found.out);
  const ChildResult check = RunVelkaro({"--check", "Plc1.Prf"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  const ChildResult measured = RunVelkaro({"Plc1.Prf", c.request});
  EXPECT_EQ(measured.exit_code, 0) << measured.out;
  EXPECT_EQ(measured.out.find("<Error>1</Error>"), std::string::npos)
      << measured.out;
}

const FamilyCase kFamilyCases[] = {
    {"S7_300",
     {"--family", "S7-300", "--rack", "0", "--slot", "2"},
     {},
     {"SPS-Slot...: 2", "SPS-Type...: S7-300", "SPS-ConTyp.: PG"},
     "Health"},
    {"S7_400_in_slot_3",
     {"--family", "S7-400", "--rack", "0", "--slot", "3"},
     {},
     {"SPS-Slot...: 3", "SPS-Type...: S7-400", "SPS-ConTyp.: PG"},
     "Health"},
    {"S7_400_in_slot_9_with_all_slots",
     {"--family", "S7-400", "--rack", "0", "--slot", "9"},
     {"--all-slots"},
     {"SPS-Slot...: 9", "SPS-Type...: S7-400"},
     "Health"},
    {"S7_1200",
     {"--family", "S7-1200", "--rack", "0", "--slot", "1"},
     {},
     {"SPS-Slot...: 1", "SPS-Type...: S7-1200", "SPS-ConTyp.: PG"},
     "Health"},
    {"S7_1500",
     {"--family", "S7-1500", "--rack", "0", "--slot", "1"},
     {},
     {"SPS-Slot...: 1", "SPS-Type...: S7-1500"},
     "Health"},
    {"S7_200_SMART",
     {"--family", "S7-200 SMART"},
     {},
     {"SPS-Slot...: 1", "SPS-Type...: S7-200 SMART"},
     "Health"},
    {"LOGO_8",
     {"--family", "LOGO! 8"},
     {},
     {"SPS-Type...: LOGO!", "SPS-Local..: 01.00", "SPS-Remote.: 02.00",
      "* V1: I1 BOOL Input I1"},
     "Val=*"},
};
INSTANTIATE_TEST_SUITE_P(Discovery, DiscoveryFamily,
                         ::testing::ValuesIn(kFamilyCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& row) {
                           return std::string(row.param.name);
                         });

// Without --all-slots a CPU in slot 9 is not found: the simulator refuses
// every way in that is tried.
TEST_F(FamilySim, ACpuInSlotNineIsNotFoundWithoutAllSlots) {
  const std::string address = "127.0.5.121";
  ASSERT_EQ(
      StartSim(address, {"--family", "S7-400", "--rack", "0", "--slot", "9"}),
      "");
  const ChildResult result = RunVelkaro({"--discover", address});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(
      result.err.find("velkaro: nothing answered at " + address + ": refused"),
      std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace velkaro_e2e
