// The props' two hot paths. BM_PropsStepBodies: one 0.1 s frame of 100 awake 16-unit boxes thrown across
// the box room, six 1/60 s steps each, beside BM_BulletPropsFrame, Bullet's world stepping the same boxes
// on a floor over the same frame (items are body-steps). BM_PropsExplosion: one explosion in the middle of
// 500 props, the 20 nearest pushed, beside BM_SortAllByDistance, the plain way of finding those 20 (every
// prop's box distance, then a full sort). Both report allocations per item; a frame allocates only the
// bodies' contact lists, and those keep their storage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#ifdef ORVIK_HAVE_BULLET
#include "testkit/bullet_bodies.h"
#endif
#include "client/props/props.h"
#include "client/props/testing/room.h"
#include "testkit/clipmap/props.h"
#include "testkit/counted_new.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using props::Vec3;
constexpr int kBoxes = 100;
// A 0.1 s frame holds 0.1 * 60 = 6 steps. The item counts rely on this, so it has to change
// together with the frame length passed to the two steppers.
constexpr int kStepsPerFrame = 6;
constexpr int kSpread = 500;

// Lays the boxes out in ten rows of ten, 80 units apart from -360 to 360, and throws them. Box 57
// stands at x = -360 + 7 * 80 = 200, y = -360 + 5 * 80 = 40. Being 16 wide, neighbours start with
// a gap of 64.
props::Props boxes() {
  std::vector<assets::zone::DynamicEntityDef> defs;
  const auto model = testkit::prop_model({.mins = {-8, -8, -8}, .maxs = {8, 8, 8}});
  for (int i = 0; i < kBoxes; ++i) {
    defs.push_back(testkit::prop_def(model, {-360.0f + 80.0f * static_cast<float>(i % 10),
                                             -360.0f + 80.0f * static_cast<float>(i / 10), 40}));
  }
  props::Props out = props::spawn_dynents(testkit::prop_lists(std::move(defs)));
  // The fixed seed gives each call the same throws, so this engine and Bullet start from equal
  // velocities.
  std::mt19937 random(17);
  std::uniform_real_distribution<float> speed(-300, 300);
  for (props::Prop& p : out.props) {
    // The body is set directly, so the box moves from the first step without an event to wake it.
    // Inside braces the two random draws run left to right, which keeps x and y from trading
    // values.
    p.body = fx::body_from_frame(*p.preset, p.hull, p.placement.origin, fx::kWorldAxes,
                                 {speed(random), speed(random), 200});
    p.body->angular_velocity = {speed(random) / 100, speed(random) / 100, 0};
  }
  return out;
}

void BM_PropsStepBodies(benchmark::State& state) {
  props::testing::Room room;
  // Kept unchanged as the source for the reset that precedes every frame.
  const props::Props initial = boxes();
  props::Props props = initial;
  std::int64_t frames = 0;
  std::size_t before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Only the motion state is written back, field by field. The bodies stay the same objects, so
    // the storage their contact lists have grown is still there for the next frame.
    for (std::size_t i = 0; i < props.props.size(); ++i) {
      fx::RigidBody& b = *props.props[i].body;
      const fx::RigidBody& start = *initial.props[i].body;
      b.position = start.position;
      b.orientation = start.orientation;
      b.velocity = start.velocity;
      b.angular_velocity = start.angular_velocity;
      b.asleep = false;
      b.rest_time = 0;
      props.props[i].age = 0;
      // Time left over from one frame would otherwise carry into the next and could change how
      // many steps it runs.
      props.props[i].accumulator = 0;
    }
    props.impact_sounds.clear();
    // Counting starts at the second frame, once the first has grown the lists, hence the division
    // by frames - 1 below: 11 frames give an average over 10. The difference also spans the paused
    // resets, so anything allocated there would show up in it.
    if (frames == 1) before = testkit::allocation_count();
    state.ResumeTiming();
    props::step_bodies(props, 0.1f, room.fx, room.world);
    ++frames;
  }
  state.SetItemsProcessed(frames * kBoxes * kStepsPerFrame);
  state.counters["allocs_per_frame"] =
      frames > 1 ? static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(frames - 1) : 0.0;
}
BENCHMARK(BM_PropsStepBodies)->Unit(benchmark::kMicrosecond);

