#ifndef VELKARO_PLC_SZL_READ_H_
#define VELKARO_PLC_SZL_READ_H_

#include <cstdint>

#include "plc/s7_client.h"
#include "run/run_state.h"

namespace velkaro {

// Reads SZL `szl_id`/`index` into the run's SZL buffer and checks the result.
// On success, outside scan mode, writes the channels "No within Directory"
// (record count), "Length of Header" (record length) and "Size of Dump"
// (delivered size), then the hex dump; in scan mode only the hex dump. The
// dump of a delivered size above the buffer's 4096 bytes stops at 4096.
void ReadSzlAndReport(RunState& state, TS7Client& client, std::int32_t szl_id,
                      std::int32_t index);

}  // namespace velkaro

#endif  // VELKARO_PLC_SZL_READ_H_
