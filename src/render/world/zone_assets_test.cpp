/*
 * Checks the zone filter and the collector by writing small zone bodies in memory, wrapping them
 * as fastfiles and running them through the loader and decode_world_zone. The decode helper sets
 * the collector's zone name first, because both the filter and take depend on it. Where several
 * zones are decoded in one test, they share a collector and an asset database, as in a map load,
 * and the assertions look at what the collector holds afterwards.
 */
#include "render/world/zone_assets.h"

#include <gtest/gtest.h>

#include "assets/zone/image.h"
#include "assets/zone/source.h"
#include "logging/capture.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/zone_writer.h"

namespace render {
namespace {

namespace zone = assets::zone;
using zone::AssetType;
using W = testkit::ZoneWriter;

// A null shared text reads as an empty string, so an unnamed asset fails a name comparison instead
// of being dereferenced.
std::string text_of(const zone::SharedText& text) { return text ? *text : std::string(); }

// One zone body decoded into the collector under the zone's name.
zone::ZoneResult<zone::ZoneSummary> decode(const std::vector<std::uint8_t>& body, std::string_view zone_name,
                                           std::uint8_t tag, RenderZoneAssets& assets, zone::AssetDb& db) {
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(testkit::make_fastfile(body)));
  // A load failure returns before the collector is touched and without the log event that
  // decode_world_zone writes.
  if (!loaded) return std::unexpected(loaded.error());
  assets.zone_name = std::string(zone_name);
  return decode_world_zone(std::move(*loaded), db, tag, assets);
}

TEST(RenderZoneFilter, TheZoneNameAloneDecidesWhatIsWanted) {
  struct Case {
    std::string_view zone;
    AssetType type;
    bool wanted;
  };
  const Case cases[] = {
      {"code_post_gfx_mp", AssetType::Material, true},   {"code_post_gfx_mp", AssetType::TechniqueSet, true},
      {"code_post_gfx_mp", AssetType::LightDef, true},   {"code_post_gfx_mp", AssetType::RawFile, false},
      {"code_post_gfx_mp", AssetType::GfxWorld, false},  {"code_post_gfx_mp", AssetType::Image, false},
      {"common_mp", AssetType::RawFile, true},           {"common_mp", AssetType::Material, true},
      {"common_mp", AssetType::ClipMapPvs, false},       {"common_mp", AssetType::ComWorld, false},
      {"common_mp", AssetType::XModel, false},           {"mp_tiny", AssetType::XModel, true},
      {"mp_tiny", AssetType::GfxWorld, true},            {"mp_tiny", AssetType::StringTable, true},
      // Compared exactly: another spelling is a map's zone.
      {"Common_mp", AssetType::ComWorld, true},          {"code_post_gfx_mp ", AssetType::GfxWorld, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << zone::asset_type_name(c.type));
    const ZoneFilter filter(c.zone);
    EXPECT_EQ(filter.wants(c.type), c.wanted);
    EXPECT_TRUE(filter.keep_data());
    // The zone name plays no part here: only Material is wanted when nested, even for a map zone
    // that takes every type directly.
    EXPECT_EQ(filter.wants_nested(c.type), c.type == AssetType::Material);
  }
}

// Decodes three zones in load order with overlapping contents, so the result shows which kinds
// accumulate, which are overwritten by a later zone and which are kept from one zone only.
TEST(RenderZoneAssets, EachZoneGivesWhatTheRendererKeepsOfIt) {
  RenderZoneAssets assets("mp_x");
  EXPECT_EQ(assets.art_script_name, "maps/createart/mp_x_art.gsc");
  EXPECT_EQ(assets.vision_file_name, "vision/mp_x.vision");
  zone::AssetDb db;
  // The entity text is the marker that later tells which clip map ended up in the slot.
  const auto clip = [](std::string entities) {
    return testkit::clip_map_with_entities(testkit::box_room(), std::move(entities));
  };
  const auto world = [](std::string name) {
    testkit::GfxWorldZone w;
    w.name = std::move(name);
    w.cells.push_back({});
    return w;
  };

  W code;
  // The second list gives the entry types, and the calls below write the bodies in that same
  // order. For this zone name the filter refuses the last three: the raw file, the gfx world and
  // the com world.
  code.begin({}, {W::kMaterial, W::kTechset, W::kLightDef, W::kRawFile, testkit::kGfxWorld, W::kComWorld});
  code.material({.name = "postfx"});
  code.technique_set({.name = "t_code"});
  code.light_def({.name = "l_code"});
  code.raw_file("vision/default.vision", "code");
  testkit::emit_gfx_world(code, world("code"));
  code.com_world({.name = "code"});
  ASSERT_TRUE(decode(code.body(), "code_post_gfx_mp", 2, assets, db).has_value());

  W common;
  common.begin({}, {W::kMaterial, W::kTechset, W::kLightDef, W::kRawFile, W::kRawFile, W::kRawFile, testkit::kClipMapMp,
                    testkit::kGfxWorld});
  common.material({.name = "common_material"});
  common.technique_set({.name = "t_common"});
  common.light_def({.name = "l_common"});
  common.raw_file("vision/default.vision", "common");
  common.raw_file("maps/createart/mp_x_art.gsc", "first art");
  // Matches neither the map's vision file nor the default one, so take drops it although the
  // filter admits raw files from this zone.
  common.raw_file("vision/other.vision", "dropped");
  testkit::emit_clip_map(common, *clip("common"));
  testkit::emit_gfx_world(common, world("common"));
  ASSERT_TRUE(decode(common.body(), "common_mp", 4, assets, db).has_value());

  W map;
  // Two gfx worlds and two clip maps come from one zone. Each pair competes for a single slot, so
  // the one written second must remain.
  map.begin({}, {testkit::kGfxWorld, testkit::kGfxWorld, testkit::kClipMapSp, testkit::kClipMapMp, W::kComWorld,
                 W::kMaterial, W::kTechset, W::kLightDef, W::kRawFile, W::kRawFile, W::kRawFile});
  testkit::emit_gfx_world(map, world("first"));
  testkit::emit_gfx_world(map, world("second"));
  testkit::emit_clip_map(map, *clip("sp"));
  testkit::emit_clip_map(map, *clip("mp"));
  map.com_world({.name = "map", .lights = {{.kind = 2}}});
  map.material({.name = "map_material"});
  map.technique_set({.name = "t_map"});
  map.light_def({.name = "l_map"});
  map.raw_file("vision/default.vision", "map");
  map.raw_file("maps/createart/mp_x_art.gsc", "second art");
  map.raw_file("vision/mp_x.vision", "own");
  ASSERT_TRUE(decode(map.body(), "mp_x", 8, assets, db).has_value());

  // Each of the three zones carries a material, but take lists only the one from code_post_gfx_mp.
  ASSERT_EQ(assets.post_materials.size(), 1u);
  EXPECT_EQ(text_of(assets.post_materials[0]->name), "postfx");
  std::vector<std::string> names;
  for (const auto& t : assets.techsets) names.push_back(text_of(t->name));
  // Technique sets are appended from all three zones, so the names appear in load order.
  EXPECT_EQ(names, (std::vector<std::string>{"t_code", "t_common", "t_map"}));
  names.clear();
  for (const auto& l : assets.light_defs) names.push_back(text_of(l->name));
  EXPECT_EQ(names, (std::vector<std::string>{"l_code", "l_common", "l_map"}));
  ASSERT_NE(assets.gfx_world, nullptr);
  EXPECT_EQ(text_of(assets.gfx_world->name), "second");
  ASSERT_NE(assets.com_world, nullptr);
  EXPECT_EQ(text_of(assets.com_world->name), "map");
  ASSERT_TRUE(assets.clip_map && assets.clip_map->map_ents);
  const auto& entities = assets.clip_map->map_ents->entity_string;
  // Two characters are enough to tell "mp" from "sp" and from "common", whatever follows them in
  // the entity data.
  EXPECT_EQ(std::string(entities.begin(), entities.end()).substr(0, 2), "mp");
  EXPECT_EQ(assets.art_script, "second art");
  // The default vision was "common" after the second zone and became "map" when the third assigned
  // the same key. The text "code" was refused by the filter.
  EXPECT_EQ(assets.vision_texts, (std::map<std::string, std::string, std::less<>>{{"vision/default.vision", "map"},
                                                                                   {"vision/mp_x.vision", "own"}}));
}

// The filter treats mp_y as a map zone and admits everything, so it is the name check in take that
// rejects the clip map. The com world has no such check, and its presence shows that the zone
// really was decoded.
TEST(RenderZoneAssets, AClipMapFromAZoneNotNamedLikeTheMapIsNeverKept) {
  RenderZoneAssets assets("mp_x");
  zone::AssetDb db;
  W other;
  other.begin({}, {testkit::kClipMapMp, W::kComWorld});
  testkit::emit_clip_map(other, *testkit::clip_map_with_entities(testkit::box_room(), "other"));
  other.com_world({.name = "other"});
  ASSERT_TRUE(decode(other.body(), "mp_y", 8, assets, db).has_value());
  EXPECT_EQ(assets.clip_map, nullptr);
  EXPECT_NE(assets.com_world, nullptr);
}

TEST(RenderZoneAssets, RawFileTextsEndAtTheirFirstZeroAndRepairBadUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Lengths are passed explicitly where a zero is embedded, because a plain literal would end at
  // it: "abc\0def" has 7 bytes and must yield "abc". The invalid byte 0xFF becomes the three bytes
  // EF BF BD, which are U+FFFD in UTF-8.
  const Case cases[] = {
      {std::string("abc\0def", 7), "abc"},
      {std::string("no zero"), "no zero"},
      {std::string("bad \xff byte\0", 10), "bad \xEF\xBF\xBD byte"},
      {std::string("\0", 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zone::RawFile file;
    file.data.assign(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(raw_file_text(file), c.text);
  }
  // As a zone stores it: the file and the byte after it.
  RenderZoneAssets assets("mp_x");
  zone::AssetDb db;
  W zw;
  zw.begin({}, {W::kRawFile});
  // The 13 bytes are 8 of text, the zero and 4 of "junk", so only "r_glow 1" may remain. The zone
  // is common_mp, yet the map's own vision file is kept, since take matches raw files by file name
  // and not by zone.
  zw.raw_file("vision/mp_x.vision", std::string("r_glow 1\0junk", 13));
  ASSERT_TRUE(decode(zw.body(), "common_mp", 4, assets, db).has_value());
  EXPECT_EQ(assets.vision_texts["vision/mp_x.vision"], "r_glow 1");
}

TEST(RenderZoneAssets, SoundDriverGlobalsReadNothingAndAnEmptyListDecodes) {
  RenderZoneAssets assets("mp_x");
  zone::AssetDb db;
  W drivers;
  // No body is written for the sound driver entry. The raw file's bytes come next, so a reader
  // that consumed anything for the first entry would misread the second.
  drivers.begin({}, {W::kSndDriverGlobals, W::kRawFile});
  drivers.raw_file("maps/createart/mp_x_art.gsc", "art");
  const auto summary = decode(drivers.body(), "mp_x", 8, assets, db);
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  // The driver entry counts as an asset even though it has no body.
  EXPECT_EQ(summary->asset_count, 2u);
  EXPECT_EQ(assets.art_script, "art");
  W empty;
  empty.begin({}, {});
  EXPECT_TRUE(decode(empty.body(), "common_mp", 4, assets, db).has_value());
}

TEST(RenderZoneAssets, TypesWithoutAReaderFailTheZoneAndAreLogged) {
  // In each round the unsupported type follows a readable raw file, so decoding has to get past a
  // good entry before it fails. A fresh collector and database keep the rounds independent.
  for (const std::uint32_t type : {0u, 21u, 13u, 30u}) {
    SCOPED_TRACE(type);
    RenderZoneAssets assets("mp_x");
    zone::AssetDb db;
    W zw;
    zw.begin({}, {W::kRawFile, type});
    zw.raw_file("vision/default.vision", "kept before the failure");
    zone::ZoneResult<zone::ZoneSummary> summary;
    // The result is assigned from inside the capture, so one decode provides both the returned
    // error and the logged events to compare.
    const auto events = logging::capture_events([&] { summary = decode(zw.body(), "common_mp", 4, assets, db); });
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), zone::ZoneError::unsupported(*zone::asset_type_from_number(type)));
    // Exactly one event is expected: the failure is logged once, and its error field carries the
    // same text as the returned error.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Error);
    EXPECT_EQ(events[0].target, "assets::zone");
    EXPECT_EQ(events[0].message, "cannot decode fastfile");
    EXPECT_EQ(events[0].field("error"), summary.error().text());
  }
}

// code_post_gfx_mp keeps its materials and skips its images: a material naming an image entry read before
// it, by the entry's address, still finds the image's pixels.
TEST(RenderZoneAssets, AKeptMaterialSharingASkippedImageFindsItsPixels) {
  RenderZoneAssets assets("mp_x");
  zone::AssetDb db;
  W zw;
  zw.begin({}, {W::kImage, W::kMaterial});
  // All 64 pixel bytes hold 7, so the comparison at the end covers the whole buffer and not just
  // its presence.
  zw.image({.name = "glow", .width = 4, .height = 4, .load_def = W::Ref<W::LoadDef>::of({.format = 21, .pixels = std::vector<std::uint8_t>(64, 7)})});
  // The texture refers to the image by the address of list entry 0 instead of containing a second
  // copy. The reader must therefore remember the image it has read, although the filter wants no
  // images from this zone.
  zw.material({.name = "postfx_glow", .textures = {{.image = W::Ref<W::Image>::at(zw.entry_slot(0).word())}}});
  ASSERT_TRUE(decode(zw.body(), "code_post_gfx_mp", 2, assets, db).has_value());
  ASSERT_EQ(assets.post_materials.size(), 1u);
  const auto image = (*assets.post_materials[0]->textures)[0].image();
  ASSERT_TRUE(image && image->load_def);
  EXPECT_EQ(text_of(image->name), "glow");
  EXPECT_EQ(image->load_def->data, util::ByteList(64, 7));
}

}  // namespace
}  // namespace render
