// The control-channel stage's own words: the report it gives when it cannot run (no client build, no
// display, no install), named as the stage table names the stage.
#pragma once

#include <string>
#include <string_view>

#include "harness/report/stage_report.h"

namespace harness::control_channel {

inline constexpr std::string_view kStageName = "control-channel";

// A "control-channel" report, Skipped for the reason given.
StageReport skipped(std::string reason);

}  // namespace harness::control_channel
