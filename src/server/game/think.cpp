/*
 * Applies a client's commands and closes each server frame for that client. A command passes an
 * inactivity check, a clamp of its time and a test for staleness, and then goes to the spectator,
 * intermission or playing path. The playing path runs the move first and then works through what
 * the move produced: events, shots, touches, use and location picks. At frame end the player state
 * is rebuilt from the session, the entity and the cvars, and changes are announced as notifies.
 * Both entry points work on the client slot and the entity that share one number. Notifies, damage
 * and hooks can take a client out of the game midway, so the slot is looked up again between
 * steps.
 */
#include "server/game/think.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "logging/dedup.h"
#include "logging/log.h"
#include "server/core/client.h"
#include "server/core/cvar.h"
#include "server/game/combat.h"
#include "server/game/connect.h"
#include "server/game/random.h"
#include "server/core/ui.h"
#include "sim/pm/damage_kick.h"
#include "sim/pm/move.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"
#include "util/saturate.h"

namespace server::client {
namespace {

constexpr std::string_view kTarget = "server::client";

constexpr std::uint32_t kUseButtons = 0x28;  // the two use bits, latched until released
constexpr std::uint32_t kFreeLookToggle = 0x4;
constexpr std::uint32_t kFollowNext = 0x1;
constexpr std::uint32_t kFollowPrevious = 0x800;
constexpr std::uint32_t kConfirmLocation = 0x10000;
constexpr std::uint32_t kCancelLocation = 0x20000;
// This bit and the three below belong to ps.move_flags, while the ones above are tested against
// command buttons. That is why 0x800 and 0x10000 can each appear twice without clashing.
constexpr std::uint32_t kFrozenMove = 0x800;
constexpr std::uint32_t kShellShockMove = 0x10000;
constexpr std::uint32_t kSprintMove = 0x8000;
constexpr std::uint32_t kEjectMove = 0x80;
constexpr std::uint8_t kNightVisionBit = 0x40;
constexpr std::uint8_t kWeaponsDisabledBit = 0x80;
constexpr std::uint8_t kFiringState = 5;

using game::GameContext;
using sim::state::PlayerState;

// Gives null for a number out of range as well as for a slot that is not in the game. Code that
// raises notifies calls it again afterwards instead of trusting an earlier pointer.
GameClient* in_game(Server& server, std::uint16_t number) {
  auto& clients = server.level.clients;
  if (number >= clients.size() || clients[number].connection_state != GameClient::kInGame) return nullptr;
  return &clients[number];
}

// With no weapon table loaded, weapon 0 still reads "none" and other numbers give an empty name,
// so notifies can be sent either way.
std::string_view weapon_name_of(const Server& server, std::uint32_t weapon) {
  if (!server.weapons.weapons.empty()) {
    return sim::weapon::weapon_table::weapon_name(server.weapons, static_cast<std::uint16_t>(weapon));
  }
  return weapon == 0 ? "none" : "";
}

void notify(GameContext& ctx, std::uint16_t entity, std::string_view event) { game::notify(ctx, entity, event, {}); }

void notify_text(GameContext& ctx, std::uint16_t entity, std::string_view event, std::string_view text) {
  const gsc::Value args[] = {gsc::value::new_string(text)};
  game::notify(ctx, entity, event, args);
}

// The sum is formed in 64 bits and then clamped, so a huge g_inactivity gives a deadline at the
// end of the int32 range rather than one wrapped into the past.
std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// False when the client was dropped.
bool check_inactivity(GameContext& ctx, std::uint16_t number, const UserCmd& command) {
  GameClient& client = ctx.server.level.clients[number];
  if (client.connection_state != GameClient::kInGame || client.bot) return true;
  if (client.session_state != GameClient::kPlaying && client.session_state != GameClient::kDead) return true;
  const std::int32_t t = ctx.server.level.level_time;
  const std::int64_t seconds = cvar::get_int(ctx.server.cvars, "g_inactivity");
  // With the limit switched off the deadline still moves forward on each command, so turning
  // g_inactivity on later does not drop a client at once for time already spent idle.
  if (seconds == 0) {
    client.inactivity_deadline = saturating_add(t, GameClient::kDefaultInactivityMs);
    client.inactivity_warned = false;
    return true;
  }
  // Movement or an activity button restarts the countdown and allows a new warning. With
  // g_inactivity 120 at level time 5000 the deadline becomes 125000.
  if (command.forward_move != 0 || command.right_move != 0 || (command.buttons & kActivityButtons) != 0) {
    client.inactivity_deadline = saturating_add(t, seconds * 1000);
    client.inactivity_warned = false;
    return true;
  }
  if (client.from_loopback) return true;
  if (t > client.inactivity_deadline) {
    ctx.server.level.inactivity_drops.push_back(number);
    disconnect(ctx, number);
    return false;
  }
  // Subtracting in 64 bits keeps a deadline near the low end of int32 from wrapping. The flag
  // limits the warning to one per idle stretch.
  if (std::int64_t{t} > std::int64_t{client.inactivity_deadline} - kInactivityWarningMs && !client.inactivity_warned) {
    client.inactivity_warned = true;
    netsv::send_command(ctx.server, kToClient, 0, number, net::ui::command::Announce{std::string(kInactiveWarning)});
  }
  return true;
}

// Keeps the command time within a window around level time, so a client can run neither far ahead
// of the server nor far behind it. The command is changed in place, and the drift is logged from
// the time as it arrived.
void clamp_time(Server& server, std::uint16_t number, UserCmd& command) {
  const std::int32_t t = server.level.level_time;
  const std::int64_t clamped = std::clamp<std::int64_t>(command.time, std::int64_t{t} - kCommandLagMs, std::int64_t{t} + kCommandLeadMs);
  if (clamped == command.time) return;
  static logging::dedup::DedupSite site;
  logging::warn(site, "usercmd_time", kTarget, "usercmd time out of range; clamped",
                {{"client", number}, {"drift", std::int64_t{command.time} - t}});
  command.time = static_cast<std::int32_t>(clamped);
}

void request_weapon(GameClient& client, const UserCmd& command) {
  const std::uint32_t w = command.weapon;
  const PlayerState& ps = client.ps;
  // A switch is accepted for a held weapon other than the current one, and not while another
  // switch is pending. An earlier request therefore has to be consumed before a new one counts.
  if (w == 0 || w == ps.weapon || client.inventory.pending_weapon != 0 || !client.inventory.held.has(w)) return;
  if ((ps.weapon_flags & kWeaponsDisabledBit) != 0 || ps.move_type > static_cast<std::uint8_t>(PlayerType::LastStand)) return;
  client.inventory.pending_weapon = static_cast<std::uint16_t>(w);
}

// new_buttons holds the buttons that are down now and were up in the previous command. Going from
// 0x1 to 0x801 gives 0x800.
void take_buttons(GameClient& client, const UserCmd& command) {
  client.previous_buttons = client.buttons;
  client.buttons = command.buttons;
  client.new_buttons = client.buttons & ~client.previous_buttons;
}

// Falls back to one default set, built on first use and shared by all callers, when the level has
// no parameters of its own.
std::shared_ptr<const sim::pm::MoveParams> move_params(const Server& server) {
  static const auto defaults = std::make_shared<const sim::pm::MoveParams>();
  return server.level.move_params ? server.level.move_params : defaults;
}

// Copies the player state's position to the entity and the client after a move. The entity takes
// the yaw alone, so its box does not tilt with the view. Without a move result the old bounds
// stay, and without relink the entity is removed from the world.
void place_entity(Server& server, std::uint16_t number, bool relink, const MoveResult* move) {
  if (number >= server.level.entities.size() || !server.level.entities[number].in_use()) return;
  GameEntity& entity = server.level.entities[number];
  const PlayerState& ps = server.level.clients[number].ps;
  entity.origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
  entity.angles = {0.0f, ps.view_angles[1], 0.0f};
  server.level.clients[number].origin = entity.origin;
  if (move != nullptr) {
    entity.mins = move->mins;
    entity.maxs = move->maxs;
  }
  if (!server.game) return;
  if (relink) {
    game::link_entity(server.level, *server.game, number);
  } else {
    server.game->unlink(number);
  }
}

MoveResult move_client(Server& server, std::uint16_t number, std::int32_t speed, const sim::cm::TraceWorld& world) {
  GameClient& client = server.level.clients[number];
  return run_move(client.ps, client.inventory, client.command, client.previous_command, speed, &server.weapons,
                  move_params(server), world);
}

void think_spectator(GameContext& ctx, ThinkHooks& hooks, std::uint16_t number, const UserCmd& command) {
  Server& server = ctx.server;
  GameClient& client = server.level.clients[number];
  take_buttons(client, command);
  // A delayed view runs no move, but the command time still advances so that the next command is
  // measured from here. The buttons were taken before this return, which keeps a held button from
  // looking new later.
  if (client.view_delay > 0.0f) {
    client.ps.command_time = command.time;
    return;
  }
  const bool free_look = (client.spectate_permissions & GameClient::kFreeLook) != 0;
  // The exclusive or reacts to a change in either direction, so releasing this button ends
  // following just as pressing it does.
  if (free_look && ((client.buttons ^ client.previous_buttons) & kFreeLookToggle) != 0 && client.followed_client >= 0) {
    stop_following(server, number);
  }
  if ((client.new_buttons & kFollowNext) != 0) {
    follow_cycle(server, number, 1);
  } else if ((client.new_buttons & kFollowPrevious) != 0) {
    follow_cycle(server, number, -1);
  }
  // Following may have started or stopped above, so the state is read afresh: a follower only
  // advances its time, and anyone else moves as a free spectator.
  GameClient& after = server.level.clients[number];
  if (after.followed_client >= 0) {
    after.ps.command_time = command.time;
    return;
  }
  after.ps.move_type = static_cast<std::uint8_t>(PlayerType::Spectator);
  // Without free look the speed is 0, and keep_following looks for a player to watch at the end of
  // the frame.
  after.ps.speed = free_look ? 400 : 0;
  if (const sim::cm::TraceWorld* world = hooks.trace_world(server)) {
    move_client(server, number, 0, *world);
    place_entity(server, number, false, nullptr);
  }
}

// Handles the events the move added since the sequence number from. The numbers are 8 bits wide
// and wrap: from 254 to 1 is a count of 3, read from slots 2, 3 and 0.
void handle_events(GameContext& ctx, ThinkHooks& hooks, std::uint16_t number, std::uint8_t from) {
  const std::uint8_t to = ctx.server.level.clients[number].ps.event_sequence;
  const std::uint8_t count = static_cast<std::uint8_t>(to - from);
  // The ring has four slots, so older events are already overwritten. Going from 10 to 16 starts
  // at 12 and skips two.
  const std::uint8_t first = count > 4 ? static_cast<std::uint8_t>(to - 4) : from;
  for (std::uint8_t seq = first; seq != to; ++seq) {
    // Looked up for each event, because handling the one before may have taken the client out of
    // the game.
    GameClient* client = in_game(ctx.server, number);
    if (client == nullptr) return;
    const std::uint8_t event = client->ps.events[seq & 3];
    const std::uint8_t parm = client->ps.event_parms[seq & 3];
    if (event == 19) {
      notify(ctx, number, "reload_start");
    } else if (event == 25 || event == 32) {
      notify_text(ctx, number, "grenade_pullback", weapon_name_of(ctx.server, parm));
    } else if (event == 34) {
      hooks.take_back_grenade(ctx, number, parm);
    } else if (event >= 106 && event <= 134) {
      const double max_health = client->max_health;
      // The parameter is a percentage of maximum health, and 100 or more becomes 110 percent. With
      // a maximum of 100, a value of 25 costs 25 health and a value of 100 costs 110, enough to
      // kill from full health.
      const double fraction = parm < 100 ? parm * 0.01 : 1.1;
      const std::int32_t damage = util::saturating_int(fraction * max_health);
      if (damage != 0) combat::damage(ctx, number, {.damage = damage, .means_of_death = kModFalling});
    }
  }
}

void touch(GameContext& ctx, std::uint16_t number, const MoveResult& move) {
  for (std::uint32_t i = 0; i < move.touched_count; ++i) {
    const std::uint16_t other = move.touched[i];
    if (in_game(ctx.server, number) == nullptr) return;
    if (!game::entity_in_use(ctx.server, other) || !game::entity_in_use(ctx.server, number)) continue;
    const gsc::Value theirs[] = {game::entity_value(ctx.vm, other)};
    game::notify(ctx, number, "touch", theirs);
    // Checked a second time because the first notify may have freed either entity, and the value
    // built next must refer to one still in use.
    if (!game::entity_in_use(ctx.server, other) || !game::entity_in_use(ctx.server, number)) continue;
    const gsc::Value ours[] = {game::entity_value(ctx.vm, number)};
    game::notify(ctx, other, "touch", ours);
  }
}

void choose_location(GameContext& ctx, std::uint16_t number) {
  GameClient* client = in_game(ctx.server, number);
  if (client == nullptr || client->ps.location_selection == 0) return;
  if ((client->new_buttons & kConfirmLocation) != 0) {
    // Maps the byte range -128 to 127 onto 0 to 1, so both edges of the selector can be reached.
    const float fx = (static_cast<float>(client->command.byte_param_0) + 128.0f) / 255.0f;
    const float fy = (static_cast<float>(client->command.byte_param_1) + 128.0f) / 255.0f;
    // The minimap's corner, north axis and size; without one the selector spans the unit square.
    const MinimapArea& area = ctx.server.level.minimap_area;
    const float cx = area.valid ? area.upper_left_x : 0.0f, cy = area.valid ? area.upper_left_y : 0.0f;
    const float hx = area.valid ? area.north_cos : 1.0f, hy = area.valid ? area.north_sin : 0.0f;
    const float g = area.valid ? area.width : 1.0f, s = area.valid ? area.height : 1.0f;
    // Steps from the upper left corner: fx runs along the width, to the right of north, and fy
    // runs along the height, away from north. With the corner at (1000, 2000), north along +x,
    // width 4000 and height 3000, fx = fy = 1 gives (-2000, -2000). Without an area the result is
    // (-fy, -fx).
    const gsc::Value point[] = {gsc::Value::make_vector(cx + g * fx * hy - s * fy * hx, cy - g * fx * hx - s * fy * hy, 0.0f)};
    game::notify(ctx, number, "confirm_location", point);
  } else if ((client->new_buttons & kCancelLocation) != 0) {
    notify(ctx, number, "cancel_location");
  }
}

void think_playing(GameContext& ctx, ThinkHooks& hooks, std::uint16_t number, const UserCmd& command, std::int32_t msec) {
  Server& server = ctx.server;
  GameClient& client = server.level.clients[number];
  client.previous_buttons = client.buttons;
  // While the latch is clear the use bits are forgotten, so a held use button counts as new on
  // each command. Once the latch is set, a held button stays old until both use bits are released,
  // which clears the latch again.
  if (!client.button_latch) client.previous_buttons &= ~kUseButtons;
  client.buttons = command.buttons;
  if ((client.buttons & kUseButtons) == 0) client.button_latch = false;
  client.new_buttons = client.buttons & ~client.previous_buttons;
  // Must be read before the move, which advances the sequence; handle_events needs the old value
  // to find what was added.
  const std::uint8_t events_from = client.ps.event_sequence;
  const std::int32_t speed = cvar::get_int(server.cvars, "g_speed");

  const sim::cm::TraceWorld* world = hooks.trace_world(server);
  if (world == nullptr || in_game(server, number) == nullptr) return;
  const MoveResult move = move_client(server, number, speed, *world);
  // The entity has to stand at its new place before events, shots and touches are handled, since
  // those work with entities rather than with the player state.
  place_entity(server, number, true, &move);
  if (move.mantled) place_mantle_blocker(ctx, number, move.mantle_point, move.mantle_duration);
  // After the move, so that a shot of this command leaves along this command's view angles and time: before
  // it, the aim would be the previous command's, as far behind as the commands are apart.
  hooks.update_weapon_view(ctx, number, std::min(msec, 200));

  handle_events(ctx, hooks, number, events_from);
  if (in_game(server, number) == nullptr) return;
  hooks.fire_weapon(ctx, number, move.weapon_events);
  touch(ctx, number, move);
  if (in_game(server, number) == nullptr) return;
  hooks.client_use(ctx, number);
  choose_location(ctx, number);
}

bool ejectable(const Server& server, std::size_t number) {
  const auto& clients = server.level.clients;
  const auto& entities = server.level.entities;
  if (number >= clients.size() || number >= entities.size()) return false;
  const GameClient& client = clients[number];
  const GameEntity& entity = entities[number];
  return client.connection_state == GameClient::kInGame && client.session_state == GameClient::kPlaying &&
         entity.in_use() && entity.health > 0 && (entity.contents & kEjectContents) != 0;
}

// The comparisons are strict, so boxes that merely share a face count as touching: one ending at
// 15 touches one starting at 15.
bool boxes_touch(const GameEntity& a, const GameEntity& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a.origin[axis] + a.maxs[axis] < b.origin[axis] + b.mins[axis]) return false;
    if (b.origin[axis] + b.maxs[axis] < a.origin[axis] + a.mins[axis]) return false;
  }
  return true;
}

