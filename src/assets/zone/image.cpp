/*
 * Builds an image from its 36-byte fixed part, then from the name and the optional load definition
 * that follow it in the stream. Both entry points end in read_asset, which is given
 * read_image_body, and that body reads the nested load definition through read_asset in turn.
 * Fields are taken by one advancing cursor, so the order of the reads is the record's layout.
 */
#include "assets/zone/image.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone {

namespace zone_stream {
namespace {

ZoneResult<ImageLoadDef> read_load_def_body(ZoneStream& stream, RecordCursor& header) {
  ImageLoadDef def;
  def.level_count = read_u8(header);
  def.flags = read_u8(header);
  for (auto& d : def.dimensions) d = read_u16(header);
  def.format = read_u32(header);
  const std::uint32_t resource_size = read_u32(header);
  // The pixels go where the header went, so they only borrow Temp space; skipped ones are passed over,
  // unless a wanted material of the zone may name the image by address. Kept ones are inflated straight
  // into their list.
  if (keeps_shared_data(stream)) {
    if (auto placed = read_block_values(stream, 1, resource_size, def.data); !placed) {
      return std::unexpected(std::move(placed.error()));
    }
  } else if (auto skipped = skip_block_data(stream, 1, resource_size); !skipped) {
    return std::unexpected(std::move(skipped.error()));
  }
  return def;
}

ZoneResult<GfxImage> read_image_body(ZoneStream& stream, RecordCursor& header) {
  GfxImage image;
  image.map_type = read_u32(header);
  auto load_def = read_ptr(header);
  if (!load_def) return std::unexpected(load_def.error());
  image.picmip = {read_u8(header), read_u8(header)};
  image.no_picmip = read_u8(header) != 0;
  image.semantic = read_u8(header);
  image.track = read_u8(header);
  // Thirteen bytes are taken by now; skipping 3 brings the cursor to offset 16, where the next
  // 32-bit word starts.
  header.position += 3;
  image.card_memory = {read_u32(header), read_u32(header)};
  image.width = read_u16(header);
  image.height = read_u16(header);
  image.depth = read_u16(header);
  image.category = read_u8(header);
  image.delay_load_pixels = read_u8(header) != 0;
  auto name = read_ptr(header);
  if (!name) return std::unexpected(name.error());

  // The name's bytes come before the load definition's, although its word lies at offset 32 and
  // the other's at 4. Following the words in place order would take the name's bytes as a load
  // definition header.
  auto text = read_cstring(stream, *name);
  if (!text) return std::unexpected(text.error());
  image.name = std::move(*text);
  // The load definition's data stays in Temp with its header, as the in_temp link of the image
  // layout has it.
  auto def = read_asset<ImageLoadDef>(stream, std::nullopt, *load_def, 4, record_layout(RecordKind::ImageLoadDef).size, false,
                                      read_load_def_body);
  if (!def) return std::unexpected(std::move(def.error()));
  image.load_def = std::move(*def);
  return image;
}

}  // namespace

ZoneResult<std::shared_ptr<const GfxImage>> read_image_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                           ZonePointer pointer, std::uint32_t alignment,
                                                           std::uint32_t header_size) {
  return read_asset<GfxImage>(stream, alias, pointer, alignment, header_size, true, read_image_body);
}

ZoneResult<std::shared_ptr<const GfxImage>> read_image_asset(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t header_size) {
  // A list entry has no pointer field address to give, hence no alias.
  return read_image_ref(stream, std::nullopt, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
