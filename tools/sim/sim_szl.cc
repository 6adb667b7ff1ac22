#include "sim/sim_szl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace velkaro_sim {
namespace {

// SZL IDs and indexes of the health run.
constexpr int kSzlInterruptStatus = 0x0222;  // index: OB number
constexpr int kSzlCommCapability = 0x0131;   // index 1: general data
constexpr int kSzlCommStatus = 0x0132;       // index 1: general status
constexpr int kSzlMemoryArea = 0x0113;       // index 1: work memory
constexpr int kSzlStationsConfigured = 0x0094;
constexpr int kSzlStationsPresent = 0x0294;
constexpr int kSzlStationsProblem = 0x0694;
constexpr int kSzlDiagnosticBuffer = 0x00A0;
constexpr int kSzlNewestDiagnostics = 0x01A0;  // index: how many

constexpr std::size_t kDiagnosticEntryBytes = 20;
// The ten entries of the diagnostic buffer as Snap7's server holds them in
// its table for SZL 0x00A0 (February 1994), newest first: the error event
// goes in front of them.
constexpr std::array<std::uint8_t, 10 * kDiagnosticEntryBytes>
    kServerDiagnostics = {
        0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00, 0x08, 0x14, 0x77, 0x14,
        0x94, 0x02, 0x04, 0x23, 0x52, 0x16, 0x38, 0x86, 0x13, 0x81, 0xFE, 0x64,
        0xC7, 0x72, 0x43, 0x04, 0x08, 0x14, 0x77, 0x14, 0x94, 0x02, 0x04, 0x23,
        0x52, 0x16, 0x38, 0x76, 0x43, 0x01, 0xFF, 0x46, 0xC7, 0x72, 0x43, 0x04,
        0x08, 0x14, 0x77, 0x14, 0x94, 0x02, 0x04, 0x23, 0x52, 0x16, 0x29, 0x66,
        0x43, 0x04, 0xFF, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x94, 0x02, 0x04, 0x23, 0x52, 0x13, 0x90, 0x16, 0x43, 0x02, 0xFF, 0x68,
        0xC7, 0x00, 0x00, 0x00, 0x08, 0x14, 0x77, 0x14, 0x94, 0x02, 0x04, 0x23,
        0x51, 0x21, 0x88, 0x56, 0x13, 0x81, 0xFE, 0x64, 0xC7, 0x72, 0x43, 0x04,
        0x08, 0x14, 0x77, 0x14, 0x94, 0x02, 0x04, 0x23, 0x51, 0x21, 0x88, 0x46,
        0x43, 0x01, 0xFF, 0x46, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14, 0x77, 0x14,
        0x94, 0x02, 0x04, 0x23, 0x51, 0x21, 0x79, 0x46, 0x43, 0x04, 0xFF, 0x84,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x94, 0x02, 0x04, 0x23,
        0x51, 0x19, 0x48, 0x26, 0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00,
        0x08, 0x14, 0x77, 0x14, 0x94, 0x02, 0x04, 0x23, 0x50, 0x45, 0x09, 0x96,
        0x13, 0x81, 0xFE, 0x64, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14, 0x77, 0x14,
        0x94, 0x02, 0x04, 0x23, 0x50, 0x45, 0x09, 0x86,
};

// The error event and the server's entries.
constexpr int kStoredDiagnostics =
    1 + static_cast<int>(kServerDiagnostics.size() / kDiagnosticEntryBytes);

// Event 16#39C4: class 3 (I/O), external error, incoming; distributed I/O
// station failure, which starts OB86 (priority class 26 on an S7-300).
constexpr int kStationFailureEvent = 0x39C4;
constexpr int kStationFailureDataId = 0xC054;
constexpr int kRackFailureOb = 86;
constexpr int kRackFailurePriority = 26;
// Logical base address of the DP master; the slaves' diagnostic addresses
// count down from below it.
constexpr int kDpMasterAddress = 2047;
// The station an error event names when no station has failed.
constexpr int kErrorEventStation = 5;

constexpr std::initializer_list<int> kDpStations = {3, 4, 5};
constexpr std::initializer_list<int> kPnDevices = {1, 2};
// A station list record: the IO system, then status bits 0 to 2047.
constexpr std::size_t kStationBits = 2048;

// Builds a list: header first, the records appended after it.
class ListWriter {
 public:
  ListWriter(int record_bytes, int records) {
    Word(record_bytes);
    Word(records);
  }
  void Byte(int value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
  void Word(int value) {
    Byte((value >> 8) & 0xFF);
    Byte(value & 0xFF);
  }
  void DoubleWord(long value) {
    Word(static_cast<int>((value >> 16) & 0xFFFF));
    Word(static_cast<int>(value & 0xFFFF));
  }
  void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void Append(const std::uint8_t* begin, std::size_t count) {
    bytes_.insert(bytes_.end(), begin, begin + count);
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

int Bcd(int value) { return (value / 10) * 16 + value % 10; }

// DATE_AND_TIME: BCD year (two digits), month, day, hour, minute, second,
// then milliseconds (three BCD digits, here 0) and the weekday (1: Sunday).
void DateAndTime(ListWriter& list, const std::tm& now) {
  list.Byte(Bcd(now.tm_year % 100));
  list.Byte(Bcd(now.tm_mon + 1));
  list.Byte(Bcd(now.tm_mday));
  list.Byte(Bcd(now.tm_hour));
  list.Byte(Bcd(now.tm_min));
  list.Byte(Bcd(now.tm_sec));
  list.Byte(0x00);
  list.Byte(now.tm_wday + 1);
}

// SZL 0x0222 index 1, OB1: its start information, where the times are
// the previous, shortest and longest cycle in ms; then the processing
// identifiers (OB loaded) and the reaction and discard words.
std::vector<std::uint8_t> CycleList(const SimController& controller,
                                    const std::tm& now) {
  ListWriter list(28, 1);
  list.Byte(0x11);  // event class: start of OB1
  list.Byte(0x03);  // the main cycle went on
  list.Byte(1);     // priority class
  list.Byte(1);     // OB number
  list.Zeros(2);
  list.Word(controller.cycle_ms);
  list.Word(std::min(kShortestCycleMs, controller.cycle_ms));
  list.Word(std::max(kLongestCycleMs, controller.cycle_ms));
  DateAndTime(list, now);
  list.Word(0x0010);   // al 1: OB loaded
  list.Word(0x0000);   // al 2
  list.DoubleWord(0);  // al 3
  return list.Take();
}

// SZL 0x0131 index 1: maximum PDU, maximum connections, MPI and K bus rates.
std::vector<std::uint8_t> CapabilityList() {
  ListWriter list(40, 1);
  list.Word(0x0001);
  list.Word(480);
  list.Word(kMaxConnections);
  list.DoubleWord(187500);  // MPI at 187.5 kbit/s
  list.DoubleWord(0);       // no K bus
  list.Zeros(26);
  return list.Take();
}

// SZL 0x0132 index 1: reserved and used PG and OP connections, configured
// and established S7 connections, free resources, communication load.
std::vector<std::uint8_t> ConnectionList(const SimController& controller) {
  ListWriter list(40, 1);
  list.Word(0x0001);
  list.Word(1);                              // reserved for PG
  list.Word(1);                              // reserved for OP
  list.Word(1);                              // PG in use: the client that reads
  list.Word(controller.connections_in_use);  // OP in use
  list.Word(0);                              // S7 connections configured
  list.Word(0);                              // of those established
  list.Word(kMaxConnections - 1 - controller.connections_in_use);
  list.Word(0);
  list.Word(20);  // communication load in %
  list.Zeros(20);
  return list.Take();
}

// SZL 0x0113 index 1: work memory, volatile RAM, 52428 of its 131072 bytes
// used (39.99 %, which the channel Work memory used gives as 39).
std::vector<std::uint8_t> WorkMemoryList() {
  ListWriter list(36, 1);
  list.Word(0x0001);  // work memory
  list.Word(0x0001);  // volatile memory
  list.DoubleWord(kWorkMemoryBytes);
  list.Word(0x0001);  // logical mode: volatile area
  list.Word(0);       // granularity, always 0
  list.DoubleWord(kWorkMemoryBytes);
  list.DoubleWord(kWorkMemoryUsedBytes);
  list.DoubleWord(kWorkMemoryBytes - kWorkMemoryUsedBytes);  // largest free
  list.Zeros(12);  // no non-volatile area
  return list.Take();
}

// SZL 0x0094, 0x0294, 0x0694 for one IO system: bit n (bit n % 8 of byte
// n / 8) stands for station n, bit 0 is set when any other bit is.
std::vector<std::uint8_t> StationList(int io_system,
                                      const std::vector<int>& stations) {
  std::array<std::uint8_t, kStationBits / 8> bits{};
  for (int station : stations) {
    bits[static_cast<std::size_t>(station) / 8] |=
        static_cast<std::uint8_t>(1 << (station % 8));
  }
  if (!stations.empty()) bits[0] |= 0x01;
  ListWriter list(static_cast<int>(2 + bits.size()), 1);
  list.Word(io_system);
  list.Append(bits.data(), bits.size());
  return list.Take();
}

std::vector<int> Stations(const SimController& controller, int szl_id,
                          int io_system) {
  const int failed =
      io_system == kDpMasterSystem ? controller.failed_station : 0;
  std::vector<int> configured(io_system == kDpMasterSystem ? kDpStations
                                                           : kPnDevices);
  if (failed != 0 && std::find(configured.begin(), configured.end(), failed) ==
                         configured.end()) {
    configured.push_back(failed);
  }
  std::vector<int> stations;
  for (int station : configured) {
    const bool listed = szl_id == kSzlStationsConfigured ||
                        (szl_id == kSzlStationsPresent && station != failed) ||
                        (szl_id == kSzlStationsProblem && station == failed);
    if (listed) stations.push_back(station);
  }
  return stations;
}

// The diagnostic buffer with the error event in front: all of it (0x00A0)
// or its newest `count` entries (0x01A0).
std::vector<std::uint8_t> DiagnosticList(const SimController& controller,
                                         int count) {
  const int station = controller.failed_station != 0 ? controller.failed_station
                                                     : kErrorEventStation;
  const int entries = std::min(count, kStoredDiagnostics);
  ListWriter list(static_cast<int>(kDiagnosticEntryBytes), entries);
  if (entries == 0) return list.Take();
  list.Word(kStationFailureEvent);
  list.Byte(kRackFailurePriority);
  list.Byte(kRackFailureOb);
  list.Word(kStationFailureDataId);
  list.Word(kDpMasterAddress);  // info 1: the DP master
  // Info 2: the slave's diagnostic address, its master system, its number.
  list.Word(kDpMasterAddress - station);
  list.Byte(kDpMasterSystem);
  list.Byte(station);
  DateAndTime(list, controller.error_event_time);
  list.Append(kServerDiagnostics.data(),
              static_cast<std::size_t>(entries - 1) * kDiagnosticEntryBytes);
  return list.Take();
}

}  // namespace

std::vector<std::uint8_t> SimSzlList(const SimController& controller,
                                     int szl_id, int index,
                                     const std::tm& now) {
  switch (szl_id) {
    case kSzlInterruptStatus:
      if (index == 1) return CycleList(controller, now);
      break;
    case kSzlCommCapability:
      if (index == 1) return CapabilityList();
      break;
    case kSzlCommStatus:
      if (index == 1) return ConnectionList(controller);
      break;
    case kSzlMemoryArea:
      if (index == 1) return WorkMemoryList();
      break;
    case kSzlStationsConfigured:
    case kSzlStationsPresent:
    case kSzlStationsProblem:
      if (index == kDpMasterSystem || index == kPnIoSystem) {
        return StationList(index, Stations(controller, szl_id, index));
      }
      break;
    case kSzlDiagnosticBuffer:
      if (controller.error_event) {
        return DiagnosticList(controller, kStoredDiagnostics);
      }
      break;
    case kSzlNewestDiagnostics:
      if (controller.error_event) {
        return DiagnosticList(controller, index);
      }
      break;
    default:
      break;
  }
  return {};
}

}  // namespace velkaro_sim
