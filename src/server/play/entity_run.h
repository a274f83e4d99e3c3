// The entity run's steps in the play loop: the mover step (links, corpse physics, trajectories) is the
// link rules'; missile flight, vehicle think, corpse physics and the item delay come from their own rules
// and stay do-nothing steps until they are plugged in here.
#pragma once

#include "server/game/entity_run.h"
#include "server/link/link.h"

namespace server::play {

class PlayEntityRun : public game::EntityRunHooks {
 public:
  void run_mover(game::GameContext& ctx, std::uint16_t entity) override { link::step(ctx, *this, entity); }
};

}  // namespace server::play
