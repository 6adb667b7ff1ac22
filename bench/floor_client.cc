// floor_client: the least a measurement of SZL 0x0011 has to do with the
// Snap7 client, as the yardstick for velkaro's own cost. It connects as a PG
// to rack 0, slot 2, reads the controller clock, reads SZL 0x0011 index 1
// (or, given N, indexes 0 to N on the same connection), disconnects and
// frees the client. With "health" it reads the health set instead, each
// record once (its fallback where the controller refuses it), as a health
// run of the default IO systems does, and nothing else. With "values N" (N
// 1 to 999) it reads N four-byte values of data block 1 (DB1.DBD0, DB1.DBD4,
// ...) with multi-variable reads, in the requests that velkaro's own plan
// makes at the PDU it plans at, as a values run of N DINT value lines does.
//
//   floor_client ADDRESS [N | health | values N]
//
// It prints nothing. Exit code 0 when every call (and every item of a
// multi-variable read) succeeded, 1 when one failed (the reads go on after
// a failed one, as a scan does), 2 for bad arguments.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/process_value.h"
#include "plc/health_set.h"
#include "plc/s7_client.h"
#include "plc/snap7_api.h"
#include "plc/value_read.h"
#include "profile/profile.h"

namespace {

constexpr int kSzlId = 0x0011;
constexpr int kSingleIndex = 1;
constexpr int kSzlBufferSize = 4096;
constexpr std::uint16_t kConnectionTypePg = 1;
constexpr int kRack = 0;
constexpr int kSlot = 2;
constexpr long kMaxValues = 999;
constexpr std::int32_t kValueBlock = 1;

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

// Reads `count` DINT values at DB1.DBD0, DB1.DBD4, ... in the requests of
// PlanValueReads at the PDU that velkaro plans at (ValueReadPdu of the
// asked and the negotiated length), each item into the bytes of its
// addresses; answers whether every request and every item succeeded.
bool ReadValues(S7Object client, long count) {
  std::vector<velkaro::ValueDefinition> values(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i].number = static_cast<std::int32_t>(i + 1);
    values[i].type = velkaro::ValueType::kDint;
    values[i].address = {.area = velkaro::ValueArea::kDataBlock,
                         .db_number = kValueBlock,
                         .start = static_cast<std::int32_t>(4 * i)};
  }
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(client, requested, negotiated);
  const velkaro::ValuePlan plan = velkaro::PlanValueReads(
      values, velkaro::ValueReadPdu(requested, negotiated));
  if (plan.requests.empty()) return false;
  std::vector<std::uint8_t> data(4 * values.size());
  bool all_read = true;
  for (const velkaro::ValueRequest& request : plan.requests) {
    TS7DataItem items[velkaro::kS7MaxItemsPerRead] = {};
    int count_in_request = 0;
    for (const velkaro::ValueItem& item : request.items) {
      const std::int32_t start =
          plan.ranges[static_cast<std::size_t>(item.range)].start + item.offset;
      items[count_in_request++] = TS7DataItem{velkaro::kS7AreaDataBlock,
                                              velkaro::kS7WordLengthByte,
                                              0,
                                              kValueBlock,
                                              start,
                                              item.length,
                                              data.data() + start};
    }
    if (Cli_ReadMultiVars(client, items, count_in_request) != 0) {
      all_read = false;
      continue;
    }
    for (int i = 0; i < count_in_request; ++i) {
      if (items[i].Result != 0) all_read = false;
    }
  }
  return all_read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return 2;
  const bool health = argc == 3 && std::string_view(argv[2]) == "health";
  const bool values = argc == 4 && std::string_view(argv[2]) == "values";
  if (argc == 4 && !values) return 2;
  long last_index = 0;
  long value_count = 0;
  if (values) {
    char* end = nullptr;
    value_count = std::strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || value_count < 1 ||
        value_count > kMaxValues) {
      return 2;
    }
  } else if (argc == 3 && !health) {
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
    if (values) {
      ok = ReadValues(client, value_count) && ok;
    } else {
      ok = (health ? ReadHealthSet(client)
                   : ReadSzl(client, argc == 3, last_index)) &&
           ok;
    }
  }
  Cli_Disconnect(client);
  Cli_Destroy(client);
  return ok ? 0 : 1;
}
