// Effects tied to networked entities, run each frame on the latest snapshot: the trails of flying missiles,
// the smoke of smoke entities (started at its own age, also for a client that joins while it burns), and
// the map's effect entities, played once per trigger or repeated on a period within a cull distance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "assets/zone/weapon_def.h"
#include "client/effects/state.h"
#include "net/entity_state.h"

namespace effects {

// The loaded zones' weapon of a 1-based index (0 none), or null.
using WeaponResolver = std::function<std::shared_ptr<const assets::zone::ZoneWeaponDef>(std::uint16_t)>;

struct Missile {
  fx::Vec3 position{};
  fx::Vec3 direction{};
  std::uint16_t entity = 0;
  std::uint16_t weapon = 0;
};

// New looped effects start only while the pool holds fewer live elements than this.
inline constexpr std::uint64_t kLoopedStartLimit = 1000;
// A general entity with this flag burns smoke between its two time words.
inline constexpr std::uint32_t kSmokeFlag = 0x10000;

void update_missile_trails(ClientEffects& state, std::span<const Missile> missiles, const WeaponResolver& weapons);
void update_persistent_smoke(ClientEffects& state, std::span<const net::EntityState> entities,
                             const WeaponResolver& weapons, std::int32_t now);
// `names` are the effect names the server announced, effect 1 first.
void apply_map_fx(ClientEffects& state, std::span<const net::EntityState> entities, std::span<const std::string> names,
                  const fx::Vec3& viewer, std::int32_t now);

}  // namespace effects
