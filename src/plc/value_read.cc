#include "plc/value_read.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "common/text.h"

namespace velkaro {
namespace {

// Sizes of a read request and its answer in the PDU.
constexpr std::int32_t kRequestHeader = 10 + 2;
constexpr std::int32_t kRequestItem = 12;
constexpr std::int32_t kAnswerHeader = 12 + 2;
constexpr std::int32_t kAnswerItemHeader = 4;
// The library's code for data that does not fit the PDU.
constexpr std::int32_t kSizeOverPdu = 0x00700000;

std::int32_t AnswerItemSize(std::int32_t length) {
  return kAnswerItemHeader + length + length % 2;
}

// A request while it is planned, with the sizes it takes so far.
class RequestBuilder {
 public:
  explicit RequestBuilder(std::int32_t pdu_length) : pdu_(pdu_length) {}

  bool Empty() const { return request_.items.empty(); }

  // The bytes of a value an item added now could carry at most: odd only
  // when the fill byte still fits; 0 when no item fits.
  std::int32_t Room() const {
    if (request_.items.size() >= kS7MaxItemsPerRead ||
        request_size_ + kRequestItem > pdu_) {
      return 0;
    }
    return std::max(pdu_ - answer_size_ - kAnswerItemHeader, 0);
  }

  bool Fits(std::int32_t length) const {
    const std::int32_t room = Room();
    return room > 0 && length + length % 2 <= room;
  }

  void Add(const ValueItem& item) {
    request_.items.push_back(item);
    request_size_ += kRequestItem;
    answer_size_ += AnswerItemSize(item.length);
  }

  ValueRequest Take() {
    ValueRequest taken = std::move(request_);
    request_ = {};
    request_size_ = kRequestHeader;
    answer_size_ = kAnswerHeader;
    return taken;
  }

 private:
  std::int32_t pdu_;
  ValueRequest request_;
  std::int32_t request_size_ = kRequestHeader;
  std::int32_t answer_size_ = kAnswerHeader;
};

// The bytes `definition` takes in its area: all of a value's bytes (an
// array's all its values'), the one byte of a BOOL's bit, the bytes that
// hold a BOOL array's bits, a timer's or counter's two.
std::int32_t ValueSize(const ValueDefinition& definition) {
  return ValueReadSize(definition);
}

// Timers and counters are read by their number, not as bytes of an area.
bool SharesRanges(const ValueDefinition& definition) {
  return definition.address.area != ValueArea::kTimers &&
         definition.address.area != ValueArea::kCounters;
}

bool SameArea(const ValueAddress& a, const ValueAddress& b) {
  return a.area == b.area && a.db_number == b.db_number;
}

// The widest gap a range bridges at `pdu_length`: the share of a request
// that one item takes.
std::int32_t WidestGap(std::int32_t pdu_length) {
  const std::int32_t items = std::min(
      kS7MaxItemsPerRead, (pdu_length - kRequestHeader) / kRequestItem);
  return (pdu_length - kAnswerHeader) / items;
}

// The item form: each value in a range of its own.
std::vector<ValueRange> OwnRanges(std::span<const ValueDefinition> values) {
  std::vector<ValueRange> ranges;
  ranges.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ranges.push_back({.values = {static_cast<std::int32_t>(i)},
                      .start = values[i].address.start,
                      .length = ValueSize(values[i])});
  }
  return ranges;
}

// The values that may share a range, by area, data block and first byte,
// values of the same first byte in their order.
std::vector<std::int32_t> ByAddress(std::span<const ValueDefinition> values) {
  std::vector<std::int32_t> order;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (SharesRanges(values[i])) order.push_back(static_cast<std::int32_t>(i));
  }
  const auto key = [&values](std::int32_t index) {
    const ValueAddress& address =
        values[static_cast<std::size_t>(index)].address;
    return std::tuple(address.area, address.db_number, address.start, index);
  };
  std::sort(order.begin(), order.end(),
            [&key](std::int32_t a, std::int32_t b) { return key(a) < key(b); });
  return order;
}

