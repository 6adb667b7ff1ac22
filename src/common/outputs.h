// Where a run writes text: standard output, the trace file, or memory. The
// writers of the result document and the trace are given their destination.
#ifndef VELKARO_COMMON_OUTPUTS_H_
#define VELKARO_COMMON_OUTPUTS_H_

#include <string>
#include <string_view>

namespace velkaro {

// A destination for text: standard output, the trace file, or memory.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  // Takes `text`. Throws std::system_error when the destination refuses it.
  virtual void Write(std::string_view text) = 0;
  // Hands everything taken so far on to the destination. Throws
  // std::system_error when that fails.
  virtual void Flush() = 0;
  // Flushes and lets go of the destination; nothing may be written after.
  // Throws std::system_error when that fails.
  virtual void Close() { Flush(); }
};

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

}  // namespace velkaro

#endif  // VELKARO_COMMON_OUTPUTS_H_
