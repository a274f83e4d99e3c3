/*
 * Builds the skipped report under the stage's fixed name, so callers supply just the reason.
 */
#include "harness/stages/control_channel.h"

#include <utility>

namespace harness::control_channel {

StageReport skipped(std::string reason) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Skipped);
  report.reason = std::move(reason);
  return report;
}

}  // namespace harness::control_channel
