// The command line of a whole run: the parameter line, --help,
// --version, --check, and the flavour a program name selects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "run/usage.h"
#include "support/fake_run.h"
#include "support/lines.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST_F(RunTest, ArgumentsReachTheRunThroughTheParameterLine) {
  struct Case {
    const char* label;
    Lines arguments;                 // argument 1 is the profile's file name
    std::vector<std::int64_t> read;  // SZL ID, index
    std::string closing_text;
  };
  const Case cases[] = {
      {"blank-only argument adds nothing",
       {"Plc1.Prf", "   ", "Id=x00.x11,Idx=1"},
       {17, 1},
       "(SPS) Press line 3: SZL-Record Idx=1 / Module identification"},
      {"empty argument is skipped",
       {"Plc1.Prf", "", "Id=x01.x31,Idx=3"},
       {0x0131, 3},
       "(SPS) Press line 3: SZL-Record Idx=3 / Other list"},
      // The quoted name opens its file, but its blank splits the line, so the
      // request word is "line": SZL 0, index 0, no SZL description.
      {"argument with blank",
       {"Press line", "Id=x00.x11,Idx=1"},
       {0, 0},
       "(SPS) Press line 3: SZL-Record line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();
    WriteProfile(c.arguments[0], kS7Profile);

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kContext), 0);

    EXPECT_EQ(run_->out.str(),
              "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
              "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
              "ConText.Size_of_Dump 17, <Size of Dump (Bytes)>\r\n"
              "# " +
                  c.closing_text +
                  "\r\n"
                  "\r\n");
    ASSERT_EQ(SzlReads().size(), 1u);
    EXPECT_EQ(SzlReads()[0][0], c.read[0]);
    EXPECT_EQ(SzlReads()[0][1], c.read[1]);
  }
}

