/*
 * Turns image names into shared GPU textures and remembers the outcome, failures included. A
 * lookup strips leading commas and returns a stored entry if there is one; a miss takes pixels
 * from the image's load definition or from the zqi decoder, and both routes meet in
 * create_from_levels. Expanded zqi uploads raise `bytes_used`, and the entry keeps the rise
 * measured around its load so that forget can give back the same amount. The counter must
 * therefore be read before a load starts. Solid colours live in a map of their own, which forget
 * does not touch.
 */
#include "render/texture/texture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "assets/zqi/load.h"
#include "logging/log.h"

namespace render::texture {
namespace {

// The tests filter captured events by this string, so the two must change together.
constexpr std::string_view kTarget = "render::texture";

// Formats of pixels carried inside a fastfile.
constexpr std::uint32_t kFormatBgra = 21;
// Converted like format 21: the fourth byte is copied through, not forced to 255.
constexpr std::uint32_t kFormatBgrx = 22;
constexpr std::uint32_t kFormatLuminance = 50;
// Map types of an image: load_inline refuses volumes, gives cubes six layers and treats other
// values as 2D.
constexpr std::uint32_t kMapVolume = 4;
constexpr std::uint32_t kMapCube = 5;

// Halves per level and stops at 1: a side of 6 gives 6, 3, 1, 1. The shift is defined only for
// levels below 32, which the callers ensure by refusing more than 32 levels.
std::uint32_t level_side(std::uint32_t side, std::uint32_t level) { return std::max(1u, side >> level); }

// A volume has one layer here, which create_from_levels also uses as its depth.
std::uint32_t layer_count(TextureKind kind) { return kind == TextureKind::Cube ? 6 : 1; }

// Bytes of one level of one layer, in whole blocks for the compressed formats.
std::uint64_t level_bytes(gpuapi::TextureFormat format, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t bw = gpuapi::block_width(format);
  // Each side is rounded up to whole blocks: with 4 × 4 blocks of 8 bytes, 6 × 6 pixels take 2 × 2
  // blocks, 32 bytes. The first factor is widened so that the product is computed in 64 bits.
  return std::uint64_t{(width + bw - 1) / bw} * ((height + bw - 1) / bw) * gpuapi::block_bytes(format);
}

// `levels` holds each layer's levels, layer after layer, each span exactly one level's bytes.
util::Result<TextureRecord> create_from_levels(const gpu::GpuContext& context, std::string_view label, TextureKind kind,
                                               std::uint32_t width, std::uint32_t height, std::uint32_t level_count,
                                               gpuapi::TextureFormat format,
                                               std::span<const std::span<const std::uint8_t>> levels) {
  const std::uint32_t layers = layer_count(kind);
  // upload_image can arrive with a face count other than 1 or 6, which it treats as 2D with one
  // layer. Two faces of 3 levels then bring 6 spans where 3 are expected, and are refused here.
  if (levels.size() != std::size_t{layers} * level_count) {
    return util::fail(fmt::format("cannot create the texture '{}': {} levels given for {} layers of {}", label,
                                  levels.size(), layers, level_count));
  }
  gpuapi::TextureDescriptor descriptor;
  descriptor.label = std::string(label);
  descriptor.size = {width, height, layers};
  descriptor.mip_level_count = level_count;
  // A cube is stored as a 2D texture of six layers; the view made below is what presents it as a
  // cube.
  descriptor.dimension = kind == TextureKind::Volume ? gpuapi::TextureDimension::D3 : gpuapi::TextureDimension::D2;
  descriptor.format = format;
  descriptor.usage = gpuapi::TextureUsage::TextureBinding | gpuapi::TextureUsage::CopyDst;
  // Only the spans are converted. The pixels stay with the caller and must live until the texture
  // is created.
  std::vector<std::span<const std::byte>> bytes;
  bytes.reserve(levels.size());
  for (const auto& level : levels) bytes.push_back(std::as_bytes(level));
  // Written at creation: nothing is zeroed first only to be overwritten.
  auto texture = context.device.create_texture_with_data(descriptor, bytes);
  if (!texture) return std::unexpected(std::move(texture.error()));
  gpuapi::TextureViewDescriptor view_descriptor;
  view_descriptor.label = std::string(label);
  if (kind == TextureKind::Cube) view_descriptor.dimension = gpuapi::TextureViewDimension::Cube;
  auto view = texture->create_view(view_descriptor);
  if (!view) return std::unexpected(std::move(view.error()));
  return TextureRecord{.texture = std::move(*texture), .view = std::move(*view), .width = width, .kind = kind};
}

// Pixels carried by the image's load definition, converted to RGBA8.
util::Result<TextureRecord> load_inline(const gpu::GpuContext& context, std::string_view key,
                                        const assets::zone::GfxImage& image) {
  // Dereferenced unchecked: load_image comes here only when the load definition exists and has
  // data.
  const assets::zone::ImageLoadDef& def = *image.load_def;
  if (image.map_type == kMapVolume) return util::fail("volume images are not supported");
  std::uint32_t stored_bytes = 0;
  if (def.format == kFormatBgra || def.format == kFormatBgrx) {
    stored_bytes = 4;
  } else if (def.format == kFormatLuminance) {
    stored_bytes = 1;
  } else {
    return util::fail(fmt::format("pixel format {} is not supported", def.format));
  }
  const TextureKind kind = image.map_type == kMapCube ? TextureKind::Cube : TextureKind::D2;
  // A stored count of 0 is taken as one level.
  const std::uint32_t levels = std::max<std::uint32_t>(def.level_count, 1);
  // Past this many levels the texture is refused anyway; stopping here keeps the sums small.
  if (levels > 32) return util::fail(fmt::format("{} mip levels", levels));
  // Pixels of one face over its levels: 2 × 2 with two levels is 4 + 1 = 5, so a cube of that size
  // needs 30.
  std::uint64_t face_pixels = 0;
  for (std::uint32_t level = 0; level < levels; ++level) {
    face_pixels += std::uint64_t{level_side(image.width, level)} * level_side(image.height, level);
  }
  const std::uint64_t pixels = face_pixels * layer_count(kind);
  // Compares whole pixels: 12 bytes at 4 per pixel are 3, too few for 2 × 2. Surplus bytes are
  // ignored.
  if (def.data.size() / stored_bytes < pixels) {
    return util::fail(fmt::format("{} bytes of pixels, {} needed", def.data.size(), pixels * stored_bytes));
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels) * 4);
  const std::uint8_t* in = def.data.data();
  std::uint8_t* out = rgba.data();
  if (stored_bytes == 4) {
    // Swaps the first and third bytes: 1, 2, 3, 4 becomes 3, 2, 1, 4.
    for (std::uint64_t i = 0; i < pixels; ++i, in += 4, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
  } else {
    for (std::uint64_t i = 0; i < pixels; ++i, ++in, out += 4) out[0] = out[1] = out[2] = *in, out[3] = 255;
  }
  std::vector<std::span<const std::uint8_t>> spans;
  spans.reserve(std::size_t{layer_count(kind)} * levels);
  std::size_t offset = 0;
  // The converted pixels already lie in the order create_from_levels wants, a face's levels from
  // the largest and then the next face, so the spans follow one another. Offsets count four bytes
  // per pixel whatever the stored format was.
  for (std::uint32_t layer = 0; layer < layer_count(kind); ++layer) {
    for (std::uint32_t level = 0; level < levels; ++level) {
      const std::size_t size = std::size_t{level_side(image.width, level)} * level_side(image.height, level) * 4;
      spans.push_back(std::span(rgba).subspan(offset, size));
      offset += size;
    }
  }
  return create_from_levels(context, key, kind, image.width, image.height, levels, gpuapi::TextureFormat::Rgba8Unorm,
                            spans);
}

// Chooses how many top levels a zqi load leaves out. Semantics not listed here and images marked
// `no_picmip` keep their full size; inline pixels do not pass through here.
std::uint64_t skip_for(const TextureCache& cache, const assets::zone::GfxImage& image) {
  if (image.no_picmip) return 0;
  switch (image.semantic) {
    case 2:
    case 11: return cache.mip_skip.colour;
    case 5: return cache.mip_skip.normal;
    case 8: return cache.mip_skip.specular;
    default: return 0;
  }
}

// Records a load's outcome with the rise in `bytes_used` since `bytes_before`, which is 0 for
// failed, inline and block-compressed loads. emplace would leave an existing entry as it is, so
// callers look the key up first.
SharedTexture store(TextureCache& cache, std::string_view key, std::optional<TextureRecord> record,
                    std::uint64_t bytes_before) {
  const std::uint64_t counted = cache.bytes_used - bytes_before;
  if (!record) {
    logging::debug(kTarget, "image unavailable", {{"image", key}});
    cache.unavailable.emplace_back(key);
    cache.entries.emplace(std::string(key), TextureCache::Entry{nullptr, counted});
    return nullptr;
  }
  auto shared = std::make_shared<const TextureRecord>(std::move(*record));
  cache.entries.emplace(std::string(key), TextureCache::Entry{shared, counted});
  return shared;
}

// The first kept level to upload when blocks must be expanded: the budget already spent sets a size cap.
std::size_t first_expanded_level(const TextureCache& cache, const assets::zqi::ZqiImage& image, std::size_t levels) {
  // used × 4 < budget × 3, without the products.
  const bool under_three_quarters = cache.bytes_used < 3 * (cache.budget / 4) + cache.budget % 4;
  // With the default budget of 335544320 bytes the cap falls to 512 at 251658240 and to 256 at the
  // full budget. Adding the plain remainder above is exact, since three quarters of 1, 2 or 3,
  // rounded up, is again 1, 2 or 3.
  const std::uint32_t cap = cache.bytes_used >= cache.budget ? 256 : under_three_quarters ? 1024 : 512;
  // Surfaces run from the largest level down with a level's faces side by side, so `level * faces`
  // is the first face of a level.
  for (std::size_t level = 0; level < levels; ++level) {
    const auto& surface = image.surfaces[level * image.faces];
    if (std::max(surface.width, surface.height) <= cap) return level;
  }
  // No level fits the cap: the last one is used all the same, so there is something to upload.
  return levels - 1;
}

}  // namespace

// The result points into the caller's string and is valid only as long as that is. ",,wall" gives
// "wall", "a,b" stays whole, and commas alone give an empty view.
std::string_view image_key(std::string_view name) {
  const std::size_t first = name.find_first_not_of(',');
  return first == std::string_view::npos ? std::string_view() : name.substr(first);
}

// The word's numeric value depends on the machine's byte order, but solid copies it back with
// memcpy, which restores R, G, B, A.
std::uint32_t rgba_word(std::array<std::uint8_t, 4> rgba) { return std::bit_cast<std::uint32_t>(rgba); }

TextureCache new_cache(std::shared_ptr<const assets::vfs::Vfs> file_access, std::optional<std::uint64_t> mip_skip) {
  TextureCache cache;
  cache.file_access = std::move(file_access);
  // One value serves all three roles; callers may then change them one by one on the returned
  // cache.
  const std::uint64_t skip = mip_skip.value_or(0);
  cache.mip_skip = {skip, skip, skip};
  return cache;
}

util::Result<TextureRecord> create(const gpu::GpuContext& context, std::string_view label, TextureKind kind,
                                   std::uint32_t width, std::uint32_t height, std::uint32_t level_count,
                                   gpuapi::TextureFormat format, std::span<const std::uint8_t> pixels) {
  // The upper limit keeps the shift in level_side defined.
  if (level_count == 0 || level_count > 32) {
    return util::fail(fmt::format("cannot create the texture '{}': {} mip levels", label, level_count));
  }
  std::vector<std::span<const std::uint8_t>> levels;
  levels.reserve(std::size_t{layer_count(kind)} * level_count);
  std::size_t offset = 0;
  for (std::uint32_t layer = 0; layer < layer_count(kind); ++layer) {
    for (std::uint32_t level = 0; level < level_count; ++level) {
      const std::uint64_t size = level_bytes(format, level_side(width, level), level_side(height, level));
      // Each size passes this test before it is added, so `offset` never exceeds the pixel count
      // and the subtraction cannot wrap. Bytes past the last level are ignored.
      if (size > pixels.size() - offset) {
        return util::fail(fmt::format("cannot create the texture '{}': {} bytes of pixels are too few", label, pixels.size()));
      }
      levels.push_back(pixels.subspan(offset, static_cast<std::size_t>(size)));
      offset += static_cast<std::size_t>(size);
    }
  }
  return create_from_levels(context, label, kind, width, height, level_count, format, levels);
}

std::optional<TextureRecord> load_zqi(TextureCache& cache, const gpu::GpuContext& context, std::string_view name,
                                      std::uint64_t mip_skip) {
  if (!cache.file_access) return std::nullopt;
  // Clamped because a plain cast would turn a skip of 2^32 into 0.
  const auto skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(mip_skip, 0xFFFFFFFFu));
  auto decoded = assets::zqi::load_image(*cache.file_access, name, skip);
  if (!decoded) {
    logging::warn(kTarget, "cannot load image, using a solid colour", {{"image", name}, {"error", decoded.error().text()}});
    return std::nullopt;
  }
  auto record = upload_image(cache, context, name, *decoded);
  if (!record) {
    logging::warn(kTarget, "cannot load image, using a solid colour", {{"image", name}, {"error", record.error().text()}});
    return std::nullopt;
  }
  return std::move(*record);
}

