#include "profile/profile.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/text.h"

namespace velkaro {
namespace {

constexpr std::size_t kKeyLength = 13;
constexpr char kCtrlZ = 26;

// Splits profile bytes into lines and applies each one. Only what a line can
// contribute is kept (its beginning and the characters after its first
// colon), so a line of any length costs no more memory than a short one.
class ProfileLineReader {
 public:
  // `each_line`, when not null, must outlive the reader.
  ProfileLineReader(std::string_view key, ProfileValues& values,
                    const ProfileLineTap* each_line = nullptr)
      : key_(key),
        values_(values),
        each_line_(each_line),
        keep_(std::max<std::size_t>({kKeyLength + kValueLimit, key.size(),
                                     static_cast<std::size_t>(kValueLimit) + 1,
                                     kValueLineKept})) {}

  // Takes the next bytes of the file; false once byte 26 ended the file.
  bool Feed(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const char c = bytes[at];
      if (!bom_open_) {
        // The ordinary bytes up to the next line end or byte 26 at once:
        // the reader looks at each byte of a large profile only here.
        std::size_t stop = at;
        while (stop < bytes.size() && bytes[stop] != '\n' &&
               bytes[stop] != '\r' && bytes[stop] != kCtrlZ) {
          ++stop;
        }
        if (stop > at) {
          AppendRun(bytes.substr(at, stop - at));
          at = stop - 1;
          continue;
        }
      }
      if (bom_open_) {
        // A UTF-8 byte order mark (editors such as Notepad write one) is no
        // part of the first line; bytes that only begin like one are.
        if (c == kByteOrderMark[bom_seen_]) {
          if (++bom_seen_ == kByteOrderMark.size()) bom_open_ = false;
          continue;
        }
        bom_open_ = false;
        if (!Take(kByteOrderMark.substr(0, bom_seen_))) return false;
      }
      if (!Take(c)) return false;
    }
    return true;
  }

  // The end of the file: a last line without line end still counts.
  void Finish() {
    if (bom_open_) {
      bom_open_ = false;
      if (!Take(kByteOrderMark.substr(0, bom_seen_))) return;
    }
    if (!ended_ && (length_ > 0)) EndLine();
  }

 private:
  static constexpr std::string_view kByteOrderMark{"\xEF\xBB\xBF"};

  bool Take(std::string_view bytes) {
    for (char c : bytes) {
      if (!Take(c)) return false;
    }
    return true;
  }

  // One byte of the file; false once byte 26 ended it.
  bool Take(char c) {
    if (c == kCtrlZ) {
      EndLine();
      ended_ = true;
      return false;
    }
    if (c == '\n') {
      EndLine();
    } else if (c != '\r') {
      Append(c);
    }
    return true;
  }

  // Appends bytes that hold no line end and no byte 26, as Append does
  // each of them.
  void AppendRun(std::string_view run) {
    if (head_.size() < keep_) {
      head_.append(run.substr(0, keep_ - head_.size()));
    }
    std::size_t from = 0;
    if (colon_at_ == 0) {
      const std::size_t colon = run.find(':');
      if (colon == std::string_view::npos) {
        length_ += run.size();
        return;
      }
      colon_at_ = length_ + colon + 1;
      from = colon + 1;
    }
    const std::size_t room = kValueLimit + 1 > after_colon_.size()
                                 ? kValueLimit + 1 - after_colon_.size()
                                 : 0;
    after_colon_.append(run.substr(from, room));
    length_ += run.size();
  }

  void Append(char c) {
    if (head_.size() < keep_) head_.push_back(c);
    if (colon_at_ == 0 && c == ':') {
      colon_at_ = length_ + 1;
    } else if (colon_at_ != 0 && after_colon_.size() < kValueLimit + 1) {
      after_colon_.push_back(c);
    }
    ++length_;
  }

  void EndLine() {
    if (each_line_ != nullptr && *each_line_) {
      (*each_line_)(std::string_view(head_).substr(0, kProfileLineKept));
    }
    ++line_number_;
    ApplyLine();
    head_.clear();
    after_colon_.clear();
    colon_at_ = 0;
    length_ = 0;
  }

  void ApplyLine() {
    const std::string_view line = head_;
    // Every key ends in ": ", which most lines do not have there.
    const bool may_be_key = line.size() >= kKeyLength &&
                            line[kKeyLength - 2] == ':' &&
                            line[kKeyLength - 1] == ' ';
    for (const ProfileKey& key :
         may_be_key ? ProfileKeys() : std::span<const ProfileKey>()) {
      if (!StartsWith(line, key.text)) continue;
      const std::string value = Copy(line, kKeyLength + 1, kValueLimit);
      values_.*key.value = value;
      if (key.value == &ProfileValues::connection_type_text) {
        const int at = value.empty() ? 0 : Pos(value.substr(0, 1), "POS");
        values_.connection_type_code = static_cast<std::uint16_t>(at);
      }
    }
    if (StartsWith(line, key_)) {
      // The value begins two characters after the line's first colon.
      std::string value;
      if (colon_at_ == 0) {
        value = Copy(line, 2, kValueLimit);
      } else {
        value = Copy(after_colon_, 2, kValueLimit);
      }
      values_.szl_description = Trim(value);
    }
    if (IsValueLine(line)) KeepValueLine(line);
  }

