// Text outputs for tests: one that keeps what it is given, one that keeps it
// and can fail the way a real destination does (a full disk, a closed pipe),
// one that refuses everything, and one that hands everything on to an output
// the test keeps.
#ifndef VELKARO_TESTS_SUPPORT_TEST_OUTPUTS_H_
#define VELKARO_TESTS_SUPPORT_TEST_OUTPUTS_H_

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "common/outputs.h"

namespace velkaro {

// Keeps everything written to it in memory.
class StringOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override {}
  const std::string& str() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Keeps what is written to it. With a line limit, a write fails at its first
// character once that many complete lines stand, as a full disk or a closed
// pipe would; what came before that character stays written.
class CapturingOutput final : public TextOutput {
 public:
  explicit CapturingOutput(int line_limit = -1) : line_limit_(line_limit) {}
  const std::string& str() const { return text_; }
  // Forgets what was written and sets a new line limit.
  void Reset(int line_limit = -1) {
    line_limit_ = line_limit;
    lines_ = 0;
    text_.clear();
  }

  void Write(std::string_view text) override {
    for (char c : text) {
      if (line_limit_ >= 0 && lines_ >= line_limit_) {
        throw std::system_error(ENOSPC, std::generic_category(),
                                "cannot write to the capturing output");
      }
      text_.push_back(c);
      if (c == '\n') ++lines_;
    }
  }
  void Flush() override {}

 private:
  int line_limit_;
  int lines_ = 0;
  std::string text_;
};

// Accepts nothing, like standard output after the monitoring host closed its
// end. A flush with nothing taken succeeds.
class RefusingOutput final : public TextOutput {
 public:
  void Write(std::string_view) override {
    throw std::system_error(EPIPE, std::generic_category(),
                            "cannot write to the refusing output");
  }
  void Flush() override {}
};

// Hands everything on to an output that the test keeps, so that a run can
// own and close its trace while the test reads it afterwards.
class ForwardingOutput final : public TextOutput {
 public:
  explicit ForwardingOutput(TextOutput& target) : target_(target) {}
  void Write(std::string_view text) override { target_.Write(text); }
  void Flush() override { target_.Flush(); }

 private:
  TextOutput& target_;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_TEST_OUTPUTS_H_
