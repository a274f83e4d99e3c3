// Draw building: default looks, colour packing, tint and distance fades, frustum culls, tails, atlas
// frames, sight blockers, keyed velocities, models, decals, lights and the per-effect draw count.
#include "fx/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "fx/detail/look_lanes.h"
#include "fx/detail/vis.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "fx/testing/world.h"
#include "logging/capture.h"

namespace fx {
namespace {

namespace z = assets::zone;
using testing::EffectSpec;
using testing::ElemSpec;
using testing::FakeWorld;
using testing::make_def;
using testing::make_library;

// In milliseconds, so long that Scene's single update at time 1 leaves an element at age 1 /
// 1000000, still at its first look key.
constexpr std::int32_t kLong = 1000000;
// The type numbers as ElemSpec::type takes them. A tail comes out in the sprites list, omni and
// spot elements both in the lights list.
constexpr std::uint8_t kTail = 2;
constexpr std::uint8_t kOmni = 6;
constexpr std::uint8_t kSpot = 7;
constexpr std::uint8_t kDecal = 9;

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
  // The checks are non-fatal, so one failing vector reports each of its wrong components.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// A camera 100 units behind the origin looking along +x.
FxCamera camera_at(const Vec3& position = {-100, 0, 0}, CameraKind kind = CameraKind::Position) {
  FxCamera camera;
  camera.kind = kind;
  camera.position = position;
  camera.axes = kWorldAxes;
  // The planes are filled in for both kinds of camera, but a Position camera does not cull by
  // them: the frustum test draws a sprite at y = 500 with one. The two ones put the left side
  // plane as far out as it is ahead, 100 units to the side at 100 units of depth.
  camera.planes = frustum_planes(position, kWorldAxes, 1, 1);
  return camera;
}

// Turns any spec into one these tests can draw, whatever its type. The life is overwritten even
// when the caller set one, while the visual is only a default, so a test that names its own keeps
// it.
ElemSpec sprite(ElemSpec spec = {}) {
  spec.life = {kLong, 0};
  if (spec.visuals.empty()) spec.visuals = {"glow"};
  return spec;
}

// Two equal keys: the colour as stored (blue, green, red, alpha) at both ends of its range, size 2 by 2.
std::vector<z::VisSample> keys(std::array<std::uint8_t, 4> color, float size = 2) {
  // With the same colour at both ends of the range an element's random numbers cannot move it, and
  // with two equal keys its age cannot either, so tests can expect exact colours. A scale of 1
  // matters to clouds, which are not drawn at scale 0.
  z::VisSample s;
  s.base.color = color;
  s.amplitude.color = color;
  s.base.size = {size, size};
  s.base.scale = 1;
  return {s, s};
}

// The system after one update that starts every element of the effect.
struct Scene {
  // The definition is made first, because the library and the spawn must both refer to the same
  // one. The spawn alone is not enough to draw: it is the update after it that starts the
  // elements.
  explicit Scene(const EffectSpec& spec, const FxPlacement& placement = {}) : def(make_def(spec)) {
    system = new_system(make_library({def}));
    spawn(system, def, placement, 0);
    update(system, 1, world);
  }
  // The sprites, clouds and trails in the result point at materials held by this scene's
  // definition, so the scene has to outlive the lists. Passing no callback turns the draw count
  // off. Not const, since build_draws also replaces the system's sight blockers.
  FxDrawLists draw(const FxCamera& camera = camera_at()) {
    FxDrawLists lists;
    build_draws(system, camera, lists, nullptr, nullptr);
    return lists;
  }
  EffectDefRef def;
  FxSystem system;
  FakeWorld world;
};

TEST(BuildDraws, WithoutKeysAnElementIsAWhiteUnitSpriteFacingTheCamera) {
  Scene scene({.name = "plain", .one_shot = {sprite()}});
  const FxDrawLists lists = scene.draw();
  ASSERT_EQ(lists.sprites.size(), 1u);
  const FxSpriteDraw& s = lists.sprites[0];
  EXPECT_EQ(*s.material->name, "glow");
  // Alpha 255 with no fade range keeps 255 x 255 >> 8.
  EXPECT_EQ(s.color, 0xFEFFFFFFu);
  // Seen from the camera, +y is left and +z is up, so the corners run lower left, upper left,
  // upper right, lower right. A width and height of 1 reach 1 to each side of the centre, which
  // makes the quad 2 by 2.
  const std::array<Vec3, 4> corners{Vec3{0, 1, -1}, Vec3{0, 1, 1}, Vec3{0, -1, 1}, Vec3{0, -1, -1}};
  for (std::size_t i = 0; i < 4; ++i) expect_near(s.corners[i], corners[i]);
  // v is 1 at the lower corners and 0 at the upper ones, so the texture stands upright; u grows to
  // the camera's right, the way the tangent points.
  EXPECT_EQ(s.tex_coords, (std::array<TexCoord, 4>{TexCoord{0, 1}, TexCoord{0, 0}, TexCoord{1, 0}, TexCoord{1, 1}}));
  EXPECT_EQ(s.normal, (Vec3{-1, 0, 0}));
  EXPECT_EQ(s.tangent, (Vec3{0, -1, 0}));
  EXPECT_FLOAT_EQ(s.depth, 100);
}

TEST(BuildDraws, StoredBlueGreenRedAlphaPackRedLowest) {
  Scene scene({.name = "packed", .one_shot = {sprite({.vis = keys({1, 2, 3, 255})})}});
  const FxDrawLists lists = scene.draw();
  ASSERT_EQ(lists.sprites.size(), 1u);
  // Red, stored third as 3, lands in the lowest byte, green 2 above it, blue 1 above that, and
  // alpha 255 becomes 0xFE on top.
  EXPECT_EQ(lists.sprites[0].color, 0xFE010203u);
}

// Each definition's key colours are worked out once for the elements drawn with it: elements of two
// definitions taking turns each keep their own, in an effect drawn after a trail's.
TEST(BuildDraws, ElementsOfDefinitionsTakingTurnsKeepTheirOwnColours) {
  // Ribbons are built before the effect's other draws, so the trail's colours are worked out
  // first. Should they linger in the shared key colours, the sprites would come out as 0xFE090909.
  const ElemSpec trail{.type = testing::kTrail, .life = {kLong, 0}, .visuals = {"smoke"},
                       .trail = testing::TrailSpec{}, .vis = keys({9, 9, 9, 255})};
  Scene scene({.name = "pair",
               .one_shot = {trail, sprite({.spawn = {2, 0}, .vis = keys({1, 2, 3, 255})}),
                            sprite({.spawn = {2, 0}, .vis = keys({4, 5, 6, 255})})}});
  ElemList& elements = scene.system.effects.at(0).elements;
  // Trail point, then the first definition's two sprites, then the second's: make them alternate.
  ASSERT_EQ(elements.size(), 5u);
  // Calling the definitions A and B, the order goes from trail, A, A, B, B to trail, A, B, A, B.
  // The definition then changes at every sprite, and colours kept from the previous one would
  // show.
  std::swap(elements[2], elements[3]);
  const FxDrawLists lists = scene.draw();
  ASSERT_EQ(lists.sprites.size(), 4u);
  const std::uint32_t expected[] = {0xFE010203u, 0xFE040506u, 0xFE010203u, 0xFE040506u};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lists.sprites[i].color, expected[i]);
  }
}

