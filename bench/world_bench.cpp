// The entity world's traces beside what one would use instead.
//
// Entity traces: a player box swept 64 to 512 units across an open floor among 512 linked player bodies.
// Ours walks the area tree (world::trace_box: the floor, then the bodies along the way); EveryBody clips the
// same sweep against each of the 512 bodies in turn after a bounds test, as one would without the tree;
// Bullet sweeps a capsule with convexSweepTest among 512 capsules in its dynamic AABB tree (no floor).
//
// Sight tests: lines of sight of 256 to 4,096 units between free points of the 2,000-brush map. Ours asks
// world::sight_trace; Hinted hands back each line's blocker from an earlier frame, as a caller that tests
// the same line every frame does; FullTrace answers with world::trace_line instead, which finds the nearest
// hit; Bullet's rayTest stops at its first hit among the same 2,000 boxes.
//
// Each run goes through the same 1,024 queries in turn; compare items per second within a group. The
// counters say how many queries hit and how many heap allocations one made.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "sim/cm/entity.h"
#include "sim/cm/query.h"
#include "sim/world.h"
#include "testkit/bench_loop.h"
#include "testkit/bullet_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace {

using sim::Vec3;

constexpr std::size_t kQueries = 1024;
constexpr std::size_t kBodies = 512;
constexpr float kBodyField = 2048;
constexpr std::int32_t kBodyContents = 0x2000000;
using testkit::kPlayerMins;
using testkit::kPlayerMaxs;

struct Segment {
  Vec3 start;
  Vec3 end;
};

using testkit::BulletScene;
using testkit::bt;

sim::world::World new_world(const testkit::ClipMapBuilder& builder) {
  auto world = sim::world::new_world(builder.shared());
  if (!world) std::abort();
  return std::move(*world);
}

struct BodyScene {
  explicit BodyScene(sim::world::World world) : ours(std::move(world)) {}
  sim::world::World ours;
  BulletScene bullet;
  btCapsuleShapeZ body{15, 40};
  std::vector<Segment> sweeps;
};

BodyScene& body_scene() {
  static BodyScene* scene = [] {
    testkit::ClipMapBuilder builder;
    const float edge = kBodyField + 512;
    builder.box({-edge, -edge, -16}, {edge, edge, 0}, builder.material("floor", 0, testkit::kContentsSolid));
    auto* s = new BodyScene(new_world(builder));
    std::mt19937 random(31);
    std::uniform_real_distribution<float> place(-kBodyField, kBodyField);
    for (std::uint16_t n = 0; n < kBodies; ++n) {
      sim::world::LinkParams body;
      body.contents = kBodyContents;
      body.origin = {place(random), place(random), 0};
      body.mins = kPlayerMins;
      body.maxs = kPlayerMaxs;
      sim::world::link_entity(s->ours, n, body);
      s->bullet.place(s->body, {body.origin[0], body.origin[1], 35});
    }
    s->bullet.world.updateAabbs();
    std::uniform_real_distribution<float> angle(0, 6.2831853f), reach(64, 512);
    while (s->sweeps.size() < kQueries) {
      const Vec3 start{place(random), place(random), 1};
      if (sim::world::test_position(s->ours, start, kPlayerMins, kPlayerMaxs, sim::world::kNoEntity,
                                    testkit::kPlayerMask)
              .is_solid) {
        continue;
      }
      const float a = angle(random), r = reach(random);
      s->sweeps.push_back({start, {start[0] + r * std::cos(a), start[1] + r * std::sin(a), 1}});
    }
    return s;
  }();
  return *scene;
}

struct SightScene {
  explicit SightScene(sim::world::World world) : ours(std::move(world)) {}
  sim::world::World ours;
  BulletScene bullet;
  std::vector<Segment> lines;
  std::vector<std::int32_t> hints;
};

SightScene& sight_scene() {
  static SightScene* scene = [] {
    testkit::BrushField field = testkit::brush_field();
    auto* s = new SightScene(new_world(field.builder));
    for (const auto& [mins, maxs] : field.boxes) {
      s->bullet.add(std::make_unique<btBoxShape>(bt(sim::scale(sim::sub(maxs, mins), 0.5f))),
                    bt(sim::scale(sim::add(mins, maxs), 0.5f)));
    }
    s->bullet.world.updateAabbs();
    std::mt19937 random(32);
    std::uniform_real_distribution<float> place(-testkit::kBrushFieldHalf, testkit::kBrushFieldHalf),
        height(0, testkit::kBrushFieldHeight), angle(0, 6.2831853f), reach(256, 4096);
    const auto is_free = [&](const Vec3& p) {
      return sim::cm::shape_point_contents(s->ours.collision, p, sim::cm::TraceShape::world()) == 0;
    };
    while (s->lines.size() < kQueries) {
      const Vec3 start{place(random), place(random), height(random)};
      const float a = angle(random), r = reach(random);
      const Vec3 end{start[0] + r * std::cos(a), start[1] + r * std::sin(a), height(random)};
      if (!is_free(start) || !is_free(end)) continue;
      s->lines.push_back({start, end});
      s->hints.push_back(sim::world::sight_trace(s->ours, 0, start, end, {}, {}, sim::world::kNoEntity,
                                                 sim::world::kNoEntity, testkit::kPlayerMask));
    }
    return s;
  }();
  return *scene;
}