util::Result<TextureRecord> upload_image(TextureCache& cache, const gpu::GpuContext& context, std::string_view label,
                                         const assets::zqi::ZqiImage& image) {
  const std::size_t faces = image.faces;
  // The division below needs a face count above 0, and an incomplete level would break the `level
  // * faces + face` indexing. Past this check there is at least one level.
  if (faces == 0 || image.surfaces.empty() || image.surfaces.size() % faces != 0) {
    return util::fail(fmt::format("cannot create the texture '{}': {} surfaces for {} faces", label, image.surfaces.size(), faces));
  }
  const std::size_t levels = image.surfaces.size() / faces;

  // The budget's cap applies only to devices without block compression. Elsewhere the upload
  // starts at level 0 of what was decoded, even when the image ends up as RGBA.
  const std::size_t first = context.block_compression ? 0 : first_expanded_level(cache, image, levels);
  const assets::zqi::ZqiSurface& top = image.surfaces[first * faces];
  // Only the top uploaded level must be a multiple of 4 on both sides; the smaller levels below it
  // may be less than a block, such as 2 × 2.
  const bool keep_blocks = context.block_compression && image.layout != assets::zqi::PixelLayout::Rgba &&
                           top.width % 4 == 0 && top.height % 4 == 0;
  const gpuapi::TextureFormat format = !keep_blocks ? gpuapi::TextureFormat::Rgba8Unorm
                                       : image.layout == assets::zqi::PixelLayout::Bc1 ? gpuapi::TextureFormat::Bc1RgbaUnorm
                                       : image.layout == assets::zqi::PixelLayout::Bc2 ? gpuapi::TextureFormat::Bc2RgbaUnorm
                                                                                      : gpuapi::TextureFormat::Bc3RgbaUnorm;

  std::vector<assets::zqi::RgbaPixels> expanded;
  std::vector<std::span<const std::uint8_t>> spans;
  spans.reserve(faces * (levels - first));
  // Reserved in full so that the elements stay in place while `spans` refers to their bytes.
  if (!keep_blocks) expanded.reserve(faces * (levels - first));
  std::uint64_t uploaded = 0;
  // Turns the order round: the decoded image has levels outermost, the upload wants faces
  // outermost. With 6 faces and 2 levels, face 1 takes surfaces 1 and 7.
  for (std::size_t face = 0; face < faces; ++face) {
    for (std::size_t level = first; level < levels; ++level) {
      const assets::zqi::ZqiSurface& surface = image.surfaces[level * faces + face];
      if (keep_blocks) {
        spans.push_back(surface.pixels);
      } else {
        expanded.push_back(assets::zqi::expand_blocks(surface, image.layout));
        spans.push_back(expanded.back().bytes());
        uploaded += spans.back().size();
      }
    }
  }
  const TextureKind kind = faces == 6 ? TextureKind::Cube : TextureKind::D2;
  auto record = create_from_levels(context, label, kind, top.width, top.height, static_cast<std::uint32_t>(levels - first),
                                   format, spans);
  // Counted only after success, so a refused upload leaves the budget as it was.
  if (record && !keep_blocks) cache.bytes_used += uploaded;
  return record;
}

