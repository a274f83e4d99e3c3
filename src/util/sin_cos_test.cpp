#include "util/sin_cos.h"
#include "util/sin_cos_wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "util/detail/sin_cos.h"

namespace util {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The bits the plain evaluation gives, or a description of the first argument that differs.
::testing::AssertionResult same_as_library(double x) {
  const FloatSinCos fast = sin_cos_to_float(x);
  const float sin_ref = static_cast<float>(std::sin(x));
  const float cos_ref = static_cast<float>(std::cos(x));
  // Both lanes of the pair, beside an argument that takes the other path now and then.
  const std::array<FloatSinCos, 2> pair = sin_cos_to_float(x, 0.5 - x);
  const std::array<FloatSinCos, 2> swapped = sin_cos_to_float(1.25, x);
  const auto same = [&](const FloatSinCos& v) { return bits(v.sin) == bits(sin_ref) && bits(v.cos) == bits(cos_ref); };
  const auto same_at = [&](const FloatSinCos& v, double at) {
    return bits(v.sin) == bits(static_cast<float>(std::sin(at))) &&
           bits(v.cos) == bits(static_cast<float>(std::cos(at)));
  };
  if (same(fast) && same(pair[0]) && same(swapped[1]) && same_at(pair[1], 0.5 - x) && same_at(swapped[0], 1.25) &&
      bits(sin_to_float(x)) == bits(sin_ref) && bits(cos_to_float(x)) == bits(cos_ref)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "x = " << std::hexfloat << x << ": sin " << fast.sin << " vs " << sin_ref
                                       << ", cos " << fast.cos << " vs " << cos_ref;
}

TEST(SinCosToFloat, EdgeArguments) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0.0, -0.0, std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(), 1e-300, 1e-20, 1e-9, -1e-9,
      inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      1e300, -1e300, 1e17, std::numeric_limits<double>::max(),
      // The limit of the series and its neighbours on both sides.
      detail::kSeriesLimit, std::nextafter(detail::kSeriesLimit, 0.0), std::nextafter(detail::kSeriesLimit, inf),
      -detail::kSeriesLimit, std::nextafter(-detail::kSeriesLimit, -inf),
      // Right angles as degrees become radians: results near zero, which the series leaves to the library.
      90 * kDegree, 180 * kDegree, 270 * kDegree, 360 * kDegree, -90 * kDegree, 1e6 * kDegree, 3.14159265358979323846,
      // Half-way between 32nds of a half turn, where the count of them may round either way.
      0.04908738521234051935, -0.04908738521234051935, 0.78539816339744830962, 2.35619449019234492885,
      1e4 * 0.04908738521234051935 + 0.02454369260617025967,
  };
  for (const double x : cases) EXPECT_TRUE(same_as_library(x));
}

TEST(SinCosToFloat, ZeroKeepsItsSign) {
  EXPECT_EQ(bits(sin_cos_to_float(-0.0).sin), bits(-0.0f));
  EXPECT_EQ(bits(sin_cos_to_float(0.0).sin), bits(0.0f));
  EXPECT_EQ(sin_cos_to_float(-0.0).cos, 1.0f);
}

// Every 997th float as degrees out to a million, and the same floats read as radians: the way angles reach it.
TEST(SinCosToFloat, SpreadOfFloatAngles) {
  std::int64_t checked = 0;
  for (std::uint32_t b = 0; b < bits(1e6f); b += 997) {
    for (const float f : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
      ASSERT_TRUE(same_as_library(f * kDegree));
      ASSERT_TRUE(same_as_library(f));
      checked += 2;
    }
  }
  EXPECT_GT(checked, 4'000'000);
}

// Doubles that are not floats, as the idle clocks give: milliseconds times small rates, and random values
// over the series range and a little beyond.
TEST(SinCosToFloat, SpreadOfDoubles) {
  for (std::int32_t clock = -3'000'000; clock <= 3'000'000; clock += 7) {
    ASSERT_TRUE(same_as_library(0.001 * clock));
    ASSERT_TRUE(same_as_library(0.0007 * clock));
  }
  std::mt19937_64 random(48);
  std::uniform_real_distribution<double> wide(-1.25 * detail::kSeriesLimit, 1.25 * detail::kSeriesLimit);
  std::uniform_real_distribution<double> narrow(-8.0, 8.0);
  for (int i = 0; i < 500'000; ++i) {
    ASSERT_TRUE(same_as_library(wide(random)));
    ASSERT_TRUE(same_as_library(narrow(random)));
  }
}

