// Whole values runs: a request word "Val=LIST" reads the process values the
// profile's value lines describe, in one connection, and writes each as a
// channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "plc/fake_snap7.h"
#include "run/run_sequence.h"
#include "run/run_test.h"
#include "run/values_run.h"
#include "support/lines.h"

namespace velkaro {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kAreaInputs = 0x81;
constexpr int kAreaDataBlock = 0x84;
constexpr int kAreaTimers = 0x1D;

// Press line 3 with six values in data block 10, the inputs and a timer,
// and one in a data block the controller does not have.
Lines ValuesProfile() {
  Lines lines = kS7Profile;
  lines.insert(
      lines.end(),
      {"* V1: DB10.DBD0 REAL Tank temperature; unit=C; decimals=1; "
       "warning=..80; error=..90",
       "* V2: DB10.DBD4 DINT Parts made", "* V3: DB10.DBX8.0 BOOL Pump running",
       "* V4: DB10.DBB10 STRING[20] Recipe",
       "* V5: IW64 INT Tank level; unit=%; scale=0.0036169; "
       "decimals=1; warning=10..; error=5..",
       "* V6: T5 TIMER Rinse time", "* V9: DB99.DBW0 INT Missing",
       "* Values of the dosing unit follow"});
  return lines;
}

// Data block 10: REAL 21.5, DINT 1234, bit 8.0 set, STRING[20] "Batch 42".
std::vector<std::uint8_t> DataBlock10() {
  std::vector<std::uint8_t> bytes = {0x41, 0xAC, 0x00, 0x00, 0x00, 0x00,
                                     0x04, 0xD2, 0x01, 0x00, 20,   8};
  for (const char c : std::string("Batch 42")) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  bytes.resize(32, 0);
  return bytes;
}

class ValuesRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    fake::Script script = fake::CurrentScript();
    script.memory[{kAreaDataBlock, 10}] = DataBlock10();
    std::vector<std::uint8_t> inputs(66, 0);
    inputs[64] = 0x36;  // IW64 = 13824, half of 27648
    script.memory[{kAreaInputs, 0}] = inputs;
    std::vector<std::uint8_t> timers(12, 0);
    timers[10] = 0x21;  // T5: time base 1 s, 123
    timers[11] = 0x23;
    script.memory[{kAreaTimers, 0}] = timers;
    NewRun(script);
    WriteProfile("Profiler.Prf", ValuesProfile());
  }

  // The items of every multi-variable read: area, word length, data block,
  // start and amount of each.
  static std::vector<std::vector<std::int64_t>> MultiReads() {
    std::vector<std::vector<std::int64_t>> reads;
    for (const fake::Call& call : fake::Calls()) {
      if (call.name == "Cli_ReadMultiVars") reads.push_back(call.numbers);
    }
    return reads;
  }
};

const char kPrtgChannels[] =
    "\r\n<Result><Channel>Tank temperature</Channel>\r\n"
    "<Value>21.5</Value>\r\n"
    "<Unit>Custom</Unit>\r\n<CustomUnit>C</CustomUnit>\r\n"
    "<Float>1</Float>\r\n<DecimalMode>All</DecimalMode>\r\n"
    "<LimitMode>1</LimitMode>\r\n"
    "<LimitMaxError>90</LimitMaxError>\r\n"
    "<LimitMaxWarning>80</LimitMaxWarning></Result>\r\n"
    "\r\n<Result><Channel>Parts made</Channel>\r\n"
    "<Value>1234</Value></Result>\r\n"
    "\r\n<Result><Channel>Pump running</Channel>\r\n"
    "<Value>1</Value>\r\n"
    "<ValueLookup>velkaro.s7.onoff</ValueLookup></Result>\r\n"
    "\r\n<Result><Channel>Tank level</Channel>\r\n"
    "<Value>50.0</Value>\r\n"
    "<Unit>Custom</Unit>\r\n<CustomUnit>%</CustomUnit>\r\n"
    "<Float>1</Float>\r\n<DecimalMode>All</DecimalMode>\r\n"
    "<LimitMode>1</LimitMode>\r\n"
    "<LimitMinWarning>10</LimitMinWarning>\r\n"
    "<LimitMinError>5</LimitMinError></Result>\r\n"
    "\r\n<Result><Channel>Rinse time</Channel>\r\n"
    "<Value>123000</Value>\r\n"
    "<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit></Result>\r\n";

