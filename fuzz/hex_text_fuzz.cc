// HexTextToInt on arbitrary text: the value of a TSAP half must lie in
// 0..65535, and equals the digit-position sum its declaration describes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "plc/connection.h"

namespace {

// What the declaration says: drop one leading "$" and keep at most four
// characters; a text of any other length than four is 0; each character
// counts its position in "123456789ABCDEF" (after upper-casing), else 0.
std::int32_t PlainReading(std::string_view text) {
  if (text.starts_with("$")) text = text.substr(1, 4);
  if (text.size() != 4) return 0;
  const std::string_view digits = "123456789ABCDEF";
  std::int32_t value = 0;
  for (char c : text) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    const std::size_t at = digits.find(upper);
    value = value * 16 +
            (at == std::string_view::npos ? 0 : static_cast<int>(at) + 1);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int32_t value = velkaro::HexTextToInt(text);
  velkaro::fuzz::Require(value >= 0 && value <= 65535,
                         "a hexadecimal text left 0..65535");
  velkaro::fuzz::Require(value == PlainReading(text),
                         "HexTextToInt differs from the plain reading");
  return 0;
}
