// The lines of a document or a trace, whose every line ends with CR LF.
#ifndef VELKARO_TESTS_SUPPORT_LINES_H_
#define VELKARO_TESTS_SUPPORT_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

using Lines = std::vector<std::string>;

// The lines of `text` without their CR LF. A text that does not end so gets
// a last element "<unterminated>..." that no expectation matches.
inline Lines SplitCrLf(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back("<unterminated>" + std::string(text.substr(start)));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_LINES_H_
