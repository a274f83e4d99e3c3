// The emission step: the light sample, trail points along a move, looping emitters and their catch-up,
// first actions of runners, sounds and physics models, free flight with gravity, collisions, rest,
// bounces, impacts and emission along the path, death effects, and stopping an endless effect.
#include "fx/advance.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fx/place.h"
#include "fx/spawn.h"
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

constexpr std::int32_t kLong = 1000000;

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// A system whose library holds the given effects, with the real emission step.
struct Rig {
  explicit Rig(std::initializer_list<EffectDefRef> defs) : system(new_system(make_library(defs))) {}
  FxSystem system;
  FakeWorld world;

  FxEffect& effect(std::size_t i = 0) { return system.effects.at(i); }
  const FxEffect* effect_of(const EffectDefRef& def) const {
    for (const FxEffect& e : system.effects) {
      if (e.def == def) return &e;
    }
    return nullptr;
  }
};

TEST(AdvanceEffect, TheLightIsSampledOnceAndOnlyForLitElements) {
  struct Case {
    std::uint8_t lighting_frac;
    std::uint32_t sampled, expected;
    std::size_t samples;
  };
  const Case cases[] = {
      {0, 0x123456, 0x808080, 0},
      // Each channel keeps its top five bits and repeats its top three: FF, 10 and 9C stay as they are.
      {1, 0x9C10FF, 0x9C10FF, 1},
      {255, 0x000780, 0x000084, 1},
      {1, 0xAB000000, 0x000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampled);
    const auto def = make_def({.name = "lit", .one_shot = {{.life = {kLong, 0}, .lighting_frac = c.lighting_frac}}});
    Rig rig{def};
    rig.world.light = c.sampled;
    spawn(rig.system, def, {}, 0);
    update(rig.system, 16, rig.world);
    update(rig.system, 32, rig.world);
    EXPECT_EQ(rig.effect().light_color, c.expected);
    EXPECT_EQ(rig.world.light_samples, c.samples);
  }
}

ElemSpec trail_elem(std::int32_t split_dist) {
  return {.type = testing::kTrail, .life = {kLong, 0}, .visuals = {"ribbon"},
          .trail = testing::TrailSpec{.split_dist = split_dist}};
}

TEST(AdvanceEffect, AMoveDropsTrailPointsAtEverySplitDistanceAlongTheWay) {
  const auto def = make_def({.name = "streak", .one_shot = {trail_elem(30)}});
  Rig rig{def};
  const Handle h = spawn(rig.system, def, {}, 0);
  rig.effect().distance_moved = 20;
  const FxPlacement target{{100, 0, 0}, {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}}};
  move_to(rig.system, h, target);
  update(rig.system, 100, rig.world);

  const FxEffect& e = rig.effect();
  EXPECT_EQ(e.distance_moved, 120);
  EXPECT_EQ(e.placement, target);
  EXPECT_EQ(e.last_update_msec, 100);
  ASSERT_EQ(e.elements.size(), 5u);
  struct Point {
    float distance, x;
    std::int32_t birth;
  };
  // The newest point then follows the emitter: it sits at the new origin with the distance moved.
  const Point points[] = {{30, 10, 10}, {60, 40, 40}, {90, 70, 70}, {120, 100, 100}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const FxElem& p = e.elements[i + 1];
    EXPECT_EQ(p.is_trail_segment, 1u);
    EXPECT_EQ(p.spawn_seq, i + 1);
    EXPECT_FLOAT_EQ(p.trail_distance, points[i].distance);
    EXPECT_EQ(p.birth_msec, points[i].birth);
    expect_near(p.origin, {points[i].x, 0, 0});
  }
  // Part of the way through the turn, the axes are the normalised blend.
  const float norm = std::hypot(0.4f, 0.6f);
  expect_near(e.elements[2].trail_axis_1, {-0.4f / norm, 0.6f / norm, 0});
  expect_near(e.elements[4].trail_axis_1, target.axes[1]);
  EXPECT_EQ(e.spawn_count[0], 5u);
}

TEST(AdvanceEffect, AnEndlessEmitterFarBehindSkipsTheSpawnsThatWouldBeGone) {
  const auto def = make_def({.name = "smoke", .looping = {{.spawn = {10, kForever}, .life = {200, 0}}}});
  Rig rig{def};
  spawn_forever(rig.system, def, {});
  update(rig.system, 1000, rig.world);
  const FxEffect& e = rig.effect();
  // 80 skipped (800 ms), then 800, 810, ... 1000 spawned one by one.
  EXPECT_EQ(e.spawn_count[0], 80u + 21u);
  EXPECT_EQ(e.next_spawn_msec[0], 1010);
  EXPECT_EQ(rig.system.elements_spawned, 21u);
  ASSERT_FALSE(e.elements.empty());
  EXPECT_EQ(e.elements.front().birth_msec, 810);  // the one born at 800 is over at 1000
  EXPECT_EQ(e.elements.back().birth_msec, 1000);
}

