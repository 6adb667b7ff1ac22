// What the outcome of a call to the controller writes into the result
// document. The calls themselves (src/plc) trace what happened and return
// it; the run decides here what the document says about it.
#ifndef VELKARO_RUN_CALL_REPORT_H_
#define VELKARO_RUN_CALL_REPORT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/trace_log.h"
#include "plc/result_check.h"
#include "plc/s7_client.h"
#include "plc/szl_read.h"
#include "report/result_document.h"
#include "run/parameter_line.h"
#include "run/time_limit.h"

namespace velkaro {

// Where the outcome of a call to the controller is reported: in the trace
// and in the result document (a failure as an error entry, a read as its
// channels); in the trace only (a scan); or a read's channels in the
// document and a failure in the trace only, for a caller that decides itself
// what a failure writes into the document (a failure at the time limit says
// so instead).
enum class ReportTo { kDocumentAndTrace, kTraceOnly, kChannelsAndTrace };

// Writes the error entry of the failed call `call` into `document` (which
// sets the error-reported flag) with kDocumentAndTrace; nothing for a call
// that succeeded or with any other target. The call has traced itself
// already. Answers whether the call succeeded.
bool ReportCall(ResultDocument& document, const CallResult& call,
                ReportTo report_to);

// Reads SZL `szl_id`/`index` into `buffer` (ReadSzl) and reports it. On
// success, unless kTraceOnly, writes the channels "No within Directory"
// (record count), "Length of Header" (record length) and "Size of Dump"
// (delivered size), then traces the hex dump (TraceSzlDump). A failure is
// reported by ReportCall. Answers what ReadSzl answered.
SzlReadResult ReadSzlAndReport(ResultDocument& document, TraceLog& trace,
                               TS7Client& client, SzlBuffer& buffer,
                               std::int32_t szl_id, std::int32_t index,
                               ReportTo report_to);

// The text of the time limit, for the trace and the result document: "Time
// limit of 50 s reached".
std::string TimeLimitText(const TimeLimit& limit);

// Traces that the time limit cut the measurement short and, when nothing has
// said so in the document yet (a scan reports no failed read), writes it as
// an error entry: a run stopped by its limit must never look complete.
void ReportTimeLimit(ResultDocument& document, TraceLog& trace,
                     const TimeLimit& limit);

// Reports the failed call `failed` (traced already): a call that the time
// limit cut short as the time limit (ReportTimeLimit); any other failure as
// ReportCall does.
void ReportFailure(ResultDocument& document, TraceLog& trace,
                   const TimeLimit& limit, const CallResult& failed,
                   ReportTo report_to);

// Writes the health channels decoded (DecodeSzlStatus) from what the single
// read of `request` delivered, and traces why an answer could not be
// decoded; `clock_invalid` says that the controller's clock was read but is
// no date.
void ReportStatus(ResultDocument& document, TraceLog& trace,
                  const SzlRequest& request,
                  std::span<const std::uint8_t> delivered,
                  std::optional<double> controller_clock, bool clock_invalid);

}  // namespace velkaro

#endif  // VELKARO_RUN_CALL_REPORT_H_
