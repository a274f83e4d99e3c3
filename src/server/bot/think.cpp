/*
 * Turns a bot's stored state and its client's current state into one user command per call of
 * think. A client out of play, a running commanded press and idle mode each return early;
 * otherwise holding use, combat or travel supplies the move. The view then turns toward the aim or
 * the walking direction, and the world-space move is rotated into that new view. BotState carries
 * view, timers and random state from call to call, so times passed for a bot should not run
 * backwards.
 */
#include <algorithm>
#include <cmath>

#include "server/bot/bot.h"
#include "server/core/cvar.h"
#include "sim/weapon/table.h"
#include "util/xorshift.h"

namespace server::bot {
namespace {

constexpr std::uint8_t kSpectatorMove = 4;
constexpr std::uint32_t kForcedForward = 0x10;
constexpr std::int32_t kLocationSettleMs = 500;
constexpr std::int32_t kWeaponReturnMs = 4000;

bool is_playing(const GameClient& client) {
  return client.ps.move_type != kSpectatorMove && client.session_state < GameClient::kSpectator;
}

// The angle as the 16-bit code of a command, against the player's delta angle.
std::uint32_t angle_code(float angle, float delta) {
  // One unit is 360/65536 degrees, and the unsigned cast wraps negatives: -90 degrees gives -16384
  // units, sent as 49152. The delta comes off first, so that code plus delta angle gives the
  // wanted view.
  const float units = normalize180(angle - delta) / (360.0f / 65536.0f);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::lround(units)));
}

void set_view(UserCmd& command, const GameClient& client, float pitch, float yaw) {
  command.angles[0] = angle_code(pitch, client.ps.delta_angles[0]);
  command.angles[1] = angle_code(yaw, client.ps.delta_angles[1]);
  command.angles[2] = 0;
}

UserCmd view_command(std::int32_t time, std::uint32_t buttons, const GameClient& client, float pitch, float yaw) {
  UserCmd command;
  command.time = time;
  command.buttons = buttons;
  set_view(command, client, pitch, yaw);
  return command;
}

bool is_use_trigger_entity(const Server& server, std::uint16_t entity) {
  if (entity >= server.level.entities.size()) return false;
  const GameEntity& e = server.level.entities[entity];
  return e.in_use() && e.classname.starts_with("trigger_use");
}

AmmoState ammo_of(const Server& server, const GameClient& client) {
  const std::uint32_t weapon = client.ps.weapon;
  if (weapon == 0) return {};
  const sim::weapon::WeaponDef& def = server.weapons.def(weapon);
  AmmoState ammo;
  ammo.clip = client.inventory.clip[def.clip_index % client.inventory.clip.size()];
  ammo.reserve = def.clip_only ? ammo.clip > 0 : client.inventory.stock[def.ammo_index % client.inventory.stock.size()] > 0;
  return ammo;
}

std::int32_t clip_size_of(const Server& server, std::uint32_t weapon) {
  return weapon == 0 ? 0 : server.weapons.def(weapon).clip_size;
}

// Step 3: a commanded press; true when it made the command.
bool commanded_press(BotState& bot, const GameClient& client, std::int32_t time, UserCmd& command) {
  // Readiness latches: once the weapon has been in hand with weapon_state 0, later calls count as
  // ready even if it changes. A press_weapon of 0 needs no wait.
  const bool was_ready = bot.press_weapon_ready != 0;
  const bool ready = was_ready || bot.press_weapon == 0 ||
                     (client.ps.weapon == bot.press_weapon && client.ps.weapon_state == 0);
  std::int32_t end = 0;
  if (ready && !was_ready) {
    // The duration counts from the moment of readiness, not from the request, and replaces the
    // waiting deadline. Adding in 64 bits and clamping avoids overflow.
    end = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{time} + bot.press_duration, INT32_MIN, INT32_MAX));
  } else if (bot.press_mode == BotState::kPressRunning) {
    end = bot.press_end;
  } else {
    // First call for a request whose weapon isn't in hand: this sets the deadline that later calls
    // read back from press_end, so waiting can't extend itself.
    end = time + kPressFallbackMs;
  }
  if (time >= end) {
    bot.press_mode = BotState::kPressNone;
    return false;
  }
  bot.press_mode = BotState::kPressRunning;
  bot.press_end = end;
  bot.press_weapon_ready = ready ? 1 : 0;
  // Following the client's own view here lets normal turning resume from where the player really
  // looks once the press ends.
  bot.yaw = client.ps.view_angles[1];
  bot.pitch = client.ps.view_angles[0];
  command = view_command(time, ready ? bot.press_buttons : 0, client, bot.pitch, bot.yaw);
  command.weapon = bot.press_weapon > 255 ? 0 : static_cast<std::uint8_t>(bot.press_weapon);
  return true;
}

