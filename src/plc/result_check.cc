#include "plc/result_check.h"

#include <string>

#include "common/text.h"
#include "plc/s7_client.h"
#include "report/result_document.h"
#include "report/trace_log.h"

namespace velkaro {

bool CheckResult(RunState& state, std::int32_t code, std::string_view what) {
  if (code == 0) {
    WriteTrace(state.trace, "SPS " + std::string(what) + ": OK");
    return true;
  }
  const std::string error_text = code < 0
                                     ? std::string("SPS Library Error (-1)")
                                     : "SPS " + Trim(ClientErrorText(code));
  const std::string trimmed_what = Trim(what);
  WriteTrace(state.trace, "SPS " + trimmed_what + " --> " + error_text);
  if (IsScanMode(state)) return false;
  WriteErrorEntry(state.document, trimmed_what + ": " + error_text);
  return false;
}

}  // namespace velkaro