  void KeepValueLine(std::string_view line) {
    if (values_.value_lines.size() >= kValueLinesKept) {
      ++values_.value_lines_dropped;
      return;
    }
    values_.value_lines.push_back({line_number_,
                                   std::string(line.substr(0, kValueLineKept)),
                                   length_ > kValueLineKept});
  }

  std::string_view key_;
  ProfileValues& values_;
  const ProfileLineTap* each_line_;
  std::size_t keep_;
  std::string head_;
  std::string after_colon_;
  std::size_t colon_at_ = 0;  // 1-based position of the first ':', 0 if none
  std::size_t length_ = 0;
  std::int32_t line_number_ = 0;
  bool ended_ = false;
  bool bom_open_ = true;  // the file's first bytes may still be its mark
  std::size_t bom_seen_ = 0;
};

[[noreturn]] void ThrowProfileError(const char* what, const std::string& path,
                                    int error) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(),
                          std::string(what) + path);
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void NormaliseControllerType(std::string& type) {
  if (StartsWith(type, "S7 - ")) type = "S7-" + Copy(type, 6, kValueLimit);
}

}  // namespace

bool IsValueLine(std::string_view line) {
  return line.size() > 3 && StartsWith(line, "* V") && line[3] >= '0' &&
         line[3] <= '9';
}

std::span<const ProfileKey> ProfileKeys() {
  static const ProfileKey kKeys[] = {
      {"IP-Addr....: ", &ProfileValues::controller_address},
      {"SPS-Rack...: ", &ProfileValues::rack_text},
      {"SPS-Slot...: ", &ProfileValues::slot_text},
      {"SPS-Type...: ", &ProfileValues::controller_type},
      {"SPS-Local..: ", &ProfileValues::local_tsap_text},
      {"SPS-Remote.: ", &ProfileValues::remote_tsap_text},
      {"SPS-ConTyp.: ", &ProfileValues::connection_type_text},
      {"SPS-Profile: ", &ProfileValues::represented_profile},
      {"Description: ", &ProfileValues::profile_description},
      {"SPS-Limit..: ", &ProfileValues::time_limit_text},
      {"SPS-Status.: ", &ProfileValues::status_text},
      {"SPS-IOSys..: ", &ProfileValues::io_systems_text},
      {"SPS-Model..: ", &ProfileValues::logo_model_text},
  };
  return kKeys;
}

bool ProfileNameInFolder(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return false;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    return false;  // a drive
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end - start) == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool StatusChannelsOn(std::string_view text) {
  const std::string word = Trim(text);
  if (word == "on") return true;
  if (word.empty() || word == "off") return false;
  throw std::invalid_argument("'" + std::string(text) +
                              "' is not a status switch: on or off");
}

LogoModel LogoModelOf(std::string_view text) {
  const std::string word = UpperCase(Trim(text));
  if (word.empty() || word == "0BA8") return LogoModel::k0BA8;
  if (word == "0BA7") return LogoModel::k0BA7;
  throw std::invalid_argument("'" + std::string(text) +
                              "' is no LOGO! model: 0BA8 (a LOGO! 8, the "
                              "default) or 0BA7");
}

std::vector<std::int32_t> IoSystemsList(std::string_view text) {
  if (Trim(text).empty()) {
    return {std::begin(kDefaultIoSystems), std::end(kDefaultIoSystems)};
  }
  const auto refuse = [text](const std::string& why) {
    return std::invalid_argument("'" + std::string(text) +
                                 "' is not a list of IO systems: " + why);
  };
  std::vector<std::int32_t> systems;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string word = Trim(text.substr(start, comma - start));
    const bool digits =
        !word.empty() && word.size() <= 3 &&
        word.find_first_not_of("0123456789") == std::string::npos;
    const std::int32_t system = digits ? StrToInt(word) : 0;
    if (!((system >= 1 && system <= 32) || (system >= 100 && system <= 115))) {
      throw refuse("'" + word +
                   "' is no DP master system (1 to 32) or PROFINET IO "
                   "system (100 to 115)");
    }
    if (std::find(systems.begin(), systems.end(), system) != systems.end()) {
      throw refuse(word + " is named twice");
    }
    systems.push_back(system);
    if (comma == std::string_view::npos) return systems;
    start = comma + 1;
  }
}

void ReadProfile(Files& files, const std::string& path,
                 std::string_view szl_description_key, ProfileValues& values,
                 const ProfileLineTap& each_line) {
  ProfileLineReader reader(szl_description_key, values, &each_line);
  bool more = true;
  std::size_t size = 0;
  int error = 0;
  const FileRead read = files.ReadFile(
      path,
      [&](std::string_view chunk) {
        size += chunk.size();
        if (size > kProfileSizeLimit) {
          // The byte after the limit still counts when it is byte 26.
          chunk =
              chunk.substr(0, chunk.size() - (size - kProfileSizeLimit - 1));
          more = reader.Feed(chunk);
          return false;
        }
        more = reader.Feed(chunk);
        return more;
      },
      error);
  if (read == FileRead::kOpenFailed) {
    ThrowProfileError("cannot open profile ", path, error);
  }
  if (read == FileRead::kReadFailed) {
    ThrowProfileError("cannot read profile ", path, error);
  }
  if (more && size > kProfileSizeLimit) {
    throw std::system_error(
        EFBIG, std::generic_category(),
        "cannot read profile " + path + ": larger than 1 MiB");
  }
  if (more) reader.Finish();
  NormaliseControllerType(values.controller_type);
}

}  // namespace velkaro
