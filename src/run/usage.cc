#include "run/usage.h"

namespace velkaro {
namespace {

constexpr std::size_t kTextWidth = 76;

// What the usage text of one flavour says that the others do not.
struct FlavourText {
  OutputFlavour flavour;
  const char* program;
  const char* scan_form;  // the scan form of the command line, or null
  const char* document;   // what the run writes on standard output
  const char* exit_codes;
};

constexpr FlavourText kFlavourTexts[] = {
    {OutputFlavour::kPrtg, "velkaro", "Id=HIGH.LOW,Scn=COUNT",
     "the result of a PRTG EXE/XML sensor (<Prtg> with one <Result> per "
     "channel)",
     "Exit code 0 after every orderly end, errors in the document included; "
     "1 when a number does not convert or a file or standard output cannot "
     "be read or written (one line on standard error says which)."},
    {OutputFlavour::kStatistic, "velkaro-statistic", "Id=HIGH.LOW,Scn=COUNT",
     "a Message. and a Statistic. line per channel (at most ten) for a "
     "script monitor",
     "Exit code 0 after every orderly end, errors in the document included; "
     "1 when a number does not convert or a file or standard output cannot "
     "be read or written (one line on standard error says which)."},
    {OutputFlavour::kContext, "velkaro-context", "Id=HIGH.LOW,Scn=COUNT",
     "a ConText. line per channel for a script monitor",
     "Exit code 0 after every orderly end, errors in the document included; "
     "1 when a number does not convert or a file or standard output cannot "
     "be read or written (one line on standard error says which)."},
    {OutputFlavour::kPlugin, "velkaro-plugin", nullptr,
     "the status line of a monitoring plugin (Nagios, Icinga, Naemon, "
     "Checkmk): S7 <STATE> - <text> | <performance data>",
     "Exit code 0 OK after a successful read; 1 WARNING when a decoded "
     "health channel (SPS-Status.: on) rates a warning; 2 CRITICAL when the "
     "profile is missing or invalid, the connection or the read failed, the "
     "time limit was reached or a decoded health channel rates an error; 3 "
     "UNKNOWN when a number does not convert, a file cannot be read or "
     "written, or the trace file cannot be created."},
};

const FlavourText& TextOf(OutputFlavour flavour) {
  for (const FlavourText& text : kFlavourTexts) {
    if (text.flavour == flavour) return text;
  }
  return kFlavourTexts[0];
}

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
  const FlavourText& row = TextOf(flavour);
  const std::string_view end = TextLineEnd(flavour);
  const std::string program = row.program;
  const std::string indent(program.size() + 1, ' ');
  std::string text = "Usage: " + program +
                     " PROFILE Id=HIGH.LOW,Idx=INDEX [COMMENT ...]" +
                     std::string(end);
  if (row.scan_form != nullptr) {
    text += "       " + program + " PROFILE " + row.scan_form +
            " [COMMENT ...]" + std::string(end);
  }
  text += "       " + program + " --check PROFILE" + std::string(end);
  text += "       " + program + " --help | --version" + std::string(end);
  AppendParagraph(
      text,
      "Reads one SZL (system status list) of the S7 or LOGO! controller "
      "that PROFILE, a file in the working directory, describes, and writes " +
          std::string(row.document) +
          " on standard output. With Profiler.Prf in the command line the run "
          "also writes the trace file Profiler.Trc.",
      end);
  AppendParagraph(
      text,
      "--check PROFILE reads the profile as a run would and lists each key "
      "with the value a run uses, lines that look like keys but are none, "
      "missing keys, values that do not convert, the encoding and the SZL "
      "descriptions; exit code 0 when a run finds everything it needs, 1 "
      "otherwise.",
      end);
  AppendParagraph(text, row.exit_codes, end);
  AppendParagraph(
      text,
      "The program name selects the flavour: velkaro writes PRTG's EXE/XML "
      "result, velkaro-statistic and velkaro-context the lines of their "
      "script monitors, velkaro-plugin a monitoring plugin's status line. "
      "See velkaro(1).",
      end);
  return text;
}

}  // namespace

std::string_view ProgramVersion() { return VELKARO_VERSION; }

std::string_view TextLineEnd(OutputFlavour flavour) {
  return flavour == OutputFlavour::kPlugin ? "\n" : "\r\n";
}

std::optional<std::string> InformationRequested(
    const std::vector<std::string>& arguments, OutputFlavour flavour) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help") return UsageText(flavour);
  if (arguments[0] == "--version") {
    return std::string(TextOf(flavour).program) + " (Velkaro) " +
           std::string(ProgramVersion()) + std::string(TextLineEnd(flavour));
  }
  return std::nullopt;
}

}  // namespace velkaro
