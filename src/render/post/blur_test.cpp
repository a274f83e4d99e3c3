/*
 * Checks the blur maths on plain numbers, with no GPU device. The tap tests come first and hold
 * `gauss_taps` to literal tables. The pass tests then compare the kinds `blur_passes` chooses, and
 * the layout test rebuilds its expected taps by calling `gauss_taps` again, so it proves where
 * values go and relies on the tables for the values themselves.
 */
#include "render/post/blur.h"

#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using render::post::FilterKind;
using render::post::Size;

TEST(BlurTaps, GoldenTablesForShrinkRatios) {
  struct Case {
    std::string_view name;
    float sigma, source, destination;
    std::uint64_t pairs;
    std::vector<float> offsets, weights;
  };
  // Only the shrink ratio and sizes vary in the first three cases. 160 to 160 is ratio 1, odd, so
  // the taps start on a texel; 320 to 160 is even, so they start half a texel out. 640 to 160 is
  // even as well and keeps those weights, while each offset halves because it is divided by 640,
  // not 320.
  const Case cases[] = {
      {"ratio 1: the centre texel shared", 2, 160, 160, 8,
       {0.00398959711f, 0.0146790321f, 0.0265317813f, 0.0385282279f},
       {0.275768233f, 0.18574416f, 0.0357596335f, 0.00265226555f}},
      {"ratio 2: between two texels", 2, 320, 160, 8,
       {0.00293069843f, 0.00881506657f, 0.0147584379f, 0.0207751475f},
       {0.343902774f, 0.134463202f, 0.0204166072f, 0.00119082187f}},
      {"ratio 4: the same weights, offsets over the larger source", 2, 640, 160, 8,
       {0.00146534922f, 0.00440753328f, 0.00737921897f, 0.0103875737f},
       {0.343902774f, 0.134463202f, 0.0204166072f, 0.00119082187f}},
      {"two pairs of a small pass", 1.3895605f, 640, 160, 2, {0.00136459945f, 0.00417898898f},
       {0.430834619f, 0.0691653808f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto taps = render::post::gauss_taps(c.sigma, c.source, c.destination, c.pairs);
    // Eight pairs are asked for and four come back: the fourth weight, about 0.0027 or 0.0012, is
    // the first below 0.01. The assertion must stop the test on a mismatch, since the loop indexes
    // the expected vectors by `taps.count`.
    ASSERT_EQ(taps.count, c.offsets.size());
    for (std::size_t k = 0; k < taps.count; ++k) {
      EXPECT_NEAR(taps.offsets[k], c.offsets[k], 1e-7) << k;
      EXPECT_NEAR(taps.weights[k], c.weights[k], 1e-6) << k;
    }
  }
}

TEST(BlurTaps, TheFirstLightPairIsKept) {
  // Sigma 1 over 8 pairs: pair 2 weighs 0.000135, below 0.01, and is the last one kept.
  const auto taps = render::post::gauss_taps(1, 90, 90, 8);
  ASSERT_EQ(taps.count, 3u);
  EXPECT_LT(taps.weights[2], 0.01f);
  EXPECT_GE(taps.weights[1], 0.01f);
  // The last pair is never tested: with two pairs both stay however light the second.
  EXPECT_EQ(render::post::gauss_taps(0.4f, 90, 90, 2).count, 2u);
}

TEST(BlurTaps, AKernelTooNarrowToWeighIsOneHalfPair) {
  // Between two texels a sigma of 0.1 weighs nothing at 0.5 texels.
  const auto taps = render::post::gauss_taps(0.1f, 320, 160, 8);
  EXPECT_EQ(taps.count, 1u);
  // exp(-12.5) is about 0.0000037, so the total misses the 0.001 floor and the fixed weight is
  // assigned. It is not computed, hence the exact comparison.
  EXPECT_EQ(taps.weights[0], 0.5f);
}

TEST(BlurPasses, PassesByRadiusAndSizes) {
  struct Case {
    std::string_view name;
    float rx, ry;
    Size source, destination;
    std::size_t limit;
    std::vector<FilterKind> kinds;
  };
  // In the 12-texel case each full pass takes 42.22 off the squared radius: 144, 101.8, 59.6,
  // 17.3. The last is a sigma of about 4.2, which one pass holds, so four passes are due. The
  // round blur ends in one pass because 1 and 1.2 differ by less than 0.33 and their mean, 1.1, is
  // under 1.39.
  const Case cases[] = {
      {"too little to see", 0.3f, 0.3f, {160, 90}, {160, 90}, 32, {}},
      {"one small pass finishes a round blur", 1, 1.2f, {160, 90}, {160, 90}, 32, {FilterKind::Small2d}},
      {"shrinking starts with a small pass", 0.2f, 0.2f, {640, 360}, {160, 90}, 32, {FilterKind::Small2d}},
      {"the larger axis first, y on ties", 3, 3, {160, 90}, {160, 90}, 32,
       {FilterKind::Vertical, FilterKind::Horizontal}},
      {"x when wider", 5, 0, {160, 90}, {160, 90}, 32, {FilterKind::Horizontal}},
      {"a wide blur takes several passes along its axis", 0, 12, {160, 90}, {160, 90}, 32,
       {FilterKind::Vertical, FilterKind::Vertical, FilterKind::Vertical, FilterKind::Vertical}},
      {"limit 0", 3, 3, {160, 90}, {160, 90}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto passes = render::post::blur_passes(c.rx, c.ry, c.source, c.destination, c.limit);
    std::vector<FilterKind> kinds;
    for (const auto& p : passes) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(BlurPasses, LayoutOfSmallAndLinePasses) {
  const auto passes = render::post::blur_passes(1, 5, {640, 360}, {160, 90}, 32);
  ASSERT_GE(passes.size(), 2u);
  const auto& small = passes[0];
  EXPECT_EQ(small.tap_count, 8u);
  EXPECT_EQ(small.radius, 1);
  // The same arguments as inside `blur_passes` give the same floats, so the taps below can be
  // compared exactly.
  const auto x = render::post::gauss_taps(1, 640, 160, 2);
  const auto y = render::post::gauss_taps(1, 360, 90, 2);
  // (−x0, y0), (x0, y0), (−x1, y0), (x1, y0), then the same on y1.
  EXPECT_EQ(small.taps[0], (render::post::Vec4{-x.offsets[0], y.offsets[0], 0, x.weights[0] * y.weights[0]}));
  EXPECT_EQ(small.taps[3], (render::post::Vec4{x.offsets[1], y.offsets[0], 0, x.weights[1] * y.weights[0]}));
  EXPECT_EQ(small.taps[6], (render::post::Vec4{-x.offsets[1], y.offsets[1], 0, x.weights[1] * y.weights[1]}));
  // What is left of y: sqrt(25 − 1) source texels, a quarter of it in the destination.
  const auto& line = passes[1];
  EXPECT_EQ(line.kind, FilterKind::Vertical);
  EXPECT_NEAR(line.radius, std::sqrt(24.0f) / 4, 1e-5);
  // Line passes run after the shrink, so the destination's height serves as both sizes.
  const auto taps = render::post::gauss_taps(line.radius, 90, 90, 8);
  EXPECT_EQ(line.tap_count, taps.count);
  EXPECT_EQ(line.taps[1], (render::post::Vec4{0, taps.offsets[1], 0, taps.weights[1]}));
}

TEST(BlurPasses, AHugeBlurStopsAtTheLimit) {
  // The shrinking pass counts towards the limit too.
  EXPECT_EQ(render::post::blur_passes(10'000, 10'000, {640, 360}, {160, 90}, 32).size(), 32u);
  EXPECT_EQ(render::post::blur_passes(10'000, 10'000, {160, 90}, {160, 90}, 31).size(), 31u);
  EXPECT_EQ(render::post::blur_passes(10'000, 10'000, {160, 90}, {160, 90}, 99).size(), 32u);
}

TEST(BlurPasses, QuarterSize) {
  EXPECT_EQ(render::post::quarter({640, 360}), (Size{160, 90}));
  EXPECT_EQ(render::post::quarter({3, 7}), (Size{1, 1}));
  // The division truncates: 161 / 4 is 40 and 91 / 4 is 22.
  EXPECT_EQ(render::post::quarter({161, 91}), (Size{40, 22}));
}

}  // namespace
