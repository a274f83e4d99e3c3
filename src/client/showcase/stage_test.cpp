/*
 * Tests the showcase stage from the build through its frames to the run summary. Kit fills a
 * registry in memory and calls place_models with a made-up floor and a light test that accepts
 * every point, so most tests depend only on the stage's own rules. A test that needs extra content
 * adds it through the kit's filler before calling place, then steps the stage with frame or
 * run_for and reads the models, records and clip names it leaves behind. The last test goes
 * through start instead, with a synthetic install on disk, its collision world and its light grid.
 */
#include "client/showcase/stage.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/registry.h"
#include "logging/capture.h"
#include "render/world/world.h"
#include "sim/cm/map.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/main_job.h"
#include "testkit/install/showcase_content.h"
#include "testkit/temp_dir.h"

namespace showcase {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The showcase's content in memory, the world flat ground everywhere.
struct Kit {
  // The flags leave out one team's content. Everything is registered here, before any call to
  // place, because the build looks weapons, heads and bodies up in this registry.
  explicit Kit(bool allied = true, bool axis = true) {
    library.registry = content::new_registry();
    testkit::fill_showcase_content(library.registry, {.allied = allied, .axis = axis});
  }

  // Makes a new filler over the kit's current registry on each call. Call it on the kit where it
  // finally lives: a filler kept while the kit is moved into a vector would still refer to the old
  // one.
  testkit::RegistryFiller filler() { return testkit::RegistryFiller(library.registry, content::zone_tag::kCommon); }

  // The light test always says yes, so the spot is decided by sight and path alone, and a failure
  // here cannot come from the light grid.
  std::expected<ShowcaseStage, std::string> place(std::size_t count, std::string_view weapon = kWeaponName) {
    return place_models(library, open_floor(), path(), weapon, count, [](const Vec3&) { return true; });
  }

