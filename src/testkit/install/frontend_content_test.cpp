#include "testkit/install/frontend_content.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assets/zone/font.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/menu.h"
#include "assets/zone/menu_roles.h"
#include "assets/zone/source.h"
#include "assets/zone/stringtable.h"
#include "testkit/install/frontend_menus.h"
#include "testkit/install/frontend_strings.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install/main_job.h"
#include "testkit/install/maps.h"
#include "testkit/install/ui_menus.h"
#include "util/ascii.h"

namespace testkit {
namespace {

namespace zone = assets::zone;

class AllUiAssets final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return true; }
};

// What the client's UI store takes in from the install's zones, later zones replacing earlier names.
struct UiZones {
  std::map<std::string, std::shared_ptr<const zone::Font>> fonts;
  std::map<std::string, std::shared_ptr<const zone::Menu>> menus;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::shared_ptr<const zone::StringTable>> tables;
  std::map<std::string, std::shared_ptr<const zone::Material>> materials;
  // "zone: list" → its menus' names.
  std::map<std::string, std::vector<std::string>> lists;
};

UiZones read_ui_zones(const SyntheticInstall& install) {
  UiZones out;
  for (const char* name : {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "common_mp", "localized_common_mp"}) {
    auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(install.zones.at(name).fastfile()));
    EXPECT_TRUE(loaded.has_value()) << name;
    if (!loaded) continue;
    const auto summary = zone::decode_assets(std::move(*loaded), AllUiAssets(), [&](zone::ZoneAsset asset) {
      if (auto font = asset.get<zone::Font>()) out.fonts[*font->name] = font;
      if (auto list = asset.get<zone::MenuList>()) {
        for (const auto& menu : list->menus) {
          out.menus[*menu->window.name] = menu;
          out.lists[std::string(name) + ": " + *list->name].push_back(*menu->window.name);
        }
      }
      if (auto text = asset.get<zone::Localize>()) out.strings[*text->key] = *text->text;
      if (auto table = asset.get<zone::StringTable>()) out.tables[*table->name] = table;
      if (auto material = asset.get<zone::Material>()) out.materials[*material->name] = material;
    });
    EXPECT_TRUE(summary.has_value()) << name << ": " << summary.error().text();
  }
  return out;
}

class FrontendContent : public testing::Test {
 protected:
  static void SetUpTestSuite() { zones_ = new UiZones(read_ui_zones(main_job_install())); }
  static void TearDownTestSuite() { delete zones_; }
  static const UiZones& zones() { return *zones_; }

 private:
  static inline UiZones* zones_ = nullptr;
};

// Each font the menus pick draws ASCII from its own glyph atlas: entries in the character order, a glyph
// of every printable character but the space, each inside its atlas, the atlas's pixels in the zone.
TEST_F(FrontendContent, EveryFontHasItsGlyphsAndTheirAtlas) {
  for (const char* name : kFontNames) {
    SCOPED_TRACE(name);
    const auto found = zones().fonts.find(name);
    ASSERT_NE(found, zones().fonts.end());
    const zone::Font& font = *found->second;
    ASSERT_NE(font.material, nullptr);
    EXPECT_EQ(*font.material->name, std::string(name) + "_glyphs");
    ASSERT_EQ(font.material->textures->size(), 1u);
    const auto image = font.material->textures->front().image();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->load_def, nullptr);
    EXPECT_LE(image->width, 256);
    EXPECT_LE(image->height, 256);
    EXPECT_GE(image->load_def->data.size(), std::size_t{image->width} * image->height * 4);
    ASSERT_GE(font.glyphs->size(), 96u);
    for (std::size_t entry = 0; entry < 95; ++entry) {
      const zone::Glyph& glyph = (*font.glyphs)[entry];
      EXPECT_EQ(glyph.code_point, 32 + entry);
      EXPECT_GT(glyph.advance, glyph.width);
      if (entry == 0) continue;
      EXPECT_GT(glyph.width, 0) << static_cast<char>(32 + entry);
      EXPECT_LT(glyph.tex_rect[0], glyph.tex_rect[2]);
      EXPECT_LE(glyph.tex_rect[2], 1.0f);
      EXPECT_LE(glyph.tex_rect[3], 1.0f);
    }
  }
}

