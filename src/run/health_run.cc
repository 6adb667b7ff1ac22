#include "run/health_run.h"

#include "common/trace_log.h"
#include "decode/health_decode.h"
#include "decode/szl_status.h"
#include "plc/health_set.h"
#include "plc/result_check.h"
#include "plc/szl_read.h"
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

// Adds `what` to `names` unless it is the last there: the three station
// lists of one IO system share one name.
void AddOnce(std::vector<std::string>& names, const std::string& what) {
  if (names.empty() || names.back() != what) names.push_back(what);
}

// The parts of HealthGaps as the closing text and the trace name them.
struct GapPart {
  std::string_view label;
  std::vector<std::string> HealthGaps::*names;
};
constexpr GapPart kGapParts[] = {
    {"not offered", &HealthGaps::not_offered},
    {"unreadable", &HealthGaps::unreadable},
    {"cut short", &HealthGaps::cut_short},
};

}  // namespace

std::string HealthClosingText(std::string_view profile_description,
                              const std::vector<std::string>& identity,
                              const HealthGaps& gaps) {
  std::string text = "(SPS) " + std::string(profile_description) + ": " +
                     std::string(kHealthWord);
  if (!identity.empty()) text += " of " + Joined(identity);
  for (const GapPart& part : kGapParts) {
    const std::vector<std::string>& names = gaps.*part.names;
    if (!names.empty()) {
      text += "; " + std::string(part.label) + ": " + Joined(names);
    }
  }
  return text;
}

std::optional<std::string> MeasureHealth(
    RunState& state, TS7Client& client, const TimeLimit& limit,
    std::span<const std::int32_t> io_systems,
    std::optional<double> controller_clock, bool clock_invalid) {
  WriteTrace(state.trace, "SZL Params: Health");
  SzlBuffer buffer{};
  std::vector<HealthAnswer> answers;
  std::vector<std::string> whats;  // the name of each answer's read
  HealthGaps gaps;
  for (const HealthRead& read : HealthReads(io_systems)) {
    if (limit.Reached()) {
      ReportTimeLimit(state.document, state.trace, limit);
      return std::nullopt;
    }
    ReadOutcome outcome =
        ReadOne(state, client, buffer, limit, read.szl_id, read.index, answers);
    if (outcome == ReadOutcome::kNotOffered && read.fallback) {
      outcome = ReadOne(state, client, buffer, limit, read.fallback->first,
                        read.fallback->second, answers);
    }
    if (outcome == ReadOutcome::kFailed) return std::nullopt;
    if (outcome == ReadOutcome::kNotOffered) {
      AddOnce(gaps.not_offered, read.what);
    } else {
      whats.push_back(read.what);
    }
  }
  const HealthDecoding decoding = DecodeHealth(answers, controller_clock);
  for (std::size_t at = 0; at < whats.size(); ++at) {
    if (decoding.shapes[at] == AnswerShape::kUnreadable) {
      AddOnce(gaps.unreadable, whats[at]);
    } else if (decoding.shapes[at] == AnswerShape::kCut) {
      AddOnce(gaps.cut_short, whats[at]);
    }
  }
  for (const std::string& problem : decoding.problems) {
    WriteTrace(state.trace,
               "SPS Status: " + problem +
                   (clock_invalid && problem.ends_with(kNoControllerClock)
                        ? ": the controller clock is no valid date"
                        : ""));
  }
  for (const GapPart& part : kGapParts) {
    const std::vector<std::string>& names = gaps.*part.names;
    if (!names.empty()) {
      WriteTrace(state.trace, "SPS Health: " + std::string(part.label) + ": " +
                                  Joined(names));
    }
  }
  NoteHealthIdentity(state.document, decoding.identity_fields,
                     gaps.not_offered);
  for (const StatusChannel& channel : decoding.channels) {
    WriteStatusChannel(state.document, channel);
  }
  return HealthClosingText(state.profile.profile_description, decoding.identity,
                           gaps);
}

}  // namespace velkaro
