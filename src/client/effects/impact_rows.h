// How an event picks its effects from the impact table: the weapon's impact type names a row, the surface a
// column (flesh takes one of the row's flesh columns); and the layer's own random roll that decides tracers.
// The entity event handling builds on these.
#pragma once

#include <cstdint>
#include <optional>

#include "assets/zone/effect.h"
#include "client/effects/state.h"

namespace effects {

inline constexpr std::uint8_t kFleshSurface = 7;
inline constexpr std::uint8_t kSurfaceTypes = 29;
// Duds always take this row.
inline constexpr std::size_t kDudRow = 11;

// The table's row of an impact type (0 and above 8 none; also none past the table's rows).
const assets::zone::ImpactFxEntry* impact_row(const assets::zone::ImpactFx* table, std::uint32_t impact_type);
const assets::zone::ImpactFxEntry* table_row(const assets::zone::ImpactFx* table, std::size_t row);
// The row's effect for the surface: flesh column `flesh_column` on flesh, the surface's column below 29, else
// none.
fx::EffectDefRef row_effect(const assets::zone::ImpactFxEntry& row, std::uint8_t surface, std::size_t flesh_column);

// Advances the state's generator once and gives a float in [0, 1) of 24 bits.
float next_random(ClientEffects& state);

}  // namespace effects