// Letters are told apart by their shapes, and each letter and digit is one run of lit columns (the live
// test counts runs to see that a row's text was drawn).
TEST(GlyphTable, LettersAreDistinctAndEachIsOneRunOfColumns) {
  std::set<std::vector<bool>> shapes;
  for (char c = 33; c <= 126; ++c) {
    std::vector<bool> dots;
    bool column_lit[5] = {};
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 5; ++column) {
        dots.push_back(glyph_dot(c, row, column));
        column_lit[column] = column_lit[column] || dots.back();
      }
    }
    EXPECT_TRUE(shapes.insert(dots).second) << c << " has the shape of another character";
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '&') continue;
    int runs = 0;
    for (int column = 0; column < 5; ++column) runs += column_lit[column] && (column == 0 || !column_lit[column - 1]);
    EXPECT_EQ(runs, 1) << c;
  }
}

// The arrow keeps under half of its box lit, its tip at the box's centre.
TEST(CursorArrow, IsAnArrowFromTheCentre) {
  const Picture arrow = cursor_arrow();
  ASSERT_EQ(arrow.width, 32);
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < arrow.bgra.size(); i += 4) opaque += arrow.bgra[i] != 0;
  EXPECT_GT(opaque, 40u);
  EXPECT_LT(opaque, 32u * 32u / 2);
  const auto alpha = [&](int x, int y) { return arrow.bgra[(static_cast<std::size_t>(y) * 32 + x) * 4 + 3]; };
  EXPECT_NE(alpha(16, 16), 0);
  EXPECT_EQ(alpha(15, 15), 0);
}

// The goggles' scanlines, stretched over the screen, repeat every few screen rows in windows 480 to 900 rows
// high: each stripe is magnified (at least a screen row per picture row) and a stripe and its gap fit in a
// span of 8 rows, so the rows of every such span differ.
TEST(FrontendPictures, TheGogglesScanlinesRepeatEveryFewScreenRows) {
  const Picture goggles = goggles_overlay();
  ASSERT_GT(goggles.height, 2);
  const auto alpha = [&](int y) { return goggles.bgra[(static_cast<std::size_t>(y) * goggles.width) * 4 + 3]; };
  for (int y = 0; y + 1 < goggles.height; ++y) EXPECT_NE(alpha(y) != 0, alpha(y + 1) != 0) << "row " << y;
  for (const float screen : {480.0f, 720.0f, 900.0f}) {
    SCOPED_TRACE(screen);
    const float rows_per_line = screen / static_cast<float>(goggles.height);
    EXPECT_GE(rows_per_line, 1.0f);
    EXPECT_LE(2 * rows_per_line, 8.0f);
  }
}

// Every '@' text a menu shows names a localized string of the install.
// The pictures the HUD draws by a fixed name, never by a menu's or a script's word.
TEST_F(FrontendContent, TheHudsFixedPicturesAreMaterials) {
  for (const char* name : {"voice_on", "hud_icon_nvg", "headiconyouinkillcam", "nightvision_overlay_goggles",
                           "compassping_player", "hud_offscreenobjectivepointer"}) {
    EXPECT_TRUE(zones().materials.contains(name)) << name;
  }
  // The frame counter's font.
  EXPECT_TRUE(zones().fonts.contains("fonts/smalldevfont"));
}

TEST_F(FrontendContent, EveryMenuTextResolves) {
  for (const auto& [name, menu] : zones().menus) {
    for (const zone::MenuItem& item : menu->items) {
      if (!item.text || !item.text->starts_with('@')) continue;
      EXPECT_TRUE(zones().strings.contains(item.text->substr(1))) << name << ": " << *item.text;
    }
  }
  for (const auto& [key, text] : frontend_strings()) EXPECT_EQ(zones().strings.at(std::string(key)), text);
}

// What the server's cheat verbs print to the player (their switches on and off, the refusals) is localized:
// the host console's noclip, ufo and god reach the HUD as texts, not as keys.
TEST_F(FrontendContent, TheCheatVerbsTextsResolve) {
  for (const char* key : {"GAME_CHEATSNOTENABLED", "GAME_NOCLIPON", "GAME_NOCLIPOFF", "GAME_UFOON", "GAME_UFOOFF",
                          "GAME_GODMODE_ON", "GAME_GODMODE_OFF", "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF",
                          "GAME_NOTARGETON", "GAME_NOTARGETOFF", "GAME_MUSTBEALIVECOMMAND"}) {
    EXPECT_TRUE(zones().strings.contains(key)) << key;
  }
}

