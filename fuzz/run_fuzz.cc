// A whole measurement over the scripted client library: arbitrary arguments,
// profile bytes, output flavour, failing output streams and library answers.
//
// Input: the text up to the first LF holds the arguments, separated by TAB
// (argument 1 names the profile; "p.prf" and "Profiler.Prf" exist, both with
// the profile bytes); the rest of the text is the profile. The script of the
// library comes from the input's last bytes (FuzzedDataProvider takes numbers
// from the end), where a zero byte always means the ordinary answer, so a
// text followed by enough NUL bytes is an ordinary run.
//
// Expected failures: std::invalid_argument (a conversion) and
// std::system_error (a failing read or write). Whatever happens, every
// client handle is freed, and an orderly end leaves a complete document; in
// the plugin flavour that is one status line whose state is the exit code,
// in the openmetrics flavour one that our exposition checker reads as valid,
// in the json flavour one strict JSON document; in these a run that ends
// through an exception has written nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "plc/fake_snap7.h"
#include "plc/health_set.h"
#include "profile/profile.h"
#include "run/parameter_line.h"
#include "run/run_sequence.h"
#include "run/usage.h"
#include "support/exposition_check.h"
#include "support/fake_run.h"
#include "support/lines.h"

namespace velkaro {

// The check of FakeRun::Run, for a document it kept itself (this target
// hands the run a document stream of its own and checks that one below).
void CheckMetricsDocument(const std::string& document,
                          const std::string& what) {
  fuzz::Require(ExpositionProblem(document).empty(),
                "an invalid openmetrics document: " + what);
}

}  // namespace velkaro

namespace {

using velkaro::fuzz::Require;

// Scans above this count are skipped: they only repeat the same read and
// would make single inputs slow.
constexpr std::int32_t kScanCountLimit = 64;
constexpr std::size_t kMaxArguments = 8;

// What a stream received, and whether it refused a write.
struct Sink {
  std::string text;
  std::size_t limit = SIZE_MAX;
  bool refused = false;
};

// An output that stores into a sink owned by the caller and refuses every
// write once the sink's limit is reached, keeping what fitted.
class SinkOutput final : public velkaro::TextOutput {
 public:
  explicit SinkOutput(Sink& sink) : sink_(sink) {}

  void Write(std::string_view text) override {
    const std::size_t room = sink_.limit - sink_.text.size();
    const std::size_t taken = std::min(text.size(), room);
    sink_.text.append(text.substr(0, taken));
    if (taken < text.size()) {
      sink_.refused = true;
      throw std::system_error(ENOSPC, std::generic_category(),
                              "cannot write to the sink");
    }
  }
  void Flush() override {}

 private:
  Sink& sink_;
};

// The base directory of every run, whose files are in memory.
const std::string kBaseDirectory = "/fuzz";

// 0 mostly, otherwise a small positive code (with a library text), a
// negative one (the library's own error) or any value.
int ResultCode(FuzzedDataProvider& provider) {
  const auto kind = provider.ConsumeIntegral<std::uint8_t>();
  if (kind < 128) return 0;
  if (kind < 192) return kind - 127;
  if (kind < 224) return 191 - kind;
  return provider.ConsumeIntegral<int>();
}

std::deque<int> ResultCodes(FuzzedDataProvider& provider) {
  std::deque<int> codes;
  const int count = provider.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < count; ++i) codes.push_back(ResultCode(provider));
  return codes;
}

std::deque<int> ConnectedFlags(FuzzedDataProvider& provider) {
  std::deque<int> flags;
  const int count = provider.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < count; ++i) {
    const auto kind = provider.ConsumeIntegral<std::uint8_t>();
    flags.push_back(kind < 128   ? 1
                    : kind < 192 ? 0
                                 : provider.ConsumeIntegral<int>());
  }
  return flags;
}

std::tm ClockRecord(FuzzedDataProvider& provider) {
  std::tm record{};
  if (provider.ConsumeIntegral<std::uint8_t>() < 128) {
    record.tm_year = 121;
    record.tm_mon = 5;
    record.tm_mday = 5;
    record.tm_hour = 12;
    record.tm_min = 34;
    record.tm_sec = 56;
    return record;
  }
  record.tm_year = provider.ConsumeIntegralInRange(-1902, 70000);
  record.tm_mon = provider.ConsumeIntegralInRange(-2, 13);
  record.tm_mday = provider.ConsumeIntegralInRange(-1, 32);
  record.tm_hour = provider.ConsumeIntegralInRange(-1, 25);
  record.tm_min = provider.ConsumeIntegralInRange(-1, 61);
  record.tm_sec = provider.ConsumeIntegralInRange(-1, 61);
  return record;
}