// Pushes two overlapping players apart. At most one pair is handled per call, because the function
// returns after the first match.
void eject(Server& server, std::uint16_t number) {
  if (!ejectable(server, number)) return;
  LevelState& level = server.level;
  const std::size_t count = std::min<std::size_t>(level.client_count, level.clients.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (k == number || !ejectable(server, k)) continue;
    const GameEntity& me = level.entities[number];
    const GameEntity& other = level.entities[k];
    if (!boxes_touch(me, other)) continue;
    const float dx = other.origin[0] - me.origin[0];
    const float dy = other.origin[1] - me.origin[1];
    // The boxes overlap, but across their corners the players may still be clear of each other.
    // This narrows the test to round shapes, with maxs[0] as the radius.
    if (std::hypot(dx, dy) > me.maxs[0] + other.maxs[0]) continue;
    const float r1 = game::random_kick_fraction(level);
    const float r2 = game::random_kick_fraction(level);
    // The random offset gives a direction even when both players stand on exactly the same spot,
    // where dx and dy are 0.
    float dir[2] = {dx + (2.0f * r1 - 1.0f), dy + (2.0f * r2 - 1.0f)};
    const float length = std::hypot(dir[0], dir[1]);
    if (length > 0.0f) {
      dir[0] /= length;
      dir[1] /= length;
    }
    PlayerState& c = level.clients[number].ps;
    PlayerState& o = level.clients[k].ps;
    const float e = static_cast<float>(cvar::get_int(server.cvars, "g_playerCollisionEjectSpeed"));
    // A player who moves horizontally is pushed at the cvar's speed and one who stands still gets
    // 0. If that leaves both near 0, each is pushed at its own player speed instead, so two
    // standing players still separate. Vertical velocity is untouched.
    float sc = std::hypot(c.velocity[0], c.velocity[1]) > 0.0f ? e : 0.0f;
    float sk = std::hypot(o.velocity[0], o.velocity[1]) > 0.0f ? e : 0.0f;
    if (sc < 0.0001f && sk < 0.0001f) {
      sc = static_cast<float>(c.speed);
      sk = static_cast<float>(o.speed);
    }
    o.velocity[0] = dir[0] * sk;
    o.velocity[1] = dir[1] * sk;
    c.velocity[0] = -dir[0] * sc;
    c.velocity[1] = -dir[1] * sc;
    for (PlayerState* ps : {&c, &o}) {
      ps->move_time = kEjectMs;
      ps->move_flags |= kEjectMove;
    }
    return;
  }
}