SharedTexture load_image(TextureCache& cache, const gpu::GpuContext& context, const assets::zone::GfxImage& image) {
  if (!image.name || image.name->empty()) return nullptr;
  const std::string_view key = image_key(*image.name);
  // The key alone decides: an image of the same name with other pixels gets the texture stored
  // first, and an earlier failure gives null without a new attempt.
  if (const auto found = cache.entries.find(key); found != cache.entries.end()) return found->second.texture;
  ++cache.loads;
  const std::uint64_t before = cache.bytes_used;
  std::optional<TextureRecord> record;
  // Pixels in the load definition win over a file of the same name, which is not tried even when
  // they turn out to be unusable.
  if (image.load_def && !image.load_def->data.empty()) {
    auto loaded = load_inline(context, key, image);
    if (loaded) record = std::move(*loaded);
  } else {
    record = load_zqi(cache, context, key, skip_for(cache, image));
  }
  return store(cache, key, std::move(record), before);
}

// Shares its entries with load_image, so whichever call loads a name first sets the mip skip for
// both.
SharedTexture load_file_image(TextureCache& cache, const gpu::GpuContext& context, std::string_view name) {
  const std::string_view key = image_key(name);
  if (const auto found = cache.entries.find(key); found != cache.entries.end()) return found->second.texture;
  ++cache.loads;
  // Read in its own statement, because load_zqi changes the counter and the arguments of one call
  // have no fixed order of evaluation.
  const std::uint64_t before = cache.bytes_used;
  return store(cache, key, load_zqi(cache, context, key, cache.mip_skip.colour), before);
}

