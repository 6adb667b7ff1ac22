// The parameter line: how it is made, and everything a run reads from it.
#include "run/parameter_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

// The SZL description key of a line, as a run takes it from the line.
std::string KeyOf(const std::string& parameter_line) {
  return ReadParameterLine(parameter_line).szl_description_key;
}

// A run with a trace file, tracing into a string.
class SzlRequestTest : public ::testing::Test {
 protected:
  // The request of the line as a run reads it: its "Id=" field when the
  // line is read, its index and scan count when the request is parsed.
  SzlRequest Parse(const std::string& parameter_line) {
    const ParameterLine line = ReadParameterLine(parameter_line);
    return ParseSzlRequest(line.request_word, log_);
  }

  StringOutput trace_;
  FixedClock clock_{LocalTime(2022, 1, 18, 10, 20, 30)};
  TraceLog log_{clock_, &trace_};
};

struct RequestCase {
  std::string word;
  std::string key;
  std::int32_t szl_id;
  std::int32_t index;
  std::int32_t scan_count;
};

TEST_F(SzlRequestTest, ReadsTheRequestWord) {
  const std::vector<RequestCase> cases = {
      {"Id=x00.x11,Idx=1", "* S0.17:", 17, 1, 0},
      {"Id=1.28", "* S1.28:", 284, 0, 0},
      {"Id=x0F.x12,Scn=3", "* S15.18:", 0x0F12, 0, 3},
      {"Id=X0A.x1c", "* S10.28:", 0x0A1C, 0, 0},
      {"Id=x01.x31,Scn=x10", "* S1.49:", 0x0131, 0, 16},
      {"Id=.5", "* S0.5:", 5, 0, 0},
      {"Idx=2", "* S0.0:", 0, 2, 0},
      {"Id=300.1", "* S300.1:", 0x12C01, 0, 0},
      {"Id=x00.x11,Idx=$A", "* S0.17:", 17, 10, 0},
      {"Id=x00.,Idx=1", "* S0.0:", 0, 1, 0},
      {"Id=0.17", "* S0.17:", 17, 0, 0},
      {"Id=.", "* S0.0:", 0, 0, 0},
      {"Id=017.017", "* S17.17:", 17 * 256 + 17, 0, 0},
      {"Id=x00.x11,Idx=-1", "* S0.17:", 17, -1, 0},
      {"Id=x00.x11,Idx=0x10", "* S0.17:", 17, 16, 0},
      {"Id=x00.x11,Idx=+7", "* S0.17:", 17, 7, 0},
      {"Id=x00.x11,Scn=-1", "* S0.17:", 17, 0, -1},
      {"Id=x00.x11,Idx=xFFFFFFFF", "* S0.17:", 17, -1, 0},
      // Without "Id=", the low part comes from the word's first ".".
      {"Foo.5,Idx=3", "* S0.5:", 5, 3, 0},
      // Parts are not limited to a byte; the ID wraps in 32 bits.
      {"Id=x800000.0", "* S8388608.0:", INT32_MIN, 0, 0},
      {"Id=xFFFFFF.xFF", "* S16777215.255:", -1, 0, 0},
      {"Id=x1000000.1", "* S16777216.1:", 1, 0, 0},
      {"Id=xFFFFFFFF.1", "* S-1.1:", -255, 0, 0},
      {"Id=1.xFFFFFFFF", "* S1.-1:", 255, 0, 0},
      // Lower-case tags are not found.
      {"id=x00.x11,idx=1", "* S0.17:", 17, 0, 0},
      {"id=1.28,scn=3", "* S0.28:", 28, 0, 0},
      {"ID=5", "* S0.0:", 0, 0, 0},
      // Only the first occurrence of a tag counts.
      {"Id=1.2,Id=3.4", "* S1.2:", 258, 0, 0},
  };
  for (const RequestCase& c : cases) {
    // The word is the second one, wherever the line ends.
    for (const std::string& line :
         {"A.Prf " + c.word + " #comment", "A.Prf " + c.word}) {
      SCOPED_TRACE(line);
      EXPECT_EQ(KeyOf(line), c.key);
      try {
        const SzlRequest request = Parse(line);
        EXPECT_EQ(request.szl_id, c.szl_id);
        EXPECT_EQ(request.index, c.index);
        EXPECT_EQ(request.scan_count, c.scan_count);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what();
      }
    }
  }
}

