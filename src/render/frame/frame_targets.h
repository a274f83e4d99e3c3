// The targets the per-frame render keeps between frames besides the renderer's shadow maps: the scene's depth,
// the multisampled colour and depth the scene resolves from, the shadow cookie atlas and its depth, and the
// two alpha-fill pipelines of the scissored light passes. Each is made when first needed and again only when
// what it was made for changes; a texture or pipeline the device refuses stays empty, its reason in the
// context's error list.
//
//   if (render::renderer::ensure_depth(targets, gpu, w, h)) ...   // true: made now
//   render::renderer::ensure_multisample(targets, gpu, w, h, format, samples);
#pragma once

#include <cstdint>
#include <optional>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace render::renderer {

inline constexpr std::uint32_t kCookieAtlasWidth = 128;
inline constexpr std::uint32_t kCookieAtlasHeight = 1024;

struct KeptTexture {
  gpuapi::Texture texture{};
  gpuapi::TextureView view{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpuapi::TextureFormat format = gpuapi::TextureFormat::Rgba8Unorm;
  std::uint32_t samples = 1;
};

struct AlphaFill {
  gpuapi::RenderPipeline zero{};  // writes alpha 0.0
  gpuapi::RenderPipeline one{};   // writes alpha 1.0
  gpuapi::TextureFormat format = gpuapi::TextureFormat::Rgba8Unorm;
  std::uint32_t samples = 1;
};

struct FrameTargets {
  std::optional<KeptTexture> depth{};          // "depth"
  std::optional<KeptTexture> msaa_colour{};    // "scene msaa colour"
  std::optional<KeptTexture> msaa_depth{};     // "scene msaa depth"
  std::optional<KeptTexture> cookie_atlas{};   // "shadow cookies"
  std::optional<KeptTexture> cookie_depth{};   // "shadow cookie depth"
  std::optional<AlphaFill> alpha_fill{};
};

// "depth", Depth32Float, one sample, remade when the size changes. True when made now.
bool ensure_depth(FrameTargets& targets, const gpu::GpuContext& context, std::uint32_t width, std::uint32_t height);
// With two samples or more the pair is made or kept for the size, format and count; below two it is released.
// True when made now.
bool ensure_multisample(FrameTargets& targets, const gpu::GpuContext& context, std::uint32_t width,
                        std::uint32_t height, gpuapi::TextureFormat format, std::uint32_t samples);
// The cookie atlas (Rgba8Unorm, drawn into and sampled) and its depth, made once. True when made now: the
// caller's texture bind groups then hold the old atlas and are emptied.
bool ensure_cookie_targets(FrameTargets& targets, const gpu::GpuContext& context);
// The two alpha-fill pipelines for the scene target's format and sample count. True when made now.
bool ensure_alpha_fill(FrameTargets& targets, const gpu::GpuContext& context, gpuapi::TextureFormat format,
                       std::uint32_t samples);

}  // namespace render::renderer