// The arguments whose series result lies near a midpoint, where the library must decide, in either lane.
TEST(SinCosToFloat, NearHalfwayTheLibraryDecides) {
  int found = 0;
  for (std::uint32_t b = bits(0.5f); b < bits(0.5f) + (1u << 23); ++b) {
    const float f = std::bit_cast<float>(b);
    const detail::SeriesSinCos v = detail::series_sin_cos(f);
    if (detail::rounds_like_neighbours(v.sin, detail::kLeastExponent) &&
        detail::rounds_like_neighbours(v.cos, detail::kLeastExponent)) {
      continue;
    }
    ++found;
    ASSERT_TRUE(same_as_library(f));
  }
  EXPECT_GT(found, 0);
}

TEST(SinCosToFloat, RoundingGuardRefusesNearHalfway) {
  // 1 + 2^-24 lies exactly half way between the floats 1 and 1 + 2^-23.
  const double halfway = 1 + 0x1p-24;
  const auto check = [](double v) { return detail::rounds_like_neighbours(v, detail::kLeastReducedExponent); };
  EXPECT_FALSE(check(halfway));
  EXPECT_FALSE(check(std::nextafter(halfway, 2.0)));
  EXPECT_FALSE(check(halfway - detail::kRoundingGuard * 0x1p-52));
  EXPECT_TRUE(check(halfway - (detail::kRoundingGuard + 1) * 0x1p-52));
  EXPECT_TRUE(check(1.0));
  EXPECT_TRUE(check(-0.5));
  EXPECT_TRUE(check(0x1p-30));
  EXPECT_FALSE(check(0x1p-31));
  EXPECT_FALSE(check(0.0));
  // Without a reduction small results count down to the smallest normal float, not below.
  EXPECT_TRUE(detail::rounds_like_neighbours(0x1p-126, detail::kLeastExponent));
  EXPECT_FALSE(detail::rounds_like_neighbours(0x1p-127, detail::kLeastExponent));
}

// The wide forms in every kind of lane this machine has, against single calls, which the tests above tie to
// the library: edge arguments among ordinary ones in every lane position, then varied arguments.
TEST(SinCosToFloat, WideFormsGiveTheBitsOfSingleCalls) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> edges = {
      0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e17,
      detail::kSeriesLimit, std::nextafter(detail::kSeriesLimit, inf), -std::nextafter(detail::kSeriesLimit, inf),
      std::numeric_limits<double>::denorm_min(), 1e-20, 90 * kDegree, 180 * kDegree, -270 * kDegree,
      0.04908738521234051935, 2.35619449019234492885,
  };
  std::vector<double> arguments;
  // A half-way case the library must decide, as the test above finds them.
  for (std::uint32_t b = bits(0.5f); arguments.size() < 4; ++b) {
    const detail::SeriesSinCos v = detail::series_sin_cos(std::bit_cast<float>(b));
    if (!detail::rounds_like_neighbours(v.sin, detail::kLeastExponent) ||
        !detail::rounds_like_neighbours(v.cos, detail::kLeastExponent)) {
      arguments.push_back(std::bit_cast<float>(b));
    }
  }
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> degrees(-720.0, 720.0);
  std::uniform_real_distribution<double> wide(-1.25 * detail::kSeriesLimit, 1.25 * detail::kSeriesLimit);
  for (int i = 0; i < 200'000; ++i) {
    arguments.push_back(static_cast<float>(degrees(random)) * kDegree);
    arguments.push_back(0.001 * static_cast<std::int32_t>(random()));
    arguments.push_back(i % 16 == 0 ? wide(random) : degrees(random));
  }
  // Each edge in each lane position, beside ordinary arguments.
  for (const double edge : edges) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      for (std::size_t i = 0; i < 8; ++i) arguments.push_back(i == lane ? edge : 0.25 * static_cast<double>(i + 1));
    }
  }
  const auto same = [](const FloatSinCos& a, const FloatSinCos& b) {
    return bits(a.sin) == bits(b.sin) && bits(a.cos) == bits(b.cos);
  };
  int paths = 0;
  for (const detail::Lanes lanes : {detail::Lanes::Sse2, detail::Lanes::Avx2}) {
    if (!detail::lanes_available(lanes)) continue;
    ++paths;
    SCOPED_TRACE(static_cast<int>(lanes));
    for (std::size_t at = 0; at + 8 <= arguments.size(); at += 8) {
      std::array<double, 8> eight;
      std::copy_n(arguments.begin() + static_cast<std::ptrdiff_t>(at), 8, eight.begin());
      const std::array<FloatSinCos, 8> wide8 = detail::sin_cos_to_float_in(lanes, eight);
      const std::array<FloatSinCos, 4> wide4 = 
          detail::sin_cos_to_float_in(lanes, std::array<double, 4>{eight[4], eight[5], eight[6], eight[7]});
      for (std::size_t i = 0; i < 8; ++i) {
        const FloatSinCos single = sin_cos_to_float(eight[i]);
        ASSERT_TRUE(same(wide8[i], single)) << std::hexfloat << eight[i] << " in lane " << i;
        if (i >= 4) {
          ASSERT_TRUE(same(wide4[i - 4], single)) << std::hexfloat << eight[i] << " in lane " << i - 4;
        }
      }
    }
  }
  EXPECT_GE(paths, 1);
  // The default forms run in one of the paths above.
  const std::array<FloatSinCos, 8> defaults = sin_cos_to_float(0.5, -1, 2, 0, 3, 4, 5, 1e300);
  EXPECT_TRUE(same(defaults[1], sin_cos_to_float(-1.0)));
  EXPECT_TRUE(same(defaults[7], sin_cos_to_float(1e300)));
  EXPECT_TRUE(same(sin_cos_to_float(0.5, -1, 2, 0.0)[2], sin_cos_to_float(2.0)));
}

