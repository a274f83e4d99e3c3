// The 2D batcher: everything flat on the client's screen (menus, console, HUD, loading screens) is queued
// here as textured, coloured quads during a frame and drawn by `flush` from one vertex buffer in one render
// pass over the frame's target. Coordinates are pixels of the target: origin at the top-left corner, y
// downwards; callers that lay out in a virtual screen scale into pixels before they call. Consecutive quads
// of one image and one clip share a draw, so callers draw many quads of one image one after another.
//
//   auto ui = render::ui2d::new_ui2d(gpu, gpuapi::TextureFormat::Bgra8Unorm);
//   render::ui2d::begin_frame(*ui, width, height);
//   const auto icon = render::ui2d::file_image(*ui, cache, "hud_icon");
//   render::ui2d::draw_image(*ui, icon, {10, 10, 32, 32}, {0, 0, 1, 1}, {1, 1, 1, 1});
//   render::ui2d::flush(*ui, surface_view, std::nullopt);
//
// Images come by file name or from a material and are cached under their lower-case names until the
// texture cache forgets images; one that cannot be had is drawn white, logged once and listed in
// `missing_images`. Nothing here fails once the batcher exists. One batcher per application, used from one
// thread. Only the client uses this module.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/zone/material.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/texture/texture.h"
#include "util/error.h"
#include "util/string_hash.h"

namespace render::ui2d {

enum class Ui2dBlend : std::uint8_t { Opaque = 0, Alpha = 1, Additive = 2 };
inline constexpr std::size_t kBlendCount = 3;

// Linear filtering, no mipmaps, clamped in U and V: the batcher's own images.
inline constexpr std::uint8_t kUiSamplerState = 0xE2;

// A drawable image: its bind group (the texture's view and a sampler), the texture it keeps alive, and how
// it blends. Draws tell images apart by identity, never by equal contents.
struct Ui2dImage {
  gpuapi::BindGroup bind_group;
  texture::SharedTexture texture;
  Ui2dBlend blend = Ui2dBlend::Alpha;
  std::uint8_t sampler_state = kUiSamplerState;  // the material sampler-state byte its sampler was made from
};
using SharedImage = std::shared_ptr<const Ui2dImage>;

// The GPU vertex: 20 bytes.
struct Ui2dVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  std::array<std::uint8_t, 4> colour{};  // R, G, B, A
};
static_assert(sizeof(Ui2dVertex) == 20);

// A clip in whole target pixels.
struct ClipRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ClipRect&) const = default;
};

