/*
 * Queues screen rectangles as six vertices each in a CPU list, then uploads the list and draws it
 * in a single render pass. `new_ui2d` builds the GPU objects; after that a frame runs
 * `begin_frame`, clips and quads, then `flush`. The target size set by `begin_frame` is shared by
 * clip rounding and the shader, so it has to be set before either. Image lookups go through one
 * name map tied to the texture cache's generation, and the pointer they return is what lets
 * neighbouring quads merge into one draw.
 */
#include "render/ui2d/ui2d.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "logging/log.h"
#include "render/material/state_bits.h"
#include "util/ascii.h"
#include "util/check.h"

namespace render::ui2d {
namespace {

constexpr std::string_view kTarget = "render::ui2d";
// Serves both as the pipeline's stride and as the unit of buffer sizes, so the two follow the
// struct together; the attribute offsets in `new_ui2d` are written by hand and must be changed
// with it.
constexpr std::uint32_t kVertexBytes = sizeof(Ui2dVertex);
constexpr std::uint8_t kClampU = 0x20;  // the sampler-state bit that clamps U

// Indexed by the numeric value of `Ui2dBlend`, so the order must match the enum.
constexpr std::array<std::string_view, kBlendCount> kPipelineLabels = {"ui2d opaque", "ui2d alpha", "ui2d additive"};

// No state means the source overwrites the target. Alpha expects colours not yet multiplied by
// their alpha and accumulates coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 × 0.5 = 0.75. Additive
// scales the source by its alpha and leaves the target's alpha as it was.
std::optional<gpuapi::BlendState> pipeline_blend(Ui2dBlend blend) {
  using F = gpuapi::BlendFactor;
  switch (blend) {
    case Ui2dBlend::Opaque: return std::nullopt;
    case Ui2dBlend::Alpha:
      return gpuapi::BlendState{.color = {F::SrcAlpha, F::OneMinusSrcAlpha, gpuapi::BlendOperation::Add},
                                .alpha = {F::One, F::OneMinusSrcAlpha, gpuapi::BlendOperation::Add}};
    case Ui2dBlend::Additive:
      return gpuapi::BlendState{.color = {F::SrcAlpha, F::One, gpuapi::BlendOperation::Add},
                                .alpha = {F::Zero, F::One, gpuapi::BlendOperation::Add}};
  }
  return std::nullopt;
}

// The image key: no leading commas, ASCII lower case.
std::string image_name_key(std::string_view name) { return util::to_lower(texture::image_key(name)); }

// A texture the batcher can show: 2D (a cube map has no place on a flat screen).
texture::SharedTexture usable(texture::SharedTexture record) {
  // A failed load and a texture of the wrong kind both come out as null, so callers need just one
  // test.
  return record && record->kind == texture::TextureKind::D2 ? std::move(record) : nullptr;
}

// Must run before a lookup in `images`, or an entry from an earlier generation could be returned.
// Images already queued survive the clearing because each draw holds its own reference. The
// samplers and the white image do not come from the cache and stay.
void check_generation(Ui2d& ui, const texture::TextureCache& cache) {
  if (cache.generation == ui.texture_generation) return;
  ui.images.clear();
  ui.repeating_u.clear();
  ui.missing_images.clear();
  ui.texture_generation = cache.generation;
}

// The image stored under the key; a bind group the device refuses (a lost device) leaves the white image.
SharedImage store(Ui2d& ui, std::string key, util::Result<SharedImage> made) {
  SharedImage image = made ? std::move(*made) : ui.white;
  // The key is still needed here for the log, so it is moved into the map only afterwards.
  if (!made) logging::warn(kTarget, "ui image cannot be made, drawing white", {{"image", key}, {"error", made.error().message}});
  // A refused image is stored as white too, so later lookups of the name neither retry nor warn
  // until the generation changes. `emplace` would keep an existing entry, but callers get here
  // only after a failed find.
  ui.images.emplace(std::move(key), image);
  return image;
}

// Picks the first slot with semantic 0 that has an image and is not water, else the first slot
// that passes those two tests, else null. Semantics 5, 2, 0 give the third slot; 5, 2 give the
// first. The pointer refers into the material's own list.
const assets::zone::TextureDef* material_slot(const assets::zone::Material& material) {
  const assets::zone::TextureDef* any = nullptr;
  for (const auto& slot : *material.textures) {
    if (slot.is_water() || !slot.image()) continue;
    if (slot.semantic == 0) return &slot;
    if (!any) any = &slot;
  }
  return any;
}

// The edge of a clip: rounded half away from zero, kept inside 0..limit.
std::uint32_t clip_edge(float value, std::uint32_t limit) {
  const float rounded = std::round(value);
  if (!(rounded > 0)) return 0;  // not a number too
  // Has to come before the cast: converting a float beyond the integer's range is undefined.
  // Positive infinity ends here as well.
  if (rounded >= static_cast<float>(limit)) return limit;
  return static_cast<std::uint32_t>(rounded);
}

// A scissor inside the view: a target size larger than the view it is drawn into would otherwise reach
// outside the attachment, and the whole pass would be refused.
ClipRect inside_view(const ClipRect& clip, std::uint32_t view_width, std::uint32_t view_height) {
  ClipRect out;
  // The origin is cut first so that the subtractions below cannot wrap. In a view 640 wide, x 600
  // with width 200 becomes width 40, and x 700 becomes x 640 with width 0.
  out.x = std::min(clip.x, view_width);
  out.y = std::min(clip.y, view_height);
  out.width = std::min(clip.width, view_width - out.x);
  out.height = std::min(clip.height, view_height - out.y);
  return out;
}

std::uint8_t pack_component(float c) {
  if (c > 1) return 255;
  if (!(c > 0)) return 0;
  // Adding a half before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. For
  // 1.0 the sum is 255.5, which the minimum holds at 255.
  return static_cast<std::uint8_t>(std::min(c * 255.0f + 0.5f, 255.0f));
}

}  // namespace

// Group, binding and location numbers must agree with the layouts and vertex attributes in
// `new_ui2d`. In a 640 × 480 target the pixel (160, 120) lands at (-0.5, 0.5); y is flipped
// because clip space points up.
const std::string_view kShader = R"(// The 2D batcher: pixels to clip space through the target size, the vertex colour times the texel.
// Globals is two vectors and not one: uniform blocks are bound in 16-byte units.
struct Globals {
    size: vec2<f32>,
    pad: vec2<f32>,
}
@group(0) @binding(0) var<uniform> g: Globals;
@group(1) @binding(0) var tex: texture_2d<f32>;
@group(1) @binding(1) var samp: sampler;

struct Out {
    @builtin(position) pos: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) color: vec4<f32>,
}

