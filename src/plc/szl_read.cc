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
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  constexpr int kBytesPerLine = 16;
  // A last line that is not full gets ".. " groups until its hex part holds
  // at least 40 characters.
  constexpr std::size_t kShortLineHexWidth = 40;
  std::string line;
  line.reserve(4 + 3 * kBytesPerLine + 2 + kBytesPerLine);
  for (std::int64_t start = 0; start < count; start += kBytesPerLine) {
    const int n = count - start < kBytesPerLine
                      ? static_cast<int>(count - start)
                      : kBytesPerLine;
    line.assign("DMP ");
    for (int i = 0; i < n; ++i) {
      const std::uint8_t byte = bytes[start + i];
      line.push_back(kHexDigits[byte >> 4]);
      line.push_back(kHexDigits[byte & 0x0F]);
      line.push_back(' ');
    }
    if (n < kBytesPerLine) {
      while (line.size() - 4 < kShortLineHexWidth) line.append(".. ");
    }
    line.append("  ");
    for (int i = 0; i < n; ++i) {
      const std::uint8_t byte = bytes[start + i];
      line.push_back(IsPrintable(byte) ? static_cast<char>(byte) : '.');
    }
    WriteTrace(state, outputs, line);
  }
}

void ReadSzlAndReport(RunState& state, Outputs& outputs, TS7Client& client,
                      std::int32_t szl_id, std::int32_t index) {
  std::int32_t size = kSzlBufferSize;
  FlushTrace(outputs);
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