// The gaps between neighbours in `by_address` (a value's first byte less
// the end of all bytes of its area before it), each once, from 1 to
// `widest` bytes; gaps of 0 or less and 0 itself come first as 0.
std::vector<std::int32_t> GapWidths(std::span<const ValueDefinition> values,
                                    const std::vector<std::int32_t>& by_address,
                                    std::int32_t widest) {
  std::vector<std::int32_t> widths{0};
  std::int32_t end = 0;
  for (std::size_t i = 0; i < by_address.size(); ++i) {
    const ValueDefinition& value =
        values[static_cast<std::size_t>(by_address[i])];
    if (i > 0 &&
        SameArea(value.address,
                 values[static_cast<std::size_t>(by_address[i - 1])].address)) {
      const std::int32_t gap = value.address.start - end;
      if (gap > 0 && gap <= widest) widths.push_back(gap);
      end = std::max(end, value.address.start + ValueSize(value));
    } else {
      end = value.address.start + ValueSize(value);
    }
  }
  std::sort(widths.begin(), widths.end());
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  return widths;
}

// The ranges of `values` when gaps of up to `widest_gap` bytes between
// values of one area and data block are bridged (and overlapping or
// touching values always share), in the order of their first values.
std::vector<ValueRange> SharedRanges(
    std::span<const ValueDefinition> values,
    const std::vector<std::int32_t>& by_address, std::int32_t widest_gap) {
  std::vector<ValueRange> ranges;
  const ValueDefinition* area = nullptr;  // the first value of the last range
  for (const std::int32_t index : by_address) {
    const ValueDefinition& value = values[static_cast<std::size_t>(index)];
    const std::int32_t end = value.address.start + ValueSize(value);
    if (area != nullptr && SameArea(area->address, value.address) &&
        value.address.start - (ranges.back().start + ranges.back().length) <=
            widest_gap) {
      ValueRange& range = ranges.back();
      range.values.push_back(index);
      range.length = std::max(range.length, end - range.start);
      continue;
    }
    ranges.push_back({.values = {index},
                      .start = value.address.start,
                      .length = end - value.address.start});
    area = &value;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!SharesRanges(values[i])) {
      ranges.push_back({.values = {static_cast<std::int32_t>(i)},
                        .start = values[i].address.start,
                        .length = ValueSize(values[i])});
    }
  }
  for (ValueRange& range : ranges) {
    std::sort(range.values.begin(), range.values.end());
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ValueRange& a, const ValueRange& b) {
              return a.values.front() < b.values.front();
            });
  return ranges;
}

