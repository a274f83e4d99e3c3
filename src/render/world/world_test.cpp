/*
 * Loads whole maps from installs written to temporary folders and checks what load_world keeps,
 * which zone it came from and how a load fails. small_install builds three zones whose records
 * carry the zone's name, so a test can tell a record's origin by its name. Most tests change that
 * install in memory, then load it through the helper load, which writes it out first.
 */
#include "render/world/world.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "render/world/spawn_points.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace render {
namespace {

namespace zone = assets::zone;
using W = testkit::ZoneWriter;

// A missing name reads as an empty string, so a nameless record shows up as a mismatch instead of
// a null dereference.
std::string text_of(const zone::SharedText& text) { return text ? *text : std::string(); }

// Keeps the order and the duplicates of the records, so a comparison also covers the load order.
template <class T>
std::vector<std::string> names_of(const std::vector<std::shared_ptr<const T>>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(text_of(r->name));
  return names;
}

testkit::ZoneBuilder::Emit gfx_world(std::string name) {
  // The returned emitter outlives this call and so holds its own copy of the name.
  return [name](W& zw) {
    testkit::GfxWorldZone w;
    w.name = name;
    w.cells.push_back({});
    testkit::emit_gfx_world(zw, w);
  };
}

// code_post_gfx_mp, common_mp and mp_x, each with a material, a technique set and a light definition named
// after the zone; the map's zone also holds the gfx world.
testkit::SyntheticInstall small_install() {
  testkit::SyntheticInstall install;
  for (const std::string name : {"code_post_gfx_mp", "common_mp", "mp_x"}) {
    // Inside the loop this name hides the namespace alias zone.
    testkit::ZoneBuilder& zone = install.zone(name);
    zone.material("m_" + name);
    zone.entry(W::kTechset, [name](W& zw) { zw.technique_set({.name = "t_" + name}); });
    zone.entry(W::kLightDef, [name](W& zw) { zw.light_def({.name = "l_" + name}); });
  }
  install.zone("mp_x").entry(testkit::kGfxWorld, gfx_world("mp_x"));
  return install;
}

std::expected<LoadedWorld, WorldLoadError> load(const testkit::SyntheticInstall& install, std::string_view map = "mp_x") {
  // The folder goes when this function returns, so the tests look at a world whose files no longer
  // exist.
  testkit::TempDir dir;
  const std::string mod = install.write(dir.path());
  return load_world(dir.path(), mod, map);
}

// Reads the full synthetic install end to end, with no mod, and compares each part of the world
// with what the testkit put in.
TEST(LoadWorld, TheMainJobsMapLoadsWithEverythingItHolds) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  const auto world = load_world(dir.path(), "", testkit::kTinyMap);
  ASSERT_TRUE(world.has_value()) << world.error().text();

  const auto code = names_of(world->code_materials);
  ASSERT_GE(code.size(), 2u);
  // Only the first two names are held to a position. The ones below are looked up anywhere in the
  // list, so further materials do not break the test.
  EXPECT_EQ(std::vector<std::string>(code.begin(), code.begin() + 2), (std::vector<std::string>{"$default", "white"}));
  // Then our post materials under the names the post chain draws with.
  EXPECT_NE(std::find(code.begin(), code.end(), "feedbackreplace"), code.end());
  EXPECT_NE(std::find(code.begin(), code.end(), "filter_symmetric_8"), code.end());
  EXPECT_EQ(names_of(world->light_defs), (std::vector<std::string>{"light_dynamic", std::string(testkit::kTinySpotDef)}));
  const zone::GfxWorld& g = *world->gfx_world;
  EXPECT_EQ(g.cells.size(), 2u);
  EXPECT_EQ(g.nodes, (std::vector<std::uint16_t>{3, 3, 2, 1}));
  ASSERT_EQ(g.planes->size(), 1u);
  EXPECT_EQ((*g.planes)[0].normal, (zone::Vec3f{1, 0, 0}));
  for (const auto& cell : g.cells) EXPECT_EQ(cell.portals.size(), 1u);
  ASSERT_EQ(g.static_vis.static_model_draws.size(), 2u);
  for (const auto& draw : g.static_vis.static_model_draws) {
    ASSERT_NE(draw.model, nullptr);
    EXPECT_TRUE(text_of(draw.model->name).starts_with("mp_tiny_barrel"));
  }
  ASSERT_NE(g.sky_image, nullptr);
  EXPECT_EQ(text_of(g.sky_image->name), "mp_tiny_sky");
  ASSERT_EQ(g.lightmaps.size(), 1u);
  ASSERT_TRUE(g.lightmaps[0].primary && g.lightmaps[0].secondary);
  ASSERT_EQ(g.reflection_probes.size(), 2u);
  EXPECT_EQ(text_of(g.reflection_probes[1].image->name), "*reflection_probe2");

