// Answers that look right and are not: the real velkaro against raw peers
// whose read answers lay their items out wrongly, that send an answer twice
// (so that the copy arrives as the answer to the next request), or that
// grant a PDU larger than asked for. A value must never stand under another
// value's name, and none may be lost to a size the client cannot receive.
// Each case has an address of its own, 127.0.1.10 to 127.0.1.29.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

// Data block 10 of the peer: First (DBW0) 1000, Pump (DBX2.0) on, Byte
// (DBB3) 7, Udint (DBD4) 123456, Count (DBD8) 42.
constexpr std::string_view kMemory{
    "\x03\xE8\x01\x07\x00\x01\xE2\x40\x00\x00\x00\x2A", 12};
const char* const kValueLines =
    "* V1: DB10.DBW0 INT First\r\n"
    "* V2: DB10.DBX2.0 BOOL Pump\r\n"
    "* V3: DB10.DBB3 BYTE Byte\r\n"
    "* V4: DB10.DBD4 UDINT Udint\r\n"
    "* V5: DB10.DBD8 UDINT Count\r\n";
const char* const kPerformanceData[] = {"'First'=1000", "'Pump'=1", "'Byte'=7",
                                        "'Udint'=123456", "'Count'=42"};
const char* const kUnreadable[] = {
    "Read Value 1 - DB10.DBW0 First", "Read Value 2 - DB10.DBX2.0 Pump",
    "Read Value 3 - DB10.DBB3 Byte", "Read Value 4 - DB10.DBD4 Udint",
    "Read Value 5 - DB10.DBD8 Count"};

// The plugin line of a run over kValueLines whose values from `first_lost`
// (0-based) on are named unreadable, the ones before it measured.
std::string PluginLine(std::size_t first_lost) {
  std::string status;
  for (std::size_t i = first_lost; i < std::size(kUnreadable); ++i) {
    if (!status.empty()) status += " / ";
    status += std::string(kUnreadable[i]) + ": SPS CLI : invalid CPU answer";
  }
  std::string data;
  for (std::size_t i = 0; i < first_lost; ++i) {
    data += (data.empty() ? "" : " ") + std::string(kPerformanceData[i]);
  }
  if (status.empty()) {
    return "S7 OK - (SPS) Press line 3: Values * | " + data + "\n";
  }
  return "S7 CRITICAL - " + status + (data.empty() ? "" : " | " + data) + "\n";
}

class WireAnswer : public E2eCase {
 protected:
  // The plugin flavour's run of `request` over Plc1.Prf, a profile that
  // points at `address` and holds `value_lines`.
  ChildResult RunPlugin(const std::string& address, const std::string& request,
                        const std::string& value_lines = kValueLines) {
    dir_.WriteFile("Plc1.Prf", S7ProfileText(address) + value_lines);
    return Run(AliasPath("velkaro-plugin"), {"Plc1.Prf", request});
  }
};

struct LayoutCase {
  const char* name;
  const char* address;
  std::size_t broken;  // the item (0-based) sent wrongly
  std::string item;    // what is sent for it, with a fill byte where odd
  std::size_t first_lost;
};

void PrintTo(const LayoutCase& layout, std::ostream* out) {
  *out << layout.name;
}

class ItemLayout : public WireAnswer,
                   public ::testing::WithParamInterface<LayoutCase> {};

// The items of a well-formed answer to `request` from kMemory, one string
// each, a fill byte with the odd ones but the last.
std::vector<std::string> AnswerItems(const std::string& request) {
  const std::string all = ReadAnswerItems(request, kMemory);
  std::vector<std::string> items;
  for (std::size_t at = 0; at + 4 <= all.size();) {
    const std::size_t length = static_cast<std::uint8_t>(all[at + 2]) * 256u +
                               static_cast<std::uint8_t>(all[at + 3]);
    std::size_t size = all[at + 1] == '\x04' ? length / 8 : length;
    size += size % 2;
    items.push_back(all.substr(at, 4 + size));
    at += 4 + size;
  }
  return items;
}

// One item sent wrongly among five well-formed ones: the values before it
// arrive, it and every value after it are named unreadable, and no value
// stands under another one's name.
TEST_P(ItemLayout, NoValueFromTheFirstBrokenItemOnIsTaken) {
  const LayoutCase& layout = GetParam();
  ASSERT_EQ(
      StartS7Peer(layout.address,
                  {.read =
                       [&layout](const std::string& request) {
                         std::vector<std::string> items = AnswerItems(request);
                         std::string sent;
                         for (std::size_t i = 0; i < items.size(); ++i) {
                           sent += i == layout.broken ? layout.item : items[i];
                         }
                         return PeerReply{ReadAnswer(
                             request, static_cast<std::uint8_t>(items.size()),
                             sent)};
                       }}),
      "");

  const ChildResult result = RunPlugin(layout.address, "Val=*");

  EXPECT_EQ(result.exit_code, 2) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, PluginLine(layout.first_lost));
}

