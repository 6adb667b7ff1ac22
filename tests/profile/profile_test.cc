#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/system_host.h"
#include "support/memory_files.h"
#include "support/scratch_directory.h"

namespace velkaro {
namespace {

using ::testing::PrintToString;
using namespace std::string_literals;

constexpr char kKey17[] = "* S0.17:";

std::string Shown(std::string_view text) {
  return PrintToString(std::string(text));
}

// The profile `bytes` read as a run reads a profile file.
ProfileValues ReadText(std::string_view bytes, std::string_view key = kKey17) {
  MemoryFiles files;
  files.Add("Plc1.Prf", std::string(bytes));
  ProfileValues values;
  ReadProfile(files, "Plc1.Prf", key, values);
  return values;
}

// The profile values as one comparable text, so that a test sees every value
// at once and a stray one shows up.
std::string Dump(const ProfileValues& v) {
  return "address=" + Shown(v.controller_address) +
         " rack=" + Shown(v.rack_text) + " slot=" + Shown(v.slot_text) +
         " type=" + Shown(v.controller_type) +
         " local=" + Shown(v.local_tsap_text) +
         " remote=" + Shown(v.remote_tsap_text) +
         " contyp=" + std::to_string(v.connection_type_code) +
         " profile=" + Shown(v.represented_profile) +
         " description=" + Shown(v.profile_description) +
         " szl=" + Shown(v.szl_description) +
         " limit=" + Shown(v.time_limit_text) +
         " value_lines=" + std::to_string(v.value_lines.size()) + "+" +
         std::to_string(v.value_lines_dropped);
}

// The value lines a read kept, one comparable text each.
std::vector<std::string> ValueLines(const ProfileValues& values) {
  std::vector<std::string> lines;
  for (const ProfileLine& line : values.value_lines) {
    lines.push_back(std::to_string(line.line_number) + ":" + Shown(line.text) +
                    (line.too_long ? " too long" : ""));
  }
  return lines;
}

TEST(ProfileTextTest, NothingReadLeavesTheStartValues) {
  const std::vector<std::string> cases = {"", "\r\n", "Press line 3\r\n\r\n",
                                          "\x1a"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(Shown(bytes));
    EXPECT_EQ(Dump(ReadText(bytes)), Dump(ProfileValues{}));
    EXPECT_EQ(ReadText(bytes).connection_type_code, 1);
  }
}

TEST(ProfileTextTest, ExampleProfileOfAnS7Controller) {
  const std::string profile =
      "Press line 3, cabinet 2\r\n"
      "IP-Addr....: 10.0.0.5\r\n"
      "SPS-Rack...: 0\r\n"
      "SPS-Slot...: 2\r\n"
      "SPS-Type...: S7 - 300\r\n"
      "SPS-ConTyp.: PG\r\n"
      "Description: Press line 3\r\n"
      "* S0.17: Module identification\r\n"
      "* S1.49: Other list\r\n";
  ProfileValues expected;
  expected.controller_address = "10.0.0.5";
  expected.rack_text = "0";
  expected.slot_text = "2";
  expected.controller_type = "S7-300";
  expected.connection_type_code = 1;
  expected.profile_description = "Press line 3";
  expected.szl_description = "Module identification";
  EXPECT_EQ(Dump(ReadText(profile, "* S0.17:")), Dump(expected));

  expected.szl_description = "Other list";
  EXPECT_EQ(Dump(ReadText(profile, "* S1.49:")), Dump(expected));

  expected.szl_description = "";
  EXPECT_EQ(Dump(ReadText(profile, "* S1.28:")), Dump(expected));
}

TEST(ProfileTextTest, ExampleProfileOfALogoController) {
  const std::string profile =
      "IP-Addr....: 192.168.0.3\n"
      "SPS-Rack...: 0\n"
      "SPS-Slot...: 0\n"
      "SPS-Type...: LOGO!\n"
      "SPS-Local..: 01.00\n"
      "SPS-Remote.: 02.00\n"
      "SPS-ConTyp.: OP\n"
      "SPS-Profile: Plc1.Prf\n"
      "Description: Pump house\n";
  ProfileValues expected;
  expected.controller_address = "192.168.0.3";
  expected.rack_text = "0";
  expected.slot_text = "0";
  expected.controller_type = "LOGO!";
  expected.local_tsap_text = "01.00";
  expected.remote_tsap_text = "02.00";
  expected.connection_type_code = 2;
  expected.represented_profile = "Plc1.Prf";
  expected.profile_description = "Pump house";
  EXPECT_EQ(Dump(ReadText(profile)), Dump(expected));
}

// One key line at a time: the value is everything from character 14 on,
// untouched, and only a byte-exact key of 13 characters matches.
TEST(ProfileTextTest, KeyLines) {
  struct Case {
    std::string line;
    std::string ProfileValues::*value;
    std::string expected;
  };
  const std::string long_value(150, 'v');
  const std::vector<Case> cases = {
      {"IP-Addr....: 10.0.0.5", &ProfileValues::controller_address, "10.0.0.5"},
      {"IP-Addr....: 10.0.0.5 ", &ProfileValues::controller_address,
       "10.0.0.5 "},  // a trailing blank stays
      {"IP-Addr....:  10.0.0.5", &ProfileValues::controller_address,
       " 10.0.0.5"},
      {"IP-Addr....: \t10.0.0.5\t", &ProfileValues::controller_address,
       "\t10.0.0.5\t"},
      {"IP-Addr....: ", &ProfileValues::controller_address, ""},
      {"IP-Addr....:", &ProfileValues::controller_address, ""},
      {"ip-addr....: 10.0.0.5", &ProfileValues::controller_address, ""},
      {"IP-Addr...: 10.0.0.5", &ProfileValues::controller_address, ""},
      {"IP-Addr.....: 10.0.0.5", &ProfileValues::controller_address, ""},
      {"IP-Addr....:10.0.0.5", &ProfileValues::controller_address, ""},
      {" IP-Addr....: 10.0.0.5", &ProfileValues::controller_address, ""},
      {"SPS-Rack...: 0", &ProfileValues::rack_text, "0"},
      {"SPS-Rack...:  0", &ProfileValues::rack_text, " 0"},
      {"SPS-RACK...: 0", &ProfileValues::rack_text, ""},
      {"SPS-Slot...: 2", &ProfileValues::slot_text, "2"},
      {"SPS-Slot..: 2", &ProfileValues::slot_text, ""},
      {"SPS-Type...: LOGO! ", &ProfileValues::controller_type, "LOGO! "},
      {"SPS-Local..: 01.00", &ProfileValues::local_tsap_text, "01.00"},
      {"SPS-Remote.: 02.00", &ProfileValues::remote_tsap_text, "02.00"},
      {"SPS-Profile: Plc1.Prf", &ProfileValues::represented_profile,
       "Plc1.Prf"},
      {"Description: Press line 3", &ProfileValues::profile_description,
       "Press line 3"},
      {"Description: a:b: c", &ProfileValues::profile_description, "a:b: c"},
      {"DESCRIPTION: Press", &ProfileValues::profile_description, ""},
      {"SPS-Limit..: 120", &ProfileValues::time_limit_text, "120"},
      {"SPS-Limit..: 120 ", &ProfileValues::time_limit_text, "120 "},
      {"SPS-Limit.: 120", &ProfileValues::time_limit_text, ""},
      // Characters 14 to 112: at most 99 of them.
      {"Description: " + long_value, &ProfileValues::profile_description,
       std::string(99, 'v')},
      {"Description: " + std::string(98, 'v') + "  ",
       &ProfileValues::profile_description, std::string(98, 'v') + " "},
      {"Description: " + std::string(99, 'v') + "w",
       &ProfileValues::profile_description, std::string(99, 'v')},
      {"Description: a\0b\0"s, &ProfileValues::profile_description, "a\0b\0"s},
      {"IP-Addr\0...: 1.2.3.4"s, &ProfileValues::controller_address, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.line));
    const ProfileValues values = ReadText(c.line + "\r\n");
    EXPECT_EQ(Shown(values.*c.value), Shown(c.expected));
    // The same line sets exactly one value.
    ProfileValues others = values;
    others.*c.value = "";
    EXPECT_EQ(Dump(others), Dump(ProfileValues{}));
  }
}

// Notepad saves "UTF-8 with BOM": the mark before the first line is no part
// of it, wherever the file's first key stands. Only a whole mark at the very
// start is skipped.
TEST(ProfileTextTest, ByteOrderMarkAtTheStartIsSkipped) {
  struct Case {
    std::string bytes;
    std::string address;
    std::string description;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {bom + "IP-Addr....: 10.0.0.5\r\n", "10.0.0.5", ""},
      {bom + "IP-Addr....: 10.0.0.5", "10.0.0.5", ""},
      {bom + "\r\nIP-Addr....: 10.0.0.5\r\n", "10.0.0.5", ""},
      {bom, "", ""},
      {bom + bom + "IP-Addr....: 10.0.0.5\n", "", ""},
      {"\xEF\xBB"
       "IP-Addr....: 10.0.0.5\n",
       "", ""},
      {"\xEF", "", ""},
      {"IP-Addr....: 10.0.0.5\n" + bom + "Description: x\n", "10.0.0.5", ""},
      {"Description: " + bom + "x\n", "", bom + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    const ProfileValues values = ReadText(c.bytes);
    EXPECT_EQ(values.controller_address, c.address);
    EXPECT_EQ(values.profile_description, c.description);
  }
}

TEST(ProfileTextTest, LastMatchingLineWinsAndTheKeyAloneSetsEmpty) {
  struct Case {
    std::string bytes;
    std::string expected_slot;
  };
  const std::vector<Case> cases = {
      {"SPS-Slot...: 2\r\nSPS-Slot...: 3\r\n", "3"},
      {"SPS-Slot...: 2\r\nSPS-Slot...: \r\n", ""},
      {"SPS-Slot...: 2\r\nSPS-Slot...: ", ""},
      {"SPS-Slot...: 2\r\nSPS-Slot...:\r\n", "2"},  // 12 characters: no key
      {"SPS-Slot...: 2\r\nSPS-slot...: 4\r\n", "2"},
      {"SPS-Slot...: 2\r\nIP-Addr....: 1\r\nSPS-Slot...: 5", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    EXPECT_EQ(ReadText(c.bytes).slot_text, c.expected_slot);
  }
}

TEST(ProfileTextTest, ConnectionTypeCodeFromTheFirstCharacter) {
  struct Case {
    std::string bytes;
    int expected;
  };
  const std::vector<Case> cases = {
      {"", 1},  // absent
      {"IP-Addr....: 1.2.3.4\r\n", 1},
      {"SPS-ConTyp.: PG\r\n", 1},
      {"SPS-ConTyp.: P\r\n", 1},
      {"SPS-ConTyp.: OP\r\n", 2},
      {"SPS-ConTyp.: S7 Basic\r\n", 3},
      {"SPS-ConTyp.: pg\r\n", 0},
      {"SPS-ConTyp.: op\r\n", 0},
      {"SPS-ConTyp.: \r\n", 0},  // empty value
      {"SPS-ConTyp.: ", 0},
      {"SPS-ConTyp.:  PG\r\n", 0},
      {"SPS-ConTyp.: X\r\n", 0},
      {"SPS-ConTyp.: POS\r\n", 1},
      {"SPS-ConTyp.: OP\r\nSPS-ConTyp.: S7 Basic\r\n", 3},
      {"SPS-ConTyp.: OP\r\nSPS-ConTyp.: \r\n", 0},
      {"SPS-ConTyp.: OP\r\nSPS-CONTYP.: PG\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    EXPECT_EQ(ReadText(c.bytes).connection_type_code, c.expected);
  }
}

TEST(ProfileTextTest, ControllerTypeNormalisation) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"S7 - 300", "S7-300"},
      {"S7 - 400H", "S7-400H"},
      {"S7 - ", "S7-"},
      {"S7 -  300", "S7- 300"},
      {"S7 -300", "S7 -300"},
      {"s7 - 300", "s7 - 300"},
      {"S7- 300", "S7- 300"},
      {"S7-300", "S7-300"},
      {" S7 - 300", " S7 - 300"},
      {"S7 - 300 ", "S7-300 "},
      {"LOGO!", "LOGO!"},
      {"S7 - " + std::string(94, '4'), "S7-" + std::string(94, '4')},
      {"S7 - " + std::string(120, '4'), "S7-" + std::string(94, '4')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.value));
    EXPECT_EQ(ReadText("SPS-Type...: " + c.value + "\r\n").controller_type,
              c.expected);
  }
}

