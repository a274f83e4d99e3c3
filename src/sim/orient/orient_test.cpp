/*
 * Holds the angle and frame conversions to a slow reference, bit for bit, and then checks known
 * poses by value. The reference takes one sine or arc tangent at a time in double and rounds it to
 * float, using the same arc tangent as the code it checks. Fixed, random and composed frames go
 * through both forms. The later tests state their expected angles outright and do not depend on
 * the reference.
 */
#include "sim/orient/orient.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/skel/math.h"

namespace sim::orient {
namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// The product and the sine are taken in double and rounded to float once; rounding the radians
// first could change the low bits.
float plain_sin(float degrees) { return static_cast<float>(std::sin(degrees * kDegToRad)); }
float plain_cos(float degrees) { return static_cast<float>(std::cos(degrees * kDegToRad)); }
float plain_atan2_degrees(double y, double x) { return static_cast<float>(sim::skel::atan2(y, x) * kRadToDeg); }

// Frames and angles computed step by step as they are defined: the library's sines, one arc tangent after
// the other. The fast forms must give these bits.
Axes plain_axes_from_angles(const Vec3& a) {
  const float sp = plain_sin(a[0]), cp = plain_cos(a[0]);
  const float sy = plain_sin(a[1]), cy = plain_cos(a[1]);
  const float sr = plain_sin(a[2]), cr = plain_cos(a[2]);
  // The left axis is written as the right vector negated as a whole. Multiplying the minus through
  // would change the sign of zeros: at angles (0, 0, 0) left x is -(-0 + 0) = -0, while 0 - 0
  // gives +0.
  return {{cp * cy, cp * sy, -sp},
          {-(-sr * sp * cy + cr * sy), -(-sr * sp * sy - cr * cy), -(-sr * cp)},
          {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

Vec3 plain_relative_angles(const Axes& axes) {
  const Vec3& f = axes.forward;
  float yaw = 0.0f;
  float pitch = 0.0f;
  if (f[0] == 0.0f && f[1] == 0.0f) {
    pitch = f[2] > 0.0f ? 270.0f : 90.0f;
  } else {
    yaw = plain_atan2_degrees(f[1], f[0]);
    if (yaw < 0.0f) yaw += 360.0f;
    const double flat = std::sqrt(static_cast<double>(f[0]) * f[0] + static_cast<double>(f[1]) * f[1]);
    const float p0 = plain_atan2_degrees(f[2], flat);
    // Forward tipped 30 degrees up gives 330, and 30 down gives 30. For a level frame 0 - p0
    // yields 0, where a plain -p0 could yield -0 and so other bits.
    pitch = p0 > 0.0f ? 360.0f - p0 : 0.0f - p0;
  }
  const Vec3& l = axes.left;
  const float sy = plain_sin(-yaw), cy = plain_cos(-yaw);
  const float x1 = l[0] * cy - l[1] * sy;
  const float y1 = l[1] * cy + l[0] * sy;
  const float sp = plain_sin(-pitch), cp = plain_cos(-pitch);
  const float x2 = x1 * cp + l[2] * sp;
  const float z2 = l[2] * cp - x1 * sp;
  float r = 0.0f;
  if (x2 == 0.0f && y1 == 0.0f) {
    r = z2 > 0.0f ? -90.0f : 90.0f;
  } else {
    r = -plain_atan2_degrees(z2, std::sqrt(static_cast<double>(x2) * x2 + static_cast<double>(y1) * y1));
  }
  // r stays within 90 degrees of 0, so the sign of y1 picks the half turn. Roll 120 has y1 = -0.5
  // and z2 = 0.866, so r = -60 and r + 180 = 120; roll -120 has r = 60, and 60 - 180 = -120.
  const float roll = y1 >= 0.0f ? -r : (r < 0.0f ? r + 180.0f : r - 180.0f);
  return {pitch, yaw, roll};
}

// Bits rather than ==, which takes 0 and -0 as equal and would let a changed sign of zero through.
std::vector<std::uint32_t> bit_list(const Axes& a) {
  std::vector<std::uint32_t> out;
  for (const Vec3* v : {&a.forward, &a.left, &a.up}) {
    for (const float x : *v) out.push_back(std::bit_cast<std::uint32_t>(x));
  }
  return out;
}

std::vector<std::uint32_t> bit_list(const Vec3& v) {
  return {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]), std::bit_cast<std::uint32_t>(v[2])};
}

// Angles as they reach the weapon view and the movers: any turn, small offsets, right angles, far-off values.
TEST(Orient, ComposedAnglesKeepTheBitsOfThePlainSteps) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> any(-720, 720);
  std::uniform_real_distribution<float> small(-3, 3);
  std::uniform_int_distribution<int> right_angle(-8, 8);
  std::vector<Vec3> angles = {{0, 0, 0}, {90, 0, 0}, {-90, 0, 0}, {0, 90, 0}, {0, 0, 180}, {180, 180, 180},
                              {1e5f, -3e4f, 7e3f}, {-0.0f, -0.0f, -0.0f}, {45, 45, 45}, {1e-7f, -1e-30f, 0}};
  for (int i = 0; i < 4000; ++i) {
    angles.push_back({any(random), any(random), any(random)});
    angles.push_back({small(random), small(random), small(random)});
    angles.push_back({90.0f * right_angle(random), 90.0f * right_angle(random), 45.0f * right_angle(random)});
    angles.push_back({any(random), any(random), 0});
  }
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const Vec3& a = angles[i];
    // 13 shares no factor with the 16010 angles, so each angle serves as partner exactly once, and
    // none is paired with itself.
    const Vec3& b = angles[(i * 13 + 5) % angles.size()];
    SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2] << " / " << b[0] << " " << b[1] << " "
                                    << b[2]);
    const Axes axes = axes_from_angles(a);
    ASSERT_EQ(bit_list(axes), bit_list(plain_axes_from_angles(a)));
    ASSERT_EQ(bit_list(relative_angles(axes)), bit_list(plain_relative_angles(axes)));
    const auto [axes_b, axes_a] = axes_from_angles(b, a);
    ASSERT_EQ(bit_list(axes_a), bit_list(axes));
    ASSERT_EQ(bit_list(axes_b), bit_list(plain_axes_from_angles(b)));
    const Axes composed = compose(axes_b, axes);
    ASSERT_EQ(bit_list(relative_angles(composed)), bit_list(plain_relative_angles(composed)));
  }
  // Frames that are no rotation at all still take the same branches.
  const Axes odd[] = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, -1, 0}, {0, 0, 0}},
                      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, -2, 0}, {0, 0, 0}, {0, 0, 0}},
                      {{-0.0f, -1e-30f, 0}, {1, -0.0f, 0}, {0, 0, 1}}};
  // The third frame's left axis points straight up and the fourth's is zero; both reach the branch
  // where x2 and y1 are 0, giving rolls of 90 and -90.
  for (const Axes& axes : odd) EXPECT_EQ(bit_list(relative_angles(axes)), bit_list(plain_relative_angles(axes)));
}

