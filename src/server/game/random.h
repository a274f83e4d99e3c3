// The level's random source: one xorshift64* state (util/xorshift.h) in the LevelState that weapon fire,
// melee, rocket spread, view kicks, weapon drops, collision ejects, turrets and the script's random
// builtins draw from in the order they call. It is set once when the state is built and never reset at a
// map start.
#pragma once

#include <cstdint>

#include "server/core/game.h"

namespace server::game {

// One step: the state moves on and the step's output is returned.
std::uint64_t random_step(LevelState& level);
// A fraction in [0, 1) in steps of 1/32768.
float random_float(LevelState& level);
// 0 to 4.
std::int32_t random_melee_bonus(LevelState& level);
// A fraction in [0, 0.5).
float random_kick_fraction(LevelState& level);

}  // namespace server::game
