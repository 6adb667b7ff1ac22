#include "plc/value_read.h"

#include <algorithm>
#include <string>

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

// The value numbers of `request`, each once.
std::vector<std::int32_t> RequestNumbers(
    std::span<const ValueDefinition> values, const ValueRequest& request) {
  std::vector<std::int32_t> numbers;
  std::int32_t previous = -1;
  for (const ValueItem& item : request.items) {
    if (item.value_index == previous) continue;
    previous = item.value_index;
    numbers.push_back(
        values[static_cast<std::size_t>(item.value_index)].number);
  }
  return numbers;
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

// The library item that reads `item` of `definition` into `data`.
S7ReadItem LibraryItem(const ValueDefinition& definition, const ValueItem& item,
                       std::uint8_t* data) {
  S7ReadItem read{.area = AreaCode(definition.address.area),
                  .word_length = kS7WordLengthByte,
                  .db_number = definition.address.area == ValueArea::kDataBlock
                                   ? definition.address.db_number
                                   : 0,
                  .start = definition.address.start + item.offset,
                  .amount = item.length,
                  .data = data,
                  .result = 0};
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

std::string ValueWhat(const ValueDefinition& definition) {
  return "Read Value " + IntToText(definition.number) + " - " +
         definition.address_text + " " + definition.name;
}

}  // namespace

std::int32_t ValueReadPdu(std::int32_t requested, std::int32_t negotiated) {
  return std::min({requested, negotiated, kS7LargestPdu});
}

std::vector<ValueRequest> PlanValueReads(
    std::span<const ValueDefinition> values, std::int32_t pdu_length) {
  std::vector<ValueRequest> requests;
  if (values.empty() || pdu_length < kValueReadMinPdu) return requests;
  RequestBuilder current(pdu_length);
  // What one item can carry in an answer of its own, kept even so that a
  // part needs no fill byte.
  const std::int32_t largest_item =
      (pdu_length - kAnswerHeader - kAnswerItemHeader) & ~1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    const std::int32_t size = ValueReadSize(values[i]);
    if (size <= largest_item) {
      if (!current.Fits(size)) requests.push_back(current.Take());
      current.Add({.value_index = index, .offset = 0, .length = size});
      continue;
    }
    for (std::int32_t offset = 0; offset < size;) {
      const std::int32_t rest = size - offset;
      const std::int32_t part =
          current.Fits(rest) ? rest : (current.Room() & ~1);
      if (part <= 0) {
        requests.push_back(current.Take());
        continue;
      }
      current.Add({.value_index = index, .offset = offset, .length = part});
      offset += part;
    }
  }
  if (!current.Empty()) requests.push_back(current.Take());
  return requests;
}

ValuesRead ReadValues(TraceLog& trace, TS7Client& client,
                      std::span<const ValueDefinition> values,
                      std::int32_t pdu_length,
                      const std::function<bool()>& time_up) {
  ValuesRead read;
  if (values.empty()) return read;
  const std::vector<ValueRequest> requests = PlanValueReads(values, pdu_length);
  if (requests.empty()) {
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
  // Every value's bytes and result, handed on once its last item is read.
  std::vector<ValueReading> pending(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    pending[i].bytes.resize(static_cast<std::size_t>(ValueReadSize(values[i])));
  }
  for (const ValueRequest& request : requests) {
    if (time_up()) {
      read.time_limit_reached = true;
      return read;
    }
    std::vector<S7ReadItem> items;
    for (const ValueItem& item : request.items) {
      const auto index = static_cast<std::size_t>(item.value_index);
      items.push_back(LibraryItem(values[index], item,
                                  pending[index].bytes.data() + item.offset));
    }
    const std::string what =
        "Read Values " + NumberRanges(RequestNumbers(values, request));
    FlushTrace(trace);
    ++read.requests;
    const int result = client.ReadMultiVars(items);
    const CallResult call = CheckResult(trace, result, what);
    if (call.code != 0 && !RefusedByController(call.code)) {
      read.failure = call;
      return read;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto index = static_cast<std::size_t>(request.items[i].value_index);
      ValueReading& reading = pending[index];
      if (reading.call.code != 0) continue;
      if (call.code != 0) {
        reading.call = call;
      } else if (items[i].result != 0) {
        reading.call =
            CheckResult(trace, items[i].result, ValueWhat(values[index]));
      }
    }
    // Values end in the order they were planned; the last one of this
    // request may go on in the next.
    const auto last =
        static_cast<std::size_t>(request.items.back().value_index);
    const bool last_done =
        request.items.back().offset + request.items.back().length >=
        static_cast<std::int32_t>(pending[last].bytes.size());
    const std::size_t done = last_done ? last + 1 : last;
    while (read.readings.size() < done) {
      ValueReading& reading = pending[read.readings.size()];
      if (reading.call.code != 0) reading.bytes.clear();
      read.readings.push_back(std::move(reading));
    }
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
