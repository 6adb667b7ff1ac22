// The health records of an S7 controller, decoded into channels that a
// monitoring host can rate: the operating mode, the LEDs, the protection and
// the diagnostic buffer here; scan cycle, connections, work memory and
// stations in decode/health_records.h, reached through DecodeSzlStatus too.
#ifndef VELKARO_DECODE_SZL_STATUS_H_
#define VELKARO_DECODE_SZL_STATUS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_channel.h"
#include "decode/status_decoding.h"

namespace velkaro {

// The prtg value lookups that decoded channels name; each ships as a lookup
// file of the same name with ".ovl" appended.
inline constexpr std::string_view kModeLookup = "velkaro.s7.operatingmode";
inline constexpr std::string_view kFaultLedLookup = "velkaro.s7.led.fault";
inline constexpr std::string_view kWarningLedLookup = "velkaro.s7.led.warning";
inline constexpr std::string_view kRunLedLookup = "velkaro.s7.led.run";
inline constexpr std::string_view kStopLedLookup = "velkaro.s7.led.stop";
inline constexpr std::string_view kOtherLedLookup = "velkaro.s7.led.other";
inline constexpr std::string_view kProtectionLookup =
    "velkaro.s7.protectionlevel";
inline constexpr std::string_view kSelectorLookup = "velkaro.s7.modeselector";
inline constexpr std::string_view kPasswordLookup = "velkaro.s7.password";

// A diagnostic error event newer than this many minutes is a warning in
// prtg (the warning_below limit of "Minutes since newest error event").
inline constexpr std::int64_t kRecentEventMinutes = 60;

// The bits of a diagnostic event ID that make it an error event: bit 10
// internal error, bit 11 external error (the event ID's identifier nibble,
// bits 8 to 11; bit 8 is incoming/outgoing, bit 9 "entry in diagnostic
// buffer"). See "System Software for S7-300/400 System and Standard
// Functions", chapter Events, "Identifier".
inline constexpr std::uint16_t kErrorEventBits = 0x0C00;

// The diagnostic event of the mode transition from STARTUP to RUN.
inline constexpr std::uint16_t kStartupToRunEvent = 0x4302;

// The problem of a decoding that needed the controller clock and had none.
inline constexpr std::string_view kNoControllerClock =
    "no controller clock to compare the newest event with";

// What a decoded value means, as a lookup lists it.
struct ValueMeaning {
  std::int64_t value;
  std::string_view text;
  ChannelState state;
};

// Every value of a lookup with its text and state, for the lookup files and
// their tests; empty for a name that is none of the lookups above.
std::span<const ValueMeaning> LookupValues(std::string_view lookup);

// Decodes what a single read of SZL `szl_id`/`index` delivered: `bytes` as
// the library leaves them, the header's record length and record count
// (little-endian) and then the records (big-endian). `controller_clock` is the
// clock the run read from the controller, when it has one. Health records:
//   0x0424            operating mode (20-byte record, mode in byte 3)
//   0x0019, 0x0074,
//   0x0119, 0x0174    one channel per LED (4-byte records)
//   0x0132, 0x0232
//   with index 4      protection level, mode selector, password (40 bytes)
//   0x00A0, 0x01A0    diagnostic entries delivered, the newest event's ID,
//                     minutes from its time stamp to `controller_clock`
//                     (always OK), the newest error event's ID and minutes
//                     since it (a warning below kRecentEventMinutes), and
//                     minutes since the newest transition to RUN (20-byte
//                     records, newest first); channels of an error event or
//                     a transition to RUN only when an entry is one
//   0x0222 index 1    scan cycle (OB1): previous, shortest, longest cycle
//   0x0222 index 0x50 cycle watchdog (OB80)
//   0x0131 index 1    maximum number of connections
//   0x0132 index 1    PG and OP connections in use, free connections
//   0x0113 index 1    work memory used in percent
//   0x0094, 0x0294,
//   0x0694            stations configured, present, with problems of the IO
//                     system `index` (1 to 32 DP, 100 to 115 PROFINET IO)
// (see decode/health_records.h). The identification lists 0x0011 and 0x001C
// give no channels (DecodeIdentity reads them). Any other SZL or index gives
// nothing. Only complete records are decoded. A header that does not fit the
// bytes (see RecordsOf in decode/szl_records.h: no header, a record length
// below the layout's, more records than an answer holds, bytes beyond the
// records) gives nothing, a problem and the shape kUnreadable; fewer bytes than
// the header counts decode the complete records, and the problem starts with
// "answer cut short" (shape kCut); no complete record gives nothing and a
// problem. Of LED records with one name only the first gives a channel; the
// problem names the repeats. An unknown code gives its raw number with
// "unknown" for meaning.
StatusDecoding DecodeSzlStatus(std::int32_t szl_id, std::int32_t index,
                               std::span<const std::uint8_t> bytes,
                               std::optional<double> controller_clock);

}  // namespace velkaro

#endif  // VELKARO_DECODE_SZL_STATUS_H_
