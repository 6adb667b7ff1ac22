#include "run/usage.h"

namespace velkaro {
namespace {

constexpr std::size_t kTextWidth = 76;

// Appends `paragraph` broken into lines of at most kTextWidth characters
// at blanks, each ended with `line_end`.
void AppendParagraph(std::string& text, std::string_view paragraph,
                     std::string_view line_end) {
  std::string line;
  while (!paragraph.empty()) {
    const std::size_t blank = paragraph.find(' ');
    const std::string_view word = paragraph.substr(0, blank);
    if (!line.empty() && line.size() + 1 + word.size() > kTextWidth) {
      text.append(line).append(line_end);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line.append(word);
    paragraph = blank == std::string_view::npos ? std::string_view{}
                                                : paragraph.substr(blank + 1);
  }
  if (!line.empty()) text.append(line).append(line_end);
}

std::string UsageText(OutputFlavour flavour) {
  const FlavourRow& row = FlavourRowOf(flavour);
  const std::string_view end = TextLineEnd(flavour);
  const std::string program(row.program);
  const std::string indent(program.size() + 1, ' ');
  std::string text = "Usage: " + program +
                     " PROFILE Id=HIGH.LOW,Idx=INDEX [COMMENT ...]" +
                     std::string(end);
  if (row.scan_form != nullptr) {
    text += "       " + program + " PROFILE " + row.scan_form +
            " [COMMENT ...]" + std::string(end);
  }
  text +=
      "       " + program + " PROFILE Health [COMMENT ...]" + std::string(end);
  text += "       " + program + " PROFILE Val=LIST [COMMENT ...]" +
          std::string(end);
  text += "       " + program + " --check PROFILE [REQUEST]" + std::string(end);
  text += "       " + program +
          " --discover ADDRESS [--all-slots] [--limit SECONDS]" +
          std::string(end);
  text += "       " + program + " --help | --version" + std::string(end);
  AppendParagraph(
      text,
      "Reads the S7 or LOGO! controller that PROFILE, a file in the "
      "working directory, describes: one SZL (system status list) or a scan "
      "of its indexes, the health set, or process values; and writes " +
          std::string(row.document) +
          " on standard output. With Profiler.Prf in the command line the run "
          "also writes the trace file Profiler.Trc.",
      end);
  AppendParagraph(
      text,
      "Health reads the whole health set on one connection: "
      "identity, operating mode, LEDs, scan cycle, connections, protection, "
      "diagnostic buffer, work memory and the stations of the IO systems "
      "that SPS-IOSys..: names; a record the controller does not offer is "
      "named in the closing text.",
      end);
  AppendParagraph(
      text,
      "Val=LIST reads the process values that the profile's value "
      "lines (* V<n>: ADDRESS TYPE NAME; options) describe, each as a "
      "channel: LIST is * for all of them or numbers and ranges such as "
      "1-8,12; they are read together in as few requests as the connection "
      "allows.",
      end);
  AppendParagraph(
      text,
      "--check PROFILE reads the profile as a run would and lists each key "
      "with the value a run uses, lines that look like keys but are none, "
      "missing keys, values that do not convert, the encoding and the SZL "
      "descriptions; with a REQUEST word, also what a run with it reads; "
      "exit code 0 when a run finds everything it needs, 1 otherwise.",
      end);
  AppendParagraph(
      text,
      "--discover ADDRESS finds how the controller at ADDRESS answers (PG "
      "to rack 0 slots 2, 1, 0, 3, 4, the LOGO! TSAPs, the S7-200 SMART's "
      "S7 Basic, then OP and S7 Basic; --all-slots adds slots 5 to 31), "
      "each try within 2 s and all within 20 s or --limit SECONDS, reads "
      "what it offers and writes a profile for it on standard output and "
      "what it tried on standard error; exit code 0 with a profile, 1 when "
      "nothing answered, 2 for a command line that is no discovery's.",
      end);
  AppendParagraph(text, row.exit_codes, end);
  AppendParagraph(
      text,
      "The program name selects the flavour: velkaro writes PRTG's EXE/XML "
      "result, velkaro-statistic and velkaro-context the lines of their "
      "script monitors, velkaro-plugin a monitoring plugin's status line, "
      "velkaro-json one JSON document. See velkaro(1).",
      end);
  return text;
}

}  // namespace

std::string_view ProgramVersion() { return VELKARO_VERSION; }

std::string_view TextLineEnd(OutputFlavour flavour) {
  return FlavourRowOf(flavour).line_end;
}

std::optional<std::string> InformationRequested(
    const std::vector<std::string>& arguments, OutputFlavour flavour) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    return UsageText(flavour);
  }
  if (arguments[0] == "--version") {
    return std::string(FlavourRowOf(flavour).program) + " (Velkaro) " +
           std::string(ProgramVersion()) + std::string(TextLineEnd(flavour));
  }
  return std::nullopt;
}

std::string UsageHint(OutputFlavour flavour) {
  const std::string program(FlavourRowOf(flavour).program);
  return "no profile named (usage: " + program +
         " PROFILE REQUEST [COMMENT ...]), see " + program +
         " --help for the request words";
}

std::optional<std::string> UsageError(const std::vector<std::string>& arguments,
                                      OutputFlavour flavour) {
  if (arguments.size() == 1 && arguments[0] == "--check") {
    return "usage error: --check takes the name of a profile: " +
           std::string(FlavourRowOf(flavour).program) +
           " --check PROFILE [REQUEST]";
  }
  return std::nullopt;
}

}  // namespace velkaro