TEST(AdvanceEffect, ACountedEmitterSpawnsItsCountAndThenNever) {
  const auto def =
      make_def({.name = "burst", .looping_life = 1000, .looping = {{.spawn = {10, 3}, .life = {kLong, 0}}}});
  Rig rig{def};
  spawn(rig.system, def, {}, 0);
  update(rig.system, 100, rig.world);
  EXPECT_EQ(rig.effect().spawn_count[0], 3u);
  EXPECT_EQ(rig.effect().next_spawn_msec[0], kForever);
  update(rig.system, 200, rig.world);
  EXPECT_EQ(rig.system.elements_spawned, 3u);
}

// A placed effect whose delay started it 2^30 ms (twelve days) ago, with a damaged count of 2^31 - 2 spawns
// 1 ms apart: once a spawn makes nothing, at the element limit or culled by the distance band, the rest of the
// frame's are counted without being tried (they were tried one by one, for minutes), with the same counts.
TEST(AdvanceEffect, ACountedEmitterFarBehindCountsTheSpawnsThatWouldMakeNothing) {
  constexpr std::int32_t kAgo = 1 << 30;
  constexpr std::uint32_t kDue = kAgo + 1;  // from -2^30 to 0, both ends included
  struct Case {
    const char* name;
    z::Range<float> band;
    std::uint64_t made, dropped;
  };
  const Case cases[] = {
      {"refused at the element limit", {}, kMaxLiveElements, kDue - kMaxLiveElements},
      {"culled by the distance band", {100, 50}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto def = make_def({.name = "drizzle",
                               .looping_life = kForever,
                               .looping = {{.spawn = {1, kForever - 1}, .spawn_range = c.band, .life = {kForever, 0}}}});
    Rig rig{def};
    rig.system.camera.kind = CameraKind::Position;
    rig.system.camera.position = {1000, 0, 0};
    spawn(rig.system, def, {}, -kAgo);
    update(rig.system, 0, rig.world);
    EXPECT_EQ(rig.system.elements_spawned, c.made);
    EXPECT_EQ(rig.system.dropped, c.dropped);
    ASSERT_EQ(rig.system.effects.size(), 1u);
    EXPECT_EQ(rig.effect().spawn_count[0], kDue);
    EXPECT_EQ(rig.effect().next_spawn_msec[0], 1);
  }
}

// Counted emitters run on past the loop's end while their effect lives (only endless ones stop there), as
// effect data may expect.
TEST(AdvanceEffect, ACountedEmitterIgnoresTheLoopEndAndAnEndlessOneStopsThere) {
  struct Case {
    std::int32_t count;
    std::uint64_t spawned;
  };
  for (const Case c : {Case{5, 5}, Case{kForever, 3}}) {
    SCOPED_TRACE(c.count);
    const auto def =
        make_def({.name = "puffs", .looping_life = 20, .looping = {{.spawn = {10, c.count}, .life = {kLong, 0}}}});
    Rig rig{def};
    spawn(rig.system, def, {}, 0);
    update(rig.system, 100, rig.world);
    EXPECT_EQ(rig.system.elements_spawned, c.spawned);
  }
}

TEST(AdvanceEffect, ARunnerStartsAKnownEffectAtItsBirthAndDiesSilentlyOnAnUnknownOne) {
  const auto child = make_def({.name = "child", .one_shot = {{.life = {kLong, 0}}}});
  const FxPlacement placement{{5, 0, 0}, {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}}};
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known);
    const auto runner = make_def({.name = "runner",
                                  .one_shot = {{.type = testing::kRunner,
                                                .delay = {30, 0},
                                                .origin = {{{1, 0}, {2, 0}, {3, 0}}},
                                                .visuals = {known ? "child" : "nothing"}}}});
    Rig rig{child, runner};
    spawn(rig.system, runner, placement, 0);
    const auto events = logging::capture_events([&] { update(rig.system, 50, rig.world); });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(rig.effect_of(runner), nullptr);  // its only element, the runner, is gone
    const FxEffect* started = rig.effect_of(child);
    ASSERT_EQ(started != nullptr, known);
    if (known) {
      EXPECT_EQ(started->placement, (FxPlacement{{6, 2, 3}, placement.axes}));
      EXPECT_EQ(started->last_update_msec, 30);
      EXPECT_EQ(started->elements.at(0).birth_msec, 30);
    }
  }
}

