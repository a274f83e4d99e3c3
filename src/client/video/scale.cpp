/*
 * Resizes one texture into another on the GPU with a shader generated for one fixed pair of sizes.
 * create_scale_pass builds the two textures, their views and a pipeline whose shader text comes
 * from scale_shader. record_scale_pass then copies a source into the first texture and draws the
 * second from it, leaving submission to the caller. Nothing in a ScalePass changes while
 * recording, so one pass can serve many frames, but another size or format needs a new pass.
 */
#include "client/video/scale.h"

#include <optional>

namespace video {

namespace gpuapi = render::gpuapi;

namespace {

constexpr std::string_view kLabel = "video scale";

// The dot after each placeholder turns the inserted integer into a float literal. Halving the
// width puts target pixel 0 at 0.5 * 2 - 0.5 = 0.5, so source columns 0 and 1 each get weight 128
// of 256. The two passes of weights multiply to 65536, so adding 32768 before the shift by 16
// rounds to nearest. The largest sum, 255 * 65536 + 32768, fits easily in 32 bits. At equal sizes
// the last column has no right neighbour, so b is held at dims - 1.
constexpr std::string_view kTemplate = R"(// The video scale pass: integer bilinear filtering of the 8-bit codes.
@group(0) @binding(0) var src: texture_2d<f32>;

// Vertices 0, 1, 2 at (-1, -1), (3, -1), (-1, 3): one triangle over the whole target.
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((2u * i) & 2u) * 2.0 - 1.0;
    let y = f32(i & 2u) * 2.0 - 1.0;
    return vec4<f32>(x, y, 0.0, 1.0);
}

fn code(p: vec2<i32>) -> vec4<u32> {
    return vec4<u32>(round(textureLoad(src, p, 0) * 255.0));
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    let size = vec2<f32>($SOURCE_WIDTH., $SOURCE_HEIGHT.);
    let dims = vec2<i32>(size);
    let target_size = vec2<f32>($WIDTH., $HEIGHT.);
    let at = clamp(pos.xy * size / target_size - vec2<f32>(0.5, 0.5), vec2<f32>(0.0, 0.0), size - vec2<f32>(1.0, 1.0));
    let a = vec2<i32>(floor(at));
    let b = min(a + vec2<i32>(1, 1), dims - vec2<i32>(1, 1));
    let w = vec2<u32>(trunc(fract(at) * 256.0));
    let c00 = code(a);
    let c10 = code(vec2<i32>(b.x, a.y));
    let c01 = code(vec2<i32>(a.x, b.y));
    let c11 = code(b);
    let wx = vec4<u32>(w.x, w.x, w.x, w.x);
    let wy = vec4<u32>(w.y, w.y, w.y, w.y);
    let full = vec4<u32>(256u, 256u, 256u, 256u);
    let top = c00 * (full - wx) + c10 * wx;
    let bottom = c01 * (full - wx) + c11 * wx;
    let result = (top * (full - wy) + bottom * wy + vec4<u32>(32768u, 32768u, 32768u, 32768u)) >> vec4<u32>(16u, 16u, 16u, 16u);
    return vec4<f32>(result) / 255.0;
}
)";

// The search resumes after the inserted text, so a replacement is not scanned again. The from text
// must not be empty: an empty match is found at every position, and the text would grow as fast as
// the search advances.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string scale_shader(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height) {
  std::string text(kTemplate);
  // The dollar sign belongs to each placeholder, so "$WIDTH" does not match inside "$SOURCE_WIDTH"
  // and the order of these four calls does not matter.
  replace_all(text, "$SOURCE_WIDTH", std::to_string(source_width));
  replace_all(text, "$SOURCE_HEIGHT", std::to_string(source_height));
  replace_all(text, "$WIDTH", std::to_string(width));
  replace_all(text, "$HEIGHT", std::to_string(height));
  return text;
}

// Reading through an sRGB format decodes to linear light and writing encodes again, so the filter
// would average different numbers from the stored codes. The twin has the same byte layout without
// that conversion.
gpuapi::TextureFormat linear_twin(gpuapi::TextureFormat format) {
  switch (format) {
    case gpuapi::TextureFormat::Rgba8UnormSrgb: return gpuapi::TextureFormat::Rgba8Unorm;
    case gpuapi::TextureFormat::Bgra8UnormSrgb: return gpuapi::TextureFormat::Bgra8Unorm;
    default: return format;
  }
}