std::int8_t clamp_move(float value) {
  return static_cast<std::int8_t>(std::clamp(value, -127.0f, 127.0f));  // truncated toward zero
}

}  // namespace

std::uint32_t next_random(BotState& bot) {
  return bot.random_state = util::xorshift32(bot.random_state);
}

float draw(BotState& bot) { return static_cast<float>(next_random(bot) & 0xFFFFu) / 65536.0f; }

float normalize180(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod keeps the sign of its input, hence the correction: -190 becomes -10, then 350, then 170.
  // The result lies in [-180, 180), so 180 itself comes out as -180.
  float a = std::fmod(degrees + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  a -= 180.0f;
  // Adding 360 to a tiny negative remainder can round to exactly 360, which would otherwise leave
  // 180 here.
  return a >= 180.0f ? a - 360.0f : a;
}

bool use_hold(BotState& bot, std::uint16_t hint, std::int32_t time) {
  if (hint == kNoEntity || (bot.ignoring_trigger && time < bot.ignore_until && hint == bot.ignored_trigger)) {
    bot.holding_use = false;
    return false;
  }
  // A different trigger restarts the clock, so each one gets its full hold time.
  if (!bot.holding_use || bot.held_trigger != hint) bot.hold_start = time;
  bot.holding_use = true;
  bot.held_trigger = hint;
  if (std::int64_t{time} - bot.hold_start <= kUseHoldMs) return true;
  // Nothing came of holding it: leave it alone for a while and pick another goal.
  bot.ignoring_trigger = true;
  bot.ignored_trigger = hint;
  bot.ignore_until = time + kIgnoreMs;
  bot.holding_use = false;
  bot.goal_kind = 0;
  bot.goal_trigger = 0;
  bot.path.clear();
  return false;
}

bool is_team_use_trigger(const Server& server, const BotWorld& world, std::uint8_t team, std::uint16_t entity) {
  if (entity >= server.level.entities.size()) return false;
  const GameEntity& e = server.level.entities[entity];
  return e.in_use() && e.classname.size() > 10 && e.classname.starts_with("trigger_use") &&
         world.trigger_team(server, entity) == team;
}

void start_press(BotState& bot, std::uint32_t buttons, std::int32_t duration_ms, std::uint32_t weapon) {
  bot.press_mode = BotState::kPressRequested;
  bot.press_buttons = buttons;
  bot.press_duration = duration_ms;
  // Saturating keeps an oversized number from wrapping: 65536 would become 0, which
  // commanded_press reads as needing no weapon.
  bot.press_weapon = static_cast<std::uint16_t>(std::min<std::uint32_t>(weapon, 0xFFFF));
  bot.press_weapon_ready = 0;
}

UserCmd think(BotState& bot, Server& server, const BotWorld& world, std::optional<nav::NavSearch>& search,
              std::uint16_t slot, std::int32_t time) {
  UserCmd command;
  command.time = time;
  if (slot >= server.level.clients.size()) return command;
  const GameClient& client = server.level.clients[slot];
  const sim::state::PlayerState& ps = client.ps;

  if (!is_playing(client)) {
    bot.path.clear();
    bot.has_enemy = 0;
    // A negative spawn_time makes the next playing call run the spawn setup below, unless a press
    // or idle mode returns first.
    bot.spawn_time = -1;
    bot.yaw = ps.view_angles[1];
    bot.pitch = ps.view_angles[0];
    // Use goes down in even 33 ms periods and up in odd ones, so it arrives as repeated presses:
    // 9900 / 33 is 300, pressed; 9933 gives 301, released.
    return view_command(time, (time / 33) % 2 == 0 ? kUse : 0, client, bot.pitch, bot.yaw);
  }

  if (bot.press_mode != BotState::kPressNone && commanded_press(bot, client, time, command)) return command;

  const std::uint16_t hint_entity = world.use_hint(server, slot);
  const std::uint16_t use_hint = is_use_trigger_entity(server, hint_entity) ? hint_entity : kNoEntity;
  if (cvar::get_int(server.cvars, "bot_idle") != 0) {
    bot.yaw = ps.view_angles[1];
    return view_command(time, use_hint != kNoEntity ? kUse : 0, client, bot.pitch, bot.yaw);
  }

  if (bot.spawn_time < 0) {
    bot.spawn_time = time;
    bot.yaw = ps.view_angles[1];
    bot.pitch = 0.0f;
    bot.path.clear();
    reset_follow(bot);
    bot.next_goal_check = time;
  }

  const std::array<float, 3> position = {ps.origin[0], ps.origin[1], ps.origin[2]};
  const std::array<float, 3> eye = {position[0], position[1], position[2] + static_cast<float>(ps.view_height_target)};
  if (time >= bot.next_enemy_scan) {
    bot.next_enemy_scan = time + kScanMs;
    find_enemy(bot, server, world, slot, eye, time);
  }

  const AmmoState ammo = ammo_of(server, client);
  const bool engaged = is_engaged(bot, server, world, slot, time);

  std::uint32_t buttons = 0;
  std::array<float, 2> move{};
  bool on_path = false;
  bool holding = false;
  bool combat = false;
  CombatAim aim;
  // An enemy doesn't break off a hold already under way, but while engaged no new hold starts.
  // use_hold also has to run without a hint, since that is how holding_use gets cleared.
  if (!(engaged && !bot.holding_use)) holding = use_hold(bot, use_hint, time);
  if (holding) {
    buttons = kUse;
  } else if (engaged && bot.enemy < server.level.entities.size() && server.level.entities[bot.enemy].in_use()) {
    combat = true;
    aim = steer(bot, server, bot.enemy, eye, time);
    move = aim.move;
  } else {
    const TravelStep step = travel(bot, server, world, search, position, time);
    move = {step.move[0], step.move[1]};
    on_path = step.on_path;
    if (step.crouch) buttons |= kCrouch;
  }

  // Turn toward the aim, or the way the bot goes.
  const float step_limit = std::max(bot.turn_rate, 0.0f) * kFrameSeconds;
  float target_yaw = bot.yaw;
  float target_pitch = 0.0f;
  if (combat) {
    target_yaw = aim.yaw;
    target_pitch = aim.pitch;
  } else if (std::hypot(move[0], move[1]) >= 0.1f) {
    target_yaw = std::atan2(move[1], move[0]) * kDegreesPerRadian;
  }
  // Normalizing the difference picks the shorter way round: from 170 to -170 it is 20, not -340,
  // so a limit of 19.8 gives 189.8, stored as -170.2.
  bot.yaw = normalize180(bot.yaw + std::clamp(normalize180(target_yaw - bot.yaw), -step_limit, step_limit));
  bot.pitch = std::clamp(bot.pitch + std::clamp(target_pitch - bot.pitch, -step_limit, step_limit), -kPitchLimit, kPitchLimit);

  const float c = std::cos(bot.yaw * kRadiansPerDegree);
  const float s = std::sin(bot.yaw * kRadiansPerDegree);
  // Projects the world move on the view's forward and right axes, using the yaw just turned to
  // because the command carries that same yaw. At yaw 90, a move of (1, 0) gives forward 0 and
  // right 127.
  const float forward = move[0] * c + move[1] * s;
  command.forward_move = clamp_move(127.0f * forward);
  command.right_move = clamp_move(127.0f * (move[0] * s - move[1] * c));
  if ((ps.move_flags & kForcedForward) != 0) command.forward_move = 127;

  if (on_path && !holding && !engaged && forward > 0.9f) buttons |= kSprint;
  if (time < bot.jump_until) buttons |= kJump;
  if (combat) {
    buttons |= fire_buttons(bot, server, world, slot, aim, ammo, time);
  } else {
    const std::int32_t clip_size = clip_size_of(server, ps.weapon);
    // Integer division: a clip size of 30 reloads at 9 but not at 10, and clip sizes 1 and 2 give
    // a threshold of 0, which an empty clip is not below.
    if (ammo.reserve && clip_size >= 1 && ammo.clip < clip_size / 3) buttons |= kReload;
  }
  if (time < bot.throw_until) buttons |= kFrag;

  if (ps.location_selection != 0) {
    // Odd periods send select without pick, so the pick is released before it is pressed again.
    if (std::int64_t{time} - bot.spawn_time < kLocationSettleMs || (time / 33) % 2 != 0) {
      buttons |= kLocationSelect;
    } else {
      buttons |= kLocationSelect | kLocationPick;
      command.byte_param_0 = static_cast<std::int8_t>(static_cast<std::int32_t>((draw(bot) - 0.5f) * 120.0f));
      command.byte_param_1 = static_cast<std::int8_t>(static_cast<std::int32_t>((draw(bot) - 0.5f) * 120.0f));
    }
  }

  if (!engaged) {
    const ReturnWeapon back = world.return_weapon(server, slot);
    // Numbers outside 1 to 255 are rejected before the inventory lookup and the cast to a byte.
    if (back.weapon >= 1 && back.weapon <= 255 && back.ready == 1 && client.inventory.held.has(back.weapon) &&
        back.weapon != ps.weapon && std::int64_t{time} - bot.spawn_time > kWeaponReturnMs) {
      command.weapon = static_cast<std::uint8_t>(back.weapon);
    }
  }

  command.buttons = buttons;
  set_view(command, client, bot.pitch, bot.yaw);
  return command;
}

BotWorld& default_bot_world() {
  static BotWorld world;
  return world;
}

}  // namespace server::bot
