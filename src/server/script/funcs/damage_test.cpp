// Damage and death end to end through the host: the queued callbacks, the builtins the game's scripts
// call, and the entity rules beneath them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/combat.h"
#include "server/game/testing/players.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using game::testing::place_entity;
using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;

// The handlers copy their arguments into level fields, where the tests can read them after the
// call. onDamage has to pass the hit on to finishplayerdamage, because the callback alone takes no
// health. watch and watchBoth hear a single event, while count loops and so hears repeated ones.
constexpr std::string_view kGame = R"(
onDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset) {
  level.damageargs = mod + " " + weapon + " " + loc + " " + damage;
  self finishplayerdamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset);
}
onKilled(inflictor, attacker, damage, mod, weapon, dir, loc, offset, animMs) {
  level.killed = mod + " " + weapon + " " + loc + " " + damage + " " + offset + " " + animMs;
  level.killedby = attacker;
}
onLastStand(inflictor, attacker, damage, mod, weapon, dir, loc, offset, animMs) { level.laststand = damage; }
watch(event) { self waittill(event, a, b); level.heard = event + " " + a; }
watchBoth(event) { self waittill(event, a, b); level.both = level.both + " " + a + "/" + b; }
count(event) { for (;;) { self waittill(event, a); level.heard = level.heard + 1; } }
)";

// Runs kGame and registers its three handlers as the game's callbacks, so a hit travels from the
// combat code into the script and back through finishplayerdamage. Tests that call combat
// functions directly take a context from ctx() and run the queued calls themselves.
struct DamageFixture : ::testing::Test {
  DamageFixture() : run(kGame) {
    game::Callbacks& callbacks = run.state.game.callbacks;
    callbacks.player_damage = run.function("onDamage");
    callbacks.player_killed = run.function("onKilled");
    callbacks.player_last_stand = run.function("onLastStand");
  }
  game::GameContext ctx() { return game_context(*run.host, run.vm()); }
  // Damage to a player only queues the script callback. Running the pending calls here means that
  // health and the level fields are settled when this returns.
  void damage(std::uint16_t target, const combat::DamageArgs& args) {
    auto c = ctx();
    combat::damage(c, target, args);
    run_pending_calls(*run.host, run.vm());
  }
  // A field the script never set comes back as a default Value, not as a failure.
  Value level(std::string_view name) {
    const auto v = gsc::value::get_field(*run.vm().level, name);
    return v.value_or(Value());
  }
  // Strings are returned as they are and other kinds are converted, so one text comparison serves
  // both.
  std::string level_text(std::string_view name) {
    const Value v = level(name);
    return v.kind() == gsc::ValueKind::String ? std::string(v.text().view()) : script::value_to_text(v);
  }
  GameEntity& entity(std::uint16_t n) { return run.server().level.entities[n]; }
  GameClient& client(std::uint16_t n) { return run.server().level.clients[n]; }
  gsc::ObjectHandle object(std::uint16_t n) { return gsc::vm::entity_object(run.vm(), n, 0); }

  ScriptRunner run;
};

