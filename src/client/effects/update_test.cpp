/*
 * Drives the effect layer through single updates in a simulated box room and checks what is left
 * in the client state. One fixture queues tracer shots, which update turns into flying tracers;
 * the other starts named effects through play_at and spawns attached or lit ones. The same world
 * object is passed as both the world and the trace argument of update. Results are read back from
 * the state: the tracer list, effect placements, spawn counts and missing names.
 */
#include "client/effects/update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/effects/testing/bolted.h"
#include "client/effects/testing/layer.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "render/lightgrid/lightgrid.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/gfxworld/light_grid.h"

namespace effects {
namespace {

using testing::sprite_def;

// The box room: its east wall's inner face stands at x = kRoomHalf.
struct Tracers : ::testing::Test {
  sim::world::World world = sim::world::new_world(testkit::box_room().shared()).value();
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);

  // Queues a shot along +x for the next update. A shooter without an entry in state.tags gets a
  // start worked out from this origin.
  void shoot(const fx::Vec3& origin, std::uint16_t shooter = 5) {
    state.tracer_shots.push_back({origin, shooter, {1, 0, 0}});
  }
};

// Shooter 5 has no tags here, so the tracer starts 30 units along the shot: from 20 before the
// wall to 10 beyond it. The hit point on the wall then lies behind the start, which gives a
// 10-unit flight along -x.
TEST_F(Tracers, StartBeyondANearWallRunsBackwards) {
  shoot({testkit::kRoomHalf - 20, 0, 50});
  update(state, 100, world, world);
  ASSERT_EQ(state.tracers.size(), 1u);
  const Tracer& t = state.tracers[0];
  EXPECT_NEAR(t.length, 10, 0.5);
  EXPECT_NEAR(t.direction[0], -1, 1e-4);
  EXPECT_NEAR(t.start[0], testkit::kRoomHalf + 10, 1e-3);
  EXPECT_EQ(t.start_time, 100);
  EXPECT_EQ(spawn_count(state, "tracer"), 1u);
  // The queue has to be empty after the update, or the next frame would launch the same shot
  // again.
  EXPECT_TRUE(state.tracer_shots.empty());
}

TEST_F(Tracers, StartsAtTheFlashTagAndSkipsShortOnesButCountsThem) {
  state.tags[5] = testing::tags({{kFlashTag, {0, 0, 50}}});
  state.tags[6] = testing::tags({{kFlashTag, {testkit::kRoomHalf, 0, 50}}});  // at the hit point
  shoot({-100, 0, 50}, 5);
  shoot({-100, 0, 50}, 6);
  update(state, 0, world, world);
  ASSERT_EQ(state.tracers.size(), 1u);
  EXPECT_EQ(state.tracers[0].start, (fx::Vec3{0, 0, 50}));
  EXPECT_NEAR(state.tracers[0].length, testkit::kRoomHalf, 0.5);
  EXPECT_EQ(spawn_count(state, "tracer"), 2u);
}

TEST_F(Tracers, NewestPushesOutTheOldestPastTheLimit) {
  // Fills the list exactly to the limit and uses the start times 0, 1, 2 and so on as identities,
  // so a front of 1 afterwards proves that tracer 0 was the one dropped.
  for (std::size_t i = 0; i < kMaxTracers; ++i) state.tracers.push_back({.start_time = static_cast<std::int32_t>(i)});
  shoot({0, 0, 50});
  update(state, 1000, world, world);
  ASSERT_EQ(state.tracers.size(), kMaxTracers);
  EXPECT_EQ(state.tracers.front().start_time, 1);
  EXPECT_EQ(state.tracers.back().start_time, 1000);
}

TEST(Tracer, FlightAndBeam) {
  // 5,000 units at 7,500 per second take 666.67 ms: at 666 the tracer is at 4,995 and still
  // flying, at 667 it would be at 5,002.5 and is finished. At -1 it has not started, which also
  // counts as finished.
  const Tracer t{{0, 0, 0}, {1, 0, 0}, 5000, 0};
  struct Case {
    std::int32_t now;
    bool finished;
  };
  for (const Case& c : {Case{0, false}, Case{600, false}, Case{666, false}, Case{667, true}, Case{700, true},
                        Case{-1, true}}) {
    EXPECT_EQ(tracer_finished(t, c.now), c.finished) << c.now;
  }
  const auto [near, far] = tracer_segment(t, 400);  // 3,000 units along
  EXPECT_NEAR(near[0], 3000, 1e-2);
  EXPECT_NEAR(far[0], 3000 + kTracerBeam, 1e-2);
  const auto [near_end, far_end] = tracer_segment(t, 660);  // 4,950: the beam is cut at the hit point
  EXPECT_NEAR(far_end[0] - near_end[0], 50, 1e-2);
}

// Forty numbered effects share one prefix, more than the 30 candidates recorded for a name that is
// not found, so the cut-off shows.
struct Demo : ::testing::Test {
  std::vector<fx::EffectDefRef> defs = [] {
    std::vector<fx::EffectDefRef> d{testing::trail_def("demo/tracer_trail"), sprite_def("explosions/burst")};
    for (int i = 0; i < 40; ++i) d.push_back(sprite_def("explosions/grenadeexp_" + std::to_string(i)));
    return d;
  }();
  sim::world::World world = sim::world::new_world(testkit::box_room().shared()).value();
  ClientEffects state = new_effects(testing::registry_with(defs), nullptr);
};

// A quarter turn in 375 ms makes a full turn 1,500 ms. The height goes from 50 to 110 while the
// distance ahead stays 150, so the circle of radius 60 stands across the line of sight.
TEST_F(Demo, TrailEffectLoopsAndCirclesItsStart) {
  play_at(state, "demo/tracer_trail", {0, 0, 50}, 0, 0);
  ASSERT_TRUE(state.demo_live);
  EXPECT_EQ(state.demo_placement.origin, (fx::Vec3{150, 0, 50}));
  EXPECT_EQ(spawn_count(state, "demo"), 1u);
  update(state, 375, world, world);  // a quarter turn: 60 up
  const fx::FxEffect* effect = fx::find_effect(state.system, state.demo_handle);
  ASSERT_NE(effect, nullptr);
  EXPECT_NEAR(effect->placement.origin[0], 150, 1e-3);
  EXPECT_NEAR(effect->placement.origin[2], 110, 1e-3);
}

// A sprite effect is placed 90 units ahead, not 150, and is not kept as the live demo. The viewer
// looks along +x, so facing the viewer means a first axis of -x.
TEST_F(Demo, OneShotPlaysInFrontFacingTheViewer) {
  play_at(state, "explosions/burst", {0, 0, 50}, 0, 0);
  EXPECT_FALSE(state.demo_live);
  ASSERT_EQ(state.system.effects.size(), 1u);
  EXPECT_EQ(state.system.effects[0].placement.origin, (fx::Vec3{90, 0, 50}));
  EXPECT_NEAR(state.system.effects[0].placement.axes[0][0], -1, 1e-6);
  EXPECT_EQ(spawn_count(state, "demo"), 1u);
}

TEST_F(Demo, MissingNameRecordsCandidatesAndStopsTheOldDemo) {
  play_at(state, "demo/tracer_trail", {0, 0, 50}, 0, 0);
  const fx::Handle old = state.demo_handle;
  play_at(state, "Explosions/GrenadeExp", {0, 0, 50}, 0, 0);
  EXPECT_FALSE(state.demo_live);
  // The old demo is not removed at once: its looping ends now, and its handle still finds it.
  EXPECT_EQ(fx::find_effect(state.system, old)->loop_end_msec, state.now);
  // The name asked for plus 30 candidates, matched without regard to case. Sorted as text, _10
  // comes before _2, so the 30 run from _0 to _35 and _9 is the last of the forty.
  EXPECT_EQ(state.missing_names.size(), 31u);
  EXPECT_TRUE(state.missing_names.contains("Explosions/GrenadeExp"));
  EXPECT_TRUE(state.missing_names.contains("explosions/grenadeexp_0"));
  EXPECT_FALSE(state.missing_names.contains("explosions/grenadeexp_9"));  // past the first 30 sorted
  EXPECT_EQ(spawn_count(state, "demo"), 1u);
}

TEST_F(Demo, AttachedEffectsFollowTheirTagsAndEndedOnesGo) {
  state.tags[4] = testing::tags({{kFlashTag, {10, 0, 0}}});
  spawn_on_weapon(state, "muzzle_flash", sprite_def("flash"), 4, kFlashTag, testing::at({0, 0, 0}), true);
  spawn_on_weapon(state, "muzzle_flash", sprite_def("flash"), 9, kFlashTag, testing::at({0, 0, 0}), true);
  // Handle 0 belongs to no live effect, so the update has to drop this entry and keep the two
  // spawned above.
  state.bolted.push_back({0, 4, kFlashTag});
  update(state, 10, world, world);
  ASSERT_EQ(state.bolted.size(), 2u);
  EXPECT_EQ(state.bolted[1].entity, 9);  // no poses: kept where it was
  EXPECT_EQ(fx::find_effect(state.system, state.bolted[0].effect)->placement.origin, (fx::Vec3{10, 0, 0}));
}

// An attached flash's effect-relative elements are carried to the tag in the same update, not left a frame
// behind it.
TEST_F(Demo, AttachedEffectsCarryTheirOwnElementsAtOnce) {
  const fx::EffectDefRef flame = fx::testing::make_def(
      {.name = "flame", .one_shot = {{.type = fx::testing::kSprite, .flags = 0x80, .life = {100000, 0}}}});
  spawn_on_weapon(state, "muzzle_flash", flame, 4, kFlashTag, testing::at({0, 0, 0}), true);
  update(state, 10, world, world);
  ASSERT_EQ(state.bolted.size(), 1u);
  const fx::Handle handle = state.bolted[0].effect;
  ASSERT_TRUE(fx::first_relative_elem(state.system, handle));
  state.tags[4] = testing::tags({{kFlashTag, {40, 0, 0}}});
  // Called without a further update, so the element's move to x = 40 can come from this call
  // alone.
  follow_bolted(state.bolted, state);
  const auto carried = fx::first_relative_elem(state.system, handle);
  ASSERT_TRUE(carried);
  EXPECT_NEAR(carried->origin[0], 40, 1e-3f);
}

// Lit effects take their colour from the render world's light grid; without a render world they are mid
// grey.
TEST_F(Demo, LitEffectsSampleTheRenderWorldsGrid) {
  const fx::EffectDefRef lit = fx::testing::make_def(
      {.name = "lit", .one_shot = {{.type = fx::testing::kSprite, .life = {100000, 0}, .lighting_frac = 255}}});
  auto gfx = std::make_shared<assets::zone::GfxWorld>();
  gfx->light_grid = testkit::light_grid_of(testkit::tiny_light_grid(1, 2, {-128, -128, 0}, {128, 128, 256}));
  const fx::Vec3 inside{0, 0, 64};
  const std::uint32_t grid = lightgrid::light_color_at(*gfx, inside, {});
  // Were the grid's colour mid grey, both cases below would expect the same value and could not
  // show whether the grid was read.
  ASSERT_NE(grid, 0x808080u);
  // Keeps the top five bits of each channel and repeats the top three in the low bits, the
  // precision the effect's colour is compared at: 0x80 becomes 0x80 | 0x04 = 0x84.
  const auto quantised = [](std::uint32_t c) {
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = (c >> (8 * k)) & 0xFF;
      out |= ((v & 0xF8) | (v >> 5)) << (8 * k);
    }
    return out;
  };
  struct Case {
    std::string_view name;
    std::shared_ptr<const assets::zone::GfxWorld> world;
    std::uint32_t colour;
  };
  const Case cases[] = {{"with the grid", gfx, quantised(grid)}, {"without a render world", nullptr, quantised(0x808080)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientEffects lit_state = new_effects(testing::registry_with({}), c.world);
    const fx::Handle handle = fx::spawn(lit_state.system, lit, testing::at(inside), 0);
    update(lit_state, 10, world, world);
    const fx::FxEffect* effect = fx::find_effect(lit_state.system, handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->light_color, c.colour);
  }
}

}  // namespace
}  // namespace effects