TEST(AdvanceEffect, ASoundElementAsksForItsAliasOnceAndIsGone) {
  const auto def = make_def({.name = "clank", .one_shot = {{.type = testing::kSound, .origin = {{{4, 0}, {0, 0}, {0, 0}}},
                                                           .visuals = {"metal_hit"}}}});
  Rig rig{def};
  spawn(rig.system, def, {}, 0);
  update(rig.system, 16, rig.world);
  update(rig.system, 32, rig.world);
  ASSERT_EQ(rig.system.pending_sounds.size(), 1u);
  EXPECT_EQ(*rig.system.pending_sounds[0].alias, "metal_hit");
  EXPECT_EQ(rig.system.pending_sounds[0].position, (Vec3{4, 0, 0}));
  EXPECT_TRUE(rig.system.effects.empty());
}

TEST(AdvanceEffect, GravityOneFallsAtEightHundredUnitsPerSecondSquared) {
  const auto def = make_def({.name = "drop", .one_shot = {{.life = {kLong, 0}, .gravity = {1, 0}}}});
  Rig rig{def};
  spawn(rig.system, def, {{0, 0, 1000}}, 0);
  update(rig.system, 500, rig.world);
  update(rig.system, 1000, rig.world);
  const FxElem& e = rig.effect().elements.at(0);
  EXPECT_EQ(e.updated_msec, 1000);
  expect_near(e.origin, {0, 0, 600}, 0.05f);
  expect_near(e.velocity, {0, 0, -800}, 0.01f);
}

// A 100 ms frame takes the same sub-steps as short frames that end where they do, so it must leave each
// element exactly as they do, to the bit: the standing-still elements whose later sub-steps are skipped
// included (a negative zero turns positive in the first). Every schedule of frames is held to the same
// end, and the elements that neither collide nor follow a curve also to each sub-step worked out here in
// full: gravity over the step, the velocity kept even when it is zero.
TEST(AdvanceEffect, ALongFrameLeavesElementsAsShortFramesDoToTheBit) {
  std::vector<z::VelSample> drift(2);
  for (z::VelSample& k : drift) k.world.velocity = {{0.1f, 0, 0.2f}, {0, 0, 0}};
  struct Case {
    const char* name;
    ElemSpec elem;
    Vec3 origin, velocity;
    bool plain;  // no collision, no curve: the steps below apply
  };
  const Case cases[] = {
      {"still", {.life = {kLong, 0}}, {-0.0f, 5, -0.0f}, {0, -0.0f, -0.0f}, true},
      {"still under negative zero gravity", {.life = {kLong, 0}, .gravity = {-0.0f, -0.0f}}, {1, 2, 3}, {0, 0, -0.0f},
       true},
      {"still at a negative zero under negative zero gravity", {.life = {kLong, 0}, .gravity = {-0.0f, -0.0f}},
       {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}, true},
      {"moving", {.life = {kLong, 0}}, {0, 0, 50}, {3, 0, 0}, true},
      {"falling", {.life = {kLong, 0}, .gravity = {0.5f, 0}}, {0, 0, 500}, {}, true},
      {"on a velocity curve", {.flags = 0x2000000, .life = {kLong, 0}, .vel = drift}, {0, 0, 50}, {}, false},
      {"still but colliding", {.flags = 0x100, .life = {kLong, 0}}, {0, 0, 50}, {}, false},
      {"dying within the frame", {.life = {40, 0}}, {-0.0f, 0, 0}, {}, true},
  };
  struct Schedule {
    std::vector<std::int32_t> ends;
    bool on_the_long_frames_steps;  // frames ending where its sub-steps do
  };
  const Schedule schedules[] = {
      {{100}, true},
      {{16, 32, 48, 64, 80, 96, 100}, true},
      {{0, 32, 64, 100}, true},
      {{7, 40, 100}, false},
      {{1, 2, 3, 4, 5, 21, 100}, false},
  };
  const auto bits = [](const Vec3& v) {
    return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                                        std::bit_cast<std::uint32_t>(v[2])};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto def = make_def({.name = "mote", .one_shot = {c.elem}});
    std::optional<FxElem> first;
    std::optional<std::pair<std::size_t, std::size_t>> first_counts;  // effects left, traces made
    for (const Schedule& schedule : schedules) {
      SCOPED_TRACE(fmt::format("frames ending at {}", fmt::join(schedule.ends, ", ")));
      Rig rig{def};
      spawn(rig.system, def, {}, 0);
      FxElem& e = rig.effect().elements.at(0);
      e.origin = c.origin;
      e.velocity = c.velocity;
      // The same sub-steps taken one by one: up to each frame's end (or the death), at most 16 ms each.
      Vec3 origin = c.origin, velocity = c.velocity;
      const float g = 800.0f * at((*def->elems)[0].gravity, e.random[15]);
      const std::int32_t death = e.birth_msec + static_cast<std::int32_t>(e.life_msec);
      std::int32_t updated = e.birth_msec;
      for (const std::int32_t now : schedule.ends) {
        update(rig.system, now, rig.world);
        for (const std::int32_t target = std::min(now, death); updated < target;) {
          const std::int32_t step = std::min(target - updated, 16);
          const float dt = static_cast<float>(step) * 0.001f;
          Vec3 p = origin + dt * (Vec3{} + velocity);
          p[2] -= 0.5f * g * dt * dt;
          velocity[2] -= g * dt;
          origin = p;
          updated += step;
        }
      }
      const FxElem* got = rig.system.effects.empty() ? nullptr : &rig.effect().elements.at(0);
      if (got && c.plain) {
        EXPECT_EQ(bits(got->origin), bits(origin));
        EXPECT_EQ(bits(got->velocity), bits(velocity));
      }
      if (!schedule.on_the_long_frames_steps) continue;
      const std::pair counts{rig.system.effects.size(), rig.world.traces};
      if (!first_counts) first_counts = counts;
      EXPECT_EQ(counts, *first_counts);
      if (!got) continue;
      if (!first) {
        first = *got;
        continue;
      }
      EXPECT_EQ(bits(got->origin), bits(first->origin));
      EXPECT_EQ(bits(got->velocity), bits(first->velocity));
      EXPECT_EQ(got->updated_msec, first->updated_msec);
      EXPECT_EQ(got->at_rest, first->at_rest);
    }
  }
}

