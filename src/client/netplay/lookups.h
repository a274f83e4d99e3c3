// The lookups the client game state hands as callables to the code that needs them (props, the third-person
// camera, corpses): a weapon index to its weapon definition, and the free fraction of a box swept through
// the entity world.
//
//   auto weapon = netplay::weapon_by_table_index(netplay.weapons, netplay.content_registry, ps.weapon);
//   const float f = netplay::trace_fraction(netplay.entity_world.world, 4, ps.client_num, start, end);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "assets/zone/weapon_def.h"
#include "content/registry.h"
#include "sim/cm/vec3.h"
#include "sim/weapon/table.h"
#include "sim/world.h"

namespace netplay {

using WeaponAsset = std::shared_ptr<const assets::zone::ZoneWeaponDef>;

// What a player's trace stops on: solid, player clip and the body contents.
inline constexpr std::int32_t kTraceFractionMask = 0x811;

// Index 1-based in the map's weapon table; 0 and an index past the table give none.
WeaponAsset weapon_by_table_index(const sim::weapon::WeaponTable& weapons, const content::ContentRegistry& content,
                                  std::uint16_t index);

// Index 1-based in one of the game state's name lists; 0 and an index past the list give none.
WeaponAsset weapon_by_name_index(std::span<const std::string> names, const content::ContentRegistry& content,
                                 std::uint16_t index);

// The box from -half_size to +half_size swept from start to end, skipping the pass entity.
float trace_fraction(const sim::world::World& world, float half_size, std::uint16_t pass_entity,
                     const sim::Vec3& start, const sim::Vec3& end);

}  // namespace netplay
