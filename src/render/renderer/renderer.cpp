/*
 * Builds the renderer's long-lived GPU state from a loaded world and offers small upkeep calls on
 * it. create runs once and in a fixed order: the device context, geometry and texture cache move
 * in first, then materials, constants, lights, fallback textures and shared buffers are made, and
 * the settings come last before materials are prepared ahead of the first frame. The resource
 * helpers record a failure on the context and hand back an empty object, so a partly built
 * renderer is possible and users of a resource must test it. The later calls read timings, drop
 * cached images and reset counters on that same renderer.
 */
#include "render/renderer/renderer.h"

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

#include "render/material/pipeline.h"

namespace render::renderer {
namespace {

using gpuapi::BufferUsage;
using gpuapi::TextureUsage;

// The numbers are slots in a technique set. All six lists end in 7, 5, 4 and differ in the slots
// placed before them.
constexpr std::array<std::size_t, 5> kLitSun{9, 8, 7, 5, 4};
constexpr std::array<std::size_t, 4> kLit{8, 7, 5, 4};
constexpr std::array<std::size_t, 3> kUnlit{7, 5, 4};
constexpr std::array<std::size_t, 4> kSpotLit{10, 7, 5, 4};
constexpr std::array<std::size_t, 4> kOmniLit{12, 7, 5, 4};
// Kept out of kScenePreferences, because it is prepared just for worlds where some spot light can
// cast shadows.
constexpr std::array<std::size_t, 5> kSpotShadowLit{11, 10, 7, 5, 4};
constexpr std::array<std::span<const std::size_t>, 5> kScenePreferences{kLitSun, kLit, kUnlit, kSpotLit, kOmniLit};

// A failed creation is recorded and gives an empty buffer, which tests false; create checks for
// that before binding one.
gpuapi::Buffer make_buffer(const gpu::GpuContext& context, std::string label, std::uint64_t size, BufferUsage usage) {
  auto buffer = context.device.create_buffer({.label = std::move(label), .size = size, .usage = usage});
  if (!buffer) {
    gpu::record_error(context, buffer.error().message);
    return {};
  }
  return std::move(*buffer);
}

std::pair<gpuapi::Texture, gpuapi::TextureView> make_stand_in(const gpu::GpuContext& context, std::string label,
                                                              gpuapi::TextureFormat format, TextureUsage usage) {
  auto texture = context.device.create_texture({.label = std::move(label), .format = format, .usage = usage});
  if (!texture) {
    gpu::record_error(context, texture.error().message);
    return {};
  }
  // If the view fails, the texture is released as well, so the caller gets both or neither.
  auto view = texture->create_view();
  if (!view) {
    gpu::record_error(context, view.error().message);
    return {};
  }
  return {std::move(*texture), std::move(*view)};
}

gpuapi::BindGroup make_constants_group(const gpu::GpuContext& context, std::string label,
                                       const gpuapi::BindGroupLayout& layout, std::vector<gpuapi::BindGroupEntry> entries) {
  auto group = context.device.create_bind_group({.label = std::move(label), .layout = layout, .entries = std::move(entries)});
  if (!group) {
    gpu::record_error(context, group.error().message);
    return {};
  }
  return std::move(*group);
}

// The 16-bit values 0 to 65,535, so that a draw of n vertices from a byte range indexes them 0 to n − 1.
gpuapi::Buffer make_counting_indices(const gpu::GpuContext& context) {
  // Each index takes two bytes, hence half as many values as bytes.
  std::vector<std::uint16_t> values(kCountingIndexBytes / 2);
  std::iota(values.begin(), values.end(), std::uint16_t{0});
  auto buffer = gpu::create_buffer_init(context, "counting indices", std::as_bytes(std::span(values)), BufferUsage::Index);
  if (buffer) return std::move(*buffer);
  gpu::record_error(context, buffer.error().message);
  // Reached when the filled buffer could not be made: a second one is tried without contents, no
  // larger than the device allows.
  const std::uint64_t size = std::min(kCountingIndexBytes, context.device.limits().max_buffer_size);
  return make_buffer(context, "counting indices", size, BufferUsage::Index);
}

bool has_passes(const assets::zone::TechniqueSet* set, std::size_t slot) {
  // Tested in this order so that a null set or a set with fewer slots answers false instead of
  // being read out of bounds.
  if (!set || slot >= set->techniques.size()) return false;
  const auto& technique = set->techniques[slot];
  return technique && !technique->passes.empty();
}

void prepare_ahead(Renderer& r, const std::shared_ptr<const assets::zone::Material>& material,
                   std::span<const std::size_t> list, material::VertexKind kind) {
  material::prepare(*r.materials, *r.gpu, r.textures, material, list, kind, true, false);
}

// Materials made ready before the first frame, for the lists the settings will ask for.
void prepare_world_materials(Renderer& r) {
  const auto materials = world_materials(r.geometry);
  // The conditions for cookies and for spot shadows exclude each other, since one needs shadow
  // mode 0 and the other a mode that is not 0.
  const bool cookies = r.settings.shadow_mode == 0 && r.settings.shadow_cookies && r.settings.cookie_count != 0 &&
                       r.geometry.gfx_world && r.geometry.gfx_world->sun_light_def;
  const bool spots = r.settings.shadow_mode != 0 && r.settings.spot_shadows && r.settings.lights_allowed &&
                     std::any_of(r.lights.begin(), r.lights.end(), [](const LightRecord& light) {
                       // prepare_light leaves a state of 0, 1 or 2, so equality with 1 passes over
                       // both lights that are off and lights that cast no spot shadows.
                       return light.kind == kSpotLight && light.state == kCastsSpotShadows;
                     });
  for (const auto& material : materials) {
    if (!material) continue;
    // The result may be null; has_passes accepts that, and the slot 22 check tests for it first.
    const auto set = material::resolve(*r.materials, material->technique_set, true);
    for (const auto kind : {material::VertexKind::World, material::VertexKind::Model}) {
      // Five lists for two vertex kinds make ten preparations per material, before the optional
      // slots add theirs.
      for (const auto list : kScenePreferences) prepare_ahead(r, material, list, kind);
      if (has_passes(set.get(), 2)) prepare_ahead(r, material, std::array<std::size_t, 1>{2}, kind);
    }
    if (cookies) {
      // Slot 30 is prepared for the model kind alone, while slot 31 below gets both kinds.
      if (has_passes(set.get(), 30)) prepare_ahead(r, material, std::array<std::size_t, 1>{30}, material::VertexKind::Model);
      if (has_passes(set.get(), 31))
        for (const auto kind : {material::VertexKind::World, material::VertexKind::Model})
          prepare_ahead(r, material, std::array<std::size_t, 1>{31}, kind);
    }
    if (spots)
      for (const auto kind : {material::VertexKind::World, material::VertexKind::Model})
        prepare_ahead(r, material, kSpotShadowLit, kind);
    if (r.settings.dynamic_light_limit != 0 && set && set->techniques[22])
      for (const auto kind : {material::VertexKind::World, material::VertexKind::Model})
        prepare_ahead(r, material, std::array<std::size_t, 1>{22}, kind);
  }
}

}  // namespace

RenderSettings default_settings(const art::ArtSettings& art) {
  RenderSettings settings;
  // Fog is all that the art settings supply; the other fields keep the defaults of RenderSettings.
  settings.fog = {.enabled = static_cast<std::uint8_t>(art.fog_enabled ? 1 : 0),
                  .start = art.fog_start,
                  .halfway = art.fog_half_distance,
                  .color = art.fog_colour};
  return settings;
}

Renderer create(std::shared_ptr<const gpu::GpuContext> gpu, WorldGeometry geometry, const LoadedWorld& world,
                texture::TextureCache textures) {
  Renderer r;
  r.gpu = std::move(gpu);
  // Bound to the context that r.gpu owns, because the gpu parameter is empty after the move above.
  const gpu::GpuContext& context = *r.gpu;
  r.geometry = std::move(geometry);
  r.textures = std::move(textures);

  r.materials = material::new_cache(context);
  // Must come before prepare_world_materials, which resolves each material's technique set through
  // this cache.
  material::register_techsets(*r.materials, world.technique_sets);

  r.constant_banks = make_buffer(context, "constant banks", kConstantBankBytes, BufferUsage::Uniform | BufferUsage::CopyDst);
  r.bool_constants = make_buffer(context, "bool constants", kBoolConstantBytes, BufferUsage::Uniform);
  // Both groups are built only when both buffers exist, as the pixel group binds the two together;
  // otherwise the groups stay empty.
  if (r.constant_banks && r.bool_constants) {
    // The vertex and pixel groups view the same buffer through a window of the same size, not the
    // whole of it.
    const gpuapi::BufferBinding window{.buffer = r.constant_banks, .offset = 0, .size = kConstantWindowBytes};
    r.vs_constants = make_constants_group(context, "vs constants", r.materials->vs_constants_layout,
                                          {{.binding = 0, .buffer = window}});
    r.ps_constants = make_constants_group(
        context, "ps constants", r.materials->ps_constants_layout,
        {{.binding = 0, .buffer = window}, {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = r.bool_constants}}});
  }

