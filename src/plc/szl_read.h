// The read of one SZL (system status list) and its report: the channels in
// the result document and the hex dump in the trace.
#ifndef VELKARO_PLC_SZL_READ_H_
#define VELKARO_PLC_SZL_READ_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "plc/result_check.h"
#include "plc/s7_client.h"
#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {

inline constexpr int kSzlBufferSize = 4096;

// Where the library puts what it read. One buffer serves every read of a
// run: a read that delivers fewer bytes than its header needs shows what an
// earlier read left there.
using SzlBuffer = std::array<std::uint8_t, kSzlBufferSize>;

// Reads SZL `szl_id`/`index` into `buffer` and checks the result. On
// success, with kDocumentAndTrace, writes the channels "No within Directory"
// (record count), "Length of Header" (record length) and "Size of Dump"
// (delivered size), then the hex dump; with kTraceOnly only the hex dump. A
// failure is reported to `report_to` by CheckResult. kChannelsAndTrace
// writes the channels as kDocumentAndTrace does and a failure to the trace
// only. The dump of a delivered size above the buffer's 4096 bytes stops at
// 4096. Answers the library's result code with a failure's error entry and,
// on success, the bytes the read delivered, as far as the buffer holds them.
struct SzlReadResult {
  CallResult call;
  std::optional<std::span<const std::uint8_t>> delivered = {};
};
SzlReadResult ReadSzlAndReport(ResultDocument& document, TraceLog& trace,
                               TS7Client& client, SzlBuffer& buffer,
                               std::int32_t szl_id, std::int32_t index,
                               ReportTo report_to);

// The name of the read of SZL `szl_id`/`index` in the trace and in its
// error entry: "Read SZL - Id=17, Idx=1".
std::string SzlReadName(std::int32_t szl_id, std::int32_t index);

}  // namespace velkaro

#endif  // VELKARO_PLC_SZL_READ_H_
