/*
 * Runs the navigation build on small test maps and checks the record together with the log events
 * it leaves. One helper turns a scene and an entity text into a collision map and captures the
 * log, so each test compares the pointer with the events: one info event for a graph, one warning
 * for a refusal, none when there is nothing to build from.
 */
#include "client/netplay/autoplay/autoplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "logging/capture.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/nav/nav_scenes.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBuilt = "autoplay navigation generated";

// Takes the entity text apart from the scene, so that a test can leave it out or empty it over the
// same geometry. `nav` is overwritten on each call, with null on failure.
std::vector<logging::CapturedEvent> build_logged(const testkit::NavScene& scene, std::optional<std::string> entities,
                                                 std::unique_ptr<AutoplayNav>& nav) {
  const auto clip_map = testkit::clip_map_with_entities(scene.builder, entities);
  // A stepped clock makes the logged build time exact: 1250 microseconds appear as 1.25 ms.
  platform::SteppingClock clock(1250us);
  return logging::capture_events([&] { nav = build_autoplay_nav(clip_map, clock); });
}

TEST(AutoplayNav, BuildsFromTheMapsSpawnsAndStartsWithNoPath) {
  const testkit::NavScene arena = testkit::nav_arena();
  std::unique_ptr<AutoplayNav> nav;
  const auto events = build_logged(arena, arena.entities(), nav);
  ASSERT_NE(nav, nullptr);
  EXPECT_GT(nav->graph.node_count(), 0u);
  EXPECT_EQ(nav->graph.spawn_nodes.size(), arena.spawns.size());
  // The search keeps one cost per node, so it must have been made after the graph was in place.
  EXPECT_EQ(nav->search.cost.size(), nav->graph.node_count());

  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Info);
  EXPECT_EQ(events[0].target, "orvik::netplay");
  EXPECT_EQ(events[0].message, kBuilt);
  EXPECT_EQ(events[0].field("nodes"), std::to_string(nav->graph.node_count()));
  EXPECT_EQ(events[0].field("ms"), "1.25");

  // Fresh: no path, the follower's tuning, both times at 0 so the first autoplay frame (at any time after
  // the start) searches at once; a follower on the empty path is done, asking for a search.
  EXPECT_TRUE(nav->path.empty());
  EXPECT_EQ(nav->follow.index, 0u);
  EXPECT_EQ(nav->follow.reach_radius, 20.0f);
  EXPECT_EQ(nav->follow.stall_limit, 45u);
  EXPECT_EQ(nav->follow.best_distance, std::numeric_limits<float>::infinity());
  EXPECT_EQ(nav->follow.stall_count, 0u);
  EXPECT_EQ(nav->replan_time, 0.0f);
  EXPECT_EQ(nav->hold_time, 0.0f);
  EXPECT_TRUE(nav::advance_path(nav->follow, nav->graph, nav->path, arena.spawns[0]).done);
}

TEST(AutoplayNav, AMapWithoutSpawnPointsStillBuildsAndLogs) {
  std::unique_ptr<AutoplayNav> nav;
  // An entity text without spawn points is not the same as no text: the build goes ahead and only
  // the spawn nodes are empty.
  const auto events = build_logged(testkit::nav_arena(), testkit::spawn_entity_string({}), nav);
  ASSERT_NE(nav, nullptr);
  EXPECT_TRUE(nav->graph.spawn_nodes.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kBuilt);
  EXPECT_EQ(events[0].field("nodes"), std::to_string(nav->graph.node_count()));
}

TEST(AutoplayNav, NoEntityTextOrARefusedMapGivesNone) {
  std::unique_ptr<AutoplayNav> nav;
  // Nothing is logged here, because the function returns before the build starts.
  EXPECT_TRUE(build_logged(testkit::nav_arena(), std::nullopt, nav).empty());
  EXPECT_EQ(nav, nullptr);
  EXPECT_EQ(build_autoplay_nav(nullptr), nullptr);

  const testkit::NavScene far = testkit::far_pads_scene();
  const auto events = build_logged(far, far.entities(), nav);
  EXPECT_EQ(nav, nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "orvik::netplay");
  EXPECT_EQ(events[0].message, "autoplay navigation refused");
  // 6255 x 6255 is 39125025 cells, more than twice the limit.
  EXPECT_EQ(events[0].field("reason"), "navigation grid of 6255 x 6255 cells is over the limit of 16777216");
}

}  // namespace
}  // namespace netplay
