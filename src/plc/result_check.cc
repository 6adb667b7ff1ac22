#include "plc/result_check.h"

#include <string>

#include "common/text.h"
#include "plc/s7_client.h"

namespace velkaro {

CallResult CheckResult(TraceLog& trace, std::int32_t code,
                       std::string_view what) {
  if (code == 0) {
    WriteTrace(trace, "SPS " + std::string(what) + ": OK");
    return {};
  }
  const std::string error_text = code < 0
                                     ? std::string("SPS Library Error (-1)")
                                     : "SPS " + Trim(ClientErrorText(code));
  const std::string trimmed_what = Trim(what);
  WriteTrace(trace, "SPS " + trimmed_what + " --> " + error_text);
  return {.code = code, .error_entry = trimmed_what + ": " + error_text};
}

}  // namespace velkaro
