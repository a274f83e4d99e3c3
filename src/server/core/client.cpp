/*
 * Makes the record of a client slot, spawns its player, and moves a spectator onto and off the
 * players it follows. All of it works on the slot's GameClient in the LevelState and on the entity
 * of the same number. A spawn resets the record, then sets up the entity, then the view angles,
 * and last hands the client to the game for its end of frame and its command. Following stores the
 * chosen slot in the record; leaving turns that player's view into a place for the spectator. A
 * slot number past the client list changes nothing.
 */
#include "server/core/client.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "server/core/game.h"
#include "server/core/server.h"

namespace server::client {
namespace {

constexpr float kToRadians = std::numbers::pi_v<float> / 180.0f;
constexpr Vec3 kFollowExitMins = {-8.0f, -8.0f, -8.0f};
constexpr Vec3 kFollowExitMaxs = {8.0f, 8.0f, 8.0f};
constexpr float kFollowBack = 40.0f;
constexpr float kFollowUp = 10.0f;
constexpr float kFollowPitch = 15.0f;

// Forward and up of view angles in degrees (pitch down positive, yaw about the vertical, roll about
// forward).
void angle_vectors(const float angles[3], Vec3& forward, Vec3& up) {
  const float sp = std::sin(angles[0] * kToRadians);
  const float cp = std::cos(angles[0] * kToRadians);
  const float sy = std::sin(angles[1] * kToRadians);
  const float cy = std::cos(angles[1] * kToRadians);
  const float sr = std::sin(angles[2] * kToRadians);
  const float cr = std::cos(angles[2] * kToRadians);
  // The sine of the pitch is negated because pitch counts downwards: a pitch of 90 gives a forward
  // of about (0, 0, -1).
  forward = {cp * cy, cp * sy, -sp};
  up = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
}

// Adds in 64 bits and caps the sum at the largest 32-bit value, so a huge timeout becomes a far
// deadline and not a wrapped, negative one. Only the upper end is capped.
std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// The spawn's reset of the player state: the flags keep the two persistent bits and flip the teleport bit.
void reset_player_state(sim::state::PlayerState& ps, std::uint16_t number, const Vec3& origin) {
  // Read before the wipe below, which would lose the flags. 0x100042 becomes 0x100000 and the next
  // spawn makes that 0x100002, so the teleport bit changes with each spawn.
  const std::uint32_t kept_flags = (ps.player_flags & (0x100000u | 0x2u)) ^ 0x2u;
  ps = sim::state::PlayerState{};
  ps.client_num = number;
  ps.player_flags = kept_flags;
  ps.move_flags = 0x400;
  for (int i = 0; i < 3; ++i) ps.origin[i] = origin[i];
  ps.move_type = static_cast<std::uint8_t>(PlayerType::Normal);
}

// A target on neither side needs the kWatchNone bit; holding both team bits is not enough.
bool may_watch(const GameClient& follower, const GameClient& target) {
  std::uint8_t needed = GameClient::kWatchNone;
  if (target.team == GameClient::kTeamAxis) needed = GameClient::kWatchAxis;
  if (target.team == GameClient::kTeamAllies) needed = GameClient::kWatchAllies;
  return (follower.spectate_permissions & needed) != 0;
}

// Indexes the follower unchecked, so the caller must have checked that slot. A client never
// qualifies as its own target, and neither does one that is dead or spectating.
bool qualifies(const LevelState& level, std::uint16_t follower, std::size_t k) {
  if (k == follower || k >= level.clients.size()) return false;
  const GameClient& target = level.clients[k];
  return target.connection_state == GameClient::kInGame && target.session_state == GameClient::kPlaying &&
         may_watch(level.clients[follower], target);
}

}  // namespace

// The record starts as a connecting spectator, in both its session state and its movement type.
// Having a BotState at all is what marks a bot.
GameClient new_record(std::uint16_t number, bool bot, std::string_view name) {
  GameClient client;
  client.number = number;
  client.name = std::string(name);
  client.connection_state = GameClient::kConnecting;
  if (bot) client.bot = std::make_unique<BotState>();
  client.session_state = GameClient::kSpectator;
  client.ps.client_num = number;
  client.ps.move_type = static_cast<std::uint8_t>(PlayerType::Spectator);
  return client;
}

void set_view_angles(Server& server, std::uint16_t number, const Vec3& angles) {
  if (number >= server.level.clients.size()) return;
  GameClient& client = server.level.clients[number];
  for (int axis = 0; axis < 3; ++axis) {
    // One step of the 16-bit code is 360 / 65536 degrees, so 16384 gives 90.
    const float command = static_cast<float>(client.command.angles[axis] & 0xFFFFu) * (360.0f / 65536.0f);
    const float d = (angles[axis] - command) / 360.0f;
    // Wraps the difference into -180 up to, but not including, 180. An angle of 270 against a
    // command at 90 gives d = 0.5, minus floor(1.0) is -0.5, so the delta is -180.
    client.ps.delta_angles[axis] = (d - std::floor(d + 0.5f)) * 360.0f;
    client.ps.view_angles[axis] = angles[axis];
  }
  client.view_angles = angles;
  if (number < server.level.entities.size() && server.level.entities[number].in_use()) {
    server.level.entities[number].angles = {0.0f, angles[1], 0.0f};
  }
}

void spawn(Server& server, std::uint16_t number, const Vec3& origin, const Vec3& angles) {
  LevelState& level = server.level;
  if (number < level.clients.size()) {
    GameClient& client = level.clients[number];
    // The turret is released while the record still names it.
    if (client.turret_use == 1) {
      if (server.game) server.game->release_turret_user(client.turret_entity);
      client.turret_use = 0;
      client.turret_entity = 0;
    }
  }
  const std::int32_t inactivity = cvar::get_int(server.cvars, "g_inactivity");
  // Widened before the multiplication, since 2147483647 seconds in milliseconds does not fit 32
  // bits. A setting below 1 gives the 60 second default, not an endless wait.
  const std::int64_t timeout = inactivity >= 1 ? std::int64_t{inactivity} * 1000 : GameClient::kDefaultInactivityMs;
  if (number >= level.clients.size()) return;
  GameClient& client = level.clients[number];

  client.spawn_count += 1;
  // Has to come before set_view_angles, as it wipes the angles which that call writes.
  reset_player_state(client.ps, number, origin);
  client.inventory = sim::state::Inventory{};
  client.origin = origin;

  client.spawn_time = level.level_time;
  client.inactivity_deadline = saturating_add(level.level_time, timeout);
  client.inactivity_warned = false;
  client.last_stand = false;
  client.damage_from_world = false;
  client.damage_this_frame = 0;
  client.damage_origin = {};
  client.damage_feedback_time = 0;
  client.last_weapon_announced = 0;
  client.noclip = false;
  client.ufo = false;
  client.anim_index = -1;
  client.anim_scale = 1.0f;
  client.weapon_view_scale = 1.0f;
  client.shellshock_end = 0;

  // The last command that ran replaces the current one. Its buttons also become the previous ones,
  // so a button held across the spawn is no new press.
  if (client.held_command) client.command = *client.held_command;
  client.previous_buttons = client.command.buttons;
  client.new_buttons = 0;
  client.turret_use = 0;
  client.button_latch = false;
  client.command.time = level.level_time;
  client.held_command = client.command;
  // Leaves the player state 100 ms behind the command stamped above, so client_think below gets a
  // command newer than the state.
  client.ps.command_time = level.level_time - 100;

  level.counters.spawns += 1;
  if (client.spawn_count > 1) level.counters.respawns += 1;

  const bool watching = client.session_state == GameClient::kSpectator ||
                        client.session_state == GameClient::kIntermission;
  if (number < level.entities.size() && level.entities[number].in_use()) {
    GameEntity& entity = level.entities[number];
    entity.origin = origin;
    entity.mins = kPlayerMins;
    entity.maxs = kPlayerMaxs;
    entity.classname = "player";
    entity.teleport_toggle = !entity.teleport_toggle;
    entity.takes_damage = 1;
    entity.contents = 0;
    // A dead client keeps zero contents as well, yet it is still linked below.
    if (!client.noclip && !client.ufo && client.session_state == GameClient::kPlaying) entity.contents = kBodyContents;
    if (watching && server.game) server.game->unlink(number);
  }
  // Runs after the held command is restored, because the deltas are taken against client.command.
  set_view_angles(server, number, angles);
  if (!server.game) return;
  // A spectator stays out of the world: only bodies are linked.
  if (!watching) game::link_entity(level, *server.game, number);
  server.game->end_client_frame(server, number);
  server.game->client_think(server, number, client.command);
}

std::int32_t follow_cycle(Server& server, std::uint16_t number, int direction) {
  LevelState& level = server.level;
  if (number >= level.clients.size()) return -1;
  GameClient& follower = level.clients[number];
  const auto n = static_cast<std::int64_t>(level.clients.size());
  const std::int64_t f = follower.followed_client;
  // The remainder of a negative k is negative in C++, hence the second step: with 4 slots, -1
  // becomes 3. The check above guarantees that n is not zero.
  const auto wrap = [n](std::int64_t k) { return ((k % n) + n) % n; };
  // Visits the other slots outwards from the followed one. From -1, a direction of +1 begins at
  // slot 0.
  for (std::int64_t i = 1; i < n; ++i) {
    const std::int64_t k = wrap(f + i * direction);
    if (qualifies(level, number, static_cast<std::size_t>(k))) {
      follower.followed_client = static_cast<std::int32_t>(k);
      return follower.followed_client;
    }
  }
  // The current slot is tried last, so a client stays with its player when there is no other, and
  // gets -1 once that player no longer qualifies.
  const std::int64_t k = wrap(f);
  follower.followed_client = qualifies(level, number, static_cast<std::size_t>(k)) ? static_cast<std::int32_t>(k) : -1;
  return follower.followed_client;
}

void stop_following(Server& server, std::uint16_t number) {
  LevelState& level = server.level;
  if (number >= level.clients.size()) return;
  GameClient& spectator = level.clients[number];
  const std::int32_t f = spectator.followed_client;
  // Cleared before the early return, so following ends even with no world to trace in; the
  // spectator then stays where it is.
  spectator.followed_client = -1;
  spectator.second_followed = -1;
  if (f < 0 || static_cast<std::size_t>(f) >= level.clients.size() || !server.game || !server.game->has_world()) return;
  const sim::state::PlayerState& watched = level.clients[static_cast<std::size_t>(f)].ps;
  const Vec3 eye = server.game->view_origin(watched);
  Vec3 forward;
  Vec3 up;
  angle_vectors(watched.view_angles, forward, up);
  Vec3 end;
  for (int i = 0; i < 3; ++i) end[i] = eye[i] - kFollowBack * forward[i] + kFollowUp * up[i];
  // Sweeps a 16 unit cube, not a line, to keep the spectator's position clear of the wall itself.
  // The fraction scales the whole offset: with a level view, 0.25 means 10 back and 2.5 up.
  const float fraction = server.game->trace_box(eye, end, kFollowExitMins, kFollowExitMaxs, kNoEntity, kFollowExitMask);
  Vec3 position;
  for (int i = 0; i < 3; ++i) position[i] = eye[i] + fraction * (end[i] - eye[i]);

  if (number < level.entities.size()) {
    level.entities[number].origin = position;
    level.entities[number].teleport_toggle = !level.entities[number].teleport_toggle;
  }
  for (int i = 0; i < 3; ++i) {
    spectator.ps.origin[i] = position[i];
    spectator.ps.velocity[i] = 0.0f;
  }
  spectator.origin = position;
  spectator.ps.player_flags ^= 0x2u;
  // Pitch is positive downwards, so 15 more tilts the view down towards the player being left.
  set_view_angles(server, number, {watched.view_angles[0] + kFollowPitch, watched.view_angles[1], watched.view_angles[2]});
}

}  // namespace server::client