  // An ASSERT, because the next line indexes the array and a shorter one would be read past its
  // end.
  ASSERT_EQ(world->primary_lights->size(), 4u);
  const zone::WorldLight& spot = (*world->primary_lights)[testkit::kTinySpotLight];
  EXPECT_EQ(spot.kind, 3);
  EXPECT_TRUE(spot.flag);
  EXPECT_EQ(text_of(spot.name), testkit::kTinySpotDef);
  ASSERT_NE(world->clip_map, nullptr);

  const art::ArtSettings& art = world->art;
  EXPECT_TRUE(art.fog_enabled);
  EXPECT_EQ(art.fog_start, 500);
  EXPECT_EQ(art.fog_half_distance, 3000);
  EXPECT_EQ(art.fog_colour, (std::array<float, 3>{0.5f, 0.6f, 0.7f}));
  EXPECT_TRUE(art.vision.glow_enabled);
  EXPECT_EQ(art.vision.bloom_intensity, 0.5f);
  EXPECT_TRUE(art.vision.film_enabled);
  EXPECT_EQ(art.vision.film_light_tint, (std::array<float, 3>{1.1f, 1.05f, 0.85f}));

  const WorldIndexChecks& checks = world->index_checks;
  EXPECT_EQ(checks.bad_count, 0u);
  ASSERT_EQ(checks.surfaces.size(), g.static_vis.draw_surfaces.size());
  for (const SurfaceIndices& s : checks.surfaces) {
    // The optionals are tested for holding a value, not for a value other than 0: index 0 passes.
    EXPECT_TRUE(s.geometry && s.lightmap && s.probe && s.light);
  }
  EXPECT_EQ(checks.light_surfaces.size(), 4u);

  // Its sixteen team spawns, allies first, in the entity text's order; not the intermission point.
  const auto spawns = map_spawn_points(*world);
  // The loop below takes one spawn per expected entry without looking at the size, so a wrong
  // count has to stop the test here.
  ASSERT_EQ(spawns.size(), 16u);
  std::size_t i = 0;
  for (const std::string_view team : {"allies", "axis"}) {
    // The index runs on across both teams, which is what fixes allies before axis. The message
    // prints it after the increment, so a mismatch at the first spawn shows 1.
    for (const testkit::TinySpawn& s : testkit::tiny_spawns(team)) EXPECT_EQ(spawns[i++], s.origin) << i;
  }
}

// Loads one install twice, with the mod and without, so the only difference is which folder
// code_post_gfx_mp is taken from.
TEST(LoadWorld, AModsOwnCodePostGfxIsTheOneLoaded) {
  testkit::SyntheticInstall install = small_install();
  install.mod_folder = "mymod";
  testkit::TempDir dir;
  const std::string mod = install.write(dir.path());
  testkit::ZoneBuilder own;
  // The mod's zone holds this one material, so finding m_mod alone shows that the file took the
  // place of the install's own and was not read in addition to it.
  own.material("m_mod");
  testkit::write_file(dir / "mods/mymod/code_post_gfx_mp.ff", own.fastfile());
  const auto world = load_world(dir.path(), mod, "mp_x");
  ASSERT_TRUE(world.has_value()) << world.error().text();
  EXPECT_EQ(names_of(world->code_materials), (std::vector<std::string>{"m_mod"}));
  const auto plain = load_world(dir.path(), "", "mp_x");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(names_of(plain->code_materials), (std::vector<std::string>{"m_code_post_gfx_mp"}));
}