TEST(ProfileTextTest, SzlDescriptionLines) {
  struct Case {
    std::string key;
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"* S0.17:", "* S0.17: Module identification", "Module identification"},
      // Exactly one character after the colon is skipped, whatever it is.
      {"* S0.17:", "* S0.17:Module", "odule"},
      {"* S0.17:", "* S0.17:  Module  ", "Module"},
      {"* S0.17:", "* S0.17: \t Module \t\x01", "Module"},
      {"* S0.17:", "* S0.17: a: b", "a: b"},
      {"* S0.17:", "* S0.17: ", ""},
      {"* S0.17:", "* S0.17:", ""},
      {"* S0.17:", "* S0.170: Wrong", ""},
      {"* S0.17:", "* S0.1: Wrong", ""},
      {"* S0.17:", "* S0.17 Wrong", ""},
      {"* S0.17:", "* s0.17: Wrong", ""},
      {"* S0.17:", " * S0.17: Wrong", ""},
      {"* S0.17:", "* S00.17: Wrong", ""},
      {"* S300.1:", "* S300.1: Big", "Big"},
      {"* S-1.1:", "* S-1.1: Negative", "Negative"},
      // At most 99 characters are taken, then trimmed.
      {"* S0.17:", "* S0.17: " + std::string(120, 'd'), std::string(99, 'd')},
      {"* S0.17:", "* S0.17: " + std::string(98, 'd') + " e",
       std::string(98, 'd')},
      {"* S0.17:", "* S0.17: " + std::string(99, 'd') + "e",
       std::string(99, 'd')},
      {"* S0.17:", "* S0.17: \0Mo\0d\0"s, "Mo\0d"s},
      {"* S0.17:", "* S0.17:\0Mod"s, "Mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + Shown(c.line));
    const ProfileValues values = ReadText(c.line + "\r\n", c.key);
    EXPECT_EQ(Shown(values.szl_description), Shown(c.expected));
    ProfileValues others = values;
    others.szl_description.clear();
    EXPECT_EQ(Dump(others), Dump(ProfileValues{}));
  }
}

