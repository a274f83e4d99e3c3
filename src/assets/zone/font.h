// Fonts and localized strings: the text assets of the user interface. A font is its glyphs in code-point
// order and the two materials that draw them; a localized string is a text filed under its key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "assets/zone/array.h"
#include "assets/zone/material.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct Glyph {
  std::uint16_t code_point = 0;
  std::int8_t offset_x = 0;
  std::int8_t offset_y = 0;
  std::uint8_t advance = 0;
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::array<float, 4> tex_rect{};
  bool operator==(const Glyph&) const = default;
};

struct Font {
  SharedText name;
  std::int32_t pixel_height = 0;
  std::shared_ptr<const Material> material;
  std::shared_ptr<const Material> outline_material;
  SharedArray<Glyph> glyphs = zone_stream::empty_array<Glyph>();

  // The glyph that draws the code point, found by binary search among the glyphs from `first` on; null
  // when they have none. Glyphs out of order make a search miss, never a read past the list.
  const Glyph* find_glyph(std::uint16_t code_point, std::size_t first = 0) const;
};

struct Localize {
  SharedText text;
  SharedText key;
};

namespace zone_stream {

inline constexpr std::uint32_t kFontHeaderSize = 24;
inline constexpr std::uint32_t kLocalizeHeaderSize = 8;

ZoneResult<SharedArray<Glyph>> read_glyph_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);

ZoneResult<std::shared_ptr<const Font>> read_font_ref(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                                      std::uint32_t header_size);
ZoneResult<std::shared_ptr<const Localize>> read_localize_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                              ZonePointer pointer, std::uint32_t alignment,
                                                              std::uint32_t header_size, bool push_virtual);
// The asset-list entries of types 19 and 22.
ZoneResult<std::shared_ptr<const Font>> read_font_asset(ZoneStream& stream, ZonePointer pointer,
                                                        std::uint32_t header_size = kFontHeaderSize);
ZoneResult<std::shared_ptr<const Localize>> read_localize_asset(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t header_size = kLocalizeHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
