// The mover step of one entity in a frame: the physics fall of a corpse, or the scripted trajectories of
// its origin and angles pushed through the world, with "movedone" and "rotatedone" at their ends. Every
// entity takes it at most once a frame (its motion frame stamp), whether its own turn in the entity pass
// or a child's follow step reaches it first. An entity linked to a parent is carried by it instead
// (link::step).
//
//   mover::run_mover(ctx, hooks, n);
//
// Beside the step: the push of riders and blockers (push.h), the scripted motions and their phases
// (motion.h), and the tags of an entity's models (tags.h).
//
// Belongs to the game rules (src/server/game/): above the entity side, below links and the script host.
#pragma once

#include <cstdint>

#include "server/game/context.h"
#include "server/game/entity_run.h"

namespace server::mover {

// Whether the entity has had its mover step this frame; marks it as having it.
bool take_frame_step(Server& server, std::uint16_t entity);

// Runs the step for an unlinked entity that has not had it this frame.
void run_mover(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t entity);

}  // namespace server::mover
