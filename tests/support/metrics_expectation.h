// The test expectation on every document of the openmetrics flavour: our own
// reading of the exposition format and promtool's both pass.
#ifndef VELKARO_TESTS_SUPPORT_METRICS_EXPECTATION_H_
#define VELKARO_TESTS_SUPPORT_METRICS_EXPECTATION_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/exposition_check.h"

namespace velkaro {

// Adds a failure naming `what` (the run, say) and showing the document when
// ExpositionProblem or PromtoolComplaint finds something in `document`.
inline void ExpectValidExposition(const std::string& document,
                                  std::string_view what) {
  EXPECT_EQ(ExpositionProblem(document), "") << what << ", document:\n"
                                             << document;
  EXPECT_EQ(PromtoolComplaint(document), "") << what << ", document:\n"
                                             << document;
}

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_METRICS_EXPECTATION_H_
