// The health set: the reads of a health run, in order, with their
// fallbacks (decode/health_decode.h decodes their answers together).
#ifndef VELKARO_PLC_HEALTH_SET_H_
#define VELKARO_PLC_HEALTH_SET_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velkaro {

// One read of the health set.
struct HealthRead {
  std::int32_t szl_id;
  std::int32_t index;
  // how the document names it when not offered: "work memory", "stations of
  // DP1"
  std::string what;
  // read instead when this one is not offered
  std::optional<std::pair<std::int32_t, std::int32_t>> fallback;
};

// The reads of a health run, in order: identity 0x0011 idx 0 and 0x001C idx
// 0; operating mode 0x0424 idx 0; LEDs 0x0074 idx 0 (fallback 0x0019 idx 0);
// scan cycle 0x0222 idx 1 and 0x0222 idx 0x0050; connections 0x0131 idx 1
// and 0x0132 idx 1; protection 0x0132 idx 4; diagnostic buffer 0x01A0 idx 10
// (fallback 0x00A0 idx 0); work memory 0x0113 idx 1; stations 0x0094,
// 0x0294, 0x0694 with index = each of `io_systems` in turn.
std::vector<HealthRead> HealthReads(std::span<const std::int32_t> io_systems);

}  // namespace velkaro

#endif  // VELKARO_PLC_HEALTH_SET_H_
