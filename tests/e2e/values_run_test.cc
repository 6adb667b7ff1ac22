// Values runs: the real velkaro and its aliases read process values of a
// real velkaro-sim with multi-variable reads, as the value lines of a
// profile describe them.
//
// The simulator's data block 10 moves one step at the first read of every
// connection: temperature (DBD0), parts made (DBD4) and pump (DBX8.0) are
// masked before documents are compared, and checked on their own. A case
// starts a simulator of its own, so its runs see steps 1, 2, ... in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_case.h"
#include "e2e/e2e_support.h"
#include "e2e/raw_peer.h"

namespace velkaro_e2e {
namespace {

constexpr const char* kMoves = "<moves>";

// Where a moving value of data block 10 stands in each flavour: the value
// follows the marker directly.
constexpr const char* kMovingValueMarkers[] = {
    "<Channel>Tank temperature</Channel>\r\n<Value>",
    "<Channel>Parts made</Channel>\r\n<Value>",
    "<Channel>Pump running</Channel>\r\n<Value>",
    "Statistic.Tank_temperature: ",
    "Statistic.Parts_made: ",
    "Statistic.Pump_running: ",
    "Message.Pump_running: Pump running (#): ",
    "ConText.Tank_temperature ",
    "ConText.Parts_made ",
    "ConText.Pump_running ",
    "<Pump running (#): ",
    "'Tank temperature'=",
    "'Parts made'=",
    "'Pump running'=",
};

// `text` with the moving values replaced by kMoves; each one replaced, in
// the order of the markers, goes to `values`.
std::string MaskMovingValues(std::string text,
                             std::vector<std::string>* values = nullptr) {
  for (const std::string_view marker : kMovingValueMarkers) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      const std::size_t begin = at + marker.size();
      const std::size_t end = text.find_first_not_of(
          "-.0123456789abcdefghijklmnopqrstuvwxyz", begin);
      const std::string value = text.substr(begin, end - begin);
      if (values != nullptr) values->push_back(value);
      text.replace(begin, value.size(), kMoves);
    }
  }
  return text;
}

// What the XML parser says about `document`, read from `name` in
// `scratch`: empty when it is well-formed XML, else its exit status and
// messages.
std::string XmlParserComplaint(const std::string& document,
                               const ScratchDirectory& scratch,
                               const std::string& name) {
  scratch.WriteFile(name, document);
  const std::string command =
      "'" VELKARO_XMLLINT "' --noout '" + scratch.Path(name) + "' 2>&1";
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
}

class ValuesRun : public E2eCase {
 protected:
  ChildResult RunValues(const std::string& program, const std::string& profile,
                        const std::string& list = "Val=*") {
    const std::string path =
        program == "velkaro" ? VelkaroPath() : AliasPath(program);
    return Run(path, {profile, list});
  }
};

// A shipped sample profile read whole with Val=*, and what each flavour
// makes of it: the context document and the plugin line with the moving
// values masked, and <Result> blocks of the prtg document that show the
// unit, places, limits and lookup.
struct SampleCase {
  const char* name;
  const char* profile;
  const char* address;
  std::string context;
  std::string plugin;
  std::vector<std::string> prtg_results;
  std::vector<std::string> sim_arguments = {};  // the simulator's options
};

void PrintTo(const SampleCase& sample, std::ostream* out) {
  *out << sample.name;
}

class SampleProfileRun : public ValuesRun,
                         public ::testing::WithParamInterface<SampleCase> {};

// Every value of the profile arrives in every flavour: a channel per
// number value, in the order of the value numbers, the strings and the
// date in the closing text. The statistic and prtg documents hold each
// channel of the context document with the same value.
TEST_P(SampleProfileRun, EveryValueArrivesInEveryFlavour) {
  const SampleCase& sample = GetParam();
  ASSERT_EQ(StartSim(sample.address, sample.sim_arguments), "");
  dir_.WriteFile(sample.profile, SampleProfile(sample.profile, sample.address));

  const ChildResult context = RunValues("velkaro-context", sample.profile);
  EXPECT_EQ(context.exit_code, 0) << DescribeEnd(context);
  EXPECT_EQ(context.err, "");
  EXPECT_EQ(MaskMovingValues(context.out), sample.context);

  const ChildResult statistic = RunValues("velkaro-statistic", sample.profile);
  EXPECT_EQ(statistic.exit_code, 0) << DescribeEnd(statistic);
  EXPECT_EQ(statistic.err, "");
  const std::string masked_statistic = MaskMovingValues(statistic.out);

  const ChildResult prtg = RunValues("velkaro", sample.profile);
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  EXPECT_EQ(XmlParserComplaint(prtg.out, dir_, "prtg.xml"), "");
  const std::string masked_prtg = MaskMovingValues(prtg.out);
  EXPECT_TRUE(prtg.out.starts_with("\r\n<Prtg>\r\n")) << prtg.out;
  EXPECT_EQ(prtg.out.find("<Error>"), std::string::npos) << prtg.out;
  for (const std::string& result : sample.prtg_results) {
    EXPECT_NE(masked_prtg.find(CrLfLines({"", result})), std::string::npos)
        << "missing:\n"
        << result << "\nin:\n"
        << masked_prtg;
  }

  // "ConText.<key> <value>, <<name> (<unit>)...>" for each channel, then
  // "# <closing text>".
  std::size_t channels = 0;
  for (const std::string& line : Lines(sample.context)) {
    if (line.starts_with("# ")) {
      const std::string closing = line.substr(2);
      EXPECT_NE(masked_statistic.find("\r\n# " + closing + "\r\n"),
                std::string::npos)
          << masked_statistic;
      EXPECT_NE(masked_prtg.find("<Text>" + closing + "</Text>"),
                std::string::npos)
          << masked_prtg;
      continue;
    }
    if (line.empty()) continue;
    ++channels;
    const std::size_t blank = line.find(' ');
    const std::size_t comma = line.find(", <");
    ASSERT_TRUE(blank != std::string::npos && comma != std::string::npos)
        << line;
    const std::string key = line.substr(8, blank - 8);
    const std::string value = line.substr(blank + 1, comma - blank - 1);
    const std::string description =
        line.substr(comma + 3, line.size() - comma - 4);
    const std::string name = description.substr(0, description.find(" ("));
    EXPECT_NE(
        masked_statistic.find("Message." + key + ": " + description +
                              "\r\nStatistic." + key + ": " + value + "\r\n"),
        std::string::npos)
        << line << "\nin:\n"
        << masked_statistic;
    EXPECT_NE(masked_prtg.find("<Result><Channel>" + name +
                               "</Channel>\r\n<Value>" + value + "</Value>"),
              std::string::npos)
        << line << "\nin:\n"
        << masked_prtg;
  }
  EXPECT_EQ(CountOf(prtg.out, "<Result>"), channels);
  EXPECT_EQ(CountOf(statistic.out, "Statistic."), channels);

  const ChildResult plugin = RunValues("velkaro-plugin", sample.profile);
  EXPECT_EQ(plugin.exit_code, 0) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(MaskMovingValues(plugin.out), sample.plugin);
  EXPECT_FALSE(dir_.Exists("Profiler.Trc"));
}

