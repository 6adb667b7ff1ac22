// The profile check: what it tells a person about a profile, and its exit
// code, for every mistake a run passes over in silence or stops at.
#include "run/profile_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/outputs.h"
#include "host/system_host.h"
#include "support/lines.h"
#include "support/memory_files.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

const char kGood[] =
    "Press line 3, cabinet 2\r\n"
    "IP-Addr....: 10.0.0.5\r\n"
    "SPS-Rack...: 0\r\n"
    "SPS-Slot...: 2\r\n"
    "SPS-Type...: S7 - 300\r\n"
    "SPS-ConTyp.: OP\r\n"
    "Description: Press line 3\r\n"
    "SPS-Status.: on\r\n"
    "#SPS-Limit..: 30\r\n"
    "* S0.17: Module identification\r\n";

// The whole report of a good profile, as a person reads it.
TEST(ProfileCheckTest, GoodProfileReportsEveryKeyAndPasses) {
  MemoryFiles files;
  files.Add("/base/Plc1.Prf", kGood);
  StringOutput out;
  EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf",
                         OutputFlavour::kPrtg, out),
            0);
  EXPECT_EQ(
      out.str(),
      "Profile 'Plc1.Prf', read as '/base/Plc1.Prf'\r\n"
      "Encoding: ASCII\r\n"
      "Keys, with the value a run uses:\r\n"
      "  IP-Addr....: '10.0.0.5' (line 2)\r\n"
      "  SPS-Rack...: '0' (line 3): rack 0\r\n"
      "  SPS-Slot...: '2' (line 4): slot 2\r\n"
      "  SPS-Type...: 'S7-300' (line 5): connects by rack and slot and reads "
      "the clock\r\n"
      "  SPS-Local..: not set\r\n"
      "  SPS-Remote.: not set\r\n"
      "  SPS-ConTyp.: 'OP' (line 6): OP\r\n"
      "  SPS-Profile: not set\r\n"
      "  Description: 'Press line 3' (line 7)\r\n"
      "  SPS-Limit..: not set: a time limit of 50 s (the default)\r\n"
      "  SPS-Status.: 'on' (line 8): decoded health channels on\r\n"
      "  SPS-IOSys..: not set: a health run reads the stations of DP1, "
      "PN100 (the default)\r\n"
      "SZL descriptions:\r\n"
      "  '* S0.17:' (line 10): SZL 0x0011, read with Id=x00.x11: 'Module "
      "identification'\r\n"
      "Result: a run finds everything it needs.\r\n");
  // The plugin flavour ends the same lines with LF alone.
  StringOutput plugin;
  CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf", OutputFlavour::kPlugin,
               plugin);
  std::string lf = out.str();
  std::erase(lf, '\r');
  EXPECT_EQ(plugin.str(), lf);
}

