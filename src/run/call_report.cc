#include "run/call_report.h"

#include "common/text.h"
#include "decode/szl_status.h"

namespace velkaro {

bool ReportCall(ResultDocument& document, const CallResult& call,
                ReportTo report_to) {
  if (call.code == 0) return true;
  if (report_to == ReportTo::kDocumentAndTrace) {
    WriteErrorEntry(document, call.error_entry);
  }
  return false;
}

SzlReadResult ReadSzlAndReport(ResultDocument& document, TraceLog& trace,
                               TS7Client& client, SzlBuffer& buffer,
                               std::int32_t szl_id, std::int32_t index,
                               ReportTo report_to) {
  const SzlReadResult read = ReadSzl(trace, client, buffer, szl_id, index);
  if (!ReportCall(document, read.call, report_to)) return read;
  if (report_to != ReportTo::kTraceOnly) {
    WriteChannel(document, "No within Directory", IntToText(read.record_count),
                 "");
    WriteChannel(document, "Length of Header", IntToText(read.record_length),
                 "Bytes");
    WriteChannel(document, "Size of Dump", IntToText(read.size), "Bytes");
  }
  TraceSzlDump(trace, read);
  return read;
}

std::string TimeLimitText(const TimeLimit& limit) {
  return "Time limit of " + IntToText(limit.seconds()) + " s reached";
}

void ReportTimeLimit(ResultDocument& document, TraceLog& trace,
                     const TimeLimit& limit) {
  WriteTrace(trace, "SPS " + TimeLimitText(limit));
  if (!document.state.error_reported) {
    WriteErrorEntry(document, TimeLimitText(limit));
  }
}

void ReportFailure(ResultDocument& document, TraceLog& trace,
                   const TimeLimit& limit, const CallResult& failed,
                   ReportTo report_to) {
  if (limit.Reached()) {
    ReportTimeLimit(document, trace, limit);
  } else {
    ReportCall(document, failed, report_to);
  }
}

void ReportStatus(ResultDocument& document, TraceLog& trace,
                  const SzlRequest& request,
                  std::span<const std::uint8_t> delivered,
                  std::optional<double> controller_clock, bool clock_invalid) {
  const StatusDecoding decoding = DecodeSzlStatus(request.szl_id, request.index,
                                                  delivered, controller_clock);
  if (!decoding.problem.empty()) {
    WriteTrace(
        trace,
        "SPS Status: " + decoding.problem +
            (clock_invalid && decoding.problem.ends_with(kNoControllerClock)
                 ? ": the controller clock is no valid date"
                 : ""));
  }
  for (const StatusChannel& channel : decoding.channels) {
    WriteStatusChannel(document, channel);
  }
}

}  // namespace velkaro
