/*
 * Adds bots to fixture servers and checks what that does to the level's navigation graph, the
 * console report, the list of builds and the log. Scenes made by the test kit supply the collision
 * map and its entity string. Each test starts a map before adding bots, because the graph belongs
 * to the level and a map start is what clears both a finished graph and a refusal. The cases cover
 * a graph that is built and shared, maps that give an empty graph or none, and a refused map.
 */
#include "server/core/bot_nav.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/nav/nav_scenes.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ServerFixture;

// The console keeps lines without their line ends.
std::vector<std::string> nav_lines(const ServerFixture& f) {
  std::vector<std::string> lines;
  for (const std::string& line : f.console()) {
    if (line.starts_with("navigation")) lines.push_back(line);
  }
  return lines;
}

TEST(BotNav, TheFirstBotOfAMapBuildsTheGraphOnce) {
  ServerFixture f;
  const testkit::NavScene scene = testkit::block_scene(18);
  f.content->clip = testkit::clip_map_with_entities(scene.builder, scene.entities());
  f.start_map();
  // add_bot returns no value on success, so nullopt means that the bot was added.
  ASSERT_EQ(add_bot(*f.server, 2), std::nullopt);
  ASSERT_NE(f.server->level.nav_graph, nullptr);
  const nav::NavStats& stats = f.server->level.nav_graph->stats;
  EXPECT_GT(stats.node_count, 0u);
  // The exact 0 ms depends on the clock: the build is timed with the server's clock, which stands
  // still here while real time passes.
  EXPECT_THAT(nav_lines(f), ElementsAre(fmt::format("navigation: {} nodes, {} edges, {} KiB, generated in 0 ms",
                                                    stats.node_count, stats.edge_count, stats.estimated_bytes / 1024)));
  EXPECT_EQ(f.server->spawn_positions, scene.spawns);
  ASSERT_EQ(f.server->nav_builds.size(), 1u);
  EXPECT_EQ(f.server->nav_builds[0].map_name, "mp_ruins");
  EXPECT_EQ(f.server->nav_builds[0].node_count, stats.node_count);
  EXPECT_EQ(f.server->nav_builds[0].build_ms, 0.0f);

  // More bots share it without a word; the search they share is kept.
  const auto graph = f.server->level.nav_graph;
  f.server->nav_search = nav::new_search(*graph);
  // A mark on this particular search: if adding the next bot replaced the search, the 5 checked
  // below would be lost.
  f.server->nav_search->generation = 5;
  ASSERT_EQ(add_bot(*f.server, 3), std::nullopt);
  EXPECT_EQ(f.server->level.nav_graph, graph);
  EXPECT_EQ(nav_lines(f).size(), 1u);
  ASSERT_TRUE(f.server->nav_search.has_value());
  EXPECT_EQ(f.server->nav_search->generation, 5u);
  // A direct call takes the early return, so it is the same graph object and not an equal one.
  EXPECT_EQ(netsv::ensure_bot_nav(*f.server), graph);

  // A map start empties the slot; the next bot builds again and empties the old search first.
  f.start_map("mp_tiny");
  // Starting the map builds nothing by itself; the graph waits for the next bot.
  EXPECT_EQ(f.server->level.nav_graph, nullptr);
  ASSERT_EQ(add_bot(*f.server, 1), std::nullopt);
  EXPECT_EQ(nav_lines(f).size(), 2u);
  EXPECT_FALSE(f.server->nav_search.has_value());
  // The list of builds outlives the map start, so the first map's entry is still in front of this
  // one.
  ASSERT_EQ(f.server->nav_builds.size(), 2u);
  EXPECT_EQ(f.server->nav_builds[1].map_name, "mp_tiny");
}

