// The trigger, item, turret and objective stages end to end on the synthetic install: the real server
// inside this process and, where the stage has them, real UDP clients on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/net/net_objective.h"
#include "harness/stages/net/net_turret.h"
#include "harness/stages/net_play/net_items.h"
#include "harness/stages/net_play/net_triggers.h"

namespace harness {
namespace {

using stage_testing::describe;

// Adds nothing to its base, which supplies `ctx(name)` for the tests; it only gives this group its
// own name.
class NetWorldLive : public stage_testing::LiveInstall {};

TEST_F(NetWorldLive, WithoutAnInstallEachStageSkips) {
  // The folder does not exist either, so the skip has to be decided without it.
  const StageCtx none{.stage_dir = "/nonexistent", .install = std::nullopt};
  // The four names form one list of function pointers, which compiles only while all of them share
  // one signature.
  for (const auto run : {net_triggers::run, net_items::run, net_turret::run, net_objective::run}) {
    const auto report = run(none);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST_F(NetWorldLive, TriggersFireAroundABot) {
  const auto report = net_triggers::run(ctx("triggers"));
  // Has to be an assertion that stops the test, since the lines below dereference the result.
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  ASSERT_EQ(report->notes.size(), 1u);
  // Only the beginning is fixed; the rest of the note may vary.
  EXPECT_TRUE(report->notes[0].starts_with("trigger_hurt cost ")) << report->notes[0];
}

TEST_F(NetWorldLive, ADroppedWeaponIsTakenByTheOtherClient) {
  const auto report = net_items::run(ctx("items"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetWorldLive, AGunnerMountsFiresAndLetsGoOfTheTurret) {
  const auto report = net_turret::run(ctx("turret"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // Stops on a stage that did not pass, because the note checked below describes a finished run.
  ASSERT_EQ(report->status, Status::Passed) << describe(*report);
  // The wider arc is the one the gunner is steered past.
  ASSERT_EQ(report->notes.size(), 1u);
  // Beginning and end are checked apart, which leaves the number of shots between them open.
  EXPECT_TRUE(report->notes[0].starts_with("caravan_turret_mp mounted, ")) << report->notes[0];
  EXPECT_TRUE(report->notes[0].ends_with(" shots, view held at 60 degrees")) << report->notes[0];
}

TEST_F(NetWorldLive, TheBombIsPlantedAtTheZonesHintAndDefused) {
  const auto report = net_objective::run(ctx("objective"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  ASSERT_EQ(report->status, Status::Passed) << describe(*report);
  // `at` throws when the metric is missing, so a stage that stops reporting it fails the test and
  // does not read as zero.
  EXPECT_EQ(report->metrics.at("plants"), 1);
  EXPECT_EQ(report->metrics.at("defuses"), 1);
  EXPECT_EQ(report->notes.back(), "carrier head icon: \"waypoint_bomb\"");
}

}  // namespace
}  // namespace harness