TEST(BuildDraws, TheLightTintScalesLitChannelsAndLeavesAlpha) {
  struct Case {
    std::uint32_t light;
    std::uint8_t fraction, red;
    std::uint8_t expected;
  };
  // At fraction 255 white light doubles a channel (100 to 200) and holds it at 255 (200 would be
  // 400), 0x80 leaves it alone and black removes it. Fraction 0 ignores the light. Fraction 128
  // goes about half the way: 100 moves halfway towards 200, to 150.
  const Case cases[] = {
      {0xFFFFFF, 255, 100, 200}, {0xFFFFFF, 255, 200, 255}, {0x000000, 255, 200, 0},
      {0x000000, 0, 200, 200},   {0x808080, 255, 100, 100}, {0xFFFFFF, 128, 100, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.light) + " " + std::to_string(c.fraction) + " " + std::to_string(c.red));
    // An omni light is used because its record holds the three colour bytes on their own, without
    // an alpha. All channels are equal, in the light as in the key, so this test does not depend
    // on channel order.
    Scene scene({.name = "lit",
                 .one_shot = {sprite({.type = kOmni, .lighting_frac = c.fraction, .vis = keys({c.red, c.red, c.red, 255})})}});
    // Set after Scene's update, directly on the effect, so that build_draws reads the light of the
    // case.
    for (auto& e : scene.system.effects) e.light_color = c.light;
    const FxDrawLists lists = scene.draw();
    ASSERT_EQ(lists.lights.size(), 1u);
    EXPECT_EQ(lists.lights[0].color, (std::array<std::uint8_t, 3>{c.expected, c.expected, c.expected}));
  }
}