TEST(ProfileTextTest, LastSzlDescriptionLineWins) {
  EXPECT_EQ(ReadText("* S0.17: First\r\n* S0.17: Second\r\n* S0.18: Third\r\n")
                .szl_description,
            "Second");
  EXPECT_EQ(ReadText("* S0.17: First\r\n* S0.17:\r\n").szl_description, "");
}

// Value lines are kept as they are, with their line numbers; lines that only
// look like them are comments, and the keys around them still count.
TEST(ProfileTextTest, ValueLinesAreKeptWithTheirLineNumbers) {
  const std::string profile =
      "\xEF\xBB\xBF* V1: DB10.DBD0 REAL Temperature\r\n"
      "* Values of tank 1\r\n"
      "IP-Addr....: 10.0.0.5\n"
      "*V2: MW0 INT No value line\r\n"
      "* v3: MW0 INT Nor this\r\n"
      " * V4: MW0 INT Nor this\r\n"
      "* V\r\n"
      "* V05: not converted here\r\r\n"
      "* V7: MW2 INT \t Tabs \r\n"
      "* V8: x\x1a* V9: after the end\r\n";
  const ProfileValues values = ReadText(profile);
  EXPECT_EQ(
      ValueLines(values),
      (std::vector<std::string>{
          "1:" + Shown("* V1: DB10.DBD0 REAL Temperature"),
          "8:" + Shown("* V05: not converted here"),
          "9:" + Shown("* V7: MW2 INT \t Tabs "), "10:" + Shown("* V8: x")}));
  EXPECT_EQ(values.controller_address, "10.0.0.5");
  EXPECT_EQ(values.value_lines_dropped, 0);
}

