/*
 * Decides whether a whole run passed: one failed, crashed or hung report, or one unexpected skip,
 * is enough against it.
 */
#include "harness/stages/run.h"

#include <algorithm>

namespace harness {

bool RunOutcome::has_failures() const {
  return std::ranges::any_of(reports, [](const StageReport& report) {
    return report.status == Status::Failed || report.status == Status::Crashed || report.status == Status::Hung;
  });
}

bool RunOutcome::passed() const { return !has_failures() && unexpected_skips.empty(); }

}  // namespace harness
