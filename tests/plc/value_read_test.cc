// The reads of process values: how their items are packed into requests at
// a negotiated PDU, what is asked of the library, and what refused items,
// refused or failed requests and the time limit leave.
#include "plc/value_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "decode/value_decode.h"
#include "plc/fake_snap7.h"
#include "plc/s7_client.h"
#include "support/fake_time.h"
#include "support/lines.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Numbers = std::vector<std::int64_t>;

constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kFunctionNotAvailable = 0x01400000;
constexpr int kInvalidPdu = 0x00200000;  // an answer that cannot be read
constexpr int kSizeOverPdu = 0x00700000;

ValueDefinition Definition(std::int32_t number, std::string address_text,
                           ValueArea area, std::int32_t db, std::int32_t start,
                           std::int32_t bit, ValueType type, std::string name,
                           std::int32_t string_length = 0) {
  ValueDefinition definition;
  definition.number = number;
  definition.address_text = std::move(address_text);
  definition.address = {
      .area = area, .db_number = db, .start = start, .bit = bit};
  definition.type = type;
  definition.string_length = string_length;
  definition.name = std::move(name);
  return definition;
}

// `count` values of `type` in data block 10, numbered from 1: the first at
// byte 0, each next one `stride` bytes after the one before (0: right after
// it). A BOOL is bit 0 of its byte.
std::vector<ValueDefinition> DbValues(int count, ValueType type,
                                      std::int32_t string_length = 0,
                                      std::int32_t stride = 0) {
  std::vector<ValueDefinition> values;
  const std::int32_t step =
      stride > 0 ? stride : ValueByteSize(type, string_length);
  for (int i = 0; i < count; ++i) {
    values.push_back(Definition(
        i + 1, "DB10.DBB" + std::to_string(i * step), ValueArea::kDataBlock, 10,
        i * step, type == ValueType::kBool ? 0 : -1, type,
        "Value " + std::to_string(i + 1), string_length));
  }
  return values;
}

// Further apart than the widest gap a range bridges at the PDUs of these
// tests (47 bytes at PDU 960): values this far apart are read one item each.
constexpr std::int32_t kApart = 64;

// `count` BOOLs on the bits of data block 10 one after another, from
// DBX0.0 on.
std::vector<ValueDefinition> DbBits(int count) {
  std::vector<ValueDefinition> values;
  for (int i = 0; i < count; ++i) {
    const std::string bit = std::to_string(i / 8) + "." + std::to_string(i % 8);
    values.push_back(Definition(i + 1, "DB10.DBX" + bit, ValueArea::kDataBlock,
                                10, i / 8, i % 8, ValueType::kBool,
                                "Bit " + bit));
  }
  return values;
}

// 24 bits of DB10.DBB0 to DBB2 (values 1 to 24), then values of every
// area: DB10.DBD10, T5, DB10.DBW4, C3, MW20, DB10.DBW12, MB22, DB11.DBW0,
// T6 and IW0 (values 25 to 34).
std::vector<ValueDefinition> MixedValues() {
  std::vector<ValueDefinition> values = DbBits(24);
  const auto add = [&values](std::string address, ValueArea area,
                             std::int32_t db, std::int32_t start,
                             ValueType type) {
    const auto number = static_cast<std::int32_t>(values.size() + 1);
    values.push_back(Definition(number, address, area, db, start, -1, type,
                                "V" + std::to_string(number)));
  };
  add("DB10.DBD10", ValueArea::kDataBlock, 10, 10, ValueType::kDint);
  add("T5", ValueArea::kTimers, 0, 5, ValueType::kTimer);
  add("DB10.DBW4", ValueArea::kDataBlock, 10, 4, ValueType::kInt);
  add("C3", ValueArea::kCounters, 0, 3, ValueType::kCounter);
  add("MW20", ValueArea::kFlags, 0, 20, ValueType::kWord);
  add("DB10.DBW12", ValueArea::kDataBlock, 10, 12, ValueType::kWord);
  add("MB22", ValueArea::kFlags, 0, 22, ValueType::kByte);
  add("DB11.DBW0", ValueArea::kDataBlock, 11, 0, ValueType::kWord);
  add("T6", ValueArea::kTimers, 0, 6, ValueType::kTimer);
  add("IW0", ValueArea::kInputs, 0, 0, ValueType::kWord);
  return values;
}

// `values` each in a data block of its own, with the sizes they have: what
// the item form plans for them, since no two can share a range.
std::vector<ValueDefinition> EachInABlockOfItsOwn(
    std::vector<ValueDefinition> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].address.area == ValueArea::kTimers ||
        values[i].address.area == ValueArea::kCounters) {
      continue;
    }
    values[i].address.area = ValueArea::kDataBlock;
    values[i].address.db_number = 1000 + static_cast<std::int32_t>(i);
  }
  return values;
}

std::vector<int> ItemCounts(const ValuePlan& plan) {
  std::vector<int> counts;
  for (const ValueRequest& request : plan.requests) {
    counts.push_back(static_cast<int>(request.items.size()));
  }
  return counts;
}

std::int32_t SizeOf(const ValueDefinition& value) {
  return std::max(ValueByteSize(value.type, value.string_length), 1);
}

