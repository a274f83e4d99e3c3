/*
 * Fills a caller-owned FrameTargets on demand. Each ensure function compares what is held with
 * what is asked for, answers false when they match, and otherwise replaces the entry and answers
 * true. The description is stored even when the device refuses a texture, so the same request is
 * not tried again each frame, and a filled optional does not by itself prove that a texture
 * exists.
 */
#include "render/frame/frame_targets.h"

#include <string>

#include "render/renderer/renderer.h"

namespace render::renderer {
namespace {

using gpuapi::TextureFormat;
using gpuapi::TextureUsage;

KeptTexture make(const gpu::GpuContext& context, std::string label, std::uint32_t width, std::uint32_t height,
                 TextureFormat format, std::uint32_t samples, TextureUsage usage) {
  // The description is set before anything can fail, because fits compares these fields and not
  // the texture.
  KeptTexture kept{.width = width, .height = height, .format = format, .samples = samples};
  auto texture = context.device.create_texture({.label = std::move(label),
                                                .size = {width, height, 1},
                                                .sample_count = samples,
                                                .format = format,
                                                .usage = usage});
  if (!texture) {
    gpu::record_error(context, texture.error().message);
    return kept;
  }
  auto view = texture->create_view();
  if (!view) {
    gpu::record_error(context, view.error().message);
    return kept;
  }
  // Stored only once both exist, so a texture is never kept without its view.
  kept.texture = std::move(*texture);
  kept.view = std::move(*view);
  return kept;
}

// Usage is not compared, since each entry is always made with the same one.
bool fits(const std::optional<KeptTexture>& kept, std::uint32_t width, std::uint32_t height, TextureFormat format,
          std::uint32_t samples) {
  return kept && kept->width == width && kept->height == height && kept->format == format && kept->samples == samples;
}

}  // namespace

bool ensure_depth(FrameTargets& targets, const gpu::GpuContext& context, std::uint32_t width, std::uint32_t height) {
  if (fits(targets.depth, width, height, TextureFormat::Depth32Float, 1)) return false;
  targets.depth = make(context, "depth", width, height, TextureFormat::Depth32Float, 1, TextureUsage::RenderAttachment);
  return true;
}

bool ensure_multisample(FrameTargets& targets, const gpu::GpuContext& context, std::uint32_t width,
                        std::uint32_t height, gpuapi::TextureFormat format, std::uint32_t samples) {
  // Releasing also answers false, because nothing was made. Callers tell the two apart by looking
  // at the optionals.
  if (samples < 2) {
    targets.msaa_colour.reset();
    targets.msaa_depth.reset();
    return false;
  }
  // Both must fit or both are remade, as the attachments of one pass need the same size and sample
  // count.
  if (fits(targets.msaa_colour, width, height, format, samples) &&
      fits(targets.msaa_depth, width, height, TextureFormat::Depth32Float, samples))
    return false;
  targets.msaa_colour =
      make(context, "scene msaa colour", width, height, format, samples, TextureUsage::RenderAttachment);
  targets.msaa_depth = make(context, "scene msaa depth", width, height, TextureFormat::Depth32Float, samples,
                            TextureUsage::RenderAttachment);
  return true;
}

bool ensure_cookie_targets(FrameTargets& targets, const gpu::GpuContext& context) {
  // The size is fixed, so being present is enough and no fields are compared.
  if (targets.cookie_atlas && targets.cookie_depth) return false;
  // TextureBinding lets later draws sample the atlas; the depth below serves as an attachment and
  // nothing else.
  targets.cookie_atlas = make(context, "shadow cookies", kCookieAtlasWidth, kCookieAtlasHeight, TextureFormat::Rgba8Unorm,
                              1, TextureUsage::RenderAttachment | TextureUsage::TextureBinding);
  targets.cookie_depth = make(context, "shadow cookie depth", kCookieAtlasWidth, kCookieAtlasHeight,
                              TextureFormat::Depth32Float, 1, TextureUsage::RenderAttachment);
  return true;
}

bool ensure_alpha_fill(FrameTargets& targets, const gpu::GpuContext& context, gpuapi::TextureFormat format,
                       std::uint32_t samples) {
  // A pipeline is tied to the format and sample count of the pass it is used in, so a change of
  // either replaces both.
  if (targets.alpha_fill && targets.alpha_fill->format == format && targets.alpha_fill->samples == samples) return false;
  targets.alpha_fill = AlphaFill{.zero = alpha_fill_pipeline(context, format, samples, "0.0"),
                                 .one = alpha_fill_pipeline(context, format, samples, "1.0"),
                                 .format = format,
                                 .samples = samples};
  return true;
}

}  // namespace render::renderer
