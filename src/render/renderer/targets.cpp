/*
 * Picks a sample count that a colour format and the Depth32Float depth format both allow, and
 * makes the shadow map textures. The count comes from a pure search over the device's flags,
 * wrapped by a cache with a single entry. Texture creation reports failures to the context and
 * leaves the target's fields empty, so callers test the textures they get.
 */
#include "render/renderer/targets.h"

#include <algorithm>
#include <string>

namespace render::renderer {
namespace {

// The flag for n samples has the value n itself, so a plain mask test works only for powers of
// two. Without that check 3 would match the flags for 1 and 2.
bool allows(std::uint32_t counts, std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0 && (counts & n) != 0; }

void make_texture(const gpu::GpuContext& context, std::string label, std::uint32_t width, gpuapi::TextureFormat format,
                  gpuapi::TextureUsage usage, gpuapi::Texture& texture, gpuapi::TextureView& view) {
  auto made = context.device.create_texture({.label = std::move(label),
                                             .size = {width, kShadowMapHeight, 1},
                                             .format = format,
                                             .usage = usage});
  if (!made) {
    gpu::record_error(context, made.error().message);
    return;
  }
  auto made_view = made->create_view();
  if (!made_view) {
    gpu::record_error(context, made_view.error().message);
    return;
  }
  // The outputs are assigned only once both texture and view exist, so a texture is never kept
  // without its view.
  texture = std::move(*made);
  view = std::move(*made_view);
}

}  // namespace

std::uint32_t choose_sample_count(std::uint32_t requested, const SampleSupport& support) {
  if (requested < 2) return 1;
  if (requested > 2) {
    // Counts down from the request, at most 16, to 3. With 8 allowed for colour only and 4 for
    // both, 32 gives 4.
    for (std::uint32_t n = std::min(requested, 16u); n >= 3; --n) {
      if (n > 4 && !support.adapter_specific_formats) continue;
      if (allows(support.color_counts, n) && allows(support.depth_counts, n)) return n;
    }
  }
  return allows(support.color_counts, 2) && allows(support.depth_counts, 2) ? 2 : 1;
}

std::uint32_t sample_count(SampleCache& cache, const gpuapi::Device& device, std::uint32_t requested,
                           gpuapi::TextureFormat format) {
  // The format starts empty, so a new cache never matches. The device is not compared: a cache
  // belongs to one device.
  if (cache.format == format && cache.requested == requested) return cache.answer;
  const SampleSupport support{
      .adapter_specific_formats =
          gpuapi::has_all(device.features(), gpuapi::Features::TextureAdapterSpecificFormatFeatures),
      .color_counts = device.format_features(format).sample_counts,
      .depth_counts = device.format_features(gpuapi::TextureFormat::Depth32Float).sample_counts};
  cache = {.requested = requested, .format = format, .answer = choose_sample_count(requested, support)};
  return cache.answer;
}

ShadowTarget create_shadow_target(const gpu::GpuContext& context, std::uint8_t mode, std::uint32_t side,
                                  std::string_view label) {
  using gpuapi::TextureUsage;
  ShadowTarget target;
  target.mode = mode == 1 ? 1 : 2;
  target.width = side;
  const std::string prefix = std::string(label) + " ";
  if (target.mode == 1) {
    make_texture(context, prefix + "depth", side, gpuapi::TextureFormat::Depth32Float,
                 TextureUsage::TextureBinding | TextureUsage::RenderAttachment, target.depth, target.depth_view);
  } else {
    // This depth cannot be bound in a shader; in mode 2 the R32Float map is the one that can be
    // sampled.
    make_texture(context, prefix + "z", side, gpuapi::TextureFormat::Depth32Float, TextureUsage::RenderAttachment,
                 target.depth, target.depth_view);
    make_texture(context, prefix + "color", side, gpuapi::TextureFormat::R32Float,
                 TextureUsage::TextureBinding | TextureUsage::RenderAttachment, target.color, target.color_view);
  }
  return target;
}

}  // namespace render::renderer