// Checks what every plan must hold: each value in one range, of its own or
// shared with values of its area and data block (no timer or counter) that
// the range spans exactly; requests and answers within the PDU, at most
// kS7MaxItemsPerRead items; the ranges read in their order, each item of a
// range after the one before; every byte of every value read once, and a
// value that fits one answer in one item unless it overlaps one that does
// not.
void ExpectSoundPlan(const std::vector<ValueDefinition>& values,
                     std::int32_t pdu, const ValuePlan& plan) {
  std::vector<int> ranges_of_value(values.size(), 0);
  for (std::size_t r = 0; r < plan.ranges.size(); ++r) {
    SCOPED_TRACE("range " + std::to_string(r));
    const ValueRange& range = plan.ranges[r];
    ASSERT_FALSE(range.values.empty());
    EXPECT_TRUE(std::is_sorted(range.values.begin(), range.values.end()));
    if (r > 0) {
      EXPECT_LT(plan.ranges[r - 1].values.front(), range.values.front());
    }
    const ValueDefinition& first =
        values[static_cast<std::size_t>(range.values.front())];
    std::int32_t low = first.address.start;
    std::int32_t high = first.address.start + SizeOf(first);
    for (const std::int32_t index : range.values) {
      ASSERT_LT(static_cast<std::size_t>(index), values.size());
      const ValueDefinition& value = values[static_cast<std::size_t>(index)];
      ++ranges_of_value[static_cast<std::size_t>(index)];
      if (range.values.size() > 1) {
        EXPECT_EQ(value.address.area, first.address.area);
        EXPECT_EQ(value.address.db_number, first.address.db_number);
        EXPECT_NE(value.address.area, ValueArea::kTimers);
        EXPECT_NE(value.address.area, ValueArea::kCounters);
      }
      low = std::min(low, value.address.start);
      high = std::max(high, value.address.start + SizeOf(value));
    }
    EXPECT_EQ(range.start, low);
    EXPECT_EQ(range.length, high - low);
  }
  EXPECT_EQ(ranges_of_value, std::vector<int>(values.size(), 1));

  std::vector<std::vector<ValueItem>> items_of_range(plan.ranges.size());
  std::int32_t previous_range = 0;
  for (std::size_t r = 0; r < plan.requests.size(); ++r) {
    SCOPED_TRACE("request " + std::to_string(r));
    const std::vector<ValueItem>& items = plan.requests[r].items;
    ASSERT_FALSE(items.empty());
    EXPECT_LE(static_cast<std::int32_t>(items.size()), kS7MaxItemsPerRead);
    EXPECT_LE(10 + 2 + 12 * static_cast<std::int32_t>(items.size()), pdu);
    std::int32_t answer = 12 + 2;
    for (const ValueItem& item : items) {
      answer += 4 + item.length + item.length % 2;
      ASSERT_LT(static_cast<std::size_t>(item.range), plan.ranges.size());
      EXPECT_GE(item.range, previous_range);
      previous_range = item.range;
      std::vector<ValueItem>& before =
          items_of_range[static_cast<std::size_t>(item.range)];
      ASSERT_GT(item.length, 0);
      EXPECT_GE(item.offset, before.empty()
                                 ? 0
                                 : before.back().offset + before.back().length);
      EXPECT_LE(item.offset + item.length,
                plan.ranges[static_cast<std::size_t>(item.range)].length);
      before.push_back(item);
    }
    EXPECT_LE(answer, pdu);
  }

  const std::int32_t one_answer = (pdu - 12 - 2 - 4) & ~1;
  for (std::size_t r = 0; r < plan.ranges.size(); ++r) {
    const ValueRange& range = plan.ranges[r];
    for (const std::int32_t index : range.values) {
      const ValueDefinition& value = values[static_cast<std::size_t>(index)];
      SCOPED_TRACE(value.name);
      const std::int32_t first = value.address.start - range.start;
      const std::int32_t end =
          range.values.size() > 1 ? first + SizeOf(value) : range.length;
      std::int32_t read = 0;
      bool in_one_item = false;
      for (const ValueItem& item : items_of_range[r]) {
        read += std::max(0, std::min(end, item.offset + item.length) -
                                std::max(first, item.offset));
        in_one_item |= item.offset <= first && end <= item.offset + item.length;
      }
      EXPECT_EQ(read, end - first);
      // Only a value larger than one answer is cut, and with it what
      // overlaps it, directly or through others.
      std::int32_t low = value.address.start;
      std::int32_t high = value.address.start + SizeOf(value);
      for (bool grew = true; grew && range.values.size() > 1;) {
        grew = false;
        for (const std::int32_t other : range.values) {
          const ValueDefinition& next = values[static_cast<std::size_t>(other)];
          const std::int32_t next_end = next.address.start + SizeOf(next);
          if (next.address.start < high && low < next_end &&
              (next.address.start < low || next_end > high)) {
            low = std::min(low, next.address.start);
            high = std::max(high, next_end);
            grew = true;
          }
        }
      }
      const bool overlaps_a_long_one = high - low > one_answer;
      if (end - first <= one_answer && !overlaps_a_long_one) {
        EXPECT_TRUE(in_one_item);
      }
    }
  }
}

// The item form: values too far apart to share a range are read one item
// each, as many as a request and its answer hold.
TEST(PlanValueReadsTest, ItemFormAtAPdu) {
  const struct {
    int count;
    ValueType type;
    std::int32_t string_length;
    std::int32_t pdu;
    std::vector<int> items;  // per request
  } cases[] = {
      // Four-byte values: 19 items make a request of 240 bytes.
      {1, ValueType::kDint, 0, 240, {1}},
      {19, ValueType::kReal, 0, 240, {19}},
      {20, ValueType::kDint, 0, 240, {19, 1}},
      {100, ValueType::kDint, 0, 240, {19, 19, 19, 19, 19, 5}},
      // Larger PDUs: at most 20 items whatever room is left.
      {1, ValueType::kDint, 0, 960, {1}},
      {20, ValueType::kDint, 0, 960, {20}},
      {100, ValueType::kDint, 0, 480, {20, 20, 20, 20, 20}},
      {100, ValueType::kByte, 0, 960, {20, 20, 20, 20, 20}},
      // The answer bounds: 8 LREALs of 4 + 8 bytes fill 14 + 96 of 120.
      {10, ValueType::kLreal, 0, 120, {8, 2}},
      // Eleven bytes each take a fill byte: 14 + 14 * 16 = 238, while
      // without the fill 15 would fit in 240.
      {15, ValueType::kString, 9, 240, {14, 1}},
      // Bits: one byte and its fill in the answer.
      {40, ValueType::kBool, 0, 240, {19, 19, 2}},
  };
  for (const auto& c : cases) {
    const std::vector<ValueDefinition> values =
        DbValues(c.count, c.type, c.string_length, kApart);
    SCOPED_TRACE(std::to_string(c.count) + " x " +
                 ValueTypeText(c.type, c.string_length) + " at PDU " +
                 std::to_string(c.pdu));
    const ValuePlan plan = PlanValueReads(values, c.pdu);
    EXPECT_EQ(ItemCounts(plan), c.items);
    EXPECT_EQ(plan.ranges.size(), values.size());
    ExpectSoundPlan(values, c.pdu, plan);
  }
}

