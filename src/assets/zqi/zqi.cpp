/*
 * Checks a ZQI header, decodes the mip levels that are to be kept and returns them as surfaces.
 * decode derives the level and face counts from the header and then takes one of two ways: wavelet
 * formats go through wavelet::decode and are turned into RGBA in place, while plain and block
 * formats are cut straight out of the data. Plain pixels are expanded to RGBA at once, but block
 * surfaces stay compressed until they are passed to expand_blocks. Either way the data runs from
 * the smallest level to the largest, and the surfaces in the opposite order.
 */
#include "assets/zqi/zqi.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "assets/zqi/bc.h"
#include "assets/zqi/detail/wavelet.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::zqi {
namespace {

// Tag and version take 4 bytes, format and flags 2 and the dimensions 6, which leaves 16 for
// header.words.
constexpr std::size_t kHeaderBytes = 28;
constexpr std::uint8_t kMaxFormat = 13;

ZqiError error(ZqiErrorKind kind, std::string detail = {}) { return ZqiError{kind, std::move(detail)}; }

// Formats 1 to 5 are plain, 6 to 10 wavelet and 11 to 13 block. is_block needs no upper limit
// because read_header refuses anything above kMaxFormat.
bool is_wavelet(std::uint8_t format) { return format >= 6 && format <= 10; }
bool is_block(std::uint8_t format) { return format >= 11; }

PixelKind pixel_kind(std::uint8_t format) {
  switch (format) {
    case 2: return PixelKind::Bgr;
    case 3:
    case 8: return PixelKind::LuminanceAlpha;
    case 4:
    case 9: return PixelKind::Luminance;
    case 5:
    case 10: return PixelKind::Alpha;
    default: return PixelKind::Bgra;  // formats 1, 6, and 7 (the wavelet decoder gives it a fourth byte)
  }
}

std::size_t stored_pixel_bytes(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bgr: return 3;
    case PixelKind::LuminanceAlpha: return 2;
    case PixelKind::Luminance:
    case PixelKind::Alpha: return 1;
    default: return 4;
  }
}

std::uint32_t wavelet_channels(std::uint8_t format) {
  switch (format) {
    case 6: return 4;
    case 7: return 3;
    case 8: return 2;
    default: return 1;
  }
}

std::uint32_t level_count(const ZqiHeader& header) {
  if ((header.flags & kFlagSingleLevel) != 0) return 1;
  // The chain ends at 1 x 1, so a largest side of 64 gives 7 levels and 24 gives 5. Sides read as
  // 16 bits and refused when zero keep the count between 1 and 16, within the limits
  // wavelet::decode checks.
  const unsigned largest = std::max({header.width, header.height, header.depth});
  return static_cast<std::uint32_t>(std::bit_width(largest));
}

// Bytes of one level and face of a plain or block format.
std::uint64_t level_bytes(std::uint8_t format, std::uint32_t w, std::uint32_t h) {
  if (is_block(format)) {
    // Partial blocks count in full: 6 x 6 pixels take 2 * 2 = 4 blocks, 32 bytes in format 11 and
    // 64 in 12 or 13. The largest sides reach 2^32 bytes, hence the 64-bit arithmetic.
    const std::uint64_t blocks = std::uint64_t{(w + 3) / 4} * ((h + 3) / 4);
    return blocks * (format == 11 ? 8 : 16);
  }
  return std::uint64_t{w} * h * stored_pixel_bytes(pixel_kind(format));
}

// Turns g-byte wavelet pixels into RGBA inside the surface's own buffer, which has room for four bytes a
// pixel; working from the last pixel backwards never overwrites a pixel not yet read.
void rgba_in_place(std::vector<std::uint8_t>& pixels, std::size_t count, PixelKind kind) {
  // Both kinds already have four bytes a pixel here, so swapping blue and red is enough and the
  // fourth byte stays.
  if (kind == PixelKind::Bgra || kind == PixelKind::Bgr) {
    for (std::size_t i = 0; i < count; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
    return;
  }
  ORVIK_CHECK(pixels.capacity() >= count * 4, "wavelet surface without room for RGBA");
  pixels.resize(count * 4);
  std::uint8_t* p = pixels.data();
  for (std::size_t i = count; i-- > 0;) {
    // Collected before writing because source and target overlap for pixel 0: putting the grey
    // value into bytes 0 to 2 would destroy the alpha in byte 1.
    std::uint8_t out[4];
    switch (kind) {
      case PixelKind::LuminanceAlpha: out[0] = out[1] = out[2] = p[2 * i], out[3] = p[2 * i + 1]; break;
      case PixelKind::Luminance: out[0] = out[1] = out[2] = p[i], out[3] = 255; break;
      default: out[0] = out[1] = out[2] = 0, out[3] = p[i]; break;
    }
    std::memcpy(p + 4 * i, out, 4);
  }
}

}  // namespace