TEST(BuildDraws, PastTheFadeBandASpriteIsGoneButItsLightStays) {
  struct Case {
    float distance;
    std::size_t sprites;
    std::uint32_t alpha;
  };
  // Fading in from 50 units to 100: near is full, halfway is half, at the far end nothing.
  const Case cases[] = {{40, 1, 254}, {75, 1, 127}, {100, 0, 0}, {150, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // The pair is where the fade starts and how wide it is: 50 and 50 run from 50 units to 100.
    // The light has the same range, so its staying shows that distance fades do not apply to it.
    Scene scene({.name = "far", .one_shot = {sprite({.fade_in = {50, 50}}), sprite({.type = kOmni, .fade_in = {50, 50}})}});
    const FxDrawLists lists = scene.draw(camera_at({-c.distance, 0, 0}));
    // At the far end the sprite is left out of the list altogether, not added with an alpha of 0.
    ASSERT_EQ(lists.sprites.size(), c.sprites);
    // With no sprite expected there is no first record to read.
    if (c.sprites) {
      EXPECT_EQ(lists.sprites[0].color >> 24, c.alpha);
    }
    EXPECT_EQ(lists.lights.size(), 1u);
  }
}

TEST(BuildDraws, TheFrustumCullsOnlyWhatLiesAWholeRadiusOutside) {
  // The side plane lies at 45 degrees, so a sprite at y is (y - 100) / sqrt 2 outside it. 101
  // gives 0.71, less than the radius of 1, and is kept; 102 gives 1.41 and is culled.
  struct Case {
    float y;
    CameraKind kind;
    std::size_t drawn;
  };
  // The left side plane of a 90-degree view from (-100, 0, 0) passes through (0, 100, 0); the sprite's
  // radius is 1, so it goes once it is more than sqrt 2 beyond along y.
  const Case cases[] = {{101, CameraKind::Frustum, 1}, {102, CameraKind::Frustum, 0}, {500, CameraKind::Position, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // Each axis of the origin is a base and a spread; with a spread of 0 the sprite sits exactly
    // at the y of the case.
    Scene scene({.name = "edge", .one_shot = {sprite({.origin = {{{0, 0}, {c.y, 0}, {0, 0}}}})}});
    EXPECT_EQ(scene.draw(camera_at({-100, 0, 0}, c.kind)).sprites.size(), c.drawn);
  }
}

TEST(BuildDraws, ATailWithoutVelocityHangsAlongUp) {
  Scene scene({.name = "tail", .one_shot = {sprite({.type = kTail})}});
  const FxDrawLists lists = scene.draw();
  ASSERT_EQ(lists.sprites.size(), 1u);
  const FxSpriteDraw& s = lists.sprites[0];
  // Centred one height back along (0, 0, 1), across it facing the camera.
  expect_near(s.tangent, {0, -1, 0});
  expect_near(s.normal, {-1, 0, 0});
  // The quad spans z from -2 to 0: its upper edge is at the element's position and its centre one
  // height of 1 below it.
  expect_near(s.corners[0], {0, 1, -2});
  expect_near(s.corners[1], {0, 1, 0});
  // The straight distance to the lowered centre would be about 100.005, outside this tolerance, so
  // depth is not measured that way.
  EXPECT_NEAR(s.depth, 100, 1e-4);
}

TEST(BuildDraws, CloudsTrailOneUnitBehindTheirMotionAndNeedAScale) {
  constexpr std::uint8_t kCloud = 4;
  for (const float scale : {2.0f, 0.0f}) {
    SCOPED_TRACE(scale);
    auto vis = keys({10, 20, 30, 255});
    // Both keys are changed, so the scale is the same wherever the age falls between them.
    for (auto& k : vis) k.base.scale = scale;
    Scene scene({.name = "cloud", .one_shot = {sprite({.type = kCloud, .vis = vis})}});
    // Set by hand after the update. The speed of 5 must not show in the tail, which is the
    // opposite direction at length 1.
    scene.system.effects[0].elements[0].velocity = {0, 0, 5};
    const FxDrawLists lists = scene.draw();
    ASSERT_EQ(lists.clouds.size(), scale != 0 ? 1u : 0u);
    // A cloud of scale 0 adds no record, so there is nothing further to look at.
    if (scale == 0) continue;
    const FxCloudDraw& cloud = lists.clouds[0];
    EXPECT_EQ(cloud.tail, (Vec3{0, 0, -1}));
    EXPECT_EQ(cloud.size, (std::array<float, 2>{2, 2}));
    EXPECT_EQ(cloud.scale, 2);
    EXPECT_EQ(cloud.color, 0xFE0A141Eu);
    EXPECT_FLOAT_EQ(cloud.depth, 100);
  }
}

TEST(AtlasFrame, StartFramesGridsAndLoops) {
  struct Case {
    std::int16_t count;
    std::array<std::uint8_t, 6> atlas;
    std::int32_t age_msec;
    float age;
    std::array<float, 4> frame;
  };
  // The last two bytes are shifts that give the columns and rows: 4 and 2 make 16 by 4, where
  // frame 5 spans u from 5/16 to 6/16 and v from 0 to 1/4. A count of 0 gives the whole texture.
  // At 350 ms, ten frames a second make 3.5, cut to frame 3. Two loops of four end at frame 8, so
  // 750 ms still shows frame 7 wrapped to 3, and from 800 ms on it stays at 3.
  const Case cases[] = {
      {0, {0, 5, 0, 0, 4, 2}, 0, 0, {0, 0, 1, 1}},
      {16, {0, 5, 0, 0, 4, 2}, 0, 0, {0.3125f, 0, 0.375f, 0.25f}},
      // Ten frames a second of four in a row: frame 3 at 0.35 s.
      {4, {0, 0, 10, 0, 2, 0}, 350, 0, {0.75f, 0, 1, 1}},
      // Without a loop limit frame 8 wraps to 0; with two loops it holds at the last.
      {4, {0, 0, 10, 0, 2, 0}, 800, 0, {0, 0, 0.25f, 1}},
      {4, {8, 0, 10, 2, 2, 0}, 750, 0, {0.75f, 0, 1, 1}},
      {4, {8, 0, 10, 2, 2, 0}, 800, 0, {0.75f, 0, 1, 1}},
      {4, {8, 0, 10, 2, 2, 0}, 5000, 0, {0.75f, 0, 1, 1}},
      // Over the life: half-way through eight frames is frame 4, the second row.
      {8, {4, 0, 0, 0, 2, 1}, 0, 0.5f, {0, 0.5f, 0.25f, 1}},
      // Start from the serial (5 & 7), shifts past 31 held at 31.
      {8, {2, 0, 0, 0, 40, 40}, 0, 0, {5.0f / 2147483648.0f, 0, 6.0f / 2147483648.0f, 1.0f / 2147483648.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.age_msec));
    z::FxElemDef def;
    def.atlas_entry_count = c.count;
    def.atlas = c.atlas;
    FxElem elem;
    // Read by the last case, where the mask 7 is its frame count of 8 less one.
    elem.serial = 5;
    const auto frame = atlas_frame(def, elem, c.age, c.age_msec);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(frame[i], c.frame[i]) << i;
  }
}

TEST(KeysAt, AnAgePicksItsPairOfKeysAndAnEndlessOrUnknownOneStaysInsideThem) {
  // The position is age times (keys - 1); `first` is its whole part, held to keys - 2 so that the
  // key after it also exists, and `fraction` is the rest, which is not held. Three keys at age 1
  // give position 2, so key 1 and fraction 1; five keys at age 2 give position 8, so key 3 and
  // fraction 5.
  struct Case {
    std::size_t keys;
    float age;
    std::size_t first;
    float fraction;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{3, 0.25f, 0, 0.5f}, Case{3, 0.75f, 1, 0.5f}, Case{3, 1.0f, 1, 1.0f},
                        Case{2, 0.0f, 0, 0.0f}, Case{5, 2.0f, 3, 5.0f}, Case{5, 1e12f, 3, 4e12f - 3},
                        Case{5, inf, 3, inf}}) {
    SCOPED_TRACE(::testing::Message() << c.keys << " keys at age " << c.age);
    const detail::KeyPair pair = detail::keys_at(c.keys, c.age);
    EXPECT_EQ(pair.i, c.first);
    EXPECT_EQ(pair.f, c.fraction);
  }
  // Kept out of the table because NaN compares unequal to itself, so its fraction needs isnan. The
  // index must still be a usable one, here 0.
  const detail::KeyPair unknown = detail::keys_at(4, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(unknown.i, 0u);
  EXPECT_TRUE(std::isnan(unknown.f));
}

// The looks worked out four elements at a time, whether the four share a pair of keys or straddle one, are
// to the bit what each element's own look is: every field, with and without a height of its own, NaN ages
// included, at every start in a run that is not a whole number of fours.
TEST(LookLanes, FourAtATimeGiveEachElementsOwnLookToTheBit) {
  std::vector<z::VisSample> samples(4);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const float t = static_cast<float>(k);
    // Every value that moves differs from key to key, so reading the wrong pair shows. The casts
    // hold for four keys: at k = 3 the channels reach 190 and 40, but a fifth key would take the
    // latter to -30 and wrap.
    samples[k].base = {.color = {static_cast<std::uint8_t>(10 + 60 * k), 200, static_cast<std::uint8_t>(250 - 70 * k), 255},
                       .rotation_delta = 0.002f * t - 0.003f, .rotation_total = 0.7f * t, .size = {1 + 3 * t, 5 - t},
                       .scale = 1 + 0.5f * t};
    samples[k].amplitude = {.color = {255, static_cast<std::uint8_t>(30 * k), 7, static_cast<std::uint8_t>(100 + 40 * k)},
                            .rotation_delta = 0.0011f, .rotation_total = -0.4f, .size = {2.5f, 0.75f * t},
                            .scale = 0.3f};
  }
  FxElemDef d;
  d.vis_samples = std::make_shared<const std::vector<z::VisSample>>(samples);
  d.initial_rotation = {0.3f, 1.7f};
  std::vector<std::array<float, 4>> key_colors;
  // Has to come before looks_at and look_rows, which both read the colours through this list. It
  // is filled once for both flag settings below.
  detail::widen_key_colors(d, key_colors);

  // Runs of ages within one pair of keys (long enough for eight at once from any start), ages across the
  // pairs' bounds, at both ends and unknown.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Four keys put the bounds at 1/3 and 2/3, so 0.32, 1/3, 0.34 and 0.66, 0.67 straddle them.
  const std::vector<float> ages = {0,     0.01f, 0.02f, 0.05f, 0.08f, 0.1f,  0.12f,  0.15f, 0.2f,  0.25f,
                                   0.3f,  0.32f, 1.0f / 3, 0.34f, 0.5f, 0.65f, 0.66f, 0.67f, 0.7f, 0.72f,
                                   0.75f, 0.8f,  0.85f, 0.9f,  0.95f, 0.98f, 0.999999f, nan, 0,   0.2f,
                                   0.4f,  0.42f, 0.45f, 0.5f,  0.52f, 0.55f, 0.58f, 0.6f,  0.62f, 0.64f,
                                   0.3f};
  std::vector<FxElem> elems(ages.size());
  // A fixed seed gives the same numbers on each run, and unsigned overflow wraps by definition.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < elems.size(); ++i) {
    for (float& r : elems[i].random) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly, so the result runs from 0 up to but never reaching 1;
      // more bits could round up to 1.
      r = static_cast<float>(seed >> 8) * 0x1p-24f;
    }
    // Lives differ between neighbours, so a life taken from the wrong lane can change the result.
    elems[i].life_msec = 250.0f + 37.0f * static_cast<float>(i);
  }
  std::vector<const FxElem*> pointers;
  // The pointers refer into `elems`, which must not grow from here on.
  for (const FxElem& e : elems) pointers.push_back(&e);
  // Comparing bits tells 0 from -0 and catches a last-digit difference that a tolerance would
  // hide. Any two NaNs count as equal.
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  for (const std::uint32_t flags : {0u, 0x10000000u}) {
    d.flags = static_cast<std::int32_t>(flags);
    for (std::size_t start = 0; start < 4; ++start) {
      // The 41 ages leave 41, 40, 39 and 38, so the part after the last whole four is 1, 0, 3 and
      // 2 elements long.
      const std::size_t count = ages.size() - start;
      std::vector<FxVis> looks(count);
      detail::looks_at(d, pointers.data() + start, ages.data() + start, count, key_colors.data(), looks.data());
      std::vector<float> widths(count), heights(count), rotations(count);
      std::vector<std::uint32_t> colors(count);
      // Writes the look as separate rows rather than whole records. It has no row for scale, so
      // below the scale is checked for looks_at only.
      detail::look_rows(d, pointers.data() + start, ages.data() + start, count, key_colors.data(),
                        {widths.data(), heights.data(), colors.data(), rotations.data()});
      for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << "flags " << flags << ", start " << start << ", age " << ages[start + i]);
        const FxVis alone = vis_state(d, elems[start + i], ages[start + i]);
        EXPECT_TRUE(same(looks[i].width, alone.width) && same(widths[i], alone.width));
        EXPECT_TRUE(same(looks[i].height, alone.height) && same(heights[i], alone.height));
        EXPECT_TRUE(same(looks[i].scale, alone.scale));
        EXPECT_TRUE(same(looks[i].rotation, alone.rotation) && same(rotations[i], alone.rotation));
        EXPECT_EQ(looks[i].color, alone.color);
        EXPECT_EQ(colors[i], alone.color);
      }
    }
  }
}

