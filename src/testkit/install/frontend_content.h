// The front end's pictures and letters in the synthetic install, all of our own drawing: the fonts the menus
// pick (`kFontNames`), each with its glyph material "<font>_glyphs", the cursor arrow, the menu background,
// the server browser's hardware icons and the HUD's icons, as small images whose pixels the zone carries.
//
//   testkit::add_frontend_pictures(install.zone("ui_mp"));
//   const auto atlas = testkit::glyph_atlas(3);   // the letters three texels to a bitmap dot
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/zone_writer.h"

namespace testkit {

// A picture in the zone's pixel layout: BGRA bytes, rows top first.
struct Picture {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

// The bitmap of one printable ASCII character (32 to 126): 8 rows of 5 dots, rows 0 to 6 above the base
// line and row 7 below it; `lit(c, row, column)`.
bool glyph_dot(char c, int row, int column);

// One font's atlas and glyph table: entries 0 to 95 for the characters 32 to 127 (127 blank), each dot
// `scale` texels square, a texel of padding around every cell, at most 256 × 256.
struct GlyphAtlas {
  Picture picture;
  std::vector<ZoneWriter::Glyph> glyphs;
  std::int32_t pixel_height = 0;
};
GlyphAtlas glyph_atlas(int scale);

// A material drawing the picture: its one texture slot holds an image of the same name with the pixels,
// sampled as the slot's state byte says (filter in bits 0-2, clamping in bits 5 and 6).
inline constexpr std::uint8_t kLinearClamped = 0x62, kNearestClamped = 0x61;
ZoneWriter::Material picture_material(std::string name, const Picture& picture, std::uint8_t sampler_state = kLinearClamped);

// The cursor: a white arrow with a dark rim, its tip at the centre of its 32 × 32 box (where the menus
// place the cursor's point), under half of the box lit.
Picture cursor_arrow();
// The main menu's background.
Picture menu_back_picture();
// A plain picture of one colour (BGRA order in `bgra`), or a vertical blend between two.
Picture solid_picture(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> bgra);
Picture gradient_picture(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> top,
                         std::array<std::uint8_t, 4> bottom);

// Small 32 × 32 icons of one colour.
enum class IconShape : std::uint8_t { Dot, Ring, Diamond, Frame, Arrow, Bar };
Picture icon_picture(IconShape shape, std::array<std::uint8_t, 4> bgra);
// Night vision's goggles: translucent green scanlines on every other row.
Picture goggles_overlay();
// A map seen from above, for compass_map_<map>: its floors (minimap_floors) light, with a darker rim and a
// grid every eighth texel, over dark ground, the picture covering their bounds (minimap_bounds) with north
// (+x) up and west (+y) on the left, as the compass lays it out at a north yaw of 0.
Picture compass_map_picture(std::span<const FloorArea> floors);
// The frag grenades' crosshair: a ring at the screen's centre, this many 480-line units across, which grows
// while a grenade cooks; the HUD draws it from the picture of this name.
inline constexpr std::string_view kGrenadeReticle = "hud_reticle_grenade";
inline constexpr std::int32_t kGrenadeReticleSize = 12;

// Icon materials with their pictures under these names (the game scripts' precached shaders).
void add_icons(ZoneBuilder& zone, std::span<const std::string_view> names);

// The fonts of `kFontNames` with their glyph materials, and the pictures above under the names the menus,
// the HUD and the scripts use, into the zone (ui_mp).
void add_frontend_pictures(ZoneBuilder& ui);


// The whole front end into the install's UI zones: the pictures and fonts, the menus, the localized texts,
// the map table (the maps of kInstalledMaps that have a zone) and the game-type table. Call it after the maps
// are in the install.
void add_frontend(SyntheticInstall& install);

}  // namespace testkit
