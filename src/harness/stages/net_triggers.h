// What the net-triggers stage shares with its neighbours.
#pragma once

#include <string>

#include "harness/report/stage_report.h"

namespace harness::net_triggers {

// A Failed report of the stage with that reason and nothing else.
StageReport failed(std::string reason);

}  // namespace harness::net_triggers