TEST_F(FrontendContent, TheMainMenuOpensItsRows) {
  ASSERT_TRUE(zones().menus.contains("main"));
  EXPECT_EQ(*zones().menus.at("main")->texts_196[0], "open main_text");
  ASSERT_TRUE(zones().menus.contains("main_text"));
  std::vector<std::string> texts;
  for (const zone::MenuItem& item : zones().menus.at("main_text")->items) {
    if (item.text && item.text->starts_with('@')) texts.push_back(zones().strings.at(item.text->substr(1)));
  }
  for (const char* row : {"Join Game", "Start New Server", "Select Profile", "Rank & Challenges", "Controls", "Options",
                          "Mods", "Single Player", "Quit", "Create a Class"}) {
    EXPECT_NE(std::ranges::find(texts, row), texts.end()) << row;
  }
}

// The error popup draws over the menus under it: a framed box whose one item shows the reason; escape
// clears the reason and closes the box.
TEST_F(FrontendContent, TheErrorPopupShowsTheReasonInAFramedBox) {
  ASSERT_TRUE(zones().menus.contains("error_popmenu"));
  const zone::Menu& popup = *zones().menus.at("error_popmenu");
  EXPECT_GT(popup.window.rect.w, 0.0f);
  EXPECT_GT(popup.window.rect.h, 0.0f);
  EXPECT_NE(zone::menu_roles::style(popup.window), 0u) << "a filled box";
  ASSERT_EQ(popup.items.size(), 1u);
  zone::MenuItem reason = popup.items.front();
  ASSERT_TRUE(zone::menu_roles::dvar(reason));
  EXPECT_EQ(*zone::menu_roles::dvar(reason), "com_errorMessage");
  EXPECT_FALSE(reason.text);
  ASSERT_TRUE(popup.texts_196[2]);
  EXPECT_EQ(*popup.texts_196[2], "uiScript clearError; close error_popmenu");
}

// Create a Class's weapon chain: the P90 stores slot 5's weapon and goes on to its attachment popup.
TEST_F(FrontendContent, PickingTheP90OpensItsAttachmentPopup) {
  ASSERT_TRUE(zones().menus.contains("sniper_popup_cac_smg"));
  ASSERT_TRUE(zones().menus.contains("sniper_attachment_popup_smg"));
  std::vector<std::string> scripts;
  for (const zone::MenuItem& item : zones().menus.at("sniper_popup_cac_smg")->items) {
    if (!item.text || *item.text != "@WEAPON_P90") continue;
    for (const auto& script : item.texts_236) {
      if (script) scripts.push_back(*script);
    }
  }
  ASSERT_EQ(scripts.size(), 1u);
  const std::string& action = scripts.front();
  EXPECT_NE(action.find("statset 241 14"), std::string::npos) << action;
  const auto closed = action.rfind("close sniper_popup_cac_primary");
  const auto opened = action.find("open sniper_attachment_popup_smg");
  ASSERT_NE(opened, std::string::npos) << action;
  EXPECT_GT(opened, closed) << action;
}

// The menus the game scripts open sit in common_mp, which the server loads too; the HUD's list holds the HUD.
TEST_F(FrontendContent, ScriptMenusAreInTheCommonZoneAndTheHudInItsList) {
  const auto& scripts = zones().lists.at("common_mp: ui_mp/scriptmenus.txt");
  for (const char* menu : {"class", "team_marinesopfor", "changeclass", "popup_leavegame", "callvote", "quickmessage",
                           "quickcommands", "endofgame"}) {
    EXPECT_NE(std::ranges::find(scripts, menu), scripts.end()) << menu;
  }
  const auto& hud = zones().lists.at("ui_mp: ui_mp/hud.txt");
  EXPECT_NE(std::ranges::find(hud, "hud"), hud.end());
  // The scoreboard is shown only while the scores are held: in the HUD's list it would cover every frame.
  EXPECT_EQ(std::ranges::find(hud, "scoreboard"), hud.end());
  const auto& menus = zones().lists.at("ui_mp: ui_mp/menus.txt");
  EXPECT_NE(std::ranges::find(menus, "scoreboard"), menus.end());
  // Every owner-draw the HUD shows, the compass among them.
  std::set<std::uint32_t> drawn;
  for (const zone::MenuItem& item : zones().menus.at("hud")->items) drawn.insert(zone::menu_roles::owner_draw(item.window));
  for (const std::uint32_t id : {112u, 117u, 119u, 81u, 150u, 152u, 159u, 155u, 156u, 166u, 168u, 169u, 170u, 186u, 193u, 266u, 72u}) {
    EXPECT_TRUE(drawn.contains(id)) << id;
  }
}

