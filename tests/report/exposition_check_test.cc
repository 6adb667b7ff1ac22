// The exposition checker of the tests (tests/support/exposition_check.h)
// must find what is wrong, or the check of every openmetrics document would
// prove nothing: a table of documents each broken in one way, with what
// promtool says of the same document, so that a check that one of them
// stopped making shows here.
#include "support/exposition_check.h"

#include <gtest/gtest.h>

#include <string>

namespace velkaro {
namespace {

const std::string kHead =
    "# HELP demo_value Help.\n"
    "# TYPE demo_value gauge\n";
const std::string kOther =
    "# HELP other_value Help.\n"
    "# TYPE other_value gauge\n";

TEST(ExpositionCheckTest, ValidDocumentPasses) {
  const std::string document = "# Error: a comment\n" + kHead +
                               "demo_value{x=\"a \\\"b\\\" \\\\ \\n\xC3\xBC\"} "
                               "1.5e+3\n"
                               "demo_value{x=\"2\"} -Inf\n" +
                               kOther + "other_value 0\n";
  EXPECT_EQ(ExpositionProblem(document), "");
  EXPECT_EQ(PromtoolComplaint(document), "");
}

TEST(ExpositionCheckTest, EveryFaultIsFound) {
  struct Case {
    const char* label;
    std::string document;
    const char* problem;    // what ExpositionProblem says
    bool promtool_rejects;  // whether promtool finds it too
  };
  const Case cases[] = {
      {"empty", "", "line 1: the document is empty", false},
      {"no last LF", kHead + "demo_value 1", "line 1: the last line has no LF",
       true},
      {"CR", kHead + "demo_value 1\r\n", "line 3: a CR", true},
      {"empty line", kHead + "\ndemo_value 1\n", "line 3: an empty line",
       false},
      {"not UTF-8", kHead + "demo_value{x=\"\xFF\"} 1\n",
       "line 1: the document is not UTF-8", true},
      {"no HELP", "# TYPE demo_value gauge\ndemo_value 1\n",
       "line 2: a sample of demo_value before its HELP and TYPE", true},
      {"no TYPE", "# HELP demo_value Help.\ndemo_value 1\n",
       "line 2: a sample of demo_value before its HELP and TYPE", false},
      {"TYPE after samples",
       "# HELP demo_value Help.\ndemo_value 1\n# TYPE demo_value gauge\n",
       "line 2: a sample of demo_value before its HELP and TYPE", true},
      {"second HELP", "# HELP demo_value Help.\n" + kHead + "demo_value 1\n",
       "line 2: a second HELP of demo_value", true},
      {"HELP without text",
       "# HELP demo_value\n# TYPE demo_value gauge\ndemo_value 1\n",
       "line 1: HELP of demo_value has no text", true},
      {"escape in HELP", "# HELP demo_value a\\x\n",
       "line 1: an escape other than \\\\ and \\n in HELP", true},
      {"unknown type", "# TYPE demo_value gaugex\n",
       "line 1: type \"gaugex\" of demo_value", true},
      {"metric name", "# HELP demo-value Help.\n",
       "line 1: metric name \"demo-value\"", true},
      {"camel case",
       "# HELP demoValue Help.\n# TYPE demoValue gauge\ndemoValue 1\n",
       "line 1: metric name \"demoValue\"", true},
      {"label name", kHead + "demo_value{X=\"1\"} 1\n",
       "line 3: label name \"X\" breaks the rule", false},
      {"reserved label", kHead + "demo_value{__x=\"1\"} 1\n",
       "line 3: label name \"__x\" breaks the rule", false},
      {"label twice", kHead + "demo_value{x=\"1\",x=\"2\"} 1\n",
       "line 3: label x twice", true},
      {"escape in label", kHead + "demo_value{x=\"\\x\"} 1\n",
       "line 3: escape \\x in label x", true},
      {"label not closed", kHead + "demo_value{x=\"1} 1\n",
       "line 3: label x's value is not closed", true},
      {"no comma", kHead + "demo_value{x=\"1\"y=\"2\"} 1\n",
       "line 3: no \",\" or \"}\" after label x", true},
      {"value no number", kHead + "demo_value 12,5\n",
       "line 3: value \"12,5\" is no number", true},
      {"no value", kHead + "demo_value{x=\"1\"}\n",
       "line 3: no blank before the value", true},
      {"timestamp", kHead + "demo_value 1 1700000000000\n",
       "line 3: a timestamp or more after the value", false},
      {"split family",
       kHead + "demo_value{x=\"1\"} 1\n" + kOther +
           "other_value 1\ndemo_value{x=\"2\"} 1\n",
       "line 7: the samples of demo_value are split", false},
      {"series twice", kHead + "demo_value{x=\"1\"} 1\ndemo_value{x=\"1\"} 2\n",
       "line 4: the series is given twice", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ExpositionProblem(c.document), c.problem);
    // Under wine there is no promtool to hold the checker against.
    if (!kPromtoolRuns) continue;
    EXPECT_EQ(!PromtoolComplaint(c.document).empty(), c.promtool_rejects)
        << PromtoolComplaint(c.document);
  }
}

}  // namespace
}  // namespace velkaro
