#include "client/fx_selftest/run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/world/world.h"
#include "sim/world.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace fx_selftest {
namespace {

// The bolted-effects check, whose server game this test does not link (its tests sit with that game), is
// reported; every other check passes on the synthetic install.
const std::vector<std::string> kStillFailing = {
    "the bolted effect check has no server game to run its script",
};

std::unique_ptr<testkit::TempDir> write_install(testkit::FxContentFaults faults = {}) {
  auto dir = std::make_unique<testkit::TempDir>();
  testkit::SyntheticInstall install = testkit::main_job_install(faults);
  install.write(dir->path());
  return dir;
}

struct AmbientMap {
  const char* map;
  const char* kind;
  const char* effect;  // the one effect it must draw, or none
};
constexpr AmbientMap kAmbientMaps[] = {
    {"mp_marsh", "fire", nullptr},
    {"mp_orchard", "rain", nullptr},
    {"mp_tenement", "snow", "weather/snow_light_mp_tenement"},
    {"mp_ruins_snow", "snow", "weather/snow_light_mp_ruins"},
    {"mp_ruins", "fire", nullptr},
    {"mp_yard", "fire", nullptr},
};

// Each map placed its effects, kept them live and drew them, and heard its placed loop sounds.
void expect_ambient_measured(const nlohmann::json& m, std::span<const AmbientMap> maps) {
  for (const AmbientMap& row : maps) {
    SCOPED_TRACE(row.map);
    EXPECT_GT(m.at(fmt::format("ambient_{}_placements", row.map)), 0);
    EXPECT_GT(m.at(fmt::format("ambient_{}_live_effects_max", row.map)), 0);
    EXPECT_GT(m.at(fmt::format("ambient_{}_{}_quads", row.map, row.kind)), 0);
    if (row.effect) EXPECT_GT(m.at(fmt::format("ambient_{}_{}_draws", row.map, row.effect)), 0);
    EXPECT_GT(m.at(fmt::format("ambient_{}_sounds", row.map)), 0);
  }
}

class FxSelftestRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = write_install(); }
  static void TearDownTestSuite() { dir_.reset(); }
  static const std::filesystem::path& install() { return dir_->path(); }

 private:
  static inline std::unique_ptr<testkit::TempDir> dir_;
};

TEST_F(FxSelftestRun, PlaysTheInstallsEffectsOnTheTestMap) {
  std::vector<std::string> steps;
  const auto report =
      run_checks(install(), std::string(kDefaultMap), {}, [&](std::string_view step) { steps.emplace_back(step); });
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->failures, kStillFailing);
  // The watch heard every step in the run's order, then the end.
  EXPECT_EQ(steps, (std::vector<std::string>{"set-up", "explosion", "impact decals", "shot", "turret round",
                                             "turret shake", "smoke", "artillery clouds", "static model mark",
                                             "tracers", "debris", "rocket trail", "frag blast", "map effects",
                                             "camera shake", "vision and shock", "water", "destructible prop",
                                             "effect content", "ambient effects", "bolted effects", "end"}));
  const nlohmann::json& m = report->metrics;
  // Every check ran and measured what its limits ask for.
  EXPECT_GT(m.at("explosion_quads_max"), 0);
  // Every surface's mark but flesh's, which plays the blood of the impact table's flesh hits.
  EXPECT_EQ(m.at("surfaces_with_a_decal"), 23);
  EXPECT_GT(m.at("flash_quads_max"), 0);
  EXPECT_EQ(m.at("turret_shot").size(), 2);
  EXPECT_GT(m.at("turret_shake_near"), 0);
  EXPECT_LE(m.at("smoke_visibility_min"), 0.5);
  EXPECT_EQ(m.at("smoke_elements"), (nlohmann::json{{"runner", 1}, {"sprite_billboard", 2}}));
  EXPECT_GT(m.at("cloud_effect_clouds_max"), 0);
  EXPECT_EQ(m.at("static_model_mark_candidates"), 1);
  EXPECT_EQ(m.at("static_model_mark_surface"), 0);
  EXPECT_EQ(m.at("tracers_in_flight"), 5);
  EXPECT_EQ(m.at("tracer_meshes"), 1);
  EXPECT_GE(m.at("debris_drop"), 10);
  EXPECT_LE(m.at("debris_movement_last_half_second"), 0.5);
  EXPECT_GT(m.at("rocket_trail_strips_max"), 0);
  EXPECT_EQ(m.at("frag_projectile_model"), true);
  EXPECT_GT(m.at("frag_blast_impact_fx"), 0);
  EXPECT_EQ(m.at("looped_fx_active_max"), 1);
  EXPECT_EQ(m.at("camera_shake_near"), 1);
  EXPECT_EQ(m.at("look_missing"), nlohmann::json::array());
  EXPECT_EQ(m.at("unresolved_materials"), 0);
  EXPECT_EQ(m.at("unresolved_models"), 0);
  // The maps of the water, prop and ambient checks: mp_orchard's moving water, mp_marsh's breakable, and the
  // placed fire, rain and snow drawn, with their loop sounds.
  EXPECT_GE(m.at("water_spread"), 20);
  EXPECT_LE(m.at("water_spread"), 60);
  EXPECT_LE(m.at("water_clipped"), 0.02);
  EXPECT_GE(m.at("water_moved"), 3);
  EXPECT_GT(m.at("props_destroy_fx"), 0);
  expect_ambient_measured(m, kAmbientMaps);
  EXPECT_EQ(m.at("resolved_model_names"),
            (nlohmann::json{"explosions/grenadeexp_wood: element 0: fx_selftest_chunk"}));
  // A run with failures hands back the failures alone.
  const auto result = run(install(), std::string(kDefaultMap));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kStillFailing);
}