// Ages four at a time are each element's own division and hold, unknown and endless ones included.
TEST(LookLanes, FourAgesAtATimeAreEachElementsOwn) {
  struct Case {
    std::int32_t birth;
    float life;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Born at 1000 with life 0 gives 0 / 0, a NaN; born at 999 gives 1 / 0, an infinity held to
  // 0.999999; life -50 gives a negative age held to 0. The earliest birth is written as a
  // subtraction because 2147483648 does not fit a 32-bit literal.
  const Case cases[] = {{0, 1000}, {900, 1000}, {1000, 0}, {999, 0},       {-2147483647 - 1, 3},
                        {5, inf},  {7, -50},    {1000, 1}, {400, 1e-30f}, {-5, 0.5f}, {3, 7}, {1, 1e30f}};
  std::vector<FxElem> elems(std::size(cases));
  for (std::size_t i = 0; i < elems.size(); ++i) {
    elems[i].birth_msec = cases[i].birth;
    elems[i].life_msec = cases[i].life;
  }
  const std::int32_t now = 1000;
  // Only whole fours are checked. The table has twelve cases; one added alone would be passed over
  // silently, so add them in fours.
  for (std::size_t first = 0; first + 4 <= elems.size(); first += 4) {
    const FxElem* four[] = {&elems[first], &elems[first + 1], &elems[first + 2], &elems[first + 3]};
    const detail::AgeLanes lanes = detail::ages_in_lanes(now, four);
    for (std::size_t l = 0; l < 4; ++l) {
      const FxElem& e = *four[l];
      SCOPED_TRACE(::testing::Message() << "birth " << e.birth_msec << ", life " << e.life_msec);
      // Widened to 64 bits before subtracting: with the earliest birth the difference is
      // 2147484648, past the 32-bit range.
      const float age = static_cast<float>(std::int64_t{now} - e.birth_msec) / e.life_msec;
      // Both comparisons in clamp are false for a NaN, so it passes through unheld.
      const float held = std::clamp(age, 0.0f, 0.999999f);
      // A NaN's sign and payload are the folding compiler's choice, not the division's.
      const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
      };
      EXPECT_TRUE(same(lanes.age[l], age)) << lanes.age[l] << " against " << age;
      EXPECT_TRUE(same(lanes.held[l], held)) << lanes.held[l] << " against " << held;
    }
  }
}

