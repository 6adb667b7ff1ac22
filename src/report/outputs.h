// Where a run writes: the result document, the trace file and the clock that
// stamps trace lines. The run owns the streams; writers only borrow them.
#ifndef VELKARO_REPORT_OUTPUTS_H_
#define VELKARO_REPORT_OUTPUTS_H_

#include <ostream>
#include <string_view>

#include "common/seams.h"

namespace velkaro {

struct Outputs {
  std::ostream& document;         // standard output
  std::ostream* trace = nullptr;  // the open trace file, or none
  const Clock& clock;             // local time for trace lines
};

// Writes `text` and CR LF to `stream`. When the stream fails, throws
// std::system_error naming `what` (the destination).
void PutLine(std::ostream& stream, std::string_view text, const char* what);

// Flushes `stream`; throws std::system_error naming `what` when it fails.
void FlushStream(std::ostream& stream, const char* what);

}  // namespace velkaro

#endif  // VELKARO_REPORT_OUTPUTS_H_