TEST_F(RunTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  struct Case {
    Lines arguments;
    std::string starts;  // how standard output begins
  };
  const Case cases[] = {
      {{"--help"}, "Usage: velkaro PROFILE Id=HIGH.LOW,Idx=INDEX"},
      {{"--version"}, "velkaro (Velkaro) " VELKARO_VERSION "\r\n"},
      // Every other command line is a measurement, as it always was.
      {{"--help", "Id=x00.x11,Idx=1"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"--version", ""}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"--HELP"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
      {{"-h"}, "Usage: velkaro PROFILE Id=HIGH.LOW,Idx=INDEX"},
      {{"-h", "Id=x00.x11,Idx=1"}, "<Prtg>\r\n\r\n<Error>1</Error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " with " +
                 std::to_string(c.arguments.size()) + " arguments");
    NewRun();
    EXPECT_EQ(Run(c.arguments), 0);
    EXPECT_EQ(run_->out.str().substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(run_->out.str().substr(run_->out.str().size() - 2), "\r\n");
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->trace_paths, IsEmpty());
    EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
  }
  // "-h" is "--help", in every flavour.
  for (const OutputFlavour flavour :
       {OutputFlavour::kPrtg, OutputFlavour::kPlugin}) {
    NewRun();
    Run({"--help"}, flavour);
    const std::string help = run_->out.str();
    NewRun();
    EXPECT_EQ(Run({"-h"}, flavour), 0);
    EXPECT_EQ(run_->out.str(), help);
  }
}

// "--check PROFILE" reads the profile in the base directory and answers in
// the flavour's line ends, without a connection, a trace or a pause; any
// other use of the word is a measurement, as it always was.
TEST_F(RunTest, CheckReadsTheProfileOfARunInEveryFlavour) {
  Lines bad = kS7Profile;
  bad[1] = "IP-Addr...: 127.0.0.1";
  const auto new_run = [&] {
    NewRun();
    WriteProfile("Plc1.Prf", kS7Profile);
    WriteProfile("Bad.Prf", bad);
  };
  for (const OutputFlavour flavour :
       {OutputFlavour::kPrtg, OutputFlavour::kStatistic,
        OutputFlavour::kContext, OutputFlavour::kPlugin}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    const std::string end = flavour == OutputFlavour::kPlugin ? "\n" : "\r\n";
    for (const auto& [name, exit_code, last] :
         {std::tuple{"Plc1.Prf", 0, "Result: a run finds everything it needs."},
          std::tuple{"Bad.Prf", 1,
                     "Result: 1 error, 1 warning: a run ends early; mend the "
                     "errors above."},
          std::tuple{"Missing.Prf", 1,
                     "Result: 1 error: a run ends early; mend it."}}) {
      SCOPED_TRACE(name);
      new_run();
      EXPECT_EQ(Run({"--check", name}, flavour), exit_code);
      EXPECT_TRUE(run_->out.str().starts_with("Profile '" + std::string(name) +
                                              "', read as '" + InBase(name) +
                                              "'" + end))
          << run_->out.str();
      EXPECT_TRUE(run_->out.str().ends_with(end + last + end))
          << run_->out.str();
      EXPECT_THAT(fake::CallNames(), IsEmpty());
      EXPECT_THAT(run_->trace_paths, IsEmpty());
      EXPECT_THAT(run_->sleeper.pauses, IsEmpty());
    }
  }
  // With a request word the check says what a run with it reads.
  new_run();
  EXPECT_EQ(Run({"--check", "Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);
  EXPECT_THAT(SplitCrLf(run_->out.str()),
              Contains("Request 'Id=x00.x11,Idx=1': a single read of SZL "
                       "0x0011 index 1 ('Module identification')"));
  EXPECT_THAT(fake::CallNames(), IsEmpty());
  for (const Lines& arguments :
       {Lines{"--check", "Plc1.Prf", "Id=x00.x11,Idx=1", "#c"}}) {
    new_run();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(run_->out.str(),
              "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: Profile " +
                  InBase("--check") + " missing...</Text>\r\n\r\n</Prtg>\r\n");
  }
}

// The version the build hands the program is the one the manual names.
TEST(ProgramVersion, IsTheVersionOfTheManual) {
  std::ifstream manual(VELKARO_MANUAL);
  ASSERT_TRUE(manual) << VELKARO_MANUAL;
  std::string line;
  while (std::getline(manual, line) && !line.starts_with(".TH ")) {
  }
  EXPECT_NE(line.find("\"Velkaro " VELKARO_VERSION "\""), std::string::npos)
      << line;
}

// Every document that names a version names the build's: the manual
// pages, the changelog's newest entry (which the package version takes),
// the package and zip names of the README and the Windows guide.
TEST(ProgramVersion, EveryDocumentNamesTheVersionOfTheBuild) {
  struct Case {
    const char* file;     // below the source folder
    const char* pattern;  // the version is its first group
  } const cases[] = {
      {"docs/velkaro.1", "\\.TH VELKARO 1 \"[^\"]*\" \"Velkaro ([0-9.]+)\""},
      {"docs/velkaro-sim.1",
       "\\.TH VELKARO\\\\-SIM 1 \"[^\"]*\" \"Velkaro ([0-9.]+)\""},
      {"cmake/debian/changelog", "^velkaro \\(([0-9.]+)-[0-9]+\\)"},
      {"README.md", "velkaro(?:-sim)?_([0-9.]+)-[0-9]+_amd64\\.deb"},
      {"docs/windows.md", "velkaro-([0-9.]+)-win64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(VELKARO_SOURCE_DIR) + "/" + c.file);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    const std::regex pattern(c.pattern);
    int found = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
      ++found;
      EXPECT_EQ((*it)[1].str(), VELKARO_VERSION) << (*it)[0].str();
      // The changelog's newest entry is the one that counts.
      if (std::string(c.file) == "cmake/debian/changelog") break;
    }
    EXPECT_GT(found, 0) << c.pattern;
  }
}

// Each flavour's usage text names its own program, the four programs, the
// forms of the command line (the scan form too), what a run reads, the
// profile check, and the exit codes the flavour gives; its version line
// names the program and the version of the build.
TEST_F(RunTest, HelpAndVersionSayWhatEachFlavourDoes) {
  struct Case {
    OutputFlavour flavour;
    const char* program;
    Lines exit_codes;  // what the text says about each exit code
  };
  const Case cases[] = {
      {OutputFlavour::kPrtg,
       "velkaro",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kStatistic,
       "velkaro-statistic",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kContext,
       "velkaro-context",
       {"Exit code 0 after every orderly end", "1 when a number does"}},
      {OutputFlavour::kPlugin,
       "velkaro-plugin",
       {"Exit code 0 OK", "1 WARNING", "2 CRITICAL", "3 UNKNOWN"}},
      {OutputFlavour::kOpenMetrics,
       "velkaro-openmetrics",
       {"Exit code 0 whenever the document was written",
        "1 when standard output cannot take the document"}},
      {OutputFlavour::kJson,
       "velkaro-json",
       {"Exit code 0 whenever the document was written",
        "1 when standard output cannot be written"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    NewRun();
    ASSERT_EQ(Run({"--help"}, c.flavour), 0);
    // Lines are joined: the text breaks its paragraphs at blanks.
    std::string help = run_->out.str();
    std::erase(help, '\r');
    std::replace(help.begin(), help.end(), '\n', ' ');
    const std::string program = c.program;
    for (const std::string& said :
         {"Usage: " + program + " PROFILE ",
          program + " PROFILE Id=HIGH.LOW,Scn=COUNT",
          std::string("or a scan of its indexes, the health set, or process "
                      "values"),
          program + " PROFILE Health", program + " PROFILE Val=LIST",
          std::string("value lines"), program + " --check PROFILE [REQUEST]",
          program + " --discover ADDRESS [--all-slots] [--limit SECONDS]",
          std::string("whole health set"), program + " --help | --version",
          std::string("velkaro-plugin"), std::string("velkaro-statistic"),
          std::string("velkaro-context"), std::string("velkaro-json"),
          std::string("velkaro(1)")}) {
      EXPECT_NE(help.find(said), std::string::npos) << said << " in " << help;
    }
    for (const std::string& said : c.exit_codes) {
      EXPECT_NE(help.find(said), std::string::npos) << said << " in " << help;
    }
    NewRun();
    ASSERT_EQ(Run({"--version"}, c.flavour), 0);
    EXPECT_EQ(run_->out.str(), program + " (Velkaro) " VELKARO_VERSION +
                                   std::string(TextLineEnd(c.flavour)));
  }
}

TEST(FlavourFromProgramName, OnlyTheThreeAliasesSelectAnotherFlavour) {
  struct Case {
    std::string path;
    OutputFlavour flavour;
  };
  const Case cases[] = {
      {"velkaro", OutputFlavour::kPrtg},
      {"", OutputFlavour::kPrtg},
      {"velkaro-statistic", OutputFlavour::kStatistic},
      {"velkaro-context", OutputFlavour::kContext},
      {"/usr/lib/velkaro/velkaro-statistic", OutputFlavour::kStatistic},
      {"C:\\Sensors\\VELKARO-CONTEXT.EXE", OutputFlavour::kContext},
      {"velkaro-statistic.exe", OutputFlavour::kStatistic},
      {"Velkaro-Context.Exe", OutputFlavour::kContext},
      {"velkaro-plugin", OutputFlavour::kPlugin},
      {"/usr/lib/nagios/plugins/velkaro-plugin", OutputFlavour::kPlugin},
      {"velkaro-json", OutputFlavour::kJson},
      {"/usr/lib/zabbix/externalscripts/VELKARO-JSON.EXE",
       OutputFlavour::kJson},
      {"C:\\Program Files\\NSClient++\\scripts\\VELKARO-PLUGIN.exe",
       OutputFlavour::kPlugin},
      // A host's usual plugin name, or a near miss, is no plugin flavour:
      // it writes what it always did.
      {"check_velkaro", OutputFlavour::kPrtg},
      {"velkaro-plugins", OutputFlavour::kPrtg},
      {"velkaro_plugin", OutputFlavour::kPrtg},
      {"velkaro-plugin.sh", OutputFlavour::kPrtg},
      {"./VELKARO-STATISTIC", OutputFlavour::kStatistic},
      {"velkaro-statistic/velkaro", OutputFlavour::kPrtg},
      {"velkaro-context/", OutputFlavour::kPrtg},
      {"velkaro-statistic.exe.exe", OutputFlavour::kPrtg},
      {"velkaro-statistics", OutputFlavour::kPrtg},
      {"my-velkaro-context", OutputFlavour::kPrtg},
      {"velkaro-context.bin", OutputFlavour::kPrtg},
      {"statistic", OutputFlavour::kPrtg},
      {".exe", OutputFlavour::kPrtg},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlavourFromProgramName(c.path), c.flavour)
        << "program '" << c.path << "'";
  }
}

}  // namespace
}  // namespace velkaro