TEST(ProfileTextTest, ValueLinesKeepAtMost255Bytes) {
  const std::string head = "* V1: MB0 STRING[254] ";
  struct Case {
    std::size_t length;
    bool too_long;
  };
  for (const Case c : {Case{254, false}, Case{255, false}, Case{256, true},
                       Case{5000, true}}) {
    const std::string line = head + std::string(c.length - head.size(), 'n');
    SCOPED_TRACE(c.length);
    const ProfileValues values = ReadText("A\r\n" + line + "\r\nB\r\n");
    ASSERT_EQ(values.value_lines.size(), 1u);
    EXPECT_EQ(values.value_lines[0].line_number, 2);
    EXPECT_EQ(values.value_lines[0].text, line.substr(0, 255));
    EXPECT_EQ(values.value_lines[0].too_long, c.too_long);
  }
}

// Reads profiles from real files in a directory of the test's own, through
// the platform's files, which hand them over in chunks.
class ProfileFileTest : public ::testing::Test {
 protected:
  ProfileValues ReadFile(const std::string& bytes,
                         std::string_view key = kKey17) {
    scratch_.WriteFile("Plc1.Prf", bytes);
    ProfileValues values;
    ReadProfile(files_, scratch_.Path("Plc1.Prf"), key, values);
    return values;
  }

