/*
 * Takes a turret through its use: who may take it, what taking and leaving it changes in the
 * player, where the user stands, when held fire shoots and how far the gun turns. Tests spawn a
 * turret with turret() and put player 0 behind it with gunner(), and most then call
 * turret_start_use. The frame functions are mostly called one at a time; the last test goes
 * through run_turret_user. Expected positions follow from the tags of the turret model that the
 * fixture adds.
 */
#include "server/game/fire/turret_fire.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/turret.h"
#include "server/script/testing/script_runner.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game {
namespace {

using testing::place_player;

struct TurretFixture : ::testing::Test {
  TurretFixture() : run("main() {}") {
    // Weapons and model go in before a test spawns a turret, which names its weapon by a string
    // key and takes its tags from the model.
    testing::use_item_weapons(run.fixture, {testkit::turret(), testkit::turret("mg_single_mp").fire_type(1),
                                            testkit::rifle()});
    testing::add_turret_model(run.registry);
    scene.install(run.testing_game());
    level().level_time = 5000;
    level().frame_duration = 50;
  }
  LevelState& level() { return run.server().level; }
  Server& server() { return run.server(); }
  // A turret facing +x at the origin.
  std::uint16_t turret(std::string_view weapon = "mg_turret_mp", const Vec3& angles = {0, 0, 0}) {
    GameEntity entity = new_entity(EntityKind::General, "misc_turret");
    entity.model = std::string(testing::kTurretModel);
    entity.angles = angles;
    const auto n = spawn_entity(level(), std::move(entity));
    EXPECT_TRUE(n.has_value());
    EXPECT_EQ(spawn_turret(server(), no_trigger_calls(), *n, {{"weaponinfo", std::string(weapon)}}), std::nullopt);
    return *n;
  }
  // A player standing on the ground behind the turret (at -x), inside its yaw arc.
  std::uint16_t gunner(const Vec3& at = {-40, 0, 0}) {
    place_player(run.fixture, 0, {.origin = at, .stance = testing::Stance::Crouch});
    // Standing on the ground is a condition of use, so the helper sets it; the case in the air
    // takes it away again.
    level().clients[0].ps.ground_entity = kWorldEntity;
    return 0;
  }
  fire::FireContext fire_context(game::GameContext& ctx) {
    return fire::FireContext{ctx, server().weapons, params};
  }

