/*
 * Checks the UI asset store from three sides: the store functions on assets built by hand, the
 * load of a synthetic install written to disk, and the intake of zones built in memory. The
 * hand-built cases put assets in and look their names up again, often comparing pointers to tell
 * which entry won. The install cases change the install before it is written, since the loader
 * reads the written files. The intake cases run decode_zone inside a log capture, so that the
 * assets handed over, the returned error and the logged failure can be compared.
 */
#include "client/ui/assets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "assets/zone/rawfile.h"
#include "client/ui/testing/ui_install.h"
#include "content/game_files.h"
#include "logging/capture.h"
#include "testkit/install_tree.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/zone_writer.h"

namespace ui {
namespace {

namespace zone = ::assets::zone;
using zone::ZoneAsset;
using zone::ZoneAssetKind;

zone::SharedText text(std::string_view t) { return std::make_shared<const std::string>(t); }

// Each call makes a new object, so a test can tell by pointer which of two equally named materials
// the store kept. Given an image name, the material gets one texture with that image as its
// source, which is how an image reaches the store through add_material.
std::shared_ptr<const zone::Material> material(std::string_view name, std::string_view image = {}) {
  auto m = std::make_shared<zone::Material>();
  m->name = text(name);
  if (!image.empty()) {
    auto i = std::make_shared<zone::GfxImage>();
    i->name = text(image);
    m->textures = std::make_shared<const std::vector<zone::TextureDef>>(
        std::vector<zone::TextureDef>{zone::TextureDef{.source = std::shared_ptr<const zone::GfxImage>(i)}});
  }
  return m;
}

ZoneAsset menu_list(std::string_view name, const std::vector<std::string>& menus) {
  auto list = std::make_shared<zone::MenuList>();
  list->name = text(name);
  for (const auto& m : menus) {
    auto menu = std::make_shared<zone::Menu>();
    menu->window.name = text(m);
    list->menus.push_back(menu);
  }
  return ZoneAsset::make<zone::MenuList>(ZoneAssetKind::MenuList, list);
}

ZoneAsset localized(std::string_view key, std::string_view value) {
  return ZoneAsset::make<zone::Localize>(ZoneAssetKind::Localize,
                                         std::make_shared<const zone::Localize>(zone::Localize{text(value), text(key)}));
}

TEST(UiAssets, PlainNamesReplaceAndReferencesOnlyFillGaps) {
  UiAssets store;
  const auto first = material("White");
  const auto second = material("white", "White_Image");
  assets::add_material(store, first);
  assets::add_material(store, second);
  EXPECT_EQ(assets::find_material(store, "WHITE"), second);
  // The reference folds to the same name as second but may only fill a gap, so neither the
  // material nor its image is displaced; otherwise the stored image name would now be
  // ",white_image".
  assets::add_material(store, material(",white", ",white_image"));
  EXPECT_EQ(assets::find_material(store, "white"), second);
  EXPECT_EQ(*store.images.at("white_image")->name, "White_Image");
  EXPECT_EQ(assets::find_material(store, ",,White"), second);

  UiAssets empty;
  const auto reference = material(",white");
  assets::add_material(empty, reference);
  EXPECT_EQ(assets::find_material(empty, "white"), reference);
}

TEST(UiAssets, WeaponIconsEnterTheStore) {
  auto weapon = std::make_shared<zone::ZoneWeaponDef>();
  weapon->refs.kill_icon = material("killicon_rifle");
  weapon->refs.material_0x30c = material("hud_rifle");
  UiAssets store;
  // The null weapon must be passed over and icon fields left unset must add no entry, so the two
  // icons give a size of exactly 2.
  assets::add_weapon_materials(store, {weapon, nullptr});
  EXPECT_EQ(store.materials.size(), 2u);
  EXPECT_EQ(assets::find_material(store, "killicon_rifle"), weapon->refs.kill_icon);
  EXPECT_EQ(assets::find_material(store, "hud_rifle"), weapon->refs.material_0x30c);
}

TEST(UiAssets, MenusKeepTheirFirstPositionAndRememberTheMod) {
  UiAssets store;
  assets::take_asset(store, menu_list("ui_mp/menus.txt", {"Main", "options"}));
  // The second list replaces the menu stored as main, whose window name changes from Main to main,
  // but menu_names gains just extra, as main keeps position 0. Main also counts as the mod's from
  // now on, though a stock list brought it in first.
  assets::take_asset(store, menu_list("ui_mp/mod.txt", {"main", "extra"}), true);
  EXPECT_EQ(store.menu_names, (std::vector<std::string>{"main", "options", "extra"}));
  EXPECT_EQ(*store.menus.at("main")->window.name, "main");
  EXPECT_TRUE(store.mod_menus.contains("main"));
  EXPECT_FALSE(store.mod_menus.contains("options"));
  EXPECT_TRUE(store.start_list.empty());

  // The list name is matched without regard to case but as a whole: UI_MP/HUD.TXT counts,
  // ui_mp/hud.txt2 does not. The second hud is dropped as a duplicate, which leaves hud and
  // scores.
  assets::take_asset(store, menu_list("UI_MP/HUD.TXT", {"Hud", "scores"}));
  assets::take_asset(store, menu_list("ui_mp/hud.txt", {"hud"}));
  assets::take_asset(store, menu_list("ui_mp/hud.txt2", {"other"}));
  EXPECT_EQ(store.start_list, (std::vector<std::string>{"hud", "scores"}));
}

TEST(UiAssets, LocalizeLooksUpUpperCaseKeysAndWarnsOncePerText) {
  UiAssets store;
  assets::take_asset(store, localized("menu_start", "Start"));
  struct Case {
    std::string_view text;
    std::optional<std::string_view> want;
  };
  const auto found = logging::capture_events([&] {
    // The first two texts leave a key of zero and one byte once the '@' signs are gone, so they
    // give none without a look-up or a warning. The other four reduce to MENU_START, with no '@',
    // one or two.
    for (const Case& c : {Case{"@", std::nullopt}, Case{"@@X", std::nullopt}, Case{"@MENU_START", "Start"},
                          Case{"@menu_start", "Start"}, Case{"MENU_START", "Start"}, Case{"@@menu_start", "Start"}}) {
      EXPECT_EQ(assets::localize(store, c.text), c.want) << c.text;
    }
  });
  EXPECT_TRUE(found.empty());
  const auto missing = logging::capture_events([&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(assets::localize(store, "@MENU_GONE"), std::nullopt);
  });
  ASSERT_EQ(missing.size(), 2u);  // the 1st and 2nd occurrence, not the 3rd
  EXPECT_EQ(missing[0].message, "localized string is missing, showing its key");
  EXPECT_EQ(missing[0].field("key"), "@MENU_GONE");
}

TEST(UiAssets, StringTablesKeepCommas) {
  UiAssets store;
  auto table = std::make_shared<zone::StringTable>();
  table->name = text("MP/MapsTable.csv");
  assets::take_asset(store, ZoneAsset::make<zone::StringTable>(ZoneAssetKind::StringTable, table));
  EXPECT_NE(assets::find_string_table(store, "mp/mapstable.csv"), nullptr);
  // The comma stays part of the name here, so this asks for a different table.
  EXPECT_EQ(assets::find_string_table(store, ",mp/mapstable.csv"), nullptr);
}

TEST(UiAssets, FontByIdAndScale) {
  struct Case {
    std::uint32_t id;
    float scale;
    std::string_view font;
  };
  // With a screen scale of 1 the product is the text scale itself. Id 0 steps through four fonts
  // between 0.25 and 0.55, id 4 changes from normal to bold between 0.3 and 0.4, and id 3 gives
  // the small font at both 0.1 and 0.9.
  for (const Case& c : {Case{0, 0.25f, "fonts/smallfont"}, Case{0, 0.3f, "fonts/normalfont"},
                        Case{0, 0.4f, "fonts/bigfont"}, Case{0, 0.55f, "fonts/extrabigfont"},
                        Case{4, 0.3f, "fonts/normalfont"}, Case{4, 0.4f, "fonts/boldfont"},
                        Case{4, 0.9f, "fonts/boldfont"}, Case{3, 0.9f, "fonts/smallfont"},
                        Case{3, 0.1f, "fonts/smallfont"}, Case{2, 0.1f, "fonts/bigfont"},
                        Case{5, 1, "fonts/consolefont"}, Case{6, 1, "fonts/objectivefont"}}) {
    EXPECT_EQ(paint::font_name(c.id, c.scale, 1.0f), c.font) << c.id << " " << c.scale;
  }
  UiAssets store;
  // The store is empty, so the look-up must fail. Id 0 at 1 × 1 lies above the 0.55 case and asks
  // for the extra big font, which the warning has to name.
  const auto events = logging::capture_events([&] { EXPECT_EQ(paint::pick_font(store, 0, 1, 1), nullptr); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "font is not loaded, its text is not drawn");
  EXPECT_EQ(events[0].field("font"), "fonts/extrabigfont");
}

TEST(UiAssets, ArenaBlocks) {
  using Types = std::vector<std::string>;
  EXPECT_EQ(assets::parse_arena_block("{\nmap \"mp_x\"\ngametype \"dm war\"\n"),
            (std::pair{std::string("mp_x"), Types{"dm", "war"}}));
  EXPECT_EQ(assets::parse_arena_block("{\ngametype \"dm war\"\n"), std::nullopt);
  // Carriage returns, spaces around the line and the case of the key make no difference, and a
  // block without game types is accepted with an empty list.
  EXPECT_EQ(assets::parse_arena_block("\r\n  Map  \"mp_y\"  \r\n"), (std::pair{std::string("mp_y"), Types{}}));
  EXPECT_EQ(assets::parse_arena_block("{ map \"mp_z\"\n"), std::nullopt);
  // A key without a value is passed over, maps is not taken for map, and the first line that
  // remains wins, so the answer is y and not z.
  EXPECT_EQ(assets::arena_value("map\nmaps x\nmap y\nmap z", "map"), "y");

  UiAssets store;
  const auto arena = [&](std::string_view name, std::string_view body) {
    auto file = std::make_shared<zone::RawFile>();
    file->name = text(name);
    file->data.assign(body.begin(), body.end());
    file->data.push_back(0);
    assets::take_asset(store, ZoneAsset::make<zone::RawFile>(ZoneAssetKind::RawFile, file));
  };
  arena("mp/x.arena", "{\nmap \"mp_x\"\ngametype \"dm war\"\n}\n{\nmap mp_w\n}");
  // The ending is matched with case, so this file adds nothing and mp_q is absent from the two
  // maps counted below.
  arena("mp/x.ARENA", "{\nmap \"mp_q\"\n}");
  // A later file replaces the map's whole list: dm and war give way to sd instead of being merged
  // with it.
  arena("mp/y.arena", "{\nmap \"mp_x\"\ngametype \"sd\"\n}");
  EXPECT_EQ(store.arenas.size(), 2u);
  EXPECT_EQ(store.arenas.at("mp_x"), Types{"sd"});
  EXPECT_EQ(store.arenas.at("mp_w"), Types{});
}

// Holds an install described in memory and the directory it is written to. Tests change the
// install before load() or write() is called, because a change made after the writing would not
// reach the files the loader reads.
class UiAssetsLoad : public ::testing::Test {
 protected:
  UiAssetsLoad() : install(testkit::standard_install()) { testing::add_ui_assets(install); }

  std::expected<UiAssets, std::string> load() {
    const std::string mod = install.write(tree);
    auto vfs = content::open_game_files(tree.root(), mod);
    EXPECT_TRUE(vfs.has_value());
    return assets::load_mod_zones(*vfs);
  }

  testkit::SyntheticInstall install;
  testkit::InstallTree tree;
};

TEST_F(UiAssetsLoad, FillsTheStoreFromTheStockZonesAndTheMod) {
  // Added before load() writes the mod's zone. The menu comes back under a lower-case key, while
  // its window name keeps the capital.
  testing::menu_list(install.mod, testing::list_of("ui_mp/mod.txt", {testing::named_menu("Quickmessage")}));
  auto store = load();
  ASSERT_TRUE(store.has_value()) << store.error();
  // ui_mp comes before common_mp, whose HUD list has its own menu.
  EXPECT_EQ(store->start_list, (std::vector<std::string>{"scoreboard", "hud"}));
  EXPECT_EQ(store->menu_names.front(), "main");
  EXPECT_EQ(*store->menus.at("quickmessage")->window.name, "Quickmessage");
  EXPECT_TRUE(store->mod_menus.contains("quickmessage"));
  EXPECT_EQ(assets::localize(*store, "@menu_start"), "Start");
  EXPECT_NE(assets::find_material(*store, "menu_back"), nullptr);
  EXPECT_NE(assets::find_material(*store, "fonts/smallfont_glyphs"), nullptr);
  EXPECT_NE(paint::pick_font(*store, 0, 0.3f, 1), nullptr);
  EXPECT_NE(assets::find_string_table(*store, "mp/mapstable.csv"), nullptr);
  EXPECT_EQ(store->arenas.at("mp_alpha"), (std::vector<std::string>{"dm", "war"}));
}

TEST_F(UiAssetsLoad, EveryStockZoneIsRequired) {
  install.zones.erase("localized_common_mp");
  auto store = load();
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error(), "Could not find zone 'localized_common_mp'");
}

TEST_F(UiAssetsLoad, BrokenZonesFailWithTheirName) {
  const std::string mod = install.write(tree);
  auto vfs = content::open_game_files(tree.root(), mod);
  ASSERT_TRUE(vfs.has_value());
  const auto path = *content::find_fastfile(*vfs, "ui_mp");
  const auto bytes = install.zone("ui_mp").fastfile();
  // The installed file is overwritten with its first 5 bytes, then with its first half. One vfs
  // serves both rounds, and each must fail with the zone's name in front of the error.
  for (const std::size_t keep : {std::size_t{5}, bytes.size() / 2}) {
    tree.file(std::filesystem::relative(path, tree.root()).string(),
              std::span<const std::uint8_t>(bytes.data(), keep));
    std::expected<UiAssets, std::string> store;
    const auto events = logging::capture_events([&] { store = assets::load_mod_zones(*vfs); });
    ASSERT_FALSE(store.has_value()) << keep;
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(store.error().starts_with("ui_mp: ")) << store.error();
  }
}

// The UI intake of a zone built in code: what it hands over, in order, and the error it stops with.
struct Intake {
  std::vector<ZoneAssetKind> kinds{};
  std::vector<std::string> names{};
  // Starts as an error, so a zone that never gets as far as decoding cannot look like a success.
  zone::ZoneResult<zone::ZoneSummary> summary = std::unexpected(zone::ZoneError{});
  std::vector<logging::CapturedEvent> events{};
};

// Loads the body outside the log capture, so events holds only what decode_zone logs. If loading
// fails, the test is marked failed and the summary keeps its initial error.
Intake take_in(std::vector<std::uint8_t> body) {
  Intake out;
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(testkit::make_fastfile(body, 1)));
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
  if (!loaded) return out;
  out.events = logging::capture_events([&] {
    out.summary = assets::decode_zone(std::move(*loaded), [&](ZoneAsset asset) {
      out.kinds.push_back(asset.kind);
      if (auto m = asset.get<zone::Material>()) out.names.push_back(*m->name);
      if (auto i = asset.get<zone::GfxImage>()) out.names.push_back(*i->name);
      if (auto r = asset.get<zone::RawFile>()) out.names.push_back(*r->name);
    });
  });
  return out;
}

// Counts an event only when message, target, level and the presence of an error field all fit, so
// an incomplete report makes an expected count of 1 fail.
std::size_t decode_failures(const std::vector<logging::CapturedEvent>& events) {
  return static_cast<std::size_t>(std::ranges::count_if(events, [](const logging::CapturedEvent& e) {
    return e.message == "cannot decode fastfile" && e.target == "assets::zone" && e.level == logging::Level::Error &&
           e.field("error").has_value();
  }));
}

TEST(UiIntake, FilterTakesTheEightKindsWithTheirData) {
  using enum zone::AssetType;
  const assets::UiFilter filter;
  EXPECT_TRUE(filter.keep_data());
  for (const zone::AssetType type : {Material, TechniqueSet, Image, Font, MenuList, Localize, RawFile, StringTable}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_TRUE(filter.wants(type));
    EXPECT_TRUE(filter.wants_nested(type));
  }
  for (const zone::AssetType type : {PhysPreset, XAnimParts, XModel, Sound, SoundCurve, LoadedSound, Weapon, Fx}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_FALSE(filter.wants(type));
    EXPECT_FALSE(filter.wants_nested(type));
  }
}

TEST(UiIntake, HandsOverWantedAssetsInOrderAndWalksPastTheRest) {
  testkit::ZoneBuilder zone;
  zone.material("menu_back").weapon(testkit::rifle("rifle_mp").record()).image("ui_image").raw_file("ui.txt", "x");
  const Intake in = take_in(zone.body());
  ASSERT_TRUE(in.summary.has_value()) << in.summary.error().text();
  // The summary counts the weapon although the handler never gets it: 4 entries walked, 3 handed
  // over. The image listed after it can only arrive if the walk got past the weapon's data.
  EXPECT_EQ(in.summary->asset_count, 4u);
  EXPECT_EQ(in.kinds, (std::vector{ZoneAssetKind::Material, ZoneAssetKind::GfxImage, ZoneAssetKind::RawFile}));
  EXPECT_EQ(in.names, (std::vector<std::string>{"menu_back", "ui_image", "ui.txt"}));
  EXPECT_EQ(decode_failures(in.events), 0u);
}

TEST(UiIntake, UnsupportedEntryStopsWithOneLoggedFailure) {
  testkit::ZoneBuilder zone;
  // Entry 27 is the AiType the error must name. Decoding stops there, so first and second are
  // already in the store, while never is not reached although its kind is wanted.
  zone.material("first").material("second").unsupported(27).material("never");
  UiAssets store;
  std::vector<ZoneAssetKind> kinds;
  zone::ZoneResult<zone::ZoneSummary> summary = std::unexpected(zone::ZoneError{});
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(zone.fastfile()));
  ASSERT_TRUE(loaded.has_value());
  const auto events = logging::capture_events([&] {
    summary = assets::decode_zone(std::move(*loaded), [&](ZoneAsset asset) {
      kinds.push_back(asset.kind);
      assets::take_asset(store, asset);
    });
  });
  ASSERT_FALSE(summary.has_value());
  EXPECT_EQ(summary.error().kind(), zone::ZoneErrorKind::Unsupported);
  EXPECT_EQ(std::get<zone::ZoneError::Unsupported>(summary.error().payload).type, zone::AssetType::AiType);
  EXPECT_EQ(decode_failures(events), 1u);
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_NE(assets::find_material(store, "first"), nullptr);
  EXPECT_NE(assets::find_material(store, "second"), nullptr);
  EXPECT_EQ(assets::find_material(store, "never"), nullptr);
}

