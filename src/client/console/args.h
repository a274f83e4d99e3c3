// Command words read as values: a position given as three numbers after the command word. Used by the
// console commands that take a point in the world (the sound commands among them).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

namespace args {

// Words 1, 2 and 3 as 32-bit floats, or none when there are fewer than four words or one of the three is
// no number.
std::optional<std::array<float, 3>> parse_vec3(std::span<const std::string> words);

}  // namespace args