TEST(Orient, IdentityAndStraightUpOrDown) {
  const Axes identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Compared by value, not by bits: forward z is -0 here, which still equals 0.
  EXPECT_EQ(axes_from_angles({0, 0, 0}), identity);
  EXPECT_EQ(relative_angles(identity), (Vec3{0, 0, 0}));
  EXPECT_EQ(relative_angles({{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}), (Vec3{270, 0, 0}));
  EXPECT_EQ(relative_angles({{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}), (Vec3{90, 0, 0}));
}

TEST(Orient, AnglesComeBackInTheirRanges) {
  struct Case {
    Vec3 in;
    Vec3 out;
  };
  // Roll 180 must not come back as -180. The sine of 180 degrees comes out as about 1.2e-16
  // instead of 0, which makes r slightly negative and selects r + 180.
  const Case cases[] = {
      {{0, 0, 120}, {0, 0, 120}},  {{0, 0, -120}, {0, 0, -120}}, {{0, 0, 180}, {0, 0, 180}},
      {{-30, 0, 0}, {330, 0, 0}},  {{0, -90, 0}, {0, 270, 0}},   {{45, 200, 30}, {45, 200, 30}},
      {{-60, 10, -170}, {300, 10, -170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
    const Vec3 back = relative_angles(axes_from_angles(c.in));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.out[i], 1e-3f);
  }
}

TEST(Orient, ComposingWithTheIdentityChangesNothing) {
  const Axes identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Axes turned = axes_from_angles({20, 75, -40});
  EXPECT_EQ(compose(turned, identity), turned);
  EXPECT_EQ(compose(identity, turned), turned);
  // Two quarter turns of yaw are a half turn.
  const Vec3 half = relative_angles(compose(axes_from_angles({0, 90, 0}), axes_from_angles({0, 90, 0})));
  // Rounding may leave forward y a hair to either side of 0. Both land near 180, since a negative
  // yaw has 360 added.
  EXPECT_NEAR(half[1], 180.0f, 1e-4f);
}

}  // namespace
}  // namespace sim::orient
