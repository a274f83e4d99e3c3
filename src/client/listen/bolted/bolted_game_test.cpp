// The bolted-effects checks over the real server game on the synthetic install: the three phases pass with
// the counts they ask for, and a game that misbehaves fails the phase that sees it, with its text.
#include "client/listen/bolted/bolted_game.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/fx_selftest/run.h"
#include "client/models/library.h"
#include "render/world/world.h"
#include "sim/world.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace listen {
namespace {

// The real game with one behaviour changed: each hook, when set, answers in place of the game.
class AlteredGame final : public fx_selftest::BoltedGame {
 public:
  // The initialiser moves from the parameter into the member of the same name.
  explicit AlteredGame(std::unique_ptr<fx_selftest::BoltedGame> real) : real(std::move(real)) {}

  std::expected<std::uint16_t, std::string> start(std::string_view effect, std::string_view model,
                                                 const fx::Vec3& at) override {
    // The real game spawns its first model inside its own start, so that one passes by this class
    // and isn't counted in spawns.
    return real->start(effect, model, at);
  }
  std::optional<std::string> call(std::string_view function, std::uint16_t entity) override {
    // The hook is given the real game, so it can change one function and pass the others on.
    if (on_call) return on_call(*real, function, entity);
    return real->call(function, entity);
  }
  bool level_has_field(std::string_view name) const override {
    // With survives set, the field "survived" is reported as present whatever the script did;
    // other names still get the real answer.
    return survives ? name == "survived" || real->level_has_field(name) : real->level_has_field(name);
  }
  std::int32_t level_time() const override { return real->level_time(); }
  void set_level_time(std::int32_t ms) override { real->set_level_time(ms); }
  void run_mover(std::uint16_t entity) override { real->run_mover(entity); }
  std::optional<std::pair<fx::Vec3, fx::Vec3>> placement(std::uint16_t entity) const override {
    return real->placement(entity);
  }
  std::expected<std::uint16_t, std::string> spawn_script_model(std::string_view model, const fx::Vec3& at) override {
    // Counted before the hook runs, so the hook sees 1 for the first spawn the checks ask for.
    ++spawns;
    if (on_spawn) return on_spawn(*real, spawns, model, at);
    return real->spawn_script_model(model, at);
  }
  void free_entity(std::uint16_t entity) override { real->free_entity(entity); }
  std::vector<net::EntityState> visible_entities() const override { return real->visible_entities(); }
  std::vector<std::pair<std::size_t, std::string>> effect_tag_strings() const override {
    return real->effect_tag_strings();
  }
  std::uint16_t model_index(std::string_view model) const override { return real->model_index(model); }

  std::unique_ptr<fx_selftest::BoltedGame> real;
  std::function<std::optional<std::string>(fx_selftest::BoltedGame&, std::string_view, std::uint16_t)> on_call;
  std::function<std::expected<std::uint16_t, std::string>(fx_selftest::BoltedGame&, int, std::string_view,
                                                          const fx::Vec3&)>
      on_spawn;
  bool survives = false;
  // Spawns a hook makes directly on the real game aren't counted.
  int spawns = 0;
};

// The synthetic install is written once for the whole suite, while each test loads its own library
// and worlds from it. The tests then differ only in the game and the library they hand to the
// checks.
class BoltedGameChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testkit::TempDir>();
    testkit::SyntheticInstall install = testkit::main_job_install();
    install.write(dir_->path());
  }
  // Drops the folder as soon as the suite ends and not at program exit.
  static void TearDownTestSuite() { dir_.reset(); }
  static const std::filesystem::path& install() { return dir_->path(); }

  void SetUp() override {
    // The steps build on each other: the render world supplies the clip map, the clip map makes
    // the entity world, and the test spot is looked for in both.
    auto library = models::library_load(dir_->path(), "", testkit::kFxSelftestMap);
    ASSERT_TRUE(library) << library.error();
    library_.emplace(std::move(*library));
    auto loaded = render::load_world(dir_->path(), "", testkit::kFxSelftestMap);
    // The clip map is tested as well because the entity world is built from it below.
    ASSERT_TRUE(loaded && loaded->clip_map);
    // The shared pointer keeps the world alive after the loaded result goes out of scope.
    world_ = loaded->gfx_world;
    auto entity_world = sim::world::new_world(loaded->clip_map);
    ASSERT_TRUE(entity_world);
    entity_world_.emplace(std::move(*entity_world));
    // The stored worlds are searched, the same ones check_over passes on, so the blast point fits
    // them.
    const auto spot = fx_selftest::find_test_spot(*entity_world_, *world_);
    ASSERT_TRUE(spot);
    blast_ = spot->blast;
  }

  std::optional<std::string> check(fx_selftest::BoltedGame& game) { return check_over(*library_, game); }
  // Taking the library as an argument lets a test swap it while the worlds and the blast point
  // stay the same.
  std::optional<std::string> check_over(models::ModelLibrary& library, fx_selftest::BoltedGame& game) {
    return fx_selftest::check_bolted(library, world_, *entity_world_, blast_, metrics, game);
  }
  // The game borrows the registry in library_, so it has to be gone before the fixture is. A local
  // in the test body is.
  std::unique_ptr<fx_selftest::BoltedGame> real_game() { return new_bolted_game(library_->registry); }

  // Filled by each check and not cleared by it, so a test that runs several checks has to reset
  // it.
  nlohmann::json metrics = nlohmann::json::object();

 private:
  // Static because SetUpTestSuite runs before any fixture object exists.
  static inline std::unique_ptr<testkit::TempDir> dir_;
  std::optional<models::ModelLibrary> library_;
  std::shared_ptr<const assets::zone::GfxWorld> world_;
  std::optional<sim::world::World> entity_world_;
  fx::Vec3 blast_{};
};

