/*
 * Builds font tables and a glyph atlas by rule and passes a table through the zone writer and
 * loader, so that a test gets what the reader decodes. glyph_of takes its code from font_code and
 * its shape from the entry number, and font_description repeats it for consecutive entries.
 * read_font writes that description as a one-asset zone, loads it from memory and decodes it.
 * glyph_image uses the same 4 by 4 cell layout that glyph_of's texture rectangles assume, so the
 * two must change together.
 */
#include "testkit/font/fonts.h"

#include <stdexcept>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"

namespace testkit {
namespace {

constexpr std::size_t kSpace = 0;
// The full stop is code 46, so its entry is 46 - 32 = 14.
constexpr std::size_t kFullStop = '.' - 32;
constexpr int kAtlasSide = 16;
constexpr int kCellSide = 4;

class Everything final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

}  // namespace

std::uint16_t font_code(std::size_t entry) {
  // Entry 65 gives 97 ('a'), entry 96 gives 160 and entry 97 gives 167, so codes rise with the
  // entry.
  return static_cast<std::uint16_t>(entry < 96 ? 32 + entry : 0xA0 + 7 * (entry - 96));
}

ZoneWriter::Glyph glyph_of(std::size_t entry) {
  ZoneWriter::Glyph glyph;
  glyph.code_point = font_code(entry);
  if (entry == kSpace) {
    glyph.advance = 4;
    return glyph;
  }
  // Glyphs 16 entries apart share a cell. Entry 65 has cell 1, so u0 = 0.25 and v0 = 0.
  const std::size_t cell = entry % 16;
  const float u0 = static_cast<float>(cell % 4) / 4.0f, v0 = static_cast<float>(cell / 4) / 4.0f;
  glyph.tex_rect = {u0, v0, u0 + 0.25f, v0 + 0.25f};
  if (entry == kFullStop) {
    glyph.width = glyph.height = 2;
    glyph.advance = 3;
    return glyph;
  }
  glyph.width = static_cast<std::uint8_t>(6 + entry % 3);
  glyph.height = 8;
  glyph.advance = static_cast<std::uint8_t>(glyph.width + 1);
  glyph.offset_x = static_cast<std::int8_t>(entry % 2);
  glyph.offset_y = -8;
  return glyph;
}

ZoneWriter::Font font_description(std::string name, std::int32_t pixel_height, std::size_t glyph_count) {
  ZoneWriter::Font font;
  font.name = std::move(name);
  font.pixel_height = pixel_height;
  for (std::size_t entry = 0; entry < glyph_count; ++entry) font.glyphs.push_back(glyph_of(entry));
  return font;
}

std::shared_ptr<const assets::zone::Font> read_font(const ZoneWriter::Font& font) {
  ZoneWriter zw;
  zw.begin({}, {ZoneWriter::kFont});
  zw.font(font);
  auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(make_fastfile(zw.body())));
  if (!zone) throw std::runtime_error(zone.error().text());
  std::shared_ptr<const assets::zone::Font> read;
  const auto summary = assets::zone::decode_assets(std::move(*zone), Everything(), [&](assets::zone::ZoneAsset asset) {
    // The first font decoded is kept.
    if (!read) read = asset.get<assets::zone::Font>();
  });
  if (!summary) throw std::runtime_error(summary.error().text());
  if (!read) throw std::runtime_error("the zone gave no font");
  return read;
}

assets::zone::GfxImage glyph_image(std::string name) {
  std::vector<std::uint8_t> bgra;
  bgra.reserve(kAtlasSide * kAtlasSide * 4);
  for (int y = 0; y < kAtlasSide; ++y) {
    for (int x = 0; x < kAtlasSide; ++x) {
      const int cell = (y / kCellSide) * 4 + x / kCellSide;
      // In cell 1, the top row's pixels 0 to 3 sum to 1, 2, 3 and 4, so pixel 2 is dark.
      const bool lit = (x % kCellSide + y % kCellSide + cell) % 3 != 0;
      const std::uint8_t v = lit ? 255 : 0;
      // Colour and alpha get the same value, so a dark pixel is also transparent.
      bgra.insert(bgra.end(), {v, v, v, v});
    }
  }
  assets::zone::GfxImage image;
  image.name = std::make_shared<const std::string>(std::move(name));
  image.map_type = 3;
  image.width = kAtlasSide;
  image.height = kAtlasSide;
  image.depth = 1;
  auto def = std::make_shared<assets::zone::ImageLoadDef>();
  def->level_count = 1;
  def->format = 21;
  def->data.assign(bgra.begin(), bgra.end());
  image.load_def = std::move(def);
  return image;
}

}  // namespace testkit
