#include "client/app/live_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/route_fake.h"
#include "client/flythrough/path.h"
#include "client/input/pad.h"
#include "client/input/events.h"
#include "client/loader/preload.h"
#include "client/netplay/script_models.h"
#include "content/registry.h"
#include "testkit/clipmap/props.h"

namespace app {
namespace {

// The game steps of a running application without a map: no netplay, no shell, no renderer of the real
// kind, so the frame's mode is the world viewer's.
struct ViewerFixture : testing::FrameFixture {
  ViewerFixture() {
    const std::vector<flythrough::Vec3> spawns{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}, {0, 400, 0}};
    app.running->camera_path = flythrough::build_path(spawns, {-100, -100, -100, 500, 500, 200});
    app.running->camera = flythrough::camera_at(app.running->camera_path, 0);
  }
  std::expected<void, std::string> step(float frame_time) {
    const FrameTimes times{.now = clock.now(), .frame_time = frame_time, .delta = 0.016f, .game_delta = 0.016f, .gap_ms = 16};
    return step_game(app, game, route, loop, times);
  }

  input::InputState input = input::new_state_with_defaults();
  shell::Shell* shell = nullptr;
  std::unique_ptr<netplay::Netplay> netplay;
  GameSlot slot{.netplay = netplay, .services = {}, .parts = {}};
  testing::FakeRouteSteps route;
  LiveGameSteps game{{.input = input,
                       .slot = slot,
                       .shell = shell,
                       .running = app.running,
                       .clock = clock,
                       .fly = app.fly,
                       .camera = app.game.camera,
                       .sound_ready = {},
                       .set_sound = {},
                       .voice_step = {}}};
};

void expect_camera_at(const ViewInputs& camera, const flythrough::FlyCamera& expected) {
  EXPECT_FLOAT_EQ(camera.origin[0], expected.position[0]);
  EXPECT_FLOAT_EQ(camera.origin[1], expected.position[1]);
  EXPECT_FLOAT_EQ(camera.origin[2], expected.position[2]);
  EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
  EXPECT_FLOAT_EQ(camera.pitch, expected.pitch);
  EXPECT_FLOAT_EQ(camera.roll, 0);
}

// The flythrough samples its path at `--fly-at` when given, whatever the frame time, and at the frame time
// otherwise; the running state's camera, which the scene is drawn from, follows the sample.
TEST(LiveGameCamera, TheFlythroughSamplesItsPathAtTheAskedTime) {
  struct Case {
    const char* name;
    std::optional<float> fly_at;
    float frame_time;
    float sampled;
  };
  const Case cases[] = {
      {"at the frame time", std::nullopt, 3, 3},
      {"at --fly-at", 7.5f, 3, 7.5f},
      {"at --fly-at later on", 7.5f, 40, 7.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerFixture f;
    f.app.options.flythrough = true;
    f.app.options.fly_at = c.fly_at;
    f.app.game.camera.roll = 0.4f;
    ASSERT_TRUE(f.step(c.frame_time));
    const flythrough::FlyCamera expected = flythrough::camera_at(f.app.running->camera_path, c.sampled);
    expect_camera_at(f.app.game.camera, expected);
    EXPECT_EQ(f.app.running->camera.position, expected.position);
  }
}

// Without a shell the viewer flies from where the start's camera looked, at 450 units a second, 1800 with
// the sprint button held; the frame draws from the free camera.
TEST(LiveGameCamera, TheFreeCameraSetsOutFromTheStartsCamera) {
  struct Case {
    const char* name;
    std::uint32_t buttons;
    float travelled;
  };
  const Case cases[] = {{"walking", 0, 225}, {"sprinting", 0x2, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerFixture f;
    f.app.running->camera = {.position = {10, 20, 30}, .yaw = 0, .pitch = 0.2f};
    input::InputFrame binds;
    binds.forward = 1;
    binds.buttons = c.buttons;
    f.game.free_camera_step(binds, 0.5f);
    EXPECT_FLOAT_EQ(f.app.game.camera.origin[0], 10 + c.travelled);
    EXPECT_FLOAT_EQ(f.app.game.camera.origin[1], 20);
    EXPECT_FLOAT_EQ(f.app.game.camera.origin[2], 30);
    EXPECT_FLOAT_EQ(f.app.game.camera.pitch, 0.2f);
    // Later steps go on from the free camera, not from the start again.
    binds.forward = 0;
    binds.pitch = 10;  // looks down
    f.game.free_camera_step(binds, 0.5f);
    EXPECT_FLOAT_EQ(f.app.game.camera.origin[0], 10 + c.travelled);
    EXPECT_FLOAT_EQ(f.app.game.camera.pitch, 0.2f - 10 * 0.017453292f);
    EXPECT_FLOAT_EQ(f.app.fly.x, f.app.game.camera.origin[0]);
  }
}

// The frame's own light records are the renderer's client lights for that frame: the `dlight` test light
// as an omni light whose colour stays above 1, a spot with its cone; the renderer gives the list back
// unchanged after each frame, so a frame without lights must leave none behind.
TEST(LiveGameLights, TheFramesLightsReplaceTheRenderersClientLights) {
  using render::dlight::LightKind;
  const SceneLight spot{.kind = 1,
                        .axis = {0, 0, 1},
                        .cos_inner = 0.9f,
                        .cos_outer = 0.8f,
                        .apex_back = 4,
                        .origin = {1, 2, 3},
                        .colour = {0.5f, 0.25f, 1},
                        .radius = 200};
  const SceneLight frame[] = {test_light({10, 0, 0}, 0, 0), spot};
  std::vector<render::dlight::DynamicLight> lights(3);  // the last frame's
  hand_scene_lights(frame, lights);
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0].kind, LightKind::Omni);
  EXPECT_EQ(lights[0].origin, (render::dlight::Vec3{130, 0, 0}));
  EXPECT_EQ(lights[0].color, (render::dlight::Vec3{3.0f, 2.5f, 1.5f}));
  EXPECT_FLOAT_EQ(lights[0].radius, 300);
  EXPECT_EQ(lights[1].kind, LightKind::Spot);
  EXPECT_EQ(lights[1].axis, (render::dlight::Vec3{0, 0, 1}));
  EXPECT_FLOAT_EQ(lights[1].cos_inner, 0.9f);
  EXPECT_FLOAT_EQ(lights[1].cos_outer, 0.8f);
  EXPECT_FLOAT_EQ(lights[1].apex_back, 4);
  EXPECT_EQ(lights[1].origin, (render::dlight::Vec3{1, 2, 3}));
  EXPECT_EQ(lights[1].color, (render::dlight::Vec3{0.5f, 0.25f, 1}));
  EXPECT_FLOAT_EQ(lights[1].radius, 200);
  hand_scene_lights({}, lights);
  EXPECT_TRUE(lights.empty());
}

// A plain model at rest (the garage's script-model car, a vehicle) reaches the renderer unposed where it
// stands and faces; a broken one is passed over.
TEST(LiveGameModels, PlainModelsAreDrawnAtRest) {
  const auto car = std::make_shared<const assets::zone::XModel>();
  const netplay::PartInstance parts[] = {
      netplay::single_part(car, {.origin = {58, 2112.5f, 309.125f}, .angles = {0, 90, 0}}),
      netplay::single_part(nullptr, {}),
  };
  std::vector<render::renderer::ModelDraw> draws(3);  // the last frame's, one of them posed
  draws[0].pose.resize(4);
  draws[0].view_model = 1;
  fill_model_draws(parts, draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].model, car);
  EXPECT_TRUE(draws[0].pose.empty());
  EXPECT_EQ(draws[0].view_model, 0);
  EXPECT_EQ(draws[0].origin, (render::renderer::Vec3{58, 2112.5f, 309.125f}));
  EXPECT_EQ(draws[0].lighting_origin, draws[0].origin);
  EXPECT_NEAR(draws[0].angles[1], 90, 1e-3);
  EXPECT_NEAR(draws[0].angles[0], 0, 1e-3);
  EXPECT_FLOAT_EQ(draws[0].scale, 1);
}

