// Text from profiles, arguments and the base folder in the result document
// and the trace. Every prtg document must be well-formed XML whatever bytes
// its texts hold; each one is handed to a real XML parser (xmllint) and
// checked for the character references that make it read the same in every
// parser. The line flavours and the trace keep the bytes of a text, but a CR
// or LF in it must never start a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/outputs.h"
#include "host/system_host.h"
#include "plc/fake_snap7.h"
#include "report/result_document.h"
#include "run/run_sequence.h"
#include "support/fake_run.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/memory_files.h"
#include "support/scratch_directory.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

using namespace std::string_literals;

// True when every CR and LF of `text` belongs to a CR LF line end.
bool OnlyCrLfLineEnds(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) {
      return false;
    }
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return false;
  }
  return true;
}

// What the XML parser says about `document`, which it reads from a file in
// `scratch`: empty when it reads the document as well-formed XML, else its
// exit status and messages. Builds without xmllint (the Windows build) cannot
// check and answer empty; XmlParserTest says so by skipping.
std::string XmlParserComplaint(const std::string& document,
                               const ScratchDirectory& scratch) {
#ifdef VELKARO_XMLLINT
  scratch.WriteFile("document.xml", document);
  const std::string command = "'" VELKARO_XMLLINT "' --noout '" +
                              scratch.Path("document.xml") + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start " VELKARO_XMLLINT;
  std::string messages;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    messages.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  if (status == 0 && messages.empty()) return "";
  return "xmllint status " + std::to_string(status) + ": " + messages;
#else
  (void)document;
  (void)scratch;
  return "";
#endif
}

const Lines kProfile = {
    "IP-Addr....: 127.0.0.1",
    "SPS-Rack...: 0",
    "SPS-Slot...: 2",
    "SPS-Type...: S7-300",
    "Description: Press line 3",
    "* S0.17: Module identification",
};
constexpr std::size_t kDescriptionLine = 4;
constexpr std::size_t kSzlDescriptionLine = 5;

class DocumentTextTest : public ::testing::Test {
 public:
  void WriteProfile(const std::string& name, const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    files_.Add(Base() + kPathSeparator + name, text);
  }

  // The document of a whole run over the test's profiles in `base`; the
  // trace of a profiler run goes to trace_.
  std::string Run(const Lines& arguments, const std::string& base,
                  OutputFlavour flavour = OutputFlavour::kPrtg) {
    FakeRun run;
    run.files = files_;
    run.Run(arguments, base, flavour);
    trace_ = run.trace.str();
    return run.out.str();
  }

  // A run in the test's own base directory.
  std::string Run(const Lines& arguments,
                  OutputFlavour flavour = OutputFlavour::kPrtg) {
    return Run(arguments, Base(), flavour);
  }

  // The base directory, in memory.
  std::string Base() const { return "/srv/velkaro"; }

 protected:
  void SetUp() override {
    fake::Script script;
    // Record length 28, five records, four bytes delivered.
    script.szl_answers = {fake::SzlAnswer{0, {0x1C, 0x00, 0x05, 0x00}, -1}};
    script.clock_record.tm_mday = 18;
    script.clock_record.tm_year = 122;
    fake::Reset(script);
  }

  MemoryFiles files_;
  // The trace of the last run.
  std::string trace_;
  // Where the XML parser reads a document from.
  ScratchDirectory scratch_;
};

// --- Every place text enters the prtg document, times every problem byte ---

// A text that enters the document: `document` runs with "A" + bytes + "B"
// as that text, and the document must hold `expected(shown)`, where `shown`
// is how the bytes must appear.
struct Place {
  const char* name;
  std::function<std::string(DocumentTextTest&, const std::string& text)>
      document;
  std::function<std::string(const DocumentTextTest&, const std::string& shown)>
      expected;
};

struct Problem {
  const char* name;
  std::string bytes;
  const char* shown;
};

