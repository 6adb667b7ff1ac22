#include "plc/health_set.h"

#include "decode/health_records.h"

namespace velkaro {
namespace {

constexpr std::int32_t kModuleIdentification = 0x0011;
constexpr std::int32_t kComponentIdentification = 0x001C;

}  // namespace

std::vector<HealthRead> HealthReads(std::span<const std::int32_t> io_systems) {
  std::vector<HealthRead> reads = {
      {kModuleIdentification, 0, "module identification", std::nullopt},
      {kComponentIdentification, 0, "component identification", std::nullopt},
      {0x0424, 0, "operating mode", std::nullopt},
      {0x0074, 0, "LEDs", std::pair{0x0019, 0}},
      {0x0222, 1, "scan cycle", std::nullopt},
      {0x0222, 0x0050, "cycle watchdog", std::nullopt},
      {0x0131, 1, "connection capability", std::nullopt},
      {0x0132, 1, "connection status", std::nullopt},
      {0x0132, 4, "protection", std::nullopt},
      {0x01A0, 10, "diagnostic buffer", std::pair{0x00A0, 0}},
      {0x0113, 1, "work memory", std::nullopt},
  };
  // The three lists of one IO system share one name: a controller without
  // the system refuses all three, and the document names it once.
  for (const std::int32_t system : io_systems) {
    const std::string what = "stations of " + IoSystemName(system);
    for (const std::int32_t list :
         {kStationsConfigured, kStationsPresent, kStationsWithProblems}) {
      reads.push_back({list, system, what, std::nullopt});
    }
  }
  return reads;
}

}  // namespace velkaro
