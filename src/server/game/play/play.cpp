/*
 * Ties the server's game-rules interface to the script, combat, trigger and collision code of a
 * running level. bind_program comes first: it builds the script host, sets the hooks and makes the
 * world that links and traces work on. After that, calls that need the scripts ask context for a
 * game context, pass it on, and drop the work when there is none. The hook classes go the other
 * way: game code calls them, and they answer from the weapon table, the players' animation state
 * or the rules' world.
 */
#include "server/game/play/play.h"

#include <algorithm>
#include <array>

#include "gsc/vm.h"
#include "server/game/anim/anim.h"
#include "server/game/combat.h"
#include "server/bot/bot.h"
#include "server/game/fire/fire.h"
#include "server/game/fire/turret_fire.h"
#include "server/game/connect.h"
#include "server/game/devtele.h"
#include "server/game/entity_run.h"
#include "server/game/lagcomp.h"
#include "server/game/weapon_view.h"
#include "server/game/link/link.h"
#include "server/game/missile/missile.h"
#include "server/game/move_tunables.h"
#include "server/game/play/world.h"
#include "server/script/registry.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/game/vehicle/vehicle.h"
#include "server/game/vote/vote.h"
#include "sim/playeranim/numbers.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"

namespace server::play {

// Index 0 is the empty hand and gives "none", even with no server bound. An index outside the
// table, or a nonzero one without a server, gives an empty name.
std::string_view LevelGameHooks::weapon_name(std::uint16_t index) const {
  if (index == 0 || server_ == nullptr || !server_->weapons.contains(index)) return index == 0 ? "none" : "";
  return sim::weapon::weapon_table::weapon_name(server_->weapons, index);
}

std::uint16_t LevelGameHooks::weapon_index(std::string_view name) const {
  // 0 is the index of no weapon, so an unbound hook answers as for an empty hand.
  if (server_ == nullptr) return 0;
  return sim::weapon::weapon_table::weapon_index(server_->weapons, name);
}

// Null means that the weapon has no location multipliers of its own to apply. Otherwise the
// pointer leads into the server's weapon table, so it must not be kept after the table is
// replaced.
const game::LocationMultipliers* LevelGameHooks::bullet_location_multipliers(std::uint16_t index) const {
  // The weapon's array is returned as the game's multiplier type, so the build stops if the two
  // ever differ in length.
  static_assert(std::tuple_size_v<game::LocationMultipliers> ==
                std::tuple_size_v<decltype(sim::weapon::WeaponDef::location_damage)>);
  if (index == 0 || server_ == nullptr || !server_->weapons.contains(index)) return nullptr;
  const sim::weapon::WeaponDef& def = server_->weapons.def(index);
  // Turret weapons are left out even when they fire bullets.
  if (def.weapon_type != sim::weapon::WeaponType::Bullet || def.weapon_class == sim::weapon::WeaponClass::Turret) {
    return nullptr;
  }
  return &def.location_damage;
}

bool LevelGameHooks::load_player_hit_model(Server& server) { return anims_.load_hit_model(server); }

std::optional<game::BodyHit> LevelGameHooks::trace_posed_body(const Server& server, std::uint16_t client,
                                                              const Vec3& start, const Vec3& end, bool body_table,
                                                              float best) const {
  return anims_.trace(server, client, start, end, body_table, best);
}

std::optional<std::int32_t> LevelGameHooks::death_anim_ms(const Server& /*server*/, std::uint16_t client) const {
  return anims_.death_anim_ms(client);
}

std::string_view LevelGameHooks::special_animation(const Server& /*server*/, std::uint16_t client) const {
  const sim::playeranim::PlayerAnimState* anim = anims_.state(client);
  // Free legs mean that no special animation holds them, so the answer is empty, as it is for a
  // client without animation state.
  if (anim == nullptr || anim->legs_mode == sim::playeranim::PlayerAnimState::kLegsFree) return {};
  return sim::playeranim::anim_name(anim->legs);
}

const sim::cm::TraceWorld* GameThinkHooks::trace_world(const Server& /*server*/) const { return rules_.world(); }

namespace {

// The default parameters are static because a reference is returned: it has to stay valid after
// the call when the level has no parameters of its own.
const sim::pm::MoveParams& move_params(const Server& server) {
  static const sim::pm::MoveParams kDefaultParams;
  return server.level.move_params ? *server.level.move_params : kDefaultParams;
}

}  // namespace

// Names the owner of a grenade that the client holds to throw back, but only if another player
// owns it. If client 2 holds a grenade owned by client 5 the answer is 5; if it is client 2's own,
// or its owner is not a client, the answer is kNoEntity.
std::uint16_t LevelFireHooks::held_grenade_owner(const Server& server, std::uint16_t client) const {
  if (!game::is_client_number(server, client)) return kNoEntity;
  const std::uint16_t grenade = server.level.clients[client].ps.throwback_entity;
  // The number in the player state may point at a slot that is no longer in use, so this test
  // comes before the entity is read.
  if (!game::entity_in_use(server, grenade)) return kNoEntity;
  const GameEntity& entity = server.level.entities[grenade];
  if (!entity.missile || !entity.owner || *entity.owner == client || !game::is_client_number(server, *entity.owner)) {
    return kNoEntity;
  }
  return *entity.owner;
}

std::optional<Vec3> LevelFireHooks::weapon_view_angles(const Server& server, std::uint16_t client) const {
  if (!game::is_client_number(server, client)) return std::nullopt;
  return game::weapon_aim(server.level.clients[client].weapon_view);
}

// Kicks add up: two calls with a pitch of 2 raise kick_pitch by 4. Numbers that are not clients
// are ignored.
void LevelFireHooks::add_weapon_view_kick(Server& server, std::uint16_t client, float pitch, float yaw) {
  if (!game::is_client_number(server, client)) return;
  sim::pm::WeaponViewState& view = server.level.clients[client].weapon_view.view;
  view.kick_pitch += pitch;
  view.kick_yaw += yaw;
}

std::int32_t LevelFireHooks::kick_scale_switch(const Server& server, std::uint16_t client) const {
  return game::is_client_number(server, client) ? server.level.clients[client].ps.kick_scale_switch : 0;
}

void LevelFireHooks::notify_damage_triggers(game::GameContext& ctx, std::uint16_t attacker, const Vec3& from,
                                            const Vec3& to, std::int32_t damage, std::uint8_t means_of_death) {
  // The final false is the grenade_only switch, so the triggers are not limited to grenade damage
  // here.
  trigger::notify_damage_triggers(ctx, rules_.world(), attacker, from, to, damage, means_of_death, false);
}

void GameThinkHooks::update_weapon_view(game::GameContext& ctx, std::uint16_t client, std::int32_t msec) {
  if (!game::is_client_number(ctx.server, client)) return;
  GameClient& record = ctx.server.level.clients[client];
  const sim::weapon::WeaponTable& weapons = ctx.server.weapons;
  const std::uint32_t weapon = record.ps.weapon;
  // A weapon number outside the table passes a null view definition, and the update still runs for
  // the elapsed time.
  game::update_weapon_view(record, weapons.contains(weapon) ? &weapons.def(weapon).view : nullptr, msec,
                           move_params(ctx.server));
}

void GameThinkHooks::fire_weapon(game::GameContext& ctx, std::uint16_t client,
                                 const sim::weapon::WeaponEventList& events) {
  // The fire context is put together anew for each call, so a changed weapon table or changed
  // movement parameters count from the next shot on.
  fire::FireContext fire{ctx, ctx.server.weapons, move_params(ctx.server), fire_hooks_};
  fire::fire_weapon(fire, client, events);
}

void GameThinkHooks::run_turret_user(game::GameContext& ctx, std::uint16_t client) {
  fire::FireContext fire{ctx, ctx.server.weapons, move_params(ctx.server), fire_hooks_};
  game::run_turret_user(fire, client, rules_.world());
}

void GameThinkHooks::client_use(game::GameContext& ctx, std::uint16_t client) { trigger::client_use(ctx, client); }

void GameThinkHooks::find_use_hint(game::GameContext& ctx, std::uint16_t client) {
  // The reach object lives on between calls while bind_program replaces the world, so its world
  // pointer is set again before every search.
  use_reach_.world = rules_.world();
  trigger::find_use_hint(ctx.server, use_reach_, client);
}

void LevelGameHooks::hit_damage_trigger(Server& server, std::uint16_t trigger, std::uint16_t attacker,
                                        std::int32_t damage, std::uint8_t means_of_death) {
  // The hook receives only a server, and the trigger code needs a full context; the hit is dropped
  // when the rules are not bound to this server.
  if (auto ctx = rules_.context(server)) trigger::hit_damage_trigger(*ctx, trigger, attacker, damage, means_of_death);
}

// The VM argument is not used, since context takes the VM from the server itself.
void LevelGameHooks::notify_damage_triggers(Server& server, gsc::Vm& /*vm*/, std::uint16_t attacker,
                                            const Vec3& start, const Vec3& end, std::int32_t damage,
                                            std::uint8_t means_of_death, bool grenade_only) {
  if (auto ctx = rules_.context(server)) {
    trigger::notify_damage_triggers(*ctx, rules_.world(), attacker, start, end, damage, means_of_death, grenade_only);
  }
}

void GameThinkHooks::update_player_anims(game::GameContext& ctx, std::uint16_t client) {
  anims_.update(ctx.server, client);
  // The client record keeps the legs toggle the player's entity state carries, for the corpse a clone
  // leaves: its one-shot then travels as the player's did.
  const sim::playeranim::PlayerAnimState* anim = anims_.state(client);
  // The state is read after the update above, so the stored toggle belongs to this frame. A client
  // without a state or beyond the client slots leaves the record alone.
  if (anim != nullptr && client < ctx.server.level.clients.size()) {
    ctx.server.level.clients[client].anim_byte = sim::playeranim::anim_numbers(*anim).legs_toggle;
  }
}

// Answers only for the server that bind_program was last given; another server gets null. The
// pointer leads into host_, so it is no longer valid after the next bind.
script::ScriptHostContext* PlayRules::host(Server& server) {
  if (!host_ || &host_->server != &server) return nullptr;
  return &*host_;
}

// Starts the rules on a newly loaded program and may be called again for the next map. None of the
// steps reports an error, so the result is always nullopt.
std::optional<std::string> PlayRules::bind_program(Server& server, const gsc::Program& program) {
  // The old host was built over bindings_, so it is dropped before they are replaced, and the new
  // one is built only when the new bindings are ready.
  host_.reset();
  bindings_ = script::resolve_builtins(program);
  host_.emplace(server, state_, bindings_);
  state_.game.callbacks = game::find_callbacks(program);
  server_ = &server;
  game_hooks_.bind(server);
  state_.game.hooks = &game_hooks_;
  state_.level_hooks = &level_hooks_;
  // A new map's players start unposed; its hit model is built again from its own zones.
  player_anims_.reset();
  // Cleared together with the poses, so the flag can't claim a hit model that belonged to the
  // previous map.
  state_.game.player_hit_model = false;
  // Links and traces use this world. Without one they fall back to the answers of open space:
  // nothing hit, nothing solid, nothing linked.
  world_ = make_level_world(server);
  return std::nullopt;
}

// The gate for calls that reach the scripts: it needs both a host bound to this server and a
// loaded VM. The VM is checked on each call because the server can drop it while the host stays
// bound.
std::optional<game::GameContext> PlayRules::context(Server& server) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return std::nullopt;
  return script::game_context(*h, *server.vm);
}

