#include "run/health_run.h"

#include "common/trace_log.h"
#include "plc/health_set.h"
#include "plc/result_check.h"
#include "plc/szl_read.h"
#include "plc/szl_status.h"
#include "report/result_document.h"
#include "run/call_report.h"

namespace velkaro {
namespace {

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  return joined;
}

// How one read of the set ended.
enum class ReadOutcome { kDelivered, kNotOffered, kFailed };

// Reads `szl_id`/`index` and keeps what it delivered in `answers`; a
// failure that is no refusal of the controller is reported as a single
// read reports it.
ReadOutcome ReadOne(RunState& state, TS7Client& client, SzlBuffer& buffer,
                    const TimeLimit& limit, std::int32_t szl_id,
                    std::int32_t index, std::vector<HealthAnswer>& answers) {
  const SzlReadResult read =
      ReadSzl(state.trace, client, buffer, szl_id, index);
  if (read.call.code != 0) {
    if (RefusedByController(read.call.code) && !limit.Reached()) {
      return ReadOutcome::kNotOffered;
    }
    ReportFailure(state.document, state.trace, limit, read.call,
                  ReportTo::kDocumentAndTrace);
    return ReadOutcome::kFailed;
  }
  TraceSzlDump(state.trace, read);
  HealthAnswer answer{szl_id, index, {}};
  if (read.delivered) {
    answer.bytes.assign(read.delivered->begin(), read.delivered->end());
  }
  answers.push_back(std::move(answer));
  return ReadOutcome::kDelivered;
}

}  // namespace

std::string HealthClosingText(std::string_view profile_description,
                              const std::vector<std::string>& identity,
                              const std::vector<std::string>& not_offered) {
  std::string text = "(SPS) " + std::string(profile_description) + ": " +
                     std::string(kHealthWord);
  if (!identity.empty()) text += " of " + Joined(identity);
  if (!not_offered.empty()) text += "; not offered: " + Joined(not_offered);
  return text;
}

void MeasureHealth(RunState& state, TS7Client& client, const TimeLimit& limit,
                   std::span<const std::int32_t> io_systems,
                   std::optional<double> controller_clock, bool clock_invalid) {
  WriteTrace(state.trace, "SZL Params: Health");
  SzlBuffer buffer{};
  std::vector<HealthAnswer> answers;
  std::vector<std::string> not_offered;
  for (const HealthRead& read : HealthReads(io_systems)) {
    if (limit.Reached()) {
      ReportTimeLimit(state.document, state.trace, limit);
      return;
    }
    ReadOutcome outcome =
        ReadOne(state, client, buffer, limit, read.szl_id, read.index, answers);
    if (outcome == ReadOutcome::kNotOffered && read.fallback) {
      outcome = ReadOne(state, client, buffer, limit, read.fallback->first,
                        read.fallback->second, answers);
    }
    if (outcome == ReadOutcome::kFailed) return;
    if (outcome == ReadOutcome::kNotOffered &&
        (not_offered.empty() || not_offered.back() != read.what)) {
      not_offered.push_back(read.what);
    }
  }
  const HealthDecoding decoding = DecodeHealth(answers, controller_clock);
  for (const std::string& problem : decoding.problems) {
    WriteTrace(state.trace,
               "SPS Status: " + problem +
                   (clock_invalid && problem.ends_with(kNoControllerClock)
                        ? ": the controller clock is no valid date"
                        : ""));
  }
  if (!not_offered.empty()) {
    WriteTrace(state.trace, "SPS Health: not offered: " + Joined(not_offered));
  }
  for (const StatusChannel& channel : decoding.channels) {
    WriteStatusChannel(state.document, channel);
  }
  // Every record was read: the limit reached after the last read cuts
  // nothing short.
  if (limit.Reached()) WriteTrace(state.trace, "SPS " + TimeLimitText(limit));
  WriteClosingText(
      state.document,
      HealthClosingText(state.profile.profile_description, decoding.identity,
                        not_offered),
      {.identity = decoding.identity_fields, .not_offered = not_offered});
}

}  // namespace velkaro