// Each mistake: the profile, the exit code, and lines the report must hold.
TEST(ProfileCheckTest, EveryMistakeIsNamedWithWhatToFix) {
  struct Case {
    const char* label;
    std::string profile;
    int exit_code;
    Lines said;  // each a whole line of the report
  };
  const std::string address = "IP-Addr....: 10.0.0.5\n";
  const std::string rack = "SPS-Rack...: 0\n";
  const std::string slot = "SPS-Slot...: 2\n";
  const std::string base = address + rack + slot;
  const char kError1007[] =
      ": a run ends with \"Error 1007: Profile Parameters invalid...\"";
  const std::vector<Case> cases = {
      {"dot missing in the address key",
       "IP-Addr...: 10.0.0.5\n" + rack + slot,
       1,
       {"  warning: line 1 'IP-Addr...:' looks like the key 'IP-Addr....: ' "
        "but is none: 3 dots where the key has 4; a run takes the line for a "
        "comment",
        std::string("  error: IP-Addr....: is missing (line 1 looks like "
                    "it)") +
            kError1007}},
      {"dot missing in the slot key",
       address + rack + "SPS-Slot..: 2\n",
       1,
       {"  warning: line 3 'SPS-Slot..:' looks like the key 'SPS-Slot...: ' "
        "but is none: 2 dots where the key has 3; a run takes the line for a "
        "comment",
        std::string("  error: SPS-Slot...: is missing (line 3 looks like "
                    "it)") +
            kError1007}},
      {"extra dot in the status key: the run goes on without it",
       base + "SPS-Status..: on\n",
       0,
       {"  warning: line 4 'SPS-Status..:' looks like the key 'SPS-Status.: "
        "' but is none: 2 dots where the key has 1; a run takes the line for "
        "a comment",
        "  SPS-Status.: not set: decoded health channels off",
        "Result: a run finds everything it needs; check the 1 warning "
        "above."}},
      {"tab after the colon",
       address + "SPS-Rack...:\t0\n" + slot,
       1,
       {"  warning: line 2 'SPS-Rack...:' looks like the key 'SPS-Rack...: ' "
        "but is none: a tab after the colon, where a blank belongs; a run "
        "takes the line for a comment",
        std::string("  error: SPS-Rack...: is missing (line 2 looks like "
                    "it)") +
            kError1007}},
      {"no blank after the colon",
       "IP-Addr....:10.0.0.5\n" + rack + slot,
       1,
       {"  warning: line 1 'IP-Addr....:' looks like the key 'IP-Addr....: ' "
        "but is none: no blank after the colon; a run takes the line for a "
        "comment"}},
      {"blank before the colon, not at the start of the line",
       base + "  Description : Press\n",
       0,
       {"  warning: line 4 '  Description :' looks like the key "
        "'Description: ' but is none: it does not begin the line; a blank "
        "before the colon; a run takes the line for a comment"}},
      {"wrong case in the name",
       base + "sps-type...: LOGO!\n",
       0,
       {"  warning: line 4 'sps-type...:' looks like the key 'SPS-Type...: ' "
        "but is none: the name is written 'sps-type'; keys take exact case: "
        "'SPS-Type'; a run takes the line for a comment"}},
      {"a name close to a key's",
       base + "SPS-Lmit...: 30\n",
       0,
       {"  warning: line 4 'SPS-Lmit...:' looks like the key 'SPS-Limit..: ' "
        "but is none: 'SPS-Lmit' is no key name; the nearest is 'SPS-Limit'; "
        "a run takes the line for a comment"}},
      {"wrong case in the connection type value",
       base + "SPS-ConTyp.: op\n",
       1,
       {"  SPS-ConTyp.: 'op' (line 4): no connection type (see below)",
        "  error: SPS-ConTyp.: 'op' is no connection type: its first letter "
        "must be P (PG), O (OP) or S (S7 Basic), in upper case; a run asks "
        "for connection type 0, which is none of them"}},
      {"blank after the rack",
       address + "SPS-Rack...: 0 \n" + slot,
       1,
       {"  SPS-Rack...: '0 ' (line 2): does not convert (see below)",
        "  error: SPS-Rack...: in Plc1.Prf: '0 ' has a blank after the "
        "number; a run stops at it with a conversion error"}},
      {"slot in hexadecimal with a 0x and nothing after",
       address + rack + "SPS-Slot...: 0x\n",
       1,
       {"  error: SPS-Slot...: in Plc1.Prf: '0x' has no digits after '0x'; a "
        "run stops at it with a conversion error"}},
      {"time limit out of range",
       base + "SPS-Limit..: 0\n",
       1,
       {"  error: SPS-Limit..: in Plc1.Prf: '0' is not a time limit from 1 to "
        "86400 seconds; a run stops at it with a conversion error"}},
      {"status switch other than on or off",
       base + "SPS-Status.: yes\n",
       1,
       {"  error: SPS-Status.: in Plc1.Prf: 'yes' is not a status switch: on "
        "or off; a run stops at it with a conversion error"}},
      {"IO systems named",
       base + "SPS-IOSys..: 2, 101\n",
       0,
       {"  SPS-IOSys..: '2, 101' (line 4): a health run reads the stations of "
        "DP2, PN101"}},
      {"IO system out of range",
       base + "SPS-IOSys..: 1,33\n",
       1,
       {"  error: SPS-IOSys..: in Plc1.Prf: '1,33' is not a list of IO "
        "systems: '33' is no DP master system (1 to 32) or PROFINET IO system "
        "(100 to 115); a run stops at it with a conversion error"}},
      {"key alone leaves the value empty",
       "IP-Addr....: \n" + rack + slot,
       1,
       {"  IP-Addr....: '' (line 1)",
        std::string("  error: IP-Addr....: is empty (line 1)") + kError1007}},
      {"nothing at all",
       "",
       1,
       {"Encoding: ASCII",
        std::string("  error: IP-Addr....: is missing") + kError1007,
        std::string("  error: SPS-Rack...: is missing") + kError1007,
        std::string("  error: SPS-Slot...: is missing") + kError1007,
        "Result: 3 errors: a run ends early; mend the errors above."}},
      {"a later line replaces an earlier one",
       base + "SPS-Rack...: 1\n",
       0,
       {"  SPS-Rack...: '1' (line 4; it replaces line 2): rack 1"}},
      {"controller type that is almost LOGO!",
       base + "SPS-Type...: LOGO! \n",
       0,
       {"  SPS-Type...: 'LOGO! ' (line 4): connects by rack and slot and reads "
        "the clock",
        "  warning: SPS-Type...: 'LOGO! ' is not exactly LOGO!: a run "
        "connects by rack and slot and reads the clock, as of an S7 CPU"}},
      {"SZL description with hexadecimal parts",
       base + "* S0x00.0x11: Module identification\n",
       0,
       {"SZL descriptions: none",
        "  warning: line 4 '* S0x00.0x11' describes no SZL: write '* S' and "
        "the high and low part in decimal without leading zeros, then a "
        "colon, e.g. '* S0.17:' for Id=x00.x11"}},
      {"a tab in a value is shown",
       base + "Description: Press\tline 3\n",
       0,
       {"  Description: 'Press\\tline 3' (line 4)"}},
      {"UTF-8 with byte order mark",
       "\xEF\xBB\xBF" + base +
           "Description: Pr\xC3\xBC"
           "fstand\n",
       0,
       {"Encoding: UTF-8 with byte order mark",
        "  IP-Addr....: '10.0.0.5' (line 1)"}},
      {"UTF-8 without byte order mark",
       base + "Description: Pr\xC3\xBC"
              "fstand\n",
       0,
       {"Encoding: UTF-8"}},
      {"Windows-1252",
       base + "Description: Pr\xFC"
              "fstand\n",
       0,
       {"Encoding: Windows-1252 (bytes that are no UTF-8 are read as "
        "Windows-1252)"}},
      {"UTF-16 little-endian with byte order mark",
       std::string("\xFF\xFEI\0P\0-\0A\0", 10),
       1,
       {"Encoding: UTF-16 little-endian, with byte order mark",
        "  error: the profile is UTF-16, which a run does not read: it finds "
        "no key in it; save the profile as UTF-8 or ANSI (Windows-1252)",
        std::string("  error: IP-Addr....: is missing") + kError1007}},
      // Value lines that a run takes for comments.
      {"value line without the blank after the star",
       base + "*V1: MW0 INT Level\n",
       0,
       {"  warning: line 4 '*V1:' looks like a value line but is none: no "
        "blank after the '*'; write it as '* V1: ...'; a run takes the line "
        "for a comment",
        "Result: a run finds everything it needs; check the 1 warning "
        "above."}},
      {"value line with a lower-case v",
       base + "* v2: MW2 INT Flow\n",
       0,
       {"  warning: line 4 '* v2:' looks like a value line but is none: the "
        "V is lower case; write it as '* V2: ...'; a run takes the line for a "
        "comment"}},
      {"value line indented, blanks around its number",
       base + "  *  V 12 : MW2 INT Flow\n",
       0,
       {"  warning: line 4 '  *  V 12 :' looks like a value line but is none: "
        "it does not begin the line; one blank belongs after the '*'; a blank "
        "between the V and its number; a blank before the colon; write it as "
        "'* V12: ...'; a run takes the line for a comment"}},
      {"a comment that names a value is none",
       base + "* Values V1 to V3: the tank\n* V: later\n",
       0,
       {"Result: a run finds everything it needs."}},
      // Addresses the library cannot use, or reads otherwise than written.
      {"address part above 255",
       "IP-Addr....: 127.0.0.300\n" + rack + slot,
       1,
       {"  IP-Addr....: '127.0.0.300' (line 1): no address a run can use (see "
        "below)",
        "  error: IP-Addr....: '127.0.0.300' is no address a run can use: the "
        "part 300 is above 255; write four numbers 0 to 255 with dots "
        "between, e.g. 192.168.0.1: a run ends with \"SPS TCP : Invalid "
        "address\""}},
      {"host name",
       "IP-Addr....: plc1.local\n" + rack + slot,
       1,
       {"  error: IP-Addr....: 'plc1.local' is no address a run can use: 'p' "
        "is no digit of an address (a run looks up no host names); write "
        "four numbers 0 to 255 with dots between, e.g. 192.168.0.1: a run "
        "ends with \"SPS TCP : Invalid address\""}},
      {"the library's no-address",
       "IP-Addr....: 255.255.255.255\n" + rack + slot,
       1,
       {"  error: IP-Addr....: '255.255.255.255' is no address a run can use: "
        "255.255.255.255 is what the library takes for no address; write "
        "four numbers 0 to 255 with dots between, e.g. 192.168.0.1: a run "
        "ends with \"SPS TCP : Invalid address\""}},
      {"longer than the library keeps",
       "IP-Addr....: 010.000.000.0001\n" + rack + slot,
       1,
       {"  error: IP-Addr....: '010.000.000.0001' is no address a run can "
        "use: it has 16 characters, and the library keeps 15; write four "
        "numbers 0 to 255 with dots between, e.g. 192.168.0.1: a run ends "
        "with \"SPS TCP : Invalid address\""}},
      {"five parts",
       "IP-Addr....: 10.0.0.5.1\n" + rack + slot,
       1,
       {"  error: IP-Addr....: '10.0.0.5.1' is no address a run can use: it "
        "has more than four parts; write four numbers 0 to 255 with dots "
        "between, e.g. 192.168.0.1: a run ends with \"SPS TCP : Invalid "
        "address\""}},
      {"a leading zero makes a part octal",
       "IP-Addr....: 192.168.001.010\n" + rack + slot,
       0,
       {"  IP-Addr....: '192.168.001.010' (line 1): connects to 192.168.1.8",
        "  warning: IP-Addr....: '192.168.001.010' is no plain address of "
        "four decimal numbers: a run connects to 192.168.1.8 (a leading 0 "
        "makes a part octal); write that if it is the controller"}},
      {"a short form",
       "IP-Addr....: 127.1\n" + rack + slot,
       0,
       {"  IP-Addr....: '127.1' (line 1): connects to 127.0.0.1"}},
      {"UTF-16 big-endian without byte order mark",
       std::string("\0I\0P\0-\0A\0d\0d\0r", 14),
       1,
       {"Encoding: UTF-16 big-endian, without byte order mark"}},
      {"UTF-16 little-endian without byte order mark",
       std::string("I\0P\0-\0A\0d\0d\0r\0", 14),
       1,
       {"Encoding: UTF-16 little-endian, without byte order mark"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFiles files;
    files.Add("/base/Plc1.Prf", c.profile);
    StringOutput out;
    EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf",
                           OutputFlavour::kContext, out),
              c.exit_code)
        << out.str();
    const Lines report = SplitCrLf(out.str());
    for (const std::string& line : c.said) {
      EXPECT_NE(std::find(report.begin(), report.end(), line), report.end())
          << "missing: " << line << "\nin:\n"
          << out.str();
    }
    const bool has_error = std::any_of(
        report.begin(), report.end(),
        [](const std::string& l) { return l.starts_with("  error: "); });
    EXPECT_EQ(has_error, c.exit_code != 0) << out.str();
  }
}