// The minimap's corner of the screen is the HUD's whatever the window's shape: an opaque filled item drawn
// before the compass covers 1 to 12 % of the width and 5 to 24 % of the height, at 4:3, 16:10 and 16:9 (the
// HUD scales by the height and sets the compass from the left edge), so a full-screen overlay drawn under
// the HUD never shows there.
TEST_F(FrontendContent, AnOpaqueGroundCoversTheMinimapsCorner) {
  const auto& items = zones().menus.at("hud")->items;
  const auto map = std::ranges::find_if(items, [](const zone::MenuItem& item) { return zone::menu_roles::owner_draw(item.window) == 159; });
  ASSERT_NE(map, items.end());
  const auto ground = std::ranges::find_if(items.begin(), map, [](const zone::MenuItem& item) {
    return zone::menu_roles::style(item.window) == 1 && item.window.back_color[3] == 1.0f &&
           (zone::menu_roles::initial_flags(item.window) & 0x4u) != 0;
  });
  ASSERT_NE(ground, map) << "no opaque filled item before the compass";
  const auto& rect = ground->window.rect;
  for (const float aspect : {4.0f / 3.0f, 16.0f / 10.0f, 16.0f / 9.0f}) {
    SCOPED_TRACE(aspect);
    const float width = 480 * aspect;  // the window's width in the HUD's units
    EXPECT_LE(rect.x, 0.01f * width);
    EXPECT_GE(rect.x + rect.w, 0.12f * width);
    EXPECT_LE(rect.y, 0.05f * 480);
    EXPECT_GE(rect.y + rect.h, 0.24f * 480);
  }
}

// The map pick's marker is the HUD's only while the pick is up: always shown, its draw count would rise
// before "+actionslot 4" put the pick up. Its dvar is set once the pick is up and cleared after.
TEST_F(FrontendContent, TheMapPickMarkerShowsOnlyWhileThePickIsUp) {
  const auto& items = zones().menus.at("hud")->items;
  const auto pick = std::ranges::find_if(items, [](const zone::MenuItem& item) { return zone::menu_roles::owner_draw(item.window) == 186; });
  ASSERT_NE(pick, items.end());
  ASSERT_TRUE(zone::menu_roles::dvar_test(*pick) && zone::menu_roles::dvar_test_values(*pick));
  EXPECT_EQ(*zone::menu_roles::dvar_test(*pick), kMapPickDvar);
  EXPECT_EQ(*zone::menu_roles::dvar_test_values(*pick), "1");
  EXPECT_EQ(zone::menu_roles::dvar_test_flags(*pick), 1u) << "shown only when the dvar's value is listed";

  const auto script = std::ranges::find(game_scripts(), std::string_view("maps/mp/gametypes/_hardpoints.gsc"), &GameScript::path);
  ASSERT_NE(script, game_scripts().end());
  const std::string_view text = script->text;
  const auto at = [&](std::string_view what) { return text.find(what); };
  const std::string up = fmt::format("setclientdvar(\"{}\", \"1\")", kMapPickDvar);
  const std::string down = fmt::format("setclientdvar(\"{}\", \"0\")", kMapPickDvar);
  ASSERT_NE(at(up), std::string_view::npos);
  ASSERT_NE(at(down), std::string_view::npos);
  EXPECT_GT(at(up), at("beginlocationselection(")) << "the marker would show before the pick is up";
  EXPECT_GT(at(down), at("waittill(\"confirm_location\""));
}

// Every picture a game script precaches for the HUD (the map pick's selector among them) is a material
// the client's UI store holds, so none draws as a warned-about white square.
TEST_F(FrontendContent, EveryShaderAGameScriptPrecachesIsAMaterial) {
  constexpr std::string_view kCall = "precacheshader(\"";
  std::set<std::string> names;
  for (const GameScript& script : game_scripts()) {
    for (std::size_t at = script.text.find(kCall); at != std::string_view::npos; at = script.text.find(kCall, at + 1)) {
      const std::size_t start = at + kCall.size();
      names.emplace(script.text.substr(start, script.text.find('"', start) - start));
    }
  }
  EXPECT_TRUE(names.contains("map_artillery_selector"));
  // "white" is the renderer's own, a material of no picture.
  names.erase("white");
  for (const std::string& name : names) {
    const auto found = zones().materials.find(name);
    ASSERT_NE(found, zones().materials.end()) << name;
    const auto& textures = found->second->textures;
    EXPECT_TRUE(textures && !textures->empty() && textures->front().image()) << name << " has no picture";
  }
}

