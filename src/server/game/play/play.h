// The game rules in the server frame: a GameSeam that runs client think and end frame, the pending script
// calls, the finishing of disconnects and the lag-compensation samples, and finds the game's callbacks
// when a level's program is bound; it holds the level's collision and entity world. Client think reaches
// the world, weapon fire, turrets and use through its own ThinkHooks; the frame's touch pass and trigger
// queue, damage triggers and spawned triggers run on the level's trigger rules. Beside it: the rules of the
// client command words (client_rules.h), the entity run's steps (entity_run.h), the players' animation
// (player_anims.h), the snapshot records (snapshot_records.h) and the level's world (world.h).
//
//   config.game = std::make_unique<play::PlayRules>();
//
// The top of the game rules (src/server/game/): above every rule module, the script host and the bots; only
// the program sits above it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/bot/world.h"
#include "server/game/fire/fire.h"
#include "server/game/think.h"
#include "server/game/trigger_calls.h"
#include "server/game/items/items.h"
#include "server/game/play/entity_run.h"
#include "server/game/play/player_anims.h"
#include "server/game/play/snapshot_records.h"
#include "server/core/no_game.h"
#include "server/script/host.h"
#include "server/script/misc/level_hooks.h"
#include "server/game/trigger/trigger.h"
#include "server/game/trigger/use.h"
#include "sim/world.h"

namespace server::play {

class PlayRules;

// What weapon fire reaches beyond its own rules: the damage triggers along a shot or a swing.
class LevelFireHooks final : public fire::FireHooks {
 public:
  explicit LevelFireHooks(const PlayRules& rules) : rules_(rules) {}
  void notify_damage_triggers(game::GameContext& ctx, std::uint16_t attacker, const Vec3& from, const Vec3& to,
                              std::int32_t damage, std::uint8_t means_of_death) override;
  // The owner of the grenade the client's player state says it is throwing back, when that is another player.
  std::uint16_t held_grenade_owner(const Server& server, std::uint16_t client) const override;
  // The weapon view's aim angles while current; the shot's kick joins the view's kick angles.
  std::optional<Vec3> weapon_view_angles(const Server& server, std::uint16_t client) const override;
  void add_weapon_view_kick(Server& server, std::uint16_t client, float pitch, float yaw) override;
  std::int32_t kick_scale_switch(const Server& server, std::uint16_t client) const override;

 private:
  const PlayRules& rules_;
};

// What client think reaches in the rest of the game: the level's world, weapon fire, turret use, the use
// triggers and the players' animation.
class GameThinkHooks final : public client::ThinkHooks {
 public:
  GameThinkHooks(const PlayRules& rules, PlayerAnims& anims) : rules_(rules), anims_(anims), fire_hooks_(rules) {}
  const sim::cm::TraceWorld* trace_world(const Server& server) const override;
  // With the view values of the player state's current weapon, none for weapon 0 or past the table.
  void update_weapon_view(game::GameContext& ctx, std::uint16_t client, std::int32_t msec) override;
  void fire_weapon(game::GameContext& ctx, std::uint16_t client, const sim::weapon::WeaponEventList& events) override;
  void run_turret_user(game::GameContext& ctx, std::uint16_t client) override;
  void client_use(game::GameContext& ctx, std::uint16_t client) override;
  void find_use_hint(game::GameContext& ctx, std::uint16_t client) override;
  void update_player_anims(game::GameContext& ctx, std::uint16_t client) override;

 private:
  const PlayRules& rules_;
  PlayerAnims& anims_;
  LevelFireHooks fire_hooks_;
  trigger::TriggerReach use_reach_;
};

// What the game rules reach of the rest of the game: the items' drops and weapon data, the damage
// triggers, the server's weapon table, and the players' posed bodies and death animations.
class LevelGameHooks final : public items::ItemHooks {
 public:
  LevelGameHooks(PlayRules& rules, PlayerAnims& anims) : rules_(rules), anims_(anims) {}
  void bind(const Server& server) { server_ = &server; }
  std::string_view weapon_name(std::uint16_t index) const override;
  std::uint16_t weapon_index(std::string_view name) const override;
  // The table weapon's own multipliers when it fires bullets and is no turret.
  const game::LocationMultipliers* bullet_location_multipliers(std::uint16_t index) const override;
  void hit_damage_trigger(Server& server, std::uint16_t trigger, std::uint16_t attacker, std::int32_t damage,
                          std::uint8_t means_of_death) override;
  void notify_damage_triggers(Server& server, gsc::Vm& vm, std::uint16_t attacker, const Vec3& start, const Vec3& end,
                              std::int32_t damage, std::uint8_t means_of_death, bool grenade_only) override;
  bool load_player_hit_model(Server& server) override;
  std::optional<game::BodyHit> trace_posed_body(const Server& server, std::uint16_t client, const Vec3& start,
                                                const Vec3& end, bool body_table, float best) const override;
  std::optional<std::int32_t> death_anim_ms(const Server& server, std::uint16_t client) const override;
  std::string_view special_animation(const Server& server, std::uint16_t client) const override;