// Sprites of one definition take each its own rotation's turn, whether the rotations differ from one to
// the next (a random start) or are all the same.
TEST(BuildDraws, EachSpriteTurnsByItsOwnRotation) {
  // The first definition adds a random part of up to 2 radians to 0.5, the second has a spread of
  // 0. Five and three sprites also make runs that are not whole fours.
  Scene scene({.name = "turning",
               .one_shot = {sprite({.spawn = {5, 0}, .vis = keys({1, 2, 3, 255}), .initial_rotation = {0.5f, 2}}),
                            sprite({.spawn = {3, 0}, .vis = keys({1, 2, 3, 255}), .initial_rotation = {1.25f, 0}})}});
  const FxCamera camera = camera_at();
  const FxDrawLists lists = scene.draw(camera);
  const FxEffect& effect = scene.system.effects.at(0);
  ASSERT_EQ(lists.sprites.size(), 8u);
  ASSERT_EQ(effect.elements.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const FxElem& e = effect.elements[i];
    // Has to be the same division and hold that the drawing uses, or the rotation would be read at
    // a different age.
    const float age = std::clamp(static_cast<float>(scene.system.now_msec - e.birth_msec) / e.life_msec, 0.0f, 0.999999f);
    const float r = vis_state((*scene.def->elems)[e.def_index], e, age).rotation;
    // The camera's axis 1 points left, so its negative is right: rotation 0 gives the plain
    // rightward tangent, and a quarter turn gives the camera's up. It also relies on sprites
    // coming out in element order.
    expect_near(lists.sprites[i].tangent, std::cos(r) * -camera.axes[1] + std::sin(r) * camera.axes[2]);
  }
}

