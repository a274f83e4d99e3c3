/*
 * Checks cookie selection, the orthographic view, the atlas transform and the record filter
 * against values worked out by hand. The first two tests run tables of named cases, with
 * SCOPED_TRACE naming the case that fails. The atlas test goes through select, so it covers the
 * slot numbering together with both matrices.
 */
#include "render/lights/cookie.h"

#include <string_view>

#include <gtest/gtest.h>

namespace {

using render::cookie::Vec3;
using render::cookie::Volume;

// Reduces cookies to their volume indices in slot order, so one comparison checks both which
// volumes were chosen and how they were ranked.
std::vector<std::uint64_t> chosen(const std::vector<render::cookie::ShadowCookie>& cookies) {
  std::vector<std::uint64_t> out;
  for (const auto& c : cookies) out.push_back(c.candidate);
  return out;
}

TEST(ShadowCookies, SelectsNearestSurfacesFirst) {
  struct Case {
    std::string_view name;
    std::vector<Volume> volumes;
    std::uint64_t limit;
    std::vector<std::uint64_t> picked;
  };
  std::vector<Volume> ten;
  // Later entries are nearer: volume 0 sits at x = 1000 and volume 9 at x = 100, with its surface
  // 90 away. The expected lists therefore count down from 9.
  for (int i = 0; i < 10; ++i) ten.push_back({{100.0f * (10 - i), 0, 0}, 10});
  // Expected orders follow distance minus radius. In the case with the camera inside a sphere the
  // keys are 40, -100 and 29, hence 1, 2, 0; in the surface case they are 90 and 80, so the
  // farther centre wins.
  const Case cases[] = {
      {"ten casters with limit 10 give the eight nearest", ten, 10, {9, 8, 7, 6, 5, 4, 3, 2}},
      {"the limit cuts first", ten, 3, {9, 8, 7}},
      {"limit 0 gives none", ten, 0, {}},
      {"a sphere holding the camera comes first",
       {{{50, 0, 0}, 10}, {{500, 0, 0}, 600}, {{30, 0, 0}, 1}}, 8, {1, 2, 0}},
      {"the surface counts, not the centre", {{{100, 0, 0}, 10}, {{150, 0, 0}, 70}}, 8, {1, 0}},
      {"equal distances keep list order", {{{100, 0, 0}, 10}, {{0, 100, 0}, 10}, {{0, 0, 100}, 10}}, 8, {0, 1, 2}},
      {"radius 0 never gets a cookie", {{{10, 0, 0}, 0}, {{900, 0, 0}, 1}, {{5, 0, 0}, -1}}, 8, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cookies = render::cookie::select(c.volumes, {0, 0, 0}, {0.3f, 0.2f, -1}, c.limit);
    EXPECT_EQ(chosen(cookies), c.picked);
    // The candidate must index the list as it was passed in, not the ranked one. Exact equality is
    // fair because centre and radius are copied without arithmetic.
    for (const auto& cookie : cookies) {
      EXPECT_EQ(cookie.centre, c.volumes[cookie.candidate].centre);
      EXPECT_EQ(cookie.radius, c.volumes[cookie.candidate].radius);
    }
  }
}

TEST(ShadowCookies, OrthographicViewFillsTheClipSquare) {
  struct Case {
    std::string_view name;
    Vec3 light;
    Vec3 offset;  // from the centre, in radii
    std::array<float, 3> clip;
  };
  const Case cases[] = {
      // Straight down: the reference is the x axis, so right is +y and up is +x.
      {"down, the centre", {0, 0, -1}, {0, 0, 0}, {0, 0, 0.5f}},
      {"down, along y", {0, 0, -1}, {0, 1, 0}, {1, 0, 0.5f}},
      {"down, along x", {0, 0, -1}, {1, 0, 0}, {0, 1, 0.5f}},
      {"down, toward the light", {0, 0, -1}, {0, 0, 1}, {0, 0, 1}},
      {"down, away from the light", {0, 0, -1}, {0, 0, -1}, {0, 0, 0}},
      // Sideways: the reference is z, so right is +y and up is +z.
      {"along +x, toward the light", {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
      {"along +x, up", {1, 0, 0}, {0, 0, 1}, {0, 1, 0.5f}},
  };
  // A centre away from the origin and a radius other than 1 make a mistake in the translation or
  // the scale show up.
  const Vec3 centre{10, 20, 30};
  const float radius = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = render::cookie::ortho_view_projection(centre, radius, c.light);
    // For the case down, along y, the point is (10, 28, 30): 8 units along right, divided by the
    // radius 8, gives clip x = 1.
    const auto p = render::transform(m, {centre[0] + c.offset[0] * radius, centre[1] + c.offset[1] * radius,
                                         centre[2] + c.offset[2] * radius, 1});
    EXPECT_NEAR(p[0], c.clip[0], 1e-5);
    EXPECT_NEAR(p[1], c.clip[1], 1e-5);
    EXPECT_NEAR(p[2], c.clip[2], 1e-5);
    EXPECT_FLOAT_EQ(p[3], 1);
  }
}

TEST(ShadowCookies, AtlasMatrixPlacesEachSlotInItsCell) {
  // The volumes are already listed nearest first, so slot and index agree, and the limit of 8
  // exceeds the four available.
  const auto cookies = render::cookie::select(
      std::vector<Volume>{{{100, 0, 0}, 4}, {{200, 0, 0}, 4}, {{300, 0, 0}, 4}, {{400, 0, 0}, 4}}, {0, 0, 0},
      {0, 0, -1}, 8);
  ASSERT_EQ(cookies.size(), 4u);
  for (std::size_t slot = 0; slot < cookies.size(); ++slot) {
    SCOPED_TRACE(slot);
    const auto& cookie = cookies[slot];
    // The sphere's clip corners (1, 1) and (-1, -1) land one texel inside the cell's corners.
    const auto corner = [&](float sx, float sy) {
      // With the light straight down, right is +y and up is +x, so sx moves the point along y and
      // sy along x. The 4 is the radius of these volumes.
      return render::transform(cookie.atlas, {cookie.centre[0] + sy * 4, cookie.centre[1] + sx * 4,
                                              cookie.centre[2], 1});
    };
    const auto hi = corner(1, 1);
    EXPECT_NEAR(hi[0], 127.0f / 128.0f, 1e-6);
    // The upper clip corner has the smaller v. Slot 1 spans 128 to 256 texels, so its corners land
    // at 129 and 255.
    EXPECT_NEAR(hi[1], (128.0f * slot + 1) / 1024.0f, 1e-6);
    const auto lo = corner(-1, -1);
    EXPECT_NEAR(lo[0], 1.0f / 128.0f, 1e-6);
    EXPECT_NEAR(lo[1], (128.0f * slot + 127) / 1024.0f, 1e-6);
    // Depth must come through the atlas transform unchanged, since only the x and y rows are
    // rewritten.
    EXPECT_NEAR(hi[2], render::transform(cookie.view_projection, {cookie.centre[0] + 4, cookie.centre[1] + 4,
                                                                  cookie.centre[2], 1})[2], 1e-6);
  }
}

TEST(ShadowCookies, LitRecords) {
  const std::vector<std::array<float, 4>> records{{0, 0, 0, 1}, {1, 1, 1, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, -1}};
  // The stale 99 shows that the call clears the list before filling it.
  std::vector<std::size_t> out{99};
  render::cookie::lit_cookies(0, records.size(), records, out);
  EXPECT_EQ(out, (std::vector<std::size_t>{0, 2}));
  render::cookie::lit_cookies(1, 2, records, out);
  EXPECT_TRUE(out.empty());
  render::cookie::lit_cookies(3, 3, records, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