// A stretch of a range that no cut goes through: the bytes of values that
// overlap, [first, end) from the range's start.
struct Stretch {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

std::vector<Stretch> Stretches(std::span<const ValueDefinition> values,
                               const ValueRange& range) {
  std::vector<Stretch> stretches;
  for (const std::int32_t index : range.values) {
    const ValueDefinition& value = values[static_cast<std::size_t>(index)];
    const std::int32_t first =
        range.values.size() == 1 ? 0 : value.address.start - range.start;
    stretches.push_back({.first = first,
                         .end = range.values.size() == 1
                                    ? range.length
                                    : first + ValueSize(value)});
  }
  std::sort(
      stretches.begin(), stretches.end(),
      [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
  std::vector<Stretch> merged;
  for (const Stretch& stretch : stretches) {
    if (!merged.empty() && stretch.first < merged.back().end) {
      merged.back().end = std::max(merged.back().end, stretch.end);
    } else {
      merged.push_back(stretch);
    }
  }
  return merged;
}

// The requests that read `ranges`, in their order.
ValuePlan Pack(std::span<const ValueDefinition> values,
               std::vector<ValueRange> ranges, std::int32_t pdu_length) {
  ValuePlan plan{.ranges = std::move(ranges), .requests = {}};
  RequestBuilder current(pdu_length);
  // What one item can carry in an answer of its own, kept even so that a
  // part needs no fill byte.
  const std::int32_t largest_item =
      (pdu_length - kAnswerHeader - kAnswerItemHeader) & ~1;
  for (std::size_t r = 0; r < plan.ranges.size(); ++r) {
    const auto range = static_cast<std::int32_t>(r);
    const std::vector<Stretch> stretches = Stretches(values, plan.ranges[r]);
    std::size_t next = 0;  // the stretch that holds the next byte to read
    std::int32_t at = stretches.front().first;
    while (next < stretches.size()) {
      // As many whole stretches as the room left holds, in one item.
      std::size_t last = next;
      while (last < stretches.size() && current.Fits(stretches[last].end - at))
        ++last;
      // A value larger than one answer goes on in the room left, with the
      // whole stretches before it.
      if (last < stretches.size() &&
          stretches[last].end - stretches[last].first > largest_item) {
        const std::int32_t part = current.Room() & ~1;
        if (part > 0 && at + part > stretches[last].first) {
          current.Add({.range = range, .offset = at, .length = part});
          at += part;
          next = last;
          continue;
        }
      }
      if (last > next) {
        current.Add({.range = range,
                     .offset = at,
                     .length = stretches[last - 1].end - at});
        next = last;
        if (next < stretches.size()) at = stretches[next].first;
        continue;
      }
      plan.requests.push_back(current.Take());
    }
  }
  if (!current.Empty()) plan.requests.push_back(current.Take());
  return plan;
}

// "1-8,12" for the value numbers 1 to 8 and 12, in the order given.
std::string NumberRanges(const std::vector<std::int32_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() &&
           numbers[last + 1] == numbers[last] + 1) {
      ++last;
    }
    if (!text.empty()) text += ",";
    text += IntToText(numbers[i]);
    if (last > i) text += "-" + IntToText(numbers[last]);
    i = last + 1;
  }
  return text;
}

std::int32_t AreaCode(ValueArea area) {
  switch (area) {
    case ValueArea::kInputs:
      return kS7AreaInputs;
    case ValueArea::kOutputs:
      return kS7AreaOutputs;
    case ValueArea::kFlags:
      return kS7AreaFlags;
    case ValueArea::kDataBlock:
      return kS7AreaDataBlock;
    case ValueArea::kTimers:
      return kS7AreaTimers;
    case ValueArea::kCounters:
      return kS7AreaCounters;
  }
  return 0;
}

// How a range's area is named: "DB10", "I", "Q", "M".
std::string AreaText(const ValueAddress& address) {
  switch (address.area) {
    case ValueArea::kInputs:
      return "I";
    case ValueArea::kOutputs:
      return "Q";
    case ValueArea::kFlags:
      return "M";
    case ValueArea::kDataBlock:
      return "DB" + IntToText(address.db_number);
    case ValueArea::kTimers:
      return "T";
    case ValueArea::kCounters:
      return "C";
  }
  return {};
}

// The library item that reads `item` of `range`, whose first value is
// `definition`, into `data`: bytes, or for a value read alone the bit of a
// BOOL or the word of a timer or counter.
S7ReadItem LibraryItem(const ValueDefinition& definition,
                       const ValueRange& range, const ValueItem& item,
                       std::uint8_t* data) {
  S7ReadItem read{.area = AreaCode(definition.address.area),
                  .word_length = kS7WordLengthByte,
                  .db_number = definition.address.area == ValueArea::kDataBlock
                                   ? definition.address.db_number
                                   : 0,
                  .start = range.start + item.offset,
                  .amount = item.length,
                  .data = data,
                  .result = 0};
  if (range.values.size() > 1) return read;
  if (definition.address.area == ValueArea::kTimers ||
      definition.address.area == ValueArea::kCounters) {
    read.word_length = definition.address.area == ValueArea::kTimers
                           ? kS7WordLengthTimer
                           : kS7WordLengthCounter;
    read.start = definition.address.start;
    read.amount = 1;
  } else if (definition.type == ValueType::kBool &&
             definition.array_length == 0) {
    // One bit; a BOOL array reads the bytes that hold its bits.
    read.word_length = kS7WordLengthBit;
    read.start =
        definition.address.start * 8 + std::max(definition.address.bit, 0);
    read.amount = 1;
  }
  return read;
}

// The values of `range` with bytes in `item`.
std::vector<std::int32_t> ValuesIn(std::span<const ValueDefinition> values,
                                   const ValueRange& range,
                                   const ValueItem& item) {
  if (range.values.size() == 1) return range.values;
  std::vector<std::int32_t> held;
  for (const std::int32_t index : range.values) {
    const ValueDefinition& value = values[static_cast<std::size_t>(index)];
    const std::int32_t first = value.address.start - range.start;
    if (first < item.offset + item.length &&
        first + ValueSize(value) > item.offset) {
      held.push_back(index);
    }
  }
  return held;
}

// The bytes of `definition` in the bytes of `range` that hold it: all of
// them for a value read alone, else its own bytes, a BOOL's bit as 0 or 1.
std::vector<std::uint8_t> CutOut(const ValueDefinition& definition,
                                 const ValueRange& range,
                                 const std::vector<std::uint8_t>& bytes) {
  if (range.values.size() == 1) return bytes;
  const auto first =
      static_cast<std::size_t>(definition.address.start - range.start);
  if (definition.type == ValueType::kBool && definition.array_length == 0) {
    return {static_cast<std::uint8_t>(
        (bytes[first] >> std::max(definition.address.bit, 0)) & 1)};
  }
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(first);
  return {begin, begin + ValueSize(definition)};
}

std::string ValueWhat(const ValueDefinition& definition) {
  return "Read Value " + IntToText(definition.number) + " - " +
         definition.address_text + " " + definition.name;
}

// Where the reads of one value stand.
struct ValueState {
  CallResult call;
  std::int32_t items_left = 0;  // items with bytes of it still to read
  bool again = false;           // to be read again alone
  std::vector<std::uint8_t> bytes;

