/*
 * Turns steps of the level's shared generator into fractions and small numbers. Each reading takes
 * exactly one step and draws on its top 31 bits.
 */
#include "server/game/random.h"

#include "util/xorshift.h"

namespace server::game {

std::uint64_t random_step(LevelState& level) { return util::xorshift64_star(level.random_state); }

float random_float(LevelState& level) {
  return static_cast<float>((random_step(level) >> 33) & 0x7FFF) / 32768.0f;
}

std::int32_t random_melee_bonus(LevelState& level) { return static_cast<std::int32_t>((random_step(level) >> 33) % 5); }

float random_kick_fraction(LevelState& level) {
  return static_cast<float>(random_step(level) >> 33) * 0x1p-32f;
}

}  // namespace server::game