velkaro::fake::SzlAnswer SzlAnswer(FuzzedDataProvider& provider) {
  velkaro::fake::SzlAnswer answer;
  answer.result = ResultCode(provider);
  const auto size_kind = provider.ConsumeIntegral<std::uint8_t>();
  answer.delivered = size_kind < 128 ? -1
                     : size_kind < 192
                         ? provider.ConsumeIntegralInRange(0, 8192)
                         : provider.ConsumeIntegralInRange(0, INT_MAX);
  const std::size_t length =
      provider.ConsumeIntegral<std::uint8_t>() < 128
          ? 28
          : provider.ConsumeIntegralInRange<std::size_t>(0, 5000);
  const auto start = provider.ConsumeIntegral<std::uint8_t>();
  const auto step = provider.ConsumeIntegral<std::uint8_t>();
  for (std::size_t i = 0; i < length; ++i) {
    answer.bytes.push_back(static_cast<std::uint8_t>(start + i * (step + 1u)));
  }
  return answer;
}

// The memory that multi-variable reads are served from: data blocks 1 and
// 10, inputs, outputs, flags, timers and counters, each of patterned bytes
// and of a length the input picks, and the result of each read.
void Memory(FuzzedDataProvider& provider, velkaro::fake::Script& script) {
  script.multi_read_results = ResultCodes(provider);
  constexpr std::pair<int, int> kAreas[] = {{0x84, 1}, {0x84, 10}, {0x81, 0},
                                            {0x82, 0}, {0x83, 0},  {0x1D, 0},
                                            {0x1C, 0}};
  for (const std::pair<int, int>& area : kAreas) {
    const std::size_t length =
        provider.ConsumeIntegral<std::uint8_t>() < 128
            ? 64
            : provider.ConsumeIntegralInRange<std::size_t>(0, 1500);
    const auto start = provider.ConsumeIntegral<std::uint8_t>();
    const auto step = provider.ConsumeIntegral<std::uint8_t>();
    std::vector<std::uint8_t>& bytes = script.memory[area];
    for (std::size_t i = 0; i < length; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(start + i * (step + 1u)));
    }
  }
}

velkaro::fake::Script LibraryScript(FuzzedDataProvider& provider) {
  velkaro::fake::Script script;
  script.connect_to_results = ResultCodes(provider);
  script.connect_results = ResultCodes(provider);
  script.connected_results = ResultCodes(provider);
  script.connected_flags = ConnectedFlags(provider);
  if (provider.ConsumeBool()) {
    script.pdu_requested = provider.ConsumeIntegral<int>();
    script.pdu_negotiated = provider.ConsumeIntegral<int>();
  }
  script.pdu_result = ResultCode(provider);
  script.date_time_result = ResultCode(provider);
  script.clock_record = ClockRecord(provider);
  script.date_time_throws = provider.ConsumeIntegral<std::uint8_t>() >= 224;
  script.szl_answers.clear();
  const int answers = provider.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < answers; ++i) {
    script.szl_answers.push_back(SzlAnswer(provider));
  }
  script.error_text_result = ResultCode(provider);
  switch (provider.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;  // the script's ordinary text
    case 1:
      script.error_text.clear();
      break;
    case 2:
      script.error_text = "  \t CPU : padded & <marked> \x01 ";
      break;
    default:
      script.error_text_without_nul = true;
  }
  Memory(provider, script);
  return script;
}

// SIZE_MAX for a stream without limit, otherwise how many characters fit.
std::size_t StreamLimit(FuzzedDataProvider& provider) {
  if (provider.ConsumeIntegral<std::uint8_t>() < 200) return SIZE_MAX;
  return provider.ConsumeIntegralInRange<std::size_t>(0, 3000);
}

std::vector<std::string> Arguments(std::string_view line) {
  std::vector<std::string> arguments(1);
  for (char c : line) {
    if (c == '\t') {
      if (arguments.size() == kMaxArguments) break;
      arguments.emplace_back();
    } else {
      arguments.back().push_back(c);
    }
  }
  // Argument 1 stays inside the base directory.
  std::replace(arguments[0].begin(), arguments[0].end(), '/', '_');
  return arguments;
}