  bool Ended() const { return items_left == 0 && !(again && call.code == 0); }
};

// Makes the requests of plans, one after another, and keeps what each
// value's reads gave.
class Reader {
 public:
  Reader(TraceLog& trace, TS7Client& client, std::size_t value_count,
         const std::function<bool()>& time_up, ValuesRead& read)
      : trace_(trace),
        client_(client),
        time_up_(time_up),
        read_(read),
        states_(value_count) {}

  std::vector<ValueState>& states() { return states_; }

  // Reads `plan` of the values `planned`, the plan's value i being the
  // value `index_of[i]` of all; false when a failure or the time limit
  // ended the reads.
  bool Read(const ValuePlan& plan, std::span<const ValueDefinition> planned,
            const std::vector<std::size_t>& index_of) {
    for (const ValueRequest& request : plan.requests) {
      for (const ValueItem& item : request.items) {
        const ValueRange& range =
            plan.ranges[static_cast<std::size_t>(item.range)];
        for (const std::int32_t held : ValuesIn(planned, range, item))
          ++states_[index_of[static_cast<std::size_t>(held)]].items_left;
      }
    }
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const ValueRange& range : plan.ranges)
      bytes.emplace_back(static_cast<std::size_t>(range.length));
    for (const ValueRequest& request : plan.requests) {
      if (time_up_()) {
        read_.time_limit_reached = true;
        return false;
      }
      if (!ReadRequest(plan, request, planned, index_of, bytes)) return false;
    }
    return true;
  }

