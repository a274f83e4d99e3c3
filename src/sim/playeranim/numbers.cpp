/*
 * Turns the state machine's current one-shot and overlay into five bytes, and those bytes back
 * into client input. The server calls anim_numbers and then write_anim_numbers; the client calls
 * read_anim_numbers and then apply_anim_numbers. Both byte copies walk one table of member pairs,
 * so a number's place is set once for the two directions.
 */
#include "sim/playeranim/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim::playeranim {
namespace {

// Where each number sits in an entity state; the writer and the reader both walk this.
struct NumberField {
  std::uint8_t AnimNumbers::*number;
  std::uint8_t net::EntityState::*field;
};
constexpr std::array kNumberFields = {
    NumberField{&AnimNumbers::legs_number, &net::EntityState::legs_anim},
    NumberField{&AnimNumbers::torso_limit, &net::EntityState::legs_anim_percent},
    NumberField{&AnimNumbers::legs_toggle, &net::EntityState::legs_anim_aux},
    NumberField{&AnimNumbers::torso_number, &net::EntityState::torso_anim},
    NumberField{&AnimNumbers::torso_toggle, &net::EntityState::torso_anim_aux},
};

// Seconds to hundredths, rounded, within a byte; NaN gives 0.
std::uint8_t hundredths(float seconds) {
  const float scaled = seconds * 100.0f;
  // The negated test also catches NaN, which fails every comparison, before it can reach the cast.
  // 0.15 s becomes 15; 9 s becomes 900 and is cut to 255.
  if (!(scaled > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::min(scaled, 255.0f)));
}

}  // namespace

AnimNumbers anim_numbers(const PlayerAnimState& state) {
  AnimNumbers numbers;
  // Freed legs keep their last name in the state, so the mode decides whether a number is sent.
  if (state.legs_mode != PlayerAnimState::kLegsFree) numbers.legs_number = legs_number_of(state.legs);
  numbers.legs_toggle = state.legs_counter;
  if (state.overlay_kind != TorsoChoice::kNone) {
    numbers.torso_number = torso_number_of(state.overlay);
    // A limit of 0 means play to the end, so a kOnce overlay sends 0 even when overlay_limit is
    // set.
    if (state.overlay_kind == TorsoChoice::kLimited) numbers.torso_limit = hundredths(state.overlay_limit);
  }
  numbers.torso_toggle = state.overlay_counter;
  return numbers;
}

void write_anim_numbers(const AnimNumbers& numbers, net::EntityState& state) {
  for (const NumberField& f : kNumberFields) state.*f.field = numbers.*f.number;
}

AnimNumbers read_anim_numbers(const net::EntityState& state) {
  AnimNumbers numbers;
  for (const NumberField& f : kNumberFields) numbers.*f.number = state.*f.field;
  return numbers;
}

void apply_anim_numbers(const AnimNumbers& numbers, AnimInput& input) {
  input.legs_by_number = true;
  input.legs_number = numbers.legs_number;
  input.legs_toggle = numbers.legs_toggle;
  input.torso_by_number = true;
  input.torso_number = numbers.torso_number;
  input.torso_limit = numbers.torso_limit;
  input.torso_toggle = numbers.torso_toggle;
}

}  // namespace sim::playeranim
