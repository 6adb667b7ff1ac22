// What the decoding of one answer gives, shared by every decoder of the
// health records (decode/szl_status.h, decode/health_records.h) and the
// record walk beneath them (decode/szl_records.h).
#ifndef VELKARO_DECODE_STATUS_DECODING_H_
#define VELKARO_DECODE_STATUS_DECODING_H_

#include <string>
#include <vector>

#include "common/status_channel.h"

namespace velkaro {

// How an answer's header and its bytes agree.
enum class AnswerShape {
  kWhole,       // the records the header counts, or no health record
  kCut,         // fewer bytes than the header counts: complete records only
  kUnreadable,  // a header that does not fit the bytes: no record at all
};

// What the decoding of one read gives: its channels, or, when the answer
// cannot be decoded, none and the reason, for the trace.
struct StatusDecoding {
  std::vector<StatusChannel> channels;
  std::string problem;  // empty: decoded, or not a health record
  AnswerShape shape = AnswerShape::kWhole;
};

}  // namespace velkaro

#endif  // VELKARO_DECODE_STATUS_DECODING_H_
