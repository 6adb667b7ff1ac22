#include "report/outputs.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace velkaro {
namespace {

[[noreturn]] void ThrowWriteFailed(const char* what) {
  const int error = errno != 0 ? errno : EIO;
  throw std::system_error(error, std::generic_category(),
                          std::string("cannot write to ") + what);
}

}  // namespace

void PutLine(std::ostream& stream, std::string_view text, const char* what) {
  errno = 0;
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.write("\r\n", 2);
  if (!stream) ThrowWriteFailed(what);
}

void FlushStream(std::ostream& stream, const char* what) {
  errno = 0;
  stream.flush();
  if (!stream) ThrowWriteFailed(what);
}

}  // namespace velkaro
