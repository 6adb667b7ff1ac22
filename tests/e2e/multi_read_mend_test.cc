// The checks of a multi-variable read's answer that
// patches/snap7-multi-read-checks.patch adds to the Snap7 client, each shown
// by multi_read_client against a raw peer that answers its read the way the
// case says. The client asks for three items of 2, 1 and 4 bytes (odd, so
// that a fill byte follows the second), each between guard bytes that it
// reports broken when the read wrote past the item.
//
// Where an item does not lay out as it was asked for, the items from it on
// fail with errCliInvalidPlcAnswer (0x00800000) and the ones before it
// arrive: the place of anything after it is unknown.
//
// Against the library as released (-DVELKARO_SNAP7_PATCH=OFF) the longer
// item writes past its buffer ("guard broken"), the shorter one and the one
// with return code 0x00 succeed with bytes that never arrived (the guard
// pattern A5), the data that run past the answer are copied from whatever
// follows it in the client's buffer, a kilobyte past the item, and an item
// after one whose length is wrong is read from the bytes of that one. Only
// the valid answer and the wrong item counts read the same there.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

constexpr Milliseconds kClientTimeout{5000};
constexpr auto& Item = ReadAnswerItem;

// The items that answer the client's three exactly, with the fill byte
// after the second.
const std::string kFirst = Item(0xFF, 0x04, 16, "\x12\x34");
const std::string kSecond = Item(0xFF, 0x04, 8, "\x56") + std::string(1, '\0');
const std::string kThird = Item(0xFF, 0x09, 4, "\x01\x02\x03\x04");

struct MendCase {
  const char* name;
  const char* address;
  std::uint8_t count;  // items the answer announces
  std::string items;
  std::string output;  // of multi_read_client
};

void PrintTo(const MendCase& mend, std::ostream* out) { *out << mend.name; }

class MultiReadMend : public E2eCase,
                      public ::testing::WithParamInterface<MendCase> {};

TEST_P(MultiReadMend, AnswerIsCheckedBeforeItsItemsAreCopied) {
  const MendCase& mend = GetParam();
  ASSERT_EQ(StartPeer(mend.address,
                      [&mend](PeerConnection& connection, int) {
                        while (const std::optional<std::string> request =
                                   connection.ReadPacket()) {
                          std::string answer;
                          switch (KindOf(*request)) {
                            case RequestKind::kConnection:
                              answer = ConnectionConfirm(*request);
                              break;
                            case RequestKind::kNegotiation:
                              answer = NegotiationAnswer(*request, 480);
                              break;
                            default:
                              answer =
                                  ReadAnswer(*request, mend.count, mend.items);
                          }
                          if (!connection.Send(answer)) return;
                        }
                      }),
            "");

  const ChildResult result = RunChild(
      {MultiReadClientPath(), mend.address, "DB10:0:2", "DB10:2:1", "DB10:4:4"},
      {}, kClientTimeout);

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result) << "\n" << result.err;
  EXPECT_EQ(result.out, mend.output);
}

