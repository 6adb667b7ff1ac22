// Whole runs in the json flavour: every way a run ends gives one complete
// JSON document, valid under its schema, and exit code 0.
#include <functional>
#include <string>
#include <vector>

#include "report/json_document.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "run/usage.h"
#include "support/json_schema_check.h"

namespace velkaro {
namespace {

// `path` as a JSON string holds it: a Windows path's backslashes doubled.
std::string InJson(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The member `name` of a document as its line writes it, without the
// indent and the comma; empty when the document has no such line.
std::string Member(const std::string& document, const std::string& name) {
  const std::string start = "\n  \"" + name + "\": ";
  const std::size_t at = document.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  std::string line = document.substr(from, document.find('\n', from) - from);
  if (line.ends_with(',')) line.pop_back();
  return line;
}

const std::string kJsonRead =
    "{\n"
    "  \"program\": \"velkaro-json\",\n"
    "  \"version\": \"" +
    std::string(ProgramVersion()) +
    "\",\n"
    "  \"profile\": \"Plc1.Prf\",\n"
    "  \"request\": \"Id=x00.x11,Idx=1\",\n"
    "  \"state\": \"ok\",\n"
    "  \"state_code\": 0,\n"
    "  \"state_set_by\": null,\n"
    "  \"channels\": [\n"
    "    {\"name\": \"No within Directory\", \"key\": \"No_within_Directory\", "
    "\"value\": 5, \"unit\": null, \"fraction\": false, \"state\": \"ok\", "
    "\"state_code\": 0, \"meaning\": null, \"lookup\": null, \"limits\": {}},\n"
    "    {\"name\": \"Length of Header\", \"key\": \"Length_of_Header\", "
    "\"value\": 28, \"unit\": \"Bytes\", \"fraction\": false, \"state\": "
    "\"ok\", \"state_code\": 0, \"meaning\": null, \"lookup\": null, "
    "\"limits\": {}},\n"
    "    {\"name\": \"Size of Dump\", \"key\": \"Size_of_Dump\", \"value\": "
    "17, "
    "\"unit\": \"Bytes\", \"fraction\": false, \"state\": \"ok\", "
    "\"state_code\": 0, \"meaning\": null, \"lookup\": null, \"limits\": {}}\n"
    "  ],\n"
    "  \"errors\": [],\n"
    "  \"closing_text\": \"(SPS) Press line 3: SZL-Record Idx=1 / Module "
    "identification\",\n"
    "  \"texts\": [],\n"
    "  \"identity\": null,\n"
    "  \"not_offered\": []\n"
    "}\n";

TEST_F(RunTest, JsonFlavourWritesTheWholeDocumentOfARead) {
  WriteProfile("Plc1.Prf", kS7Profile);

  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1", "#c"}, OutputFlavour::kJson),
            0);

  EXPECT_EQ(run_->out.str(), kJsonRead);
  EXPECT_EQ(run_->sleeper.pauses, std::vector<int>{});
  EXPECT_EQ(JsonSchemaComplaint({run_->out.str()}), "");
}

// Every orderly end: one document, state and errors as the plugin rates
// them, exit code 0, no closing pause; all of them valid under the schema.
TEST_F(RunTest, JsonFlavourWritesOneValidDocumentAtEveryEnd) {
  struct Case {
    const char* label;
    std::function<void(fake::Script&, Lines& profile, bool& trace_creatable)>
        setup;
    Lines arguments;
    std::string state;  // the members "state", "state_set_by", "errors"
    std::string set_by;
    std::string errors;
    std::string closing_text;
  };
  const auto none = [](fake::Script&, Lines&, bool&) {};
  const auto refused = [](fake::Script& script, Lines&, bool&) {
    script.connect_to_results = {0x000A0000};
    script.connected_flags = {0};
    script.error_text = "TCP : Connection refused";
  };
  // A run that cannot start says why in its document.
  const std::string missing =
      "Error 1006: Profile " + InJson(InBase("Missing.Prf")) +
      " missing... - there is no such file in the working directory, see "
      "velkaro-json --check Missing.Prf";
  const std::string no_slot =
      "Error 1007: Profile Parameters invalid... - SPS-Slot...: is missing, "
      "see velkaro-json --check Plc1.Prf";
  const Case cases[] = {
      {"read",
       none,
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "\"ok\"",
       "null",
       "[]",
       "\"(SPS) Press line 3: SZL-Record Idx=1 / Module identification\""},
      {"profile missing",
       none,
       {"Missing.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"" + missing + "\"}",
       "[\"" + missing + "\"]",
       "null"},
      {"profile without slot",
       [](fake::Script&, Lines& profile, bool&) { profile[3] = "Slot: 2"; },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"" + no_slot + "\"}",
       "[\"" + no_slot + "\"]",
       "null"},
      {"connection refused",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"Unit Connection: SPS TCP : "
       "Connection refused\"}",
       "[\"Unit Connection: SPS TCP : Connection refused\"]",
       "null"},
      {"clock fault",
       [](fake::Script& script, Lines&, bool&) {
         script.date_time_throws = true;
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"Error 1008: SPS Date/Time "
       "failed...\"}",
       "[\"Error 1008: SPS Date/Time failed...\"]",
       "null"},
      {"SZL not available",
       [](fake::Script& script, Lines&, bool&) {
         script.szl_answers = {fake::SzlAnswer{0x00D00000, kSzlBytes, -1}};
       },
       {"Plc1.Prf", "Id=x00.x11,Idx=1"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"Read SZL - Id=17, Idx=1: SPS CPU "
       ": Item not available\"}",
       "[\"Read SZL - Id=17, Idx=1: SPS CPU : Item not available\"]",
       "null"},
      {"scan cut short by the time limit",
       [](fake::Script& script, Lines& profile, bool&) {
         script.call_ms["Cli_ReadSZL"] = 3000;
         profile.push_back("SPS-Limit..: 10");
       },
       {"Plc1.Prf", "Id=x00.x11,Scn=20"},
       "\"critical\"",
       "{\"source\": \"error\", \"text\": \"Time limit of 10 s reached\"}",
       "[\"Time limit of 10 s reached\"]",
       "null"},
      {"scan",
       none,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "\"ok\"",
       "null",
       "[]",
       "\"(SPS) Press line 3: SZL-Record Scn=2 / Module identification\""},
      {"scan that could not connect",
       refused,
       {"Plc1.Prf", "Id=x00.x11,Scn=2"},
       "\"unknown\"",
       "{\"source\": \"no_result\", \"text\": \"no result\"}",
       "[]",
       "null"},
      {"trace file not created",
       [](fake::Script&, Lines&, bool& trace_creatable) {
         trace_creatable = false;
       },
       {"Profiler.Prf", "Id=x00.x11,Idx=1"},
       "\"unknown\"",
       "{\"source\": \"error\", \"text\": \"Trace-File failed...\"}",
       "[\"Trace-File failed...\"]",
       "null"},
  };
  const fake::Script good_run = fake::CurrentScript();
  std::vector<std::string> documents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = good_run;
    Lines profile = kS7Profile;
    bool trace_creatable = true;
    c.setup(script, profile, trace_creatable);
    NewRun(script).trace_creatable = trace_creatable;
    WriteProfile(c.arguments[0] == "Missing.Prf" ? "Plc1.Prf" : c.arguments[0],
                 profile);

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kJson), 0);

    const std::string document = run_->out.str();
    EXPECT_TRUE(document.starts_with("{\n") && document.ends_with("\n}\n"))
        << document;
    EXPECT_EQ(Member(document, "profile"), "\"" + c.arguments[0] + "\"");
    EXPECT_EQ(Member(document, "state"), c.state);
    EXPECT_EQ(Member(document, "state_set_by"), c.set_by);
    EXPECT_EQ(Member(document, "errors"), c.errors);
    EXPECT_EQ(Member(document, "closing_text"), c.closing_text);
    // No closing pause: an external check waits for the whole run.
    for (const int pause : run_->sleeper.pauses) {
      EXPECT_NE(pause, kClosingPauseMs);
    }
    documents.push_back(document);
  }
  EXPECT_EQ(JsonSchemaComplaint(documents), "");
}

// What the other flavours say on standard error (why a run cannot start, a
// usage error) the json flavour says in its document, with exit code 0; only
// a document standard output cannot take ends with 1.
TEST_F(RunTest, JsonFlavourSaysInItsDocumentWhatOthersSayOnStandardError) {
  struct Case {
    const char* label;
    Lines arguments;
    std::string state;
    std::string error_start;
  };
  const Case cases[] = {
      {"no arguments",
       {},
       "\"critical\"",
       "[\"Error 1006: Profile " + InJson(InBase("")) +
           " missing... - no profile named (usage: velkaro-json PROFILE "},
      {"--check without a profile",
       {"--check"},
       "\"unknown\"",
       "[\"usage error: --check takes the name of a profile: velkaro-json "
       "--check PROFILE [REQUEST]\"]"},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewRun();

    EXPECT_EQ(Run(c.arguments, OutputFlavour::kJson), 0);

    const std::string document = run_->out.str();
    EXPECT_EQ(run_->err.str(), "");
    EXPECT_EQ(Member(document, "state"), c.state) << document;
    EXPECT_TRUE(Member(document, "errors").starts_with(c.error_start))
        << document;
    documents.push_back(document);
  }
  EXPECT_EQ(JsonSchemaComplaint(documents), "");
  EXPECT_EQ(EscapedErrorExitCode(OutputFlavour::kJson), 0);
  EXPECT_EQ(UnwrittenExitCode(OutputFlavour::kJson), 1);
}

}  // namespace
}  // namespace velkaro
