#include "support/exposition_check.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velkaro {
namespace {

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Prometheus' metric name rule, in lower case: [a-z_:][a-z0-9_:]*.
bool MetricName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(Lower(c) || c == '_' || c == ':' || (i > 0 && Digit(c)))) {
      return false;
    }
  }
  return true;
}

// Prometheus' label name rule, in lower case, and not reserved ("__").
bool LabelName(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(Lower(c) || c == '_' || (i > 0 && Digit(c)))) return false;
  }
  return true;
}

std::size_t Digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && Digit(text[at])) ++at;
  return at - start;
}

// A sample value: sign, digits, point, digits, exponent; NaN, +Inf, -Inf.
bool Number(std::string_view text) {
  if (text == "NaN" || text == "+Inf" || text == "-Inf") return true;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = Digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += Digits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (Digits(text, at) == 0) return false;
  }
  return at == text.size();
}

// Whether `bytes` is UTF-8: shortest forms, no surrogates, at most
// U+10FFFF.
bool Utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = [&](std::size_t i) {
      return static_cast<unsigned char>(bytes[i]);
    };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (at + length > bytes.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(at + i) & 0xC0u) != 0x80u) return false;
      point = (point << 6) | (byte(at + i) & 0x3Fu);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

// Reads the labels of a sample from `at` (just after "{") to the "}";
// sets `labels` to their text in order, each "name=value" with the value
// unescaped; empty answer on success, else what is wrong.
std::string ReadLabels(std::string_view line, std::size_t& at,
                       std::string& labels) {
  std::set<std::string> names;
  if (at < line.size() && line[at] == '}') {
    ++at;
    return "";
  }
  while (true) {
    const std::size_t equals = line.find('=', at);
    if (equals == std::string_view::npos) return "a label without \"=\"";
    const std::string name(line.substr(at, equals - at));
    if (!LabelName(name)) return "label name \"" + name + "\" breaks the rule";
    if (!names.insert(name).second) return "label " + name + " twice";
    at = equals + 1;
    if (at >= line.size() || line[at] != '"') {
      return "label " + name + " has no quoted value";
    }
    ++at;
    std::string value;
    while (true) {
      if (at >= line.size()) return "label " + name + "'s value is not closed";
      const char c = line[at++];
      if (c == '"') break;
      if (c == '\\') {
        if (at >= line.size()) return "a \"\\\" at the end of a line";
        const char escaped = line[at++];
        if (escaped == 'n') {
          value.push_back('\n');
        } else if (escaped == '\\' || escaped == '"') {
          value.push_back(escaped);
        } else {
          return std::string("escape \\") + escaped + " in label " + name;
        }
      } else {
        value.push_back(c);
      }
    }
    labels += name + "=" + value + '\x01';
    if (at < line.size() && line[at] == ',') {
      ++at;
      continue;
    }
    if (at < line.size() && line[at] == '}') {
      ++at;
      return "";
    }
    return "no \",\" or \"}\" after label " + name;
  }
}

struct Family {
  bool help = false;
  bool type = false;
  bool sampled = false;
  bool closed = false;  // another family's sample came after its samples
};

}  // namespace

std::string ExpositionProblem(std::string_view document) {
  if (document.empty()) return "line 1: the document is empty";
  if (!Utf8(document)) return "line 1: the document is not UTF-8";
  if (document.back() != '\n') return "line 1: the last line has no LF";
  std::map<std::string, Family> families;
  std::set<std::string> series;
  std::string current;  // the family of the samples just before
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < document.size()) {
    const std::size_t end = document.find('\n', start);
    const std::string_view line = document.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.find('\r') != std::string_view::npos) return where + "a CR";
    if (line.empty()) return where + "an empty line";
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      const bool help = line[2] == 'H';
      const std::string_view rest = line.substr(7);
      const std::size_t blank = rest.find(' ');
      const std::string name(rest.substr(0, blank));
      if (!MetricName(name)) return where + "metric name \"" + name + "\"";
      const std::string_view text = blank == std::string_view::npos
                                        ? std::string_view()
                                        : rest.substr(blank + 1);
      Family& family = families[name];
      if (family.sampled) return where + name + ": HELP or TYPE after samples";
      if (help) {
        if (family.help) return where + "a second HELP of " + name;
        family.help = true;
        if (text.empty()) return where + "HELP of " + name + " has no text";
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (text[i] != '\\') continue;
          if (i + 1 == text.size() ||
              (text[i + 1] != '\\' && text[i + 1] != 'n')) {
            return where + "an escape other than \\\\ and \\n in HELP";
          }
          ++i;
        }
      } else {
        if (family.type) return where + "a second TYPE of " + name;
        family.type = true;
        if (text != "gauge" && text != "counter" && text != "untyped") {
          return where + "type \"" + std::string(text) + "\" of " + name;
        }
      }
      continue;
    }
    if (line[0] == '#') continue;  // a comment
    std::size_t at = 0;
    while (at < line.size() && line[at] != '{' && line[at] != ' ') ++at;
    const std::string name(line.substr(0, at));
    if (!MetricName(name)) return where + "metric name \"" + name + "\"";
    const auto found = families.find(name);
    if (found == families.end() || !found->second.help || !found->second.type) {
      return where + "a sample of " + name + " before its HELP and TYPE";
    }
    Family& family = found->second;
    if (family.closed) return where + "the samples of " + name + " are split";
    if (current != name) {
      if (!current.empty()) families[current].closed = true;
      current = name;
    }
    family.sampled = true;
    std::string labels;
    if (at < line.size() && line[at] == '{') {
      ++at;
      const std::string problem = ReadLabels(line, at, labels);
      if (!problem.empty()) return where + problem;
    }
    if (at >= line.size() || line[at] != ' ') {
      return where + "no blank before the value";
    }
    const std::string_view value = line.substr(at + 1);
    if (value.find(' ') != std::string_view::npos) {
      return where + "a timestamp or more after the value";
    }
    if (!Number(value)) {
      return where + "value \"" + std::string(value) + "\" is no number";
    }
    if (!series.insert(name + '\x02' + labels).second) {
      return where + "the series is given twice";
    }
  }
  return "";
}

std::string PromtoolComplaint(std::string_view document) {
#ifdef VELKARO_PROMTOOL
  char path[] = "/tmp/velkaro-metrics-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "cannot create a file for promtool";
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr ||
      std::fwrite(document.data(), 1, document.size(), file) !=
          document.size() ||
      std::fclose(file) != 0) {
    ::unlink(path);
    return "cannot write the file for promtool";
  }
  const std::string command =
      "'" VELKARO_PROMTOOL "' check metrics < '" + std::string(path) + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ::unlink(path);
    return "cannot start " VELKARO_PROMTOOL;
  }
  std::string messages;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    messages.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  ::unlink(path);
  if (status == 0 && messages.empty()) return "";
  return "promtool status " + std::to_string(status) + ": " + messages;
#elif defined(_WIN32)
  (void)document;
  return "";  // under wine there is no promtool to start
#else
  (void)document;
  return "no promtool in this build: install Debian's prometheus and "
         "configure again";
#endif
}

}  // namespace velkaro