// Elements that touch nothing outside themselves move side by side, the others one by one; a colliding
// element in a world with nothing to hit takes the same sub-steps the one-by-one way. Each kind of curve
// (world, local, both, two keys or more, none) over births that leave batches part full, frames of every
// length and a catch-up of longer sub-steps must leave the same bits either way.
TEST(AdvanceEffect, ElementsMovedSideBySideEndAsTheOneByOneStepLeavesThem) {
  const auto keys = [](std::size_t count, bool world, bool local) {
    std::vector<z::VelSample> list(count);
    for (std::size_t k = 0; k < count; ++k) {
      const float t = static_cast<float>(k);
      const z::Range<z::Vec3f> v{{0.1f - 0.07f * t, 0.03f * t, 0.2f - 0.11f * t}, {0.05f, -0.2f + 0.1f * t, 0.3f}};
      if (world) list[k].world.velocity = v;
      if (local) list[k].local.velocity = {{v.base[2], v.base[0], v.base[1]}, v.amplitude};
    }
    return list;
  };
  struct Case {
    const char* name;
    std::uint32_t flags;  // the velocity curve's, and the run mode of the elements' axes
    std::vector<z::VelSample> vel;
    z::Range<float> gravity;
  };
  const Case cases[] = {
      {"world curve of two keys", 0x2000000, keys(2, true, false), {}},
      {"world curve of five keys under gravity", 0x2000000, keys(5, true, false), {0.5f, 0.25f}},
      {"local curve of three keys in the effect's axes", 0x1000040, keys(3, false, true), {}},
      {"both curves of two keys", 0x3000040, keys(2, true, true), {1, 0}},
      {"both curves of four keys", 0x3000040, keys(4, true, true), {0, 0.1f}},
      {"gravity alone", 0, {}, {1, -0.5f}},
  };
  // Every axis turned off every world axis, so that each of a local velocity's terms counts.
  const FxPlacement turned{{10, -20, 300},
                           {Vec3{2 / 3.0f, 2 / 3.0f, 1 / 3.0f}, Vec3{-2 / 3.0f, 1 / 3.0f, 2 / 3.0f},
                            Vec3{1 / 3.0f, -2 / 3.0f, 2 / 3.0f}}};
  const std::int32_t frames[] = {7, 16, 33, 100, 5000, 1, 250};
  const auto bits = [](const Vec3& v) {
    return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                                        std::bit_cast<std::uint32_t>(v[2])};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Spawns every 3 ms, some born within a frame, lives of 300 to 6300 ms: batches of every fill, elements
    // dying within a frame and one first moved long after its birth.
    const auto def_of = [&](std::uint32_t collides) {
      return make_def({.name = "spray",
                       .looping_life = 400,
                       .looping = {{.flags = c.flags | collides,
                                    .spawn = {3, 90},
                                    .delay = {0, 40},
                                    .life = {300, 6000},
                                    .gravity = c.gravity,
                                    .vel = c.vel}}});
    };
    const auto free = def_of(0), colliding = def_of(0x100);
    Rig side_by_side{free}, one_by_one{colliding};
    one_by_one.world.floor_z.reset();
    spawn(side_by_side.system, free, turned, 0);
    spawn(one_by_one.system, colliding, turned, 0);
    std::int32_t now = 0;
    for (const std::int32_t frame : frames) {
      now += frame;
      SCOPED_TRACE(now);
      update(side_by_side.system, now, side_by_side.world);
      update(one_by_one.system, now, one_by_one.world);
      ASSERT_EQ(side_by_side.system.effects.size(), one_by_one.system.effects.size());
      if (side_by_side.system.effects.empty()) break;
      const ElemList& a = side_by_side.effect().elements;
      const ElemList& b = one_by_one.effect().elements;
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits(a[i].origin), bits(b[i].origin));
        EXPECT_EQ(bits(a[i].velocity), bits(b[i].velocity));
        EXPECT_EQ(a[i].updated_msec, b[i].updated_msec);
        EXPECT_EQ(a[i].started, b[i].started);
      }
    }
    EXPECT_EQ(side_by_side.world.traces, 0u);
    EXPECT_GT(one_by_one.world.traces, 0u);
  }
}

