// Numbers out of the HUD layout dvars, whose text the player may set to anything. Each reader trims or
// splits the text at Unicode white space and parses 32-bit floats; a dvar that holds no usable number is
// warned about through the call site's deduplication, keyed by the dvar's name, so a bad value read every
// frame is reported on its 1st, 2nd, 4th, 8th … reading. The callers apply their own defaults and limits.
//
//   const float height = hud::layout::dvar_number(dvars, "cg_chatHeight").value_or(8.0f);
//   const auto [x, y] = hud::layout::dvar_pair(dvars, "cg_hudSayPosition", {5.0f, 204.0f});
//
// Client only.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "client/input/cvar.h"

namespace hud::layout {

// The trimmed text as a finite float; none for a missing dvar (silently) or another text (with a warning).
std::optional<float> dvar_number(const input::DvarTable& dvars, std::string_view name);
// The first two words as finite floats, else the default (warned about unless the dvar is missing); either
// way each is then held to 0..640.
std::array<float, 2> dvar_pair(const input::DvarTable& dvars, std::string_view name, std::array<float, 2> fallback);

}  // namespace hud::layout
