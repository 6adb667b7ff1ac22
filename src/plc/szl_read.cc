#include "plc/szl_read.h"

#include <string>

#include "common/text.h"
#include "plc/result_check.h"
#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {
namespace {

bool IsPrintable(std::uint8_t c) {
  return c == 32 || c == 36 || c == 45 || (c >= 48 && c <= 57) ||
         (c >= 65 && c <= 90) || c == 95 || (c >= 97 && c <= 122);
}

std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

void WriteHexDump(const RunState& state, Outputs& outputs,
                  const std::uint8_t* bytes, std::int32_t count) {
  if (!state.trace_switch) return;
  std::string hex;
  std::string chars;
  int in_line = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    hex += ByteToHex(bytes[i]);
    hex += ' ';
    chars += IsPrintable(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    if (++in_line == 16) {
      WriteTrace(state, outputs, "DMP " + hex + "  " + chars);
      hex.clear();
      chars.clear();
      in_line = 0;
    }
  }
  if (hex.empty()) return;
  while (hex.size() < 40) hex += ".. ";
  WriteTrace(state, outputs, "DMP " + hex + "  " + chars);
}

void ReadSzlAndReport(RunState& state, Outputs& outputs, TS7Client& client,
                      std::int32_t szl_id, std::int32_t index) {
  std::int32_t size = kSzlBufferSize;
  const int result =
      client.ReadSZL(szl_id, index, state.szl_buffer.data(), size);
  const std::string what =
      "Read SZL - Id=" + IntToText(szl_id) + ", Idx=" + IntToText(index);
  if (!CheckResult(state, outputs, result, what)) return;
  const std::uint8_t* buffer = state.szl_buffer.data();
  if (!IsScanMode(state)) {
    WriteChannel(state, outputs, "No within Directory",
                 IntToText(ReadLittleEndian16(buffer + 2)), "");
    WriteChannel(state, outputs, "Length of Header",
                 IntToText(ReadLittleEndian16(buffer)), "Bytes");
    WriteChannel(state, outputs, "Size of Dump", IntToText(size), "Bytes");
  }
  // The library was given room for 4096 bytes; the dump never reads past it,
  // whatever size came back.
  WriteHexDump(state, outputs, buffer,
               size > kSzlBufferSize ? kSzlBufferSize : size);
}

}  // namespace velkaro