// Values that lie close together are read as one range when that takes
// fewer requests than the item form, which each row states as well.
TEST(PlanValueReadsTest, ValuesCloseTogetherShareARange) {
  const struct {
    const char* layout;
    std::vector<ValueDefinition> values;
    std::int32_t pdu;
    std::size_t requests;
    std::size_t item_form;  // requests of the item form
  } cases[] = {
      // Contiguous DINTs: 400 bytes over answers of at most 222 data bytes
      // at PDU 240, cut between values: 55 and 45 of them.
      {"1 DINT", DbValues(1, ValueType::kDint), 240, 1, 1},
      {"1 DINT", DbValues(1, ValueType::kDint), 480, 1, 1},
      {"1 DINT", DbValues(1, ValueType::kDint), 960, 1, 1},
      {"20 contiguous DINTs", DbValues(20, ValueType::kDint), 240, 1, 2},
      {"20 contiguous DINTs", DbValues(20, ValueType::kDint), 480, 1, 1},
      {"20 contiguous DINTs", DbValues(20, ValueType::kDint), 960, 1, 1},
      {"100 contiguous DINTs", DbValues(100, ValueType::kDint), 240, 2, 6},
      {"100 contiguous DINTs", DbValues(100, ValueType::kDint), 480, 1, 5},
      {"100 contiguous DINTs", DbValues(100, ValueType::kDint), 960, 1, 5},
      // Scattered: 96 bytes between them, no range pays.
      {"100 DINTs 100 bytes apart", DbValues(100, ValueType::kDint, 0, 100),
       240, 6, 6},
      {"100 DINTs 100 bytes apart", DbValues(100, ValueType::kDint, 0, 100),
       480, 5, 5},
      {"100 DINTs 100 bytes apart", DbValues(100, ValueType::kDint, 0, 100),
       960, 5, 5},
      // Gaps of 12 bytes: wider than an item's share of a request at PDU
      // 240 (11), bridged at 480 (30 values a request: 29 in one item and
      // one more in the room left) and 960.
      {"100 DINTs 16 bytes apart", DbValues(100, ValueType::kDint, 0, 16), 240,
       6, 6},
      {"100 DINTs 16 bytes apart", DbValues(100, ValueType::kDint, 0, 16), 480,
       4, 5},
      {"100 DINTs 16 bytes apart", DbValues(100, ValueType::kDint, 0, 16), 960,
       2, 5},
      // Bits are cut out of their bytes: 40 bits are 5 bytes.
      {"40 bits", DbBits(40), 240, 1, 3},
      // Values in different data blocks never share a range.
      {"100 DINTs in 100 blocks",
       EachInABlockOfItsOwn(DbValues(100, ValueType::kDint)), 240, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " at PDU " + std::to_string(c.pdu));
    const ValuePlan plan = PlanValueReads(c.values, c.pdu);
    EXPECT_EQ(plan.requests.size(), c.requests);
    EXPECT_EQ(
        PlanValueReads(EachInABlockOfItsOwn(c.values), c.pdu).requests.size(),
        c.item_form);
    ExpectSoundPlan(c.values, c.pdu, plan);
  }
  // The 100 contiguous DINTs at PDU 240: one range, cut after value 55.
  const ValuePlan plan = PlanValueReads(DbValues(100, ValueType::kDint), 240);
  ASSERT_EQ(plan.ranges.size(), 1u);
  EXPECT_EQ(plan.ranges[0].start, 0);
  EXPECT_EQ(plan.ranges[0].length, 400);
  ASSERT_EQ(plan.requests.size(), 2u);
  EXPECT_EQ(plan.requests[0].items, (std::vector<ValueItem>{{0, 0, 220}}));
  EXPECT_EQ(plan.requests[1].items, (std::vector<ValueItem>{{0, 220, 180}}));
}

// Which values share a range: those of one area and data block whose
// bytes overlap or touch, or lie within the narrowest gap that the fewest
// requests need, in any order of the value lines; timers and counters
// never.
TEST(PlanValueReadsTest, RangesAndTheirValues) {
  // 34 items would take 2 requests at PDU 240; sharing ranges where bytes
  // touch or overlap, 9 take one.
  const std::vector<ValueDefinition> values = MixedValues();
  const ValuePlan plan = PlanValueReads(values, 240);
  ExpectSoundPlan(values, 240, plan);
  std::vector<std::int32_t> bits(24);
  std::iota(bits.begin(), bits.end(), 0);
  EXPECT_EQ(plan.ranges, (std::vector<ValueRange>{{bits, 0, 3},
                                                  {{24, 29}, 10, 4},
                                                  {{25}, 5, 2},
                                                  {{26}, 4, 2},
                                                  {{27}, 3, 2},
                                                  {{28, 30}, 20, 3},
                                                  {{31}, 0, 2},
                                                  {{32}, 6, 2},
                                                  {{33}, 0, 2}}));
  EXPECT_EQ(ItemCounts(plan), (std::vector<int>{9}));

  // 30 DINTs with gaps of 2 bytes, written from the last address to the
  // first, and one more 22 bytes beyond them, past the widest gap at PDU
  // 240 (11 bytes): one range of 178 bytes and an item.
  std::vector<ValueDefinition> spaced;
  for (int n = 1; n <= 30; ++n) {
    const std::int32_t start = 6 * (30 - n);
    spaced.push_back(Definition(n, "DB10.DBD" + std::to_string(start),
                                ValueArea::kDataBlock, 10, start, -1,
                                ValueType::kDint, "D" + std::to_string(n)));
  }
  spaced.push_back(Definition(31, "DB10.DBD200", ValueArea::kDataBlock, 10, 200,
                              -1, ValueType::kDint, "Far"));
  const ValuePlan spaced_plan = PlanValueReads(spaced, 240);
  ExpectSoundPlan(spaced, 240, spaced_plan);
  std::vector<std::int32_t> thirty(30);
  std::iota(thirty.begin(), thirty.end(), 0);
  EXPECT_EQ(spaced_plan.ranges,
            (std::vector<ValueRange>{{thirty, 0, 178}, {{30}, 200, 4}}));
  EXPECT_EQ(spaced_plan.requests.size(), 1u);
}

// Whatever the values, a plan is sound and takes no more requests than the
// item form.
TEST(PlanValueReadsTest, NeverMoreRequestsThanTheItemForm) {
  std::mt19937 random(29);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const std::int32_t pdus[] = {24, 31, 64, 100, 240, 241, 480, 960, 4096};
  const ValueType byte_types[] = {ValueType::kByte, ValueType::kInt,
                                  ValueType::kDint, ValueType::kLreal,
                                  ValueType::kString};
  int fewer = 0;  // runs whose ranges need fewer requests
  for (int run = 0; run < 300; ++run) {
    std::vector<ValueDefinition> values;
    const int count = pick(1, 120);
    const int spread = pick(0, 1) == 0 ? pick(1, 400) : pick(400, 20000);
    for (int n = 1; n <= count; ++n) {
      const int kind = pick(0, 9);
      const std::string name = "V" + std::to_string(n);
      if (kind == 0) {
        values.push_back(Definition(n, "T1", ValueArea::kTimers, 0, pick(0, 9),
                                    -1, ValueType::kTimer, name));
      } else if (kind == 1) {
        values.push_back(Definition(n, "C1", ValueArea::kCounters, 0,
                                    pick(0, 9), -1, ValueType::kCounter, name));
      } else if (kind == 2) {
        values.push_back(Definition(n, "M0.0", ValueArea::kFlags, 0,
                                    pick(0, spread), pick(0, 7),
                                    ValueType::kBool, name));
      } else {
        const ValueType type = byte_types[pick(0, 4)];
        const ValueArea area =
            kind < 6 ? ValueArea::kDataBlock : ValueArea::kInputs;
        values.push_back(Definition(
            n, "DB10.DBB0", area,
            area == ValueArea::kDataBlock ? pick(1, 2) : 0, pick(0, spread), -1,
            type, name, type == ValueType::kString ? pick(1, 254) : 0));
      }
    }
    const std::int32_t pdu = pdus[pick(0, 8)];
    SCOPED_TRACE("run " + std::to_string(run) + ": " + std::to_string(count) +
                 " values over " + std::to_string(spread) + " bytes at PDU " +
                 std::to_string(pdu));
    const ValuePlan plan = PlanValueReads(values, pdu);
    ExpectSoundPlan(values, pdu, plan);
    const std::size_t item_form =
        PlanValueReads(EachInABlockOfItsOwn(values), pdu).requests.size();
    EXPECT_LE(plan.requests.size(), item_form);
    fewer += plan.requests.size() < item_form ? 1 : 0;
    if (HasFailure()) return;
  }
  // Both forms were planned, often.
  EXPECT_GT(fewer, 50);
  EXPECT_LT(fewer, 250);
}

