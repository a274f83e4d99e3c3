// The entity run: once a frame, after client think, the triggers and the script threads, every entity gets
// one step of its own motion. Due frees come first; missiles, vehicles, movers (with corpse physics) and an
// item's delay go to their own steps through EntityRunHooks, which the parts that own them fill; dropped
// items fall here.
//
//   game::run_entity(ctx, hooks, n);  // for n from 0 to the entity count taken before the pass
#pragma once

#include <cstdint>

#include "server/game/context.h"

namespace server::game {

inline constexpr std::uint32_t kItemFallMask = 0x491;

// The steps of the entity run that live outside the game rules. Each default does nothing.
class EntityRunHooks {
 public:
  virtual ~EntityRunHooks() = default;
  // A rocket's or grenade's flight and impact (the entity carries a missile record).
  virtual void run_missile(GameContext& /*ctx*/, std::uint16_t /*entity*/) {}
  // A helicopter's or vehicle's think.
  virtual void vehicle_think(GameContext& /*ctx*/, std::uint16_t /*entity*/) {}
  // The mover step: carried by a parent, the physics fall, or the scripted trajectories.
  virtual void run_mover(GameContext& /*ctx*/, std::uint16_t /*entity*/) {}
  // A corpse's fall under physics, one step; the mover step calls it for an entity with a corpse state.
  virtual void run_physics(GameContext& /*ctx*/, std::uint16_t /*entity*/) {}
  // An item's own step before its fall (the pickup delay running out).
  virtual void item_think(GameContext& /*ctx*/, std::uint16_t /*entity*/) {}
};

EntityRunHooks& no_entity_run_hooks();

void run_entity(GameContext& ctx, EntityRunHooks& hooks, std::uint16_t entity);

}  // namespace server::game
