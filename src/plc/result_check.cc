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

bool RefusedByController(std::int32_t code) {
  // The library's codes of a CPU's error answer: its client error class
  // (the top twelve bits) with no TCP or ISO part below it.
  constexpr std::uint32_t kClassMask = 0xFFF00000;
  constexpr std::uint32_t kRefusals[] = {
      0x00700000,  // data over the PDU
      0x00900000,  // address out of range
      0x00A00000,  // invalid transport size
      0x00C00000,  // item not available (object does not exist)
      0x00D00000,  // invalid value
      0x01400000,  // function not available
      0x01D00000,  // password needed
      0x01E00000,  // invalid password
      0x02300000,  // function refused (any other CPU error code)
  };
  if (code <= 0) return false;
  const auto value = static_cast<std::uint32_t>(code);
  if ((value & ~kClassMask) != 0) return false;
  for (const std::uint32_t refusal : kRefusals) {
    if ((value & kClassMask) == refusal) return true;
  }
  return false;
}

}  // namespace velkaro
