/*
 * Rewrites the effect layer's batches and lights as the dynamic meshes and lights the frame draws.
 * effect_meshes grows the list when needed and has effect_mesh fill one element per batch in
 * place; append_effect_lights adds to a light list using the cone values from spot_settings.
 * Because meshes are reused, each fill writes the cloud fields for both kinds of batch.
 */
#include "render/frame/effect_inputs.h"

namespace render::renderer {
namespace {

Vec3 unit_colour(const std::array<std::uint8_t, 3>& bytes) {
  return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f};
}

}  // namespace

void effect_mesh(const DrawBatch& batch, DynamicMesh& out) {
  // Assigning member by member keeps the vertex list's storage, which a whole-record copy would not.
  out.material = batch.material;
  out.lighting_kind = 0;
  out.lighting_origin = {};
  out.fade_flag = 0;
  out.fade_p1 = {};
  out.fade_p2 = {};
  out.fade_distance = 0;
  if (batch.kind == BatchKind::Cloud) {
    const CloudParameters& cloud = batch.cloud;
    out.vertices.clear();
    out.point_cloud = 1;
    out.cloud_radius_a = cloud.size[0];
    out.cloud_radius_b = cloud.size[1];
    out.cloud_centre = cloud.position;
    // Flattened row by row: axes[1][0] lands at index 3.
    for (std::size_t row = 0; row < 3; ++row)
      for (std::size_t k = 0; k < 3; ++k) out.cloud_axes[row * 3 + k] = cloud.axes[row][k];
    out.cloud_scale = cloud.scale;
    out.cloud_stretch_end = cloud.tail;
    // Red in the lowest byte: the bytes in memory order are red, green, blue, alpha.
    for (std::size_t k = 0; k < 4; ++k) out.cloud_colour[k] = static_cast<std::uint8_t>(cloud.color >> (8 * k));
    return;
  }
  // Reuses the old buffer when its capacity suffices.
  out.vertices.assign(batch.vertices.begin(), batch.vertices.end());
  // The mesh may have been a cloud in an earlier frame, so its cloud fields are reset here rather
  // than left stale.
  out.point_cloud = 0;
  out.cloud_radius_a = 0;
  out.cloud_radius_b = 0;
  out.cloud_centre = {};
  out.cloud_axes = {};
  out.cloud_scale = 0;
  out.cloud_stretch_end = {};
  out.cloud_colour = {};
}

std::size_t effect_meshes(std::span<const DrawBatch> batches, std::vector<DynamicMesh>& out) {
  // Spare meshes keep their storage for a busier frame; only their materials let go.
  if (out.size() < batches.size()) out.resize(batches.size());
  for (std::size_t i = batches.size(); i < out.size(); ++i) out[i].material.reset();
  for (std::size_t i = 0; i < batches.size(); ++i) effect_mesh(batches[i], out[i]);
  // The list can be longer than this count, so a caller must stop at the count and not at
  // out.size().
  return batches.size();
}

dlight::SpotSettings spot_settings(const RenderSettings& settings) {
  return {.start_radius = settings.spot_start_radius,
          .end_radius = settings.spot_end_radius,
          .inner_fraction = settings.spot_fov_inner_fraction,
          .brightness = settings.spot_brightness};
}

void append_effect_lights(std::span<const EffectLight> lights, const dlight::SpotSettings& spot,
                          std::vector<dlight::DynamicLight>& out) {
  for (const EffectLight& light : lights) {
    if (light.kind == EffectLightKind::Spot) {
      // An empty result means the light is dropped, without a placeholder, so output positions
      // need not match input positions.
      if (auto made = dlight::make_spot(light.position, light.direction, light.radius, unit_colour(light.color), spot))
        out.push_back(*made);
    } else if (light.radius > 0) {
      out.push_back({.kind = dlight::LightKind::Omni, .origin = light.position, .color = unit_colour(light.color),
                     .radius = light.radius});
    }
  }
}

}  // namespace render::renderer