TEST(PlanValueReadsTest, LargeValuesAreReadInParts) {
  const std::vector<ValueDefinition> string =
      DbValues(1, ValueType::kString, 254);
  // 256 bytes: one answer at PDU 240 carries 240 - 14 - 4 = 222 of them.
  EXPECT_EQ(PlanValueReads(string, 240).requests[0].items,
            (std::vector<ValueItem>{{0, 0, 222}}));
  EXPECT_EQ(PlanValueReads(string, 240).requests[1].items,
            (std::vector<ValueItem>{{0, 222, 34}}));
  EXPECT_EQ(PlanValueReads(string, 480).requests.size(), 1u);

  // A part fills what the value before it left of the request. As one
  // range the three would take two requests as well: they stay items.
  std::vector<ValueDefinition> mixed = DbValues(1, ValueType::kDint);
  mixed.push_back(Definition(2, "DB10.DBB4", ValueArea::kDataBlock, 10, 4, -1,
                             ValueType::kString, "Recipe", 254));
  mixed.push_back(Definition(3, "DB10.DBW260", ValueArea::kDataBlock, 10, 260,
                             -1, ValueType::kInt, "Level"));
  const ValuePlan plan = PlanValueReads(mixed, 240);
  ASSERT_EQ(plan.requests.size(), 2u);
  EXPECT_EQ(plan.ranges.size(), 3u);
  EXPECT_EQ(plan.requests[0].items,
            (std::vector<ValueItem>{{0, 0, 4}, {1, 0, 214}}));
  EXPECT_EQ(plan.requests[1].items,
            (std::vector<ValueItem>{{1, 214, 42}, {2, 0, 2}}));

  // At an odd PDU the last item's fill byte counts too: 14 + 4 + 223 is
  // the PDU of 241 exactly, its fill byte is not.
  const std::vector<ValueDefinition> odd = DbValues(1, ValueType::kString, 221);
  const ValuePlan odd_plan = PlanValueReads(odd, 241);
  EXPECT_EQ(ItemCounts(odd_plan), (std::vector<int>{1, 1}));
  ExpectSoundPlan(odd, 241, odd_plan);

  // Long values in a range of several, overlapping ones among them.
  for (const std::int32_t pdu : {24, 25, 31, 64, 100, 240, 241}) {
    SCOPED_TRACE(pdu);
    std::vector<ValueDefinition> values = DbValues(3, ValueType::kString, 254);
    const std::vector<ValueDefinition> more = DbValues(5, ValueType::kLreal);
    values.insert(values.begin() + 1, more.begin(), more.end());
    ExpectSoundPlan(values, pdu, PlanValueReads(values, pdu));
  }
}

TEST(PlanValueReadsTest, PduTooSmallOrNoValuesPlansNothing) {
  EXPECT_TRUE(
      PlanValueReads(DbValues(1, ValueType::kByte), 23).requests.empty());
  EXPECT_TRUE(
      PlanValueReads(DbValues(1, ValueType::kBool), 0).requests.empty());
  EXPECT_TRUE(PlanValueReads({}, 240).requests.empty());
  EXPECT_TRUE(PlanValueReads({}, 240).ranges.empty());
  // The smallest PDU reads one item of 6 bytes at a time: two LREALs apart
  // in parts of 6 and 2 each, as one range of 16 bytes in 6, 6 and 4.
  const std::vector<ValueDefinition> apart =
      DbValues(2, ValueType::kLreal, 0, kApart);
  const ValuePlan item_form = PlanValueReads(apart, 24);
  EXPECT_EQ(ItemCounts(item_form), (std::vector<int>{1, 1, 1, 1}));
  ExpectSoundPlan(apart, 24, item_form);
  const std::vector<ValueDefinition> together = DbValues(2, ValueType::kLreal);
  const ValuePlan range = PlanValueReads(together, 24);
  EXPECT_EQ(ItemCounts(range), (std::vector<int>{1, 1, 1}));
  ExpectSoundPlan(together, 24, range);
}

TEST(ValueReadPduTest, SmallerOfAskedAndNegotiatedWithinTheLibrary) {
  struct Case {
    std::int32_t requested;
    std::int32_t negotiated;
    std::int32_t planned;
  };
  for (const Case& pdu :
       {Case{480, 240, 240}, Case{480, 480, 480}, Case{480, 960, 480},
        Case{480, 65535, 480}, Case{8192, 65535, kS7LargestPdu},
        Case{4096, 4000, 4000}, Case{480, 0, 0}}) {
    EXPECT_EQ(ValueReadPdu(pdu.requested, pdu.negotiated), pdu.planned)
        << "asked " << pdu.requested << ", negotiated " << pdu.negotiated;
  }
}

// A trace file that notes how much of the trace was written at each flush.
class FlushNotingOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override { flushed_at_.push_back(text_.size()); }
  const std::string& str() const { return text_; }
  const std::vector<std::size_t>& flushed_at() const { return flushed_at_; }

 private:
  std::string text_;
  std::vector<std::size_t> flushed_at_;
};

class ReadValuesTest : public ::testing::Test {
 protected:
  ReadValuesTest() {
    fake::Reset();
    fake::CurrentScript().error_text = "CPU : Item not available";
  }

  ValuesRead Read(
      const std::vector<ValueDefinition>& values, std::int32_t pdu,
      const std::function<bool()>& time_up = [] { return false; }) {
    TS7Client client;
    return ReadValues(log_, client, values, pdu, time_up);
  }

