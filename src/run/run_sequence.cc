#include "run/run_sequence.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/date_time.h"
#include "common/outputs.h"
#include "common/text.h"
#include "common/trace_log.h"
#include "plc/connection.h"
#include "plc/s7_client.h"
#include "plc/szl_read.h"
#include "profile/profile.h"
#include "profile/value_lines.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "run/discovery.h"
#include "run/health_run.h"
#include "run/parameter_line.h"
#include "run/profile_check.h"
#include "run/profile_value.h"
#include "run/run_state.h"
#include "run/time_limit.h"
#include "run/usage.h"
#include "run/values_run.h"

namespace velkaro {
namespace {

// The first line of every trace, which tools that read traces look for; it
// stays as it is whatever the version of the program.
constexpr const char* kTraceVersionLine = "ZDV Velkaro Ver 3.2 / 18.01.22";

// The exit code of a run that ended in order.
int OrderlyExitCode(const DocumentState& document) {
  if (!FlavourRowOf(document.output_flavour).exit_code_is_state) return 0;
  return static_cast<int>(document.plugin_state);
}

// Closes the trace file, when the run has one; nothing is traced after.
void CloseTrace(TraceLog& trace, std::unique_ptr<TextOutput>& file) {
  trace.file = nullptr;
  if (!file) return;
  file->Close();
  file.reset();
}

std::string ControllerClockLine(double clock) {
  return "PDU Date/Time: " + DateText(clock) + " " +
         Copy(TimeText(clock), 1, 5);
}

// Writes `line` on standard error as the program's one line there: a CR or
// LF in it (from a profile word, say) is written as a blank.
void SayOnStandardError(TextOutput& err, std::string_view line) {
  std::string text = "velkaro: " + std::string(line);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; },
      ' ');
  err.Write(text + "\n");
  err.Flush();
}

// Ends a run that cannot start with the document of `message` and says
// `why`: in the document where the flavour's carries it
// (WriteFatalErrorSaying), otherwise on standard error. Returns the exit
// code.
int EndBeforeStart(RunState& state, TextOutput& err, std::string_view message,
                   std::string_view why) {
  if (!WriteFatalErrorSaying(state.document, message, why)) {
    SayOnStandardError(err, why);
  }
  return OrderlyExitCode(state.document.state);
}

// The error that ends a run whose controller clock read failed abnormally.
constexpr const char* kClockFaultText = "Error 1008: SPS Date/Time failed...";

// How the document of a measurement ends: as usual, or with the clock fault.
enum class DocumentEnding { kEnd, kClockFault };

// The controller of the profile as the connection takes it. A rack or slot
// that does not convert throws std::invalid_argument naming the key and
// `profile_name`.
ConnectionTarget TargetOf(const ProfileValues& profile,
                          std::string_view profile_name) {
  ConnectionTarget target;
  target.address = profile.controller_address;
  target.controller_type = profile.controller_type;
  target.rack = ConvertProfileValue("SPS-Rack...: ", profile_name,
                                    profile.rack_text, StrToInt);
  target.slot = ConvertProfileValue("SPS-Slot...: ", profile_name,
                                    profile.slot_text, StrToInt);
  target.connection_type_code = profile.connection_type_code;
  target.local_tsap_text = profile.local_tsap_text;
  target.remote_tsap_text = profile.remote_tsap_text;
  return target;
}