// Elements moved side by side end, and start their death effects, in element order among those of the same
// effect that move one by one: those of another definition, and those of the same one that stay where they
// are (here at rest, as only a collision would leave them).
TEST(AdvanceEffect, DeathEffectsComeInElementOrderWhereverTheElementsMoved) {
  const auto pop = make_def({.name = "pop", .one_shot = {{.life = {kLong, 0}}}});
  const auto fizz = make_def({.name = "fizz", .one_shot = {{.life = {kLong, 0}}}});
  std::vector<z::VelSample> drift(2);
  for (z::VelSample& k : drift) k.world.velocity = {{0.1f, 0, 0.2f}, {0, 0, 0}};
  const auto def = make_def(
      {.name = "mixed",
       .looping_life = 200,
       .looping = {{.flags = 0x2000000, .spawn = {5, kForever}, .life = {40, 60},
                    .effects = {{std::nullopt, "pop", std::nullopt}}, .vel = drift},
                   {.flags = 0x100, .spawn = {7, kForever}, .life = {30, 80},
                    .effects = {{std::nullopt, "fizz", std::nullopt}}}}});
  Rig rig{pop, fizz, def};
  rig.world.floor_z.reset();
  spawn(rig.system, def, {}, 0);
  FxEffect& effect = rig.effect();
  using Death = std::pair<const FxEffectDef*, Vec3>;
  std::size_t deaths = 0;
  for (std::int32_t now = 16; now <= 400; now += 16) {
    std::vector<bool> was_dead;
    for (std::size_t i = 0; i < effect.elements.size(); ++i) {
      FxElem& e = effect.elements[i];
      if (e.def_index == 0 && e.serial % 3 == 0) e.at_rest = 1;
      was_dead.push_back(e.dead != 0);
    }
    std::vector<FxSpawnRequest> requests;
    advance_effect(rig.system, effect, now, rig.world, requests);
    std::vector<Death> expected, got;
    for (std::size_t i = 0; i < effect.elements.size(); ++i) {
      const FxElem& e = effect.elements[i];
      if (e.dead && !(i < was_dead.size() && was_dead[i])) {
        expected.emplace_back(e.def_index == 0 ? pop.get() : fizz.get(), e.origin);
      }
    }
    for (const FxSpawnRequest& r : requests) got.emplace_back(r.def.get(), r.placement.origin);
    EXPECT_EQ(got, expected) << "at " << now;
    deaths += got.size();
  }
  EXPECT_GT(deaths, 40u);
}

