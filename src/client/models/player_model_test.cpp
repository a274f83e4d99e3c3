#include "client/models/player_model.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace models {
namespace {

using testkit::ModelBone;

// A body with a spine, a head bone and a right-hand tag; a head that shares the spine; a gun with a flash tag.
class PlayerModels : public ::testing::Test {
 protected:
  PlayerModels() {
    library.registry = content::new_registry();
    testkit::RegistryFiller common(library.registry, content::zone_tag::kCommon);
    common.model("body_t", std::vector<ModelBone>{{.name = "tag_origin"},
                                                  {.name = "j_spine", .parent = 0, .offset = {0, 0, 40}},
                                                  {.name = "j_head", .parent = 0, .offset = {10, 0, 60}},
                                                  {.name = "tag_weapon_right", .parent = 0, .offset = {5, -10, 40}}});
    common.model("head_t", std::vector<ModelBone>{{.name = "j_spine"}, {.name = "head_top", .parent = 0, .offset = {0, 0, 8}}});
    common.model("gun_t", std::vector<ModelBone>{{.name = "tag_origin"}, {.name = "tag_flash", .parent = 0, .offset = {30, 0, 0}}});
    common.model("capital_head", std::vector<ModelBone>{{.name = "tag_origin"}, {.name = "J_Head", .parent = 0, .offset = {0, 0, 60}}});
    common.model("wide_a", numbered("a", 100));
    common.model("wide_b", numbered("b", 50));
    common.model("huge_a", numbered("a", 200));
    common.model("huge_b", numbered("b", 100));
  }

  static std::vector<std::string> numbered(std::string_view prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(std::string(prefix) + std::to_string(i));
    return names;
  }

  ModelLibrary library;
};

TEST_F(PlayerModels, OneRigPerModelAndAttachmentList) {
  const ModelRequest request{"body_t", {{"head_t", ""}}, {}};
  auto first = composite_skeleton(library, request);
  auto second = composite_skeleton(library, request);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->rig, second->rig);
  EXPECT_EQ(library.rigs.size(), 1u);
  // The head's spine is joined to the body's: it repeats that bone rather than hanging anywhere of its own.
  ASSERT_EQ(first->rig->rig.bones.size(), 6u);
  EXPECT_EQ(first->rig->rig.bones[4].kind, sim::skel::BoneKind::Shared);
  EXPECT_EQ(first->pose.count, 6u);
  EXPECT_EQ(first->parts.size(), 2u);

  auto bare = composite_skeleton(library, ModelRequest{"body_t", {}, {}});
  ASSERT_TRUE(bare);
  EXPECT_NE(bare->rig, first->rig);
  EXPECT_EQ(library.rigs.size(), 2u);
}

TEST_F(PlayerModels, BuildErrorsNameTheModelAndCacheNothing) {
  struct Case {
    ModelRequest request;
    std::string error;
  };
  const Case cases[] = {
      {{"body_t", {{"hat_gone", ""}}, {}}, "model hat_gone not loaded"},
      {{"body_gone", {}, {}}, "model body_gone not loaded"},
      {{"body_t", {}, {{"gun_gone", "tag_weapon_right"}}}, "model gun_gone not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto player = composite_skeleton(library, c.request);
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error(), c.error);
  }
  // Only the rig of the plain body, built for the third request, is kept.
  EXPECT_EQ(library.rigs.size(), 1u);
  EXPECT_TRUE(library.posed.empty());

  const auto too_many = posed_instance(library, "huge_a", std::vector<ModelAttachment>{{"huge_b", ""}});
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().find("bone"), std::string::npos) << too_many.error();
  EXPECT_TRUE(library.posed.empty());
}

TEST_F(PlayerModels, HeldModelsSitOnTheirTagsOrAtTheOriginWithAWarning) {
  auto player = composite_skeleton(library, ModelRequest{"body_t", {}, {{"gun_t", "tag_weapon_right"}}});
  ASSERT_TRUE(player) << player.error();
  const Vec3 origin{100, 0, 0};
  const auto parts = place_held_models(*player, origin, 90, sim::skel::rig::pose_slice(player->pose));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].lighting_origin, (Vec3{100, 0, 36}));
  EXPECT_EQ(parts[0].angles, (Vec3{0, 90, 0}));
  EXPECT_EQ(parts[0].casts_shadow, 1);
  EXPECT_EQ(parts[1].transforms.size(), 2u);
  EXPECT_EQ(parts[1].transforms[1].trans, (Vec3{35, -10, 40}));  // the tag's place plus the flash's
  EXPECT_TRUE(held_models_at_tags(*player, origin, 90));

  // The held weapon's flash in the world: the tag (5, -10, 40) plus the flash's 30 forward, turned by the yaw.
  player->yaw = 90;
  const auto flash = held_tag_transform(*player, origin, "TAG_FLASH");
  ASSERT_TRUE(flash);
  EXPECT_NEAR(flash->origin[0], 110, 1e-4);
  EXPECT_NEAR(flash->origin[1], 35, 1e-4);
  EXPECT_NEAR(flash->origin[2], 40, 1e-4);
  EXPECT_FALSE(held_tag_transform(*player, origin, "tag_brass"));

  auto lost = composite_skeleton(library, ModelRequest{"body_t", {}, {{"gun_t", "tag_nowhere"}}});
  ASSERT_TRUE(lost);
  auto [placed, events] = logging::capture_events([&] {
    std::vector<ModelPart> out;
    for (int i = 0; i < 3; ++i) place_held_models(*lost, origin, 0, sim::skel::rig::pose_slice(lost->pose), out);
    return out;
  });
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].transforms[1].trans, (Vec3{30, 0, 0}));  // at the model's own origin
  ASSERT_FALSE(events.empty());
  EXPECT_LT(events.size(), 3u);  // written the first time, then counted
  EXPECT_EQ(events[0].message, "held model's tag bone missing");
  EXPECT_EQ(events[0].field("tag"), "tag_nowhere");
  EXPECT_FALSE(held_models_at_tags(*lost, origin, 0));
}

