// The controller families that velkaro-sim can stand for (--family), one row
// each: where the CPU sits and which connection requests it accepts, which
// SZLs it offers, whether PUT/GET access is on, and which memory it has.
// Bytes and rules only, no server calls, so that a test can state them.
#ifndef VELKARO_TOOLS_SIM_SIM_FAMILY_H_
#define VELKARO_TOOLS_SIM_SIM_FAMILY_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velkaro_sim {

// Which SZLs a family answers: all of the server's tables and the
// simulator's lists, only those of `offered_szls`, or none at all.
enum class SzlOffer { kAll, kListed, kNone };

// Which memory areas a family serves to reads of process values: all of
// sim_memory.h, or data block 1 (V memory) alone, as a LOGO! has it.
enum class MemoryOffer { kAll, kVMemoryOnly };

// The connection types of the called TSAP's high byte: PG, OP, S7 basic.
inline constexpr int kConnectionTypePg = 1;
inline constexpr int kConnectionTypeOp = 2;
inline constexpr int kConnectionTypeBasic = 3;

struct SimFamily {
  std::string_view name = {};  // as --family spells it: "S7-1500"
  int rack = 0;                // where the CPU sits unless --rack, --slot say
  int slot = 0;
  // Bit n set: a request for connection type n is accepted (S7 families).
  unsigned connection_types = 0;
  // A LOGO!: no rack or slot; only the TSAP pair below is accepted.
  bool tsaps_only = false;
  int local_tsap = 0;   // the client's (calling) TSAP, e.g. 0x0100
  int remote_tsap = 0;  // the controller's (called) TSAP, e.g. 0x0200
  SzlOffer szls = SzlOffer::kAll;
  std::span<const std::uint16_t> offered_szls = {};  // for SzlOffer::kListed
  // The order number that SZL 0x0011 gives and the module name of SZL
  // 0x001C; empty: the server's tables.
  std::string_view order_number = {};
  std::string_view module_name = {};
  // The firmware version of SZL 0x0011 (major, minor, patch), with the
  // order number.
  std::array<std::uint8_t, 3> firmware = {};
  bool put_get = true;  // PUT/GET access on unless --put-get/--no-put-get
  MemoryOffer memory = MemoryOffer::kAll;
  // The LOGO! model whose inputs, outputs and flags V memory holds values
  // for: 8 (0BA8, with its network I/O), 7 (0BA7), 0: the default layout.
  int logo_model = 0;
};

// Every family, the default (S7-300) first.
std::span<const SimFamily> SimFamilies();

// The family that `name` spells (case does not count, and a blank may be
// written as '-' or left out: "logo!8"), or null.
const SimFamily* FindSimFamily(std::string_view name);

// Whether a CPU of `family` in rack `rack`, slot `slot` accepts a connection
// request with the calling TSAP `src_tsap` and the called TSAP `dst_tsap`:
// an S7 CPU takes the called TSAP's high byte as the connection type and its
// low byte as rack * 32 + slot; a LOGO! takes only its TSAP pair.
bool AcceptsConnection(const SimFamily& family, int rack, int slot,
                       int src_tsap, int dst_tsap);

// Whether `family` answers SZL `szl_id` at all.
bool OffersSzl(const SimFamily& family, int szl_id);

// The list of SZL 0x0000 (the IDs that `family` offers), of SZL 0x0011 or
// 0x0111 (its module identification, with its order number) or of SZL 0x001C
// or 0x011C index `index` (its component identification: station
// SNAP7-SERVER, its module name, the serial number) as the controller sends
// it; empty where the server's tables answer.
std::vector<std::uint8_t> FamilySzlList(const SimFamily& family, int szl_id,
                                        int index);

}  // namespace velkaro_sim

#endif  // VELKARO_TOOLS_SIM_SIM_FAMILY_H_
