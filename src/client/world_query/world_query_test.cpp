/*
 * Checks the three queries against results worked out by hand. The empty world is asked about
 * ordinary, huge and NaN points, the triangle query gets byte records built by model_vertices, and
 * the box query runs a table of entities through one fixed view. The limits are tested closely:
 * the first index past the data, an incomplete last vertex, and boxes just too near or past the
 * screen's edges.
 */
#include "client/world_query/world_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace world_query {
namespace {

TEST(EmptyWorld, EveryTraceRunsItsWholeWayAndEveryPointIsEmpty) {
  const EmptyWorld world;
  // Calls go through the base class, as they do for code that is handed some trace world.
  const sim::cm::TraceWorld& as_world = world;
  // The huge and NaN points show that the answer does not depend on the input.
  const Vec3 points[] = {{0, 0, 0}, {1e6f, -1e6f, 3}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
  for (const Vec3& start : points) {
    for (const Vec3& end : points) {
      const sim::cm::Trace t = as_world.trace_box(start, end, {-16, -16, 0}, {16, 16, 72}, 3, -1);
      EXPECT_EQ(t.fraction, 1.0f);
      EXPECT_EQ(t.entity, 1023);
      EXPECT_EQ(t.material, -1);
      EXPECT_EQ(t.contents, 0);
      EXPECT_EQ(t.surface_flags, 0u);
      EXPECT_EQ(t.normal, (Vec3{0, 0, 0}));
      EXPECT_FALSE(t.start_solid || t.all_solid || t.walkable);
    }
    EXPECT_EQ(as_world.point_contents(start, 0, -1), 0);
  }
}

// Model vertex records with only their positions set.
std::vector<std::uint8_t> model_vertices(const std::vector<Vec3>& positions) {
  // The filler is not zero, so a position read from the wrong offset would not pass for a
  // plausible 0.
  std::vector<std::uint8_t> bytes(positions.size() * kModelVertexSize, 0xEE);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::memcpy(bytes.data() + i * kModelVertexSize + kModelPositionOffset, positions[i].data(), 12);
  }
  return bytes;
}

TEST(ModelTriangle, CornersArePlacedByTheColumnsAndTurnedRound) {
  const auto vertices = model_vertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}});
  // Turned a quarter about z, doubled, moved to (10, 20, 30); the fourth row is ignored.
  const Columns placement = {{{0, 2, 0, 9}, {-2, 0, 0, 9}, {0, 0, 2, 9}, {10, 20, 30, 1}}};
  // Vertex 3 is (1, 2, 3): (0, 2, 0) + 2 * (-2, 0, 0) + 3 * (0, 0, 2) + (10, 20, 30) = (6, 22,
  // 36). It is named last in the triangle but comes out second.
  const auto corners = model_triangle(vertices, placement, {0, 1, 3});
  ASSERT_TRUE(corners);
  EXPECT_EQ((*corners)[0], (Vec3{10, 22, 30}));  // i0
  EXPECT_EQ((*corners)[1], (Vec3{6, 22, 36}));   // i2
  EXPECT_EQ((*corners)[2], (Vec3{8, 20, 30}));   // i1

  // A vertex past the data spoils only its own triangle.
  const std::array<Triangle, 3> triangles = {Triangle{0, 1, 2}, Triangle{0, 4, 2}, Triangle{2, 3, 1}};
  // There are four vertices, so index 4 in the second triangle is the first one outside, and two
  // of the three remain.
  std::size_t gathered = 0;
  for (const Triangle& t : triangles) gathered += model_triangle(vertices, placement, t).has_value();
  EXPECT_EQ(gathered, 2u);
  // Three whole vertices and 31 bytes: vertex 3 is refused although the 12 bytes of its position
  // are there.
  EXPECT_FALSE(model_triangle(std::span(vertices).first(3 * kModelVertexSize + 31), placement, {0, 1, 3}));
  EXPECT_FALSE(model_triangle({}, placement, {0, 0, 0}));
}

// Looking along +x from the origin: screen x along −y (right), screen y along +z (up, so the sign flips).
const View kView{.eye = {0, 0, 0}, .forward = {1, 0, 0}, .axis_a = {0, -1, 0}, .axis_b = {0, 0, 1},
                 .scale_x = 1, .scale_y = 1, .reference = {0, 0, 0}};

TEST(ScreenBox, BoxesBehindTooNearOrOffScreenGiveNone) {
  struct Case {
    const char* name;
    BoxEntity entity;
    std::optional<ScreenBox> box;
  };
  // In the second case the farthest corner is at 0.9, where the depth 1 - 1 / 0.9 is still below
  // 0, so there is no box. The small box lies wholly at depth 10, with y from -6 to -2 and z from
  // 2 to 6. Dividing by 10 and flipping both gives 0.2 to 0.6 across and -0.6 to -0.2 down. Its
  // distance is 100 + 16 + 16 = 132, and its centre (0.4, -0.4) gives 0.16 + 0.16 = 0.32.
  const Case cases[] = {
      {"wholly behind the eye", {.origin = {-50, 0, 0}, .mins = {-10, -10, -10}, .maxs = {10, 10, 10}}, std::nullopt},
      {"0.5 to 0.9 units in front", {.origin = {0.7f, 0, 0}, .mins = {-0.2f, -0.1f, -0.1f}, .maxs = {0.2f, 0.1f, 0.1f}},
       std::nullopt},
      {"wholly to the left", {.origin = {10, 50, 0}, .mins = {-1, -1, -1}, .maxs = {1, 1, 1}}, std::nullopt},
      {"past every edge", {.origin = {100, 0, 0}, .mins = {-1, -500, -500}, .maxs = {1, 500, 500},
                           .carried_a = 7, .carried_b = 8, .carried_c = 9},
       ScreenBox{.x0 = -1, .y0 = -1, .x1 = 1, .y1 = 1, .distance_squared = 10000, .centre_squared = 0,
                 .carried_a = 7, .carried_b = 8, .carried_c = 9}},
      // Right of centre and above it: x from 0.2 to 0.6, y from −0.6 to −0.2.
      {"a small box", {.origin = {10, -4, 4}, .mins = {0, -2, -2}, .maxs = {0, 2, 2}},
       ScreenBox{.x0 = 0.2f, .y0 = -0.6f, .x1 = 0.6f, .y1 = -0.2f, .distance_squared = 132, .centre_squared = 0.32f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = screen_box(kView, c.entity);
    // Stops the test on a mismatch, because the lines below read both boxes.
    ASSERT_EQ(box.has_value(), c.box.has_value());
    if (!box) continue;
    // Compared within a tolerance, since values such as 0.2 and 0.6 have no exact float.
    EXPECT_NEAR(box->x0, c.box->x0, 1e-6);
    EXPECT_NEAR(box->y0, c.box->y0, 1e-6);
    EXPECT_NEAR(box->x1, c.box->x1, 1e-6);
    EXPECT_NEAR(box->y1, c.box->y1, 1e-6);
    EXPECT_NEAR(box->distance_squared, c.box->distance_squared, 1e-3);
    EXPECT_NEAR(box->centre_squared, c.box->centre_squared, 1e-6);
    EXPECT_EQ(box->carried_a, c.box->carried_a);
    EXPECT_EQ(box->carried_b, c.box->carried_b);
    EXPECT_EQ(box->carried_c, c.box->carried_c);
  }
}

}  // namespace
}  // namespace world_query