  // The trace lines without their time and line end.
  std::vector<std::string> TraceMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : SplitCrLf(trace_.str())) {
      EXPECT_EQ(line.substr(0, 9), "10:20:30 ") << line;
      messages.push_back(line.substr(9));
    }
    return messages;
  }

  // What each Cli_ReadMultiVars call asked: the item count, then area,
  // word length, data block, start and amount of each item.
  static std::vector<Numbers> MultiReads() {
    std::vector<Numbers> reads;
    for (const fake::Call& call : fake::Calls()) {
      if (call.name == "Cli_ReadMultiVars") reads.push_back(call.numbers);
    }
    return reads;
  }

  FlushNotingOutput trace_;
  FixedClock clock_{LocalTime(2026, 12, 17, 10, 20, 30)};
  TraceLog log_{clock_, &trace_};
};

TEST_F(ReadValuesTest, ItemsOfEachAreaAndTheirBytes) {
  Bytes db10(16, 0);
  db10[0] = 0x42;  // REAL 100.5 at 0
  db10[1] = 0xC9;
  db10[8] = 0x08;  // bit 3 of byte 8
  Bytes inputs(70, 0);
  inputs[64] = 0xFF;  // INT -2 at 64
  inputs[65] = 0xFE;
  Bytes outputs{0x00, 0x00, 0x00, 0xA5};
  Bytes flags(12, 0);
  flags[10] = 0x12;
  flags[11] = 0x34;
  Bytes timers(12, 0);
  timers[10] = 0x21;  // T5: 1 s base, 23
  timers[11] = 0x23;
  Bytes counters(16, 0);
  counters[14] = 0x09;  // C7: 999
  counters[15] = 0x99;
  Bytes v_memory(1040, 0);
  v_memory[1032] = 0x03;
  v_memory[1033] = 0xE8;
  fake::CurrentScript().memory = {
      {{0x84, 10}, db10},    {{0x81, 0}, inputs}, {{0x82, 0}, outputs},
      {{0x83, 0}, flags},    {{0x1D, 0}, timers}, {{0x1C, 0}, counters},
      {{0x84, 1}, v_memory},
  };
  const std::vector<ValueDefinition> values = {
      Definition(1, "DB10.DBD0", ValueArea::kDataBlock, 10, 0, -1,
                 ValueType::kReal, "Temperature"),
      Definition(2, "DB10.DBX8.3", ValueArea::kDataBlock, 10, 8, 3,
                 ValueType::kBool, "Pump"),
      Definition(3, "IW64", ValueArea::kInputs, 0, 64, -1, ValueType::kInt,
                 "Level"),
      Definition(4, "QB3", ValueArea::kOutputs, 0, 3, -1, ValueType::kByte,
                 "Out"),
      Definition(5, "MW10", ValueArea::kFlags, 0, 10, -1, ValueType::kWord,
                 "Flags"),
      Definition(6, "T5", ValueArea::kTimers, 0, 5, -1, ValueType::kTimer,
                 "Rinse"),
      Definition(7, "C7", ValueArea::kCounters, 0, 7, -1, ValueType::kCounter,
                 "Parts"),
      Definition(8, "AI1", ValueArea::kDataBlock, 1, 1032, -1, ValueType::kWord,
                 "Pressure"),
      Definition(9, "M0.0", ValueArea::kFlags, 0, 0, 0, ValueType::kBool,
                 "Off"),
  };
  const ValuesRead read = Read(values, 240);
  EXPECT_EQ(MultiReads(),
            (std::vector<Numbers>{{9,    0x84, 0x02, 10,   0, 4,  //
                                   0x84, 0x01, 10,   67,   1,     //
                                   0x81, 0x02, 0,    64,   2,     //
                                   0x82, 0x02, 0,    3,    1,     //
                                   0x83, 0x02, 0,    10,   2,     //
                                   0x1D, 0x1D, 0,    5,    1,     //
                                   0x1C, 0x1C, 0,    7,    1,     //
                                   0x84, 0x02, 1,    1032, 2,     //
                                   0x83, 0x01, 0,    0,    1}}));
  EXPECT_EQ(read.requests, 1);
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_FALSE(read.time_limit_reached);
  ASSERT_EQ(read.readings.size(), values.size());
  const double expected[] = {100.5, 1, -2, 0xA5, 0x1234, 123000, 999, 1000, 0};
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].address_text);
    EXPECT_EQ(read.readings[i].call.code, 0);
    EXPECT_EQ(read.readings[i].call.error_entry, "");
    const DecodedValue decoded = DecodeValue(values[i], read.readings[i].bytes);
    EXPECT_EQ(decoded.problem, "");
    EXPECT_EQ(decoded.number, expected[i]);
  }
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{"SPS Read Values 1-9: OK"}));
}

TEST_F(ReadValuesTest, PartsOfAStringAreReassembled) {
  Bytes db10(262, 0);
  db10[3] = 7;
  db10[4] = 254;  // maximum length
  db10[5] = 254;  // current length
  for (int i = 0; i < 254; ++i) {
    db10[static_cast<std::size_t>(6 + i)] = static_cast<std::uint8_t>(i);
  }
  db10[261] = 9;
  fake::CurrentScript().memory = {{{0x84, 10}, db10}};
  std::vector<ValueDefinition> values = DbValues(1, ValueType::kDint);
  values.push_back(Definition(2, "DB10.DBB4", ValueArea::kDataBlock, 10, 4, -1,
                              ValueType::kString, "Recipe", 254));
  values.push_back(Definition(3, "DB10.DBW260", ValueArea::kDataBlock, 10, 260,
                              -1, ValueType::kInt, "Level"));
  const ValuesRead read = Read(values, 240);
  EXPECT_EQ(MultiReads(), (std::vector<Numbers>{
                              {2, 0x84, 2, 10, 0, 4, 0x84, 2, 10, 4, 214},
                              {2, 0x84, 2, 10, 218, 42, 0x84, 2, 10, 260, 2}}));
  EXPECT_EQ(read.requests, 2);
  ASSERT_EQ(read.readings.size(), 3u);
  EXPECT_EQ(read.readings[1].call.code, 0);
  EXPECT_EQ(read.readings[1].bytes,
            Bytes(db10.begin() + 4, db10.begin() + 260));
  EXPECT_EQ(read.readings[0].bytes, (Bytes{0, 0, 0, 7}));
  EXPECT_EQ(read.readings[2].bytes, (Bytes{0, 9}));
  EXPECT_EQ(TraceMessages(), (std::vector<std::string>{
                                 "SPS Read Values 1-2: OK",
                                 "SPS Read Values 2-3: OK",
                             }));
}