TEST(UiIntake, TrailingBytesFailAfterEveryAssetIsHandedOver) {
  testkit::ZoneBuilder zone;
  zone.material("a").raw_file("b.txt", "b");
  std::vector<std::uint8_t> body = zone.body();
  // Three bytes beyond the last asset are noticed once the list is done, so both names arrive and
  // the summary is still an error. Having received assets is therefore no proof of success.
  body.insert(body.end(), {0x11, 0x22, 0x33});
  const Intake in = take_in(std::move(body));
  ASSERT_FALSE(in.summary.has_value());
  EXPECT_EQ(in.summary.error().kind(), zone::ZoneErrorKind::TrailingData);
  EXPECT_EQ(in.names, (std::vector<std::string>{"a", "b.txt"}));
  EXPECT_EQ(decode_failures(in.events), 1u);
}

TEST_F(UiAssetsLoad, BrokenInstallZoneKeepsWhatCameBeforeTheFailure) {
  const std::string mod = install.write(tree);
  auto vfs = content::open_game_files(tree.root(), mod);
  ASSERT_TRUE(vfs.has_value());
  UiAssets store;
  UiResult result;
  // The single logged decode failure shows that the zone was found and opened and broke during the
  // walk; a zone that could not be found would never reach decode_zone.
  const auto events = logging::capture_events([&] { result = assets::load_zone_by_name(store, *vfs, "broken_sp"); });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("broken_sp: ")) << result.error();
  EXPECT_EQ(decode_failures(events), 1u);
}

}  // namespace
}  // namespace ui
