/*
 * Checks target collection, the depth-of-field decision and the melee turn against hand-worked
 * values. Collection runs on entities built by the two helpers below. The depth-of-field tests put
 * a recording trace world and recording steps in place of the real ones, so they can tell not just
 * the result but whether a trace or a search took place. The melee cases call step_angles
 * directly, since it keeps no state between frames.
 */
#include "client/netplay/targets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/netplay/testing/step_fakes.h"
#include "net/ui_text.h"

namespace netplay {
namespace {

// The entity number doubles as the x origin, so a box shows which player it came from. The
// defaults make a living, standing player.
net::EntityState player(std::uint16_t number, float z, std::uint32_t move_word = 0, std::uint32_t flags = 0) {
  net::EntityState e = net::snapshot::new_entity_state(number);
  e.type = net::entity_type::kPlayer;
  e.origin[0] = static_cast<float>(number);
  e.origin[2] = z;
  e.move_word = move_word;
  e.flags = flags;
  return e;
}

// Kind 1 is the one collect_targets accepts; another kind makes a brush model that must be left
// out.
net::EntityState brush(std::uint16_t number, std::uint16_t model, std::uint8_t kind = 1) {
  net::EntityState e = net::snapshot::new_entity_state(number);
  e.type = net::entity_type::kBrushMover;
  e.model = model;
  e.move_type = kind;
  e.origin[0] = 100;
  return e;
}

TEST(AimTargets, PlayersByStanceThenBrushModels) {
  net::ui::GameState game_state = net::ui::new_game_state();
  game_state.config_strings[net::ui::kClientInfoBase + 2] = net::ui::write_client_info({.name = "mate", .team = 1});
  game_state.config_strings[net::ui::kClientInfoBase + 3] = net::ui::write_client_info({.name = "foe", .team = 2});
  assets::zone::ClipSubModel model;
  // The first six values are the mins and then the maxs, as the expected box of entity 1 shows.
  model.values = {0, 0, 0, 10, 20, 30, 0};
  const assets::zone::ClipSubModel models[] = {model};
  // A brush model comes first on purpose: the expected lists place it after the players. Model 1
  // of entity 600 is just past the one-entry table.
  const net::EntityState entities[] = {
      brush(1, 0),         player(2, 0),          player(3, 10, 0x1),     player(4, 0, 0x2),
      player(5, 0, 0, 4),  brush(600, 1),         brush(601, 0, 0),       brush(700, 0),
  };
  const auto numbers = [](const std::vector<AimTarget>& list) {
    std::vector<std::uint16_t> out;
    for (const AimTarget& t : list) out.push_back(t.entity);
    return out;
  };
  // Client 2 shares team 1; without a team everybody counts; a dead player (flag 4) and a brush model
  // outside the table or of another kind never do.
  const auto teamed = collect_targets(entities, 1, game_state, models);
  EXPECT_EQ(numbers(teamed), (std::vector<std::uint16_t>{3, 4, 1, 700}));
  const auto untamed = collect_targets(entities, 0, game_state, models);
  EXPECT_EQ(numbers(untamed), (std::vector<std::uint16_t>{2, 3, 4, 1, 700}));

  // Prone height 30 puts the aim point 22.5 above the origin's z of 10.
  EXPECT_EQ(teamed[0], (AimTarget{{3, 0, 10}, {-10, -10, 0}, {10, 10, 30}, {3, 0, 10 + 22.5f}, 3}));
  EXPECT_EQ(teamed[1].maxs[2], 50);
  EXPECT_EQ(untamed[0].maxs[2], 70);
  EXPECT_EQ(untamed[0].aim_point[2], 52.5f);
  // The box centre (5, 10, 15) is moved by the origin's x of 100, while mins and maxs stay
  // relative.
  EXPECT_EQ(teamed[2], (AimTarget{{100, 0, 0}, {0, 0, 0}, {10, 20, 30}, {105, 10, 15}, 1}));
}

TEST(DepthOfField, ForcedZoomedAndTargetRules) {
  struct Case {
    const char* name;
    std::array<float, 6> forced;
    float ads;
    std::uint8_t move_type;
    std::uint32_t player_flags;
    bool traced, searched;
  };
  // Tracing and searching are separate decisions. Type 7 traces without aiming because it is
  // zoomed, yet does not search; types 4 and 6 differ only in the search.
  const Case cases[] = {
      {"unzoomed alive", {}, 0, 0, 0, false, false},
      {"aiming", {}, 0.5f, 0, 0, true, true},
      {"aiming in type 4", {}, 1, 4, 0, true, false},
      {"aiming in type 6", {}, 1, 6, 0, true, true},
      {"aiming with flag 2", {}, 1, 0, 2, true, false},
      {"type 7 unaimed", {}, 0, 7, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TraceLog world;
    // A quarter of the 8192 range is 2048, so the focus handed on tells whether the trace result
    // was used.
    world.fallback.fraction = 0.25f;
    testing::DofLog steps;
    // Squared distances of 9 and 16 must reach tune_dof as 3 and 4.
    steps.targets = {{.distance_squared = 9}, {.distance_squared = 16}};
    sim::state::PlayerState ps;
    ps.ads_fraction = c.ads;
    ps.move_type = c.move_type;
    ps.player_flags = c.player_flags;
    ps.client_num = 5;
    const DofInput input{.now = 1000, .forced = c.forced, .player = &ps, .local_client = 5, .frame_time = 0.016f,
                         .view_origin = {0, 0, 60}, .yaw = 0.5f, .elevation = 0.25f, .extra = 42};
    const DofResult result = auto_dof(world, steps, input);
    EXPECT_EQ(result.dof, steps.tuned);
    EXPECT_EQ(result.extra, 42u);
    ASSERT_EQ(world.traces.size(), c.traced ? 1u : 0u);
    EXPECT_EQ(steps.focus, c.traced ? 2048.0f : 8192.0f);
    EXPECT_EQ(steps.distances, (c.searched ? std::vector<float>{3, 4} : std::vector<float>{}));
    if (c.traced) {
      const auto& t = world.traces[0];
      EXPECT_EQ(t.mask, kFocusMask);
      EXPECT_EQ(t.pass, 5);
      EXPECT_NEAR(t.end[0], 8192 * std::cos(0.25f) * std::cos(0.5f), 0.01f);
      EXPECT_NEAR(t.end[2], 60 + 8192 * std::sin(0.25f), 0.01f);
    }
    // The recorded angles are dereferenced only where a search is expected, since they are
    // optional.
    if (c.searched) {
      EXPECT_NEAR((*steps.searched_angles)[0], -0.25f * 57.29578f, 1e-4f);
      EXPECT_NEAR((*steps.searched_angles)[1], 0.5f * 57.29578f, 1e-4f);
    }
  }
}

TEST(DepthOfField, ForcedValuesWinUnchanged) {
  testing::TraceLog world;
  testing::DofLog steps;
  sim::state::PlayerState ps;
  // Aiming would normally cause a trace and a search, so the empty logs below show that forced
  // values are looked at first.
  ps.ads_fraction = 1;
  DofInput input;
  // One non-zero distance is enough to force all six values, and the zero far end is passed on as
  // it stands.
  input.forced = {0, 0, 200, 0, 3, 4};
  input.player = &ps;
  const DofResult result = auto_dof(world, steps, input);
  EXPECT_EQ(result.dof, (DepthOfField{.far_start = 200, .far_end = 0, .near_blur = 3, .far_blur = 4}));
  EXPECT_EQ(result.extra, 0u);
  EXPECT_TRUE(world.traces.empty());
  EXPECT_TRUE(steps.calls.empty());
}

TEST(MeleeSteering, StepsTowardsTheTargetTheShortWay) {
  struct Case {
    const char* name;
    float target, current, dt, expected;
  };
  // At 10 ms the step is 40 · 10 · 0.01 = 4. At 30 ms it would be 12, more than the difference, so
  // the angle lands on 10. In the thousandth case a plain step would move just 0.00002, so
  // reaching 5.0005 shows the snap.
  const Case cases[] = {
      {"10 ms: 40 %", 10, 0, 0.010f, 4},
      {"30 ms: on target", 10, 0, 0.030f, 10},
      {"25 ms: exactly the difference", 10, 0, 0.025f, 10},
      {"350 against 10 through 0", 350, 10, 0.010f, 10 - 8},
      {"10 against 350 through 0", 10, 350, 0.010f, 358},
      {"within a thousandth", 5.0005f, 5, 0.001f, 5.0005f},
      {"infinite target stays", INFINITY, 5, 0.010f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second axis already stands on its target and must not move.
    const auto out = automelee::step_angles({0, 1}, {c.target, 0}, {c.current, 0}, c.dt);
    EXPECT_NEAR(out[0], c.expected, 1e-4f);
    EXPECT_EQ(out[1], 0);
  }
  // Frame after frame at 10 ms the remaining difference shrinks to 60 % each time.
  std::array<float, 2> angles{0, 0};
  // The angle goes 40, 64, 78.4.
  for (int frame = 0; frame < 3; ++frame) angles = automelee::step_angles({0, 1}, {0, 100}, angles, 0.010f);
  EXPECT_NEAR(angles[1], 100 - 100 * 0.6f * 0.6f * 0.6f, 1e-3f);
}

}  // namespace
}  // namespace netplay
