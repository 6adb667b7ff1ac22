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
#include "decode/value_decode.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"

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

// A run of bytes of one area (and data block) that the values `values`
// (their indexes in the values planned, in that order) lie in: `length`
// bytes from byte `start` of the area. A range of one value is that value's
// own item, as a value is read alone: all its bytes, a BOOL the one byte of
// its bit, a TIMER or COUNTER its two bytes. A range of several values is
// read as bytes and cut apart afterwards, a BOOL's bit taken out of its
// byte; the bytes of a gap between them are read with them.
struct ValueRange {
  std::vector<std::int32_t> values;
  std::int32_t start = 0;
  std::int32_t length = 0;

  bool operator==(const ValueRange&) const = default;
};

// One item of a read request: `length` bytes of the range `range` (its
// index in the plan's ranges), from its byte `offset` on.
struct ValueItem {
  std::int32_t range = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;

  bool operator==(const ValueItem&) const = default;
};

// One multi-variable read request.
struct ValueRequest {
  std::vector<ValueItem> items;
};

// The ranges the values are read in, and the requests that read them.
struct ValuePlan {
  std::vector<ValueRange> ranges;
  std::vector<ValueRequest> requests;
};

// The requests that read `values` at the negotiated `pdu_length`. A
// request holds at most kS7MaxItemsPerRead items, its size (10 + 2 + 12 per
// item) and the size of its answer (12 + 2 + per item 4, its bytes and a
// fill byte after an odd count, the last item's too) are at most
// `pdu_length`.
//
// The item form reads each value in a range of its own. Values of one data
// block, or of the inputs, the outputs or the flags (never timers and
// counters), whose bytes lie close together may instead share a range: a
// range bridges the gaps between its values up to a widest gap, tried from
// 0 (values that touch or overlap) to the share of a request one item takes
// ((pdu_length - 14) / the items a request holds: 11 bytes at PDU 240, 23
// at 480, 47 at 960). Of the widths that need the fewest requests the
// smallest is taken, and only when it needs fewer requests than the item
// form, which is kept otherwise.
//
// Ranges are read in the order of their first values. A range goes into
// the current request as far as the room left holds it, cut only between
// values (no value that fits one answer is cut, unless it overlaps one
// that does not; the bytes of a gap at the cut are not read); a value
// larger than one answer carries is read in parts of consecutive bytes
// that fill the room left in the current request and go on in the next. No
// ranges and no requests when `pdu_length` is below kValueReadMinPdu, or
// without values.
ValuePlan PlanValueReads(std::span<const ValueDefinition> values,
                         std::int32_t pdu_length);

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
// checked with CheckResult for "Read Values <numbers>", the numbers of the
// values with bytes in it as ranges ("Read Values 1-8,12"); a refused item
// of a value read alone is checked for its value as ValueReading says. An
// item of a range of several values that the controller refuses is checked
// for "Read Values <numbers> as one range (<area> bytes <first> to
// <last>)", the values with bytes in it and the bytes it asked for (area
// DB<n>, I, Q or M); those values are read again alone after the planned
// requests, in the requests of the item form, so that each gets its own
// result, while the other values of the range keep their bytes. A request
// the controller refuses as a whole (RefusedByController) gives each value
// with bytes in it that request's CallResult, and the reads go on; any
// other failed request ends them, in `failure`. `time_up` is asked before
// each request; true ends the reads with `time_limit_reached`. With values
// and a PDU below kValueReadMinPdu nothing is read: `failure` is code
// errCliSizeOverPDU (0x00700000) with the entry "Read Values <numbers>: PDU
// length <n> is too small for a value (24 bytes needed)", traced as
// CheckResult traces a failure.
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