  // Flat ground at z = 0 everywhere, nothing standing on it.
  static SightTest open_floor() {
    // A sight line is blocked once either end is at or below the floor: from z 60 to z -10 is
    // blocked, from z 60 to z 60 is clear whatever lies between.
    return [](const Vec3& from, const Vec3& to) { return std::min(from[2], to[2]) <= 0; };
  }
  // Straight along +x at eye height: every sample looks along +x.
  static flythrough::FlyPath path() {
    return flythrough::build_path(std::vector<Vec3>{{0, 0, 0}, {500, 0, 0}, {1'000, 0, 0}, {1'500, 0, 0}},
                                  {-100, -100, 0, 1'600, 100, 100});
  }

  models::ModelLibrary library;
};

// The first part is the body, which the head and weapon join. The view points into the model's
// name, so it must not outlive the model.
std::string_view body_of(const ShowcaseModel& model) { return *model.player.parts.at(0)->name; }

// Runs the stage for `seconds` at 60 frames a second.
void run_for(ShowcaseStage& stage, float seconds, std::vector<models::ModelPart>& parts) {
  // Rounding keeps a product that lands just under a whole number from losing a frame: 0.45 s
  // gives 27 frames and 0.15 s gives 9. The timing checks below rely on these counts.
  for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) frame(stage, 1.0f / 60.0f, parts);
}

TEST(ShowcaseStage, PlacesArmedRowsOfBothTeamsAfterCheckingEveryHead) {
  Kit kit;
  const auto stage = kit.place(8);
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_EQ(stage->heads_checked, 2u);
  EXPECT_EQ(stage->heads_resolved, 2u);
  EXPECT_EQ(stage->held_before_tick, 8u) << "every body holds the weapon at its right-hand tag";
  ASSERT_EQ(stage->models.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const ShowcaseModel& model = stage->models[k];
    // Teams alternate by index, allied on even and axis on odd, so eight models give four of each.
    EXPECT_EQ(body_of(model), k % 2 == 1 ? testkit::kAxisBody : testkit::kAlliedBody);
    ASSERT_EQ(model.player.held.size(), 1u);
    EXPECT_EQ(model.player.held[0].tag, "tag_weapon_right");
    EXPECT_EQ(model.state.name, anim_state(k).name);
  }
  // The path looks along +x from the first sample on: the first row 190 ahead, the eighth model 230.
  EXPECT_NEAR(stage->models[0].position[0] - stage->anchor[0], 190, 0.01f);
  EXPECT_NEAR(stage->models[7].position[0] - stage->anchor[0], 230, 0.01f);
  // On flat ground the anchor and the models stand at the same height.
  EXPECT_EQ(stage->anchor[2], stage->models[0].position[2]);
  // Both times lie above the 50 and 500 ms floors, so they show the weapon's own values getting
  // through and not the fallback.
  EXPECT_EQ(stage->shot_time, 100);
  EXPECT_EQ(stage->reload_time, 2'000);
  EXPECT_EQ(stage->view_input.view_height, 60);
}

// A count of zero is valid input and not an error: the frame then holds just the two view-model
// records, and the name list just the view-model line.
TEST(ShowcaseStage, NoModelsStillMakeAStageOfTheViewModel) {
  Kit kit;
  auto stage = kit.place(0);
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_TRUE(stage->models.empty());
  const std::vector<models::ModelPart> parts = frame(*stage, 0.1f);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].view_model, 1);
  EXPECT_EQ(parts[1].view_model, 1);
  EXPECT_THAT(model_names(*stage), ElementsAre(HasSubstr("viewmodel: slot ")));
}

TEST(ShowcaseStage, WeaponTimesPastTheSignedRangeCountAsTheLongest) {
  Kit kit;
  testkit::WeaponRecord weapon = testkit::showcase_weapon();
  weapon.record().refs.name = std::make_shared<const std::string>("slow_mp");
  // The view model and hands are looked up in the kit's own registry, so the new weapon reuses
  // models the constructor already put there and the view model can be built.
  weapon.record().refs.view_models[0] = content::find_xmodel(kit.library.registry, testkit::kShowcaseGun);
  weapon.record().refs.hand_model = content::find_xmodel(kit.library.registry, testkit::kShowcaseHands);
  namespace roles = assets::zone::weapon_roles;
  // The two values cover both ends of the range that does not fit a signed 32-bit integer:
  // 0xFFFFFFFF would read as -1, and 0x80000000, the first that does not fit, as -2147483648.
  roles::state_time(weapon.numbers(), roles::StateTime::Fire) = 0xFFFF'FFFFu;
  roles::state_time(weapon.numbers(), roles::StateTime::Reload) = 0x8000'0000u;
  kit.filler().weapon(weapon.record());
  const auto stage = kit.place(1, "slow_mp");
  ASSERT_TRUE(stage) << stage.error();
  // Read as signed they would be negative and fall to the 50 and 500 ms floors.
  EXPECT_EQ(stage->shot_time, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(stage->reload_time, std::numeric_limits<std::int32_t>::max());
}

TEST(ShowcaseStage, FailuresEndTheBuildWithTheirTexts) {
  struct Case {
    std::string name;
    Kit kit;
    std::string weapon;
    std::string error;
  };
  // Each case owns its kit, so a bad head added for one cannot make another fail. The extra model
  // is added through cases.back() after the push, when the kit has reached the vector.
  std::vector<Case> cases;
  cases.push_back({"weapon", Kit(), "nothing_mp", "weapon nothing_mp not loaded"});
  cases.push_back({"allies", Kit(false, true), std::string(kWeaponName), std::string(kNoAllies)});
  cases.push_back({"rootless head", Kit(), std::string(kWeaponName), "head_mp_rootless has no root"});
  // An empty name list leaves the model without a root, which is reported before any body is
  // tried.
  cases.back().kit.filler().model("head_mp_rootless", std::vector<std::string>{});
  cases.push_back({"stray head", Kit(), std::string(kWeaponName), "no compatible body for head_mp_stray"});
  // This head does have a root, but no body in the kit accepts it, so the build gets past the root
  // check and fails at the search for a body.
  cases.back().kit.filler().model("head_mp_stray", std::vector<std::string>{"j_helmet", "j_visor"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with std::unexpected checks two things at once: that the build failed, and that
    // its text is exactly this one.
    EXPECT_EQ(c.kit.place(7, c.weapon), std::unexpected(c.error));
  }

  // The returned text and the log event are separate: the event has a fixed message and carries
  // the weapon's name as a field. Exactly one event is expected.
  const auto [missing, events] = logging::capture_events([] { return Kit().place(3, "nothing_mp"); });
  ASSERT_FALSE(missing);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kWeaponMissing);
  EXPECT_EQ(events[0].field("weapon"), "nothing_mp");
}

TEST(ShowcaseStage, WithoutAxisBodiesTheAlliedOnesStandInWithAWarning) {
  Kit kit(true, false);
  const auto [stage, events] = logging::capture_events([&] { return kit.place(4); });
  ASSERT_TRUE(stage) << stage.error();
  // Models 1 and 3 would have axis bodies in a full kit. Here they get allied ones, and the single
  // warning covers the whole build, not each model.
  for (const ShowcaseModel& model : stage->models) EXPECT_EQ(body_of(model), testkit::kAlliedBody);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, kNoAxis);
}

TEST(ShowcaseStage, DrivenModelsRecordTheirClipsOnceEach) {
  Kit kit;
  auto stage = kit.place(9);
  ASSERT_TRUE(stage) << stage.error();
  std::vector<models::ModelPart> parts;
  // Indices 7 and 8 are the driven states, so the stage needs at least nine models. The references
  // stay good while the models vector is not resized.
  const ShowcaseModel& jump = stage->models[7];
  const ShowcaseModel& stance = stage->models[8];

  // The runs add up: 0.45, 0.6, 1.05, 1.2 and finally 3.0 s. The checks therefore sit just before
  // and just after the take-off at 0.5 s and the landing at 1.1 s.
  run_for(*stage, 0.45f, parts);
  EXPECT_THAT(jump.clips, ElementsAre("pb_combatrun_forward_loop")) << "no take-off before 0.5 s";
  run_for(*stage, 0.15f, parts);
  EXPECT_THAT(jump.clips, ElementsAre("pb_combatrun_forward_loop", "pb_runjump_takeoff"));
  run_for(*stage, 0.45f, parts);
  EXPECT_THAT(jump.clips, ElementsAre("pb_combatrun_forward_loop", "pb_runjump_takeoff")) << "no landing before 1.1 s";
  run_for(*stage, 0.15f, parts);
  EXPECT_THAT(jump.clips, ElementsAre("pb_combatrun_forward_loop", "pb_runjump_takeoff", "pb_runjump_land"));
  run_for(*stage, 1.8f, parts);
  EXPECT_THAT(jump.clips, ElementsAre("pb_combatrun_forward_loop", "pb_runjump_takeoff", "pb_runjump_land",
                                      "pb_combatrun_forward_loop"))
      << "one jump only";
  EXPECT_THAT(stance.clips, ElementsAre("pb_prone_crawl", "pb_prone2crouchrun", "pb_crouch_run_forward"));

  const nlohmann::json summary = summary_json(*stage);
  EXPECT_EQ(summary["clips"].size(), 2u) << "only the driven states";
  EXPECT_EQ(summary["clips"]["jump"], nlohmann::json(jump.clips));
  EXPECT_EQ(summary["clips"]["stance change"], nlohmann::json(stance.clips));
  EXPECT_EQ(summary["heads_checked"], 2);
  EXPECT_EQ(summary["heads_resolved"], 2);
  EXPECT_EQ(summary["held_before_tick"], 9);
}

TEST(ShowcaseStage, FramesListTheModelsThenTheViewModelAndCycleTheWeapon) {
  Kit kit;
  auto stage = kit.place(9);
  ASSERT_TRUE(stage) << stage.error();
  std::vector<models::ModelPart> parts;
  // A frame of 0.02 s is shorter than the stage's step of 1/30 s, yet the full list of records
  // must already be there.
  frame(*stage, 0.02f, parts);
  // Each model draws its body, head and weapon.
  ASSERT_EQ(parts.size(), 9u * 3 + 2);
  for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(parts[i].view_model, 0) << i;
  EXPECT_EQ(parts[27].view_model, 1);
  EXPECT_EQ(parts[28].view_model, 1);
  EXPECT_EQ(parts[0].origin, stage->models[0].position);

  // Model 6 dies from a standing pose: its death plays from the first frame on.
  EXPECT_THAT(std::string(current_clip(stage->models[6].player)), HasSubstr("death"));

  struct Step {
    float seconds;  // since the stage was built
    std::uint8_t state;
  };
  // Times count from the build, and each frame is given the difference to the stage's clock: the
  // first is 0.5 - 0.02 = 0.48 s. Keep the steps ascending, or a frame would get negative time.
  // The last one covers 1.4 s at once and must still end in the right state.
  for (const Step s : {Step{0.5f, 0}, Step{1.05f, 5}, Step{1.25f, 5}, Step{2.0f, 7}, Step{3.4f, 0}}) {
    SCOPED_TRACE(s.seconds);
    frame(*stage, s.seconds - stage->time, parts);
    EXPECT_EQ(stage->view_input.weapon_anim, s.state);
  }

  const std::vector<std::string> names = model_names(*stage);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_THAT(names[0], HasSubstr("stand idle: pb_"));
  EXPECT_THAT(names[7], HasSubstr("jump: pb_"));
  // MatchesRegex must match the whole string, so this also fixes the two decimals and rules out
  // trailing text.
  EXPECT_THAT(names[9], ::testing::MatchesRegex("viewmodel: slot [0-9]+ at [0-9]+\\.[0-9][0-9]"));
}

// The application's call on the main job's install: mp_tiny's collision world, its light grid and the
// flythrough path through its spawns.
TEST(ShowcaseOnTheSyntheticInstall, MpTinyHasAClearLitSpotAndEveryHeadMelds) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  auto library = models::library_load(dir.path(), "", testkit::kTinyMap);
  ASSERT_TRUE(library) << library.error();
  auto collision = sim::cm::collision_world(content::find_clip_map(library->registry));
  ASSERT_TRUE(collision);
  const auto world = render::load_world(dir.path(), "", testkit::kTinyMap);
  ASSERT_TRUE(world) << render::format_world_load_error(world.error());

