/*
 * Runs game events through the client's sound code and checks which aliases the engine was asked
 * to play, where and on which entity. Temporary events are written into the wire's ring, read back
 * with last() and given to Events::play, which resolves weapons and positions from the fixture's
 * maps and then takes the plays out of the engine. EntityEvents reuses that ready state but sends
 * bare event codes with a context to play_entity_event. Plays are taken after each event, so an
 * expectation covers the latest one alone. The last two tests need no fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/events/testing/temp_event_wire.h"
#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "server/game/tempev/tempev.h"

namespace sound {
namespace {

namespace tempev = server::tempev;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PlayedAlias;
using Vec3 = std::array<float, 3>;

constexpr std::uint16_t kRifle = 1;     // impact type 1, fire sounds
constexpr std::uint16_t kRocket = 2;    // impact type 7, explosion kind 0
constexpr std::uint16_t kGrenade = 3;   // impact type 6, explosion kind 4, dud and bounce sounds
constexpr std::uint16_t kKnife = 4;     // its own melee sounds
constexpr std::uint16_t kShooter = 5;
// Equals state.local_entity in the fixture, so a shot by this entity takes the local player's
// sound.
constexpr std::uint16_t kLocal = 0;

// Fills in only the numbered names a test gives. The numbers are those weapon_alias_name looks up:
// 2 and 3 are the fire sound for others and for the local player, 8 and 9 the last shot.
std::shared_ptr<const assets::zone::ZoneWeaponDef> definition(std::map<std::size_t, std::string> names) {
  auto def = std::make_shared<assets::zone::ZoneWeaponDef>();
  for (const auto& [number, name] : names) def->refs.named_refs[number] = std::make_shared<const std::string>(name);
  return def;
}

std::vector<testing::AliasRow> rows(std::initializer_list<const char*> names) {
  std::vector<testing::AliasRow> out;
  for (const char* name : names) out.push_back({.name = name});
  return out;
}

// The bank below is the whole set of aliases that can play, so a candidate left out of it, such as
// step_run_dirt, yields no play. The engine member refers into state: state must be declared
// first, and a copied fixture would still point at the original's engine.
struct Events {
  SoundState state = testing::ready_state(testing::bank_of(rows(
      {"bullet_small_dirt", "bullet_small_exit_dirt", "bullet_large_dirt", "whizby", "rocket_explode_default",
       "grenade_explode_default", "weap_rocket_boom", "weap_grenade_boom", "weap_dud", "bounce_dirt", "weap_fire",
       "weap_fire_plr", "weap_lastshot_plr", "melee_knife_hit_body", "melee_knife_hit_other", "melee_hit",
       "melee_hit_other", "knife_body", "weap_reload", "weap_reload_plr", "movement_foliage", "step_run_plr_dirt",
       "gear_rattle_plr_run", "gear_rattle_run", "land_dirt", "item_nightvision_on", "weap_pickup", "weap_nv_on"})));
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;
  events::testing::TempEventWire wire;
  // Number 9 is absent, and the tests use it as the unknown weapon. Bounce names are indexed by
  // surface type, so the grenade has one only for surface 6. In melee_hit the first name is for
  // hitting a player, the second for hitting anything else.
  std::map<std::uint16_t, WeaponSounds> weapons{
      {kRifle, {.impact_type = 1, .definition = definition({{2, "weap_fire"}, {3, "weap_fire_plr"}, {9, "weap_lastshot_plr"}})}},
      {kRocket, {.impact_type = 7, .explosion_kind = 0, .explosion = "weap_rocket_boom"}},
      {kGrenade,
       {.impact_type = 6, .explosion_kind = 4, .explosion = "weap_grenade_boom", .dud = "weap_dud",
        .bounce = {"", "", "", "", "", "", "bounce_dirt"}}},
      {kKnife, {.melee_hit = {"knife_body", ""}}},
  };
  // Entity 7 has no entry, which makes it the shooter that cannot be located in the bullet test.
  std::map<std::uint16_t, Vec3> positions{{kShooter, {0, 0, 0}}};

  // Clears the posts already queued by setup, so that a test reading posts sees its own alone.
  Events() {
    state.local_entity = kLocal;
    testing::take_posts(engine);
  }
  // Both lookups report an unknown number as empty, null for a weapon and nullopt for a position,
  // which is how the tests reach the unknown cases.
  std::vector<PlayedAlias> play(const events::EntityEvent& event) {
    const events::EntityEvent list[] = {event};
    play_event_sounds(
        state, list,
        [&](std::uint16_t w) -> const WeaponSounds* {
          const auto found = weapons.find(w);
          return found == weapons.end() ? nullptr : &found->second;
        },
        [&](std::uint16_t e) -> std::optional<Vec3> {
          const auto found = positions.find(e);
          return found == positions.end() ? std::nullopt : std::optional(found->second);
        });
    return testing::take_plays(engine);
  }
  std::vector<std::string> names(const events::EntityEvent& event) {
    std::vector<std::string> out;
    for (const PlayedAlias& p : play(event)) out.push_back(p.alias);
    return out;
  }
};

// The shot runs along x from the shooter at 0 to the impact at 1000. A listener at (500, 100) is
// 100 units off that line, and the whiz is expected at x 484, 16 units short of the closest point
// at 500. Surface 6 supplies the "dirt" in the impact's name.
TEST(EventSounds, BulletsPlayTheirSurfaceAndWhizPastTheListener) {
  struct Case {
    Vec3 listener;
    std::uint8_t hit_kind;
    std::vector<PlayedAlias> plays;
  };
  const PlayedAlias impact{"bullet_small_dirt", {1000, 0, 0}, -1};
  const Case cases[] = {
      {{500, 100, 0}, 0, {impact, {"whizby", {484, 0, 0}, -1}}},
      {{500, 150, 0}, 0, {impact}},  // 150 units off the path
      {{30, 0, 0}, 0, {impact}},     // closer to the shooter than 64
      {{990, 0, 0}, 0, {impact}},    // within 64 of the impact
      {{500, 100, 0}, 1, {{"bullet_small_exit_dirt", {1000, 0, 0}, -1}}},  // an exit hole never whizzes
  };
  for (const Case& c : cases) {
    // The cast prints hit_kind as a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << c.listener[0] << "," << c.listener[1] << " kind " << int(c.hit_kind));
    Events e;
    e.state.listener_origin = c.listener;
    tempev::bullet_impact(e.wire.ring, 0, {.point = {1000, 0, 0}, .normal = {0, 0, 1}, .hit_kind = c.hit_kind,
                                           .surface = 6, .weapon = kRifle, .shooter = kShooter});
    const auto plays = e.play(e.wire.last());
    // Stops the test on a size mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(plays.size(), c.plays.size());
    for (std::size_t i = 0; i < plays.size(); ++i) {
      EXPECT_EQ(plays[i].alias, c.plays[i].alias);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(plays[i].position[k], c.plays[i].position[k], 1e-3f) << i;
    }
  }
  // An unknown weapon, or a shooter the client does not know: the surface alone, or nothing.
  Events e;
  e.state.listener_origin = {500, 100, 0};
  tempev::bullet_impact(e.wire.ring, 0, {.point = {1000, 0, 0}, .surface = 6, .weapon = 9, .shooter = kShooter});
  EXPECT_THAT(e.play(e.wire.last()), IsEmpty());
  // The listener still stands where the first case heard the whiz, so its absence here comes from
  // the missing shooter position.
  tempev::bullet_impact(e.wire.ring, 0, {.point = {1000, 0, 0}, .surface = 6, .weapon = kRifle, .shooter = 7});
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("bullet_small_dirt"));
}

TEST(EventSounds, ExplosionsDudsAndBounces) {
  Events e;
  // Surface 0 is named "default", which gives rocket_explode_default.
  const tempev::MissileEvent rocket{.origin = {1, 2, 3}, .surface = 0, .weapon = kRocket};
  tempev::missile_explosion(e.wire.ring, 0, tempev::kExplosion, rocket);
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("rocket_explode_default", "weap_rocket_boom"));
  // Explosion kind 4: only the weapon's own sound.
  tempev::MissileEvent grenade = rocket;
  // The surface is still 0 and the bank holds grenade_explode_default, so that alias stays silent
  // because of the kind, not because it is missing.
  grenade.weapon = kGrenade;
  tempev::missile_explosion(e.wire.ring, 0, tempev::kExplosion, grenade);
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("weap_grenade_boom"));

  // From here on the surface is dirt, and the dud plays that surface's large bullet sound before
  // its own.
  grenade.surface = 6;
  tempev::dud(e.wire.ring, 0, tempev::kDud, grenade);
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("bullet_large_dirt", "weap_dud"));
  // A resting grenade's dud is silent: not even its surface plays.
  tempev::dud(e.wire.ring, 0, tempev::kDudAlone, grenade);
  EXPECT_THAT(e.names(e.wire.last()), IsEmpty());

  tempev::missile_bounce(e.wire.ring, 0, grenade);
  EXPECT_THAT(e.play(e.wire.last()), ElementsAre(PlayedAlias{"bounce_dirt", {1, 2, 3}, -1}));
  grenade.surface = 7;  // past the bounce list
  tempev::missile_bounce(e.wire.ring, 0, grenade);
  EXPECT_THAT(e.play(e.wire.last()), IsEmpty());
  grenade.surface = 2;  // an empty entry
  tempev::missile_bounce(e.wire.ring, 0, grenade);
  EXPECT_THAT(e.play(e.wire.last()), IsEmpty());
}

// Shooter 5 is not the local entity, so name 2 plays on that entity. Shooter 0 is, and takes name
// 3.
TEST(EventSounds, WeaponFireTakesTheShootersVariant) {
  Events e;
  tempev::weapon_fire(e.wire.ring, 0, {.origin = {7, 8, 9}, .weapon = kRifle, .shooter = kShooter});
  EXPECT_THAT(e.play(e.wire.last()), ElementsAre(PlayedAlias{"weap_fire", {7, 8, 9}, kShooter}));
  tempev::weapon_fire(e.wire.ring, 0, {.origin = {7, 8, 9}, .weapon = kRifle, .shooter = kLocal});
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("weap_fire_plr"));
  // The last round: the last-shot name where the weapon has one for that variant, else the fire name.
  tempev::weapon_fire(e.wire.ring, 0, {.origin = {7, 8, 9}, .weapon = kRifle, .shooter = kLocal, .parameter = 1});
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("weap_lastshot_plr"));
  // The rifle has last-shot name 9 for the local player but no name 8, so another player's last
  // round falls back to name 2.
  tempev::weapon_fire(e.wire.ring, 0, {.origin = {7, 8, 9}, .weapon = kRifle, .shooter = kShooter, .parameter = 1});
  EXPECT_THAT(e.names(e.wire.last()), ElementsAre("weap_fire"));
  tempev::weapon_fire(e.wire.ring, 0, {.origin = {7, 8, 9}, .weapon = 9, .shooter = kShooter});
  EXPECT_THAT(e.play(e.wire.last()), IsEmpty());
}

// Parameter 1 picks the knife aliases. With 0 the weapon's own melee sound plays, and the generic
// alias takes over when that name is empty or the weapon is unknown, as number 9 is.
TEST(EventSounds, MeleeHitsByKnifeAndBody) {
  struct Case {
    std::uint16_t weapon;
    std::uint8_t code, parameter;
    const char* alias;
  };
  const Case cases[] = {
      {kKnife, tempev::kMeleeHitPlayer, 1, "melee_knife_hit_body"},  // the knife wins over the weapon's own
      {kKnife, tempev::kMeleeHitOther, 1, "melee_knife_hit_other"},
      {kKnife, tempev::kMeleeHitPlayer, 0, "knife_body"},
      {kKnife, tempev::kMeleeHitOther, 0, "melee_hit_other"},  // its second sound is empty
      {9, tempev::kMeleeHitPlayer, 0, "melee_hit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    Events e;
    tempev::melee_hit(e.wire.ring, 0, c.code, {.origin = {4, 5, 6}, .weapon = c.weapon, .parameter = c.parameter});
    EXPECT_THAT(e.play(e.wire.last()), ElementsAre(PlayedAlias{c.alias, {4, 5, 6}, -1}));
  }
}

// The weapons lookup captures this and reads the inherited map when called, so a test may change
// weapons after construction, but a copied fixture would keep reading the original's map. Tests
// that leave context.local alone expect another player's sounds.
struct EntityEvents : Events {
  EntityEventContext context{.weapons = [this](std::uint16_t w) -> const WeaponSounds* {
                               const auto found = weapons.find(w);
                               return found == weapons.end() ? nullptr : &found->second;
                             },
                             .held = definition({{2, "weap_fire"}, {3, "weap_fire_plr"}, {18, "weap_reload"},
                                                 {19, "weap_reload_plr"}}),
                             .origin = {10, 20, 30},
                             .entity = 12};
  // What the parameter means depends on the code: a surface type for steps, a weapon number for
  // pickups. The sequence matters for fire events, which store it in their record.
  std::vector<PlayedAlias> event(std::uint8_t code, std::uint8_t parameter = 0, std::uint8_t sequence = 0) {
    play_entity_event(state, context, code, parameter, sequence);
    return testing::take_plays(engine);
  }
};

// Code 76 builds the same names as 73, so the two rows with the flag clear show that the event
// code, not the alias, decides what is skipped. The gear rattle is a list of its own and plays
// either way.
TEST(EntityEventSounds, FootstepsSkipTheirStepListWhileTheFlagIsClear) {
  struct Case {
    std::uint8_t code;
    bool footsteps;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {73, true, {"step_run_plr_dirt", "gear_rattle_plr_run"}},
      {73, false, {"gear_rattle_plr_run"}},
      {76, false, {"step_run_plr_dirt", "gear_rattle_plr_run"}},  // only 72 to 75 skip
      {1, false, {"movement_foliage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EntityEvents e;
    e.context.local = true;
    e.state.footsteps = c.footsteps;
    std::vector<std::string> names;
    for (const PlayedAlias& p : e.event(c.code, 6)) names.push_back(p.alias);
    EXPECT_EQ(names, c.names);
  }
  // Another player's step plays 40 units above the origin, on the entity.
  EntityEvents e;
  e.context.held = nullptr;
  // Neither step_run_dirt nor step_run_default is in the bank, so the first list yields nothing
  // while the second still plays. Its height is 30 + 40 = 70.
  const auto plays = e.event(73, 6);
  ASSERT_EQ(plays.size(), 1u);  // there is no step_run_dirt
  EXPECT_EQ(plays[0], (PlayedAlias{"gear_rattle_run", {10, 20, 70}, 12}));
}

TEST(EntityEventSounds, FireRecordsAndNamedWeaponSounds) {
  EntityEvents e;
  ASSERT_THAT(e.event(26, 0, 41), ElementsAre(PlayedAlias{"weap_fire", {10, 20, 70}, 12}));
  // Taken as a copy, because the next fire event of entity 12 overwrites the record.
  const FireRecord fired = e.state.fire_records.at(12);
  EXPECT_EQ(fired.sequence, 41);
  EXPECT_EQ(fired.status, PlayStatus::Started);
  EXPECT_EQ(fired.value, 100u);  // the tone's length: 4,800 frames at 48 kHz
  e.context.held = nullptr;
  // Without a held weapon there is no name to play, yet the event still replaces the record: the
  // new sequence, not started, value 0.
  EXPECT_THAT(e.event(27, 0, 42), IsEmpty());
  EXPECT_EQ(e.state.fire_records.at(12), (FireRecord{42, PlayStatus::NotStarted, 0}));

  // Code 15 starts its voice by name, so that code 2 (parameter 7) stops it by name.
  e.context.held = definition({{18, "weap_reload"}, {19, "weap_reload_plr"}});
  EXPECT_THAT(e.event(15), ElementsAre(PlayedAlias{"weap_reload", {10, 20, 70}, 12}));
  // Called directly because event() returns plays, and the thing to check here is the posted
  // command.
  play_entity_event(e.state, e.context, 2, 7, 0);
  EXPECT_THAT(testing::post_names(e.engine), ElementsAre("Stop"));
  play_entity_event(e.state, e.context, 2, 7, 0);  // nothing left to stop
  EXPECT_THAT(testing::post_names(e.engine), IsEmpty());

  reset(e.state);
  EXPECT_TRUE(e.state.fire_records.empty());
}

TEST(EntityEventSounds, PickupsAndNightVision) {
  EntityEvents e;
  // Codes 9 and 10 read the first and second pickup name of the weapon passed as the parameter. An
  // empty second name and an unknown weapon both end in silence.
  e.weapons[kRifle].pickup = {"weap_pickup", ""};
  EXPECT_THAT(e.event(9, kRifle), ElementsAre(PlayedAlias{"weap_pickup", {10, 20, 70}, 12}));
  EXPECT_THAT(e.event(10, kRifle), IsEmpty());
  EXPECT_THAT(e.event(9, 9), IsEmpty());

  // The goggles of the local player: the item sound unless the held weapon names its own.
  audio::engine::set_listener(e.engine, {1, 1, 1}, 0);
  // Empties the queue after moving the listener, so the next event is judged alone. The goggle
  // sounds below are expected at the listener, not at the entity's origin.
  testing::take_posts(e.engine);
  e.context.local = true;
  EXPECT_THAT(e.event(64), ElementsAre(PlayedAlias{"item_nightvision_on", {1, 1, 1}, -1}));
  // Name 26 has no alias in the bank, so choosing it instead of 29 would leave weap_nv_on out of
  // the plays.
  e.context.held = definition({{26, "weap_nv_own"}, {29, "weap_nv_on"}});
  EXPECT_THAT(e.event(64), ElementsAre(PlayedAlias{"weap_nv_on", {1, 1, 1}, 12}));
  // With night_vision set, the item sound comes first and the held weapon's sound is added to it
  // instead of replacing it.
  e.context.night_vision = true;
  EXPECT_THAT(e.event(64), ElementsAre(PlayedAlias{"item_nightvision_on", {1, 1, 1}, -1},
                                       PlayedAlias{"weap_nv_on", {1, 1, 1}, 12}));
  e.context.local = false;
  e.context.night_vision = false;
  e.context.held = nullptr;
  EXPECT_THAT(e.event(64), IsEmpty());  // another player's goggles, and no weapon sound
}

// The count goes by list, not by candidate name: code 73 adds two, although its step list holds
// two names, and code 1 adds one, giving 3.
TEST(EntityEventSounds, WithoutAnEngineEveryPlayIsCountedBeforeReady) {
  // Declared before the state, so it is destroyed after the state that was given its function.
  testing::GatedLoad gate(testing::bank_of({}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  EntityEventContext context{.local = true};
  play_entity_event(state, context, 73, 6, 0);  // two footstep lists
  play_entity_event(state, context, 1, 0, 0);
  EXPECT_EQ(state.plays_before_ready, 3u);
}

// Most codes read a pair of names, one for others and one for the local player, with no fallback
// between them: code 28 finds n17 for the local player and nothing for others. Fire is the
// exception, and code 27 for the local player goes from the unset name 9 to name 8.
TEST(WeaponAliasName, PairsAndTheFireRule) {
  const auto def = definition({{0, "n0"}, {1, "n1"}, {2, "fire"}, {3, ""}, {8, "last"}, {10, "rechamber"}, {11, "rechamber_plr"},
                               {17, "n17"}, {38, "n38"}, {39, "n39"}});
  struct Case {
    std::uint8_t code;
    bool local;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {25, false, "n0"},   {25, true, "n1"},       {26, true, "fire"},  // an empty name 3 falls back to name 2
      {27, false, "last"}, {27, true, "last"},     {28, true, "n17"},   {28, false, std::nullopt},
      {23, true, "n39"},   {11, false, "rechamber"}, {11, true, "rechamber_plr"}, {99, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.code) << (c.local ? " local" : ""));
    EXPECT_EQ(weapon_alias_name(def.get(), c.code, c.local), c.name);
  }
  EXPECT_EQ(weapon_alias_name(nullptr, 26, false), std::nullopt);
  // With neither last-shot name set, code 27 goes on to the fire name.
  EXPECT_EQ(weapon_alias_name(definition({{2, "fire"}}).get(), 27, true), "fire");
  // The rechamber sound belongs only to weapons without a segmented reload.
  auto segmented = std::make_shared<assets::zone::ZoneWeaponDef>(*def);
  assets::zone::weapon_roles::segmented_reload(segmented->numbers) = 1;
  EXPECT_EQ(weapon_alias_name(segmented.get(), 11, false), std::nullopt);
}

}  // namespace
}  // namespace sound
