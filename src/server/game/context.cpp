/*
 * Finds the script callbacks by name and holds the notify and the small checks that the entity
 * side shares. Callers test a callback id before they queue a call, so an empty one is simply
 * skipped. The number checks test the array bounds before a slot is read.
 */
#include "server/game/context.h"

#include <utility>

namespace server::game {

Callbacks find_callbacks(const gsc::Program& program) {
  const auto find = [&](std::string_view name) { return gsc::bytecode::find_function(program, kCallbackScript, name); };
  return Callbacks{
      .player_connect = find("CodeCallback_PlayerConnect"),
      .player_disconnect = find("CodeCallback_PlayerDisconnect"),
      .player_damage = find("CodeCallback_PlayerDamage"),
      .player_killed = find("CodeCallback_PlayerKilled"),
      .player_last_stand = find("CodeCallback_PlayerLastStand"),
  };
}

std::uint16_t GameHooks::held_weapon(const Server& server, std::uint16_t client) const {
  if (client >= server.level.clients.size()) return 0;
  return static_cast<std::uint16_t>(server.level.clients[client].ps.weapon);
}

GameHooks& no_hooks() {
  static GameHooks hooks;
  return hooks;
}

GameState::GameState() {
  default_multipliers.fill(1.0f);
  // The last of the 19 locations, index 18, is "gun", so its default multiplier takes away the
  // whole damage.
  default_multipliers[kHitLocationCount - 1] = 0.0f;
}

void notify(GameContext& ctx, std::uint16_t entity, std::string_view event, std::span<const gsc::Value> args) {
  gsc::vm::notify_entity(ctx.vm, entity, event, args);
  // A depth other than 0 means script is running already; a run started here would nest inside it.
  if (ctx.vm.call_depth != 0) return;
  for (gsc::ScriptError& error : gsc::vm::run_current_threads(ctx.vm, ctx.host)) {
    ctx.server.level.script_faults.push_back(std::move(error));
  }
}

bool entity_in_use(const Server& server, std::uint16_t number) {
  return number < server.level.entities.size() && server.level.entities[number].in_use();
}

bool is_client_number(const Server& server, std::uint16_t number) {
  // Says only that the number is within range; the slot itself may be free.
  return number < server.level.client_count && number < server.level.clients.size();
}

gsc::Value entity_or_undefined(GameContext& ctx, std::optional<std::uint16_t> number) {
  if (!number || !entity_in_use(ctx.server, *number)) return gsc::Value();
  return game::entity_value(ctx.vm, *number);
}

}  // namespace server::game
