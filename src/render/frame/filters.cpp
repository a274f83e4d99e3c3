/*
 * Walks the frame's lists once per selection and refills the caller's output with what passes. The
 * two surface filters look up each surface's model through a checked index; the cookie pair first
 * picks model indices and then turns them into spheres.
 */
#include "render/frame/filters.h"

#include <algorithm>

#include "util/check.h"

namespace render::renderer {
namespace {

const ModelDraw& model_of(const SkinnedSurface& item, std::span<const ModelDraw> models) {
  ORVIK_CHECK(item.model < models.size(), "a skinned surface names a model outside the frame's list");
  return models[item.model];
}

}  // namespace

float model_radius(const ModelDraw& draw) { return draw.model ? draw.model->radius : 0.0f; }

void items_in_box(std::span<const SkinnedSurface> items, std::span<const ModelDraw> models, std::uint64_t excluded,
                  const Vec3& hi, const Vec3& lo, std::vector<SkinnedSurface>& out) {
  // Cleared before the input is read, so `items` must not be a view of `out`.
  out.clear();
  for (const auto& item : items) {
    const auto& draw = model_of(item, models);
    // The flag must equal 1 here, whereas cookie_candidates takes any nonzero flag.
    if (item.model == excluded || draw.cookie != 1) continue;
    // The model's scale is left out. Along one axis, origin 15 with radius 5 starts at 10 and so
    // still touches a box ending at 10.
    const float r = model_radius(draw);
    bool overlaps = true;
    for (std::size_t axis = 0; axis < 3; ++axis)
      overlaps = overlaps && hi[axis] >= draw.origin[axis] - r && lo[axis] <= draw.origin[axis] + r;
    if (overlaps) out.push_back(item);
  }
}

void items_in_light(std::span<const SkinnedSurface> items, std::span<const ModelDraw> models,
                    const dlight::DynamicLight& light, std::vector<SkinnedSurface>& out) {
  out.clear();
  for (const auto& item : items) {
    const auto& draw = model_of(item, models);
    if (dlight::touches_sphere(light, draw.origin, model_radius(draw) * draw.scale)) out.push_back(item);
  }
}

void scored_lights(std::span<const std::uint8_t> light_set, std::span<const LightRecord> lights, const Vec3& eye,
                   const Vec3& forward, std::vector<SpotScore>& out) {
  out.clear();
  for (const auto light : light_set)
    if (const auto score = spot_light_score(lights, eye, forward, light)) out.push_back(*score);
}

void cookie_candidates(std::size_t begin, std::size_t end, std::span<const ModelDraw> models,
                       std::vector<std::uint64_t>& out) {
  out.clear();
  // The end is clamped to the list, and a begin at or past it selects nothing.
  end = std::min(end, models.size());
  for (std::size_t i = begin; i < end; ++i)
    if (models[i].cookie != 0 && model_radius(models[i]) > 0) out.push_back(i);
}

void model_spheres(std::span<const std::uint64_t> indices, std::span<const ModelDraw> models,
                   std::vector<cookie::Volume>& out) {
  out.clear();
  for (const auto i : indices) {
    // Checked again because the indices come from the caller and may belong to another model list.
    ORVIK_CHECK(i < models.size(), "a cookie candidate names a model outside the frame's list");
    out.push_back({models[i].origin, model_radius(models[i])});
  }
}

}  // namespace render::renderer
