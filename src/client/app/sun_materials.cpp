#include "client/app/sun_materials.h"

#include <utility>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/ascii.h"

namespace app {

void register_sun_materials(const input::DvarTable& dvars, SunMaterialSteps& steps) {
  static logging::dedup::DedupSite site;
  constexpr std::pair<SunSlot, std::string_view> kEntries[] = {{SunSlot::Sprite, "r_sunsprite_shader"},
                                                               {SunSlot::Flare, "r_sunflare_shader"}};
  for (const auto& [slot, dvar] : kEntries) {
    const auto value = input::cvar::get(dvars, dvar);
    const std::string_view wanted = value && !value->empty() ? *value : kDefaultMaterial;
    // Called every frame: while the names stay, this comparison is all it costs.
    if (const auto held = steps.slot_material(slot); held && util::iequals(*held, wanted)) continue;
    if (auto installed = steps.install(slot, wanted); !installed) {
      steps.clear(slot);
      logging::warn(site, wanted, "orvik::app", fmt::format("sun material registration failed: {}", installed.error()),
                    {{"material", wanted}});
    }
  }
}

std::vector<std::string> tracer_material(TracerSteps& steps) {
  std::vector<std::string> names = steps.take_new_models();
  if (names.empty()) return names;
  steps.add_models(names);
  if (steps.has_ui()) steps.add_ui_material(kTracerMaterial);
  return names;
}

}  // namespace app
