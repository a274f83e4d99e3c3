// Player methods of state, movement and control, and the functions that count or test players.
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "server/script/player/player.h"
#include "server/script/testing/player_fixture.h"
#include "server/script/weapons/weapons.h"

namespace server::script {
namespace {

using game::testing::Stance;
using gsc::Value;
using testing::integer;
using testing::num;
using testing::PlayerFixture;
using testing::str;
using testing::vec;

// The methods are called without arguments, so one that read its arguments before its self would
// answer "parameter 1 does not exist" instead of the text expected here.
TEST(PlayerMethods, EveryMethodChecksItsSelfFirst) {
  PlayerFixture f;
  f.place(0);
  const std::uint16_t crate = game::testing::place_entity(f.run.fixture, {});
  // The list mixes methods that take arguments with methods that take none, because the self check
  // must hold for both.
  const MethodHandler methods[] = {player::getstance, player::setorigin, player::suicide,  player::allowjump,
                                   player::setrank,   player::setstat,   player::hasperk,  player::getguid,
                                   player::spawn,     player::updatedmscores};
  struct Case {
    std::string_view label;
    std::uint16_t self;
    std::uint8_t kind;
    std::string text;
  };
  // The kind is judged before the number: with kind 1 the text is "not an entity" and names no
  // number, while kind 0 reports the entity by its number.
  const Case cases[] = {
      {"a HUD element", 2048, 1, "not an entity"},
      {"entity 70", 70, 0, "entity 70 is not a player"},
      {"a script model", crate, 0, fmt::format("entity {} is not a player", crate)},
      {"a connected slot without its entity", 5, 0, "entity 5 is not a player"},
  };
  for (const MethodHandler method : methods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(f.method(method, {}, c.self, c.kind), c.text);
    }
  }
  // A dead player object reads as no entity at all once its slot is free.
  f.server().level.entities[0].state = GameEntity::kFree;
  EXPECT_EQ(f.method(player::getstance, {}), "entity 0 is not a player");
}

TEST(PlayerMethods, StanceQueriesAndButtons) {
  PlayerFixture f;
  struct Case {
    Stance stance;
    std::string_view name;
  };
  for (const Case c : {Case{Stance::Stand, "stand"}, Case{Stance::Crouch, "crouch"}, Case{Stance::Prone, "prone"}}) {
    f.place(0, {.stance = c.stance});
    EXPECT_EQ(f.call(player::getstance, {})->text().view(), c.name);
  }
  // The fixture's crouch uses the height 40, as the eye test below shows, so the second crouch
  // height has to be set by hand.
  f.client().ps.view_height_target = 22;
  EXPECT_EQ(f.call(player::getstance, {})->text().view(), "crouch");

  struct Button {
    MethodHandler method;
    std::uint32_t bits;
  };
  // The masks are written out as numbers, so a changed bit in a method fails here. Use appears
  // twice, once for each bit that must work alone.
  const Button buttons[] = {{player::attackbuttonpressed, 0x1},  {player::meleebuttonpressed, 0x4},
                            {player::usebuttonpressed, 0x8},     {player::usebuttonpressed, 0x20},
                            {player::adsbuttonpressed, 0x800},   {player::fragbuttonpressed, 0x4000},
                            {player::secondaryoffhandbuttonpressed, 0x8000}};
  for (const Button& b : buttons) {
    f.place(0, {.buttons = b.bits});
    EXPECT_EQ(f.call(b.method, {})->as_int(), 1) << b.bits;
    // Holds the other low 16 bits to show that none of them triggers the method. Both use bits,
    // 0x28, are left out every time, because testing 0x8 with 0x20 still held would rightly read
    // 1. For melee, 0x4, the held mask is 0xFFD3.
    f.place(0, {.buttons = ~b.bits & 0xFFFFu & ~0x28u});
    EXPECT_EQ(f.call(b.method, {})->as_int(), 0) << b.bits;
  }

  f.place(0, {.origin = {1, 2, 3}, .stance = Stance::Crouch, .velocity = {3, 4, 100}});
  // The vertical 100 must not count: the square root of 9 + 16 is 5.
  EXPECT_EQ(f.call(player::getspeed, {})->as_float(), 5.0f);
  EXPECT_EQ(f.call(player::getvelocity, {})->as_vector(), (gsc::Vec3{3, 4, 100}));
  // The crouched view height of 40 is added to the origin's 3.
  EXPECT_EQ(f.call(player::geteye, {})->as_vector(), (gsc::Vec3{1, 2, 43}));
  // A freshly placed player has no ground under it, so the 0 here comes from the fixture's
  // default.
  EXPECT_EQ(f.call(player::isonground, {})->as_int(), 0);
  // Standing on the world counts as ground just as standing on another entity would.
  f.client().ps.ground_entity = kWorldEntity;
  f.client().ps.move_flags |= 0x4 | 0x8;
  EXPECT_EQ(f.call(player::isonground, {})->as_int(), 1);
  EXPECT_EQ(f.call(player::ismantling, {})->as_int(), 1);
  EXPECT_EQ(f.call(player::isonladder, {})->as_int(), 1);
}

TEST(PlayerMethods, FlagsTakeAnyValueButNone) {
  PlayerFixture f;
  f.place(0);
  struct Case {
    Value flag;
    bool on;
  };
  // Covers each branch of the flag reader. NaN is true because it does not equal zero, and the
  // empty string and zero vector are true because only their kind is looked at.
  const Case cases[] = {{integer(0), false}, {integer(3), true}, {num(0), false}, {num(std::nanf("")), true},
                        {Value(), false},    {str(""), true},    {vec(0, 0, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(value_to_text(c.flag));
    ASSERT_EQ(f.method(player::allowjump, {c.flag}), "ok");
    ASSERT_EQ(f.method(player::allowsprint, {c.flag}), "ok");
    ASSERT_EQ(f.method(player::freezecontrols, {c.flag}), "ok");
    ASSERT_EQ(f.method(player::allowads, {c.flag}), "ok");
    // The two move flags are denials, so a true argument must leave the bit clear, while the two
    // fields below store the argument directly.
    EXPECT_EQ((f.client().ps.move_flags & 0x80000) == 0, c.on);
    EXPECT_EQ((f.client().ps.move_flags & 0x40000) == 0, c.on);
    EXPECT_EQ(f.client().controls_frozen, c.on);
    EXPECT_EQ(f.client().ads_allowed, c.on);
  }
  // With the flags at zero, a missing argument wrongly taken as false would show up as the jump
  // bit being set.
  f.client().ps.move_flags = 0;
  EXPECT_EQ(f.method(player::allowjump, {}), "parameter 1 does not exist");
  EXPECT_EQ(f.client().ps.move_flags, 0u);
}

TEST(PlayerMethods, SetPlayerAnglesKeepsTheViewAgainstTheLatestCommand) {
  PlayerFixture f;
  struct Case {
    std::uint32_t command_yaw;
    float yaw;
    float delta;
  };
  // The first case already agrees with its command, so its delta is 0. In the fourth, 49152 units
  // are 270 degrees, and the difference of -270 wraps to 90. The last command is read as signed,
  // -16384 units or -90 degrees, and so needs 90 to reach a yaw of 0.
  const Case cases[] = {{16384, 90, 0}, {0, 90, 90}, {0, 270, -90}, {49152, 0, 90}, {0xFFFFC000u, 0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.command_yaw, c.yaw));
    f.place(0, {.command_angles = {0, c.command_yaw, 0}});
    ASSERT_EQ(f.method(player::setplayerangles, {vec(0, c.yaw, 0)}), "ok");
    // The delta goes through rounded float factors and needs a tolerance; the view and entity
    // angles are plain copies and must match exactly.
    EXPECT_NEAR(f.client().ps.delta_angles[1], c.delta, 1e-3f);
    EXPECT_EQ(f.client().ps.view_angles[1], c.yaw);
    EXPECT_EQ(f.server().level.entities[0].angles, (Vec3{0, c.yaw, 0}));
  }
  EXPECT_EQ(f.method(player::setplayerangles, {vec(0, std::numeric_limits<float>::infinity(), 0)}),
            "parameter 1: value must be finite");
  // A value of the wrong kind is refused by the vector reader, whose text names the type and not
  // the parameter.
  EXPECT_EQ(f.method(player::setplayerangles, {integer(1)}), "type int is not a vector");
}

TEST(PlayerMethods, SetOriginFlipsBothTeleportBitsOncePerCall) {
  PlayerFixture f;
  f.place(0, {.velocity = {5, 0, 0}});
  // Both markers are saved first, because the test is about change and not about particular
  // values.
  const std::uint32_t flags = f.client().ps.player_flags;
  const bool toggle = f.server().level.entities[0].teleport_toggle;
  ASSERT_EQ(f.method(player::setorigin, {vec(100, 0, 8)}), "ok");
  EXPECT_EQ(f.client().ps.origin[0], 100.0f);
  // Moving a player must not stop it: the velocity given at placement survives.
  EXPECT_EQ(f.client().ps.velocity[0], 5.0f);
  EXPECT_EQ(f.client().ps.player_flags, flags ^ 0x2u);
  EXPECT_NE(f.server().level.entities[0].teleport_toggle, toggle);
  // The fixture records the entity as it was linked, so the new position here proves that linking
  // came after the write.
  EXPECT_EQ(f.run.fixture.game->linked.at(0).origin, (Vec3{100, 0, 8}));
  // The second call flips both markers back to their saved values, which would fail if a call
  // flipped one of them twice or not at all.
  ASSERT_EQ(f.method(player::setorigin, {vec(0, 0, 0)}), "ok");
  EXPECT_EQ(f.client().ps.player_flags, flags);
  EXPECT_EQ(f.server().level.entities[0].teleport_toggle, toggle);
  EXPECT_EQ(f.method(player::setorigin, {vec(std::nanf(""), 0, 0)}), "parameter 1: value must be finite");
  EXPECT_EQ(f.method(player::setorigin, {}), "parameter 1 does not exist");
  // Still the 0 from the second call: neither refused call wrote any part of its argument.
  EXPECT_EQ(f.client().ps.origin[0], 0.0f);
}

TEST(PlayerMethods, MoveSpeedScaleSpectateTeamsAndTimes) {
  PlayerFixture f;
  f.place(0);
  EXPECT_EQ(f.method(player::setmovespeedscale, {num(0.5f)}), "ok");
  EXPECT_EQ(f.client().ps.move_speed_scale, 0.5f);
  EXPECT_EQ(f.method(player::setmovespeedscale, {num(std::numeric_limits<float>::infinity())}),
            "parameter 1: value must be finite");
  // The refused infinity reached neither copy; the check above reads the player state's copy and
  // this one the client's.
  EXPECT_EQ(f.client().move_speed_scale, 0.5f);

  // Axis is granted and withdrawn while freelook is set, so the final value shows that each
  // permission is changed on its own.
  EXPECT_EQ(f.method(player::allowspectateteam, {str("freelook"), integer(1)}), "ok");
  EXPECT_EQ(f.method(player::allowspectateteam, {str("axis"), integer(1)}), "ok");
  EXPECT_EQ(f.method(player::allowspectateteam, {str("axis"), integer(0)}), "ok");
  EXPECT_EQ(f.client().spectate_permissions, GameClient::kFreeLook);
  EXPECT_EQ(f.method(player::allowspectateteam, {str("Allies"), integer(1)}),
            "Unknown team 'Allies'. Must be allies, axis, none or freelook.");
  // The second argument has no default, and leaving it out is an error even when the team word is
  // valid.
  EXPECT_EQ(f.method(player::allowspectateteam, {str("allies")}), "parameter 2 does not exist");

  f.server().level.level_time = 1000;
  EXPECT_EQ(f.method(player::pingplayer, {}), "ok");
  // 1000 plus the ping's 3000 milliseconds.
  EXPECT_EQ(f.client().compass_ping_expiry, 4000);
  // Tests the boundary from both sides: one millisecond before the end still counts as talking,
  // the end itself does not.
  f.client().talking_until = 1001;
  EXPECT_EQ(f.call(player::istalking, {})->as_int(), 1);
  f.server().level.level_time = 1001;
  EXPECT_EQ(f.call(player::istalking, {})->as_int(), 0);

  f.place(3);
  EXPECT_EQ(f.call(player::getguid, {}, 3)->as_int(), 1000003);
  // A HUD element and an unused entity number both get an answer, since the clan functions do not
  // look at their self.
  EXPECT_EQ(f.call(player::getclanid, {}, 2048, 1)->text().view(), "0");
  EXPECT_EQ(f.call(player::getclanname, {}, 70)->text().view(), "");
}

TEST(PlayerMethods, SuicideKillsEvenInGodModeBeforeTheCallReturns) {
  // The script reads level.killed directly after suicide(), so it can return the means of death
  // only if the killed callback ran inside that call.
  PlayerFixture f(
      "main() { self suicide(); return level.killed; }"
      "killed(inflictor, attacker, damage, mod, weapon, dir, loc, offset, duration) { level.killed = mod; }");
  f.place(0);
  // The callback has to be in place before main runs, as the death happens during the call.
  f.run.state.game.callbacks.player_killed = f.run.function("killed");
  f.server().level.entities[0].flags = 0x1 | 0x2;
  const auto result = f.run.call("main", {}, gsc::vm::entity_object(f.run.vm(), 0, 0));
  ASSERT_TRUE(result.has_value()) << f.run.errors.front();
  EXPECT_EQ(result->text().view(), "MOD_SUICIDE");
  EXPECT_EQ(f.server().level.entities[0].health, 0);
  EXPECT_EQ(f.server().level.entities[0].flags & 0x3u, 0u);
  // This move type is what makes the second suicide below return early.
  EXPECT_EQ(f.client().ps.move_type, static_cast<std::uint8_t>(PlayerType::Dead));
  // Already dead: nothing more happens.
  f.server().level.counters.deaths = 0;
  EXPECT_EQ(f.method(player::suicide, {}), "ok");
  EXPECT_EQ(f.server().level.counters.deaths, 0u);
}

TEST(PlayerFunctions, TeamPlayersAliveCountsOnlyLivingPlayersInGame) {
  PlayerFixture f;
  // Five axis players are placed and slots 1 to 4 then each break one condition: no health, a dead
  // session, a spectating session, an unfinished connection. Only slot 0 is left to count.
  for (std::uint16_t n = 0; n < 5; ++n) f.place(n, {.team = GameClient::kTeamAxis});
  f.place(5, {.team = GameClient::kTeamAllies});
  f.server().level.entities[1].health = 0;
  f.client(2).session_state = GameClient::kDead;
  f.client(3).session_state = GameClient::kSpectator;
  f.client(4).connection_state = GameClient::kConnecting;
  EXPECT_EQ(f.call(player::getteamplayersalive, {str("axis")})->as_int(), 1);
  EXPECT_EQ(f.call(player::getteamplayersalive, {str("allies")})->as_int(), 1);
  // "none" is a valid team word with no players here, so the answer is 0 and not an error.
  EXPECT_EQ(f.call(player::getteamplayersalive, {str("none")})->as_int(), 0);
  // Team words are matched with their case, so capitals are refused.
  EXPECT_EQ(f.function(player::getteamplayersalive, {str("AXIS")}), "getteamplayersalive: bad team");
  EXPECT_EQ(f.function(player::getteamplayersalive, {}), "parameter 1 does not exist");
}

TEST(PlayerFunctions, TelefragTestsAPlayerBoxInPlace) {
  PlayerFixture f;
  // The trace stub reports a hit everywhere, so a 0 here can only come from the missing world
  // being noticed first.
  f.run.fixture.game->world = false;
  f.run.fixture.game->trace = [](const Vec3&, const Vec3&) { return 0.0f; };
  EXPECT_EQ(f.call(player::positionwouldtelefrag, {vec(64, 0, 0)})->as_int(), 0);
  f.run.fixture.game->world = true;
  // Where a player stands, the box starts in its body.
  f.run.fixture.game->trace = [](const Vec3& start, const Vec3&) { return start[0] == 64.0f ? 0.0f : 1.0f; };
  EXPECT_EQ(f.call(player::positionwouldtelefrag, {vec(64, 0, 0)})->as_int(), 1);
  EXPECT_EQ(f.call(player::positionwouldtelefrag, {vec(0, 0, 0)})->as_int(), 0);
  EXPECT_EQ(f.function(player::positionwouldtelefrag, {str("here")}), "type string is not a vector");
}

}  // namespace
}  // namespace server::script

