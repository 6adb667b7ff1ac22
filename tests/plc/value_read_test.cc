// The reads of process values: how their items are packed into requests at
// a negotiated PDU, what is asked of the library, and what refused items,
// refused or failed requests and the time limit leave.
#include "plc/value_read.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// `count` values of `type` one after another in data block 10, numbered
// from 1.
std::vector<ValueDefinition> DbValues(int count, ValueType type,
                                      std::int32_t string_length = 0) {
  std::vector<ValueDefinition> values;
  const std::int32_t size = ValueByteSize(type, string_length);
  for (int i = 0; i < count; ++i) {
    values.push_back(Definition(
        i + 1, "DB10.DBB" + std::to_string(i * size), ValueArea::kDataBlock, 10,
        i * size, -1, type, "Value " + std::to_string(i + 1), string_length));
  }
  return values;
}

std::vector<int> ItemCounts(const std::vector<ValueRequest>& requests) {
  std::vector<int> counts;
  for (const ValueRequest& request : requests) {
    counts.push_back(static_cast<int>(request.items.size()));
  }
  return counts;
}

// Checks what every plan must hold: requests and answers within the PDU,
// at most kS7MaxItemsPerRead items, and each value's bytes read once, in
// order, by consecutive items.
void ExpectSoundPlan(const std::vector<ValueDefinition>& values,
                     std::int32_t pdu,
                     const std::vector<ValueRequest>& requests) {
  std::size_t value = 0;
  std::int32_t offset = 0;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE("request " + std::to_string(r));
    const std::vector<ValueItem>& items = requests[r].items;
    ASSERT_FALSE(items.empty());
    EXPECT_LE(static_cast<std::int32_t>(items.size()), kS7MaxItemsPerRead);
    EXPECT_LE(10 + 2 + 12 * static_cast<std::int32_t>(items.size()), pdu);
    std::int32_t answer = 12 + 2;
    for (const ValueItem& item : items) {
      answer += 4 + item.length + item.length % 2;
      ASSERT_LT(value, values.size());
      ASSERT_EQ(item.value_index, static_cast<std::int32_t>(value));
      ASSERT_EQ(item.offset, offset);
      ASSERT_GT(item.length, 0);
      offset += item.length;
      const std::int32_t size =
          ValueByteSize(values[value].type, values[value].string_length);
      ASSERT_LE(offset, size);
      if (offset == size) {
        ++value;
        offset = 0;
      }
    }
    EXPECT_LE(answer, pdu);
  }
  EXPECT_EQ(value, values.size());
}

TEST(PlanValueReadsTest, RequestsForValuesAtAPdu) {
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
        DbValues(c.count, c.type, c.string_length);
    SCOPED_TRACE(std::to_string(c.count) + " x " +
                 ValueTypeText(c.type, c.string_length) + " at PDU " +
                 std::to_string(c.pdu));
    const std::vector<ValueRequest> plan = PlanValueReads(values, c.pdu);
    EXPECT_EQ(ItemCounts(plan), c.items);
    ExpectSoundPlan(values, c.pdu, plan);
  }
}

TEST(PlanValueReadsTest, LargeValuesAreReadInParts) {
  const std::vector<ValueDefinition> string =
      DbValues(1, ValueType::kString, 254);
  // 256 bytes: one answer at PDU 240 carries 240 - 14 - 4 = 222 of them.
  EXPECT_EQ(PlanValueReads(string, 240)[0].items,
            (std::vector<ValueItem>{{0, 0, 222}}));
  EXPECT_EQ(PlanValueReads(string, 240)[1].items,
            (std::vector<ValueItem>{{0, 222, 34}}));
  EXPECT_EQ(PlanValueReads(string, 480).size(), 1u);

  // A part fills what the value before it left of the request.
  std::vector<ValueDefinition> mixed = DbValues(1, ValueType::kDint);
  mixed.push_back(Definition(2, "DB10.DBB4", ValueArea::kDataBlock, 10, 4, -1,
                             ValueType::kString, "Recipe", 254));
  mixed.push_back(Definition(3, "DB10.DBW260", ValueArea::kDataBlock, 10, 260,
                             -1, ValueType::kInt, "Level"));
  const std::vector<ValueRequest> plan = PlanValueReads(mixed, 240);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].items, (std::vector<ValueItem>{{0, 0, 4}, {1, 0, 214}}));
  EXPECT_EQ(plan[1].items, (std::vector<ValueItem>{{1, 214, 42}, {2, 0, 2}}));

  // At an odd PDU the last item's fill byte counts too: 14 + 4 + 223 is
  // the PDU of 241 exactly, its fill byte is not.
  const std::vector<ValueDefinition> odd = DbValues(1, ValueType::kString, 221);
  const std::vector<ValueRequest> odd_plan = PlanValueReads(odd, 241);
  EXPECT_EQ(ItemCounts(odd_plan), (std::vector<int>{1, 1}));
  ExpectSoundPlan(odd, 241, odd_plan);

  for (const std::int32_t pdu : {24, 25, 31, 64, 100, 240, 241}) {
    SCOPED_TRACE(pdu);
    std::vector<ValueDefinition> values = DbValues(3, ValueType::kString, 254);
    const std::vector<ValueDefinition> more = DbValues(5, ValueType::kLreal);
    values.insert(values.begin() + 1, more.begin(), more.end());
    ExpectSoundPlan(values, pdu, PlanValueReads(values, pdu));
  }
}

TEST(PlanValueReadsTest, PduTooSmallOrNoValuesPlansNothing) {
  EXPECT_TRUE(PlanValueReads(DbValues(1, ValueType::kByte), 23).empty());
  EXPECT_TRUE(PlanValueReads(DbValues(1, ValueType::kBool), 0).empty());
  EXPECT_TRUE(PlanValueReads({}, 240).empty());
  // The smallest PDU reads one item at a time, an LREAL in parts of six.
  const std::vector<ValueDefinition> values = DbValues(2, ValueType::kLreal);
  const std::vector<ValueRequest> plan = PlanValueReads(values, 24);
  EXPECT_EQ(ItemCounts(plan), (std::vector<int>{1, 1, 1, 1}));
  ExpectSoundPlan(values, 24, plan);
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
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(80, 0x01)}};
  fake::CurrentScript().multi_read_results = {kFunctionNotAvailable, 0};
  fake::CurrentScript().error_text = "CPU : Function not available";
  const ValuesRead read = Read(DbValues(20, ValueType::kDint), 240);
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

TEST_F(ReadValuesTest, FailedRequestEndsTheReads) {
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(200, 0)}};
  fake::CurrentScript().multi_read_results = {0, kInvalidPdu, 0};
  fake::CurrentScript().error_text = "CLI : Invalid PDU received";
  const ValuesRead read = Read(DbValues(40, ValueType::kDint), 240);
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
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(200, 0)}};
  int asked = 0;
  const ValuesRead read = Read(DbValues(40, ValueType::kDint), 240,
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
  fake::CurrentScript().memory = {{{0x84, 10}, Bytes(200, 0)}};
  WriteTrace(log_, "before");
  Read(DbValues(40, ValueType::kDint), 240);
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