// Follows one fatal hit the whole way: combat::damage queues onDamage, finishplayerdamage takes
// the health, and onKilled then reports the death. A second hit shows that a dead player is left
// out.
TEST_F(DamageFixture, PlayerDamageGoesThroughTheCallbackAndKills) {
  place_player(run.fixture, 0, {.origin = {0, 0, 0}});
  place_player(run.fixture, 1, {.origin = {100, 100, 0}});
  // The numbers reach the script as names: means of death 2 is MOD_RIFLE_BULLET and hit location 4
  // is torso_upper. No weapon is given, hence "none" in the texts below.
  damage(1, {.direction = Vec3{1, 0, 0}, .attacker = 0, .damage = 150, .means_of_death = 2, .hit_location = 4});
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.faults().empty()) << run.faults().front();
  EXPECT_EQ(level_text("damageargs"), "MOD_RIFLE_BULLET none torso_upper 150");
  // The last two values are the time offset, 0, and the length of the death animation, 1200 ms.
  EXPECT_EQ(level_text("killed"), "MOD_RIFLE_BULLET none torso_upper 150 0 1200");
  EXPECT_EQ(client(1).ps.move_type, 7);
  // The player starts with 100 health, so 150 damage would leave -50, but a death sets it to 0.
  EXPECT_EQ(entity(1).health, 0);
  EXPECT_EQ(entity(1).contents, game::kCorpseContents);
  EXPECT_EQ(entity(1).maxs[2], 30.0f);
  // The killer stands at (0, 0) and the victim at (100, 100), so the way to the killer is (-1,
  // -1), which is a yaw of 225 degrees.
  EXPECT_EQ(client(1).death_yaw, 225.0f) << "facing the killer";
  EXPECT_EQ(run.server().level.counters.kills, 1u);
  EXPECT_EQ(run.server().level.counters.deaths, 1u);
  ASSERT_EQ(run.server().level.temp_events.slots.size(), kTempEventSlots);
  // The death is also sent out as a temporary event, which takes the first slot and carries the
  // victim's number and position.
  const net::EntityState& death = run.server().level.temp_events.slots[0].state;
  EXPECT_EQ(death.event, 132);
  EXPECT_EQ(death.other_num, 1);
  EXPECT_EQ(death.origin[0], 100.0f);
  EXPECT_EQ(death.velocity[0], 240.0f) << "the unit damage direction times 240";

  damage(1, {.attacker = 0, .damage = 150, .means_of_death = 2});
  EXPECT_EQ(run.server().level.counters.deaths, 1u) << "the dead take no damage";
}

// Hits the same player three times for 40 and reads the damage that the callback was given, since
// the scaling is done before the script sees it.
TEST_F(DamageFixture, LocationScalingSparesMeleeAndRaisesToOne) {
  place_player(run.fixture, 1, {});
  entity(1).flags |= 0x1;  // god mode: the callback sees the damage, nothing dies
  struct Case {
    std::uint8_t mod;
    std::uint8_t location;
    std::string damage;
  };
  // Location 18 is the gun. A bullet there scales to less than 1 and is raised to 1, while a melee
  // hit keeps its 40. Location 2, the head, leaves a bullet's 40 as it is.
  for (const Case& c : {Case{7, 18, "MOD_MELEE none gun 40"}, Case{2, 18, "MOD_RIFLE_BULLET none gun 1"},
                       Case{2, 2, "MOD_RIFLE_BULLET none head 40"}}) {
    damage(1, {.attacker = 1, .damage = 40, .means_of_death = c.mod, .hit_location = c.location});
    EXPECT_EQ(level_text("damageargs"), c.damage);
  }
  EXPECT_EQ(entity(1).health, 100);
}

// Calls finish_player_damage directly, past the script callback, so the knockback and the damage
// record come from that one step alone.
TEST_F(DamageFixture, KnockbackByStanceAndTheDamageRecord) {
  cvar::set(run.server().cvars, "g_knockback", "1000");
  place_player(run.fixture, 1, {.health = 1000, .move_flags = 0x1});  // prone
  auto c = ctx();
  // The direction has length 2 on purpose: it must be normalized, and the record below holds (0,
  // 1, 0). For a prone player 100 damage gives a knockback of 2, so twice that is 4 and the move
  // time is raised to its minimum of 50.
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.direction = Vec3{0, 2, 0}, .attacker = 0, .damage = 100}));
  EXPECT_EQ(client(1).ps.move_time, 50) << "2 x knockback 2, raised to 50";
  // This comes to 8 units along y, the direction of the damage.
  EXPECT_FLOAT_EQ(client(1).ps.velocity[1], 1000.0f * 2 / 250);
  EXPECT_EQ(client(1).ps.move_flags & 0x100u, 0x100u);
  EXPECT_EQ(entity(1).health, 900);
  EXPECT_EQ(client(1).damage_total, 100);
  EXPECT_EQ(client(1).damage_direction, 2) << "from the left of a player facing yaw 0";
  EXPECT_EQ(client(1).last_damage_direction, (Vec3{0, 1, 0}));

  // Clears what the first hit left behind, so that a move time of 0 after the next hit proves that
  // kNoKnockback set none.
  client(1).ps.move_flags = 0;
  client(1).ps.move_time = 0;
  // This hit has no direction either, so the record must say so and fall back to direction 0
  // instead of keeping the 2 from the hit before.
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.attacker = 0, .damage = 1000, .flags = combat::kNoKnockback}));
  EXPECT_EQ(client(1).ps.move_time, 0);
  EXPECT_TRUE(client(1).last_damage_without_direction);
  EXPECT_EQ(client(1).damage_direction, 0);

  // A number that belongs to no player comes back as an error value with a message, which a script
  // builtin can pass on.
  const auto refused = combat::finish_player_damage(c, 900, {.damage = 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "entity 900 is not a player");
}