 private:
  bool ReadRequest(const ValuePlan& plan, const ValueRequest& request,
                   std::span<const ValueDefinition> planned,
                   const std::vector<std::size_t>& index_of,
                   std::vector<std::vector<std::uint8_t>>& bytes) {
    std::vector<S7ReadItem> items;
    std::vector<std::vector<std::int32_t>> held;  // per item, in `planned`
    std::vector<std::int32_t> numbers;
    for (const ValueItem& item : request.items) {
      const auto r = static_cast<std::size_t>(item.range);
      const ValueRange& range = plan.ranges[r];
      items.push_back(
          LibraryItem(planned[static_cast<std::size_t>(range.values.front())],
                      range, item, bytes[r].data() + item.offset));
      held.push_back(ValuesIn(planned, range, item));
      for (const std::int32_t index : held.back())
        numbers.push_back(planned[static_cast<std::size_t>(index)].number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const std::string what = "Read Values " + NumberRanges(numbers);
    FlushTrace(trace_);
    ++read_.requests;
    const int result = client_.ReadMultiVars(items);
    const CallResult call = CheckResult(trace_, result, what);
    if (call.code != 0 && !RefusedByController(call.code)) {
      read_.failure = call;
      return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ValueItem& item = request.items[i];
      const ValueRange& range =
          plan.ranges[static_cast<std::size_t>(item.range)];
      const bool alone = range.values.size() == 1;
      if (call.code == 0 && items[i].result != 0 && !alone) {
        TraceRangeRefused(planned, range, item, held[i], items[i].result);
      }
      for (const std::int32_t index : held[i]) {
        const ValueDefinition& definition =
            planned[static_cast<std::size_t>(index)];
        ValueState& state = states_[index_of[static_cast<std::size_t>(index)]];
        --state.items_left;
        if (state.call.code != 0) continue;
        if (call.code != 0) {
          state.call = call;
        } else if (items[i].result != 0) {
          if (alone) {
            state.call =
                CheckResult(trace_, items[i].result, ValueWhat(definition));
          } else {
            state.again = true;
          }
        }
        if (state.items_left == 0 && state.call.code == 0 && !state.again) {
          state.bytes = CutOut(definition, range,
                               bytes[static_cast<std::size_t>(item.range)]);
        }
      }
    }
    return true;
  }

  // Traces the refusal of `item` of a range of several values, `held` the
  // values with bytes in it.
  void TraceRangeRefused(std::span<const ValueDefinition> planned,
                         const ValueRange& range, const ValueItem& item,
                         const std::vector<std::int32_t>& held,
                         std::int32_t result) {
    std::vector<std::int32_t> numbers;
    for (const std::int32_t index : held)
      numbers.push_back(planned[static_cast<std::size_t>(index)].number);
    std::sort(numbers.begin(), numbers.end());
    const std::int32_t first = range.start + item.offset;
    CheckResult(
        trace_, result,
        "Read Values " + NumberRanges(numbers) + " as one range (" +
            AreaText(planned[static_cast<std::size_t>(range.values.front())]
                         .address) +
            " bytes " + IntToText(first) + " to " +
            IntToText(first + item.length - 1) + ")");
  }

  TraceLog& trace_;
  TS7Client& client_;
  const std::function<bool()>& time_up_;
  ValuesRead& read_;
  std::vector<ValueState> states_;
};

}  // namespace

std::int32_t ValueReadPdu(std::int32_t requested, std::int32_t negotiated) {
  return std::min({requested, negotiated, kS7LargestPdu});
}

ValuePlan PlanValueReads(std::span<const ValueDefinition> values,
                         std::int32_t pdu_length) {
  if (values.empty() || pdu_length < kValueReadMinPdu) return {};
  ValuePlan best = Pack(values, OwnRanges(values), pdu_length);
  const std::vector<std::int32_t> by_address = ByAddress(values);
  for (const std::int32_t gap :
       GapWidths(values, by_address, WidestGap(pdu_length))) {
    std::vector<ValueRange> ranges = SharedRanges(values, by_address, gap);
    if (ranges.size() == values.size()) continue;
    ValuePlan plan = Pack(values, std::move(ranges), pdu_length);
    if (plan.requests.size() < best.requests.size()) best = std::move(plan);
  }
  return best;
}

ValuesRead ReadValues(TraceLog& trace, TS7Client& client,
                      std::span<const ValueDefinition> values,
                      std::int32_t pdu_length,
                      const std::function<bool()>& time_up) {
  ValuesRead read;
  if (values.empty()) return read;
  const ValuePlan plan = PlanValueReads(values, pdu_length);
  if (plan.requests.empty()) {
    std::vector<std::int32_t> numbers;
    for (const ValueDefinition& definition : values)
      numbers.push_back(definition.number);
    const std::string what = "Read Values " + NumberRanges(numbers);
    const std::string why = "PDU length " + IntToText(pdu_length) +
                            " is too small for a value (" +
                            IntToText(kValueReadMinPdu) + " bytes needed)";
    WriteTrace(trace, "SPS " + what + " --> " + why);
    read.failure =
        CallResult{.code = kSizeOverPdu, .error_entry = what + ": " + why};
    return read;
  }
  Reader reader(trace, client, values.size(), time_up, read);
  std::vector<ValueState>& states = reader.states();
  std::vector<std::size_t> all(values.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  if (reader.Read(plan, values, all)) {
    // The values of refused ranges, read again alone.
    std::vector<ValueDefinition> again;
    std::vector<std::size_t> index_of;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (states[i].again && states[i].call.code == 0) {
        again.push_back(values[i]);
        index_of.push_back(i);
        states[i].again = false;
      }
    }
    if (!again.empty()) {
      reader.Read(Pack(again, OwnRanges(again), pdu_length), again, index_of);
    }
  }
  for (ValueState& state : states) {
    if (!state.Ended()) break;
    read.readings.push_back({.call = state.call,
                             .bytes = state.call.code == 0
                                          ? std::move(state.bytes)
                                          : std::vector<std::uint8_t>{}});
  }
  return read;
}

void TraceValue(TraceLog& trace, const ValueDefinition& definition,
                std::span<const std::uint8_t> bytes,
                const DecodedValue& decoded) {
  WriteTrace(trace,
             "SPS Value " + IntToText(definition.number) + " - " +
                 definition.address_text + " " +
                 ValueTypeText(definition.type, definition.string_length) +
                 " " + definition.name + ": " + ShownValue(decoded));
  WriteHexDump(trace, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace velkaro
