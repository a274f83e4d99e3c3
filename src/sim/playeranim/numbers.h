// The player animation numbers an entity state carries: the body one-shot (a jump, landing, stance change,
// mantle or death) and the upper-body overlay by their numbers in the two number tables, the overlay's
// play-time limit, and two toggles that change whenever the server starts or ends a one-shot or an
// overlay. The server takes them from its animation state for every snapshot; a client reads them back
// into the input of its own copy of the state machine, which starts what the toggles say is new.
//
//   sim::playeranim::write_anim_numbers(sim::playeranim::anim_numbers(state), entity_state);      // server
//   sim::playeranim::apply_anim_numbers(sim::playeranim::read_anim_numbers(entity_state), input);  // client
#pragma once

#include <cstdint>

#include "net/entity_state.h"
#include "sim/playeranim/choice.h"
#include "sim/playeranim/state.h"

namespace sim::playeranim {

struct AnimNumbers {
  std::uint8_t legs_number = 0;  // in the legs number table; 0 while the legs are free
  std::uint8_t legs_toggle = 0;
  std::uint8_t torso_number = 0;  // in the torso number table; 0 without an overlay
  std::uint8_t torso_limit = 0;   // hundredths of a second; 0 plays the overlay to its end
  std::uint8_t torso_toggle = 0;

  bool operator==(const AnimNumbers&) const = default;
};

// What the state plays now, as numbers; a name outside the tables travels as 0.
AnimNumbers anim_numbers(const PlayerAnimState& state);

// The entity-state bytes the numbers travel in.
void write_anim_numbers(const AnimNumbers& numbers, net::EntityState& state);
AnimNumbers read_anim_numbers(const net::EntityState& state);

// The client's input: the body one-shot and the overlay come from the numbers.
void apply_anim_numbers(const AnimNumbers& numbers, AnimInput& input);

}  // namespace sim::playeranim
