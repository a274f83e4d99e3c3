/*
 * Runs shadow_projection on one base view and variations of it, and checks the result by its
 * geometry rather than against stored matrices. Points go through the cascade and lookup matrices
 * with apply_to, and the outputs are compared with values worked out from the light axes, the
 * world's box or the near cascade. The cases cover the choice of light frame, cascade scale, atlas
 * placement, snapping to texels, depth range and degenerate cameras. Each test starts from a fresh
 * copy of inputs(), so they do not depend on one another.
 */
#include "render/cull/sun.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sun {
namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The fourth element of 1 makes the matrix's constants count.
std::array<float, 4> apply_to(const render::Mat4& m, const Vec3& p) { return render::transform(m, {p[0], p[1], p[2], 1}); }

// A view of 90 by about 67 degrees from above the middle of a 4,000-unit world, looking along +x and down.
ShadowInputs inputs() {
  ShadowInputs in;
  in.tan_x = 1;
  in.tan_y = 0.75f;
  // Fractional coordinates keep the eye off the whole units of the world axes.
  in.eye = {100.25f, -40.5f, 300};
  // Unit length, as the projection requires: 0.64 + 0.36 = 1. The sun below need not be, since it
  // is normalised there.
  in.forward = {0.8f, 0, -0.6f};
  in.near_distance = 4;
  in.sun = {-0.3f, -0.2f, -0.93f};
  in.world_mins = {-2000, -2000, -500};
  in.world_maxs = {2000, 2000, 1500};
  return in;
}

bool all_finite(const render::Mat4& m) {
  return std::ranges::all_of(m, [](float v) { return std::isfinite(v); });
}

TEST(ShadowProjection, AnOverheadSunTakesTheXAxisAsItsUpHint) {
  ShadowInputs in = inputs();
  // The direction toward the sun is then (0, 0, 1), parallel to z, and a cross product with z
  // would have no length to normalise. With x as the hint, r = x × s = (0, -1, 0) and v = s × r =
  // (1, 0, 0).
  in.sun = {0, 0, -1};
  const SunShadowSetup setup = shadow_projection(in);
  EXPECT_EQ(setup.light_dir, (Vec3{0, 0, 1}));
  EXPECT_EQ(setup.light_right, (Vec3{0, -1, 0}));
  EXPECT_EQ(setup.light_up, (Vec3{1, 0, 0}));
  // A low sun takes z.
  in.sun = {-1, 0, -0.1f};
  const SunShadowSetup low = shadow_projection(in);
  // r is the cross product of z and s here, so it has no z part.
  EXPECT_NEAR(dot(low.light_right, {0, 0, 1}), 0, 1e-6f);
  EXPECT_NEAR(dot(low.light_up, low.light_dir), 0, 1e-6f);
}

TEST(ShadowProjection, CascadeZeroIsTheNearOne) {
  const SunShadowSetup setup = shadow_projection(inputs());
  const ShadowCascade& near_cascade = setup.cascades[kNearCascade];
  const ShadowCascade& far_cascade = setup.cascades[kFarCascade];
  EXPECT_EQ(kNearCascade, 0u);
  EXPECT_EQ(near_cascade.width, 256);
  EXPECT_EQ(far_cascade.width, 1024);
  // Across the light's right axis the near cascade spans 256 units of clip x 2, the far 1,024.
  const Vec3 r = setup.light_right;
  const Vec3 p{100, 0, 0};
  const Vec3 q{p[0] + 256 * r[0], p[1] + 256 * r[1], p[2] + 256 * r[2]};
  // Clip x falls along r, by 1/128 a unit, so p minus q is +2. The constants cancel in the
  // difference, so p need not lie inside the cascade.
  EXPECT_NEAR(apply_to(near_cascade.clip, p)[0] - apply_to(near_cascade.clip, q)[0], 2, 1e-4f);
  const Vec3 q_far{p[0] + 1024 * r[0], p[1] + 1024 * r[1], p[2] + 1024 * r[2]};
  EXPECT_NEAR(apply_to(far_cascade.clip, p)[0] - apply_to(far_cascade.clip, q_far)[0], 2, 1e-4f);
  // The parameter vectors are the halves of the depth terms and of far_from_near.
  const float zs = near_cascade.depth_terms[0] * 8;
  // Exact comparison holds because zs was divided and multiplied by 8, a power of two.
  EXPECT_EQ(near_cascade.depth_params(), (Vec4{zs / 8, 2, 0, 0}));
  EXPECT_EQ(near_cascade.colour_params(), (Vec4{2 * zs, 0, 0, 0}));
  // Both cascades share one depth row, whatever their width.
  EXPECT_EQ(far_cascade.depth_terms, near_cascade.depth_terms);
  EXPECT_EQ(setup.constant33(), (Vec4{16, 32, 0, 0}));
  EXPECT_EQ(setup.constant32()[2], 0);
  EXPECT_EQ(setup.constant32()[3], 0.25f);
}

