/*
 * Keeps the stage name net-triggers in one place for the failure reports built here.
 */
#include "harness/stages/net_triggers.h"

#include <utility>

namespace harness::net_triggers {

StageReport failed(std::string reason) { return StageReport::failed("net-triggers", std::move(reason)); }

}  // namespace harness::net_triggers
