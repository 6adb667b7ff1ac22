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

// Writes the time stamp, `message` and the line end to the open trace file.
// Only a message from outside can hold a CR or LF; the dump's lines are
// spared the search for them.
void WriteLine(TraceLog& trace, std::string_view message,
               bool may_hold_line_ends) {
  std::string line = TimeText(trace.clock.LocalNow());
  line.push_back(' ');
  if (may_hold_line_ends) {
    AppendOneLine(line, message);
  } else {
    line.append(message);
  }
  line.append("\r\n");
  trace.file->Write(line);
}

}  // namespace

void WriteTrace(TraceLog& trace, std::string_view message) {
  if (trace.file == nullptr) return;
  WriteLine(trace, message, true);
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
    WriteLine(trace, line, false);
  }
}

}  // namespace velkaro