TEST(ProfileCheckTest, MissingOrUnreadableProfileIsAnError) {
  MemoryFiles files;
  files.AddOther("/base/Dir.Prf");
  for (const char* name : {"Missing.Prf", "Dir.Prf"}) {
    SCOPED_TRACE(name);
    StringOutput out;
    const std::string path = std::string("/base/") + name;
    EXPECT_EQ(CheckProfile(files, path, name, OutputFlavour::kPlugin, out), 1);
    EXPECT_EQ(out.str(),
              "Profile '" + std::string(name) + "', read as '" + path +
                  "'\n"
                  "error: there is no such file in the working directory: a "
                  "run ends with \"Error 1006: Profile " +
                  path +
                  " missing...\"\n"
                  "Result: 1 error: a run ends early; mend it.\n");
  }
}

// The run's rule for names: one that leaves the folder is never looked at,
// whatever is there.
TEST(ProfileCheckTest, NameThatLeavesTheFolderIsAnError) {
  MemoryFiles files;
  files.Add("/base/../Plc1.Prf", kGood);
  files.Add("/base//etc/Plc1.Prf", kGood);
  for (const std::string name : {"../Plc1.Prf", "/etc/Plc1.Prf"}) {
    SCOPED_TRACE(name);
    StringOutput out;
    EXPECT_EQ(
        CheckProfile(files, "/base/" + name, name, OutputFlavour::kPrtg, out),
        1);
    EXPECT_EQ(out.str(),
              "Profile '" + name +
                  "', not read\r\n"
                  "error: the name leaves the profile folder (an absolute "
                  "path or '..'); name a file in the working directory: a run "
                  "ends with \"Error 1006: Profile " +
                  name +
                  " missing...\"\r\n"
                  "Result: 1 error: a run ends early; mend it.\r\n");
  }
  EXPECT_TRUE(files.reads().empty());
}