struct Ui2dDraw {
  SharedImage image;
  std::optional<ClipRect> clip;
  std::uint32_t first_vertex = 0;
  std::uint32_t vertex_count = 0;  // a multiple of 6
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};
struct TexRect {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
struct Colour {
  float r = 1, g = 1, b = 1, a = 1;
};
// A turn about a pivot in absolute target pixels; a positive angle (radians) turns clockwise on screen.
struct Rotation {
  float angle = 0;
  float pivot_x = 0, pivot_y = 0;
};

inline constexpr std::uint32_t kInitialVertexCapacity = 4096;
// One sampler for each key `sampler_key` can give.
inline constexpr std::size_t kSamplerKeyCount = 32;

struct Ui2d {
  std::vector<Ui2dVertex> vertices;
  std::vector<Ui2dDraw> draws;
  std::uint32_t target_width = 1, target_height = 1;
  std::optional<ClipRect> clip;
  // Names drawn white because their image could not be had, for the run reports.
  std::vector<std::string> missing_images;
  std::shared_ptr<const gpu::GpuContext> gpu;
  std::array<gpuapi::RenderPipeline, kBlendCount> pipelines;  // by Ui2dBlend
  gpuapi::Buffer globals_buffer;
  gpuapi::BindGroup globals_bind_group;
  gpuapi::BindGroupLayout image_layout;
  std::array<gpuapi::Sampler, kSamplerKeyCount> samplers;  // by sampler key, made on demand
  util::StringMap<SharedImage> images;                     // by lower-case image or material name
  std::vector<std::pair<SharedImage, SharedImage>> repeating_u;  // an image and its U-repeating twin
  SharedImage white;
  gpuapi::Buffer vertex_buffer;
  std::uint32_t vertex_capacity = kInitialVertexCapacity;
  std::uint64_t texture_generation = 0;
  // The colours of the escapes ^8 and ^9; the client's configuration writes them from the team colour cvars.
  std::array<Colour, 2> team_colours{};
};

// The module: `vs` places pixels through the target size in group 0, `fs` multiplies the vertex colour by
// the texel of group 1.
extern const std::string_view kShader;

// The shader, layouts, the three pipelines for targets of `format`, the buffers and the white image.
util::Result<Ui2d> new_ui2d(std::shared_ptr<const gpu::GpuContext> gpu, gpuapi::TextureFormat format);

// A new frame of that size (0 counts as 1): empties what was queued and removes the clip.
void begin_frame(Ui2d& ui, std::uint32_t width, std::uint32_t height);
// The clip for quads queued from now on, rounded to whole pixels and cut to the target; none removes it.
// A clip without area suppresses what is queued under it.
void set_clip(Ui2d& ui, std::optional<Rect> clip);
// The clip a rectangle becomes in a target of that size.
ClipRect clip_rect(const Rect& clip, std::uint32_t target_width, std::uint32_t target_height);

// A negative width or height mirrors the image inside the same rectangle.
void draw_image(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex, const Colour& colour);
void draw_image_rotated(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex,
                        const Colour& colour, const Rotation& rotation);
void push_quad(Ui2d& ui, const SharedImage& image, const Rect& rect, const TexRect& tex, const Colour& colour,
               const std::optional<Rotation>& rotation);
// Each component above 1 becomes 255, else round(max(c, 0) × 255) (not a number counts as 0).
std::array<std::uint8_t, 4> pack_colour(const Colour& colour);

// The image of that file, or `white`; cached under the name without leading commas, in lower case.
SharedImage file_image(Ui2d& ui, texture::TextureCache& cache, std::string_view name);
// The image of the material's texture with its sampler and blend, or one of the white texture.
SharedImage material_image(Ui2d& ui, texture::TextureCache& cache, const assets::zone::Material& material);
// The blend a material's first render-state word asks for: opaque without blending, additive when the
// colour destination factor is one, else alpha (also without state words).
Ui2dBlend material_blend(const assets::zone::Material& material);
util::Result<SharedImage> make_image(Ui2d& ui, const texture::SharedTexture& texture, Ui2dBlend blend,
                                     std::uint8_t sampler_state);
// The image sampled so that it repeats left to right, filtering and V as before: for pictures such as the
// compass heading tape whose texture coordinates run past 0..1. An image that already repeats in U is given
// back; a twin is made once and kept until the texture cache forgets images. A bind group the device
// refuses gives the image itself.
SharedImage repeat_u(Ui2d& ui, const SharedImage& image);

// The batcher's sampler for a material sampler-state byte: bits 0-2 nearest (1) or linear, bits 3-4 no
// mipmaps, nearest or linear mipmaps, bits 5 and 6 clamp U and V (else repeat); W clamps.
gpuapi::SamplerDescriptor sampler_descriptor(std::uint8_t state);
// The index in `samplers` of the sampler that state byte gives: bytes that give the same sampler share it.
std::uint32_t sampler_key(std::uint8_t state);

// Draws what was queued into the view (cleared first when a colour is given) and empties the lists. Without
// draws and without a clear colour the target is not touched. Scissors are cut to the view's own size.
void flush(Ui2d& ui, const gpuapi::TextureView& target, std::optional<gpuapi::Color> clear);

}  // namespace render::ui2d
