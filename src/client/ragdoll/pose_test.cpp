#include "client/ragdoll/ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "client/ragdoll/testing/corpse.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace ragdoll {
namespace {

using sim::skel::quat_rotate;
using testing::chain;
using testing::chain_config;

constexpr float kFrame = 1.0f / 60.0f;

void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// The same rotation, whichever sign.
void expect_same_rotation(const Quat& got, const Quat& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(std::abs(sim::skel::quat_dot(got, want)), 1.0f, tolerance);
}

Ragdoll humanoid_ragdoll(const testing::Corpse& corpse) {
  auto doll = spawn(corpse.input, corpse.skeleton, parse_config(testing::kHumanoidConfig));
  EXPECT_TRUE(doll.has_value());
  return doll.value_or(Ragdoll{});
}

std::size_t bone(const testing::Corpse& corpse, std::string_view name) {
  for (std::size_t i = 0; i < corpse.skeleton.names.size(); ++i) {
    if (corpse.skeleton.names[i] == name) return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

TEST(RagdollPose, AtSpawnEveryBoneIsWhereTheAnimationLeftIt) {
  // Turned and lifted off the floor: the pose is relative to the root point and the yaw, so it gives back
  // the animation's pose about the pelvis.
  const testing::Corpse corpse = testing::humanoid({30, -20, 16}, 135);
  const Ragdoll doll = humanoid_ragdoll(corpse);
  EXPECT_NEAR(yaw_degrees(doll), 135, 1e-3f);
  const std::size_t pelvis = bone(corpse, "pelvis");
  const Vec3 pelvis_at = corpse.input.current_pose[pelvis].translation;
  // The legs reach the floor, so the lift raised everything.
  const Vec3 unlifted = sim::add({30, -20, 16}, quat_rotate(doll.yaw_rotation, pelvis_at));
  const Vec3 root = root_point(doll);
  expect_near({root[0], root[1]}, {unlifted[0], unlifted[1]});
  EXPECT_GE(root[2] - unlifted[2], 4 + kFloorMargin);
  const std::vector<BoneTransform> bones = pose(doll);
  ASSERT_EQ(bones.size(), corpse.skeleton.names.size());
  for (std::size_t i = 0; i < bones.size(); ++i) {
    SCOPED_TRACE(corpse.skeleton.names[i]);
    const BoneTransform& animated = corpse.input.current_pose[i];
    // The head's merged neck is drawn as the body's.
    const std::size_t source = corpse.skeleton.joined_to[i].value_or(i);
    expect_near(bones[i].translation, sim::sub(corpse.input.current_pose[source].translation, pelvis_at));
    expect_same_rotation(bones[i].rotation, animated.rotation);
  }
}

TEST(RagdollPose, WithoutLerpBonesEveryBoneMovesRigidlyWithItsBody) {
  const sim::world::World world = sim::world::new_world(testkit::box_room().shared()).value();
  const testing::Corpse corpse = chain(6, 10, 60);
  RagdollConfig config = chain_config(2);
  const auto spawned = spawn(corpse.input, corpse.skeleton, config);
  ASSERT_TRUE(spawned.has_value());
  Ragdoll doll = *spawned;
  const auto world_bones = [](const Ragdoll& d) {
    std::vector<BoneTransform> bones = pose(d);
    for (BoneTransform& b : bones) {
      b.rotation = sim::skel::quat_multiply(d.yaw_rotation, b.rotation);
      b.translation = sim::add(root_point(d), quat_rotate(d.yaw_rotation, b.translation));
    }
    return bones;
  };
  const std::vector<BoneTransform> before = world_bones(doll);
  for (int k = 0; k < 40; ++k) step(doll, kFrame, world);
  const std::vector<BoneTransform> after = world_bones(doll);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    // Each bone keeps its place in its body's frame.
    const RagdollBody& b0 = spawned->bodies[doll.attachments[i].body];
    const RagdollBody& b1 = doll.bodies[doll.attachments[i].body];
    expect_near(sim::skel::quat_unrotate(b1.orientation, sim::sub(after[i].translation, b1.position)),
                sim::skel::quat_unrotate(b0.orientation, sim::sub(before[i].translation, b0.position)));
  }
  EXPECT_LT(after[0].translation[2], before[0].translation[2] - 20);
}

TEST(RagdollPose, LerpBonesEaseIntoTheirBasePlaceOrSnapWhenFarOff) {
  // The animation held the neck 6 units off its base place; it eases back within its 100 ms.
  testing::Corpse corpse = testing::humanoid({0, 0, 0}, 0);
  const std::size_t neck = bone(corpse, "neck");
  const std::size_t pelvis = bone(corpse, "pelvis");
  corpse.input.current_pose[neck].translation[1] += 6;
  const Vec3 base = sim::sub(corpse.input.base_pose[neck].translation, corpse.input.base_pose[pelvis].translation);
  const Vec3 animated = sim::sub(corpse.input.current_pose[neck].translation, corpse.input.current_pose[pelvis].translation);
  struct Case {
    std::string_view name;
    float since_spawn;
    float pulled;  // how far the neck's attachment is pulled off along x
    Vec3 expected;
  };
  const Case cases[] = {
      {"at spawn where the animation left it", 0, 0, animated},
      {"halfway after 50 ms", 0.05f, 0, sim::scale(sim::add(animated, base), 0.5f)},
      {"at its base place after 100 ms", 0.1f, 0, base},
      {"at its base place later on", 2, 0, base},
      // The neck stands 14 up and 6 across from the torso's start bone.
      {"under 400 units off it blends from there", 0, 380, sim::add(animated, {0, 0, 380})},
      {"over 400 units off it snaps at once", 0, 390, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ragdoll doll = humanoid_ragdoll(corpse);
    doll.time_since_spawn = c.since_spawn;
    // The torso's frame runs up the spine: its own x is the model's z.
    doll.attachments[neck].offset[0] += c.pulled;
    expect_near(pose(doll)[neck].translation, c.expected, 2e-3f);
  }
}

TEST(RagdollExplode, MissingTheFirstBodyChangesNothing) {
  // A chain 30 units long; the blast reaches its far end but not body 0.
  const testing::Corpse corpse = chain(4, 10, 100);
  const auto spawned = spawn(corpse.input, corpse.skeleton, chain_config(3));
  ASSERT_TRUE(spawned.has_value());
  Ragdoll settled = *spawned;
  settled.settled = true;
  struct Case {
    std::string_view name;
    Vec3 centre;
    RagdollExplosion explosion;
  };
  const Case cases[] = {
      {"outer radius short of body 0", {40, 0, 100}, {.inner_radius = 5, .outer_radius = 30, .force = 1}},
      {"outer radius exactly at body 0", {35, 0, 100}, {.inner_radius = 5, .outer_radius = 30, .force = 1}},
      {"no outer radius", {5, 0, 100}, {.inner_radius = 5, .outer_radius = 0, .force = 1}},
      {"flat blast far below body 0 still misses sideways", {40, 0, 0},
       {.outer_radius = 30, .force = 1, .horizontal = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ragdoll doll = settled;
    EXPECT_FALSE(explode(doll, c.centre, c.explosion));
    EXPECT_TRUE(doll.settled);
    EXPECT_EQ(doll.random_state, settled.random_state);
    for (const RagdollBody& body : doll.bodies) EXPECT_EQ(body.velocity, Vec3{});
  }
  // A flat blast ignores height for body 0.
  Ragdoll doll = settled;
  doll.simulation_age = 3;
  EXPECT_TRUE(explode(doll, {5, 0, 0}, {.outer_radius = 30, .force = 1, .horizontal = true}));
  EXPECT_FALSE(doll.settled);
  EXPECT_EQ(doll.simulation_age, 0);
}

TEST(RagdollExplode, PushesAwayFromTheCentreOrAlongItsDirectionWithTheUpBias) {
  const testing::Corpse corpse = chain(4, 10, 100);
  const auto spawned = spawn(corpse.input, corpse.skeleton, chain_config(3, 2, 0.5f, 4));
  ASSERT_TRUE(spawned.has_value());
  const float upbias = spawned->tuning.explode_upbias;
  const float unit = spawned->tuning.explode_force / 3;  // a force of 1 shared by three bodies

  // From straight below body 0: up, with the jitter's sideways wobble small against it.
  Ragdoll below = *spawned;
  below.tuning.explode_force = 300;  // far from the speed limit
  ASSERT_TRUE(explode(below, sim::sub(below.bodies[0].position, {0, 0, 40}),
                      {.inner_radius = 100, .outer_radius = 200, .force = 1}));
  const Vec3& v = below.bodies[0].velocity;
  EXPECT_NEAR(sim::length(v), 300.0f / 3 / 4, 1e-3f);  // inside the inner radius: the full force, per body, per mass
  EXPECT_GT(v[2], 0.99f * sim::length(v));

  // An explicit direction pushes every reached body the same way, with the same up bias.
  Ragdoll directed = *spawned;
  ASSERT_TRUE(explode(directed, {0, 0, 100}, {.inner_radius = 10, .outer_radius = 200, .force = 0.01f,
                                              .direction = {2, 0, 0}}));
  const Vec3 expected = sim::normalized({2, 0, upbias});
  for (const RagdollBody& body : directed.bodies) {
    expect_near(sim::normalized(body.velocity), expected, 1e-5f);
    EXPECT_LE(sim::length(body.velocity), 0.01f * unit / 4 + 1e-3f);
  }
  // Farther bodies get less, falling off with the squared distance.
  EXPECT_GT(sim::length(directed.bodies[0].velocity), sim::length(directed.bodies[2].velocity));

  // The speed and spin limits hold however strong the blast.
  Ragdoll huge = *spawned;
  ASSERT_TRUE(explode(huge, {0, 0, 100}, {.inner_radius = 100, .outer_radius = 200, .force = 1e6f}));
  for (const RagdollBody& body : huge.bodies) {
    EXPECT_LE(sim::length(body.velocity), 1500.5f);
    EXPECT_LE(sim::length(body.spin), 40.01f);
  }
}

TEST(RagdollExplode, EachBlastDrawsFreshJitter) {
  const testing::Corpse corpse = chain(4, 10, 100, {12.5f, -7, 0});
  const auto spawned = spawn(corpse.input, corpse.skeleton, chain_config(3));
  ASSERT_TRUE(spawned.has_value());
  Ragdoll doll = *spawned;
  const RagdollExplosion blast{.inner_radius = 5, .outer_radius = 200, .force = 0.001f};
  const Vec3 centre = sim::add(doll.bodies[0].position, {0, 0, -30});
  ASSERT_TRUE(explode(doll, centre, blast));
  const Vec3 first = doll.bodies[0].velocity;
  const std::uint64_t state = doll.random_state;
  ASSERT_TRUE(explode(doll, centre, blast));
  const Vec3 second = sim::sub(doll.bodies[0].velocity, first);
  EXPECT_NE(state, spawned->random_state);
  EXPECT_NE(doll.random_state, state);
  EXPECT_NE(sim::normalized(first), sim::normalized(second));
  // The same ragdoll from the same spawn draws the same jitter.
  Ragdoll again = *spawned;
  ASSERT_TRUE(explode(again, centre, blast));
  EXPECT_EQ(again.bodies[0].velocity, first);
}

}  // namespace
}  // namespace ragdoll