// A document written by the writers directly, with `steps` between its
// start and its end.
std::string WrittenDocument(const std::function<void(ResultDocument&)>& steps) {
  StringOutput out;
  ResultDocument document{out, {}};
  WriteDocumentStart(document);
  steps(document);
  WriteDocumentEnd(document);
  return out.str();
}

std::string ChannelDocument(const std::string& name, const std::string& value,
                            const std::string& unit) {
  return WrittenDocument([&](ResultDocument& document) {
    WriteChannel(document, name, value, unit);
  });
}

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }
void PrintTo(const Problem& problem, std::ostream* out) {
  *out << problem.name;
}

class PrtgText
    : public DocumentTextTest,
      public ::testing::WithParamInterface<std::tuple<Place, Problem>> {};

// The profile reader drops CR and ends a line at LF: neither reaches a
// profile value, so the profile's texts meet every problem byte but those.
const Place kProfilePlaces[] = {
    {"ProfileDescription",
     [](DocumentTextTest& t, const std::string& text) {
       Lines profile = kProfile;
       profile[kDescriptionLine] = "Description: " + text;
       t.WriteProfile("Plc1.Prf", profile);
       return t.Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, t.Base());
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<Text>(SPS) " + shown +
              ": SZL-Record Idx=1 / Module identification</Text>";
     }},
    {"SzlDescription",
     [](DocumentTextTest& t, const std::string& text) {
       Lines profile = kProfile;
       profile[kSzlDescriptionLine] = "* S0.17: " + text;
       t.WriteProfile("Plc1.Prf", profile);
       return t.Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, t.Base());
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<Text>(SPS) Press line 3: SZL-Record Idx=1 / " + shown +
              "</Text>";
     }},
};

const Place kOtherPlaces[] = {
    {"Argument1",
     [](DocumentTextTest& t, const std::string& text) {
       return t.Run({text + ".Prf", "Id=x00.x11,Idx=1"}, t.Base());
     },
     [](const DocumentTextTest& t, const std::string& shown) {
       return "<Text>Error 1006: Profile " + t.Base() + kPathSeparator + shown +
              ".Prf missing...</Text>";
     }},
    {"BaseFolder",
     [](DocumentTextTest& t, const std::string& text) {
       return t.Run({"Plc1.Prf", "Id=x00.x11,Idx=1"},
                    t.Base() + kPathSeparator + text);
     },
     [](const DocumentTextTest& t, const std::string& shown) {
       return "<Text>Error 1006: Profile " + t.Base() + kPathSeparator + shown +
              kPathSeparator + "Plc1.Prf missing...</Text>";
     }},
    {"ChannelName",
     [](DocumentTextTest&, const std::string& text) {
       return ChannelDocument(text, "5", "Bytes");
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<Result><Channel>" + shown + "</Channel>";
     }},
    {"ChannelValue",
     [](DocumentTextTest&, const std::string& text) {
       return ChannelDocument("Size of Dump", text, "Bytes");
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<Value>" + shown + "</Value></Result>";
     }},
    {"ChannelUnit",
     [](DocumentTextTest&, const std::string& text) {
       return ChannelDocument("Size of Dump", "5", text);
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<CustomUnit>" + shown + "</CustomUnit>";
     }},
    // The library's error texts are ASCII; the writer converts them all the
    // same.
    {"ErrorEntry",
     [](DocumentTextTest&, const std::string& text) {
       return WrittenDocument([&](ResultDocument& document) {
         WriteErrorEntry(document, "Unit Connection: " + text);
       });
     },
     [](const DocumentTextTest&, const std::string& shown) {
       return "<Text>Unit Connection: " + shown + "</Text>";
     }},
};

