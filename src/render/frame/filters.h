// The small selections the frame makes over its lists: which skinned surfaces a cookie's box or a light
// reaches, which spot lights score for a shadow, which models cast cookies and their spheres. Each keeps its
// input order and writes into a list the caller keeps from frame to frame. A surface naming a model outside
// the model list is a broken frame and stops the thread.
//
//   render::renderer::items_in_light(geometry.skinned, models, light, receivers);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/lights/cookie.h"
#include "render/lights/dlight.h"
#include "render/renderer/frame.h"
#include "render/renderer/frame_geometry.h"
#include "render/renderer/lights.h"

namespace render::renderer {

// Surfaces of cookie-flagged models other than `excluded` whose unscaled cube (origin ± model radius)
// overlaps the box, touching included.
void items_in_box(std::span<const SkinnedSurface> items, std::span<const ModelDraw> models, std::uint64_t excluded,
                  const Vec3& hi, const Vec3& lo, std::vector<SkinnedSurface>& out);
// Surfaces whose model's sphere (origin, radius × scale) the light reaches.
void items_in_light(std::span<const SkinnedSurface> items, std::span<const ModelDraw> models,
                    const dlight::DynamicLight& light, std::vector<SkinnedSurface>& out);
// (score, light) of every light of the set that scores as a spot shadow, in the set's order.
void scored_lights(std::span<const std::uint8_t> light_set, std::span<const LightRecord> lights, const Vec3& eye,
                   const Vec3& forward, std::vector<SpotScore>& out);
// Indices in [begin, end) of the models flagged as cookies whose model radius is above 0.
void cookie_candidates(std::size_t begin, std::size_t end, std::span<const ModelDraw> models,
                       std::vector<std::uint64_t>& out);
// Each listed model's origin and unscaled model radius.
void model_spheres(std::span<const std::uint64_t> indices, std::span<const ModelDraw> models,
                   std::vector<cookie::Volume>& out);

// The model's bounding radius, 0 without a model.
float model_radius(const ModelDraw& draw);

}  // namespace render::renderer
