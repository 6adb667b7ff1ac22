// Value lines: every address form, type, option and mistake a profile may
// write, and the rules the lines of one profile keep together.
#include "profile/value_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velkaro {
namespace {

using ::testing::PrintToString;

std::string AreaName(ValueArea area) {
  switch (area) {
    case ValueArea::kInputs:
      return "I";
    case ValueArea::kOutputs:
      return "Q";
    case ValueArea::kFlags:
      return "M";
    case ValueArea::kDataBlock:
      return "DB";
    case ValueArea::kTimers:
      return "T";
    case ValueArea::kCounters:
      return "C";
  }
  return "?";
}

// The fewest digits that read back as `value`: "0.0036169".
std::string Short(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string Number(const std::optional<double>& value) {
  return value ? Short(*value) : "-";
}

// Every field of `definition` in one comparable text, so that a stray one
// shows.
std::string Dump(const ValueDefinition& definition) {
  return "V" + std::to_string(definition.number) + " '" +
         definition.address_text + "' " + AreaName(definition.address.area) +
         " db=" + std::to_string(definition.address.db_number) +
         " start=" + std::to_string(definition.address.start) +
         " bit=" + std::to_string(definition.address.bit) + " " +
         ValueTypeText(definition.type, definition.string_length) +
         " length=" + std::to_string(definition.string_length) + " name='" +
         definition.name + "' unit='" + definition.unit + "' scale=" +
         (definition.scaled
              ? Short(definition.factor) + "," + Short(definition.offset)
              : "none") +
         (definition.scaled ? ""
                            : "/" + Short(definition.factor) + "," +
                                  Short(definition.offset)) +
         " decimals=" +
         (definition.decimals ? std::to_string(*definition.decimals)
                              : std::string("-")) +
         " warning=" + Number(definition.limits.warning_below) + ".." +
         Number(definition.limits.warning_above) +
         " error=" + Number(definition.limits.error_below) + ".." +
         Number(definition.limits.error_above) +
         " line=" + std::to_string(definition.line_number);
}

// The message ParseValueLine throws for `line`, or "<converts>".
std::string Refusal(const std::string& line, bool logo) {
  try {
    ParseValueLine(line, logo);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "<converts>";
}

// The lines of the profile sample, each converted as a whole.
TEST(ParseValueLineTest, SampleLinesGiveTheWholeValue) {
  struct Case {
    const char* line;
    bool logo;
    const char* definition;
  };
  const Case cases[] = {
      {"* V1: DB10.DBD0 REAL Tank temperature; unit=C; decimals=1; "
       "warning=..80; error=..90",
       false,
       "V1 'DB10.DBD0' DB db=10 start=0 bit=-1 REAL length=0 name='Tank "
       "temperature' unit='C' scale=none/1,0 decimals=1 warning=-..80 "
       "error=-..90 line=0"},
      {"* V2: DB10.DBD4 DINT Parts made", false,
       "V2 'DB10.DBD4' DB db=10 start=4 bit=-1 DINT length=0 name='Parts "
       "made' unit='' scale=none/1,0 decimals=- warning=-..- error=-..- "
       "line=0"},
      {"* V3: DB10.DBX8.0 BOOL Pump running", false,
       "V3 'DB10.DBX8.0' DB db=10 start=8 bit=0 BOOL length=0 name='Pump "
       "running' unit='' scale=none/1,0 decimals=- warning=-..- error=-..- "
       "line=0"},
      {"* V4: DB10.DBB10 STRING[20] Recipe", false,
       "V4 'DB10.DBB10' DB db=10 start=10 bit=-1 STRING[20] length=20 "
       "name='Recipe' unit='' scale=none/1,0 decimals=- warning=-..- "
       "error=-..- line=0"},
      {"* V5: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; "
       "warning=10..; error=5..",
       false,
       "V5 'IW64' I db=0 start=64 bit=-1 INT length=0 name='Tank level' "
       "unit='%' scale=0.0036169,0 decimals=1 warning=10..- error=5..- "
       "line=0"},
      {"* V6: T5 TIMER Rinse time", false,
       "V6 'T5' T db=0 start=5 bit=-1 TIMER length=0 name='Rinse time' "
       "unit='' scale=none/1,0 decimals=- warning=-..- error=-..- line=0"},
      {"* V7: AI1 WORD Pressure raw", true,
       "V7 'AI1' DB db=1 start=1032 bit=-1 WORD length=0 name='Pressure "
       "raw' unit='' scale=none/1,0 decimals=- warning=-..- error=-..- "
       "line=0"},
      // Tabs are blanks too; blanks around the name and options do not count.
      {"* V999:\tdb1.dbw2 \t uint \t Level  in tank \t;\tunit = mm ;"
       "scale= -2.5 ; Offset = 10.25 ;error= -1 .. 3",
       false,
       "V999 'db1.dbw2' DB db=1 start=2 bit=-1 UINT length=0 name='Level  "
       "in tank' unit='mm' scale=-2.5,10.25 decimals=- warning=-..- "
       "error=-1..3 line=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Dump(ParseValueLine(c.line, c.logo)), c.definition);
  }
}

// Every address form, with a type that fits it; the area, data block, byte
// and bit it stands for.
TEST(ParseValueLineTest, AddressForms) {
  struct Case {
    const char* address;
    const char* type;
    bool logo;
    ValueArea area;
    std::int32_t db;
    std::int32_t start;
    std::int32_t bit;
  };
  using A = ValueArea;
  const Case cases[] = {
      {"DB1.DBX0.0", "BOOL", false, A::kDataBlock, 1, 0, 0},
      {"DB65535.DBX65535.7", "BOOL", false, A::kDataBlock, 65535, 65535, 7},
      {"DB10.DBB3", "BYTE", false, A::kDataBlock, 10, 3, -1},
      {"DB10.DBW4", "WORD", false, A::kDataBlock, 10, 4, -1},
      {"DB10.DBD6", "DWORD", false, A::kDataBlock, 10, 6, -1},
      {"db7.dbx1.2", "bool", false, A::kDataBlock, 7, 1, 2},
      {"Db7.dBd12", "Real", false, A::kDataBlock, 7, 12, -1},
      {"I0.1", "BOOL", false, A::kInputs, 0, 0, 1},
      {"E0.7", "BOOL", false, A::kInputs, 0, 0, 7},
      {"IB10", "BYTE", false, A::kInputs, 0, 10, -1},
      {"EB10", "CHAR", false, A::kInputs, 0, 10, -1},
      {"IW10", "INT", false, A::kInputs, 0, 10, -1},
      {"ED10", "DINT", false, A::kInputs, 0, 10, -1},
      {"id12", "udint", false, A::kInputs, 0, 12, -1},
      {"Q4.5", "BOOL", false, A::kOutputs, 0, 4, 5},
      {"A4.5", "BOOL", false, A::kOutputs, 0, 4, 5},
      {"AB3", "BYTE", false, A::kOutputs, 0, 3, -1},
      {"QW4", "WORD", false, A::kOutputs, 0, 4, -1},
      {"AD8", "TIME", false, A::kOutputs, 0, 8, -1},
      {"M0.1", "BOOL", false, A::kFlags, 0, 0, 1},
      {"MB10", "BYTE", false, A::kFlags, 0, 10, -1},
      {"MW10", "S5TIME", false, A::kFlags, 0, 10, -1},
      {"MD65535", "REAL", false, A::kFlags, 0, 65535, -1},
      {"T0", "TIMER", false, A::kTimers, 0, 0, -1},
      {"t65535", "timer", false, A::kTimers, 0, 65535, -1},
      {"C3", "COUNTER", false, A::kCounters, 0, 3, -1},
      {"Z3", "COUNTER", false, A::kCounters, 0, 3, -1},
      // V memory is data block 1, on any controller type.
      {"V100", "BYTE", false, A::kDataBlock, 1, 100, -1},
      {"VB100", "BYTE", true, A::kDataBlock, 1, 100, -1},
      {"VW100", "WORD", false, A::kDataBlock, 1, 100, -1},
      {"vd100", "DWORD", true, A::kDataBlock, 1, 100, -1},
      {"V100.3", "BOOL", false, A::kDataBlock, 1, 100, 3},
      {"V0", "STRING[4]", false, A::kDataBlock, 1, 0, -1},
      // LOGO! 8 names on a LOGO!: bits and words of V memory.
      {"I1", "BOOL", true, A::kDataBlock, 1, 1024, 0},
      {"I8", "BOOL", true, A::kDataBlock, 1, 1024, 7},
      {"I9", "BOOL", true, A::kDataBlock, 1, 1025, 0},
      {"i24", "BOOL", true, A::kDataBlock, 1, 1026, 7},
      {"Q1", "BOOL", true, A::kDataBlock, 1, 1064, 0},
      {"Q20", "BOOL", true, A::kDataBlock, 1, 1066, 3},
      {"M1", "BOOL", true, A::kDataBlock, 1, 1104, 0},
      {"M64", "BOOL", true, A::kDataBlock, 1, 1111, 7},
      {"AI1", "WORD", true, A::kDataBlock, 1, 1032, -1},
      {"AI8", "INT", true, A::kDataBlock, 1, 1046, -1},
      {"AQ1", "WORD", true, A::kDataBlock, 1, 1072, -1},
      {"aq8", "UINT", true, A::kDataBlock, 1, 1086, -1},
      {"AM1", "WORD", true, A::kDataBlock, 1, 1118, -1},
      {"AM64", "INT", true, A::kDataBlock, 1, 1244, -1},
      // S7 forms stay what they are on a LOGO!.
      {"I0.1", "BOOL", true, A::kInputs, 0, 0, 1},
      {"MW10", "WORD", true, A::kFlags, 0, 10, -1},
  };
  for (const Case& c : cases) {
    const std::string line =
        std::string("* V1: ") + c.address + " " + c.type + " Value";
    SCOPED_TRACE(line + (c.logo ? " (LOGO!)" : " (S7)"));
    const ValueDefinition definition = ParseValueLine(line, c.logo);
    EXPECT_EQ(definition.address_text, c.address);
    EXPECT_EQ(AreaName(definition.address.area), AreaName(c.area));
    EXPECT_EQ(definition.address.db_number, c.db);
    EXPECT_EQ(definition.address.start, c.start);
    EXPECT_EQ(definition.address.bit, c.bit);
  }
}

// The LOGO! names in each model's V memory mapping: the first and the last
// of every block, and a bit past the first byte (bit n at byte base + (n -
// 1) / 8, bit (n - 1) % 8); the names a model does not map, and those past a
// block's end, with their reason. Without a model the network names are no
// address at all, as before they existed.
TEST(ParseValueLineTest, LogoModelsMapTheirBlocks) {
  struct Case {
    LogoModel model;
    const char* address;
    const char* type;
    std::int32_t start;  // of data block 1
    std::int32_t bit;
  };
  using L = LogoModel;
  const Case cases[] = {
      // A LOGO! 8's network I/O.
      {L::k0BA8, "NI1", "BOOL", 1246, 0},
      {L::k0BA8, "NI9", "BOOL", 1247, 0},
      {L::k0BA8, "ni128", "BOOL", 1261, 7},
      {L::k0BA8, "NAI1", "WORD", 1262, -1},
      {L::k0BA8, "NAI64", "INT", 1388, -1},
      {L::k0BA8, "NQ1", "BOOL", 1390, 0},
      {L::k0BA8, "NQ12", "BOOL", 1391, 3},
      {L::k0BA8, "NQ128", "BOOL", 1405, 7},
      {L::k0BA8, "NAQ1", "WORD", 1406, -1},
      {L::k0BA8, "NAQ32", "UINT", 1468, -1},
      // Its base names stay where they were.
      {L::k0BA8, "I1", "BOOL", 1024, 0},
      {L::k0BA8, "AM64", "INT", 1244, -1},
      // A LOGO! 0BA7.
      {L::k0BA7, "I1", "BOOL", 923, 0},
      {L::k0BA7, "I10", "BOOL", 924, 1},
      {L::k0BA7, "I24", "BOOL", 925, 7},
      {L::k0BA7, "AI1", "WORD", 926, -1},
      {L::k0BA7, "AI8", "INT", 940, -1},
      {L::k0BA7, "Q1", "BOOL", 942, 0},
      {L::k0BA7, "Q16", "BOOL", 943, 7},
      {L::k0BA7, "AQ1", "WORD", 944, -1},
      {L::k0BA7, "AQ2", "WORD", 946, -1},
      {L::k0BA7, "M1", "BOOL", 948, 0},
      {L::k0BA7, "M27", "BOOL", 951, 2},
      {L::k0BA7, "AM1", "WORD", 952, -1},
      {L::k0BA7, "am16", "INT", 982, -1},
      // V memory and S7 forms are the same in every model.
      {L::k0BA7, "VW1032", "WORD", 1032, -1},
      {L::k0BA7, "V948.0", "BOOL", 948, 0},
  };
  for (const Case& c : cases) {
    const std::string line =
        std::string("* V1: ") + c.address + " " + c.type + " Value";
    SCOPED_TRACE(line + (c.model == L::k0BA7 ? " (0BA7)" : " (0BA8)"));
    const ValueDefinition definition = ParseValueLine(line, c.model);
    EXPECT_EQ(AreaName(definition.address.area),
              AreaName(ValueArea::kDataBlock));
    EXPECT_EQ(definition.address.db_number, 1);
    EXPECT_EQ(definition.address.start, c.start);
    EXPECT_EQ(definition.address.bit, c.bit);
  }

  struct Refused {
    LogoModel model;
    const char* line;
    const char* refusal;
  };
  const Refused refused[] = {
      {L::k0BA8, "* V5: NI129 BOOL X",
       "NI129: the network inputs of a LOGO! are NI1 to NI128"},
      {L::k0BA8, "* V5: NAI65 WORD X",
       "NAI65: the network analog inputs of a LOGO! are NAI1 to NAI64"},
      {L::k0BA8, "* V5: NQ0 BOOL X",
       "NQ0: the network outputs of a LOGO! are NQ1 to NQ128"},
      {L::k0BA8, "* V5: NAQ33 WORD X",
       "NAQ33: the network analog outputs of a LOGO! are NAQ1 to NAQ32"},
      {L::k0BA8, "* V5: NI1 WORD X",
       "WORD does not fit the bit address NI1: a bit address takes BOOL"},
      {L::k0BA7, "* V5: I25 BOOL X",
       "I25: the inputs of a LOGO! 0BA7 are I1 to I24"},
      {L::k0BA7, "* V5: Q17 BOOL X",
       "Q17: the outputs of a LOGO! 0BA7 are Q1 to Q16"},
      {L::k0BA7, "* V5: M28 BOOL X",
       "M28: the flags of a LOGO! 0BA7 are M1 to M27"},
      {L::k0BA7, "* V5: AQ3 WORD X",
       "AQ3: the analog outputs of a LOGO! 0BA7 are AQ1 to AQ2"},
      {L::k0BA7, "* V5: AM17 WORD X",
       "AM17: the analog flags of a LOGO! 0BA7 are AM1 to AM16"},
      {L::k0BA7, "* V5: NI1 BOOL X",
       "NI1: a LOGO! 0BA7 (SPS-Model..: 0BA7) maps no network inputs into V "
       "memory; they are a LOGO! 8's (0BA8)"},
      {L::k0BA7, "* V5: NAQ2 WORD X",
       "NAQ2: a LOGO! 0BA7 (SPS-Model..: 0BA7) maps no network analog "
       "outputs into V memory; they are a LOGO! 8's (0BA8)"},
      {L::kNone, "* V5: NI1 BOOL X",
       "'NI1' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      {L::kNone, "* V5: M5 BOOL X",
       "M5 is a LOGO! name; SPS-Type...: is no LOGO!: on an S7 write the "
       "byte and bit (I0.1) or the width (IW64)"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.line);
    std::string what = "<converts>";
    try {
      ParseValueLine(r.line, r.model);
    } catch (const std::invalid_argument& error) {
      what = error.what();
    }
    EXPECT_EQ(what, r.refusal);
  }
}

// Every type name, in any case, with the byte size its decoding takes.
TEST(ParseValueLineTest, TypesAndTheAddressesTheyFit) {
  struct Case {
    const char* type;
    const char* address;
    ValueType expected;
    std::int32_t string_length;
    std::int32_t size;
  };
  using T = ValueType;
  const Case cases[] = {
      {"BOOL", "M0.0", T::kBool, 0, 1},
      {"BYTE", "MB0", T::kByte, 0, 1},
      {"CHAR", "MB0", T::kChar, 0, 1},
      {"WORD", "MW0", T::kWord, 0, 2},
      {"DWORD", "MD0", T::kDword, 0, 4},
      {"INT", "MW0", T::kInt, 0, 2},
      {"DINT", "MD0", T::kDint, 0, 4},
      {"UINT", "MW0", T::kUint, 0, 2},
      {"UDINT", "MD0", T::kUdint, 0, 4},
      {"REAL", "MD0", T::kReal, 0, 4},
      {"LREAL", "MB0", T::kLreal, 0, 8},
      {"S5TIME", "MW0", T::kS5Time, 0, 2},
      {"TIME", "MD0", T::kTime, 0, 4},
      {"DATE_AND_TIME", "MB0", T::kDateAndTime, 0, 8},
      {"DT", "DB1.DBB0", T::kDateAndTime, 0, 8},
      {"date_and_time", "V0", T::kDateAndTime, 0, 8},
      {"STRING[1]", "MB0", T::kString, 1, 3},
      {"string[254]", "DB2.DBB0", T::kString, 254, 256},
      {"TIMER", "T1", T::kTimer, 0, 2},
      {"Counter", "Z1", T::kCounter, 0, 2},
      {"LINT", "DB10.DBB0", T::kLint, 0, 8},
      {"ulint", "MB0", T::kUlint, 0, 8},
      {"LWORD", "DB10.DBB8", T::kLword, 0, 8},
      {"LTime", "DB10.DBB0", T::kLtime, 0, 8},
      {"DATE", "DB10.DBW0", T::kDate, 0, 2},
      {"TIME_OF_DAY", "DB10.DBD0", T::kTimeOfDay, 0, 4},
      {"tod", "MD4", T::kTimeOfDay, 0, 4},
      {"DTL", "DB10.DBB0", T::kDtl, 0, 12},
      {"WCHAR", "DB10.DBW0", T::kWchar, 0, 2},
      {"WSTRING[1]", "DB10.DBB0", T::kWstring, 1, 6},
      {"wstring[16382]", "DB10.DBB0", T::kWstring, 16382, 32768},
  };
  for (const Case& c : cases) {
    const std::string line =
        std::string("* V1: ") + c.address + " " + c.type + " Value";
    SCOPED_TRACE(line);
    const ValueDefinition definition = ParseValueLine(line, false);
    EXPECT_EQ(static_cast<int>(definition.type), static_cast<int>(c.expected));
    EXPECT_EQ(definition.string_length, c.string_length);
    EXPECT_EQ(ValueByteSize(definition.type, definition.string_length), c.size);
  }
}

// Each width against every type: exactly the listed ones fit, and the
// message names the type, the width and what the width takes.
TEST(ParseValueLineTest, TypeMustFitTheWidthOfTheAddress) {
  const char* const kTypes[] = {
      "BOOL",  "BYTE",          "CHAR",      "WORD",  "DWORD",       "INT",
      "DINT",  "UINT",          "UDINT",     "REAL",  "LREAL",       "S5TIME",
      "TIME",  "DATE_AND_TIME", "STRING[8]", "TIMER", "COUNTER",     "LINT",
      "ULINT", "LWORD",         "LTIME",     "DATE",  "TIME_OF_DAY", "DTL",
      "WCHAR", "WSTRING[8]"};
  const std::vector<std::string> bytes = {
      "BYTE",  "CHAR",  "LREAL", "DATE_AND_TIME", "STRING[8]", "LINT",
      "ULINT", "LWORD", "LTIME", "DTL",           "WSTRING[8]"};
  const char* const kByteRule =
      "a byte address takes BYTE, CHAR, LREAL, DATE_AND_TIME, STRING[n], "
      "LINT, ULINT, LWORD, LTIME, DTL or WSTRING[n]";
  struct Width {
    const char* address;
    std::vector<std::string> fitting;
    std::string refusal;  // after "<TYPE> does not fit the "
  };
  const Width widths[] = {
      {"DB10.DBX0.3",
       {"BOOL"},
       "bit address DB10.DBX0.3: a bit address "
       "takes BOOL"},
      {"V3.1", {"BOOL"}, "bit address V3.1: a bit address takes BOOL"},
      {"DB10.DBB0", bytes, std::string("byte address DB10.DBB0: ") + kByteRule},
      {"V7", bytes, std::string("byte address V7: ") + kByteRule},
      {"QW2",
       {"WORD", "INT", "UINT", "S5TIME", "DATE", "WCHAR"},
       "word address QW2: a word address takes WORD, INT, UINT, S5TIME, DATE "
       "or WCHAR"},
      {"MD4",
       {"DWORD", "DINT", "UDINT", "REAL", "TIME", "TIME_OF_DAY"},
       "double word address MD4: a double word address takes DWORD, DINT, "
       "UDINT, REAL, TIME or TIME_OF_DAY"},
      {"T5", {"TIMER"}, "timer T5: a timer takes TIMER"},
      {"C5", {"COUNTER"}, "counter C5: a counter takes COUNTER"},
  };
  for (const Width& width : widths) {
    for (const char* type : kTypes) {
      const std::string line =
          std::string("* V1: ") + width.address + " " + type + " Value";
      SCOPED_TRACE(line);
      const bool fits = std::find(width.fitting.begin(), width.fitting.end(),
                                  type) != width.fitting.end();
      EXPECT_EQ(Refusal(line, false),
                fits
                    ? "<converts>"
                    : std::string(type) + " does not fit the " + width.refusal);
    }
  }
}

// Options: each key, their numbers, and the rules they keep.
TEST(ParseValueLineTest, Options) {
  struct Case {
    const char* line;
    const char* result;  // the definition from " unit=" on, or the refusal
  };
  const Case cases[] = {
      {"* V1: MW0 INT X; unit=bar",
       "unit='bar' scale=none/1,0 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; unit=  deg C  ",
       "unit='deg C' scale=none/1,0 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; unit=12345678901234567890",
       "unit='12345678901234567890' scale=none/1,0 decimals=- warning=-..- "
       "error=-..-"},
      {"* V1: MW0 INT X; UNIT=bar; Decimals=0",
       "unit='bar' scale=none/1,0 decimals=0 warning=-..- error=-..-"},
      {"* V1: MW0 INT X; scale=2",
       "unit='' scale=2,0 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; scale=0.1; offset=-273.15",
       "unit='' scale=0.1,-273.15 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; offset=-273.15; scale=0.1",
       "unit='' scale=0.1,-273.15 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; scale=-1",
       "unit='' scale=-1,0 decimals=- warning=-..- error=-..-"},
      // An offset alone scales by 1.
      {"* V1: MW0 INT X; OFFSET=5",
       "unit='' scale=1,5 decimals=- warning=-..- error=-..-"},
      {"* V1: MW0 INT X; decimals=9",
       "unit='' scale=none/1,0 decimals=9 warning=-..- error=-..-"},
      {"* V1: MW0 INT X; warning=-10..10; error=-20.5..20.5",
       "unit='' scale=none/1,0 decimals=- warning=-10..10 "
       "error=-20.5..20.5"},
      {"* V1: MW0 INT X; warning=5..5",
       "unit='' scale=none/1,0 decimals=- warning=5..5 error=-..-"},
      {"* V1: MW0 INT X; error= .. 7 ",
       "unit='' scale=none/1,0 decimals=- warning=-..- error=-..7"},
      // Types with a number take them all, a BOOL, TIMER or COUNTER too.
      {"* V1: M0.0 BOOL X; error=..0",
       "unit='' scale=none/1,0 decimals=- warning=-..- error=-..0"},
      {"* V1: T1 TIMER X; unit=s; scale=0.001; decimals=1",
       "unit='s' scale=0.001,0 decimals=1 warning=-..- error=-..-"},
      // A unit goes with any type.
      {"* V1: DB1.DBB0 STRING[4] X; unit=code",
       "unit='code' scale=none/1,0 decimals=- warning=-..- error=-..-"},
      // Mistakes.
      {"* V1: MW0 INT X; limit=5",
       "unknown option 'limit': unit, scale, offset, decimals, warning or "
       "error"},
      {"* V1: MW0 INT X; unit",
       "option 'unit' has no '=': write key=value "
       "(unit, scale, offset, decimals, warning, error)"},
      {"* V1: MW0 INT X; offset=1; offset=2", "option offset is given twice"},
      {"* V1: MW0 INT X; unit=a; unit=b", "option unit is given twice"},
      {"* V1: MW0 INT X; Unit=a; UNIT=b", "option unit is given twice"},
      {"* V1: MW0 INT X; unit=", "unit=: a unit has 1 to 20 bytes"},
      {"* V1: MW0 INT X; unit=123456789012345678901",
       "unit=123456789012345678901: a unit has 1 to 20 bytes"},
      {"* V1: MW0 INT X; unit=bar;",
       "an empty option: two ';' in a row, or "
       "one at the end"},
      {"* V1: MW0 INT X;; unit=bar",
       "an empty option: two ';' in a row, or "
       "one at the end"},
      {"* V1: MW0 INT X; scale=0",
       "scale=0: a factor of 0 makes every value "
       "the offset; give another"},
      {"* V1: MW0 INT X; scale=-0.000; offset=5",
       "scale=-0.000: a factor of 0 "
       "makes every value the offset; give "
       "another"},
      // A comma is no decimal point: the factor 1.5 is never taken for a
      // factor of 1 and an offset of 5.
      {"* V1: MW0 INT X; scale=1,5",
       "scale=1,5: a comma in the factor: write a decimal point "
       "(scale=1.5), and an offset as an option of its own (offset=5)"},
      {"* V1: MW0 INT X; scale=0.0036169,0",
       "scale=0.0036169,0: a comma in the factor: write a decimal point "
       "(scale=1.5), and an offset as an option of its own (offset=5)"},
      {"* V1: MW0 INT X; offset=2,5",
       "offset=2,5: a comma in the offset: write a decimal point, e.g. "
       "offset=-273.15"},
      {"* V1: MW0 INT X; offset=",
       "offset: '' is no decimal number: digits with an optional '-' before "
       "and '.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=",
       "scale: '' is no decimal number: digits "
       "with an optional '-' before and '.' "
       "between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=1e3",
       "scale: '1e3' is no decimal number: "
       "digits with an optional '-' before "
       "and '.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=.5",
       "scale: '.5' is no decimal number: "
       "digits with an optional '-' before and "
       "'.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=1.",
       "scale: '1.' is no decimal number: "
       "digits with an optional '-' before and "
       "'.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=+1",
       "scale: '+1' is no decimal number: "
       "digits with an optional '-' before and "
       "'.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; scale=1,",
       "scale=1,: a comma in the factor: write a decimal point (scale=1.5), "
       "and an offset as an option of its own (offset=5)"},
      {"* V1: MW0 INT X; decimals=10",
       "decimals=10: places after the point "
       "are 0 to 9"},
      {"* V1: MW0 INT X; decimals=-1",
       "decimals=-1: places after the point "
       "are 0 to 9"},
      {"* V1: MW0 INT X; decimals=",
       "decimals=: places after the point are "
       "0 to 9"},
      {"* V1: MW0 INT X; warning=..",
       "warning=..: give a low or a high "
       "limit, or both"},
      {"* V1: MW0 INT X; error=5",
       "error=5: write <low>..<high>, e.g. "
       "10..90, ..90 or 10.."},
      {"* V1: MW0 INT X; warning=90..80",
       "warning=90..80: the low limit is "
       "above the high one"},
      {"* V1: MW0 INT X; error=1..x",
       "error: 'x' is no decimal number: "
       "digits with an optional '-' before "
       "and '.' between, e.g. -12.5"},
      {"* V1: MW0 INT X; error=1...2",
       "error: '.2' is no decimal number: "
       "digits with an optional '-' before "
       "and '.' between, e.g. -12.5"},
      {"* V1: DB1.DBB0 STRING[4] X; scale=2",
       "option scale is for values with a number, not for STRING[4]"},
      {"* V1: DB1.DBB0 STRING[4] X; offset=2",
       "option offset is for values with a number, not for STRING[4]"},
      {"* V1: MB0 CHAR X; decimals=1",
       "option decimals is for values with a number, not for CHAR"},
      {"* V1: MB0 DT X; warning=1..",
       "option warning is for values with a number, not for DATE_AND_TIME"},
      {"* V1: MB0 DATE_AND_TIME X; error=..1",
       "option error is for values with a number, not for DATE_AND_TIME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string result;
    try {
      const std::string dump = Dump(ParseValueLine(c.line, false));
      result = dump.substr(dump.find("unit="));
      result = result.substr(0, result.find(" line="));
    } catch (const std::invalid_argument& error) {
      result = error.what();
    }
    EXPECT_EQ(result, c.result);
  }
}

// Lines that do not convert, and why: number, layout, address, type, name.
// A reason quotes the line's words, and a NUL byte would cut it short, even
// to nothing (found by fuzzing): the byte itself is the reason.
TEST(ParseValueLineTest, NulByteIsNamedByItsColumn) {
  using std::string_literals::operator""s;
  for (const std::string& line :
       {"* V9: DB1.DBB0 \0\0STRING[x] Tank"s, "* V9: MW0 INT Tank\0level"s}) {
    std::string reason;
    try {
      ParseValueLine(line, LogoModel::kNone);
    } catch (const std::invalid_argument& error) {
      reason = error.what();
    }
    EXPECT_EQ(reason, "a NUL byte at column " +
                          std::to_string(line.find('\0') + 1) +
                          ": a value line is text");
  }
}

TEST(ParseValueLineTest, MistakesNameWhatToMend) {
  struct Case {
    const char* line;
    bool logo;
    const char* refusal;
  };
  const Case cases[] = {
      {"* V0: MW0 INT X", false, "V0: value numbers are 1 to 999"},
      {"* V1000: MW0 INT X", false, "V1000: value numbers are 1 to 999"},
      {"* V99999999999999: MW0 INT X", false,
       "V99999999999999: value numbers are 1 to 999"},
      {"* V05: MW0 INT X", false,
       "V05: write the number without leading "
       "zeros"},
      {"* V5 MW0 INT X", false, "write the number and a colon: '* V5: '"},
      {"* V5a: MW0 INT X", false, "write the number and a colon: '* V5: '"},
      {"* V5:MW0 INT X", false, "no blank after 'V5:'"},
      {"* V5:", false, "no blank after 'V5:'"},
      {"* V5:  ", false, "no address after the colon"},
      {"* V5: ; unit=C", false, "no address after the colon"},
      {"* V5: DB10.DBD0", false, "no type after the address DB10.DBD0"},
      {"* V5: DB10.DBD0 ; unit=C", false,
       "no type after the address DB10.DBD0"},
      {"* V5: DB10.DBD0 REAL", false, "no name after the type REAL"},
      {"* V5: DB10.DBD0 REAL  \t; unit=C", false,
       "no name after the type REAL"},
      // A name that holds an option: the ';' before it was lost.
      {"* V5: DB10.DBD0 REAL Tank temperature unit=C; warning=..30", false,
       "the name 'Tank temperature unit=C' holds the option unit=: a ';' "
       "belongs before it (Tank temperature; unit=C)"},
      {"* V5: IW64 INT Level Scale = 0.5", false,
       "the name 'Level Scale = 0.5' holds the option Scale=: a ';' belongs "
       "before it (Level; Scale = 0.5)"},
      {"* V5: IW64 INT Level offset=1 decimals=2", false,
       "the name 'Level offset=1 decimals=2' holds the option offset=: a ';' "
       "belongs before it (Level; offset=1 decimals=2)"},
      {"* V5: IW64 INT error=..5", false,
       "the name 'error=..5' holds the option error=: give the name before "
       "the options, e.g. Tank level; error=..5"},
      // A key inside a word, or without '=', is a name.
      {"* V5: IW64 INT Flowunit=3 error rate", false, "<converts>"},
      {"* V5: IW64 INT Scale weight", false, "<converts>"},
      {"* V5: DB10.DBD0 FLOAT X", false,
       "unknown type 'FLOAT': BOOL, BYTE, CHAR, WORD, DWORD, INT, DINT, UINT, "
       "UDINT, REAL, LREAL, S5TIME, TIME, DATE_AND_TIME (DT), STRING[n], "
       "TIMER, COUNTER, LINT, ULINT, LWORD, LTIME, DATE, TIME_OF_DAY (TOD), "
       "DTL, WCHAR or WSTRING[n], or an array such as REAL[4]"},
      {"* V5: DB10.DBB0 STRING X", false,
       "STRING needs its length: STRING[1] to STRING[254]"},
      {"* V5: DB10.DBB0 STRING[0] X", false,
       "STRING[0]: the length is 1 to "
       "254"},
      {"* V5: DB10.DBB0 STRING[255] X", false,
       "STRING[255]: the length is 1 to 254"},
      {"* V5: DB10.DBB0 String[300] X", false,
       "String[300]: the length is 1 to 254"},
      {"* V5: DB10.DBB0 STRING[] X", false,
       "STRING[]: write the length in decimal digits, e.g. STRING[20]"},
      {"* V5: DB10.DBB0 STRING[2x] X", false,
       "STRING[2x]: write the length in decimal digits, e.g. STRING[20]"},
      {"* V5: DB10.DBB0 STRING[20 X", false,
       "unknown type 'STRING[20': BOOL, BYTE, CHAR, WORD, DWORD, INT, DINT, "
       "UINT, "
       "UDINT, REAL, LREAL, S5TIME, TIME, DATE_AND_TIME (DT), STRING[n], "
       "TIMER, COUNTER, LINT, ULINT, LWORD, LTIME, DATE, TIME_OF_DAY (TOD), "
       "DTL, WCHAR or WSTRING[n], or an array such as REAL[4]"},
      // The types of the S7-1200/1500, and arrays.
      {"* V5: DB10.DBB0 WSTRING X", false,
       "WSTRING needs its length: WSTRING[1] to WSTRING[16382]"},
      {"* V5: DB10.DBB0 WSTRING[16383] X", false,
       "WSTRING[16383]: the length is 1 to 16382"},
      {"* V5: DB10.DBB0 WSTRING[0] X", false,
       "WSTRING[0]: the length is 1 to 16382"},
      {"* V5: DB10.DBB0 wstring[x] X", false,
       "wstring[x]: write the length in decimal digits, e.g. WSTRING[20]"},
      {"* V5: DB10.DBD0 LINT X", false,
       "LINT does not fit the double word address DB10.DBD0: a double word "
       "address takes DWORD, DINT, UDINT, REAL, TIME or TIME_OF_DAY"},
      {"* V5: DB10.DBW0 TOD X", false,
       "TIME_OF_DAY does not fit the word address DB10.DBW0: a word address "
       "takes WORD, INT, UINT, S5TIME, DATE or WCHAR"},
      {"* V5: DB10.DBD0 DATE X", false,
       "DATE does not fit the double word address DB10.DBD0: a double word "
       "address takes DWORD, DINT, UDINT, REAL, TIME or TIME_OF_DAY"},
      {"* V5: DB10.DBD0 REAL[0] X", false,
       "REAL[0]: an array holds at least one value"},
      {"* V5: DB10.DBD0 REAL[x] X", false,
       "REAL[x]: write the length in decimal digits, e.g. REAL[4]"},
      {"* V5: DB10.DBD0 REAL[99999999999] X", false,
       "REAL[99999999999]: an array holds at most 999 values"},
      {"* V5: DB10.DBX0.0 BOOL[1000] X", false,
       "BOOL[1000]: an array holds at most 999 values"},
      {"* V5: DB10.DBX0.0 BOOL[999] X", false, "<converts>"},
      {"* V5: DB10.DBX0.0 REAL[4] X", false,
       "REAL does not fit the bit address DB10.DBX0.0: a bit address takes "
       "BOOL"},
      {"* V5: DB10.DBB0 STRING[20][4] X", false,
       "STRING[20][4]: an array of strings is not read; write a value line "
       "for each"},
      {"* V5: DB10.DBB0 STRING[4] X; unit=C", false, "<converts>"},
      {"* V5: DB10.DBB0 WSTRING[2][2] X", false,
       "WSTRING[2][2]: an array of strings is not read; write a value line "
       "for each"},
      {"* V5: T5 TIMER[3] X", false,
       "TIMER[3]: an array of timers or counters is not read; write a value "
       "line for each"},
      {"* V5: C5 COUNTER[2] X", false,
       "COUNTER[2]: an array of timers or counters is not read; write a "
       "value line for each"},
      // An array ends within the area: 999 REALs from byte 61540 take bytes
      // 61540 to 65535, from byte 61544 they end at byte 65539.
      {"* V5: DB10.DBD61540 REAL[999] X", false, "<converts>"},
      {"* V5: DB10.DBD61544 REAL[999] X", false,
       "REAL[999] from DB10.DBD61544 ends at byte 65539: byte offsets are 0 "
       "to 65535"},
      {"* V5: MB65535 BYTE[1] X", false, "<converts>"},
      {"* V5: MB65535 BYTE[2] X", false,
       "BYTE[2] from MB65535 ends at byte 65536: byte offsets are 0 to 65535"},
      {"* V5: M65535.7 BOOL[1] X", false, "<converts>"},
      {"* V5: M65535.7 BOOL[2] X", false,
       "BOOL[2] from M65535.7 ends at byte 65536: byte offsets are 0 to "
       "65535"},
      {"* V5: DB10.DBB0 LREAL[2] X; decimals=2; warning=..5", false,
       "<converts>"},
      {"* V5: DB10.DBB0 DTL[2] X; unit=s", false, "<converts>"},
      {"* V5: DB10.DBB0 DTL[2] X; scale=2", false,
       "option scale is for values with a number, not for DTL"},
      {"* V5: DB10.DBW0 WCHAR X; decimals=1", false,
       "option decimals is for values with a number, not for WCHAR"},
      {"* V5: DB10.DBD0 REAL[10] "
       "12345678901234567890123456789012345678901234567890123456789012345678901"
       "234567890123456789012345678",
       false,
       "the name has 98 bytes; with the number of the array's last channel "
       "(' 10') at most 99"},
      {"* V5: DB10.DBD0 REAL[9] "
       "12345678901234567890123456789012345678901234567890123456789012345678901"
       "23456789012345678901234567",
       false, "<converts>"},
      // Addresses.
      {"* V5: DB0.DBW0 INT X", false, "data block 0 does not exist"},
      {"* V5: DB65536.DBW0 INT X", false,
       "DB65536.DBW0: data blocks are 1 to 65535"},
      {"* V5: DB10.DBW65536 INT X", false,
       "DB10.DBW65536: byte offsets are 0 to 65535"},
      {"* V5: MB99999999999 BYTE X", false,
       "MB99999999999: byte offsets are 0 to 65535"},
      {"* V5: DB10.DBX0.8 BOOL X", false, "DB10.DBX0.8: bits are 0 to 7"},
      {"* V5: I0.9 BOOL X", false, "I0.9: bits are 0 to 7"},
      {"* V5: DB10.DBX8 BOOL X", false,
       "DB10.DBX8: a bit address needs its bit, e.g. DB10.DBX8.0"},
      {"* V5: I0 BOOL X", false,
       "I0: a bit address needs its bit, e.g. "
       "I0.0"},
      {"* V5: M100 BOOL X", false,
       "M100: a bit address needs its bit, e.g. "
       "M100.0"},
      {"* V5: DB10.DBB8.1 BYTE X", false,
       "DB10.DBB8.1: only a bit address takes a bit after the byte"},
      {"* V5: MW2.0 WORD X", false,
       "MW2.0: only a bit address takes a bit after the byte"},
      {"* V5: T65536 TIMER X", false,
       "T65536: timers are numbered 0 to "
       "65535"},
      {"* V5: Z70000 COUNTER X", false,
       "Z70000: counters are numbered 0 to 65535"},
      {"* V5: T5.1 TIMER X", false,
       "'T5.1' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      {"* V5: PIW256 INT X", false,
       "'PIW256' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, "
       "IB0, Q0.1, T5, C3 or VW100"},
      {"* V5: DB10.DBY0 BYTE X", false,
       "'DB10.DBY0' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, "
       "IB0, Q0.1, T5, C3 or VW100"},
      {"* V5: DB10 BYTE X", false,
       "'DB10' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      {"* V5: DB10.DBW-2 INT X", false,
       "'DB10.DBW-2' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, "
       "MW10, IB0, Q0.1, T5, C3 or VW100"},
      {"* V5: MW INT X", false,
       "'MW' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      {"* V5: V BYTE X", false,
       "'V' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      {"* V5: V1x BYTE X", false,
       "'V1x' is no address: write e.g. DB10.DBD0, DB10.DBX8.0, MW10, IB0, "
       "Q0.1, T5, C3 or VW100"},
      // LOGO! names: only on a LOGO!, and within its ranges.
      {"* V5: I5 BOOL X", false,
       "I5 is a LOGO! name; SPS-Type...: is no LOGO!: on an S7 write the "
       "byte and bit (I0.1) or the width (IW64)"},
      {"* V5: AI1 WORD X", false,
       "AI1 is a LOGO! name; SPS-Type...: is no LOGO!: on an S7 write the "
       "byte and bit (I0.1) or the width (IW64)"},
      {"* V5: am64 WORD X", false,
       "am64 is a LOGO! name; SPS-Type...: is no LOGO!: on an S7 write the "
       "byte and bit (I0.1) or the width (IW64)"},
      {"* V5: I25 BOOL X", true, "I25: the inputs of a LOGO! are I1 to I24"},
      {"* V5: I0 BOOL X", true, "I0: the inputs of a LOGO! are I1 to I24"},
      {"* V5: Q21 BOOL X", true, "Q21: the outputs of a LOGO! are Q1 to Q20"},
      {"* V5: M65 BOOL X", true, "M65: the flags of a LOGO! are M1 to M64"},
      {"* V5: AI9 WORD X", true,
       "AI9: the analog inputs of a LOGO! are AI1 to AI8"},
      {"* V5: AQ0 WORD X", true,
       "AQ0: the analog outputs of a LOGO! are AQ1 to AQ8"},
      {"* V5: AM65 WORD X", true,
       "AM65: the analog flags of a LOGO! are AM1 to AM64"},
      {"* V5: AI1 REAL X", true,
       "REAL does not fit the word address AI1: a word address takes WORD, "
       "INT, UINT, S5TIME, DATE or WCHAR"},
      {"* V5: Q3 WORD X", true,
       "WORD does not fit the bit address Q3: a bit address takes BOOL"},
      // Names.
      {"* V5: MW0 INT ; unit=C", false, "no name after the type INT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.logo ? " (LOGO!)" : " (S7)"));
    EXPECT_EQ(Refusal(c.line, c.logo), c.refusal);
  }
}

TEST(ParseValueLineTest, NameIsTheRestUpToTheFirstSemicolon) {
  const std::string longest(99, 'n');
  struct Case {
    std::string line;
    std::string name;  // or the refusal
  };
  const std::vector<Case> cases = {
      {"* V1: MW0 INT " + longest, longest},
      {"* V1: MW0 INT " + longest + "x", "the name has 100 bytes; at most 99"},
      {"* V1: MW0 INT   Level 1 ; unit=m", "Level 1"},
      {"* V1: MW0 INT a=b;unit=m", "a=b"},
      {"* V1: MW0 INT Tank 1: \"left\"", "Tank 1: \"left\""},
      {"* V1: MW0 INT Tank \xC3\xBC", "Tank \xC3\xBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name;
    try {
      name = ParseValueLine(c.line, false).name;
    } catch (const std::invalid_argument& error) {
      name = error.what();
    }
    EXPECT_EQ(name, c.name);
  }
}

TEST(IsValueLineTest, StarBlankVAndADigit) {
  const std::pair<const char*, bool> cases[] = {
      {"* V1: MW0 INT X", true},
      {"* V0", true},
      {"* V05: x", true},
      {"* V9", true},
      {"* Values of tank 1", false},
      {"* V", false},
      {"* V: MW0 INT X", false},
      {"*V1: MW0 INT X", false},
      {" * V1: MW0 INT X", false},
      {"* v1: MW0 INT X", false},
      {"* S0.17: Module", false},
      {"", false},
  };
  for (const auto& [line, value] : cases) {
    SCOPED_TRACE(PrintToString(std::string(line)));
    EXPECT_EQ(IsValueLine(line), value);
  }
}

std::vector<ProfileLine> Lines(std::vector<std::string> texts) {
  std::vector<ProfileLine> lines;
  std::int32_t number = 10;
  for (std::string& text : texts) {
    lines.push_back({number, std::move(text), false});
    number += 2;
  }
  return lines;
}

// The lines of a profile together: order, line numbers, and the message of
// the first problem, which names the profile, the line and the value.
TEST(ReadValueLinesTest, ValuesInProfileOrderWithTheirLines) {
  const std::vector<ProfileLine> lines = Lines({
      "* V7: AI1 WORD Pressure raw",
      "* V2: V10.1 BOOL Pump",
      "* V12: MD0 REAL Flow; unit=l/s",
  });
  const std::vector<ValueDefinition> values =
      ReadValueLines(lines, true, "Logo.Prf");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(Dump(values[0]),
            "V7 'AI1' DB db=1 start=1032 bit=-1 WORD length=0 name='Pressure "
            "raw' unit='' scale=none/1,0 decimals=- warning=-..- error=-..- "
            "line=10");
  EXPECT_EQ(Dump(values[1]),
            "V2 'V10.1' DB db=1 start=10 bit=1 BOOL length=0 name='Pump' "
            "unit='' scale=none/1,0 decimals=- warning=-..- error=-..- "
            "line=12");
  EXPECT_EQ(Dump(values[2]),
            "V12 'MD0' M db=0 start=0 bit=-1 REAL length=0 name='Flow' "
            "unit='l/s' scale=none/1,0 decimals=- warning=-..- error=-..- "
            "line=14");
  EXPECT_TRUE(ReadValueLines({}, false, "Plc1.Prf").empty());
}

TEST(ReadValueLinesTest, FirstProblemNamesProfileLineAndValue) {
  struct Case {
    const char* label;
    std::vector<ProfileLine> lines;
    std::int32_t dropped;
    const char* message;
  };
  std::vector<ProfileLine> too_long = Lines({"* V1: MW0 INT A", "* V2: x"});
  too_long[1].too_long = true;
  const std::vector<Case> cases = {
      {"bad type", Lines({"* V1: MW0 INT A", "* V5: DB10.DBX0.3 REAL B"}), 0,
       "Plc1.Prf line 12: value line V5: REAL does not fit the bit address "
       "DB10.DBX0.3: a bit address takes BOOL"},
      {"no number to name", Lines({"* V05: MW0 INT A"}), 0,
       "Plc1.Prf line 10: value line: V05: write the number without leading "
       "zeros"},
      {"no colon", Lines({"* V5 MW0 INT A"}), 0,
       "Plc1.Prf line 10: value line: write the number and a colon: '* V5: '"},
      {"number twice",
       Lines({"* V1: MW0 INT A", "* V2: MW2 INT B", "* V1: MW4 INT C"}), 0,
       "Plc1.Prf line 14: value line V1: the number V1 is already on line "
       "10"},
      {"name twice", Lines({"* V1: MW0 INT Level", "* V2: MW2 INT Level"}), 0,
       "Plc1.Prf line 12: value line V2: the name 'Level' is already V1's "
       "(line 10)"},
      {"too long", too_long, 0,
       "Plc1.Prf line 12: value line V2: the line is longer than 255 bytes; "
       "shorten the name or the options"},
      {"dropped lines", Lines({"* V1: MW0 INT A"}), 3,
       "Plc1.Prf: 1002 value lines, of which a run reads at most 999"},
      {"a bad line before dropped ones",
       Lines({"* V1: MW0 INT A", "* V1: MW2 INT B"}), 3,
       "Plc1.Prf line 12: value line V1: the number V1 is already on line "
       "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string message = "<no error>";
    try {
      ReadValueLines(c.lines, false, "Plc1.Prf", c.dropped);
    } catch (const std::invalid_argument& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
  }
}

// The check lists every problem, not only the first; a line that repeats a
// number or name is no value, and the lines after it still count.
TEST(ReadValueLinesTest, ConvertValueLinesKeepsGoingPastProblems) {
  const ValueLinesRead read = ConvertValueLines(
      Lines({"* V1: MW0 INT A", "* V2: MW0 REAL B", "* V1: MW2 INT C",
             "* V3: MW4 INT A", "* V4: MW6 INT D"}),
      1, false);
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[0].number, 1);
  EXPECT_EQ(read.values[1].number, 4);
  std::vector<std::string> messages;
  for (const ValueLineProblem& problem : read.problems) {
    messages.push_back(ValueLineMessage("P.Prf", problem));
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "P.Prf line 12: value line V2: REAL does not fit the word "
                "address MW0: a word address takes WORD, INT, UINT, S5TIME, "
                "DATE or WCHAR",
                "P.Prf line 14: value line V1: the number V1 is already on "
                "line 10",
                "P.Prf line 16: value line V3: the name 'A' is already V1's "
                "(line 10)",
                "P.Prf: 1000 value lines, of which a run reads at most 999"}));
}

// A name that a document's key rule gives the key of an earlier name is a
// problem naming both lines and the document; the first rule that finds one
// is named, and the lines after it still count.
TEST(ReadValueLinesTest, NamesWithOneKeyAreAProblem) {
  const ChannelKeyRule rules[] = {
      {"a case-blind document",
       [](std::string_view name) {
         std::string key(name);
         for (char& c : key) {
           if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
         }
         return key;
       }},
      {"a blank-blind document",
       [](std::string_view name) {
         std::string key(name);
         std::erase(key, ' ');
         return key;
       }},
  };
  const ValueLinesRead read = ConvertValueLines(
      Lines({"* V1: MW0 INT Tank level", "* V2: MW2 INT TANK LEVEL",
             "* V3: MW4 INT Tank  level", "* V4: MW6 INT Tanklevel",
             "* V5: MW8 INT Flow", "* V6: MW10 INT flow", "* V7: MW12 INT Fl"}),
      0, false, rules);
  std::vector<std::string> numbers;
  for (const ValueDefinition& value : read.values) {
    numbers.push_back("V" + std::to_string(value.number));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"V1", "V5", "V7"}));
  std::vector<std::string> messages;
  for (const ValueLineProblem& problem : read.problems) {
    messages.push_back(ValueLineMessage("P.Prf", problem));
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "P.Prf line 12: value line V2: the name 'TANK LEVEL' is "
                "written TANK LEVEL in a case-blind document, as V1's 'Tank "
                "level' (line 10) is: its host takes the two for one channel; "
                "give one of them another name",
                "P.Prf line 14: value line V3: the name 'Tank  level' is "
                "written Tanklevel in a blank-blind document, as V1's 'Tank "
                "level' (line 10) is: its host takes the two for one channel; "
                "give one of them another name",
                "P.Prf line 16: value line V4: the name 'Tanklevel' is written "
                "Tanklevel in a blank-blind document, as V1's 'Tank level' "
                "(line 10) is: its host takes the two for one channel; give "
                "one of them another name",
                "P.Prf line 20: value line V6: the name 'flow' is written FLOW "
                "in a case-blind document, as V5's 'Flow' (line 18) is: its "
                "host takes the two for one channel; give one of them another "
                "name"}));
  // Without rules, only the same name is the same channel.
  EXPECT_TRUE(ConvertValueLines(Lines({"* V1: MW0 INT Tank level",
                                       "* V2: MW2 INT TANK LEVEL"}),
                                0, false)
                  .problems.empty());
}

// An array's channels are names like any other: each may meet an earlier
// name or channel, by name or by a rule's key, or another channel of its
// own array by a key; the problem names the channel and the array.
TEST(ReadValueLinesTest, ArrayChannelsAreNamesToo) {
  const ChannelKeyRule case_blind[] = {
      {"a case-blind document",
       [](std::string_view name) {
         std::string key(name);
         for (char& c : key) {
           if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
         }
         return key;
       }},
  };
  const ChannelKeyRule digit_blind[] = {
      {"a digit-blind document",
       [](std::string_view name) {
         std::string key(name);
         std::erase_if(key, [](char c) { return c >= '0' && c <= '9'; });
         return key;
       }},
  };
  enum Rule { kNone, kCaseBlind, kDigitBlind };
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    Rule rule;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a name after an array's channel",
       {"* V1: DB10.DBD0 REAL[4] Zone", "* V2: MW0 INT Zone 3"},
       kNone,
       {"line 12: value line V2: the name 'Zone 3' is already the channel "
        "'Zone 3' of V1's array 'Zone' (line 10)"}},
      {"an array's channel after a name",
       {"* V1: MW0 INT Zone 2", "* V2: DB10.DBD0 REAL[4] Zone"},
       kNone,
       {"line 12: value line V2: the name 'Zone 2' is already V1's (line "
        "10)"}},
      {"two arrays of one name",
       {"* V1: DB10.DBD0 REAL[2] Zone", "* V2: DB10.DBX8.0 BOOL[12] Zone"},
       kNone,
       {"line 12: value line V2: the name 'Zone 1' is already the channel "
        "'Zone 1' of V1's array 'Zone' (line 10)"}},
      {"an array and its name alone are apart",
       {"* V1: DB10.DBD0 REAL[2] Zone", "* V2: MW0 INT Zone"},
       kNone,
       {}},
      {"a key of an earlier array's channel",
       {"* V1: DB10.DBD0 REAL[2] Zone", "* V2: MW0 INT ZONE 2"},
       kCaseBlind,
       {"line 12: value line V2: the name 'ZONE 2' is written ZONE 2 in a "
        "case-blind document, as the channel 'Zone 2' of V1's array 'Zone' "
        "(line 10) is: its host takes the two for one channel; give one of "
        "them another name"}},
      {"an array's channel of an earlier key",
       {"* V1: MW0 INT ZONE 1", "* V2: DB10.DBD0 REAL[2] Zone"},
       kCaseBlind,
       {"line 12: value line V2: the name 'Zone 1' is written ZONE 1 in a "
        "case-blind document, as V1's 'ZONE 1' (line 10) is: its host takes "
        "the two for one channel; give one of them another name"}},
      {"a key of the array's own channel",
       {"* V1: DB10.DBD0 REAL[2] Zone"},
       kDigitBlind,
       {"line 10: value line V1: the name 'Zone 2' is written Zone  in a "
        "digit-blind document, as another channel of its array is: its host "
        "takes the two for one channel; give one of them another name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ValueLinesRead read = ConvertValueLines(
        Lines(c.lines), 0, false,
        c.rule == kCaseBlind    ? std::span<const ChannelKeyRule>(case_blind)
        : c.rule == kDigitBlind ? std::span<const ChannelKeyRule>(digit_blind)
                                : std::span<const ChannelKeyRule>());
    std::vector<std::string> messages;
    for (const ValueLineProblem& problem : read.problems) {
      messages.push_back(ValueLineMessage("P.Prf", problem).substr(6));
    }
    EXPECT_EQ(messages, c.messages);
  }
}

// An array of more channels than the run's document takes is a problem; up
// to the limit, and without one, it converts.
TEST(ReadValueLinesTest, ArrayLongerThanTheDocumentTakesIsAProblem) {
  const ChannelKeyRule same[] = {
      {"a document", [](std::string_view name) { return std::string(name); }}};
  const ArrayChannelLimit ten{.channels = 10,
                              .document = "a velkaro-statistic document"};
  struct Case {
    const char* line;
    ArrayChannelLimit limit;
    const char* problem;  // empty: converts
  };
  const Case cases[] = {
      {"* V1: DB10.DBD0 REAL[10] Zone", ten, ""},
      {"* V1: DB10.DBD0 REAL[11] Zone", ten,
       "value line V1: REAL[11] gives 11 channels; a velkaro-statistic "
       "document holds at most 10"},
      {"* V1: DB10.DBX0.0 BOOL[51] Pumps",
       {.channels = 50, .document = "a velkaro document"},
       "value line V1: BOOL[51] gives 51 channels; a velkaro document holds "
       "at most 50"},
      {"* V1: DB10.DBX0.0 BOOL[999] Pumps", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ValueLinesRead read =
        ConvertValueLines(Lines({c.line}), 0, LogoModel::kNone, same, c.limit);
    EXPECT_EQ(read.problems.empty() ? "" : read.problems.front().text,
              c.problem);
    EXPECT_EQ(read.values.size(), std::string(c.problem).empty() ? 1u : 0u);
  }
}

TEST(PlainAddressTextTest, OneSpellingPerAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"* V1: db10.dbx8.1 BOOL X", "DB10.DBX8.1"},
      {"* V1: DB1.DBW4 INT X", "DB1.DBW4"},
      {"* V1: E1.2 BOOL X", "I1.2"},
      {"* V1: AB3 BYTE X", "QB3"},
      {"* V1: mD4 REAL X", "MD4"},
      {"* V1: Z3 COUNTER X", "C3"},
      {"* V1: t3 TIMER X", "T3"},
      {"* V1: V10 STRING[5] X", "VB10"},
      {"* V1: V10 LREAL X", "VB10"},
      // A string as long as a word or a double word is still at a byte.
      {"* V1: DB10.DBB10 STRING[2] X", "DB10.DBB10"},
      {"* V1: MB4 DT X", "MB4"},
      {"* V1: DB1.DBB0 CHAR X", "DB1.DBB0"},
      {"* V1: AM2 INT X", "VW1120"},
      {"* V1: Q9 BOOL X", "V1065.0"},
      {"* V1: DB10.DBB4 LINT X", "DB10.DBB4"},
      {"* V1: DB10.DBW4 DATE X", "DB10.DBW4"},
      {"* V1: DB10.DBW4 WCHAR X", "DB10.DBW4"},
      {"* V1: DB10.DBD4 TOD X", "DB10.DBD4"},
      {"* V1: DB10.DBB4 WSTRING[1] X", "DB10.DBB4"},
      {"* V1: md4 REAL[3] X", "MD4"},
  };
  for (const auto& [line, plain] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(PlainAddressText(ParseValueLine(line, true)), plain);
  }
}

}  // namespace
}  // namespace velkaro