// The pictures the HUD draws by name of its own: the lost-connection sign, the strike plane's marks.
TEST_F(FrontendContent, TheHudsOwnPicturesAreMaterials) {
  for (const char* name : {"net_disconnect", "compass_objpoint_airstrike_friendly", "compass_objpoint_airstrike_busy"}) {
    EXPECT_TRUE(zones().materials.contains(name)) << name;
  }
}

// The menus list the maps by their display names and a server started from them rotates through the game
// type's maps in that order: war on mp_ruins goes on to mp_tiny, as the server's own rotation does.
TEST(InstalledMaps, WarFromTheMenusRotatesFromRuinsIntoTiny) {
  std::vector<const InstalledMap*> war;
  for (const InstalledMap& map : kInstalledMaps) {
    if ((" " + std::string(map.gametypes) + " ").find(" war ") != std::string::npos) war.push_back(&map);
  }
  std::ranges::stable_sort(war, {}, [](const InstalledMap* map) { return util::to_lower(map->longname); });
  const auto ruins = std::ranges::find(war, std::string_view("mp_ruins"), &InstalledMap::name);
  ASSERT_NE(ruins, war.end());
  ASSERT_NE(ruins + 1, war.end());
  EXPECT_EQ((*(ruins + 1))->name, "mp_tiny");
}

// The HUD draws the message windows the prints and obituaries go to: the kill feed (window 0) and the bold
// prints (window 1), each a shown item of the window type.
TEST_F(FrontendContent, TheHudDrawsTheKillFeedAndTheBoldWindow) {
  std::set<std::uint32_t> windows;
  for (const zone::MenuItem& item : zones().menus.at("hud")->items) {
    if (item.type != 19) continue;
    EXPECT_NE(zone::menu_roles::initial_flags(item.window) & 0x4u, 0u);
    windows.insert(zone::menu_roles::feed_number(item));
  }
  EXPECT_EQ(windows, (std::set<std::uint32_t>{0, 1}));
}

// A vote called from the callvote menu returns to the game: each row closes the callvote and in-game menus.
TEST_F(FrontendContent, ACalledVoteClosesTheMenusOverTheGame) {
  ASSERT_TRUE(zones().menus.contains("callvote"));
  std::size_t rows = 0;
  for (const zone::MenuItem& item : zones().menus.at("callvote")->items) {
    const auto& action = zone::menu_roles::script(item, zone::menu_roles::ItemScript::Action);
    if (!action || action->find("callvote map_") == std::string::npos) continue;
    ++rows;
    EXPECT_NE(action->find("close callvote; close class"), std::string::npos) << *action;
  }
  EXPECT_EQ(rows, 2u);
}

// The map table starts with mp_ruins and offers only maps the install holds; the game types follow a header.
TEST_F(FrontendContent, TheTablesOfferTheInstallsMapsAndGameTypes) {
  const auto& maps = *zones().tables.at("mp/mapstable.csv");
  ASSERT_GE(maps.row_count, 2);
  EXPECT_EQ(zone::string_table_cell(maps, 0, 0), "mp_ruins");
  // A localization reference, "@" and the key, as the class menu's map name localizes it.
  const std::string_view display = *zone::string_table_cell(maps, 0, 3);
  ASSERT_TRUE(display.starts_with('@')) << display;
  EXPECT_EQ(zones().strings.at(std::string(display.substr(1))), "Ruins");
  const SyntheticInstall install = main_job_install();
  for (std::int32_t row = 0; row < maps.row_count; ++row) {
    const std::string name(*zone::string_table_cell(maps, row, 0));
    EXPECT_TRUE(install.zones.contains(name)) << name;
    EXPECT_TRUE(zones().materials.contains(std::string(*zone::string_table_cell(maps, row, 4)))) << name;
  }
  const auto& types = *zones().tables.at("mp/gametypestable.csv");
  std::vector<std::string> names;
  for (std::int32_t row = 1; row < types.row_count; ++row) names.emplace_back(*zone::string_table_cell(types, row, 0));
  EXPECT_EQ(names, (std::vector<std::string>{"war", "koth", "dm", "dom", "sd", "sab"}));
}

}  // namespace
}  // namespace testkit
