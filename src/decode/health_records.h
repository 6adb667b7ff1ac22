// The health records of an S7 controller beyond mode, LEDs, protection and
// diagnostic buffer: scan cycle and its watchdog, connections, work memory,
// the stations of the IO systems, and the identity texts. DecodeSzlStatus
// (decode/szl_status.h) reaches every decoder here; DecodeHealth
// (decode/health_decode.h) combines them.
//
// Layouts after "System Software for S7-300/400 System and Standard
// Functions", Volume 2, chapter "System Status Lists (SSL)"; the bytes are
// as the library delivers them (header low byte first, records big-endian).
#ifndef VELKARO_DECODE_HEALTH_RECORDS_H_
#define VELKARO_DECODE_HEALTH_RECORDS_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/status_decoding.h"

namespace velkaro {

// --- Default limits of the channels ----------------------------------------

// "Connections free": a warning below 2 free connections, an error below 1.
inline constexpr std::int64_t kFreeConnectionsWarningBelow = 2;
inline constexpr std::int64_t kFreeConnectionsErrorBelow = 1;
// "Work memory used" (%): a warning above 80, an error above 90.
inline constexpr std::int64_t kWorkMemoryWarningAbove = 80;
inline constexpr std::int64_t kWorkMemoryErrorAbove = 90;
// "Longest cycle of watchdog" (%): a warning above 50, an error above 80.
inline constexpr std::int64_t kWatchdogShareWarningAbove = 50;
inline constexpr std::int64_t kWatchdogShareErrorAbove = 80;
// "Stations failed XX": an error above 0.
inline constexpr std::int64_t kStationsFailedErrorAbove = 0;
// "Stations with problems XX": a warning above 0.
inline constexpr std::int64_t kStationsWithProblemsWarningAbove = 0;

// --- Record layouts ----------------------------------------------------------

// SZL 0x0222 (interrupt status), 28 bytes: the OB's 20 bytes of start
// information, processing identifiers, reaction, discarded events.
inline constexpr std::size_t kInterruptStatusRecord = 28;
// SZL 0x0131 and 0x0132, 40 bytes whatever the index.
inline constexpr std::size_t kCommunicationRecord = 40;
// SZL 0x0113 (one memory area), 36 bytes.
inline constexpr std::size_t kMemoryAreaRecord = 36;
// SZL 0x0094/0x0294/0x0694: the index word and 2048 status bits.
inline constexpr std::size_t kStationBits = 2048;
inline constexpr std::size_t kStationRecord = 2 + kStationBits / 8;
// SZL 0x0011 (module identification), 28 bytes.
inline constexpr std::size_t kModuleIdRecord = 28;
// SZL 0x001C (component identification), 34 bytes.
inline constexpr std::size_t kComponentIdRecord = 34;

// The station lists.
inline constexpr std::int32_t kStationsConfigured = 0x0094;  // expected
inline constexpr std::int32_t kStationsPresent = 0x0294;  // there, not failed
inline constexpr std::int32_t kStationsWithProblems = 0x0694;  // faulty

// --- Decoders ----------------------------------------------------------------

// SZL 0x0222 index 1, OB1: `Cycle time` (the previous cycle, start
// information bytes 6-7), `Shortest cycle` (8-9), `Longest cycle` (10-11),
// INTs in ms since start-up.
StatusDecoding DecodeScanCycle(std::span<const std::uint8_t> bytes);

// SZL 0x0222 index 0x0050, OB80: `Cycle watchdog`, the configured maximum
// cycle time in ms, start information bytes 10-11. The reference says "OB 80
// contains the configured minimum (in bytes 8 and 9) and maximum cycle time
// (in bytes 10 and 11)"; the recorded CPU 315-2 PN/DP has 150 there, the
// default scan cycle monitoring time of an S7-300.
StatusDecoding DecodeCycleWatchdog(std::span<const std::uint8_t> bytes);

// SZL 0x0131 index 1: `Connections max` (word 2, "anz").
StatusDecoding DecodeConnectionCapability(std::span<const std::uint8_t> bytes);

// SZL 0x0132 index 1: `PG connections in use` (word 3, u_pg), `OP
// connections in use` (word 4, u_os), `Connections free` (word 7, free),
// rated by kFreeConnections*. The references disagree on words 7 and 8:
// Siemens (and the Wireshark dissector after it) calls word 7 "free: number
// of free connections" and word 8 "used: number of free connections used";
// the VIPA SPEED7 operation list calls word 7 "number of unused connection
// resources" and word 8 reserved. Both make word 7 the free connections;
// it is taken as it is, word 8 is not subtracted.
StatusDecoding DecodeConnectionStatus(std::span<const std::uint8_t> bytes);

// SZL 0x0113 index 1 (work memory): `Work memory used` in whole percent,
// rounded down, of the used bytes of area 1 and 2 (DWORDs at 16 and 28)
// to the size (DWORD at 4); rated by kWorkMemory*.
StatusDecoding DecodeWorkMemory(std::span<const std::uint8_t> bytes);

// "DP1" for a DP master system 1 to 32, "PN100" for a PROFINET IO system
// 100 to 115, "IO<n>" for any other number.
std::string IoSystemName(std::int32_t io_system);

// The stations of one IO system as a station list gives them: bit n for
// station n (1 to 2047); bit 0, the group bit status_0, is left clear.
struct StationList {
  std::bitset<kStationBits> stations;
  std::string problem;  // empty: read
};

// The list of IO system `io_system` in the answer of SZL 0x0094, 0x0294 or
// 0x0694: one 258-byte record, its index word `io_system`, then the status
// bits, status_n in bit n % 8 of byte n / 8. A record length other than
// 258, another index or an IO system that is neither DP (1 to 32) nor
// PROFINET IO (100 to 115) gives a problem.
StationList StationsOf(std::int32_t io_system,
                       std::span<const std::uint8_t> bytes);

// SZL 0x0094 gives `Stations configured XX`, 0x0294 `Stations present XX`,
// 0x0694 `Stations with problems XX` (rated by kStationsWithProblems*), XX
// the IoSystemName of `index`.
StatusDecoding DecodeStations(std::int32_t szl_id, std::int32_t index,
                              std::span<const std::uint8_t> bytes);

// The identity of the controller as short texts, each trimmed, with
// non-printable bytes dropped, and left out when empty: from SZL 0x001C
// index 0 the module type name (record index 7); from SZL 0x0011 index 0
// the order number (record index 1) and the firmware version "V3.2.7"
// (record index 7: 'V' and the major version in word 12, minor and patch in
// word 13); from SZL 0x001C again "name " and the module name (index 2),
// "station " and the automation system name (index 1), "plant " and the
// plant designation (index 3), "location " and the location designation
// (index 11), "serial " and the serial number (index 5), "memory card " and
// the memory card's serial number (index 8). An empty answer counts as not
// read; the problems say why a list that was read gave nothing, or that it
// was cut short (the texts are those of its complete records), and the
// shapes how each answer's header fits its bytes (see RecordsOf).
struct IdentityDecoding {
  std::vector<std::string> texts;
  // The same texts without their labels, each with the field it is
  // (IdentityText), in the same order.
  std::vector<IdentityText> fields;
  std::string module_problem;     // of the 0x0011 answer
  std::string component_problem;  // of the 0x001C answer
  AnswerShape module_shape = AnswerShape::kWhole;
  AnswerShape component_shape = AnswerShape::kWhole;
};
IdentityDecoding DecodeIdentity(
    std::span<const std::uint8_t> module_identification,
    std::span<const std::uint8_t> component_identification);

// The identity of the controller field by field, as DecodeIdentity reads
// it: each text empty where the answer gives none. `decoding` is what
// DecodeIdentity gives for the same answers.
struct IdentityFields {
  std::string module_type;   // 0x001C record index 7
  std::string order_number;  // 0x0011 record index 1
  std::string firmware;      // 0x0011 record index 7: "V3.2.7"
  std::string module_name;   // 0x001C record index 2
  std::string station_name;  // 0x001C record index 1: the automation system
  IdentityDecoding decoding;
};
IdentityFields IdentityFieldsOf(
    std::span<const std::uint8_t> module_identification,
    std::span<const std::uint8_t> component_identification);

}  // namespace velkaro

#endif  // VELKARO_DECODE_HEALTH_RECORDS_H_