 private:
  PlayRules& rules_;
  PlayerAnims& anims_;
  const Server* server_ = nullptr;
};

// What bots read of the game: the level's world and the use triggers' teams; the use hint is the client
// record's and return weapons keep the seam's default.
class LevelBotWorld final : public bot::BotWorld {
 public:
  explicit LevelBotWorld(const PlayRules& rules) : rules_(rules) {}
  const sim::world::World* collision_world(const Server& server) const override;
  std::uint8_t trigger_team(const Server& server, std::uint16_t entity) const override;

 private:
  const PlayRules& rules_;
};

// Scripted turrets take their hint slots from the rules' use triggers.
class PlayLevelHooks final : public script::LevelHooks {
 public:
  explicit PlayLevelHooks(const PlayRules& rules) : rules_(rules) {}

 private:
  game::TriggerCalls& triggers() override;
  const PlayRules& rules_;
};

class PlayRules : public NoGameRules {
 public:
  // Without hooks of its own a test gives, client think uses the game's.
  PlayRules() : own_hooks_(*this, player_anims_), hooks_(own_hooks_) { snapshot_records_.anims = &player_anims_; }
  explicit PlayRules(client::ThinkHooks& hooks) : own_hooks_(*this, player_anims_), hooks_(hooks) {
    snapshot_records_.anims = &player_anims_;
  }
  PlayRules(const PlayRules&) = delete;
  PlayRules& operator=(const PlayRules&) = delete;

  std::optional<std::string> bind_program(Server& server, const gsc::Program& program) override;
  gsc::ScriptHost& script_host(Server& server) override;
  void clear_map_queues(Server& server) override;
  void client_think(Server& server, std::uint16_t client, const UserCmd& command) override;
  void run_pending_calls(Server& server) override;
  // A developer's hardpoint: the game's giveHardpointItem on the client, with the weapon's name.
  void queue_hardpoint_call(Server& server, std::uint32_t function, std::uint16_t client, std::string_view weapon) override;
  void end_client_frame(Server& server, std::uint16_t client) override;
  void record_lag_compensation(Server& server) override;
  void finish_disconnects(Server& server) override;
  void check_votes(Server& server, std::vector<std::string>& due) override;
  void publish_info_cvars(Server& server, bool force) override;
  void age_debug_draw(Server& server) override;
  void publish_debug_draw(Server& server) override;
  void run_current_threads(Server& server, std::vector<gsc::ScriptError>& errors) override;
  void run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) override;
  void clear_loop_allowance(Server& server) override;
  // The entity's scripted animations, up to their first event in the step.
  std::optional<AnimEvent> advance_anim_tree(Server& server, std::uint16_t entity, double seconds) override;
  void notify_entity(Server& server, std::uint16_t entity, std::string_view event, std::string_view argument) override;
  void notify_entity_values(Server& server, std::uint16_t entity, std::string_view event,
                            std::span<const std::string> values) override;
  std::optional<std::uint16_t> connect_client(Server& server, bool bot, std::string_view name,
                                              std::int32_t first_slot) override;
  std::optional<std::uint16_t> connect_carried(Server& server, std::string_view name, std::uint16_t first_slot,
                                               const std::optional<gsc::Value>& pers) override;
  void disconnect_client(Server& server, std::uint16_t client) override;
  void call_bot_menu(Server& server, std::uint16_t client, std::vector<gsc::ScriptError>& errors) override;
  void run_touch_triggers(Server& server, std::uint16_t client) override;
  bool run_queued_touches(Server& server, std::vector<TouchPair>& events) override;
  void notify_damage_triggers(Server& server, std::uint16_t attacker, const Vec3& start, const Vec3& end,
                              std::int32_t damage, std::uint32_t means_of_death) override;

