/*
 * Builds the gamma pass's GPU objects and draws the frame texture to the surface as a single
 * triangle. `new_pass` makes what does not depend on the window size. `frame_target` adds the
 * texture and a bind group that ties its view to the shared uniform buffer, and `apply` writes the
 * exponent into that buffer and submits one render pass. The order is therefore `new_pass`,
 * `frame_target`, drawing into the returned texture and submitting that work, then `apply`. Failed
 * object creation comes back in the `Result`; `apply` returns nothing.
 */
#include "render/gamma/gamma.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include <fmt/format.h>

namespace render::gamma {

// Bindings 0 and 1 and the names `vs` and `fs` are repeated in `new_pass`, so change them
// together. `textureLoad` reads the texel at the fragment's own pixel without scaling, so the
// frame texture needs the surface's size.
const std::string_view kShader = R"(// The gamma pass: the frame's texels raised to the exponent.
// Params is a vector and not one float: WebGL2 binds uniform buffers in 16-byte units, and a 4-byte
// block fails pipeline validation there. Only the first component is read.
struct Params {
    exponent: vec4<f32>,
}
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: Params;

// Vertices 0, 1, 2 at (-1, -1), (3, -1), (-1, 3): one triangle over the whole target.
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((2u * i) & 2u) * 2.0 - 1.0;
    let y = f32(i & 2u) * 2.0 - 1.0;
    return vec4<f32>(x, y, 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
    let texel = textureLoad(src, vec2<i32>(pos.xy), 0);
    return vec4<f32>(pow(texel.rgb, vec3<f32>(params.exponent.x)), texel.a);
}
)";

float exponent(float gamma) {
  // This has to come before the clamp: comparisons with NaN are false, so `std::clamp` would hand
  // it back and the exponent would be NaN too. As examples, 0.8 gives 1.25, and 0.2 is raised to
  // 0.5 and gives 2.
  if (std::isnan(gamma)) gamma = 0.8f;
  return 1.0f / std::clamp(gamma, 0.5f, 3.0f);
}

bool is_identity(float gamma) { return !std::isnan(gamma) && exponent(gamma) == 1.0f; }

util::Result<GammaPass> new_pass(const gpu::GpuContext& context, gpuapi::TextureFormat target_format) {
  const gpuapi::Device& device = context.device;
  GammaPass pass;
  // Kept because `frame_target` makes its texture in this format. The pipeline below is built for
  // it as well, so the view given to `apply` must match it.
  pass.target_format = target_format;
  auto module = device.create_shader_module({.label = "gamma", .wgsl = kShader});
  if (!module) return std::unexpected(module.error());
  auto layout = device.create_bind_group_layout(
      {.label = "gamma",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .texture = gpuapi::TextureBindingLayout{}},
                   {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .buffer = gpuapi::BufferBindingLayout{}}}});
  if (!layout) return std::unexpected(layout.error());
  pass.bind_group_layout = *layout;
  auto pipeline_layout = device.create_pipeline_layout({.label = "gamma", .bind_group_layouts = {*layout}});
  if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = "gamma";
  descriptor.layout = *pipeline_layout;
  descriptor.vertex = {.module = *module, .entry_point = "vs"};
  descriptor.fragment = gpuapi::FragmentState{
      .module = *module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{.format = target_format}}};
  auto pipeline = device.create_render_pipeline(descriptor);
  if (!pipeline) return std::unexpected(pipeline.error());
  pass.pipeline = *pipeline;
  // `CopyDst` lets `apply` refill the buffer through the queue.
  auto buffer = device.create_buffer(
      {.label = "gamma", .size = 16, .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
  if (!buffer) return std::unexpected(buffer.error());
  pass.uniform_buffer = *buffer;
  return pass;
}

util::Result<gpuapi::Texture> frame_target(GammaPass& pass, const gpu::GpuContext& context, std::uint32_t width,
                                           std::uint32_t height) {
  if (pass.frame && pass.frame->width == width && pass.frame->height == height) return pass.frame->texture;
  const gpuapi::Device& device = context.device;
  auto texture = device.create_texture({.label = "gamma frame",
                                        .size = {width, height, 1},
                                        .format = pass.target_format,
                                        .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::TextureBinding});
  if (!texture) return std::unexpected(texture.error());
  auto view = texture->create_view();
  if (!view) return std::unexpected(view.error());
  auto group = device.create_bind_group({.label = "gamma",
                                         .layout = pass.bind_group_layout,
                                         .entries = {{.binding = 0, .texture_view = *view},
                                                     {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = pass.uniform_buffer}}}});
  if (!group) return std::unexpected(group.error());
  // Stored only once texture, view and bind group all exist, so a failure above leaves the
  // previous frame and its size intact. The bind group refers to the view, so the three are
  // replaced together.
  pass.frame = FrameTexture{*texture, *view, *group, width, height};
  return pass.frame->texture;
}

void apply(GammaPass& pass, const gpu::GpuContext& context, const gpuapi::TextureView& surface_view, float gamma) {
  if (!pass.frame) return;
  const float value = exponent(gamma);
  // Four bytes at offset 0 fill the vector's first component. The queue carries out this write
  // before the draw submitted below, which therefore sees the new exponent.
  context.queue.write_buffer(pass.uniform_buffer, 0, std::as_bytes(std::span(&value, 1)));
  auto encoder = context.device.create_command_encoder("gamma");
  const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{
      .view = surface_view, .load_op = gpuapi::LoadOp::Clear, .store_op = gpuapi::StoreOp::Store, .clear_value = {0, 0, 0, 1}}};
  {
    // The inner block ends the pass when `render` goes out of scope, ahead of `finish()`; WebGPU
    // refuses to finish an encoder whose pass is still open.
    gpuapi::RenderPass render = encoder.begin_render_pass({.label = "gamma", .color_attachments = colors});
    render.set_pipeline(pass.pipeline);
    render.set_bind_group(0, pass.frame->bind_group);
    render.draw(3);
  }
  context.queue.submit(encoder.finish());
}

}  // namespace render::gamma