// An array is listed with its length; one longer than the flavour's
// document takes is an error of that flavour only (whose report ends its
// lines as its documents do).
TEST(ProfileCheckTest, ArraysAreListedAndTheFlavoursLimitHoldsThem) {
  MemoryFiles files;
  files.Add("/base/Zones.Prf",
            "IP-Addr....: 10.0.0.5\r\n"
            "SPS-Rack...: 0\r\n"
            "SPS-Slot...: 1\r\n"
            "* V1: db20.dbd76 real[11] Zone; unit=C\r\n"
            "* V2: DB20.DBB0 LINT Count\r\n");
  StringOutput plugin;
  EXPECT_EQ(CheckProfile(files, "/base/Zones.Prf", "Zones.Prf",
                         OutputFlavour::kPlugin, plugin),
            0);
  EXPECT_NE(plugin.str().find("Value lines, as a run that reads values takes "
                              "them:\n"
                              "  V1 (line 4): db20.dbd76 REAL[11] 'Zone'; "
                              "unit=C\n"
                              "  V2 (line 5): DB20.DBB0 LINT 'Count'\n"),
            std::string::npos)
      << plugin.str();
  StringOutput statistic;
  EXPECT_EQ(CheckProfile(files, "/base/Zones.Prf", "Zones.Prf",
                         OutputFlavour::kStatistic, statistic),
            1);
  EXPECT_NE(statistic.str().find(
                "  error: line 4: value line V1: REAL[11] gives 11 channels; "
                "a velkaro-statistic document holds at most 10; a run that "
                "reads values (Val=) stops at it with a conversion error\r\n"),
            std::string::npos)
      << statistic.str();
}