  ScratchDirectory scratch_;
  SystemFiles files_;
};

TEST_F(ProfileFileTest, LineEnds) {
  struct Case {
    std::string bytes;
    std::string address;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"IP-Addr....: 1.2.3.4\r\nDescription: Press\r\n", "1.2.3.4", "Press"},
      {"IP-Addr....: 1.2.3.4\nDescription: Press\n", "1.2.3.4", "Press"},
      {"IP-Addr....: 1.2.3.4\r\nDescription: Press\n", "1.2.3.4", "Press"},
      // A last line without line end still counts.
      {"IP-Addr....: 1.2.3.4\r\nDescription: Press", "1.2.3.4", "Press"},
      // A CR without LF is dropped from the line; it ends no line.
      {"IP-Addr....: 1.2.\r3.4\r\n", "1.2.3.4", ""},
      {"IP-Addr....: 1.2.3.4\rDescription: Press\r\n",
       "1.2.3.4Description: Press", ""},
      {"IP-Addr....: 1.2.3.4\r\r\n", "1.2.3.4", ""},
      {"\rIP-Addr....: 1.2.3.4\n", "1.2.3.4", ""},
      {"IP-Addr....: 1.2.3.4\r", "1.2.3.4", ""},
      {"\n\n\r\nIP-Addr....: 1.2.3.4\n\n", "1.2.3.4", ""},
      // Byte 26 ends the file; what stands before it on its line counts.
      {"IP-Addr....: 1.2.3.4\r\n\x1a"
       "Description: Press\r\n",
       "1.2.3.4", ""},
      {"Description: Pr\x1a"
       "ess\r\nIP-Addr....: 1.2.3.4\r\n",
       "", "Pr"},
      {"\x1aIP-Addr....: 1.2.3.4\r\n", "", ""},
      // As Notepad saves "UTF-8 with BOM".
      {"\xEF\xBB\xBFIP-Addr....: 1.2.3.4\r\nDescription: Press\r\n", "1.2.3.4",
       "Press"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    const ProfileValues values = ReadFile(c.bytes);
    EXPECT_EQ(values.controller_address, c.address);
    EXPECT_EQ(values.profile_description, c.description);
  }
}

TEST_F(ProfileFileTest, ExampleProfileWithNulBytesAndLfLineEnds) {
  const std::string bytes =
      "Press line 3, cabinet 2\n"
      "IP-Addr....: 10.0.0.5\n"
      "SPS-Rack...: 0\n"
      "SPS-Slot...: 2\n"
      "SPS-Type...: S7 - 400H\n"
      "SPS-ConTyp.: S7 Basic\n"
      "Remark with a \0 inside\n"
      "Description: Press\0line 3\n"
      "* S1.49: Other list\n"s;
  ProfileValues expected;
  expected.controller_address = "10.0.0.5";
  expected.rack_text = "0";
  expected.slot_text = "2";
  expected.controller_type = "S7-400H";
  expected.connection_type_code = 3;
  expected.profile_description = "Press\0line 3"s;
  expected.szl_description = "Other list";
  EXPECT_EQ(Dump(ReadFile(bytes, "* S1.49:")), Dump(expected));
}

