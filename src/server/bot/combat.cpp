/*
 * Picks a bot's target, decides whether to fight it, and turns it into an aim, a movement
 * direction and button bits. find_enemy keeps the target and its two times in BotState; is_engaged
 * reads them, steer makes a CombatAim for one entity, and fire_buttons combines that aim with the
 * acquisition time, so both must be current. The timers for jitter, strafing, bursts and throws
 * also live in BotState and are compared with the time passed in. steer and fire_buttons draw
 * random numbers from the bot, so adding or reordering a draw changes what follows in a replay.
 */
#include <algorithm>
#include <cmath>

#include "server/bot/bot.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"

namespace server::bot {
namespace {

using Point = std::array<float, 3>;

constexpr float kAlwaysSeen = 350.0f;
constexpr float kFacingCos = -0.08715577f;  // 95 degrees either side of the facing
constexpr float kDefaultBoxTop = 60.0f;
constexpr std::int32_t kReacquireMs = 1500;
constexpr std::int32_t kForgetMs = 2500;
constexpr std::int32_t kEngageMs = 400;
constexpr float kObjectiveFightRange = 300.0f;
constexpr std::int32_t kJitterMs = 250;
constexpr float kAimHeight = 0.78f;
constexpr float kFarAway = 900.0f;
constexpr float kTooClose = 180.0f;
constexpr float kSightsRange = 600.0f;
constexpr float kThrowNear = 350.0f;
constexpr std::int32_t kThrowHoldMs = 330;
constexpr std::uint32_t kFiringForbidden = 0x80;
constexpr std::uint8_t kSpectatorMove = 4;

float distance(const Point& a, const Point& b) { return std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]); }

// Numbers below the client count are players, whose position comes from the player state; higher
// ones index the entity list, so the caller must pass a number inside it.
Point origin_of(const Server& server, std::uint16_t entity) {
  if (entity < server.level.clients.size()) {
    const auto& o = server.level.clients[entity].ps.origin;
    return {o[0], o[1], o[2]};
  }
  return server.level.entities[entity].origin;
}

bool sight_clear(const sim::world::World& world, const Point& from, const Point& to, std::uint16_t bot, std::uint16_t target) {
  constexpr sim::Vec3 kPoint{};
  return sim::world::sight_trace_passed(world, {from[0], from[1], from[2]}, {to[0], to[1], to[2]}, kPoint, kPoint, bot,
                                        target, static_cast<std::int32_t>(kSightMask));
}

// Widened to 64 bits before subtracting: 2,000,000,000 minus -2,000,000,000 would overflow 32
// bits.
std::int64_t since(std::int32_t time, std::int32_t then) { return std::int64_t{time} - then; }

}  // namespace