  // The level's collision and entity world, made again at each bind from the map's clip map.
  bool has_world() const override { return world_.has_value(); }
  const sim::cm::CollisionWorld* collision_world() const override { return world_ ? &world_->collision : nullptr; }
  void link(std::uint16_t number, const LinkRecord& record) override;
  void unlink(std::uint16_t number) override;
  void unlink_with_children(std::uint16_t number) override;
  void free_script_object(std::uint16_t number) override;
  std::optional<InlineModel> inline_model(std::uint16_t index) const override;
  float trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass_entity,
                  std::uint32_t mask) const override;
  WorldTrace trace_line(const Vec3& start, const Vec3& end, std::uint16_t pass_entity, std::uint32_t mask) const override;
  WorldTrace trace_point(const Vec3& start, const Vec3& end, std::uint16_t pass_entity,
                         std::uint32_t mask) const override;
  WorldTrace sweep_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                       std::uint16_t pass_entity, std::uint32_t mask) const override;
  bool sight_trace_passed(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                          std::uint16_t pass_entity, std::uint16_t second_pass_entity,
                          std::uint32_t mask) const override;
  std::optional<WorldBounds> linked_bounds(std::uint16_t number) const override;
  std::uint32_t point_contents(const Vec3& point, std::uint16_t pass_entity, std::uint32_t mask) const override;
  BoxPlacement test_position(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass_entity,
                             std::uint32_t mask) const override;
  const sim::world::World* world() const { return world_ ? &*world_ : nullptr; }

  std::optional<std::string> weapon_name(const Server& server, std::uint32_t index) const override;
  std::optional<std::uint32_t> weapon_index(const Server& server, std::string_view name) const override;
  // A developer's gift (devbotfire's weapon, its frag): the weapon as giveweapon gives it, with full
  // ammunition when asked.
  bool give_weapon(Server& server, std::uint16_t client, std::uint32_t weapon, bool max_ammo) override;
  // Map entities, the release of a freed turret's user and the set-up of map-placed weapons (level.cpp).
  std::optional<std::string> spawn_entities(Server& server, const game::SpawnVars& entities) override;
  void release_turret_user(std::uint16_t number) override;
  void setup_item(std::uint16_t number) override;

  // The developer teleports.
  std::optional<std::string> teleport(Server& server, std::uint16_t client, const Vec3& position) override;
  std::optional<std::string> devtele(Server& server, std::uint16_t client, std::uint16_t target, float distance) override;
  std::optional<std::string> devtele_trigger(Server& server, std::uint16_t client, std::string_view name) override;
  // devobjective: the compass objective slot as the scripts' objective_add sets it.
  std::optional<std::string> set_objective(Server& server, std::uint32_t index, std::string_view state,
                                           std::optional<Vec3> origin, std::optional<std::string_view> icon) override;
  // The devheli rows of the level's helicopters.
  std::vector<std::string> helicopter_status(const Server& server) const override;

  // Bots think through bot::think with the server's shared search; devbotfire starts a commanded press.
  UserCmd bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) override;
  void set_bot_input(Server& server, std::uint16_t client, const BotInput& input) override;
  // devkill's damage, through the game's damage rules like any other.
  void damage(Server& server, const DamageEvent& event) override;
  // devgrenade's grenade, launched by the client as a thrown one is.
  std::optional<std::string> launch_grenade(Server& server, std::uint16_t client, std::uint32_t weapon, const Vec3& start,
                                            const Vec3& velocity, std::int32_t fuse_ms) override;
  void run_entity(Server& server, std::uint16_t entity) override;

  // What snapshots send of bodies, vehicles, smoke, effects, missiles, items, turrets, attachments and the
  // players' animations.
  const SnapshotRecords* snapshot_records() const override { return &snapshot_records_; }

  script::ScriptState& state() { return state_; }
  // The running level's program's builtins as bound; empty before the first bind.
  const script::BuiltinBindings& bindings() const { return bindings_; }
  const PlayerAnims& player_anims() const { return player_anims_; }
  // The running level's game context; none before the first bind or without a VM.
  std::optional<game::GameContext> context(Server& server);
  // What spawning asks of the triggers; the level's own unless a test gives others.
  game::TriggerCalls* triggers = &trigger_calls_;

 private:
  // The host of the running level's program; none before the first bind.
  script::ScriptHostContext* host(Server& server);

  PlayerAnims player_anims_;
  GameThinkHooks own_hooks_;
  LevelBotWorld bots_{*this};
  PlayLevelHooks level_hooks_{*this};
  LevelGameHooks game_hooks_{*this, player_anims_};
  trigger::LevelTriggerCalls trigger_calls_;
  trigger::TriggerReach touch_reach_;
  client::ThinkHooks& hooks_;
  // The server whose program is bound; the world's entity slots reach its script machine.
  Server* server_ = nullptr;
  std::optional<sim::world::World> world_;
  PlayEntityRun entity_run_;
  PlaySnapshotRecords snapshot_records_;
  script::ScriptState state_;
  script::BuiltinBindings bindings_;
  std::optional<script::ScriptHostContext> host_;
};

}  // namespace server::play
