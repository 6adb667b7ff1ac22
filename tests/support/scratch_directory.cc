#include "support/scratch_directory.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace velkaro {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::random_device random;
  const fs::path parent = fs::temp_directory_path();
  // A name that is taken already is simply not used: another one is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        parent / ("velkaro-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a directory in " + parent.string());
}

ScratchDirectory::~ScratchDirectory() {
  if (keep_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::Path(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

void ScratchDirectory::WriteFile(const std::string& name,
                                 const std::string& text) const {
  std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + Path(name));
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream file(Path(name), std::ios::binary);
  if (!file) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool ScratchDirectory::Exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(Path(name), ignored);
}

}  // namespace velkaro