// The scan count that the run would use, or 0 when there is none or the
// request word does not convert (the run then stops before reading).
std::int64_t ScanCount(const std::vector<std::string>& arguments) {
  const velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::TraceLog no_trace{clock};
  try {
    const velkaro::ParameterLine line =
        velkaro::ReadParameterLine(velkaro::MakeParameterLine(arguments));
    if (!line.scan_mode) return 0;
    return velkaro::ParseSzlRequest(line.request_word, no_trace).scan_count;
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

// The SZL reads that a run of `arguments` over the profiles of `files` asks
// for at most: one, or one per index of a scan (of at most `scan_count`),
// none in a values run, or in a health run (also one of health and values)
// every read of the health set of the profile's IO systems and its
// fallback.
std::int64_t SzlReadsAsked(const std::vector<std::string>& arguments,
                           std::int64_t scan_count, velkaro::Files& files) {
  try {
    const velkaro::ParameterLine line =
        velkaro::ReadParameterLine(velkaro::MakeParameterLine(arguments));
    if (!line.health_run) {
      return line.values_run ? 0 : std::max<std::int64_t>(1, scan_count + 1);
    }
    velkaro::ProfileValues profile;
    velkaro::ReadProfile(files, kBaseDirectory + "/" + arguments.at(0),
                         line.szl_description_key, profile);
    std::int64_t reads = 0;
    for (const velkaro::HealthRead& read : velkaro::HealthReads(
             velkaro::IoSystemsList(profile.io_systems_text))) {
      reads += read.fallback ? 2 : 1;
    }
    return reads;
  } catch (const std::exception&) {
    // The run ends before it reads, as this reading of its line ended.
    return 1;
  }
}

// True when every LF of `text` ends a CR LF and every CR begins one, or
// stands last where a failing write cut the text off.
bool OnlyCrLfLineEnds(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return false;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] != '\n') {
      return false;
    }
  }
  return true;
}

// The exit code that the state word of a plugin status line stands for, or
// -1 when the line does not begin with "S7 <STATE> - ".
int PluginLineState(const std::string& line) {
  const char* const kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  for (int code = 0; code < 4; ++code) {
    if (line.starts_with(std::string("S7 ") + kStates[code] + " - ")) {
      return code;
    }
  }
  return -1;
}