#ifdef ORVIK_HAVE_BULLET
void BM_BulletPropsFrame(benchmark::State& state) {
  const props::Props initial = boxes();
  testkit::BulletBodyScene scene(btVector3(0, 0, -fx::kGravity));
  // Bullet's box shapes take half extents, so this is a slab 32 thick; centred at z = -16, its top
  // lies at z = 0. Mass 0 makes it static.
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(512, 512, 16)));
  scene.add_body(*scene.shapes.back(), 0, btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -16)));
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(8, 8, 8)));
  btCollisionShape& box = *scene.shapes.back();
  std::vector<btRigidBody*> bodies;
  for (const props::Prop& p : initial.props) {
    bodies.push_back(&scene.add_body(box, 10, btTransform(btQuaternion::getIdentity(), testkit::bt(p.body->position))));
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const fx::RigidBody& b = *initial.props[i].body;
      bodies[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), testkit::bt(b.position)));
      bodies[i]->setLinearVelocity(testkit::bt(b.velocity));
      bodies[i]->setAngularVelocity(testkit::bt(b.angular_velocity));
      // Bullet puts resting bodies to sleep, and a sleeping body would skip the work being
      // measured, so each one is forced awake.
      bodies[i]->activate(true);
    }
    state.ResumeTiming();
    // The second argument caps the fixed steps per call. With a cap below six, Bullet would drop
    // the remaining time and do less work than the item count claims.
    scene.world.stepSimulation(0.1f, kStepsPerFrame, 1.0f / 60);
    ++frames;
  }
  state.SetItemsProcessed(frames * kBoxes * kStepsPerFrame);
}
BENCHMARK(BM_BulletPropsFrame)->Unit(benchmark::kMicrosecond);
#endif

// Scatters 500 props at rest on the floor from a fixed seed, so the explosion and the plain sort
// search the same layout.
props::Props spread() {
  std::vector<assets::zone::DynamicEntityDef> defs;
  const auto model = testkit::prop_model({.mins = {-8, -8, 0}, .maxs = {8, 8, 16}});
  std::mt19937 random(23);
  std::uniform_real_distribution<float> at(-480, 480);
  for (int i = 0; i < kSpread; ++i) defs.push_back(testkit::prop_def(model, {at(random), at(random), 0}));
  return props::spawn_dynents(testkit::prop_lists(std::move(defs)));
}

props::WeaponLookup grenade_lookup() {
  testkit::WeaponRecord grenade = testkit::grenade();
  // Has to equal the 256 that BM_SortAllByDistance uses as its cut-off, or the two would search
  // different ranges.
  assets::zone::weapon_roles::explosion_radius(grenade.numbers()) = 256;
  // The lambda holds its own shared copy of the pointer, so the record outlives the local builder.
  // It answers with the grenade whatever index is asked for.
  return [g = grenade.shared()](std::uint16_t) { return g; };
}

void BM_PropsExplosion(benchmark::State& state) {
  const props::testing::FixedTraces world;
  const props::WeaponLookup weapons = grenade_lookup();
  events::Explosion e;
  e.hit.position = {0, 0, 8};
  const events::EntityEvent blast = e;
  const props::Props initial = spread();
  props::Props props = initial;
  std::int64_t events = 0;
  std::size_t before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Takes away the bodies the last explosion gave out, so that every iteration finds all props
    // at rest again. With `activations` zeroed as well, the "pushed" counter shows the last
    // explosion alone and not a running total.
    for (std::size_t i = 0; i < props.props.size(); ++i) props.props[i].body.reset();
    props.activations = 0;
    if (events == 1) before = testkit::allocation_count();
    state.ResumeTiming();
    props::step(props, blast, weapons, world);
    ++events;
  }
  state.SetItemsProcessed(events);
  state.counters["pushed"] = static_cast<double>(props.activations);
  state.counters["allocs_per_event"] =
      events > 1 ? static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(events - 1) : 0.0;
}
BENCHMARK(BM_PropsExplosion)->Unit(benchmark::kMicrosecond);

void BM_SortAllByDistance(benchmark::State& state) {
  const props::Props initial = spread();
  const Vec3 centre{0, 0, 8};
  std::vector<std::pair<float, std::size_t>> order;
  order.reserve(initial.props.size());
  for (auto _ : state) {
    order.clear();
    for (std::size_t i = 0; i < initial.props.size(); ++i) {
      const props::Bounds box = props::world_bounds(initial.props[i]);
      float sum = 0;
      for (std::size_t a = 0; a < 3; ++a) {
        // The gap along one axis from the centre to the box, 0 when the centre lies within its
        // span. For a span of 92 to 108 and a centre at 0 it is max(92, 0, -108) = 92.
        const float d = std::max({box.min[a] - centre[a], 0.0f, centre[a] - box.max[a]});
        sum += d * d;
      }
      if (std::sqrt(sum) < 256) order.emplace_back(std::sqrt(sum), i);
    }
    // Compares distances only; being stable, the sort leaves props at equal distance in index
    // order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(order.data());
  }
  // One item is one search, matching the one explosion per item in BM_PropsExplosion.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortAllByDistance)->Unit(benchmark::kMicrosecond);

}  // namespace