// The order decides: spectating and intermission come before noclip and ufo, and those before
// health, so a noclip player with no health is not reported as dead.
std::uint8_t player_type(const GameClient& client, std::int32_t health) {
  if (client.session_state == GameClient::kSpectator) return static_cast<std::uint8_t>(PlayerType::Spectator);
  if (client.session_state == GameClient::kIntermission) return static_cast<std::uint8_t>(PlayerType::Intermission);
  if (client.noclip) return static_cast<std::uint8_t>(PlayerType::Noclip);
  if (client.ufo) return static_cast<std::uint8_t>(PlayerType::Ufo);
  if (health >= 1 && client.session_state == GameClient::kPlaying) {
    return static_cast<std::uint8_t>(client.last_stand ? PlayerType::LastStand : PlayerType::Normal);
  }
  return static_cast<std::uint8_t>(PlayerType::Dead);
}

// The follow hints a client is shown: a spectator who follows nobody may pick a player when it may watch a
// team; one who follows live may go on to the next or previous player, and with free look stop following.
// A delayed view offers nothing, and players carry 4.
std::uint8_t follow_hint_flags(const GameClient& client) {
  if (client.session_state != GameClient::kSpectator) return 4;
  const bool delayed = client.view_delay > 0.0f;
  if (client.followed_client >= 0 && client.followed_client < 65536) {
    if (delayed) return 2;
    // 26 is 10 plus 16, so free look adds one bit to what a live follower gets anyway.
    return (client.spectate_permissions & GameClient::kFreeLook) != 0 ? 26 : 10;
  }
  constexpr std::uint8_t kAnyTeam = GameClient::kWatchAllies | GameClient::kWatchAxis | GameClient::kWatchNone;
  return delayed || (client.spectate_permissions & kAnyTeam) == 0 ? 0 : 8;
}

