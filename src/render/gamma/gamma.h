// The gamma pass: the game's brightness setting applied as the last full-screen pass. The frame (scene and
// 2D overlay) is drawn into the pass's intermediate texture, the "gamma frame", and `apply` copies it to the
// surface image with red, green and blue each raised to the power 1/gamma (gamma clamped to 0.5..3, a gamma
// that is not a number counting as 0.8); alpha passes unchanged. The frame driver makes the pass with the
// surface (again after a lost device), asks `is_identity` each frame whether it is needed, renders into
// `frame_target` and calls `apply` before presenting.
//
// Only the client uses this module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "util/error.h"

namespace render::gamma {

// The intermediate texture, its view and its bind group, for one size.
struct FrameTexture {
  gpuapi::Texture texture;
  gpuapi::TextureView view;
  gpuapi::BindGroup bind_group;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GammaPass {
  gpuapi::Buffer uniform_buffer;  // "gamma": the exponent as the first of four floats
  gpuapi::RenderPipeline pipeline;
  gpuapi::BindGroupLayout bind_group_layout;
  gpuapi::TextureFormat target_format = gpuapi::TextureFormat::Bgra8Unorm;
  std::optional<FrameTexture> frame;
};

// The pass's module: entry points `vs` (one triangle over the target from the vertex index) and `fs`
// (the texel under the fragment, raised to the exponent).
extern const std::string_view kShader;

// The shader, bind group layout, pipeline and uniform buffer "gamma"; no frame texture yet.
util::Result<GammaPass> new_pass(const gpu::GpuContext& context, gpuapi::TextureFormat target_format);
// The frame texture of that size, made (and the old one released) when there is none or its size differs.
util::Result<gpuapi::Texture> frame_target(GammaPass& pass, const gpu::GpuContext& context, std::uint32_t width,
                                           std::uint32_t height);
// Draws the frame texture onto the surface view with the gamma's exponent and submits it; nothing before
// the first `frame_target`.
void apply(GammaPass& pass, const gpu::GpuContext& context, const gpuapi::TextureView& surface_view, float gamma);

// 1 / clamp(gamma, 0.5, 3), with a gamma that is not a number taken as 0.8.
float exponent(float gamma);
// Applying the pass would change nothing: a gamma that is a number and whose exponent is 1.
bool is_identity(float gamma);

}  // namespace render::gamma
