// The flavour rows: the template check that keeps a broken template out of
// every build, and the program names that select the rows.
#include "report/flavours.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/text.h"
#include "run/run_sequence.h"

namespace velkaro {
namespace {

TEST(ValidTemplateTest, ClosedBracesNamingKnownFields) {
  struct Case {
    const char* lines;
    bool valid;
  } const cases[] = {
      {"", true},
      {"no fields at all\n", true},
      {"<Text>{text}</Text>\n", true},
      {"'{label}'={value}{uom};{limit}:", true},
      {"S7 {state} - {status}{performance}\n", true},
      {"a closing } alone is text", true},
      {"{name", false},
      {"{name} and {value", false},
      {"{", false},
      {"{}", false},
      {"{nmae}", false},
      {"{Name}", false},
      {"{ name}", false},
      {"{na{me}", false},
      {"{limits}{limit_txt}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidTemplate(c.lines), c.valid) << '"' << c.lines << '"';
  }
  for (const std::string_view field : kTemplateFields) {
    EXPECT_TRUE(ValidTemplate("{" + std::string(field) + "}")) << field;
  }
}

TEST(FlavourRowsTest, EachRowIsFoundByItsFlavourAndItsProgramName) {
  std::set<std::string> programs;
  for (const FlavourRow& row : FlavourRows()) {
    SCOPED_TRACE(std::string(row.program));
    EXPECT_EQ(&FlavourRowOf(row.flavour), &row);
    EXPECT_TRUE(programs.insert(UpperCase(row.program)).second)
        << "two rows share a program name";
    EXPECT_EQ(FlavourFromProgramName(row.program), row.flavour);
    EXPECT_EQ(
        FlavourFromProgramName("/usr/bin/" + UpperCase(row.program) + ".exe"),
        row.flavour);
  }
  EXPECT_EQ(FlavourRows().front().flavour, OutputFlavour::kPrtg);
}

}  // namespace
}  // namespace velkaro
