// The effect pool: handles and serials, the pool limit, determinism, spawn chains within one update,
// restart and stop, the removal of finished effects and dead elements with trail anchors, the library.
#include "fx/system.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "fx/draw.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"
#include "logging/capture.h"
#include "testkit/counted_new.h"

namespace fx {
namespace {

using testing::EffectSpec;
using testing::ElemSpec;
using testing::FakeWorld;
using testing::make_def;
using testing::make_library;

const ElemSpec kLongSprite{.life = {100000, 0}};

FxSystem system_of(std::shared_ptr<const FxLibrary> library = make_library({})) {
  return new_system(std::move(library), testing::simple_step);
}

void no_step(FxSystem&, FxEffect&, std::int32_t, FxWorld&, std::vector<FxSpawnRequest>&) {}

TEST(FxSystem, HandlesAndSerialsShareOneCounterAndNeverRepeat) {
  FxSystem system = system_of();
  FakeWorld world;
  const auto def = make_def({.name = "a", .one_shot = {{.life = {10, 0}}}});
  const Handle first = spawn(system, def, {}, 0);
  EXPECT_EQ(first, 1u);
  ASSERT_EQ(system.effects[0].elements.size(), 1u);
  EXPECT_EQ(system.effects[0].elements[0].serial, 2u);

  std::set<std::uint64_t> seen{1, 2};
  for (std::int32_t now = 0; now < 200; now += 20) {
    update(system, now, world);  // the earlier effects end and are removed
    const Handle h = spawn_now(system, def, {});
    EXPECT_TRUE(seen.insert(h).second) << h;
    for (const FxEffect& e : system.effects) {
      for (const FxElem& elem : e.elements) seen.insert(elem.serial);
    }
  }
  EXPECT_FALSE(find_slot(system, first));
  EXPECT_FALSE(find_slot(system, 0));
}

TEST(FxSystem, TheFullPoolRefusesWithHandleZeroAndOneWarning) {
  FxSystem system = system_of();
  const auto def = make_def({.name = "a", .looping_life = 1000});
  for (std::size_t i = 0; i < kMaxEffects; ++i) ASSERT_NE(spawn(system, def, {}, 0), 0u);
  Handle refused = 1;
  const auto events = logging::capture_events([&] { refused = spawn(system, def, {}, 0); });
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(system.dropped, 1u);
  EXPECT_EQ(system.effects.size(), kMaxEffects);
  EXPECT_EQ(system.effects_created, kMaxEffects);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "fx");
  EXPECT_EQ(events[0].message, "effect dropped: the effect pool is full");
  EXPECT_EQ(events[0].field("live"), "1024");
  EXPECT_FALSE(find_slot(system, refused));
}

TEST(FxSystem, TheSeededGeneratorGivesTheSameElementsEveryRun) {
  FxSystem probe = system_of();
  // The generator's first draw from its seed, the same on every build: 9899384 / 2^24.
  EXPECT_EQ(random_float(probe), 9899384.0f / 16777216.0f);

  const auto def = make_def({.name = "burst",
                             .one_shot = {{.spawn = {2, 3},
                                           .delay = {0, 40},
                                           .life = {100, 900},
                                           .origin = {{{0, 10}, {0, 10}, {0, 10}}},
                                           .offset_radius = {5, 0}}}});
  FxSystem a = system_of(), b = system_of();
  FakeWorld world;
  for (FxSystem* s : {&a, &b}) {
    spawn(*s, def, {{1, 2, 3}}, 0);
    spawn(*s, def, placement_from_dir({0, 0, 0}, {1, 1, 0}), 5);
    update(*s, 16, world);
  }
  ASSERT_EQ(a.effects.size(), b.effects.size());
  for (std::size_t i = 0; i < a.effects.size(); ++i) {
    ASSERT_EQ(a.effects[i].elements.size(), b.effects[i].elements.size());
    for (std::size_t j = 0; j < a.effects[i].elements.size(); ++j) {
      const FxElem &x = a.effects[i].elements[j], &y = b.effects[i].elements[j];
      EXPECT_EQ(x.random, y.random);
      EXPECT_EQ(x.origin, y.origin);
      EXPECT_EQ(x.birth_msec, y.birth_msec);
      EXPECT_EQ(x.life_msec, y.life_msec);
    }
  }
  EXPECT_EQ(a.rng, b.rng);
}

// A runner that starts its own effect again: each update's spawn passes make one generation each.
TEST(FxSystem, SpawnChainsStopAfterFourPassesInOneUpdate) {
  const auto chain = make_def({.name = "chain", .one_shot = {{.type = testing::kRunner, .visuals = {"Chain"}}}});
  FxSystem system = system_of(make_library({chain}));
  FakeWorld world;
  spawn(system, chain, {}, 0);
  update(system, 0, world);
  // The first effect's runner and those of the four effects the passes made have all been used; what the
  // fourth pass's effect asked for was dropped, so nothing is left.
  EXPECT_EQ(system.effects_created, 5u);
  EXPECT_TRUE(system.effects.empty());
  EXPECT_EQ(system.dropped, 0u);
}

TEST(FxSystem, AnEffectMadeInAnUpdateIsAdvancedInItAndLiveAfter) {
  const auto child = make_def({.name = "child", .one_shot = {kLongSprite}});
  const auto parent = make_def({.name = "Parent", .one_shot = {{.type = testing::kRunner, .visuals = {"child"}}}});
  FxSystem system = system_of(make_library({child, parent}));
  FakeWorld world;
  spawn(system, parent, {{5, 0, 0}}, 0);
  update(system, 10, world);
  ASSERT_EQ(system.effects.size(), 1u);  // the parent's runner is spent and the parent gone
  const FxEffect& made = system.effects[0];
  EXPECT_EQ(made.def, child);
  EXPECT_EQ(*made.name, "parent");  // a chain carries the name of its first effect
  ASSERT_EQ(made.elements.size(), 1u);
  EXPECT_EQ(made.elements[0].started, 1);
  EXPECT_EQ(made.placement.origin, (Vec3{5, 0, 0}));
  EXPECT_TRUE(find_slot(system, made.handle));
  EXPECT_EQ(system.live_elements, 1u);
}

TEST(FxSystem, RestartKeepsForeverAndMovesTheEffectToTheEnd) {
  const auto looping = make_def({.name = "loop", .looping_life = 500, .looping = {{.spawn = {100, 1}}}});
  FxSystem system = system_of();
  const Handle a = spawn_forever(system, looping, {});
  const Handle b = spawn_now(system, looping, {});
  const Handle c = spawn_now(system, looping, {});
  ASSERT_EQ(system.effects[0].loop_end_msec, kForever);
  EXPECT_TRUE(restart(system, a, 300));
  ASSERT_EQ(system.effects.size(), 3u);
  // The last effect took the restarted one's place.
  EXPECT_EQ(system.effects[0].handle, c);
  EXPECT_EQ(system.effects[1].handle, b);
  EXPECT_EQ(system.effects[2].handle, a);
  EXPECT_EQ(system.effects[2].loop_end_msec, kForever);
  EXPECT_EQ(system.effects[2].next_spawn_msec, (std::vector<std::int32_t>{300}));
  EXPECT_TRUE(restart(system, b, 300));
  EXPECT_EQ(system.effects.back().loop_end_msec, 800);
  EXPECT_FALSE(restart(system, 99, 0));
  EXPECT_FALSE(restart(system, 0, 0));
}

TEST(FxSystem, StopEndsLoopingAndTheEffectGoesWhenItsElementsDie) {
  const auto looping = make_def({.name = "loop", .looping = {{.spawn = {100, 1}, .life = {250, 0}}}});
  FxSystem system = system_of();
  FakeWorld world;
  const Handle h = spawn_forever(system, looping, {});
  update(system, 150, world);  // spawns at 0 and 100
  ASSERT_EQ(system.live_elements, 2u);
  stop(system, h);
  EXPECT_EQ(system.effects[0].loop_end_msec, 150);
  update(system, 300, world);  // no spawn at 200; the first element died at 250
  EXPECT_EQ(system.elements_spawned, 2u);
  EXPECT_TRUE(find_slot(system, h));
  update(system, 350, world);
  EXPECT_FALSE(find_slot(system, h));
  EXPECT_TRUE(system.effects.empty());
  stop(system, h);  // a handle no effect has: nothing happens
}

TEST(FxSystem, OnlyTheLastDeadTrailPointBeforeALiveOneStays) {
  const ElemSpec trail{.type = testing::kTrail, .visuals = {"ribbon"}, .trail = testing::TrailSpec{}};
  const auto def = make_def({.name = "t", .one_shot = {trail, trail, kLongSprite}});
  struct Point {
    std::uint64_t def_index;
    bool trail, dead;
  };
  struct Case {
    std::vector<Point> points;
    std::vector<std::uint64_t> kept;
    std::uint64_t live_trails, live_elements;
  };
  // Walked from the end: a dead point is kept only as the anchor of a later living point of its own trail.
  const Case cases[] = {
      {{{0, true, true}, {0, true, true}, {0, true, false}, {1, true, true}, {0, true, true}, {2, false, true},
        {1, true, false}, {0, true, true}},
       {1, 2, 3, 6},
       4,
       0},
      // The dead all at the front, as after most frames: the anchor stays there too.
      {{{0, true, true}, {2, false, true}, {0, true, true}, {2, false, false}, {0, true, false}}, {2, 3, 4}, 2, 1},
      {{{2, false, true}, {0, true, true}, {2, false, false}, {0, true, false}}, {1, 2, 3}, 2, 1},
      {{{2, false, true}, {2, false, true}, {0, true, false}}, {2}, 1, 0},
      // One trail's oldest points dead, as a trail effect's after most frames: the last stays as the anchor
      // of its trail's next living point, wherever that lies, and none stays when the trail has none.
      {{{0, true, true}, {0, true, true}, {0, true, true}, {0, true, false}, {0, true, false}}, {2, 3, 4}, 3, 0},
      {{{0, true, true}, {0, true, false}}, {0, 1}, 2, 0},
      {{{1, true, true}, {1, true, true}, {0, true, false}, {2, false, false}, {1, true, false}}, {1, 2, 3, 4}, 3, 1},
      {{{0, true, true}, {0, true, true}, {0, true, true}, {2, false, false}, {1, true, false}}, {3, 4}, 1, 1},
      {{{0, true, true}, {0, true, true}, {1, true, true}, {1, true, false}, {0, true, false}}, {1, 2, 3, 4}, 4, 0},
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    FxSystem system = new_system(make_library({}), no_step);
    FakeWorld world;
    spawn(system, def, {}, 0);
    FxEffect& effect = system.effects[0];
    effect.elements.clear();
    const std::vector<Point>& points = cases[c].points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      FxElem& e = effect.elements.emplace_back();
      e.serial = i;
      e.def_index = points[i].def_index;
      e.is_trail_segment = points[i].trail;
      e.dead = points[i].dead;
    }
    update(system, 1, world);
    ASSERT_EQ(system.effects.size(), 1u);
    std::vector<std::uint64_t> serials;
    for (const FxElem& e : system.effects[0].elements) serials.push_back(e.serial);
    EXPECT_EQ(serials, cases[c].kept);
    EXPECT_EQ(system.live_trails, cases[c].live_trails);
    EXPECT_EQ(system.live_elements, cases[c].live_elements);
  }
}

