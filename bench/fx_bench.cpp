// The effect pool's frame: fx::update over a full pool (1,024 effects holding 2,048 living elements) with
// the tests' stand-in emission step, beside a plain pool doing the same work the obvious way (a vector of
// structs, swap-remove, a std::unordered_set of handles rebuilt each frame). Compare items per second
// (effects updated) within the pair; `allocs_per_frame` says what a steady frame allocates.
//
// Rigid bodies: 100 boxes dropped apart onto a floor and stepped at 1/60 s for two seconds (falling,
// landing, settling, asleep), ours with point traces through the box room's brushes, Bullet's
// btDiscreteDynamicsWorld on a static box, its bodies falling asleep on our terms; items are body-steps.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "fx/body.h"
#include "fx/system.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"
#include "sim/cm/trace.h"
#include "testkit/bullet_bodies.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"

namespace {

constexpr int kFrameMsec = 16;

void BM_FxUpdate(benchmark::State& state) {
  const auto def = fx::testing::make_def({.name = "bench", .one_shot = {{.spawn = {2, 0}, .life = {1000000000, 0}}}});
  fx::FxSystem system = fx::new_system(fx::testing::make_library({def}), fx::testing::simple_step);
  for (std::size_t i = 0; i < fx::kMaxEffects; ++i) {
    fx::spawn(system, def, {{static_cast<float>(i), 0, 0}}, 0);
  }
  fx::testing::FakeWorld world;
  std::int32_t now = 0;
  fx::update(system, now += kFrameMsec, world);  // the working lists reach their size
  if (system.live_elements != 2 * fx::kMaxEffects) std::abort();
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0;
  for (auto _ : state) {
    fx::update(system, now += kFrameMsec, world);
    benchmark::DoNotOptimize(system.live_elements);
    ++frames;
  }
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(fx::kMaxEffects));
  state.counters["allocs_per_frame"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_FxUpdate);

// What a first attempt would write: the same element rules, swap-remove, a node-based handle set.
struct PlainElem {
  std::int32_t birth = 0;
  float life = 0;
  bool started = false, dead = false;
};
struct PlainEffect {
  std::uint64_t handle = 0;
  std::int32_t loop_end = 0;
  std::vector<PlainElem> elems;
};

void BM_PlainPoolUpdate(benchmark::State& state) {
  std::vector<PlainEffect> effects;
  std::unordered_set<std::uint64_t> handles;
  for (std::size_t i = 0; i < fx::kMaxEffects; ++i) {
    effects.push_back({i + 1, 0, {{0, 1e9f}, {0, 1e9f}}});
  }
  std::int32_t now = 0;
  const auto frame = [&] {
    now += kFrameMsec;
    for (PlainEffect& e : effects) {
      for (PlainElem& elem : e.elems) {
        if (elem.dead || now < elem.birth) continue;
        elem.started = true;
        if (static_cast<float>(now - elem.birth) >= elem.life) elem.dead = true;
      }
    }
    for (std::size_t i = 0; i < effects.size();) {
      PlainEffect& e = effects[i];
      for (std::size_t j = 0; j < e.elems.size();) {
        if (e.elems[j].dead) {
          e.elems[j] = e.elems.back();
          e.elems.pop_back();
        } else {
          ++j;
        }
      }
      if (e.elems.empty() && now > e.loop_end) {
        effects[i] = std::move(effects.back());
        effects.pop_back();
      } else {
        ++i;
      }
    }
    handles.clear();
    for (const PlainEffect& e : effects) handles.insert(e.handle);
  };
  frame();
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(handles.size());
    ++frames;
  }
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(fx::kMaxEffects));
  state.counters["allocs_per_frame"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_PlainPoolUpdate);

constexpr int kBodies = 100;
constexpr int kSteps = 120;
constexpr float kDt = 1.0f / 60;
constexpr float kHalf = 8;

struct Start {
  fx::Vec3 origin;
  fx::Axes axes;
};

// Ten by ten, 80 units apart, 20 to 60 units up, each turned a little.
const std::vector<Start>& starts() {
  static const std::vector<Start> made = [] {
    std::vector<Start> s;
    std::mt19937 random(61);
    std::uniform_real_distribution<float> height(20, 60), tilt(-0.3f, 0.3f);
    for (int i = 0; i < kBodies; ++i) {
      const float a = tilt(random);
      const fx::Axes axes{fx::Vec3{std::cos(a), 0, -std::sin(a)}, fx::Vec3{0, 1, 0}, fx::Vec3{std::sin(a), 0, std::cos(a)}};
      s.push_back({{-360.0f + 80.0f * static_cast<float>(i % 10), -360.0f + 80.0f * static_cast<float>(i / 10),
                    height(random)},
                   axes});
    }
    return s;
  }();
  return made;
}

