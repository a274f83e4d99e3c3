#include "client/hud/player_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/models/library.h"

namespace hud {
namespace {

// A player whose rig has two bones; the second is posed by the caller.
models::PlayerModel two_bone_player(const sim::skel::BoneTransform& tag, float yaw) {
  auto rig = std::make_shared<models::PlayerRig>();
  rig->rig.names = {"tag_origin", "tag_flash"};
  models::PlayerModel player;
  player.rig = rig;
  player.pose.count = 2;
  player.pose.bones[1] = tag;
  player.yaw = yaw;
  return player;
}

void expect_near(const models::Vec3& got, const models::Vec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
}

TEST(PlayerTagFrame, TurnsTheTagByTheModelsYaw) {
  struct Case {
    float yaw;
    sim::skel::Quat quat;
    models::Vec3 direction;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {0, sim::skel::kIdentityQuat, {1, 0, 0}},
      {90, sim::skel::kIdentityQuat, {0, 1, 0}},
      {180, sim::skel::kIdentityQuat, {-1, 0, 0}},
      // A quarter turn about z points the tag along +y; the model's yaw of 90 turns that to -x.
      {90, {0, 0, h, h}, {-1, 0, 0}},
      // A quarter turn about y tips it straight down, which no yaw changes.
      {45, {0, h, 0, h}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    const models::PlayerModel player = two_bone_player({.quat = c.quat, .trans = {10, 0, 5}}, c.yaw);
    const auto frame = player_tag_frame(player, "tag_flash", {100, 200, 300});
    ASSERT_TRUE(frame);
    expect_near(frame->direction, c.direction);
    const float turn = c.yaw * 3.14159265f / 180.0f;
    expect_near(frame->position, {100 + 10 * std::cos(turn), 200 + 10 * std::sin(turn), 305});
  }
}

TEST(PlayerTagFrame, NeedsTheExactNameAndAPosedBone) {
  models::PlayerModel player = two_bone_player({}, 0);
  EXPECT_TRUE(player_tag_frame(player, "tag_flash", {}));
  EXPECT_FALSE(player_tag_frame(player, "TAG_FLASH", {}));
  EXPECT_FALSE(player_tag_frame(player, "tag_brass", {}));
  player.pose.count = 1;
  EXPECT_FALSE(player_tag_frame(player, "tag_flash", {}));
  player.rig = nullptr;
  EXPECT_FALSE(player_tag_frame(player, "tag_origin", {}));
}

}  // namespace
}  // namespace hud