// The living close up on whichever side of the dead has fewer to move; whichever it is, they keep their
// order and their bodies. 'x' marks a dead element, 'b' a living one with a rigid body.
TEST(FxSystem, DeadElementsGoWhereverTheyLieAndTheLivingKeepTheirOrderAndBodies) {
  const auto def = make_def({.name = "s", .one_shot = {kLongSprite}});
  const std::string_view cases[] = {
      "xx.b..",    // the oldest dead: the front
      ".b..xx",    // the newest dead: the back
      "b..xx..b",  // a run in the middle, nearer neither end
      "b.xx....b", // nearer the front
      "b....xx.b", // nearer the back
      "x.b.x.x.bx",
      "......",
  };
  for (const std::string_view pattern : cases) {
    SCOPED_TRACE(pattern);
    FxSystem system = new_system(make_library({}), no_step);
    FakeWorld world;
    spawn(system, def, {}, 0);
    FxEffect& effect = system.effects[0];
    effect.elements.clear();
    std::vector<std::uint64_t> living, bodied;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      FxElem& e = effect.elements.emplace_back();
      e.serial = i;
      e.dead = pattern[i] == 'x';
      if (pattern[i] == 'b') {
        e.body = RigidBody{};
        bodied.push_back(i);
      }
      if (!e.dead) living.push_back(i);
    }
    update(system, 1, world);
    ASSERT_EQ(system.effects.size(), 1u);
    std::vector<std::uint64_t> serials, with_body;
    for (const FxElem& e : system.effects[0].elements) {
      serials.push_back(e.serial);
      if (e.body) with_body.push_back(e.serial);
    }
    EXPECT_EQ(serials, living);
    EXPECT_EQ(with_body, bodied);
    EXPECT_EQ(system.live_elements, living.size());
  }
}

