// Whole runs that cannot start (no profile named, a profile missing or
// refused, one without address, rack or slot): the document a host reads
// stays as it was, and one line says why, on standard error or, in the
// plugin flavour, in its status line; and "--check" without a profile, a
// usage error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "support/lines.h"

namespace velkaro {
namespace {

using ::testing::IsEmpty;

// The document a run that cannot start writes for `message`, in `flavour`.
std::string FatalDocument(OutputFlavour flavour, const std::string& message) {
  switch (flavour) {
    case OutputFlavour::kPrtg:
      return "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>" + message +
             "</Text>\r\n\r\n</Prtg>\r\n";
    case OutputFlavour::kStatistic:
    case OutputFlavour::kContext:
      return message + "\r\n";
    case OutputFlavour::kPlugin:
      return "S7 CRITICAL - " + message + "\n";
    case OutputFlavour::kOpenMetrics:
    case OutputFlavour::kJson:
      break;  // a document of its own rules, tested with them
  }
  return {};
}

const char* ProgramOf(OutputFlavour flavour) {
  switch (flavour) {
    case OutputFlavour::kPrtg:
      return "velkaro";
    case OutputFlavour::kStatistic:
      return "velkaro-statistic";
    case OutputFlavour::kContext:
      return "velkaro-context";
    case OutputFlavour::kPlugin:
      return "velkaro-plugin";
    case OutputFlavour::kOpenMetrics:
      return "velkaro-openmetrics";
    case OutputFlavour::kJson:
      return "velkaro-json";
  }
  return "";
}

constexpr OutputFlavour kFlavours[] = {
    OutputFlavour::kPrtg, OutputFlavour::kStatistic, OutputFlavour::kContext,
    OutputFlavour::kPlugin};

// Each reason a run cannot start is named as the profile check names it,
// with where to learn more; the document stays the host's, and only the
// plugin flavour, whose host reads standard error into its one line too,
// says it in the document instead.
TEST_F(RunTest, RunThatCannotStartSaysWhyOnceOutsideTheDocument) {
  struct Case {
    const char* label;
    Lines arguments;  // the profile word first, then the request word
    Lines profile;    // written as Plc1.Prf
    // The document's error; "<base>/" stands for the base directory and the
    // path separator, here and in the profile word.
    std::string error;
    std::string why;  // before ", see <program> --check <word>"
  };
  Lines typo = kS7Profile;
  typo[1] = "IP-Adr.....: 127.0.0.1";
  Lines empty_slot = kS7Profile;
  empty_slot[3] = "SPS-Slot...: ";
  Lines no_keys = {"Press line 3", "* S0.17: Module identification"};
  const Case cases[] = {
      {"key typo",
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       typo,
       "Error 1007: Profile Parameters invalid...",
       "IP-Addr....: is missing (line 2 looks like it)"},
      {"empty value",
       {"Plc1.Prf", "Health"},
       empty_slot,
       "Error 1007: Profile Parameters invalid...",
       "SPS-Slot...: is empty (line 4)"},
      {"no key at all",
       {"Plc1.Prf", "Val=*"},
       no_keys,
       "Error 1007: Profile Parameters invalid...",
       "IP-Addr....: is missing, SPS-Rack...: is missing, SPS-Slot...: is "
       "missing"},
      {"absolute path of a profile that is there",
       {"<base>/Plc1.Prf", "Id=x00.x11,Idx=1"},
       kS7Profile,
       "Error 1006: Profile <base>/Plc1.Prf missing...",
       "the name leaves the profile folder (an absolute path or '..')"},
      {"step out of the folder",
       {"../Plc1.Prf", "Id=x00.x11,Idx=1"},
       kS7Profile,
       "Error 1006: Profile ../Plc1.Prf missing...",
       "the name leaves the profile folder (an absolute path or '..')"},
      {"no such file",
       {"Missing.Prf", "Id=x00.x11,Idx=1"},
       kS7Profile,
       "Error 1006: Profile <base>/Missing.Prf missing...",
       "there is no such file in the working directory"},
  };
  for (const OutputFlavour flavour : kFlavours) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ProgramOf(flavour)) + ": " + c.label);
      NewRun();
      WriteProfile("Plc1.Prf", c.profile);
      const auto based = [&](std::string text) {
        for (std::size_t at;
             (at = text.find("<base>/")) != std::string::npos;) {
          text.replace(at, 7, base_ + kPathSeparator);
        }
        return text;
      };
      Lines arguments = c.arguments;
      arguments[0] = based(arguments[0]);
      const std::string why =
          c.why + ", see " + ProgramOf(flavour) + " --check " + arguments[0];

