// The texture cache: GPU textures of the game's images by name. An image comes with its pixels inside a
// fastfile (a `GfxImage` whose load definition carries data) or as a zqi file found through the search
// path. Block-compressed images stay compressed where the device allows it; otherwise they are expanded to
// RGBA and a soft byte budget drops their largest levels (it never evicts anything). Failed loads are kept,
// so each name is tried and logged once until it is forgotten; `generation` counts what was forgotten, so
// holders of derived objects know to rebuild. It also makes 1 × 1 solid-colour textures: 2D, cube and 3D.
//
//   auto cache = render::texture::new_cache(vfs, std::nullopt);
//   auto record = render::texture::load_image(cache, context, *image);  // null: draw a substitute
//
// Names are used as given after leading commas are dropped, without case folding. A cache belongs to one
// thread at a time; the GPU objects it makes go through the shared GPU context. Only the client uses this
// module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/vfs/search_path.h"
#include "assets/zqi/zqi.h"
#include "assets/zone/image.h"
#include "assets/zone/material.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "util/error.h"
#include "util/string_hash.h"

namespace render::texture {

// 2D, a cube map of 6 layers, or a 3D texture (only the 1 × 1 × 1 solids, for volume bindings).
enum class TextureKind : std::uint8_t { D2 = 0, Cube = 1, Volume = 2 };

struct TextureRecord {
  gpuapi::Texture texture{};
  gpuapi::TextureView view{};
  std::uint32_t width = 0;
  TextureKind kind = TextureKind::D2;
};
using SharedTexture = std::shared_ptr<const TextureRecord>;

// 0x14000000 bytes, 320 MiB of expanded uploads.
inline constexpr std::uint64_t kTextureBudget = 0x14000000;

// Top mip levels to drop, by the image's role.
struct MipSkip {
  std::uint64_t colour = 0;
  std::uint64_t normal = 0;
  std::uint64_t specular = 0;
};

struct TextureCache {
  struct Entry {
    SharedTexture texture{};  // null: the load failed
    std::uint64_t counted_bytes = 0;
  };
  // Names of the images that could not be loaded, in the order of failure (for the run reports).
  std::vector<std::string> unavailable;
  // Without it every zqi load fails, silently.
  std::shared_ptr<const assets::vfs::Vfs> file_access{};
  util::StringMap<Entry> entries;
  std::map<std::pair<TextureKind, std::uint32_t>, SharedTexture> solids;
  // Bytes of the RGBA uploads of zqi loads; block-compressed uploads and fastfile pixels are not counted.
  std::uint64_t bytes_used = 0;
  std::uint64_t budget = kTextureBudget;
  std::uint64_t generation = 0;  // images dropped by forget
  std::uint64_t loads = 0;       // misses that started a load
  MipSkip mip_skip;
};

TextureCache new_cache(std::shared_ptr<const assets::vfs::Vfs> file_access, std::optional<std::uint64_t> mip_skip);

// The image's texture, loaded on the first call; null when it has no name or cannot be loaded.
SharedTexture load_image(TextureCache& cache, const gpu::GpuContext& context, const assets::zone::GfxImage& image);
// The zqi file of that name, with the colour skip.
SharedTexture load_file_image(TextureCache& cache, const gpu::GpuContext& context, std::string_view name);
// Uncached: decodes "images/<name>.zqi" and uploads it, counting RGBA uploads in `bytes_used`. None without a
// search path (silently) or when the file does not load (logged).
std::optional<TextureRecord> load_zqi(TextureCache& cache, const gpu::GpuContext& context, std::string_view name,
                                      std::uint64_t mip_skip);

// The upload step of load_zqi: the decoded image's levels as the device and the budget allow, from the first
// level kept (block-compressed where the device takes it, else expanded to RGBA and counted in `bytes_used`).
util::Result<TextureRecord> upload_image(TextureCache& cache, const gpu::GpuContext& context, std::string_view label,
                                         const assets::zqi::ZqiImage& image);

// A 1 × 1 texture of one colour; the word's four bytes in memory order are R, G, B, A. Kept for the cache's
// life. Null only when the GPU refuses it (a lost device).
SharedTexture solid(TextureCache& cache, const gpu::GpuContext& context, TextureKind kind, std::uint32_t rgba);
// The word whose bytes in memory order are these.
std::uint32_t rgba_word(std::array<std::uint8_t, 4> rgba);

// Drops the entry (failed ones too); true when there was one.
bool forget(TextureCache& cache, std::string_view name);
// Forgets the image of every slot that holds one (water slots and semantic 11 are left); the count removed.
std::size_t forget_material(TextureCache& cache, const assets::zone::Material& material);

// A texture written at creation from `pixels`: layer by layer, each layer's levels from the largest. Sizes
// of block-compressed levels are in whole blocks. A cube has 6 layers; a volume is width × height × 1.
util::Result<TextureRecord> create(const gpu::GpuContext& context, std::string_view label, TextureKind kind,
                                   std::uint32_t width, std::uint32_t height, std::uint32_t level_count,
                                   gpuapi::TextureFormat format, std::span<const std::uint8_t> pixels);

// The name without its leading commas.
std::string_view image_key(std::string_view name);

}  // namespace render::texture