gsc::ScriptHost& PlayRules::script_host(Server& server) {
  if (script::ScriptHostContext* h = host(server)) return *h;
  // A reference has to be returned in any case, so an unbound server gets the host of the base
  // rules.
  return NoGameRules::script_host(server);
}

void PlayRules::clear_map_queues(Server& /*server*/) { script::clear_map_queues(state_); }

void PlayRules::client_think(Server& server, std::uint16_t client, const UserCmd& command) {
  auto ctx = context(server);
  if (!ctx) return;
  // Thinking works on a copy, so the caller's command stays as it was received.
  UserCmd taken = command;
  client::think(*ctx, hooks_, client, taken);
}

void PlayRules::run_pending_calls(Server& server) {
  script::ScriptHostContext* h = host(server);
  if (h != nullptr && server.vm) script::run_pending_calls(*h, *server.vm);
}

// Nothing runs here. The call is added to the state that the script host is built over, with the
// client as self and the weapon's name as its single argument.
void PlayRules::queue_hardpoint_call(Server& /*server*/, std::uint32_t function, std::uint16_t client,
                                     std::string_view weapon) {
  state_.pending_calls.push_back(
      {.arguments = {gsc::Value::make_string(gsc::value::make_text(weapon))}, .self = client, .function = function});
}