// Six values of four areas in one request, after the clock; each a channel
// in every flavour, the string in the closing text. A range takes the
// numbers it spans that the profile defines: 1-8 reads the same six.
TEST_F(ValuesRunTest, ValuesOfEveryAreaInOneRequestInEveryFlavour) {
  for (const std::string list : {"1-6", "1-8"}) {
    SCOPED_TRACE(list);
    const std::string closing =
        "(SPS) Press line 3: Values " + list + " / Recipe: Batch 42";
    struct Case {
      OutputFlavour flavour;
      std::string document;
    } const cases[] = {
        {OutputFlavour::kPrtg, "\r\n<Prtg>\r\n" + std::string(kPrtgChannels) +
                                   "\r\n<Text>" + closing +
                                   "</Text>\r\n\r\n</Prtg>\r\n\r\n"},
        {OutputFlavour::kStatistic,
         "Message.Tank_temperature: Tank temperature (C)\r\n"
         "Statistic.Tank_temperature: 21.5\r\n\r\n"
         "Message.Parts_made: Parts made (#)\r\n"
         "Statistic.Parts_made: 1234\r\n\r\n"
         "Message.Pump_running: Pump running (#): on\r\n"
         "Statistic.Pump_running: 1\r\n\r\n"
         "Message.Tank_level: Tank level (%)\r\n"
         "Statistic.Tank_level: 50.0\r\n\r\n"
         "Message.Rinse_time: Rinse time (ms)\r\n"
         "Statistic.Rinse_time: 123000\r\n\r\n"
         "# " +
             closing + "\r\n\r\n"},
        {OutputFlavour::kContext,
         "ConText.Tank_temperature 21.5, <Tank temperature (C)>\r\n"
         "ConText.Parts_made 1234, <Parts made (#)>\r\n"
         "ConText.Pump_running 1, <Pump running (#): on>\r\n"
         "ConText.Tank_level 50.0, <Tank level (%)>\r\n"
         "ConText.Rinse_time 123000, <Rinse time (ms)>\r\n"
         "# " +
             closing + "\r\n\r\n"},
        {OutputFlavour::kPlugin,
         "S7 OK - " + closing +
             " | 'Tank temperature'=21.5;~:80;~:90 'Parts made'=1234 "
             "'Pump running'=1 'Tank level'=50.0%;10:;5: 'Rinse "
             "time'=123000ms\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.flavour));
      NewRun();
      WriteProfile("Plc1.Prf", ValuesProfile());
      EXPECT_EQ(Run({"Plc1.Prf", "Val=" + list}, c.flavour), 0);
      EXPECT_EQ(run_->out.str(), c.document);
      EXPECT_THAT(
          MultiReads(),
          ElementsAre(std::vector<std::int64_t>{
              6,  kAreaDataBlock, 0x02, 10, 0,  4, kAreaDataBlock, 0x02, 10, 4,
              4,  kAreaDataBlock, 0x01, 10, 64, 1, kAreaDataBlock, 0x02, 10, 10,
              22, kAreaInputs,    0x02, 0,  64, 2, kAreaTimers,    0x1D, 0,  5,
              1}));
      const Lines calls = fake::CallNames();
      EXPECT_THAT(calls, Not(Contains("Cli_ReadSZL")));
      EXPECT_THAT(calls, Contains("Cli_GetPlcDateTime"));
    }
  }
}

// A value the controller refuses and one that is no number are named in
// one error entry; every other value still arrives.
TEST_F(ValuesRunTest, RefusedAndNonNumberValuesAreNamedWhileOthersArrive) {
  fake::Script script = fake::CurrentScript();
  NewRun(script);
  WriteProfile("Plc1.Prf", ValuesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=1,9"}, OutputFlavour::kPlugin), 2);
  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - Read Value 9 - DB99.DBW0 Missing: SPS CPU : Item "
            "not available (the usual cause: DB99 is missing, shorter than "
            "the address or has optimized block access) | 'Tank "
            "temperature'=21.5;~:80;~:90\n");

  script.memory[{kAreaDataBlock, 10}][0] = 0x7F;  // REAL NaN: 7F AC 00 00
  // The largest LREAL, which ten times is beyond every double.
  std::vector<std::uint8_t>& block = script.memory[{kAreaDataBlock, 10}];
  const std::uint8_t largest[] = {0x7F, 0xEF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(largest), std::end(largest), block.begin() + 24);
  NewRun(script);
  Lines profile = ValuesProfile();
  profile.push_back("* V8: DB10.DBB24 LREAL Huge; scale=10");
  WriteProfile("Plc1.Prf", profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Val=1-2,8-9"}), 0);
  EXPECT_EQ(run_->out.str(),
            "\r\n<Prtg>\r\n"
            "\r\n<Result><Channel>Parts made</Channel>\r\n"
            "<Value>1234</Value></Result>\r\n"
            "<Error>1</Error>\r\n"
            "<Text>Value 1 - DB10.DBD0 Tank temperature: the controller holds "
            "NaN, which is no number / Value 8 - DB10.DBB24 Huge: scaled, it "
            "is inf, which is no number / Read Value 9 - DB99.DBW0 Missing: "
            "SPS CPU : Item not available (the usual cause: DB99 is missing, "
            "shorter than the address or has optimized block "
            "access)</Text>\r\n\r\n"
            "\r\n</Prtg>\r\n\r\n");
}

// A controller that refuses every read of its memory (an S7-1200/1500 with
// PUT/GET access off) is named once for the request, not per value.
TEST_F(ValuesRunTest, RequestRefusedAsAWholeIsNamedOnce) {
  fake::Script script = fake::CurrentScript();
  script.multi_read_results = {0x01400000};  // function not available
  script.error_text = "CPU : Function not available";
  NewRun(script);
  WriteProfile("Plc1.Prf", ValuesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=1-3"}, OutputFlavour::kPlugin), 2);
  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - Read Values 1-3: SPS CPU : Function not "
            "available (the usual cause: PUT/GET access is off, as on an "
            "S7-1200 or S7-1500 whose protection settings do not permit "
            "PUT/GET communication from remote partners)\n");
}

// A refusal that users of S7 controllers meet again and again names its
// usual cause after the library's text, in the document and the trace; a
// refusal without one, or of an area that is no data block, stays as the
// library says it.
TEST_F(ValuesRunTest, RefusalsNameTheirUsualCause) {
  const std::string db_cause =
      " is missing, shorter than the address or has optimized block access)";
  struct Case {
    const char* label;
    std::string line;  // the value line V7
    int item_result;   // DB10 refused with this code, or 0
    std::string library_text;
    std::string entry;  // the error entry
  } const cases[] = {
      {"data block missing", "* V7: DB20.DBD0 REAL Tank", 0,
       "CPU : Item not available",
       "Read Value 7 - DB20.DBD0 Tank: SPS CPU : Item not available (the "
       "usual cause: DB20" +
           db_cause},
      {"data block shorter than the address", "* V7: DB10.DBW100 INT Beyond", 0,
       "CPU : Address out of range",
       "Read Value 7 - DB10.DBW100 Beyond: SPS CPU : Address out of range "
       "(the usual cause: DB10" +
           db_cause},
      {"bit of a data block refused", "* V7: db10.dbx0.1 BOOL Flag", 0x00900000,
       "CPU : Address out of range",
       "Read Value 7 - db10.dbx0.1 Flag: SPS CPU : Address out of range (the "
       "usual cause: DB10" +
           db_cause},
      {"inputs shorter than the address", "* V7: IW100 INT Beyond", 0,
       "CPU : Address out of range",
       "Read Value 7 - IW100 Beyond: SPS CPU : Address out of range"},
      {"another refusal", "* V7: DB10.DBW2 INT Word", 0x00A00000,
       "CPU : Invalid Transport size",
       "Read Value 7 - DB10.DBW2 Word: SPS CPU : Invalid Transport size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::Script script = fake::CurrentScript();
    if (c.item_result != 0) {
      script.item_results[{kAreaDataBlock, 10}] = c.item_result;
    }
    script.error_text = c.library_text;
    NewRun(script);
    Lines profile = kS7Profile;
    profile.push_back(c.line);
    WriteProfile("Profiler.Prf", profile);

    EXPECT_EQ(Run({"Profiler.Prf", "Val=7"}, OutputFlavour::kPlugin), 2);

    EXPECT_EQ(run_->out.str(), "S7 CRITICAL - " + c.entry + "\n");
    EXPECT_THAT(TraceLines(), Contains("14:05:09 SPS " + c.entry));
  }
}

// A profiler run traces the request, each value's bytes and its channel.
TEST_F(ValuesRunTest, ProfilerRunTracesEveryValue) {
  EXPECT_EQ(Run({"Profiler.Prf", "Val=1,4"}), 0);
  const Lines trace = TraceLines();
  EXPECT_THAT(trace,
              Contains("14:05:09 SZL Params: Val=1,4, 2 values, PDU 240"));
  EXPECT_THAT(trace, Contains(HasSubstr("Value 1 - DB10.DBD0 REAL Tank "
                                        "temperature: 21.5")));
  EXPECT_THAT(trace, Contains(HasSubstr("DMP 41 AC 00 00")));
  EXPECT_THAT(
      trace,
      Contains("14:05:09 SPS Value 1 - DB10.DBD0 Tank temperature = 21.5 C"));
  EXPECT_THAT(trace, Contains(HasSubstr("Value 4 - DB10.DBB10 STRING[20] "
                                        "Recipe: \"Batch 42\"")));
  EXPECT_EQ(trace.back(), "14:05:09 SPS Ending Connection...");
}

// Value lines that do not convert, and numbers the profile does not define,
// end a values run before anything is written or connected; any other run
// takes value lines for comments.
TEST_F(ValuesRunTest, ValueMistakesEndTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string line;
    std::string word;
    std::string message;  // part of the escaping error's message
  } const cases[] = {
      {"* V7: DB10.DBX0.3 REAL Wrong", "Val=1", "REAL"},
      {"* V7: DB0.DBW0 INT Zero", "Val=*", "data block 0"},
      {"* V7: MW2 INT Fine", "Val=8",
       "Val=8: value 8 is not defined in Plc1.Prf"},
      // A number named alone must be there, also beside a range that
      // spans it; a range must span one value at least.
      {"* V7: MW2 INT Fine", "Val=1-9,8",
       "Val=1-9,8: value 8 is not defined in Plc1.Prf"},
      {"* V7: MW2 INT Fine", "Val=1,10-20",
       "Val=1,10-20: the range 10-20 spans no value defined in Plc1.Prf"},
      {"* V7: MW2 INT Fine", "Val=8-8",
       "Val=8-8: the range 8-8 spans no value defined in Plc1.Prf"},
      {"* V7: MW2 INT Fine", "Val=1-x", "Val=1-x: 'x' is no value number"},
      // Another name that gives an earlier one's key, whichever of the
      // values the list selects.
      {"* V7: MW2 INT Tank_level", "Val=7",
       "Plc1.Prf line 19: value line V7: the name 'Tank_level' is written "
       "Statistic.Tank_level in a velkaro-statistic document, as V5's 'Tank "
       "level' (line 15) is"},
      {"* V7: MW2 INT Tank temperature unit=C; warning=..30", "Val=7",
       "value line V7: the name 'Tank temperature unit=C' holds the option "
       "unit=: a ';' belongs before it"},
      {"* V7: IW2 INT Level; scale=1,5", "Val=7",
       "value line V7: scale=1,5: a comma in the factor: write a decimal "
       "point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + c.word);
    NewRun();
    Lines profile = ValuesProfile();
    profile.push_back(c.line);
    WriteProfile("Plc1.Prf", profile);
    try {
      Run({"Plc1.Prf", c.word}, OutputFlavour::kPlugin);
      ADD_FAILURE() << "no conversion error";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
      // A mistake of the profile names it; the list is the command line's.
      if (!c.word.ends_with("x")) {
        EXPECT_THAT(error.what(), HasSubstr("Plc1.Prf"));
      }
    }
    EXPECT_EQ(run_->out.str(), "");
    EXPECT_THAT(fake::CallNames(), Not(Contains("Cli_ConnectTo")));
  }
  // The same broken line in a single read changes nothing.
  NewRun();
  Lines profile = kS7Profile;
  profile.push_back("* V7: DB10.DBX0.3 REAL Wrong");
  WriteProfile("Plc1.Prf", profile);
  EXPECT_EQ(Run({"Plc1.Prf", "Id=x00.x11,Idx=1"}), 0);
  EXPECT_EQ(run_->out.str(), kPrtgSuccess);
}

// Data block 20 of an S7-1200/1500: one value of each of its types, a REAL
// array and a BOOL array, and a LINT beyond 2^53 (as velkaro-sim holds them).
std::vector<std::uint8_t> DataBlock20() {
  return {
      0xFF, 0xFF, 0xFE, 0xE0, 0x8E, 0x04, 0xFB, 0x35,  // LINT -1234567890123
      0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ULINT 2^53
      0x00, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF,  // LWORD
      0x00, 0x00, 0x00, 0x15, 0x12, 0x38, 0x69, 0x00,  // LTIME 90.5 s
      0x31, 0x0B,                                      // DATE 2024-05-17
      0x02, 0x38, 0x16, 0x2B,                          // TOD 10:20:30.123
      0x07, 0xE8, 5,    17,   6,    10,   20,   30,    // DTL
      0x07, 0x5B, 0xCD, 0x15,                          //   .123456789
      0x20, 0xAC,                                      // WCHAR U+20AC
      0x00, 0x0A, 0x00, 0x05, 0x00, 'G',  0x00, 'r',   // WSTRING[10]
      0x00, 0xFC, 0x00, 0xDF, 0x00, 'e',  0x00, 0x00,  //   "Grüße"
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x41, 0xA4, 0x00, 0x00, 0x41, 0xA8, 0x00, 0x00,  // REAL[4] 20.5, 21.0
      0x41, 0xAC, 0x00, 0x00, 0x41, 0xB0, 0x00, 0x00,  //   21.5, 22.0
      0x05, 0x02,                                      // BOOL[10]
      0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // LINT beyond 2^53
  };
}

Lines NewerTypesProfile() {
  Lines lines = kS7Profile;
  lines.insert(
      lines.end(),
      {"* V10: DB20.DBB0 LINT Count", "* V11: DB20.DBB8 ULINT Largest",
       "* V12: DB20.DBB16 LWORD Pattern", "* V13: DB20.DBB24 LTIME Cycle",
       "* V14: DB20.DBW32 DATE Day", "* V15: DB20.DBD34 TOD Shift start",
       "* V16: DB20.DBB38 DTL Stamp", "* V17: DB20.DBW50 WCHAR Sign",
       "* V18: DB20.DBB52 WSTRING[10] Greeting",
       "* V19: DB20.DBD76 REAL[4] Zone; unit=C; warning=..21.2",
       "* V20: DB20.DBX92.0 BOOL[10] Valve",
       "* V21: DB20.DBB94 LINT Overflow"});
  return lines;
}

// The types of the S7-1200/1500 and arrays in one request: the numbers as
// channels (an array's values each), the texts in the closing text, each
// array one item of all its bytes (a BOOL array the two bytes of its bits).
TEST_F(ValuesRunTest, NewerTypesAndArraysInOneRequest) {
  fake::Script script = fake::CurrentScript();
  script.memory[{kAreaDataBlock, 20}] = DataBlock20();
  const std::string texts =
      " / Day: 2024-05-17 / Shift start: 10:20:30.123 / Stamp: 2024-05-17 "
      "10:20:30.123456789 / Sign: \xE2\x82\xAC / Greeting: Gr\xC3\xBC\xC3\x9F"
      "e";
  NewRun(script);
  WriteProfile("Plc1.Prf", NewerTypesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=10-20"}, OutputFlavour::kPlugin), 1);
  EXPECT_EQ(run_->out.str(),
            "S7 WARNING - Zone 3: 21.5 C, Zone 4: 22 C, (SPS) Press line 3: "
            "Values 10-20" +
                texts +
                " | 'Count'=-1234567890123 'Largest'=9007199254740992 "
                "'Pattern'=3735928559 'Cycle'=90500000000 "
                "'Zone 1'=20.5;~:21.2 'Zone 2'=21;~:21.2 'Zone 3'=21.5;~:21.2 "
                "'Zone 4'=22;~:21.2 'Valve 1'=1 'Valve 2'=0 'Valve 3'=1 "
                "'Valve 4'=0 'Valve 5'=0 'Valve 6'=0 'Valve 7'=0 'Valve 8'=0 "
                "'Valve 9'=0 'Valve 10'=1\n");
  const std::vector<std::int64_t> items = {
      11, kAreaDataBlock, 0x02, 20, 0,  8,  kAreaDataBlock, 0x02, 20, 8,
      8,  kAreaDataBlock, 0x02, 20, 16, 8,  kAreaDataBlock, 0x02, 20, 24,
      8,  kAreaDataBlock, 0x02, 20, 32, 2,  kAreaDataBlock, 0x02, 20, 34,
      4,  kAreaDataBlock, 0x02, 20, 38, 12, kAreaDataBlock, 0x02, 20, 50,
      2,  kAreaDataBlock, 0x02, 20, 52, 24, kAreaDataBlock, 0x02, 20, 76,
      16, kAreaDataBlock, 0x02, 20, 92, 2};
  EXPECT_THAT(MultiReads(), ElementsAre(items));

  // The prtg flavour: LTIME in ns, the texts as character references.
  NewRun(script);
  WriteProfile("Plc1.Prf", NewerTypesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=13,17-19"}), 0);
  const std::string zone =
      "<Unit>Custom</Unit>\r\n<CustomUnit>C</CustomUnit>\r\n"
      "<Float>1</Float>\r\n<DecimalMode>Auto</DecimalMode>\r\n"
      "<LimitMode>1</LimitMode>\r\n"
      "<LimitMaxWarning>21.2</LimitMaxWarning></Result>\r\n";
  EXPECT_EQ(
      run_->out.str(),
      "\r\n<Prtg>\r\n"
      "\r\n<Result><Channel>Cycle</Channel>\r\n"
      "<Value>90500000000</Value>\r\n"
      "<Unit>Custom</Unit>\r\n<CustomUnit>ns</CustomUnit></Result>\r\n"
      "\r\n<Result><Channel>Zone 1</Channel>\r\n<Value>20.5</Value>\r\n" +
          zone +
          "\r\n<Result><Channel>Zone 2</Channel>\r\n<Value>21</Value>\r\n" +
          zone +
          "\r\n<Result><Channel>Zone 3</Channel>\r\n<Value>21.5</Value>"
          "\r\n" +
          zone +
          "\r\n<Result><Channel>Zone 4</Channel>\r\n<Value>22</Value>\r\n" +
          zone +
          "\r\n<Text>(SPS) Press line 3: Values 13,17-19 / Sign: &#x20AC; "
          "/ Greeting: Gr&#xFC;&#xDF;e</Text>\r\n\r\n</Prtg>\r\n\r\n");
}

// A 64-bit integer beyond 2^53 and an array's value that is no number are
// named, the value by its array's line and its own name; the others arrive.
TEST_F(ValuesRunTest, WideIntegerBeyondExactIsAProblemNotARoundedChannel) {
  fake::Script script = fake::CurrentScript();
  std::vector<std::uint8_t> block = DataBlock20();
  block[80] = 0x7F;  // Zone 2: 7F A8 00 00, NaN
  script.memory[{kAreaDataBlock, 20}] = block;
  NewRun(script);
  WriteProfile("Plc1.Prf", NewerTypesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=10,19,21"}, OutputFlavour::kPlugin), 2);
  EXPECT_EQ(run_->out.str(),
            "S7 CRITICAL - Zone 3: 21.5 C, Zone 4: 22 C, Value 19 - DB20.DBD76 "
            "Zone 2: the controller holds NaN, which is no number / Value 21 - "
            "DB20.DBB94 Overflow: LINT 9223372036854775807 is beyond 2^53 "
            "(9007199254740992), the largest integer that a channel holds "
            "exactly | 'Count'=-1234567890123 'Zone 1'=20.5;~:21.2 "
            "'Zone 3'=21.5;~:21.2 'Zone 4'=22;~:21.2\n");
}

// An array of more channels than the run's document takes ends the run as
// a conversion error before anything is written: ten in a statistic
// document, fifty in a prtg one; the line flavours without a limit read it.
TEST_F(ValuesRunTest, ArrayBeyondTheDocumentsChannelsIsAConversionError) {
  struct Case {
    OutputFlavour flavour;
    std::string line;
    std::string message;  // empty: the run reads it
  } const cases[] = {
      {OutputFlavour::kStatistic, "* V7: DB10.DBX0.0 BOOL[11] Valve",
       "Plc1.Prf line 11: value line V7: BOOL[11] gives 11 channels; a "
       "velkaro-statistic document holds at most 10"},
      {OutputFlavour::kStatistic, "* V7: DB10.DBX0.0 BOOL[10] Valve", ""},
      {OutputFlavour::kPrtg, "* V7: DB10.DBX0.0 BOOL[51] Valve",
       "Plc1.Prf line 11: value line V7: BOOL[51] gives 51 channels; a "
       "velkaro document holds at most 50"},
      {OutputFlavour::kPrtg, "* V7: DB10.DBX0.0 BOOL[50] Valve", ""},
      {OutputFlavour::kPlugin, "* V7: DB10.DBX0.0 BOOL[200] Valve", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fake::Script script = fake::CurrentScript();
    script.memory[{kAreaDataBlock, 10}] = std::vector<std::uint8_t>(32, 0);
    NewRun(script);
    Lines profile = kS7Profile;
    profile.push_back(c.line);
    WriteProfile("Plc1.Prf", profile);
    std::string message;
    try {
      Run({"Plc1.Prf", "Val=7"}, c.flavour);
    } catch (const std::invalid_argument& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(run_->out.str().empty(), !c.message.empty());
  }
}

// Names that differ but give one key in a flavour's document: each flavour's
// rule finds its own (prtg reads both spellings of a character as one, the
// line flavours blanks and slashes as '_', the plugin '=' as '_', '|' as
// '/' and a tab as a blank); names that every document tells apart pass.
TEST(ValueChannelKeyRulesTest, EachFlavourFindsTheNamesItWritesAlike) {
  struct Case {
    const char* first;
    const char* second;
    const char* collision;  // "<document>: <key>", or "" for none
  } const cases[] = {
      {"Tank level", "Tank_level", "velkaro-statistic: Statistic.Tank_level"},
      {"Tank/level", "Tank(level", "velkaro-statistic: Statistic.Tank_level"},
      {"a=b", "a_b", "velkaro-plugin: 'a_b'"},
      {"a|b", "a/b", "velkaro-plugin: 'a/b'"},
      {"a\tb", "a b", "velkaro-plugin: 'a b'"},
      {"Temp \xFC", "Temp \xC3\xBC", "velkaro: <Channel>Temp &#xFC;</Channel>"},
      {"Tank level", "Tank Level", ""},
      {"a=b", "a-b", ""},
      {"it's", "its", ""},
  };
  const std::vector<ChannelKeyRule> rules = ValueChannelKeyRules();
  ASSERT_EQ(rules.size(), FlavourRows().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    std::string collision;
    for (const ChannelKeyRule& rule : rules) {
      if (rule.key(c.first) != rule.key(c.second)) continue;
      collision = rule.document.substr(2, rule.document.find(' ', 2) - 2) +
                  ": " + rule.key(c.first);
      break;
    }
    EXPECT_EQ(collision, c.collision);
  }
}

// A request that fails for another reason than a refusal ends the run as a
// failed single read does: its error entry, no channel.
TEST_F(ValuesRunTest, FailedRequestEndsTheRun) {
  fake::Script script = fake::CurrentScript();
  script.multi_read_results = {0x00800000};  // an answer it could not read
  NewRun(script);
  WriteProfile("Plc1.Prf", ValuesProfile());
  EXPECT_EQ(Run({"Plc1.Prf", "Val=*"}, OutputFlavour::kPlugin), 2);
  EXPECT_THAT(run_->out.str(), HasSubstr("S7 CRITICAL - Read Value"));
  EXPECT_THAT(run_->out.str(), HasSubstr("CPU : Item not available"));
  EXPECT_THAT(run_->out.str(), Not(HasSubstr("|")));
}

}  // namespace
}  // namespace velkaro