// The player enters last stand at time 1000. Hits up to 1499 are ignored, and one at exactly 1500
// kills, so the end of the 500 ms is not part of the protection.
TEST_F(DamageFixture, LastStandHoldsFiveHundredMilliseconds) {
  place_player(run.fixture, 1, {.health = 50});
  client(1).perks = GameClient::kPerkLastStand;
  auto c = ctx();
  run.server().level.level_time = 1000;
  // 50 health less 80 leaves -30. Health below zero is therefore normal in last stand, and move
  // type 7 is what marks the dead.
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.attacker = 0, .damage = 80}));
  run_pending_calls(*run.host, run.vm());
  EXPECT_EQ(level(std::string_view("laststand")).as_int(), 80);
  EXPECT_EQ(client(1).ps.move_type, 0) << "not dead yet";
  run.server().level.level_time = 1499;
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.attacker = 0, .damage = 80}));
  EXPECT_EQ(client(1).ps.move_type, 0) << "a hit inside the 500 ms is ignored";
  // Had the second hit counted, health would be -110.
  EXPECT_EQ(entity(1).health, -30);
  run.server().level.level_time = 1500;
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.attacker = 0, .damage = 80}));
  EXPECT_EQ(client(1).ps.move_type, 7);
}

// Here the perk is set only in the player state and not in the client's own perks field as in the
// test above. Either place must be enough to start last stand.
TEST_F(DamageFixture, LastStandFromTheScriptsPerkInThePlayerState) {
  place_player(run.fixture, 1, {.health = 50});
  client(1).ps.perks = GameClient::kPerkLastStand;
  auto c = ctx();
  run.server().level.level_time = 1000;
  ASSERT_TRUE(combat::finish_player_damage(c, 1, {.attacker = 0, .damage = 80}));
  run_pending_calls(*run.host, run.vm());
  EXPECT_EQ(level(std::string_view("laststand")).as_int(), 80);
  EXPECT_EQ(client(1).ps.move_type, 0) << "not dead yet";
}

// Entities that are not players have no script callback in between. Their health drops inside
// combat::damage, and scripts hear of it through the "damage" and "death" events.
TEST_F(DamageFixture, OtherEntitiesLoseHealthAtOnce) {
  const std::uint16_t demigod = place_entity(run.fixture, {}, 5);
  entity(demigod).flags |= 0x2;
  // The thread has to be waiting before the blow, because an event reaches only those already
  // waiting for it.
  run.call("watch", {gsc::value::new_string("damage")}, object(demigod));
  // Flag 0x2 stops health at 1. The blow of 100 takes 5 down to 1, and the event reports the 4
  // really lost, not the 100 dealt.
  damage(demigod, {.damage = 100});
  EXPECT_EQ(entity(demigod).health, 1);
  EXPECT_EQ(level_text("heard"), "damage 4");

  const std::uint16_t crate = place_entity(run.fixture, {}, 100);
  run.call("count", {gsc::value::new_string("death")}, object(crate));
  // count adds to this field, so it needs a number to start from.
  gsc::value::set_field(*run.vm().level, "heard", Value::make_int(0));
  // 100 less 5100 would be -5000, but health stops at -999.
  damage(crate, {.damage = 5100});
  EXPECT_EQ(entity(crate).health, -999);
  damage(crate, {.damage = 0});  // at least 1 still
  EXPECT_EQ(entity(crate).health, -999);
  EXPECT_EQ(level(std::string_view("heard")).as_int(), 2) << "every blow at zero or below is a death";

  // This is the field that setcandamage writes. With it off, the blow is dropped.
  entity(crate).takes_damage = 0;
  damage(crate, {.damage = 10});
  EXPECT_EQ(entity(crate).health, -999);
}

