// One client frame (1/60 s) of the most ragdolls that may simulate at once, 32 of the test kit's player
// model, falling into the box room: ours (three sub-steps of eight solver iterations, three box traces per
// body through the map's brushes) beside Bullet's btDiscreteDynamicsWorld with the same capsules, cone-twist
// and hinge joints at the same places, 180 Hz and 8 iterations. Every 90 frames (while the clock is stopped)
// the ragdolls start their fall again, so the frames measured are mostly falling and landing.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "client/ragdoll/ragdoll.h"
#include "client/ragdoll/testing/corpse.h"
#include "sim/world.h"
#include "testkit/bullet_bodies.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/player_models.h"  // the player model the corpses are made of
#include "testkit/counted_new.h"

namespace {

constexpr std::size_t kRagdolls = 32;
// At 1/60 s a frame, 90 frames are 1.5 s of simulated time for each fall.
constexpr int kFramesPerFall = 90;
constexpr float kFrame = 1.0f / 60.0f;

// Both benchmarks take their start from here. Each value derives from the index alone, so every
// call builds the same 32 dolls and both solvers are given the same falls.
std::vector<ragdoll::Ragdoll> falling_ragdolls() {
  const ragdoll::RagdollConfig config = ragdoll::parse_config(ragdoll::testing::kHumanoidConfig);
  std::vector<ragdoll::Ragdoll> dolls;
  for (std::size_t i = 0; i < kRagdolls; ++i) {
    // A grid of eight columns and four rows, 100 units apart, with start heights cycling through
    // 30, 35 and 40. Doll 13 has column 5 and row 1, so it starts at x = 150, y = -50, z = 35.
    const float x = -350 + 100 * static_cast<float>(i % 8);
    const float y = -150 + 100 * static_cast<float>(i / 8);
    ragdoll::testing::Corpse corpse = ragdoll::testing::humanoid({x, y, 30 + 5 * static_cast<float>(i % 3)},
                                                                 static_cast<float>(i) * 37);
    // Sideways speeds run from -40 to 40 in steps of 20; doll 13 has 13 % 5 = 3 and gets 20.
    corpse.input.velocity = {static_cast<float>(i % 5) * 20 - 40, 0, 0};
    dolls.push_back(*ragdoll::spawn(corpse.input, corpse.skeleton, config));
  }
  return dolls;
}

// Expects both lists to hold the same dolls in the same order, since the index runs over `dolls`
// and reads `initial` unchecked. Joints are left as they are; just the bodies, the impact record,
// the clocks and the settled flag are reset.
void restart(std::vector<ragdoll::Ragdoll>& dolls, const std::vector<ragdoll::Ragdoll>& initial) {
  for (std::size_t i = 0; i < dolls.size(); ++i) {
    // Same sizes: the lists keep their storage.
    dolls[i].bodies = initial[i].bodies;
    dolls[i].impact = {};
    dolls[i].time_since_spawn = dolls[i].simulation_age = dolls[i].step_accumulator = dolls[i].rest_time = 0;
    dolls[i].impact_cooldown = 0;
    dolls[i].settled = false;
  }
}

void BM_RagdollFrame(benchmark::State& state) {
  const sim::world::World world = sim::world::new_world(testkit::box_room().shared()).value();
  const std::vector<ragdoll::Ragdoll> initial = falling_ragdolls();
  // The simulation works on this copy, so `initial` keeps the start state that each restart copies
  // back.
  std::vector<ragdoll::Ragdoll> dolls = initial;
  int frame = 0;
  std::size_t allocations = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Tested before stepping: iterations 1 to 90 run on the fresh copy, and iteration 91 restarts
    // before its own step.
    if (frame == kFramesPerFall) {
      state.PauseTiming();
      restart(dolls, initial);
      frame = 0;
      state.ResumeTiming();
    }
    // The counter is a running total, so the difference belongs to the steps alone. It is read
    // after the restart, which keeps any allocation made there out of the sum.
    const std::size_t before = testkit::allocation_count();
    for (ragdoll::Ragdoll& doll : dolls) ragdoll::step(doll, kFrame, world);
    allocations += testkit::allocation_count() - before;
    ++frame;
    ++frames;
  }
  // An item is one ragdoll advanced by one frame, so each iteration counts for 32.
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(kRagdolls));
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_RagdollFrame)->Unit(benchmark::kMicrosecond);

// The quaternion is ordered x, y, z, w, as btQuaternion takes it; {0, 0, 0, 1} is therefore no
// rotation.
btTransform frame_of(const ragdoll::Quat& rotation, const ragdoll::Vec3& origin) {
  return btTransform(btQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]), testkit::bt(origin));
}

