/*
 * Walks the surfaces past the static count once, in rising order, and gives each to the first
 * collision model that holds it. Because of that order a model's surfaces can be kept as a start
 * and a length that grow in place.
 */
#include "render/world/brush_models.h"

#include <algorithm>
#include <cstddef>

#include "logging/log.h"

namespace render {
namespace {

constexpr std::string_view kTarget = "render::world";
// Surface bounds are rounded where the collision bounds are exact.
constexpr float kSlack = 1;

// The limits are inclusive on each axis: with a model top of 16, a surface reaching 17 is held and
// one reaching 17.5 is not.
bool holds(const assets::zone::ClipSubModel& model, const assets::zone::DrawSurface& surface) {
  const auto mins = model.mins();
  const auto maxs = model.maxs();
  for (std::size_t a = 0; a < 3; ++a) {
    if (surface.mins[a] < mins[a] - kSlack || surface.maxs[a] > maxs[a] + kSlack) return false;
  }
  return true;
}

}  // namespace

std::vector<assets::zone::BrushModel> brush_models_of(const assets::zone::GfxWorld& world,
                                                      const assets::zone::Clipmap& clip_map) {
  const auto& models = *clip_map.sub_models;
  std::vector<assets::zone::BrushModel> out(models.size());
  const auto& surfaces = world.static_vis.draw_surfaces;
  const std::size_t end = std::min<std::size_t>(surfaces.size(), world.surface_count);
  for (std::size_t s = world.static_vis.static_surface_count; s < end; ++s) {
    std::size_t k = 1;
    while (k < models.size() && !holds(models[k], surfaces[s])) ++k;
    if (k >= models.size()) {
      logging::warn(kTarget, "a movable surface lies in no brush model", {{"surface", s}});
      continue;
    }
    assets::zone::BrushModel& model = out[k];
    // A count of zero marks a model without a run yet. Afterwards a run starting at 2 with two
    // surfaces accepts just surface 4.
    if (model.surface_count == 0) {
      model.first_surface = static_cast<std::uint32_t>(s);
    } else if (model.first_surface + model.surface_count != s) {
      logging::warn(kTarget, "a brush model's surfaces are not one run", {{"model", k}, {"surface", s}});
      continue;
    }
    ++model.surface_count;
  }
  return out;
}

}  // namespace render
