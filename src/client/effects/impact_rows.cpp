/*
 * Turns an impact type and a surface into an effect in two steps, row then column, with null from
 * either step meaning no effect. The random roll is separate and touches only the state's
 * generator word.
 */
#include "client/effects/impact_rows.h"

#include <array>

namespace effects {
namespace {

namespace z = assets::zone;

constexpr std::array<std::optional<std::size_t>, 9> kRowOfImpactType{
    std::nullopt, 0, 2, 6, 4, 8, 9, 10, 11};

}  // namespace

const z::ImpactFxEntry* table_row(const z::ImpactFx* table, std::size_t row) {
  if (table == nullptr || !table->table || row >= table->table->size()) return nullptr;
  return &(*table->table)[row];
}

const z::ImpactFxEntry* impact_row(const z::ImpactFx* table, std::uint32_t impact_type) {
  if (impact_type >= kRowOfImpactType.size() || !kRowOfImpactType[impact_type]) return nullptr;
  return table_row(table, *kRowOfImpactType[impact_type]);
}

fx::EffectDefRef row_effect(const z::ImpactFxEntry& row, std::uint8_t surface, std::size_t flesh_column) {
  if (surface == kFleshSurface) return flesh_column < row.flesh_effects.size() ? row.flesh_effects[flesh_column] : nullptr;
  if (surface >= kSurfaceTypes) return nullptr;
  return row.surface_effects[surface];
}

float next_random(ClientEffects& state) {
  std::uint32_t x = state.random;
  // A zero word would stay zero through all three shifts, so the seed must be nonzero.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state.random = x;
  // The 24 bits left fit a float exactly, so the largest word still gives a value below 1.
  return static_cast<float>(x >> 8) * 0x1p-24f;
}

}  // namespace effects
