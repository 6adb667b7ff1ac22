// The files of a run in memory, behind the same seam as the real ones: whole
// runs are tested without a file system, and the profile reader is fed in
// chunks the way the platform feeds it.
#ifndef VELKARO_TESTS_SUPPORT_MEMORY_FILES_H_
#define VELKARO_TESTS_SUPPORT_MEMORY_FILES_H_

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/seams.h"

namespace velkaro {

// Paths are compared byte for byte; nothing but what a test adds exists.
class MemoryFiles final : public Files {
 public:
  // Makes `path` a regular file that holds `bytes`.
  void Add(const std::string& path, std::string bytes) {
    entries_[path] = std::move(bytes);
  }
  // Puts something at `path` that is no regular file (a directory, say):
  // it exists, but is no profile, and opening it fails.
  void AddOther(const std::string& path) { entries_[path] = std::nullopt; }
  void Remove(const std::string& path) { entries_.erase(path); }

  // The paths read so far, in order.
  const std::vector<std::string>& reads() const { return reads_; }

  bool RegularFileExists(const std::string& path) const override {
    const auto entry = entries_.find(path);
    return entry != entries_.end() && entry->second.has_value();
  }

  // Chunks of 4096 bytes, as the platform's.
  FileRead ReadFile(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& take,
                    int& error) override {
    reads_.push_back(path);
    const auto entry = entries_.find(path);
    if (entry == entries_.end() || !entry->second.has_value()) {
      error = entry == entries_.end() ? ENOENT : EISDIR;
      return FileRead::kOpenFailed;
    }
    const std::string_view bytes = *entry->second;
    for (std::size_t at = 0; at < bytes.size(); at += kChunkSize) {
      if (!take(bytes.substr(at, kChunkSize))) break;
    }
    return FileRead::kDone;
  }

 private:
  static constexpr std::size_t kChunkSize = 4096;

  std::map<std::string, std::optional<std::string>> entries_;
  std::vector<std::string> reads_;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_MEMORY_FILES_H_