namespace server::script {
namespace {

// Every method that reads arguments refuses a missing first argument and a struct in its place with the
// reader's text, and changes nothing.
TEST(PlayerAndWeaponMethods, MissingAndWrongKindsOfArguments) {
  PlayerFixture f;
  // A real weapon is registered and carried, so the inventory compared at the end is not empty and
  // a lost weapon would show.
  game::testing::use_weapons(f.run.fixture, {testkit::rifle()});
  f.place(0, {.weapons = {"rifle_mp"}});
  const MethodHandler methods[] = {
      player::setorigin,         player::setplayerangles,   player::setmovespeedscale, player::allowspectateteam,
      player::spawn,             player::setrank,           player::setstat,           player::getstat,
      player::setperk,           player::unsetperk,         player::hasperk,           weapons::hasweapon,
      weapons::giveweapon,       weapons::takeweapon,       weapons::switchtoweapon,   weapons::setweaponammoclip,
      weapons::getammocount,     weapons::givemaxammo,      weapons::setactionslot,    weapons::setviewmodel,
      weapons::beginlocationselection, weapons::setoffhandsecondaryclass, weapons::getfractionmaxammo,
  };
  // Copies just the two parts compared after the loop, taken before any method has run.
  const GameClient before = [&] {
    GameClient copy;
    copy.ps = f.client().ps;
    copy.inventory = f.client().inventory;
    return copy;
  }();
  for (const MethodHandler method : methods) {
    // Every method faces three bad calls: no argument, a struct as the argument, and a self of the
    // wrong kind. The last again passes no argument, so the self error must win.
    EXPECT_EQ(f.method(method, {}), "parameter 1 does not exist");
    const std::string wrong = f.method(method, {gsc::value::new_struct()});
    // Only the start of the text is fixed, because the rest names the type each method wanted.
    EXPECT_TRUE(wrong.starts_with("type object is not a")) << wrong;
    EXPECT_EQ(f.method(method, {}, 0, 4), "not an entity");
  }
  // A byte comparison covers the whole player state, including fields that no other test names.
  EXPECT_EQ(std::memcmp(&f.client().ps, &before.ps, sizeof before.ps), 0);
  EXPECT_EQ(f.client().inventory, before.inventory);
  // Stats lie outside the two copied parts, so they are checked on their own: no refused call may
  // leave an entry.
  EXPECT_TRUE(f.client().stats.empty());
}

}  // namespace
}  // namespace server::script
