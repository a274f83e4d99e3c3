// Reading the arguments of the client's sound console commands: an equaliser band's filter type by name
// (with the help lines for a name that is none) and float arguments. Client only.
//
//   std::vector<std::string> lines;
//   if (const auto kind = sound::parse_eq_type(args[3], lines)) band.kind = *kind;
//   const float gain = sound::float_arg(args, 4);   // 0 when missing or no number
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/curve/filter.h"

namespace sound {

// Lowpass to bell (0 to 4) in any ASCII case; otherwise none, and the six help lines appended to `messages`.
std::optional<audio::FilterKind> parse_eq_type(std::string_view text, std::vector<std::string>& messages);
// The argument at `index` trimmed and read as a float; 0 for a missing argument or one that is no number.
float float_arg(std::span<const std::string> args, std::size_t index);

}  // namespace sound
