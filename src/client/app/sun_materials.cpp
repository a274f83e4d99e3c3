/*
 * Keeps the renderer's materials in step with names that can change while a map runs.
 * register_sun_materials compares each slot with its dvar and goes through the steps interface
 * only on a difference; RendererSunMaterials carries that out on the renderer and the content
 * registry. tracer_material hands new models on and adds the tracer material beside them.
 */
#include "client/app/sun_materials.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "render/material/material_cache.h"
#include "render/renderer/warm.h"
#include "util/ascii.h"

namespace app {

void register_sun_materials(const input::DvarTable& dvars, SunMaterialSteps& steps) {
  // Static, so failures are counted across frames: eight in a row are logged at the first, second,
  // fourth and eighth.
  static logging::dedup::DedupSite site;
  constexpr std::pair<SunSlot, std::string_view> kEntries[] = {{SunSlot::Sprite, "r_sunsprite_shader"},
                                                               {SunSlot::Flare, "r_sunflare_shader"}};
  for (const auto& [slot, dvar] : kEntries) {
    const auto value = input::cvar::get(dvars, dvar);
    const std::string_view wanted = value && !value->empty() ? *value : kDefaultMaterial;
    // Called every frame: while the names stay, this comparison is all it costs.
    if (const auto held = steps.slot_material(slot); held && util::iequals(*held, wanted)) continue;
    if (auto installed = steps.install(slot, wanted); !installed) {
      // Emptied so that the previous material is not drawn under the new name. An empty slot
      // matches nothing, so the next frame tries again.
      steps.clear(slot);
      logging::warn(site, wanted, "orvik::app", fmt::format("sun material registration failed: {}", installed.error()),
                    {{"material", wanted}});
    }
  }
}

// Can return a writable slot from a const method because the renderer is held by reference.
std::shared_ptr<const assets::zone::Material>& RendererSunMaterials::held(SunSlot slot) const {
  return slot == SunSlot::Sprite ? renderer_.sun_flare.sprite_material : renderer_.sun_flare.flare_material;
}

std::optional<std::string_view> RendererSunMaterials::slot_material(SunSlot slot) const {
  const auto& material = held(slot);
  if (!material) return std::nullopt;
  // A material without a name matches no wanted name, which is never empty.
  return material->name ? std::string_view(*material->name) : std::string_view();
}

std::expected<void, std::string> RendererSunMaterials::install(SunSlot slot, std::string_view name) {
  auto found = content::asset_query(content_, name);
  if (!found) return std::unexpected(std::move(found.error()));
  // Compared by pointer: a sprite already listed, even from an earlier switch, is not queued
  // again.
  if (slot == SunSlot::Sprite && std::ranges::find(renderer_.model_materials, *found) == renderer_.model_materials.end()) {
    // The sprite is drawn as the world's and the models' materials are, so its pipelines are prepared as theirs.
    renderer_.model_materials.push_back(*found);
    for (const auto kind : {render::material::VertexKind::World, render::material::VertexKind::Model}) {
      renderer_.warm_queue.push_back(
          {.material = *found, .group = render::renderer::kWarmBase, .vertex_kind = static_cast<std::uint8_t>(kind)});
    }
  }
  // Moved last, since the list and the queue above copy from it.
  held(slot) = std::move(*found);
  return {};
}

void RendererSunMaterials::clear(SunSlot slot) { held(slot).reset(); }

std::vector<std::string> tracer_material(TracerSteps& steps) {
  std::vector<std::string> names = steps.take_new_models();
  // Without new models nothing is added, not even the tracer.
  if (names.empty()) return names;
  steps.add_models(names);
  if (steps.has_ui()) steps.add_ui_material(kTracerMaterial);
  return names;
}

}  // namespace app
