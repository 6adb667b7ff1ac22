#include "sim/sim_family.h"

#include <algorithm>
#include <array>
#include <string>

namespace velkaro_sim {
namespace {

constexpr unsigned Types(std::initializer_list<int> types) {
  unsigned mask = 0;
  for (const int type : types) mask |= 1u << type;
  return mask;
}

constexpr unsigned kS7Types =
    Types({kConnectionTypePg, kConnectionTypeOp, kConnectionTypeBasic});

// An S7-1500 answers the identification and the mode, few of the rest.
constexpr std::uint16_t kS71500Szls[] = {0x0000, 0x0011, 0x0111,
                                         0x001C, 0x011C, 0x0424};

constexpr SimFamily kFamilies[] = {
    {.name = "S7-300", .rack = 0, .slot = 2, .connection_types = kS7Types},
    {.name = "S7-400",
     .rack = 0,
     .slot = 3,
     .connection_types = kS7Types,
     .order_number = "6ES7 416-3XR05-0AB0",
     .module_name = "CPU 416-3 PN/DP",
     .firmware = {6, 0, 8}},
    {.name = "S7-1200",
     .rack = 0,
     .slot = 1,
     .connection_types = kS7Types,
     .order_number = "6ES7 214-1AG40-0XB0",
     .module_name = "CPU 1214C DC/DC/DC",
     .firmware = {4, 4, 0}},
    {.name = "S7-1500",
     .rack = 0,
     .slot = 1,
     .connection_types = kS7Types,
     .szls = SzlOffer::kListed,
     .offered_szls = kS71500Szls,
     .order_number = "6ES7 516-3AN01-0AB0",
     .module_name = "CPU 1516-3 PN/DP",
     .firmware = {2, 9, 4},
     .put_get = false},
    {.name = "LOGO! 8",
     .tsaps_only = true,
     .local_tsap = 0x0100,
     .remote_tsap = 0x0200,
     .szls = SzlOffer::kNone,
     .memory = MemoryOffer::kVMemoryOnly,
     .logo_model = 8},
    {.name = "LOGO! 0BA7",
     .tsaps_only = true,
     .local_tsap = 0x0100,
     .remote_tsap = 0x0200,
     .szls = SzlOffer::kNone,
     .memory = MemoryOffer::kVMemoryOnly,
     .logo_model = 7},
    // Public reports: S7 basic at rack 0, slot 1 (a PG connection takes the
    // one programming connection), I, Q, M and V memory as data block 1.
    {.name = "S7-200 SMART",
     .rack = 0,
     .slot = 1,
     .connection_types = Types({kConnectionTypeBasic}),
     .szls = SzlOffer::kNone},
};

// `name` for comparison: upper case, '-' and blanks left out.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == ' ' || c == '-') continue;
    folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return folded;
}

void PutWord(std::vector<std::uint8_t>& bytes, int value) {
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

std::span<const SimFamily> SimFamilies() { return kFamilies; }

const SimFamily* FindSimFamily(std::string_view name) {
  const std::string folded = Folded(name);
  for (const SimFamily& family : kFamilies) {
    // "S7-300" and "S7300" alike, but never "S7" alone.
    if (!folded.empty() && Folded(family.name) == folded) return &family;
  }
  return nullptr;
}

bool AcceptsConnection(const SimFamily& family, int rack, int slot,
                       int src_tsap, int dst_tsap) {
  if (family.tsaps_only) {
    return src_tsap == family.local_tsap && dst_tsap == family.remote_tsap;
  }
  const int type = (dst_tsap >> 8) & 0xFF;
  if (type >= 32 || (family.connection_types & (1u << type)) == 0) {
    return false;
  }
  return (dst_tsap & 0xFF) == rack * 32 + slot;
}

bool OffersSzl(const SimFamily& family, int szl_id) {
  switch (family.szls) {
    case SzlOffer::kAll:
      return true;
    case SzlOffer::kNone:
      return false;
    case SzlOffer::kListed:
      break;
  }
  return std::find(family.offered_szls.begin(), family.offered_szls.end(),
                   szl_id) != family.offered_szls.end();
}

namespace {

// `text` blank filled, or cut, to `length` characters.
void PutText(std::vector<std::uint8_t>& bytes, std::string_view text,
             std::size_t length) {
  std::string filled(text.substr(0, length));
  filled.resize(length, ' ');
  bytes.insert(bytes.end(), filled.begin(), filled.end());
}

// SZL 0x001C (every record) or 0x011C (the record `index`): records of 34
// bytes, an index and a text of 32 characters.
std::vector<std::uint8_t> ComponentList(const SimFamily& family, int szl_id,
                                        int index) {
  struct Record {
    int index;
    std::string_view text;
  };
  const Record records[] = {{1, "SNAP7-SERVER"},
                            {2, family.module_name},
                            {5, "S C-C2UR28922012"},
                            {7, family.module_name}};
  std::vector<std::uint8_t> list;
  PutWord(list, 34);
  PutWord(list, 0);
  int count = 0;
  for (const Record& record : records) {
    if (szl_id == 0x011C && record.index != index) continue;
    PutWord(list, record.index);
    PutText(list, record.text, 32);
    ++count;
  }
  list[3] = static_cast<std::uint8_t>(count);
  return list;
}

}  // namespace

std::vector<std::uint8_t> FamilySzlList(const SimFamily& family, int szl_id,
                                        int index) {
  std::vector<std::uint8_t> list;
  if (szl_id == 0x0000 && family.szls == SzlOffer::kListed) {
    PutWord(list, 2);
    PutWord(list, static_cast<int>(family.offered_szls.size()));
    for (const std::uint16_t id : family.offered_szls) PutWord(list, id);
    return list;
  }
  if (family.order_number.empty()) return list;
  if (szl_id == 0x001C || szl_id == 0x011C) {
    return ComponentList(family, szl_id, index);
  }
  if (szl_id != 0x0011 && szl_id != 0x0111) return list;
  // Records of 28 bytes: index, order number (20 characters, blank
  // filled), module type, and two version words, as the server's tables
  // lay them out: the module (index 1), its hardware (6), its firmware (7,
  // "V" and the version in the two words).
  struct Record {
    int index;
    bool named;
    int type, version_1, version_2;
  };
  const std::array<std::uint8_t, 3>& version = family.firmware;
  const Record records[] = {{0x0001, true, 0x00C0, 0x0004, 0x0001},
                            {0x0006, true, 0x00C0, 0x0004, 0x0001},
                            {0x0007, false, 0x00C0, 'V' * 256 + version[0],
                             version[1] * 256 + version[2]}};
  PutWord(list, 28);
  PutWord(list, szl_id == 0x0011 ? 3 : 1);
  for (const Record& record : records) {
    if (szl_id == 0x0111 && record.index != 0x0001) continue;
    PutWord(list, record.index);
    PutText(list, record.named ? family.order_number : "", 20);
    PutWord(list, record.type);
    PutWord(list, record.version_1);
    PutWord(list, record.version_2);
  }
  return list;
}

}  // namespace velkaro_sim