SharedTexture solid(TextureCache& cache, const gpu::GpuContext& context, TextureKind kind, std::uint32_t rgba) {
  const auto key = std::pair(kind, rgba);
  if (const auto found = cache.solids.find(key); found != cache.solids.end()) return found->second;
  // Room for a cube's six layers of 4 bytes; the other kinds use the first 4.
  std::array<std::uint8_t, 24> pixels{};
  for (std::size_t layer = 0; layer < layer_count(kind); ++layer) std::memcpy(pixels.data() + 4 * layer, &rgba, 4);
  auto record = create(context, "solid", kind, 1, 1, 1, gpuapi::TextureFormat::Rgba8Unorm,
                       std::span(pixels).first(4 * layer_count(kind)));
  // A failure is not stored, so the next call tries again.
  if (!record) return nullptr;
  auto shared = std::make_shared<const TextureRecord>(std::move(*record));
  cache.solids.emplace(key, shared);
  return shared;
}

bool forget(TextureCache& cache, std::string_view name) {
  const std::string_view key = image_key(name);
  const auto found = cache.entries.find(key);
  if (found == cache.entries.end()) return false;
  // Stops at 0 if `bytes_used` was set below the entry's share in the meantime.
  cache.bytes_used -= std::min(cache.bytes_used, found->second.counted_bytes);
  // Drops only the cache's reference; a texture still held elsewhere stays alive.
  cache.entries.erase(found);
  std::erase(cache.unavailable, key);
  ++cache.generation;
  return true;
}

std::size_t forget_material(TextureCache& cache, const assets::zone::Material& material) {
  std::size_t removed = 0;
  for (const assets::zone::TextureDef& def : *material.textures) {
    if (def.semantic == assets::zone::kWaterSemantic) continue;
    const auto image = def.image();
    // An image used by two slots counts once, since the second forget finds no entry.
    if (image && image->name && forget(cache, *image->name)) ++removed;
  }
  return removed;
}

}  // namespace render::texture