void PlayRules::end_client_frame(Server& server, std::uint16_t client) {
  if (auto ctx = context(server)) client::end_frame(*ctx, hooks_, client);
}

// Needs no context, so the record is also made while no VM is loaded.
void PlayRules::record_lag_compensation(Server& server) { lagcomp::record(server, state_.game.lag); }

void PlayRules::finish_disconnects(Server& server) {
  if (auto ctx = context(server)) client::finish_disconnects(*ctx);
}

void PlayRules::check_votes(Server& server, std::vector<std::string>& due) {
  // New lines go behind those already in the list, which the caller may have filled from
  // elsewhere.
  for (std::string& line : vote::check(server)) due.push_back(std::move(line));
}

void PlayRules::publish_info_cvars(Server& server, bool force) {
  netsv::publish_info_cvars(server, force, game::update_movement_params);
}

void PlayRules::age_debug_draw(Server& /*server*/) { script::debugdraw::age(state_.debug_draw); }

void PlayRules::publish_debug_draw(Server& /*server*/) { script::debugdraw::publish(state_.debug_draw); }

// Errors are appended and never cleared here, so one list can collect those of several script
// steps in a frame.
void PlayRules::run_current_threads(Server& server, std::vector<gsc::ScriptError>& errors) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return;
  for (gsc::ScriptError& error : gsc::vm::run_current_threads(*server.vm, *h)) errors.push_back(std::move(error));
}

