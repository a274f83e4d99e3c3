/*
 * Pins the client geometry helpers to numbers worked out by hand: the order and growth of quad
 * lists, the corners and fields of beams, clip coordinates and clear-mode codes. Each test builds
 * its own inputs, and the table-driven ones put the case's name or text in a scoped trace, so a
 * failure tells which row broke.
 */
#include "render/frame/client_geometry.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include <gtest/gtest.h>

#include "testkit/counted_new.h"

namespace {

using render::DynamicVertex;
using render::renderer::Vec3;

// The x coordinate doubles as the vertex's identity, so a test can read back which corner landed
// where.
DynamicVertex at(float x) { return {.position = {x, 0, 0}}; }

TEST(ClientGeometry, WorldQuadAddsTwoTriangles) {
  std::vector<DynamicVertex> vertices;
  render::renderer::push_world_quad(vertices, at(1), at(2), at(3), at(4));
  render::renderer::push_world_quad(vertices, at(5), at(6), at(7), at(8));
  ASSERT_EQ(vertices.size(), 12u);
  const float order[] = {1, 2, 3, 1, 3, 4, 5, 6, 7, 5, 7, 8};
  for (std::size_t i = 0; i < vertices.size(); ++i) EXPECT_EQ(vertices[i].position[0], order[i]) << i;
}

TEST(ClientGeometry, AListFilledQuadByQuadGrowsGeometrically) {
  std::vector<DynamicVertex> vertices;
  // Read as a difference, since the counter may already hold earlier allocations. Doubling from 6
  // vertices reaches 6144 in 11 allocations; an exact fit for each quad would take 1000.
  const std::size_t before = testkit::allocation_count();
  for (int i = 0; i < 1000; ++i) render::renderer::push_world_quad(vertices, at(1), at(2), at(3), at(4));
  EXPECT_EQ(vertices.size(), 6000u);
  EXPECT_LT(testkit::allocation_count() - before, 20u) << "not a reallocation per quad";
}

// Removes the part of p - start that runs along u and measures the rest, so u must have length 1.
float distance_from_axis(const Vec3& p, const Vec3& start, const Vec3& u) {
  const Vec3 v{p[0] - start[0], p[1] - start[1], p[2] - start[2]};
  const float along = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
  return std::hypot(v[0] - along * u[0], v[1] - along * u[1], v[2] - along * u[2]);
}

TEST(ClientGeometry, BeamsReachPastTheirEndsWithCornersOutsideTheRadius) {
  struct Case {
    std::string_view name;
    Vec3 start, end;
  };
  // Each beam has to be 100 long, because the loop divides by 100 to get the unit direction; the
  // slanted one is, as 3600 + 2304 + 4096 = 10000.
  const Case cases[] = {
      {"along x", {0, 0, 0}, {100, 0, 0}},
      {"along z, away from the origin", {5, -7, 20}, {5, -7, 120}},
      {"slanted", {1, 2, 3}, {1 + 60, 2 + 48, 3 + 64}},  // 100 long
  };
  const auto material = std::make_shared<const assets::zone::Material>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = render::renderer::beam_mesh(material, {c.start, c.end, 2, 0x80402010u});
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertices.size(), 84u);
    const Vec3 u{(c.end[0] - c.start[0]) / 100, (c.end[1] - c.start[1]) / 100, (c.end[2] - c.start[2]) / 100};
    float lo = INFINITY, hi = -INFINITY;
    for (const auto& v : mesh->vertices) {
      const Vec3 d{v.position[0] - c.start[0], v.position[1] - c.start[1], v.position[2] - c.start[2]};
      const float along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
      lo = std::min(lo, along);
      hi = std::max(hi, along);
      // The offset is the radius times √2 along a unit vector, so each corner lies 2√2 ≈ 2.83 from
      // the axis whatever its angle.
      EXPECT_NEAR(distance_from_axis(v.position, c.start, u), 2 * std::numbers::sqrt2_v<float>, 1e-4);
      EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x40, 0x80}));
      EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
      EXPECT_EQ(v.normal, (Vec3{0, 0, 0}));
    }
    EXPECT_NEAR(hi - lo, 104, 1e-3);
    EXPECT_NEAR(lo, -2, 1e-4);
    EXPECT_EQ(mesh->material, material);
    EXPECT_EQ(mesh->lighting_kind, 0u);
    EXPECT_EQ(mesh->point_cloud, 0);
    EXPECT_EQ(mesh->fade_flag, 1u);
    EXPECT_EQ(mesh->fade_p1, c.start);
    EXPECT_EQ(mesh->fade_p2, c.end);
    EXPECT_EQ(mesh->fade_distance, 2);
  }
}

