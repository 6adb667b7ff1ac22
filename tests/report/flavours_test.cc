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

// A flavour that renders its whole document writes nothing operation by
// operation: every template of its row is empty, and it collects no line,
// so that its document is the renderer's alone.
TEST(FlavourRowsTest, ARowWithARendererHasNoLinesOfItsOwn) {
  int renderers = 0;
  for (const FlavourRow& row : FlavourRows()) {
    if (row.render_document == nullptr) continue;
    SCOPED_TRACE(std::string(row.program));
    ++renderers;
    EXPECT_FALSE(row.collects);
    for (const Template* lines :
         {&row.document_start, &row.channel, &row.channel_with_unit,
          &row.decoded_channel, &row.limited_channel, &row.limit_entry,
          &row.value_channel, &row.switch_channel, &row.rated_status,
          &row.error_entry, &row.closing_text, &row.document_end,
          &row.fatal_error, &row.fatal_error_end, &row.trace_file_failed,
          &row.escaped_error}) {
      EXPECT_TRUE(lines->empty()) << lines->lines();
    }
  }
  EXPECT_GE(renderers, 1) << "the json flavour renders its document";
}

}  // namespace
}  // namespace velkaro