// Value lines: the values they give, listed after the SZL descriptions, and
// each line that does not convert as an error with its reason.
TEST(ProfileCheckTest, ValueLinesAreListedAndTheirMistakesAreErrors) {
  MemoryFiles files;
  files.Add("/base/Tank.Prf",
            "IP-Addr....: 10.0.0.5\r\n"
            "SPS-Rack...: 0\r\n"
            "SPS-Slot...: 2\r\n"
            "* Values of tank 1\r\n"
            "* V1: DB10.DBD0 REAL Tank temperature; unit=C; decimals=1; "
            "warning=..80; error=..90\r\n"
            "* V4: db10.dbb10 string[20] Recipe\r\n"
            "* V5: IW64 INT Tank level; unit=%; scale=0.0036169; "
            "decimals=1; warning=10..; error=5..\r\n"
            "* V6: Z5 COUNTER Batches\r\n"
            "* V7: AI1 WORD Pressure raw\r\n"
            "* V8: DB10.DBX0.3 REAL Valve\r\n"
            "* V6: MW0 INT Again\r\n"
            "* V9: MW2 INT Tank_level\r\n"
            "* V10: DB10.DBD4 REAL Tank pressure unit=bar; warning=..3\r\n"
            "* V11: MW4 INT Flow; scale=1,5\r\n");
  StringOutput out;
  EXPECT_EQ(CheckProfile(files, "/base/Tank.Prf", "Tank.Prf",
                         OutputFlavour::kPlugin, out),
            1);
  EXPECT_EQ(
      out.str(),
      "Profile 'Tank.Prf', read as '/base/Tank.Prf'\n"
      "Encoding: ASCII\n"
      "Keys, with the value a run uses:\n"
      "  IP-Addr....: '10.0.0.5' (line 1)\n"
      "  SPS-Rack...: '0' (line 2): rack 0\n"
      "  SPS-Slot...: '2' (line 3): slot 2\n"
      "  SPS-Type...: not set: connects by rack and slot and reads the "
      "clock\n"
      "  SPS-Local..: not set\n"
      "  SPS-Remote.: not set\n"
      "  SPS-ConTyp.: not set: PG (the default)\n"
      "  SPS-Profile: not set\n"
      "  Description: not set\n"
      "  SPS-Limit..: not set: a time limit of 50 s (the default)\n"
      "  SPS-Status.: not set: decoded health channels off\n"
      "  SPS-IOSys..: not set: a health run reads the stations of DP1, "
      "PN100 (the default)\n"
      "SZL descriptions: none\n"
      "Value lines, as a run that reads values takes them:\n"
      "  V1 (line 5): DB10.DBD0 REAL 'Tank temperature'; unit=C; "
      "decimals=1; warning=..80; error=..90\n"
      "  V4 (line 6): db10.dbb10 STRING[20] 'Recipe'\n"
      "  V5 (line 7): IW64 INT 'Tank level'; unit=%; scale=0.0036169; "
      "decimals=1; warning=10..; error=5..\n"
      "  V6 (line 8): Z5 = C5 COUNTER 'Batches'\n"
      "Problems:\n"
      "  error: line 9: value line V7: AI1 is a LOGO! name; SPS-Type...: is "
      "no LOGO!: on an S7 write the byte and bit (I0.1) or the width (IW64); "
      "a run that reads values (Val=) stops at it with a conversion error\n"
      "  error: line 10: value line V8: REAL does not fit the bit address "
      "DB10.DBX0.3: a bit address takes BOOL; a run that reads values (Val=) "
      "stops at it with a conversion error\n"
      "  error: line 11: value line V6: the number V6 is already on line 8; "
      "a run that reads values (Val=) stops at it with a conversion error\n"
      "  error: line 12: value line V9: the name 'Tank_level' is written "
      "Statistic.Tank_level in a velkaro-statistic document, as V5's 'Tank "
      "level' (line 7) is: its host takes the two for one channel; give one "
      "of them another name; a run that reads values (Val=) stops at it with "
      "a conversion error\n"
      "  error: line 13: value line V10: the name 'Tank pressure unit=bar' "
      "holds the option unit=: a ';' belongs before it (Tank pressure; "
      "unit=bar); a run that reads values (Val=) stops at it with a "
      "conversion error\n"
      "  error: line 14: value line V11: scale=1,5: a comma in the factor: "
      "write a decimal point (scale=1.5), and an offset as an option of its "
      "own (offset=5); a run that reads values (Val=) stops at it with a "
      "conversion error\n"
      "Result: 6 errors: a run that reads values (Val=) ends early; mend the "
      "errors above.\n");
}

// An error that stops every run, beside one of a value line, is what the
// result speaks of.
TEST(ProfileCheckTest, ResultSpeaksOfEveryRunWhenAnyErrorStopsIt) {
  MemoryFiles files;
  files.Add("/base/Plc1.Prf",
            "IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\n* V1: MW0 REAL Level\n");
  StringOutput out;
  EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf",
                         OutputFlavour::kPlugin, out),
            1);
  EXPECT_TRUE(out.str().ends_with(
      "  error: line 3: value line V1: REAL does not fit the word address "
      "MW0: a word address takes WORD, INT, UINT, S5TIME, DATE or WCHAR; a "
      "run that reads "
      "values (Val=) stops at it with a conversion error\n"
      "Result: 2 errors: a run ends early; mend the errors above.\n"))
      << out.str();
}