void PlayRules::run_vm_frame(Server& server, std::vector<gsc::ScriptError>& errors) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return;
  for (gsc::ScriptError& error : gsc::vm::run_frame(*server.vm, *h)) errors.push_back(std::move(error));
}

// Only the VM is needed for this, so it works without a bound host too.
void PlayRules::clear_loop_allowance(Server& server) {
  if (server.vm) gsc::vm::reset_timeout(*server.vm);
}

void PlayRules::notify_entity(Server& server, std::uint16_t entity, std::string_view event, std::string_view argument) {
  auto ctx = context(server);
  if (!ctx) return;
  // An empty argument means a notify with no arguments at all, not one with an empty string:
  // "fire" arrives as one value, "" as none. notify_entity_values differs here, as it keeps empty
  // strings as values.
  if (argument.empty()) return game::notify(*ctx, entity, event, {});
  const gsc::Value value = gsc::value::new_string(argument);
  game::notify(*ctx, entity, event, std::span(&value, 1));
}

void PlayRules::notify_entity_values(Server& server, std::uint16_t entity, std::string_view event,
                                     std::span<const std::string> values) {
  auto ctx = context(server);
  if (!ctx) return;
  std::vector<gsc::Value> args;
  args.reserve(values.size());
  for (const std::string& text : values) args.push_back(gsc::value::new_string(text));
  game::notify(*ctx, entity, event, args);
}

std::optional<std::uint16_t> PlayRules::connect_client(Server& server, bool bot, std::string_view name,
                                                       std::int32_t first_slot) {
  auto ctx = context(server);
  // The range is checked before the slot is narrowed to 16 bits; without that, 70000 would wrap
  // round to slot 4464.
  if (!ctx || first_slot < 0 || first_slot > 0xffff) return std::nullopt;
  const client::ConnectResult result =
      client::connect(*ctx, bot, name, static_cast<std::uint16_t>(first_slot), std::nullopt);
  if (!result.taken) return std::nullopt;
  // The slot may have had another player before, whose animation state must not pass to the new
  // one.
  player_anims_.clear(result.client);
  return result.client;
}