const Problem kProblems[] = {
    {"Nul", "\0"s, " "},
    {"Ctrl1", "\x01", " "},
    {"VerticalTab", "\x0B", " "},
    {"Escape", "\x1B", " "},
    {"Del", "\x7F", "&#x7F;"},
    {"Byte80", "\x80", "&#x20AC;"},
    {"Byte9F", "\x9F", "&#x178;"},
    {"Latin1UUmlaut",
     "S\xFC"
     "d",
     "S&#xFC;d"},
    {"OverlongUtf8", "\xC0\xAF", "&#xC0;&#xAF;"},
    {"TruncatedUtf8", "\xE2\x82", "&#xE2;&#x201A;"},
    {"Utf8UUmlaut",
     "S\xC3\xBC"
     "d",
     "S&#xFC;d"},
    {"Utf8Euro", "\xE2\x82\xAC", "&#x20AC;"},
    {"Utf8NonCharacterFFFE", "\xEF\xBF\xBE", " "},
};

const Problem kLineEnds[] = {
    {"Cr", "\r", " "},
    {"Lf", "\n", " "},
};

std::vector<Problem> AllProblems() {
  std::vector<Problem> all(std::begin(kProblems), std::end(kProblems));
  all.insert(all.end(), std::begin(kLineEnds), std::end(kLineEnds));
  return all;
}

TEST_P(PrtgText, DocumentIsWellFormedAndHoldsTheReferences) {
  const auto& [place, problem] = GetParam();
  const std::string document = place.document(*this, "A" + problem.bytes + "B");

  EXPECT_NE(document.find(place.expected(*this, "A"s + problem.shown + "B")),
            std::string::npos)
      << document;
  EXPECT_TRUE(std::all_of(document.begin(), document.end(),
                          [](char c) {
                            return c == '\r' || c == '\n' || c == '\t' ||
                                   (c >= 0x20 && c <= 0x7E);
                          }))
      << "not printable ASCII: " << ::testing::PrintToString(document);
  EXPECT_TRUE(OnlyCrLfLineEnds(document));
  EXPECT_EQ(XmlParserComplaint(document, scratch_), "")
      << ::testing::PrintToString(document);
}

std::string PlaceAndProblemName(
    const ::testing::TestParamInfo<std::tuple<Place, Problem>>& test_info) {
  return std::string(std::get<0>(test_info.param).name) + "_" +
         std::get<1>(test_info.param).name;
}

INSTANTIATE_TEST_SUITE_P(ProfileTexts, PrtgText,
                         ::testing::Combine(::testing::ValuesIn(kProfilePlaces),
                                            ::testing::ValuesIn(kProblems)),
                         PlaceAndProblemName);

INSTANTIATE_TEST_SUITE_P(OtherTexts, PrtgText,
                         ::testing::Combine(::testing::ValuesIn(kOtherPlaces),
                                            ::testing::ValuesIn(AllProblems())),
                         PlaceAndProblemName);

// The check itself: on a build that has the parser, it refuses what the
// documents used to hold and takes what they hold now.
TEST(XmlParserTest, RefusesControlAndInvalidUtf8AcceptsReferences) {
#ifndef VELKARO_XMLLINT
  GTEST_SKIP() << "this build has no XML parser to run; the Linux build checks";
#endif
  const ScratchDirectory scratch;
  const std::string complaint_control =
      XmlParserComplaint("<Prtg><Text>\x01</Text></Prtg>", scratch);
  const std::string complaint_latin1 = XmlParserComplaint(
      "<Prtg><Text>S\xFC"
      "d</Text></Prtg>",
      scratch);
  const std::string complaint_good = XmlParserComplaint(
      "\r\n<Prtg>\r\n<Text>S&#xFC;d &#x20AC; \t&amp;</Text>\r\n</Prtg>\r\n",
      scratch);
  EXPECT_NE(complaint_control, "");
  EXPECT_NE(complaint_latin1, "");
  EXPECT_EQ(complaint_good, "");
}

// --- The line flavours and the trace ----------------------------------------

