/*
 * Decodes common worlds, multiplayer game worlds, light definitions and render-world lights from
 * the zone stream into shared records. The public readers end in read_asset or, for the
 * render-world light, read_sub_record, and hand it a body reader. A body reader takes the fixed
 * fields and pointer words from its record cursor, then pulls the data those pointers lead to from
 * the stream, so the order of these later reads must match the stored order. A failed read is
 * returned at once as the error and the half-built record is dropped.
 */
#include "assets/zone/world.h"

#include "assets/zone/image.h"
#include "assets/zone/shared_ref.h"

namespace assets::zone::zone_stream {
namespace {

// Reads one 68-byte element of a light list: 4 leading bytes, 15 words (60 bytes) and the name
// pointer (4 bytes). The reads here must keep adding up to kWorldLightSize, which
// read_com_world_body passes as the element size.
ZoneResult<WorldLight> read_world_light(ZoneStream& stream, RecordCursor& element) {
  WorldLight light;
  light.kind = read_u8(element);
  light.flag = read_u8(element) != 0;
  light.byte2 = read_u8(element);
  // The fourth byte is not kept, but it must be stepped over so that the words start at offset 4.
  element.position += 1;
  for (auto& v : light.values) v = read_u32(element);
  auto name_ptr = read_ptr(element);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  light.name = std::move(*name);
  return light;
}

ZoneResult<ComWorld> read_com_world_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  ComWorld world;
  world.active = read_u32(header) != 0;
  const std::uint32_t light_count = read_u32(header);
  auto lights_ptr = read_ptr(header);
  if (!lights_ptr) return std::unexpected(lights_ptr.error());
  // Both pointers are already out of the header, so only stream order matters from here: the name
  // text comes before the lights. Swapping the two reads would take the text for light data.
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  world.name = std::move(*name);
  // An address list with a count is shared as registered, whatever its length.
  auto lights = read_array<WorldLight>(stream, *lights_ptr, light_count, 4, kWorldLightSize, read_world_light);
  if (!lights) return std::unexpected(std::move(lights.error()));
  world.lights = std::move(*lights);
  return world;
}

ZoneResult<GameWorldMp> read_game_world_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  return GameWorldMp{std::move(*name)};
}

// The 16-byte header holds the name pointer at 0, the image pointer at 4, a byte at 8 and a word
// at 12. In the stream the name text precedes the image.
ZoneResult<LightDef> read_lightdef_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto image_ptr = read_ptr(header);
  if (!image_ptr) return std::unexpected(image_ptr.error());
  LightDef def;
  def.image_byte = read_u8(header);
  // Skips offsets 9 to 11, so that the next word is read from offset 12.
  header.position += 3;
  def.int_value = read_u32(header);
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  def.name = std::move(*name);
  // A null image pointer is not an error; it leaves def.image null.
  auto image = read_image_ref(stream, std::nullopt, *image_ptr, 4, kImageHeaderSize);
  if (!image) return std::unexpected(std::move(image.error()));
  def.image = std::move(*image);
  return def;
}

}  // namespace

ZoneResult<std::shared_ptr<const ComWorld>> read_com_map_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                            ZonePointer pointer, std::uint32_t alignment,
                                                            std::uint32_t header_size, bool push_virtual) {
  return read_asset<ComWorld>(stream, alias, pointer, alignment, header_size, push_virtual, read_com_world_body);
}

ZoneResult<std::shared_ptr<const GameWorldMp>> read_game_map_mp_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                   ZonePointer pointer, std::uint32_t alignment,
                                                                   std::uint32_t header_size, bool push_virtual) {
  return read_asset<GameWorldMp>(stream, alias, pointer, alignment, header_size, push_virtual, read_game_world_body);
}

ZoneResult<std::shared_ptr<const LightDef>> read_lightdef_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<LightDef>(stream, std::nullopt, pointer, alignment, header_size, true, read_lightdef_body);
}

ZoneResult<std::shared_ptr<const ComWorld>> read_com_map_asset(ZoneStream& stream, ZonePointer pointer,
                                                              std::uint32_t header_size) {
  return read_com_map_ref(stream, std::nullopt, pointer, 4, header_size, true);
}

ZoneResult<std::shared_ptr<const GameWorldMp>> read_game_map_mp_asset(ZoneStream& stream, ZonePointer pointer,
                                                                     std::uint32_t header_size) {
  return read_game_map_mp_ref(stream, std::nullopt, pointer, 4, header_size, true);
}

ZoneResult<std::shared_ptr<const LightDef>> read_lightdef_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size) {
  return read_lightdef_ref(stream, pointer, 4, header_size);
}

}  // namespace assets::zone::zone_stream

namespace assets::zone::gfxworld {

ZoneResult<std::shared_ptr<const GfxLight>> read_light(ZoneStream& stream, ZonePointer pointer) {
  // The 64 bytes are two kept bytes, two skipped ones, 14 words (56 bytes) and the definition
  // pointer at offset 60.
  return zone_stream::read_sub_record<GfxLight>(
      stream, pointer, 4, kGfxLightSize, [](ZoneStream& s, RecordCursor& record) -> ZoneResult<GfxLight> {
        GfxLight light;
        light.kind = zone_stream::read_u8(record);
        light.flag = zone_stream::read_u8(record) != 0;
        record.position += 2;
        for (auto& v : light.values) v = zone_stream::read_u32(record);
        auto def_ptr = zone_stream::read_ptr(record);
        if (!def_ptr) return std::unexpected(def_ptr.error());
        // An inline definition follows its light in the stream, so it has to be consumed here,
        // before the caller reads anything further. A null pointer gives a light without a
        // definition.
        auto def = zone_stream::read_lightdef_ref(s, *def_ptr, 4, zone_stream::kLightDefHeaderSize);
        if (!def) return std::unexpected(std::move(def.error()));
        light.def = std::move(*def);
        return light;
      });
}

}  // namespace assets::zone::gfxworld