// Each step uses handles made by earlier ones, and the first failure returns its error at once, so
// a caller gets either a complete pass or no pass.
gpuapi::Result<ScalePass> create_scale_pass(const gpuapi::Device& device, std::uint32_t source_width,
                                            std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
                                            gpuapi::TextureFormat surface_format) {
  const gpuapi::TextureFormat format = linear_twin(surface_format);
  ScalePass pass;
  // The shader reads this copy and not the source itself, so the source needs only copy usage and
  // may keep its sRGB format.
  auto copy = device.create_texture({.label = std::string(kLabel),
                                     .size = {source_width, source_height, 1},
                                     .format = format,
                                     .usage = gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::TextureBinding});
  if (!copy) return std::unexpected(copy.error());
  pass.copy = *copy;
  auto copy_view = pass.copy.create_view();
  if (!copy_view) return std::unexpected(copy_view.error());
  pass.copy_view = *copy_view;
  // CopySrc lets the caller read the result back after the draw.
  auto scaled = device.create_texture({.label = std::string(kLabel),
                                       .size = {width, height, 1},
                                       .format = format,
                                       .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  if (!scaled) return std::unexpected(scaled.error());
  pass.scaled = *scaled;
  auto scaled_view = pass.scaled.create_view();
  if (!scaled_view) return std::unexpected(scaled_view.error());
  pass.scaled_view = *scaled_view;

  // The shader fetches texels with textureLoad, which takes no sampler, so a single texture entry
  // is enough.
  auto layout = device.create_bind_group_layout(
      {.label = std::string(kLabel),
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .texture = gpuapi::TextureBindingLayout{}}}});
  if (!layout) return std::unexpected(layout.error());
  pass.bind_group_layout = *layout;
  auto pipeline_layout = device.create_pipeline_layout({.label = std::string(kLabel), .bind_group_layouts = {*layout}});
  if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
  pass.pipeline_layout = *pipeline_layout;
  const std::string shader = scale_shader(source_width, source_height, width, height);
  auto module = device.create_shader_module({.label = std::string(kLabel), .wgsl = shader});
  if (!module) return std::unexpected(module.error());
  pass.module = *module;
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = std::string(kLabel);
  descriptor.layout = pass.pipeline_layout;
  descriptor.vertex = {.module = pass.module, .entry_point = "vs"};
  // The colour target must have the same format as the scaled texture, or the pipeline cannot draw
  // into its view.
  descriptor.fragment =
      gpuapi::FragmentState{.module = pass.module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{.format = format}}};
  auto pipeline = device.create_render_pipeline(descriptor);
  if (!pipeline) return std::unexpected(pipeline.error());
  pass.pipeline = *pipeline;
  auto group = device.create_bind_group(
      {.label = std::string(kLabel), .layout = pass.bind_group_layout, .entries = {{.binding = 0, .texture_view = pass.copy_view}}});
  if (!group) return std::unexpected(group.error());
  pass.bind_group = *group;
  return pass;
}

// The source must have the width and height given at creation, and one layer, because its whole
// extent is copied into a texture of that size. The copy is recorded before the draw that samples
// it.
void record_scale_pass(const ScalePass& pass, gpuapi::CommandEncoder& encoder, const gpuapi::Texture& source) {
  encoder.copy_texture_to_texture({.texture = source}, {.texture = pass.copy},
                                  {source.width(), source.height(), source.descriptor().size.depth_or_array_layers});
  // The triangle covers the whole target, so the clear colour does not show; clearing just avoids
  // loading old contents. Store keeps the result for the copy that follows.
  const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{
      .view = pass.scaled_view, .load_op = gpuapi::LoadOp::Clear, .store_op = gpuapi::StoreOp::Store, .clear_value = {0, 0, 0, 1}}};
  gpuapi::RenderPass render = encoder.begin_render_pass({.label = kLabel, .color_attachments = colors});
  render.set_pipeline(pass.pipeline);
  render.set_bind_group(0, pass.bind_group);
  // No vertex buffer is bound: the vertex shader derives the three corners from the vertex index.
  render.draw(3);
}

}  // namespace video