// A CR LF in a text would start a forged line; it is written as two blanks.
TEST_F(DocumentTextTest, LineFlavoursWriteCrAndLfOfTextsAsBlanks) {
  Lines profile = kProfile;
  profile.pop_back();  // no SZL description: the request word is shown whole
  WriteProfile("Plc1.Prf", profile);
  const std::string forged = "x\r\nStatistic.Injected: 99";
  const std::string word = "x\r\nStatistic.Injected:99\r\nId=x00.x11,Idx=1";
  struct Case {
    const char* name;
    OutputFlavour flavour;
    Lines arguments;
    std::string base;
    std::string line;  // the line that shows the text
  } const cases[] = {
      {"statistic, argument 1",
       OutputFlavour::kStatistic,
       {forged, "Id=x00.x11,Idx=1"},
       Base(),
       "Error 1006: Profile " + Base() + kPathSeparator +
           "x  Statistic.Injected: 99 missing..."},
      {"context, base folder",
       OutputFlavour::kContext,
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       Base() + kPathSeparator + forged,
       "Error 1006: Profile " + Base() + kPathSeparator +
           "x  Statistic.Injected: 99" + kPathSeparator +
           "Plc1.Prf missing..."},
      {"statistic, closing text",
       OutputFlavour::kStatistic,
       {"Plc1.Prf", word},
       Base(),
       "# (SPS) Press line 3: SZL-Record x  Statistic.Injected:99  "
       "Id=x00.x11,Idx=1"},
      {"context, closing text",
       OutputFlavour::kContext,
       {"Plc1.Prf", word},
       Base(),
       "# (SPS) Press line 3: SZL-Record x  Statistic.Injected:99  "
       "Id=x00.x11,Idx=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = Run(c.arguments, c.base, c.flavour);
    const Lines lines = SplitCrLf(document);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << document;
    EXPECT_TRUE(OnlyCrLfLineEnds(document)) << document;
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.starts_with("Statistic.Injected")) << line;
    }
  }
}

TEST_F(DocumentTextTest, LineFlavoursKeepEveryOtherByte) {
  Lines profile = kProfile;
  profile[kDescriptionLine] =
      "Description: S\xFC"
      "d\x1B\x01\x7F\x80 \xC3\xBC\0!"s;
  WriteProfile("Plc1.Prf", profile);
  const std::string shown =
      "(SPS) S\xFC"
      "d\x1B\x01\x7F\x80 \xC3\xBC\0!: SZL-Record "
      "Idx=1 / Module identification"s;
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kStatistic),
            "Message.No_within_Directory: No within Directory (#)\r\n"
            "Statistic.No_within_Directory: 5\r\n"
            "\r\n"
            "Message.Length_of_Header: Length of Header (Bytes)\r\n"
            "Statistic.Length_of_Header: 28\r\n"
            "\r\n"
            "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
            "Statistic.Size_of_Dump: 4\r\n"
            "\r\n"
            "# " +
                shown +
                "\r\n"
                "\r\n");
  EXPECT_NE(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}, OutputFlavour::kContext)
                .find("\r\n# " + shown + "\r\n"),
            std::string::npos);
}

TEST_F(DocumentTextTest, TraceWritesCrAndLfOfACommentAsBlanks) {
  Lines profile = kProfile;
  profile.push_back("SPS-Profile: Plc1.Prf");
  WriteProfile("Profiler.Prf", profile);
  Run({"Profiler.Prf", "Id=x00.x11,Idx=1", "x\r\nStatistic.Injected: 99",
       "\x1B\xFC"});
  const Lines lines = SplitCrLf(trace_);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "14:05:09 ZDV Params: Plc1.Prf Id=x00.x11,Idx=1 x  "
                      "Statistic.Injected: 99 \x1B\xFC"),
            lines.end())
      << trace_;
  EXPECT_TRUE(OnlyCrLfLineEnds(trace_));
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("14:05:09 ")) << line;
  }
}

}  // namespace
}  // namespace velkaro
