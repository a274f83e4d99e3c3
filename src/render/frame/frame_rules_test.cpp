/*
 * Checks the frame rules with plain values and no device. Tables of named cases run through
 * SCOPED_TRACE, so a failure tells which case broke. The list tests number their draws through
 * order_key, which lets them compare both membership and order after a split by looking at the
 * keys alone.
 */
#include "render/frame/frame_rules.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using render::renderer::DrawRecord;
using render::renderer::RenderSettings;
using render::renderer::Vec3;

// The colours differ from one another, so a wrong branch cannot pass by chance. At 0.6 s the blink
// is in its second half (600 has the 512 bit), so modes that blink give the second colour and
// steady modes can be told apart from them.
TEST(FrameRules, ClearColourByMode) {
  const Vec3 one{0.1f, 0.2f, 0.3f};
  const Vec3 two{0.9f, 0.8f, 0.7f};
  const Vec3 fog{0.5f, 0.5f, 0.4f};
  const Vec3 black{0, 0, 0};
  struct Case {
    std::string_view name;
    std::uint8_t mode;
    std::uint8_t developer;
    bool fog;
    float time;
    Vec3 colour;
  };
  // Times around the flips sit half a millisecond past the edge, 512.5 and 1,024.5, so that float
  // rounding cannot push them to the other side. The first case sets developer and fog to show
  // that mode 0 ignores both.
  const Case cases[] = {
      {"never", 0, 1, true, 0.6f, black},
      {"dev-only blink without developer", 1, 0, false, 0.6f, black},
      {"dev-only blink with developer", 1, 1, false, 0.6f, two},
      {"blink, first half", 2, 0, false, 0.511f, one},
      {"blink flips at 512 ms", 2, 0, false, 0.5125f, two},
      {"blink flips back at 1,024 ms", 2, 0, false, 1.0245f, one},
      {"blink before the start", 2, 0, false, -0.6f, one},
      {"steady", 3, 0, false, 0.6f, one},
      {"fog colour", 4, 0, true, 0.6f, fog},
      {"fog colour without fog blinks", 4, 0, false, 0.6f, two},
      {"an unknown mode blinks", 7, 0, false, 0.6f, two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.clear_mode = c.mode;
    settings.developer = c.developer;
    settings.clear_color = one;
    settings.clear_color2 = two;
    // The fog colour case also relies on the default of fog_allowed being nonzero, as nothing sets
    // it here.
    settings.fog = {.enabled = c.fog, .start = 0, .halfway = 100, .color = fog};
    EXPECT_EQ(render::renderer::clear_colour(settings, c.time), c.colour);
  }
  // Fog is enabled but not allowed, so mode 4 must fall back to the blink. Time 0 lies in its
  // first half, which gives clear_color.
  RenderSettings no_fog;
  no_fog.clear_mode = 4;
  no_fog.fog_allowed = 0;
  no_fog.fog = {.enabled = 1, .color = fog};
  EXPECT_EQ(render::renderer::clear_colour(no_fog, 0), no_fog.clear_color);
}

TEST(FrameRules, SceneTimeAndFrameStep) {
  // 1,234.5 ms is cut to 1,234, not rounded. The negative case below shows that times before zero
  // keep their sign.
  EXPECT_EQ(render::renderer::scene_time_ms(1.2345f), 1234);
  EXPECT_EQ(render::renderer::scene_time_ms(NAN), 0);
  // 1e12 seconds are 1e15 ms, far past the int32 range, so the value saturates.
  EXPECT_EQ(render::renderer::scene_time_ms(1e12f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(render::renderer::scene_time_ms(-0.5f), -500);
  struct Case {
    std::string_view name;
    float time;
    std::optional<float> previous;
    float step;
  };
  // The steps cover no previous time, a step passed through, one held to the upper bound, and a
  // negative one raised to zero.
  const Case cases[] = {
      {"the first frame", 5, std::nullopt, 0},
      {"a short frame", 5.02f, 5, 0.02f},
      {"half a second later", 5.5f, 5, 0.1f},
      {"time going back", 4, 5, 0},
      {"the same time", 5, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with a tolerance because 5.02f - 5 is not exactly 0.02f.
    EXPECT_NEAR(render::renderer::frame_step(c.time, c.previous), c.step, 1e-6);
  }
}

TEST(FrameRules, FarPlaneHoldsWhatLiesWithinTheDistance) {
  const Vec3 origin{100, 50, 10};
  const Vec3 forward{0, 1, 0};
  // The plane comes out as (0, -1, 0, 550): the origin's y of 50 plus the distance of 500.
  const auto plane = render::renderer::far_plane(origin, forward, 500);
  const auto side = [&](const Vec3& p) { return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]; };
  // x and z differ from the origin's here and in the next check, which shows that distance is
  // measured along forward and not as a radius.
  EXPECT_FLOAT_EQ(side({0, 550, 0}), 0);
  EXPECT_GT(side({999, 549, -40}), 0);
  EXPECT_LT(side({100, 551, 10}), 0);
}

// Fills in the two material fields that the rules read and leaves the rest at their defaults.
std::shared_ptr<const render::material::PreparedMaterial> prepared(std::uint16_t flags, std::size_t slot) {
  auto p = std::make_shared<render::material::PreparedMaterial>();
  p->technique_flags = flags;
  p->technique_slot = slot;
  return p;
}

std::vector<DrawRecord> numbered(std::initializer_list<std::pair<std::shared_ptr<const render::material::PreparedMaterial>,
                                                                 std::uint8_t>> items) {
  std::vector<DrawRecord> out;
  std::uint32_t n = 0;
  for (const auto& [material, sky] : items) {
    DrawRecord d;
    d.prepared = material;
    d.is_sky = sky;
    // Keys count up from 0 in list order, so an expected result such as {0, 3, 4} names positions
    // in the input.
    d.order_key = n++;
    out.push_back(d);
  }
  return out;
}

std::vector<std::uint32_t> keys(const std::vector<DrawRecord>& draws) {
  std::vector<std::uint32_t> out;
  for (const auto& d : draws) out.push_back(d.order_key);
  return out;
}

TEST(FrameRules, PostSceneSplit) {
  const auto plain = prepared(0, 4);
  const auto emissive = prepared(0, 5);          // the post-scene slot without the flag
  const auto distort = prepared(0x1, 5);         // flagged, in the post-scene slot
  const auto distort_lit = prepared(0x1, 4);     // flagged, another slot
  struct Case {
    std::string_view name;
    std::vector<DrawRecord> scene;
    bool distortion;
    std::vector<std::uint32_t> kept, moved;
  };
  // In the second case keys 1 and 2 move, the latter without the flag; key 3 stays as sky and key
  // 4 because its slot is 4. The first case has a draw in slot 5 that stays, since no draw in the
  // list is flagged.
  const Case cases[] = {
      {"no flagged draw leaves the list alone", numbered({{plain, 0}, {emissive, 0}}), true, {0, 1}, {}},
      {"on: the post-scene slot moves, sky stays",
       numbered({{plain, 0}, {distort, 0}, {emissive, 0}, {distort, 1}, {distort_lit, 0}}), true, {0, 3, 4}, {1, 2}},
      {"off: flagged draws go", numbered({{plain, 0}, {distort, 0}, {emissive, 0}, {distort_lit, 0}}), false,
       {0, 2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the split works on a copy.
    auto scene = c.scene;
    // Starts with a leftover draw, so the test fails if the split does not empty the list first.
    std::vector<DrawRecord> post{DrawRecord{}};
    render::renderer::split_post_scene(scene, post, c.distortion);
    EXPECT_EQ(keys(scene), c.kept);
    EXPECT_EQ(keys(post), c.moved);
    for (const auto& d : post) EXPECT_EQ(d.is_sky, 0);
  }
  // The same list goes through twice: distortion on leaves both draws, then off removes the
  // flagged one with key 0.
  auto view_models = numbered({{distort_lit, 0}, {plain, 0}});
  render::renderer::drop_distortion(view_models, true);
  EXPECT_EQ(view_models.size(), 2u);
  render::renderer::drop_distortion(view_models, false);
  EXPECT_EQ(keys(view_models), (std::vector<std::uint32_t>{1}));
}

TEST(FrameRules, FloatZIsReadByFeatheredDraws) {
  const auto scene = numbered({{prepared(0, 4), 0}});
  const auto feathered = numbered({{prepared(0x20, 4), 0}});
  // The empty second list shows that a list without draws is passed over.
  const std::span<const DrawRecord> without[] = {scene, {}};
  // The flagged draw sits in the second list, so a search that stopped after the first would fail.
  const std::span<const DrawRecord> with[] = {scene, feathered};
  EXPECT_FALSE(render::renderer::reads_float_z(without));
  EXPECT_TRUE(render::renderer::reads_float_z(with));
}

}  // namespace
