#include "plc/szl_read.h"

#include <string>

#include "common/text.h"

namespace velkaro {
namespace {

std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

std::string SzlReadName(std::int32_t szl_id, std::int32_t index) {
  return "Read SZL - Id=" + IntToText(szl_id) + ", Idx=" + IntToText(index);
}

SzlReadResult ReadSzlAndReport(ResultDocument& document, TraceLog& trace,
                               TS7Client& client, SzlBuffer& buffer,
                               std::int32_t szl_id, std::int32_t index,
                               ReportTo report_to) {
  std::int32_t size = kSzlBufferSize;
  FlushTrace(trace);
  const int result = client.ReadSZL(szl_id, index, buffer.data(), size);
  SzlReadResult read{.call = {.code = result}};
  if (!CheckResult(document, trace, result, SzlReadName(szl_id, index),
                   report_to, &read.call.error_entry)) {
    return read;
  }
  if (report_to != ReportTo::kTraceOnly) {
    WriteChannel(document, "No within Directory",
                 IntToText(ReadLittleEndian16(buffer.data() + 2)), "");
    WriteChannel(document, "Length of Header",
                 IntToText(ReadLittleEndian16(buffer.data())), "Bytes");
    WriteChannel(document, "Size of Dump", IntToText(size), "Bytes");
  }
  // The library was given room for 4096 bytes; nothing reads past it,
  // whatever size came back.
  const std::int32_t held =
      size < 0 ? 0 : (size > kSzlBufferSize ? kSzlBufferSize : size);
  WriteHexDump(trace, buffer.data(),
               size > kSzlBufferSize ? kSzlBufferSize : size);
  read.delivered = std::span<const std::uint8_t>(
      buffer.data(), static_cast<std::size_t>(held));
  return read;
}

}  // namespace velkaro
