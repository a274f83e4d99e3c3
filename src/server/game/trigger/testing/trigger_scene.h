// Trigger scenes for tests (header only, included by *_test.cpp files only): the script runner's server
// with a real level world behind it, made from testkit::trigger_room() (the box room with a wedge-shaped
// brush trigger), so that area queries, sight traces and shape tests run as in a level. Players come from
// the player factory; triggers of every kind, weapon items, turrets and grenades are placed and linked
// into the world. The default script logs every watched event as "<event>:<other entity number>;" in
// level.heard, and player damage as "hurt:<damage> <means>;".
//
//   TriggerScene s;
//   const auto t = s.trigger({.classname = "trigger_multiple"});
//   s.player(0, {.origin = {0, 0, 0}});
//   s.watch(t, "trigger");
//   s.touch_pass();
//   EXPECT_EQ(s.heard(), "trigger:0;");
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/turret.h"
#include "server/game/items/items.h"
#include "server/game/missile/missile.h"
#include "server/game/play/world.h"
#include "server/script/args.h"
#include "server/script/testing/script_runner.h"
#include "server/game/trigger/trigger.h"
#include "sim/cm/query.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace server::trigger::testing {

inline constexpr std::string_view kWatchScript = R"(
init() { level.heard = ""; }
watch(event) { self endon("stop"); for (;;) { self waittill(event, who); level.heard = level.heard + event + ":" + (who getentitynumber()) + ";"; } }
watchDamage() { for (;;) { self waittill("damage", amount, attacker, dir, point, mod); level.heard = level.heard + "damage:" + amount + " " + point + " " + mod + ";"; } }
freeOnTrigger() { self waittill("trigger", who); self delete(); }
onDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc, offset) { level.heard = level.heard + "hurt:" + damage + " " + mod + ";"; }
)";

struct TriggerSpec {
  std::string_view classname = "trigger_multiple";
  Vec3 origin{};
  Vec3 mins{-32.0f, -32.0f, 0.0f};
  Vec3 maxs{32.0f, 32.0f, 72.0f};
  std::int32_t spawnflags = 0;
  std::int32_t dmg = 0;
  std::optional<float> wait = std::nullopt;  // the map key, when given
  std::int32_t accumulate = 0;
  std::int32_t threshold = 0;
  std::optional<std::uint16_t> brush_model = std::nullopt;  // the room's wedge is testkit::kWedgeModel
};

inline std::uint32_t contents_of(std::string_view classname) {
  return classname == "trigger_use" || classname == "trigger_use_touch" ? 0x200000 : kTouchContents;
}

class TriggerScene {
 public:
  explicit TriggerScene(std::string_view script = kWatchScript)
      : run(script), world(sim::world::new_world(testkit::trigger_room().shared()).value()) {
    reach.world = &world;
    run.state.game.callbacks.player_damage = run.function("onDamage");
    level().level_time = 10'000;
    run.call("init");
  }
  TriggerScene(const TriggerScene&) = delete;
  TriggerScene& operator=(const TriggerScene&) = delete;

