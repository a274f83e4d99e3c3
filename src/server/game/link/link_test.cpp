/*
 * Checks links in whole frames of the mover scene: entities are placed, tied with link_to, and
 * their parents moved by script or changed by hand before the scene is stepped. The poses, the
 * remaining links and the error texts are then compared with values worked out by hand. Player 0
 * serves for the client rules on view angles, move type and noclip. The spawn point drop is tested
 * at the end, against the scene's room.
 */
#include "server/game/link/link.h"

#include <cmath>

#include <gtest/gtest.h>

#include "server/game/link/testing/mover_scene.h"
#include "sim/orient/orient.h"

namespace server::link {
namespace {

using testing::MoverScene;

// Moves started on a parent by call_on; the last argument is the duration in seconds.
constexpr std::string_view kScript = R"(
go(p, t) { self moveto(p, t); }
spin(yaw, t) { self rotateyaw(yaw, t); }
)";

// Compares by component, since poses that went through a rotation and back are rarely exact.
void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST(Links, AChildKeepsItsPlaceAndTurnsWithItsParent) {
  MoverScene s(kScript);
  const std::uint16_t platform = s.platform({300, 0, 0});
  // Stands 100 units along x from the platform, with a yaw of its own, so that a lost offset and a
  // lost turn would both show.
  const std::uint16_t crate = s.place({.origin = {400, 0, 10}, .angles = {0, 30, 0}});
  ASSERT_FALSE(link_to(s.server(), crate, platform, std::nullopt, std::nullopt));
  // One frame with the platform at rest: being carried must not shift or turn the crate by itself.
  s.step(1);
  expect_near(s.entity(crate).origin, {400, 0, 10});
  expect_near(s.entity(crate).angles, {0, 30, 0});
  s.call_on(platform, "spin", {script::testing::num(90), script::testing::num(1)});
  s.step(40);
  // The quarter turn takes the offset (100, 0, 10) to (0, 100, 10), and the crate's yaw goes from
  // 30 to 120.
  expect_near(s.entity(crate).origin, {300, 100, 10}, 1e-2f);
  expect_near(s.entity(crate).angles, {0, 120, 0}, 1e-2f);
}

TEST(Links, LoopsAndSelfLinksAreRefusedAndLeaveTheEntityUnlinked) {
  MoverScene s;
  // Both a and b have a model, so the diagnosis finds no fault with the parent and the loop gives
  // the plain text.
  const std::uint16_t a = s.place({.origin = {0, 0, 0}, .model = "crate_mp"});
  const std::uint16_t b = s.place({.origin = {10, 0, 0}, .model = "crate_mp"});
  const std::uint16_t c = s.place({.origin = {20, 0, 0}});
  ASSERT_FALSE(link_to(s.server(), b, a, std::nullopt, std::nullopt));
  // a is linked to c before: the refused link still unlinks it.
  ASSERT_FALSE(link_to(s.server(), a, c, std::nullopt, std::nullopt));
  EXPECT_TRUE(s.entity(a).link);
  // Here a is first cut from c, then the walk from b reaches a, and the link is refused.
  auto loop = link_to(s.server(), a, b, std::nullopt, std::nullopt);
  ASSERT_TRUE(loop);
  EXPECT_EQ(link_error_text(*loop), "failed to link entity");
  EXPECT_FALSE(s.entity(a).link);
  auto self = link_to(s.server(), a, a, std::nullopt, std::nullopt);
  ASSERT_TRUE(self);
  EXPECT_EQ(link_error_text(*self), "failed to link entity");
  // The parent's model is diagnosed first: c has none.
  EXPECT_EQ(link_error_text(*link_to(s.server(), c, c, std::nullopt, std::nullopt)),
            "failed to link entity since parent has no model");
}

TEST(Links, TagRefusalsNameTheTagInLowerCase) {
  MoverScene s;
  const std::uint16_t crate = s.tagged_model();
  // Has a model name, but one that is not loaded, which is a different refusal from having no
  // model.
  const std::uint16_t ghost = s.place({.model = "ghost_mp"});
  const std::uint16_t child = s.place({.origin = {0, 0, 0}});
  EXPECT_EQ(link_error_text(*link_to(s.server(), child, crate, "TAG_Nowhere", std::nullopt)),
            "failed to link entity since tag 'tag_nowhere' does not exist in parent model 'crate_mp'");
  EXPECT_EQ(link_error_text(*link_to(s.server(), child, ghost, "tag_top", std::nullopt)),
            "failed to link entity since parent model 'ghost_mp' is invalid");
  // A tag found only on the attached model, in any case.
  EXPECT_FALSE(link_to(s.server(), child, crate, "TAG_FLAG_TIP", std::nullopt));
  // The link keeps the tag in lower case, and later frames look it up in that form.
  EXPECT_EQ(s.entity(child).link->tag, "tag_flag_tip");
  // An empty tag links to the parent itself.
  EXPECT_FALSE(link_to(s.server(), child, crate, "", std::nullopt));
  EXPECT_FALSE(s.entity(child).link->tag);
}

TEST(Links, ATagFoundOnAnAttachedModelIsPlacedThroughTheAttachmentsTag) {
  MoverScene s;
  const std::uint16_t crate = s.tagged_model({-300, 0, 0});
  const std::uint16_t child = s.place({.origin = {0, 0, 0}});
  // A zero offset puts the child exactly on the tag, so its origin shows the tag's own place: -300
  // + 1 + 1 along x and 2 + 2 along z.
  ASSERT_FALSE(link_to(s.server(), child, crate, "tag_flag_tip", LinkOffset{}));
  s.step(1);
  // tag_top rests at (1, 0, 2) on the crate, tag_flag_tip at (1, 0, 2) on the flag.
  expect_near(s.entity(child).origin, {-298, 0, 4});
}

TEST(Links, AChildWhoseTagIsGoneIsUnlinkedOnTheNextFrame) {
  MoverScene s;
  const std::uint16_t crate = s.tagged_model();
  const std::uint16_t child = s.place({.origin = {0, 0, 0}});
  ASSERT_FALSE(link_to(s.server(), child, crate, "tag_flag_tip", std::nullopt));
  // The tag exists only on the attached model, so the lookup of the next frame fails although the
  // parent itself is still there.
  s.entity(crate).attachments.clear();
  s.step(1);
  EXPECT_FALSE(s.entity(child).link);
}

// Both numberings are tried because a grandchild with the lowest number may have its turn before
// the mover; its step must then bring the whole chain up to the frame first.
TEST(Links, AGrandchildMovesWithTheMoverInTheSameFrameWhateverTheNumbers) {
  for (const bool low_first : {true, false}) {
    SCOPED_TRACE(low_first ? "grandchild numbered lowest" : "mover numbered lowest");
    MoverScene s(kScript);
    std::uint16_t mover = 0, child = 0, grandchild = 0;
    if (low_first) {
      grandchild = s.place({.origin = {0, 0, 20}});
      child = s.place({.origin = {0, 0, 10}});
      mover = s.place({.origin = {0, 0, 0}});
    } else {
      mover = s.place({.origin = {0, 0, 0}});
      child = s.place({.origin = {0, 0, 10}});
      grandchild = s.place({.origin = {0, 0, 20}});
    }
    ASSERT_FALSE(link_to(s.server(), child, mover, std::nullopt, std::nullopt));
    ASSERT_FALSE(link_to(s.server(), grandchild, child, std::nullopt, std::nullopt));
    s.call_on(mover, "go", {script::testing::vec(100, 0, 0), script::testing::num(1)});
    // Compared after every frame, as a child lagging one frame behind would still arrive at the
    // right place in the end.
    for (int frame = 0; frame < 40; ++frame) {
      s.step(1);
      const float x = s.entity(mover).origin[0];
      EXPECT_FLOAT_EQ(s.entity(child).origin[0], x);
      EXPECT_FLOAT_EQ(s.entity(grandchild).origin[0], x);
    }
    EXPECT_FLOAT_EQ(s.entity(grandchild).origin[0], 100.0f);
  }
}

TEST(Links, ADeepChainStepsEachEntityOnceAFrame) {
  MoverScene s(kScript);
  LevelState& level = s.server().level;
  const std::uint16_t root = s.place({.origin = {0, 0, 0}});
  // Just within the limit of 1024 links, so each link is accepted while the chain is still far
  // longer than ordinary ones.
  constexpr std::size_t kDepth = 1000;
  // Past the spawn range: the slots are filled directly, each linked to the one before.
  const std::size_t first = 1100;
  level.entities.resize(first + kDepth);
  for (std::size_t i = 0; i < kDepth; ++i) {
    GameEntity e = game::new_entity(EntityKind::General, "script_model");
    e.origin = {0, 0, static_cast<float>(i + 1)};
    level.entities[first + i] = std::move(e);
    // The first hangs on the root, each later one on the slot before it, which makes a single
    // chain and not a fan.
    const auto parent = static_cast<std::uint16_t>(i == 0 ? root : first + i - 1);
    ASSERT_FALSE(link_to(s.server(), static_cast<std::uint16_t>(first + i), parent, std::nullopt, std::nullopt));
  }
  s.call_on(root, "go", {script::testing::vec(0, 50, 0), script::testing::num(1)});
  s.step(2);
  const float y = level.entities[root].origin[1];
  // Makes sure the root has moved; otherwise the comparison below would hold with everything at
  // rest.
  EXPECT_GT(y, 0.0f);
  for (std::size_t i = 0; i < kDepth; ++i) {
    const GameEntity& e = level.entities[first + i];
    ASSERT_FLOAT_EQ(e.origin[1], y) << i;
    // The frame mark shows that the entity was reached in this very frame and not left from the
    // one before.
    ASSERT_EQ(e.motion_frame, level.frame_number) << i;
  }
}

TEST(Links, UnlinkingAPlayerKeepsHisViewAndRebasesTheDeltaAngles) {
  MoverScene s(kScript);
  const std::uint16_t platform = s.platform({0, 0, 0});
  s.lift();  // player 0 stands in the room's middle
  GameClient& client = s.server().level.clients[0];
  // Roll is 5 on purpose: unlinking must clear it, while pitch and yaw stay.
  client.view_angles = {10, 200, 5};
  client.command.angles[1] = 16384;  // 90 degrees
  ASSERT_FALSE(link_to(s.server(), 0, platform, std::nullopt, std::nullopt));
  EXPECT_EQ(client.ps.move_type, 1);
  // The platform turns under the player, yet his view yaw must still be 200 after the unlink.
  s.call_on(platform, "spin", {script::testing::num(90), script::testing::num(1)});
  s.step(5);
  unlink(s.server(), 0);
  EXPECT_EQ(client.view_angles, (Vec3{10, 200, 0}));
  EXPECT_FLOAT_EQ(client.ps.delta_angles[0], 10.0f);
  // View 200 less the commanded 90.
  EXPECT_FLOAT_EQ(client.ps.delta_angles[1], 110.0f);
  EXPECT_FLOAT_EQ(client.ps.delta_angles[2], 0.0f);
  EXPECT_EQ(client.ps.move_type, 0);
  EXPECT_EQ(s.entity(0).angles, (Vec3{0, 200, 0}));
  // Unlinking what is not linked changes nothing, also for a player.
  client.ps.delta_angles[1] = 7.0f;
  unlink(s.server(), 0);
  EXPECT_FLOAT_EQ(client.ps.delta_angles[1], 7.0f);
}

TEST(Links, APlayerInNoclipIsNotCarriedButKeepsTheLink) {
  MoverScene s(kScript);
  const std::uint16_t platform = s.platform({0, 0, 0});
  s.lift();
  ASSERT_FALSE(link_to(s.server(), 0, platform, std::nullopt, std::nullopt));
  // Set after linking: the link stands, but placing the player is skipped while the flag is on.
  s.server().level.clients[0].noclip = true;
  s.call_on(platform, "go", {script::testing::vec(100, 0, 0), script::testing::num(1)});
  s.step(5);
  EXPECT_FLOAT_EQ(s.entity(0).origin[0], 0.0f);
  EXPECT_TRUE(s.entity(0).link);
  s.server().level.clients[0].noclip = false;
  s.step(1);
  // The offset was never changed, so one frame is enough to bring him to where the platform has
  // got to meanwhile.
  EXPECT_FLOAT_EQ(s.entity(0).origin[0], s.entity(platform).origin[0]);
}

TEST(Links, FreeingAParentUnlinksItsChildrenOnly) {
  MoverScene s;
  const std::uint16_t a = s.place({});
  const std::uint16_t b = s.place({});
  const std::uint16_t c = s.place({});
  ASSERT_FALSE(link_to(s.server(), b, a, std::nullopt, std::nullopt));
  ASSERT_FALSE(link_to(s.server(), c, b, std::nullopt, std::nullopt));
  // The chain is c on b on a: b loses its link because a is its direct parent, while c names b and
  // keeps it.
  unlink_with_children(s.server(), a);
  EXPECT_FALSE(s.entity(b).link);
  ASSERT_TRUE(s.entity(c).link);
  EXPECT_EQ(s.entity(c).link->parent, b);
}

TEST(Links, AChildOfAFreedParentIsUnlinkedWhenItsTurnComes) {
  MoverScene s;
  const std::uint16_t a = s.place({});
  const std::uint16_t b = s.place({.origin = {5, 5, 5}});
  ASSERT_FALSE(link_to(s.server(), b, a, std::nullopt, std::nullopt));
  // Clears the slot directly, without unlink_with_children, so b still names a parent that is no
  // longer in use.
  s.server().level.entities[a] = GameEntity{};
  s.step(1);
  EXPECT_FALSE(s.entity(b).link);
  // Ending the link this way leaves the child where it last stood.
  EXPECT_EQ(s.entity(b).origin, (Vec3{5, 5, 5}));
}

TEST(Links, ASpawnPointDropsToTheFloor) {
  MoverScene s;
  const std::uint16_t spot = s.place({.classname = "mp_dm_spawn", .origin = {100, 100, 300}});
  // Sweeps the spawn box through the room and ignores the spot itself; the fraction is what the
  // lift and the drop are scaled by.
  s.run.testing_game().trace = [&](const Vec3& start, const Vec3& end) {
    return s.room.sweep(start, end, {-15, -15, 0}, {15, 15, 70}, spot, 1).fraction;
  };
  place_spawn_point(s.server(), spot);
  expect_near(s.entity(spot).origin, {100, 100, 0}, 1e-2f);
  EXPECT_TRUE(s.run.console().empty());
  // In a wall it is moved all the same, with a warning naming where it stood.
  const std::uint16_t stuck = s.place({.classname = "mp_dm_spawn", .origin = {-1030.5f, 0, 100}});
  place_spawn_point(s.server(), stuck);
  const auto console = s.run.console();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), fmt::format("WARNING: Spawn point entity {} is in solid at (-1030, 0, 100)", stuck));
}

}  // namespace
}  // namespace server::link