// Players stand at distances of 0, 50 and 150 from a blast of radius 100, and the queued callbacks
// show who was hit and how hard.
TEST_F(DamageFixture, RadiusDamageReachAndFalloff) {
  place_player(run.fixture, 0, {.origin = {0, 0, 0}, .health = 1000});
  place_player(run.fixture, 1, {.origin = {150, 0, 0}, .health = 1000});
  place_player(run.fixture, 2, {.origin = {50, 0, 0}, .health = 1000});
  auto c = ctx();
  // Without an attacker the blast is refused and nothing is queued. The script builtin avoids this
  // by naming the world.
  EXPECT_FALSE(combat::radius_damage(c, {.origin = {0, 0, 0}, .radius = 100, .max_damage = 100})) << "no attacker";
  EXPECT_TRUE(run.state.pending_calls.empty());

  EXPECT_TRUE(combat::radius_damage(c, {.attacker = 0, .origin = {0, 0, 0}, .radius = 100, .max_damage = 100,
                                        .min_damage = 10, .means_of_death = 4}));
  std::vector<std::uint16_t> hit;
  std::vector<std::int32_t> amounts;
  // The calls are inspected instead of run. Their arguments follow the parameters of onDamage, so
  // index 2 is the damage and index 3 the flags.
  for (const auto& call : run.state.pending_calls) {
    hit.push_back(*call.self);
    amounts.push_back(call.arguments[2].as_int());
  }
  EXPECT_EQ(hit, (std::vector<std::uint16_t>{0, 2})) << "1.5 x the radius is untouched";
  // Damage falls in a straight line from 100 at the centre to 10 at the edge. At 50 of 100 units
  // that is 10 + 90 x 0.5 = 55.
  EXPECT_EQ(amounts, (std::vector<std::int32_t>{100, 55}));
  EXPECT_EQ(run.state.pending_calls[1].arguments[3].as_int(), 5) << "explosions pass flags 5";
}

// can_damage traces to five points on the player, and three clear ones already count as full
// reach. Two clear points give 2/3, and five still give 1.
TEST_F(DamageFixture, VisiblePointsGiveThirds) {
  place_player(run.fixture, 1, {.origin = {100, 0, 0}});
  int free_points = 0;
  int traced = 0;
  // Stands in for the world: the first `free_points` traces arrive and the others stop halfway.
  // The lambda holds both counters by reference, so each case sets them anew.
  run.fixture.game->line_trace = [&](const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) {
    return WorldTrace{.fraction = traced++ < free_points ? 1.0f : 0.5f, .entity = kWorldEntity};
  };
  for (const auto& [reaching, fraction] : {std::pair{0, 0.0f}, std::pair{1, 1.0f / 3}, std::pair{2, 2.0f / 3},
                                          std::pair{3, 1.0f}, std::pair{5, 1.0f}}) {
    free_points = reaching;
    traced = 0;
    EXPECT_EQ(combat::can_damage(run.server(), 1, {0, 0, 40}, std::nullopt, kNoEntity, combat::kDamageMask), fraction);
    // All five traces are made even when the first three arrive.
    EXPECT_EQ(traced, 5);
  }
}

