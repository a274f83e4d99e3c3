/*
 * Fills a UiAssets from zone files and answers the UI's lookups on it. load_mod_zones loads the
 * stock zones and then the mod's; load_zone decodes each file and hands every asset to take_asset,
 * which files it under a folded name. A later asset replaces an earlier one of the same name,
 * except that a material or image reference only fills a gap, so the order of loading decides what
 * is drawn. Each lookup must fold its key the way the insert did, or it misses.
 */
#include "client/ui/assets.h"

#include <algorithm>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/source.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace ui {
namespace zone = ::assets::zone;

namespace {

constexpr std::string_view kZoneTarget = "assets::zone";
constexpr std::string_view kTarget = "orvik::ui::assets";

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::to_upper(c);
  return out;
}

// Material and image names: leading commas dropped (a reference names the same asset), lower case.
std::string fold_asset_name(std::string_view name) {
  // find_first_not_of gives npos for a name that is empty or all commas; the min turns that into
  // the whole length and leaves an empty name. ",,Icon" becomes "icon".
  name.remove_prefix(std::min(name.find_first_not_of(','), name.size()));
  return util::to_lower(name);
}

// Shared by materials and images; an asset without a name is passed over. If ",hud" comes first it
// is stored under "hud" until the plain "hud" replaces it; in the other order the reference
// changes nothing.
template <class T>
void add_named(util::StringMap<std::shared_ptr<const T>>& map, const std::shared_ptr<const T>& asset) {
  if (!asset || !asset->name) return;
  const std::string& stored = *asset->name;
  std::string folded = fold_asset_name(stored);
  // A reference fills a gap only; a plain name always replaces.
  if (!stored.empty() && stored.front() == ',' && !map.empty() && map.contains(folded)) return;
  map.insert_or_assign(std::move(folded), asset);
}

void add_window_materials(UiAssets& store, const zone::Menu& menu) {
  if (menu.window.material) assets::add_material(store, menu.window.material);
  for (const zone::MenuItem& item : menu.items) {
    if (item.window.material) assets::add_material(store, item.window.material);
  }
}

void take_menu_list(UiAssets& store, const zone::MenuList& list, bool from_mod) {
  // Only the menus of this one list enter start_list.
  const bool hud = list.name && util::iequals(*list.name, "ui_mp/hud.txt");
  for (const auto& menu : list.menus) {
    if (!menu) continue;
    add_window_materials(store, *menu);
    if (!menu->window.name) continue;
    std::string name = util::to_lower(*menu->window.name);
    // The same list can come again from a later zone, so a name already present is not added twice
    // and keeps its first place.
    if (hud && std::ranges::find(store.start_list, name) == store.start_list.end()) store.start_list.push_back(name);
    // The mark follows the definition that is stored: a mod menu sets it, and a later one from
    // another zone under the same name clears it.
    if (from_mod) {
      store.mod_menus.insert(name);
    } else {
      store.mod_menus.erase(name);
    }
    // second is true only for a new name, so menu_names holds each name once in order of first
    // arrival, while menus holds the latest definition. The map copies the name, which leaves it
    // free to be moved here.
    if (store.menus.insert_or_assign(name, menu).second) store.menu_names.push_back(std::move(name));
  }
}

void take_raw_file(UiAssets& store, const zone::RawFile& file) {
  // The ending is compared with its case, so a name in ".ARENA" is passed over.
  if (!file.name || file.name->size() < 6 || !file.name->ends_with(".arena")) return;
  // The zone keeps one byte after the file's own (its terminating zero).
  std::string_view bytes(reinterpret_cast<const char*>(file.data.data()), file.data.size());
  if (!bytes.empty()) bytes.remove_suffix(1);
  // Owns the characters that rest points into for the whole loop.
  const std::string text = util::lossy_utf8(bytes);
  std::string_view rest = text;
  while (true) {
    // Each piece runs up to a closing brace, and the text after the last one is tried as well.
    // "{a}{b}" gives "{a", "{b" and an empty piece; a piece without a map value adds nothing.
    const std::size_t end = rest.find('}');
    if (auto arena = assets::parse_arena_block(rest.substr(0, end))) {
      store.arenas.insert_or_assign(std::move(arena->first), std::move(arena->second));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// Unicode white space at the front of valid UTF-8: the length of the run.
std::size_t space_run(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const util::Utf8Char c = util::decode_one(text.substr(at));
    // A length of zero would never advance, so it ends the run.
    if (c.length == 0 || !util::is_white_space(c.code)) break;
    at += c.length;
  }
  return at;
}

std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // Every quote at either end goes, paired or not, while quotes inside the text stay.
  return text;
}

}  // namespace