void damage_feedback(GameClient& client, std::int32_t t) {
  PlayerState& ps = client.ps;
  if (ps.move_type > static_cast<std::uint8_t>(PlayerType::LastStand)) return;
  // The stored time lies 20 ms before the hit, so the shown amount is cleared from 481 ms after
  // the last hit onward.
  if (std::int64_t{t} - client.damage_feedback_time >= 501) ps.damage_amount = 0;
  if (client.damage_this_frame <= 0 || client.max_health <= 0) return;
  // Damage as a percentage of maximum health, capped at 127: 30 of 100 gives 30, and 150 of 100
  // gives 127. The product is formed in 64 bits so that large damage cannot overflow.
  const std::int64_t v = std::min<std::int64_t>(std::int64_t{client.damage_this_frame} * 100 / client.max_health, 127);
  // A hit blooms the aim spread by as much as it shows on the damage feedback.
  ps.aim_spread = std::min(ps.aim_spread + static_cast<float>(v), 255.0f);
  const std::optional<Vec3> direction =
      client.damage_from_world ? std::nullopt : std::optional<Vec3>(client.damage_origin);
  sim::pm::set_damage_direction(ps, sim::pm::encode_damage_direction(direction));
  client.damage_from_world = false;
  ++ps.damage_event;
  ps.damage_amount = static_cast<std::uint32_t>(v);
  client.damage_feedback_time = t - 20;
  client.damage_this_frame = 0;
}

