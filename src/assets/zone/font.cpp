/*
 * Decodes fonts and localized strings from the zone stream and looks up glyphs in a decoded font.
 * Each record goes through read_asset, which hands a header cursor to a body reader. That reader
 * takes the pointer words first and then follows them in a fixed order, because inline data lie in
 * the stream one after another. The first error is passed up and no partly filled record is
 * delivered.
 */
#include "assets/zone/font.h"

#include <algorithm>

#include "assets/zone/shared_ref.h"

namespace assets::zone {

const Glyph* Font::find_glyph(std::uint16_t code_point, std::size_t first) const {
  // Has to come before the search, since an iterator further than one past the end is undefined.
  if (first >= glyphs->size()) return nullptr;
  const auto at = std::lower_bound(glyphs->begin() + static_cast<std::ptrdiff_t>(first), glyphs->end(), code_point,
                                   [](const Glyph& g, std::uint16_t c) { return g.code_point < c; });
  // lower_bound stops at the first glyph not below the code point, so a gap must be told from a
  // hit. With glyphs 65 and 67, a search for 66 lands on 67 and gives null. The result points into
  // the font's own array and lasts no longer than that array.
  return at != glyphs->end() && at->code_point == code_point ? &*at : nullptr;
}

namespace zone_stream {
namespace {

ZoneResult<Glyph> read_glyph(ZoneStream&, RecordCursor& element) {
  Glyph glyph;
  glyph.code_point = read_u16(element);
  // Offsets are signed bytes: 0xFE becomes -2.
  glyph.offset_x = static_cast<std::int8_t>(read_u8(element));
  glyph.offset_y = static_cast<std::int8_t>(read_u8(element));
  glyph.advance = read_u8(element);
  glyph.width = read_u8(element);
  glyph.height = read_u8(element);
  // Passes over byte 7, so the four floats start at 8 and the record fills the 24 bytes that
  // read_glyph_array states.
  element.position += 1;
  for (float& f : glyph.tex_rect) f = read_f32(element);
  return glyph;
}

ZoneResult<Font> read_font_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  Font font;
  font.pixel_height = static_cast<std::int32_t>(read_u32(header));
  const auto glyph_count = static_cast<std::int32_t>(read_u32(header));
  // Checked while still signed; after the cast below, -1 would ask for 4,294,967,295 glyphs.
  if (glyph_count < 0) return std::unexpected(ZoneError::invalid("negative glyph count"));
  auto material_ptr = read_ptr(header);
  if (!material_ptr) return std::unexpected(material_ptr.error());
  auto outline_ptr = read_ptr(header);
  if (!outline_ptr) return std::unexpected(outline_ptr.error());
  auto glyphs_ptr = read_ptr(header);
  if (!glyphs_ptr) return std::unexpected(glyphs_ptr.error());

  // The children follow in the order name, material, outline, glyphs. Swapping two would decode
  // one child's bytes as the other's.
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  font.name = std::move(*name);
  auto material = read_material_ref(stream, std::nullopt, *material_ptr, 4, kMaterialHeaderSize);
  if (!material) return std::unexpected(std::move(material.error()));
  font.material = std::move(*material);
  auto outline = read_material_ref(stream, std::nullopt, *outline_ptr, 4, kMaterialHeaderSize);
  if (!outline) return std::unexpected(std::move(outline.error()));
  font.outline_material = std::move(*outline);
  auto glyphs = read_glyph_array(stream, *glyphs_ptr, static_cast<std::uint32_t>(glyph_count));
  if (!glyphs) return std::unexpected(std::move(glyphs.error()));
  font.glyphs = std::move(*glyphs);
  return font;
}

// The text comes before its key, both in the header and in the stream.
ZoneResult<Localize> read_localize_body(ZoneStream& stream, RecordCursor& header) {
  auto text_ptr = read_ptr(header);
  if (!text_ptr) return std::unexpected(text_ptr.error());
  auto key_ptr = read_ptr(header);
  if (!key_ptr) return std::unexpected(key_ptr.error());
  auto text = read_cstring(stream, *text_ptr);
  if (!text) return std::unexpected(text.error());
  auto key = read_cstring(stream, *key_ptr);
  if (!key) return std::unexpected(key.error());
  return Localize{std::move(*text), std::move(*key)};
}

}  // namespace

ZoneResult<SharedArray<Glyph>> read_glyph_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return read_array<Glyph>(stream, pointer, count, 4, 24, read_glyph);
}

ZoneResult<std::shared_ptr<const Font>> read_font_ref(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                                      std::uint32_t header_size) {
  return read_asset<Font>(stream, std::nullopt, pointer, alignment, header_size, true, read_font_body);
}

// The alias and push_virtual are left to the caller; the asset-list entry passes no alias and
// true.
ZoneResult<std::shared_ptr<const Localize>> read_localize_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                              ZonePointer pointer, std::uint32_t alignment,
                                                              std::uint32_t header_size, bool push_virtual) {
  return read_asset<Localize>(stream, alias, pointer, alignment, header_size, push_virtual, read_localize_body);
}

ZoneResult<std::shared_ptr<const Font>> read_font_asset(ZoneStream& stream, ZonePointer pointer,
                                                        std::uint32_t header_size) {
  return read_font_ref(stream, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const Localize>> read_localize_asset(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t header_size) {
  return read_localize_ref(stream, std::nullopt, pointer, 4, header_size, true);
}

}  // namespace zone_stream
}  // namespace assets::zone
