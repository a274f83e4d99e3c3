// Where a player's eye is: the origin raised by the current eye height, swayed by the view bob of the
// player's stance and speed and moved sideways by the lean; and the player's speed as the bob and footstep
// code measure it. Movement, weapons and the game code share these, so they sit here below all of them.
#pragma once

#include <array>
#include <cstdint>

#include "sim/skel/math.h"
#include "sim/state/player_state.h"

namespace sim::skel {

// The bob tunables: (horizontal, vertical) amplitudes per stance, and the largest bob.
struct BobTable {
  std::array<float, 2> standing{};
  std::array<float, 2> ducked{};
  std::array<float, 2> prone{};
  std::array<float, 2> sprinting{};
  float max = 0;
};

inline constexpr std::uint32_t kMoveFlagLadder = 0x8;
inline constexpr std::uint32_t kMoveFlagSprinting = 0x8000;

// The horizontal speed; on a ladder, the climbing speed (signed) once 500 ms have passed since a jump.
float xy_speed(const state::PlayerState& ps, std::int32_t time_ms);

// The eye position, never lower than 8 units above the origin.
Vec3 view_origin(const state::PlayerState& ps, std::int32_t time_ms, const BobTable& bob);

}  // namespace sim::skel
