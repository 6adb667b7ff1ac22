// The memory areas that velkaro-sim serves to reads of process values: the
// process images of the inputs and outputs, the flags, the timers, the
// counters, data block 1 (a LOGO!'s V memory), data block 10, whose values
// move, and data block 20 with the types of the S7-1200/1500 and arrays. Bytes
// only, laid out as a controller holds them (big-endian); no server calls, so
// that the layout is the same on every platform and a test can state it.
//
// The layout (offsets in bytes):
//   DB10  DBD0   REAL           temperature, moves (see SetMovingValues)
//         DBD4   DINT           parts made, moves
//         DBX8.0 BOOL           pump running, moves
//         DBB10  STRING[20]     'Batch 42'
//         DBW32  INT            -1234
//         DBW34  WORD           16#BEEF
//         DBB36  LREAL          3.141592653589793
//         DBW44  S5TIME         16#1250 (25 s)
//         DBD46  TIME           T#1M30S (90000 ms)
//         DBB54  DATE_AND_TIME  DT#2024-05-17-10:20:30.123 (a Friday)
//         DBW62  UINT           60000
//         DBD64  UDINT          4000000000
//   DB20  DBB0    LINT         -1234567890123
//         DBB8    ULINT        9007199254740992 (2^53, the largest a channel
//                              holds exactly)
//         DBB16   LWORD        16#00000000DEADBEEF
//         DBB24   LTIME        LT#1M30S500MS (90500000000 ns)
//         DBW32   DATE         D#2024-05-17
//         DBD34   TIME_OF_DAY  TOD#10:20:30.123
//         DBB38   DTL          DTL#2024-05-17-10:20:30.123456789 (a Friday)
//         DBW50   WCHAR        WCHAR#'€' (U+20AC)
//         DBB52   WSTRING[10]  WSTRING#'Grüße'
//         DBD76   REAL[4]      zone temperatures 20.5, 21.0, 21.5, 22.0
//         DBX92.0 BOOL[10]     bits 92.0 to 93.1: 92.0, 92.2 and 93.1 on
//         DBB94   LINT         16#7FFFFFFFFFFFFFFF (beyond 2^53)
//   DB1   VB0 16#2A, VW2 16#1234 (V memory of a LOGO!, 1470 bytes, up to the
//         end of its LOGO! 8 mapping); LOGO! 8 names: I1..I8 in V1024
//         16#05 (I1, I3 on), AI1 VW1032 512, AI2 VW1034 1000, Q1..Q8 in
//         V1064 16#02 (Q2 on), AQ1 VW1072 250, M1..M8 in V1104 16#81 (M1,
//         M8 on), AM1 VW1118 300
//   I     IB0 16#81, IW64 13824
//   Q     QB0 16#0F, QW4 16#7FFF
//   M     MB0 16#05, MW10 16#1234, MD20 100000
//   T     T5 16#2123 (S5TIME format: 123 s)
//   C     C3 16#0042 (BCD: 42)
// Snap7's server reads timer or counter n at byte n / 2 (rounded down) of
// its area, not at 2 * n: the words of T5 and C3 lie where it reads them,
// bytes 2-3 of the timers and 1-2 of the counters.
#ifndef VELKARO_TOOLS_SIM_SIM_MEMORY_H_
#define VELKARO_TOOLS_SIM_SIM_MEMORY_H_

#include <cstdint>
#include <vector>

namespace velkaro_sim {

// Sizes of the areas in bytes.
inline constexpr int kVMemoryBytes = 1470;
inline constexpr int kDataBlock10Bytes = 68;
inline constexpr int kDataBlock20Bytes = 102;
inline constexpr int kInputBytes = 128;
inline constexpr int kOutputBytes = 128;
inline constexpr int kFlagBytes = 64;
inline constexpr int kTimerBytes = 32;
inline constexpr int kCounterBytes = 32;
// The data blocks.
inline constexpr int kVMemoryDb = 1;
inline constexpr int kMovingDb = 10;
inline constexpr int kNewerTypesDb = 20;

struct SimMemory {
  std::vector<std::uint8_t> v_memory;  // data block 1
  std::vector<std::uint8_t> db10;
  std::vector<std::uint8_t> db20;  // the types of the S7-1200/1500, arrays
  std::vector<std::uint8_t> inputs;
  std::vector<std::uint8_t> outputs;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> timers;
  std::vector<std::uint8_t> counters;
};

// Every area at its size with the values of the layout above, the moving
// ones at step 0.
SimMemory MakeSimMemory();

// Adds to V memory (`v_memory`, kVMemoryBytes long) the values of the
// LOGO! model `model`'s blocks: for 8 (0BA8) its network I/O, NI1..NI8 in
// V1246 16#03 (NI1, NI2 on), NAI1 VW1262 700, NQ1..NQ8 in V1390 16#04 (NQ3
// on), NAQ1 VW1406 42; for 7 (0BA7) I1..I8 in V923 16#06 (I2, I3 on), AI1
// VW926 321, Q1..Q8 in V942 16#01 (Q1 on), AQ1 VW944 123, M1..M8 in V948
// 16#10 (M5 on), M25..M27 in V951 16#04 (M27 on), AM1 VW952 77. Any other
// model adds nothing.
void AddLogoModelValues(std::vector<std::uint8_t>& v_memory, int model);

// Sets the moving values of data block 10 (`db10`, kDataBlock10Bytes long)
// to those of `step`: the temperature at DBD0 is 20.0 + 0.5 * k, where k
// counts up from 0 to 40 and back down to 0 as the steps go on (period 80:
// it rises from 20.0 to 40.0 and falls back); the parts at DBD4 are 1000 +
// step (wrapping as a DINT does); the pump at DBX8.0 runs at odd steps.
void SetMovingValues(std::vector<std::uint8_t>& db10, std::uint32_t step);

// The temperature at `step`, as SetMovingValues writes it.
float TemperatureAt(std::uint32_t step);

}  // namespace velkaro_sim

#endif  // VELKARO_TOOLS_SIM_SIM_MEMORY_H_