// The base zones are given a gfx world, a light and a clip map, while the map's zone has only the
// gfx world. Anything taken from the wrong zone would therefore show as a wrong name, a light or a
// clip map that should not be there.
TEST(LoadWorld, EachZoneGivesOnlyWhatTheRendererTakesFromIt) {
  testkit::SyntheticInstall install = small_install();
  // World records in the base zones are not wanted there.
  for (const std::string name : {"code_post_gfx_mp", "common_mp"}) {
    testkit::ZoneBuilder& zone = install.zone(name);
    zone.entry(testkit::kGfxWorld, gfx_world(name));
    zone.entry(W::kComWorld, [](W& zw) { zw.com_world({.name = "base", .lights = {{.kind = 2}}}); });
    zone.clip_map(*testkit::clip_map_with_entities(testkit::box_room(), "base"));
  }
  const auto world = load(install);
  ASSERT_TRUE(world.has_value()) << world.error().text();
  EXPECT_EQ(names_of(world->code_materials), (std::vector<std::string>{"m_code_post_gfx_mp"}));
  // Technique sets and light definitions are the kinds kept from all three zones, in the order the
  // zones are read.
  EXPECT_EQ(names_of(world->technique_sets), (std::vector<std::string>{"t_code_post_gfx_mp", "t_common_mp", "t_mp_x"}));
  EXPECT_EQ(names_of(world->light_defs), (std::vector<std::string>{"l_code_post_gfx_mp", "l_common_mp", "l_mp_x"}));
  EXPECT_EQ(text_of(world->gfx_world->name), "mp_x");
  EXPECT_TRUE(world->primary_lights->empty()) << "no com world in the map's zone";
  EXPECT_EQ(world->clip_map, nullptr);
  EXPECT_EQ(world->art, art::ArtSettings{}) << "no art script and no vision file";
}

// Glow and radius together tell which file was read and that no second one was mixed in.
TEST(LoadWorld, TheVisionFileIsTheMapsOwnElseTheDefault) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> common, map;  // raw files
    bool glow;
    float radius;
  };
  // In order: the default alone; the map's own file beside a default; a default that lies in the
  // map's zone; a file named after another map, which is ignored. In the second case glow is false
  // although the default turns it on, because the files are not merged: the map's own text is used
  // alone.
  const Case cases[] = {
      {{{"vision/default.vision", "r_glow 1\nr_glowRadius0 3"}}, {}, true, 3},
      {{{"vision/default.vision", "r_glow 1\nr_glowRadius0 3"}}, {{"vision/mp_x.vision", "r_glowRadius0 5"}}, false, 5},
      {{}, {{"vision/default.vision", "r_glow 1"}}, true, 0},
      {{{"vision/mp_y.vision", "r_glow 1"}}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    testkit::SyntheticInstall install = small_install();
    for (const auto& [name, text] : c.common) install.zone("common_mp").raw_file(name, text);
    for (const auto& [name, text] : c.map) install.zone("mp_x").raw_file(name, text);
    const auto world = load(install);
    ASSERT_TRUE(world.has_value()) << world.error().text();
    EXPECT_EQ(world->art.vision.glow_enabled, c.glow);
    EXPECT_EQ(world->art.vision.glow_radius, c.radius);
  }
}

