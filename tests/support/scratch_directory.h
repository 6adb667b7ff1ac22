// A directory of the test's own on the real file system, for the tests that
// need real files: the platform's trace file and file reading, the checks
// that hand a document to a real XML parser, and the base directory of each
// end-to-end case.
#ifndef VELKARO_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
#define VELKARO_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_

#include <string>

namespace velkaro {

// A fresh, empty directory in the system's temporary directory, removed with
// everything in it by the destructor unless Keep was called. Throws
// std::runtime_error when it cannot be made.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the directory.
  std::string Path(const std::string& name) const;
  // Leaves the directory in place for the reader of a failed case.
  void Keep() { keep_ = true; }
  // Writes `text` byte for byte into the file `name`, replacing it. Throws
  // std::runtime_error when that fails.
  void WriteFile(const std::string& name, const std::string& text) const;
  // The whole file `name`, or "<missing>" when it cannot be read.
  std::string ReadFile(const std::string& name) const;
  // Whether anything is at `name` in the directory.
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