void find_enemy(BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot, const Point& eye,
                std::int32_t time) {
  const auto& clients = server.level.clients;
  const sim::world::World* collision = world.collision_world(server);
  // Leaves the remembered enemy untouched, so without a collision world nothing is found and
  // nothing is forgotten.
  if (slot >= clients.size() || collision == nullptr) return;
  const float fx = std::cos(bot.yaw * kRadiansPerDegree);
  const float fy = std::sin(bot.yaw * kRadiansPerDegree);
  const std::uint8_t team = clients[slot].team;
  std::optional<std::uint16_t> best;
  float best_distance = 0.0f;

  for (std::size_t n = 0; n < clients.size(); ++n) {
    const GameClient& other = clients[n];
    if (other.connection_state != GameClient::kInGame || n == slot || other.ps.move_type == kSpectatorMove ||
        other.session_state != GameClient::kPlaying || (team != 0 && other.team == team)) {
      continue;
    }
    const Point origin = {other.ps.origin[0], other.ps.origin[1], other.ps.origin[2]};
    const float d = distance(eye, origin);
    if (d > kSightRange) continue;
    // Nearby enemies are noticed whatever the facing. Farther out the horizontal heading decides:
    // straight behind gives a cosine of -1 and is skipped, 94 degrees gives -0.070 and passes.
    if (d > kAlwaysSeen) {
      const float hx = origin[0] - eye[0];
      const float hy = origin[1] - eye[1];
      // The floor of 1 avoids dividing by zero for an enemy directly above or below, whose cosine
      // then comes out as 0 and passes.
      const float length = std::max(std::hypot(hx, hy), 1.0f);
      if ((hx * fx + hy * fy) / length < kFacingCos) continue;
    }
    // Tested before the traces, so a farther candidate costs none. On equal distances the lower
    // client number stays.
    if (best && d >= best_distance) continue;
    const bool slot_used = n < server.level.entities.size() && server.level.entities[n].in_use();
    const float top = slot_used ? server.level.entities[n].maxs[2] : kDefaultBoxTop;
    const auto number = static_cast<std::uint16_t>(n);
    // Either height is enough, so an enemy whose upper part shows over cover is still seen. With
    // the default top of 60 the points lie 54 and 42 above the origin.
    if (sight_clear(*collision, eye, {origin[0], origin[1], origin[2] + 0.9f * top}, slot, number) ||
        sight_clear(*collision, eye, {origin[0], origin[1], origin[2] + 0.7f * top}, slot, number)) {
      best = number;
      best_distance = d;
    }
  }

  // Helicopters compete with the best player on distance, but without a facing test. One without
  // an owner counts as hostile, and with team 0 so does any that is not the bot's own.
  for (std::size_t n = 0; n < server.level.entities.size(); ++n) {
    const GameEntity& e = server.level.entities[n];
    if (!e.in_use() || !e.is_helicopter) continue;
    const std::uint16_t owner = e.owner.value_or(kNoEntity);
    if (owner == slot) continue;
    if (team != 0 && owner < clients.size() && clients[owner].team == team) continue;
    const float d = distance(eye, e.origin);
    if (d > kSightRange || (best && d >= best_distance)) continue;
    if (sight_clear(*collision, eye, e.origin, slot, static_cast<std::uint16_t>(n))) {
      best = static_cast<std::uint16_t>(n);
      best_distance = d;
    }
  }

  if (best) {
    // Must run before enemy_last_seen is overwritten below. The same enemy seen again after 1,000
    // ms keeps its acquisition time; after 1,501 ms it gets a new one, and with it a new reaction
    // delay in fire_buttons.
    if (bot.has_enemy == 0 || bot.enemy != *best || since(time, bot.enemy_last_seen) > kReacquireMs) {
      bot.enemy_acquired = time;
    }
    bot.has_enemy = 1;
    bot.enemy = *best;
    bot.enemy_last_seen = time;
  } else if (since(time, bot.enemy_last_seen) > kForgetMs) {
    // At exactly 2,500 ms unseen the enemy is still remembered; one millisecond later it is
    // dropped.
    bot.has_enemy = 0;
  }
}

// Being remembered is not enough to be fought: has_enemy can outlast a sighting by 2,500 ms, while
// engagement ends at 400 ms.
bool is_engaged(const BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot, std::int32_t time) {
  if (bot.has_enemy == 0 || since(time, bot.enemy_last_seen) >= kEngageMs || slot >= server.level.clients.size()) {
    return false;
  }
  // On its way to its team's objective a bot fights only what comes close.
  const bool objective_window = bot.pickups_seen == 0 || time < bot.trigger_focus_until || bot.pickup_state != 1;
  const bool heading_to_objective =
      objective_window && bot.goal_kind == 1 &&
      is_team_use_trigger(server, world, server.level.clients[slot].team, bot.goal_trigger);
  if (!heading_to_objective) return true;
  // Keeps origin_of from indexing past the entity list.
  if (bot.enemy >= server.level.entities.size()) return true;
  const auto& o = server.level.clients[slot].ps.origin;
  return distance({o[0], o[1], o[2]}, origin_of(server, bot.enemy)) <= kObjectiveFightRange;
}

// The enemy number must index the entity list even for a player, because the box height is read
// from there.
CombatAim steer(BotState& bot, const Server& server, std::uint16_t enemy, const Point& eye, std::int32_t time) {
  const Point origin = origin_of(server, enemy);
  const float top = server.level.entities[enemy].maxs[2];
  const float dx = origin[0] - eye[0];
  const float dy = origin[1] - eye[1];
  // Aims 0.78 of the way up the box: a top of 70 gives 54.6, which from an eye at 60 is 5.4 below
  // and so a positive, downward pitch.
  const float dz = origin[2] + kAimHeight * top - eye[2];
  const float d3 = std::hypot(dx, dy, dz);
  const float dxy = std::hypot(dx, dy);

  // The error is held for 250 ms, so the aim stays off by a steady amount between draws. A draw of
  // 0.5 means no error and 0 means minus aim_error; the first draw goes to pitch, the second to
  // yaw.
  if (time >= bot.next_jitter) {
    const float u1 = draw(bot);
    const float u2 = draw(bot);
    bot.aim_jitter = {(2.0f * u1 - 1.0f) * bot.aim_error, (2.0f * u2 - 1.0f) * bot.aim_error};
    bot.next_jitter = time + kJitterMs;
  }
  CombatAim aim;
  aim.yaw = bot.aim_jitter[1] + std::atan2(dy, dx) * kDegreesPerRadian;
  aim.pitch = bot.aim_jitter[0] - std::atan2(dz, dxy) * kDegreesPerRadian;
  aim.distance = d3;

  bot.stored_goal = origin;
  bot.stored_goal_set = 1;

  if (time >= bot.next_strafe_change) {
    if (draw(bot) < 0.25f) {
      bot.strafe_side = 0.0f;
    } else {
      // This draw is skipped when the bot stands still, so a strafe change uses two or three
      // draws.
      bot.strafe_side = draw(bot) < 0.5f ? -1.0f : 1.0f;
    }
    // A draw of 0.5 gives 400 + 450, so the next change comes 850 ms later.
    bot.next_strafe_change = time + 400 + static_cast<std::int32_t>(900.0f * draw(bot));
  }
  const float approach = d3 > kFarAway ? 1.0f : (d3 < kTooClose ? -1.0f : 0.0f);
  const float length = std::max(dxy, 1.0f);
  const float ex = dx / length;
  const float ey = dy / length;
  // A world-space direction: approach runs along the line to the enemy, strafing along its
  // right-hand perpendicular. With the enemy far out on +x and strafe_side 1 the result is (1,
  // -1), which is not scaled to length 1.
  aim.move = {approach * ex + bot.strafe_side * ey, approach * ey - bot.strafe_side * ex};
  return aim;
}

