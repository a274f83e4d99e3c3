/*
 * Runs mover::push on small hand-built scenes and checks where the mover and the players end up.
 * The fixture joins a script runner, whose damage callback leaves a trace in a level field, with a
 * scene of solid boxes that answers the position tests. A test spawns a mover, places players,
 * marks riders by setting their ground entity, and then pushes. The entities and clients keep
 * their state between pushes, so later steps in a test build on earlier ones.
 */
#include "server/game/mover/push.h"

#include <string>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"

namespace server::mover {
namespace {

using game::testing::place_player;

// Leaves the means of death and the damage in level.damaged, where a test can read them after the
// queued call has run.
constexpr std::string_view kScript = R"(
onDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset) { level.damaged = mod + " " + damage; }
)";

struct PushFixture : ::testing::Test {
  PushFixture() : run(kScript) {
    // The callback has to be registered before a push, or crush damage would leave nothing in
    // level.damaged.
    run.state.game.callbacks.player_damage = run.function("onDamage");
    scene.install(run.testing_game());
    scene.install_positions(run.testing_game(), level());
  }
  LevelState& level() { return run.server().level; }
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }
  // A solid brush-model mover with the given box about its origin, linked.
  std::uint16_t mover(const Vec3& origin, const Vec3& mins, const Vec3& maxs) {
    GameEntity e = game::new_entity(EntityKind::ScriptBrushModel, "script_brushmodel");
    e.origin = origin;
    e.mins = mins;
    e.maxs = maxs;
    e.contents = 1;
    const auto n = game::spawn_entity(level(), std::move(e));
    EXPECT_TRUE(n.has_value());
    // push starts from the linked bounds; an unlinked mover would move without looking for players
    // at all.
    game::link_entity(level(), *run.fixture.game, *n);
    return *n;
  }
  PushResult push(std::uint16_t m, const PushMove& move) {
    auto c = ctx();
    return mover::push(c, m, move);
  }
  Vec3 origin_of(std::uint16_t p) { return level().entities[p].origin; }

  script::testing::ScriptRunner run;
  game::testing::Scene scene;
};

TEST_F(PushFixture, APlatformLiftsItsRider) {
  // The box top lies at z = 0, right under the rider's feet, and the lift takes both up by 8.
  const std::uint16_t platform = mover({0, 0, -8}, {-64, -64, -8}, {64, 64, 0});
  place_player(run.fixture, 0, {.origin = {0, 0, 0}});
  level().clients[0].ps.ground_entity = platform;
  const PushResult r = push(platform, {.move = {0, 0, 8}});
  EXPECT_FALSE(r.blocked);
  EXPECT_EQ(origin_of(0), (Vec3{0, 0, 8}));
  EXPECT_EQ(level().clients[0].ps.origin[2], 8.0f);
  EXPECT_EQ(level().clients[0].ps.ground_entity, platform) << "still riding";

  // Without any of the pushing contents the mover goes through the players.
  level().entities[platform].contents = 0x4;
  level().clients[0].ps.ground_entity = kNoEntity;
  // The contents 0x4 share no bit with kPushMask (0x810011), so push returns right after moving
  // the mover, though its path leads through the player.
  push(platform, {.move = {0, 0, 80}});
  EXPECT_EQ(origin_of(0), (Vec3{0, 0, 8}));
}

TEST_F(PushFixture, ADoorReturnsNamingTheBlockerAndASwingingOneCrushes) {
  scene.boxes.push_back({.mins = {-16, -512, 0}, .maxs = {0, 512, 512}});  // the wall behind the player
  const std::uint16_t door = mover({40, 0, 0}, {0, -64, 0}, {16, 64, 128});
  place_player(run.fixture, 0, {.origin = {16, 0, 0}});
  // The door's near face goes from x = 40 to 28, into the player. Following it would put the
  // player at x = 4, or 8 with a nudge, and both meet the wall that ends at x = 0. Its old place
  // is now inside the door, so nothing is free.
  const PushResult r = push(door, {.move = {-12, 0, 0}});
  EXPECT_TRUE(r.blocked);
  EXPECT_EQ(r.blocker, 0);
  EXPECT_EQ(origin_of(door), (Vec3{40, 0, 0})) << "back where it was";
  EXPECT_EQ(origin_of(0), (Vec3{16, 0, 0}));

  // The same push as a sine: the door keeps its new place at 28 and the result is not blocked,
  // although the player could not be placed.
  const PushResult swing = push(door, {.move = {-12, 0, 0}, .sine = true});
  EXPECT_FALSE(swing.blocked);
  EXPECT_EQ(origin_of(door), (Vec3{28, 0, 0}));
  // The damage callback is queued rather than run at once, so level.damaged is set only after
  // this.
  script::run_pending_calls(*run.host, run.vm());
  const auto damaged = gsc::value::get_field(*run.vm().level, "damaged");
  ASSERT_TRUE(damaged && damaged->kind() == gsc::ValueKind::String);
  EXPECT_EQ(damaged->text().view(), "MOD_CRUSH 99999");
}

