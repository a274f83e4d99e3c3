// Weapon fire: after client think has run one command through movement and the weapon step, the weapon
// events it raised become the server's effects — the script notifies, the weapon-fire event, lag-
// compensated bullets with their damage and impact events, thrown and launched grenades, rockets with their
// spread and kickback, melee with its trace pattern and random bonus, the grenade that goes off in the hand,
// and the view kick of every shot. Turret fire shares the bullet path. The weapon view, the held grenade's
// owner and the damage triggers are FireHooks, whose launches default to the missile rules; the view kick is
// kick.h, a used turret's frame turret_fire.h.
//
//   fire::FireContext fire{game_ctx, weapons, params, hooks};
//   sim::pm::move_player(move, world);
//   fire::fire_weapon(fire, client, move);
//
// Belongs to the game rules (src/server/game/): above the bullet tracer and the missiles, below the triggers, the
// vehicles and the play loop.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "server/game/bullet/bullet.h"
#include "server/game/context.h"
#include "server/game/missile/missile.h"
#include "sim/pm/move.h"
#include "sim/pm/spread.h"
#include "sim/weapon/table.h"

namespace server::fire {

using game::BulletHit;

using missile::GrenadeLaunch;
using missile::RocketLaunch;

// What weapon fire calls in parts of the game that are not here. The defaults stand for a game without
// them: the missile rules launch, the weapon view has no angles of its own and keeps no kick, no damage
// triggers.
class FireHooks {
 public:
  virtual ~FireHooks() = default;
  virtual std::expected<std::uint16_t, std::string> launch_grenade(game::GameContext& ctx,
                                                                   const sim::weapon::WeaponTable& weapons,
                                                                   const GrenadeLaunch& launch);
  virtual std::expected<std::uint16_t, std::string> launch_rocket(game::GameContext& ctx,
                                                                  const sim::weapon::WeaponTable& weapons,
                                                                  const RocketLaunch& launch);
  // The view angles with sway and recoil that the weapon view last wrote for the client, once set.
  virtual std::optional<Vec3> weapon_view_angles(const Server& /*server*/, std::uint16_t /*client*/) const {
    return std::nullopt;
  }
  // Adds to the kick the weapon view recovers over the next commands.
  virtual void add_weapon_view_kick(Server& /*server*/, std::uint16_t /*client*/, float /*pitch*/, float /*yaw*/) {}
  // The player's kick-scale switch: 1 or more makes the weapon's kick percentages apply.
  virtual std::int32_t kick_scale_switch(const Server& /*server*/, std::uint16_t /*client*/) const { return 0; }
  // Whose grenade the client holds; kNoEntity for none or its own.
  virtual std::uint16_t held_grenade_owner(const Server& /*server*/, std::uint16_t /*client*/) const {
    return kNoEntity;
  }
  virtual void notify_damage_triggers(game::GameContext& /*ctx*/, std::uint16_t /*attacker*/, const Vec3& /*from*/,
                                      const Vec3& /*to*/, std::int32_t /*damage*/, std::uint8_t /*means_of_death*/) {}
};

FireHooks& no_fire_hooks();

struct FireContext {
  game::GameContext& game;
  const sim::weapon::WeaponTable& weapons;
  const sim::pm::MoveParams& params;
  FireHooks& hooks = no_fire_hooks();
};

inline constexpr std::uint32_t kMeleeMask = 0x2806891;
inline constexpr std::uint8_t kModGrenade = 3;

// Walks the weapon events of the command `move` ran, in order.
void fire_weapon(FireContext& ctx, std::uint16_t client, const sim::pm::MoveContext& move);
// The same for the weapon events alone, as client think hands them on.
void fire_weapon(FireContext& ctx, std::uint16_t client, const sim::weapon::WeaponEventList& events);
// One bullet shot, lag-compensated to the shot time; turrets call it too.
void fire_bullets(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                  float spread, std::int32_t shot_time);
// Damage, damage triggers and impact events of one shot's records, in order, up to an end-of-list record.
// The list is consumed (left empty, its room kept).
void apply_bullet_hits(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, std::vector<BulletHit>& hits,
                       std::int32_t shot_age);
void fire_grenade(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                  std::int32_t fuse_ms);
void fire_rocket(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                 float spread);
void melee(FireContext& ctx, std::uint16_t client, std::uint16_t weapon);

}  // namespace server::fire