TEST(BotNav, MapsWithoutSpawnsOrEntitiesOrCollision) {
  struct Case {
    const char* name;
    bool has_clip;
    std::optional<std::string> entities;
    // The one navigation line expected on the console; without a value, no line, no graph and no
    // recorded build.
    std::optional<std::string> line;
    // A plain room unless the case brings its own geometry, as only the last one does.
    testkit::ClipMapBuilder map = testkit::open_room(128, 128);
  };
  // Two floors too far apart for one grid: refused, and the bot comes without a graph.
  testkit::ClipMapBuilder far_apart;
  const std::uint16_t floor = far_apart.material("floor", 0, testkit::kContentsSolid);
  far_apart.box({-64, -64, -16}, {64, 64, 0}, floor);
  far_apart.box({200000 - 64, 200000 - 64, -16}, {200000 + 64, 200000 + 64, 0}, floor);
  const std::string empty_line = "navigation: 0 nodes, 0 edges, 0 KiB, generated in 0 ms";
  // An entity string without usable spawn points, even one that breaks off in the middle, is not a
  // refusal: it yields a graph with 0 nodes. No collision map and no entity string both end before
  // the build.
  const Case cases[] = {
      {"no collision map", false, std::nullopt, std::nullopt},
      {"no entity string", true, std::nullopt, std::nullopt},
      {"no spawn entities", true, "{ \"classname\" \"worldspawn\" }", empty_line},
      {"an entity string that does not parse", true, "{ \"classname\" \"mp_tdm_spawn\" \"origin\" \"0 0 0", empty_line},
      {"a grid over the limit", true, testkit::spawn_entity_string({{0, 0, 0}, {200000, 200000, 0}}), std::nullopt, far_apart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f;
    if (c.has_clip) f.content->clip = testkit::clip_map_with_entities(c.map, c.entities);
    f.start_map();
    ASSERT_EQ(add_bot(*f.server, 1), std::nullopt);
    EXPECT_EQ(f.server->level.clients[0].connection_state, GameClient::kInGame) << "the bot is added either way";
    if (c.line) {
      EXPECT_THAT(nav_lines(f), ElementsAre(*c.line));
      ASSERT_NE(f.server->level.nav_graph, nullptr);
      // An empty graph is still a graph, so callers that hold one must expect to find no node.
      EXPECT_EQ(nav::nearest_node(*f.server->level.nav_graph, {0, 0, 0}), std::nullopt);
    } else {
      EXPECT_THAT(nav_lines(f), IsEmpty());
      EXPECT_EQ(f.server->level.nav_graph, nullptr);
      EXPECT_THAT(f.server->nav_builds, IsEmpty());
    }
  }
}

// A refused map is tried once: the bots after the first come without a graph, no build and no warning,
// until the next map start tries again.
TEST(BotNav, ARefusedMapIsNotTriedAgainForEachBot) {
  testkit::ClipMapBuilder far_apart;
  const std::uint16_t floor = far_apart.material("floor", 0, testkit::kContentsSolid);
  far_apart.box({-64, -64, -16}, {64, 64, 0}, floor);
  far_apart.box({200000 - 64, 200000 - 64, -16}, {200000 + 64, 200000 + 64, 0}, floor);
  ServerFixture f;
  f.content->clip = testkit::clip_map_with_entities(far_apart, testkit::spawn_entity_string({{0, 0, 0}, {200000, 200000, 0}}));
  // Counts by message, so other events logged while bots are added do not disturb the number.
  const auto refusals = [](const std::vector<logging::CapturedEvent>& events) {
    return std::ranges::count_if(events, [](const logging::CapturedEvent& e) { return e.message == "navigation refused"; });
  };
  f.start_map();
  const auto first_map = logging::capture_events([&] {
    // ASSERT_EQ leaves only the lambda when it fails; the test itself goes on to the counts below.
    for (int bots = 1; bots <= 3; ++bots) ASSERT_EQ(add_bot(*f.server, bots), std::nullopt);
  });
  EXPECT_EQ(refusals(first_map), 1);
  // The third bot is in the game, so the refusal did not stop the bots after the first.
  EXPECT_EQ(f.server->level.clients[2].connection_state, GameClient::kInGame);
  EXPECT_EQ(f.server->level.nav_graph, nullptr);
  // Asking directly gives none as well, through the remembered refusal.
  EXPECT_EQ(netsv::ensure_bot_nav(*f.server), nullptr);

  f.start_map();
  const auto second_map = logging::capture_events([&] { ASSERT_EQ(add_bot(*f.server, 2), std::nullopt); });
  // The same map is refused again, and exactly one new warning shows that the map start cleared
  // the old refusal and that the build was retried.
  EXPECT_EQ(refusals(second_map), 1);
}

}  // namespace
}  // namespace server
