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

SzlReadResult ReadSzl(TraceLog& trace, TS7Client& client, SzlBuffer& buffer,
                      std::int32_t szl_id, std::int32_t index) {
  std::int32_t size = kSzlBufferSize;
  FlushTrace(trace);
  const int result = client.ReadSZL(szl_id, index, buffer.data(), size);
  SzlReadResult read{
      .call = CheckResult(trace, result, SzlReadName(szl_id, index))};
  if (read.call.code != 0) return read;
  read.size = size;
  read.record_length = ReadLittleEndian16(buffer.data());
  read.record_count = ReadLittleEndian16(buffer.data() + 2);
  // The library was given room for 4096 bytes; nothing reads past it,
  // whatever size came back.
  const std::int32_t held =
      size < 0 ? 0 : (size > kSzlBufferSize ? kSzlBufferSize : size);
  read.delivered = std::span<const std::uint8_t>(
      buffer.data(), static_cast<std::size_t>(held));
  return read;
}

void TraceSzlDump(TraceLog& trace, const SzlReadResult& read) {
  if (!read.delivered) return;
  WriteHexDump(trace, read.delivered->data(),
               static_cast<std::int32_t>(read.delivered->size()));
}

}  // namespace velkaro
