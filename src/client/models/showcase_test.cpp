#include "client/models/showcase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "client/models/testing/showcase.h"

namespace showcase {
namespace {

using models::ModelAttachment;
using models::ModelRequest;
using models::ShowcaseEntry;
using models::testing::entry;
using models::testing::not_shown;
using models::testing::off_tag;
using models::testing::on_tag;

TEST(Showcase, StanceChangeIsProneBeforeFourTenthsThenCrouched) {
  struct Case {
    float x;
    std::uint8_t stance;
  };
  const Case cases[] = {{0.0f, 2}, {0.39f, 2}, {std::nextafter(0.4f, 0.0f), 2}, {0.4f, 1}, {0.41f, 1}, {1.0f, 1}, {25.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    sim::playeranim::AnimInput expected;
    expected.speed = 100.0f;
    expected.moving = true;
    expected.stance = c.stance;
    expected.weapon_anim_type = 4;
    EXPECT_EQ(stance_change_pose(c.x), expected);
  }
}

TEST(Showcase, CountsTheEntriesHoldingEverythingOnItsTag) {
  struct Case {
    std::string_view name;
    std::vector<ShowcaseEntry> entries;
    std::size_t count;
  };
  const Case cases[] = {
      {"no entries", {}, 0},
      {"no attachments anywhere", {entry({}), entry({}, {64, 0, 0})}, 0},
      {"all on their tags", {entry({on_tag("rifle", "tag_weapon_right", 3)}), entry({on_tag("a", "t"), on_tag("b", "u", 9)})}, 2},
      {"one of two held models off its tag",
       {entry({on_tag("rifle", "tag_weapon_right"), off_tag("helmet", "j_head", 7, 0.001f)})}, 0},
      {"an axis off, not only the origin", {entry({off_tag("rifle", "tag_weapon_right", 11, -1.0f)})}, 0},
      {"not shown on the posed body", {entry({not_shown("rifle", "tag_weapon_right")}), entry({on_tag("b", "t")})}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_held_in_place(c.entries), c.count);
  }
}

TEST(Showcase, AWeaponModelReplacesWhatTheSetHeld) {
  const ModelRequest worn{"body_a", {{"head_a", ""}}, {{"old_gun", "tag_weapon_left"}, {"canteen", "tag_inhand"}}};
  const ModelRequest armed = attach_weapon(worn, std::string("viewmodel_rifle"));
  EXPECT_EQ(armed.model, "body_a");
  EXPECT_EQ(armed.attachments, (std::vector<ModelAttachment>{{"head_a", ""}}));
  EXPECT_EQ(armed.held, (std::vector<ModelAttachment>{{"viewmodel_rifle", "tag_weapon_right"}}));
  EXPECT_TRUE(attach_weapon(worn, std::nullopt).held.empty());
}

TEST(Showcase, AttachInhandPutsTheHeldModelAfterTheAttachment) {
  const ModelRequest worn{"body", {}, {{"x", "tag_x"}}};
  struct Case {
    std::optional<ModelAttachment> attachment;
    std::optional<std::string> inhand;
    std::vector<ModelAttachment> held;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {ModelAttachment{"gun", "tag_weapon_right"}, std::nullopt, {{"gun", "tag_weapon_right"}}},
      {std::nullopt, "phone", {{"phone", "tag_inhand"}}},
      {ModelAttachment{"gun", "tag_weapon_right"}, "phone", {{"gun", "tag_weapon_right"}, {"phone", "tag_inhand"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(models::attach_inhand(worn, c.attachment, c.inhand).held, c.held);
  }
}

}  // namespace
}  // namespace showcase