TEST_F(PlayerModels, HiddenBitsStopAtBone128) {
  auto player = composite_skeleton(library, ModelRequest{"wide_a", {{"wide_b", ""}}, {}});
  ASSERT_TRUE(player) << player.error();
  player->hidden = {~0u, ~0u, ~0u, ~0u};
  const auto parts = place_held_models(*player, {}, 0, sim::skel::rig::pose_slice(player->pose));
  ASSERT_EQ(parts.size(), 2u);
  for (std::size_t bone = 0; bone < kMaskBones; ++bone) {
    SCOPED_TRACE(bone);
    EXPECT_EQ(is_hidden(parts[0].hidden, bone), bone < 100);
    EXPECT_EQ(is_hidden(parts[1].hidden, bone), bone < 28);  // its bone 28 is pose bone 128
  }
  HiddenMask mask{};
  set_hidden(mask, 0);
  set_hidden(mask, 33);
  set_hidden(mask, 128);
  EXPECT_EQ(mask, (HiddenMask{0x80000000u, 0x40000000u, 0, 0}));
}

TEST_F(PlayerModels, TagsAreFoundAmongDrawnPartsIgnoringCase) {
  auto posed = posed_instance(library, "gun_t", {});
  ASSERT_TRUE(posed) << posed.error();
  EXPECT_EQ(*posed_instance(library, "gun_t", {}), *posed);
  const auto parts = part_instances(**posed, {100, 0, 0}, {0, 90, 0}, {});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].casts_shadow, 0);
  EXPECT_EQ(parts[0].lighting_origin, (Vec3{100, 0, 0}));
  const auto flash = tag_transform(parts, library, "TAG_FLASH");
  ASSERT_TRUE(flash);
  EXPECT_NEAR(flash->origin[0], 100, 1e-4);
  EXPECT_NEAR(flash->origin[1], 30, 1e-4);
  EXPECT_NEAR(flash->axes[0][1], 1, 1e-6);  // forward turned to +y
  EXPECT_FALSE(tag_transform(parts, library, "tag_brass"));
}

TEST_F(PlayerModels, ARootPlacementMovesThePoseAndRunsPastItKeepTheirRest) {
  auto posed = posed_instance(library, "body_t", std::vector<ModelAttachment>{{"gun_t", "tag_weapon_right"}});
  ASSERT_TRUE(posed) << posed.error();
  PosedModel longer = **posed;
  longer.models.push_back(longer.models[1]);
  const std::vector<BoneTransform> stored(3, BoneTransform{{0, 0, 0, 1}, {7, 7, 7}});
  longer.transforms.push_back(stored);
  const auto parts = animated_part_instances(longer, {0, 0, 5}, {}, {}, {});
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].transforms[0].trans, (Vec3{0, 0, 5}));
  EXPECT_EQ(parts[1].transforms.size(), 2u);
  ASSERT_EQ(parts[2].transforms.size(), stored.size());
  for (const BoneTransform& bone : parts[2].transforms) EXPECT_EQ(bone.trans, stored[0].trans);
  // The shared model stays at rest.
  EXPECT_EQ((*posed)->transforms[0][0].trans, (Vec3{0, 0, 0}));
}

TEST_F(PlayerModels, AnAnimationStepKeepsThePreviousPoseAndTakesTheYaw) {
  auto player = composite_skeleton(library, ModelRequest{"body_t", {}, {}});
  ASSERT_TRUE(player);
  player->previous_origin = {1, 2, 3};
  player->yaw = 10;
  const sim::skel::Pose before = player->pose;
  sim::playeranim::AnimInput input;
  input.view_angles = {5, 135};
  animate_player(*player, 0.05f, input);
  EXPECT_EQ(player->previous_pose.count, before.count);
  EXPECT_EQ(player->previous_pose.bones[2].trans, before.bones[2].trans);
  EXPECT_EQ(player->frame_time, 0.05f);
  EXPECT_EQ(player->step_origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(player->step_yaw, 10);
  EXPECT_EQ(player->yaw, 135);
  EXPECT_EQ(player->pose.count, player->rig->rig.bones.size());
}

TEST_F(PlayerModels, HeadPositionTurnsTheHeadBoneByTheYaw) {
  auto player = composite_skeleton(library, ModelRequest{"body_t", {}, {}});
  ASSERT_TRUE(player);
  player->yaw = 90;
  const auto head = head_position(*player, {1, 2, 3});
  ASSERT_TRUE(head);
  EXPECT_NEAR((*head)[0], 1, 1e-4);
  EXPECT_NEAR((*head)[1], 12, 1e-4);
  EXPECT_NEAR((*head)[2], 63, 1e-4);

  auto capital = composite_skeleton(library, ModelRequest{"capital_head", {}, {}});
  ASSERT_TRUE(capital);
  EXPECT_EQ(head_position(*capital, {}), std::nullopt);
}

}  // namespace
}  // namespace models