TEST(ShadowProjection, TheLookupIsTheNearCascadesPlaceInTheUpperHalfOfTheAtlas) {
  const ShadowInputs in = inputs();
  const SunShadowSetup setup = shadow_projection(in);
  for (const Vec3 p : {Vec3{100, -40, 290}, Vec3{130, -10, 250}, Vec3{60, -90, 320}}) {
    const auto clip = apply_to(setup.cascades[kNearCascade].clip, p);
    const auto looked = apply_to(setup.lookup, p);
    // Clip x from -1 to 1 maps to u from 0 to 1. Clip y from 1 down to -1 maps to v from 0 to 0.5,
    // as the atlas stacks two cascades.
    EXPECT_NEAR(looked[0], (clip[0] + 1) / 2, 1e-5f);
    EXPECT_NEAR(looked[1], (1 - clip[1]) / 4, 1e-5f);
    EXPECT_NEAR(looked[2], clip[2], 1e-6f);
    // Inside the near cascade is inside the atlas's upper half.
    if (std::fabs(clip[1]) <= 1) {
      EXPECT_GE(looked[1], 0);
      EXPECT_LE(looked[1], 0.5f);
    }
  }
  const auto eye = apply_to(setup.lookup, in.eye);
  EXPECT_GT(eye[1], 0);
  EXPECT_LT(eye[1], 0.5f);
  // The fourth output: the distance along the view over near_distance × k / 4, zero at the eye.
  EXPECT_NEAR(apply_to(setup.lookup, in.eye)[3], 0, 1e-5f);
  // One unit along the view, so the fourth output is the view scale itself, which is positive.
  const Vec3 ahead{in.eye[0] + in.forward[0], in.eye[1] + in.forward[1], in.eye[2] + in.forward[2]};
  EXPECT_GT(apply_to(setup.lookup, ahead)[3], 0);
}

TEST(ShadowProjection, TheEyeLandsWithinATexelOfItsPlaceAndTheGridStaysOnWholeUnits) {
  ShadowInputs in = inputs();
  const SunShadowSetup base = shadow_projection(in);
  for (const float step : {0.1f, 0.37f, 0.5f, 0.93f, 1.6f}) {
    SCOPED_TRACE(step);
    ShadowInputs moved = in;
    // Moving the second coordinate too, and by a different amount, shifts the eye across both
    // light axes.
    moved.eye[0] += step;
    moved.eye[1] -= step / 3;
    const SunShadowSetup setup = shadow_projection(moved);
    const render::Mat4& far_clip = setup.cascades[kFarCascade].clip;
    for (const int row : {0, 1}) {
      // Half the far width is 512, so this turns a clip offset into world units, which are also
      // far texels. Each constant times 512 is a sum of whole numbers, because the offsets and the
      // eye's position are both floored; without that the difference would carry a fraction.
      const float change = (far_clip[12 + row] - base.cascades[kFarCascade].clip[12 + row]) * 512;
      EXPECT_NEAR(change, std::round(change), 1e-3f) << "row " << row;
    }
    // A point whole units of X and Y from the origin of the light's frame sits on a texel corner.
    const Vec3 r = setup.light_right, v = setup.light_up;
    // Light X is minus the dot product with r, so this point is at X = 37, Y = 12.
    const Vec3 corner{-37 * r[0] + 12 * v[0], -37 * r[1] + 12 * v[1], -37 * r[2] + 12 * v[2]};
    const auto at = apply_to(far_clip, corner);
    // Texel rows count downward while clip y points up, hence 1 - y.
    const float texel_x = (at[0] + 1) / 2 * 1024, texel_y = (1 - at[1]) / 2 * 1024;
    EXPECT_NEAR(texel_x, std::round(texel_x), 2e-3f);
    EXPECT_NEAR(texel_y, std::round(texel_y), 2e-3f);
    // The eye is inside both cascades (within a texel of its place there).
    for (const std::size_t c : {kNearCascade, kFarCascade}) {
      const auto eye = apply_to(setup.cascades[c].clip, moved.eye);
      for (const int k : {0, 1}) {
        // Clip space is 2 wide over 1,024 texels, so 2 / 1024 is one texel of slack for the
        // flooring.
        EXPECT_GT(eye[k], -1 - 2.0f / 1024);
        EXPECT_LT(eye[k], 1 + 2.0f / 1024);
      }
    }
  }
}