const std::string kTankLevelResult =
    "<Result><Channel>Tank level</Channel>\r\n<Value>50.0</Value>\r\n"
    "<Unit>Custom</Unit>\r\n<CustomUnit>%</CustomUnit>\r\n<Float>1</Float>"
    "\r\n<DecimalMode>All</DecimalMode>\r\n<LimitMode>1</LimitMode>\r\n"
    "<LimitMinWarning>10</LimitMinWarning>\r\n"
    "<LimitMinError>5</LimitMinError></Result>";
const std::string kTemperatureResult =
    "<Result><Channel>Tank temperature</Channel>\r\n<Value><moves></Value>"
    "\r\n<Unit>Custom</Unit>\r\n<CustomUnit>C</CustomUnit>\r\n"
    "<Float>1</Float>\r\n<DecimalMode>All</DecimalMode>\r\n"
    "<LimitMode>1</LimitMode>\r\n<LimitMaxError>35</LimitMaxError>\r\n"
    "<LimitMaxWarning>30</LimitMaxWarning></Result>";
const std::string kPumpResult =
    "<Result><Channel>Pump running</Channel>\r\n<Value><moves></Value>\r\n"
    "<ValueLookup>velkaro.s7.onoff</ValueLookup></Result>";

INSTANTIATE_TEST_SUITE_P(
    ShippedProfiles, SampleProfileRun,
    ::testing::Values(
        SampleCase{
            "S7_300",
            "S7-300.Prf",
            "127.0.0.240",
            CrLfLines({
                "ConText.Tank_level 50.0, <Tank level (%)>",
                "ConText.Rinse_time 123000, <Rinse time (ms)>",
                "ConText.Batches 42, <Batches (#)>",
                "ConText.Pi 3.141592653589793, <Pi (#)>",
                "ConText.Offset -1234, <Offset (#)>",
                "ConText.Status_word 4660, <Status word (#)>",
                "ConText.Tank_temperature <moves>, <Tank temperature (C)>",
                "ConText.Parts_made <moves>, <Parts made (#)>",
                "ConText.Pump_running <moves>, <Pump running (#): <moves>>",
                "# (SPS) S7-300 sample CPU: Values * / Recipe: Batch 42 / Last "
                "batch: 2024-05-17 10:20:30.123",
                "",
            }),
            "S7 OK - (SPS) S7-300 sample CPU: Values * / Recipe: Batch 42 / "
            "Last batch: 2024-05-17 10:20:30.123 | 'Tank level'=50.0%;10:;5: "
            "'Rinse time'=123000ms 'Batches'=42 'Pi'=3.141592653589793 "
            "'Offset'=-1234 'Status word'=4660 'Tank "
            "temperature'=<moves>;~:30;~:35 'Parts made'=<moves> 'Pump "
            "running'=<moves>\n",
            {kTankLevelResult, kTemperatureResult, kPumpResult,
             "<Result><Channel>Rinse time</Channel>\r\n<Value>123000</Value>"
             "\r\n<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit></Result>",
             "<Result><Channel>Pi</Channel>\r\n"
             "<Value>3.141592653589793</Value>\r\n<Float>1</Float>\r\n"
             "<DecimalMode>Auto</DecimalMode></Result>"}},
        SampleCase{
            "S7_1500",
            "S7-1500.Prf",
            "127.0.0.241",
            CrLfLines({
                "ConText.Tank_temperature <moves>, <Tank temperature (C)>",
                "ConText.Parts_made <moves>, <Parts made (#)>",
                "ConText.Pump_running <moves>, <Pump running (#): <moves>>",
                "ConText.Cycle_time 90000, <Cycle time (ms)>",
                "ConText.Energy 4000000000, <Energy (Wh)>",
                "ConText.Speed 60000, <Speed (rpm)>",
                "ConText.Tank_level 50.0, <Tank level (%)>",
                "# (SPS) S7-1500 sample CPU: Values * / Recipe: Batch 42",
                "",
            }),
            "S7 OK - (SPS) S7-1500 sample CPU: Values * / Recipe: Batch 42 | "
            "'Tank temperature'=<moves>;~:30;~:35 'Parts made'=<moves> "
            "'Pump running'=<moves> 'Cycle time'=90000ms 'Energy'=4000000000 "
            "'Speed'=60000;~:62000;~:65000 'Tank level'=50.0%;10:;5:\n",
            {kTankLevelResult, kTemperatureResult, kPumpResult,
             "<Result><Channel>Speed</Channel>\r\n<Value>60000</Value>\r\n"
             "<Unit>Custom</Unit>\r\n<CustomUnit>rpm</CustomUnit>\r\n"
             "<LimitMode>1</LimitMode>\r\n<LimitMaxError>65000</LimitMaxError>"
             "\r\n<LimitMaxWarning>62000</LimitMaxWarning></Result>"}},
        // LOGO! 8 names, connected by TSAPs: inputs I1 and I3, output Q2,
        // flags M1 and M8 are on in the simulator's V memory.
        SampleCase{
            "LOGO8",
            "LOGO8.Prf",
            "127.0.0.242",
            CrLfLines({
                "ConText.Door_closed 1, <Door closed (#): on>",
                "ConText.Level_switch 0, <Level switch (#): off>",
                "ConText.Pump 1, <Pump (#): on>",
                "ConText.Maintenance_due 0, <Maintenance due (#): off>",
                "ConText.Pressure_raw 512, <Pressure raw (#)>",
                "ConText.Flow 100.0, <Flow (l/min)>",
                "ConText.Valve_setpoint 250, <Valve setpoint (#)>",
                "ConText.Counter_value 300, <Counter value (#)>",
                "ConText.Recipe_number 4660, <Recipe number (#)>",
                "# (SPS) LOGO! 8 sample module: Values *",
                "",
            }),
            "S7 OK - (SPS) LOGO! 8 sample module: Values * | 'Door closed'=1 "
            "'Level switch'=0 'Pump'=1 'Maintenance due'=0;~:0 "
            "'Pressure raw'=512 'Flow'=100.0;20: 'Valve setpoint'=250 "
            "'Counter value'=300 'Recipe number'=4660\n",
            {"<Result><Channel>Maintenance due</Channel>\r\n<Value>0</Value>"
             "\r\n<ValueLookup>velkaro.s7.onoff</ValueLookup>\r\n"
             "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>"
             "</Result>",
             "<Result><Channel>Flow</Channel>\r\n<Value>100.0</Value>\r\n"
             "<Unit>Custom</Unit>\r\n<CustomUnit>l/min</CustomUnit>\r\n"
             "<Float>1</Float>\r\n<DecimalMode>All</DecimalMode>\r\n"
             "<LimitMode>1</LimitMode>\r\n<LimitMinWarning>20</LimitMinWarning>"
             "</Result>"}},
        // V memory as data block 1, I and M as on an S7, over the S7 basic
        // connection at rack 0, slot 1 that the simulator as an S7-200
        // SMART alone accepts.
        SampleCase{
            "S7_200_SMART",
            "S7-200SMART.Prf",
            "127.0.5.50",
            CrLfLines({
                "ConText.Mode 42, <Mode (#)>",
                "ConText.Recipe_number 4660, <Recipe number (#)>",
                "ConText.Status_bits 704647732, <Status bits (#)>",
                "ConText.Pump 0, <Pump (#): off>",
                "ConText.Counter_value 4660, <Counter value (#)>",
                "ConText.Inputs 129, <Inputs (#)>",
                "# (SPS) S7-200 SMART sample CPU: Values *",
                "",
            }),
            "S7 OK - (SPS) S7-200 SMART sample CPU: Values * | 'Mode'=42 "
            "'Recipe number'=4660 'Status bits'=704647732 'Pump'=0;~:0 "
            "'Counter value'=4660 'Inputs'=129\n",
            {"<Result><Channel>Pump</Channel>\r\n<Value>0</Value>"
             "\r\n<ValueLookup>velkaro.s7.onoff</ValueLookup>\r\n"
             "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>"
             "</Result>"},
            {"--family", "S7-200 SMART"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The names of each LOGO! model read from the simulator as that model, by
// TSAPs: a LOGO! 8's network I/O, and a LOGO! 0BA7's blocks, where I1 is off
// while a LOGO! 8's I1 is on: a run that took the other mapping shows.
TEST_F(ValuesRun, EachLogoModelReadsItsOwnBlocks) {
  struct ModelCase {
    const char* address;
    const char* family;
    const char* model_line;  // none: the default, 0BA8
    std::vector<std::string> value_lines;
    std::vector<std::string> context;
  };
  const ModelCase cases[] = {
      {"127.0.5.51",
       "LOGO! 8",
       nullptr,
       {"* V1: NI1 BOOL Remote start", "* V2: NI3 BOOL Remote stop",
        "* V3: NAI1 INT Remote level", "* V4: NQ3 BOOL Remote lamp",
        "* V5: NAQ1 WORD Remote setpoint", "* V6: I3 BOOL Door"},
       {"ConText.Remote_start 1, <Remote start (#): on>",
        "ConText.Remote_stop 0, <Remote stop (#): off>",
        "ConText.Remote_level 700, <Remote level (#)>",
        "ConText.Remote_lamp 1, <Remote lamp (#): on>",
        "ConText.Remote_setpoint 42, <Remote setpoint (#)>",
        "ConText.Door 1, <Door (#): on>"}},
      {"127.0.5.52",
       "LOGO! 0BA7",
       "SPS-Model..: 0BA7",
       {"* V1: I2 BOOL Door", "* V2: I1 BOOL Window", "* V3: AI1 INT Level",
        "* V4: Q1 BOOL Pump", "* V5: AQ1 WORD Valve", "* V6: M5 BOOL Flag",
        "* V7: M27 BOOL Last flag", "* V8: AM1 INT Counter"},
       {"ConText.Door 1, <Door (#): on>", "ConText.Window 0, <Window (#): off>",
        "ConText.Level 321, <Level (#)>", "ConText.Pump 1, <Pump (#): on>",
        "ConText.Valve 123, <Valve (#)>", "ConText.Flag 1, <Flag (#): on>",
        "ConText.Last_flag 1, <Last flag (#): on>",
        "ConText.Counter 77, <Counter (#)>"}},
  };
  for (const ModelCase& model : cases) {
    SCOPED_TRACE(model.family);
    std::string profile = "IP-Addr....: " + std::string(model.address) +
                          "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 0\r\n"
                          "SPS-Type...: LOGO!\r\nSPS-Local..: 01.00\r\n"
                          "SPS-Remote.: 02.00\r\nDescription: Logo\r\n";
    if (model.model_line != nullptr) {
      profile += std::string(model.model_line) + "\r\n";
    }
    for (const std::string& line : model.value_lines) profile += line + "\r\n";
    dir_.WriteFile("Logo.Prf", profile);
    Simulator sim;
    ASSERT_EQ(sim.Start(model.address, {"--family", model.family}), "");

    const ChildResult result = RunValues("velkaro-context", "Logo.Prf");

    std::vector<std::string> expected = model.context;
    expected.push_back("# (SPS) Logo: Values *");
    expected.push_back("");
    EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, CrLfLines(expected));
    EXPECT_EQ(sim.Stop().exit_code, 0);
  }
}

// Two runs one right after the other on the same simulator see the values
// of data block 10 one step apart: the temperature half a degree, the parts
// made one more, the pump the other way round. The on/off text of the pump
// follows its value.
TEST_F(ValuesRun, DataBlockValuesMoveBetweenTwoRuns) {
  const std::string address = "127.0.0.243";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Tank.Prf", SampleProfile("S7-1500.Prf", address));

  std::vector<std::string> first;
  std::vector<std::string> second;
  const ChildResult run1 = RunValues("velkaro-context", "Tank.Prf", "Val=1-3");
  const ChildResult run2 = RunValues("velkaro-context", "Tank.Prf", "Val=1-3");
  EXPECT_EQ(run1.exit_code, 0) << DescribeEnd(run1);
  EXPECT_EQ(run2.exit_code, 0) << DescribeEnd(run2);
  EXPECT_EQ(MaskMovingValues(run1.out, &first),
            MaskMovingValues(run2.out, &second));
  // Temperature, parts made, pump value, pump text.
  ASSERT_EQ(first.size(), 4u) << run1.out;
  ASSERT_EQ(second.size(), 4u) << run2.out;
  EXPECT_DOUBLE_EQ(std::stod(second[0]) - std::stod(first[0]), 0.5)
      << first[0] << " then " << second[0];
  EXPECT_EQ(std::stol(second[1]) - std::stol(first[1]), 1)
      << first[1] << " then " << second[1];
  EXPECT_NE(first[2], second[2]);
  for (const std::vector<std::string>* run : {&first, &second}) {
    EXPECT_GE(std::stod((*run)[0]), 20.0);
    EXPECT_LE(std::stod((*run)[0]), 40.0);
    EXPECT_GT(std::stol((*run)[1]), 1000);
    EXPECT_EQ((*run)[3], (*run)[2] == "1" ? "on" : "off");
  }
}

// Values the simulator refuses: an item of a data block it does not have,
// or beyond the end of one, read together with good ones, and every read of
// memory with PUT/GET access off. The refused values are named in one error
// entry with the usual cause of the refusal, the others still arrive; the
// plugin is CRITICAL.
struct RefusedCase {
  const char* name;
  const char* address;
  std::vector<std::string> sim_arguments;
  std::string extra_line;
  std::string error;
  std::vector<std::string> channels;  // of the prtg document, in order
  std::string plugin;                 // with the moving values masked
};

void PrintTo(const RefusedCase& refused, std::ostream* out) {
  *out << refused.name;
}

class RefusedValuesRun : public ValuesRun,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValuesRun, RefusedValuesAreNamedInOneErrorEntry) {
  const RefusedCase& refused = GetParam();
  ASSERT_EQ(StartSim(refused.address, refused.sim_arguments), "");
  dir_.WriteFile("Plc1.Prf", SampleProfile("S7-300.Prf", refused.address) +
                                 refused.extra_line);

  const ChildResult prtg = RunValues("velkaro", "Plc1.Prf");
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  EXPECT_EQ(XmlParserComplaint(prtg.out, dir_, "prtg.xml"), "");
  EXPECT_EQ(CountOf(prtg.out, "<Error>1</Error>\r\n<Text>" + refused.error +
                                  "</Text>\r\n\r\n\r\n</Prtg>\r\n"),
            1u)
      << prtg.out;
  std::vector<std::string> channels;
  for (std::size_t at = prtg.out.find("<Result><Channel>");
       at != std::string::npos;
       at = prtg.out.find("<Result><Channel>", at + 1)) {
    const std::size_t begin = at + 17;
    channels.push_back(
        prtg.out.substr(begin, prtg.out.find("</Channel>", begin) - begin));
  }
  EXPECT_EQ(channels, refused.channels);
  EXPECT_EQ(CountOf(prtg.out, "<Text>"), 1u) << prtg.out;

  const ChildResult context = RunValues("velkaro-context", "Plc1.Prf");
  EXPECT_EQ(context.exit_code, 0) << DescribeEnd(context);
  EXPECT_TRUE(context.out.ends_with("# Error: " + refused.error + "\r\n\r\n"))
      << context.out;
  EXPECT_EQ(CountOf(context.out, "ConText."), refused.channels.size());

  const ChildResult plugin = RunValues("velkaro-plugin", "Plc1.Prf");
  EXPECT_EQ(plugin.exit_code, 2) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(MaskMovingValues(plugin.out), refused.plugin);
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, RefusedValuesRun,
    ::testing::Values(
        RefusedCase{
            "DataBlockMissing",
            "127.0.0.244",
            {},
            "* V20: DB99.DBW0 INT Missing\r\n",
            "Read Value 20 - DB99.DBW0 Missing: SPS CPU : Item not "
            "available (the usual cause: DB99 is missing, shorter than the "
            "address or has optimized block access)",
            {"Tank level", "Rinse time", "Batches", "Pi", "Offset",
             "Status word", "Tank temperature", "Parts made", "Pump running"},
            "S7 CRITICAL - Read Value 20 - DB99.DBW0 Missing: SPS CPU "
            ": Item not available (the usual cause: DB99 is missing, shorter "
            "than the address or has optimized block access) | 'Tank "
            "level'=50.0%;10:;5: "
            "'Rinse time'=123000ms 'Batches'=42 "
            "'Pi'=3.141592653589793 'Offset'=-1234 'Status "
            "word'=4660 'Tank temperature'=<moves>;~:30;~:35 'Parts "
            "made'=<moves> 'Pump running'=<moves>\n"},
        RefusedCase{
            "DataBlockShorterThanTheAddress",
            "127.0.2.1",
            {},
            "* V20: DB10.DBW100 INT Beyond\r\n",
            "Read Value 20 - DB10.DBW100 Beyond: SPS CPU : Address out of "
            "range (the usual cause: DB10 is missing, shorter than the "
            "address or has optimized block access)",
            {"Tank level", "Rinse time", "Batches", "Pi", "Offset",
             "Status word", "Tank temperature", "Parts made", "Pump running"},
            "S7 CRITICAL - Read Value 20 - DB10.DBW100 Beyond: SPS CPU : "
            "Address out of range (the usual cause: DB10 is missing, shorter "
            "than the address or has optimized block access) | 'Tank "
            "level'=50.0%;10:;5: "
            "'Rinse time'=123000ms 'Batches'=42 "
            "'Pi'=3.141592653589793 'Offset'=-1234 'Status "
            "word'=4660 'Tank temperature'=<moves>;~:30;~:35 'Parts "
            "made'=<moves> 'Pump running'=<moves>\n"},
        RefusedCase{"NoPutGet",
                    "127.0.0.245",
                    {"--no-put-get"},
                    "",
                    "Read Values 1-8,10-12: SPS CPU : Function not available "
                    "(the usual cause: PUT/GET access is off, as on an "
                    "S7-1200 or S7-1500 whose protection settings do not "
                    "permit PUT/GET communication from remote partners)",
                    {},
                    "S7 CRITICAL - Read Values 1-8,10-12: SPS CPU : Function "
                    "not available (the usual cause: PUT/GET access is off, "
                    "as on an S7-1200 or S7-1500 whose protection settings do "
                    "not permit PUT/GET communication from remote "
                    "partners)\n"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A value line that does not convert ends a values run before it connects,
// in every flavour, naming the profile, the line and the value; the peer
// counts the connections. A single read with the same profile does not
// look at value lines and reads as before.
TEST_F(ValuesRun, ValueLineMistakeEndsTheRunBeforeItConnects) {
  const std::string address = "127.0.0.246";
  ASSERT_EQ(StartS7Peer(address, {}), "");
  dir_.WriteFile("Plc1.Prf", S7ProfileText(address) +
                                 "* V1: DB10.DBD0 REAL Tank temperature\r\n"
                                 "* V30: DB10.DBX0.3 REAL Wrong\r\n");
  const std::string problem =
      "conversion error: Plc1.Prf line 11: value line V30: REAL does not fit "
      "the bit address DB10.DBX0.3: a bit address takes BOOL";

  for (const char* program :
       {"velkaro", "velkaro-statistic", "velkaro-context"}) {
    SCOPED_TRACE(program);
    const ChildResult result = RunValues(program, "Plc1.Prf", "Val=1");
    EXPECT_EQ(result.exit_code, 1) << DescribeEnd(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "velkaro: " + problem + "\n");
  }
  const ChildResult plugin = RunValues("velkaro-plugin", "Plc1.Prf");
  EXPECT_EQ(plugin.exit_code, 3) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.out, "S7 UNKNOWN - " + problem + "\n");
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(peer_.connections(), 0);
  EXPECT_FALSE(dir_.Exists("Profiler.Trc"));

  const ChildResult single =
      RunValues("velkaro-plugin", "Plc1.Prf", "Id=x00.x11,Idx=1");
  EXPECT_EQ(single.exit_code, 0) << DescribeEnd(single);
  EXPECT_TRUE(single.out.starts_with(
      "S7 OK - (SPS) Press line 3: SZL-Record Idx=1 / Module "
      "identification | "))
      << single.out;
  EXPECT_EQ(peer_.connections(), 1);
}

// A LOGO! model that does not convert ends a values run before it connects,
// as a value line that does not convert does; a single read passes over it.
TEST_F(ValuesRun, LogoModelMistakeEndsAValuesRunBeforeItConnects) {
  const std::string address = "127.0.5.60";
  ASSERT_EQ(StartS7Peer(address, {}), "");
  dir_.WriteFile("Logo.Prf", "IP-Addr....: " + address +
                                 "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 0\r\n"
                                 "SPS-Type...: LOGO!\r\nSPS-Local..: 01.00\r\n"
                                 "SPS-Remote.: 02.00\r\nDescription: Logo\r\n"
                                 "SPS-Model..: 0BA6\r\n"
                                 "* V1: I1 BOOL Door\r\n");

  const ChildResult values = RunValues("velkaro", "Logo.Prf");
  EXPECT_EQ(values.exit_code, 1) << DescribeEnd(values);
  EXPECT_EQ(values.out, "");
  EXPECT_EQ(values.err,
            "velkaro: conversion error: SPS-Model..: in Logo.Prf: '0BA6' is no "
            "LOGO! model: 0BA8 (a LOGO! 8, the default) or 0BA7\n");
  EXPECT_EQ(peer_.connections(), 0);

  const ChildResult single =
      RunValues("velkaro-plugin", "Logo.Prf", "Id=x00.x11,Idx=1");
  EXPECT_EQ(single.exit_code, 0) << DescribeEnd(single);
  EXPECT_EQ(peer_.connections(), 1);
}

// A profiler run traces the request of the values, then each value with
// its address, type and decoded value, the hex dump of its bytes, and the
// channel it gives; a string gives no channel.
TEST_F(ValuesRun, ProfilerRunTracesEachValueWithItsBytes) {
  const std::string address = "127.0.0.247";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf",
                 S7ProfileText(address, "Plc1.Prf") +
                     "* V1: IW64 INT Tank level; unit=%; scale=0.0036169; "
                     "decimals=1\r\n"
                     "* V2: DB10.DBB10 STRING[20] Recipe\r\n"
                     "* V3: DB10.DBX8.0 BOOL Pump running\r\n"
                     "* V4: C3 COUNTER Batches\r\n"
                     "* V5: T5 TIMER Rinse time\r\n");

  const ChildResult result =
      RunValues("velkaro-plugin", "Profiler.Prf", "Val=1-5");

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  // The first connection of the simulator: step 1, the pump runs.
  EXPECT_EQ(result.out,
            "S7 OK - (SPS) Press line 3: Values 1-5 / Recipe: Batch 42 | "
            "'Tank level'=50.0% 'Pump running'=1 'Batches'=42 "
            "'Rinse time'=123000ms\n");
  std::vector<std::string> lines = Lines(Trace());
  ASSERT_GE(lines.size(), 10u);
  bool clock_of_the_run = false;
  for (std::time_t t = run_started_; t <= run_ended_; ++t) {
    clock_of_the_run |=
        lines[9] == "hh:mm:ss PDU Date/Time: " + ClockLineTime(t);
  }
  EXPECT_TRUE(clock_of_the_run) << lines[9];
  lines[9] = "hh:mm:ss <clock>";
  EXPECT_EQ(CrLfLines(lines),
            MaskedTrace({
                kVersionTraceLine,
                "ZDV Params: Plc1.Prf Val=1-5",
                "ZDV IP=" + address + ",SPS=S7-300",
                "SPS Starting Connection...",
                "SPS Connection-Type: PG",
                "SPS Unit Connection: OK",
                "SPS Connected: " + address + " Rack=0, Slot=2",
                "PDU Requested = 480",
                "PDU Negotiated = 480",
                "<clock>",
                "SZL Params: Val=1-5, 5 values, PDU 480",
                "SPS Read Values 1-5: OK",
                "SPS Value 1 - IW64 INT Tank level: 13824",
                "DMP 36 00 .. .. .. .. .. .. .. .. .. .. .. ..   6.",
                "SPS Value 1 - IW64 Tank level = 50.0 %",
                "SPS Value 2 - DB10.DBB10 STRING[20] Recipe: \"Batch 42\"",
                "DMP 14 08 42 61 74 63 68 20 34 32 00 00 00 00 00 00   "
                "..Batch 42......",
                "DMP 00 00 00 00 00 00 .. .. .. .. .. .. .. ..   ......",
                "SPS Value 3 - DB10.DBX8.0 BOOL Pump running: 1",
                "DMP 01 .. .. .. .. .. .. .. .. .. .. .. .. ..   .",
                "SPS Value 3 - DB10.DBX8.0 Pump running = 1",
                "SPS Value 4 - C3 COUNTER Batches: 42",
                "DMP 00 42 .. .. .. .. .. .. .. .. .. .. .. ..   .B",
                "SPS Value 4 - C3 Batches = 42",
                "SPS Value 5 - T5 TIMER Rinse time: 123000",
                "DMP 21 23 .. .. .. .. .. .. .. .. .. .. .. ..   ..",
                "SPS Value 5 - T5 Rinse time = 123000 ms",
                "SPS Ending Connection...",
            }));
}

// The value lines of the simulator's data block 20: one value of each type
// of the S7-1200/1500, a REAL array, a BOOL array, and a LINT beyond 2^53.
const char kNewerTypesLines[] =
    "* V10: DB20.DBB0 LINT Count\r\n"
    "* V11: DB20.DBB8 ULINT Largest\r\n"
    "* V12: DB20.DBB16 LWORD Pattern\r\n"
    "* V13: DB20.DBB24 LTIME Cycle\r\n"
    "* V14: DB20.DBW32 DATE Day\r\n"
    "* V15: DB20.DBD34 TOD Shift start\r\n"
    "* V16: DB20.DBB38 DTL Stamp\r\n"
    "* V17: DB20.DBW50 WCHAR Sign\r\n"
    "* V18: DB20.DBB52 WSTRING[10] Greeting\r\n"
    "* V19: DB20.DBD76 REAL[4] Zone; unit=C; warning=..21.2\r\n"
    "* V20: DB20.DBX92.0 BOOL[10] Valve\r\n"
    "* V21: DB20.DBB94 LINT Overflow\r\n";

// Each type of the S7-1200/1500 and two arrays arrive from the simulator in
// one request: the numbers as channels, an array's values each as a
// channel of its own, the dates and texts in the closing text (UTF-8 in the
// plugin line, character references in the prtg document); a LINT beyond
// 2^53 is named as a value problem, not rounded.
TEST_F(ValuesRun, NewerTypesAndArraysArriveInEveryFlavour) {
  const std::string address = "127.0.4.1";
  ASSERT_EQ(StartSim(address), "");
  dir_.WriteFile("Profiler.Prf",
                 S7ProfileText(address, "Plc1.Prf") + kNewerTypesLines);
  const std::string texts =
      " / Day: 2024-05-17 / Shift start: 10:20:30.123 / Stamp: 2024-05-17 "
      "10:20:30.123456789 / Sign: \xE2\x82\xAC / Greeting: Gr\xC3\xBC\xC3\x9F"
      "e";

  const ChildResult plugin =
      RunValues("velkaro-plugin", "Profiler.Prf", "Val=10-20");
  EXPECT_EQ(plugin.exit_code, 1) << DescribeEnd(plugin);
  EXPECT_EQ(plugin.err, "");
  EXPECT_EQ(plugin.out,
            "S7 WARNING - Zone 3: 21.5 C, Zone 4: 22 C, (SPS) Press line 3: "
            "Values 10-20" +
                texts +
                " | 'Count'=-1234567890123 'Largest'=9007199254740992 "
                "'Pattern'=3735928559 'Cycle'=90500000000 "
                "'Zone 1'=20.5;~:21.2 'Zone 2'=21;~:21.2 'Zone 3'=21.5;~:21.2 "
                "'Zone 4'=22;~:21.2 'Valve 1'=1 'Valve 2'=0 'Valve 3'=1 "
                "'Valve 4'=0 'Valve 5'=0 'Valve 6'=0 'Valve 7'=0 'Valve 8'=0 "
                "'Valve 9'=0 'Valve 10'=1\n");
  std::vector<std::string> trace = Lines(Trace());
  for (const std::string line :
       {"hh:mm:ss SZL Params: Val=10-20, 11 values, PDU 480",
        "hh:mm:ss SPS Read Values 10-20: OK",
        "hh:mm:ss SPS Value 13 - DB20.DBB24 LTIME Cycle: 90500000000",
        "hh:mm:ss SPS Value 13 - DB20.DBB24 Cycle = 90500000000 ns",
        "hh:mm:ss SPS Value 19 - DB20.DBD76 REAL Zone 3: 21.5",
        "hh:mm:ss DMP 41 AC 00 00 .. .. .. .. .. .. .. .. .. ..   A...",
        "hh:mm:ss SPS Value 20 - DB20.DBX92.0 BOOL Valve 10: 1",
        "hh:mm:ss SPS Value 18 - DB20.DBB52 WSTRING[10] Greeting: "
        "\"Gr\xC3\xBC\xC3\x9F"
        "e\""}) {
    EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end())
        << line << "\nin:\n"
        << Trace();
  }

  const ChildResult prtg = RunValues("velkaro", "Profiler.Prf", "Val=10-21");
  EXPECT_EQ(prtg.exit_code, 0) << DescribeEnd(prtg);
  EXPECT_EQ(prtg.err, "");
  EXPECT_EQ(XmlParserComplaint(prtg.out, dir_, "prtg.xml"), "");
  EXPECT_EQ(CountOf(prtg.out, "<Result>"), 18u) << prtg.out;
  EXPECT_NE(prtg.out.find("<Result><Channel>Cycle</Channel>\r\n"
                          "<Value>90500000000</Value>\r\n<Unit>Custom</Unit>"
                          "\r\n<CustomUnit>ns</CustomUnit></Result>"),
            std::string::npos)
      << prtg.out;
  EXPECT_NE(prtg.out.find("<Result><Channel>Valve 10</Channel>\r\n"
                          "<Value>1</Value>\r\n"
                          "<ValueLookup>velkaro.s7.onoff</ValueLookup>"
                          "</Result>"),
            std::string::npos)
      << prtg.out;
  EXPECT_NE(prtg.out.find("<Error>1</Error>\r\n<Text>Value 21 - DB20.DBB94 "
                          "Overflow: LINT 9223372036854775807 is beyond 2^53 "
                          "(9007199254740992), the largest integer that a "
                          "channel holds exactly</Text>"),
            std::string::npos)
      << prtg.out;

  // The statistic flavour keeps its first ten channels, and takes an array
  // of at most ten.
  const ChildResult statistic =
      RunValues("velkaro-statistic", "Profiler.Prf", "Val=19-20");
  EXPECT_EQ(statistic.exit_code, 0) << DescribeEnd(statistic);
  EXPECT_EQ(CountOf(statistic.out, "Statistic."), 10u) << statistic.out;
  EXPECT_NE(statistic.out.find("Message.Zone_1: Zone 1 (C)\r\n"
                               "Statistic.Zone_1: 20.5\r\n"),
            std::string::npos)
      << statistic.out;
  dir_.WriteFile("Profiler.Prf", S7ProfileText(address, "Plc1.Prf") +
                                     "* V1: DB20.DBD76 REAL[11] Zone\r\n");
  const ChildResult eleven =
      RunValues("velkaro-statistic", "Profiler.Prf", "Val=1");
  EXPECT_EQ(eleven.exit_code, 1) << DescribeEnd(eleven);
  EXPECT_EQ(eleven.out, "");
  EXPECT_EQ(eleven.err,
            "velkaro: conversion error: Profiler.Prf line 11: value line V1: "
            "REAL[11] gives 11 channels; a velkaro-statistic document holds "
            "at most 10\n");
}

// The "SPS Read Values" lines of `trace`: what each request read.
std::vector<std::string> RequestLines(const std::string& trace) {
  std::vector<std::string> requests;
  for (const std::string& line : Lines(trace)) {
    if (line.find("SPS Read Values") != std::string::npos) {
      requests.push_back(line);
    }
  }
  return requests;
}

// 100 double words of V memory at the smallest PDU, 240 bytes: one range
// of 400 bytes, read in 2 requests on one connection (one item each would
// take 6), and all arrive. VD0 holds VB0 16#2A and VW2 16#1234, the rest of
// VD0..VD396 is 0.
TEST_F(ValuesRun, HundredValuesAtPdu240TakeTwoRequests) {
  const std::string address = "127.0.0.248";
  ASSERT_EQ(StartSim(address, {"--pdu", "240"}), "");
  std::string profile = S7ProfileText(address, "Plc1.Prf");
  std::string performance;
  for (int n = 1; n <= 100; ++n) {
    const std::string number = std::to_string(n);
    profile += "* V" + number + ": VD" + std::to_string((n - 1) * 4) +
               " DINT Word " + number + "\r\n";
    performance += " 'Word " + number + "'=" + (n == 1 ? "704647732" : "0");
  }
  dir_.WriteFile("Profiler.Prf", profile);

  const ChildResult result = RunValues("velkaro-plugin", "Profiler.Prf");

  EXPECT_EQ(result.exit_code, 0) << DescribeEnd(result);
  EXPECT_EQ(result.out,
            "S7 OK - (SPS) Press line 3: Values * |" + performance + "\n");
  const std::string trace = Trace();
  EXPECT_NE(trace.find("hh:mm:ss PDU Negotiated = 240\r\n"), std::string::npos)
      << trace;
  EXPECT_EQ(RequestLines(trace), (std::vector<std::string>{
                                     "hh:mm:ss SPS Read Values 1-55: OK",
                                     "hh:mm:ss SPS Read Values 56-100: OK",
                                 }));
  EXPECT_EQ(CountOf(trace, " DINT Word "), 100u);
  EXPECT_EQ(CountOf(trace, "SPS Connected: "), 1u);
}

// 100 double words from VD1200 on, of which the V memory (1,470 bytes)
// holds the first 67: the part of the range past its end is refused, and
// its values are read again one item each, so that 56 to 67 arrive and 68
// to 100 are each named as one item each names them. The document is the
// one the item form makes, in 5 requests where it takes 6.
TEST_F(ValuesRun, RangeRefusedInPartIsReadAgainValueByValue) {
  const std::string address = "127.0.4.100";
  ASSERT_EQ(StartSim(address, {"--pdu", "240"}), "");
  std::string profile = S7ProfileText(address, "Plc1.Prf");
  std::string performance;
  std::string refused;
  std::vector<std::string> refused_lines;
  for (int n = 1; n <= 100; ++n) {
    const std::string number = std::to_string(n);
    const std::string value =
        "VD" + std::to_string(1200 + (n - 1) * 4) + " Word " + number;
    profile += "* V" + number + ": VD" + std::to_string(1200 + (n - 1) * 4) +
               " DINT Word " + number + "\r\n";
    if (n <= 67) {
      performance += " 'Word " + number + "'=0";
    } else {
      refused += (refused.empty() ? "" : " / ") + std::string("Read Value ") +
                 number + " - " + value + ": SPS CPU : Address out of range";
      refused_lines.push_back("hh:mm:ss SPS Read Value " + number + " - " +
                              value + " --> SPS CPU : Address out of range");
    }
  }
  dir_.WriteFile("Profiler.Prf", profile);

  const ChildResult result = RunValues("velkaro-plugin", "Profiler.Prf");

  EXPECT_EQ(result.exit_code, 2) << DescribeEnd(result);
  EXPECT_EQ(result.out, "S7 CRITICAL - " + refused + " |" + performance + "\n");
  const std::string trace = Trace();
  EXPECT_EQ(RequestLines(trace),
            (std::vector<std::string>{
                "hh:mm:ss SPS Read Values 1-55: OK",
                "hh:mm:ss SPS Read Values 56-100: OK",
                "hh:mm:ss SPS Read Values 56-100 as one range (DB1 bytes 1420 "
                "to 1599) --> SPS CPU : Address out of range",
                "hh:mm:ss SPS Read Values 56-74: OK",
                "hh:mm:ss SPS Read Values 75-93: OK",
                "hh:mm:ss SPS Read Values 94-100: OK",
            }));
  std::vector<std::string> traced_refusals;
  for (const std::string& line : Lines(trace)) {
    if (line.find("SPS Read Value ") != std::string::npos &&
        line.find(" --> ") != std::string::npos) {
      traced_refusals.push_back(line);
    }
  }
  EXPECT_EQ(traced_refusals, refused_lines);
  EXPECT_EQ(CountOf(trace, " DINT Word "), 67u);
  EXPECT_EQ(CountOf(trace, "SPS Connected: "), 1u);
}

}  // namespace
}  // namespace velkaro_e2e
