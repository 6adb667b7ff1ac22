#include "plc/szl_read.h"

#include <string>

#include "common/text.h"
#include "plc/result_check.h"
#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

void ReadSzlAndReport(RunState& state, TS7Client& client, std::int32_t szl_id,
                      std::int32_t index) {
  std::int32_t size = kSzlBufferSize;
  FlushTrace(state.trace);
  const int result =
      client.ReadSZL(szl_id, index, state.szl_buffer.data(), size);
  const std::string what =
      "Read SZL - Id=" + IntToText(szl_id) + ", Idx=" + IntToText(index);
  if (!CheckResult(state, result, what)) return;
  const std::uint8_t* buffer = state.szl_buffer.data();
  if (!IsScanMode(state)) {
    WriteChannel(state.document, "No within Directory",
                 IntToText(ReadLittleEndian16(buffer + 2)), "");
    WriteChannel(state.document, "Length of Header",
                 IntToText(ReadLittleEndian16(buffer)), "Bytes");
    WriteChannel(state.document, "Size of Dump", IntToText(size), "Bytes");
  }
  // The library was given room for 4096 bytes; the dump never reads past it,
  // whatever size came back.
  WriteHexDump(state.trace, buffer,
               size > kSzlBufferSize ? kSzlBufferSize : size);
}

}  // namespace velkaro
