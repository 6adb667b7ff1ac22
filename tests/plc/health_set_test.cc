// The reads of the health set: their order, fallbacks and the station lists
// of each IO system.
#include "plc/health_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro {
namespace {

using ::testing::ElementsAre;

TEST(HealthSetTest, ReadsInOrderWithFallbacksAndStationsPerIoSystem) {
  const std::int32_t systems[] = {1, 100};
  const std::vector<HealthRead> reads = HealthReads(systems);
  std::vector<std::string> lines;
  for (const HealthRead& read : reads) {
    std::string line = std::to_string(read.szl_id) + "/" +
                       std::to_string(read.index) + " " + read.what;
    if (read.fallback) {
      line += " or " + std::to_string(read.fallback->first) + "/" +
              std::to_string(read.fallback->second);
    }
    lines.push_back(line);
  }
  EXPECT_THAT(
      lines,
      ElementsAre("17/0 module identification", "28/0 component identification",
                  "1060/0 operating mode", "116/0 LEDs or 25/0",
                  "546/1 scan cycle", "546/80 cycle watchdog",
                  "305/1 connection capability", "306/1 connection status",
                  "306/4 protection", "416/10 diagnostic buffer or 160/0",
                  "275/1 work memory", "148/1 stations of DP1",
                  "660/1 stations of DP1", "1684/1 stations of DP1",
                  "148/100 stations of PN100", "660/100 stations of PN100",
                  "1684/100 stations of PN100"));
  EXPECT_EQ(HealthReads({}).size(), 11u);
}

}  // namespace
}  // namespace velkaro