TEST_F(BoltedGameChecks, EveryPhasePassesWithTheCountsItAsksFor) {
  const auto game = real_game();
  // No value means that no phase failed.
  EXPECT_EQ(check(*game), std::nullopt);
  // One never-drawn report for the missile that is never drawn; the preferred charge over the names before it.
  EXPECT_EQ(metrics.at("bolted_missile_weapon"), "c4_mp");
  EXPECT_EQ(metrics.at("bolted_unposed_reported"), 1);
  // The two bounds belong together: a tag that barely moved would make a small follow error
  // meaningless, so at least 3 is asked of the one and at most 1 of the other.
  EXPECT_GE(metrics.at("bolted_missile_tag_displacement").get<float>(), 3.0f);
  EXPECT_LE(metrics.at("bolted_missile_follow_error").get<float>(), 1.0f);
  // The script's one playfxontag reaches the client once, however many snapshots carry it.
  EXPECT_EQ(metrics.at("bolted_events"), 1);
  EXPECT_EQ(metrics.at("bolted_model"), testkit::kFxBoltedModel);
  EXPECT_EQ(metrics.at("bolted_effect"), testkit::kFxBoltedEffect);
  EXPECT_GE(metrics.at("bolted_tag_displacement").get<float>(), 3.0f);
  EXPECT_GE(metrics.at("bolted_element_displacement").get<float>(), 3.0f);
  EXPECT_EQ(metrics.at("bolted_unknown_tag_error"), 1);
  // The plane takes a new number, the respawned model the plane's; only the first kill-cam entry replays.
  EXPECT_EQ(metrics.at("bolted_reuse_new_number"), 1);
  // The whole-run test below expects the same 6, so the two numbers change together.
  EXPECT_EQ(metrics.at("bolted_reuse_events"), 6);
  EXPECT_EQ(metrics.at("bolted_reuse_killcam_ahead_events"), 4);
  EXPECT_EQ(metrics.at("bolted_reuse_killcam_behind_events"), 0);
  EXPECT_EQ(metrics.at("bolted_reuse_killcam_exit_events"), 0);
  EXPECT_GE(metrics.at("bolted_reuse_resolved_frames"), 1);
  EXPECT_EQ(metrics.at("bolted_reuse_missing_tags"), 0);
  EXPECT_EQ(metrics.at("bolted_reuse_warnings"), 0);
}

