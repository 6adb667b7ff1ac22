#ifndef VELKARO_PLC_SZL_READ_H_
#define VELKARO_PLC_SZL_READ_H_

#include <cstdint>

#include "plc/s7_client.h"
#include "report/outputs.h"
#include "run/run_state.h"

namespace velkaro {

// Reads SZL `szl_id`/`index` into the run's SZL buffer and checks the result.
// On success, outside scan mode, writes the channels "No within Directory"
// (record count), "Length of Header" (record length) and "Size of Dump"
// (delivered size), then the hex dump; in scan mode only the hex dump. The
// dump of a delivered size above the buffer's 4096 bytes stops at 4096.
void ReadSzlAndReport(RunState& state, Outputs& outputs, TS7Client& client,
                      std::int32_t szl_id, std::int32_t index);

// Traces the first `count` bytes of `bytes`, 16 to a line: "DMP ", two
// upper-case hex digits and a blank per byte (the last line filled with
// ".. " up to 40 characters), two blanks, the printable bytes or ".". No line
// for a count of 0 or less.
void WriteHexDump(const RunState& state, Outputs& outputs,
                  const std::uint8_t* bytes, std::int32_t count);

}  // namespace velkaro

#endif  // VELKARO_PLC_SZL_READ_H_
