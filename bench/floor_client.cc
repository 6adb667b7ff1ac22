// floor_client: the least a measurement of SZL 0x0011 has to do with the
// Snap7 client, as the yardstick for velkaro's own cost. It connects as a PG
// to rack 0, slot 2, reads the controller clock, reads SZL 0x0011 index 1
// (or, given N, indexes 0 to N on the same connection), disconnects and
// frees the client. With "health" it reads the health set instead, each
// record once (its fallback where the controller refuses it), as a health
// run of the default IO systems does, and nothing else.
//
//   floor_client ADDRESS [N | health]
//
// It prints nothing. Exit code 0 when every call succeeded, 1 when one failed
// (the reads go on after a failed one, as a scan does), 2 for bad arguments.
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "plc/health_set.h"
#include "plc/snap7_api.h"
#include "profile/profile.h"

namespace {

constexpr int kSzlId = 0x0011;
constexpr int kSingleIndex = 1;
constexpr int kSzlBufferSize = 4096;
constexpr std::uint16_t kConnectionTypePg = 1;
constexpr int kRack = 0;
constexpr int kSlot = 2;

// Reads SZL 0x0011 once, or for every index from 0 to `last_index`; answers
// whether all reads succeeded.
bool ReadSzl(S7Object client, bool scan, long last_index) {
  unsigned char buffer[kSzlBufferSize];
  bool all_read = true;
  const long first = scan ? 0 : kSingleIndex;
  const long last = scan ? last_index : kSingleIndex;
  for (long index = first; index <= last; ++index) {
    int size = kSzlBufferSize;
    if (Cli_ReadSZL(client, kSzlId, static_cast<int>(index), buffer, size) !=
        0) {
      all_read = false;
    }
  }
  return all_read;
}

// Reads the health set; answers whether every record, or its fallback,
// was read.
bool ReadHealthSet(S7Object client) {
  unsigned char buffer[kSzlBufferSize];
  bool all_read = true;
  for (const velkaro::HealthRead& read :
       velkaro::HealthReads(velkaro::kDefaultIoSystems)) {
    int size = kSzlBufferSize;
    if (Cli_ReadSZL(client, read.szl_id, read.index, buffer, size) == 0) {
      continue;
    }
    size = kSzlBufferSize;
    if (!read.fallback ||
        Cli_ReadSZL(client, read.fallback->first, read.fallback->second, buffer,
                    size) != 0) {
      all_read = false;
    }
  }
  return all_read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const bool health = argc == 3 && std::string_view(argv[2]) == "health";
  long last_index = 0;
  if (argc == 3 && !health) {
    char* end = nullptr;
    last_index = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || last_index < 0 ||
        last_index > 0xFFFF) {
      return 2;
    }
  }
  S7Object client = Cli_Create();
  bool ok = Cli_SetConnectionType(client, kConnectionTypePg) == 0 &&
            Cli_ConnectTo(client, argv[1], kRack, kSlot) == 0;
  if (ok) {
    std::tm clock{};
    ok = Cli_GetPlcDateTime(client, clock) == 0;
    ok = (health ? ReadHealthSet(client)
                 : ReadSzl(client, argc == 3, last_index)) &&
         ok;
  }
  Cli_Disconnect(client);
  Cli_Destroy(client);
  return ok ? 0 : 1;
}
