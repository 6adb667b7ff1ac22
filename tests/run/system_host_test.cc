// The trace file of the real program: emptied when created, complete after
// closing, written in blocks during long runs, and failing loudly.
#include "run/system_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>

namespace velkaro {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class TraceFileTest : public ::testing::Test {
 protected:
  TraceFileTest() {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("velkaro-trace-" + std::to_string(random()));
    fs::create_directories(dir_);
    path_ = (dir_ / "Profiler.Trc").string();
  }
  ~TraceFileTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void WriteExisting(const std::string& text) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << text;
    ASSERT_TRUE(file.good());
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(TraceFileTest,
       EmptiesAnExistingFileAtOnceAndHoldsTheNewLinesAfterClose) {
  WriteExisting(std::string(5000, 'o') + "\r\nold run\r\n");
  auto trace = TraceFile::Create(path_);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(fs::file_size(path_), 0u) << "the earlier trace must be gone";

  trace->Write("10:20:30 first\r\n");
  trace->Write("10:20:31 second\r\n");
  trace->Close();

  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first\r\n10:20:31 second\r\n");
  // Closing twice and destroying after closing change nothing.
  trace->Close();
  trace.reset();
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 first\r\n10:20:31 second\r\n");
}

TEST_F(TraceFileTest, LongTraceReachesTheFileWhileTheRunGoesOn) {
  auto trace = TraceFile::Create(path_);
  ASSERT_NE(trace, nullptr);
  std::string expected;
  int line = 0;
  while (expected.size() < 200 * 1024) {
    const std::string text = "DMP line " + std::to_string(line++) + "\r\n";
    trace->Write(text);
    expected += text;
  }
  // Most of it is already in the file, in order, before the end of the run.
  const std::string before_close = ReadWholeFile(path_);
  EXPECT_GE(before_close.size(), 128u * 1024);
  EXPECT_EQ(before_close, expected.substr(0, before_close.size()));

  trace->Close();
  EXPECT_EQ(ReadWholeFile(path_), expected);
}

TEST_F(TraceFileTest, RunEndingThroughAnErrorKeepsTheLinesTracedBefore) {
  {
    auto trace = TraceFile::Create(path_);
    ASSERT_NE(trace, nullptr);
    trace->Write("10:20:30 SPS Starting Connection...\r\n");
    // No Close: the run left through an exception.
  }
  EXPECT_EQ(ReadWholeFile(path_), "10:20:30 SPS Starting Connection...\r\n");
}

TEST_F(TraceFileTest, CannotBeCreatedWhereNoFileCanBe) {
  EXPECT_EQ(TraceFile::Create((dir_ / "missing" / "Profiler.Trc").string()),
            nullptr);
  fs::create_directory(path_);
  EXPECT_EQ(TraceFile::Create(path_), nullptr);
  EXPECT_EQ(CreateTraceFile(path_), nullptr);
}

TEST(TraceFileFailureTest, FullDeviceFailsAtCloseOrAtALargeWrite) {
  std::error_code error;
  if (!fs::exists("/dev/full", error)) GTEST_SKIP() << "no /dev/full here";
  {
    auto trace = TraceFile::Create("/dev/full");
    ASSERT_NE(trace, nullptr);
    trace->Write("10:20:30 a short line\r\n");
    EXPECT_THROW(trace->Close(), std::system_error);
    EXPECT_THROW(trace->Write("after close\r\n"), std::system_error);
  }
  {
    auto trace = TraceFile::Create("/dev/full");
    ASSERT_NE(trace, nullptr);
    EXPECT_THROW(trace->Write(std::string(100 * 1024, 'x')), std::system_error);
    // What could not be written is not tried again when closing.
    EXPECT_NO_THROW(trace->Close());
  }
}

}  // namespace
}  // namespace velkaro