// On a LOGO! its names convert, and the list shows the V memory they are.
TEST(ProfileCheckTest, LogoNamesShowTheirVMemory) {
  MemoryFiles files;
  files.Add("/base/Logo.Prf",
            "IP-Addr....: 10.0.0.9\n"
            "SPS-Rack...: 0\n"
            "SPS-Slot...: 1\n"
            "SPS-Type...: LOGO!\n"
            "SPS-Local..: 0200\n"
            "SPS-Remote.: 0200\n"
            "* V7: AI1 WORD Pressure raw; scale=0.5; offset=-10\n"
            "* V8: Q9 BOOL Pump\n"
            "* V9: V12 BYTE Mode\n");
  StringOutput out;
  EXPECT_EQ(CheckProfile(files, "/base/Logo.Prf", "Logo.Prf",
                         OutputFlavour::kContext, out),
            0)
      << out.str();
  const Lines report = SplitCrLf(out.str());
  const Lines expected = {
      "Value lines, as a run that reads values takes them:",
      "  V7 (line 7): AI1 = VW1032 WORD 'Pressure raw'; scale=0.5; offset=-10",
      "  V8 (line 8): Q9 = V1065.0 BOOL 'Pump'",
      "  V9 (line 9): V12 = VB12 BYTE 'Mode'",
  };
  const auto heading = std::find(report.begin(), report.end(), expected[0]);
  ASSERT_NE(heading, report.end()) << out.str();
  EXPECT_EQ(Lines(heading, heading + 4), expected);
}

// SPS-Model..: picks the mapping of a LOGO!'s names and gets a row of its
// own; one that does not convert stops a values run, and on an S7 it is
// passed over.
TEST(ProfileCheckTest, LogoModelPicksTheNamesMapping) {
  const std::string logo =
      "IP-Addr....: 10.0.0.9\n"
      "SPS-Rack...: 0\n"
      "SPS-Slot...: 1\n"
      "SPS-Type...: LOGO!\n";
  struct Case {
    std::string profile;
    int exit_code;
    Lines expected;  // lines of the report, in order
  };
  const Case cases[] = {
      {logo + "SPS-Model..: 0BA7\n* V1: M27 BOOL Flag\n* V2: AQ2 WORD Out\n",
       0,
       {"  SPS-Model..: '0BA7' (line 5): value lines take the LOGO! names of "
        "a LOGO! 0BA7",
        "  V1 (line 6): M27 = V951.2 BOOL 'Flag'",
        "  V2 (line 7): AQ2 = VW946 WORD 'Out'"}},
      {logo + "SPS-Model..: 0ba8\n* V1: NAI2 INT In\n",
       0,
       {"  SPS-Model..: '0ba8' (line 5): value lines take the LOGO! names of "
        "a LOGO! 8 (0BA8)",
        "  V1 (line 6): NAI2 = VW1264 INT 'In'"}},
      {logo + "SPS-Model..: 0BA6\n",
       1,
       {"  SPS-Model..: '0BA6' (line 5): does not convert (see below)",
        "  error: SPS-Model..: '0BA6' is no LOGO! model: 0BA8 (a LOGO! 8, the "
        "default) or 0BA7; a run that reads values (Val=) stops at it with a "
        "conversion error",
        "Result: 1 error: a run that reads values (Val=) ends early; mend the "
        "errors above."}},
      // Not even a model that does not convert: a run passes over it.
      {"IP-Addr....: 10.0.0.9\nSPS-Rack...: 0\nSPS-Slot...: 2\n"
       "SPS-Model..: 0BA6\n",
       0,
       {"  SPS-Model..: '0BA6' (line 4): passed over: the controller is no "
        "LOGO!",
        "  warning: SPS-Model..: is read only for a LOGO! (SPS-Type...: "
        "LOGO!); a run of this profile passes over it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    MemoryFiles files;
    files.Add("/base/Logo.Prf", c.profile);
    StringOutput out;
    EXPECT_EQ(CheckProfile(files, "/base/Logo.Prf", "Logo.Prf",
                           OutputFlavour::kContext, out),
              c.exit_code)
        << out.str();
    const Lines report = SplitCrLf(out.str());
    auto at = report.begin();
    for (const std::string& line : c.expected) {
      at = std::find(at, report.end(), line);
      EXPECT_NE(at, report.end()) << line << "\n" << out.str();
      if (at == report.end()) break;
    }
  }
}

// A profile with no value line, or only comments that begin "* V", gets
// exactly the report it got before value lines existed.
TEST(ProfileCheckTest, ProfileWithoutValueLinesGetsNoValueList) {
  MemoryFiles files;
  files.Add("/base/Plc1.Prf", kGood);
  files.Add("/base/Plc2.Prf", std::string(kGood) +
                                  "* Values of tank 1 follow later\r\n"
                                  "* V: not yet\r\n");
  StringOutput plain;
  StringOutput commented;
  EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf",
                         OutputFlavour::kPrtg, plain),
            0);
  EXPECT_EQ(CheckProfile(files, "/base/Plc2.Prf", "Plc1.Prf",
                         OutputFlavour::kPrtg, commented),
            0);
  std::string expected = plain.str();
  expected.replace(expected.find("/base/Plc1.Prf"), 14, "/base/Plc2.Prf");
  EXPECT_EQ(commented.str(), expected);
  EXPECT_EQ(plain.str().find("Value"), std::string::npos);
}