  script::testing::ScriptRunner run;
  testing::Scene scene = testing::box_room();
  sim::pm::MoveParams params;
};

TEST_F(TurretFixture, OnlyAGroundedPlayerInTheArcWithNoGrenadeMayUse) {
  const std::uint16_t t = turret();
  gunner();
  // The unchanged gunner is accepted first, so a refusal below comes from the one thing its case
  // changes.
  EXPECT_TRUE(turret_usable(server(), t, 0));
  struct Case {
    const char* what;
    void (*change)(GameClient&, GameEntity&);
  };
  const Case cases[] = {
      {"in front of the turret", [](GameClient& c, GameEntity&) { c.ps.origin[0] = 40; }},
      {"cooking a grenade", [](GameClient& c, GameEntity&) { c.ps.grenade_time_left = 800; }},
      {"in the air", [](GameClient& c, GameEntity&) { c.ps.ground_entity = kNoEntity; }},
      {"on another turret", [](GameClient& c, GameEntity&) { c.turret_use = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gunner();
    c.change(level().clients[0], level().entities[0]);
    EXPECT_FALSE(turret_usable(server(), t, 0));
  }
  gunner();
  turret_start_use(server(), t, 0);
  EXPECT_FALSE(turret_usable(server(), t, 0)) << "a turret in use";
}

TEST_F(TurretFixture, UseClampsTheViewAndTheReleaseRestoresTheUser) {
  // This turret faces +y, so behind it means y -40.
  const std::uint16_t t = turret("mg_turret_mp", {0, 90, 0});
  gunner({0, -40, 0});
  turret_start_use(server(), t, 0);
  const GameClient& user = level().clients[0];
  EXPECT_EQ(user.turret_use, 1);
  EXPECT_EQ(user.turret_entity, t);
  EXPECT_EQ(user.ps.player_flags & kTurretStanceBits, kTurretStanceBits) << "stance kind 0: both bits";
  EXPECT_FLOAT_EQ(user.ps.turret_pitch_arc, 30.0f);
  EXPECT_FLOAT_EQ(user.ps.turret_yaw_arc, 60.0f);
  EXPECT_FLOAT_EQ(user.ps.turret_centre_yaw, 90.0f);
  EXPECT_FLOAT_EQ(user.ps.turret_centre_pitch, 0.0f);

  // Moved and stood up while on the turret: the release puts him back crouched where he was.
  level().clients[0].ps.origin[0] = 500;
  // Takes away the crouch bit 0x2, which the release has to bring back.
  level().clients[0].ps.move_flags = 0;
  // Read before the release: the event goes into slot sequence & 3 and the sequence then rises by
  // one, so a sequence of 5 fills slot 1 and becomes 6. The cast below lets the expected value
  // wrap from 255 to 0.
  const std::uint8_t events = user.ps.event_sequence;
  turret_dismount(server(), t, true);
  EXPECT_EQ(user.turret_use, 0);
  EXPECT_EQ(user.ps.origin[0], 0.0f);
  EXPECT_EQ(user.ps.origin[1], -40.0f);
  EXPECT_EQ(user.ps.move_flags & 0x2u, 0x2u) << "crouched again";
  EXPECT_EQ(user.ps.view_height_target, 40);
  EXPECT_EQ(user.ps.player_flags & kTurretStanceBits, 0u);
  EXPECT_EQ(user.ps.event_sequence, static_cast<std::uint8_t>(events + 1));
  EXPECT_EQ(user.ps.events[events & 3], 7);
}

TEST_F(TurretFixture, TheUserStandsAtTagPlayer) {
  const std::uint16_t t = turret();
  ASSERT_EQ(turret_tag(server(), t, "tag_player"), (Vec3{-30, 0, 0}));
  ASSERT_EQ(turret_tag(server(), t, "tag_flash"), (Vec3{40, 0, 50}));
  gunner();
  turret_start_use(server(), t, 0);
  // Without a world there is no ground search, so the user lands exactly on the tag.
  turret_mount(server(), t, 0, nullptr);
  EXPECT_EQ(level().clients[0].ps.origin[0], -30.0f);
  EXPECT_EQ(level().entities[0].origin, (Vec3{-30, 0, 0}));
}

TEST_F(TurretFixture, HeldFireFollowsTheFireTime) {
  struct Case {
    std::string_view weapon;
    std::vector<bool> held;
    std::vector<bool> shots;
  };
  // The single-shot weapon fires in frame 1 and sets 100, counts to 50 in frame 2 and reaches 0 in
  // frame 3, but the trigger is still held. Frame 4 is the release, and frame 5 fires again.
  const Case cases[] = {
      // 100 ms fire time at 50 ms frames: every second frame.
      {"mg_turret_mp", {true, true, true, true, true}, {true, false, true, false, true}},
      // One shot per press.
      {"mg_single_mp", {true, true, true, false, true, true}, {true, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    // The level starts over for each case, so no timer or turret carries over, and the frame
    // duration has to be set again.
    init_game(level(), level().client_count);
    level().frame_duration = 50;
    const std::uint16_t t = turret(c.weapon);
    gunner();
    turret_start_use(server(), t, 0);
    auto game_ctx = script::game_context(*run.host, run.vm());
    fire::FireContext ctx = fire_context(game_ctx);
    std::vector<bool> shots;
    for (const bool held : c.held) {
      level().clients[0].command.buttons = held ? 1 : 0;
      // turret_fire returns nothing, so a change of the shot counter tells that it fired.
      const auto before = level().counters.shots;
      turret_fire(ctx, t, 0);
      shots.push_back(level().counters.shots != before);
    }
    EXPECT_EQ(shots, c.shots);
  }
}

TEST_F(TurretFixture, TheTurretAimsWhereItsUserLooksWithinItsArcs) {
  const std::uint16_t t = turret("mg_turret_mp", {0, 10, 0});
  TurretInfo& info = *level().entities[t].turret;
  // Looking up is negative pitch, so the top arc lies below zero.
  info.top_arc = -20;
  info.bottom_arc = 15;
  info.right_arc = -30;
  info.left_arc = 30;
  gunner();
  struct Case {
    Vec3 view;
    Vec3 pose;
  };
  // Poses are relative to the turret's yaw of 10: a view of 350 is 20 short of it, and one of -60
  // is 70 short and held at -30.
  const Case cases[] = {
      {{0, 350, 0}, {0, -20, 0}},   // across north: the short way round
      {{0, 90, 0}, {0, 30, 0}},     // held at the left arc
      {{-80, 10, 0}, {-20, 0, 0}},  // and the top one
      {{40, -60, 0}, {15, -30, 0}},
  };
  info.left_arc = std::nanf("");  // a hostile map key: no crash, the gun stays within what is left
  level().clients[0].ps.view_angles[1] = 90;
  aim_turret(server(), t, 0);
  // The NaN reads as 0, which leaves a yaw range of -30 to 0. The view lies 80 past the turret's
  // yaw and stops at 0.
  EXPECT_EQ(info.pose[1], 0.0f);
  info.left_arc = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("view {} {}", c.view[0], c.view[1]));
    for (int axis = 0; axis < 3; ++axis) level().clients[0].ps.view_angles[axis] = c.view[axis];
    aim_turret(server(), t, 0);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(info.pose[axis], c.pose[axis], 1e-3f);
  }
}

TEST_F(TurretFixture, TheUserStepReleasesADeadUserWhereHeIs) {
  const std::uint16_t t = turret();
  gunner();
  turret_start_use(server(), t, 0);
  // Differs both from the gunner's place at -40 and from tag_player at -30, so the last check
  // would notice a restore as well as a mount.
  level().clients[0].ps.origin[0] = -100;
  level().entities[0].health = 0;
  auto game_ctx = script::game_context(*run.host, run.vm());
  fire::FireContext ctx = fire_context(game_ctx);
  run_turret_user(ctx, 0, nullptr);
  EXPECT_EQ(level().clients[0].turret_use, 0);
  // The use has to end on both sides, in the client's mark and in the turret.
  EXPECT_EQ(level().entities[t].turret->in_use, 0);
  EXPECT_EQ(level().clients[0].ps.origin[0], -100.0f) << "no restore for the dead";
}

}  // namespace
}  // namespace server::game