void BM_BulletRagdollFrame(benchmark::State& state) {
  testkit::BulletBodyScene scene(btVector3(0, 0, -800));
  scene.world.getSolverInfo().m_numIterations = 8;
  // The floor. btBoxShape takes half extents, so the slab is kWall thick, and centring it at
  // -kWall / 2 puts its top face at z = 0. Its mass of 0 makes it static in Bullet.
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(testkit::kRoomHalf, testkit::kRoomHalf, testkit::kWall / 2)));
  scene.add_body(*scene.shapes.back(), 0, frame_of({0, 0, 0, 1}, {0, 0, -testkit::kWall / 2}));
  const std::vector<ragdoll::Ragdoll> dolls = falling_ragdolls();
  std::vector<std::unique_ptr<btTypedConstraint>> constraints;
  std::vector<btRigidBody*> bodies;
  std::vector<btTransform> starts;
  for (const ragdoll::Ragdoll& doll : dolls) {
    // Joints number bodies within their own doll, while `bodies` is one flat list over all dolls.
    // With `first` at 15, a joint whose parent is 2 means bodies[17].
    const std::size_t first = bodies.size();
    for (const ragdoll::RagdollBody& body : doll.bodies) {
      // The capsule lies along the body's local x axis. Bullet's capsule height is the distance
      // between the centres of the end caps, so the radius is not added to it.
      const float length = body.end_point[0] - body.start_point[0];
      scene.shapes.push_back(std::make_unique<btCapsuleShapeX>(body.radius, length));
      starts.push_back(frame_of(body.orientation, body.position));
      // Bullet wants the mass itself, so the inverse is turned back: 0.25 gives 4. An inverse mass
      // of zero has no place here.
      btRigidBody& rb = scene.add_body(*scene.shapes.back(), 1 / body.inv_mass, starts.back());
      rb.setFriction(0.8f);
      rb.setLinearVelocity(testkit::bt(body.velocity));
      // `bodies` and `starts` gain one entry each per body, in the same order; the restart below
      // indexes both with one counter.
      bodies.push_back(&rb);
    }
    for (const ragdoll::RagdollJoint& joint : doll.joints) {
      btRigidBody& parent = *bodies[first + joint.parent];
      btRigidBody& child = *bodies[first + joint.child];
      if (joint.kind == ragdoll::JointKind::Hinge) {
        auto hinge = std::make_unique<btHingeConstraint>(parent, child, testkit::bt(joint.parent_anchor),
                                                         testkit::bt(joint.child_anchor), testkit::bt(joint.hinge_axis),
                                                         testkit::bt(joint.hinge_axis));
        hinge->setLimit(joint.minimum[2], joint.maximum[2]);
        constraints.push_back(std::move(hinge));
      } else {
        // The child's frame is turned back by the rest rotation. When the child's orientation
        // equals the parent's times that rotation, both joint frames coincide, so swing and twist
        // are measured from the rest pose.
        auto cone = std::make_unique<btConeTwistConstraint>(
            parent, child, frame_of({0, 0, 0, 1}, joint.parent_anchor),
            frame_of(sim::skel::quat_conjugate(joint.rest_rotation), joint.child_anchor));
        // Bullet takes the swing about z, the swing about y, then the twist about x, hence the
        // falling indices. Each span is symmetric about zero, so only the maximum is passed.
        cone->setLimit(joint.maximum[2], joint.maximum[1], joint.maximum[0]);
        constraints.push_back(std::move(cone));
      }
      // `true` turns off collision between the two linked bodies, whose capsules meet at the
      // joint.
      scene.world.addConstraint(constraints.back().get(), true);
    }
  }
  int frame = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (frame == kFramesPerFall) {
      state.PauseTiming();
      std::size_t k = 0;
      for (const ragdoll::Ragdoll& doll : dolls) {
        for (const ragdoll::RagdollBody& body : doll.bodies) {
          btRigidBody& rb = *bodies[k];
          rb.setWorldTransform(starts[k]);
          rb.setLinearVelocity(testkit::bt(body.velocity));
          rb.setAngularVelocity({0, 0, 0});
          rb.clearForces();
          // Bullet puts bodies at rest to sleep and stops moving them; without waking, such a body
          // would hang at its start position.
          rb.activate(true);
          ++k;
        }
      }
      frame = 0;
      state.ResumeTiming();
    }
    // 1/60 s holds three steps of 1/180 s, and the limit of 3 lets them all run; Bullet drops time
    // beyond the limit.
    scene.world.stepSimulation(kFrame, 3, 1.0f / 180.0f);
    ++frame;
    ++frames;
  }
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(kRagdolls));
  // The world holds plain pointers to the constraints, and `constraints`, declared after `scene`,
  // is destroyed first. Removing them here keeps the world from pointing at freed joints.
  for (auto& c : constraints) scene.world.removeConstraint(c.get());
}
BENCHMARK(BM_BulletRagdollFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