void BM_EntityTrace_Ours(benchmark::State& state) {
  const BodyScene& s = body_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    const sim::cm::Trace t = sim::world::trace_box(s.ours, s.sweeps[i].start, s.sweeps[i].end, kPlayerMins,
                                                   kPlayerMaxs, sim::world::kNoEntity, testkit::kPlayerMask);
    return t.entity <= sim::world::kLastLinkable;
  });
}

void BM_EntityTrace_EveryBody(benchmark::State& state) {
  const BodyScene& s = body_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    const Segment& sweep = s.sweeps[i];
    sim::cm::Trace t;
    sim::cm::trace_brushes(s.ours.collision, t, sweep.start, sweep.end, kPlayerMins, kPlayerMaxs,
                           sim::cm::TraceShape::world(), testkit::kPlayerMask);
    const sim::cm::TraceWork work =
        sim::cm::setup_trace(sweep.start, sweep.end, kPlayerMins, kPlayerMaxs, testkit::kPlayerMask);
    bool hit = false;
    for (std::uint16_t n = 0; n < kBodies; ++n) {
      const sim::world::WorldEntity& e = s.ours.entities[n];
      if (sim::cm::segment_misses_box(work, sim::sub(e.absmin, work.size), sim::add(e.absmax, work.size),
                                      t.fraction)) {
        continue;
      }
      const float before = t.fraction;
      sim::cm::trace_model(s.ours.collision, t, sweep.start, sweep.end, kPlayerMins, kPlayerMaxs,
                           sim::cm::TraceShape::box(e.mins, e.maxs, e.contents), testkit::kPlayerMask, e.origin, {});
      hit = hit || t.fraction < before;
    }
    return hit;
  });
}

void BM_EntityTrace_Bullet(benchmark::State& state) {
  BodyScene& s = body_scene();
  const btCapsuleShapeZ mover(15, 40);
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(bt(s.sweeps[i].start) + btVector3(0, 0, 35));
    to.setOrigin(bt(s.sweeps[i].end) + btVector3(0, 0, 35));
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    s.bullet.world.convexSweepTest(&mover, from, to, result);
    return result.hasHit();
  });
}

void BM_SightTrace_Ours(benchmark::State& state) {
  const SightScene& s = sight_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    return !sim::world::sight_trace_passed(s.ours, s.lines[i].start, s.lines[i].end, {}, {}, sim::world::kNoEntity,
                                           sim::world::kNoEntity, testkit::kPlayerMask);
  });
}

void BM_SightTrace_Hinted(benchmark::State& state) {
  const SightScene& s = sight_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    return sim::world::sight_trace(s.ours, s.hints[i], s.lines[i].start, s.lines[i].end, {}, {},
                                   sim::world::kNoEntity, sim::world::kNoEntity, testkit::kPlayerMask) != 0;
  });
}

void BM_SightTrace_FullTrace(benchmark::State& state) {
  const SightScene& s = sight_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    return sim::world::trace_line(s.ours, s.lines[i].start, s.lines[i].end, sim::world::kNoEntity,
                                  testkit::kPlayerMask)
               .fraction < 1;
  });
}

// Stops the ray at its first hit, as a sight test does.
struct FirstHit : btCollisionWorld::RayResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool) override {
    m_collisionObject = hit.m_collisionObject;
    m_closestHitFraction = 0;
    return 0;
  }
};

void BM_SightTrace_Bullet(benchmark::State& state) {
  SightScene& s = sight_scene();
  testkit::run_in_turn(state, kQueries, [&](std::size_t i) {
    FirstHit result;
    s.bullet.world.rayTest(bt(s.lines[i].start), bt(s.lines[i].end), result);
    return result.hasHit();
  });
}

BENCHMARK(BM_EntityTrace_Ours);
BENCHMARK(BM_EntityTrace_EveryBody);
BENCHMARK(BM_EntityTrace_Bullet);
BENCHMARK(BM_SightTrace_Ours);
BENCHMARK(BM_SightTrace_Hinted);
BENCHMARK(BM_SightTrace_FullTrace);
BENCHMARK(BM_SightTrace_Bullet);

}  // namespace
