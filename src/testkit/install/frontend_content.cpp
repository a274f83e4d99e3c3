/*
 * Draws the front end's pictures in code and stores them, with menus, strings and lookup tables,
 * in the install's zones. add_frontend drives the work: add_frontend_pictures supplies fonts,
 * cursor, backdrop and icons, and the loop over the installed maps adds a preview, a compass
 * picture and a table row for each map that has a zone. The map zones must therefore exist before
 * it runs. Pictures are rows of four-byte texels, blue first and alpha last, written through put,
 * and picture_material wraps one as a material. Zone entries are callbacks that build their
 * material or font when handed a ZoneWriter.
 */
#include "testkit/install/frontend_content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "testkit/install/frontend_menus.h"
#include "testkit/install/frontend_strings.h"
#include "testkit/install/maps.h"
#include "testkit/install/ui_menus.h"
#include "util/ascii.h"
#include "util/check.h"

namespace testkit {
namespace {

// One character's dot pattern. With the separating space a row takes six characters, so the dot at
// row r, column k is rows[r * 6 + k], and a full pattern is 47 characters long.
struct GlyphRows {
  char c;
  // Eight rows of five dots, '#' lit, separated by spaces.
  std::string_view rows;
};

// Our own letters: 5 × 7 above the base line, one row below it for the descenders.
constexpr GlyphRows kGlyphs[] = {
    {' ', "..... ..... ..... ..... ..... ..... ..... ....."},
    {'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. ....."},
    {'"', ".#.#. .#.#. ..... ..... ..... ..... ..... ....."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#. ....."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.. ....."},
    {'%', "##... ##..# ...#. ..#.. .#... #..## ...## ....."},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.# ....."},
    {'\'', "..#.. ..#.. ..... ..... ..... ..... ..... ....."},
    {'(', "...#. ..#.. .#... .#... .#... ..#.. ...#. ....."},
    {')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#... ....."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ..... ....."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ..... ....."},
    {',', "..... ..... ..... ..... ..... ..#.. ..#.. .#..."},
    {'-', "..... ..... ..... ##### ..... ..... ..... ....."},
    {'.', "..... ..... ..... ..... ..... .##.. .##.. ....."},
    {'/', "....# ...#. ...#. ..#.. .#... .#... #.... ....."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###. ....."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... ##### ....."},
    {'3', "##### ...#. ..#.. ...#. ....# #...# .###. ....."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#. ....."},
    {'5', "##### #.... ####. ....# ....# #...# .###. ....."},
    {'6', "..##. .#... #.... ####. #...# #...# .###. ....."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#... ....."},
    {'8', ".###. #...# #...# .###. #...# #...# .###. ....."},
    {'9', ".###. #...# #...# .#### ....# ...#. .##.. ....."},
    {':', "..... .##.. .##.. ..... .##.. .##.. ..... ....."},
    {';', "..... .##.. .##.. ..... .##.. ..#.. .#... ....."},
    {'<', "...#. ..#.. .#... #.... .#... ..#.. ...#. ....."},
    {'=', "..... ..... ##### ..... ##### ..... ..... ....."},
    {'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#... ....."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.. ....."},
    {'@', ".###. #...# ....# .##.# #.#.# #.#.# .###. ....."},
    {'A', ".###. #...# #...# ##### #...# #...# #...# ....."},
    {'B', "####. #...# #...# ####. #...# #...# ####. ....."},
    {'C', ".###. #...# #.... #.... #.... #...# .###. ....."},
    {'D', "###.. #..#. #...# #...# #...# #..#. ###.. ....."},
    {'E', "##### #.... #.... ####. #.... #.... ##### ....."},
    {'F', "##### #.... #.... ####. #.... #.... #.... ....."},
    {'G', ".###. #...# #.... #.### #...# #...# .#### ....."},
    {'H', "#...# #...# #...# ##### #...# #...# #...# ....."},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.. ....."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...# ....."},
    {'L', "#.... #.... #.... #.... #.... #.... ##### ....."},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...# ....."},
    {'N', "#...# #...# ##..# #.#.# #..## #...# #...# ....."},
    {'O', ".###. #...# #...# #...# #...# #...# .###. ....."},
    {'P', "####. #...# #...# ####. #.... #.... #.... ....."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.# ....."},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...# ....."},
    {'S', ".#### #.... #.... .###. ....# ....# ####. ....."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."},
    {'U', "#...# #...# #...# #...# #...# #...# .###. ....."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.. ....."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#. ....."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...# ....."},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ....."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... ##### ....."},
    {'[', ".###. .#... .#... .#... .#... .#... .###. ....."},
    {'\\', "#.... .#... .#... ..#.. ...#. ...#. ....# ....."},
    {']', ".###. ...#. ...#. ...#. ...#. ...#. .###. ....."},
    {'^', "..#.. .#.#. #...# ..... ..... ..... ..... ....."},
    {'_', "..... ..... ..... ..... ..... ..... ##### ....."},
    {'`', ".#... ..#.. ..... ..... ..... ..... ..... ....."},
    {'a', "..... ..... .###. ....# .#### #...# .#### ....."},
    {'b', "#.... #.... ####. #...# #...# #...# ####. ....."},
    {'c', "..... ..... .###. #.... #.... #...# .###. ....."},
    {'d', "....# ....# .#### #...# #...# #...# .#### ....."},
    {'e', "..... ..... .###. #...# ##### #.... .###. ....."},
    {'f', "..##. .#..# .#... ###.. .#... .#... .#... ....."},
    {'g', "..... ..... .#### #...# #...# .#### ....# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...# ....."},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. ....."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#. ....."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #...# #...# ....."},
    {'n', "..... ..... #.##. ##..# #...# #...# #...# ....."},
    {'o', "..... ..... .###. #...# #...# #...# .###. ....."},
    {'p', "..... ..... ####. #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #.... ....."},
    {'s', "..... ..... .#### #.... .###. ....# ####. ....."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##. ....."},
    {'u', "..... ..... #...# #...# #...# #..## .##.# ....."},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.. ....."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#. ....."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...# ....."},
    {'y', "..... ..... #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... ##### ....."},
    {'{', "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#. ....."},
    {'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."},
    {'}', ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#... ....."},
    {'~', "..... ..... .#... #.#.# ...#. ..... ..... ....."},
};
// The printable characters 32 to 126 number 95. glyph_dot indexes the table by c - 32 and does not
// look at the c field, so the entries must stay in character code order with no gaps; this check
// covers only their count.
static_assert(std::size(kGlyphs) == 95);

constexpr int kDotColumns = 5;
constexpr int kDotRows = 8;
// The top seven dot rows stand on the base line and the eighth hangs below it, which makes up
// kDotRows. Glyph offsets depend on this split.
constexpr int kRowsAboveLine = 7;
constexpr int kAtlasLimit = 256;
constexpr std::uint32_t kMap2d = 3;
constexpr std::uint32_t kFormatBgra = 21;

// Which fonts draw three texels a dot (the large ones); the rest two.
int font_scale(std::string_view name) {
  // Names are compared whole, so "fonts/extrabigfont" needs its own place in the list beside
  // "fonts/bigfont".
  for (const std::string_view large : {"fonts/bigfont", "fonts/extrabigfont", "fonts/boldfont", "fonts/objectivefont"}) {
    if (name == large) return 3;
  }
  return 2;
}

// Writes one texel without a bounds check, so callers must keep x and y inside the picture: an x
// past the width would land in the next row, and a y past the height outside the buffer. In a
// 32-wide picture, texel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112.
void put(Picture& picture, int x, int y, std::array<std::uint8_t, 4> bgra) {
  const std::size_t at = (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4;
  std::copy(bgra.begin(), bgra.end(), picture.bgra.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Tells whether a dot is lit, and answers false for anything outside the table, including code
// 127. The range test must come before the lookup: where char is signed, bytes from 128 up are
// negative and would index before the table. For 'A', row 3, column 0 reads character 18, the
// first '#' of its crossbar.
bool glyph_dot(char c, int row, int column) {
  if (c < 32 || c > 126 || row < 0 || row >= kDotRows || column < 0 || column >= kDotColumns) return false;
  const GlyphRows& glyph = kGlyphs[c - 32];
  return glyph.rows[static_cast<std::size_t>(row * (kDotColumns + 1) + column)] == '#';
}

// Lays the glyphs out on a grid of equal cells and records where each one landed. At scale 2 a
// cell is 12 by 18 texels, so 21 fit across, 96 entries need 5 rows, and the picture is 252 by 90.
GlyphAtlas glyph_atlas(int scale) {
  ORVIK_CHECK(scale >= 1 && scale <= 4, "a glyph dot is 1 to 4 texels");
  // The two extra texels leave a transparent border one texel wide around each glyph, so that
  // sampling at a glyph's edge does not pick up its neighbour.
  const int cell_w = kDotColumns * scale + 2, cell_h = kDotRows * scale + 2;
  const int columns = kAtlasLimit / cell_w;
  // The 95 characters of the table plus code 127, which has no pattern and stays blank.
  constexpr int kEntries = 96;
  // Rounds up, so that a partly filled last row still gets its space.
  const int rows = (kEntries + columns - 1) / columns;
  // The width fits by the way columns is computed; only the height needs checking. Scale 3 gives 7
  // rows of 26 texels, 182 in all.
  ORVIK_CHECK(rows * cell_h <= kAtlasLimit, "the glyph atlas fits 256 texels");
  GlyphAtlas atlas;
  atlas.pixel_height = (kDotRows + 1) * scale;
  atlas.picture.width = static_cast<std::uint16_t>(columns * cell_w);
  atlas.picture.height = static_cast<std::uint16_t>(rows * cell_h);
  // Starts fully transparent, so the loops below write only the lit dots.
  atlas.picture.bgra.assign(std::size_t{atlas.picture.width} * atlas.picture.height * 4, 0);
  const float w = atlas.picture.width, h = atlas.picture.height;
  for (int entry = 0; entry < kEntries; ++entry) {
    const char c = static_cast<char>(32 + entry);
    // The added 1 skips the cell's border. At scale 2, 'A' is entry 33, in column 12 of row 1, so
    // its dots start at texel (145, 19).
    const int x0 = (entry % columns) * cell_w + 1, y0 = (entry / columns) * cell_h + 1;
    for (int row = 0; row < kDotRows; ++row) {
      for (int column = 0; column < kDotColumns; ++column) {
        if (!glyph_dot(c, row, column)) continue;
        // A dot becomes a solid square of scale by scale texels.
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) put(atlas.picture, x0 + column * scale + dx, y0 + row * scale + dy, {255, 255, 255, 255});
        }
      }
    }
    ZoneWriter::Glyph glyph;
    glyph.code_point = static_cast<std::uint16_t>(32 + entry);
    // A column of space between letters, as wide as a dot.
    glyph.advance = static_cast<std::uint8_t>((kDotColumns + 1) * scale);
    // The space and code 127 move the pen but have nothing to draw, so their size and texture
    // rectangle keep the defaults.
    if (c != ' ' && entry < 95) {
      glyph.width = static_cast<std::uint8_t>(kDotColumns * scale);
      glyph.height = static_cast<std::uint8_t>(kDotRows * scale);
      // Negative is up: the glyph's top sits seven dots above the base line, -14 at scale 2, which
      // leaves the eighth row below it for descenders.
      glyph.offset_y = static_cast<std::int8_t>(-kRowsAboveLine * scale);
      // Left, top, right and bottom as fractions of the atlas, with the border left out. For 'A'
      // at scale 2 that is 145/252, 19/90, 155/252 and 35/90.
      glyph.tex_rect = {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x0 + kDotColumns * scale) / w,
                        static_cast<float>(y0 + kDotRows * scale) / h};
    }
    atlas.glyphs.push_back(glyph);
  }
  return atlas;
}

// Puts a picture into a drawable material as its only texture; the image takes the material's
// name. The texels are copied, so the picture may go away afterwards. Its width and height must
// agree with the size of its bgra buffer, because both are written out as the image's dimensions.
ZoneWriter::Material picture_material(std::string name, const Picture& picture, std::uint8_t sampler_state) {
  ZoneWriter::Material material = drawable_material(name);
  material.textures = {{.sampler_state = sampler_state,
                        .image = ZoneWriter::Ref<ZoneWriter::Image>::of(
                            {.name = name,
                             .map_type = kMap2d,
                             .width = picture.width,
                             .height = picture.height,
                             .load_def = ZoneWriter::Ref<ZoneWriter::LoadDef>::of(
                                 {.dimensions = {picture.width, picture.height, 1}, .format = kFormatBgra, .pixels = picture.bgra})})}};
  return material;
}

// A gradient between two equal colours: the difference is zero in each channel, so rounding cannot
// shift the colour.
Picture solid_picture(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> bgra) {
  return gradient_picture(width, height, bgra, bgra);
}

// Blends from top to bottom, reaching each colour exactly at the first and last row. A width or
// height of zero gives an empty picture.
Picture gradient_picture(std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 4> top,
                         std::array<std::uint8_t, 4> bottom) {
  Picture picture{.width = width, .height = height, .bgra = std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (int y = 0; y < height; ++y) {
    // A picture one row high takes the top colour; without this case the division would be 0 / 0.
    const float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    std::array<std::uint8_t, 4> row{};
    // The channels widen to int before the subtraction, so a channel may fall as well as rise.
    // From 70 to 2 over 64 rows, row 21 has t = 1/3 and gets 47.
    for (std::size_t k = 0; k < 4; ++k) row[k] = static_cast<std::uint8_t>(std::lround(top[k] + (bottom[k] - top[k]) * t));
    for (int x = 0; x < width; ++x) put(picture, x, y, row);
  }
  return picture;
}

// With blue first, the top colour is a bluish slate of red 40, green 52 and blue 70. The colour
// varies only by row, so the four columns are identical.
Picture menu_back_picture() {
  // Dark slate at the top fading to black at the foot: letters stand well over it.
  return gradient_picture(4, 64, {70, 52, 40, 255}, {2, 1, 1, 255});
}

// Draws the arrow with its tip at the picture's centre, texel (16, 16), so it fills only the lower
// right quarter. Whatever places the cursor has to line up the centre, not the corner, with the
// pointed-at spot. The slanted edge uses integer halves and quarters: row 4 reaches dx = 3 and row
// 15 reaches dx = 10.
Picture cursor_arrow() {
  constexpr int kSide = 32, kTip = 16, kLength = 16;
  Picture picture = solid_picture(kSide, kSide, {0, 0, 0, 0});
  // A right triangle leaning left from the tip, a dark rim a texel wide around its white inside.
  const auto inside = [](int dx, int dy) { return dy >= 0 && dy < kLength && dx >= 0 && dx <= dy / 2 + dy / 4; };
  for (int dy = 0; dy < kLength; ++dy) {
    for (int dx = 0; dx < kLength; ++dx) {
      if (!inside(dx, dy)) continue;
      // A texel is rim when one of its four direct neighbours lies outside the shape. The bottom
      // row is all rim, because the row below it is past kLength.
      const bool rim = !inside(dx - 1, dy) || !inside(dx + 1, dy) || !inside(dx, dy - 1) || !inside(dx, dy + 1);
      put(picture, kTip + dx, kTip + dy, rim ? std::array<std::uint8_t, 4>{24, 24, 24, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255});
    }
  }
  return picture;
}

namespace {

// One icon drawn in a single colour; the name becomes that of both the material and its image.
struct IconSpec {
  std::string_view name;
  IconShape shape;
  std::array<std::uint8_t, 4> bgra;
};

// Channels are blue, green, red, alpha, so kRed carries its 230 in the third place and kBlue in
// the first.
constexpr std::array<std::uint8_t, 4> kRed{60, 60, 230, 255}, kGreen{80, 220, 80, 255}, kYellow{40, 220, 240, 255},
    kWhiteIcon{235, 235, 235, 255}, kBlue{230, 150, 60, 255}, kGreyIcon{150, 150, 150, 255};

// The icons the HUD, the server browser and the game scripts draw.
constexpr IconSpec kIcons[] = {
    {"hud_icon_nvg", IconShape::Ring, kGreen},
    {kGrenadeReticle, IconShape::Ring, kWhiteIcon},
    // What the HUD shows while the server's snapshots stop coming.
    {"net_disconnect", IconShape::Frame, kRed},
    // The talker beside a speaking player's name and the d-pad's own voice icon.
    {"voice_on", IconShape::Ring, kWhiteIcon},
    {"headiconyouinkillcam", IconShape::Diamond, kYellow},
    {"compass_objpoint_airstrike_friendly", IconShape::Arrow, kGreen},
    {"compass_objpoint_airstrike_busy", IconShape::Arrow, kRed},
    {"compass_objpoint_helicopter_friendly", IconShape::Diamond, kGreen},
    {"compass_objpoint_helicopter_busy", IconShape::Diamond, kRed},
    {"compass_radarline", IconShape::Bar, kGreen},
    {"compassping_enemy", IconShape::Dot, kRed},
    {"compassping_enemyfiring", IconShape::Ring, kRed},
    {"compassping_friendly_mp", IconShape::Dot, kGreen},
    {"compassping_friendlyfiring_mp", IconShape::Ring, kGreen},
    {"compassping_player", IconShape::Arrow, kWhiteIcon},
    {"hud_offscreenobjectivepointer", IconShape::Arrow, kYellow},
    {"killicondied", IconShape::Dot, kWhiteIcon},
    {"killiconsuicide", IconShape::Ring, kWhiteIcon},
    {"killiconheadshot", IconShape::Diamond, kRed},
    {"killiconmelee", IconShape::Frame, kWhiteIcon},
    {"killiconfalling", IconShape::Arrow, kWhiteIcon},
    {"killiconcrush", IconShape::Bar, kWhiteIcon},
    {"killiconimpact", IconShape::Dot, kYellow},
    {"stance_stand", IconShape::Bar, kWhiteIcon},
    {"stance_crouch", IconShape::Frame, kWhiteIcon},
    {"stance_prone", IconShape::Dot, kWhiteIcon},
    {"server_hardware_win_listen", IconShape::Ring, kBlue},
    {"server_hardware_win_dedicated", IconShape::Frame, kBlue},
    {"server_hardware_unknown", IconShape::Dot, kBlue},
    // The use hints' icons: a usable object, a health pack, a friendly player.
    {"hint_usable", IconShape::Frame, kWhiteIcon},
    {"hint_health", IconShape::Ring, kGreen},
    {"hint_friendly", IconShape::Diamond, kGreen},
    // The teams' icons the scoreboard and team displays draw (g_TeamIcon_Allies, g_TeamIcon_Axis).
    {"faction_128_usmc", IconShape::Diamond, kBlue},
    {"faction_128_arab", IconShape::Diamond, kRed},
    // What list boxes and sliders draw.
    {"ui_scrollbar", IconShape::Frame, kGreyIcon},
    {"ui_scrollbar_thumb", IconShape::Diamond, kWhiteIcon},
    {"ui_scrollbar_arrow_up_a", IconShape::Arrow, kWhiteIcon},
    {"ui_scrollbar_arrow_dwn_a", IconShape::Arrow, kWhiteIcon},
    {"ui_slider2", IconShape::Bar, kGreyIcon},
    {"ui_sliderbutt_1", IconShape::Dot, kWhiteIcon},
};

}  // namespace

// Adds one font with its own glyph material for each font name, then the fixed pictures. Fonts of
// equal scale repeat the same texels under different material names.
void add_frontend_pictures(ZoneBuilder& ui) {
  for (const char* name : kFontNames) {
    GlyphAtlas atlas = glyph_atlas(font_scale(name));
    // Only the glyph list is moved out of the atlas; its picture is still needed for the material
    // that follows.
    ZoneWriter::Font font{.name = name, .pixel_height = atlas.pixel_height, .glyphs = std::move(atlas.glyphs)};
    // The glyphs use a nearest, clamped sampler, which keeps the dots' edges hard; the other
    // pictures here take picture_material's default.
    font.material = ZoneWriter::Ref<ZoneWriter::Material>::of(
        picture_material(std::string(name) + "_glyphs", atlas.picture, kNearestClamped));
    // The callback owns the font, so it does not depend on this loop's locals when it runs.
    ui.entry(ZoneWriter::kFont, [font = std::move(font)](ZoneWriter& zw) { zw.font(font); });
  }
  // The outer lambda may hold ui by reference because it is used only within this function. The
  // inner one is handed to the zone and therefore owns its name and picture.
  const auto add = [&ui](std::string name, Picture picture) {
    ui.entry(ZoneWriter::kMaterial, [name = std::move(name), picture = std::move(picture)](ZoneWriter& zw) {
      zw.material(picture_material(name, picture));
    });
  };
  add("ui_cursor", cursor_arrow());
  add("menu_back", menu_back_picture());
  for (const IconSpec& icon : kIcons) add(std::string(icon.name), icon_picture(icon.shape, icon.bgra));
  add("nightvision_overlay_goggles", goggles_overlay());
}

// Gives each listed name the same amber diamond. It suits materials that must exist and be visible
// but need no picture of their own.
void add_icons(ZoneBuilder& zone, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    // The name is copied into a string because the view's characters may be gone by the time the
    // callback runs.
    zone.entry(ZoneWriter::kMaterial, [name = std::string(name)](ZoneWriter& zw) {
      zw.material(picture_material(name, icon_picture(IconShape::Diamond, {60, 200, 255, 255})));
    });
  }
}

// Draws a shape by testing each texel's offset from the centre; texels that fail stay transparent.
Picture icon_picture(IconShape shape, std::array<std::uint8_t, 4> bgra) {
  constexpr int kSide = 32;
  Picture picture = solid_picture(kSide, kSide, {0, 0, 0, 0});
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The centre of 32 texels lies between 15 and 16, so offsets run from -15.5 to 15.5 and the
      // shapes come out symmetric. dy grows downwards.
      const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
      const float r = std::sqrt(dx * dx + dy * dy);
      bool lit = false;
      switch (shape) {
        case IconShape::Dot: lit = r < 7; break;
        case IconShape::Ring: lit = r > 10 && r < 14; break;
        case IconShape::Diamond: lit = std::abs(dx) + std::abs(dy) < 13; break;
        // The larger of the two offsets gives square outlines. Values 11.5 to 14.5 pass, a frame
        // four texels thick with a one-texel margin around it.
        case IconShape::Frame: lit = std::max(std::abs(dx), std::abs(dy)) > 11 && std::max(std::abs(dx), std::abs(dy)) < 15; break;
        // Points up: the half width grows with dy. At dy = -11.5 it is 0.75, lighting two texels,
        // and at dy = 12.5 it is 12.75, lighting 26.
        case IconShape::Arrow: lit = dy > -13 && dy < 13 && std::abs(dx) < (dy + 13) / 2; break;
        // Only the height is limited, so the bar is six rows thick and runs the full width.
        case IconShape::Bar: lit = std::abs(dy) < 3; break;
      }
      if (lit) put(picture, x, y, bgra);
    }
  }
  return picture;
}

Picture goggles_overlay() {
  // Green scanlines, every other row: over the whole screen they lift its mean brightness in either half.
  // Fine lines, a few screen rows apart in any window from 480 to 900 rows high, so that every few rows of
  // the screen cross one: lines a dozen rows thick leave most rows' neighbours alike.
  constexpr int kRows = 256;
  Picture picture = solid_picture(64, kRows, {0, 0, 0, 0});
  // Rows 0, 2, up to 254 are written, 128 of the 256. The odd rows keep alpha 0 and the drawn ones
  // have 90 of 255, about a third, so the scene shows through both.
  for (int y = 0; y < kRows; y += 2) {
    for (int x = 0; x < 64; ++x) put(picture, x, y, {40, 160, 40, 90});
  }
  return picture;
}

// Draws floors seen from above, scaled so that minimap_bounds' rectangle fills the picture. The
// bounds need a width above zero on both axes, since both are divisors. Floors are painted in
// order, so where two overlap the later one covers the earlier one's edge and grid.
Picture compass_map_picture(std::span<const FloorArea> floors) {
  constexpr int kSide = 64;
  const FloorArea bounds = minimap_bounds(floors);
  Picture picture = solid_picture(kSide, kSide, {30, 34, 34, 255});
  // Texel columns run east (-y) from the west edge, rows south (-x) from the north edge.
  const auto column = [&](float y) { return kSide * (bounds.max_y - y) / (bounds.max_y - bounds.min_y); };
  // North is the larger x, so the axis is flipped. With bounds from -256 to 256, x = 256 maps to
  // row 0, x = 0 to row 32 and x = -256 to row 64.
  const auto row = [&](float x) { return kSide * (bounds.max_x - x) / (bounds.max_x - bounds.min_x); };
  for (const FloorArea& floor : floors) {
    // The clamp admits kSide itself because the results also serve as exclusive ends; the loops
    // below stop before it, so put gets at most 63.
    const auto texel = [&](float at) { return std::clamp(static_cast<int>(std::lround(at)), 0, kSide); };
    // Both axes are flipped, so the maximum gives the left or top edge and the minimum the right
    // or bottom. Swapping them would make the loops run zero times.
    const int left = texel(column(floor.max_y)), right = texel(column(floor.min_y));
    const int top = texel(row(floor.max_x)), bottom = texel(row(floor.min_x));
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        // A darker edge two texels wide; a floor four texels wide or narrower is all edge.
        if (x < left + 2 || y < top + 2 || x >= right - 2 || y >= bottom - 2) put(picture, x, y, {40, 50, 50, 255});
        else if (x % 8 == 0 || y % 8 == 0) put(picture, x, y, {90, 105, 100, 255});
        else put(picture, x, y, {120, 140, 130, 255});
      }
    }
  }
  return picture;
}

namespace {

// The game types in the table's order: name, display key and text, objective text.
struct GameTypeSpec {
  std::string_view name, key, display, objectives;
};
constexpr GameTypeSpec kGameTypes[] = {
    {"war", "MPUI_WAR", "Team Deathmatch", "Kill players on the enemy team to win."},
    {"koth", "MPUI_KOTH", "Headquarters", "Capture and hold the headquarters."},
    {"dm", "MPUI_DM", "Free-for-all", "Kill every other player to win."},
    {"dom", "MPUI_DOM", "Domination", "Capture and hold the flags."},
    {"sd", "MPUI_SD", "Search and Destroy", "Destroy the objective, or defend it."},
    {"sab", "MPUI_SAB", "Sabotage", "Carry the bomb to the enemy's objective."},
};

}  // namespace

// Fills the front end's zones. Call it after the map zones have been added, because a map without
// one is left out of the map table.
void add_frontend(SyntheticInstall& install) {
  // One stock profile, read only: a player's own profiles are made in the configuration folder.
  constexpr std::string_view kProfileConfig = "// The install's stock profile.\nseta name \"Player\"\n";
  // The bytes are those of the view, without a terminating zero.
  install.loose_files.push_back({"players/profiles/player/config_mp.cfg", {kProfileConfig.begin(), kProfileConfig.end()}});
  // ui and localized are held while install.zone is called again for common_mp below, so the
  // references must stay valid if that call adds a zone.
  ZoneBuilder& ui = install.zone("ui_mp");
  ZoneBuilder& localized = install.zone("localized_common_mp");
  add_frontend_pictures(ui);
  add_frontend_strings(localized);

  std::vector<ZoneWriter::Menu> menus = frontend_menus();
  // The error popup joins the front end's own menus, so both come in through the one list,
  // ui_mp/menus.txt.
  menus.push_back(error_popmenu());
  menu_list(ui, list_of("ui_mp/menus.txt", menus));
  menu_list(ui, list_of("ui_mp/hud.txt", hud_menus()));
  // The game scripts' menus live in common_mp, where the server finds them by name too.
  menu_list(install.zone("common_mp"), list_of("ui_mp/scriptmenus.txt", script_menus()));

  std::vector<std::string> map_cells;
  std::int32_t map_count = 0;
  // The map table offers the install's maps that have a zone, in their list's order (mp_ruins first, the
  // create-server menu's default); each map's arena is written with its zone (maps.h).
  for (const InstalledMap& map : kInstalledMaps) {
    // Skipping comes before counting, so the maps that remain are numbered from 1 without gaps.
    if (!install.zones.contains(map.name)) continue;
    ++map_count;
    std::string display_key = "MPUI_";
    // Takes the part after the first underscore: mp_caravan gives MPUI_CARAVAN. A name without one
    // is used whole, because npos + 1 wraps to 0.
    for (const char c : map.name.substr(map.name.find('_') + 1)) display_key += util::to_upper(c);
    const std::string preview = fmt::format("preview_{}", map.name);
    // The display cell is a localization reference: the menus' localize() takes its first character for the
    // marker and looks up the rest.
    map_cells.insert(map_cells.end(), {std::string(map.name), std::to_string(map_count), "mp", "@" + display_key, preview});
    // The string is stored under the key without the leading @, which is the form left once the
    // marker has been taken off.
    localized.localize(display_key, std::string(map.longname));
    // The material's name must equal the row's preview cell, so both come from the same string.
    ui.entry(ZoneWriter::kMaterial, [preview](ZoneWriter& zw) {
      zw.material(picture_material(preview, gradient_picture(8, 8, {90, 120, 110, 255}, {40, 60, 70, 255})));
    });
    // The floors are looked up now, while the picture itself is drawn only when the callback runs.
    ui.entry(ZoneWriter::kMaterial, [compass = fmt::format("compass_map_{}", map.name), floors = minimap_floors(map.name)](ZoneWriter& zw) {
      zw.material(picture_material(compass, compass_map_picture(floors)));
    });
  }
  // This table has no header row, so the row count is just the number of maps and map_cells holds
  // five times as many cells.
  ui.string_table("mp/mapstable.csv", 5, map_count, std::move(map_cells));

  // Unlike the map table, this one starts with a header row, which takes up the first two cells.
  std::vector<std::string> type_cells = {"name", "display"};
  for (const GameTypeSpec& type : kGameTypes) {
    // The cell holds the bare key, without the @ that the map table's display cells carry.
    type_cells.insert(type_cells.end(), {std::string(type.name), std::string(type.key)});
    localized.localize(std::string(type.key), std::string(type.display));
    std::string objectives = "OBJECTIVES_";
    for (const char c : type.name) objectives += util::to_upper(c);
    // For "war" this stores the text as OBJECTIVES_WAR, and the next line stores the same text as
    // OBJECTIVES_WAR_SCORE.
    localized.localize(objectives, std::string(type.objectives));
    localized.localize(objectives + "_SCORE", std::string(type.objectives));
  }
  // The added 1 is the header: six game types make seven rows of two columns, 14 cells. The count
  // follows kGameTypes, so a new type needs no change here.
  ui.string_table("mp/gametypestable.csv", 2, static_cast<std::int32_t>(std::size(kGameTypes)) + 1, std::move(type_cells));
}

}  // namespace testkit