  // The path follows the spawns in this order, all allied ones first and then the axis ones.
  std::vector<flythrough::Vec3> spawns;
  for (const std::string_view team : {"allies", "axis"}) {
    for (const testkit::TinySpawn& spawn : testkit::tiny_spawns(team)) spawns.push_back(spawn.origin);
  }
  const flythrough::FlyPath path =
      flythrough::build_path(spawns, {-testkit::kTinyHalfLength, -testkit::kTinyHalfWidth, 0, testkit::kTinyHalfLength,
                                      testkit::kTinyHalfWidth, testkit::kTinyHeight});

  // No visibility tester is passed, so the light-grid corners are judged without one.
  auto stage = start(*library, *collision, world->gfx_world->light_grid, nullptr, path, kWeaponName, 9);
  ASSERT_TRUE(stage) << stage.error();
  // The stock head, both team heads and the three class heads of each team.
  EXPECT_EQ(stage->heads_checked, 9u);
  EXPECT_EQ(stage->heads_resolved, 9u);
  EXPECT_EQ(stage->held_before_tick, 9u);
  // Inside the room, on its floor.
  EXPECT_LT(std::abs(stage->anchor[0]), testkit::kTinyHalfLength);
  EXPECT_LT(std::abs(stage->anchor[1]), testkit::kTinyHalfWidth);
  EXPECT_NEAR(stage->anchor[2], 0, 1);
  std::vector<models::ModelPart> parts;
  run_for(*stage, 1.0f, parts);
  // After 60 frames there are still 29 records, because each frame replaces the list and does not
  // append to it.
  EXPECT_EQ(parts.size(), 9u * 3 + 2);
}

}  // namespace
}  // namespace showcase