const std::string kFill(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Answers, ItemLayout,
    ::testing::Values(
        // The bit's length in bytes where transport size 0x04 counts bits:
        // 1 bit is no byte, and released, the next items were read from
        // its data on.
        LayoutCase{"BitLengthInBytes", "127.0.1.10", 1,
                   ReadAnswerItem(0xFF, 0x04, 1, "\x01") + kFill, 1},
        // Transport sizes whose unit gives the bit no byte, or that the
        // client does not know.
        LayoutCase{"BitTransportSize00", "127.0.1.11", 1,
                   ReadAnswerItem(0xFF, 0x00, 1, "\x01") + kFill, 1},
        LayoutCase{"BitTransportSize05", "127.0.1.12", 1,
                   ReadAnswerItem(0xFF, 0x05, 1, "\x01") + kFill, 1},
        LayoutCase{"BitTransportSize06", "127.0.1.13", 1,
                   ReadAnswerItem(0xFF, 0x06, 1, "\x01") + kFill, 1},
        LayoutCase{"BitTransportSize1D", "127.0.1.14", 1,
                   ReadAnswerItem(0xFF, 0x1D, 1, "\x01") + kFill, 1},
        // The byte's length one unit (8 bits) short.
        LayoutCase{"LengthOneUnitShort", "127.0.1.15", 2,
                   ReadAnswerItem(0xFF, 0x04, 0, "\x07") + kFill, 2},
        // A double word that says 3 bytes and sends 4.
        LayoutCase{"LengthOneByteShort", "127.0.1.16", 3,
                   ReadAnswerItem(0xFF, 0x04, 24, "\x00\x01\xE2\x40"), 3},
        // A refusal that kept the byte's transport size, length and data.
        LayoutCase{"ErrorCodeWithDataKept", "127.0.1.17", 2,
                   ReadAnswerItem(0x0A, 0x04, 8, "\x07") + kFill, 2},
        // The last item broken: all before it arrive.
        LayoutCase{"LastItemBroken", "127.0.1.18", 4,
                   ReadAnswerItem(0xFF, 0x04, 4, "\x00\x00\x00\x2A"), 4}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The yardstick of the table: the same peer with every item well formed.
TEST_F(WireAnswer, WellFormedItemsAllArrive) {
  ASSERT_EQ(StartS7Peer("127.0.1.19",
                        {.read =
                             [](const std::string& request) {
                               return PeerReply{ReadAnswer(
                                   request,
                                   static_cast<std::uint8_t>(
                                       ReadRequestItems(request).size()),
                                   ReadAnswerItems(request, kMemory))};
                             }}),
            "");
  const ChildResult result = RunPlugin("127.0.1.19", "Val=*");
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out, PluginLine(std::size(kUnreadable)));
}

// ---- Answers to other requests

// 38 INT values DB10.DBW0, DBW32 ... DBW1184, value n holding n * 10, too
// far apart to share a range: in two requests of 19 items at the PDU of
// 240 the peer grants.
constexpr std::size_t kIntsApart = 32;

std::string ThirtyEightInts() {
  std::string lines;
  for (std::size_t n = 1; n <= 38; ++n) {
    lines += "* V" + std::to_string(n) + ": DB10.DBW" +
             std::to_string(kIntsApart * (n - 1)) + " INT V" +
             std::to_string(n) + "\r\n";
  }
  return lines;
}

std::string ThirtyEightIntsMemory() {
  std::string memory(38 * kIntsApart, '\0');
  for (std::size_t n = 1; n <= 38; ++n) {
    memory[kIntsApart * (n - 1)] = static_cast<char>((n * 10) >> 8);
    memory[kIntsApart * (n - 1) + 1] = static_cast<char>((n * 10) & 0xFF);
  }
  return memory;
}

// A peer that sends its answer to the first read twice: the copy comes
// before the answer to the second read, and is no answer to it. Released,
// values 20 to 38 carried the readings of 1 to 19.
TEST_F(WireAnswer, CopyOfAnAnswerIsNoAnswerToTheNextRead) {
  const std::string memory = ThirtyEightIntsMemory();
  auto reads = std::make_shared<std::atomic<int>>(0);
  ASSERT_EQ(
      StartS7Peer("127.0.1.20",
                  {.negotiation =
                       [](const std::string& request) {
                         return PeerReply{NegotiationAnswer(request, 240)};
                       },
                   .read =
                       [memory, reads](const std::string& request) {
                         const std::string answer =
                             ReadAnswer(request,
                                        static_cast<std::uint8_t>(
                                            ReadRequestItems(request).size()),
                                        ReadAnswerItems(request, memory));
                         return PeerReply{++*reads == 1 ? answer + answer
                                                        : answer};
                       }}),
      "");

  const ChildResult result =
      RunPlugin("127.0.1.20", "Val=*", ThirtyEightInts());

  std::string data;
  for (int n = 1; n <= 38; ++n) {
    data += (n > 1 ? " " : "") + std::string("'V") + std::to_string(n) +
            "'=" + std::to_string(n * 10);
  }
  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out,
            "S7 OK - (SPS) Press line 3: Values * | " + data + "\n");
  EXPECT_EQ(reads->load(), 2);
}

