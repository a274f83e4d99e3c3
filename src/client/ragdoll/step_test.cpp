/*
 * Runs spawned ragdolls through step and checks how frame time is used, how a fall ends, which
 * impact is kept, how solids and joints act on bodies, and that equal input gives equal bits.
 * Helpers build a room and a ragdoll; a test may then set velocity, spin, impact or cooldown
 * directly on the ragdoll before stepping it. The room's floor is at height 0, so a body's radius
 * gives the expected resting and contact heights.
 */
#include "client/ragdoll/ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "client/ragdoll/testing/corpse.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace ragdoll {
namespace {

using testing::chain;
using testing::chain_config;

constexpr float kPi = std::numbers::pi_v<float>;
// Equal to the solver's frame step, so one call with it from an empty accumulator runs exactly one
// frame step.
constexpr float kFrame = 1.0f / 60.0f;

sim::world::World room() { return sim::world::new_world(testkit::box_room().shared()).value(); }

// Uses EXPECT because ASSERT needs a function returning void; after a failed spawn the test goes
// on with an empty Ragdoll.
Ragdoll spawned(const testing::Corpse& corpse, const RagdollConfig& config) {
  auto doll = spawn(corpse.input, corpse.skeleton, config);
  EXPECT_TRUE(doll.has_value());
  return doll.value_or(Ragdoll{});
}

// Two separate bodies (no joint) side by side along y, `height` above the floor.
Ragdoll two_loose_bodies(float height) {
  testing::Corpse corpse = chain(2, 10, height);
  corpse.skeleton.names.insert(corpse.skeleton.names.end(), {"far0", "far1"});
  // Appended after the chain's two bones, far0 becomes index 2 and a root, and far1 names it as
  // parent.
  corpse.skeleton.parents.insert(corpse.skeleton.parents.end(), {std::nullopt, 2});
  corpse.skeleton.joined_to.insert(corpse.skeleton.joined_to.end(), {std::nullopt, std::nullopt});
  corpse.input.current_pose.push_back({{0, 0, 0, 1}, {0, 100, height}});
  corpse.input.current_pose.push_back({{0, 0, 0, 1}, {10, 100, height}});
  corpse.input.base_pose = corpse.input.current_pose;
  RagdollConfig config = chain_config(1);
  // No parent means no joint, and 100 units between the bodies keep them from touching, so each
  // meets the floor on its own.
  config.bones.push_back({.parent = std::nullopt, .start_bone = "far0", .end_bone = "far1", .radius = 2, .centre = 0.5f, .mass = 1});
  return spawned(corpse, config);
}

TEST(RagdollStep, AShortFrameOnlyFillsTheAccumulator) {
  const sim::world::World world = room();
  Ragdoll doll = spawned(chain(3, 10, 100), chain_config(2));
  const Vec3 start = doll.bodies[0].position;
  step(doll, 0.01f, world);
  EXPECT_EQ(doll.bodies[0].position, start);
  EXPECT_FLOAT_EQ(doll.step_accumulator, 0.01f);
  // Time that is no number or runs backwards adds nothing, and later frames still count.
  for (const float odd : {std::nanf(""), -1.0f, -INFINITY}) step(doll, odd, world);
  EXPECT_FLOAT_EQ(doll.step_accumulator, 0.01f);
  // 0.01 + 0.01 passes 1/60, so one frame step runs and about 0.0033 s stays for the next call.
  step(doll, 0.01f, world);
  EXPECT_LT(doll.bodies[0].position[2], start[2]);
  EXPECT_NEAR(doll.step_accumulator, 0.02f - kFrame, 1e-6f);
  EXPECT_NEAR(doll.simulation_age, kFrame, 1e-6f);
  // A long frame takes at most 0.1 s: six frame steps, the rest dropped.
  Ragdoll late = spawned(chain(3, 10, 100), chain_config(2));
  step(late, 5.0f, world);
  EXPECT_NEAR(late.simulation_age, 6 * kFrame, 1e-5f);
  EXPECT_LT(late.step_accumulator, kFrame);
}

TEST(RagdollStep, ADropComesToRestOnTheFloorAndSettles) {
  const sim::world::World world = room();
  Ragdoll doll = spawned(chain(4, 12, 40), chain_config(3, 3));
  float seconds = 0;
  // The 10 s bound turns a ragdoll that never settles into a failed check instead of an endless
  // loop.
  while (!doll.settled && seconds < 10) {
    step(doll, kFrame, world);
    seconds += kFrame;
  }
  ASSERT_TRUE(doll.settled);
  EXPECT_GE(doll.rest_time, 0.9f);
  // Under the 4.5 s life, so it was rest and not age that settled it.
  EXPECT_LT(doll.simulation_age, 4.5f);
  for (const RagdollBody& body : doll.bodies) {
    EXPECT_NEAR(body.position[2], body.radius, 0.5f);
    EXPECT_LT(sim::length(body.velocity), 20.0f);
  }
  // A settled ragdoll is left alone.
  const Ragdoll before = doll;
  step(doll, kFrame, world);
  EXPECT_EQ(doll.bodies[0].position, before.bodies[0].position);
  EXPECT_EQ(doll.simulation_age, before.simulation_age);
}

TEST(RagdollStep, ARagdollThatKeepsMovingSettlesAtItsLife) {
  const sim::world::World world = room();
  // Below the room's floor nothing stops the fall.
  Ragdoll doll = spawned(chain(3, 10, 0, {0, 0, -5000}), chain_config(2));
  int steps = 0;
  while (!doll.settled && steps < 1000) {
    step(doll, kFrame, world);
    ++steps;
  }
  // step tests the age before adding to it, so the life of 4.5 s, 270 frame steps, is followed by
  // one more.
  EXPECT_NEAR(static_cast<float>(steps) * kFrame, 4.5f + kFrame, 1.5f * kFrame);
  // Starting from standstill, the first four sub-steps are slow enough to count as rest, as each
  // adds 800 / 180 = 4.4 units/s; the fifth passes 20 and clears the count.
  EXPECT_EQ(doll.rest_time, 0.0f);
}

TEST(RagdollStep, KeepsTheStrongestImpactOnceAndNoneDuringTheCooldown) {
  const sim::world::World world = room();
  struct Case {
    std::string_view name;
    float speed0;
    float speed1;
    RagdollImpact before;
    float cooldown;
    float strength;  // 0: no impact recorded; below 0: the one before kept
  };
  // Both bodies are 1 unit above where they touch: one sub-step of 1/180 s reaches it at these speeds.
  constexpr float kMass = 2;
  // Strength is approach speed times total mass: 900 plus one sub-step's gravity of 4.4 gives
  // about 1809, within 2% of 1800. Starting at 60, even a third sub-step's approach of about 73
  // gives 147, below the 250 needed.
  const Case cases[] = {
      {"the faster body first", 900, 400, {}, 0, 900 * kMass},
      {"the faster body second", 400, 900, {}, 0, 900 * kMass},
      {"a pending weaker impact is replaced", 900, 400, {.pending = 1, .strength = 300}, 0, 900 * kMass},
      {"a pending stronger impact stays", 900, 400, {.pending = 1, .strength = 1e6f}, 0, -1},
      {"a consumed impact does not count", 900, 400, {.pending = 0, .strength = 1e6f}, 0, 900 * kMass},
      {"nothing during the cooldown", 900, 400, {}, 0.25f, 0},
      {"too soft to count", 60, 60, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ragdoll doll = two_loose_bodies(3.05f);
    doll.bodies[0].velocity = {0, 0, -c.speed0};
    doll.bodies[1].velocity = {0, 0, -c.speed1};
    doll.impact = c.before;
    doll.impact_cooldown = c.cooldown;
    step(doll, kFrame, world);
    if (c.strength < 0) {
      EXPECT_EQ(doll.impact.strength, c.before.strength);
    } else if (c.strength == 0) {
      EXPECT_EQ(doll.impact.pending, 0u);
    } else {
      EXPECT_EQ(doll.impact.pending, 1u);
      // The approach speed includes the sub-step's gravity and is measured to the contact.
      EXPECT_NEAR(doll.impact.strength, c.strength, 0.02f * c.strength);
      EXPECT_NEAR(doll.impact.normal[2], 1.0f, 1e-4f);
      EXPECT_NEAR(doll.impact.point[2], 2 + 0.05f, 0.2f);
      // step sets the cooldown to 0.25 after the sub-steps and takes one frame off before
      // returning.
      EXPECT_FLOAT_EQ(doll.impact_cooldown, 0.25f - kFrame);
    }
  }
}

TEST(RagdollStep, ASampleThatStartsInsideSolidGetsNoResponse) {
  testkit::ClipMapBuilder builder = testkit::box_room();
  builder.box({-100, -100, 0}, {100, 100, 80}, builder.material("crate", 0, testkit::kContentsSolid));
  const sim::world::World crated = sim::world::new_world(builder.shared()).value();
  const sim::world::World open = room();
  // One body inside the crate and the same body in the open air above it fall alike.
  Ragdoll inside = spawned(chain(2, 10, 40), chain_config(1));
  Ragdoll above = spawned(chain(2, 10, 180), chain_config(1));
  for (int k = 0; k < 10; ++k) {
    step(inside, kFrame, crated);
    step(above, kFrame, open);
  }
  // Ten frames of free fall take about 11.5 units, so the lower body is still near 28.5, above the
  // floor, and the starting gap of 180 - 40 remains.
  EXPECT_NEAR(above.bodies[0].position[2] - inside.bodies[0].position[2], 140, 0.01f);
  EXPECT_LT(inside.bodies[0].position[2], 40 - 1);
}

Quat rotation_by(const Vec3& v) {
  const float angle = sim::length(v);
  if (angle == 0) return {0, 0, 0, 1};
  const float s = std::sin(angle / 2) / angle;
  return {v[0] * s, v[1] * s, v[2] * s, std::cos(angle / 2)};
}

// The angles about x, y and z of the child's rotation relative to the parent's.
Vec3 relative_angles(const Ragdoll& doll) {
  const Quat& p = doll.bodies[0].orientation;
  const Quat& c = doll.bodies[1].orientation;
  // Multiplied in the same order as in solve_angle, so these are the angles the limits act on.
  const Quat q = sim::skel::quat_normalized(sim::skel::quat_multiply(
      sim::skel::quat_multiply(sim::skel::quat_conjugate(doll.joints[0].rest_rotation), sim::skel::quat_conjugate(p)),
      c));
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)), std::asin(2 * (w * y - x * z)),
          std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z))};
}

