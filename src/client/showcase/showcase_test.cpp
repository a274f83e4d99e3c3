/*
 * Checks the spot search, layout, animation states and weapon cycle against a made-up world of one
 * floor and one wall. World supplies both tests that find_spot needs and records the light
 * queries, from which the tests work out which stage points were examined. The remaining tests
 * call the stateless functions directly, with cases on both sides of their thresholds.
 */
#include "client/showcase/showcase.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace showcase {
namespace {

// A floor at z = 0 that runs to x = `wall`, where a wall stands; a straight path along +x at eye height.
struct World {
  float wall = 10'000;
  float floor = 0;
  // Every point asked about, in order, including those of samples that are later rejected.
  std::vector<Vec3> lit_queries{};

  // The returned function keeps a pointer to this World, so the World must stay in place while the
  // function is in use. Testing only the end points is enough, since everything below the floor or
  // beyond the wall is solid.
  SightTest sight() {
    return [this](const Vec3& from, const Vec3& to) {
      if (std::min(from[2], to[2]) <= floor) return true;
      return std::max(from[0], to[0]) >= wall;
    };
  }
  LightGridTest light() {
    return [this](const Vec3& point) {
      lit_queries.push_back(point);
      return true;
    };
  }
};

flythrough::FlyPath straight_path() {
  return flythrough::build_path(std::vector<Vec3>{{0, 0, 0}, {500, 0, 0}, {1'000, 0, 0}, {1'500, 0, 0}},
                                {-100, -100, 0, 1'600, 100, 100});
}

// The distances from the spot of the stage points the light grid was asked about (at ground + 36).
std::vector<float> stage_check_distances(const World& world, const Spot& spot) {
  std::vector<float> out;
  for (const Vec3& q : world.lit_queries) {
    // The camera's own light query is made 60 units above the ground, so the height of 36 singles
    // out the stage points.
    if (std::abs(q[2] - (spot.anchor[2] + 36)) > 0.01f) continue;
    out.push_back(std::hypot(q[0] - spot.anchor[0], q[1] - spot.anchor[1]));
  }
  return out;
}

TEST(ShowcaseSpot, StageDepthGrowsByRow) {
  struct Case {
    std::size_t models;
    float depth;
  };
  // The step from 7 to 8 models opens the second row; no models at all gives the same depth as one
  // row.
  for (const Case c : {Case{0, 190}, Case{1, 190}, Case{7, 190}, Case{8, 230}, Case{15, 270}}) {
    SCOPED_TRACE(c.models);
    EXPECT_EQ(stage_depth(c.models), c.depth);
  }
}

TEST(ShowcaseSpot, ChecksTheStageAtAQuarterHalfAndFullDepth) {
  for (const auto& [models, expected] : {std::pair<std::size_t, std::vector<float>>{8, {57.5f, 115, 230}},
                                         std::pair<std::size_t, std::vector<float>>{0, {47.5f, 95, 190}}}) {
    SCOPED_TRACE(models);
    World world;
    const auto spot = find_spot(straight_path(), world.sight(), world.light(), models);
    ASSERT_TRUE(spot) << spot.error();
    EXPECT_NEAR(spot->anchor[2], 0, 0.01f);
    const std::vector<float> distances = stage_check_distances(world, *spot);
    // Exactly three distances also show that the first sample was accepted, since another sample
    // would have added queries of its own.
    ASSERT_EQ(distances.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(distances[i], expected[i], 0.01f);
  }
}

TEST(ShowcaseSpot, RefusesSamplesWhoseStageIsBlockedOrDark) {
  // A wall right in front of every sample: nowhere to stand.
  World walled{.wall = -50};
  EXPECT_EQ(find_spot(straight_path(), walled.sight(), walled.light(), 7), std::unexpected(std::string(kNoSpot)));

  // No ground under the path.
  World floorless{.floor = -1'000};
  // The floor is 1000 units down, but the search looks only 400 below the camera.
  EXPECT_FALSE(find_spot(straight_path(), floorless.sight(), floorless.light(), 7));

  // No light-grid data anywhere.
  World dark;
  EXPECT_FALSE(find_spot(straight_path(), dark.sight(), [](const Vec3&) { return false; }, 7));
}

TEST(ShowcaseSpot, GroundIsFoundByHalving) {
  World world{.floor = 17};
  EXPECT_NEAR(ground_below(world.sight(), 0, 0, 100, 440), 17, 0.001f);
}

TEST(ShowcaseLayout, RowsOfSevenFaceTheCameraFanned) {
  const Spot spot{.anchor = {100, 200, 8}, .yaw = 0};
  struct Case {
    std::size_t k;
    Vec3 position;
    float yaw;
  };
  // Models 0 and 6 are the ends of the first row, 144 units either side of y = 200 and fanned 18
  // degrees each way from 180. Model 7 repeats model 0 one row, or 40 units, further out.
  const Case cases[] = {
      {0, {290, 56, 8}, 162}, {3, {290, 200, 8}, 180}, {6, {290, 344, 8}, 198}, {7, {330, 56, 8}, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    const Placement p = placement(c.k, spot);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.position[i], c.position[i], 0.001f);
    EXPECT_NEAR(p.yaw_degrees, c.yaw, 0.001f);
  }
  // Turned a quarter: the first row lies along +y.
  const Placement turned = placement(3, {.anchor = {0, 0, 0}, .yaw = std::numbers::pi_v<float> / 2});
  EXPECT_NEAR(turned.position[0], 0, 0.001f);
  EXPECT_NEAR(turned.position[1], 190, 0.001f);
  EXPECT_NEAR(turned.yaw_degrees, 270, 0.001f);
}

TEST(ShowcaseStates, NineStatesAndTheDrivenOnes) {
  EXPECT_EQ(anim_state(0).name, "stand idle");
  // Nine states repeat, so model 9 is back at the first.
  EXPECT_EQ(anim_state(9).name, "stand idle");
  EXPECT_TRUE(anim_state(6).input.dead);
  EXPECT_TRUE(anim_state(5).input.walk);
  EXPECT_FALSE(anim_state(1).input.walk);
  EXPECT_TRUE(anim_state(7).driven);
  EXPECT_TRUE(anim_state(8).driven);
  EXPECT_FALSE(anim_state(4).driven);

  struct Jump {
    float phase;
    bool in_air;
    std::uint8_t sequence, event;
  };
  // Each threshold is tested just below and exactly on it: the jump starts at 0.5 and the landing
  // at 1.1.
  for (const Jump j : {Jump{0, false, 0, 0}, Jump{0.49f, false, 0, 0}, Jump{0.5f, true, 1, 76}, Jump{1.09f, true, 1, 76},
                       Jump{1.1f, false, 2, 82}, Jump{5, false, 2, 82}}) {
    SCOPED_TRACE(j.phase);
    const auto in = jump_state(j.phase);
    EXPECT_EQ(in.in_air, j.in_air);
    EXPECT_EQ(in.event_sequence, j.sequence);
    EXPECT_EQ(in.events, (std::array<std::uint8_t, 4>{j.event, j.event, j.event, j.event}));
  }
  // The stance goes from prone (2) to crouched (1) exactly at 0.4.
  EXPECT_EQ(stance_state(0.39f).stance, 2);
  EXPECT_EQ(stance_state(0.4f).stance, 1);
}

TEST(ShowcaseWeapon, CycleIsIdleThreeShotsAndAReload) {
  const std::int32_t shot = shot_time_ms(100);
  const std::int32_t reload = reload_time_ms(2'000);
  struct Case {
    float seconds;
    WeaponPhase phase;
  };
  // At 1.31 s the reload has run for 10 ms, leaving 1990. At 4.35 s one cycle of 3.3 s has passed,
  // so the phase is that of 1.05 s.
  const Case cases[] = {
      // 1 s idle, shots from 1.0 to 1.3 s, the reload to 3.3 s, then again.
      {0, {0, 0}},      {0.99f, {0, 0}},    {1.0f, {5, 100}},   {1.05f, {5, 50}}, {1.15f, {5, 50}},
      {1.25f, {5, 50}}, {1.31f, {7, 1'990}}, {2.3f, {7, 1'000}}, {3.4f, {0, 0}},   {4.35f, {5, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const WeaponPhase got = weapon_cycle(c.seconds, shot, reload);
    EXPECT_EQ(got.state, c.phase.state);
    // The times come from float seconds cut to whole milliseconds, so they can miss the exact
    // value by a little.
    EXPECT_NEAR(got.time_ms, c.phase.time_ms, 2);
  }
  EXPECT_EQ(shot_time_ms(10), 50);
  EXPECT_EQ(reload_time_ms(100), 500);
  EXPECT_EQ(reload_time_ms(700), 700);
}

}  // namespace
}  // namespace showcase