      EXPECT_EQ(Run(arguments, flavour),
                flavour == OutputFlavour::kPlugin ? 2 : 0);

      if (flavour == OutputFlavour::kPlugin) {
        EXPECT_EQ(run_->out.str(),
                  FatalDocument(flavour, based(c.error) + " - " + why));
        EXPECT_EQ(run_->err.str(), "");
      } else {
        EXPECT_EQ(run_->out.str(), FatalDocument(flavour, based(c.error)));
        EXPECT_EQ(run_->err.str(), "velkaro: " + why + "\n");
      }
      EXPECT_THAT(fake::CallNames(), IsEmpty());
      EXPECT_THAT(run_->trace_paths, IsEmpty());
    }
  }
}

// A UTF-16 profile gives a run no key: the line says so, without naming
// every key it misses.
TEST_F(RunTest, Utf16ProfileIsNamedAsTheReasonOfError1007) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0\r\n"
                                  "SPS-Slot...: 2\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  run_->files.Add(InBase("Plc1.Prf"), utf16);

  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kStatistic),
            0);

  EXPECT_EQ(run_->out.str(), "Error 1007: Profile Parameters invalid...\r\n");
  EXPECT_EQ(run_->err.str(),
            "velkaro: the profile is UTF-16, which a run does not read: it "
            "finds no key in it, see velkaro-statistic --check Plc1.Prf\n");
}

// The line stays one line whatever the profile word holds.
TEST_F(RunTest, ReasonOfAProfileWordWithLineEndsIsOneLine) {
  EXPECT_EQ(Run({"Plc\r\n1.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kContext),
            0);

  EXPECT_EQ(run_->err.str(),
            "velkaro: there is no such file in the working directory, see "
            "velkaro-context --check Plc  1.Prf\n");
}

// A run that starts writes nothing on standard error, whatever its document
// says.
TEST_F(RunTest, RunThatStartsWritesNothingOnStandardError) {
  for (const OutputFlavour flavour : kFlavours) {
    SCOPED_TRACE(ProgramOf(flavour));
    NewRun();
    WriteProfile("Plc1.Prf", kS7Profile);
    Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, flavour);
    EXPECT_THAT(run_->out.str(), ::testing::Not(IsEmpty()));
    EXPECT_EQ(run_->err.str(), "");
  }
}

// A run without arguments keeps the document a host has always read and
// adds the usage, as the profile reasons are added.
TEST_F(RunTest, RunWithoutArgumentsAddsTheUsage) {
  for (const OutputFlavour flavour : kFlavours) {
    SCOPED_TRACE(ProgramOf(flavour));
    NewRun();
    const std::string program = ProgramOf(flavour);
    const std::string error =
        "Error 1006: Profile " + base_ + kPathSeparator + " missing...";
    const std::string hint = "no profile named (usage: " + program +
                             " PROFILE REQUEST [COMMENT ...]), see " + program +
                             " --help for the request words";

    EXPECT_EQ(Run({}, flavour), flavour == OutputFlavour::kPlugin ? 2 : 0);

    if (flavour == OutputFlavour::kPlugin) {
      EXPECT_EQ(run_->out.str(), FatalDocument(flavour, error + " - " + hint));
      EXPECT_EQ(run_->err.str(), "");
    } else {
      EXPECT_EQ(run_->out.str(), FatalDocument(flavour, error));
      EXPECT_EQ(run_->err.str(), "velkaro: " + hint + "\n");
    }
    EXPECT_THAT(fake::CallNames(), IsEmpty());
  }
}

// "--check" without a profile is a usage error, not a run of the profile
// "--check": the flavour's exit code of an escaped error, and the plugin
// flavour's UNKNOWN line.
TEST_F(RunTest, CheckWithoutProfileIsAUsageError) {
  for (const OutputFlavour flavour : kFlavours) {
    SCOPED_TRACE(ProgramOf(flavour));
    NewRun();
    const std::string error =
        std::string("usage error: --check takes the name of a profile: ") +
        ProgramOf(flavour) + " --check PROFILE [REQUEST]";

    EXPECT_EQ(Run({"--check"}, flavour),
              flavour == OutputFlavour::kPlugin ? 3 : 1);

    if (flavour == OutputFlavour::kPlugin) {
      EXPECT_EQ(run_->out.str(), "S7 UNKNOWN - " + error + "\n");
      EXPECT_EQ(run_->err.str(), "");
    } else {
      EXPECT_EQ(run_->out.str(), "");
      EXPECT_EQ(run_->err.str(), "velkaro: " + error + "\n");
    }
    EXPECT_THAT(fake::CallNames(), IsEmpty());
    EXPECT_THAT(run_->files.reads(), IsEmpty());
  }
}

}  // namespace
}  // namespace velkaro
