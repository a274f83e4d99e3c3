/*
 * Checks the steps of a map load, first in pieces and then as a whole. The early tests call the
 * pieces without a GPU context: RendererPreload on a bare renderer, the mip skips, and the warm-up
 * players and weapon_view on libraries filled by hand. GpuMapLoad then runs real loads through
 * start_map_load on a synthetic install shared by its suite, and polls until the outcome arrives;
 * its tests are skipped when there is no GPU context. As the listen state is process-wide, that
 * fixture resets it before and after each test.
 */
#include "client/loader/gpu_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "client/listen/testing/listen_reset.h"
#include "logging/capture.h"
#include "render/material/pipeline.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"
#include "testkit/weapon/weapon_records.h"

namespace loader {
namespace {

using ::testing::ElementsAre;
using Model = std::shared_ptr<const assets::zone::XModel>;
using Material = std::shared_ptr<const assets::zone::Material>;
using Vec3 = std::array<float, 3>;

// Each call makes a new object, so two materials of one name still count as different: the preload
// compares pointers.
Material material(std::string_view name) {
  auto made = std::make_shared<assets::zone::Material>();
  made->name = std::make_shared<const std::string>(name);
  return made;
}

Model model_with(std::vector<Material> materials) {
  auto made = std::make_shared<assets::zone::XModel>();
  made->materials = std::make_shared<const std::vector<Material>>(std::move(materials));
  return made;
}

// Reduces the warm queue to pairs that are easy to compare. A request for the lit lists shows as
// -1, because its own vertex_kind of 0 would look just like a model's unskinned request.
std::vector<std::pair<const assets::zone::Material*, int>> queued(const render::renderer::Renderer& renderer) {
  std::vector<std::pair<const assets::zone::Material*, int>> out;
  for (const auto& request : renderer.warm_queue)
    out.emplace_back(request.material.get(), request.group == render::renderer::kWarmLitLists ? -1 : request.vertex_kind);
  return out;
}

TEST(RendererPreload, KeepsEachMaterialOnceQueuesItOnceAndReplacesTheClouds) {
  render::renderer::Renderer renderer;
  RendererPreload sink(renderer);
  const Material shared = material("shared"), own = material("own");
  const Model a = model_with({shared, nullptr}), b = model_with({shared, own});
  const Model models[] = {a, b, a, nullptr};
  sink.add_models(models);
  // The second pass must change nothing. In the first, the null material, the repeated model and
  // the null model add nothing either, so two materials with two vertex kinds each leave four
  // requests.
  sink.add_models(models);
  EXPECT_THAT(renderer.model_materials, ElementsAre(shared, own));
  // Unskinned (0) and skinned (1) for each new material, nothing for a repeat.
  EXPECT_THAT(queued(renderer), ElementsAre(std::pair{shared.get(), 0}, std::pair{shared.get(), 1},
                                            std::pair{own.get(), 0}, std::pair{own.get(), 1}));

  // Emptied so that the next check of the queue sees the effect requests alone.
  renderer.warm_queue.clear();
  const Material smoke = material("smoke"), spark = material("spark");
  const Material effects[] = {smoke, spark, smoke};
  sink.add_effect_materials(effects);
  sink.add_effect_materials(effects);
  EXPECT_THAT(renderer.mesh_materials, ElementsAre(smoke, spark));
  EXPECT_THAT(queued(renderer), ElementsAre(std::pair{smoke.get(), -1}, std::pair{spark.get(), -1}));

  const Material first[] = {material("cloud_a"), material("cloud_b")};
  const Material second[] = {material("cloud_c")};
  sink.set_cloud_materials(first);
  sink.set_cloud_materials(second);
  // The second call replaces the list instead of adding to it, so one cloud is left and not three.
  EXPECT_THAT(renderer.cloud_materials, ElementsAre(second[0]));
}

TEST(TextureSetting, ANumberIsTheMipSkipAndAnyOtherWordNone) {
  struct Case {
    std::string_view word;
    std::optional<std::uint64_t> skip;
  };
  // "2x" starts with a valid number and "-1" is one to a signed parser; both must give none, not 2
  // or a huge wrapped value.
  const Case cases[] = {{"0", 0}, {"2", 2}, {"", std::nullopt}, {"high", std::nullopt}, {"2x", std::nullopt},
                        {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(texture_mip_skip(c.word), c.skip) << c.word;
}

// r_picmip_manual's three skips win over the setting's one.
TEST(TextureSetting, TheCacheTakesTheHandChosenSkipsOverTheSettings) {
  MapLoadRequest request;
  request.texture_setting = "2";
  render::texture::MipSkip skip = cache_mip_skip(request);
  EXPECT_EQ(std::tuple(skip.colour, skip.normal, skip.specular), std::tuple(2u, 2u, 2u));
  request.picmip = {0, 1, 3};
  skip = cache_mip_skip(request);
  EXPECT_EQ(std::tuple(skip.colour, skip.normal, skip.specular), std::tuple(0u, 1u, 3u));
  // A fresh request has no hand-chosen skips, so the word decides again, and one that is no number
  // falls back to 0 for all three.
  request = MapLoadRequest{.texture_setting = "high"};
  skip = cache_mip_skip(request);
  EXPECT_EQ(std::tuple(skip.colour, skip.normal, skip.specular), std::tuple(0u, 0u, 0u));
}

// Player models filled into a library's common zone: faction bodies with their heads, or a body that cannot
// be posed (no bones).
class WarmUpPlayers : public ::testing::Test {
 protected:
  // The registry must exist before common() can fill it.
  WarmUpPlayers() { library.registry = content::new_registry(); }
  testkit::RegistryFiller common() { return testkit::RegistryFiller(library.registry, content::zone_tag::kCommon); }

  // (body model's name, origin) of each drawn body.
  std::vector<std::pair<std::string, Vec3>> bodies(std::span<const Vec3> spawn_points) {
    // The draws hold every part of a player, heads among them, so the bodies are picked out by
    // their name prefix. A draw without a model name becomes "?" and is passed over.
    std::vector<std::pair<std::string, Vec3>> out;
    for (const auto& draw : warm_up_players(library, spawn_points)) {
      const std::string name = draw.model && draw.model->name ? *draw.model->name : "?";
      if (name.starts_with("body_mp_")) out.emplace_back(name, draw.origin);
    }
    return out;
  }

  models::ModelLibrary library;
};

TEST_F(WarmUpPlayers, EachSetStandsBesideTheFirstSpawnPoint) {
  auto filler = common();
  testkit::player_models(filler, "body_mp_usmc_a", "head_mp_usmc_a");
  testkit::player_models(filler, "body_mp_arab_a", "head_mp_arab_a");
  EXPECT_THAT(bodies({}), ElementsAre(std::pair{std::string("body_mp_usmc_a"), Vec3{80, 0, 0}},
                                      std::pair{std::string("body_mp_arab_a"), Vec3{120, 0, 0}}));
  // Only the first spawn point counts: 10 + 80 = 90 for set 0 and 10 + 120 = 130 for set 1, with y
  // and z taken over unchanged. The one at x = 500 plays no part.
  const Vec3 spawns[] = {{10, 20, 30}, {500, 0, 0}};
  EXPECT_THAT(bodies(spawns), ElementsAre(std::pair{std::string("body_mp_usmc_a"), Vec3{90, 20, 30}},
                                          std::pair{std::string("body_mp_arab_a"), Vec3{130, 20, 30}}));
  // The heads come along as parts of the same players.
  EXPECT_GT(warm_up_players(library, {}).size(), 2u);
}

TEST_F(WarmUpPlayers, ASetWithoutNamesOrWithoutASkeletonIsLeftOut) {
  auto filler = common();
  testkit::player_models(filler, "body_mp_sas_a", "head_mp_sas_a");
  // Only set 0 finds a body here, so one player stands at x = 80 and nothing takes the other's
  // place.
  EXPECT_THAT(bodies({}), ElementsAre(std::pair{std::string("body_mp_sas_a"), Vec3{80, 0, 0}}));

  models::ModelLibrary broken;
  broken.registry = content::new_registry();
  // More bones than a pose holds.
  std::vector<std::string> crowd;
  for (int i = 0; i < 300; ++i) crowd.push_back("b" + std::to_string(i));
  // This body belongs to set 1, and set 0 finds no names at all. Exactly one warning is therefore
  // expected, for team 1: a set without names is skipped silently, while one whose skeleton fails
  // is reported.
  testkit::RegistryFiller(broken.registry, content::zone_tag::kCommon).model("body_mp_russian_a", crowd);
  const auto [draws, events] = logging::capture_events([&] { return warm_up_players(broken, {}); });
  EXPECT_TRUE(draws.empty());
  std::vector<std::optional<std::string_view>> teams;
  for (const auto& event : events) {
    if (event.message == "cannot build the warm-up player") teams.push_back(event.field("team"));
  }
  EXPECT_THAT(teams, ElementsAre(std::optional<std::string_view>("1")));
}

// A hands model, a gun with the idle its view model starts on, as the view-model tour finds them.
TEST(WeaponView, BuildsTheNamedWeaponsViewModelOrNamesWhatIsMissing) {
  models::ModelLibrary library;
  library.registry = content::new_registry();
  testkit::RegistryFiller common(library.registry, content::zone_tag::kCommon);
  common.model("viewhands_t", std::vector<std::string>{"tag_view", "tag_weapon"})
      .model("viewmodel_t", std::vector<std::string>{"tag_origin", "tag_flash"});
  common.anim(testkit::AnimSpec{.name = "viewmodel_t_idle", .bones = {"tag_origin", "tag_flash"}});
  testkit::WeaponRecord armed = testkit::rifle("ak47_mp");
  // The record refers to models by looking them up in the registry, so both had to be added above
  // first.
  armed.record().refs.view_models[0] = content::find_xmodel(library.registry, "viewmodel_t");
  armed.record().refs.hand_model = content::find_xmodel(library.registry, "viewhands_t");
  armed.anim(1, "viewmodel_t_idle");
  common.weapon(armed.record()).weapon(testkit::rifle("bare_mp").record());

  std::optional<viewmodel::ViewModel> view;
  EXPECT_EQ(weapon_view(view, library, "m16_mp").error(), "m16_mp not loaded");
  // This weapon is found by name, so the error comes from the view-model builder and not from the
  // lookup. Neither failure may touch `view`, which is checked next.
  EXPECT_EQ(weapon_view(view, library, "bare_mp").error(), "weapon has no hand model");
  EXPECT_FALSE(view);
  const auto built = weapon_view(view, library, "ak47_mp");
  ASSERT_TRUE(built) << built.error();
  EXPECT_TRUE(view);
}

// The real steps on mp_tiny of the synthetic install, on the software GPU.
class GpuMapLoad : public testkit::gpu::GpuTest {
 protected:
  // The install is written once for the whole suite and held by a plain static pointer, so
  // TearDownTestSuite has to delete it.
  static void SetUpTestSuite() {
    dir = new testkit::TempDir();
    testkit::synthetic_install(dir->path());
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    GpuTest::SetUp();
    // The reset fails its check while a listen server still claims the state, so a test must not
    // leave one running.
    listen::testing::reset_shared();
  }
  void TearDown() override {
    // The join comes first, because neither the listen state nor the GPU fixture may be taken down
    // while a load could still be using it.
    join_retired_loads();
    listen::testing::reset_shared();
    GpuTest::TearDown();
  }

  // Dereferences the GPU context, so a test must check for one before calling this. The values are
  // chosen to be told apart later: the skips 0, 1 and 2 differ from the setting's single 0, and
  // the fog is one that the map's own must replace.
  MapLoad<GpuMapSteps> start(std::string_view map, ServerTarget target) {
    MapLoadRequest request;
    request.target = std::move(target);
    request.install = dir->path();
    request.map = std::string(map);
    request.texture_setting = "0";
    request.picmip = {0, 1, 2};
    request.texture_filter = render::material::FilterSettings{.anisotropy_max = 4, .anisotropy_min = 2, .mip_mode = 2};
    GpuMapSteps steps;
    steps.gpu = std::make_shared<const render::gpu::GpuContext>(*context);
    steps.surface_format = gpuapi::TextureFormat::Rgba8Unorm;
    steps.settings = render::renderer::RenderSettings{};
    steps.settings->znear = 2.0f;
    steps.settings->fog = {.enabled = 1, .start = -5.0f, .halfway = -6.0f, .color = {}};
    return start_map_load(std::move(request), std::move(steps));
  }

  // Polls as the frame does and yields between tries. A failed load is returned like a finished
  // one, so the caller has to check the outcome before using it.
  static MapLoadOutcome<GpuMapSteps> wait(MapLoad<GpuMapSteps>& load) {
    for (;;) {
      if (auto outcome = poll_map_load(load)) return std::move(*outcome);
      std::this_thread::yield();
    }
  }

  static inline testkit::TempDir* dir = nullptr;
};

TEST_F(GpuMapLoad, AJoinLoadBuildsTheRendererWithWhatTheMapMayDraw) {
  if (!context) GTEST_SKIP();
  const net::Address server = net::Address::v4({127, 0, 0, 1}, 28960);
  auto load = start(testkit::kTinyMap, JoinTarget{server});
  auto outcome = wait(load);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(load.progress->progress.load(), kFinished);
  EXPECT_EQ(load.progress->stage.load(), 3u);
  EXPECT_EQ(outcome->target, server);
  // A join plays on the server at the given address, so no listen server may come with the result.
  EXPECT_FALSE(outcome->listen_server);
  EXPECT_TRUE(outcome->world.gfx_world);
  // The game's prediction world is made here from the map's collision, not by the frame taking the result.
  ASSERT_TRUE(outcome->entity_world);
  const auto collision = map_collision(outcome->world, outcome->library.registry);
  ASSERT_TRUE(collision);
  // Compares pointers: the entity world must share the map's collision data, not hold a copy.
  EXPECT_EQ(outcome->entity_world->world.collision.clip_map, collision);
  // The application's settings replaced the new renderer's own, all but the map's fog.
  EXPECT_EQ(outcome->renderer.settings.znear, 2.0f);
  // The expected fog is worked out from the loaded map's art, so the start of -5 and halfway of -6
  // handed in by the fixture must not survive.
  const render::renderer::FogSettings map_fog = render::renderer::default_settings(outcome->world.art).fog;
  EXPECT_EQ(outcome->renderer.settings.fog.enabled, map_fog.enabled);
  EXPECT_EQ(outcome->renderer.settings.fog.start, map_fog.start);
  EXPECT_EQ(outcome->renderer.settings.fog.halfway, map_fog.halfway);
  ASSERT_TRUE(outcome->renderer.materials);
  EXPECT_FALSE(outcome->renderer.materials->prepared.empty());
  // The request's texture detail and filtering, which the player's settings gave.
  const render::material::FilterSettings& filter = outcome->renderer.materials->textures.filter;
  EXPECT_EQ(std::tuple(filter.anisotropy_max, filter.anisotropy_min, filter.mip_mode), std::tuple(4, 2, 2));
  const render::texture::MipSkip& skip = outcome->renderer.textures.mip_skip;
  EXPECT_EQ(std::tuple(skip.colour, skip.normal, skip.specular), std::tuple(0u, 1u, 2u));
  // Warming took the queued work.
  EXPECT_TRUE(outcome->renderer.warm_queue.empty());
  // The warm-up frame was drawn at its own size, making its draws' bind groups, so play's first frame does
  // not; what play meets later goes to the background builders, not to a frame.
  EXPECT_EQ(std::tuple(outcome->renderer.target_size.width, outcome->renderer.target_size.height),
            std::tuple(kWarmUpWidth, kWarmUpHeight));
  EXPECT_FALSE(outcome->renderer.pass_bind_groups.empty());
  EXPECT_TRUE(render::material::builders_running(*outcome->renderer.materials));
  EXPECT_EQ(outcome->renderer.materials->stats->late_pipelines.load(), 0u);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
}

TEST_F(GpuMapLoad, AMissingFastfileFailsWithTheDecodersTextBeforeAnyProgress) {
  if (!context) GTEST_SKIP();
  // Decodes the same missing map directly, so that the load's error is held against the decoder's
  // own words and not a text written out here.
  const auto expected = render::load_world(dir->path(), "", "mp_gone");
  ASSERT_FALSE(expected);
  auto load = start("mp_gone", ReloadTarget{});
  auto outcome = wait(load);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), expected.error().text());
  // Reading the world is what fails, and neither the progress nor the stage may have moved by
  // then.
  EXPECT_EQ(load.progress->progress.load(), 0u);
  EXPECT_EQ(load.progress->stage.load(), 0u);
}

}  // namespace
}  // namespace loader
