// Where a run writes text: standard output, the trace file, or memory. The
// writers of the result document and the trace are given their destination.
#ifndef VELKARO_COMMON_OUTPUTS_H_
#define VELKARO_COMMON_OUTPUTS_H_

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

}  // namespace velkaro

#endif  // VELKARO_COMMON_OUTPUTS_H_
