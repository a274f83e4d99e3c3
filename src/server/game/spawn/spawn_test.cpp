/*
 * Spawns small entity texts through the real parser and spawn code, then checks config strings,
 * cvars, entity slots and script fields. The trigger side is replaced by a recorder, which notes
 * the calls it gets and can be told to fail. Map entities are numbered from 72 after init_game, in
 * the order they take slots, and the tests rely on that. Spawning again without init_game goes on
 * with the same level.
 */
#include "server/game/spawn/spawn.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/testing/players.h"
#include "server/game/turret.h"
#include "server/script/testing/script_runner.h"
#include "server/core/ui.h"
#include "testkit/entity_text.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game {
namespace {

using testkit::EntityText;

// The trigger calls as a record of what spawning asked.
struct TriggerRecorder : TriggerCalls {
  std::vector<std::string> calls;
  std::optional<std::string> hint_error;
  void init_spawned_trigger(Server&, std::uint16_t entity, bool wait_given, float wait, std::int32_t accumulate,
                            std::int32_t threshold) override {
    calls.push_back(fmt::format("trigger {} {} {} {} {}", entity, wait_given, wait, accumulate, threshold));
  }
  std::optional<std::uint32_t> parse_cursor_hint(std::string_view name) override {
    if (util::iequals(name, "HINT_ACTIVATE")) return 3;
    return std::nullopt;
  }
  // Notes the call before it may fail, so a refused hint string is recorded too. Otherwise every
  // text gets index 7.
  std::expected<std::uint8_t, std::string> hintstring_index(Server&, std::string_view text) override {
    calls.push_back(fmt::format("hint {}", text));
    if (hint_error) return std::unexpected(*hint_error);
    return 7;
  }
};

struct SpawnFixture : ::testing::Test {
  SpawnFixture() : run("main() {}") {
    init_game(level(), 18);
    // The rifle is there so that a turret can name a weapon that exists but is of the wrong kind.
    testing::use_weapons(run.fixture, {testkit::rifle(), testkit::turret()});
  }
  LevelState& level() { return run.server().level; }
  std::optional<std::string> spawn(const std::string& text) {
    const auto parsed = parse_entity_string(text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    // With no collision callback, spawning leaves the clip map alone.
    SpawnCalls calls{.triggers = triggers, .use_collision_map = {}};
    // A text that doesn't parse fails the check above and is then spawned as an empty list instead
    // of stopping the program.
    return spawn_entities(run.server(), run.vm(), calls, parsed.value_or(SpawnVars{}));
  }
  std::string config_string(std::uint16_t index) { return std::string(netsv::config_string(run.server(), index)); }
  const GameEntity& entity(std::uint16_t n) { return level().entities.at(n); }
  std::optional<gsc::Value> script_field(std::uint16_t n, std::string_view field) {
    gsc::Value object = entity_value(run.vm(), n);
    return gsc::value::get_field(object.object(), field);
  }

  script::testing::ScriptRunner run;
  TriggerRecorder triggers;
};

// The classname is compared without case, so "WorldSpawn" passes. In the last row a worldspawn
// does follow, but it is second and comes too late.
TEST_F(SpawnFixture, TheFirstEntityMustBeTheWorldspawn) {
  struct Case {
    std::string text;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"", "SpawnEntities: no entities"},
      {EntityText().entity({{"classname", "WorldSpawn"}}).text(), std::nullopt},
      {EntityText().entity({{"classname", "info_null"}}).text(), "spawn_worldspawn: The first entity isn't worldspawn"},
      {EntityText().entity({{"message", "no class"}}).worldspawn().text(),
       "spawn_worldspawn: The first entity isn't worldspawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spawn(c.text), c.error);
  }
}

TEST_F(SpawnFixture, WorldspawnKeysSetTheWorldSettings) {
  cvar::set(run.server().cvars, "g_motd", "welcome");
  cvar::set(run.server().cvars, "g_gametype", "WAR");
  // Set to something other than the default, so that the 800 below can only come from the
  // spawning.
  cvar::set(run.server().cvars, "g_gravity", "300");
  ASSERT_EQ(spawn(EntityText()
                      .worldspawn({{"message", "Ruins"}, {"ambienttrack", "ambient_ruins"}, {"northyaw", ""},
                                   {"spawnflags", "5"}})
                      .text()),
            std::nullopt);
  EXPECT_EQ(config_string(kMessageConfigString), "Ruins");
  EXPECT_EQ(config_string(kMotdConfigString), "welcome");
  EXPECT_EQ(config_string(kGametypeConfigString), "war");
  EXPECT_EQ(config_string(kAmbientConfigString), "n\\ambient_ruins");
  EXPECT_EQ(config_string(kNorthYawConfigString), "0") << "an empty north yaw reads 0";
  EXPECT_EQ(level().north_yaw, 0.0f);
  EXPECT_EQ(cvar::get_string(run.server().cvars, "g_gravity"), "800") << "no gravity key";
  ASSERT_GE(level().entities.size(), kWorldSlots);
  EXPECT_EQ(entity(kWorldEntity).kind, EntityKind::World);
  EXPECT_EQ(entity(kWorldEntity).spawnflags, 5);

  // The second worldspawn runs on the same level and has no ambienttrack, so the empty string
  // checked below shows the old track being cleared.
  ASSERT_EQ(spawn(EntityText().worldspawn({{"gravity", "600"}, {"northyaw", "45.5"}}).text()), std::nullopt);
  EXPECT_EQ(cvar::get_string(run.server().cvars, "g_gravity"), "600");
  EXPECT_EQ(config_string(kNorthYawConfigString), "45.5");
  EXPECT_EQ(level().north_yaw, 45.5f);
  EXPECT_EQ(config_string(kAmbientConfigString), "") << "no ambient track";
}

TEST_F(SpawnFixture, SkippedClassesTakeNoNumberAndAMissingClassnameOnlyWarns) {
  ASSERT_EQ(spawn(EntityText()
                      .worldspawn()
                      .entity({{"classname", "dyn_brushmodel"}})
                      .entity({{"classname", "script_struct"}})
                      .entity({{"classname", "light"}})
                      .entity({{"classname", "script_model"}, {"origin", "10 20"}})
                      .entity({{"origin", "1 1 1"}})
                      .entity({{"classname", "script_origin"}, {"targetname", "a"}, {"TargetName", "b"}})
                      .text()),
            std::nullopt);
  // The three classes before it took no number, so the script_model is the first at 72. The entity
  // without a classname takes none either, which makes the script_origin 73.
  EXPECT_EQ(entity(72).classname, "script_model");
  EXPECT_EQ(entity(72).origin, (Vec3{10, 20, 0})) << "missing components stay 0";
  EXPECT_EQ(entity(73).classname, "script_origin");
  EXPECT_EQ(entity(73).targetname, "b") << "the later of a repeated key wins";
  // The high water mark is one past the highest number in use, 73 + 1.
  EXPECT_EQ(level().entity_high_water, 74u);
  EXPECT_EQ(level().queued_prints, (std::vector<std::string>{"call_spawn: NULL classname\n"}));
}

TEST_F(SpawnFixture, KindsFieldsAndScriptFields) {
  // Only radius and origin are given types here. target is left out on purpose, to show a key that
  // stays a string.
  run.server().field_types = parse_field_types("float radius\nvector origin\n");
  ASSERT_EQ(spawn(EntityText()
                      .worldspawn()
                      .entity({{"classname", "script_brushmodel"}, {"spawnflags", "3"}, {"health", "50"},
                               {"count", "2"}, {"dmg", "9x"}, {"angles", "0 90 0"}, {"Radius", "48"},
                               {"origin", "1 2 3"}})
                      .entity({{"classname", "trigger_multiple"}, {"target", "door"}, {"wait", "1.5"}, {"threshold", "4"}})
                      .entity({{"classname", "weapon_rifle_mp"}})
                      .text()),
            std::nullopt);
  const GameEntity& brush = entity(72);
  EXPECT_EQ(brush.kind, EntityKind::ScriptBrushModel);
  EXPECT_EQ(brush.spawnflags, 3);
  EXPECT_EQ(brush.health, 50);
  EXPECT_EQ(brush.count, 2);
  // Read from "9x": the number ends at the first character that isn't a digit.
  EXPECT_EQ(brush.damage, 9);
  EXPECT_EQ(brush.angles, (Vec3{0, 90, 0}));
  EXPECT_EQ(entity(73).kind, EntityKind::Trigger);
  EXPECT_EQ(entity(73).target, "door");
  EXPECT_EQ(entity(74).kind, EntityKind::Item);
  // One call for three entities: the brush model and the weapon don't reach the trigger set-up.
  // The missing accumulate is passed as 0.
  EXPECT_EQ(triggers.calls, (std::vector<std::string>{"trigger 73 true 1.5 0 4"}));

  // Keys the field-type map lists convert by type; the others are stored as strings, under lowered keys.
  const auto radius = script_field(72, "radius");
  ASSERT_TRUE(radius.has_value());
  EXPECT_EQ(radius->kind(), gsc::ValueKind::Float) << "the field types list radius as a float";
  const auto origin = script_field(72, "origin");
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(origin->kind(), gsc::ValueKind::Vector);
  const auto target = script_field(73, "target");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->text().view(), "door");
}

TEST_F(SpawnFixture, UseTriggersTakeCursorHintsAndHintStrings) {
  ASSERT_EQ(spawn(EntityText()
                      .worldspawn()
                      .entity({{"classname", "trigger_use"}, {"cursorhint", "hint_activate"}, {"hintstring", "Press"}})
                      .entity({{"classname", "trigger_use_touch"}, {"cursorhint", "HINT_NOSUCH"}})
                      .text()),
            std::nullopt);
  EXPECT_EQ(entity(72).cursor_hint, 3u);
  EXPECT_EQ(entity(72).hint_string, 7);
  // The recorder knows no HINT_NOSUCH, so the entity keeps the value it had and the spawning goes
  // on.
  EXPECT_EQ(entity(73).cursor_hint, 1u) << "an unknown hint is only warned about";

  // The recorder now refuses the text, and its message must come out of spawn_entities unchanged.
  triggers.hint_error = "Too many different hintstring values. Max allowed is 32 different strings";
  EXPECT_EQ(spawn(EntityText().worldspawn().entity({{"classname", "trigger_use"}, {"hintstring", "x"}}).text()),
            triggers.hint_error);
}

// The three errors come from different steps: no weapon named, a name that isn't found, and a
// weapon that is found but is no turret. The entity takes its slot before the turret set-up runs,
// so it remains after each of them.
TEST_F(SpawnFixture, TurretsNeedATurretWeaponAndTheirErrorEndsTheSpawning) {
  struct Case {
    std::string_view weapon;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"", "no weaponinfo specified for turret"},
      {"nosuch_mp", "bad weaponinfo 'nosuch_mp' specified for turret"},
      {"rifle_mp",
       "spawn_turret: weapon 'rifle_mp' isn't a turret. This usually indicates that the weapon failed to load."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    // Each row needs a fresh level. Without it the turret left by the row before would keep slot
    // 72.
    init_game(level(), 18);
    // The first row leaves the weaponinfo key out altogether. The others add a script_model after
    // the turret, which would raise the high water mark to 74 if spawning went on.
    const std::string text = c.weapon.empty()
                                 ? EntityText().worldspawn().entity({{"classname", "misc_turret"}}).text()
                                 : EntityText()
                                       .worldspawn()
                                       .entity({{"classname", "misc_turret"}, {"weaponinfo", c.weapon}})
                                       .entity({{"classname", "script_model"}})
                                       .text();
    EXPECT_EQ(spawn(text), c.error);
    EXPECT_EQ(entity(72).classname, "misc_turret") << "what was spawned stays";
    EXPECT_EQ(level().entity_high_water, 73u) << "nothing after the failure";
  }

  // The last case is a turret that works, with its weapon key in mixed case. Of the four arcs only
  // top and left are given, so the others show what the weapon supplies.
  init_game(level(), 18);
  ASSERT_EQ(spawn(EntityText()
                      .worldspawn()
                      .entity({{"classname", "misc_mg42"}, {"WeaponInfo", "MG_TURRET_MP"}, {"toparc", "-10"},
                               {"leftarc", "45"}})
                      .text()),
            std::nullopt);
  ASSERT_TRUE(entity(72).turret);
  const TurretInfo& info = *entity(72).turret;
  EXPECT_EQ(info.top_arc, 0.0f) << "a negative top arc is no arc";
  EXPECT_EQ(info.left_arc, 45.0f);
  // The right arc is held as a negative angle and the left one as a positive.
  EXPECT_EQ(info.right_arc, -60.0f) << "the weapon's default";
  EXPECT_EQ(info.bottom_arc, 30.0f);
  EXPECT_EQ(info.player_spread, 2.0f);
  EXPECT_EQ(entity(72).contents, kTurretContents);
  EXPECT_EQ(entity(72).maxs, kTurretMaxs);
}

}  // namespace
}  // namespace server::game
