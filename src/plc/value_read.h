// The reads of process values: their items packed into as few
// multi-variable read requests as the negotiated PDU allows, the requests
// made one after another, and the trace of what each value delivered.
#ifndef VELKARO_PLC_VALUE_READ_H_
#define VELKARO_PLC_VALUE_READ_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/process_value.h"
#include "common/trace_log.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"
#include "plc/value_decode.h"

namespace velkaro {

// The smallest negotiated PDU that carries a request of one item (10 bytes
// of header, 2 of parameters, 12 of the item); its answer of one byte needs
// fewer (12 + 2 + 4 + 1 + a fill byte).
inline constexpr std::int32_t kValueReadMinPdu = 24;

// The PDU length that the reads of values are planned at: the smaller of
// the length the client asked for and the one the controller negotiated,
// and at most kS7LargestPdu. A controller that grants more than it was
// asked for is not trusted with it: answers planned for its length could
// not be received.
std::int32_t ValueReadPdu(std::int32_t requested, std::int32_t negotiated);

// One item of a read request: `length` bytes of the value `value_index` (in
// the values planned), from its byte `offset` on.
struct ValueItem {
  std::int32_t value_index = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;

  bool operator==(const ValueItem&) const = default;
};

// One multi-variable read request.
struct ValueRequest {
  std::vector<ValueItem> items;
};

// The requests that read `values` at the negotiated `pdu_length`, their
// items in the order of the values. A request holds at most
// kS7MaxItemsPerRead items, its size (10 + 2 + 12 per item) and the size of
// its answer (12 + 2 + per item 4, its bytes and a fill byte after an odd
// count, the last item's too) are at most `pdu_length`. A value is one item
// of all its bytes, ValueReadSize (a BOOL the one byte of its bit, a TIMER
// or COUNTER its two bytes, an array all its values' bytes); a value in one
// piece goes whole into one request, the next one when the current has no room
// left for it. A value larger than one answer carries is read in parts of
// consecutive bytes, one item each, that fill the room left in the current
// request and go on in the next. Empty when `pdu_length` is below
// kValueReadMinPdu, or without values.
std::vector<ValueRequest> PlanValueReads(
    std::span<const ValueDefinition> values, std::int32_t pdu_length);

// What the reads delivered for one value. With call.code 0, `bytes` are the
// value's ValueReadSize bytes, as DecodeValue takes them (an array's as
// ValueElements does). A value the controller refused
// has call.code the refusal and no bytes: for an item of it refused, the
// item's result with the error entry of CheckResult for "Read Value <n> -
// <address_text> <name>" ("Read Value 5 - DB99.DBW0 Tank level: SPS CPU :
// Item not available"); for its request refused as a whole, that request's
// result (see ReadValues).
struct ValueReading {
  CallResult call;
  std::vector<std::uint8_t> bytes;
};

struct ValuesRead {
  // One per value whose reads all ended, in the order of the values: all of
  // them, unless a failure or the time limit stopped the reads before a
  // value, which then has none and neither has any after it.
  std::vector<ValueReading> readings;
  // The failure that ended the reads: a request that failed other than by
  // the controller's refusal, or a PDU too small for any request.
  std::optional<CallResult> failure;
  bool time_limit_reached = false;
  // Requests made (handed to the library).
  std::int32_t requests = 0;
};

// Reads `values` in the requests of PlanValueReads at `pdu_length`, one
// after another, flushing the trace before each. Each request's result is
// checked with CheckResult for "Read Values <numbers>", the value numbers it
// holds as ranges ("Read Values 1-8,12"); a refused item is checked for its
// value as ValueReading says. A request the controller refuses as a whole
// (RefusedByController) gives each value with an item in it that request's
// CallResult, and the reads go on; any other failed request ends them, in
// `failure`. `time_up` is asked before each request; true ends the reads
// with `time_limit_reached`. With values and a PDU below kValueReadMinPdu
// nothing is read: `failure` is code errCliSizeOverPDU (0x00700000) with the
// entry "Read Values <numbers>: PDU length <n> is too small for a value
// (24 bytes needed)", traced as CheckResult traces a failure.
ValuesRead ReadValues(TraceLog& trace, TS7Client& client,
                      std::span<const ValueDefinition> values,
                      std::int32_t pdu_length,
                      const std::function<bool()>& time_up);

// For a profiler run: traces "SPS Value <n> - <address_text> <TYPE> <name>:
// <ShownValue of decoded>" and the hex dump of `bytes`.
void TraceValue(TraceLog& trace, const ValueDefinition& definition,
                std::span<const std::uint8_t> bytes,
                const DecodedValue& decoded);

}  // namespace velkaro

#endif  // VELKARO_PLC_VALUE_READ_H_
