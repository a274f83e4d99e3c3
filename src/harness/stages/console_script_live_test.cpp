// The console-script rows and script-pool end to end on the synthetic install: the real server inside this
// process with its bots, playing the install's own game scripts. The rows here advance the match unpaced
// (their `until` and `devrun` limits are level time), so none waits on the clock; the rows built on long
// real-time waits run in the harness's full suite instead.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness/script/server_run.h"
#include "harness/stage/testing/live_install.h"
#include "harness/stages/server/script_pool.h"
#include "harness/stages/table.h"

namespace harness {
namespace {

using stage_testing::describe;

class ConsoleScriptLive : public stage_testing::LiveInstall {};

TEST_F(ConsoleScriptLive, UnpacedRowsPassOnTheInstallsGameTypes) {
  // Search and Destroy's and Sabotage's bombs; the UAV, the airstrike and the helicopter called in from action
  // slot 4 (the helicopter fires at the other team and the bots shoot it down).
  const std::string_view rows[] = {"headless-sd-objective", "headless-sab-objective", "headless-hardpoint",
                                   "headless-airstrike", "headless-helicopter"};
  for (const std::string_view name : rows) {
    SCOPED_TRACE(name);
    const StageDef* row = suite::find_stage(name);
    ASSERT_NE(row, nullptr);
    const StageReport report = stages::run_row(*row, ctx(std::string(name).c_str()));
    EXPECT_EQ(report.status, Status::Passed) << describe(report);
    EXPECT_GT(report.metrics.at("server.ticks"), 0.0);
  }
}

// headless-bots-32 up to its real-time wait: the slots asked for before the map lift the install's 24, and
// all 32 bots come to play.
TEST_F(ConsoleScriptLive, ThirtyTwoBotsPlayOnceTheSlotsAreAskedForBeforeTheMap) {
  const std::string_view script =
      "set sv_maxclients 32\r\nset g_gametype war\r\nset scr_war_timelimit 10\r\nmap mp_ruins\r\nbots 32\r\n"
      "until playing 32 90\r\nexpect playing 32\r\n";
  const StageCtx stage = ctx("bots-32");
  const StageReport report = script::run_stage(stage.stage_dir, stage.install, "bots-32", script);
  EXPECT_EQ(report.status, Status::Passed) << describe(report);
}

TEST_F(ConsoleScriptLive, ScriptPoolKeepsItsLevelOverRoundsAndTheRotation) {
  const auto report = script_pool::run(ctx("script-pool"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  EXPECT_EQ(report->metrics.at("sd.levels"), 32.0) << describe(*report);
  EXPECT_EQ(report->metrics.at("tdm.levels"), 12.0) << describe(*report);
  // The rotation's two maps are judged apart.
  EXPECT_TRUE(report->metrics.contains("tdm.mp_ruins.values_last")) << describe(*report);
  EXPECT_TRUE(report->metrics.contains("tdm.mp_yard.values_last")) << describe(*report);
}

}  // namespace
}  // namespace harness