// The weapon, night-vision, firing and sprint notifies, in that order; each only on a change.
void announce_changes(GameContext& ctx, std::uint16_t number) {
  GameClient* client = in_game(ctx.server, number);
  if (client == nullptr) return;
  if (static_cast<std::int64_t>(client->ps.weapon) != client->last_weapon_announced) {
    // Stored before the notify, so anything that runs because of it already finds this weapon
    // marked as announced.
    client->last_weapon_announced = static_cast<std::int32_t>(client->ps.weapon);
    notify_text(ctx, number, "weapon_change", weapon_name_of(ctx.server, client->ps.weapon));
  }
  struct Flag {
    bool GameClient::*announced;
    std::string_view on;
    std::string_view off;
  };
  static constexpr Flag kFlags[] = {
      {&GameClient::night_vision_announced, "night_vision_on", "night_vision_off"},
      {&GameClient::firing_announced, "begin_firing", "end_firing"},
      {&GameClient::sprinting_announced, "sprint_begin", "sprint_end"},
  };
  for (const Flag& flag : kFlags) {
    // The previous flag's notify may have ended the connection, so the client is fetched again for
    // each flag.
    client = in_game(ctx.server, number);
    if (client == nullptr) return;
    const PlayerState& ps = client->ps;
    bool now = false;
    if (flag.announced == &GameClient::night_vision_announced) now = (ps.weapon_flags & kNightVisionBit) != 0;
    if (flag.announced == &GameClient::firing_announced) {
      now = ps.weapon_state == kFiringState && ps.move_type < static_cast<std::uint8_t>(PlayerType::Dead);
    }
    if (flag.announced == &GameClient::sprinting_announced) now = (ps.move_flags & kSprintMove) != 0;
    if (now == client->*flag.announced) continue;
    client->*flag.announced = now;
    notify(ctx, number, now ? flag.on : flag.off);
  }
}

