// Image records: one texture's kind, size, flags and name, and, when the zone carries its pixels, the load
// definition with the pixel format, the dimensions, the mip level count and the raw pixel bytes. An image
// without a load definition has its pixels in the image file of its name, outside the zone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "assets/zone/db.h"
#include "assets/zone/stream.h"
#include "util/byte_list.h"

namespace assets::zone {

struct ImageLoadDef {
  std::uint8_t level_count = 0;
  std::uint8_t flags = 0;
  std::array<std::uint16_t, 3> dimensions{};
  std::uint32_t format = 0;
  // The pixel bytes; empty when the zone was read without keeping data. A byte list, so the inflate writes
  // them where they stay without a clearing pass first.
  util::ByteList data;
};

struct GfxImage {
  std::uint32_t map_type = 0;
  std::array<std::uint8_t, 2> picmip{};
  bool no_picmip = false;
  std::uint8_t semantic = 0;
  std::uint8_t track = 0;
  std::array<std::uint32_t, 2> card_memory{};
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t depth = 0;
  std::uint8_t category = 0;
  bool delay_load_pixels = false;
  SharedText name;
  std::shared_ptr<const ImageLoadDef> load_def;
};

template <>
struct db::DbKind<GfxImage> {
  static constexpr DbTable kTable = DbTable::Images;
  static SharedText name(const GfxImage& image) { return image.name; }
  static std::shared_ptr<const GfxImage> make_named(const GfxImage& fallback, SharedText name) {
    return db::renamed(fallback, std::move(name));
  }
};

namespace zone_stream {

inline constexpr std::uint32_t kImageHeaderSize = record_layout(RecordKind::Image).size;

// An image in the asset form; `alias` is the address of the pointer field read, when the caller has one.
ZoneResult<std::shared_ptr<const GfxImage>> read_image_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                           ZonePointer pointer, std::uint32_t alignment,
                                                           std::uint32_t header_size);
// The asset-list entry of type 6.
ZoneResult<std::shared_ptr<const GfxImage>> read_image_asset(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t header_size = kImageHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