@vertex
fn vs(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) color: vec4<f32>) -> Out {
    var out: Out;
    out.pos = vec4<f32>(pos.x / g.size.x * 2.0 - 1.0, 1.0 - pos.y / g.size.y * 2.0, 0.0, 1.0);
    out.uv = uv;
    out.color = color;
    return out;
}

@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    return in.color * textureSample(tex, samp, in.uv);
}
)";

// The first refusal returns its error and drops the half-built batcher. The white image comes last
// because `make_image` reads `gpu`, `image_layout` and `samplers` from it.
util::Result<Ui2d> new_ui2d(std::shared_ptr<const gpu::GpuContext> gpu, gpuapi::TextureFormat format) {
  ORVIK_CHECK(gpu != nullptr, "the 2D batcher needs a GPU context");
  const gpuapi::Device& device = gpu->device;
  Ui2d ui;
  ui.gpu = gpu;
  // A default `Colour` has every component at 1, so both start as opaque white.
  ui.team_colours = {Colour{}, Colour{}};
  auto module = device.create_shader_module({.label = "ui2d", .wgsl = kShader});
  if (!module) return std::unexpected(module.error());
  // Visible to the vertex stage alone, since `fs` does not read the target size.
  auto globals_layout = device.create_bind_group_layout(
      {.label = "ui2d globals",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Vertex, .buffer = gpuapi::BufferBindingLayout{}}}});
  if (!globals_layout) return std::unexpected(globals_layout.error());
  auto image_layout = device.create_bind_group_layout(
      {.label = "ui2d image",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .texture = gpuapi::TextureBindingLayout{}},
                   {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .sampler = gpuapi::SamplerBindingLayout{}}}});
  if (!image_layout) return std::unexpected(image_layout.error());
  ui.image_layout = *image_layout;
  // The position in this list is the group number in the shader: 0 for the globals, bound once a
  // pass, and 1 for the image, bound for each draw.
  auto pipeline_layout = device.create_pipeline_layout({.label = "ui2d", .bind_group_layouts = {*globals_layout, *image_layout}});
  if (!pipeline_layout) return std::unexpected(pipeline_layout.error());

  // Blending is fixed inside a pipeline, so each mode needs its own. `flush` picks one by the same
  // enum value used as the index here.
  for (std::size_t blend = 0; blend < kBlendCount; ++blend) {
    gpuapi::RenderPipelineDescriptor descriptor;
    descriptor.label = std::string(kPipelineLabels[blend]);
    descriptor.layout = *pipeline_layout;
    // Each attribute gives format, byte offset and shader location: position at 0, texture
    // coordinates at 8, colour at 16. The colour bytes reach the shader as 0..1.
    descriptor.vertex = {.module = *module,
                         .entry_point = "vs",
                         .buffers = {{.array_stride = kVertexBytes,
                                      .step_mode = gpuapi::VertexStepMode::Vertex,
                                      .attributes = {{gpuapi::VertexFormat::Float32x2, 0, 0},
                                                     {gpuapi::VertexFormat::Float32x2, 8, 1},
                                                     {gpuapi::VertexFormat::Unorm8x4, 16, 2}}}}};
    // `push_quad` winds its triangles clockwise on screen, which makes them back faces under
    // `Ccw`; culling back faces would remove them.
    descriptor.primitive = {.topology = gpuapi::PrimitiveTopology::TriangleList,
                            .front_face = gpuapi::FrontFace::Ccw,
                            .cull_mode = gpuapi::CullMode::None};
    descriptor.fragment = gpuapi::FragmentState{
        .module = *module,
        .entry_point = "fs",
        .targets = {gpuapi::ColorTargetState{.format = format, .blend = pipeline_blend(static_cast<Ui2dBlend>(blend))}}};
    auto pipeline = device.create_render_pipeline(descriptor);
    if (!pipeline) return std::unexpected(pipeline.error());
    ui.pipelines[blend] = *pipeline;
  }

  // 16 bytes hold the four floats `flush` writes: width, height and two of padding.
  auto globals = device.create_buffer(
      {.label = "ui2d globals", .size = 16, .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
  if (!globals) return std::unexpected(globals.error());
  ui.globals_buffer = *globals;
  // The group is tied to this one buffer, so the buffer is rewritten in place and not replaced.
  // The vertex buffer is bound anew in each pass and may therefore be swapped for a larger one.
  auto globals_group = device.create_bind_group(
      {.label = "ui2d globals",
       .layout = *globals_layout,
       .entries = {{.binding = 0, .buffer = gpuapi::BufferBinding{.buffer = ui.globals_buffer}}}});
  if (!globals_group) return std::unexpected(globals_group.error());
  ui.globals_bind_group = *globals_group;
  auto vertices = device.create_buffer({.label = "ui2d vertices",
                                        .size = std::uint64_t{kInitialVertexCapacity} * kVertexBytes,
                                        .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst});
  if (!vertices) return std::unexpected(vertices.error());
  ui.vertex_buffer = *vertices;
  ui.vertex_capacity = kInitialVertexCapacity;

  // Sampled as 1 in all four channels, so the shader's product is the vertex colour itself:
  // drawing with `white` gives plain coloured rectangles.
  const std::uint8_t white_pixel[] = {0xFF, 0xFF, 0xFF, 0xFF};
  auto white = texture::create(*gpu, "ui2d white", texture::TextureKind::D2, 1, 1, 1, gpuapi::TextureFormat::Rgba8Unorm,
                               white_pixel);
  if (!white) return std::unexpected(white.error());
  auto white_image =
      make_image(ui, std::make_shared<const texture::TextureRecord>(std::move(*white)), Ui2dBlend::Alpha, kUiSamplerState);
  if (!white_image) return std::unexpected(white_image.error());
  ui.white = *white_image;
  return ui;
}

void begin_frame(Ui2d& ui, std::uint32_t width, std::uint32_t height) {
  // At least 1, because the shader divides by the size.
  ui.target_width = std::max(width, 1u);
  ui.target_height = std::max(height, 1u);
  ui.vertices.clear();
  ui.draws.clear();
  // The old clip was rounded and cut against the previous target size.
  ui.clip.reset();
}

ClipRect clip_rect(const Rect& clip, std::uint32_t target_width, std::uint32_t target_height) {
  const std::uint32_t left = clip_edge(clip.x, target_width);
  const std::uint32_t top = clip_edge(clip.y, target_height);
  const std::uint32_t right = clip_edge(clip.x + clip.width, target_width);
  const std::uint32_t bottom = clip_edge(clip.y + clip.height, target_height);
  return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

void set_clip(Ui2d& ui, std::optional<Rect> clip) {
  if (!clip) {
    ui.clip.reset();
    return;
  }
  // Cut against the size from `begin_frame`, so that call must come first. Draws already queued
  // hold their own copy of the clip and are not affected.
  ui.clip = clip_rect(*clip, ui.target_width, ui.target_height);
}

std::array<std::uint8_t, 4> pack_colour(const Colour& colour) {
  return {pack_component(colour.r), pack_component(colour.g), pack_component(colour.b), pack_component(colour.a)};
}

void push_quad(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex, const Colour& colour,
               const std::optional<Rotation>& rotation) {
  ORVIK_CHECK(image != nullptr, "a 2D quad needs an image");
  // Nothing is queued, so no vertices are spent on a quad that cannot show. The image check above
  // still applies.
  if (ui.clip && (ui.clip->width == 0 || ui.clip->height == 0)) return;
  const float x0 = rect.x, y0 = rect.y;
  const float x1 = rect.x + std::fabs(rect.width), y1 = rect.y + std::fabs(rect.height);
  // A negative size swaps the texture coordinates instead of moving the quad: the image mirrors in place.
  const float left_u = rect.width >= 0 ? tex.u0 : tex.u1;
  // With x 10, width -32 and u from 0 to 1, the quad covers 10 to 42 with u 1 at its left edge and
  // 0 at its right.
  const float right_u = rect.width >= 0 ? tex.u1 : tex.u0;
  const float top_v = rect.height >= 0 ? tex.v0 : tex.v1;
  const float bottom_v = rect.height >= 0 ? tex.v1 : tex.v0;
  std::array<std::array<float, 2>, 4> corners = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  if (rotation) {
    // With y pointing down this matrix turns clockwise: at a quarter turn, a corner 10 pixels
    // right of the pivot moves to 10 pixels below it. Texture coordinates stay with their corners,
    // so the picture turns too.
    const float c = std::cos(rotation->angle), s = std::sin(rotation->angle);
    for (auto& [cx, cy] : corners) {
      // Both offsets are taken before `cx` is overwritten, as the new `cy` needs the old x.
      const float dx = cx - rotation->pivot_x, dy = cy - rotation->pivot_y;
      cx = rotation->pivot_x + dx * c - dy * s;
      cy = rotation->pivot_y + dx * s + dy * c;
    }
  }
  const auto packed = pack_colour(colour);
  const Ui2dVertex tl{corners[0][0], corners[0][1], left_u, top_v, packed};
  const Ui2dVertex tr{corners[1][0], corners[1][1], right_u, top_v, packed};
  const Ui2dVertex br{corners[2][0], corners[2][1], right_u, bottom_v, packed};
  const Ui2dVertex bl{corners[3][0], corners[3][1], left_u, bottom_v, packed};
  const auto first = static_cast<std::uint32_t>(ui.vertices.size());
  ui.vertices.resize(first + 6);
  // Taken after the resize, which may move the storage.
  Ui2dVertex* out = ui.vertices.data() + first;
  // Two triangles sharing the diagonal from top left to bottom right; there is no index buffer, so
  // those two corners are repeated.
  out[0] = tl, out[1] = tr, out[2] = br, out[3] = tl, out[4] = br, out[5] = bl;
  // Only the last draw may grow: its vertices end where the new ones begin, and joining an earlier
  // draw would change what lies on top. Images A, A, B, A give three draws of 12, 6 and 6
  // vertices.
  if (!ui.draws.empty() && ui.draws.back().image == image && ui.draws.back().clip == ui.clip) {
    ui.draws.back().vertex_count += 6;
    return;
  }
  ui.draws.push_back({.image = image, .clip = ui.clip, .first_vertex = first, .vertex_count = 6});
}

void draw_image(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex, const Colour& colour) {
  push_quad(ui, image, rect, tex, colour, std::nullopt);
}

void draw_image_rotated(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex,
                        const Colour& colour, const Rotation& rotation) {
  push_quad(ui, image, rect, tex, colour, rotation);
}

// Key layout: bit 0 nearest filter, bits 1-2 mipmaps (0 none, 2 nearest, 4 linear), bit 3 clamp U,
// bit 4 clamp V. 0xE2 gives 0 + 0 + 8 + 16 = 24. Mipmap values 2 and 3 share a key, and bit 7 is
// ignored. The largest result is 29, inside `samplers`.
std::uint32_t sampler_key(std::uint8_t state) {
  const std::uint32_t mips = (state >> 3) & 3;
  return ((state & 7) == 1 ? 1u : 0u) + (mips == 0 ? 0u : mips == 1 ? 2u : 4u) + ((state & 0x20) ? 8u : 0u) +
         ((state & 0x40) ? 16u : 0u);
}

gpuapi::SamplerDescriptor sampler_descriptor(std::uint8_t state) {
  // The descriptor is built from the key alone, so two bytes sharing a slot in `samplers` cannot
  // ask for different samplers. A new property has to go into the key first.
  const std::uint32_t key = sampler_key(state);
  const gpuapi::FilterMode filter = (key & 1) ? gpuapi::FilterMode::Nearest : gpuapi::FilterMode::Linear;
  gpuapi::SamplerDescriptor descriptor;
  descriptor.label = "ui2d";
  descriptor.address_mode_u = (key & 8) ? gpuapi::AddressMode::ClampToEdge : gpuapi::AddressMode::Repeat;
  descriptor.address_mode_v = (key & 16) ? gpuapi::AddressMode::ClampToEdge : gpuapi::AddressMode::Repeat;
  descriptor.address_mode_w = gpuapi::AddressMode::ClampToEdge;
  descriptor.mag_filter = filter;
  descriptor.min_filter = filter;
  descriptor.mipmap_filter = (key & 4) ? gpuapi::FilterMode::Linear : gpuapi::FilterMode::Nearest;
  descriptor.lod_min_clamp = 0;
  // Without mipmaps the level is held at 0, so a texture that has smaller levels still shows its
  // largest.
  descriptor.lod_max_clamp = (key & 6) ? 32.0f : 0.0f;
  descriptor.max_anisotropy = 1;
  return descriptor;
}

// Caches the sampler but not the image: each call returns a new identity that does not batch with
// earlier ones, so callers keep the result.
util::Result<SharedImage> make_image(Ui2d& ui, const texture::SharedTexture& texture, Ui2dBlend blend,
                                     std::uint8_t sampler_state) {
  ORVIK_CHECK(texture != nullptr, "a 2D image needs a texture");
  // An empty slot means not made yet. A failure leaves it empty, and the next call tries again.
  gpuapi::Sampler& sampler = ui.samplers[sampler_key(sampler_state)];
  if (!sampler) {
    auto made = ui.gpu->device.create_sampler(sampler_descriptor(sampler_state));
    if (!made) return std::unexpected(made.error());
    sampler = *made;
  }
  auto group = ui.gpu->device.create_bind_group({.label = "ui2d image",
                                                 .layout = ui.image_layout,
                                                 .entries = {{.binding = 0, .texture_view = texture->view},
                                                             {.binding = 1, .sampler = sampler}}});
  if (!group) return std::unexpected(group.error());
  return std::make_shared<const Ui2dImage>(
      Ui2dImage{.bind_group = *group, .texture = texture, .blend = blend, .sampler_state = sampler_state});
}

SharedImage repeat_u(Ui2d& ui, const SharedImage& image) {
  ORVIK_CHECK(image != nullptr, "a 2D image to repeat");
  if ((image->sampler_state & kClampU) == 0) return image;
  // Compared by pointer. The pair keeps the source alive, so its address cannot pass to another
  // image while the entry stands.
  for (const auto& [source, twin] : ui.repeating_u) {
    if (source == image) return twin;
  }
  // Clears just the U bit: 0xE2 becomes 0xC2, moving the sampler key from 24 to 16.
  auto made = make_image(ui, image->texture, image->blend, static_cast<std::uint8_t>(image->sampler_state & ~kClampU));
  // The failure is not recorded, so the next call tries and warns again.
  if (!made) {
    logging::warn(kTarget, "repeating ui image cannot be made, drawing it clamped", {{"error", made.error().message}});
    return image;
  }
  ui.repeating_u.emplace_back(image, *made);
  return *made;
}

SharedImage file_image(Ui2d& ui, texture::TextureCache& cache, std::string_view name) {
  check_generation(ui, cache);
  std::string key = image_name_key(name);
  // A hit may also be the white image stored after an earlier failure, which keeps a missing file
  // from being loaded again on each call.
  if (const auto found = ui.images.find(key); found != ui.images.end()) return found->second;
  texture::SharedTexture record = usable(texture::load_file_image(cache, *ui.gpu, name));
  if (!record) {
    logging::warn(kTarget, "ui image cannot be loaded, drawing white", {{"image", key}});
    // Copied here, because the next line moves the key into the map.
    ui.missing_images.push_back(key);
    ui.images.emplace(std::move(key), ui.white);
    return ui.white;
  }
  return store(ui, std::move(key), make_image(ui, record, Ui2dBlend::Alpha, kUiSamplerState));
}

// Looks at the first state word and only at the destination factor for colour; the material's
// source factor is not carried over, as the batcher's pipelines have their own.
Ui2dBlend material_blend(const assets::zone::Material& material) {
  if (material.state_bits->empty()) return Ui2dBlend::Alpha;
  const auto blend = material::blend_state(static_cast<std::uint32_t>(material::state_word((*material.state_bits)[0])));
  if (!blend) return Ui2dBlend::Opaque;
  return blend->colour_destination == gpuapi::BlendFactor::One ? Ui2dBlend::Additive : Ui2dBlend::Alpha;
}

// Uses the same map as `file_image`, so an entry stored by either function answers lookups from
// both.
SharedImage material_image(Ui2d& ui, texture::TextureCache& cache, const assets::zone::Material& material) {
  check_generation(ui, cache);
  std::string key = material.name ? image_name_key(*material.name) : std::string();
  if (const auto found = ui.images.find(key); found != ui.images.end()) return found->second;
  const assets::zone::TextureDef* slot = material_slot(material);
  texture::SharedTexture record = slot ? usable(texture::load_image(cache, *ui.gpu, *slot->image())) : nullptr;
  // Worked out before the record is tested because the white fallback needs it too.
  const Ui2dBlend blend = material_blend(material);
  if (!record) {
    logging::warn(kTarget, "ui material has no image, drawing white", {{"image", key}});
    ui.missing_images.push_back(key);
    // A new image over the white texture instead of `white` itself, so that an additive material
    // still adds and an opaque one still covers.
    return store(ui, std::move(key), make_image(ui, ui.white->texture, blend, kUiSamplerState));
  }
  // `slot` cannot be null here: without a slot there is no record, and that case has returned.
  return store(ui, std::move(key), make_image(ui, record, blend, slot->sampler_state));
}

void flush(Ui2d& ui, const gpuapi::TextureView& target, std::optional<gpuapi::Color> clear) {
  if (ui.draws.empty() && !clear) return;
  const gpu::GpuContext& gpu = *ui.gpu;
  const auto vertex_count = static_cast<std::uint32_t>(ui.vertices.size());
  if (vertex_count > ui.vertex_capacity) {
    // Doubling avoids a new buffer for each small increase: from 4096, a frame of 5000 vertices
    // gets 8192 and one of 10000 gets exactly 10000. Old contents need no copy, since the whole
    // list is uploaded below.
    const std::uint32_t capacity = std::max(2 * ui.vertex_capacity, vertex_count);
    auto grown = gpu.device.create_buffer({.label = "ui2d vertices",
                                           .size = std::uint64_t{capacity} * kVertexBytes,
                                           .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst});
    if (!grown) {
      // Only a lost device refuses a buffer; the frame's 2D layer is dropped and the next frame tries again.
      logging::warn(kTarget, "cannot grow the vertex buffer", {{"error", grown.error().message}});
      ui.vertices.clear();
      ui.draws.clear();
      return;
    }
    // Buffer and capacity change together and only after success, so the capacity always describes
    // the bound buffer.
    ui.vertex_buffer = *grown;
    ui.vertex_capacity = capacity;
  }
  // Skipped when there is only a clear to do. Queue writes take effect before the commands
  // submitted after them, so the pass below sees this data.
  if (vertex_count > 0) gpu.queue.write_buffer(ui.vertex_buffer, 0, std::as_bytes(std::span(ui.vertices)));
  const std::array<float, 4> globals = {static_cast<float>(ui.target_width), static_cast<float>(ui.target_height), 0, 0};
  gpu.queue.write_buffer(ui.globals_buffer, 0, std::as_bytes(std::span(globals)));

  const gpuapi::Texture texture = target.texture();
  const std::uint32_t view_width = texture.width(), view_height = texture.height();
  // The scissor for draws without a clip: the target size, cut to the real view.
  const ClipRect whole = inside_view({0, 0, ui.target_width, ui.target_height}, view_width, view_height);

  auto encoder = gpu.device.create_command_encoder("ui2d");
  // Loading keeps what earlier passes drew under the 2D layer. A clear fills the whole attachment,
  // whatever the scissor.
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{
      .view = target,
      .load_op = clear ? gpuapi::LoadOp::Clear : gpuapi::LoadOp::Load,
      .store_op = gpuapi::StoreOp::Store,
      .clear_value = clear.value_or(gpuapi::Color{})}};
  {
    // The pass lives in its own scope so that it has ended before `encoder.finish()`.
    gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "ui2d", .color_attachments = colours});
    pass.set_bind_group(0, ui.globals_bind_group);
    pass.set_vertex_buffer(0, ui.vertex_buffer);
    pass.set_scissor_rect(whole.x, whole.y, whole.width, whole.height);
    const std::optional<ClipRect>* previous_clip = nullptr;
    const gpuapi::RenderPipeline* previous_pipeline = nullptr;
    for (const Ui2dDraw& draw : ui.draws) {
      // For the first draw the scissor already covers the whole target, so it changes only if that
      // draw has a clip. The pointers into `ui.draws` stay valid because the loop does not alter
      // the list.
      const bool clip_changed = previous_clip ? *previous_clip != draw.clip : draw.clip.has_value();
      if (clip_changed) {
        // A draw without a clip after a clipped one must widen the scissor again, since pass state
        // carries over between draws.
        const ClipRect scissor = inside_view(draw.clip.value_or(ClipRect{0, 0, ui.target_width, ui.target_height}),
                                             view_width, view_height);
        pass.set_scissor_rect(scissor.x, scissor.y, scissor.width, scissor.height);
      }
      previous_clip = &draw.clip;
      const gpuapi::RenderPipeline& pipeline = ui.pipelines[static_cast<std::size_t>(draw.image->blend)];
      // Switches only when the blend changes. The pipelines share one layout, so group 0 stays
      // bound across the switch.
      if (previous_pipeline != &pipeline) pass.set_pipeline(pipeline);
      previous_pipeline = &pipeline;
      pass.set_bind_group(1, draw.image->bind_group);
      pass.draw(draw.vertex_count, 1, draw.first_vertex, 0);
    }
  }
  gpu.queue.submit(encoder.finish());
  // Releases the queued images. Target size and clip remain, so more quads may be queued and
  // flushed in a further pass without a new `begin_frame`.
  ui.vertices.clear();
  ui.draws.clear();
}

}  // namespace render::ui2d
