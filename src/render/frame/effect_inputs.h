// The effect layer's draws as the frame's own inputs: each batch becomes a dynamic mesh (a triangle list
// packed like any other, or a cloud drawn through the renderer's one point-cloud template), and each effect
// light a dynamic light made as the client's own lights are. The frame appends them after the client's lists
// and cuts them off again before it gives the lists back.
//
//   const auto n = render::renderer::effect_meshes(draws.batches, state.effect_meshes);  // storage kept
//   render::renderer::append_effect_lights(draws.lights, spot_settings(settings), lights);
#pragma once

#include <span>
#include <vector>

#include "render/lights/dlight.h"
#include "render/renderer/effect_draws.h"
#include "render/renderer/frame.h"
#include "render/skin/dynamic.h"

namespace render::renderer {

// The batch as a mesh: unlit and unfaded; a cloud takes its radii from the cloud's size, its stretch end
// from its tail and its colour bytes from the packed colour. `out`'s vertex storage is reused.
void effect_mesh(const DrawBatch& batch, DynamicMesh& out);
// One mesh a batch, in order, in the first `batches.size()` elements of `out`, which keeps its elements and
// their storage from frame to frame (spare ones hold no material). Returns the number filled.
std::size_t effect_meshes(std::span<const DrawBatch> batches, std::vector<DynamicMesh>& out);

// The spot cone settings of the frame's settings block.
dlight::SpotSettings spot_settings(const RenderSettings& settings);
// Omni lights with a radius above 0 as they are, colour bytes / 255; spots through `dlight::make_spot`,
// none where it makes none. Appended to `out`.
void append_effect_lights(std::span<const EffectLight> lights, const dlight::SpotSettings& spot,
                          std::vector<dlight::DynamicLight>& out);

}  // namespace render::renderer