// Connects, reads the clock and the SZL (or, in a health run, the health
// set for `io_systems`, in a values run the `values`, in a run of both the
// health set and then the values), and closes, all within `limit`; with
// `status_channels`, a single read adds the health channels decoded from
// its answer. Leaves the document open: it ends once the
// trace is closed, as the answer says.
DocumentEnding Measure(RunState& state, TS7Client& client, Sleeper& sleeper,
                       const TimeLimit& limit, const ConnectionTarget& target,
                       bool status_channels,
                       std::span<const std::int32_t> io_systems,
                       std::span<const ValueDefinition> values) {
  // A scan reports the outcome of its calls in the trace only: its document
  // holds no channels and no failed call, only the closing text, or the time
  // limit that cut the scan short.
  const ReportTo report_to =
      state.line.scan_mode ? ReportTo::kTraceOnly : ReportTo::kDocumentAndTrace;
  const CallResult connected =
      EstablishConnection(state.trace, client, sleeper, target);
  if (connected.code != 0) {
    ReportFailure(state.document, state.trace, limit, connected, report_to);
    WriteTrace(state.trace, "SPS Ending Connection...");
    return DocumentEnding::kEnd;
  }
  std::optional<double> read_clock;
  bool clock_invalid = false;  // read, but no valid date
  if (!IsLogo(state.profile.controller_type)) {
    double controller_clock = 0;
    bool clock_failed = false;
    FlushTrace(state.trace);
    try {
      if (client.GetPlcDateTime(controller_clock) == 0) {
        // 0 is what a record that is no valid date gives (month 13, 29
        // February of a common year, bytes of FF): no clock to count from.
        if (controller_clock != 0) {
          read_clock = controller_clock;
        } else {
          clock_invalid = true;
        }
      }
    } catch (...) {
      // Any fault inside the library call, as opposed to a result code.
      clock_failed = true;
    }
    if (clock_failed) {
      WriteTrace(state.trace, std::string("SPS ") + kClockFaultText);
      CloseConnection(client);
      WriteTrace(state.trace, "SPS Ending Connection...");
      return DocumentEnding::kClockFault;
    }
    WriteTrace(state.trace, ControllerClockLine(controller_clock));
  }
  if (state.line.health_run || state.line.values_run) {
    if (state.line.health_run) {
      const std::optional<std::string> health = MeasureHealth(
          state, client, limit, io_systems, read_clock, clock_invalid);
      if (health && state.line.values_run) {
        // The values follow on the same connection, their part of the
        // closing text after the health run's.
        MeasureValues(state, client, limit, values, *health + " / ");
      } else if (health) {
        // Every record was read: the limit reached after the last read
        // cuts nothing short.
        if (limit.Reached()) {
          WriteTrace(state.trace, "SPS " + TimeLimitText(limit));
        }
        WriteClosingText(state.document, *health);
      }
    } else {
      MeasureValues(state, client, limit, values,
                    ValuesClosingHead(state.profile.profile_description));
    }
    CloseConnection(client);
    WriteTrace(state.trace, "SPS Ending Connection...");
    return DocumentEnding::kEnd;
  }
  const SzlRequest request =
      ParseSzlRequest(state.line.request_word, state.trace);
  TraceDoubtfulRequest(state.line, request, state.trace);
  SzlBuffer buffer{};
  if (!state.line.scan_mode) {
    // Made even when the time is up: the read then fails at once, and its
    // error entry is what the document reports.
    const SzlReadResult read = ReadSzlAndReport(
        state.document, state.trace, client, buffer, request.szl_id,
        request.index, ReportTo::kChannelsAndTrace);
    if (read.call.code != 0) {
      ReportFailure(state.document, state.trace, limit, read.call, report_to);
    } else {
      if (status_channels && read.delivered) {
        ReportStatus(state.document, state.trace, request, *read.delivered,
                     read_clock, clock_invalid);
      }
      if (limit.Reached()) {
        WriteTrace(state.trace, "SPS " + TimeLimitText(limit));
      }
    }
  } else {
    for (std::int64_t index = 0; index <= request.scan_count; ++index) {
      if (limit.Reached()) {
        ReportTimeLimit(state.document, state.trace, limit);
        break;
      }
      ReadSzlAndReport(state.document, state.trace, client, buffer,
                       request.szl_id, static_cast<std::int32_t>(index),
                       report_to);
    }
  }
  if (!state.document.state.error_reported) {
    WriteClosingText(state.document,
                     MakeClosingText(state.line.closing_label,
                                     state.profile.profile_description,
                                     state.profile.szl_description));
  }
  CloseConnection(client);
  WriteTrace(state.trace, "SPS Ending Connection...");
  return DocumentEnding::kEnd;
}

}  // namespace

