// The four game-playing network stages end to end on the synthetic install: the real server inside this
// process and real UDP clients on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/net/net_mantle.h"
#include "harness/stages/net/net_match.h"
#include "harness/stages/net/net_mover.h"
#include "harness/stages/net_play/net_antilag.h"
#include "harness/stages/net_play/net_perks.h"
#include "harness/stages/net_play/script_builtins.h"

namespace harness {
namespace {

using stage_testing::describe;

class NetLive : public stage_testing::LiveInstall {};

TEST_F(NetLive, WithoutAnInstallEachStageSkips) {
  const StageCtx none{.stage_dir = "/nonexistent", .install = std::nullopt};
  for (const auto run : {net_mantle::run, net_mover::run, net_match::run, net_antilag::run, net_perks::run}) {
    const auto report = run(none);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST_F(NetLive, MoverRidesTheDeckCopy) {
  const auto report = net_mover::run(ctx("mover"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, MantleClimbsTheLedge) {
  const auto report = net_mantle::run(ctx("mantle"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, AntilagHitsWhereTheShooterSawTheTarget) {
  const auto report = net_antilag::run(ctx("antilag"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, PerksOfTheUploadedClassesHold) {
  const auto report = net_perks::run(ctx("perks"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  for (const char* metric : {"class1.frags", "juggernaut.health", "laststand.max_health", "laststand.longest_climb_ms",
                             "laststand.bleed_out_ms", "stopping_power.health", "martyrdom.grenades"}) {
    EXPECT_TRUE(report->metrics.contains(metric)) << metric;
  }
  EXPECT_EQ(report->metrics.at("juggernaut.health"), 70);
  EXPECT_EQ(report->metrics.at("stopping_power.health"), 44);
}

TEST_F(NetLive, ScriptBuiltinsGiveTheirResultsOnALiveLevel) {
  const auto report = script_builtins::run(ctx("builtins"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  EXPECT_EQ(report->metrics.at("checks"), 25);
  EXPECT_EQ(report->metrics.at("failures"), 0);
  EXPECT_EQ(report->metrics.at("listen_debug_draw_skipped"), 1);
}

TEST_F(NetLive, MatchPlaysWithBots) {
  const auto report = net_match::run(ctx("match"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

}  // namespace
}  // namespace harness
