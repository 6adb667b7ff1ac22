// A strict reader of one JSON text, for the fuzz targets whose documents
// must be JSON (the json flavour's): RFC 8259's grammar, strict UTF-8, no raw
// control character, no member twice in an object.
#ifndef VELKARO_FUZZ_JSON_READER_H_
#define VELKARO_FUZZ_JSON_READER_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "report/json_document.h"

namespace velkaro::fuzz {

// A strict reader of one JSON text: answers whether `text` from `at` holds a
// value, and moves `at` past it. Keeps the member names of the outermost
// object in `top_members`.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool Document(std::vector<std::string>& top_members) {
    top_ = &top_members;
    if (!Value(0)) return false;
    return at_ == text_.size();
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                  text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte < 0x20) return false;
      if (byte == '\\') {
        ++at_;
        if (at_ >= text_.size()) return false;
        const char escape = text_[at_];
        if (escape == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (at_ + static_cast<std::size_t>(i) >= text_.size() ||
                !std::isxdigit(static_cast<unsigned char>(
                    text_[at_ + static_cast<std::size_t>(i)]))) {
              return false;
            }
          }
          at_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(escape) ==
                   std::string_view::npos) {
          return false;
        }
      }
      ++at_;
    }
    if (at_ >= text_.size()) return false;
    if (!velkaro::ValidUtf8(text_.substr(begin, at_ - begin))) return false;
    if (out != nullptr) *out = std::string(text_.substr(begin, at_ - begin));
    ++at_;
    return true;
  }
  bool Number() {
    std::size_t end = at_;
    while (end < text_.size() &&
           std::string_view("-+.eE0123456789").find(text_[end]) !=
               std::string_view::npos) {
      ++end;
    }
    if (end == at_ || !velkaro::JsonNumber(text_.substr(at_, end - at_))) {
      return false;
    }
    at_ = end;
    return true;
  }
  bool Value(int depth) {
    if (depth > 16) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    bool ok = false;
    switch (text_[at_]) {
      case '{':
        ok = Object(depth);
        break;
      case '[':
        ok = Array(depth);
        break;
      case '"':
        ok = String(nullptr);
        break;
      case 't':
        ok = Literal("true");
        break;
      case 'f':
        ok = Literal("false");
        break;
      case 'n':
        ok = Literal("null");
        break;
      default:
        ok = Number();
    }
    Blanks();
    return ok;
  }
  bool Object(int depth) {
    ++at_;
    Blanks();
    std::set<std::string> names;
    if (Take('}')) return true;
    do {
      Blanks();
      std::string name;
      if (!String(&name) || !names.insert(name).second) return false;
      if (depth == 0) top_->push_back(name);
      Blanks();
      if (!Take(':') || !Value(depth + 1)) return false;
    } while (Take(','));
    return Take('}');
  }
  bool Array(int depth) {
    ++at_;
    Blanks();
    if (Take(']')) return true;
    do {
      if (!Value(depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string>* top_ = nullptr;
};

}  // namespace velkaro::fuzz

#endif  // VELKARO_FUZZ_JSON_READER_H_
