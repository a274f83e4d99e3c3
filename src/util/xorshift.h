// The xorshift64* step (shifts 12, 25, 27, then the multiplier 0x2545F4914F6CDD1D on the output): the
// level's random source and the script's random builtins both step the one level state with it, and a
// replay holds only while every draw is this step. Whatever must draw the same sequence takes it from here.
//
//   const std::uint32_t r31 = static_cast<std::uint32_t>(util::xorshift64_star(state) >> 33);
#pragma once

#include <cstdint>

namespace util {

// One step: the state moves on and the step's output is returned.
constexpr std::uint64_t xorshift64_star(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state = x;
  return x * 0x2545F4914F6CDD1Dull;
}

// The 32-bit xorshift step (shifts 13, 17, 5) of the server's own small draws (snapshot pacing, bots and
// their travel picks): the new state, which is also the draw. A state of 0 stays 0.
constexpr std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace util