// The slot must be a valid client number. A throw is not among the returned buttons; it is
// scheduled through throw_until.
std::uint32_t fire_buttons(BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot,
                           const CombatAim& aim, const AmmoState& ammo, std::int32_t time) {
  const GameClient& client = server.level.clients[slot];
  const sim::weapon::WeaponTable& table = server.weapons;
  const std::uint32_t weapon = client.ps.weapon;
  const float yaw_error = normalize180(aim.yaw - bot.yaw);
  // The angle that 30 units span at the enemy's distance, at least 2.5 degrees: 16.7 at 100 units,
  // while beyond about 687 units the floor applies.
  const float tolerance = std::max(std::atan(30.0f / std::max(aim.distance, 1.0f)) * kDegreesPerRadian, 2.5f);
  const bool can_fire = aim.distance < kSightRange && weapon != 0 && (client.ps.weapon_flags & kFiringForbidden) == 0;

  std::uint32_t buttons = 0;
  // An empty clip without reserve matches neither branch, so the bot presses nothing here.
  if (ammo.reserve && ammo.clip < 1) {
    buttons |= kReload;
  } else if (ammo.clip > 0 && since(time, bot.enemy_acquired) >= bot.reaction_time &&
             std::fabs(aim.pitch - bot.pitch) < 4.0f && std::fabs(yaw_error) < tolerance && can_fire) {
    // Both times contain the same length, so the pause does not depend on it. With both draws 0.5
    // the burst ends at +650 ms and the next may start at +975, a pause of 325.
    if (time >= bot.burst_end && time >= bot.next_burst) {
      const float u1 = draw(bot);
      const float u2 = draw(bot);
      const auto length = static_cast<std::int32_t>(700.0f * u1);
      bot.burst_end = time + 300 + length;
      bot.next_burst = time + length + static_cast<std::int32_t>(350.0f * u2) + 450;
    }
    // A burst runs on the clock: if the aim drifts off, the presses stop but the end does not
    // move.
    if (time < bot.burst_end) {
      const bool semi_automatic = table.def(weapon).fire_type == sim::weapon::FireType::Single;
      // A semi-automatic weapon needs the button released between shots, so it follows the parity
      // of 33 ms slots. Frames at 0, 50, 100 and 150 ms fall in slots 0, 1, 3 and 4: pressed,
      // released, released, pressed.
      if (!semi_automatic || (time / 33) % 2 == 0) buttons |= kAttack;
    }
  }
  // The weapon number is tested first because the definition is looked up before can_fire is.
  if (weapon != 0 && world.sight_flag(table.def(weapon)) && aim.distance > kSightsRange && can_fire) {
    buttons |= kAds;
  }
  if (aim.distance > kThrowNear && aim.distance < kFarAway && time >= bot.next_throw &&
      sim::weapon::inventory::first_offhand_of_class(table, client.inventory, client.ps,
                                                     sim::weapon::OffhandClass::Primary) != 0) {
    bot.throw_until = time + kThrowHoldMs;
    // The wait starts at 9 seconds; a draw of 0.5 makes it 15. It is drawn only when a throw is
    // scheduled.
    bot.next_throw = time + 9000 + static_cast<std::int32_t>(12000.0f * draw(bot));
  }
  return buttons;
}

}  // namespace server::bot
