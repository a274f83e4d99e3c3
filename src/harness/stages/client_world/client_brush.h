// The client-brush stage: the real client on mp_freighter with its own listen server and a bot joins
// through the stock team and class menus, and the script brush models its server announces must all be
// drawn (the client's run report counts both).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::client_brush {

inline constexpr std::string_view kStageName = "client-brush";

// The steps into the match, the wait for the announced brush models and the comparison with the most the
// client drew: the run's failure texts (none when every announced one was drawn). The two counts become
// metrics only when both were read.
std::vector<std::string> check_brush_models(control::ControlSession& session, StageReport& report);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_brush