// Each team has its own permission bit, and a target on neither axis nor allies needs kWatchNone.
bool may_watch(const GameClient& watcher, const GameClient& target) {
  const std::uint8_t bit = target.team == GameClient::kTeamAxis     ? GameClient::kWatchAxis
                           : target.team == GameClient::kTeamAllies ? GameClient::kWatchAllies
                                                                    : GameClient::kWatchNone;
  return (watcher.spectate_permissions & bit) != 0;
}

void keep_following(Server& server, std::uint16_t number) {
  GameClient& client = server.level.clients[number];
  if (client.session_state != GameClient::kSpectator || client.view_delay > 0.0f) return;
  const std::int32_t f = client.followed_client;
  if (f >= 0 && f < 65536) {
    const GameClient* target = in_game(server, static_cast<std::uint16_t>(f));
    // Following ends when the target is the watcher itself, has left the game, is not playing or
    // belongs to a team the watcher may not see.
    if (f == number || target == nullptr || target->session_state != GameClient::kPlaying || !may_watch(client, *target)) {
      stop_following(server, number);
    }
  }
  GameClient& after = server.level.clients[number];
  // A spectator without free look cannot stay on its own, so the next player is tried in the same
  // frame in which the old target was lost.
  if (after.followed_client < 0 && (after.spectate_permissions & GameClient::kFreeLook) == 0) follow_cycle(server, number, 1);
}

}  // namespace

