// Scripted animation events. The server does not pose an entity's scripted animations; it runs their
// clocks and reports, one event at a time, the notes they pass and the end of those that do not loop, so
// that the scripts hear each as a notify on the entity. A step advances every animation up to the first
// event in it (or by the whole step), so events come in time order and the rest of the step is asked for
// again after each.
//
//   float left = frame_seconds;
//   while (const auto e = anim::advance_tree(entity.animations, left)) { notify(*e); left -= e->time; }
//
// Belongs to the game rules (src/server/game/): above the server core and the content registry, below the play loop,
// which runs it for the server frame.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "server/core/game.h"

namespace server::anim {

struct AnimEvent {
  std::shared_ptr<const std::string> notify_name;  // the animation's event name
  std::shared_ptr<const std::string> note;         // the note's name, or "end"
  float time = 0.0f;  // seconds into the step at which it happens
};

// An entry with no animation, or a rate or length that is not positive, neither advances nor sends.
std::optional<AnimEvent> advance_tree(std::span<AnimEntry> entries, float seconds);

}  // namespace server::anim
