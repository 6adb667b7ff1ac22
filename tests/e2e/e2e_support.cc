#include "e2e/e2e_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace velkaro_e2e {

std::string VelkaroPath() {
  const char* path = std::getenv("VELKARO_E2E_VELKARO");
  return path != nullptr && *path != '\0' ? path : VELKARO_E2E_VELKARO_PATH;
}

std::string AliasPath(const std::string& alias) {
  return (std::filesystem::path(VelkaroPath()).parent_path() / alias).string();
}

std::string SimPath() { return VELKARO_E2E_SIM_PATH; }

std::string MultiReadClientPath() { return VELKARO_E2E_MULTI_READ_PATH; }

std::string Simulator::Start(const std::string& address,
                             const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> argv{SimPath(), "--address", address};
  argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
  child_ = std::make_unique<ChildProcess>(argv, ChildOptions{});
  if (child_->WaitForOutput("velkaro-sim: listening on " + address + ":102",
                            kSimStartTimeout)) {
    return "";
  }
  const ChildResult result = child_->Finish(Milliseconds(1000));
  child_.reset();
  return "velkaro-sim did not start listening on " + address + ":102; it " +
         DescribeEnd(result) + "\nstdout: " + result.out +
         "\nstderr: " + result.err;
}

ChildResult Simulator::Stop(int signal) {
  if (!child_) return ChildResult{};
  child_->Signal(signal);
  ChildResult result = child_->Finish(kSimStopTimeout);
  child_.reset();
  return result;
}

std::string S7ProfileText(const std::string& address,
                          const std::string& represented_profile) {
  std::string profile =
      "Press line 3, cabinet 2\r\n"
      "IP-Addr....: " +
      address +
      "\r\n"
      "SPS-Rack...: 0\r\n"
      "SPS-Slot...: 2\r\n"
      "SPS-Type...: S7 - 300\r\n"
      "SPS-ConTyp.: PG\r\n"
      "Description: Press line 3\r\n"
      "* S0.17: Module identification\r\n"
      "* S1.49: Communication capability\r\n";
  if (!represented_profile.empty()) {
    profile += "SPS-Profile: " + represented_profile + "\r\n";
  }
  return profile;
}

std::string ClockLineTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%y %H:%M", &local);
  return text;
}

std::string MaskTimeStamps(const std::string& trace) {
  auto digit = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  };
  std::string masked;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    end = end == std::string::npos ? trace.size() : end + 1;
    std::string line = trace.substr(start, end - start);
    if (line.size() >= 9 && digit(line[0]) && digit(line[1]) &&
        line[2] == ':' && digit(line[3]) && digit(line[4]) && line[5] == ':' &&
        digit(line[6]) && digit(line[7]) && line[8] == ' ') {
      line.replace(0, 8, "hh:mm:ss");
    }
    masked += line;
    start = end;
  }
  return masked;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::size_t CountOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

const std::vector<std::string>& DumpSzl0011() {
  static const std::vector<std::string> lines = {
      "DMP 1C 00 04 00 00 01 36 45 53 37 20 33 31 35 2D 32   ......6ES7 315-2",
      "DMP 45 48 31 34 2D 30 41 42 30 20 00 C0 00 04 00 01   EH14-0AB0 ......",
      "DMP 00 06 36 45 53 37 20 33 31 35 2D 32 45 48 31 34   ..6ES7 315-2EH14",
      "DMP 2D 30 41 42 30 20 00 C0 00 04 00 01 00 07 20 20   -0AB0 ........  ",
      "DMP 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20                   ",
      "DMP 20 20 00 C0 56 03 02 06 00 81 42 6F 6F 74 20 4C     ..V.....Boot L",
      "DMP 6F 61 64 65 72 20 20 20 20 20 20 20 20 20 00 00   oader         ..",
      "DMP 41 20 09 09 .. .. .. .. .. .. .. .. .. ..   A ..",
  };
  return lines;
}

const std::string& PrtgSzl0011() {
  static const std::string document = PrtgReadDocument(
      4, 28, 116,
      "(SPS) Press line 3: SZL-Record Idx=1 / Module identification");
  return document;
}

std::string MaskedTrace(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) {
    text += "hh:mm:ss " + message + "\r\n";
  }
  return text;
}

std::string SampleProfile(const std::string& name, const std::string& address) {
  std::ifstream file(std::string(VELKARO_E2E_PROFILE_DIR) + "/" + name,
                     std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file),
                   std::istreambuf_iterator<char>()};
  const std::string key = "\nIP-Addr....: ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << name << " has no IP-Addr....: line";
    return text;
  }
  const std::size_t begin = at + key.size();
  text.replace(begin, text.find_first_of("\r\n", begin) - begin, address);
  return text;
}

}  // namespace velkaro_e2e