ThinkHooks& no_think_hooks() {
  static ThinkHooks hooks;
  return hooks;
}

// Runs one command for a client. The order matters: the inactivity check may disconnect, so the
// slot is looked up after it, and the time is clamped before the elapsed time is computed from it.
void think(GameContext& ctx, ThinkHooks& hooks, std::uint16_t number, UserCmd& command) {
  Server& server = ctx.server;
  if (number >= server.level.clients.size()) return;
  if (!check_inactivity(ctx, number, command)) return;
  GameClient* client = in_game(server, number);
  if (client == nullptr) {
    logging::debug(kTarget, "usercmd for a client that is not connected", {{"client", number}});
    return;
  }
  clamp_time(server, number, command);
  const std::int64_t msec = std::int64_t{command.time} - client->ps.command_time;
  // A repeated or late command, including one whose clamped time is not past the last one run, is
  // dropped here before it can change buttons, weapon or stored commands.
  if (msec <= 0) {
    logging::trace(kTarget, "stale usercmd dropped", {{"client", number}, {"msec", msec}});
    return;
  }
  // Comes before the move, which is handed the inventory and so sees the pending weapon within the
  // same command.
  request_weapon(*client, command);
  // The move reads both commands from the client, so the old one has to be saved before it is
  // overwritten.
  client->previous_command = client->command;
  client->command = command;
  switch (client->session_state) {
    case GameClient::kSpectator:
      think_spectator(ctx, hooks, number, command);
      break;
    case GameClient::kIntermission:
      client->ps.command_time = command.time;
      take_buttons(*client, command);
      break;
    // Dead clients come through here too, since only spectators and intermission have paths of
    // their own.
    default:
      think_playing(ctx, hooks, number, command, static_cast<std::int32_t>(std::min<std::int64_t>(msec, INT32_MAX)));
      break;
  }
}

