// Collision traces against Bullet's btCollisionWorld::convexSweepTest on the same geometry and sweeps:
// a player box swept through a map of 2,000 box brushes (Bullet: a btBoxShape per brush in a dynamic AABB
// tree broadphase, swept with a btBoxShape), and a player capsule swept over a terrain mesh of 50,562
// triangles (Bullet: one btBvhTriangleMeshShape, swept with a btCapsuleShapeZ). Each run traces the same
// 1,024 segments in turn; compare items per second within a pair. The counters say how many sweeps hit and
// how many heap allocations a sweep made.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "sim/cm/trace.h"
#include "testkit/bench_loop.h"
#include "testkit/bullet_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace {

using sim::Vec3;

constexpr std::size_t kSweeps = 1024;
using testkit::kPlayerMins;
using testkit::kPlayerMaxs;

struct Sweep {
  Vec3 start;
  Vec3 end;
};

using testkit::BulletScene;
using testkit::bt;

struct BrushScene {
  sim::cm::CollisionWorld ours;
  BulletScene bullet;
  std::vector<Sweep> sweeps;
};

BrushScene& brush_scene() {
  static BrushScene* scene = [] {
    auto* s = new BrushScene;
    testkit::BrushField field = testkit::brush_field();
    for (const auto& [mins, maxs] : field.boxes) {
      s->bullet.add(std::make_unique<btBoxShape>(bt(sim::scale(sim::sub(maxs, mins), 0.5f))),
                    bt(sim::scale(sim::add(mins, maxs), 0.5f)));
    }
    auto world = sim::cm::collision_world(field.builder.shared());
    if (!world) std::abort();
    s->ours = std::move(*world);
    s->bullet.world.updateAabbs();
    // Movement-like sweeps of 64 to 512 units from free space.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> place(-testkit::kBrushFieldHalf, testkit::kBrushFieldHalf),
        height(0, testkit::kBrushFieldHeight), angle(0, 6.2831853f), reach(64, 512), climb(-0.3f, 0.3f);
    while (s->sweeps.size() < kSweeps) {
      const Vec3 start{place(random), place(random), height(random)};
      sim::cm::Trace stuck;
      sim::cm::trace_brushes(s->ours, stuck, start, start, kPlayerMins, kPlayerMaxs, sim::cm::TraceShape::world(),
                             testkit::kPlayerMask);
      if (stuck.start_solid) continue;
      const float a = angle(random), r = reach(random);
      s->sweeps.push_back({start, {start[0] + r * std::cos(a), start[1] + r * std::sin(a), start[2] + r * climb(random)}});
    }
    return s;
  }();
  return *scene;
}

struct MeshScene {
  sim::cm::CollisionWorld ours;
  BulletScene bullet;
  std::vector<Sweep> sweeps;
};

float terrain_height(float x, float y) { return 64 * std::sin(x * 0.004f) * std::cos(y * 0.003f) + 16 * std::sin(x * 0.02f + y * 0.013f); }

MeshScene& mesh_scene() {
  static MeshScene* scene = [] {
    auto* s = new MeshScene;
    constexpr int kCells = 159;  // 159 × 159 squares, two triangles each: 50,562 triangles
    constexpr float kExtent = 8192;
    testkit::ClipMapBuilder builder;
    const std::uint16_t m = builder.material("ground", testkit::surface_type(6), testkit::kContentsSolid);
    testkit::ClipMapBuilder::Mesh mesh =
        testkit::flat_mesh({-kExtent / 2, -kExtent / 2, 0}, {kExtent / 2, kExtent / 2, 0}, kCells, m);
    for (Vec3& v : mesh.verts) v[2] = terrain_height(v[0], v[1]);
    s->bullet.mesh = std::make_unique<btTriangleMesh>();
    for (const auto& t : mesh.tris) {
      s->bullet.mesh->addTriangle(bt(mesh.verts[t[0]]), bt(mesh.verts[t[1]]), bt(mesh.verts[t[2]]));
    }
    builder.mesh(std::move(mesh));
    auto world = sim::cm::collision_world(builder.shared());
    if (!world) std::abort();
    s->ours = std::move(*world);
    s->bullet.add(std::make_unique<btBvhTriangleMeshShape>(s->bullet.mesh.get(), true), {0, 0, 0});
    s->bullet.world.updateAabbs();
    std::mt19937 random(22);
    std::uniform_real_distribution<float> place(-3800, 3800), angle(0, 6.2831853f), reach(64, 512), lift(1, 60);
    for (std::size_t i = 0; i < kSweeps; ++i) {
      const float x = place(random), y = place(random);
      const Vec3 start{x, y, terrain_height(x, y) + 16 + lift(random)};
      if (i % 2 == 0) {
        // Walking: along the ground, slightly downhill.
        const float a = angle(random), r = reach(random);
        s->sweeps.push_back({start, {x + r * std::cos(a), y + r * std::sin(a), start[2] - 24}});
      } else {
        // Falling onto it.
        s->sweeps.push_back({start, {x, y, start[2] - 200}});
      }
    }
    return s;
  }();
  return *scene;
}

// Runs one sweep per iteration, in turn over the scene's sweeps; sweep(s) gives the fraction travelled.
template <class Scene, class SweepOnce>
void run(benchmark::State& state, const Scene& scene, SweepOnce&& sweep) {
  testkit::run_in_turn(state, kSweeps, [&](std::size_t i) { return sweep(scene.sweeps[i]) < 1; });
}

template <class Scene>
void run_ours(benchmark::State& state, const Scene& scene) {
  run(state, scene, [&](const Sweep& s) {
    sim::cm::Trace trace;
    sim::cm::trace_brushes(scene.ours, trace, s.start, s.end, kPlayerMins, kPlayerMaxs, sim::cm::TraceShape::world(),
                           testkit::kPlayerMask);
    return trace.fraction;
  });
}

// Bullet sweeps the shape's centre, which stands centre_z above the player's origin.
template <class Scene>
void run_bullet(benchmark::State& state, const Scene& scene, const btConvexShape& shape, float centre_z) {
  run(state, scene, [&](const Sweep& s) {
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(btVector3(s.start[0], s.start[1], s.start[2] + centre_z));
    to.setOrigin(btVector3(s.end[0], s.end[1], s.end[2] + centre_z));
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    scene.bullet.world.convexSweepTest(&shape, from, to, result);
    return result.m_closestHitFraction;
  });
}

void BM_BoxTrace_Brushes_Ours(benchmark::State& state) { run_ours(state, brush_scene()); }
void BM_BoxTrace_Brushes_Bullet(benchmark::State& state) {
  const btBoxShape box(btVector3(15, 15, 35));
  run_bullet(state, brush_scene(), box, 35);
}
void BM_CapsuleTrace_Mesh_Ours(benchmark::State& state) { run_ours(state, mesh_scene()); }
void BM_CapsuleTrace_Mesh_Bullet(benchmark::State& state) {
  const btCapsuleShapeZ capsule(15, 40);
  run_bullet(state, mesh_scene(), capsule, 35);
}

BENCHMARK(BM_BoxTrace_Brushes_Ours);
BENCHMARK(BM_BoxTrace_Brushes_Bullet);
BENCHMARK(BM_CapsuleTrace_Mesh_Ours);
BENCHMARK(BM_CapsuleTrace_Mesh_Bullet);

}  // namespace
