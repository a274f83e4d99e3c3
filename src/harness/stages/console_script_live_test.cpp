// The console-script rows and script-pool end to end on the synthetic install: the real server inside this
// process with its bots, playing the install's own game scripts. The rows here advance the match unpaced
// (their `until` and `devrun` limits are level time), so none waits on the clock; the rows built on long
// real-time waits run in the harness's full suite instead.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/stages/script_pool.h"
#include "harness/stages/table.h"
#include "harness/stages/testing/live_install.h"

namespace harness {
namespace {

using stage_testing::describe;

class ConsoleScriptLive : public stage_testing::LiveInstall {};

TEST_F(ConsoleScriptLive, UnpacedRowsPassOnTheInstallsGameTypes) {
  // Search and Destroy's and Sabotage's bombs, and the UAV and the airstrike called in from action slot 4.
  const std::string_view rows[] = {"headless-sd-objective", "headless-sab-objective", "headless-hardpoint",
                                   "headless-airstrike"};
  for (const std::string_view name : rows) {
    SCOPED_TRACE(name);
    const StageDef* row = suite::find_stage(name);
    ASSERT_NE(row, nullptr);
    const StageReport report = stages::run_row(*row, ctx(std::string(name).c_str()));
    EXPECT_EQ(report.status, Status::Passed) << describe(report);
    EXPECT_GT(report.metrics.at("server.ticks"), 0.0);
  }
}

TEST_F(ConsoleScriptLive, ScriptPoolKeepsItsLevelOverRoundsAndTheRotation) {
  // The stage's own scenarios and time limits over fewer levels: each map still gets its baseline of
  // records 1 to 3 and a checked record 4 (the rotation's two maps take turns, so tdm needs ten).
  std::vector<script_pool::Scenario> list(script_pool::scenarios().begin(), script_pool::scenarios().end());
  ASSERT_EQ(list.size(), 2u);
  list[0].levels = 5;
  list[1].levels = 10;
  const StageReport report = script_pool::play_on_install(ctx("script-pool"), list);
  EXPECT_EQ(report.status, Status::Passed) << describe(report);
  EXPECT_EQ(report.metrics.at("sd.levels"), 5.0) << describe(report);
  EXPECT_EQ(report.metrics.at("tdm.levels"), 10.0) << describe(report);
  EXPECT_TRUE(report.metrics.contains("tdm.mp_ruins.values_last")) << describe(report);
  EXPECT_TRUE(report.metrics.contains("tdm.mp_yard.values_last")) << describe(report);
}

}  // namespace
}  // namespace harness
