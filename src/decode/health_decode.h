// The decoding of the health set's answers together, with the channels that
// need two records.
#ifndef VELKARO_DECODE_HEALTH_DECODE_H_
#define VELKARO_DECODE_HEALTH_DECODE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/status_channel.h"
#include "decode/health_records.h"

namespace velkaro {

// What one read of the set delivered (the fallback's ID and index when the
// fallback was read).
struct HealthAnswer {
  std::int32_t szl_id;
  std::int32_t index;
  std::vector<std::uint8_t> bytes;
};

struct HealthDecoding {
  std::vector<StatusChannel> channels;        // in the order of the set
  std::vector<std::string> identity;          // the identity texts
  std::vector<IdentityText> identity_fields;  // the same, by field
  // one per answer that could not be decoded: "SZL 16#0113 index 1: record
  // length 4 is below the 36 bytes of the record"
  std::vector<std::string> problems;
  // how the header of each answer fits its bytes, in the order of the
  // answers: kUnreadable gave nothing, kCut its complete records only
  std::vector<AnswerShape> shapes;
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
// controller clock for the diagnostic buffer, an answer cut short) is listed
// too.
HealthDecoding DecodeHealth(std::span<const HealthAnswer> answers,
                            std::optional<double> controller_clock);

}  // namespace velkaro

#endif  // VELKARO_DECODE_HEALTH_DECODE_H_
