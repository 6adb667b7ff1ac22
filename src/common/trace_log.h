// The trace of a profiler run: time-stamped diagnostic lines, the hex dump of
// what was read among them.
#ifndef VELKARO_COMMON_TRACE_LOG_H_
#define VELKARO_COMMON_TRACE_LOG_H_

#include <cstdint>
#include <string_view>

#include "common/outputs.h"
#include "common/seams.h"

namespace velkaro {

// Where the trace goes: the open trace file, none outside a profiler run
// (and before its file is created), and the clock that stamps its lines.
struct TraceLog {
  const Clock& clock;
  TextOutput* file = nullptr;
};

// While a trace file is open, writes one line: the local time "hh:mm:ss", one
// blank, `message` with each CR and LF written as a blank and every other
// byte unchanged, CR LF. Does nothing otherwise. A failing write throws
// std::system_error.
void WriteTrace(TraceLog& trace, std::string_view message);

// Hands every trace line written so far on to the trace file, so that a run
// killed during a library call that blocks leaves them behind. Does nothing
// without a trace file; a failing write throws std::system_error.
void FlushTrace(TraceLog& trace);

// Traces the first `count` bytes of `bytes`, 16 to a line: "DMP ", two
// upper-case hex digits and a blank per byte (the last line filled with
// ".. " up to 40 characters), two blanks, the printable bytes or ".". No line
// for a count of 0 or less, and none without a trace file.
void WriteHexDump(TraceLog& trace, const std::uint8_t* bytes,
                  std::int32_t count);

}  // namespace velkaro

#endif  // VELKARO_COMMON_TRACE_LOG_H_
