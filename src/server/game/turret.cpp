/*
 * Sets up turrets from their spawn keys and weapon, decides who may use one, and starts and ends
 * the use. A use is recorded on both sides, in the turret's in_use and user and in the client's
 * turret_use and turret_entity, so starting and ending must change both together. turret_start_use
 * does not repeat the checks of turret_usable; the caller makes them first. The start also saves
 * the player's place and stance, which a dismount with restore gives back.
 */
#include "server/game/turret.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"
#include "sim/weapon/table.h"

namespace server::game {
namespace {

namespace roles = assets::zone::weapon_roles;

constexpr std::uint32_t kProneBit = 0x1;
constexpr std::uint32_t kCrouchBit = 0x2;

// Result from -180 up to but not including 180: 270 is 0.75 turns, less one whole turn, which
// gives -90; 180 gives -180.
float normalize_180(float degrees) {
  const float turns = degrees / 360.0f;
  return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

// Result from 0 up to but not including 360, so -90 gives 270.
float normalize_360(float degrees) {
  const float turns = degrees / 360.0f;
  return (turns - std::floor(turns)) * 360.0f;
}

// Null for a number out of range, a free entity and an entity that is no turret, so callers need
// only this one check. The entity keeps ownership of the record.
TurretInfo* turret_of(LevelState& level, std::uint16_t number) {
  if (number >= level.entities.size() || !level.entities[number].in_use()) return nullptr;
  return level.entities[number].turret.get();
}

const TurretInfo* turret_of(const LevelState& level, std::uint16_t number) {
  if (number >= level.entities.size() || !level.entities[number].in_use()) return nullptr;
  return level.entities[number].turret.get();
}

float key_or(const SpawnPairs& keys, std::string_view key, float fallback) {
  const auto value = spawn_var(keys, key);
  return value ? cvar::parse_float(*value) : fallback;
}

}  // namespace

TriggerCalls& no_trigger_calls() {
  static TriggerCalls calls;
  return calls;
}

// Returns an error text, or nothing on success. The entity is changed only after the weapon and
// the hints have passed, so a failed call leaves it without a turret record.
std::optional<std::string> spawn_turret(Server& server, TriggerCalls& triggers, std::uint16_t entity,
                                        const SpawnPairs& keys) {
  const auto name = spawn_var(keys, "weaponinfo");
  if (!name) return std::string("no weaponinfo specified for turret");
  const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(server.weapons, *name);
  // Index 0 means that the table has no weapon of that name.
  if (weapon == 0) return fmt::format("bad weaponinfo '{}' specified for turret", *name);
  const sim::weapon::WeaponDef& def = server.weapons.def(weapon);
  if (def.weapon_class != sim::weapon::WeaponClass::Turret) {
    return fmt::format("spawn_turret: weapon '{}' isn't a turret. This usually indicates that the weapon failed to load.",
                       *name);
  }
  if (def.weapon_type != sim::weapon::WeaponType::Bullet) {
    return fmt::format("spawn_turret: turret weapon '{}' is not a bullet weapon", *name);
  }
  LevelState& level = server.level;
  // An entity that does not exist is not reported as an error; there is just nothing to set up.
  if (entity >= level.entities.size() || !level.entities[entity].in_use()) return std::nullopt;

  auto info = std::make_shared<TurretInfo>();
  info->weapon = weapon;
  const auto asset = server.content ? server.content->find_weapon(server, def.name) : nullptr;
  if (asset) {
    const auto& hints = roles::turret_hints(asset->refs);
    for (std::size_t i = 0; i < hints.size(); ++i) {
      // A missing or empty hint takes no config-string slot, and its flag stays false.
      if (!hints[i] || hints[i]->empty()) continue;
      const auto index = triggers.hintstring_index(server, *hints[i]);
      if (!index) return index.error();
      (i == 0 ? info->has_use_hint : info->has_second_hint) = true;
      (i == 0 ? info->use_hint : info->second_hint) = *index;
    }
  }
  const auto& params = def.params;
  const auto& arcs = roles::turret_arcs(params);
  // Keys and weapon give the arcs as positive sizes, and a negative one counts as 0. Top and right
  // are stored negated, so each pair reads as a range around the turret's own angle: rightarc 45
  // and leftarc 30 become -45 to 30.
  info->top_arc = -std::max(key_or(keys, "toparc", arcs[0]), 0.0f);
  info->right_arc = -std::max(key_or(keys, "rightarc", arcs[1]), 0.0f);
  info->bottom_arc = std::max(key_or(keys, "bottomarc", arcs[2]), 0.0f);
  info->left_arc = std::max(key_or(keys, "leftarc", arcs[3]), 0.0f);
  info->player_spread = std::max(key_or(keys, "playerSpread", roles::turret_player_spread(params)), 0.0f);
  info->stance_kind = static_cast<std::int32_t>(roles::turret_stance_kind(params));

  GameEntity& e = level.entities[entity];
  e.contents = kTurretContents;
  e.mins = kTurretMins;
  e.maxs = kTurretMaxs;
  e.turret = std::move(info);
  e.is_turret = true;
  // Linked only after contents and box are set, so the link works with the final values.
  if (server.game) link_entity(level, *server.game, entity);
  return std::nullopt;
}

bool within_yaw_arc(float yaw, float arc_a, float arc_b, const Vec3& point, const Vec3& origin) {
  // The arc becomes a centre and a half width. Yaw 0 with arcs -45 and 30 has a half width of 37.5
  // around -7.5, which covers -45 to 30.
  const float half = (std::fabs(arc_b) + std::fabs(arc_a)) / 2.0f;
  const float turns = (yaw + arc_a + half) * (1.0f / 360.0f);
  const float centre = (turns - std::floor(turns + 0.5f)) * 360.0f;
  float dx = point[0] - origin[0];
  float dy = point[1] - origin[1];
  const float length_squared = dx * dx + dy * dy;
  if (length_squared != 0.0f) {
    const float length = std::sqrt(length_squared);
    dx /= length;
    dy /= length;
  }
  const sim::skel::SinCos c = sim::skel::sin_cos_deg(centre);
  // Rounding can push the product slightly past 1, where acos has no result and the comparison
  // would fail for a player right at the centre. The angle has no sign and needs no wrapping.
  const float k = std::clamp(c.cos * dx + c.sin * dy, -1.0f, 1.0f);
  // A player standing on the turret's own spot is 90 degrees off every centre.
  return half >= std::acos(k) * 57.29578f;
}

bool turret_usable(const Server& server, std::uint16_t turret, std::uint16_t client) {
  const LevelState& level = server.level;
  const TurretInfo* info = turret_of(level, turret);
  if (info == nullptr || info->in_use != 0) return false;
  if (!is_client_number(server, client) || level.clients[client].turret_use != 0) return false;
  const GameEntity& entity = level.entities[turret];
  const sim::state::PlayerState& ps = level.clients[client].ps;
  const Vec3 player = {ps.origin[0], ps.origin[1], ps.origin[2]};
  // The turret is passed as the point and the player as the origin, so the direction tested runs
  // from the player to the turret. With yaw 0, a player at x 0 may use a turret at x 50: he stands
  // behind it.
  if (!within_yaw_arc(entity.angles[1], info->right_arc, info->left_arc, entity.origin, player)) return false;
  return ps.grenade_time_left == 0 && ps.ground_entity != kNoEntity;
}

void turret_start_use(Server& server, std::uint16_t turret, std::uint16_t client) {
  LevelState& level = server.level;
  TurretInfo* info = turret_of(level, turret);
  if (info == nullptr || !is_client_number(server, client)) return;
  GameClient& user = level.clients[client];
  sim::state::PlayerState& ps = user.ps;
  ps.player_flags &= ~kTurretStanceBits;
  // Both bits were cleared just before, so no stance of an earlier use is mixed in.
  ps.player_flags |= info->stance_kind == 1 ? 0x200u : info->stance_kind == 2 ? 0x100u : kTurretStanceBits;

  const GameEntity& entity = level.entities[turret];
  // The view limits are handed over as a centre and a half width. A top arc of -20 and a bottom
  // arc of 30 give a half width of 25 and a centre 30 - 25 = 5 degrees below the turret's own
  // pitch.
  const float half_pitch = normalize_180(info->bottom_arc - info->top_arc) / 2.0f;
  const float half_yaw = normalize_180(info->left_arc - info->right_arc) / 2.0f;
  ps.turret_centre_pitch = normalize_360(entity.angles[0] + info->bottom_arc - half_pitch);
  ps.turret_centre_yaw = normalize_360(entity.angles[1] + info->left_arc - half_yaw);
  ps.turret_pitch_arc = half_pitch;
  ps.turret_yaw_arc = half_yaw;

  user.turret_use = 1;
  user.turret_entity = turret;
  user.turret_leave_request = false;

  info->in_use = 1;
  info->user = client;
  // Taken before the per-frame step moves the player to the mount.
  info->saved_origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
  info->saved_stance_valid = 1;
  // Prone is tested first, so it wins if both bits are set. The values are the row numbers of the
  // stance table in turret_dismount.
  info->saved_stance = (ps.move_flags & kProneBit) != 0 ? 2 : (ps.move_flags & kCrouchBit) != 0 ? 1 : 0;
  info->fire_timer = 0;
  info->trigger_held = 0;
}

void turret_dismount(Server& server, std::uint16_t turret, bool restore) {
  LevelState& level = server.level;
  TurretInfo* info = turret_of(level, turret);
  if (info == nullptr) return;
  const bool was_in_use = info->in_use != 0;
  info->in_use = 0;
  // A second dismount ends here and cannot move a player who has already left.
  if (!was_in_use) return;
  info->saved_stance_valid = 0;
  info->pose = {};
  info->trigger_held = 0;
  const std::uint16_t client = info->user;
  if (client >= level.clients.size()) return;
  GameClient& user = level.clients[client];
  user.turret_use = 0;
  user.turret_leave_request = false;
  user.ps.player_flags &= ~kTurretStanceBits;
  // Without restore the player is free of the turret but keeps his present place and stance.
  if (!restore) return;

  sim::state::PlayerState& ps = user.ps;
  // The stance is restored only from a valid save, which the use always made.
  ps.move_flags &= ~(kProneBit | kCrouchBit);
  struct StanceRow {
    std::uint32_t bit;
    std::uint8_t event;
    std::int32_t view_height_target;
  };
  // Indexed by the saved stance: standing sets no bit, crouch and prone set one. Each row adds the
  // event to send and the view height to move to, 60, 40 or 11.
  static constexpr StanceRow kStances[] = {{0, 6, 60}, {kCrouchBit, 7, 40}, {kProneBit, 8, 11}};
  const StanceRow& row = kStances[std::min<std::size_t>(info->saved_stance, 2)];
  ps.move_flags |= row.bit;
  ps.view_height_target = row.view_height_target;
  sim::pm::add_event(ps, row.event, 0);
  teleport(server, client, info->saved_origin);
}

}  // namespace server::game
