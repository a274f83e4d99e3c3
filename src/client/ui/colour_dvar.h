// A colour out of a dvar whose text the player or the server may set to anything: the leading words that
// are numbers, three of them with alpha 1 or the first four, each held to 0..1; fewer than three (or no
// dvar) give the caller's colour.
//
//   const auto high = ui::colour_dvar(dvars, "cg_ScoresPing_HighColor", {0.8f, 0.0f, 0.0f, 1.0f});
#pragma once

#include <array>
#include <string_view>

#include "client/input/cvar.h"

namespace ui {

std::array<float, 4> colour_dvar(const input::DvarTable& dvars, std::string_view name, std::array<float, 4> fallback);

}  // namespace ui