TEST(ClientGeometry, BeamAlongXTakesItsSectionFromY) {
  // With y and z tied at 0 the section leans on y, so a = +y and b = x × y = +z. Corner angles
  // start at 90° and fall by 45°, putting corner 0 on b and corner 2 on a. A side takes six
  // vertices, so the third starts at index 12.
  const auto mesh = render::renderer::beam_mesh(nullptr, {{0, 0, 0}, {100, 0, 0}, 2, 0});
  ASSERT_TRUE(mesh);
  const float k = 2 * std::numbers::sqrt2_v<float>;
  // The first side triangle is corners (0, 1, 8): 0 along b = +z, 1 halfway to a = +y, 8 the far copy of 0.
  const Vec3 expected[] = {{-2, 0, k}, {-2, k / std::numbers::sqrt2_v<float>, k / std::numbers::sqrt2_v<float>},
                           {102, 0, k}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(mesh->vertices[i].position[axis], expected[i][axis], 1e-5) << i << " " << axis;
  // Corner 2 lies along +y: the third side's first corner.
  EXPECT_NEAR(mesh->vertices[12].position[1], k, 1e-5);
  EXPECT_NEAR(mesh->vertices[12].position[2], 0, 1e-5);
}

TEST(ClientGeometry, NoBeamWhenTooShortOrThin) {
  struct Case {
    std::string_view name;
    Vec3 end;
    float radius;
  };
  // The length limit is applied to the square: 0.009² = 0.000081 is below 0.0001, 0.011² =
  // 0.000121 is not.
  const Case cases[] = {
      {"from a point to itself", {0, 0, 0}, 2},
      {"shorter than 0.01", {0.009f, 0, 0}, 2},
      {"radius 0.0005", {100, 0, 0}, 0.0005f},
      {"radius 0", {100, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(render::renderer::beam_mesh(nullptr, {{0, 0, 0}, c.end, c.radius, 0}));
  }
  // A radius equal to the limit still makes a beam, as the comparison is strict.
  EXPECT_TRUE(render::renderer::beam_mesh(nullptr, {{0, 0, 0}, {0.011f, 0, 0}, 0.001f, 0}));
}

TEST(ClientGeometry, ViewProjectionOfWorldPoints) {
  constexpr float kRight = std::numbers::pi_v<float> / 2;
  struct Case {
    std::string_view name;
    render::renderer::FrameScene scene;
    float aspect;
    Vec3 point;
    std::array<float, 4> clip;
  };
  // Clip values are compared before the division by w, which is the distance ahead of the eye. At
  // a 90° view the half angle's tangent is 1, so 100 to the left gives x = -100; at a tangent of
  // 0.5 the scale is 2 and 10 to the right gives 20. Depth counts from the near plane, hence just
  // under 96 at distance 100.
  const Case cases[] = {
      {"ahead", {.fov_x = kRight}, 16.0f / 9, {100, 0, 0}, {0, 0, 95.999f, 100}},
      {"on the near plane", {.fov_x = kRight}, 16.0f / 9, {4, 0, 0}, {0, 0, 0, 4}},
      {"to the left", {.fov_x = kRight}, 1, {100, 100, 0}, {-100, 0, 95.999f, 100}},
      {"above, scaled by the aspect", {.fov_x = kRight}, 2, {100, 0, 50}, {0, 100, 95.999f, 100}},
      {"a narrower view", {.fov_x = 2 * std::atan(0.5f)}, 1, {100, -10, 0}, {20, 0, 95.999f, 100}},
      {"from elsewhere, turned left", {.origin = {10, 20, 30}, .yaw = kRight, .fov_x = kRight}, 1, {10, 120, 30},
       {0, 0, 95.999f, 100}},
      {"looking down", {.pitch = -kRight, .fov_x = kRight}, 1, {0, 0, -100}, {0, 0, 95.999f, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = render::renderer::view_projection(c.scene, c.aspect);
    const auto clip = render::transform(m, {c.point[0], c.point[1], c.point[2], 1});
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(clip[k], c.clip[k], 2e-3) << k;
  }
}

TEST(ClientGeometry, ClearModeWords) {
  struct Case {
    std::string_view text;
    std::uint8_t mode;
  };
  // The whole text has to match, so a trailing space or a second digit makes it unknown; only
  // letter case is forgiven.
  const Case cases[] = {
      {"never", 0}, {"Dev-Only BLINK", 1}, {"blink", 2}, {"STEADY", 3}, {"Fog Color", 4},
      {"0", 0},     {"4", 4},              {"5", 255},   {"blink ", 255}, {"", 255},
      {" 2", 255},  {"02", 255},           {"fog colour", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(render::renderer::parse_clear_mode(c.text), c.mode);
  }
}

}  // namespace
