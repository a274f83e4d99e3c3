// The UI asset store: the menus, fonts, localized strings, string tables, materials and images of the
// user-interface zones, and the maps the zones' arena files describe. The menus, the HUD and the shell read
// these from here rather than from the running map's assets; the store is filled once when the UI is made
// and again from scratch when it is rebuilt.
//
//   auto store = ui::assets::load_mod_zones(vfs);   // the five stock zones, then the mod's mod.ff
//   auto white = ui::assets::find_material(*store, "White");
//   auto font = ui::paint::pick_font(*store, 0, 0.5f, placement.scale_y);
//
// Later zones replace earlier entries of the same name, so the mod and the localized zones win; a
// material or image whose zone name starts with ',' refers to one defined elsewhere and only fills a gap.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "assets/zone/font.h"
#include "assets/zone/image.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/menu.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "content/game_files.h"
#include "util/string_hash.h"

namespace ui {

struct UiAssets {
  // Menu names (lower case), each once, in the order a menu of that name was first taken in.
  std::vector<std::string> menu_names;
  // The menus of the HUD list "ui_mp/hud.txt" (lower case), each once.
  std::vector<std::string> start_list;
  util::StringMap<std::shared_ptr<const assets::zone::Menu>> menus;
  util::StringMap<std::shared_ptr<const assets::zone::Font>> fonts;
  // Keyed by the upper-case localization key.
  util::StringMap<assets::zone::SharedText> localized;
  util::StringMap<std::shared_ptr<const assets::zone::StringTable>> string_tables;
  util::StringMap<std::shared_ptr<const assets::zone::Material>> materials;
  util::StringMap<std::shared_ptr<const assets::zone::GfxImage>> images;
  // Map name as the arena file writes it → its game types.
  util::StringMap<std::vector<std::string>> arenas;
  // Menus taken in from the mod's zone (lower-case names): their console text runs with fewer rights.
  std::unordered_set<std::string, util::StringHash, std::equal_to<>> mod_menus;
};

using UiResult = std::expected<void, std::string>;

// Localization keys: leading '@' dropped, upper case.
std::optional<std::string_view> find_localized(const UiAssets& store, std::string_view key);

namespace assets {

// The stock UI zones in load order; all are required.
inline constexpr std::string_view kStockZones[] = {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp",
                                                   "common_mp", "localized_common_mp"};

// The UI zones for the install's mod setting: the stock zones, then the mod's mod.ff when it has one. The
// first zone that is missing or broken ends the load with its name in the error.
std::expected<UiAssets, std::string> load_mod_zones(const content::Vfs& vfs);
UiResult load_zone_by_name(UiAssets& store, const content::Vfs& vfs, std::string_view zone_name);
UiResult load_zone(UiAssets& store, const std::filesystem::path& path, std::string_view zone_name);

bool wants_kind(::assets::zone::AssetType type);

// What the UI zones give the store: the eight kinds of wants_kind, their bulk data kept; nested references
// resolved as the content loader resolves them (every wanted kind but sounds).
class UiFilter final : public ::assets::zone::AssetFilter {
 public:
  bool wants(::assets::zone::AssetType type) const override { return wants_kind(type); }
  bool keep_data() const override { return true; }
  bool wants_nested(::assets::zone::AssetType type) const override;
};

// Walks a loaded UI zone through the UI filter, handing each wanted asset to `destination` in list order.
// A failure is logged ("cannot decode fastfile") and returned; what was handed over before it stays.
::assets::zone::ZoneResult<::assets::zone::ZoneSummary> decode_zone(::assets::zone::LoadedZone zone,
                                                                   const ::assets::zone::AssetHandler& destination);
void take_asset(UiAssets& store, const ::assets::zone::ZoneAsset& asset, bool from_mod = false);
void add_material(UiAssets& store, const std::shared_ptr<const ::assets::zone::Material>& material);
void add_image(UiAssets& store, const std::shared_ptr<const ::assets::zone::GfxImage>& image);
// What the loaded zones give the store beyond their own entries: the window materials every menu and item
// refers to, so that painting finds them by name. The shell calls it once after each load.
void add_loaded_zones(UiAssets& store);
// The icon materials of the weapons of a map that has loaded; they stay for the life of the store.
void add_weapon_materials(UiAssets& store, const std::vector<std::shared_ptr<const ::assets::zone::ZoneWeaponDef>>& weapons);

std::shared_ptr<const ::assets::zone::Material> find_material(const UiAssets& store, std::string_view name);
// Lower case only: leading commas stay, unlike find_material.
std::shared_ptr<const ::assets::zone::StringTable> find_string_table(const UiAssets& store, std::string_view name);
// The localized text of an '@'-text; none (and a warning once per text) when the key is missing, none
// without a look-up for a key shorter than two bytes.
std::optional<std::string_view> localize(const UiAssets& store, std::string_view text);

// One '}'-separated piece of an arena file: (map, game types), none without a map line.
std::optional<std::pair<std::string, std::vector<std::string>>> parse_arena_block(std::string_view block);
std::optional<std::string> arena_value(std::string_view block, std::string_view key);

}  // namespace assets

namespace paint {

// The font for a font id at a text scale × the screen's vertical scale; none (with a warning once per
// font) when that font is not loaded.
std::shared_ptr<const ::assets::zone::Font> pick_font(const UiAssets& store, std::uint32_t font_id, float text_scale,
                                                      float screen_scale);
// The name pick_font looks up.
std::string_view font_name(std::uint32_t font_id, float text_scale, float screen_scale);

}  // namespace paint
}  // namespace ui