// More value lines than a run reads, and a line longer than it keeps.
TEST(ProfileCheckTest, TooManyOrTooLongValueLinesAreErrors) {
  std::string profile =
      "IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 2\n"
      "* V1: MB0 BYTE " +
      std::string(300, 'n') + "\n";
  for (int n = 2; n <= 1001; ++n) {
    profile += "* V" + std::to_string(n % 1000) + ": MB" + std::to_string(n) +
               " BYTE Value " + std::to_string(n) + "\n";
  }
  MemoryFiles files;
  files.Add("/base/Many.Prf", profile);
  StringOutput out;
  EXPECT_EQ(CheckProfile(files, "/base/Many.Prf", "Many.Prf",
                         OutputFlavour::kContext, out),
            1);
  const Lines report = SplitCrLf(out.str());
  const char kStops[] =
      "; a run that reads values (Val=) stops at it with a conversion error";
  for (const std::string& line :
       {std::string("  error: line 4: value line V1: the line is longer "
                    "than 255 bytes; shorten the name or the options") +
            kStops,
        std::string("  error: 1001 value lines, of which a run reads at most "
                    "999") +
            kStops,
        std::string("  V999 (line 1002): MB999 BYTE 'Value 999'"),
        std::string("Result: 2 errors: a run that reads values (Val=) ends "
                    "early; mend the errors above.")}) {
    EXPECT_NE(std::find(report.begin(), report.end(), line), report.end())
        << "missing: " << line << "\nin:\n"
        << out.str();
  }
}

// Every sample profile that ships passes without a warning.
// With a request word the check says what a run with it reads, after the
// value lines, and what is wrong with the word among the problems.
TEST(ProfileCheckTest, RequestWordSaysWhatARunReads) {
  const std::string profile = std::string(kGood) +
                              "SPS-IOSys..: 2\r\n"
                              "* V1: DB10.DBD0 REAL Tank temperature\r\n"
                              "* V2: MW2 INT Flow\r\n"
                              "* V5: IW64 INT Level\r\n";
  struct Case {
    const char* word;
    OutputFlavour flavour;
    int exit_code;
    Lines said;  // each a whole line of the report
  };
  const std::vector<Case> cases = {
      {"Id=x00.x11,Idx=1",
       OutputFlavour::kPrtg,
       0,
       {"Request 'Id=x00.x11,Idx=1': a single read of SZL 0x0011 index 1 "
        "('Module identification'); the decoded health channels of its "
        "record follow",
        "Result: a run finds everything it needs."}},
      {"Id=x01.x31,Scn=3",
       OutputFlavour::kPrtg,
       0,
       {"Request 'Id=x01.x31,Scn=3': a scan of SZL 0x0131, indexes 0 to 3, "
        "one read each; the document holds only the closing text"}},
      {"Health",
       OutputFlavour::kPlugin,
       0,
       {"Request 'Health': a health run reads the health set on one "
        "connection, with the stations of DP2:",
        "  SZL 0x0424 index 0 (operating mode)",
        "  SZL 0x0074 index 0 (LEDs; where it is not offered SZL 0x0019 "
        "index 0)",
        "  SZL 0x0094 index 2 (stations of DP2)"}},
      {"Val=1-2,5",
       OutputFlavour::kStatistic,
       0,
       {"Request 'Val=1-2,5': a values run reads 3 values on one connection:",
        "  V1 'Tank temperature' (line 12)", "  V2 'Flow' (line 13)",
        "  V5 'Level' (line 14)"}},
      {"Val=*",
       OutputFlavour::kPrtg,
       0,
       {"Request 'Val=*': a values run reads 3 values on one connection:"}},
      {"Val=3",
       OutputFlavour::kPrtg,
       1,
       {"Request 'Val=3': does not convert (see below)",
        "  error: Val=3: value 3 is not defined in Plc1.Prf; a run stops at "
        "it with a conversion error"}},
      // Health and values: the health set, then the values, in one list.
      {"Health,Val=1-2,5",
       OutputFlavour::kPlugin,
       0,
       {"Request 'Health,Val=1-2,5': a run of health and values reads on one "
        "connection the health set, with the stations of DP2, and then 3 "
        "values:",
        "  SZL 0x0424 index 0 (operating mode)",
        "  SZL 0x0094 index 2 (stations of DP2)",
        "  V1 'Tank temperature' (line 12)", "  V5 'Level' (line 14)"}},
      {"Health,Val=3",
       OutputFlavour::kPrtg,
       1,
       {"Request 'Health,Val=3': does not convert (see below)",
        "  error: Val=3: value 3 is not defined in Plc1.Prf; a run stops at "
        "it with a conversion error"}},
      {"helth,Val=1",
       OutputFlavour::kPlugin,
       1,
       {"Request 'helth,Val=1': ends the run (see below)",
        "  error: 'helth,Val=1' is no request word; the nearest is "
        "'Health,Val=1': velkaro-plugin ends the run with a conversion error, "
        "naming it"}},
      {"Id=17,Idx=1",
       OutputFlavour::kContext,
       1,
       {"Request 'Id=17,Idx=1': does not convert (see below)",
        "  error: Id= in the request word 'Id=17,Idx=1': the SZL ID '17' has "
        "no '.' between its high and low part: write it as Id=HIGH.LOW, e.g. "
        "Id=x00.x11; a run stops at it with a conversion error"}},
      // Near misses: the plugin ends at them, the others read SZL 0.
      {"Helth",
       OutputFlavour::kPlugin,
       1,
       {"Request 'Helth': ends the run (see below)",
        "  error: 'Helth' is no request word; the nearest is 'Health': "
        "velkaro-plugin ends the run with a conversion error, naming it"}},
      {"Value=1",
       OutputFlavour::kPrtg,
       0,
       {"Request 'Value=1': a single read of SZL 0x0000 index 0; the decoded "
        "health channels of its record follow",
        "  warning: 'Value=1' is no request word; the nearest is 'Val=1': "
        "velkaro reads SZL 0x0000 under it, and velkaro-plugin ends the run "
        "with a conversion error"}},
      // Requests a run reads, but most likely not the ones meant.
      {"Idx=1",
       OutputFlavour::kPrtg,
       0,
       {"  warning: the request: a run reads SZL 0x0000 index 1, since the "
        "request word 'Idx=1' has no Id= field"}},
      {"Id=x00.x11,Idx=65536",
       OutputFlavour::kPrtg,
       0,
       {"  warning: the request: Idx=65536 does not fit the 16-bit index "
        "field of the request: the controller is asked for index 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    MemoryFiles files;
    files.Add("/base/Plc1.Prf", profile);
    StringOutput out;
    EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf", c.flavour, out,
                           c.word),
              c.exit_code)
        << out.str();
    // The plugin flavour ends its lines with LF alone.
    std::string text = out.str();
    if (c.flavour == OutputFlavour::kPlugin) {
      for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;
           at += 2) {
        text.insert(at, "\r");
      }
    }
    const Lines report = SplitCrLf(text);
    for (const std::string& line : c.said) {
      EXPECT_NE(std::find(report.begin(), report.end(), line), report.end())
          << "missing: " << line << "\nin:\n"
          << out.str();
    }
  }
  // Without a word the report has no request, and is what it was.
  MemoryFiles files;
  files.Add("/base/Plc1.Prf", profile);
  StringOutput out;
  CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf", OutputFlavour::kPrtg, out);
  EXPECT_EQ(out.str().find("Request"), std::string::npos) << out.str();
}

