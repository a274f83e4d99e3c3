// The renderer's side of the graphics values: one `RendererGraphics` filled from the running renderer's own
// records (its settings block with the view settings the frame driver wrote into it, the sun-flare record,
// the post chain's effects and last plan, the texture cache's counters and mip skips, the samplers' filter
// settings). The record keeps its storage from one fill to the next; a fill allocates only when a material
// name outgrows the text it already holds.
//
//   app::read_renderer_graphics({.settings = &r.settings, .sun_flare = &r.sun_flare, ...}, record);
#pragma once

#include <cstdint>

#include "client/app/graphics_state.h"
#include "render/material/sampler.h"
#include "render/post/plan.h"
#include "render/renderer/frame.h"
#include "render/renderer/sun_probe.h"
#include "render/texture/texture.h"

namespace app {

// What one fill reads; each pointer is the renderer's own. None of the post records before the renderer's
// frame state exists, no filter without its material cache: their values read as a new renderer's.
struct RendererRecords {
  const render::renderer::RenderSettings* settings = nullptr;
  const render::sun_probe::SunFlareSettings* sun_flare = nullptr;
  const render::texture::TextureCache* textures = nullptr;
  const render::material::FilterSettings* filter = nullptr;
  const render::post::FrameEffects* effects = nullptr;
  const render::post::Plan* plan = nullptr;
  std::uint32_t sample_count = 1;  // the renderer's for the surface's format
};

void read_renderer_graphics(const RendererRecords& records, RendererGraphics& out);

}  // namespace app