// Lines far longer than any buffer of the reader, around which short lines
// must still be found; together within the profile size limit.
TEST_F(ProfileFileTest, LinesFarLongerThanTheReadersBuffers) {
  const std::string mega(100 << 10, 'x');
  const std::string bytes = mega + "\r\n" +                    //
                            "Description: " + mega + "\r\n" +  //
                            "IP-Addr....: 1.2.3.4\r\n" +       //
                            "* S0.17: " + mega + ":" + mega + "\r\n" +
                            "SPS-Rack...: 0\r\n" +  //
                            mega + "SPS-Slot...: 2\r\n" +
                            "SPS-Type...: " + std::string(300 << 10, 'T');
  ProfileValues expected;
  expected.controller_address = "1.2.3.4";
  expected.rack_text = "0";
  expected.controller_type = std::string(99, 'T');
  expected.profile_description = std::string(99, 'x');
  expected.szl_description = std::string(99, 'x');
  EXPECT_EQ(Dump(ReadFile(bytes)), Dump(expected));
}

// Of many value lines only the first 999 are kept and the rest counted, and
// a value line far longer than the buffers costs 255 bytes; the keys after
// them still count.
TEST_F(ProfileFileTest, ValueLinesAreBounded) {
  std::string bytes = "* V1: MB0 BYTE " + std::string(300 << 10, 'n') + "\r\n";
  for (int n = 2; n <= 1003; ++n) {
    bytes += "* V" + std::to_string(n) + ": MB" + std::to_string(n) +
             " BYTE Value " + std::to_string(n) + "\r\n";
  }
  bytes += "IP-Addr....: 1.2.3.4\r\n";
  const ProfileValues values = ReadFile(bytes);
  ASSERT_EQ(values.value_lines.size(), 999u);
  EXPECT_EQ(values.value_lines_dropped, 4);
  EXPECT_EQ(values.value_lines[0].text,
            "* V1: MB0 BYTE " + std::string(255 - 15, 'n'));
  EXPECT_TRUE(values.value_lines[0].too_long);
  EXPECT_EQ(values.value_lines[998].line_number, 999);
  EXPECT_EQ(values.value_lines[998].text, "* V999: MB999 BYTE Value 999");
  EXPECT_FALSE(values.value_lines[998].too_long);
  EXPECT_EQ(values.controller_address, "1.2.3.4");
}

// A profile is read up to 1 MiB: a file that goes on past it (a 16 GiB
// file would take minutes) is refused, unless byte 26 ended it before.
TEST_F(ProfileFileTest, ProfileLargerThanOneMebibyteIsRefused) {
  const std::string head = "IP-Addr....: 1.2.3.4\r\nSPS-Rack...: 0\r\n";
  const auto filled = [&](std::size_t size, std::string_view tail) {
    std::string bytes = head;
    bytes.resize(size - tail.size(), 'f');
    return bytes + std::string(tail);
  };
  EXPECT_EQ(ReadFile(filled(kProfileSizeLimit, "\r\nSPS-Slot...: 2")).slot_text,
            "2");
  EXPECT_EQ(ReadFile(filled(kProfileSizeLimit + 1, "\x1a")).rack_text, "0");
  try {
    ReadFile(filled(kProfileSizeLimit + 1, "\r\nSPS-Slot...: 2"));
    ADD_FAILURE() << "a profile of 1 MiB and one byte was read";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EFBIG);
    EXPECT_EQ(std::string(error.what())
                  .rfind("cannot read profile " + scratch_.Path("Plc1.Prf") +
                             ": larger than 1 MiB",
                         0),
              0u)
        << error.what();
  }
}

// Line ends and byte 26 at every offset around 16 KiB, where a reader that
// works in blocks is most likely to lose a line.
TEST_F(ProfileFileTest, LineEndsAroundSixteenKibibytes) {
  for (std::size_t filler = 16300; filler <= 16400; ++filler) {
    const std::string first = "Description: " + std::string(filler, 'f');
    const std::string bytes =
        first +
        "\r\nIP-Addr....: 1.2.3.4\r\nSPS-Rack...: 0\x1a\r\n"
        "SPS-Slot...: 2\r\n";
    SCOPED_TRACE(filler);
    const ProfileValues values = ReadFile(bytes);
    EXPECT_EQ(values.controller_address, "1.2.3.4");
    EXPECT_EQ(values.rack_text, "0");
    EXPECT_EQ(values.slot_text, "");
  }
}