// The spot every check plays at: the first column of mp_ruins whose floor is drawn with a material that
// takes marks.
TEST_F(FxSelftestRun, FindsTheDrawnFloorOfTheTestMap) {
  auto loaded = render::load_world(install(), "", std::string(kDefaultMap));
  ASSERT_TRUE(loaded && loaded->clip_map);
  auto entity_world = sim::world::new_world(loaded->clip_map);
  ASSERT_TRUE(entity_world);
  const std::optional<TestSpot> spot = find_test_spot(*entity_world, *loaded->gfx_world);
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->floor, (fx::Vec3{-1014, -490.15f, 0.125f}));
  EXPECT_EQ(spot->normal, (fx::Vec3{0, 0, 1}));
  EXPECT_EQ(spot->blast, (fx::Vec3{-1014, -490.15f, 60.125f}));
}

TEST(FxSelftestAmbient, AMissingMapIsOneFailureAndTheOthersAreStillMeasured) {
  testkit::SyntheticInstall without = testkit::main_job_install();
  ASSERT_EQ(without.zones.erase("mp_tenement"), 1u);
  testkit::TempDir dir;
  without.write(dir.path());
  const auto report = run_checks(dir.path(), std::string(kDefaultMap));
  ASSERT_TRUE(report) << report.error();
  std::vector<std::string> expected = {"ambient map mp_tenement: Could not find zone 'mp_tenement'"};
  expected.insert(expected.end(), kStillFailing.begin(), kStillFailing.end());
  EXPECT_EQ(report->failures, expected);
  std::vector<AmbientMap> others;
  for (const AmbientMap& row : kAmbientMaps) {
    if (std::string_view(row.map) != "mp_tenement") others.push_back(row);
  }
  expect_ambient_measured(report->metrics, others);
  EXPECT_FALSE(report->metrics.contains("ambient_mp_tenement_placements"));
}

TEST_F(FxSelftestRun, StopsAtASetUpStepWithItsMessageAlone) {
  struct Case {
    std::string map;
    std::string message;
  };
  const Case cases[] = {
      {"mp_nowhere", "Could not find zone 'mp_nowhere'"},
      // A roofed room: every column's trace starts in the ceiling.
      {"mp_tiny", "no floor found to shoot at"},
      // A map for the server alone: no render world.
      {"mp_bare", "NoWorld"},
  };
  testkit::SyntheticInstall with_bare = testkit::main_job_install();
  with_bare.zone("mp_bare").clip_map(*testkit::ruins_clip_map());
  testkit::TempDir dir;
  with_bare.write(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const auto result = run(dir.path(), c.map);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::vector<std::string>{c.message});
  }
  // A watch hears the end of a run that stopped.
  std::vector<std::string> steps;
  EXPECT_FALSE(run_checks(dir.path(), "mp_tiny", {}, [&](std::string_view step) { steps.emplace_back(step); }));
  EXPECT_EQ(steps, (std::vector<std::string>{"set-up", "end"}));
}

TEST(FxSelftestContent, BrokenEffectsAreReportedAndTheOtherChecksGoOn) {
  struct Case {
    const char* name;
    testkit::FxContentFaults faults;
    std::vector<std::string> first;  // the failures ahead of those the install always gives
  };
  const Case cases[] = {
      {"the explosion is missing",
       {.without_explosion = true},
       {"effect explosions/grenadeexp_dirt_1 is missing: {\"explosions/grenadeexp_dirt_1\"}",
        "the explosion never drew a sprite"}},
      {"the explosion never ends",
       {.explosion_never_ends = true},
       {"the explosion had not ended after 90 s: 2 sprites, 2 elements"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = write_install(c.faults);
    const auto report = run_checks(dir->path(), std::string(kDefaultMap));
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> expected = c.first;
    expected.insert(expected.end(), kStillFailing.begin(), kStillFailing.end());
    EXPECT_EQ(report->failures, expected);
  }
}

}  // namespace
}  // namespace fx_selftest
