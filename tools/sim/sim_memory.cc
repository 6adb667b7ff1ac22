#include "sim/sim_memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

namespace velkaro_sim {
namespace {

void PutWord(std::vector<std::uint8_t>& area, std::size_t at,
             std::uint16_t value) {
  area[at] = static_cast<std::uint8_t>(value >> 8);
  area[at + 1] = static_cast<std::uint8_t>(value);
}

void PutDword(std::vector<std::uint8_t>& area, std::size_t at,
              std::uint32_t value) {
  PutWord(area, at, static_cast<std::uint16_t>(value >> 16));
  PutWord(area, at + 2, static_cast<std::uint16_t>(value));
}

void PutBytes(std::vector<std::uint8_t>& area, std::size_t at,
              std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) area[at++] = byte;
}

// An S7 STRING: maximum length, current length, the characters.
void PutString(std::vector<std::uint8_t>& area, std::size_t at,
               std::uint8_t max_length, std::string_view text) {
  area[at] = max_length;
  area[at + 1] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    area[at + 2 + i] = static_cast<std::uint8_t>(text[i]);
  }
}

void FillDataBlock10(std::vector<std::uint8_t>& db) {
  PutString(db, 10, 20, "Batch 42");
  PutWord(db, 32, static_cast<std::uint16_t>(-1234));
  PutWord(db, 34, 0xBEEF);
  const auto pi = std::bit_cast<std::uint64_t>(3.141592653589793);
  PutDword(db, 36, static_cast<std::uint32_t>(pi >> 32));
  PutDword(db, 40, static_cast<std::uint32_t>(pi));
  PutWord(db, 44, 0x1250);
  PutDword(db, 46, 90000);
  // BCD: year, month, day, hour, minute, second, the milliseconds' first
  // two digits, then their last digit and the day of the week (6: Friday).
  PutBytes(db, 54, {0x24, 0x05, 0x17, 0x10, 0x20, 0x30, 0x12, 0x36});
  PutWord(db, 62, 60000);
  PutDword(db, 64, 4000000000u);
}

void PutLong(std::vector<std::uint8_t>& area, std::size_t at,
             std::uint64_t value) {
  PutDword(area, at, static_cast<std::uint32_t>(value >> 32));
  PutDword(area, at + 4, static_cast<std::uint32_t>(value));
}

void FillDataBlock20(std::vector<std::uint8_t>& db) {
  PutLong(db, 0, static_cast<std::uint64_t>(std::int64_t{-1234567890123}));
  PutLong(db, 8, std::uint64_t{1} << 53);
  PutLong(db, 16, 0xDEADBEEFu);
  PutLong(db, 24, 90500000000u);
  PutWord(db, 32, 12555);  // days from 1990-01-01 to 2024-05-17
  PutDword(db, 34, 37230123);
  // DTL: year, month, day, weekday (6: Friday), hour, minute, second,
  // nanoseconds.
  PutBytes(db, 38, {0x07, 0xE8, 5, 17, 6, 10, 20, 30});
  PutDword(db, 46, 123456789);
  PutWord(db, 50, 0x20AC);
  // WSTRING[10]: maximum length, current length, UTF-16 code units.
  PutWord(db, 52, 10);
  PutWord(db, 54, 5);
  const std::uint16_t text[] = {'G', 'r', 0xFC, 0xDF, 'e'};
  for (std::size_t i = 0; i < std::size(text); ++i) {
    PutWord(db, 56 + 2 * i, text[i]);
  }
  const float zones[] = {20.5f, 21.0f, 21.5f, 22.0f};
  for (std::size_t i = 0; i < std::size(zones); ++i) {
    PutDword(db, 76 + 4 * i, std::bit_cast<std::uint32_t>(zones[i]));
  }
  db[92] = 0x05;
  db[93] = 0x02;
  PutLong(db, 94, 0x7FFFFFFFFFFFFFFFu);
}

void FillVMemory(std::vector<std::uint8_t>& v) {
  v[0] = 0x2A;
  PutWord(v, 2, 0x1234);
  v[1024] = 0x05;  // I1, I3
  PutWord(v, 1032, 512);
  PutWord(v, 1034, 1000);
  v[1064] = 0x02;  // Q2
  PutWord(v, 1072, 250);
  v[1104] = 0x81;  // M1, M8
  PutWord(v, 1118, 300);
}

}  // namespace

SimMemory MakeSimMemory() {
  SimMemory memory{
      std::vector<std::uint8_t>(kVMemoryBytes),
      std::vector<std::uint8_t>(kDataBlock10Bytes),
      std::vector<std::uint8_t>(kDataBlock20Bytes),
      std::vector<std::uint8_t>(kInputBytes),
      std::vector<std::uint8_t>(kOutputBytes),
      std::vector<std::uint8_t>(kFlagBytes),
      std::vector<std::uint8_t>(kTimerBytes),
      std::vector<std::uint8_t>(kCounterBytes),
  };
  FillVMemory(memory.v_memory);
  FillDataBlock10(memory.db10);
  FillDataBlock20(memory.db20);
  SetMovingValues(memory.db10, 0);
  memory.inputs[0] = 0x81;
  PutWord(memory.inputs, 64, 13824);
  memory.outputs[0] = 0x0F;
  PutWord(memory.outputs, 4, 0x7FFF);
  memory.flags[0] = 0x05;
  PutWord(memory.flags, 10, 0x1234);
  PutDword(memory.flags, 20, 100000);
  PutWord(memory.timers, 5 / 2, 0x2123);
  PutWord(memory.counters, 3 / 2, 0x0042);
  return memory;
}

float TemperatureAt(std::uint32_t step) {
  const std::uint32_t phase = step % 80;
  const std::uint32_t k = phase <= 40 ? phase : 80 - phase;
  return 20.0f + 0.5f * static_cast<float>(k);
}

void AddLogoModelValues(std::vector<std::uint8_t>& v, int model) {
  if (model == 8) {
    v[1246] = 0x03;  // NI1, NI2
    PutWord(v, 1262, 700);
    v[1390] = 0x04;  // NQ3
    PutWord(v, 1406, 42);
  } else if (model == 7) {
    v[923] = 0x06;  // I2, I3
    PutWord(v, 926, 321);
    v[942] = 0x01;  // Q1
    PutWord(v, 944, 123);
    v[948] = 0x10;  // M5
    v[951] = 0x04;  // M27
    PutWord(v, 952, 77);
  }
}

void SetMovingValues(std::vector<std::uint8_t>& db10, std::uint32_t step) {
  PutDword(db10, 0, std::bit_cast<std::uint32_t>(TemperatureAt(step)));
  PutDword(db10, 4, 1000u + step);
  db10[8] = static_cast<std::uint8_t>((db10[8] & 0xFE) | (step & 1));
}

}  // namespace velkaro_sim