  // Captures r by reference and so fills the renderer's own texture cache. It is used within this
  // function alone, while r is alive.
  const ImageLoader load = [&](const assets::zone::GfxImage& image) {
    return texture::load_image(r.textures, context, image);
  };
  if (world.primary_lights) r.lights = prepare_lights(*world.primary_lights, world.light_defs, load);
  r.light_attenuation = dynamic_light_attenuation(world.light_defs, load);

  std::tie(r.shadow_depth_stand_in_texture, r.shadow_depth_stand_in) =
      make_stand_in(context, "shadow depth stand-in", gpuapi::TextureFormat::Depth32Float,
                    TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
  // A depth texture of this format cannot be filled by a queue write, so its contents are set by a
  // render pass.
  if (r.shadow_depth_stand_in) {
    auto encoder = context.device.create_command_encoder();
    {
      auto pass = encoder.begin_render_pass(
          {.label = "clear shadow stand-in",
           .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = r.shadow_depth_stand_in}});
      // No draw is recorded; beginning and ending the pass is all the work. The pass has to end
      // before the encoder is finished.
      pass.end();
    }
    context.queue.submit(encoder.finish());
  }
  std::tie(r.shadow_stand_in_texture, r.shadow_stand_in) =
      make_stand_in(context, "shadow stand-in", gpuapi::TextureFormat::R32Float,
                    TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
  if (r.shadow_stand_in_texture) {
    // A single 32-bit float makes up one texel, hence the 4 bytes per row and the 1 × 1 × 1
    // extent.
    const float one = 1.0f;
    context.queue.write_texture({.texture = r.shadow_stand_in_texture}, std::as_bytes(std::span(&one, 1)),
                                {.bytes_per_row = 4, .rows_per_image = 1}, {1, 1, 1});
  }

  r.timing = gpu::timing::create(context);
  r.sun_probe = sun_probe::create(context);
  if (const auto& gfx = world.gfx_world) {
    r.sun_flare = sun_probe::world_sun_flare(gfx->sun_flare);
  }
  r.point_quads = jittered_point_quads();

  auto counting = make_counting_indices(context);
  auto unused = make_buffer(context, "unused vertices", kUnusedVertexBytes, BufferUsage::Vertex);
  // The vertex buffer goes first and the index buffer second, the reverse of the order in which
  // they were made.
  r.dynamic_geometry = std::make_shared<const GeometryBuffers>(GeometryBuffers{std::move(unused), std::move(counting)});
  r.skinned_vertices = make_buffer(context, "skinned vertices", kSkinnedVertexBytes, BufferUsage::Vertex | BufferUsage::CopyDst);

  r.settings = default_settings(world.art);
  // Stays last: it reads the lights, settings, geometry, materials and textures set above, and
  // without the lights it would skip the spot shadow lists.
  prepare_world_materials(r);
  return r;
}

// Makes a pipeline that sets the target's alpha to one value and leaves its colour alone. The
// alpha text is pasted into the shader source, so it must be a valid WGSL float expression such as
// 1.0; anything else fails when the module is made and gives an empty pipeline.
gpuapi::RenderPipeline alpha_fill_pipeline(const gpu::GpuContext& context, gpuapi::TextureFormat format,
                                           std::uint32_t samples, std::string_view alpha) {
  // One oversized triangle covers the target without a vertex buffer. Its long edge lies on x + y
  // = 2 and touches the corner (1, 1), so the whole square from −1 to 1 falls inside. Draw it with
  // three vertices, since the index selects from three corners.
  const std::string source = std::string(R"(@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(corners[index], 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
  return vec4<f32>(0.0, 0.0, 0.0, )") + std::string(alpha) + ");\n}\n";
  auto module = context.device.create_shader_module({.label = "alpha fill", .wgsl = source});
  if (!module) {
    gpu::record_error(context, module.error().message);
    return {};
  }
  auto layout = context.device.create_pipeline_layout({.label = "alpha fill"});
  if (!layout) {
    gpu::record_error(context, layout.error().message);
    return {};
  }
  // A pipeline must match the depth attachment of the pass it is used in, so a depth state is
  // given even though the fill ignores depth: the test passes everywhere and nothing is written.
  gpuapi::DepthStencilState depth;
  depth.format = gpuapi::TextureFormat::Depth32Float;
  depth.depth_write_enabled = false;
  depth.depth_compare = gpuapi::CompareFunction::Always;
  depth.stencil_read_mask = 0;
  depth.stencil_write_mask = 0;
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = "alpha fill";
  descriptor.layout = *layout;
  descriptor.vertex.module = *module;
  descriptor.vertex.entry_point = "vs";
  descriptor.depth_stencil = depth;
  // A sample count of 0 is taken as 1, since 0 is not a valid count.
  descriptor.multisample.count = samples == 0 ? 1 : samples;
  // The write mask keeps the shader's zero red, green and blue from reaching the target.
  descriptor.fragment = gpuapi::FragmentState{
      .module = *module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{.format = format, .write_mask = gpuapi::ColorWrites::Alpha}}};
  auto pipeline = context.device.create_render_pipeline(descriptor);
  if (!pipeline) {
    gpu::record_error(context, pipeline.error().message);
    return {};
  }
  return std::move(*pipeline);
}