// kSzlRecords in two parts, the first part sent twice: the copy that comes
// when the second part is asked for is dropped, and the read is whole.
// Released, the copy was taken for the second part.
TEST_F(WireAnswer, CopyOfAnSzlPartIsNoFollowingPart) {
  ASSERT_EQ(StartS7Peer("127.0.1.21",
                        {.szl =
                             [](const std::string& request) {
                               const std::string_view records = kSzlRecords;
                               if (KindOf(request) == RequestKind::kSzlFirst) {
                                 const std::string first =
                                     SzlAnswer(request, 0xFF, 4 + 8, true,
                                               records.substr(0, 8));
                                 return PeerReply{first + first};
                               }
                               const std::string_view rest = records.substr(8);
                               return PeerReply{SzlAnswer(
                                   request, 0xFF,
                                   static_cast<std::uint16_t>(rest.size()),
                                   false, rest)};
                             }}),
            "");

  dir_.WriteFile("Plc1.Prf", S7ProfileText("127.0.1.21"));
  const ChildResult result = RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(
      result.out,
      PrtgReadDocument(
          2, 4, 12,
          "(SPS) Press line 3: SZL-Record Idx=1 / Module identification"));
}

// The clock answer sent twice: its copy is no answer to the SZL read that
// follows. Released, the SZL read took the clock answer for its own.
TEST_F(WireAnswer, CopyOfTheClockAnswerIsNoSzlAnswer) {
  ASSERT_EQ(StartS7Peer("127.0.1.22", {.clock =
                                           [](const std::string& request) {
                                             const std::string clock =
                                                 ClockAnswer(request);
                                             return PeerReply{clock + clock};
                                           }}),
            "");

  dir_.WriteFile("Plc1.Prf", S7ProfileText("127.0.1.22"));
  const ChildResult result = RunVelkaro({"Plc1.Prf", "Id=x00.x11,Idx=1"});

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(
      result.out,
      PrtgReadDocument(
          2, 4, 12,
          "(SPS) Press line 3: SZL-Record Idx=1 / Module identification"));
}

// ---- A PDU granted larger than asked for

// A peer that grants a PDU of 65535 where the client asked for 480: the
// values are planned at 480, and 17 STRING[254] values (256 bytes each)
// arrive one per request. Released, all 17 went into one request whose
// answer of 4,434 bytes the library cannot receive, and every value was
// lost ("ISO : Bad PDU format").
TEST_F(WireAnswer, PduLargerThanAskedIsPlannedAtTheAskedSize) {
  std::string memory;
  std::string lines;
  std::string texts;
  for (int n = 1; n <= 17; ++n) {
    const std::string text = "Text " + std::to_string(n);
    std::string string_bytes{static_cast<char>(254),
                             static_cast<char>(text.size())};
    string_bytes += text;
    string_bytes.resize(256, ' ');
    memory += string_bytes;
    lines += "* V" + std::to_string(n) + ": DB10.DBB" +
             std::to_string(256 * (n - 1)) + " STRING[254] S" +
             std::to_string(n) + "\r\n";
    texts += " / S" + std::to_string(n) + ": " + text;
  }
  auto reads = std::make_shared<std::atomic<int>>(0);
  ASSERT_EQ(
      StartS7Peer("127.0.1.23",
                  {.negotiation =
                       [](const std::string& request) {
                         return PeerReply{NegotiationAnswer(request, 65535)};
                       },
                   .read =
                       [memory, reads](const std::string& request) {
                         ++*reads;
                         return PeerReply{
                             ReadAnswer(request,
                                        static_cast<std::uint8_t>(
                                            ReadRequestItems(request).size()),
                                        ReadAnswerItems(request, memory))};
                       }}),
      "");

  const ChildResult result = RunPlugin("127.0.1.23", "Val=*", lines);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out, "S7 OK - (SPS) Press line 3: Values *" + texts + "\n");
  EXPECT_EQ(reads->load(), 17);
}

}  // namespace
}  // namespace velkaro_e2e
