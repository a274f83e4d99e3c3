/*
 * Fills client slots and empties them again. Connecting sets up the entity, the client record and
 * the script object before queueing the connect callback. Leaving is split in two: disconnect
 * raises the script event, queues its callback and notes the number in `pending_disconnects`,
 * while the player stays in place for the scripts; finish_disconnects later takes that list and
 * frees what the client held, its HUD elements first. Callbacks are only queued here, but notified
 * threads can run at once and change the level.
 */
#include "server/game/connect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/cvar.h"
#include "server/game/entity.h"
#include "util/saturate.h"

namespace server::client {
namespace {

constexpr std::string_view kTarget = "server::game";
// HUD element i has its script object under key 2048 + i, so element 3 uses 2051 and does not meet
// the object of entity 3.
constexpr std::uint16_t kHudObjectBase = 2048;

void release_turret(Server& server, std::uint16_t client) {
  LevelState& level = server.level;
  GameClient& record = level.clients[client];
  if (record.turret_use != 1) return;
  const std::uint16_t turret = record.turret_entity;
  // The stored number names a slot that may by now be empty or hold something other than a turret.
  // Then nothing is released, and the record keeps its turret fields until finish_disconnects
  // replaces it.
  if (!game::entity_in_use(server, turret) || !level.entities[turret].is_turret) return;
  // The turret code clears its user, its firing state and the user's link.
  if (server.game) server.game->release_turret_user(turret);
  record.turret_use = 0;
  record.turret_entity = 0;
  record.ps.player_flags &= ~0x300u;
}

}  // namespace

ConnectResult connect(game::GameContext& ctx, bool bot, std::string_view name, std::uint16_t first_slot,
                      std::optional<gsc::Value> pers) {
  LevelState& level = ctx.server.level;
  // The smaller of the two sizes bounds the walk, so a client limit above the array's length
  // cannot index past its end.
  const std::size_t limit = std::min<std::size_t>(level.client_count, level.clients.size());
  std::size_t n = first_slot;
  while (n < limit && level.clients[n].connection_state != GameClient::kFree) ++n;
  if (n >= limit) return {false, static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF))};
  const auto number = static_cast<std::uint16_t>(n);

  GameEntity player = game::new_entity(EntityKind::Player, "player");
  player.mins = kPlayerMins;
  player.maxs = kPlayerMaxs;
  if (level.entities.size() <= n) level.entities.resize(n + 1);
  level.entities[n] = std::move(player);
  level.entity_high_water = std::max<std::uint64_t>(level.entity_high_water, n + 1);
  level.clients[n] = new_record(number, bot, name);

  gsc::ObjectHandle object = gsc::vm::entity_object(ctx.vm, number, 0);
  gsc::Value array;
  if (pers && pers->kind() == gsc::ValueKind::Array) {
    array = std::move(*pers);
  } else {
    array = gsc::value::new_array();
    if (bot) {
      gsc::value::array_set(gsc::value::make_unique_array(array),
                            gsc::ArrayKey::from_text(gsc::value::make_text("isBot")), gsc::Value::make_int(1));
    }
  }
  // Set before the callback is queued, so the callback finds `pers` on its player. A carried value
  // that is no array has been replaced by a new one.
  gsc::value::set_field(*object, "pers", std::move(array));
  if (ctx.game.callbacks.player_connect) {
    ctx.calls.push_back({.arguments = {}, .self = number, .function = *ctx.game.callbacks.player_connect});
  }
  return {true, number};
}

void disconnect(game::GameContext& ctx, std::uint16_t client) {
  LevelState& level = ctx.server.level;
  if (client >= level.clients.size() || level.clients[client].connection_state != GameClient::kInGame) return;
  const gsc::Value args[] = {gsc::value::new_string("disconnect"), gsc::value::new_string("-1")};
  game::notify(ctx, client, "menuresponse", args);
  if (ctx.game.callbacks.player_disconnect) {
    ctx.calls.push_back({.arguments = {}, .self = client, .function = *ctx.game.callbacks.player_disconnect});
  }
  // Found again by number: the notify's threads may have grown the arrays.
  ctx.server.level.pending_disconnects.push_back(client);
}