// The list drops its oldest by moving its start and closes the room up later: whatever the mix of
// removals at the front, cuts at the back and new elements, it reads as the plain list of what is left.
TEST(ElemList, RemovalsAtEitherEndKeepTheListAsAPlainOneWouldBe) {
  struct Op {
    enum { Push, DropFront, Truncate } kind;
    std::size_t count;
  };
  const std::vector<std::vector<Op>> cases = {
      {{Op::Push, 6}, {Op::DropFront, 1}, {Op::DropFront, 1}, {Op::Push, 2}, {Op::DropFront, 3}},
      {{Op::Push, 8}, {Op::DropFront, 5}, {Op::Truncate, 2}, {Op::Push, 3}, {Op::DropFront, 1}},
      {{Op::Push, 4}, {Op::DropFront, 4}, {Op::Push, 3}, {Op::DropFront, 2}, {Op::Truncate, 0}, {Op::Push, 1}},
      {{Op::Push, 64}, {Op::DropFront, 31}, {Op::DropFront, 1}, {Op::DropFront, 1}, {Op::Truncate, 20}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    ElemList list;
    std::vector<std::uint64_t> model;
    std::uint64_t serial = 0;
    for (const Op& op : cases[c]) {
      switch (op.kind) {
        case Op::Push:
          for (std::size_t i = 0; i < op.count; ++i) {
            FxElem e;
            e.serial = ++serial;
            list.push_back(std::move(e));
            model.push_back(serial);
          }
          break;
        case Op::DropFront:
          list.drop_front(op.count);
          model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(op.count));
          break;
        case Op::Truncate:
          list.truncate(op.count);
          model.resize(op.count);
          break;
      }
      ASSERT_EQ(list.size(), model.size());
      std::vector<std::uint64_t> forward, backward;
      for (const FxElem& e : list) forward.push_back(e.serial);
      for (auto it = list.rbegin(); it != list.rend(); ++it) backward.insert(backward.begin(), it->serial);
      EXPECT_EQ(forward, model);
      EXPECT_EQ(backward, model);
      for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(list[i].serial, model[i]);
      if (!model.empty()) {
        EXPECT_EQ(list.front().serial, model.front());
        EXPECT_EQ(list.back().serial, model.back());
      }
    }
  }
}

