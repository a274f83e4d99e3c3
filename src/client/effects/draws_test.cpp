/*
 * Runs small effects through a real effect system and checks the batches, models, lights and
 * counters that collect_draws leaves behind. The fixture keeps one state and one result across
 * frames, so tests can also check what is reused, dropped or added up from frame to frame. The
 * packed sort keys and the angle conversion are tested on their own, the first against a plain
 * stable sort and the second by a round trip through the axes.
 */
#include "client/effects/draws.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "client/effects/draw_order.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "fx/testing/world.h"
#include "sim/orient/orient.h"
#include "testkit/gfxworld/corner_world.h"

namespace effects {
namespace {

namespace z = assets::zone;
using fx::testing::ElemSpec;
using fx::testing::make_def;

// Far beyond the latest time a test runs to, 1001, so these elements do not expire between frames.
constexpr std::int32_t kLong = 1000000;
constexpr std::uint8_t kCloud = 4, kDecal = 9;

// Equal keys of a visible colour, size and scale.
std::vector<z::VisSample> keys(float size = 2) {
  z::VisSample s;
  s.base.color = s.amplitude.color = {255, 255, 255, 255};
  s.base.size = {size, size};
  s.base.scale = 1;
  return {s, s};
}

ElemSpec element(std::uint8_t type, std::string material, float size = 2) {
  return {.type = type, .life = {kLong, 0}, .visuals = {std::move(material)}, .vis = keys(size)};
}

// The result is a member so that a second frame hands its batches back to collect_draws, as a
// caller that keeps it would.
struct Draws : ::testing::Test {
  const fx::EffectDefRef sprite_a = make_def({.name = "fx/a", .one_shot = {element(0, "mat_a")}});
  const fx::EffectDefRef sprite_b = make_def({.name = "fx/b", .one_shot = {element(0, "mat_b")}});
  const fx::EffectDefRef cloud = make_def({.name = "fx/cloud", .one_shot = {element(kCloud, "mat_cloud")}});
  fx::EffectDefRef scorch;
  ClientEffects state;
  fx::testing::FakeWorld world;
  EffectDraws draws;