TEST_F(SzlRequestTest, AFieldPastNinetyNineCharactersIsCut) {
  const std::vector<RequestCase> cases = {
      {"Idx=" + std::string(98, '0') + "1", "* S0.0:", 0, 1, 0},
      {"Idx=" + std::string(99, '0') + "1", "* S0.0:", 0, 0, 0},
      {"Scn=x" + std::string(97, '0') + "F", "* S0.0:", 0, 0, 15},
      {"Scn=x" + std::string(98, '0') + "F", "* S0.0:", 0, 0, 0},
      {"Id=" + std::string(97, '0') + ".5", "* S0.5:", 5, 0, 0},
      {"Id=" + std::string(98, '0') + ".5", "* S0.0:", 0, 0, 0},
      {"Id=1." + std::string(96, '0') + "7", "* S1.7:", 263, 0, 0},
      {"Id=1." + std::string(97, '0') + "7", "* S1.0:", 256, 0, 0},
      // Without "Id=", 99 characters after the word's first ".".
      {"a." + std::string(98, '0') + "7", "* S0.7:", 7, 0, 0},
      {"a." + std::string(99, '0') + "7", "* S0.0:", 0, 0, 0},
  };
  for (const RequestCase& c : cases) {
    const std::string line = "A.Prf " + c.word + " #comment";
    SCOPED_TRACE(line);
    EXPECT_EQ(KeyOf(line), c.key);
    const SzlRequest request = Parse(line);
    EXPECT_EQ(request.szl_id, c.szl_id);
    EXPECT_EQ(request.index, c.index);
    EXPECT_EQ(request.scan_count, c.scan_count);
  }
}

TEST_F(SzlRequestTest, WordsThatDoNotConvert) {
  struct Case {
    std::string word;
    bool key_fails;  // the fault lies in the "Id=" field
  };
  const std::vector<Case> cases = {
      {"Id=17", true},  // no "." after "Id="
      {"Id=0x01.0", true},
      {"Id=-1.2", true},
      {"Id=x.1", true},
      {"Id=1.x", true},
      {"Id=1.-2", true},
      {"Id=$1.2", true},
      {"Id=1.2x", true},
      {"Id=G.1", true},
      {"Id=x123456789.1", true},
      {"Id=" + std::string(99, '0') + ".5", true},  // the "." is cut off
      {"Id=x00.x11,Idx=1,Scn=2", false},            // the index text is 1,Scn=2
      {"Id=x00.x11,Idx=", false},
      {"Idx=", false},
      {"Idx=1.5", false},
      {"Id=1.2,Scn=", false},
      {"Id=1.2,Scn=3,", false},
      {"Id=1.2,Scn=2147483648", false},
  };
  for (const Case& c : cases) {
    const std::string line = "A.Prf " + c.word + " #comment";
    SCOPED_TRACE(line);
    if (c.key_fails) {
      EXPECT_THROW(KeyOf(line), std::invalid_argument);
    } else {
      EXPECT_NO_THROW(KeyOf(line));
    }
    EXPECT_THROW(Parse(line), std::invalid_argument);
  }
  EXPECT_EQ(trace_.str(), "");
}

