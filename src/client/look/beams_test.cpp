/*
 * Checks the beams, the quads and ribbons built from them, and the client side effects setting.
 * The geometry tests put segments along x with the camera above them, so that side is +y and
 * normal is -z and the expected corners can be worked out by hand. Vertices are read by index,
 * which ties these tests to the corner order of push_world_quad.
 */
#include "client/look/beams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "client/input/cvar.h"

namespace look {
namespace {

using sim::Vec3;

void expect_near(const Vec3& got, const Vec3& want) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "axis " << i;
}

TEST(LaserBeams, FromTheTagAlongItsTrace) {
  struct Case {
    float fraction;
    std::uint32_t contents;
    float length;
    std::uint8_t alpha;
    bool hit;
  };
  // Alpha is (1 - fraction) * 255 cut to a whole number: 0.25 gives 191.25 and so 191. Either bit
  // of kLaserHitContents is enough for a hit, and 0x1 is neither. At 1.5 the length runs on to
  // 2250 while alpha stops at 0.
  const Case cases[] = {
      {1, 0, 1500, 0, false},       {0.5f, 0x4000, 750, 127, true}, {0, 0x2000000, 0, 255, true},
      {0.25f, 0x1, 375, 191, false}, {1.5f, 0, 2250, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    const LaserBeam beam = laser_beam({10, 20, 30}, {0, 1, 0}, c.fraction, c.contents);
    EXPECT_EQ(beam.length, c.length);
    // The end lies half a unit short of the length, so a fraction of 0 puts it at y 19.5, just
    // behind the tag.
    expect_near(beam.end, {10, 20 + c.length - 0.5f, 30});
    EXPECT_EQ(beam.alpha, c.alpha);
    EXPECT_EQ(beam.hit, c.hit);
    expect_near(beam.direction, {0, 1, 0});
  }
  // NaN must give alpha 0, since casting it to an integer would be undefined.
  EXPECT_EQ(laser_beam({}, {1, 0, 0}, std::nanf(""), 0).alpha, 0);
}

TEST(LaserQuads, OneQuadABeamWideningWithTheDistanceOfItsEnd) {
  const auto material = std::make_shared<const assets::zone::Material>();
  const LaserBeam beam{.start = {0, 0, 0}, .end = {100, 0, 0}, .direction = {1, 0, 0}, .length = 100, .alpha = 127};
  // The camera is exactly 500 units from the beam's end, which doubles the half width of 0.8 to
  // the 1.6 expected there.
  const std::optional<render::DynamicMesh> list = laser_quads(material, std::span(&beam, 1), {100, 0, 500});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->material, material);
  ASSERT_EQ(list->vertices.size(), 6u);
  // The corners a, b, c, d go out as the triangles (a, b, c) and (a, c, d).
  const std::vector<render::DynamicVertex>& v = list->vertices;
  expect_near(v[0].position, {0, -0.8f, 0});
  expect_near(v[1].position, {0, 0.8f, 0});
  expect_near(v[2].position, {100, 1.6f, 0});
  expect_near(v[5].position, {100, -1.6f, 0});
  EXPECT_EQ(v[0].uv, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(v[1].uv, (std::array<float, 2>{1, 0}));
  EXPECT_EQ(v[2].uv, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(v[5].uv, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(v[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(v[2].color, (std::array<std::uint8_t, 4>{255, 255, 255, 127}));
  expect_near(v[0].normal, {0, 0, -1});
  expect_near(v[0].tangent, {1, 0, 0});
}

TEST(LaserQuads, NoBeamsOrOnlyDegenerateOnesGiveNoList) {
  const auto material = std::make_shared<const assets::zone::Material>();
  const LaserBeam point{.start = {5, 5, 5}, .end = {5, 5, 5}};
  // The camera used with this beam, at x 200, is beyond its end but on the same line, so the view
  // to it has no sideways part to take a side from.
  const LaserBeam toward_camera{.start = {0, 0, 0}, .end = {100, 0, 0}};
  EXPECT_FALSE(laser_quads(material, {}, {0, 0, 100}));
  EXPECT_FALSE(laser_quads(material, std::span(&point, 1), {0, 0, 100}));
  EXPECT_FALSE(laser_quads(material, std::span(&toward_camera, 1), {200, 0, 0})) << "the camera on the line";
  const TracerSegment segment{{0, 0, 0}, {0, 0, 0}};
  EXPECT_FALSE(tracer_quads(material, std::span(&segment, 1), {0, 0, 100}, {}));
  // An infinite segment has a length above zero, so it gets past the first test in line_frame and
  // is dropped only once its direction turns into NaN.
  const TracerSegment endless{{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}};
  EXPECT_FALSE(tracer_quads(material, std::span(&endless, 1), {0, 0, 100}, {}));
}

TEST(TracerRibbons, APiecePer12AndAHalfUnitsTwistingOnceInEight) {
  const auto material = std::make_shared<const assets::zone::Material>();
  const Vec3 camera{0, 0, 1000};
  // side (0, 1, 0) and normal (0, 0, -1) for a segment along x seen from above.
  const TracerSegment short_one{{0, 0, 0}, {10, 0, 0}};
  // 100 units at 8 pieces per 100 make exactly one full twist; the 10 unit segment comes to 0.8
  // pieces and is raised to one.
  const TracerSegment long_one{{0, 0, 0}, {100, 0, 0}};
  std::optional<render::DynamicMesh> list = tracer_quads(material, std::span(&short_one, 1), camera, {});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->vertices.size(), 6u);

  list = tracer_quads(material, std::span(&long_one, 1), camera, {});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->vertices.size(), 8u * 6u);
  const std::vector<render::DynamicVertex>& v = list->vertices;
  // Boundary 0 and boundary 8 both sit half a unit along the normal; boundary 2 half a unit to the side.
  expect_near(v[0].position, {0, -4, -0.5f});
  // Vertex 47 is the last corner of the eighth quad, at boundary 8, where the twist is back at its
  // first step.
  expect_near(v[47].position, {100, -4, -0.5f});
  // Corner c of the second piece, on boundary 2: x is a quarter of 100, and y is the half width of
  // 4 plus the half unit shift to the side.
  expect_near(v[6 + 2].position, {25, 4.5f, 0});
  EXPECT_FLOAT_EQ(v[47].uv[1], 1);
  EXPECT_FLOAT_EQ(v[6 + 2].uv[1], 0.25f);
  EXPECT_EQ(v[47].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(TracerRibbons, TheHalfWidthGrowsWithDistanceUpToTheScale) {
  struct Case {
    std::string_view name;
    TracerSettings settings;
    float camera_distance;
    float half_width;
  };
  // The factor is (distance - minimum) / range * scale, held between 1 and the scale, times 4. For
  // scale 3 and range 1000, 100 units give 0.3, raised to 1, and 5000 give 15, cut to 3. In the
  // last row 2.5 is cut to 0.5, which gives 2.
  const Case cases[] = {
      {"scale 1, whatever the distance", {1, 0, 1000}, 50000, 4},
      {"within the range", {3, 0, 1000}, 500, 6},
      {"never below 1", {3, 0, 1000}, 100, 4},
      {"never above the scale", {3, 0, 1000}, 5000, 12},
      {"closer than the minimum", {3, 600, 1000}, 500, 4},
      {"past the minimum", {3, 100, 1000}, 600, 6},
      {"no range", {3, 0, 0}, 500, 12},
      {"a scale below 1 limits", {0.5f, 0, 1000}, 5000, 2},
  };
  const auto material = std::make_shared<const assets::zone::Material>();
  const TracerSegment segment{{0, 0, 0}, {10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = tracer_quads(material, std::span(&segment, 1), {0, 0, c.camera_distance}, c.settings);
    ASSERT_TRUE(list);
    // The first two vertices are the two edges at the segment's start, which is camera_distance
    // from the camera. Both carry the same twist shift, so it cancels in the difference.
    const Vec3 across = sim::sub(list->vertices[1].position, list->vertices[0].position);
    EXPECT_NEAR(sim::length(across) / 2, c.half_width, 1e-3);
  }
}

TEST(ClientSideEffects, OnUnlessANumberEqualToZero) {
  struct Case {
    std::optional<std::string_view> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, true}, {"1", true}, {"0", false}, {" -0 ", false}, {"0.0", false},
                        {"off", true},        {"", true},  {"2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    input::DvarTable dvars;
    // The row without a value leaves the table empty, which tests a variable that was never set.
    if (c.value) input::cvar::set(dvars, "clientSideEffects", *c.value, false);
    EXPECT_EQ(client_side_effects(dvars), c.on);
  }
}

}  // namespace
}  // namespace look