void BM_FxBodiesSettle(benchmark::State& state) {
  auto room = sim::cm::collision_world(testkit::box_room().shared());
  if (!room) std::abort();
  const auto trace = [&](const fx::Vec3& s, const fx::Vec3& e, const fx::Vec3& lo, const fx::Vec3& hi) {
    sim::cm::Trace t;
    sim::cm::trace_brushes(*room, t, s, e, lo, hi, sim::cm::TraceShape::world(), 1);
    return fx::FxTrace{t.fraction < 1, t.fraction, t.normal};
  };
  assets::zone::PhysPreset preset;
  preset.mass = 10;
  preset.bounce = 0.3f;
  preset.friction = 0.6f;
  const fx::BodyHull hull = fx::hull_from_bounds({-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}, nullptr);
  std::vector<fx::RigidBody> bodies;
  for (const Start& s : starts()) bodies.push_back(fx::body_from_frame(preset, hull, s.origin, s.axes, {}));
  const std::vector<fx::RigidBody> initial = bodies;
  std::size_t asleep = 0, before = 0;
  std::int64_t episodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      fx::RigidBody& b = bodies[i];
      b.position = initial[i].position;
      b.orientation = initial[i].orientation;
      b.velocity = b.angular_velocity = {};
      b.rest_time = 0;
      b.asleep = false;
    }
    if (episodes == 1) before = testkit::allocation_count();
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) {
      for (fx::RigidBody& b : bodies) fx::step_body(b, kDt, trace);
    }
    ++episodes;
    asleep = 0;
    for (const fx::RigidBody& b : bodies) asleep += b.asleep;
  }
  state.SetItemsProcessed(episodes * kBodies * kSteps);
  state.counters["asleep_at_end"] = static_cast<double>(asleep);
  state.counters["allocs_per_body_step"] =
      episodes > 1 ? static_cast<double>(testkit::allocation_count() - before) /
                         static_cast<double>((episodes - 1) * kBodies * kSteps)
                   : 0.0;
}
BENCHMARK(BM_FxBodiesSettle)->Unit(benchmark::kMillisecond);

void BM_BulletBodiesSettle(benchmark::State& state) {
  testkit::BulletBodyScene scene(btVector3(0, 0, -fx::kGravity));
  gDeactivationTime = fx::kSleepAfterSeconds;
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(512, 512, 16)));
  btRigidBody& floor = scene.add_body(*scene.shapes.back(), 0, btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -16)));
  floor.setRestitution(1);
  floor.setFriction(1);
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(kHalf, kHalf, kHalf)));
  btCollisionShape& box = *scene.shapes.back();
  std::vector<btTransform> initial;
  std::vector<btRigidBody*> bodies;
  for (const Start& s : starts()) {
    const btMatrix3x3 basis(s.axes[0][0], s.axes[1][0], s.axes[2][0], s.axes[0][1], s.axes[1][1], s.axes[2][1],
                            s.axes[0][2], s.axes[1][2], s.axes[2][2]);
    initial.emplace_back(basis, testkit::bt(s.origin));
    btRigidBody& body = scene.add_body(box, 10, initial.back());
    body.setRestitution(0.3f);
    body.setFriction(0.6f);
    // Asleep on the same terms as ours: below 20 units/s and 1 rad/s for 0.9 s.
    body.setSleepingThresholds(20, 1);
    bodies.push_back(&body);
  }
  std::size_t asleep = 0;
  std::int64_t episodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      btRigidBody& b = *bodies[i];
      b.setWorldTransform(initial[i]);
      b.setLinearVelocity({0, 0, 0});
      b.setAngularVelocity({0, 0, 0});
      b.clearForces();
      b.activate(true);
    }
    scene.world.getBroadphase()->resetPool(scene.world.getDispatcher());
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) scene.world.stepSimulation(kDt, 0);
    ++episodes;
    asleep = 0;
    for (const btRigidBody* b : bodies) asleep += !b->isActive();
  }
  state.SetItemsProcessed(episodes * kBodies * kSteps);
  state.counters["asleep_at_end"] = static_cast<double>(asleep);
}
BENCHMARK(BM_BulletBodiesSettle)->Unit(benchmark::kMillisecond);

}  // namespace