  Server& server() { return run.server(); }
  LevelState& level() { return run.server().level; }
  GameEntity& entity(std::uint16_t n) { return level().entities.at(n); }
  GameClient& client(std::uint16_t n) { return level().clients.at(n); }
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }

  // Links the entity as the game does, into the scene's world as well as the recording game.
  void link(std::uint16_t n) {
    game::link_entity(level(), run.testing_game(), n);
    const auto record = run.testing_game().linked.find(n);
    ASSERT_NE(record, run.testing_game().linked.end());
    play::link(world, n, record->second);
  }

  std::uint16_t player(std::uint16_t n, const game::testing::PlayerSpec& spec) {
    game::testing::place_player(run.fixture, n, spec);
    link(n);
    return n;
  }

  // A trigger set up as spawning leaves it, with its map keys.
  std::uint16_t trigger(const TriggerSpec& spec) {
    GameEntity e = game::new_entity(EntityKind::Trigger, spec.classname);
    e.origin = spec.origin;
    e.mins = spec.mins;
    e.maxs = spec.maxs;
    e.spawnflags = spec.spawnflags;
    e.damage = spec.dmg;
    e.contents = contents_of(spec.classname);
    if (spec.classname == "trigger_use" || spec.classname == "trigger_use_touch") e.cursor_hint = 1;
    if (spec.brush_model) {
      e.shape = {1, *spec.brush_model};
      const auto& model = (*world.collision.clip_map->sub_models)[*spec.brush_model];
      e.mins = {model.mins()[0], model.mins()[1], model.mins()[2]};
      e.maxs = {model.maxs()[0], model.maxs()[1], model.maxs()[2]};
      e.contents = static_cast<std::uint32_t>(sim::cm::model_contents(world.collision, *spec.brush_model));
    }
    const std::uint16_t n = spawn(std::move(e));
    init_spawned_trigger(server(), n, spec.wait.has_value(), spec.wait.value_or(0.0f), spec.accumulate,
                         spec.threshold);
    return n;
  }

  // A weapon item lying at the point (the server's weapon table must hold the weapon).
  std::uint16_t item(std::string_view weapon, const Vec3& at) {
    GameEntity e = game::new_entity(EntityKind::Item, fmt::format("weapon_{}", weapon));
    e.origin = at;
    e.mins = items::kItemMins;
    e.maxs = items::kItemMaxs;
    e.contents = items::kItemContents;
    auto record = std::make_shared<WeaponItem>();
    record->weapon = sim::weapon::weapon_table::weapon_index(server().weapons, weapon);
    EXPECT_NE(record->weapon, 0) << "no weapon " << weapon << " in the server's table";
    record->ammo = {AmmoEntry{.clip = 10, .stock = 20, .weapon = record->weapon}, AmmoEntry{}};
    e.item = std::move(record);
    return spawn(std::move(e));
  }

  // A turret entity of the weapon with a turret record, facing the yaw.
  std::uint16_t turret(std::uint16_t weapon, const Vec3& at, float yaw = 0.0f) {
    GameEntity e = game::new_entity(EntityKind::General, "misc_turret");
    e.origin = at;
    e.angles = {0.0f, yaw, 0.0f};
    e.mins = kTurretMins;
    e.maxs = kTurretMaxs;
    e.contents = kTurretContents;
    auto info = std::make_shared<TurretInfo>();
    info->weapon = weapon;
    info->right_arc = -180.0f;
    info->left_arc = 180.0f;
    e.turret = std::move(info);
    e.is_turret = true;
    return spawn(std::move(e));
  }

  // A grenade lying still at the point, going off at `explode_time`.
  std::uint16_t grenade(std::uint16_t weapon, const Vec3& at, std::int32_t explode_time) {
    GameEntity e = game::new_entity(EntityKind::General, "grenade");
    e.origin = at;
    e.contents = 0x200000;
    auto record = std::make_shared<MissileRecord>();
    record->weapon = weapon;
    record->explode_time = explode_time;
    record->pos = sim::world::stationary_trajectory(at);
    e.missile = std::move(record);
    return spawn(std::move(e));
  }

  void watch(std::uint16_t n, std::string_view event) {
    run.call("watch", {gsc::value::new_string(event)}, gsc::vm::entity_object(run.vm(), n, 0));
  }
  void call_on(std::uint16_t n, std::string_view function) {
    run.call(function, {}, gsc::vm::entity_object(run.vm(), n, 0));
  }
  std::string heard() {
    const auto v = gsc::value::get_field(*run.vm().level, "heard").value_or(gsc::Value());
    std::string text = script::value_to_text(v);
    gsc::value::set_field(*run.vm().level, "heard", gsc::value::new_string(""));
    return text;
  }

  // The touch pass of every client in game, then the queue's delivery passes as the frame runs them.
  void touch_pass() {
    auto c = ctx();
    for (std::uint16_t n = 0; n < level().clients.size(); ++n) {
      if (level().clients[n].connection_state != GameClient::kFree) run_touch_triggers(c, reach, n);
    }
    script::run_pending_calls(*run.host, run.vm());
    deliver();
  }
  void deliver() {
    auto c = ctx();
    std::vector<TouchPair> taken;
    taken.swap(level().touch_pairs);
    while (deliver_trigger_events(c, taken)) {
      for (auto& error : gsc::vm::run_current_threads(run.vm(), *run.host)) run.errors.push_back(error.message);
    }
  }

  script::testing::ScriptRunner run;
  sim::world::World world;
  TriggerReach reach;

 private:
  std::uint16_t spawn(GameEntity e) {
    const auto n = game::spawn_entity(level(), std::move(e));
    EXPECT_TRUE(n.has_value());
    link(n.value_or(0));
    return n.value_or(0);
  }
};

}  // namespace server::trigger::testing