std::string ZqiError::text() const {
  switch (kind) {
    case ZqiErrorKind::Io: return "i/o error: " + detail;
    case ZqiErrorKind::NotFound: return "image `" + detail + "` not found";
    case ZqiErrorKind::BadHeader: return "bad ZQI header: " + detail;
    case ZqiErrorKind::UnsupportedFormat: return "unsupported ZQI format " + detail;
    case ZqiErrorKind::UnsupportedFeature: return "unsupported ZQI feature: " + detail;
    case ZqiErrorKind::Truncated: return "truncated ZQI data";
    case ZqiErrorKind::Malformed: return "malformed ZQI data: " + detail;
  }
  return "zqi error";
}

void format_error(const ZqiError& error, std::string& sink) { sink += error.text(); }

std::string_view format_name(std::uint8_t format) {
  // Padded with blanks to six characters, which a comparison with these names has to take into
  // account.
  static constexpr std::string_view kNames[] = {"RGBA32", "RGB32 ", "AL16  ", "L8    ", "A8    ",
                                                "DXT1  ", "DXT3  ", "DXT5  "};
  if (format == 0 || format > kMaxFormat) return {};
  // A plain format shares its name with the wavelet format five above it: 3 and 8 both give index
  // 2.
  if (format <= 10) return kNames[(format - 1) % 5];
  return kNames[format - 6];
}

std::expected<ZqiHeader, ZqiError> read_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) return std::unexpected(error(ZqiErrorKind::Truncated));
  if (std::memcmp(bytes.data(), "ZQi\x06", 4) != 0) {
    return std::unexpected(error(ZqiErrorKind::BadHeader, "tag or version"));
  }
  // The size test above guarantees these 24 bytes, which is why the reader's results are used
  // without a check.
  util::ByteReader in(bytes.subspan(4, kHeaderBytes - 4));
  ZqiHeader header;
  header.format = *in.u8();
  header.flags = *in.u8();
  header.width = *in.u16();
  header.height = *in.u16();
  header.depth = *in.u16();
  for (auto& word : header.words) word = *in.u32();
  if (header.format == 0 || header.format > kMaxFormat) {
    return std::unexpected(error(ZqiErrorKind::UnsupportedFormat, std::to_string(header.format)));
  }
  // A depth of 0 passes; level_count takes the largest of the three sides, so it changes nothing
  // there.
  if (header.width == 0 || header.height == 0) {
    return std::unexpected(error(ZqiErrorKind::BadHeader, "zero dimension"));
  }
  if ((header.flags & kFlagVolume) != 0) {
    return std::unexpected(error(ZqiErrorKind::UnsupportedFeature, "volume maps"));
  }
  return header;
}