TEST_F(ProfileFileTest, MissingFileThrowsSystemError) {
  ProfileValues values;
  const std::string path = scratch_.Path("Missing.Prf");
  try {
    ReadProfile(files_, path, kKey17, values);
    FAIL() << "no error for " << path;
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(Dump(values), Dump(ProfileValues{}));
}

// Files that fail at the named step, after handing over `before`.
class FailingFiles final : public Files {
 public:
  FailingFiles(FileRead failure, int error, std::string before)
      : failure_(failure), error_(error), before_(std::move(before)) {}
  bool RegularFileExists(const std::string&) const override { return true; }
  FileRead ReadFile(const std::string&,
                    const std::function<bool(std::string_view)>& take,
                    int& error) override {
    if (failure_ == FileRead::kReadFailed) take(before_);
    error = error_;
    return failure_;
  }

 private:
  FileRead failure_;
  int error_;
  std::string before_;
};

TEST(ProfileReadFailureTest, NamesTheStepThePathAndTheSystemsReason) {
  struct Case {
    FileRead failure;
    int error;
    std::string message;
    int code;
  };
  const Case cases[] = {
      {FileRead::kOpenFailed, EACCES, "cannot open profile /p/Plc1.Prf",
       EACCES},
      {FileRead::kReadFailed, EIO, "cannot read profile /p/Plc1.Prf", EIO},
      // A failure the system gave no reason for reads as an I/O error.
      {FileRead::kOpenFailed, 0, "cannot open profile /p/Plc1.Prf", EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FailingFiles files(c.failure, c.error, "IP-Addr....: 1.2.3.4\r\n");
    ProfileValues values;
    try {
      ReadProfile(files, "/p/Plc1.Prf", kKey17, values);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.code);
      EXPECT_EQ(std::string(e.what()),
                c.message + ": " + std::generic_category().message(c.code));
    }
  }
}

// The IO systems of a health run: DP master systems 1 to 32 and PROFINET
// IO systems 100 to 115, separated by commas, blanks around them allowed;
// the empty value is the default.
TEST(IoSystemsListTest, NumbersInTheTwoRangesOnlyAndEachOnce) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> systems;  // empty: does not convert
  } const cases[] = {
      {"", {1, 100}},
      {"  ", {1, 100}},
      {"1", {1}},
      {"32,100,115", {32, 100, 115}},
      {" 2 , 101 ", {2, 101}},
      {"0", {}},
      {"33", {}},
      {"99", {}},
      {"116", {}},
      {"1,,2", {}},
      {"1,", {}},
      {"1;2", {}},
      {"x1", {}},
      {"+1", {}},
      {"0x10", {}},
      {"0001", {}},
      {"1,1", {}},
      {"100, 100", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.systems.empty()) {
      EXPECT_THROW(IoSystemsList(c.text), std::invalid_argument);
    } else {
      EXPECT_EQ(IoSystemsList(c.text), c.systems);
    }
  }
}

}  // namespace
// The LOGO! model of SPS-Model..: 0BA8 (the default, also for the empty
// value) or 0BA7, in any case, blanks around it allowed; nothing else.
TEST(LogoModelOfTest, TwoModelsAndTheDefault) {
  struct Case {
    const char* text;
    std::optional<LogoModel> model;  // none: does not convert
  } const cases[] = {
      {"", LogoModel::k0BA8},     {"  ", LogoModel::k0BA8},
      {"0BA8", LogoModel::k0BA8}, {"0ba8", LogoModel::k0BA8},
      {"0BA7", LogoModel::k0BA7}, {" 0bA7\t", LogoModel::k0BA7},
      {"0BA6", std::nullopt},     {"8", std::nullopt},
      {"LOGO! 8", std::nullopt},  {"0BA7 0BA8", std::nullopt},
      {"OBA7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.model) {
      EXPECT_THROW(LogoModelOf(c.text), std::invalid_argument);
    } else {
      EXPECT_EQ(LogoModelOf(c.text), *c.model);
    }
  }
}

}  // namespace velkaro
