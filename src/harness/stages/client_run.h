// The end of a controlled client run that the client stages share: the session's steps and the client's
// state sections written as the run's record, and the run summary the stages judge.
#pragma once

#include <string_view>

#include "harness/control/session.h"

namespace harness::stages {

// Writes `file_name` (the stages pass control-run.json) with the steps and the sections "client", "report",
// "hud" and "render", then answers the summary {"gpu_health", "hud", "net", "render", "steps"}: the client's
// gpu_health, the hud's report, the report section, the render section and the steps (null where a source
// is missing). A client that reported no gpu_health fails, after the record was written.
util::Result<control::Json> finish_control_run(control::ControlSession& session, std::string_view file_name);

}  // namespace harness::stages