// A list that keeps a steady count keeps its storage, however its removals and additions fall: once full
// it closes up over the room its removed elements left instead of growing, and still reads in order.
TEST(ElemList, ASteadyCountNeverGrowsTheStorageItHas) {
  ElemList list;
  std::vector<std::uint64_t> model;
  std::uint64_t serial = 0;
  const auto push = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      FxElem e;
      e.serial = ++serial;
      list.push_back(std::move(e));
      model.push_back(serial);
    }
  };
  const auto drop = [&](std::size_t count) {
    list.drop_front(count);
    model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
  };
  // Storage for 128, 64 of them in use.
  push(128);
  drop(64);
  const std::size_t before = testkit::allocation_count();
  for (std::size_t step = 0; step < 1000; ++step) {
    const std::size_t k = 1 + (step * 5) % 8;
    push(k);
    drop(k);
  }
  EXPECT_EQ(testkit::allocation_count(), before);
  ASSERT_EQ(list.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i].serial, model[i]);
  // An element of the list pushed again just as the full storage closes up is taken before it moves.
  ElemList full;
  for (std::uint64_t i = 1; i <= 8; ++i) {
    FxElem e;
    e.serial = i;
    full.push_back(std::move(e));
  }
  full.drop_front(2);
  full.push_back(full.front());
  std::vector<std::uint64_t> serials;
  for (const FxElem& e : full) serials.push_back(e.serial);
  EXPECT_EQ(serials, (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8, 3}));
}

TEST(FxSystem, AnEmptyUpdateLeavesEverythingAtZero) {
  FxSystem system = system_of();
  FakeWorld world;
  update(system, 1000, world);
  EXPECT_EQ(system.live_elements, 0u);
  EXPECT_EQ(system.live_trails, 0u);
  EXPECT_EQ(system.live_handles.size(), 0u);
  EXPECT_EQ(system.now_msec, 1000);
  // A definition without elements makes an effect that the next update removes.
  const Handle h = spawn_now(system, make_def({.name = "empty"}), {});
  EXPECT_TRUE(find_slot(system, h));
  update(system, 1001, world);
  EXPECT_FALSE(find_slot(system, h));
}