OutputFlavour FlavourFromProgramName(std::string_view program_path) {
  const std::size_t slash = program_path.find_last_of("/\\");
  std::string name = UpperCase(slash == std::string_view::npos
                                   ? program_path
                                   : program_path.substr(slash + 1));
  if (name.size() > 4 && name.ends_with(".EXE")) name.resize(name.size() - 4);
  for (const FlavourRow& row : FlavourRows()) {
    if (name == UpperCase(row.program)) return row.flavour;
  }
  return OutputFlavour::kPrtg;
}

bool ClosingPause(OutputFlavour flavour) {
  return FlavourRowOf(flavour).closing_pause;
}

int EscapedErrorExitCode(OutputFlavour flavour) {
  return FlavourRowOf(flavour).escaped_exit_code;
}

int UnwrittenExitCode(OutputFlavour flavour) {
  return FlavourRowOf(flavour).unwritten_exit_code;
}

void NoteRunStart(DocumentState& document,
                  const std::vector<std::string>& arguments,
                  const Stopwatch& stopwatch, std::int64_t started_ms) {
  CollectedDocument& collected = document.document;
  collected.profile = arguments.empty() ? "" : arguments[0];
  collected.request = SzlRequestWord(MakeParameterLine(arguments));
  collected.stopwatch = &stopwatch;
  collected.started_ms = started_ms;
}