// Brings a known player back with the script value carried over for him. Both attempts below pass
// that same value, so it is not lost when he lands in another slot.
std::optional<std::uint16_t> PlayRules::connect_carried(Server& server, std::string_view name,
                                                        std::uint16_t first_slot,
                                                        const std::optional<gsc::Value>& pers) {
  auto ctx = context(server);
  if (!ctx) return std::nullopt;
  // The old slot first; a taken one sends the client on to the first free slot.
  client::ConnectResult result = client::connect(*ctx, false, name, first_slot, pers);
  // A start at slot 0 is not tried twice, since the second attempt would be the same as the first.
  if (!result.taken && first_slot != 0) result = client::connect(*ctx, false, name, 0, pers);
  if (!result.taken) return std::nullopt;
  player_anims_.clear(result.client);
  return result.client;
}

// Gives at most one event per call, with the time used up to reach it, and the caller comes back
// with the rest. With a note at 0.5 s, a call with 0.75 returns the note and 0.5 consumed; the
// next call with 0.25 returns nothing.
std::optional<AnimEvent> PlayRules::advance_anim_tree(Server& server, std::uint16_t entity, double seconds) {
  // The scripts a notify ran may have freed the entity or dropped its list.
  if (!game::entity_in_use(server, entity) || !server.level.entities[entity].has_anim_tree) return std::nullopt;
  const auto event = anim::advance_tree(server.level.entities[entity].animations, static_cast<float>(seconds));
  if (!event) return std::nullopt;
  // Either name may be a null pointer, which becomes an empty string.
  const auto text = [](const std::shared_ptr<const std::string>& s) { return s ? *s : std::string(); };
  return AnimEvent{text(event->notify_name), text(event->note), event->time};
}

std::optional<std::string> PlayRules::teleport(Server& server, std::uint16_t client, const Vec3& position) {
  return game::devtele_to(server, client, position);
}

std::optional<std::string> PlayRules::devtele(Server& server, std::uint16_t client, std::uint16_t target,
                                              float distance) {
  return game::devtele(server, client, target, distance);
}

std::optional<std::string> PlayRules::devtele_trigger(Server& server, std::uint16_t client, std::string_view name) {
  return game::devtele_trigger(server, client, name);
}

std::optional<std::string> PlayRules::set_objective(Server& server, std::uint32_t index, std::string_view state,
                                                    std::optional<Vec3> origin, std::optional<std::string_view> icon) {
  return script::set_objective(server, index, state, origin, icon);
}

std::vector<std::string> PlayRules::helicopter_status(const Server& server) const {
  // Client slots hold players, never a helicopter.
  return netsv::devheli_rows(server.level.entities, static_cast<std::uint16_t>(server.level.clients.size()));
}

void PlayRules::disconnect_client(Server& server, std::uint16_t client) {
  if (auto ctx = context(server)) client::disconnect(*ctx, client);
}