// Found by fuzzing: a map's rain whose element life a damaged zone made about twenty days, stepped 524 s at
// a time, froze its update for 50 s; the elements of an endless emitter outlive the catch-up, and each
// moved in 16 ms sub-steps all the way from its birth. An element moves at most 64 sub-steps an update, longer
// ones over a long frame, and still falls as the short ones have it.
TEST(AdvanceEffect, AnElementBornLongAgoCatchesUpInBoundedSubSteps) {
  constexpr std::int32_t kAge = 524'288;
  const auto rain = make_def(
      {.name = "rain",
       .looping_life = kForever,
       .looping = {{.flags = 0x100, .spawn = {20, kForever}, .life = {600, 1'744'830'464}, .gravity = {1, 0}}}});
  Rig rig{rain};
  rig.world.floor_z.reset();
  spawn(rig.system, rain, {{0, 0, 1000}}, 0);
  update(rig.system, kAge, rig.world);
  const ElemList& drops = rig.effect().elements;
  ASSERT_EQ(drops.size(), kMaxLiveElements);
  EXPECT_LE(rig.world.traces, kMaxLiveElements * 64);
  const FxElem& first = drops.at(0);
  EXPECT_EQ(first.updated_msec, kAge);
  const float t = static_cast<float>(kAge - first.birth_msec) * 0.001f;
  EXPECT_NEAR(first.origin[2], 1000 - 400 * t * t, 1e-4f * 400 * t * t);
  EXPECT_NEAR(first.velocity[2], -800 * t, 1e-4f * 800 * t);
}

// One colliding element at rest on the floor, with the given velocity, under a scripted hit at once.
TEST(AdvanceEffect, AnElementThatHitsAtOnceRestsWhenSlowAndBouncesOffWhenFast) {
  struct Case {
    Vec3 velocity, normal;
    bool rests;
    Vec3 after;
  };
  const Case cases[] = {
      {{0, 0, -2}, {0, 0, 1}, true, {0, 0, -2}},
      // Four units a second, halved: two up.
      {{0, 0, -4}, {0, 0, 1}, false, {0, 0, 2}},
      // A wall never holds it, however slow.
      {{-1, 0, 0}, {1, 0, 0}, false, {0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after[2]);
    const auto def = make_def({.name = "pebble",
                               .one_shot = {{.flags = 0x100, .life = {kLong, 0}, .reflection = {0.5f, 0}}}});
    Rig rig{def};
    spawn(rig.system, def, {}, 0);
    rig.effect().elements[0].velocity = c.velocity;
    rig.world.scripted.push_back({true, 0, c.normal});
    update(rig.system, 16, rig.world);
    const FxElem& e = rig.effect().elements.at(0);
    EXPECT_EQ(e.at_rest, c.rests ? 1 : 0);
    expect_near(e.velocity, c.after);
    EXPECT_EQ(rig.system.collision_count, 1u);
    // A resting element never moves again.
    const std::size_t traces = rig.world.traces;
    update(rig.system, 48, rig.world);
    EXPECT_EQ(rig.world.traces == traces, c.rests);
  }
}

TEST(AdvanceEffect, AnElementThatDiesOnImpactStartsItsImpactEffectAndNoDeathEffect) {
  const auto impact = make_def({.name = "spark", .one_shot = {{.life = {kLong, 0}}}});
  const auto death = make_def({.name = "fizzle", .one_shot = {{.life = {kLong, 0}}}});
  const auto def = make_def({.name = "bolt",
                             .one_shot = {{.flags = 0x300, .life = {100, 0},
                                           .effects = {{"spark", "fizzle", std::nullopt}}}}});
  Rig rig{impact, death, def};
  rig.world.floor_z.reset();
  rig.world.boxes.push_back({{10, -8, -8}, {20, 8, 8}});
  spawn(rig.system, def, {}, 0);
  rig.effect().elements[0].velocity = {1000, 0, 0};
  update(rig.system, 16, rig.world);
  update(rig.system, 200, rig.world);
  EXPECT_EQ(rig.system.collision_count, 1u);
  EXPECT_EQ(rig.effect_of(def), nullptr);
  EXPECT_EQ(rig.effect_of(death), nullptr);
  const FxEffect* spark = rig.effect_of(impact);
  ASSERT_NE(spark, nullptr);
  expect_near(spark->placement.origin, {10, 0, 0});
  expect_near(spark->placement.axes[0], {-1, 0, 0});
  EXPECT_EQ(spark->elements.at(0).birth_msec, 10);  // 10 of the 16 units, at 10 ms
}

TEST(AdvanceEffect, AMissingImpactEffectIsWarnedOncePerName) {
  const auto def = make_def({.name = "bolt", .one_shot = {{.flags = 0x300, .spawn = {3, 0}, .life = {kLong, 0},
                                                           .effects = {{"lost", std::nullopt, std::nullopt}}}}});
  Rig rig{def};
  spawn(rig.system, def, {{0, 0, 1}}, 0);
  for (FxElem& e : rig.effect().elements) e.velocity = {0, 0, -1000};
  const auto events = logging::capture_events([&] { update(rig.system, 16, rig.world); });
  ASSERT_EQ(events.size(), 2u);  // the first and second of three
  EXPECT_EQ(events[0].message, "impact effect is not in the library");
  EXPECT_EQ(events[0].field("effect"), "lost");
  EXPECT_EQ(events[1].field("seen"), "2");
  EXPECT_EQ(rig.system.collision_count, 3u);
}

TEST(AdvanceEffect, EffectsAreEmittedAtTheirSpacingAndTheRemainderCarries) {
  const auto puff = make_def({.name = "puff", .one_shot = {{.life = {kLong, 0}}}});
  const auto def = make_def({.name = "rocket", .one_shot = {{.life = {kLong, 0},
                                                             .effects = {{std::nullopt, std::nullopt, "puff"}},
                                                             .emit_dist = {50, 0}}}});
  Rig rig{puff, def};
  spawn(rig.system, def, {}, 0);
  rig.effect().elements[0].velocity = {7500, 0, 0};  // 120 units in one 16 ms sub-step
  update(rig.system, 16, rig.world);
  EXPECT_FLOAT_EQ(rig.effect().elements[0].emit_carry, 20);
  expect_near(rig.effect().elements[0].origin, {120, 0, 0});
  ASSERT_EQ(rig.system.effects.size(), 3u);
  struct Emitted {
    float x;
    std::int32_t birth;
  };
  const Emitted emitted[] = {{50, 6}, {100, 13}};
  for (std::size_t i = 0; i < 2; ++i) {
    const FxEffect& e = rig.system.effects[i + 1];
    EXPECT_EQ(e.def, puff);
    expect_near(e.placement.origin, {emitted[i].x, 0, 0});
    EXPECT_EQ(e.placement.axes, (Axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}));
    EXPECT_EQ(e.elements.at(0).birth_msec, emitted[i].birth);
  }
  // The next sub-step goes on from the carry: 30 units to the next puff.
  rig.effect().elements[0].velocity = {1875, 0, 0};  // 30 units
  update(rig.system, 32, rig.world);
  ASSERT_EQ(rig.system.effects.size(), 4u);
  expect_near(rig.system.effects[3].placement.origin, {150, 0, 0});
}

// A damaged definition whose 2,048 elements emit an effect every 0.01 units while they fall fast asked, in
// one 100 ms frame, for 14.7 million effects (1.4 GB, 14 s) of which the pool can take 1,023 (seen beside a
// fuzzing finding: each sub-step may emit up to a pool's worth). The update's list stops at what the pool holds; here 1,024 elements leave room for the 1,023 puffs'
// own, and the one request past the pool is refused.
TEST(AdvanceEffect, AFrameAsksForNoMoreEffectsThanThePoolHolds) {
  const auto puff = make_def({.name = "puff", .one_shot = {{.life = {kLong, 0}}}});
  const auto storm = make_def({.name = "storm",
                               .one_shot = {{.spawn = {1024, 0}, .life = {kLong, 0}, .gravity = {1000, 0},
                                             .effects = {{std::nullopt, std::nullopt, "puff"}},
                                             .emit_dist = {0.01f, 0}}}});
  Rig rig{puff, storm};
  spawn(rig.system, storm, {}, 0);
  update(rig.system, 100, rig.world);
  EXPECT_EQ(rig.system.effects.size(), kMaxEffects);
  EXPECT_LE(rig.system.scratch.requests.capacity(), kMaxEffects);
  EXPECT_LE(rig.system.scratch.next_requests.capacity(), kMaxEffects);
  EXPECT_EQ(rig.system.dropped, 1u);
}

TEST(AdvanceEffect, ASpacingOfZeroOrLessEmitsNothing) {
  const auto puff = make_def({.name = "puff", .one_shot = {{.life = {kLong, 0}}}});
  for (const float spacing : {0.0f, -5.0f, std::nanf("")}) {
    SCOPED_TRACE(spacing);
    const auto def = make_def({.name = "rocket", .one_shot = {{.life = {kLong, 0},
                                                               .effects = {{std::nullopt, std::nullopt, "puff"}},
                                                               .emit_dist = {spacing, 0}}}});
    Rig rig{puff, def};
    spawn(rig.system, def, {}, 0);
    rig.effect().elements[0].velocity = {7500, 0, 0};
    update(rig.system, 16, rig.world);
    EXPECT_EQ(rig.system.effects.size(), 1u);
    expect_near(rig.effect().elements[0].origin, {120, 0, 0});
  }
}

TEST(AdvanceEffect, APhysicsModelRestsWhenItsBodySleepsAndReportsImpactsOnlyWithAPrefix) {
  for (const bool prefixed : {true, false}) {
    SCOPED_TRACE(prefixed);
    auto preset = std::make_shared<z::PhysPreset>();
    preset->mass = 10;
    preset->friction = 0.5f;
    if (prefixed) preset->snd_alias_prefix = std::make_shared<const std::string>("wood");
    auto model = std::make_shared<z::XModel>();
    model->mins = {-8, -8, 0};
    model->maxs = {8, 8, 16};
    model->phys_preset = preset;
    const auto def = make_def({.name = "crate", .one_shot = {{.type = testing::kModel, .flags = 0x08000000,
                                                              .life = {kLong, 0}, .models = {model}}}});
    Rig rig{def};
    spawn(rig.system, def, {{0, 0, 40}}, 0);
    std::size_t impacts = 0;
    std::int32_t now = 0;
    while (now < 5000 && !(rig.effect().elements.at(0).at_rest)) {
      update(rig.system, now += 50, rig.world);
      impacts += rig.system.pending_impacts.size();
      rig.system.pending_impacts.clear();
    }
    const FxElem& e = rig.effect().elements.at(0);
    ASSERT_TRUE(e.body.has_value());
    EXPECT_TRUE(e.body->asleep);
    EXPECT_EQ(e.at_rest, 1);
    EXPECT_NEAR(e.origin[2], 0, 0.5f);
    EXPECT_EQ(impacts > 0, prefixed);
    const Vec3 rested = e.origin;
    update(rig.system, now + 500, rig.world);
    EXPECT_EQ(rig.effect().elements.at(0).origin, rested);
  }
}

TEST(AdvanceEffect, AModelWithoutAPresetIsDroppedWithAWarning) {
  auto model = std::make_shared<z::XModel>();
  const auto def = make_def({.name = "crate", .one_shot = {{.type = testing::kModel, .flags = 0x08000000,
                                                            .life = {kLong, 0}, .models = {model, nullptr}}}});
  Rig rig{def};
  spawn(rig.system, def, {}, 0);
  const auto events = logging::capture_events([&] { update(rig.system, 16, rig.world); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "model element dropped: its model has no PhysPreset");
  EXPECT_EQ(events[0].field("seen"), "1");
  EXPECT_TRUE(rig.system.effects.empty());
}

TEST(AdvanceEffect, ADeathEffectStartsWhereAndWhenTheElementEnds) {
  const auto death = make_def({.name = "pop", .one_shot = {{.life = {kLong, 0}}}});
  const auto def = make_def({.name = "bubble", .one_shot = {{.life = {40, 0}, .effects = {{std::nullopt, "pop", std::nullopt}}}}});
  Rig rig{death, def};
  spawn(rig.system, def, {{1, 2, 3}}, 0);
  update(rig.system, 100, rig.world);
  const FxEffect* pop = rig.effect_of(death);
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->placement.origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(pop->elements.at(0).birth_msec, 40);
  EXPECT_EQ(rig.effect_of(def), nullptr);
}

TEST(AdvanceEffect, StoppingAnEndlessEffectEndsItsSpawnsNowAndItGoesAfterItsLastElement) {
  const auto def = make_def({.name = "steam", .looping = {{.spawn = {10, kForever}, .life = {50, 0}}}});
  Rig rig{def};
  const Handle h = spawn_forever(rig.system, def, {});
  update(rig.system, 100, rig.world);
  stop(rig.system, h);
  update(rig.system, 140, rig.world);
  ASSERT_TRUE(find_slot(rig.system, h));
  for (const FxElem& e : rig.effect().elements) EXPECT_LE(e.birth_msec, 100);
  update(rig.system, 149, rig.world);
  EXPECT_TRUE(find_slot(rig.system, h));  // the one born at 100 lives to 150
  update(rig.system, 150, rig.world);
  EXPECT_FALSE(find_slot(rig.system, h));
}

TEST(LerpAxes, BlendsAreNormalisedAndABlendWithoutDirectionKeepsTheFirst) {
  const Axes a{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  const Axes b{Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}};
  const Axes half = lerp_axes(a, b, 0.5f);
  const float r = std::sqrt(0.5f);
  expect_near(half[0], {r, r, 0});
  EXPECT_EQ(half[1], a[1]);
  EXPECT_EQ(half[2], a[2]);
}

}  // namespace
}  // namespace fx
