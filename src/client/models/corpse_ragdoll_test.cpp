/*
 * Starts ragdolls from a composed player, a body with a head attached, and checks the merged neck,
 * the starting pose, the starting velocity and the cases that give none. The fixture fills a
 * registry, parses a humanoid ragdoll config and builds the player once per test, so a test may
 * change its player freely.
 */
#include "client/models/corpse_ragdoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/ragdoll/testing/corpse.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"

namespace corpses {
namespace {

class CorpseRagdoll : public ::testing::Test {
 protected:
  CorpseRagdoll() {
    library.registry = content::new_registry();
    testkit::RegistryFiller common(library.registry, content::zone_tag::kCommon);
    testkit::player_models(common);
    library.ragdoll = ragdoll::parse_config(ragdoll::testing::kHumanoidConfig);
    auto built = models::composite_skeleton(
        library, {std::string(testkit::kPlayerBody), {{std::string(testkit::kPlayerHead), ""}}, {}});
    EXPECT_TRUE(built.has_value()) << built.error();
    player = std::move(*built);
  }

  // Gives the index of the first match at or after from, or names.size() when there is none, so a
  // result that may be missing has to be checked before it is used as an index.
  std::size_t bone(std::string_view name, std::size_t from = 0) const {
    const auto& names = player.rig->rig.names;
    return static_cast<std::size_t>(std::find(names.begin() + static_cast<std::ptrdiff_t>(from), names.end(), name) -
                                    names.begin());
  }

  models::ModelLibrary library;
  models::PlayerModel player;
};

TEST_F(CorpseRagdoll, TheHeadsMergedNeckRidesWithTheBodysAndThePoseIsTheModels) {
  const auto doll = start_ragdoll(player, {64, 32, 0}, {}, {}, library.ragdoll);
  ASSERT_TRUE(doll.has_value());
  const std::size_t neck = bone("neck");
  // Starting one past the body's neck finds the second bone of that name, which came with the
  // head.
  const std::size_t head_neck = bone("neck", neck + 1);
  ASSERT_LT(head_neck, player.rig->rig.names.size());
  EXPECT_EQ(doll->joined_to[head_neck], neck);
  EXPECT_EQ(doll->joined_to[neck], std::nullopt);

  const std::vector<ragdoll::BoneTransform> bones = ragdoll::pose(*doll);
  ASSERT_EQ(bones.size(), player.rig->rig.names.size());
  const sim::Vec3 pelvis = player.pose.bones[bone("pelvis")].trans;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    SCOPED_TRACE(player.rig->rig.names[i]);
    // The merged neck is expected where the body's neck is, whatever its own entry in the animated
    // pose says.
    const std::size_t source = i == head_neck ? neck : i;
    const sim::Vec3 want = sim::sub(player.pose.bones[source].trans, pelvis);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(bones[i].translation[c], want[c], 1e-3f);
  }
}

TEST_F(CorpseRagdoll, TheStepBeforeGivesTheStartingMotion) {
  // With the same pose in both steps only the origin moves: x goes from 62 to 64 in 0.05 seconds,
  // which is 40 per second. The velocity passed in supplies the 100 along z.
  player.previous_pose = player.pose;
  player.step_origin = {62, 32, 0};
  player.frame_time = 0.05f;
  const auto doll = start_ragdoll(player, {64, 32, 0}, {0, 0, 100}, {}, library.ragdoll);
  ASSERT_TRUE(doll.has_value());
  for (const ragdoll::RagdollBody& body : doll->bodies) {
    EXPECT_NEAR(body.velocity[0], 40, 1e-3f);
    EXPECT_NEAR(body.velocity[2], 100, 1e-3f);
  }
}

TEST_F(CorpseRagdoll, NoneWithoutARigOrWithABoneTheModelLacks) {
  ragdoll::RagdollConfig lacking = library.ragdoll;
  // No bone of the model has this name, so the skeleton cannot satisfy the config and no ragdoll
  // is made.
  lacking.bones[1].end_bone = "j_helmet";
  EXPECT_FALSE(start_ragdoll(player, {}, {}, {}, lacking).has_value());
  models::PlayerModel bare = player;
  bare.rig.reset();
  EXPECT_FALSE(start_ragdoll(bare, {}, {}, {}, library.ragdoll).has_value());
}

}  // namespace
}  // namespace corpses