  Draws() {
    z::DecalMaterials materials;
    materials.materials = {fx::testing::material("scorch"), nullptr};
    // A life of 500, unlike the other elements, lets a test outlive the decal by stepping the
    // clock to 600.
    ElemSpec mark{.type = kDecal, .life = {500, 0}, .vis = keys(16), .decals = {materials}};
    scorch = make_def({.name = "fx/scorch", .one_shot = {mark}});
    state.system = fx::new_system(fx::testing::make_library({sprite_a, sprite_b, cloud, scorch}));
  }
  // The default facing points back along -x, towards the view at the origin.
  fx::Handle spawn(const fx::EffectDefRef& def, const fx::Vec3& at, const fx::Vec3& facing = {-1, 0, 0}) {
    return fx::spawn(state.system, def, fx::placement_from_dir(at, facing), state.now);
  }
  // One frame at `now`, the view at the origin looking along +x.
  void frame(std::int32_t now) {
    // The order matters: the update brings the pool to `now` before its draws are collected, and
    // collect_draws reads state.now to find the finished tracers.
    state.now = now;
    fx::update(state.system, now, world);
    collect_draws(state, {0, 0, 0}, 0, 0, 0, draws);
  }
};

TEST_F(Draws, SpritesBatchByMaterialInSortedOrder) {
  spawn(sprite_a, {300, 0, 0});
  spawn(sprite_b, {200, 0, 0});
  spawn(sprite_a, {100, 0, 0});
  spawn(sprite_a, {50, 0, 0});
  frame(1);
  // Farthest first: a, b, then the two nearer a's share one batch.
  ASSERT_EQ(draws.batches.size(), 3u);
  EXPECT_EQ(*draws.batches[0].material->name, "mat_a");
  EXPECT_EQ(*draws.batches[1].material->name, "mat_b");
  // The same material object, not just the same name: batches are split by comparing pointers.
  EXPECT_EQ(draws.batches[2].material, draws.batches[0].material);
  EXPECT_EQ(draws.batches[0].vertices.size(), 6u);
  // Two sprites of six vertices each.
  EXPECT_EQ(draws.batches[2].vertices.size(), 12u);
  EXPECT_NEAR(draws.batches[0].vertices[0].position[0], 300, 1e-3);
  EXPECT_EQ(draws.counts.sprites, 4u);
  EXPECT_EQ(state.effect_draw_counts.at("fx/a"), 3u);
  EXPECT_EQ(state.effect_draw_counts.at("fx/b"), 1u);

  // The next frame reuses what the last one built and gives the same batches.
  const auto* storage = draws.batches[2].vertices.data();
  // The same three batches are asked for in the same order, so the third gets its own list back,
  // and 12 vertices fit its capacity without a move.
  frame(2);
  ASSERT_EQ(draws.batches.size(), 3u);
  EXPECT_EQ(draws.batches[2].vertices.data(), storage);
  // Three more draws on top of the first frame's three: these counts are not reset between frames.
  EXPECT_EQ(state.effect_draw_counts.at("fx/a"), 6u);
}

// The packed keys give the order a comparison of the draws gives: sort order up, farthest first in the floats'
// total order (NaNs and signed zeros included), ties as listed.
TEST(DrawOrder, PackedKeysSortAsTheDrawsCompare) {
  // The template reads only these two members, so a bare struct will do.
  struct Draw {
    float depth;
    std::uint8_t sort_order;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Repeated pairs test ties, 255 fills the top byte of the key, and the tiny values sit right
  // beside the signed zeros. By index the expected order is 7, 5, 1, 9, 14, 15, 10, 3, 4, 11, 2,
  // 16, 6, 8 for sort order 0, then 0, 13 for 1, then 12 for 255.
  const std::vector<Draw> draws = {{5, 1},  {5, 0},    {-3, 0},  {0.0f, 0}, {-0.0f, 0}, {inf, 0}, {-inf, 0},
                                   {nan, 0}, {-nan, 0}, {5, 0},   {1e-40f, 0}, {-1e-40f, 0}, {7, 255}, {5, 1},
                                   {2, 0},   {2, 0},    {-3, 0}};
  std::vector<std::uint32_t> expected(draws.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
  // Ties have no index comparison here; the stable sort keeps them as listed, which the packed
  // keys get from the index in their low bits.
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (draws[a].sort_order != draws[b].sort_order) return draws[a].sort_order < draws[b].sort_order;
    // The second draw is compared with the first, which puts the greater depth in front.
    return std::strong_order(draws[b].depth, draws[a].depth) < 0;
  });
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> order;
  // The type is spelled out because a vector argument does not let the compiler deduce the span's
  // element type.
  sort_order<Draw>(draws, keys, order);
  EXPECT_EQ(order, expected);
}

TEST_F(Draws, OnlyTheLast256CloudsInSortedOrderAreDrawn) {
  // The clouds at 257 to 300 are the 44 farthest, sort first and are left out.
  for (int x = 1; x <= 300; ++x) spawn(cloud, {static_cast<float>(x), 0, 0});
  // The entry must exist beforehand, since count_draws raises only the names it finds in this map.
  state.map_effect_draws["fx/cloud"] = 0;
  // The smoke is matched by its effect's name, so the key 9 plays no part in the count.
  state.persistent_smoke[9] = {.def = cloud};
  frame(1);
  ASSERT_EQ(draws.batches.size(), kMaxCloudBatches);
  EXPECT_EQ(draws.counts.cloud_batches, kMaxCloudBatches);
  for (const DrawBatch& batch : draws.batches) {
    EXPECT_EQ(batch.kind, BatchKind::Cloud);
    EXPECT_TRUE(batch.vertices.empty());
  }
  // Farthest first: the kept ones are the nearest, from 256 units down to 1.
  EXPECT_NEAR(draws.batches.front().cloud.position[0], 256, 1e-3);
  EXPECT_NEAR(draws.batches.back().cloud.position[0], 1, 1e-3);
  // Every cloud drawn by the pool counts, also those past the renderer's limit.
  EXPECT_EQ(state.map_effect_draws.at("fx/cloud"), 300u);
  // The pool reports its draws while it builds the lists, before the limit of 256 is applied.
  EXPECT_EQ(state.persistent_smoke_draws, 300u);
  EXPECT_FALSE(state.map_effect_draws.contains("fx/a"));
}

TEST_F(Draws, TracersBeamFromWhereTheyHaveFlownAndGoWhenDone) {
  state.tracer_material = fx::testing::material("gfx_tracer");
  // At 1000 the first tracer is 10 into its flight with a length of 2000 to go; the second started
  // 1000 ago and has only 10 to cover.
  state.tracers = {Tracer{.start = {0, 100, 0}, .direction = {1, 0, 0}, .length = 2000, .start_time = 990},
                   Tracer{.start = {0, 0, 0}, .direction = {1, 0, 0}, .length = 10, .start_time = 0}};
  frame(1000);
  ASSERT_EQ(state.tracers.size(), 1u);  // the short one has arrived
  EXPECT_EQ(draws.counts.tracer_segments, 1u);
  std::vector<look::TracerSegment> segments;
  // Asked for directly, as the frame's result gives only the number of segments. The frame has
  // already removed the finished tracer from the list.
  tracer_segments(state.tracers, 1000, segments);
  ASSERT_EQ(segments.size(), 1u);
  // The beam runs from 75 to 235 along x, 160 units long.
  EXPECT_NEAR(segments[0].start[0], 75, 1e-4);
  EXPECT_NEAR(segments[0].end[0], 235, 1e-4);
  ASSERT_EQ(draws.batches.size(), 1u);
  EXPECT_EQ(draws.batches[0].material, state.tracer_material);
  EXPECT_FALSE(draws.batches[0].vertices.empty());

  state.tracers.clear();
  // The tracer material is still set, so a beam batch is opened, found empty and taken out again.
  frame(1001);
  EXPECT_TRUE(draws.batches.empty());
}

TEST_F(Draws, DecalsAreProjectedOnceAndKeptWhileTheirElementDraws) {
  const testkit::CornerWorld corner = testkit::corner_world();
  state.render_world = corner.world;
  spawn(scorch, testkit::CornerWorld::kCornerPoint, {1, 0, 0});
  spawn(scorch, testkit::CornerWorld::kNoMarksPoint, {1, 0, 0});
  frame(1);
  // Both decals have an entry, though only one has vertices to draw.
  ASSERT_EQ(state.decal_cache.size(), 2u);
  ASSERT_EQ(draws.batches.size(), 1u);  // the wall without marks has an empty entry
  EXPECT_TRUE(draws.batches[0].decal);
  EXPECT_EQ(*draws.batches[0].material->name, "scorch");
  EXPECT_EQ(draws.counts.decal_batches, 1u);
  std::size_t empty_entries = 0;
  for (const auto& [serial, batch] : state.decal_cache) empty_entries += batch.vertices.empty();
  EXPECT_EQ(empty_entries, 1u);

  // Marks off: nothing drawn, nothing dropped, even once the elements are gone.
  state.marks = false;
  // Past the life of 500, so both elements have ended, yet with marks off the cache is left alone.
  frame(600);
  EXPECT_EQ(draws.counts.decal_batches, 0u);
  EXPECT_EQ(state.decal_cache.size(), 2u);
  state.marks = true;
  frame(601);  // the elements no longer draw: their entries go
  EXPECT_TRUE(state.decal_cache.empty());

  // A decal that keeps drawing reuses its projection frame after frame.
  spawn(scorch, testkit::CornerWorld::kCornerPoint, {1, 0, 0});
  frame(700);
  ASSERT_EQ(state.decal_cache.size(), 1u);
  // Taken from the cache and not from the batch, which holds only a copy. Finding the same address
  // later shows that the entry kept its storage.
  const render::DynamicVertex* projected = state.decal_cache.begin()->second.vertices.data();
  // The decal was spawned at 601 and lives 500, so it still draws at 700 and 800.
  frame(800);
  ASSERT_EQ(state.decal_cache.size(), 1u);
  EXPECT_EQ(state.decal_cache.begin()->second.vertices.data(), projected);
  EXPECT_EQ(draws.counts.decal_batches, 1u);
}

// Effect models are lit where they stand; effect lights reach the renderer's record with their kind, place,
// direction, reach and colour.
TEST_F(Draws, ModelsAndLightsInTheRenderersRecords) {
  constexpr std::uint8_t kOmni = 6, kSpot = 7;
  // An empty model is enough, as the test only checks that the same pointer comes out.
  auto model = std::make_shared<z::XModel>();
  const fx::EffectDefRef blast = make_def(
      {.name = "fx/blast",
       .one_shot = {{.type = fx::testing::kModel, .life = {kLong, 0}, .vis = keys(), .models = {model}},
                    {.type = kOmni, .life = {kLong, 0}, .vis = keys(30)},
                    {.type = kSpot, .life = {kLong, 0}, .vis = keys(50)}}});
  // Replaces the fixture's system, whose library does not hold this effect.
  state.system = fx::new_system(fx::testing::make_library({blast}));
  spawn(blast, {200, 10, 5}, {1, 0, 0});
  frame(1);
  ASSERT_EQ(draws.models.size(), 1u);
  EXPECT_EQ(draws.models[0].model, model);
  EXPECT_EQ(draws.models[0].origin, (fx::Vec3{200, 10, 5}));
  EXPECT_EQ(draws.models[0].lighting_origin, (fx::Vec3{200, 10, 5}));
  EXPECT_TRUE(draws.models[0].pose.empty());
  // Still this frame's lists, since collect_draws clears them only when it next starts.
  const fx::FxDrawLists& lists = state.draw_scratch.lists;
  ASSERT_EQ(draws.lights.size(), lists.lights.size());
  ASSERT_EQ(draws.lights.size(), 2u);
  for (std::size_t i = 0; i < lists.lights.size(); ++i) {
    SCOPED_TRACE(i);
    const fx::FxLightDraw& from = lists.lights[i];
    const EffectLight& light = draws.lights[i];
    // The pool and the renderer have separate kind types, so each is reduced to whether it is a
    // spot.
    EXPECT_EQ(light.kind == render::renderer::EffectLightKind::Spot, from.kind == fx::LightKind::Spot);
    EXPECT_EQ(light.position, from.position);
    EXPECT_EQ(light.direction, from.direction);
    EXPECT_EQ(light.radius, from.radius);
    EXPECT_EQ(light.color, from.color);
  }
  // The loop would also pass with two lights of one kind; these lines make sure both were covered.
  EXPECT_EQ(draws.lights[0].kind, render::renderer::EffectLightKind::Omni);
  EXPECT_EQ(draws.lights[1].kind, render::renderer::EffectLightKind::Spot);
}

TEST(ModelAngles, UndoTheAnglesAxesAreMadeFrom) {
  // Each pitch stays short of 90 either way. At the poles yaw and roll turn about the same axis,
  // so different angles give the same axes and cannot be told apart again.
  const fx::Vec3 cases[] = {{0, 0, 0}, {30, 60, 20}, {-45, 170, -80}, {10, -120, 135}};
  for (const fx::Vec3& angles : cases) {
    SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
    const sim::orient::Axes axes = sim::orient::axes_from_angles(angles);
    const fx::Vec3 back = model_angles(axes.forward, axes.up);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back[k], angles[k], 1e-3);
  }
  // Straight up: no left axis from the forward one, so (0, 1, 0) stands in.
  const fx::Vec3 up = model_angles({0, 0, 1}, {-1, 0, 0});
  // Facing up is a negative pitch. Roll is only checked to be finite, since a left axis of zero
  // length must not turn it into NaN.
  EXPECT_NEAR(up[0], -90, 1e-3);
  EXPECT_TRUE(std::isfinite(up[2]));
}

}  // namespace
}  // namespace effects
