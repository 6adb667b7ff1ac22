#include "plc/result_check.h"

#include <string>

#include "common/text.h"
#include "plc/s7_client.h"

namespace velkaro {

bool CheckResult(ResultDocument& document, TraceLog& trace, std::int32_t code,
                 std::string_view what, ReportTo report_to,
                 std::string* entry) {
  if (code == 0) {
    WriteTrace(trace, "SPS " + std::string(what) + ": OK");
    return true;
  }
  const std::string error_text = code < 0
                                     ? std::string("SPS Library Error (-1)")
                                     : "SPS " + Trim(ClientErrorText(code));
  const std::string trimmed_what = Trim(what);
  WriteTrace(trace, "SPS " + trimmed_what + " --> " + error_text);
  if (entry != nullptr) *entry = trimmed_what + ": " + error_text;
  if (report_to == ReportTo::kDocumentAndTrace) {
    WriteErrorEntry(document, trimmed_what + ": " + error_text);
  }
  return false;
}

}  // namespace velkaro