std::vector<std::pair<std::uint64_t, double>> take_pass_timings(Renderer& renderer) {
  // No timing object means an empty list, not an error.
  if (!renderer.timing) return {};
  return gpu::timing::take_history(*renderer.timing, *renderer.gpu);
}

std::vector<std::pair<std::uint64_t, double>> drain_pass_timings(Renderer& renderer) {
  if (!renderer.timing) return {};
  // Takes what the history already holds and, unlike take_pass_timings, does not involve the GPU
  // context.
  return renderer.timing->history.take();
}

std::size_t forget_material_images(Renderer& renderer, const assets::zone::Material& material) {
  const std::size_t dropped = texture::forget_material(renderer.textures, material);
  // Cached bind groups can still refer to images that have left the cache, so a changed generation
  // discards them all. Storing the new generation afterwards keeps the next call from clearing
  // again when nothing has changed.
  if (renderer.textures.generation != renderer.textures_seen) {
    renderer.pass_bind_groups.clear();
    renderer.textures_seen = renderer.textures.generation;
  }
  return dropped;
}

void reset_material_stats(Renderer& renderer) {
  material::start_builders(*renderer.materials, *renderer.gpu);
  auto& stats = *renderer.materials->stats;
  stats.late_pipelines = 0;
  stats.late_pipeline_us = 0;
  stats.preparations = 0;
  stats.preparation_us = 0;
  // The list of late work is cleared under its mutex, which is held until the function returns.
  std::lock_guard guard(renderer.materials->late_work_mutex);
  renderer.materials->late_work.clear();
}

std::uint32_t sample_count(Renderer& renderer, gpuapi::TextureFormat format) {
  // Passes on to the overload that takes a cache, a device and the requested count; the cache
  // belongs to the renderer, which is therefore not const.
  return sample_count(renderer.sample_cache, renderer.gpu->device, renderer.settings.sample_count, format);
}

}  // namespace render::renderer
