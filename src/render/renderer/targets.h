// The scene's render targets: the multisample count a colour format can be drawn with beside a
// Depth32Float depth target (remembered for the last format and request asked), and the sun and spot shadow
// map targets.
//
//   const std::uint32_t samples = render::renderer::sample_count(renderer.sample_cache, device, requested, format);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace render::renderer {

// What the device allows: the counts as format flags (bit n: 2^n samples).
struct SampleSupport {
  bool adapter_specific_formats = false;
  std::uint32_t color_counts = 1;
  std::uint32_t depth_counts = 1;
};
std::uint32_t choose_sample_count(std::uint32_t requested, const SampleSupport& support);

struct SampleCache {
  std::uint32_t requested = 0;
  std::optional<gpuapi::TextureFormat> format{};
  std::uint32_t answer = 1;
};
// Asks the device only when the request or the format differs from the cached one.
std::uint32_t sample_count(SampleCache& cache, const gpuapi::Device& device, std::uint32_t requested,
                           gpuapi::TextureFormat format);

inline constexpr std::uint32_t kShadowMapHeight = 2048;
inline constexpr std::uint32_t kSunShadowSide = 1024;
inline constexpr std::uint32_t kSpotShadowSide = 512;

struct ShadowTarget {
  std::uint8_t mode = 1;  // 1: a compared depth map; 2: depth plus a float colour map
  gpuapi::Texture depth{};
  gpuapi::TextureView depth_view{};
  gpuapi::Texture color{};  // mode 2 only
  gpuapi::TextureView color_view{};
  std::uint32_t width = 0;
};
// Any mode but 1 makes the mode 2 pair. Texture labels are `label`, a space and "depth", "z" or "color".
// A texture the device refuses is left empty, its reason kept in the context's error list.
ShadowTarget create_shadow_target(const gpu::GpuContext& context, std::uint8_t mode, std::uint32_t side,
                                  std::string_view label);

}  // namespace render::renderer
