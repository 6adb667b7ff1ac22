#include "report/outputs.h"

namespace velkaro {

void PutLine(TextOutput& output, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  output.Write(line);
}

}  // namespace velkaro
