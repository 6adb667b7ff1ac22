#include "report/trace_log.h"

#include <string>

#include "common/date_time.h"
#include "common/text.h"

namespace velkaro {

void WriteTrace(const RunState& state, Outputs& outputs,
                std::string_view message) {
  if (!state.trace_switch || outputs.trace == nullptr) return;
  std::string line = TimeText(outputs.clock.LocalNow());
  line.push_back(' ');
  AppendOneLine(line, message);
  line.append("\r\n");
  outputs.trace->Write(line);
}

void FlushTrace(Outputs& outputs) {
  if (outputs.trace != nullptr) outputs.trace->Flush();
}

}  // namespace velkaro
