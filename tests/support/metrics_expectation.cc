#include "support/metrics_expectation.h"

#include "support/fake_run.h"

namespace velkaro {

void CheckMetricsDocument(const std::string& document,
                          const std::string& what) {
  ExpectValidExposition(document, what);
}

}  // namespace velkaro