int RunMeasurement(const std::vector<std::string>& arguments,
                   const std::string& base_directory, OutputFlavour flavour,
                   RunHost& host) {
  if (DiscoveryRequested(arguments)) return RunDiscovery(arguments, host);
  const std::int64_t started_ms = host.stopwatch.ElapsedMs();
  if (const auto text = InformationRequested(arguments, flavour)) {
    host.out.Write(*text);
    host.out.Flush();
    return 0;
  }
  if (const auto usage = UsageError(arguments, flavour)) {
    ResultDocument document{host.out, {.output_flavour = flavour}};
    if (!WriteEscapedError(document, *usage)) {
      SayOnStandardError(host.err, *usage);
    }
    return EscapedErrorExitCode(flavour);
  }
  if ((arguments.size() == 2 || arguments.size() == 3) &&
      arguments[0] == "--check") {
    return CheckProfile(
        host.files, base_directory + host.path_separator + arguments[1],
        arguments[1], flavour, host.out,
        arguments.size() == 3 ? std::optional<std::string_view>(arguments[2])
                              : std::nullopt);
  }
  TimeLimit limit(host.stopwatch);
  LimitedSleeper sleeper(host.sleeper, limit);
  RunState state(host.out, flavour, host.clock);
  NoteRunStart(state.document.state, arguments, host.stopwatch, started_ms);
  const std::string profile_name = arguments.empty() ? "" : arguments[0];
  const std::string profile_path =
      base_directory + host.path_separator + profile_name;
  // A name that leaves the profile folder is never looked at: its answer
  // is the same whether or not something is there.
  const bool in_folder = ProfileNameInFolder(profile_name);
  if (!in_folder || !host.files.RegularFileExists(profile_path)) {
    return EndBeforeStart(
        state, host.err,
        "Error 1006: Profile " + (in_folder ? profile_path : profile_name) +
            " missing...",
        arguments.empty() ? UsageHint(flavour)
                          : WhyRunCannotStart(host.files, profile_path,
                                              profile_name, flavour));
  }
  // Read here, once the profile is known to be there: an SZL ID that does not
  // convert then ends the run before anything is written.
  state.line = ReadParameterLine(MakeParameterLine(arguments));
  ReadProfile(host.files, profile_path, state.line.szl_description_key,
              state.profile);
  const ProfileValues& profile = state.profile;
  if (profile.controller_address.empty() || profile.rack_text.empty() ||
      profile.slot_text.empty()) {
    return EndBeforeStart(
        state, host.err, "Error 1007: Profile Parameters invalid...",
        WhyRunCannotStart(host.files, profile_path, profile_name, flavour));
  }
  const ConnectionTarget target = TargetOf(profile, arguments[0]);
  limit.Set(ConvertProfileValue("SPS-Limit..: ", arguments[0],
                                profile.time_limit_text, TimeLimitSeconds));
  const bool status_channels = ConvertProfileValue(
      "SPS-Status.: ", arguments[0], profile.status_text, StatusChannelsOn);
  const std::vector<std::int32_t> io_systems = ConvertProfileValue(
      "SPS-IOSys..: ", arguments[0], profile.io_systems_text, IoSystemsList);
  // The value lines are converted only for a values run: in any other run
  // they are comments, as they were before the profile had them.
  std::vector<ValueDefinition> values;
  if (state.line.values_run) {
    const ValueSelection selection = ParseValueList(state.line.value_list);
    values = SelectValues(
        ReadValueLines(profile.value_lines,
                       ValueLogoModel(profile, arguments[0]), arguments[0],
                       profile.value_lines_dropped, ValueChannelKeyRules(),
                       ValueArrayLimit(state.document.state.output_flavour)),
        selection, state.line.value_list, arguments[0]);
  }

  std::unique_ptr<TextOutput> trace_file;
  if (state.line.profiler_run) {
    trace_file = host.create_trace_file(base_directory + host.path_separator +
                                        "Profiler.Trc");
    if (!trace_file) {
      WriteTraceFileFailed(state.document);
      if (ClosingPause(flavour)) sleeper.Sleep(kClosingPauseMs);
      return OrderlyExitCode(state.document.state);
    }
    state.trace.file = trace_file.get();
  }
  WriteTrace(state.trace, kTraceVersionLine);
  WriteTrace(state.trace,
             "ZDV Params: " +
                 ShownParameters(state.line.text, profile.represented_profile));
  WriteTrace(state.trace, "ZDV IP=" + profile.controller_address +
                              ",SPS=" + profile.controller_type);
  if (const std::string meant = NearMissWord(state.line.request_word);
      !meant.empty() && FlavourRowOf(flavour).near_miss_ends_run) {
    const std::string text = NearMissText(state.line.request_word, meant);
    WriteTrace(state.trace, "SZL Note: " + text);
    CloseTrace(state.trace, trace_file);
    throw std::invalid_argument(text);
  }
  WriteTrace(state.trace, "SPS Starting Connection...");

  DocumentEnding ending = DocumentEnding::kEnd;
  {
    TS7Client client;
    // A call blocked on the controller returns at the limit because the
    // library itself ends every wait there. A watchdog that closed the
    // socket instead cannot reach it from outside the library, and a close
    // from another thread would race with the library's own use of the
    // descriptor, which the system may already have handed out again.
    client.SetTimeLimit(static_cast<std::int32_t>(limit.LeftMs()));
    WriteDocumentStart(state.document);
    ending = Measure(state, client, sleeper, limit, target, status_channels,
                     io_systems, values);
  }
  CloseTrace(state.trace, trace_file);
  // Only now, when a trace that cannot be written at its end has ended the
  // run already: the plugin flavour's status line is then never written
  // beside the line that reports the failure.
  if (ending == DocumentEnding::kClockFault) {
    // The trace holds the fault already; the closed trace takes nothing.
    WriteFatalErrorEnd(state.document, state.trace, kClockFaultText);
  } else {
    WriteDocumentEnd(state.document);
  }
  if (ending == DocumentEnding::kEnd && !state.line.profiler_run &&
      ClosingPause(flavour)) {
    sleeper.Sleep(kClosingPauseMs);
  }
  return OrderlyExitCode(state.document.state);
}

}  // namespace velkaro
