/*
 * Both functions make one pass in input order and keep nothing between calls; the decal lines are
 * appended, so what the caller's list already holds stays.
 */
#include "client/fx_selftest/helpers.h"

#include <variant>

#include <fmt/format.h>

namespace fx_selftest {

std::size_t handle_events(effects::ClientEffects& state, std::span<const events::EntityEvent> events,
                          const effects::WeaponResolver& weapons) {
  std::size_t on_tag = 0;
  for (const events::EntityEvent& event : events) {
    effects::handle_event(state, event, weapons);
    // The count goes by the event's type alone, whatever the layer did with it.
    if (std::holds_alternative<events::PlayFxOnTag>(event)) ++on_tag;
  }
  return on_tag;
}

void decal_lines(std::string_view label, std::span<const assets::zone::DecalMaterials> decals, std::vector<std::string>& lines) {
  for (const assets::zone::DecalMaterials& pair : decals) {
    for (const auto& material : pair.materials) {
      if (!material) continue;
      const bool has_name = material->name != nullptr;
      // The comma marks an unresolved name, so ",blood_splat" is reported and "mc/blood_splat" is
      // passed over.
      if (has_name && !material->name->starts_with(',')) continue;
      lines.push_back(fmt::format("{}: decal {}", label, has_name ? std::string_view(*material->name) : std::string_view("?")));
    }
  }
}

}  // namespace fx_selftest