// The selection word the map pick reads: attack confirms, melee and reload cancel, the rest is not its.
TEST(LiveGameInput, TheButtonsGiveTheMapPicksConfirmAndCancel) {
  struct Case {
    std::uint32_t buttons;
    std::uint32_t selection;
  };
  const Case cases[] = {{input::kButtonAttack, netplay::kSelectConfirm},
                        {input::kButtonMelee, 0x4},
                        {input::kButtonReload, 0x10},
                        {input::kButtonActivate | input::kButtonSprint | input::kButtonAds, 0},
                        {input::kButtonAttack | input::kButtonReload, 0x11}};
  for (const Case& c : cases) {
    input::InputFrame frame;
    frame.buttons = c.buttons;
    const netplay::GameInput made = game_input(frame);
    EXPECT_EQ(made.selection, c.selection) << c.buttons;
    EXPECT_EQ(made.buttons, c.buttons);
  }
}

// A joined game reads its world's collision map apart from the content the preload list is gathered from,
// so the two hold equal definitions with models of their own. The props must draw the content's models,
// whose pipelines were warmed before play; with no collision map in the content they come from the one set.
TEST(LiveMapServicesProps, ThePropsDrawTheModelsTheContentHolds) {
  const auto clip_map_with_props = [] {
    auto map = std::make_shared<assets::zone::Clipmap>();
    map->dyn_entity_defs = testkit::box_room_props();
    return std::shared_ptr<const assets::zone::Clipmap>(std::move(map));
  };
  const auto read_apart = clip_map_with_props();
  for (const bool content_holds_map : {true, false}) {
    SCOPED_TRACE(content_holds_map ? "the content holds the map" : "the content holds no map");
    content::ContentRegistry content = content::new_registry();
    if (content_holds_map) content.map.clip_map = {{.tag = content::zone_tag::kMap, .payload = clip_map_with_props()}};
    LiveMapServices services;
    services.collision = read_apart;

    const std::vector<netplay::DynamicProp> spawned = services.spawn_dynents(content);

    const std::array<loader::CharacterNames, 2> characters{};
    const std::vector<std::shared_ptr<const assets::zone::XModel>> warmed = loader::gather_preload(content, characters).models;
    std::vector<std::shared_ptr<const assets::zone::XModel>> expected;
    for (const auto& defs : (content_holds_map ? content::find_clip_map(content) : read_apart)->dyn_entity_defs) {
      for (const auto& def : *defs) expected.push_back(def.model);
    }
    ASSERT_EQ(spawned.size(), services.props.props.size());
    ASSERT_EQ(services.props.props.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(services.props.props[i].model, expected[i]) << "prop " << i;
      if (content_holds_map) {
        EXPECT_NE(std::ranges::find(warmed, services.props.props[i].model), warmed.end()) << "prop " << i << " is not warmed";
      }
    }
  }
}

}  // namespace
}  // namespace app