// Starts the scripts' bot menu function with the client's entity as self. Without a host, a VM or
// loaded scripts nothing happens and no error is added; a call that fails adds its error to the
// list.
void PlayRules::call_bot_menu(Server& server, std::uint16_t client, std::vector<gsc::ScriptError>& errors) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm || !server.scripts) return;
  const gsc::ObjectHandle self = gsc::vm::entity_object(*server.vm, client, 0);
  // A team of the game's choosing, and no start before the level's first 5 seconds.
  const std::array<gsc::Value, 2> args = {gsc::value::new_string("autoassign"), gsc::Value::make_int(5'000)};
  auto called = gsc::vm::call_function(*server.vm, *h, server.scripts->bot_menu, self, args);
  if (!called) errors.push_back(std::move(called.error()));
}

std::optional<std::string> PlayRules::weapon_name(const Server& server, std::uint32_t index) const {
  // An unknown index is nullopt here, while the hook's weapon_name answers with an empty text.
  if (!server.weapons.contains(index)) return std::nullopt;
  return std::string(sim::weapon::weapon_table::weapon_name(server.weapons, static_cast<std::uint16_t>(index)));
}

std::optional<std::uint32_t> PlayRules::weapon_index(const Server& server, std::string_view name) const {
  const std::uint16_t index = sim::weapon::weapon_table::weapon_index(server.weapons, name);
  // The table uses 0 for a name it does not know, which callers of the rules see as nullopt.
  if (index == 0) return std::nullopt;
  return index;
}

// A client beyond the slots or a weapon outside the table is refused before anything changes.
bool PlayRules::give_weapon(Server& server, std::uint16_t client, std::uint32_t weapon, bool max_ammo) {
  if (client >= server.level.clients.size() || !server.weapons.contains(weapon)) return false;
  GameClient& record = server.level.clients[client];
  namespace inv = sim::weapon::inventory;
  inv::give_weapon(server.weapons, record.inventory, record.ps, weapon, 0);
  // Ammunition is filled up after the weapon has been given, on the same inventory and player
  // state.
  if (max_ammo) inv::give_max_ammo(server.weapons, record.inventory, record.ps, weapon);
  // The answer is read back from the inventory instead of being assumed. The range test stands
  // first, so the held set is asked only about numbers up to 255.
  return weapon <= 255 && record.inventory.held.has(weapon);
}

void PlayRules::link(std::uint16_t number, const LinkRecord& record) {
  // The play:: is needed, because inside the class a plain link would find this method itself.
  if (world_) play::link(*world_, number, record);
}

void PlayRules::unlink(std::uint16_t number) {
  if (world_) sim::world::unlink_entity(*world_, number);
}

// A freed parent lets its children go (their own children stay linked to them), and leaves the world.
void PlayRules::unlink_with_children(std::uint16_t number) {
  // The children are released while the parent is still in the world; its own removal follows. The
  // name before :: is looked up among namespaces and types only, so link means the namespace here.
  if (server_) link::unlink_with_children(*server_, number);
  unlink(number);
}

void PlayRules::free_script_object(std::uint16_t number) {
  if (server_ && server_->vm) gsc::vm::free_entity_object(*server_->vm, number);
}

std::optional<InlineModel> PlayRules::inline_model(std::uint16_t index) const {
  if (!world_) return std::nullopt;
  return play::inline_model(*world_, index);
}

float PlayRules::trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::uint32_t mask) const {
  // The result is the part of the way that is free: 0.25 on a path of 100 units means a stop after
  // 25. Without a world the whole way is free, so it is 1.
  if (!world_) return 1.0f;
  return sim::world::trace_box(*world_, start, end, mins, maxs, pass_entity, static_cast<std::int32_t>(mask)).fraction;
}

WorldTrace PlayRules::trace_line(const Vec3& start, const Vec3& end, std::uint16_t pass_entity,
                                 std::uint32_t mask) const {
  if (!world_) return {};
  return world_trace(sim::world::trace_line(*world_, start, end, pass_entity, static_cast<std::int32_t>(mask)));
}

WorldTrace PlayRules::trace_point(const Vec3& start, const Vec3& end, std::uint16_t pass_entity,
                                  std::uint32_t mask) const {
  // A point is swept as a box of zero size, so it takes the box path through the world and not
  // that of trace_line.
  return sweep_box(start, end, {}, {}, pass_entity, mask);
}

std::uint32_t PlayRules::point_contents(const Vec3& point, std::uint16_t pass_entity, std::uint32_t mask) const {
  if (!world_) return 0;
  return static_cast<std::uint32_t>(
      sim::world::point_contents(*world_, point, pass_entity, static_cast<std::int32_t>(mask)));
}

bool PlayRules::sight_trace_passed(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                   std::uint16_t pass_entity, std::uint16_t second_pass_entity,
                                   std::uint32_t mask) const {
  // With no world nothing can block the view, so the line of sight counts as open.
  if (!world_) return true;
  return sim::world::sight_trace_passed(*world_, start, end, mins, maxs, pass_entity, second_pass_entity,
                                        static_cast<std::int32_t>(mask));
}

std::optional<WorldBounds> PlayRules::linked_bounds(std::uint16_t number) const {
  if (!world_) return std::nullopt;
  return play::linked_bounds(*world_, number);
}

BoxPlacement PlayRules::test_position(const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass_entity,
                                      std::uint32_t mask) const {
  if (!world_) return {};
  const sim::world::PositionTest test =
      sim::world::test_position(*world_, point, mins, maxs, pass_entity, static_cast<std::int32_t>(mask));
  return BoxPlacement{test.is_solid, test.entity};
}