// A profile that a run of health and values cannot take says where that
// run stops, as it says it of a health run and of a values run.
TEST(ProfileCheckTest, RequestWordSaysWhereARunStops) {
  struct Case {
    std::string keys;  // lines after those of kGood
    const char* word;
    const char* said;
  } const cases[] = {
      {"SPS-IOSys..: 1,33\r\n", "Health",
       "Request 'Health': a health run stops at SPS-IOSys..: (see below)"},
      {"SPS-IOSys..: 1,33\r\n* V1: MW2 INT Flow\r\n", "Health,Val=*",
       "Request 'Health,Val=*': a run of health and values stops at "
       "SPS-IOSys..: (see below)"},
      {"* V1: MW2 REAL Flow\r\n", "Val=*",
       "Request 'Val=*': a values run stops at the first problem of the value "
       "lines (see below)"},
      {"* V1: MW2 REAL Flow\r\n", "Health,Val=1",
       "Request 'Health,Val=1': a run of health and values stops at the first "
       "problem of the value lines (see below)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    MemoryFiles files;
    files.Add("/base/Plc1.Prf", std::string(kGood) + c.keys);
    StringOutput out;
    EXPECT_EQ(CheckProfile(files, "/base/Plc1.Prf", "Plc1.Prf",
                           OutputFlavour::kPrtg, out, c.word),
              1);
    const Lines report = SplitCrLf(out.str());
    EXPECT_NE(std::find(report.begin(), report.end(), c.said), report.end())
        << out.str();
  }
}

TEST(ProfileCheckTest, SampleProfilesPass) {
  SystemFiles files;
  for (const char* name : {"S7-300.Prf", "S7-1500.Prf", "LOGO8.Prf",
                           "S7-200SMART.Prf", "Profiler.Prf"}) {
    SCOPED_TRACE(name);
    StringOutput out;
    EXPECT_EQ(CheckProfile(files, std::string(VELKARO_PROFILE_DIR) + "/" + name,
                           name, OutputFlavour::kPrtg, out),
              0)
        << out.str();
    // A problem line; the word alone may stand in a value line's option.
    EXPECT_EQ(out.str().find("  warning: "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Result: a run finds everything it needs.\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velkaro