TEST(RagdollStep, AJointWithoutLimitsHoldsOnlyItsTurnAboutZ) {
  const sim::world::World world = room();
  struct Case {
    std::string_view name;
    std::uint8_t kind;
    Vec3 turn;  // axis × angle given to the child about the joint
    Vec3 spin;  // given to the child: it turns until a limit stops it
    Vec3 angles;
  };
  const float a60 = kPi / 3;
    // A spin of 30 over the 0.1 s simulated would give 3 rad, well past π/2, so the spinning cases
    // do reach their limit.
    const Case cases[] = {
      {"ball twists freely about x", kJointBall, {a60, 0, 0}, {}, {a60, 0, 0}},
      {"ball bends freely about y", kJointBall, {0, a60, 0}, {}, {0, a60, 0}},
      {"ball within 90 degrees about z stays", kJointBall, {0, 0, -a60}, {}, {0, 0, -a60}},
      {"ball stops at 90 degrees about z", kJointBall, {}, {0, 0, 30}, {0, 0, kPi / 2}},
      {"ball stops at -90 degrees about z", kJointBall, {}, {0, 0, -30}, {0, 0, -kPi / 2}},
      {"hinge loses its turn about x", kJointHinge, {a60, 0, 0}, {}, {0, 0, 0}},
      {"hinge turns about z within 90 degrees", kJointHinge, {0, 0, a60}, {}, {0, 0, a60}},
      {"hinge stops at -90 degrees", kJointHinge, {}, {0, 0, -30}, {0, 0, -kPi / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RagdollConfig config = chain_config(2);
    config.joints[0].kind = c.kind;
    Ragdoll doll = spawned(chain(3, 10, 150), config);
    // Turn the child about the joint's anchor, which stays in place.
    RagdollBody& child = doll.bodies[1];
    const Quat turn = rotation_by(c.turn);
    const Vec3 anchor = sim::add(child.position, sim::skel::quat_rotate(child.orientation, doll.joints[0].child_anchor));
    child.orientation = sim::skel::quat_multiply(turn, child.orientation);
    // The child's centre is swung round the anchor by the same turn; without this the joint would
    // open and its repair would disturb the angles.
    child.position = sim::add(anchor, sim::skel::quat_rotate(turn, sim::sub(doll.bodies[1].position, anchor)));
    child.spin = c.spin;
    for (int k = 0; k < 6; ++k) step(doll, kFrame, world);
    const Vec3 got = relative_angles(doll);
    for (std::size_t axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], c.angles[axis], 0.04f) << "axis " << axis;
  }
}

TEST(RagdollStep, JointDampingEasesOffAndReturns) {
  struct Case {
    float age;
    float factor;
  };
  // With a lerp time of 3, age 1.5 gives 0.5² × 0.9 + 0.1 = 0.325, and 4.5 gives the same from
  // -0.5.
  for (const Case& c : {Case{0, 1.0f}, Case{1.5f, 0.325f}, Case{3, 0.1f}, Case{4.5f, 0.325f}, Case{6, 1.0f}}) {
    EXPECT_NEAR(joint_damping_factor(c.age, 3), c.factor, 1e-6f) << "age " << c.age;
  }
}

TEST(RagdollStep, AReplayGivesTheSameBits) {
  const sim::world::World world = sim::world::new_world(testkit::corpse_ledge_room().shared()).value();
  // The two runs share nothing but the const world; corpse, config and ragdoll are built afresh
  // inside, so no state from the first reaches the second.
  const auto run = [&] {
    testing::Corpse corpse = testing::humanoid({-40, 10, testkit::kCorpseLedgeHeight}, 30);
    corpse.input.velocity = {250, 40, 0};
    Ragdoll doll = spawned(corpse, parse_config(testing::kHumanoidConfig));
    for (int k = 0; k < 90; ++k) {
      // Frame times cycle through 1, 1.25 and 1.5 frame steps, so calls differ in leftover time
      // and in how many frame steps they run.
      step(doll, kFrame * (1 + static_cast<float>(k % 3) / 4), world);
      if (k == 30) explode(doll, {-60, 0, 60}, {.inner_radius = 50, .outer_radius = 300, .force = 1});
    }
    return pose(doll);
  };
  const std::vector<BoneTransform> first = run();
  const std::vector<BoneTransform> second = run();
  ASSERT_EQ(first.size(), second.size());
  // Compares bytes, which also tells 0 from -0. The sizes are asserted first because memcmp reads
  // first.size() elements from both.
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(BoneTransform)), 0);
  // It went over the ledge's edge and down the slope.
  EXPECT_NE(first[0], testing::humanoid().input.current_pose[0]);
}

}  // namespace
}  // namespace ragdoll
