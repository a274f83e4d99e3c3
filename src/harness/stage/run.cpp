/*
 * Gives a finished run's verdict: run_passed combines the report statuses checked by has_failures
 * with the list of unexpected skips, without deriving either.
 */
#include "harness/stage/run.h"

#include <algorithm>

namespace harness {

bool RunOutcome::has_failures() const {
  return std::ranges::any_of(reports, [](const StageReport& report) {
    return report.status == Status::Failed || report.status == Status::Crashed || report.status == Status::Hung;
  });
}

namespace suite {

bool run_passed(const RunOutcome& outcome) { return !outcome.has_failures() && outcome.unexpected_skips.empty(); }

}  // namespace suite

}  // namespace harness
