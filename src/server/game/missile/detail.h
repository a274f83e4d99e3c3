// What the missile files share among themselves: the explosion kinds, the means of death of a splash, and
// the end of a missile entity.
#pragma once

#include <cstdint>
#include <memory>

#include "server/game/context.h"
#include "server/game/missile/missile.h"

namespace server::missile::detail {

inline constexpr std::uint32_t kFlashExplosion = 2;
inline constexpr std::uint32_t kDudExplosion = 4;
inline constexpr std::uint32_t kSmokeExplosion = 5;
inline constexpr std::uint32_t kHeavyExplosion = 6;

inline constexpr std::uint8_t kModGrenade = 3;
inline constexpr std::uint8_t kModGrenadeSplash = 4;
inline constexpr std::uint8_t kModProjectile = 5;
inline constexpr std::uint8_t kModProjectileSplash = 6;
inline constexpr std::uint8_t kModExplosive = 14;
inline constexpr std::uint8_t kModImpact = 15;

inline std::uint8_t splash_means(const MissileRecord& r) {
  if (r.is_rocket != 0) return kModProjectileSplash;
  return static_cast<std::uint32_t>(r.weapon_def.proj_explosion) == kHeavyExplosion ? kModExplosive : kModGrenadeSplash;
}

// Frees the entity and its script object now.
void release(game::GameContext& ctx, std::uint16_t entity);
// The record goes back into its entity unless the entity was freed or waits to be freed, or carries
// another record by now.
void put_back(game::GameContext& ctx, std::uint16_t entity, std::shared_ptr<MissileRecord> record);

}  // namespace server::missile::detail
