// Element spawning: the element limits, the distance band and the frustum cull, one-shot counts, delays
// and lives, the offset shapes and run modes, the trails an effect starts with, effect lengths, and an
// effect read back from a written zone spawning as its in-memory twin.
#include "fx/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "fx/place.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"

namespace fx {
namespace {

using assets::zone::Range;
using testing::EffectSpec;
using testing::ElemSpec;
using testing::make_def;
using testing::make_library;

constexpr std::uint32_t kSphere = 0x10, kCylinder = 0x20, kRunEffect = 0x40, kRunRelative = 0x80,
                        kRunFromOffset = 0xC0, kFrustumCull = 0x4;

// Each system starts from the same random state, which the read-back comparison further down
// relies on to give both twins equal draws.
FxSystem fresh() { return new_system(make_library({}), testing::simple_step); }

// The elements that one spawn of an effect made of this one-shot element gives.
ElemList spawned(FxSystem& system, const ElemSpec& elem, const FxPlacement& placement = {},
                 std::int32_t start = 0) {
  // Handle 0 means that no effect came of the spawn and is read as no elements. The list is
  // returned by value, so later spawns in the same system do not change it.
  const Handle h = spawn(system, make_def({.name = "e", .one_shot = {elem}}), placement, start);
  return h ? find_effect(system, h)->elements : ElemList{};
}

TEST(SpawnElem, TheElementLimitsRefuseAndCountAsDropped) {
  // Materials and a trail definition are both needed here; the type alone does not make an element
  // a trail.
  const ElemSpec trail{.type = testing::kTrail, .visuals = {"ribbon"}, .trail = testing::TrailSpec{}};
  FxSystem system = fresh();
  // The count is set by hand in place of spawning thousands of elements, so exactly one place is
  // left.
  system.live_elements = kMaxLiveElements - 1;
  EXPECT_EQ(spawned(system, {}).size(), 1u);  // the 2,048th
  EXPECT_EQ(system.live_elements, kMaxLiveElements);
  EXPECT_EQ(spawned(system, {}).size(), 0u);  // the 2,049th
  EXPECT_EQ(system.dropped, 1u);
  // Trail points have their own limit.
  EXPECT_EQ(spawned(system, trail).size(), 1u);
  // With the trail limit reached as well, the next point is refused and adds the second drop.
  system.live_trails = kMaxLiveTrails;
  EXPECT_EQ(spawned(system, trail).size(), 0u);
  EXPECT_EQ(system.dropped, 2u);
}

TEST(SpawnElem, TheSpawnRangeBandCullsOutsideIt) {
  struct Case {
    float base, amplitude, distance;
    bool spawns;
  };
  // An amplitude of 0 turns the band off, so 0 and 5000 both spawn. With {100, 50} the distances
  // from 100 to 150 spawn, both ends included, while 99 and 151 fall just outside.
  const Case cases[] = {
      {100, 0, 0, true},     {100, 0, 5000, true},   {100, 50, 99, false}, {100, 50, 100, true},
      {100, 50, 125, true},  {100, 50, 150, true},   {100, 50, 151, false}, {100, 50, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.base << "/" << c.amplitude << " at " << c.distance);
    FxSystem system = fresh();
    system.camera.kind = CameraKind::Position;
    // The effect sits at the origin, so the camera's y is the distance itself.
    system.camera.position = {0, c.distance, 0};
    EXPECT_EQ(spawned(system, {.spawn_range = {c.base, c.amplitude}}).size(), c.spawns ? 1u : 0u);
    EXPECT_EQ(system.dropped, 0u);  // culling is not dropping
  }
  // Without a camera nothing is culled.
  FxSystem blind = fresh();
  // With a camera at distance 0 this same band culled above; here the camera kind is None and the
  // band is not looked at.
  EXPECT_EQ(spawned(blind, {.spawn_range = {100, 50}}).size(), 1u);
}

TEST(SpawnElem, TheFrustumCullKeepsWhatLiesLessThanItsRadiusOutside) {
  struct Case {
    std::uint32_t flags;
    CameraKind kind;
    float x;
    bool spawns;
  };
  // With normal (1, 0, 0) and distance 0, x is the signed distance from the first plane. A radius
  // of 10 keeps -9.9 but culls -10, as the limit itself counts as outside. The last two rows show
  // that both the flag and a frustum camera are needed: without either, -30 still spawns.
  const Case cases[] = {
      {kFrustumCull, CameraKind::Frustum, 5, true},    {kFrustumCull, CameraKind::Frustum, -9.9f, true},
      {kFrustumCull, CameraKind::Frustum, -10, false}, {kFrustumCull, CameraKind::Frustum, -30, false},
      {0, CameraKind::Frustum, -30, true},             {kFrustumCull, CameraKind::Position, -30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flags << " at x " << c.x);
    FxSystem system = fresh();
    system.camera.kind = c.kind;
    // Inside is x > 0; the three other planes leave everything near inside.
    system.camera.planes = {FxPlane{{1, 0, 0}, 0}, FxPlane{{0, 1, 0}, -1000}, FxPlane{{0, -1, 0}, -1000},
                            FxPlane{{0, 0, 1}, -1000}};
    // The effect is placed at x, since culling looks at the effect's origin.
    const auto elems = spawned(system, {.flags = c.flags, .cull_radius = 10}, {{c.x, 0, 0}});
    EXPECT_EQ(elems.size(), c.spawns ? 1u : 0u);
  }
}

TEST(StartEffect, AOneShotCountRangeTruncates) {
  FxSystem system = fresh();
  std::set<std::size_t> counts;
  // The count is 2 + 3r with r below 1, cut to a whole number: 2, 3 or 4, never 5. So many rounds
  // make it all but certain that each of the three turns up.
  for (int i = 0; i < 300; ++i) {
    counts.insert(spawned(system, {.spawn = {2, 3}, .life = {1, 0}}).size());
    // The effects are left alive, so without the reset their elements would add up towards the
    // limit.
    system.live_elements = 0;
  }
  EXPECT_EQ(counts, (std::set<std::size_t>{2, 3, 4}));
}

TEST(SpawnElem, DelaysAreNeverNegativeLivesAtLeastOneAndBirthsWrap) {
  struct Case {
    Range<std::int32_t> delay, life;
    std::int32_t start;
    std::int32_t birth;
    float life_msec;
  };
  // A delay of {-100, 50} lies between -100 and -50 whatever the random, so it becomes 0 and the
  // birth is the start. Lives of 0 and -20 become 1. In the last row 2147483600 + 100 =
  // 2147483700, which is past the largest 32-bit value and wraps by 2^32 to -2147483596.
  const Case cases[] = {
      {{-50, 0}, {0, 0}, 100, 100, 1},
      {{-100, 50}, {500, 0}, 7, 7, 500},
      {{30, 0}, {-20, 0}, 0, 30, 1},
      // The clock wraps and so do births past it.
      {{100, 0}, {10, 0}, 2147483600, -2147483596, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    FxSystem system = fresh();
    const auto elems = spawned(system, {.delay = c.delay, .life = c.life}, {}, c.start);
    ASSERT_EQ(elems.size(), 1u);
    EXPECT_EQ(elems[0].birth_msec, c.birth);
    // The last update is set to the birth, not to the start of the effect, so a delayed element is
    // not aged by its delay.
    EXPECT_EQ(elems[0].updated_msec, c.birth);
    EXPECT_EQ(elems[0].life_msec, c.life_msec);
  }
}

TEST(SpawnPoint, SphereAndCylinderOffsetsLieAtTheirRadius) {
  FxSystem system = fresh();
  // A tilted placement keeps the effect's axes apart from the world's, so mixing up the two would
  // show.
  const FxPlacement placement = placement_from_dir({10, 20, 30}, {1, 2, -0.5f});
  const Vec3 base{3, 0, 0};
  const std::array<Range<float>, 3> origin{{{3, 0}, {0, 0}, {0, 0}}};
  // The radius of 7 is given but no shape bit is set, so it must have no effect.
  const auto unshaped = spawned(system, {.spawn = {40, 0}, .origin = origin, .offset_radius = {7, 0}}, placement);
  ASSERT_EQ(unshaped.size(), 40u);
  for (const FxElem& e : unshaped) EXPECT_EQ(e.origin, placement.origin + base);  // world axes, no shape
  const auto on_sphere = spawned(system, {.flags = kSphere, .spawn = {40, 0}, .origin = origin,
                                          .offset_radius = {7, 0}}, placement);
  ASSERT_EQ(on_sphere.size(), 40u);
  // The direction is random; only the distance from the spawn origin is fixed, with some room for
  // float rounding.
  for (const FxElem& e : on_sphere) EXPECT_NEAR(length(e.origin - (placement.origin + base)), 7, 1e-4);

  // Bit 0x2 measures the spawn origin along the effect's axes, so the centre lies 3 along its
  // forward axis instead of 3 along world x. The height is -5 + 10r.
  const auto on_cylinder = spawned(system, {.flags = kCylinder | 0x2, .spawn = {40, 0}, .origin = origin,
                                            .offset_radius = {7, 0}, .offset_height = {-5, 10}}, placement);
  ASSERT_EQ(on_cylinder.size(), 40u);
  const Vec3 centre = placement.origin + 3.0f * placement.axes[0];
  for (const FxElem& e : on_cylinder) {
    const Vec3 d = e.origin - centre;
    // The offset is split into its part along the forward axis, which is the height, and the rest,
    // whose length is the cylinder's radius.
    const float along = dot(d, placement.axes[0]);
    EXPECT_NEAR(length(d - along * placement.axes[0]), 7, 1e-4);
    EXPECT_GE(along, -5 - 1e-4);
    EXPECT_LE(along, 5 + 1e-4);
  }
}

TEST(SpawnElem, RunModesSetTheAxes) {
  const FxPlacement up = placement_from_dir({}, {0, 0, 1});
  const FxPlacement tilted = placement_from_dir({}, {1, 1, 0});
  struct Case {
    const char* what;
    ElemSpec elem;
    FxPlacement placement;
    Axes axes;
  };
  // The first four rows use a tilted effect, so world axes and effect axes cannot be mistaken for
  // each other. An offset of zero has no direction and falls back to world x, which again gives
  // the world axes, though by another path than run mode 0.
  const Case cases[] = {
      {"world", {}, tilted, kWorldAxes},
      {"effect", {.flags = kRunEffect}, tilted, tilted.axes},
      {"relative", {.flags = kRunRelative}, tilted, tilted.axes},
      {"zero offset", {.flags = kRunFromOffset}, tilted, kWorldAxes},
      // A vertical offset (cylinder height along the effect's forward, which points up) builds left from y.
      {"vertical offset", {.flags = kRunFromOffset | kCylinder, .offset_height = {5, 0}}, up,
       Axes{Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxSystem system = fresh();
    const auto elems = spawned(system, c.elem, c.placement);
    ASSERT_EQ(elems.size(), 1u);
    for (int a = 0; a < 3; ++a) {
      // Compared with a tolerance, as the built axes go through normalising.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(elems[0].axes[a][k], c.axes[a][k], 1e-6) << a << "," << k;
    }
  }
}

TEST(StartEffect, TrailsStartWithTheirFirstPointAndLoopingTrailsNeverLoop) {
  const ElemSpec trail{.type = testing::kTrail, .visuals = {"ribbon"}, .trail = testing::TrailSpec{}};
  // A type-3 element without materials or a trail is no trail: it loops like any other.
  const ElemSpec bare{.type = testing::kTrail, .spawn = {50, 1}};
  // The definition holds the looping trail at index 0, the bare element at 1 and the one-shot
  // trail at 2. The counters follow these indexes, while the emitter times cover only the two
  // looping ones.
  const auto def = make_def({.name = "t", .looping_life = 1000, .looping = {trail, bare}, .one_shot = {trail}});
  FxSystem system = fresh();
  const FxPlacement placement = placement_from_dir({1, 2, 3}, {0, 1, 0});
  const Handle h = spawn(system, def, placement, 40);
  const FxEffect& effect = *find_effect(system, h);
  EXPECT_EQ(effect.loop_end_msec, 1040);
  // The trail's emitter is put off forever; the bare element is due at the start, 40.
  EXPECT_EQ(effect.next_spawn_msec, (std::vector<std::int32_t>{kForever, 40}));
  // Each trail has made one attempt. The bare element has made none, as looping elements wait for
  // an update.
  EXPECT_EQ(effect.spawn_count, (std::vector<std::uint32_t>{1, 0, 1}));
  ASSERT_EQ(effect.elements.size(), 2u);
  for (const FxElem& point : effect.elements) {
    EXPECT_EQ(point.is_trail_segment, 1u);
    // The number is the counter before the attempt, so a first point is 0.
    EXPECT_EQ(point.spawn_seq, 0u);
    EXPECT_EQ(point.trail_axis_1, placement.axes[1]);
    EXPECT_EQ(point.trail_axis_2, placement.axes[2]);
  }
  // Both trails start before any one-shot element is considered, in the order of the definition,
  // so the second point belongs to index 2.
  EXPECT_EQ(effect.elements[1].def_index, 2u);
}

TEST(EffectLength, OwnLengthsChildrenAndTheCap) {
  // The child lasts as long as its longest element: 50 + 400 = 450, not 300.
  const auto child = make_def({.name = "child", .one_shot = {{.life = {300, 0}}, {.delay = {50, 0}, .life = {400, 0}}}});
  // The effect names itself as its own death effect, so only the depth limit can end the walk.
  const auto cycle = make_def({.name = "cycle", .one_shot = {{.life = {100, 0}, .effects = {std::nullopt, "cycle", std::nullopt}}}});
  const auto library = make_library({child, cycle});
  const ElemSpec trail{.type = testing::kTrail};
  struct Case {
    const char* what;
    ElemSpec elem;
    bool looping;
    std::int64_t cap, length;
  };
  // 2^40 lies far above any 32-bit length, so these rows show the length itself and not the cap.
  constexpr std::int64_t kBig = std::int64_t{1} << 40;
  // {10, 5} and {100, 20} add up to 135, both amplitudes taken in full. Three spawns 40 apart give
  // 100 + 80 = 180. The runner of 600 outlasts its child's 450, while the one of 10 is outlasted
  // by it, and "CHILD" finds "child" in spite of its case. The cycle adds 100 per level and would
  // stay near 1000, but passing the depth limit gives the cap, 5000.
  const Case cases[] = {
      {"trail", trail, false, kBig, kForever},
      {"trail, capped", trail, false, 1000, 1000},
      {"delay and life", {.delay = {10, 5}, .life = {100, 20}}, false, kBig, 135},
      {"looping", {.spawn = {40, 3}, .life = {100, 0}}, true, kBig, 180},
      {"looping, not asked", {.spawn = {40, 3}, .life = {100, 0}}, false, kBig, 100},
      {"looping forever", {.spawn = {40, kForever}, .life = {100, 0}}, true, kBig, kForever},
      {"runner: the longest child, not added", {.type = testing::kRunner, .life = {600, 0}, .visuals = {"child", "none"}},
       false, kBig, 600},
      {"runner: a longer child", {.type = testing::kRunner, .life = {10, 0}, .visuals = {"CHILD"}}, false, kBig, 450},
      {"death effect: added", {.life = {100, 0}, .effects = {std::nullopt, "child", std::nullopt}}, false, kBig, 550},
      {"unknown names count 0", {.life = {100, 0}, .effects = {"gone", "gone", "gone"}}, false, kBig, 100},
      {"a cycle ends at the cap", {.life = {100, 0}, .effects = {std::nullopt, "cycle", std::nullopt}}, false, 5000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(effect_length(*library, testing::make_elem(c.elem), c.looping, c.cap), c.length);
  }
}

// A damaged definition: a one-shot count that saturates at 2^31 - 1. Once the limit refuses one element the
// rest are counted as dropped without being tried, so the spawn returns at once instead of calling for ~9 s.
TEST(SpawnElem, ASaturatedOneShotCountStopsAtTheFirstRefusal) {
  FxSystem system = fresh();
  const auto started = std::chrono::steady_clock::now();
  const ElemList made = spawned(system, testing::saturated_one_shot());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(made.size(), kMaxLiveElements);
  EXPECT_EQ(system.live_elements, kMaxLiveElements);
  // The refused attempt adds 1 and start_effect adds the rest: with a count of c and 2,048 made,
  // that is 1 + (c - 2048 - 1) = c - 2048.
  EXPECT_EQ(system.dropped, std::uint64_t{std::numeric_limits<std::int32_t>::max()} - kMaxLiveElements);
  EXPECT_LT(took, std::chrono::seconds(1));
}

// Found by fuzzing: the same count with the spawn culled by the camera's distance band tried each of its 2^31
// spawns, as culled ones are not refused. A culled spawn is what the rest are too: none is tried.
TEST(SpawnElem, ASaturatedOneShotCountStopsAtTheFirstCull) {
  FxSystem system = fresh();
  system.camera.kind = CameraKind::Position;
  system.camera.position = {1000, 0, 0};
  ElemSpec far = testing::saturated_one_shot();
  // The camera is 1000 away and the band ends at 150, so the first spawn is already culled.
  far.spawn_range = {100, 50};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(spawned(system, far).empty());
  EXPECT_EQ(system.dropped, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// A damaged definition: runners 20 wide and 7 deep, every runner naming the next level 20 times. Each
// effect's length is worked out once per depth, so the walk is quick where it once took about a minute.
TEST(EffectLength, AWideDeepRunnerTreeIsWalkedInBoundedTime) {
  const auto library = make_library({});
  for (const testing::EffectSpec& level : testing::runner_levels(20, 7)) library_insert(*library, make_def(level));
  const auto started = std::chrono::steady_clock::now();
  // The cap of 2^40 is far above the result, so the walk is not cut short by it and has to visit
  // every level.
  EXPECT_EQ(effect_length(*library, testing::make_elem(testing::runner_of("level0", 20, 5)), false, std::int64_t{1} << 40),
            500);
  // A loose bound: it tells a walk that grows with the number of levels from one that grows
  // exponentially, not a fast machine from a slow one.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Found by fuzzing: a damaged zone's effect counting 1,702,059,896 looping elements with a null element
// list asked for an emitter table of 6.8 GB and ran the client out of memory. Only the elements a
// definition holds get emitters.
TEST(StartEffect, LoopingCountsBeyondTheElementsHeldGetNoEmitters) {
  struct Case {
    const char* name;
    std::uint32_t looping_count;
    std::vector<ElemSpec> looping;
    std::size_t emitters;
  };
  const Case cases[] = {
      {"no elements", 1'702'059'896, {}, 0},
      {"fewer than counted", 3, {{.spawn = {50, 2}}}, 1},
      {"as counted", 1, {{.spawn = {50, 2}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is raised on a copy after building, so it no longer agrees with the element list
    // that make_def filled.
    auto def = std::make_shared<FxEffectDef>(*make_def({.name = "damaged", .looping = c.looping}));
    def->looping_count = c.looping_count;
    FxSystem system = new_system(make_library({def}));
    testing::FakeWorld world;
    const Handle h = spawn(system, def, {}, 0);
    // A definition without elements still starts and gives a handle.
    ASSERT_NE(h, 0u);
    EXPECT_EQ(find_effect(system, h)->next_spawn_msec.size(), c.emitters);
    update(system, 100, world);
    // An emitter of {50, 2} spawns at 0 and at 50 and is then spent, so by 100 ms each has made
    // exactly 2 elements.
    EXPECT_EQ(system.elements_spawned, c.emitters * 2);
  }
}

TEST(SpawnElem, AnEffectReadBackFromAZoneSpawnsAsItsTwin) {
  const EffectSpec spec{
      .name = "Twin",
      .looping_life = 200,
      .looping = {{.flags = kSphere | kRunFromOffset, .spawn = {30, 2}, .life = {100, 50}, .offset_radius = {4, 2}}},
      .one_shot = {{.flags = kCylinder | 0x2,
                    .spawn = {2, 3},
                    .delay = {-10, 40},
                    .life = {300, 0},
                    .origin = {{{1, 2}, {3, 4}, {5, 6}}},
                    .offset_radius = {7, 1},
                    .offset_height = {-2, 4},
                    .visuals = {"smoke"},
                    .atlas = {1, 2, 3, 4, 5, 6},
                    .key = {.color = {0x10, 0x20, 0x30, 0x40}, .size = {2, 3}, .scale = 1}},
                   {.type = testing::kRunner, .visuals = {"impacts/dirt"}}},
      .emitted = {{.type = testing::kSound, .visuals = {"snd"}}},
  };
  const EffectDefRef read = testing::read_back(spec);
  ASSERT_NE(read, nullptr);
  // One looping, two one-shot and one emitted element, held in that order, so index 1 below is the
  // first one-shot element.
  ASSERT_EQ(read->elems->size(), 4u);
  EXPECT_EQ(read->looping_count, 1u);
  EXPECT_EQ(read->one_shot_count, 2u);
  EXPECT_EQ(read->emission_count, 1u);
  // Colours are stored blue, green, red, alpha and held as stored.
  EXPECT_EQ((*(*read->elems)[1].vis_samples)[0].base.color, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ((*read->elems)[1].atlas, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));

  // Separate systems, so that the spawns of one do not use up randoms of the other.
  FxSystem ours = fresh(), theirs = fresh();
  auto& made = ours.effects, &twin = theirs.effects;
  FxSystem* systems[] = {&ours, &theirs};
  const EffectDefRef defs[] = {make_def(spec), read};
  for (int i = 0; i < 2; ++i) {
    spawn(*systems[i], defs[i], placement_from_dir({5, 5, 5}, {0, 1, 1}), 10);
    testing::FakeWorld world;
    // By 150 the looping element, due at 10 and then 30 later, has spawned both times, so updates
    // are compared as well as the start.
    update(*systems[i], 150, world);
  }
  ASSERT_EQ(made.size(), twin.size());
  ASSERT_EQ(made[0].elements.size(), twin[0].elements.size());
  // Makes sure the loop below has something to compare; two empty lists would match too.
  EXPECT_GT(made[0].elements.size(), 3u);
  // The effect carries its name in lower case although the definition was given "Twin".
  EXPECT_EQ(*made[0].name, "twin");
  for (std::size_t j = 0; j < made[0].elements.size(); ++j) {
    const FxElem &a = made[0].elements[j], &b = twin[0].elements[j];
    EXPECT_EQ(a.def_index, b.def_index);
    // Exact equality holds because both sides do the same arithmetic on the same randoms; one
    // field changed on the way through the zone would show here.
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.axes, b.axes);
    EXPECT_EQ(a.birth_msec, b.birth_msec);
    EXPECT_EQ(a.life_msec, b.life_msec);
  }
}

// The builder's keyed curves, bounces, collision box, emission, fades, angles, atlas count and sort order
// reach a written zone too, so an effect read back moves and draws as its in-memory twin.
TEST(SpawnElem, AReadBackEffectKeepsEveryMotionAndLookField) {
  namespace z = assets::zone;
  z::VisSample key0, key1;
  // Nearly every value is different from its neighbours, so fields that were swapped or shifted on
  // the way would not compare equal by chance.
  key0.base = {.color = {1, 2, 3, 4}, .rotation_delta = 0.5f, .rotation_total = 0.25f, .size = {2, 3}, .scale = 4};
  key0.amplitude = {.color = {5, 6, 7, 8}, .rotation_delta = 1, .rotation_total = 2, .size = {5, 6}, .scale = 7};
  key1.base = {.color = {9, 10, 11, 12}, .size = {8, 9}, .scale = 10};
  z::VelSample vel0, vel1;
  vel0.local = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}};
  vel0.world = {{{13, 14, 15}, {16, 17, 18}}, {{19, 20, 21}, {22, 23, 24}}};
  vel1.world.velocity = {{-1, -2, -3}, {0, 0, 1}};
  const EffectSpec spec{.name = "fields",
                        .one_shot = {{.flags = 0x100,
                                      .visuals = {"spark"},
                                      .vis = {key0, key1},
                                      .vel = {vel0, vel1},
                                      .reflection = {0.5f, 0.25f},
                                      .coll_mins = {-1, -2, -3},
                                      .coll_maxs = {1, 2, 3},
                                      .item_clip = true,
                                      .emit_dist = {30, 5},
                                      .emit_variance = {2, 1},
                                      .fade_in = {10, 20},
                                      .fade_out = {300, 50},
                                      .angles = {{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}},
                                      .spin = {{{0.7f, 0.8f}, {0.9f, 1.0f}, {1.1f, 1.2f}}},
                                      .initial_rotation = {1.3f, 1.4f},
                                      .atlas_count = 16,
                                      .sort_order = 7}}};
  const EffectDefRef read = testing::read_back(spec);
  ASSERT_NE(read, nullptr);
  const z::FxElemDef& a = (*read->elems)[0];
  // Built straight from the same spec without passing through a zone, so it is the measure for the
  // element that was read back.
  const z::FxElemDef b = testing::make_elem(spec.one_shot[0]);
  const auto same = [](const Range<float>& x, const Range<float>& y) {
    // Both values have come through unchanged storage, with no arithmetic, so they are compared
    // exactly.
    return x.base == y.base && x.amplitude == y.amplitude;
  };
  // Asserted before the loop, which would otherwise read past a list that came back short.
  ASSERT_EQ(a.vis_samples->size(), 2u);
  ASSERT_EQ(a.vel_samples->size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Compares the bytes of the whole sample at once, so a field added to the sample later is
    // covered without a change here.
    EXPECT_EQ(std::memcmp(&(*a.vis_samples)[k], &(*b.vis_samples)[k], sizeof(z::VisSample)), 0);
    EXPECT_EQ(std::memcmp(&(*a.vel_samples)[k], &(*b.vel_samples)[k], sizeof(z::VelSample)), 0);
  }
  EXPECT_TRUE(same(a.reflection_factor, b.reflection_factor));
  EXPECT_EQ(a.coll_mins, b.coll_mins);
  EXPECT_EQ(a.coll_maxs, b.coll_maxs);
  EXPECT_TRUE(a.use_item_clip);
  EXPECT_TRUE(same(a.emit_dist, b.emit_dist));
  EXPECT_TRUE(same(a.emit_dist_variance, b.emit_dist_variance));
  EXPECT_TRUE(same(a.fade_in_range, b.fade_in_range));
  EXPECT_TRUE(same(a.fade_out_range, b.fade_out_range));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(same(a.spawn_angles[i], b.spawn_angles[i])) << i;
    EXPECT_TRUE(same(a.angular_velocity[i], b.angular_velocity[i])) << i;
  }
  EXPECT_TRUE(same(a.initial_rotation, b.initial_rotation));
  // Checked against the numbers in the spec and not against the twin, so a builder that lost them
  // on both sides would be noticed.
  EXPECT_EQ(a.atlas_entry_count, 16);
  EXPECT_EQ(a.sort_order, 7);
}

}  // namespace
}  // namespace fx
