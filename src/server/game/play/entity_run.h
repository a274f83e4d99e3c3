// The entity run's steps in the play loop: the mover step (links, corpse physics, trajectories) is the
// link rules', missile flight the missile rules' and vehicle think the vehicle rules'; the item delay stays
// a do-nothing step until its rules are plugged in here.
#pragma once

#include "server/game/entity_run.h"
#include "server/game/link/corpse.h"
#include "server/game/link/link.h"
#include "server/game/missile/missile.h"
#include "server/game/vehicle/vehicle.h"

namespace server::play {

class PlayEntityRun : public game::EntityRunHooks {
 public:
  void run_mover(game::GameContext& ctx, std::uint16_t entity) override { link::step(ctx, *this, entity); }
  void run_physics(game::GameContext& ctx, std::uint16_t entity) override { link::run_corpse(ctx, entity); }
  void run_missile(game::GameContext& ctx, std::uint16_t entity) override { game::run_missile(ctx, entity); }
  void vehicle_think(game::GameContext& ctx, std::uint16_t entity) override { game::vehicle_think(ctx, entity); }
};

}  // namespace server::play
