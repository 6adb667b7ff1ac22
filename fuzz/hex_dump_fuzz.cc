// The hex dump of the trace, written directly with arbitrary bytes and counts
// and through an SZL read over the scripted client library that delivers an
// arbitrary size, also above the 4096 bytes of the run's SZL buffer. The
// buffers are sized exactly, so AddressSanitizer reports any read past them;
// the dump read back from the trace must give the bytes that were dumped.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/outputs.h"
#include "common/text.h"
#include "common/trace_log.h"
#include "fuzz_support.h"
#include "plc/fake_snap7.h"
#include "plc/s7_client.h"
#include "plc/szl_read.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "support/lines.h"
#include "support/test_outputs.h"

namespace {

using velkaro::fuzz::Require;

constexpr std::string_view kTime = "12:34:56 ";

bool Printable(std::uint8_t c) {
  return c == ' ' || c == '$' || c == '-' || c == '_' ||
         (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes shown by the "DMP " lines of `trace`, checking each line's form:
// 16 bytes a line, the last one padded with ".. " to at least 40 characters,
// two blanks, then the bytes as characters or ".". Other lines are skipped.
std::vector<std::uint8_t> DumpedBytes(const std::string& trace) {
  std::vector<std::uint8_t> bytes;
  bool last_seen = false;
  for (const std::string& line : velkaro::SplitCrLf(trace)) {
    Require(!line.starts_with("<unterminated>"), "a trace line without CR LF");
    const std::string prefix = std::string(kTime) + "DMP ";
    if (!line.starts_with(prefix)) continue;
    Require(!last_seen, "a dump line after a short dump line");
    std::string_view rest = std::string_view(line).substr(prefix.size());
    std::vector<std::uint8_t> in_line;
    while (rest.size() >= 3 && HexValue(rest[0]) >= 0 &&
           HexValue(rest[1]) >= 0 && rest[2] == ' ') {
      in_line.push_back(static_cast<std::uint8_t>(HexValue(rest[0]) * 16 +
                                                  HexValue(rest[1])));
      rest.remove_prefix(3);
    }
    Require(!in_line.empty() && in_line.size() <= 16, "bad dump line length");
    std::size_t pads = 0;
    while (rest.starts_with(".. ")) {
      ++pads;
      rest.remove_prefix(3);
    }
    // Three characters a byte; a short line filled with ".. " until it has
    // at least 40, which makes 42.
    Require(3 * (in_line.size() + pads) ==
                std::max<std::size_t>(3 * in_line.size(), 42),
            "dump line not padded to 40 characters");
    if (in_line.size() < 16) last_seen = true;
    Require(rest.size() == 2 + in_line.size() && rest.starts_with("  "),
            "dump characters of the wrong length");
    for (std::size_t i = 0; i < in_line.size(); ++i) {
      const char shown = rest[2 + i];
      Require(Printable(in_line[i]) ? shown == static_cast<char>(in_line[i])
                                    : shown == '.',
              "dump character does not match its byte");
    }
    bytes.insert(bytes.end(), in_line.begin(), in_line.end());
  }
  return bytes;
}

void DumpDirectly(FuzzedDataProvider& provider) {
  std::int32_t count = provider.ConsumeIntegral<std::int32_t>();
  const std::vector<std::uint8_t> data =
      provider.ConsumeRemainingBytes<std::uint8_t>();
  // Exactly sized, so that a read past the end is reported.
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[data.size()]);
  std::copy(data.begin(), data.end(), bytes.get());
  if (count > static_cast<std::int32_t>(data.size())) {
    count = static_cast<std::int32_t>(data.size());
  }

  velkaro::StringOutput trace;
  const velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::TraceLog log{clock, &trace};
  velkaro::WriteHexDump(log, bytes.get(), count);
  const std::vector<std::uint8_t> dumped = DumpedBytes(trace.str());
  const std::size_t expected = count > 0 ? static_cast<std::size_t>(count) : 0;
  Require(dumped.size() == expected &&
              std::equal(dumped.begin(), dumped.end(), bytes.get()),
          "the dump does not show the first count bytes");
  const std::string text = trace.str();
  const auto lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  Require(lines == (expected + 15) / 16, "wrong number of dump lines");
}

void DumpAfterRead(FuzzedDataProvider& provider) {
  velkaro::fake::Script script;
  velkaro::fake::SzlAnswer answer;
  answer.result = provider.ConsumeBool() ? 0 : provider.ConsumeIntegral<int>();
  switch (provider.ConsumeIntegralInRange(0, 3)) {
    case 0:
      answer.delivered = -1;  // the size of the bytes
      break;
    case 1:
      answer.delivered = provider.ConsumeIntegralInRange(4080, 4112);
      break;
    case 2:
      answer.delivered = provider.ConsumeIntegralInRange(0, 70000);
      break;
    default:
      answer.delivered = provider.ConsumeIntegralInRange(0, INT_MAX);
  }
  const bool scan_mode = provider.ConsumeBool();
  script.error_text_without_nul = provider.ConsumeBool();
  script.error_text_result = provider.ConsumeBool() ? 0 : 1;
  script.error_text = provider.ConsumeRandomLengthString(2000);
  const bool stretch = provider.ConsumeBool();
  answer.bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
  if (stretch && !answer.bytes.empty()) {
    // Repeated beyond the buffer's size, so that large deliveries come with
    // bytes behind them.
    const std::vector<std::uint8_t> once = answer.bytes;
    while (answer.bytes.size() <= velkaro::kSzlBufferSize) {
      answer.bytes.insert(answer.bytes.end(), once.begin(), once.end());
    }
  }
  script.szl_answers = {answer};
  velkaro::fake::Reset(script);

  // On the heap and exactly sized, so that a read past the SZL buffer lands
  // in AddressSanitizer's redzone.
  velkaro::StringOutput document;
  velkaro::StringOutput trace;
  const velkaro::FixedClock clock(velkaro::fuzz::kFuzzTime);
  velkaro::ResultDocument doc{document, {}};
  velkaro::TraceLog log{clock, &trace};
  const auto szl_buffer = std::make_unique<velkaro::SzlBuffer>();
  {
    velkaro::TS7Client client;
    velkaro::ReadSzlAndReport(doc, log, client, *szl_buffer, 0x11, 1,
                              scan_mode ? velkaro::ReportTo::kTraceOnly
                                        : velkaro::ReportTo::kDocumentAndTrace);
  }
  Require(velkaro::fake::LiveClients() == 0, "a client handle leaked");

  const std::vector<std::uint8_t> dumped = DumpedBytes(trace.str());
  if (answer.result != 0) {
    Require(dumped.empty(), "a failed read was dumped");
    Require(scan_mode
                ? document.str().empty()
                : document.str().find("<Error>1</Error>") != std::string::npos,
            "a failed read was reported wrongly");
    return;
  }
  const std::size_t delivered = answer.delivered >= 0
                                    ? static_cast<std::size_t>(answer.delivered)
                                    : answer.bytes.size();
  std::vector<std::uint8_t> buffer(velkaro::kSzlBufferSize, 0);
  std::copy_n(answer.bytes.begin(),
              std::min(answer.bytes.size(), buffer.size()), buffer.begin());
  buffer.resize(std::min(delivered, buffer.size()));
  Require(dumped == buffer, "the dump does not show the delivered bytes");
  if (scan_mode) {
    Require(document.str().empty(), "a scan read wrote channels");
  } else {
    const std::string size_value =
        "<Value>" + velkaro::IntToText(static_cast<std::int64_t>(delivered)) +
        "</Value>";
    Require(document.str().find(size_value) != std::string::npos,
            "the size of the dump channel is missing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  if (provider.ConsumeBool()) {
    DumpDirectly(provider);
  } else {
    DumpAfterRead(provider);
  }
  return 0;
}