TEST(BuildDraws, OnlyTwoHundredAndFiftySixSightBlockersAreKept) {
  // The flag 0x1000 makes a sprite block sight; 257 of them is one more than the limit.
  Scene scene({.name = "smoke", .one_shot = {sprite({.flags = 0x1000, .spawn = {257, 0}})}});
  scene.draw();
  ASSERT_EQ(scene.system.sight_blockers.size(), kMaxSightBlockers);
  EXPECT_FLOAT_EQ(scene.system.sight_blockers[0].radius, 1);
  // The alpha is the drawn one, 254 after packing, so even a fully opaque sprite lets 1/255
  // through.
  EXPECT_FLOAT_EQ(scene.system.sight_blockers[0].transparency, 1 - 254.0f / 255);
  // The next frame replaces them.
  scene.system.effects.clear();
  scene.draw();
  EXPECT_TRUE(scene.system.sight_blockers.empty());
}

TEST(VelAt, KeysBlendInTheWorldAndTurnWithTheElementLocally) {
  z::VelSample slow, fast;
  slow.world.velocity.base = {1, 0, 0};
  fast.world.velocity.base = {3, 0, 0};
  slow.local.velocity.base = {0, 1, 0};
  fast.local.velocity.base = {0, 1, 0};
  // Keys are per millisecond and results per second, hence the factor of 1000. Halfway between 1
  // and 3 is 2, so 2000 along x in the world; the local (0, 1, 0) follows axis 1 to -1000. With
  // both flags the two add up to 1000, and with neither the keys are ignored.
  struct Case {
    std::uint32_t flags;
    float age;
    Vec3 expected;
  };
  // The element's axis 1 points along -x.
  const Case cases[] = {
      {0, 0.5f, {0, 0, 0}},
      {0x2000000, 0, {1000, 0, 0}},
      {0x2000000, 0.5f, {2000, 0, 0}},
      {0x1000000, 0.5f, {-1000, 0, 0}},
      {0x3000000, 0.5f, {1000, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    z::FxElemDef def;
    def.flags = static_cast<std::int32_t>(c.flags);
    def.vel_samples = std::make_shared<const std::vector<z::VelSample>>(std::vector{slow, fast});
    FxElem elem;
    elem.axes = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};
    expect_near(vel_at(def, elem, c.age), c.expected, 1e-2f);
  }
}

TEST(BuildDraws, ModelsDecalsAndLightsTakeTheirFrames) {
  auto model = std::make_shared<z::XModel>();
  z::DecalMaterials decal;
  // Only the first material is given: a decal without a second one is still drawn.
  decal.materials = {testing::material("scorch"), nullptr};
  const FxPlacement facing_up = placement_from_dir({0, 0, 0}, {0, 0, 1});
  Scene scene({.name = "blast",
               .one_shot = {sprite({.type = testing::kModel, .vis = keys({0, 0, 0, 255}), .models = {model}}),
                            sprite({.type = kDecal, .vis = keys({0, 0, 0, 255}), .decals = {decal}}),
                            sprite({.type = kSpot, .angles = {{{0, 0}, {std::acos(0.0f), 0}, {0, 0}}}})}},
              facing_up);
  const FxDrawLists lists = scene.draw();
  ASSERT_EQ(lists.models.size(), 1u);
  EXPECT_EQ(lists.models[0].model, model);
  // The effect faces straight up, and its model comes out in exactly the world axes, standing
  // upright.
  EXPECT_EQ(lists.models[0].axes, kWorldAxes);
  ASSERT_EQ(lists.decals.size(), 1u);
  EXPECT_EQ(*lists.decals[0].material->name, "scorch");
  // The decal is the second element of the spec, so index 1 here.
  EXPECT_EQ(lists.decals[0].serial, scene.system.effects[0].elements[1].serial);
  expect_near(lists.decals[0].normal, {0, 0, 1});
  expect_near(lists.decals[0].tangent, {0, 1, 0});
  ASSERT_EQ(lists.lights.size(), 1u);
  EXPECT_EQ(lists.lights[0].kind, LightKind::Spot);
  // A yaw of 90 degrees turns the element's forward onto its left.
  expect_near(lists.lights[0].direction, {0, 1, 0});
}

TEST(BuildDraws, UnresolvedVisualsSkipTheirElementWithAWarning) {
  Scene scene({.name = "Broken",
               .one_shot = {sprite({.visuals = {""}}), sprite({.type = testing::kModel, .vis = keys({0, 0, 0, 255}),
                                                               .models = {nullptr}})}});
  FxDrawLists lists;
  // The warnings are logged while the draws are built, so the call has to run inside the capture.
  const auto events = logging::capture_events([&] { build_draws(scene.system, camera_at(), lists, nullptr, nullptr); });
  EXPECT_TRUE(lists.sprites.empty());
  EXPECT_TRUE(lists.models.empty());
  // One warning for each skipped element, in element order; the first does not stop the second
  // from being tried.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "sprite element skipped: its material did not resolve");
  EXPECT_EQ(events[1].message, "model element skipped: its model did not resolve");
  // The warning gives the effect's name as it was written, unlike the draw count callback, which
  // passes it in lower case.
  EXPECT_EQ(events[1].field("effect"), "Broken");
  EXPECT_EQ(events[1].field("element"), "1");
  EXPECT_EQ(events[1].field("visual"), "0");
}

TEST(BuildDraws, TheCallbackCountsSpritesCloudsModelsAndTrailsPerEffect) {
  const auto a = make_def({.name = "Sparks", .one_shot = {sprite({.spawn = {3, 0}}), sprite({.type = kOmni})}});
  const auto b = make_def({.name = "lamp", .one_shot = {sprite({.type = kOmni})}});
  FxSystem system = new_system(make_library({a, b}));
  FakeWorld world;
  spawn(system, a, {}, 0);
  spawn(system, b, {}, 0);
  update(system, 1, world);
  std::map<std::string, std::size_t> counts;
  FxDrawLists lists;
  // The callback is a plain function pointer, so the lambda captures nothing and reaches the map
  // through the context. The name comes with its length, and the string is built from both.
  build_draws(system, camera_at(), lists, &counts, [](void* context, const char* name, std::size_t size, std::size_t added) {
    (*static_cast<std::map<std::string, std::size_t>*>(context))[std::string(name, size)] += added;
  });
  // Lights are not counted: the first effect reports its 3 sprites without its light, and the
  // second, which adds only a light, causes no call at all.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"sparks", 3}}));
  EXPECT_EQ(lists.lights.size(), 2u);
}

}  // namespace
}  // namespace fx