// The message names the field, the request word, and what the user wrote
// or should write instead, never a text made up on the way.
TEST_F(SzlRequestTest, ConversionErrorsNameTheFieldAndTheWord) {
  struct Case {
    std::string word;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Id=0x00.0x11",
       "Id= in the request word 'Id=0x00.0x11': write the SZL ID as x00.x11"},
      {"Id=0x00.0x11,Idx=1",
       "Id= in the request word 'Id=0x00.0x11,Idx=1': write the SZL ID as "
       "x00.x11"},
      {"Id=x00.0x11",
       "Id= in the request word 'Id=x00.0x11': write the SZL "
       "ID as x00.x11"},
      {"Id=$1.2",
       "Id= in the request word 'Id=$1.2': write the SZL ID as x1.2"},
      {"Id=17,Idx=1",
       "Id= in the request word 'Id=17,Idx=1': the SZL ID '17' has no '.' "
       "between its high and low part: write it as Id=HIGH.LOW, e.g. "
       "Id=x00.x11"},
      {"Id=17",
       "Id= in the request word 'Id=17': the SZL ID '17' has no '.' "
       "between its high and low part: write it as Id=HIGH.LOW, e.g. "
       "Id=x00.x11"},
      {"Id=-1.2",
       "Id= in the request word 'Id=-1.2': the high part '-1' has "
       "a sign: the parts take none"},
      {"Id=1.-2",
       "Id= in the request word 'Id=1.-2': the low part '-2' has a "
       "sign: the parts take none"},
      {"Id=1.x",
       "Id= in the request word 'Id=1.x': the low part 'x' has no "
       "digits after 'x'"},
      {"Id=G.1",
       "Id= in the request word 'Id=G.1': the high part 'G' has 'G' "
       "where a digit belongs"},
      {"Id=1.2x",
       "Id= in the request word 'Id=1.2x': the low part '2x' has "
       "'x' after the digits"},
      {"Id=x123456789.1",
       "Id= in the request word 'Id=x123456789.1': the high part "
       "'x123456789' has more than eight hexadecimal digits (32 bits)"},
      {"Foo.x,Idx=1",
       "SZL ID in the request word 'Foo.x,Idx=1': the low "
       "part 'x' has no digits after 'x'"},
      {"Id=x00.x11,Idx=zz",
       "Idx= in the request word 'Id=x00.x11,Idx=zz': "
       "'zz' has 'z' where a digit belongs"},
      {"Id=x00.x11,Idx=1,Scn=2",
       "Idx= in the request word 'Id=x00.x11,Idx=1,Scn=2': '1,Scn=2' has ',' "
       "after the digits"},
      {"Idx=",
       "Idx= in the request word 'Idx=': '' is empty, where a number "
       "belongs"},
      {"Id=1.2,Scn=3,",
       "Scn= in the request word 'Id=1.2,Scn=3,': '3,' has "
       "',' after the digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    try {
      Parse("A.Prf " + c.word + " #comment");
      ADD_FAILURE() << "converted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A request that is most likely not the one meant reads what it reads, and
// says so.
TEST_F(SzlRequestTest, DoubtfulRequestsSayWhatTheyReadAndWhy) {
  struct Case {
    std::string line;
    std::string note;            // empty: nothing to doubt
    std::string uncarried = "";  // the note of UncarriedRequest
  };
  const std::vector<Case> cases = {
      {"A.Prf",
       "reads SZL 0x0000 index 0, since the command line has no "
       "request word after the profile"},
      {"A.Prf Idx=1",
       "reads SZL 0x0000 index 1, since the request word "
       "'Idx=1' has no Id= field"},
      {"A.Prf Scn=3",
       "scans SZL 0x0000 indexes 0 to 3, since the request "
       "word 'Scn=3' has no Id= field"},
      {"A.Prf Id=x00.x11 Idx=1 #c",
       "reads SZL 0x0011 index 0, since 'Idx=1' is a word of its own after "
       "the request word 'Id=x00.x11': join the fields with a comma and no "
       "blank"},
      {"A.Prf Id=x00.x11, Idx=1",
       "reads SZL 0x0011 index 0, since 'Idx=1' is a word of its own after "
       "the request word 'Id=x00.x11,': join the fields with a comma and no "
       "blank"},
      {"A.Prf Id=1.28 Scn=5",
       "scans SZL 0x011C indexes 0 to 0, since 'Scn=5' is a word of its own "
       "after the request word 'Id=1.28': join the fields with a comma and "
       "no blank"},
      {"A.Prf Idx=1 Id=x00.x11",
       "reads SZL 0x0000 index 1, since the "
       "request word 'Idx=1' has no Id= field"},
      {"A.Prf Id=x800000.0 Idx=1",
       "reads SZL -2147483648 index 0, since 'Idx=1' is a word of its own "
       "after the request word 'Id=x800000.0': join the fields with a comma "
       "and no blank",
       "SZL ID -2147483648 does not fit the 16-bit field of the request: the "
       "controller is asked for SZL 0x0000"},
      // Nothing to doubt: the words after a comment are the comment's.
      {"A.Prf Id=x00.x11,Idx=1", ""},
      {"A.Prf Id=x00.x11,Idx=1 #Idx=2", ""},
      {"A.Prf Id=x00.x11 #module Idx=1", ""},
      {"A.Prf Id=x00.x11 (Idx=1)", ""},
      {"A.Prf Id=x00.x11,Scn=3 Profiler.Prf", ""},
      {"A.Prf Id=0.0", ""},
      // A near miss of a request word of its own reads SZL 0, and says
      // which word was meant.
      {"A.Prf Helth",
       "reads SZL 0x0000 index 0, since 'Helth' is no request word; the "
       "nearest is 'Health'"},
      {"A.Prf Value=1",
       "reads SZL 0x0000 index 0, since 'Value=1' is no request word; the "
       "nearest is 'Val=1'"},
      {"A.Prf VAL:* #all",
       "reads SZL 0x0000 index 0, since 'VAL:*' is no request word; the "
       "nearest is 'Val=*'"},
      {"A.Prf helth,Val=1",
       "reads SZL 0x0000 index 0, since 'helth,Val=1' is no request word; "
       "the nearest is 'Health,Val=1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParameterLine line = ReadParameterLine(c.line);
    const SzlRequest request = ParseSzlRequest(line.request_word, log_);
    EXPECT_EQ(DoubtfulRequest(line, request), c.note);
    EXPECT_EQ(UncarriedRequest(request, line.scan_mode), c.uncarried);
    trace_.Clear();
    TraceDoubtfulRequest(line, request, log_);
    EXPECT_EQ(trace_.str(),
              (c.note.empty() ? "" : "10:20:30 SZL Note: " + c.note + "\r\n") +
                  (c.uncarried.empty()
                       ? ""
                       : "10:20:30 SZL Note: " + c.uncarried + "\r\n"));
  }
}

// The near-miss rule: Health and Val= in another case, up to two letters
// off, Val: and Value=, and the word of health and values half by half;
// never a word that is no slip of them.
TEST(NearMissWordTest, SlipsOfHealthAndValAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"Helth", "Health"},
      {"health", "Health"},
      {"HEALTH", "Health"},
      {"Healthy", "Health"},
      {"Heal", "Health"},
      {"Halth:", "Health"},
      {"val=1", "Val=1"},
      {"VAL=1-8", "Val=1-8"},
      {"Value=1", "Val=1"},
      {"Values=*", "Val=*"},
      {"Val:*", "Val=*"},
      {"Vla=2", "Val=2"},
      {"V=1", "Val=1"},
      {"val:", "Val="},
      // The word of health and values: each half as above, the halves
      // joined by a comma.
      {"helth,Val=1", "Health,Val=1"},
      {"Health,Val:*", "Health,Val=*"},
      {"HEALTH,val=1-4", "Health,Val=1-4"},
      {"Healthy,Value=*", "Health,Val=*"},
      {"Health,V=2", "Health,Val=2"},
      {"Helth,Val=", "Health,Val="},
      // No near miss: the words themselves, SZL requests, other words.
      {"Health", ""},
      {"Val=1", ""},
      {"Val=", ""},
      {"Id=x00.x11,Idx=1", ""},
      {"Idx=1", ""},
      {"Scn=3", ""},

      {"Hea", ""},
      {"Status", ""},
      {"x=1", ""},
      {"Valid", ""},
      {"", ""},
      {"Health,Id=x00.x11", ""},
      {"Health,Val=*", ""},
      {"Health,Val=1-8,12", ""},
      {"Health,Val=", ""},
      {"Health,Status=1", ""},
      {"Hea,Val=1", ""},
      {"Health,", "Health"},
      {"Val=1,Health", ""},
  };
  for (const auto& [word, meant] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(NearMissWord(word), meant);
  }
}

// What the 16-bit fields of the request cannot carry is traced with what
// the controller is asked for instead; the document is not changed by it.
TEST_F(SzlRequestTest, FieldsBeyondSixteenBitsAreNoted) {
  struct Case {
    const char* line;
    const char* note;  // the second note of the trace, or ""
  } const cases[] = {
      {"A.Prf Id=x00.x11,Idx=65536",
       "Idx=65536 does not fit the 16-bit index field of the request: the "
       "controller is asked for index 0"},
      {"A.Prf Id=x00.x11,Idx=65553",
       "Idx=65553 does not fit the 16-bit index field of the request: the "
       "controller is asked for index 17"},
      {"A.Prf Id=x00.x11,Idx=-1",
       "Idx=-1 does not fit the 16-bit index field of the request: the "
       "controller is asked for index 65535"},
      {"A.Prf Id=x100.x11,Idx=1",
       "SZL ID 65553 does not fit the 16-bit field of the request: the "
       "controller is asked for SZL 0x0011"},
      {"A.Prf Id=x100.x11,Idx=70000",
       "SZL ID 65553 does not fit the 16-bit field of the request: the "
       "controller is asked for SZL 0x0011; Idx=70000 does not fit the "
       "16-bit index field of the request: the controller is asked for "
       "index 4464"},
      {"A.Prf Id=x00.x11,Scn=65536",
       "Scn=65536: indexes above 65535 do not fit the 16-bit index field of "
       "the request: from 65536 on the controller is asked for index 0, 1, "
       "... again"},
      // What the fields carry: the largest of each, and a scan's index.
      {"A.Prf Id=xFF.xFF,Idx=65535", ""},
      {"A.Prf Id=x00.x11,Scn=65535", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParameterLine line = ReadParameterLine(c.line);
    const SzlRequest request = ParseSzlRequest(line.request_word, log_);
    trace_.Clear();
    TraceDoubtfulRequest(line, request, log_);
    EXPECT_EQ(trace_.str(),
              std::string(c.note).empty()
                  ? ""
                  : "10:20:30 SZL Note: " + std::string(c.note) + "\r\n");
  }
}

TEST_F(SzlRequestTest, TracesTheRequest) {
  Parse("A.Prf Id=x00.x11,Idx=1 #comment");
  Parse("A.Prf Id=x01.x31,Scn=-1");
  EXPECT_EQ(trace_.str(),
            "10:20:30 SZL Params: Id=17, Idx=1, Scn=0\r\n"
            "10:20:30 SZL Params: Id=305, Idx=0, Scn=-1\r\n");
}

TEST_F(SzlRequestTest, NoTraceWhileTheSwitchIsOff) {
  log_.file = nullptr;
  const SzlRequest request = Parse("A.Prf Id=x00.x11,Idx=1");
  EXPECT_EQ(request.szl_id, 17);
  EXPECT_EQ(trace_.str(), "");
}

TEST_F(SzlRequestTest, LineOfOneWordHasNoRequestWord) {
  EXPECT_EQ(SzlRequestWord("A.Prf"), "");
  EXPECT_EQ(KeyOf("A.Prf"), "* S0.0:");
  const SzlRequest request = Parse("A.Prf");
  EXPECT_EQ(request.szl_id, 0);
  EXPECT_EQ(request.index, 0);
  EXPECT_EQ(request.scan_count, 0);
  EXPECT_EQ(MakeClosingText(ClosingLabel("A.Prf"), "Press", ""),
            "(SPS) Press: SZL-Record A.Prf");
}

TEST_F(SzlRequestTest, ScanTagInTheThirdWordGivesNoScanCount) {
  const std::string line = "A.Prf Id=1.28 Scn=5";
  EXPECT_EQ(SzlRequestWord(line), "Id=1.28");
  const SzlRequest request = Parse(line);
  EXPECT_EQ(request.szl_id, 284);
  EXPECT_EQ(request.scan_count, 0);
}

TEST(SzlRequestWordTest, SecondWordOfTheLine) {
  struct Case {
    std::string line;
    std::string word;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"A.Prf", ""},
      {"A.Prf ", ""},
      {"A.Prf Id=1.2", "Id=1.2"},
      {"A.Prf Id=1.2 # x (y)", "Id=1.2"},
      {"A.Prf  Id=1.2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SzlRequestWord(c.line), c.word);
  }
}

TEST(ClosingTextTest, Labels) {
  struct Case {
    std::string line;
    std::string szl_description;
    std::string label;
  };
  const std::string long_word = "Id=1.2,Idx=" + std::string(100, '9');
  const std::vector<Case> cases = {
      {"A.Prf Id=x00.x11,Idx=x0001 #c", "", "Id=x00.x11,Idx=x0001"},
      {"A.Prf Id=x00.x11,Idx=x0001 #c", "Module identification",
       "Idx=x0001 / Module identification"},
      {"A.Prf Id=1.28 #c", "Module identification",
       "Id=1.28 / Module identification"},
      {"A.Prf Id=1.28", "", "Id=1.28"},
      {"A.Prf", "", "A.Prf"},
      {"A.Prf", "Other", "A.Prf / Other"},
      {"A.Prf Id=1,2,3 #c", "D", "2,3 / D"},
      // At most 99 characters of the line after its first blank.
      {"A.Prf " + long_word + " #c", "", long_word.substr(0, 99)},
      {"A.Prf " + long_word, "D", long_word.substr(7, 92) + " / D"},
      {"A" + std::string(120, 'b'), "", "A" + std::string(98, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + c.szl_description);
    EXPECT_EQ(MakeClosingText(ClosingLabel(c.line), "Press", c.szl_description),
              "(SPS) Press: SZL-Record " + c.label);
  }
}

TEST(ClosingTextTest, WholeText) {
  EXPECT_EQ(MakeClosingText(ClosingLabel("A.Prf Id=x00.x11,Idx=x0001 #comment"),
                            "S7-315 Line 3", "Module identification"),
            "(SPS) S7-315 Line 3: SZL-Record Idx=x0001 / Module "
            "identification");
  EXPECT_EQ(MakeClosingText(ClosingLabel("A.Prf Id=1.28"), "", ""),
            "(SPS) : SZL-Record Id=1.28");
}

// What a run takes from its line, each part by the rule of its own function.
TEST(ReadParameterLineTest, FlagsWordKeyAndLabel) {
  struct Case {
    std::string text;
    bool scan_mode;
    bool profiler_run;
    std::string request_word;
    std::string key;
    std::string label;
  };
  const std::string long_word = "Id=1.2,Idx=" + std::string(100, '9');
  const Case cases[] = {
      {"Plc1.Prf Id=x00.x11,Idx=1 #c", false, false, "Id=x00.x11,Idx=1",
       "* S0.17:", "Id=x00.x11,Idx=1"},
      {"Plc1.Prf Id=x00.x11,Scn=5", true, false, "Id=x00.x11,Scn=5",
       "* S0.17:", "Id=x00.x11,Scn=5"},
      // Both flags come from anywhere in the line, in exact case.
      {"Plc1.Prf Id=1.28 Scn=3", true, false, "Id=1.28", "* S1.28:", "Id=1.28"},
      {"Plc1.Prf Id=1.28 scn=3", false, false, "Id=1.28",
       "* S1.28:", "Id=1.28"},
      {"Profiler.Prf Id=1.28", false, true, "Id=1.28", "* S1.28:", "Id=1.28"},
      {"A.Prf Id=1.28 #Profiler.Prf", false, true, "Id=1.28",
       "* S1.28:", "Id=1.28"},
      {"profiler.prf Id=1.28", false, false, "Id=1.28", "* S1.28:", "Id=1.28"},
      // One word: no request word, and the label is the line.
      {"Plc1.Prf", false, false, "", "* S0.0:", "Plc1.Prf"},
      {"A" + std::string(120, 'b'), false, false, "",
       "* S0.0:", "A" + std::string(98, 'b')},
      {"A.Prf " + long_word, false, false, long_word,
       "* S1.2:", long_word.substr(0, 99)},
      {"", false, false, "", "* S0.0:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParameterLine line = ReadParameterLine(c.text);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.scan_mode, c.scan_mode);
    EXPECT_EQ(line.profiler_run, c.profiler_run);
    EXPECT_EQ(line.request_word, c.request_word);
    EXPECT_EQ(line.szl_description_key, c.key);
    EXPECT_EQ(line.closing_label, c.label);
  }
}

// A request word that begins "Val=" (exact case) makes a values run, one
// that begins "Health,Val=" a health run that reads the values too; each is
// no scan even with "Scn=" elsewhere in the line.
TEST(ReadParameterLineTest, ValuesRunFromTheRequestWord) {
  struct Case {
    std::string text;
    bool health_run;
    bool values_run;
    std::string list;
    bool scan_mode;
  } const cases[] = {
      {"A.Prf Val=1-8,12", false, true, "1-8,12", false},
      {"A.Prf Val=* Scn=3", false, true, "*", false},
      {"Profiler.Prf Val=", false, true, "", false},
      {"A.Prf val=1", false, false, "", false},
      {"A.Prf Id=x00.x11,Scn=2 Val=1", false, false, "", true},
      {"A.Prf Health Val=1", true, false, "", false},
      {"A.Prf Health,Val=1-8,12", true, true, "1-8,12", false},
      {"A.Prf Health,Val=* Scn=3", true, true, "*", false},
      {"A.Prf Health,Val=", true, true, "", false},
      {"A.Prf health,Val=*", false, false, "", false},
      {"A.Prf Health,val=*", false, false, "", false},
      {"A.Prf Val=*,Health", false, true, "*,Health", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParameterLine line = ReadParameterLine(c.text);
    EXPECT_EQ(line.health_run, c.health_run);
    EXPECT_EQ(line.values_run, c.values_run);
    EXPECT_EQ(line.value_list, c.list);
    EXPECT_EQ(line.scan_mode, c.scan_mode);
  }
}

TEST(ParseValueListTest, NumbersRangesAndEverything) {
  struct Case {
    std::string list;
    bool all;
    std::vector<std::int32_t> numbers;
  } const cases[] = {
      {"*", true, {}},
      {"1", false, {1}},
      {"999", false, {999}},
      {"1-3,12", false, {1, 2, 3, 12}},
      {"12,3-4,3", false, {3, 4, 12}},
      {"5-5", false, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const ValueSelection selection = ParseValueList(c.list);
    EXPECT_EQ(selection.all, c.all);
    EXPECT_EQ(selection.numbers, c.numbers);
  }
  struct Bad {
    std::string list;
    std::string message;
  } const bad[] = {
      {"", "Val=: '' is no value number (1 to 999)"},
      {"0", "Val=0: '0' is no value number (1 to 999)"},
      {"1000", "Val=1000: '1000' is no value number (1 to 999)"},
      {"01", "Val=01: '01' is no value number (1 to 999)"},
      {"1,", "Val=1,: '' is no value number (1 to 999)"},
      {"1-", "Val=1-: '' is no value number (1 to 999)"},
      {"-3", "Val=-3: '' is no value number (1 to 999)"},
      {"1-x", "Val=1-x: 'x' is no value number (1 to 999)"},
      {"1-2-3", "Val=1-2-3: '2-3' is no value number (1 to 999)"},
      {"*,1", "Val=*,1: '*' is no value number (1 to 999)"},
      {"+5", "Val=+5: '+5' is no value number (1 to 999)"},
      // Long enough to overflow a number that is added up before it is
      // checked.
      {"27240193212",
       "Val=27240193212: '27240193212' is no value number "
       "(1 to 999)"},
      {"9-2", "Val=9-2: the range '9-2' runs backwards"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.list);
    try {
      ParseValueList(c.list);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(MakeParameterLine, JoinsTheFirstFiveNonEmptyArguments) {
  struct Case {
    Lines arguments;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"A.Prf", "Id=x00.x11,Idx=1", "#x"}, "A.Prf Id=x00.x11,Idx=1 #x"},
      {{"1", "2", "3", "4", "5", "6"}, "1 2 3 4 5"},
      {{"", "", "", "", "", "6"}, ""},
      {{"A.Prf", "", "x"}, "A.Prf x"},
      {{"A.Prf", "   ", "x"}, "A.Prf x"},
      {{"  A.Prf  ", "  B  ", "C"}, "A.Prf   B C"},
      {{"A.Prf", "\t"}, "A.Prf"},
      {{"My Plc.Prf", "Id=1.28"}, "My Plc.Prf Id=1.28"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(MakeParameterLine(c.arguments), c.line) << shown;
  }
}

TEST(ShownParameters, CutsCommentsAndNamesTheRepresentedProfile) {
  struct Case {
    std::string line;
    std::string represented;
    std::string shown;
  };
  const Case cases[] = {
      {"A.Prf Id=x00.x11,Idx=0 #comment", "", "A.Prf Id=x00.x11,Idx=0"},
      {"A.Prf Id=x00.x11 (see below)", "", "A.Prf Id=x00.x11"},
      {"A.Prf (x #y) z", "", "A.Prf"},
      {"A.Prf #(x", "", "A.Prf"},
      {"A.Prf Id=1.28#x(y", "", "A.Prf Id=1.28#x(y"},
      {"(Par) Id=1.28", "B.Prf", ""},
      {"(Pa Id=1.28", "", "(Pa Id=1.28"},
      {"x (Par", "", "x"},
      {"Profiler.Prf Id=x00.x11", "B.Prf", "B.Prf Id=x00.x11"},
      {"Profiler.Prf Id=x00.x11 #c", "", " Id=x00.x11"},
      {"Profiler.Prf", "B.Prf", "B.Prf"},
      {"Profiler.PrfX", "B.Prf", "B.PrfX"},
      {"A.Prf Profiler.Prf", "B.Prf", "A.Prf Profiler.Prf"},
      {"profiler.prf Id=1.28", "B.Prf", "profiler.prf Id=1.28"},
      {"Profiler.Prf " + std::string(120, 'x'), "B.Prf",
       "B.Prf " + std::string(98, 'x')},
      {"", "B.Prf", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownParameters(c.line, c.represented), c.shown)
        << "line '" << c.line << "', represented '" << c.represented << "'";
  }
}

}  // namespace
}  // namespace velkaro