std::expected<ZqiImage, ZqiError> decode(std::span<const std::uint8_t> bytes, std::uint32_t drop_levels) {
  const auto header = read_header(bytes);
  if (!header) return std::unexpected(header.error());
  const std::uint8_t format = header->format;
  const std::uint32_t levels = level_count(*header);
  // With a side under 32, a single level or the keep flag, the caller's request is ignored and all
  // levels are returned.
  const bool may_drop = (header->flags & (kFlagKeepLevels | kFlagSingleLevel)) == 0 &&
                        std::min(header->width, header->height) >= 32;
  // Keeps at least the smallest level: a 32 x 32 image has 6 levels, so a request to drop 10 drops
  // 5.
  const std::uint32_t dropped = may_drop ? std::min(drop_levels, levels - 1) : 0;
  const std::uint32_t faces = (header->flags & kFlagCube) != 0 ? 6 : 1;
  const auto data = bytes.subspan(kHeaderBytes);

  ZqiImage image;
  image.header_words = header->words;
  // The full size from the header even when levels are dropped; each surface carries the size of
  // its own level.
  image.width = header->width;
  image.height = header->height;
  image.depth = header->depth;
  image.flags = header->flags;
  image.format = format;
  image.dropped = dropped;
  image.faces = faces;
  image.layout = format == 11 ? PixelLayout::Bc1
                 : format == 12 ? PixelLayout::Bc2
                 : format == 13 ? PixelLayout::Bc3
                                : PixelLayout::Rgba;

  const auto level_size = [&](std::uint32_t n, std::uint32_t side) { return std::max<std::uint32_t>(side >> n, 1); };

  if (is_wavelet(format)) {
    const wavelet::Shape shape{header->width, header->height, levels, dropped, faces, wavelet_channels(format)};
    auto surfaces = wavelet::decode(data, shape);
    if (!surfaces) return std::unexpected(surfaces.error());
    const PixelKind kind = pixel_kind(format);
    // wavelet::decode orders its surfaces as the loop further down does, so the whole vector can
    // be moved into the image once its pixels are RGBA.
    for (auto& surface : *surfaces) rgba_in_place(surface.pixels, std::size_t{surface.width} * surface.height, kind);
    image.surfaces = std::move(*surfaces);
    return image;
  }

  // Every kept level must be there before anything is allocated for it.
  std::uint64_t needed = 0;
  // Dropped levels lie at the end of the data and are left out, so data cut off after the last
  // kept level still decodes.
  for (std::uint32_t n = dropped; n < levels; ++n) {
    needed += level_bytes(format, level_size(n, header->width), level_size(n, header->height)) * faces;
  }
  if (needed > data.size()) return std::unexpected(error(ZqiErrorKind::Truncated));

  image.surfaces.resize(std::size_t{levels - dropped} * faces);
  std::size_t offset = 0;
  for (std::uint32_t n = levels; n-- > dropped;) {
    const std::uint32_t w = level_size(n, header->width);
    const std::uint32_t h = level_size(n, header->height);
    const auto size = static_cast<std::size_t>(level_bytes(format, w, h));
    for (std::uint32_t face = 0; face < faces; ++face) {
      // With 4 levels, 1 dropped and 6 faces, face 2 of level 3 is among the first read but goes
      // to index (3 - 1) * 6 + 2 = 14.
      ZqiSurface& surface = image.surfaces[std::size_t{n - dropped} * faces + face];
      surface.width = w;
      surface.height = h;
      // Stays inside the data because offset adds up the same sizes that were summed in needed.
      const auto stored = data.subspan(offset, size);
      offset += size;
      if (is_block(format)) {
        surface.pixels.assign(stored.begin(), stored.end());
      } else {
        surface.pixels = expand_pixels(stored, pixel_kind(format));
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> expand_pixels(std::span<const std::uint8_t> bytes, PixelKind kind) {
  const std::size_t stride = stored_pixel_bytes(kind);
  // An incomplete pixel at the end is ignored: 7 bytes of Bgr make 2 pixels.
  const std::size_t count = bytes.size() / stride;
  // Starts zeroed, which the Alpha case depends on: it writes just the fourth byte and leaves the
  // colour black.
  std::vector<std::uint8_t> out(count * 4);
  const std::uint8_t* in = bytes.data();
  std::uint8_t* o = out.data();
  switch (kind) {
    case PixelKind::Bgr:
      for (std::size_t i = 0; i < count; ++i, in += 3, o += 4) o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = 255;
      break;
    case PixelKind::LuminanceAlpha:
      for (std::size_t i = 0; i < count; ++i, in += 2, o += 4) o[0] = o[1] = o[2] = in[0], o[3] = in[1];
      break;
    case PixelKind::Luminance:
      for (std::size_t i = 0; i < count; ++i, ++in, o += 4) o[0] = o[1] = o[2] = in[0], o[3] = 255;
      break;
    case PixelKind::Alpha:
      for (std::size_t i = 0; i < count; ++i, ++in, o += 4) o[3] = in[0];
      break;
    default:
      for (std::size_t i = 0; i < count; ++i, in += 4, o += 4) o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = in[3];
      break;
  }
  return out;
}

RgbaPixels expand_blocks(const ZqiSurface& surface, PixelLayout layout) {
  // decode records the layout once for the image, so the caller has to pass the one that belongs
  // to this surface. Block data also needs the size, since a 1 x 1 surface still holds a full 4 x
  // 4 block.
  if (layout == PixelLayout::Rgba) return RgbaPixels(std::span<const std::uint8_t>(surface.pixels));
  return RgbaPixels(bc::decode(layout, surface.width, surface.height, surface.pixels));
}

}  // namespace assets::zqi