// Every float in the series range, read as degrees and as radians, against the library. Minutes of work in
// an optimised build: run it by hand with --gtest_also_run_disabled_tests after changing the series.
TEST(SinCosToFloat, DISABLED_EveryFloatInTheSeriesRange) {
  constexpr unsigned kThreads = 4;
  const std::uint32_t top = bits(static_cast<float>(detail::kSeriesLimit / kDegree));
  std::atomic<std::int64_t> inputs{0}, mismatches{0}, left_to_library{0}, inputs_not_tiny{0},
      left_to_library_not_tiny{0};
  {
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < kThreads; ++w) {
      workers.emplace_back([&, w] {
        std::int64_t counted = 0, wrong = 0, library = 0, not_tiny = 0, library_not_tiny = 0;
        const auto check = [&](double x) {
          if (std::fabs(x) > detail::kSeriesLimit) return;
          ++counted;
          if (!same_as_library(x)) ++wrong;
          const detail::SeriesSinCos v = detail::series_sin_cos(x);
          const int least = v.reduced ? detail::kLeastReducedExponent : detail::kLeastExponent;
          if (!detail::rounds_like_neighbours(v.sin, least) || !detail::rounds_like_neighbours(v.cos, least)) {
            ++library;
            if (std::fabs(x) >= 0x1p-20) ++library_not_tiny;
          }
          if (std::fabs(x) >= 0x1p-20) ++not_tiny;
        };
        for (std::uint32_t b = w; b <= top; b += kThreads) {
          for (const float f : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
            check(f * kDegree);
            check(f);
          }
        }
        inputs += counted;
        mismatches += wrong;
        left_to_library += library;
        inputs_not_tiny += not_tiny;
        left_to_library_not_tiny += library_not_tiny;
      });
    }
  }
  std::printf("inputs %lld, mismatches %lld, left to the library %lld (%.3g)\n", static_cast<long long>(inputs),
              static_cast<long long>(mismatches), static_cast<long long>(left_to_library),
              static_cast<double>(left_to_library) / static_cast<double>(inputs));
  std::printf("of them at least 2^-20 in size %lld, left to the library %lld (%.3g)\n",
              static_cast<long long>(inputs_not_tiny), static_cast<long long>(left_to_library_not_tiny),
              static_cast<double>(left_to_library_not_tiny) / static_cast<double>(inputs_not_tiny));
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace util
