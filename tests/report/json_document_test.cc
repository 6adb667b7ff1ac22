// The json flavour's document: texts that are no UTF-8 or hold controls,
// channels with limits, what closing texts say in parts, the ends that write a
// document by themselves; every document is checked against the schema.
#include "report/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "report/result_document.h"
#include "support/fake_time.h"
#include "support/json_schema_check.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

TEST(JsonTextTest, AnyBytesGiveTheCharactersOfAJsonString) {
  struct Case {
    std::string bytes;
    std::string text;
  } const cases[] = {
      {"", ""},
      {"Press line 3", "Press line 3"},
      {"a \"b\" \\c", "a \\\"b\\\" \\\\c"},
      {"tab\there\r\nnext\x01\x1F\x7F",
       "tab\\u0009here\\u000d\\u000anext"
       "\\u0001\\u001f\\u007f"},
      {"S\xFC"
       "d",
       "S\xC3\xBC"
       "d"},  // Windows-1252 u-umlaut
      {"S\xC3\xBC"
       "d",
       "S\xC3\xBC"
       "d"},                               // UTF-8 stays
      {"\x80", "\xE2\x82\xAC"},            // the euro sign of 1252
      {"\x81\xC2\x85", "\\u0081\\u0085"},  // C1 controls, both forms
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // no surrogate
      {std::string("a\0b", 3), "a\\u0000b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonText(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(ValidUtf8(JsonText(c.bytes)));
  }
}

TEST(JsonNumberTest, TakesWhatJsonCallsANumber) {
  for (const char* good :
       {"0", "-0", "8", "-12.5", "50.0", "1e+20", "1E-07", "123000", "0.001"}) {
    EXPECT_TRUE(JsonNumber(good)) << good;
  }
  for (const char* bad : {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "NaN",
                          "inf", "-inf", "0x10", "1 ", "12,5"}) {
    EXPECT_FALSE(JsonNumber(bad)) << bad;
  }
}

class JsonDocumentTest : public ::testing::Test {
 protected:
  StringOutput out_;
  ResultDocument document_{out_, {.output_flavour = OutputFlavour::kJson}};
};

TEST_F(JsonDocumentTest, NothingIsWrittenBeforeTheEnd) {
  document_.state.document.profile = "Plc1.Prf";
  WriteDocumentStart(document_);
  WriteChannel(document_, "Size of Dump", "17", "Bytes");
  WriteErrorEntry(document_, "Read failed");
  EXPECT_EQ(out_.str(), "");
  WriteDocumentEnd(document_);
  EXPECT_NE(out_.str(), "");
}

// Texts from the controller or the profile in every place a text goes.
TEST_F(JsonDocumentTest, TextsThatAreNoUtf8StayValidJson) {
  const std::string odd = "Tank \xFC \"1\"\r\n\\ \x01\x7F\xC0\xAF";
  document_.state.document.profile = odd;
  document_.state.document.request = odd;
  WriteDocumentStart(document_);
  WriteStatusChannel(document_, {.name = odd,
                                 .value = 4,
                                 .unit = odd,
                                 .meaning = odd,
                                 .lookup = "velkaro.s7.operatingmode",
                                 .state = ChannelState::kError});
  ValueChannel value{.name = odd,
                     .value = -12.5,
                     .value_text = "-12.5",
                     .unit = odd,
                     .fraction = true};
  value.limits.warning_below = 0.5;
  value.limits.error_above = 1e20;
  RateByLimits(value);
  WriteValueChannel(document_, value);
  WriteErrorEntry(document_, odd);
  NoteHealthIdentity(document_, {{"module_type", odd}, {"serial", odd}}, {odd});
  NoteValueTexts(document_, {{odd, odd}});
  WriteClosingText(document_, odd);
  WriteDocumentEnd(document_);
  const std::string& json = out_.str();
  EXPECT_TRUE(ValidUtf8(json));
  EXPECT_NE(json.find("\"state\": \"critical\""), std::string::npos);
  EXPECT_NE(json.find("\"value\": -12.5"), std::string::npos);
  EXPECT_NE(json.find("\"limits\": {\"warning_below\": 0.5, \"error_above\": "
                      "1e+20}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"Tank \xC3\xBC \\\"1\\\"\\u000d\\u000a\\\\ "
                      "\\u0001\\u007f\xC3\x80\xC2\xAF\""),
            std::string::npos)
      << json;
  EXPECT_EQ(JsonSchemaComplaint({json}), "");
}

// A channel rated worse names itself as what set the state, until an error
// entry makes the state worse still; a switch names its lookup and meaning.
TEST_F(JsonDocumentTest, StateSetByTheWorstRatingFirstSeen) {
  ValueChannel level{.name = "Tank level", .value = 5, .value_text = "5"};
  level.limits.warning_below = 10;
  RateByLimits(level);
  WriteValueChannel(document_, level);
  WriteValueChannel(
      document_,
      {.name = "Pump", .value = 1, .value_text = "1", .switch_value = true});
  ValueChannel second = level;
  second.name = "Tank 2";
  WriteValueChannel(document_, second);
  WriteClosingText(document_, "(SPS) Tank: Values *");
  WriteDocumentEnd(document_);
  const std::string warning = out_.str();
  EXPECT_NE(warning.find("\"state\": \"warning\",\n  \"state_code\": 1,\n"
                         "  \"state_set_by\": {\"source\": \"channel\", "
                         "\"text\": \"Tank level\"},"),
            std::string::npos)
      << warning;
  EXPECT_NE(
      warning.find("\"meaning\": \"on\", \"lookup\": \"velkaro.s7.onoff\""),
      std::string::npos)
      << warning;

  StringOutput out;
  ResultDocument critical{out, {.output_flavour = OutputFlavour::kJson}};
  WriteValueChannel(critical, level);
  WriteErrorEntry(critical, "Value 2 - DB1.DBW0 Pump: refused");
  WriteDocumentEnd(critical);
  EXPECT_NE(out.str().find("\"state_set_by\": {\"source\": \"error\", "
                           "\"text\": \"Value 2 - DB1.DBW0 Pump: refused\"}"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(JsonSchemaComplaint({warning, out.str()}), "");
}

// A field named twice would be a member twice, which JSON readers take
// differently: the first text stays, the document stays valid.
TEST_F(JsonDocumentTest, IdentityFieldNamedTwiceIsWrittenOnce) {
  NoteHealthIdentity(
      document_, {{"serial", "S 1"}, {"firmware", "V3.2.6"}, {"serial", "S 2"}},
      {});
  WriteClosingText(document_, "Health");
  WriteDocumentEnd(document_);
  EXPECT_NE(out_.str().find("\"identity\": {\"serial\": \"S 1\", "
                            "\"firmware\": \"V3.2.6\"},"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(JsonSchemaComplaint({out_.str()}), "");
}

// The ends that write a document by themselves: each a whole document.
TEST(JsonDocumentEndsTest, EveryEndWritesOneWholeDocument) {
  struct Case {
    const char* label;
    void (*end)(ResultDocument&);
    const char* state;
    const char* errors;
    bool reported;  // WriteEscapedError's answer
  } const cases[] = {
      {"fatal error",
       [](ResultDocument& d) {
         WriteFatalError(d, "Error 1007: Profile Parameters invalid...\r\n");
       },
       "critical", "[\"Error 1007: Profile Parameters invalid...\"]", false},
      {"fatal error end",
       [](ResultDocument& d) {
         const FixedClock clock;
         TraceLog trace{clock};
         WriteDocumentStart(d);
         WriteChannel(d, "Size of Dump", "17", "Bytes");
         WriteFatalErrorEnd(d, trace, "Error 1008: SPS Date/Time failed...");
       },
       "critical", "[\"Error 1008: SPS Date/Time failed...\"]", false},
      {"trace file failed", [](ResultDocument& d) { WriteTraceFileFailed(d); },
       "unknown", "[\"Trace-File failed...\"]", false},
      {"escaped error",
       [](ResultDocument& d) {
         EXPECT_TRUE(WriteEscapedError(
             d,
             "conversion error: SPS-Rack...: 'x' has 'x' where a digit "
             "belongs"));
       },
       "unknown",
       "[\"conversion error: SPS-Rack...: 'x' has 'x' where a digit "
       "belongs\"]",
       true},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringOutput out;
    ResultDocument document{out, {.output_flavour = OutputFlavour::kJson}};
    c.end(document);
    const std::string& json = out.str();
    EXPECT_TRUE(json.starts_with("{\n") && json.ends_with("\n}\n")) << json;
    EXPECT_EQ(json.find("\n}\n"), json.size() - 3) << "one document only";
    EXPECT_NE(json.find("\"state\": \"" + std::string(c.state) + "\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"errors\": " + std::string(c.errors) + ","),
              std::string::npos)
        << json;
    documents.push_back(json);
  }
  EXPECT_EQ(JsonSchemaComplaint(documents), "");
}

// The check itself refuses what a faulty writer could give.
TEST(JsonSchemaCheckTest, RefusesInvalidDocumentsTakesAValidOne) {
  if (!JsonSchemaCheckAvailable()) {
    GTEST_SKIP() << "this build has no schema checker; the Linux build checks";
  }
  StringOutput out;
  ResultDocument document{out, {.output_flavour = OutputFlavour::kJson}};
  WriteClosingText(document, "done");
  WriteDocumentEnd(document);
  const std::string good = out.str();
  EXPECT_EQ(JsonSchemaComplaint({good}), "");
  const auto replaced = [&good](const std::string& from,
                                const std::string& to) {
    std::string bad = good;
    bad.replace(bad.find(from), from.size(), to);
    return bad;
  };
  const std::vector<std::string> bad = {
      replaced("\"state\": \"ok\"", "\"state\": \"fine\""),
      replaced("\"state_code\": 0", "\"state_code\": 2"),
      replaced("\"done\"", "\"d\xFCne\""),
      replaced("\"errors\": []", "\"errors\": [], \"errors\": []"),
      replaced("\"channels\": []",
               "\"channels\": [{\"name\": \"x\", \"key\": \"x\", \"value\": "
               "NaN, \"unit\": null, \"fraction\": false, \"state\": \"ok\", "
               "\"state_code\": 0, \"meaning\": null, \"lookup\": null, "
               "\"limits\": {}}]"),
      good + good,
  };
  for (const std::string& document_text : bad) {
    EXPECT_NE(JsonSchemaComplaint({document_text}), "") << document_text;
  }
}

}  // namespace
}  // namespace velkaro
