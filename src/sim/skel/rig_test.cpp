/*
 * Checks rig building, bone blending and pose computation against values that can be worked out by
 * hand. Small models and animations go through the zone reader, rig::build joins the models into a
 * rig, and the pose tests then compare single bones of the computed pose. The bone_map helper
 * looks animation parts up by name, so it needs a finished rig. Expectations name bones by plain
 * index, so reordering the bones of body() or the parts of a rig shifts the numbers in the tests
 * that use them.
 */
#include "sim/skel/rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/capture.h"
#include "sim/skel/test_skel.h"
#include "sim/skel/test_expect.h"

namespace sim::skel {
namespace {

using test::expect_rotation;
using test::expect_vec;

using testkit::BoneTrack;
using W = testkit::ZoneWriter;
using Rotation = BoneTrack::Rotation;
using Translation = BoneTrack::Translation;

// `back` counts backwards from the bone's own index: child(7, ...) at index 7 hangs from bone 0,
// child(1, ...) from the bone just before it. Rotations are 16-bit fractions of 32767, so the
// default is the identity.
W::Bone child(std::uint8_t back, Vec3 trans, std::array<std::int16_t, 4> quat = {0, 0, 0, 32767}) {
  return {.parent = back, .quat = quat, .trans = {trans[0], trans[1], trans[2], 0}};
}

RigPart part_of(std::shared_ptr<const assets::zone::XModel> model, std::vector<std::string> names,
                std::optional<std::string> tag = std::nullopt) {
  return {std::move(model), std::move(names), std::move(tag)};
}

// A body: the root, a spine up to the head (always steered), the aim and flash tags, and a weapon tag with
// an arm under it.
RigPart body() {
  // Indices run from 0 to 10 in this order. The spine stacks up along z: pelvis 40, back_low 45,
  // back_mid 50, back_up 55, neck 60, Head 70. The model is static, so it is loaded once and
  // shared by the rigs that contain a body.
  static const auto model = test::load_model(
      "body", {{}, child(1, {0, 0, 40}), child(1, {0, 0, 5}), child(1, {0, 0, 5}), child(1, {0, 0, 5}),
               child(1, {0, 0, 5}), child(1, {0, 0, 10}), child(7, {10, 0, 50}), child(1, {20, 0, 0}),
               child(9, {5, -10, 45}), child(1, {0, -10, 0})});
  // "Head" is capitalised on purpose of the lookups: finding it as "head" works only while case is
  // ignored.
  return part_of(model, {"tag_origin", "pelvis", "back_low", "back_mid", "back_up", "neck", "Head", "tag_aim",
                         "tag_flash", "tag_weapon_right", "j_arm"});
}

std::vector<std::uint8_t> bone_map(const Rig& rig, const std::vector<std::string>& part_names) {
  std::vector<std::uint8_t> map;
  // A name the rig lacks maps to kNoBone, so that part of the animation drives nothing.
  for (const auto& name : part_names) map.push_back(rig::find_bone(rig, name).value_or(kNoBone));
  return map;
}

TEST(RigBuild, PartsShareAttachAndFindTheirSpecialBones) {
  const auto head = test::load_model("head", {{}, child(1, {0, 0, 3}), child(1, {1, 0, 0})});
  const auto gun = test::load_model("gun", {{}, child(1, {30, 0, 0})});
  // The parts have 11, 3, 2, 2 and 2 bones, so they start at rig bones 0, 11, 14, 16 and 18.
  const RigPart parts[] = {
      body(),
      // No tag: the bones the body already has are shared; names match ignoring case.
      part_of(head, {"NECK", "head", "j_jaw"}),
      part_of(gun, {"tag_origin", "tag_sight"}, "TAG_WEAPON_RIGHT"),
      // The newest bone of a name is the attach point: the gun's tag_origin, not the body's.
      part_of(gun, {"tag_origin", "tag_scope"}, "tag_origin"),
      part_of(gun, {"tag_origin", "tag_clip"}, "tag_nowhere"),
  };
  const auto rig = rig::build(parts);
  ASSERT_TRUE(rig.has_value()) << rig.error();
  ASSERT_EQ(rig->bones.size(), 20u);
  ASSERT_EQ(rig->models.size(), 5u);
  // A shared bone keeps the spelling of its own part; the body's bone 6, which it repeats, is
  // "Head".
  EXPECT_EQ(rig->names[12], "head");
  struct Row {
    std::size_t bone;
    BoneKind kind;
    std::uint8_t parent;
    std::uint8_t shared_target;
    std::uint8_t part;
    std::uint8_t model_bone;
  };
  // Bone 13 hangs from bone 12, the shared bone of its own part, not from bone 6 that 12 repeats.
  // Bone 18 shows that a tag found nowhere still turns sharing off: its tag_origin is a root
  // without a parent, not a copy of an earlier tag_origin.
  const Row rows[] = {
      {0, BoneKind::Root, kNoBone, kNoBone, 0, 0},   {1, BoneKind::Child, 0, kNoBone, 0, 1},
      {7, BoneKind::Child, 0, kNoBone, 0, 7},        {10, BoneKind::Child, 9, kNoBone, 0, 10},
      {11, BoneKind::Shared, kNoBone, 5, 1, 0},      {12, BoneKind::Shared, kNoBone, 6, 1, 1},
      {13, BoneKind::Child, 12, kNoBone, 1, 2},      {14, BoneKind::Root, 9, kNoBone, 2, 0},
      {15, BoneKind::Child, 14, kNoBone, 2, 1},      {16, BoneKind::Root, 14, kNoBone, 3, 0},
      {18, BoneKind::Root, kNoBone, kNoBone, 4, 0},  {19, BoneKind::Child, 18, kNoBone, 4, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bone);
    const RigBone& b = rig->bones[r.bone];
    EXPECT_EQ(b.kind, r.kind);
    EXPECT_EQ(b.parent, r.parent);
    EXPECT_EQ(b.shared_target, r.shared_target);
    EXPECT_EQ(b.part, r.part);
    EXPECT_EQ(b.model_bone, r.model_bone);
  }
  // In SpecialBone order. Neck and head resolve to the body's 5 and 6 although the head model
  // repeats them at 11 and 12, and no part has a tag_aim_animated.
  const std::array<std::uint8_t, 9> special = {2, 3, 4, 5, 6, 1, 7, kNoBone, 8};
  EXPECT_EQ(rig->special, special);
  EXPECT_EQ(rig::find_bone(*rig, "TAG_SIGHT"), 15);
  // A mere prefix of "tag_sight" is no match.
  EXPECT_EQ(rig::find_bone(*rig, "tag_sigh"), std::nullopt);
}

TEST(RigBuild, RefusesWithTheTextsAndEvents) {
  const auto two = test::load_model("two", {{}, child(1, {0, 0, 1})});
  // A distance of 0 makes bone 1 its own parent.
  const auto self_parent = test::load_model("loop", {{}, child(0, {0, 0, 1})});
  // Bone 2 reaches three back, to -1 in its own model. Placed after the two bones of `two`, the
  // same distance would land on rig bone 1, which exists, so a check against rig indices alone
  // would let it through.
  const auto far_parent = test::load_model("far", {{}, child(1, {}), child(3, {})});
  const auto big = test::load_model("big", std::vector<W::Bone>(200, W::Bone{}), 200);
  struct Case {
    const char* what;
    std::vector<RigPart> parts;
    std::string error;
    std::string message;
    logging::Level level;
  };
  // The error text names the model and bone, while the logged message is a fixed string. The size
  // case adds 200 + 200 bones, each model being within the limit by itself.
  const Case cases[] = {
      {"names short of the bones", {part_of(two, {"a"})}, "model two has 2 bones but 1 names",
       "rig model bone names do not match its bones", logging::Level::Error},
      {"past 255 bones", {part_of(big, std::vector<std::string>(200, "b")), part_of(big, std::vector<std::string>(200, "c"), "b")},
       "rig exceeds 255 bones", "rig exceeds the bone limit", logging::Level::Error},
      {"a bone its own parent", {part_of(self_parent, {"a", "b"})},
       "model loop bone b has a parent that does not come before it", "rig bone parent does not come before it",
       logging::Level::Warn},
      // Another part's bones before it do not make a parent outside the model acceptable.
      {"a parent before the model", {part_of(two, {"x", "y"}), part_of(far_parent, {"a", "b", "c"}, "x")},
       "model far bone c has a parent that does not come before it", "rig bone parent does not come before it",
       logging::Level::Warn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [rig, events] = logging::capture_events([&] { return rig::build(c.parts); });
    ASSERT_FALSE(rig.has_value());
    EXPECT_EQ(rig.error(), c.error);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "sim::skel::rig");
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].level, c.level);
  }
  // The table compares only target, message and level, so the fields that carry the varying values
  // are checked here.
  auto [rig, events] = logging::capture_events([&] { return rig::build(std::vector{part_of(two, {"a"})}); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("model"), "two");
  EXPECT_EQ(events[0].field("bones"), "2");
  EXPECT_EQ(events[0].field("names"), "1");
}

TEST(RigBuild, ShortListsOfTheModelTakeIdentityAndZero) {
  // A model whose parent list is short is refused; short rotation and translation lists are not.
  auto model = std::make_shared<assets::zone::XModel>(*test::load_model("thin", {{}, child(1, {1, 2, 3}), child(1, {4, 5, 6})}));
  // The copy shares its lists with `model`; replacing its pointers leaves `model` intact for the
  // second half of the test.
  auto no_parent = std::make_shared<assets::zone::XModel>(*model);
  no_parent->name = std::make_shared<const std::string>("orphan");
  // The root has no entry in this list, so the single one belongs to bone 1 and bone 2, "b", is
  // left without a parent.
  no_parent->parent_list = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
  auto [refused, events] = logging::capture_events(
      [&] { return rig::build(std::vector{part_of(no_parent, {"r", "a", "b"})}); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "model orphan bone b has a parent that does not come before it");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("model"), "orphan");

  // 23170 / 32767 is about 0.7071, the sine and cosine of 45 degrees, which makes a quarter turn
  // about z, or yaw 90. The one entry is again bone 1's.
  model->quats = std::make_shared<const std::vector<assets::zone::Quat16>>(
      std::vector<assets::zone::Quat16>{{0, 0, 23170, 23170}});
  // Each bone after the root takes three floats, so bone 2 has only 0 and 4. An incomplete triple
  // counts as zero as a whole: the 4 must not show up in base[2].
  model->trans = std::make_shared<const std::vector<float>>(std::vector<float>{1, 2, 3, 0, 4});
  const auto rig = rig::build(std::vector{part_of(model, {"r", "a", "b"})});
  ASSERT_TRUE(rig.has_value()) << rig.error();
  expect_rotation(rig->base[1].quat, angles_to_quat({0, 90, 0}));
  expect_vec(rig->base[1].trans, {1, 2, 3});
  EXPECT_EQ(rig->base[2].quat, kIdentityQuat);
  EXPECT_EQ(rig->base[2].trans, (Vec3{0, 0, 0}));
}

TEST(BlendBone, RotationsAndTranslationsByWeight) {
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* what;
    BoneAccumulator base, layer;
    float weight;
    BoneAccumulator want;
  };
  // Translations are sums, divided by their weight first: {8, 0, 0} at weight 2 is 4. In the
  // opposite case the dot product is negative, so the layer's rotation is negated before mixing.
  // Halfway between the identity and {0, 0, 1, 0} is {0, 0, 0.5, 0.5}: the blended rotation is not
  // normalised again.
  const Case cases[] = {
      {"weight 0 keeps the base, normalised, translation with weight 1",
       {{0, 0, 0, 2}, {8, 0, 0}, 2}, {{0, 0, 3, 0}, {1, 1, 1}, 1}, 0, {{0, 0, 0, 1}, {4, 0, 0}, 1}},
      {"an opposite layer blends along the shorter arc",
       {{0, 0, 0, 1}, {}, 0}, {{0, 0, -h, -h}, {}, 0}, 0.5f, {{0, 0, 0.5f * h, 0.5f + 0.5f * h}, {}, 0}},
      {"a layer without translation leaves the base's",
       {{0, 0, 0, 1}, {4, 0, 0}, 2}, {{0, 0, 1, 0}, {9, 9, 9}, 0}, 1, {{0, 0, 1, 0}, {4, 0, 0}, 2}},
      {"an empty layer leaves the base exactly",
       {{0, 0, 0, 5}, {4, 0, 0}, 2}, {{}, {9, 9, 9}, 0}, 1, {{0, 0, 0, 5}, {4, 0, 0}, 2}},
      {"a base without rotation or translation takes the layer's",
       {{}, {4, 0, 0}, 0}, {{0, 0, 0, 3}, {6, 0, 0}, 3}, 0.25f, {{0, 0, 0, 1}, {2, 0, 0}, 1}},
      {"halfway", {{0, 0, 0, 1}, {2, 0, 0}, 1}, {{0, 0, 1, 0}, {4, 0, 0}, 1}, 0.5f, {{0, 0, 0.5f, 0.5f}, {3, 0, 0}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BoneAccumulator got = rig::blend_bone(c.base, c.layer, c.weight);
    // Components are compared directly, not with expect_rotation, because the sign and the length
    // of the result are part of what is expected.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.quat[i], c.want.quat[i], 1e-6f) << i;
    expect_vec(got.trans, c.want.trans, 1e-6f);
    EXPECT_EQ(got.weight, c.want.weight);
  }
}

// An animation that turns and moves the named bones the same way: a constant z rotation and translation.
std::shared_ptr<const assets::zone::XAnimParts> constant_anim(const std::string& name, std::size_t bones,
                                                              std::array<std::int16_t, 4> quat, Vec3 trans) {
  std::vector<BoneTrack> tracks;
  for (std::size_t i = 0; i < bones; ++i) {
    // Constant tracks give the same sample at any time, so a layer's time does not affect the
    // expected values.
    tracks.push_back({.name = static_cast<std::uint16_t>(i), .rotation = Rotation::ConstantFull, .rotations = {quat},
                      .translation = Translation::Constant, .translations = {trans}});
  }
  return test::load_animation(testkit::encode_animation(name, 10, tracks));
}

TEST(ComputePose, RootPlacementTakesBoneZeroOnly) {
  // The arm's parent lies two back, at bone 0. Its offset {10, 0, 0} turned by yaw 90 is {0, 10,
  // 0}, which added to the root's {100, 0, 0} gives {100, 10, 0}.
  const auto model = test::load_model("two_roots", {{}, {}, child(2, {10, 0, 0})}, 2);
  const auto rig = rig::build(std::vector{part_of(model, {"root", "other", "arm"})});
  ASSERT_TRUE(rig.has_value());
  // The animation turns and moves both roots; the arm hangs from bone 0.
  const AnimLayer layer{constant_anim("turn", 2, {0, 0, 23170, 23170}, {5, 0, 0}), {0, 1}, 0.5f, 1};
  PoseInput input;
  input.root_angles = {0, 90, 0};
  input.root_position = {100, 0, 0};
  Pose pose;
  rig::compute_base_pose(*rig, std::span(&layer, 1), input, pose);
  ASSERT_EQ(pose.count, 3u);
  EXPECT_EQ(rig::pose_slice(pose).size(), 3u);
  // If the animation's quarter turn were added to the placement, the yaw would be 180.
  expect_rotation(pose.bones[0].quat, angles_to_quat({0, 90, 0}));
  EXPECT_EQ(pose.bones[0].trans, (Vec3{100, 0, 0}));
  // The second root is where its animation puts it, placement or not.
  expect_rotation(pose.bones[1].quat, angles_to_quat({0, 90, 0}));
  expect_vec(pose.bones[1].trans, {5, 0, 0});
  // A child: its rest offset turned with its parent.
  expect_vec(pose.bones[2].trans, {100, 10, 0});
}

TEST(ComputePose, ChildrenAnimateOverTheirRestAndSharedBonesCopy) {
  const auto head = test::load_model("head", {{}, child(1, {0, 0, 3})});
  const RigPart parts[] = {body(), part_of(head, {"neck", "hat"})};
  const auto rig = rig::build(parts);
  ASSERT_TRUE(rig.has_value());
  // The weapon tag turned a quarter to the left and lifted 2 units over its rest offset; the same for the
  // head, which is steered and so never follows its animation.
  const AnimLayer layer{constant_anim("lift", 2, {0, 0, 23170, 23170}, {0, 0, 2}),
                        bone_map(*rig, {"tag_weapon_right", "head"}), 0, 1};
  Pose pose;
  rig::compute_base_pose(*rig, std::span(&layer, 1), {}, pose);
  // The rest height 45 plus the lift of 2.
  expect_vec(pose.bones[9].trans, {5, -10, 47});
  expect_rotation(pose.bones[9].quat, angles_to_quat({0, 90, 0}));
  // Its child keeps its rest rotation on top of it, and its rest offset turns with it.
  expect_rotation(pose.bones[10].quat, angles_to_quat({0, 90, 0}));
  // {0, -10, 0} turned by yaw 90 is {10, 0, 0}, so x becomes 5 + 10.
  expect_vec(pose.bones[10].trans, {15, -10, 47});
  // The layer maps a track to the head as well; if it were applied, z would be 72.
  expect_vec(pose.bones[6].trans, {0, 0, 70});
  expect_rotation(pose.bones[6].quat, kIdentityQuat);
  // The head model's neck repeats the body's; its hat hangs from that.
  EXPECT_EQ(pose.bones[11].quat, pose.bones[5].quat);
  // A shared bone copies its target, hence exact equality here and no tolerance.
  EXPECT_EQ(pose.bones[11].trans, pose.bones[5].trans);
  // The neck's 60 plus the hat's offset of 3.
  expect_vec(pose.bones[12].trans, {0, 0, 63});
}

TEST(ComputePose, OverlayWeightsSumToAtMostOne) {
  const RigPart parts[] = {body()};
  const auto rig = rig::build(parts);
  ASSERT_TRUE(rig.has_value());
  const auto map = bone_map(*rig, {"tag_weapon_right"});
  const AnimLayer base{constant_anim("base", 1, {0, 0, 0, 32767}, {10, 0, 0}), map, 0, 1};
  const auto over = constant_anim("over", 1, {0, 0, 0, 32767}, {20, 0, 0});
  struct Case {
    const char* what;
    std::vector<float> weights;
    float x;
  };
  // The base layer puts the tag at x 10 and the overlay at 20, so a total weight w gives 10 + 10w,
  // with w held to 1: a quarter gives 12.5. If -3 were summed in, the third case would drop its
  // blend altogether.
  const Case cases[] = {
      {"weights summing to 2.5 blend at full weight", {1.5f, 1.0f}, 20},
      {"a quarter", {0.25f}, 12.5f},
      {"weights of 0 and below never count", {0.25f, -3.0f, 0.0f}, 12.5f},
      {"no weight, no blend", {-1.0f, 0.0f}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AnimLayer> overlays;
    for (const float w : c.weights) overlays.push_back({over, map, 0, w});
    Pose pose;
    rig::compute_pose(*rig, std::span(&base, 1), overlays, {}, pose);
    // The table's x is the animated offset alone; the tag's rest offset adds 5.
    expect_vec(pose.bones[9].trans, {c.x + 5, -10, 45});
  }
}

TEST(ComputePose, SteeringTurnsInTheRootFrameOverTheParent) {
  const RigPart parts[] = {body()};
  const auto rig = rig::build(parts);
  ASSERT_TRUE(rig.has_value());
  // tag_aim's animation would move it up 100 and turn it; it is used only while the aim tags are not steered.
  const AnimLayer layer{constant_anim("aim", 1, {0, 32767, 0, 0}, {0, 0, 100}), bone_map(*rig, {"tag_aim"}), 0, 1};
  PoseInput input;
  input.root_angles = {0, 90, 0};
  // Set before the flag is, so the first pose also shows that the aim angles are ignored without
  // kSteerAim.
  input.aim = {0, 90};
  input.steering[3] = {0, 30, 0};  // the neck

  Pose free;
  rig::compute_base_pose(*rig, std::span(&layer, 1), input, free);
  // Rest height 50 plus the animated 100, with the x offset of 10 turned onto y by the root's yaw.
  expect_vec(free.bones[7].trans, {0, 10, 150});
  expect_rotation(free.bones[7].quat, quat_multiply(angles_to_quat({0, 90, 0}), {0, 1, 0, 0}));

  input.flags = PoseInput::kSteerAim;
  Pose steered;
  rig::compute_base_pose(*rig, std::span(&layer, 1), input, steered);
  // A quarter turn on top of the root's quarter turn; the rest offset under the parent, the animation unused.
  expect_rotation(steered.bones[7].quat, angles_to_quat({0, 180, 0}));
  // Without the animation's 100 the tag stays at its rest height.
  expect_vec(steered.bones[7].trans, {0, 10, 50});
  // The flash tag is steered with pitch 0 too: it takes its parent's rotation.
  expect_rotation(steered.bones[8].quat, steered.bones[7].quat);
  // {20, 0, 0} under a parent at yaw 180 is {-20, 0, 0}, added to the aim tag's {0, 10, 50}.
  expect_vec(steered.bones[8].trans, {-20, 10, 50});
  // The neck's turn is steered whatever the flags.
  const Quat root = angles_to_quat({0, 90, 0});
  // Putting the turn between the root's rotation and its inverse expresses it in the root's frame;
  // it is then applied on top of the parent, back_up. All turns here are about z, so the neck ends
  // at yaw 90 + 30 = 120.
  const Quat neck = quat_multiply(quat_multiply(quat_multiply(root, angles_to_quat({0, 30, 0})), quat_conjugate(root)),
                                  steered.bones[4].quat);
  expect_rotation(steered.bones[5].quat, neck);
  expect_rotation(free.bones[5].quat, neck);
}

}  // namespace
}  // namespace sim::skel