// Rebuilds the client's player state once its commands have run. Following is settled first,
// because the follow hints depend on its outcome.
void end_frame(GameContext& ctx, ThinkHooks& hooks, std::uint16_t number) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (number >= level.clients.size()) return;
  const std::int32_t t = level.level_time;
  keep_following(server, number);

  GameClient& client = level.clients[number];
  if (client.connection_state == GameClient::kFree) return;
  PlayerState& ps = client.ps;
  ps.gravity = util::saturating_int(cvar::get_float(server.cvars, "g_gravity"));
  ps.move_flags = client.controls_frozen ? ps.move_flags | kFrozenMove : ps.move_flags & ~kFrozenMove;
  ps.move_speed_scale = client.move_speed_scale;
  if (t >= client.shellshock_end) ps.move_flags &= ~kShellShockMove;

  const bool has_entity = number < level.entities.size() && level.entities[number].in_use();
  // A client without an entity counts as having no health, so in a playing session it is reported
  // as dead unless noclip or ufo applies.
  const std::int32_t health = has_entity ? level.entities[number].health : 0;
  // Their rows carry 16 signed bits: a scripted value beyond them arrives at the limit, not wrapped.
  constexpr std::int32_t kRowLow = std::numeric_limits<std::int16_t>::min();
  constexpr std::int32_t kRowHigh = std::numeric_limits<std::int16_t>::max();
  ps.health = std::clamp(health, kRowLow, kRowHigh);
  ps.max_health = std::clamp(client.max_health, kRowLow, kRowHigh);
  // The client's HUD sweeps its minimap only while this says so.
  ps.radar = radar_on(level, client);
  // Uses the unclamped health, and must come before damage_feedback and announce_changes, which
  // both test the move type.
  ps.move_type = player_type(client, health);
  if (has_entity && level.entities[number].state == GameEntity::kLinked) {
    if (ps.move_type == static_cast<std::uint8_t>(PlayerType::Dead)) ps.move_type = static_cast<std::uint8_t>(PlayerType::DeadLinked);
    if (ps.move_type == static_cast<std::uint8_t>(PlayerType::Normal)) ps.move_type = static_cast<std::uint8_t>(PlayerType::NormalLinked);
  }
  ps.follow_hint_flags = follow_hint_flags(client);
  damage_feedback(client, t);

  if (has_entity) {
    GameEntity& entity = level.entities[number];
    // Noclip, ufo and non-playing clients get no contents. eject tests these bits further down, so
    // such clients neither push others nor get pushed.
    entity.contents = client.noclip || client.ufo ? 0 : client.session_state == GameClient::kPlaying ? kBodyContents : 0;
    if ((client.session_state == GameClient::kSpectator || client.session_state == GameClient::kIntermission) && server.game) {
      server.game->unlink(number);
    }
  }

  hooks.run_turret_user(ctx, number);
  hooks.find_use_hint(ctx, number);
  hooks.update_player_anims(ctx, number);
  // The hooks above may have ended the connection, so the slot is checked again before anyone is
  // pushed.
  if (in_game(server, number) != nullptr) eject(server, number);
  announce_changes(ctx, number);
  if (number < level.clients.size()) {
    GameClient& after = level.clients[number];
    // 0 means that no ping is running, so it is excluded from the time test and also written back
    // once the ping expires.
    if (after.compass_ping_expiry != 0 && t >= after.compass_ping_expiry) after.compass_ping_expiry = 0;
  }
}

}  // namespace server::client