TEST_F(PushFixture, APlayerIsNudgedToTheFirstFreeCornerUnlessNarrow) {
  // Blocks the target and every spot 4 units toward -x; the first free one is (+4, -4, -4).
  const std::uint16_t platform = mover({0, 0, -100}, {-8, -8, -8}, {8, 8, 0});
  scene.boxes.push_back({.mins = {-15.5f, -512, -512}, .maxs = {-14.0f, 512, 512}});
  place_player(run.fixture, 0, {.origin = {0, 0, 0}});
  level().clients[0].ps.ground_entity = platform;
  // Even an empty move tests the riders, and this one stands in the wall at its own spot. Free
  // corners need dx = +4, and the search begins with dz = -4 and dy = -4.
  EXPECT_FALSE(push(platform, {}).blocked);
  EXPECT_EQ(origin_of(0), (Vec3{4, -4, -4}));

  // Half-width 8: never nudged, so it blocks.
  level().entities[0].origin = {0, 0, 0};
  level().entities[0].mins = {-8, -8, 0};
  level().entities[0].maxs = {8, 8, 70};
  // The wall reaches x = -7 and catches the narrow box, whose side is at -8. A nudge to +4 would
  // clear it, so the block comes from the width rule alone: 8 × 0.5 is not greater than 4.
  scene.boxes.back() = {.mins = {-8.5f, -512, -512}, .maxs = {-7.0f, 512, 512}};
  const PushResult r = push(platform, {});
  EXPECT_TRUE(r.blocked);
  EXPECT_EQ(r.blocker, 0);
}

TEST_F(PushFixture, RidersTurnWithTheMoverUnlessTheTurnIsUndone) {
  const std::uint16_t door = mover({0, 0, 0}, {-64, -8, 0}, {64, 8, 128});
  place_player(run.fixture, 0, {.origin = {32, 0, 128}});
  level().clients[0].ps.ground_entity = door;
  // The rider is 32 units out along x; a quarter turn about the door's origin carries it to 32
  // along y at the same height.
  EXPECT_FALSE(push(door, {.turn = {0, 90, 0}}).blocked);
  EXPECT_NEAR(origin_of(0)[0], 0.0f, 1e-4f);
  EXPECT_NEAR(origin_of(0)[1], 32.0f, 1e-4f);
  EXPECT_EQ(level().clients[0].ps.delta_angles[1], 90.0f) << "the view follows";

  // A player stuck in the door's way: the rider is put back and neither view is turned.
  place_player(run.fixture, 1, {.origin = {0, 20, 0}});
  // Candidates are taken in slot order, so the rider in slot 0 is turned to a yaw of 180 before
  // slot 1 blocks. The rollback must then bring the rider's view, its origin and the door back to
  // the state after the first turn.
  const PushResult r = push(door, {.turn = {0, 90, 0}});
  EXPECT_TRUE(r.blocked);
  EXPECT_EQ(r.blocker, 1);
  EXPECT_EQ(level().clients[0].ps.delta_angles[1], 90.0f);
  EXPECT_EQ(level().clients[1].ps.delta_angles[1], 0.0f) << "the blocker's view was never turned";
  EXPECT_NEAR(origin_of(0)[1], 32.0f, 1e-4f);
  EXPECT_EQ(level().entities[door].angles[1], 90.0f);
}

// Pins the direction of the turn: +x goes toward +y, and the height is unchanged.
TEST(RotateByAngles, AYawTurnsCounterClockwise) {
  const Vec3 p = rotate_by_angles({10, 0, 5}, {0, 90, 0});
  EXPECT_NEAR(p[0], 0.0f, 1e-5f);
  EXPECT_NEAR(p[1], 10.0f, 1e-5f);
  EXPECT_NEAR(p[2], 5.0f, 1e-5f);
}

}  // namespace
}  // namespace server::mover
