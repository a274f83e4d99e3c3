/*
 * Checks what spawn makes of a corpse, a skeleton and a config before the first simulation step:
 * whether there is a ragdoll, where its bodies stand, how they move, what rides on them and how
 * they are joined. The tests start from a straight chain of bones, change some part of the corpse
 * or config, call spawn and compare the result with values worked out by hand. Unless a test turns
 * or bends it, the chain runs along +x with its bones 10 units apart, and the expected numbers
 * build on that.
 */
#include "client/ragdoll/ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "client/ragdoll/testing/corpse.h"

namespace ragdoll {
namespace {

using testing::chain;
using testing::chain_config;

constexpr float kPi = std::numbers::pi_v<float>;

void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-4f) {
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// points are offsets from the centre of mass in the body's own frame, so they are turned by the
// orientation before the position is added. Index 0 is the start bone's end of the capsule and 2
// the far end.
Vec3 world_sample(const RagdollBody& body, std::size_t k) {
  return sim::add(body.position, sim::skel::quat_rotate(body.orientation, body.points[k]));
}

TEST(RagdollSpawn, AnyMissingPieceGivesNoRagdollAtAll) {
  const testing::Corpse corpse = chain(4);
  struct Case {
    std::string_view name;
    RagdollConfig config;
    std::size_t pose_size;
  };
  RagdollConfig second_start_missing = chain_config(2);
  second_start_missing.bones[1].start_bone = "j_nowhere";
  RagdollConfig end_missing = chain_config(2);
  end_missing.bones[0].end_bone = "j_nowhere";
  RagdollConfig lerp_missing = chain_config(2);
  lerp_missing.lerp_bones.push_back({.bone = "j_nowhere", .body = 0});
  RagdollConfig lerp_body_missing = chain_config(2);
  // Two bodies have the indices 0 and 1, so 2 is the first index out of range; the bone itself
  // exists.
  lerp_body_missing.lerp_bones.push_back({.bone = "bone3", .body = 2});
  const Case cases[] = {
      {"second bone's start bone missing", second_start_missing, 4},
      {"first bone's end bone missing", end_missing, 4},
      {"lerp bone missing", lerp_missing, 4},
      {"lerp bone on a body that does not exist", lerp_body_missing, 4},
      {"no bones", RagdollConfig{}, 4},
      {"poses shorter than the skeleton", chain_config(2), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Corpse shortened = corpse;
    shortened.input.current_pose.resize(c.pose_size);
    EXPECT_FALSE(spawn(shortened.input, shortened.skeleton, c.config).has_value());
  }
  // The same corpse with an unedited config does spawn, which ties the refusals above to what each
  // case changed.
  ASSERT_TRUE(spawn(corpse.input, corpse.skeleton, chain_config(2)).has_value());
}

TEST(RagdollSpawn, BodiesStandOnTheirBonesWhateverTheCaseOfTheirNames) {
  testing::Corpse corpse = chain(4, 10, 20, {100, -50, 8});
  corpse.input.yaw = 90;  // the chain turns to run along +y
  struct Case {
    std::string_view name;
    std::string start;
    float centre;
    float along;  // how far from the start bone the centre of mass sits
  };
  const Case cases[] = {
      {"centre 0 at the start bone", "bone1", 0, 0},
      {"centre 0.5 halfway", "bone1", 0.5f, 5},
      {"centre 1.5 treated as 1", "bone1", 1.5f, 10},
      {"a capitalised name finds the bone", "BONE1", 0.25f, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RagdollConfig config = chain_config(1);
    config.bones[0].start_bone = c.start;
    config.bones[0].end_bone = "Bone2";
    config.bones[0].centre = c.centre;
    const auto doll = spawn(corpse.input, corpse.skeleton, config);
    ASSERT_TRUE(doll.has_value());
    const RagdollBody& body = doll->bodies[0];
    // Bone1 lies 10 along the chain, which yaw turns to +y, so it stands at y = -50 + 10 = -40 and
    // at height 8 + 20 = 28. The centre of mass sits centre × 10 further on: 0.25 gives y = -37.5,
    // and 1.5 is held to 1 and gives -30.
    expect_near(body.position, {100, -50 + 10 + c.along, 28});
    expect_near(root_point(*doll), {100, -40, 28});
    expect_near(world_sample(body, 0), {100, -40, 28});
    expect_near(world_sample(body, 2), {100, -30, 28});
    EXPECT_NEAR(yaw_degrees(*doll), 90, 1e-3f);
  }
}

TEST(RagdollSpawn, StartsWithTheCorpseVelocityAndTheAnimationsLastMotion) {
  testing::Corpse corpse = chain(4);
  corpse.input.velocity = {3000, 0, 0};  // capped to 1500
  corpse.input.interval = 0.05f;
  corpse.input.previous_origin = {0, 0, 0};
  std::vector<BoneTransform> previous = corpse.input.current_pose;
  previous[0].translation[2] -= 2;  // 40 units/s upwards
  // An eighth of a turn about z over the frame: a spin of (π/4) / 0.05 about +z.
  previous[0].rotation = {0, 0, -std::sin(kPi / 8), std::cos(kPi / 8)};
  previous[1].translation[2] -= 100;  // 2000 units/s: a jump, not motion
  corpse.input.previous_pose = previous;
  const RagdollConfig config = chain_config(2);
  struct Case {
    std::string_view name;
    float interval;
    bool with_previous;
    Vec3 velocity0;
    Vec3 spin0;
  };
  // The 1500 cap applies to the corpse velocity before the bone's own 2 / 0.05 = 40 is added:
  // capping the sum, about 1500.5 long, would pull x below 1500 by more than the tolerance. Over
  // 0.0001 s the same 2 units would read as 20000 units/s; there no motion is expected from the
  // poses.
  const Case cases[] = {
      {"animated", 0.05f, true, {1500, 0, 40}, {0, 0, kPi / 4 / 0.05f}},
      {"no previous pose", 0.05f, false, {1500, 0, 0}, {0, 0, 0}},
      {"interval too short", 0.0001f, true, {1500, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Corpse run = corpse;
    run.input.interval = c.interval;
    if (!c.with_previous) run.input.previous_pose.reset();
    const auto doll = spawn(run.input, run.skeleton, config);
    ASSERT_TRUE(doll.has_value());
    expect_near(doll->bodies[0].velocity, c.velocity0, 1e-2f);
    expect_near(doll->bodies[0].spin, c.spin0, 1e-2f);
    // The bone that moved faster than 1500 units/s gets only the corpse velocity, and no spin.
    expect_near(doll->bodies[1].velocity, {1500, 0, 0});
    expect_near(doll->bodies[1].spin, {0, 0, 0});
  }
}

TEST(RagdollSpawn, LiftsEveryCapsuleClearOfTheOriginHeightAndNeverLowersIt) {
  // A chain sloping down through the ground along +x, as over a slope, and one well above it.
  testing::Corpse sloped = chain(4, 10, 0, {0, 0, 32});
  // Heights above the origin are 6, 2, -2 and -6, so the last bone lies at 26 in the world. With
  // radius 3 its clearance before any lift is 26 - 32 - 3 = -9.
  for (std::size_t i = 0; i < 4; ++i) sloped.input.current_pose[i].translation[2] = 6 - 4 * static_cast<float>(i);
  const testing::Corpse high = chain(4, 10, 40, {0, 0, 32});
  const RagdollConfig config = chain_config(3, 3);
  // The cast gives both pointers one type; a braced list of Corpse* and const Corpse* would not
  // deduce.
  for (const testing::Corpse* corpse : {static_cast<const testing::Corpse*>(&sloped), &high}) {
    const auto doll = spawn(corpse->input, corpse->skeleton, config);
    ASSERT_TRUE(doll.has_value());
    float lowest_clearance = 1e9f;
    for (const RagdollBody& body : doll->bodies) {
      for (std::size_t k = 0; k < 3; ++k) {
        lowest_clearance = std::min(lowest_clearance, world_sample(body, k)[2] - 32 - body.radius);
      }
    }
    if (corpse == &sloped) {
      EXPECT_NEAR(lowest_clearance, kFloorMargin, 1e-4f);
    } else {
      EXPECT_NEAR(lowest_clearance, 40 - 3, 1e-4f);  // not lowered
    }
  }
}

TEST(RagdollSpawn, EveryBoneRidesOnABodyAndFindsItsLerpBone) {
  // Bodies on bone1..bone2 and bone2..bone3; bone0 has no body above it, bone4 hangs from body 1's bone.
  const testing::Corpse corpse = chain(6);
  RagdollConfig config = chain_config(2);
  config.bones[0].start_bone = "bone1";
  config.bones[0].end_bone = "bone2";
  config.bones[1].start_bone = "bone2";
  config.bones[1].end_bone = "bone3";
  // Two lines for bone4: the first listed wins, for it and the bones below it.
  config.lerp_bones = {{.bone = "bone4", .body = 1, .time = 0}, {.bone = "BONE4", .body = 0, .time = 500},
                       {.bone = "bone0", .body = 0, .time = 100}};
  const auto doll = spawn(corpse.input, corpse.skeleton, config);
  ASSERT_TRUE(doll.has_value());
  // Bone2 is both the end of body 0 and the start of body 1, and goes with the body it starts;
  // bones 3 to 5 follow it. Bone0 falls to body 0 although it comes before that body's start.
  const std::size_t bodies[] = {0, 0, 1, 1, 1, 1};
  // Values are indices into lerp_bones. Bone5 takes bone4's entry 0, while bones 1 to 3 take
  // nothing from bone0's entry 2 although they come after it in the chain.
  const std::optional<std::size_t> lerps[] = {2, std::nullopt, std::nullopt, std::nullopt, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(doll->attachments[i].body, bodies[i]);
    EXPECT_EQ(doll->lerp_index[i], lerps[i]);
  }
  ASSERT_EQ(doll->lerp_bones.size(), 3u);
  EXPECT_EQ(doll->lerp_bones[0].time, 0.0f);
  EXPECT_EQ(doll->lerp_bones[1].time, 0.5f);
  expect_near(doll->lerp_bones[0].offset, {20, 0, 0});  // bone4 from body 1's bone2
}

TEST(RagdollSpawn, JointsTakeTheirLimitsAxesAndDamping) {
  const testing::Corpse corpse = chain(4);
  struct Case {
    std::string_view name;
    JointSpec spec;
    std::array<bool, 3> limited;
    Vec3 minimum;
    Vec3 maximum;
    Vec3 axis;
    float damping;
  };
  const JointLimit y_limit{.axis = {0, 1, 0}, .value = 2, .minimum = -0.5f, .maximum = 1.0f};
  const JointLimit minus_x{.axis = {-1, 0, 0}, .value = 1, .minimum = -0.25f, .maximum = 0.75f};
  const JointLimit x_again{.axis = {1, 0, 0}, .value = 0.5f, .minimum = -0.1f, .maximum = 0.2f};
  // With no limits, z alone is held, to a quarter turn either way; once a limit is given, a ball's
  // other axes are free. A range of -0.25..0.75 about -x is -0.75..0.25 about x. A hinge with
  // limits keeps its axis as given and has its range in the z slot with no flag set, since the
  // solver reads that slot for hinges regardless. Damping in these rows is ten times the sum of
  // the limits' values, a replaced limit included: 1 + 0.5 gives 15.
  const Case cases[] = {
      {"ball without limits", {.limits = {}, .body = 1}, {false, false, true}, {-kPi, -kPi, -kPi / 2}, {kPi, kPi, kPi / 2},
       {0, 0, 1}, 0},
      {"hinge without limits", {.limits = {}, .body = 1, .kind = kJointHinge}, {false, false, true}, {-kPi, -kPi, -kPi / 2},
       {kPi, kPi, kPi / 2}, {0, 0, 1}, 0},
      {"ball: a negative axis turns the range round", {.limits = {y_limit, minus_x}, .body = 1},
       {true, true, false}, {-0.75f, -0.5f, -kPi}, {0.25f, 1.0f, kPi}, {0, 0, 1}, 30},
      {"ball: a later limit on an axis replaces an earlier", {.limits = {minus_x, x_again}, .body = 1},
       {true, false, false}, {-0.1f, -kPi, -kPi}, {0.2f, kPi, kPi}, {0, 0, 1}, 15},
      {"hinge: the first limit's axis and range", {.limits = {minus_x, y_limit}, .body = 1, .kind = kJointHinge},
       {false, false, false}, {-kPi, -kPi, -0.25f}, {kPi, kPi, 0.75f}, {-1, 0, 0}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RagdollConfig config = chain_config(2);
    config.joints = {c.spec};
    const auto doll = spawn(corpse.input, corpse.skeleton, config);
    ASSERT_TRUE(doll.has_value());
    ASSERT_EQ(doll->joints.size(), 1u);
    const RagdollJoint& joint = doll->joints[0];
    EXPECT_EQ(joint.limited, c.limited);
    expect_near(joint.minimum, c.minimum);
    expect_near(joint.maximum, c.maximum);
    expect_near(joint.hinge_axis, c.axis);
    EXPECT_FLOAT_EQ(joint.damping, c.damping);
    // Both anchors are body 1's start bone.
    expect_near(joint.parent_anchor, {5, 0, 0});
    // Body 0 is centred at x = 5 and body 1 at x = 15, so bone1 at x = 10 is +5 from one and -5
    // from the other.
    expect_near(joint.child_anchor, {-5, 0, 0});
  }
  // A joint whose body hangs from nothing is left out, and the rest is built.
  RagdollConfig orphan = chain_config(3);
  orphan.bones[1].parent.reset();
  const auto doll = spawn(corpse.input, corpse.skeleton, orphan);
  ASSERT_TRUE(doll.has_value());
  ASSERT_EQ(doll->joints.size(), 1u);
  EXPECT_EQ(doll->joints[0].child, 2u);
}

}  // namespace
}  // namespace ragdoll
