// The read of one SZL (system status list): the call, its trace line and
// the hex dump of what it delivered.
#ifndef VELKARO_PLC_SZL_READ_H_
#define VELKARO_PLC_SZL_READ_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/trace_log.h"
#include "decode/szl_records.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"

namespace velkaro {

inline constexpr int kSzlBufferSize = static_cast<int>(kSzlAnswerMost);

// Where the library puts what it read. One buffer serves every read of a
// run: a read that delivers fewer bytes than its header needs shows what an
// earlier read left there.
using SzlBuffer = std::array<std::uint8_t, kSzlBufferSize>;

// What a read of an SZL ended in: the library's result code with a
// failure's error entry and, on success, the delivered size as the library
// reports it, the header fields as the buffer holds them (little-endian,
// unsigned) and the delivered bytes as far as the buffer holds them.
struct SzlReadResult {
  CallResult call;
  std::int32_t size = 0;
  std::uint16_t record_length = 0;
  std::uint16_t record_count = 0;
  std::optional<std::span<const std::uint8_t>> delivered = {};
};

// Reads SZL `szl_id`/`index` into `buffer`, offering all of it, and checks
// the result with CheckResult. Flushes the trace before the call; traces no
// dump (see TraceSzlDump).
SzlReadResult ReadSzl(TraceLog& trace, TS7Client& client, SzlBuffer& buffer,
                      std::int32_t szl_id, std::int32_t index);

// Traces the hex dump of the bytes that `read` delivered; the dump of a
// delivered size above the buffer's 4096 bytes stops at 4096. Nothing for a
// failed read.
void TraceSzlDump(TraceLog& trace, const SzlReadResult& read);

// The name of the read of SZL `szl_id`/`index` in the trace and in its
// error entry: "Read SZL - Id=17, Idx=1".
std::string SzlReadName(std::int32_t szl_id, std::int32_t index);

}  // namespace velkaro

#endif  // VELKARO_PLC_SZL_READ_H_
