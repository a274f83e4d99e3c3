// A stage function run whole in a child process with the environment a test gives it (the fake programs'
// variables), its report read back: the stage's children and environment stay out of the test's process.
//
//   const StageReport report = stage_testing::run_stage_in_child(client_session::run, env, ctx);
#pragma once

#include <functional>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "testkit/child.h"
#include "util/error.h"

namespace harness::stage_testing {

using StageFunction = std::function<util::Result<StageReport>(const StageCtx&)>;

// The report the stage returned; a stage error, or a child that did not end well, fails the test and gives
// a Failed report naming what the child printed.
StageReport run_stage_in_child(const StageFunction& stage, const testkit::ChildEnv& env, const StageCtx& ctx);

}  // namespace harness::stage_testing