bool menu_response(game::GameContext& ctx, std::uint16_t client, std::string_view menu, std::string_view response) {
  if (menu == "disconnect") {
    static logging::dedup::DedupSite site;
    logging::warn(site, "forged-disconnect", kTarget, "a client's menu response named disconnect was refused",
                  {{"client", client}});
    return false;
  }
  if (!game::entity_in_use(ctx.server, client)) return false;
  const gsc::Value args[] = {gsc::value::new_string(menu), gsc::value::new_string(response)};
  game::notify(ctx, client, "menuresponse", args);
  return true;
}

void finish_disconnects(game::GameContext& ctx) {
  std::vector<std::uint16_t> leaving;
  // Swapped out first because threads woken below may disconnect further clients; those land in
  // the emptied member and wait for the next call.
  leaving.swap(ctx.server.level.pending_disconnects);
  for (const std::uint16_t n : leaving) {
    if (n >= ctx.server.level.clients.size()) continue;
    release_turret(ctx.server, n);
    for (std::size_t i = 0; i < ctx.server.ui.hud_elems.size(); ++i) {
      HudElem& hud = ctx.server.ui.hud_elems[i];
      if (!hud.in_use || hud.scope != 1 || hud.owner_client != n) continue;
      // Cleared before the notify, so the threads it wakes no longer see the element as in use.
      // `hud` is not touched after that, since they may change the array, and the loop looks each
      // element up again by index.
      hud.in_use = false;
      const auto key = static_cast<std::uint16_t>(kHudObjectBase + i);
      gsc::vm::notify_entity(ctx.vm, key, "death", {});
      if (ctx.vm.call_depth == 0) {
        for (gsc::ScriptError& error : gsc::vm::run_current_threads(ctx.vm, ctx.host)) {
          ctx.server.level.script_faults.push_back(std::move(error));
        }
      }
      gsc::vm::free_entity_object(ctx.vm, key);
    }
    if (ctx.server.game) game::free_entity(ctx.server.level, *ctx.server.game, n);
    gsc::vm::free_entity_object(ctx.vm, n);
    LevelState& level = ctx.server.level;
    level.clients[n] = new_record(n, false, "");
    // connect picks slots by this state, so setting it here opens the slot only once the entity
    // and object are gone.
    level.clients[n].connection_state = GameClient::kFree;
    for (GameClient& other : level.clients) {
      // Followers with an archive time above zero keep the number; the others are set to -1.
      if (other.followed_client == n && other.archive_time <= 0.0f) other.followed_client = -1;
    }
  }
}

void place_mantle_blocker(game::GameContext& ctx, std::uint16_t client, const Vec3& point, std::int32_t duration_ms) {
  LevelState& level = ctx.server.level;
  if (!game::entity_in_use(ctx.server, client)) return;
  GameEntity blocker = game::new_entity(EntityKind::General, "player_mantle_block");
  blocker.origin = point;
  blocker.mins = level.entities[client].mins;
  blocker.maxs = level.entities[client].maxs;
  blocker.contents = kMantleBlockerContents;
  blocker.owner = client;
  const std::int64_t buffer = cvar::get_int(ctx.server.cvars, "g_mantleBlockTimeBuffer");
  // Summed as doubles and then saturated, so a long duration cannot wrap: 500 ms at level time
  // 10000 with a buffer of 200 gives 10700.
  blocker.free_time =
      util::saturating_int(static_cast<double>(duration_ms) + level.level_time + static_cast<double>(buffer));
  const auto placed = game::spawn_entity(level, std::move(blocker));
  if (!placed) {
    print(ctx.server, fmt::format("WARNING: mantle blocker for client {}: {}\n", client, placed.error()));
    return;
  }
  if (ctx.server.game) game::link_entity(level, *ctx.server.game, *placed);
}

}  // namespace server::client