// The library clears the items' results before it reads; a read that fails
// as a whole leaves them so, and delivers no bytes.
const char* const kWholeReadFails =
    "read 0x00800000\n0x00000000\n0x00000000\n0x00000000\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, MultiReadMend,
    ::testing::Values(
        // A valid answer reads as before: every item its bytes.
        MendCase{"Valid", "127.0.0.234", 3, kFirst + kSecond + kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00000000 56\n"
                 "0x00000000 01020304\n"},
        // The first item carries 6 bytes instead of 2: the others may lie
        // anywhere after it, and none is taken.
        MendCase{
            "ItemLongerThanAsked", "127.0.0.235", 3,
            Item(0xFF, 0x04, 48, "\x12\x34\xAA\xBB\xCC\xDD") + kSecond + kThird,
            "read 0x00000000\n0x00800000\n0x00800000\n0x00800000\n"},
        // The last item carries 2 bytes of 4, and the second's return
        // code 0x00, which the CPU error mapping takes for 0.
        MendCase{
            "ItemShorterAndReturnCodeZero", "127.0.0.236", 3,
            kFirst + Item(0x00, 0x00, 0, "") + Item(0xFF, 0x09, 2, "\x01\x02"),
            "read 0x00000000\n0x00000000 1234\n0x00800000\n"
            "0x00800000\n"},
        // The last item says 1024 bytes, 4 arrive.
        MendCase{"DataRunPastTheAnswer", "127.0.0.237", 3,
                 kFirst + kSecond + Item(0xFF, 0x09, 1024, "\x01\x02\x03\x04"),
                 "read 0x00000000\n0x00000000 1234\n0x00000000 56\n"
                 "0x00800000\n"},
        // The first item's header is all that arrives of three.
        MendCase{"ItemHeadersRunPastTheAnswer", "127.0.0.238", 3,
                 Item(0xFF, 0x04, 0, ""),
                 "read 0x00000000\n0x00800000\n0x00800000\n0x00800000\n"},
        // The second item's length in bytes where its transport size
        // counts bits: released, the third was read from its data.
        MendCase{"LengthInBytesWhereBitsAreCounted", "127.0.1.1", 3,
                 kFirst + Item(0xFF, 0x04, 1, "\x56") + std::string(1, '\0') +
                     kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00800000\n"
                 "0x00800000\n"},
        // Lengths that are no whole byte, or in a unit the client does not
        // know: transport size 0x00, 0x06 and 0x1D.
        MendCase{"LengthOneBitShort", "127.0.1.2", 3,
                 Item(0xFF, 0x04, 15, "\x12\x34") + kSecond + kThird,
                 "read 0x00000000\n0x00800000\n0x00800000\n0x00800000\n"},
        MendCase{"TransportSize00", "127.0.1.3", 3,
                 kFirst + Item(0xFF, 0x00, 1, "\x56") + std::string(1, '\0') +
                     kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00800000\n"
                 "0x00800000\n"},
        MendCase{"TransportSize06", "127.0.1.4", 3,
                 kFirst + kSecond + Item(0xFF, 0x06, 32, "\x01\x02\x03\x04"),
                 "read 0x00000000\n0x00000000 1234\n0x00000000 56\n"
                 "0x00800000\n"},
        MendCase{"TransportSize1D", "127.0.1.5", 3,
                 kFirst + Item(0xFF, 0x1D, 1, "\x56") + std::string(1, '\0') +
                     kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00800000\n"
                 "0x00800000\n"},
        // A failed item that kept its transport size, length and data.
        MendCase{"ErrorCodeWithDataKept", "127.0.1.6", 3,
                 kFirst + Item(0x0A, 0x04, 8, "\x56") + std::string(1, '\0') +
                     kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00800000\n"
                 "0x00800000\n"},
        // A failed item as Snap7's own server sends it (transport size 0,
        // length 4, no data) is the controller's refusal of that item
        // alone.
        MendCase{"ErrorItemOfSnap7Server", "127.0.1.7", 3,
                 kFirst + Item(0x0A, 0x00, 4, "") + kThird,
                 "read 0x00000000\n0x00000000 1234\n0x00C00000\n"
                 "0x00000000 01020304\n"},
        // The same, but its 4 bytes were there after all: what follows
        // reads as a third item, and the bytes left over at the end show
        // that the items from the failed one on are not where they were
        // taken from.
        MendCase{"ErrorItemWithDataAfterAll", "127.0.1.8", 3,
                 kFirst + Item(0x0A, 0x00, 8, "") + kThird +
                     Item(0xFF, 0x09, 4, "\x05\x06\x07\x08"),
                 "read 0x00000000\n0x00000000 1234\n0x00800000\n"
                 "0x00800000\n"},
        // Two items announced and sent for three asked: an error of the
        // whole read, as in the library as released.
        MendCase{"FewerItemsThanAsked", "127.0.0.239", 2, kFirst + kSecond,
                 kWholeReadFails}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace velkaro_e2e