TEST_F(ReadValuesTest, RefusedItemAmongGoodOnes) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(8, 0x11)}};
  fake::CurrentScript().item_results = {{{0x84, 99}, kItemNotAvailable}};
  const std::vector<ValueDefinition> values = {
      Definition(1, "DB10.DBW0", ValueArea::kDataBlock, 10, 0, -1,
                 ValueType::kWord, "Flow"),
      Definition(5, "DB99.DBW0", ValueArea::kDataBlock, 99, 0, -1,
                 ValueType::kWord, "Tank level"),
      Definition(6, "DB10.DBB2", ValueArea::kDataBlock, 10, 2, -1,
                 ValueType::kByte, "Mode"),
      // outside the data block's bytes
      Definition(12, "DB10.DBD6", ValueArea::kDataBlock, 10, 6, -1,
                 ValueType::kDint, "Count"),
  };
  const ValuesRead read = Read(values, 240);
  EXPECT_EQ(read.requests, 1);
  EXPECT_FALSE(read.failure.has_value());
  ASSERT_EQ(read.readings.size(), 4u);
  EXPECT_EQ(read.readings[0].call.code, 0);
  EXPECT_EQ(read.readings[0].bytes, (Bytes{0x11, 0x11}));
  EXPECT_EQ(read.readings[1].call.code, kItemNotAvailable);
  EXPECT_EQ(read.readings[1].call.error_entry,
            "Read Value 5 - DB99.DBW0 Tank level: SPS CPU : Item not "
            "available");
  EXPECT_TRUE(read.readings[1].bytes.empty());
  EXPECT_EQ(read.readings[2].call.code, 0);
  EXPECT_EQ(read.readings[2].bytes, (Bytes{0x11}));
  EXPECT_EQ(read.readings[3].call.code, 0x00900000);
  EXPECT_TRUE(read.readings[3].bytes.empty());
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{
                "SPS Read Values 1,5-6,12: OK",
                "SPS Read Value 5 - DB99.DBW0 Tank level --> SPS CPU : Item "
                "not available",
                "SPS Read Value 12 - DB10.DBD6 Count --> SPS CPU : Item not "
                "available",
            }));
}

TEST_F(ReadValuesTest, RequestRefusedAsAWholeAndTheNextRead) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(20 * kApart, 0x01)}};
  fake::CurrentScript().multi_read_results = {kFunctionNotAvailable, 0};
  fake::CurrentScript().error_text = "CPU : Function not available";
  const ValuesRead read = Read(DbValues(20, ValueType::kDint, 0, kApart), 240);
  EXPECT_EQ(read.requests, 2);
  EXPECT_EQ(MultiReads().size(), 2u);
  EXPECT_FALSE(read.failure.has_value());
  ASSERT_EQ(read.readings.size(), 20u);
  for (std::size_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.readings[i].call.code, kFunctionNotAvailable);
    EXPECT_EQ(read.readings[i].call.error_entry,
              "Read Values 1-19: SPS CPU : Function not available");
    EXPECT_TRUE(read.readings[i].bytes.empty());
  }
  EXPECT_EQ(read.readings[19].call.code, 0);
  EXPECT_EQ(read.readings[19].bytes, (Bytes{1, 1, 1, 1}));
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{
                "SPS Read Values 1-19 --> SPS CPU : Function not available",
                "SPS Read Values 20: OK"}));
}

// Data block 10 of `bytes` bytes in which the DINT at 4 * i holds i + 1.
Bytes CountingDints(std::size_t bytes) {
  Bytes block(bytes, 0);
  for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
    block[at + 3] = static_cast<std::uint8_t>(at / 4 + 1);
  }
  return block;
}

TEST_F(ReadValuesTest, ARangeIsCutIntoItsValues) {
  fake::CurrentScript().memory = {{{0x84, 10}, CountingDints(400)}};
  const ValuesRead read = Read(DbValues(100, ValueType::kDint), 240);
  EXPECT_EQ(MultiReads(), (std::vector<Numbers>{{1, 0x84, 2, 10, 0, 220},
                                                {1, 0x84, 2, 10, 220, 180}}));
  EXPECT_EQ(read.requests, 2);
  EXPECT_FALSE(read.failure.has_value());
  ASSERT_EQ(read.readings.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.readings[i].call.code, 0);
    EXPECT_EQ(read.readings[i].bytes,
              (Bytes{0, 0, 0, static_cast<std::uint8_t>(i + 1)}));
  }
  EXPECT_EQ(TraceMessages(), (std::vector<std::string>{
                                 "SPS Read Values 1-55: OK",
                                 "SPS Read Values 56-100: OK",
                             }));
}

// Bits cut out of their bytes, overlapping values, the areas apart, and
// timers and counters read as items beside the ranges.
TEST_F(ReadValuesTest, BitsAndValuesOfEveryAreaCutFromRanges) {
  Bytes db10(14, 0);
  db10[0] = 0xA5;
  db10[1] = 0x01;
  db10[2] = 0x80;
  db10[4] = 0xFF;  // INT -2
  db10[5] = 0xFE;
  db10[10] = 0x00;  // DINT 123456, its last word 57920
  db10[11] = 0x01;
  db10[12] = 0xE2;
  db10[13] = 0x40;
  Bytes flags(23, 0);
  flags[20] = 0x12;
  flags[21] = 0x34;
  flags[22] = 0x07;
  Bytes timers(14, 0);
  timers[10] = 0x21;  // T5
  timers[11] = 0x23;
  timers[12] = 0x10;  // T6
  timers[13] = 0x05;
  Bytes counters(8, 0);
  counters[6] = 0x01;  // C3: 123
  counters[7] = 0x23;
  fake::CurrentScript().memory = {
      {{0x84, 10}, db10},    {{0x84, 11}, {0x00, 0x2A}},
      {{0x83, 0}, flags},    {{0x1D, 0}, timers},
      {{0x1C, 0}, counters}, {{0x81, 0}, {0x36, 0x00}},
  };
  const std::vector<ValueDefinition> values = MixedValues();
  const ValuesRead read = Read(values, 240);
  EXPECT_EQ(MultiReads(), (std::vector<Numbers>{{9,    0x84, 0x02, 10, 0, 3,  //
                                                 0x84, 0x02, 10,   10, 4,     //
                                                 0x1D, 0x1D, 0,    5,  1,     //
                                                 0x84, 0x02, 10,   4,  2,     //
                                                 0x1C, 0x1C, 0,    3,  1,     //
                                                 0x83, 0x02, 0,    20, 3,     //
                                                 0x84, 0x02, 11,   0,  2,     //
                                                 0x1D, 0x1D, 0,    6,  1,     //
                                                 0x81, 0x02, 0,    0,  2}}));
  ASSERT_EQ(read.readings.size(), values.size());
  const Bytes bits = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (std::size_t i = 0; i < bits.size(); ++i) {
    SCOPED_TRACE(values[i].address_text);
    EXPECT_EQ(read.readings[i].bytes, Bytes{bits[i]});
  }
  const Bytes expected[] = {
      {0x00, 0x01, 0xE2, 0x40},
      {0x21, 0x23},
      {0xFF, 0xFE},
      {0x01, 0x23},
      {0x12, 0x34},
      {0xE2, 0x40},
      {0x07},
      {0x00, 0x2A},
      {0x10, 0x05},
      {0x36, 0x00},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(values[24 + i].address_text);
    EXPECT_EQ(read.readings[24 + i].call.code, 0);
    EXPECT_EQ(read.readings[24 + i].bytes, expected[i]);
  }
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{"SPS Read Values 1-34: OK"}));
}

