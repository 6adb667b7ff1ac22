// The health set: the reads of a health run and the decoding of their
// answers together, with the channels that need two records.
#ifndef VELKARO_PLC_HEALTH_SET_H_
#define VELKARO_PLC_HEALTH_SET_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/status_channel.h"
#include "plc/health_records.h"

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

// What one read of the set delivered (the fallback's ID and index when the
// fallback was read).
struct HealthAnswer {
  std::int32_t szl_id;
  std::int32_t index;
  std::vector<std::uint8_t> bytes;
};

struct HealthDecoding {
  std::vector<StatusChannel> channels;  // in the order of the set
  std::vector<std::string> identity;    // the identity texts
  // the same parts of the identity as fields, in the same order
  std::vector<IdentityField> identity_fields;
  // one per answer that could not be decoded: "SZL 16#0113 index 1: record
  // length 4 is below the 36 bytes of the record"
  std::vector<std::string> problems;
};

// Decodes the answers of a health run together: each as DecodeSzlStatus
// does, plus what needs two records: `Longest cycle of watchdog` (unit "%",
// longest cycle * 100 / watchdog rounded down, rated by kWatchdogShare*;
// right after `Cycle watchdog`), and per IO system `Stations failed XX`
// (configured and not present, rated by kStationsFailedErrorAbove; right
// after `Stations configured XX`, before `Stations with problems XX`; it
// takes the place of `Stations present XX`, which stays only when the
// configured stations are missing). The identity lists give the identity
// texts (DecodeIdentity), no channels. Answers not given (not offered)
// simply give nothing. A problem of an answer that still gave channels (no
// controller clock for the diagnostic buffer) is listed too.
HealthDecoding DecodeHealth(std::span<const HealthAnswer> answers,
                            std::optional<double> controller_clock);

// The IO-system suffix of a channel name: "DP1" for 1..32, "PN100" for
// 100..115 (declared with the station decoders in plc/health_records.h).
std::string IoSystemName(std::int32_t io_system);

}  // namespace velkaro

#endif  // VELKARO_PLC_HEALTH_SET_H_
