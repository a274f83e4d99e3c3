// The kill-cam, UI and vote stages end to end on the synthetic install: the real server inside this
// process and real UDP clients on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/net_play/net_killcam.h"
#include "harness/stages/net_play/net_ui.h"
#include "harness/stages/net_play/net_vote.h"

namespace harness {
namespace {

using stage_testing::describe;

class NetGameplayLive : public stage_testing::LiveInstall {};

TEST_F(NetGameplayLive, WithoutAnInstallEachStageSkips) {
  const StageCtx none{.stage_dir = "/nonexistent", .install = std::nullopt};
  for (const auto run : {net_killcam::run, net_ui::run, net_vote::run}) {
    const auto report = run(none);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST_F(NetGameplayLive, VoteWalksItsScript) {
  const StageCtx stage = ctx("vote");
  const auto report = net_vote::run(stage);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  // A passing run reads the game log and deletes it.
  EXPECT_FALSE(std::filesystem::exists(stage.stage_dir / "games_mp.log"));
}

TEST_F(NetGameplayLive, UiSeesDominationsVocabulary) {
  const auto report = net_ui::run(ctx("ui"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetGameplayLive, KillcamReplaysTheKiller) {
  const auto report = net_killcam::run(ctx("killcam"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

}  // namespace
}  // namespace harness