// With VELKARO_FUZZ_SHOW set, what a run did, for looking at single inputs.
void Show(const std::string& outcome, const std::string& document,
          const std::string& trace) {
  std::string calls;
  for (const std::string& name : velkaro::fake::CallNames()) {
    calls += name + " ";
  }
  std::fprintf(stderr, "--- %s\n--- calls: %s\n--- document:\n%s--- trace:\n%s",
               outcome.c_str(), calls.c_str(), document.c_str(), trace.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto flavour = static_cast<velkaro::OutputFlavour>(
      provider.ConsumeIntegralInRange<std::size_t>(
          0, velkaro::FlavourRows().size() - 1));
  Sink document;
  document.limit = StreamLimit(provider);
  const auto trace_kind = provider.ConsumeIntegral<std::uint8_t>();
  Sink trace;
  trace.limit = StreamLimit(provider);
  const velkaro::fake::Script script = LibraryScript(provider);
  const std::string text = provider.ConsumeRemainingBytesAsString();
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  const std::vector<std::string> arguments =
      Arguments(std::string_view(text).substr(0, line_end));
  const std::string_view profile =
      std::string_view(text).substr(std::min(line_end + 1, text.size()));
  const std::int64_t scan_count = ScanCount(arguments);
  if (scan_count > kScanCountLimit) return -1;

  velkaro::FakeRun run(script, velkaro::fuzz::kFuzzTime);
  run.files.Add(kBaseDirectory + "/p.prf", std::string(profile));
  run.files.Add(kBaseDirectory + "/Profiler.Prf", std::string(profile));
  SinkOutput out(document);
  run.document = &out;
  run.create_trace_file =
      [&](const std::string&) -> std::unique_ptr<velkaro::TextOutput> {
    if (trace_kind >= 160 && trace_kind < 200) return nullptr;
    return std::make_unique<SinkOutput>(trace);
  };

  const bool plugin = flavour == velkaro::OutputFlavour::kPlugin;
  const bool metrics = flavour == velkaro::OutputFlavour::kOpenMetrics;
  const bool json = flavour == velkaro::OutputFlavour::kJson;
  // A profile check is no measurement: it writes a report, not a document,
  // and answers 1 for a profile with errors in every flavour; the report
  // shows the names it was given as they are. Without a profile it is a
  // usage error, said as an escaped error is.
  const bool check = (arguments.size() == 2 || arguments.size() == 3) &&
                     arguments[0] == "--check";
  const bool usage = arguments.size() == 1 && arguments[0] == "--check";
  // A discovery writes a profile (lines ended by LF), or nothing, and tries
  // many ways in: 0 found, 1 nothing answered, 2 a usage error.
  const bool discover = !arguments.empty() && arguments[0] == "--discover";
  bool orderly = false;
  int code = -1;
  std::string outcome = "orderly end";
  try {
    code = run.Run(arguments, kBaseDirectory, flavour);
    Require(discover
                ? code >= 0 && code <= 2
                : plugin || code == 0 || (check && code == 1) ||
                      (usage && code == velkaro::EscapedErrorExitCode(flavour)),
            "an orderly end with an exit code other than 0");
    orderly = true;
  } catch (const std::invalid_argument& error) {
    outcome = std::string("invalid_argument: ") + error.what();
  } catch (const std::system_error& error) {
    outcome = std::string("system_error: ") + error.what();
  }
  if (std::getenv("VELKARO_FUZZ_SHOW") != nullptr) {
    Show(outcome, document.text, trace.text);
  }

  Require(velkaro::fake::LiveClients() == 0, "a client handle was not freed");
  Require(run.sleeper.PausedMs() <= 3000,
          "the run paused longer than 3 seconds");
  Require(std::all_of(run.trace_paths.begin(), run.trace_paths.end(),
                      [](const std::string& path) {
                        return path == kBaseDirectory + "/Profiler.Trc";
                      }),
          "the trace file is not Profiler.Trc in the base directory");
  std::int64_t reads = 0;
  for (const std::string& name : velkaro::fake::CallNames()) {
    if (name == "Cli_ReadSZL") ++reads;
  }
  Require(discover || reads <= SzlReadsAsked(arguments, scan_count, run.files),
          "more SZL reads than the request asks for");
  if (orderly) {
    Require(!document.refused && !trace.refused,
            "an orderly end although a write failed");
    const std::string& written = document.text;
    // "--help" (or "-h") or "--version" alone is answered with a text, not
    // a document.
    const bool information =
        arguments.size() == 1 &&
        (arguments[0] == "--help" || arguments[0] == "-h" ||
         arguments[0] == "--version");
    if (information) {
      Require(code == 0 && written.ends_with(velkaro::TextLineEnd(flavour)),
              "an answer to --help or --version without its line end");
    } else if (discover) {
      Require(written.empty() || (code == 0 && written.ends_with("\n") &&
                                  written.find('\r') == std::string::npos),
              "a discovered profile that is not lines ended by LF");
    } else if (check) {
      Require((code == 0 || code == 1) &&
                  written.ends_with(velkaro::TextLineEnd(flavour)),
              "a profile check without its result line");
    } else if (usage && !plugin && !metrics && !json) {
      Require(written.empty(), "a usage error on standard output");
    } else if (plugin) {
      Require(written.find('\n') == written.size() - 1 &&
                  written.find('\r') == std::string::npos,
              "a plugin document that is not one line ended by LF");
      Require(PluginLineState(written) == code,
              "a plugin exit code that its status line does not name");
    } else if (metrics) {
      const std::string problem = velkaro::ExpositionProblem(written);
      Require(problem.empty(), "an invalid openmetrics document: " + problem);
    } else if (json) {
      std::vector<std::string> members;
      Require(written.ends_with("\n}\n") &&
                  velkaro::fuzz::JsonReader(written).Document(members) &&
                  !members.empty() && members.front() == "program",
              "an orderly json run that is not one json document");
    } else if (flavour == velkaro::OutputFlavour::kPrtg) {
      Require(written.ends_with("</Prtg>\r\n") ||
                  written.ends_with("</Prtg>\r\n\r\n") ||
                  written == "* Trace-File failed...\r\n",
              "an orderly prtg document without its end");
    } else {
      Require(written.ends_with("\r\n"), "an orderly document without CR LF");
    }
  }
  // The plugin flavour writes its line at the end only: an exception before
  // it leaves standard output empty for the UNKNOWN line of the top of the
  // program (a refused write of the line itself keeps what fitted).
  Require(!(plugin || metrics || json) || orderly || document.refused ||
              document.text.empty(),
          "a plugin, openmetrics or json run that ended through an exception "
          "wrote a document");
  // No text starts a line of its own, and a prtg document holds nothing but
  // printable ASCII, tab and line ends, whatever bytes its texts held.
  Require((plugin || metrics || json || check || discover ||
           OnlyCrLfLineEnds(document.text)) &&
              OnlyCrLfLineEnds(trace.text),
          "a CR or LF outside a line end");
  if (flavour == velkaro::OutputFlavour::kPrtg && !check) {
    Require(std::all_of(document.text.begin(), document.text.end(),
                        [](char c) {
                          return c == '\t' || c == '\r' || c == '\n' ||
                                 (c >= 0x20 && c <= 0x7E);
                        }),
            "a prtg document with a byte other than printable ASCII");
  }
  // Every complete trace line carries the time of the fixed clock.
  for (const std::string& line : velkaro::SplitCrLf(trace.text)) {
    if (line.starts_with("<unterminated>"))
      break;  // cut off by a failing write
    Require(line.starts_with("12:34:56 "), "a trace line without its time");
  }
  return 0;
}