// Each case changes one behaviour of an otherwise real game and names the failure text it must
// cause. The texts are compared closely, since a failure from another phase would prove nothing
// about the one meant.
TEST_F(BoltedGameChecks, AMisbehavingGameFailsThePhaseThatSeesIt) {
  struct Case {
    const char* name;
    std::function<void(AlteredGame&)> alter;
    std::string starts_with;  // the failure text's start, or all of it
    // When empty, starts_with has to be the full text. The case with measured numbers in the
    // middle of its text needs both ends.
    std::string ends_with;
  };
  const Case cases[] = {
      {"the unknown tag plays",
       [](AlteredGame& g) {
         // The return type is spelled out because one branch returns nullopt and the other an
         // optional, which a lambda can't deduce together.
         g.on_call = [](fx_selftest::BoltedGame& real, std::string_view f, std::uint16_t e) -> std::optional<std::string> {
           // Claims success for the function that should fail, without running the script at all.
           if (f == "missing") return std::nullopt;
           return real.call(f, e);
         };
       },
       "unknown-tag playfxontag unexpectedly succeeded", ""},
      {"the script goes on after the failing call",
       [](AlteredGame& g) { g.survives = true; },
       "bolted effect: events 1, tag displacement ", ", stock missing-tag error false"},
      {"a fresh number for the second new model",
       [](AlteredGame& g) {
         // The count includes the plane: 1 is the plane, 2 the first new model and 3 the second.
         g.on_spawn = [](fx_selftest::BoltedGame& real, int count, std::string_view model,
                         const fx::Vec3& at) -> std::expected<std::uint16_t, std::string> {
           // After the plane, the second model of the respawn: another entity takes the plane's number first.
           if (count == 3) (void)real.spawn_script_model(model, at);
           // On the third spawn the extra model has just taken 73, the number the plane gave up,
           // so this one gets 74 and the check complains.
           return real.spawn_script_model(model, at);
         };
       },
       "the script model took entity 74, not the plane's Some(73)", ""},
      {"a spawn refused",
       [](AlteredGame& g) {
         g.on_spawn = [](fx_selftest::BoltedGame& real, int count, std::string_view model,
                         const fx::Vec3& at) -> std::expected<std::uint16_t, std::string> {
           // The plane's spawn goes through and the first new model's is refused. The text must
           // come out of the check unchanged.
           if (count == 2) return std::unexpected(std::string("spawn_entity: no free entities"));
           return real.spawn_script_model(model, at);
         };
       },
       "spawn_entity: no free entities", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, or the weapon left by an earlier case would satisfy the last
    // expectation of the loop.
    metrics = nlohmann::json::object();
    // A new real game for each case starts with an empty entity table, which the fixed numbers 73
    // and 74 depend on.
    AlteredGame game(real_game());
    // The change has to be in place before the check, which starts the game itself.
    c.alter(game);
    const auto failure = check(game);
    // Stops here when the check passed, since the lines below read the text.
    ASSERT_TRUE(failure);
    if (c.ends_with.empty()) {
      EXPECT_EQ(*failure, c.starts_with);
    } else {
      EXPECT_TRUE(failure->starts_with(c.starts_with)) << *failure;
      EXPECT_TRUE(failure->ends_with(c.ends_with)) << *failure;
    }
    // What was measured before the failure stays in the report.
    EXPECT_EQ(metrics.at("bolted_missile_weapon"), "c4_mp");
  }
}

TEST_F(BoltedGameChecks, WithoutAModelCarryingTagOriginNothingIsMeasured) {
  models::ModelLibrary bare;
  // The library's only model has tag_top and no tag_origin, so the search for a usable model comes
  // up empty.
  testkit::RegistryFiller(bare.registry, content::zone_tag::kCommon)
      .model("fx_selftest_crate_tagged", std::vector<std::string>{"tag_top"});
  // The game still reads the fixture's full registry; only the library given to the check is bare.
  const auto game = real_game();
  EXPECT_EQ(check_over(bare, *game), "no loaded script model with tag_origin");
  // The choice of model comes before any measurement, so a run that stops there must report none.
  EXPECT_TRUE(metrics.empty()) << metrics.dump();
}

TEST_F(BoltedGameChecks, TheWholeRunCarriesTheGroupAndItsMetrics) {
  // Here the run makes its own game through the maker, where the other tests pass one in.
  const auto report = fx_selftest::run_checks(install(), std::string(testkit::kFxSelftestMap), bolted_game_maker());
  // A report can exist and still list failures, so this only shows that the run got as far as
  // reporting.
  ASSERT_TRUE(report) << report.error();
  // The synthetic install lacks the other checks' maps; none of the failures is the bolted group's.
  for (const std::string& failure : report->failures) {
    // The second test catches a text of the group that begins with "plane spawned" and needn't
    // contain the word "bolted".
    EXPECT_FALSE(failure.find("bolted") != std::string::npos || failure.starts_with("plane spawned")) << failure;
  }
  // These two metrics show that the group did run, which an absence of failures alone wouldn't.
  EXPECT_EQ(report->metrics.at("bolted_reuse_events"), 6);
  EXPECT_EQ(report->metrics.at("bolted_unknown_tag_error"), 1);
}

}  // namespace
}  // namespace listen
