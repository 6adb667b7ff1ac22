#include "common/trace_log.h"

#include <string>

#include "common/date_time.h"
#include "common/text.h"

namespace velkaro {
namespace {

bool IsPrintable(std::uint8_t c) {
  return c == 32 || c == 36 || c == 45 || (c >= 48 && c <= 57) ||
         (c >= 65 && c <= 90) || c == 95 || (c >= 97 && c <= 122);
}

// The time stamp of a line written now, with the blank after it.
std::string Stamp(const TraceLog& trace) {
  std::string stamp = TimeText(trace.clock.LocalNow());
  stamp.push_back(' ');
  return stamp;
}

// Writes the time stamp, `message` and the line end to the open trace file.
void WriteLine(TraceLog& trace, std::string_view message) {
  std::string line = Stamp(trace);
  AppendOneLine(line, message);
  line.append("\r\n");
  trace.file->Write(line);
}

}  // namespace

void WriteTrace(TraceLog& trace, std::string_view message) {
  if (trace.file == nullptr) return;
  WriteLine(trace, message);
}

void FlushTrace(TraceLog& trace) {
  if (trace.file != nullptr) trace.file->Flush();
}

void WriteHexDump(TraceLog& trace, const std::uint8_t* bytes,
                  std::int32_t count) {
  if (trace.file == nullptr) return;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  constexpr int kBytesPerLine = 16;
  // A last line that is not full gets ".. " groups until its hex part holds
  // at least 40 characters.
  constexpr int kShortLineHexWidth = 40;
  // "DMP ", the hex part, two blanks, the characters and CR LF.
  constexpr int kLineBytes = 4 + 3 * kBytesPerLine + 2 + kBytesPerLine + 2;
  // The lines of one dump are written at one moment and share its time
  // stamp; each is filled in place, as this is most of a trace's bytes.
  const std::string stamp = Stamp(trace);
  std::string line(stamp.size() + kLineBytes, ' ');
  line.replace(0, stamp.size(), stamp);
  char* const dump = line.data() + stamp.size();
  dump[0] = 'D';
  dump[1] = 'M';
  dump[2] = 'P';
  for (std::int64_t start = 0; start < count; start += kBytesPerLine) {
    const int n = count - start < kBytesPerLine
                      ? static_cast<int>(count - start)
                      : kBytesPerLine;
    char* at = dump + 4;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t byte = bytes[start + i];
      *at++ = kHexDigits[byte >> 4];
      *at++ = kHexDigits[byte & 0x0F];
      *at++ = ' ';
    }
    while (at - (dump + 4) < kShortLineHexWidth) {
      *at++ = '.';
      *at++ = '.';
      *at++ = ' ';
    }
    *at++ = ' ';
    *at++ = ' ';
    for (int i = 0; i < n; ++i) {
      const std::uint8_t byte = bytes[start + i];
      *at++ = IsPrintable(byte) ? static_cast<char>(byte) : '.';
    }
    *at++ = '\r';
    *at++ = '\n';
    trace.file->Write(std::string_view(
        line.data(), static_cast<std::size_t>(at - line.data())));
  }
}

}  // namespace velkaro