// A frame of a full pool whose elements live on, and steps of a body in contact, allocate nothing once
// their working lists have grown.
TEST(FxSystem, SteadyFramesAllocateNothing) {
  const auto def = make_def({.name = "steady", .one_shot = {{.spawn = {2, 0}, .life = {1000000, 0}}}});
  FxSystem system = system_of(make_library({def}));
  FakeWorld world;
  for (std::size_t i = 0; i < kMaxEffects; ++i) spawn(system, def, {}, 0);
  update(system, 16, world);
  ASSERT_EQ(system.live_elements, 2 * kMaxEffects);
  const std::size_t before = testkit::allocation_count();
  for (std::int32_t now = 32; now < 320; now += 16) update(system, now, world);
  EXPECT_EQ(testkit::allocation_count(), before);
  EXPECT_EQ(system.live_handles.size(), kMaxEffects);

  RigidBody body = body_from_frame({}, hull_from_bounds({-8, -8, -8}, {8, 8, 8}, nullptr), {0, 0, 8.05f}, kWorldAxes, {});
  auto trace = world.body_trace();
  step_body(body, 1.0f / 60, trace);
  const std::size_t settled = testkit::allocation_count();
  for (int i = 0; i < 20; ++i) step_body(body, 1.0f / 60, trace);
  EXPECT_EQ(testkit::allocation_count(), settled);
  EXPECT_FALSE(body.contacts.empty());
}

// With the real emission step: emitters spawning, elements bouncing on the floor, a moving trail and the
// draw lists, a warm frame allocates nothing.
TEST(FxSystem, WarmFramesOfMotionTrailsAndDrawsAllocateNothing) {
  assets::zone::VelSample up;
  up.world.velocity = {{-0.1f, -0.1f, 0.05f}, {0.2f, 0.2f, 0.05f}};
  const auto spray = make_def({.name = "spray",
                               .looping = {{.flags = 0x2000100, .spawn = {16, kForever}, .life = {480, 0},
                                            .gravity = {1, 0}, .visuals = {"spark"}, .vel = {up, up},
                                            .reflection = {0.5f, 0}}}});
  const auto streak = make_def({.name = "streak",
                                .one_shot = {{.type = testing::kTrail, .life = {400, 0}, .visuals = {"smoke"},
                                              .trail = testing::TrailSpec{.split_dist = 10}}}});
  FxSystem system = new_system(make_library({spray, streak}));
  FakeWorld world;
  for (int i = 0; i < 8; ++i) spawn_forever(system, spray, {{static_cast<float>(30 * i), 0, 20}});
  const Handle trail = spawn_now(system, streak, {});
  FxDrawLists lists;
  FxCamera camera;
  camera.kind = CameraKind::Position;
  camera.position = {-100, 0, 10};
  std::size_t before = 0;
  for (std::int32_t now = 16; now <= 4000; now += 16) {
    if (now == 2000) before = testkit::allocation_count();
    move_to(system, trail, {{static_cast<float>(now), 0, 10}});
    update(system, now, world);
    lists.clear();
    build_draws(system, camera, lists, nullptr, nullptr);
  }
  EXPECT_EQ(testkit::allocation_count(), before);
  EXPECT_GT(system.collision_count, 0u);
  EXPECT_FALSE(lists.sprites.empty());
  EXPECT_EQ(lists.trails.size(), 1u);
}

TEST(FxLibrary, NamesFoldAsciiCaseAndLaterDefinitionsReplace) {
  const auto first = make_def({.name = "Impacts/Dirt"});
  const auto second = make_def({.name = "IMPACTS/dirt"});
  const auto nameless = make_def({});
  const auto library = make_library({first, second, nameless, make_def({.name = "\xC9T\xC9"})});
  EXPECT_EQ(library->entries.size(), 2u);
  struct Case {
    std::string_view asked;
    EffectDefRef found;
  };
  const Case cases[] = {
      {"impacts/dirt", second}, {"IMPACTS/DIRT", second}, {",impacts/dirt", second}, {",,,Impacts/dirt", second},
      {"impacts/mud", nullptr}, {"", nullptr},            {"\xC9t\xC9", library->entries.at("\xC9t\xC9")},
      {"\xE9t\xE9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(find_def(*library, c.asked), c.found);
  }
  std::vector<std::string> walked;
  library_iter(*library, [&](std::string_view name, const EffectDefRef&) { walked.emplace_back(name); });
  std::vector<std::string> again;
  library_iter(*make_library({first, second, nameless, make_def({.name = "\xC9T\xC9"})}),
               [&](std::string_view name, const EffectDefRef&) { again.emplace_back(name); });
  EXPECT_EQ(walked, again);
}

}  // namespace
}  // namespace fx