// Each case damages a fresh small_install and expects the error's kind, its exact text and the
// error events that go with it. Missing zones and a missing gfx world are returned without an
// error event; zones that cannot be decoded log one.
TEST(LoadWorld, FailuresEndTheLoadWithTheirOwnText) {
  struct Case {
    std::string_view what;
    std::function<void(testkit::SyntheticInstall&)> damage;
    WorldLoadErrorKind kind;
    std::string text;
    std::string_view logged;  // the one error event, or none
  };
  const Case cases[] = {
      {"no map", [](testkit::SyntheticInstall& i) { i.zones.erase("mp_x"); }, WorldLoadErrorKind::Io,
       "Could not find zone 'mp_x'", ""},
      {"no common_mp", [](testkit::SyntheticInstall& i) { i.zones.erase("common_mp"); }, WorldLoadErrorKind::Io,
       "Could not find zone 'common_mp'", ""},
      // common_mp is read before the map is looked for: its failure is the one reported.
      {"common_mp broken, no map",
       [](testkit::SyntheticInstall& i) {
         i.zones.erase("mp_x");
         i.zone("common_mp").unsupported(21);
       },
       WorldLoadErrorKind::Zone, zone::ZoneError::unsupported(zone::AssetType::Menu).text(), "cannot decode fastfile"},
      {"no gfx world",
       [](testkit::SyntheticInstall& i) {
         // Erasing the zone and asking for it again gives a new one under the same name, so the
         // map is found and decoded but holds only a material.
         i.zones.erase("mp_x");
         i.zone("mp_x").material("m");
       },
       WorldLoadErrorKind::NoGfxWorld, "the zone has no GfxWorld", ""},
      {"xmodelpieces in the map", [](testkit::SyntheticInstall& i) { i.zone("mp_x").unsupported(0); },
       WorldLoadErrorKind::Zone, zone::ZoneError::unsupported(zone::AssetType::XModelPieces).text(),
       "cannot decode fastfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::SyntheticInstall install = small_install();
    c.damage(install);
    // Empty until the lambda has run; the result is carried out of the capture through it.
    std::optional<std::expected<LoadedWorld, WorldLoadError>> world;
    const auto events = logging::capture_events([&] { world = load(install); });
    ASSERT_FALSE(world->has_value());
    EXPECT_EQ(world->error().kind(), c.kind);
    EXPECT_EQ(world->error().text(), c.text);
    EXPECT_EQ(format_world_load_error(world->error()), c.text);
    std::vector<std::string> errors;
    // Events of other levels are left aside, but all errors are collected, so a second one would
    // fail the comparison.
    for (const auto& e : events) {
      if (e.level == logging::Level::Error) errors.push_back(e.target + ": " + e.message);
    }
    EXPECT_EQ(errors, c.logged.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{"assets::zone: " + std::string(c.logged)});
  }
}

// The file is found this time, but its bytes are refused by load_fastfile before any decoding
// starts, hence "cannot open" and not "cannot decode".
TEST(LoadWorld, AFileThatIsNoFastfileIsLoggedAsUnopened) {
  testkit::SyntheticInstall install = small_install();
  testkit::TempDir dir;
  install.write(dir.path());
  const std::string junk = "not a fastfile at all";
  // Has to come after install.write, so that the junk replaces the good common_mp and not the
  // other way round.
  testkit::write_file(dir / "zone/english/common_mp.ff", std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  std::optional<std::expected<LoadedWorld, WorldLoadError>> world;
  const auto events = logging::capture_events([&] { world = load_world(dir.path(), "", "mp_x"); });
  ASSERT_FALSE(world->has_value());
  EXPECT_EQ(world->error().kind(), WorldLoadErrorKind::Zone);
  // Counts events of every level, so code_post_gfx_mp, which is read first, must add none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "cannot open fastfile");
  // The logged text and the returned error are the same, so a user's message and the log agree.
  EXPECT_EQ(events[0].field("error"), world->error().text());
}

}  // namespace
}  // namespace render