TEST(ShadowProjection, TheWorldBoxFillsTheDepthRangeWithAUnitSpare) {
  const ShadowInputs in = inputs();
  const SunShadowSetup setup = shadow_projection(in);
  float z_min = 1e30f, z_max = -1e30f;
  std::vector<float> depths;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner pick the maximum or minimum on x, y and z: 5 takes the maximum x
    // and z and the minimum y.
    const Vec3 p{(corner & 1) ? in.world_maxs[0] : in.world_mins[0], (corner & 2) ? in.world_maxs[1] : in.world_mins[1],
                 (corner & 4) ? in.world_maxs[2] : in.world_mins[2]};
    z_min = std::min(z_min, dot(p, setup.light_dir));
    z_max = std::max(z_max, dot(p, setup.light_dir));
    depths.push_back(apply_to(setup.cascades[kFarCascade].clip, p)[2]);
  }
  // The 2 is one spare unit at each end. A range from 0 to 8 would give a span of 10 and depths
  // from 0.1 to 0.9.
  const float span = z_max - z_min + 2;
  for (const float d : depths) {
    EXPECT_GE(d, 1 / span - 1e-6f);
    EXPECT_LE(d, (span - 1) / span + 1e-6f);
    EXPECT_GT(d, 0);
    EXPECT_LT(d, 1);
  }
  EXPECT_NEAR(*std::ranges::min_element(depths), 1 / span, 1e-6f);
  EXPECT_NEAR(*std::ranges::max_element(depths), (span - 1) / span, 1e-6f);
}

TEST(ShadowProjection, AVerticalCameraAndATinyFootprintStayFinite) {
  for (const Vec3 forward : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
    ShadowInputs in = inputs();
    // The view has no horizontal part, so the reciprocal length is infinite and the projection has
    // to fall back to a fixed side axis; scaling by it would give NaN.
    in.forward = forward;
    const SunShadowSetup setup = shadow_projection(in);
    EXPECT_TRUE(all_finite(setup.lookup));
    for (const ShadowCascade& c : setup.cascades) EXPECT_TRUE(all_finite(c.clip));
  }
  // Narrower than 0.001 in both light axes: k is 1023 / 0.001.
  ShadowInputs tiny = inputs();
  // Floats near the eye's coordinates are more than 1e-6 apart, so offsets this small vanish and
  // the footprint collapses to a point. The lower limit on its extent then keeps k finite.
  tiny.near_distance = 1e-7f;
  tiny.tan_x = tiny.tan_y = 1e-3f;
  const SunShadowSetup setup = shadow_projection(tiny);
  const float k = 1023.0f / 0.001f;
  const float view_scale = 1.0f / (tiny.near_distance * k / 4.0f);
  // Elements 3, 7 and 11 are the fourth row's coefficients: the forward vector times a scale of
  // about 39.
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(setup.lookup[4 * c + 3], tiny.forward[c] * view_scale);
}

}  // namespace
}  // namespace sun