// A range refused in part: the values of the refused part are read again
// one item each and get their own results, the values before it keep
// theirs; 5 requests where the item form takes 6.
TEST_F(ReadValuesTest, ARangeRefusedInPartFallsBackToItems) {
  // Values 1 to 75 are there, 76 to 100 past the block's end.
  fake::CurrentScript().memory = {{{0x84, 10}, CountingDints(300)}};
  const ValuesRead read = Read(DbValues(100, ValueType::kDint), 240);
  const std::vector<Numbers> reads = MultiReads();
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[1], (Numbers{1, 0x84, 2, 10, 220, 180}));
  EXPECT_EQ(reads[2].size(), 1 + 19 * 5u);
  EXPECT_EQ(Numbers(reads[2].begin(), reads[2].begin() + 11),
            (Numbers{19, 0x84, 2, 10, 220, 4, 0x84, 2, 10, 224, 4}));
  EXPECT_EQ(read.requests, 5);
  EXPECT_FALSE(read.failure.has_value());
  ASSERT_EQ(read.readings.size(), 100u);
  for (std::size_t i = 0; i < 75; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.readings[i].call.code, 0);
    EXPECT_EQ(read.readings[i].bytes,
              (Bytes{0, 0, 0, static_cast<std::uint8_t>(i + 1)}));
  }
  std::vector<std::string> expected_trace = {
      "SPS Read Values 1-55: OK",
      "SPS Read Values 56-100: OK",
      "SPS Read Values 56-100 as one range (DB10 bytes 220 to 399) --> SPS "
      "CPU : Item not available",
      "SPS Read Values 56-74: OK",
      "SPS Read Values 75-93: OK",
  };
  for (std::size_t i = 75; i < 100; ++i) {
    SCOPED_TRACE(i);
    const std::string what = "Read Value " + std::to_string(i + 1) +
                             " - DB10.DBB" + std::to_string(4 * i) + " Value " +
                             std::to_string(i + 1);
    EXPECT_EQ(read.readings[i].call.code, 0x00900000);
    EXPECT_EQ(read.readings[i].call.error_entry,
              what + ": SPS CPU : Item not available");
    EXPECT_TRUE(read.readings[i].bytes.empty());
    if (i == 93) expected_trace.push_back("SPS Read Values 94-100: OK");
    expected_trace.push_back("SPS " + what +
                             " --> SPS CPU : Item not available");
  }
  EXPECT_EQ(TraceMessages(), expected_trace);
}

// A range refused in whole, where the item form can still get values: the
// values are read again one item each, and end as the item form ends
// them, whether the block is shorter than the range or not there at all.
TEST_F(ReadValuesTest, ARangeRefusedInWholeFallsBackToItems) {
  const std::vector<ValueDefinition> values = DbValues(40, ValueType::kDint);
  struct Case {
    const char* label;
    std::optional<Bytes> block;  // none: no data block 10
    std::size_t arrive;          // values that arrive
    int code;                    // of the others
  } const cases[] = {
      {"shorter", CountingDints(150), 37, 0x00900000},
      {"missing", std::nullopt, 0, kItemNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Reset();
    fake::CurrentScript().error_text = "CPU : Item not available";
    if (c.block) fake::CurrentScript().memory = {{{0x84, 10}, *c.block}};
    const std::size_t traced = TraceMessages().size();
    const ValuesRead read = Read(values, 240);
    const std::vector<Numbers> reads = MultiReads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], (Numbers{1, 0x84, 2, 10, 0, 160}));
    EXPECT_EQ(read.requests, 4);
    ASSERT_EQ(read.readings.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(read.readings[i].call.code, i < c.arrive ? 0 : c.code);
      EXPECT_EQ(read.readings[i].bytes.size(), i < c.arrive ? 4u : 0u);
    }
    const std::vector<std::string> trace = TraceMessages();
    ASSERT_GT(trace.size(), traced + 3);
    EXPECT_EQ(trace[traced + 1],
              "SPS Read Values 1-40 as one range (DB10 bytes 0 to 159) --> "
              "SPS CPU : Item not available");
    EXPECT_EQ(trace[traced + 2], "SPS Read Values 1-19: OK");
  }
}

// A request refused as a whole gives its values its result and is not
// read again: the item form would be refused the same way.
TEST_F(ReadValuesTest, RequestOfARangeRefusedAsAWhole) {
  fake::CurrentScript().memory = {{{0x84, 10}, CountingDints(400)}};
  fake::CurrentScript().multi_read_results = {kFunctionNotAvailable, 0};
  fake::CurrentScript().error_text = "CPU : Function not available";
  const ValuesRead read = Read(DbValues(100, ValueType::kDint), 240);
  EXPECT_EQ(read.requests, 2);
  ASSERT_EQ(read.readings.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.readings[i].call.code, i < 55 ? kFunctionNotAvailable : 0);
    EXPECT_EQ(
        read.readings[i].call.error_entry,
        i < 55 ? "Read Values 1-55: SPS CPU : Function not available" : "");
    EXPECT_EQ(read.readings[i].bytes.size(), i < 55 ? 0u : 4u);
  }
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{
                "SPS Read Values 1-55 --> SPS CPU : Function not available",
                "SPS Read Values 56-100: OK"}));
}