// The view returned points into the store's own text and is good only as long as that text is
// held. An entry is found in any ASCII case, with or without "@" in front: "@menu_ok" looks for
// "MENU_OK".
std::optional<std::string_view> find_localized(const UiAssets& store, std::string_view key) {
  key.remove_prefix(std::min(key.find_first_not_of('@'), key.size()));
  // The HUD looks up almost every server text it draws: keys of ordinary length fold on the stack.
  constexpr std::size_t kStackKey = 128;
  // Left unset on purpose of speed; only the first key.size() characters are written and then
  // read. A key of exactly 128 still fits.
  char folded[kStackKey];
  std::string long_key;
  std::string_view upper;
  if (key.size() <= kStackKey) {
    for (std::size_t i = 0; i < key.size(); ++i) folded[i] = util::to_upper(key[i]);
    upper = std::string_view(folded, key.size());
  } else {
    long_key = to_upper(key);
    upper = long_key;
  }
  // The keys were upper-cased by to_upper in take_asset; both branches above must fold the same
  // way.
  const auto found = store.localized.find(upper);
  if (found == store.localized.end() || !found->second) return std::nullopt;
  return std::string_view(*found->second);
}

namespace assets {

std::expected<UiAssets, std::string> load_mod_zones(const content::Vfs& vfs) {
  UiAssets store;
  // The first stock zone that fails ends the load, and the partly filled store is dropped with it.
  for (const std::string_view name : kStockZones) {
    if (auto loaded = load_zone_by_name(store, vfs, name); !loaded) return std::unexpected(std::move(loaded.error()));
  }
  // Comes after the stock zones so that the mod's assets replace theirs. Having no mod file is not
  // an error. The name "mod" is what load_zone compares to mark the menus as the mod's.
  if (const auto mod = ::assets::vfs::find_mod_fastfile(vfs.root, vfs.mod_name)) {
    if (auto loaded = load_zone(store, *mod, "mod"); !loaded) return std::unexpected(std::move(loaded.error()));
  }
  return store;
}

UiResult load_zone_by_name(UiAssets& store, const content::Vfs& vfs, std::string_view zone_name) {
  const auto path = content::find_fastfile(vfs, zone_name);
  if (!path) return std::unexpected(fmt::format("Could not find zone '{}'", zone_name));
  return load_zone(store, *path, zone_name);
}

UiResult load_zone(UiAssets& store, const std::filesystem::path& path, std::string_view zone_name) {
  auto source = zone::FileSource::open(path);
  if (!source) return std::unexpected(fmt::format("{}: {}", path.string(), source.error().text()));
  auto loaded = zone::load_fastfile(std::move(*source));
  if (!loaded) {
    // The load driver returns its errors unlogged; this is the caller that decides.
    const std::string error = loaded.error().text();
    logging::error(kZoneTarget, "cannot open fastfile", {{"error", error}});
    return std::unexpected(fmt::format("{}: {}", zone_name, error));
  }
  const bool from_mod = zone_name == "mod";
  // Assets enter the store as the handler receives them, and nothing is taken back if decoding
  // fails afterwards.
  auto summary = decode_zone(std::move(*loaded), [&](zone::ZoneAsset asset) { take_asset(store, asset, from_mod); });
  if (!summary) return std::unexpected(fmt::format("{}: {}", zone_name, summary.error().text()));
  // The counts are those of the whole store so far, not of this zone alone.
  logging::debug(kTarget, "ui zone loaded",
                 {{"zone", zone_name},
                  {"menus", store.menu_names.size()},
                  {"fonts", store.fonts.size()},
                  {"strings", store.localized.size()},
                  {"materials", store.materials.size()}});
  return {};
}

// A kind added here also needs a case in take_asset, whose default drops whatever it does not
// name, as it does with technique sets.
bool wants_kind(zone::AssetType type) {
  using enum zone::AssetType;
  switch (type) {
    case Material:
    case TechniqueSet:
    case Image:
    case Font:
    case MenuList:
    case Localize:
    case RawFile:
    case StringTable:
      return true;
    default:
      return false;
  }
}

// Sounds are refused when nested whatever wants answers; other kinds get the same answer as at the
// top level.
bool UiFilter::wants_nested(zone::AssetType type) const { return type != zone::AssetType::Sound && wants(type); }

zone::ZoneResult<zone::ZoneSummary> decode_zone(zone::LoadedZone zone, const zone::AssetHandler& destination) {
  auto summary = zone::decode_assets(std::move(zone), UiFilter{}, destination);
  // The load driver returns its errors unlogged; this is the caller that decides.
  if (!summary) logging::error(kZoneTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
  return summary;
}

void take_asset(UiAssets& store, const zone::ZoneAsset& asset, bool from_mod) {
  switch (asset.kind) {
    case zone::ZoneAssetKind::Material:
      add_material(store, asset.get<zone::Material>());
      break;
    case zone::ZoneAssetKind::GfxImage:
      add_image(store, asset.get<zone::GfxImage>());
      break;
    case zone::ZoneAssetKind::Font:
      if (const auto font = asset.get<zone::Font>()) {
        // The font's materials enter even if the font has no name and is not stored itself.
        if (font->material) add_material(store, font->material);
        if (font->outline_material) add_material(store, font->outline_material);
        if (font->name) store.fonts.insert_or_assign(util::to_lower(*font->name), font);
      }
      break;
    case zone::ZoneAssetKind::MenuList:
      if (const auto list = asset.get<zone::MenuList>()) take_menu_list(store, *list, from_mod);
      break;
    case zone::ZoneAssetKind::Localize:
      if (const auto entry = asset.get<zone::Localize>(); entry && entry->key && entry->text) {
        // An entry needs both key and text to get here. The key is upper-cased to match
        // find_localized.
        store.localized.insert_or_assign(to_upper(*entry->key), entry->text);
      }
      break;
    case zone::ZoneAssetKind::StringTable:
      if (const auto table = asset.get<zone::StringTable>(); table && table->name) {
        store.string_tables.insert_or_assign(util::to_lower(*table->name), table);
      }
      break;
    case zone::ZoneAssetKind::RawFile:
      if (const auto file = asset.get<zone::RawFile>()) take_raw_file(store, *file);
      break;
    default:
      // Technique sets among them: nothing of the UI reads them from here.
      break;
  }
}

void add_material(UiAssets& store, const std::shared_ptr<const zone::Material>& material) {
  if (!material) return;
  // Its images enter even when the material itself does not.
  for (const zone::TextureDef& texture : *material->textures) {
    // A water texture carries its image inside the water record, so it is fetched from there.
    if (const auto water = texture.water()) {
      add_image(store, water->image);
    } else {
      add_image(store, texture.image());
    }
  }
  add_named(store.materials, material);
}

void add_image(UiAssets& store, const std::shared_ptr<const zone::GfxImage>& image) { add_named(store.images, image); }

// Adds the materials of the menus still in the store once more. A plain name replaces what is
// stored, so a material that another asset overwrote under the same name goes back to the one the
// menu holds.
void add_loaded_zones(UiAssets& store) {
  // Copied first: adding materials never touches the menus, but the walk must not depend on that.
  std::vector<std::shared_ptr<const zone::Menu>> menus;
  menus.reserve(store.menus.size());
  for (const auto& [name, menu] : store.menus) menus.push_back(menu);
  for (const auto& menu : menus) add_window_materials(store, *menu);
}

void add_weapon_materials(UiAssets& store, const std::vector<std::shared_ptr<const zone::ZoneWeaponDef>>& weapons) {
  for (const auto& weapon : weapons) {
    if (!weapon) continue;
    // The list holds pointers to the weapon's material slots, and a slot may be empty, hence the
    // check through the pointer.
    for (const auto* icon : zone::weapon_roles::icon_materials(weapon->refs)) {
      if (*icon) add_material(store, *icon);
    }
  }
}

// Null when nothing is stored. The name is folded as add_named folds it, so ",Hud" and "hud" find
// the same entry.
std::shared_ptr<const zone::Material> find_material(const UiAssets& store, std::string_view name) {
  const auto found = store.materials.find(fold_asset_name(name));
  return found == store.materials.end() ? nullptr : found->second;
}

// Table names are only lower-cased, on insert and here; a leading comma stays part of the name.
std::shared_ptr<const zone::StringTable> find_string_table(const UiAssets& store, std::string_view name) {
  const auto found = store.string_tables.find(util::to_lower(name));
  return found == store.string_tables.end() ? nullptr : found->second;
}

std::optional<std::string_view> localize(const UiAssets& store, std::string_view text) {
  std::string_view key = text;
  key.remove_prefix(std::min(key.find_first_not_of('@'), key.size()));
  // The key is stripped here only to measure it. "@A" leaves one byte and returns without a
  // warning, since a text that short is not looked up at all.
  if (key.size() < 2) return std::nullopt;
  if (auto found = find_localized(store, text)) return found;
  static logging::dedup::DedupSite site;
  // The text serves as the dedup key, so repeats are counted per text and not for all missing
  // strings together.
  logging::warn(site, text, kTarget, "localized string is missing, showing its key", {{"key", text}});
  return std::nullopt;
}

// A block counts only if it has a map; without a game type the list is just empty. A game type of
// "war dm" gives "war" and "dm". The case of both values is kept, unlike in text::line_value.
std::optional<std::pair<std::string, std::vector<std::string>>> parse_arena_block(std::string_view block) {
  auto map = arena_value(block, "map");
  if (!map) return std::nullopt;
  std::vector<std::string> types;
  if (const auto gametype = arena_value(block, "gametype")) {
    std::string_view rest = *gametype;
    while (true) {
      rest.remove_prefix(space_run(rest));
      if (rest.empty()) break;
      std::size_t end = 0;
      while (end < rest.size() && space_run(rest.substr(end)) == 0) {
        // Steps by whole characters, so that white space is never tested for in the middle of one.
        // The minimum of 1 keeps the loop moving should a length be zero.
        end += std::max<std::size_t>(1, util::decode_one(rest.substr(end)).length);
      }
      types.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return std::pair{std::move(*map), std::move(types)};
}

std::optional<std::string> arena_value(std::string_view block, std::string_view key) {
  std::string repaired;
  std::string_view rest = util::as_utf8(block, repaired);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim_unicode(line);
    std::size_t key_end = 0;
    while (key_end < line.size() && space_run(line.substr(key_end)) == 0) {
      key_end += std::max<std::size_t>(1, util::decode_one(line.substr(key_end)).length);
    }
    if (key_end == line.size()) continue;  // a key alone never matches
    // The lengths must agree as well, so "maps x" does not answer for "map".
    if (key_end != key.size() || !util::iequals(line.substr(0, key_end), key)) continue;
    // White space goes first, so that the quotes stand at the ends when they are stripped. The
    // result is a copy because the line may point into repaired, which ends with this call.
    return std::string(trim_quotes(util::trim_unicode(line.substr(key_end))));
  }
  return std::nullopt;
}

}  // namespace assets

namespace paint {

// The ids 2, 3, 5 and 6 name a font whatever the scale; any other id goes by the product of the
// two scales.
std::string_view font_name(std::uint32_t font_id, float text_scale, float screen_scale) {
  switch (font_id) {
    case 2:
      return "fonts/bigfont";
    case 3:
      return "fonts/smallfont";
    case 5:
      return "fonts/consolefont";
    case 6:
      return "fonts/objectivefont";
    default:
      break;
  }
  const float s = text_scale * screen_scale;
  if (s <= 0.25f) return "fonts/smallfont";
  // Id 4 has no larger step than bold: at 0.3 it takes the normal font, at 0.5 and at 0.6 the bold
  // one.
  if (font_id == 4) return s < 0.4f ? "fonts/normalfont" : "fonts/boldfont";
  // For the remaining ids 0.3 gives the normal font, 0.5 the big one and 0.55 already the extra
  // big one. This test comes first because the next line would take 0.55 as big.
  if (s >= 0.55f) return "fonts/extrabigfont";
  return s < 0.4f ? "fonts/normalfont" : "fonts/bigfont";
}

std::shared_ptr<const zone::Font> pick_font(const UiAssets& store, std::uint32_t font_id, float text_scale,
                                            float screen_scale) {
  const std::string_view name = font_name(font_id, text_scale, screen_scale);
  // The names from font_name are lower case already, as are the keys take_asset stored. There is
  // no fallback to another font: a missing one gives null, which the caller must expect.
  if (const auto found = store.fonts.find(name); found != store.fonts.end()) return found->second;
  static logging::dedup::DedupSite site;
  logging::warn(site, name, "orvik::ui::paint", "font is not loaded, its text is not drawn", {{"font", name}});
  return nullptr;
}

}  // namespace paint
}  // namespace ui
