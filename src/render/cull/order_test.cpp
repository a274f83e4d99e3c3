#include "render/cull/order.h"

#include <bit>
#include <limits>

#include <gtest/gtest.h>

namespace render {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::bit_cast<float>(0x7FC00000u);
const float kNegativeNaN = std::bit_cast<float>(0xFFC00000u);

TEST(TotalOrderKey, RunsFromNegativeNaNToPositiveNaN) {
  const float ordered[] = {kNegativeNaN, -kInf, -1e30f, -1, -1e-40f, -0.0f, 0.0f, 1e-40f, 1, 1e30f, kInf, kNaN};
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(total_order_key(ordered[i - 1]), total_order_key(ordered[i])) << i;
  }
}

TEST(SortOrders, ReadbacksOldestRequestFirstTiesInListOrder) {
  const std::vector<std::uint64_t> serials = {7, 3, 9, 3, 1};
  std::vector<std::uint64_t> finished = {0, 1, 2, 3, 4};
  sort_readbacks(finished, serials);
  EXPECT_EQ(finished, (std::vector<std::uint64_t>{4, 1, 3, 0, 2}));
}

TEST(SortOrders, CookieCandidatesNearestSphereFirst) {
  const std::vector<CookieCandidate> candidates = {
      {{100, 0, 0}, 10},  // 90 away
      {{5, 0, 0}, 50},    // holds the reference point: -45
      {{0, 50, 0}, 0},    // 50
      {{0, 0, 100}, 10},  // 90 again, after the first
  };
  std::vector<std::uint64_t> indices = {0, 1, 2, 3};
  sort_cookie_candidates(indices, candidates, {0, 0, 0});
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{1, 2, 0, 3}));
}

TEST(SortOrders, ShadowCasterListsPastFiveHundredTwelveKeepTheNearest) {
  std::vector<assets::zone::DrawSurface> surfaces(600);
  std::vector<assets::zone::StaticModelDraw> models(600);
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    // Farther the lower the index, with every tenth at the same distance as the one before.
    const float d = static_cast<float>(600 - i - (i % 10 == 0 ? 1 : 0));
    surfaces[i].mins = {d - 1, 0, 0};
    surfaces[i].maxs = {d + 1, 0, 0};
    models[i].origin = {0, d, 0};
  }
  for (const std::size_t count : {std::size_t{512}, std::size_t{513}, std::size_t{600}}) {
    SCOPED_TRACE(count);
    std::vector<std::uint32_t> list(count);
    for (std::uint32_t i = 0; i < count; ++i) list[i] = i;
    std::vector<std::uint32_t> by_model = list;
    nearest_surface_casters(list, surfaces, {0, 0, 0});
    nearest_model_casters(by_model, models, {0, 0, 0});
    EXPECT_EQ(list, by_model);
    ASSERT_EQ(list.size(), 512u);
    if (count == 512) {
      for (std::uint32_t i = 0; i < 512; ++i) EXPECT_EQ(list[i], i) << "neither sorted nor cut";
      continue;
    }
    // Nearest first; of a pair at one distance the earlier index first.
    EXPECT_EQ(list[0], count - 1);
    for (std::size_t i = 1; i < list.size(); ++i) {
      const float before = surfaces[list[i - 1]].mins[0], here = surfaces[list[i]].mins[0];
      EXPECT_LE(before, here);
      if (before == here) {
        EXPECT_LT(list[i - 1], list[i]);
      }
    }
  }
}

TEST(SortOrders, DrawItemsByTheirKeyBytesUpperWordAndMaterial) {
  // draw_key: class byte, sort key byte, bits 16 to 31 (which no order reads, so they carry each item's
  // number here), the builder's number in the upper 32 bits.
  const auto key = [](std::uint64_t upper, std::uint64_t tag, std::uint64_t sort, std::uint64_t cls) {
    return upper << 32 | tag << 16 | sort << 8 | cls;
  };
  const std::vector<DrawOrderKey> items = {
      {key(2, 0, 5, 0), 1, false},
      {key(1, 1, 5, 0), 1, false},
      {key(1, 2, 4, 0), 9, false},
      {key(1, 3, 5, 0), 0, false},  // as item 1 but for bits 16 to 31 and a lower material number
      {key(0, 4, 5, 1), 0, false},  // class byte 1
      {key(1, 5, 5, 0), 1, true},   // as item 1, a sky item
      {key(1, 6, 5, 0), 1, false},  // as item 1
  };
  const auto order = [&](bool sky_first) {
    std::vector<DrawOrderKey> sorted = items;
    sort_draw_keys(sorted, sky_first);
    std::vector<std::uint64_t> tags;
    for (const DrawOrderKey& k : sorted) tags.push_back((k.draw_key >> 16) & 0xFFFF);
    return tags;
  };
  EXPECT_EQ(order(false), (std::vector<std::uint64_t>{2, 3, 1, 5, 6, 0, 4}));
  EXPECT_EQ(order(true), (std::vector<std::uint64_t>{5, 2, 3, 1, 6, 0, 4}));
  EXPECT_FALSE(draws_before(items[1], items[6]));
  EXPECT_FALSE(draws_before(items[6], items[1]));
}

TEST(SortOrders, SpotCandidatesByFallingScoreThenRisingLight) {
  std::vector<SpotCandidate> candidates = {{3.0f, 9}, {5.0f, 4}, {5.0f, 2}};
  sort_spot_candidates(candidates);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].light, 2);
  EXPECT_EQ(candidates[1].light, 4);
  EXPECT_EQ(candidates[2].light, 9);
  // In the total order a NaN with its sign clear is above every number, one with it set below.
  std::vector<SpotCandidate> odd = {{-kInf, 0}, {kNaN, 1}, {0.0f, 2}, {kNegativeNaN, 3}, {kInf, 4}, {-0.0f, 5}};
  sort_spot_candidates(odd);
  std::vector<std::uint8_t> lights;
  for (const SpotCandidate& c : odd) lights.push_back(c.light);
  EXPECT_EQ(lights, (std::vector<std::uint8_t>{1, 4, 2, 5, 0, 3}));
}

}  // namespace
}  // namespace render