// The reads again are requests as any: the time limit or a failure before
// one ends the reads, and the values still to be read have no reading.
TEST_F(ReadValuesTest, TimeLimitOrFailureBeforeTheReadsAgain) {
  {
    SCOPED_TRACE("time limit");
    fake::CurrentScript().memory = {{{0x84, 10}, CountingDints(300)}};
    int asked = 0;
    const ValuesRead read = Read(DbValues(100, ValueType::kDint), 240,
                                 [&asked] { return ++asked >= 3; });
    EXPECT_TRUE(read.time_limit_reached);
    EXPECT_EQ(read.requests, 2);
    EXPECT_EQ(read.readings.size(), 55u);
  }
  {
    SCOPED_TRACE("failure");
    fake::Reset();
    fake::CurrentScript().memory = {{{0x84, 10}, CountingDints(300)}};
    fake::CurrentScript().multi_read_results = {0, 0, kInvalidPdu};
    fake::CurrentScript().error_text = "CLI : Invalid PDU received";
    const ValuesRead read = Read(DbValues(100, ValueType::kDint), 240);
    EXPECT_EQ(read.requests, 3);
    ASSERT_TRUE(read.failure.has_value());
    EXPECT_EQ(read.failure->error_entry,
              "Read Values 56-74: SPS CLI : Invalid PDU received");
    EXPECT_EQ(read.readings.size(), 55u);
  }
}

TEST_F(ReadValuesTest, FailedRequestEndsTheReads) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(40 * kApart, 0)}};
  fake::CurrentScript().multi_read_results = {0, kInvalidPdu, 0};
  fake::CurrentScript().error_text = "CLI : Invalid PDU received";
  const ValuesRead read = Read(DbValues(40, ValueType::kDint, 0, kApart), 240);
  EXPECT_EQ(read.requests, 2);
  EXPECT_EQ(MultiReads().size(), 2u);
  ASSERT_TRUE(read.failure.has_value());
  EXPECT_EQ(read.failure->code, kInvalidPdu);
  EXPECT_EQ(read.failure->error_entry,
            "Read Values 20-38: SPS CLI : Invalid PDU received");
  EXPECT_FALSE(read.time_limit_reached);
  EXPECT_EQ(read.readings.size(), 19u);
}

TEST_F(ReadValuesTest, AValueSplitOverAFailedRequestIsNotAnswered) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(600, 0)}};
  fake::CurrentScript().multi_read_results = {0, -1};
  std::vector<ValueDefinition> values = DbValues(1, ValueType::kDint);
  values.push_back(Definition(2, "DB10.DBB4", ValueArea::kDataBlock, 10, 4, -1,
                              ValueType::kString, "Recipe", 254));
  const ValuesRead read = Read(values, 240);
  EXPECT_EQ(read.requests, 2);
  ASSERT_TRUE(read.failure.has_value());
  EXPECT_EQ(read.failure->error_entry, "Read Values 2: SPS Library Error (-1)");
  ASSERT_EQ(read.readings.size(), 1u);
  EXPECT_EQ(read.readings[0].call.code, 0);
}

TEST_F(ReadValuesTest, TimeUpBeforeTheSecondRequest) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(40 * kApart, 0)}};
  int asked = 0;
  const ValuesRead read = Read(DbValues(40, ValueType::kDint, 0, kApart), 240,
                               [&asked] { return ++asked >= 2; });
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(read.time_limit_reached);
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_EQ(read.requests, 1);
  EXPECT_EQ(MultiReads().size(), 1u);
  EXPECT_EQ(read.readings.size(), 19u);
}

TEST_F(ReadValuesTest, PduTooSmallIsOneFailureWithoutRequest) {
  std::vector<ValueDefinition> values = DbValues(3, ValueType::kByte);
  values[2].number = 7;
  const ValuesRead read = Read(values, 18);
  EXPECT_EQ(read.requests, 0);
  EXPECT_TRUE(MultiReads().empty());
  EXPECT_TRUE(read.readings.empty());
  ASSERT_TRUE(read.failure.has_value());
  EXPECT_EQ(read.failure->code, kSizeOverPdu);
  EXPECT_EQ(read.failure->error_entry,
            "Read Values 1-2,7: PDU length 18 is too small for a value (24 "
            "bytes needed)");
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{
                "SPS Read Values 1-2,7 --> PDU length 18 is too small for a "
                "value (24 bytes needed)"}));
}

TEST_F(ReadValuesTest, NoValuesNoRequest) {
  const ValuesRead read = Read({}, 240);
  EXPECT_EQ(read.requests, 0);
  EXPECT_TRUE(MultiReads().empty());
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_EQ(trace_.str(), "");
}

TEST_F(ReadValuesTest, TraceIsFlushedBeforeEachRequest) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(40 * kApart, 0)}};
  WriteTrace(log_, "before");
  Read(DbValues(40, ValueType::kDint, 0, kApart), 240);
  const std::string& text = trace_.str();
  std::vector<std::size_t> request_lines;
  for (std::size_t at = text.find("SPS Read Values"); at != std::string::npos;
       at = text.find("SPS Read Values", at + 1)) {
    request_lines.push_back(at - 9);  // where the line's time stamp starts
  }
  EXPECT_EQ(trace_.flushed_at(), request_lines);
}

TEST_F(ReadValuesTest, TraceValueLineAndDump) {
  const ValueDefinition real =
      Definition(1, "DB10.DBD0", ValueArea::kDataBlock, 10, 0, -1,
                 ValueType::kReal, "Tank temperature");
  const Bytes real_bytes{0x42, 0xC9, 0x00, 0x00};
  TraceValue(log_, real, real_bytes, DecodeValue(real, real_bytes));
  const ValueDefinition text =
      Definition(4, "DB10.DBB10", ValueArea::kDataBlock, 10, 10, -1,
                 ValueType::kString, "Recipe", 4);
  const Bytes text_bytes{4, 3, 'A', 'b', 'c', 0};
  TraceValue(log_, text, text_bytes, DecodeValue(text, text_bytes));
  const ValueDefinition time = Definition(6, "T5", ValueArea::kTimers, 0, 5, -1,
                                          ValueType::kTimer, "Rinse time");
  const Bytes time_bytes{0x3A, 0x2F};
  TraceValue(log_, time, time_bytes, DecodeValue(time, time_bytes));
  EXPECT_EQ(
      trace_.str(),
      "10:20:30 SPS Value 1 - DB10.DBD0 REAL Tank temperature: 100.5\r\n"
      "10:20:30 DMP 42 C9 00 00 .. .. .. .. .. .. .. .. .. ..   B...\r\n"
      "10:20:30 SPS Value 4 - DB10.DBB10 STRING[4] Recipe: \"Abc\"\r\n"
      "10:20:30 DMP 04 03 41 62 63 00 .. .. .. .. .. .. .. ..   ..Abc.\r\n"
      "10:20:30 SPS Value 6 - T5 TIMER Rinse time: TIMER 16#3A2F holds "
      "no BCD digits\r\n"
      "10:20:30 DMP 3A 2F .. .. .. .. .. .. .. .. .. .. .. ..   ..\r\n");
}

}  // namespace
}  // namespace velkaro