// The flash is at x = 100 with an outer radius of 500 and an inner one of 100. Each player's
// "flashbang" event carries the distance fraction and then the facing fraction.
TEST_F(DamageFixture, FlashbangFractionsByDistanceAndFacing) {
  place_player(run.fixture, 1, {.origin = {0, 0, 0}});               // looking along +x at the flash
  place_player(run.fixture, 2, {.origin = {300, 0, 0}, .yaw = 0});   // between the radii, the flash behind
  place_player(run.fixture, 3, {.origin = {1000, 0, 0}});            // beyond the outer radius
  // With no view height the eyes are at the players' origins, so the distances are exactly 100 and
  // 200.
  run.server().level.clients[1].ps.view_height = 0;
  run.server().level.clients[2].ps.view_height = 0;
  gsc::value::set_field(*run.vm().level, "both", gsc::value::new_string(""));
  for (const std::uint16_t n : {1, 2, 3}) run.call("watchBoth", {gsc::value::new_string("flashbang")}, object(n));
  auto c = ctx();
  combat::flashbang(c, {100, 0, 0}, 500, 100, true, 0, 2);
  // Player 1 is 100 away, on the inner radius, and gets 1. Player 2 is 200 away and gets (500 -
  // 200) / (500 - 100) = 0.75, with 0 for facing away. Player 3, 900 away, is sent nothing.
  EXPECT_EQ(level_text("both"), " 1/1 0.75/0") << "inside the inner radius facing it; a quarter in with it behind";
  EXPECT_TRUE(run.errors.empty());
}

// Attacker and victim are the same player, so the death counts as a suicide and not as a kill. The
// weapon's name, which the hooks give for index 3, makes it a frag suicide.
TEST_F(DamageFixture, DeathCountsSuicidesWithGrenades) {
  struct FragHooks : game::GameHooks {
    std::string_view weapon_name(std::uint16_t index) const override { return index == 3 ? "frag_grenade_mp" : "none"; }
  } hooks;
  run.state.game.hooks = &hooks;
  place_player(run.fixture, 1, {});
  auto c = ctx();
  combat::player_die(c, 1, {.attacker = 1, .weapon = 3, .means_of_death = 3}, 100);
  EXPECT_EQ(run.server().level.counters.frag_suicides, 1u);
  EXPECT_EQ(run.server().level.counters.kills, 0u);
  // `hooks` is local to this test while the runner lives on in the fixture, so the pointer is put
  // back before the object is gone.
  run.state.game.hooks = &game::no_hooks();
}

// Seen from +x, the points are the centre and four corners at x = 0, spread over y and z to face
// the viewer. From straight above there is no horizontal direction to spread along, so all five
// fall on the centre.
TEST(BoxSamplePoints, FacingTheViewer) {
  const combat::ConeSamplePoints points = combat::box_sample_points({-1, -1, -1}, {1, 1, 1}, {10, 0, 0});
  EXPECT_EQ(points, (combat::ConeSamplePoints{Vec3{0, 0, 0}, Vec3{0, 1, 1}, Vec3{0, -1, 1}, Vec3{0, 1, -1},
                                              Vec3{0, -1, -1}}));
  const combat::ConeSamplePoints above = combat::box_sample_points({-1, -1, -1}, {1, 1, 1}, {0, 0, 10});
  for (const Vec3& p : above) EXPECT_EQ(p, (Vec3{0, 0, 0}));
}

// Names match case for case. Any other spelling gives no value, and the caller decides what that
// means.
TEST(MeansOfDeath, NamesAreExact) {
  EXPECT_EQ(combat::parse_means_of_death("MOD_HEAD_SHOT"), 8);
  EXPECT_EQ(combat::parse_means_of_death("mod_head_shot"), std::nullopt);
  EXPECT_EQ(combat::parse_hit_location("gun"), 18);
  EXPECT_EQ(combat::parse_hit_location("Gun"), std::nullopt);
}

}  // namespace
}  // namespace server::script