game::TriggerCalls& PlayLevelHooks::triggers() { return *rules_.triggers; }

const sim::world::World* LevelBotWorld::collision_world(const Server& /*server*/) const { return rules_.world(); }

std::uint8_t LevelBotWorld::trigger_team(const Server& server, std::uint16_t entity) const {
  // A slot that is not in use may still hold old data, so its team is not read and 0 is returned.
  return game::entity_in_use(server, entity) ? server.level.entities[entity].trigger.team : 0;
}

void PlayRules::run_touch_triggers(Server& server, std::uint16_t client) {
  auto ctx = context(server);
  if (!ctx) return;
  // As with the use hints, the reach object outlives a map, so it gets the current world before
  // each run.
  touch_reach_.world = world();
  trigger::run_touch_triggers(*ctx, touch_reach_, client);
}

bool PlayRules::run_queued_touches(Server& server, std::vector<TouchPair>& events) {
  auto ctx = context(server);
  // Without a context the events stay in the caller's list, untouched.
  if (!ctx) return false;
  return trigger::deliver_trigger_events(*ctx, events);
}

void PlayRules::notify_damage_triggers(Server& server, std::uint16_t attacker, const Vec3& start, const Vec3& end,
                                       std::int32_t damage, std::uint32_t means_of_death) {
  auto ctx = context(server);
  if (!ctx) return;
  // Larger values are held at 255 instead of being cut to their low byte: 300 becomes 255, where a
  // plain cast would give 44.
  const auto means = static_cast<std::uint8_t>(std::min<std::uint32_t>(means_of_death, 255));
  trigger::notify_damage_triggers(*ctx, world(), attacker, start, end, damage, means, false);
}

UserCmd PlayRules::bot_think(Server& server, BotState& bot, std::uint16_t client, std::int32_t level_time) {
  return bot::think(bot, server, bots_, server.nav_search, client, level_time);
}

void PlayRules::set_bot_input(Server& server, std::uint16_t client, const BotInput& input) {
  // Only bots have the record that a press is stored in, so input for a human player or an unknown
  // slot is ignored.
  if (client >= server.level.clients.size() || !server.level.clients[client].bot) return;
  bot::start_press(*server.level.clients[client].bot, input.buttons, input.duration_ms, input.weapon);
}

std::optional<std::string> PlayRules::launch_grenade(Server& server, std::uint16_t client, std::uint32_t weapon,
                                                     const Vec3& start, const Vec3& velocity, std::int32_t fuse_ms) {
  auto ctx = context(server);
  if (!ctx) return std::string(kNoGameRules);
  // Held at 0xFFFF for the same reason: a cast alone would turn 65537 into 1, the number of a
  // different weapon.
  const auto number = static_cast<std::uint16_t>(std::min<std::uint32_t>(weapon, 0xFFFF));
  const auto launched = missile::launch_grenade(
      *ctx, server.weapons, {.client = client, .weapon = number, .start = start, .velocity = velocity, .fuse_ms = fuse_ms});
  // The launch gives either a grenade or an error text; only the text is passed on, and nullopt
  // means that it was launched.
  if (!launched) return launched.error();
  return std::nullopt;
}

void PlayRules::damage(Server& server, const DamageEvent& event) {
  auto ctx = context(server);
  if (!ctx) return;
  // The event has no separate inflictor, so the attacker is entered as both.
  combat::damage(*ctx, event.victim,
                 {.inflictor = event.attacker, .attacker = event.attacker, .damage = event.amount,
                  .weapon = static_cast<std::uint16_t>(event.weapon),
                  .means_of_death = static_cast<std::uint8_t>(event.means_of_death)});
}

void PlayRules::run_entity(Server& server, std::uint16_t entity) {
  if (auto ctx = context(server)) game::run_entity(*ctx, entity_run_, entity);
}

// Returns the full trace, where trace_box gives just the fraction of the same sweep. trace_point
// relies on it as well.
WorldTrace PlayRules::sweep_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                std::uint16_t pass_entity, std::uint32_t mask) const {
  if (!world_) return {};
  return world_trace(sim::world::trace_box(*world_, start, end, mins, maxs, pass_entity, static_cast<std::int32_t>(mask)));
}

}  // namespace server::play
