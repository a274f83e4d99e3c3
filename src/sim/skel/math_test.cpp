#include "sim/skel/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "sim/skel/detail/quick_atan.h"
#include "sim/skel/test_expect.h"
#include "util/check.h"
#include "util/float_rounding.h"

namespace sim::skel {
namespace {

using test::expect_vec;

TEST(AnglesToQuat, QuarterTurns) {
  struct Case {
    std::array<float, 3> angles;
    Quat expected;
  };
  const Case cases[] = {
      {{0, 90, 0}, {0, 0, 0.7071068f, 0.7071068f}},
      {{90, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}},
      {{0, 0, 90}, {0.7071068f, 0, 0, 0.7071068f}},
      {{0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
    const Quat q = angles_to_quat(c.angles);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.expected[i], 1e-7f);
  }
}

TEST(BoneIndexByName, IgnoresCaseNotLength) {
  const std::string_view bones[] = {"tag_origin", "J_Spine4", "j_head", "J_HEAD"};
  EXPECT_EQ(bone_index_by_name(bones, "j_spine4"), 1);
  EXPECT_EQ(bone_index_by_name(bones, "J_Head"), 2);
  EXPECT_EQ(bone_index_by_name(bones, "j_head_end"), kNoBone);
  EXPECT_EQ(bone_index_by_name(bones, "j_hea"), kNoBone);
  EXPECT_EQ(bone_index_by_name({}, "tag_origin"), kNoBone);
}

TEST(AngleVectors, AxesOfTurnsAndTilts) {
  struct Case {
    Angles angles;
    Axes want;
  };
  const Case cases[] = {
      {{0, 0, 0}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
      {{0, 90, 0}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
      // Pitch is positive looking down.
      {{90, 0, 0}, {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}}},
      // Rolling 90 turns the right axis straight down and the up axis to the right side.
      {{0, 0, 90}, {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
    const Axes axes = angle_vectors(c.angles);
    expect_vec(axes.forward, c.want.forward);
    expect_vec(axes.right, c.want.right);
    expect_vec(axes.up, c.want.up);
  }
}

TEST(AngleVectors, SinesAreDoubleRoundedOnce) {
  // 30 degrees in f32 arithmetic gives 0.49999997; the double sine rounds to exactly one half.
  EXPECT_EQ(sin_cos_deg(30).sin, 0.5f);
  EXPECT_EQ(sin_cos_deg(60).cos, static_cast<float>(std::cos(60 * kPi / 180)));
  EXPECT_EQ(sin_cos_deg(-90).sin, -1.0f);
}

TEST(Atan2, SeriesMatchesTheLibraryAndItsBranches) {
  struct Case {
    double y, x, want;
  };
  const Case cases[] = {
      {0, -1, kPi},
      {-0.0, -1, kPi},  // -0 is not below 0
      {-1e-300, -1, -kPi},
      {0, 0, 0},
      {5, 0, kPi / 2},
      {-5, 0, -kPi / 2},
      {1, 1, kPi / 4},
      {-1, 1, -kPi / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << ", " << c.x);
    EXPECT_NEAR(skel::atan2(c.y, c.x), c.want, 1e-15);
  }
  // Over every octant the series agrees with the library to double precision.
  for (int i = 0; i < 720; ++i) {
    const double a = (i - 360) * kPi / 360 + 0.001;
    const double y = std::sin(a) * 3.5, x = std::cos(a) * 3.5;
    ASSERT_NEAR(skel::atan2(y, x), std::atan2(y, x), 1e-14) << a;
  }
}

constexpr double kToDegrees = 180.0 / kPi;

std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The degrees as they are defined: the series' radians times 180/π, rounded to f32.
float plain_degrees(double y, double x) { return static_cast<float>(skel::atan2(y, x) * kToDegrees); }

// The degrees alone and in either lane of the pair, beside any other arguments, must be the plain bits.
::testing::AssertionResult same_as_plain(double y, double x, double other_y, double other_x) {
  const std::uint32_t want = float_bits(plain_degrees(y, x));
  const std::uint32_t want_other = float_bits(plain_degrees(other_y, other_x));
  const auto first = atan2_degrees(y, x, other_y, other_x);
  const auto second = atan2_degrees(other_y, other_x, y, x);
  if (float_bits(atan2_degrees(y, x)) == want && float_bits(first[0]) == want && float_bits(second[1]) == want &&
      float_bits(first[1]) == want_other && float_bits(second[0]) == want_other) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << "atan2(" << y << ", " << x << ") beside (" << other_y
                                       << ", " << other_x << ")";
}

std::vector<std::array<double, 2>> arc_tangent_arguments() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::array<double, 2>> args = {
      {0, 0},        {-0.0, 0},      {0, -0.0},      {-0.0, -0.0},  {5, 0},        {-5, -0.0},    {0, -1},
      {-0.0, -1},    {0, 1},         {-0.0, 1},      {0, inf},      {-0.0, -inf},  {-1e-300, -1}, {1, 1},
      {-1, 1},       {1, -1},        {-1, -1},       {3, 1},        {-3, -1},      {1e-300, 1e300}, {1e300, 1e-300},
      {1e308, 1e-308}, {1e-310, 1},  {inf, 1},       {1, inf},      {-inf, -1},    {inf, inf},    {inf, -inf},
      {nan, 1},      {1, nan},       {nan, 0},       {0, nan},      {std::nextafter(1.0, 2.0), 1},
      {1, std::nextafter(1.0, 2.0)}, {1, 32},        {31, 32},      {1, 64},       {0.5, std::sqrt(0.75)},
  };
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-1000, 1000);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-60, 60);
  for (int i = 0; i < 40000; ++i) args.push_back({any(random), any(random)});
  for (int i = 0; i < 20000; ++i) args.push_back({unit(random) * 1e-3, unit(random)});
  // Float components, as directions reach vector_yaw and the angles of a frame.
  for (int i = 0; i < 20000; ++i) {
    args.push_back({static_cast<float>(unit(random)), static_cast<float>(std::ldexp(unit(random), scale(random)))});
  }
  return args;
}

TEST(Atan2Degrees, SameBitsAsTheSeriesAloneAndInPairs) {
  const auto args = arc_tangent_arguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    const auto& b = args[(i * 7 + 3) % args.size()];
    ASSERT_TRUE(same_as_plain(a[0], a[1], b[0], b[1]));
  }
}

// Angles whose quick estimate lies near a midpoint between two floats: the series decides, in either lane.
TEST(Atan2Degrees, NearHalfwayTheSeriesDecides) {
  int found = 0;
  for (std::uint32_t b = float_bits(0.25f); b < float_bits(0.25f) + (1u << 22); ++b) {
    const double y = std::bit_cast<float>(b);
    const double quick = detail::quick_atan2(y, 1.0) * kToDegrees;
    if (util::rounds_to_one_float(quick, detail::kQuickAtanGuard, -126)) continue;
    ++found;
    ASSERT_TRUE(same_as_plain(y, 1.0, 0.5, -2.0));
  }
  EXPECT_GT(found, 0);
}

// Many random directions in an optimised build, against the series: how far the quick estimate strays
// (it must stay well inside the guard) and how often the series has to decide. Run it by hand after
// changing either.
TEST(Atan2Degrees, DISABLED_QuickEstimateStaysInsideTheGuard) {
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-30, 30);
  std::int64_t checked = 0, mismatches = 0, decided_by_series = 0;
  std::int64_t worst_ulps = 0;
  for (std::int64_t i = 0; i < 200'000'000; ++i) {
    const double y = i % 2 == 0 ? unit(random) : static_cast<float>(std::ldexp(unit(random), scale(random)));
    const double x = i % 3 == 0 ? unit(random) : static_cast<float>(unit(random));
    if (y == 0 || x == 0) continue;
    ++checked;
    const double quick = detail::quick_atan2(y, x) * kToDegrees;
    const double series = skel::atan2(y, x) * kToDegrees;
    const auto ulps = std::bit_cast<std::int64_t>(quick) - std::bit_cast<std::int64_t>(series);
    worst_ulps = std::max(worst_ulps, ulps < 0 ? -ulps : ulps);
    if (!util::rounds_to_one_float(quick, detail::kQuickAtanGuard, -126)) ++decided_by_series;
    if (float_bits(atan2_degrees(y, x)) != float_bits(static_cast<float>(series))) ++mismatches;
  }
  std::printf("checked %lld, mismatches %lld, worst distance %lld ulps (guard %lld), decided by the series %lld\n",
              static_cast<long long>(checked), static_cast<long long>(mismatches), static_cast<long long>(worst_ulps),
              static_cast<long long>(detail::kQuickAtanGuard), static_cast<long long>(decided_by_series));
  EXPECT_EQ(mismatches, 0);
  EXPECT_LT(worst_ulps, detail::kQuickAtanGuard / 8);
}

TEST(VectorAngles, YawPitchAndArcCosine) {
  struct Case {
    Vec3 v;
    float yaw, pitch;
  };
  const Case cases[] = {
      {{0, -1, 0}, 270, 0},
      {{0, 0, 5}, 0, 270},
      {{0, 0, -1}, 0, 90},
      {{0, 0, 0}, 0, 90},
      {{1, 0, 1}, 0, 315},
      {{1, 0, -1}, 0, 45},
      {{-1, 1, 0}, 135, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
    EXPECT_FLOAT_EQ(vector_yaw(c.v), c.yaw);
    EXPECT_FLOAT_EQ(vector_pitch(c.v), c.pitch);
  }
  EXPECT_FLOAT_EQ(acos_deg(0.5f), 60);
  EXPECT_FLOAT_EQ(acos_deg(-1), 180);
  EXPECT_FLOAT_EQ(acos_deg(7), 0);
  EXPECT_FLOAT_EQ(acos_deg(-7), 180);
}

TEST(SurfacePitch, SlopeSeenAlongTheYaw) {
  const float s = std::sqrt(0.5f);
  EXPECT_EQ(surface_pitch_along_yaw(0, {1, 0, 0}), 270);
  EXPECT_NEAR(surface_pitch_along_yaw(0, {s, 0, s}), 45, 1e-5);
  EXPECT_NEAR(surface_pitch_along_yaw(180, {s, 0, s}), -45, 1e-5);
  // Looking across the slope it is flat.
  EXPECT_NEAR(surface_pitch_along_yaw(90, {s, 0, s}), 0, 1e-5);
  EXPECT_NEAR(surface_pitch_along_yaw(0, {0, 0, 1}), 0, 1e-6);
}

TEST(YawOffsetAndLean, MoveInTheTurnedFrame) {
  expect_vec(offset_by_yaw({10, 0, 3}, {1, 2, 3}, 90), {1, 12, 6}, 1e-5f);
  expect_vec(offset_by_yaw({0, 10, 0}, {0, 0, 0}, 180), {0, -10, 0}, 1e-5f);
  EXPECT_EQ(apply_lean({1, 2, 3}, 45, 0, 16, 20), (Vec3{1, 2, 3}));
  // A full left lean at yaw 0: 20 units along the right axis of (0, 0, -16), which leans left and down.
  const Vec3 left = apply_lean({0, 0, 0}, 0, -1, 16, 20);
  const Vec3 right_axis = angle_vectors({0, 0, -16}).right;
  expect_vec(left, scale(right_axis, -20), 1e-5f);
  EXPECT_GT(left[1], 19);
  // Half a lean eases in: (2 - 0.5) * 0.5 = 0.75 of the way.
  expect_vec(apply_lean({0, 0, 0}, 90, 0.5f, 0, 20), {15, 0, 0}, 1e-5f);
}

TEST(ClampAnglesToArcs, WrapsThenClamps) {
  // The wrap runs in f32 on fractions of a turn, so 20 degrees come back to within 1e-5.
  const Arcs wide{{-90, -180}, {90, 180}};
  expect_vec(clamp_angles_to_arcs({0, 350, 0}, {0, 10, 0}, wide), {0, -20, 0}, 1e-4f);
  expect_vec(clamp_angles_to_arcs({-170, 10, 0}, {170, 0, 0}, wide), {20, 10, 0}, 1e-4f);
  const Arcs narrow{{-5, -30}, {5, 30}};
  expect_vec(clamp_angles_to_arcs({40, -100, 0}, {0, 0, 0}, narrow), {5, -30, 0});
  EXPECT_THROW(clamp_angles_to_arcs({0, 0, 0}, {0, 0, 0}, {{1, 0}, {0, 0}}), util::InternalFailure);
}

TEST(Quaternions, ProductsAndRotations) {
  const Quat yaw90 = angles_to_quat({0, 90, 0});
  const Quat pitch90 = angles_to_quat({90, 0, 0});
  expect_vec(quat_rotate(yaw90, {1, 0, 0}), {0, 1, 0});
  expect_vec(quat_rotate(pitch90, {1, 0, 0}), {0, 0, -1});
  expect_vec(quat_unrotate(yaw90, {0, 1, 0}), {1, 0, 0});
  // Roll first, yaw last: the product of the single turns in that order.
  const Quat both = angles_to_quat({90, 90, 0});
  const Quat product = quat_multiply(yaw90, pitch90);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(both[i], product[i], 1e-6f);
  // The rotation agrees with angle_vectors' forward axis.
  const Angles angles{30, 120, 10};
  expect_vec(quat_rotate(quat_normalized(angles_to_quat(angles)), {1, 0, 0}), angle_vectors(angles).forward, 1e-6f);
  EXPECT_EQ(quat_normalized({0, 0, 0, 0}), kIdentityQuat);
  EXPECT_EQ(quat_normalized({0, 0, 0, 2}), kIdentityQuat);
}

}  // namespace
}  // namespace sim::skel
