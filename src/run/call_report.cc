#include "run/call_report.h"

#include "common/text.h"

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

}  // namespace velkaro
