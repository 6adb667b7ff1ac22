// The health records of a real controller, as it answered them, decoded to
// the values a person reads off the records by hand.
//
// The records are copied from a public capture of an engineering station
// going online with a CPU 315-2 PN/DP (6ES7 315-2EH14-0AB0, firmware V3.2)
// at PDU 240: file pcaps/s7/tia_s300_goOnline.pcapng of the repository
// ITI/ICS-Security-Tools (commit 9b826091e7ba3fbdd5997d31e116f29e09cbbb48),
// licensed under Creative Commons Attribution 4.0 International. The frame
// of each answer is named at its bytes. The controller sends record length
// and count high byte first; the library hands them on low byte first, as
// Answer() lays them out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "decode/szl_status.h"
#include "support/szl_bytes.h"

namespace velkaro {
namespace {

using szl_bytes::Answer;
using szl_bytes::Bytes;

// Frame 6: SZL 0x0424 index 0, one record of 20 bytes.
const Bytes kMode = {0x51, 0x44, 0xFF, 0x08, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x02,
                     0x08, 0x23, 0x17, 0x44, 0x61, 0x82};

// Frames 42 and 58: SZL 0x0019 and 0x0074 index 0, the same seven records
// of 4 bytes (LED ID, on, flashing).
const Bytes kLeds = {0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x05,
                     0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00,
                     0x00, 0x0C, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00};

// Frames 4 and 86: SZL 0x0132 and 0x0232 index 4, one record of 40 bytes.
// They differ in byte 27 alone, which the decoder does not read.
Bytes ProtectionRecord(std::uint8_t byte27) {
  // Filled in place: g++ 12 for Windows warns wrongly about growing a
  // vector at -O3.
  constexpr std::uint8_t kHead[] = {0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                    0x56, 0x56, 0xA4, 0x00, 0x93, 0x1B, 0x4A,
                                    0x1F, 0x44, 0x01, 0x02, 0x00, 0x00};
  Bytes record(40, 0x00);
  for (std::size_t i = 0; i < sizeof kHead; ++i) record[i] = kHead[i];
  record[27] = byte27;
  return record;
}

// Frame 62: SZL 0x00A0 index 0, ten entries of 20 bytes, newest first.
const Bytes kDiagnostics = {
    0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00, 0x08, 0x14,
    0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x26, 0x42,  //
    0x13, 0x81, 0x1B, 0x64, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
    0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x26, 0x32,  //
    0x43, 0x01, 0xFF, 0x46, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
    0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x16, 0x62,  //
    0x43, 0x04, 0xFF, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x03, 0x12,  //
    0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00, 0x08, 0x14,
    0x77, 0x14, 0x15, 0x12, 0x15, 0x16, 0x47, 0x25, 0x73, 0x33,  //
    0x13, 0x81, 0x1B, 0x64, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
    0x77, 0x14, 0x15, 0x12, 0x15, 0x16, 0x47, 0x25, 0x73, 0x23,  //
    0x43, 0x01, 0xFF, 0x46, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
    0x77, 0x14, 0x15, 0x12, 0x15, 0x16, 0x47, 0x25, 0x63, 0x03,  //
    0x43, 0x04, 0xFF, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x15, 0x12, 0x15, 0x16, 0x47, 0x20, 0x01, 0x53,  //
    0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00, 0x08, 0x14,
    0x77, 0x14, 0x15, 0x12, 0x15, 0x16, 0x22, 0x29, 0x04, 0x13,  //
    0x13, 0x81, 0x1B, 0x64, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
    0x77, 0x14, 0x15, 0x12, 0x15, 0x16, 0x22, 0x29, 0x04, 0x03};

// A channel as a line a person checks: "name = value (meaning)".
std::vector<std::string> Lines(const StatusDecoding& decoding) {
  std::vector<std::string> lines;
  for (const StatusChannel& channel : decoding.channels) {
    std::string line = channel.name + " = " + std::to_string(channel.value);
    if (!channel.meaning.empty()) line += " (" + channel.meaning + ")";
    lines.push_back(line);
  }
  return lines;
}

TEST(RecordedAnswersTest, CpuInRunDecodesAsReadByHand) {
  struct Case {
    const char* record;
    std::int32_t szl_id;
    std::int32_t index;
    Bytes answer;
    std::vector<std::string> channels;
  };
  const Case cases[] = {
      // Byte 3, the low four bits of the last mode change: 8, RUN.
      {"operating mode",
       0x0424,
       0,
       Answer(20, 1, kMode),
       {"Operating mode = 8 (RUN)"}},
      // ID 0x0004 (RUN) has its on byte at 1; every other LED is dark.
      {"LEDs (0x0019)",
       0x0019,
       0,
       Answer(4, 7, kLeds),
       {"LED SF = 0 (off)", "LED RUN = 1 (on)", "LED STOP = 0 (off)",
        "LED FRCE = 0 (off)", "LED BUS1F = 0 (off)", "LED BUS2F = 0 (off)",
        "LED MAINT = 0 (off)"}},
      {"LEDs (0x0074)",
       0x0074,
       0,
       Answer(4, 7, kLeds),
       {"LED SF = 0 (off)", "LED RUN = 1 (on)", "LED STOP = 0 (off)",
        "LED FRCE = 0 (off)", "LED BUS1F = 0 (off)", "LED BUS2F = 0 (off)",
        "LED MAINT = 0 (off)"}},
      // Words 3 (valid protection level) 1, 4 (selector) 2 = RUN-P, and 2
      // (password level parameterised) 0: no password.
      {"protection (0x0132)",
       0x0132,
       4,
       Answer(40, 1, ProtectionRecord(0x01)),
       {"Protection level = 1 (1)", "Mode selector = 2 (RUN-P)",
        "Password = 0 (no password)"}},
      {"protection (0x0232)",
       0x0232,
       4,
       Answer(40, 1, ProtectionRecord(0x15)),
       {"Protection level = 1 (1)", "Mode selector = 2 (RUN-P)",
        "Password = 0 (no password)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const StatusDecoding decoding =
        DecodeSzlStatus(c.szl_id, c.index, c.answer, std::nullopt);
    EXPECT_EQ(decoding.problem, "");
    EXPECT_THAT(Lines(decoding), ::testing::ElementsAreArray(c.channels));
  }
}

// The newest entry is event 16#4302 (a mode transition to RUN), stamped
// 2016-02-08 23:08:10.264 in BCD (bytes 12 to 19: 16 02 08 23 08 10 26 42,
// the last digit the day of the week). A clock 75 minutes and 0.5 s later
// makes it 75 minutes old, and the CPU 75 minutes in RUN. No entry is an
// error event: the identifier nibbles (bits 8 to 11) of 16#4302, 16#1381,
// 16#4301 and 16#4304 are all 3 (incoming, entry in the buffer), without
// bit 10 (internal error) or 11 (external error).
TEST(RecordedAnswersTest, DiagnosticBufferDecodesAsReadByHand) {
  const std::optional<double> stamp = EncodeDate(2016, 2, 8);
  const std::optional<double> time = EncodeTime(23, 8, 10, 264);
  ASSERT_TRUE(stamp && time);
  const std::optional<double> clock =
      *stamp + *time + 75.0 / (24 * 60) + 0.5 / 86'400;

  const StatusDecoding decoding =
      DecodeSzlStatus(0x00A0, 0, Answer(20, 10, kDiagnostics), clock);

  EXPECT_EQ(decoding.problem, "");
  EXPECT_THAT(Lines(decoding),
              ::testing::ElementsAre("Diagnostic entries = 10",
                                     "Newest event ID = 17154 (16#4302)",
                                     "Minutes since newest event = 75",
                                     "Minutes in RUN = 75"));
  ASSERT_EQ(decoding.channels.size(), 4u);
  EXPECT_EQ(decoding.channels[2].state, ChannelState::kOk);
  EXPECT_FALSE(decoding.channels[2].HasLimits());
}

}  // namespace
}  // namespace velkaro
