// Helicopters on the game side: the spawn of a script vehicle from its definition file, the vehicle think
// that flies it and aims its turret every 50 ms (raising the turret and flight notifies scripts wait for),
// and the vehicle's weapon fire from a model tag, as bullets or a rocket. The entity run calls the think
// for every entity that carries a vehicle record; the script methods call the fire. Beside it: the
// definition files (vehicle_file.h), the vehicle record (state.h) and the flight step (flight.h). Tags come
// from the movers' lookup; bullets go through the tracer, rockets through the missile launch, spread as the
// weapon's is at rest and homing on the target the script names.
//
//   const auto n = game::spawn_helicopter(server, {.owner = 0, .origin = o, .vehicle = "cobra_mp", .model = m});
//   game::vehicle_think(ctx, *n);  // once per frame from the entity run
//
// Belongs to the game rules (src/server/game/): above weapon fire, the missiles and the movers, below the script
// host.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/game.h"
#include "server/game/context.h"
#include "sim/weapon/info.h"

namespace server::game {

inline constexpr std::int32_t kVehicleThinkMs = 50;
inline constexpr std::uint32_t kHelicopterContents = 0x2080;
inline constexpr std::int32_t kHelicopterHealth = 99999;
inline constexpr std::uint32_t kTurretSightMask = 0x801;

struct HelicopterSpawn {
  std::uint16_t owner = 0;
  Vec3 origin{};
  Vec3 angles{};
  std::string_view vehicle;  // the definition's name: "vehicles/<vehicle>" in the loaded content
  std::string_view model;
};

// The new entity's number, or "Owner entity is not a player", "Can't find info for script vehicle [<name>]",
// the definition file's error or spawn_entity's.
std::expected<std::uint16_t, std::string> spawn_helicopter(Server& server, const HelicopterSpawn& spawn);

// One think of a helicopter: nothing until its next think time. The flight step, the turret's aim and the
// rotation state change first; the notifies follow, once the record is whole again, so that a script woken
// by one finds the helicopter as it now is.
void vehicle_think(GameContext& ctx, std::uint16_t entity);

struct VehicleShotTarget {
  std::uint16_t entity = 0;
  Vec3 offset{};
};

// The launched rocket's entity number, or none for bullets; or the failure's text ("not a vehicle",
// "Vehicle must have health to control the turret", "Invalid weapon specified for vehicle", "vehicle has no
// tag '<tag>'", "Vehicles only support bullet and projectile weapons", the launch's).
std::expected<std::optional<std::uint16_t>, std::string> vehicle_fire_weapon(GameContext& ctx, std::uint16_t entity,
                                                                             std::optional<std::string_view> tag,
                                                                             std::optional<VehicleShotTarget> target);

// One shot of a bullet weapon from the vehicle, the vehicle credited with its hits.
void fire_vehicle_bullets(GameContext& ctx, std::uint16_t entity, std::uint16_t weapon, const Vec3& muzzle,
                          const Vec3& direction);

}  // namespace server::game

// The status rows of the developer's devheli command, with the vehicle rules because only they know the
// vehicle record; the console reaches them through the game seam's helicopter status.
namespace server::netsv {

// One row per entity from `first` on that is in use and carries a vehicle record: "heli <n>: origin x y z,
// <speed> mph, angles pitch yaw roll, stage <s>, <Stop|Move|Hover>" and a line end, the speed in miles per
// hour with one decimal, the other numbers in their shortest form.
std::vector<std::string> devheli_rows(std::span<const GameEntity> entities, std::uint16_t first);

}  // namespace server::netsv
