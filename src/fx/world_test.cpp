// The client's world for effects: body and element traces through a map's entity world (solid only for
// bodies; the element mask, item clip on request, no hit from inside a brush) and the light callback.
#include "fx/world.h"

#include <gtest/gtest.h>

#include "fx/body.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/gfxworld/light_grid.h"

namespace fx {
namespace {

constexpr std::int32_t kItemClip = 0x400;

sim::world::World room_with_item_clip() {
  testkit::ClipMapBuilder b = testkit::box_room();
  // An item-clip slab 32 units up over x in [100, 200].
  b.box({100, -64, 32}, {200, 64, 40}, b.material("itemclip", 0, kItemClip));
  auto world = sim::world::new_world(b.shared());
  EXPECT_TRUE(world.has_value());
  return std::move(*world);
}

TEST(ClientFxWorld, ABodyFallsOntoTheFloorAndSleeps) {
  const sim::world::World map = room_with_item_clip();
  ClientFxWorld world(map);
  assets::zone::PhysPreset preset;
  preset.mass = 10;
  preset.friction = 0.5f;
  RigidBody body = body_from_frame(preset, hull_from_bounds({-8, -8, 0}, {8, 8, 16}, nullptr), {0, 0, 50}, kWorldAxes, {});
  const auto trace = [&](const Vec3& s, const Vec3& e, const Vec3& lo, const Vec3& hi) {
    return world.trace_body(s, e, lo, hi);
  };
  int steps = 0;
  for (; steps < 600 && !body.asleep; ++steps) step_body(body, 1.0f / 60, trace);
  EXPECT_TRUE(body.asleep);
  EXPECT_NEAR(body_point_to_world(body)[2], 0, 0.5f);
  // The item clip is not solid for bodies: one dropped through it lands on the floor too.
  EXPECT_FALSE(world.trace_body({150, 0, 60}, {150, 0, 10}, {}, {}).hit);
}

TEST(ClientFxWorld, ElementsHitWhatTheirMaskHoldsButNeverFromInsideABrush) {
  const sim::world::World map = room_with_item_clip();
  ClientFxWorld world(map);
  struct Case {
    const char* what;
    Vec3 start, end;
    bool item_clip, hit;
  };
  const Case cases[] = {
      {"onto the floor", {0, 0, 10}, {0, 0, -10}, false, true},
      {"within the floor brush", {0, 0, -4}, {0, 0, -12}, false, false},
      {"through the item clip", {150, 0, 60}, {150, 0, 10}, false, false},
      {"onto the item clip, asked for", {150, 0, 60}, {150, 0, 10}, true, true},
      {"in the open", {0, 0, 10}, {50, 0, 10}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FxTrace t = world.trace_element(c.start, c.end, {-1, -1, -1}, {1, 1, 1}, c.item_clip);
    EXPECT_EQ(t.hit, c.hit);
    if (c.hit) {
      EXPECT_LT(t.fraction, 1);
      EXPECT_EQ(t.normal, (Vec3{0, 0, 1}));
    }
  }
}

TEST(ClientFxWorld, TheLightComesFromTheClientsCallback) {
  const sim::world::World map = room_with_item_clip();
  ClientFxWorld world(map);
  EXPECT_EQ(world.sample_light({0, 0, 0}), 0x808080u);
  world.light = [](const Vec3& p) { return p[0] > 0 ? 0xFF0000u : 0x0000FFu; };
  EXPECT_EQ(world.sample_light({1, 0, 0}), 0xFF0000u);
  EXPECT_EQ(world.sample_light({-1, 0, 0}), 0x0000FFu);
}

TEST(ClientFxWorld, TheGridLightIsTheGridsColourAtThePointAsked) {
  const sim::world::World map = room_with_item_clip();
  ClientFxWorld world(map);
  assets::zone::GfxWorld gfx;
  gfx.light_grid = testkit::light_grid_of(testkit::tiny_light_grid(1, 2, {-128, -128, 0}, {128, 128, 256}));
  const lightgrid::SampleContext lighting;
  world.light = grid_light(gfx, lighting);
  // Inside the grid the lamp's colour record, outside it the dim one: the point reaches the grid as asked.
  const Vec3 inside{0, 0, 64}, outside{4096, 0, 64};
  EXPECT_EQ(world.sample_light(inside), lightgrid::light_color_at(gfx, inside, lighting));
  EXPECT_EQ(world.sample_light(outside), lightgrid::light_color_at(gfx, outside, lighting));
  EXPECT_NE(world.sample_light(inside), world.sample_light(outside));
}

}  // namespace
}  // namespace fx
