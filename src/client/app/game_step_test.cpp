/*
 * Drives `step_game` with fakes in place of the game, route and connect steps, and checks what
 * each kind of frame does. The game fake logs its calls as text in `calls` and keeps the last
 * settings, projection and scene fill it was given. Tests set the fake's state, dvars or `result`,
 * run one or more steps, then compare the log or the kept values. The fake's `result` stays set
 * between steps, so a second step sees the same view unless the test changes it.
 */
#include "client/app/game_step.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/control_ops.h"
#include "client/app/testing/connect_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/game_fake.h"
#include "client/app/testing/route_fake.h"
#include "net/session.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// `app` holds pointers to this object's own fakes, so a fixture has to stay where it was built.
struct GameFixture : testing::FrameFixture {
  GameFixture() {
    app.route_steps = &route;
    app.connect_steps = &connect_steps;
    app.running->fov_x = 1.5f;
  }
  std::expected<void, std::string> step(float delta = 0.016f) {
    // The game's delta is capped at 0.1 s while `delta` and `gap_ms` are not: `step(0.5f)` gives
    // 0.1, 0.5 and 500.
    const FrameTimes times{.now = clock.now(), .frame_time = 3, .delta = delta, .game_delta = std::min(delta, 0.1f), .gap_ms = delta * 1000};
    return step_game(app, game, route, loop, times);
  }
  // Puts a real client session in the server state, because voice is queued on the session itself
  // and not through the fake.
  void connected() {
    game.server.state = net::connection::Connected{
        std::make_unique<net::ClientSession>(net::session::new_client_session(net::Address{}, 1234))};
  }
  testing::FakeGameSteps game;
  testing::FakeRouteSteps route;
  testing::FakeConnectSteps connect_steps;
};

// `ElementsAre` fixes the whole log, so an extra, missing or moved call fails. No ads toggle or
// model step shows up, since the result asks for no toggle and no model is pending.
TEST(GameStep, AGameFrameInOrder) {
  GameFixture f;
  f.game.sound = true;
  f.game.result.release_keys = {13};
  f.game.result.view = GameView{};
  EXPECT_TRUE(f.step());
  EXPECT_THAT(f.game.calls, ElementsAre("update_binds", "set_sound 80 500", "update_hud_state", "store_settings", "set_projection",
                                        "voice_step quiet", "game_frame", "release_key 13", "set_view_freeze off", "update_hud",
                                        "fill_scene"));
  ASSERT_TRUE(f.game.projection);
  // The aspect follows from the surface's size: 1280 by 720 gives about 1.78.
  EXPECT_FLOAT_EQ(f.game.projection->aspect, 1280.0f / 720.0f);
}

// "dev hitflesh" sets the App's request; the next game frame hands it to the game once.
TEST(GameStep, AHitFleshRequestReachesTheGameOnce) {
  GameFixture f;
  f.game.result.view = GameView{};
  f.app.dev.hit_flesh_pending = true;
  EXPECT_TRUE(f.step());
  ASSERT_TRUE(f.game.stored);
  EXPECT_TRUE(f.game.stored->flesh_hit);
  EXPECT_FALSE(f.app.dev.hit_flesh_pending);
  // The second step overwrites `stored`, so a false here shows the request was used up by the
  // first.
  EXPECT_TRUE(f.step());
  EXPECT_FALSE(f.game.stored->flesh_hit);
}

// "dev laser" holds the App's switch; every game frame hands its state to the game, which casts the beam
// while it is on.
TEST(GameStep, TheLaserSwitchFollowsTheAppIntoEveryFrame) {
  GameFixture f;
  f.game.result.view = GameView{};
  EXPECT_TRUE(f.step());
  ASSERT_TRUE(f.game.stored);
  EXPECT_FALSE(f.game.stored->dev_beam) << "off until asked for";
  f.app.dev.laser = true;
  EXPECT_TRUE(f.step());
  EXPECT_TRUE(f.game.stored->dev_beam);
  EXPECT_TRUE(f.step());
  EXPECT_TRUE(f.game.stored->dev_beam) << "a switch, not a one-frame request";
  // Switching off needs no extra call; the next frame's copy of the switch carries it.
  f.app.dev.laser = false;
  EXPECT_TRUE(f.step());
  EXPECT_FALSE(f.game.stored->dev_beam);
}

TEST(GameStep, ARefusedJoinUnderAutoplayFailsTheFrame) {
  GameFixture f;
  f.app.options.autoplay = true;
  f.game.server.state = net::connection::Refused{"Server is full."};
  EXPECT_EQ(f.step(), std::unexpected(std::string("the server refused the connection: Server is full.")));
  // The log ends after the binds, which shows that the frame failed before the settings, voice or
  // game state were touched.
  EXPECT_THAT(f.game.calls, ElementsAre("update_binds"));

  // The same refused state without autoplay: the step succeeds and the frame goes on.
  GameFixture player;
  player.game.server.state = net::connection::Refused{"Server is full."};
  EXPECT_TRUE(player.step()) << "without --autoplay the load steps handle it";
}

TEST(GameStep, TheConnectionTakesItsTimeoutFreezeAndCheats) {
  GameFixture f;
  f.game.dvar_table.set("cl_timeout", "0");
  EXPECT_TRUE(f.step());
  // Zero does not mean no time-out; it comes out as 1000 ms.
  EXPECT_EQ(f.game.server.timeout, std::chrono::milliseconds(1000));
  // Text that is no number yields no time-out, so the 1000 ms from the step before must survive.
  f.game.dvar_table.set("cl_timeout", "later");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(f.game.server.timeout, std::chrono::milliseconds(1000)) << "a text keeps the time-out";

  GameFixture demo;
  demo.game.dvar_table.set("cl_freezeDemo", "1");
  auto playback = std::make_unique<net::DemoPlayback>();
  // The playback moves into the server state below, but the object it owns stays in place, so this
  // pointer remains good for looking at it and changing it.
  net::DemoPlayback* held = playback.get();
  net::ui::GameState& state = playback->game_state;
  // The cheat flag is read from string 1, so the list needs at least two entries.
  state.config_strings.resize(2);
  state.config_strings[1] = "\\sv_cheats\\1\\mapname\\mp_tiny";
  demo.game.server.state = net::connection::PlayingDemo{std::move(playback)};
  EXPECT_TRUE(demo.step());
  EXPECT_TRUE(held->paused);
  // A second frame with the same string must not apply the flag again; the count of 1 below covers
  // both steps.
  EXPECT_TRUE(demo.step());
  EXPECT_EQ(std::ranges::count(demo.game.calls, "apply_cheats on"), 1) << "applied when it changes";
  // Here the key is gone rather than set to 0, and that too has to turn cheats off.
  held->game_state.config_strings[1] = "\\mapname\\mp_tiny";
  EXPECT_TRUE(demo.step());
  EXPECT_THAT(demo.game.calls, Contains("apply_cheats off"));
}

TEST(GameStep, VoiceIsQueuedOnlyWhileConnected) {
  GameFixture f;
  // Held buttons are what count for talk, not commands, so the state lasts as long as the button
  // is down.
  f.game.binds.held_buttons = {"talk"};
  f.connected();
  EXPECT_TRUE(f.step());
  EXPECT_TRUE(f.app.game.talking);
  const auto& session = *std::get<net::connection::Connected>(f.game.server.state).session;
  // Both blocks from the fake's one voice step land in the session's queue.
  EXPECT_EQ(session.voice_out.size(), 2u);

  // With voice switched off the held button is ignored, yet the voice step still runs and is told
  // that nobody talks.
  GameFixture off;
  off.game.binds.held_buttons = {"talk"};
  off.game.dvar_table.set("cl_voice", "0");
  EXPECT_TRUE(off.step());
  EXPECT_FALSE(off.app.game.talking);
  EXPECT_THAT(off.game.calls, Contains("voice_step quiet"));
}

TEST(GameStep, TheSceneTakesTheTestLightAndShellshock) {
  struct Case {
    std::optional<std::string_view> dlight;
    bool cheats_shellshock_off;
    std::size_t lights;
    bool shellshock;
    bool dev_light = false;  // the control channel's `dev dlight`
  };
  // The light comes from either source and never twice: dlight 0 with the dev switch gives one,
  // and so does dlight 1 with it. The text "yes" counts as on.
  const Case cases[] = {{std::nullopt, false, 0, true}, {"0", false, 0, true},       {"1", false, 1, true},
                        {"yes", true, 1, false},        {std::nullopt, false, 1, true, true}, {"0", false, 1, true, true},
                        {"1", false, 1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} dev {}", c.dlight.value_or("<unset>"), c.dev_light));
    GameFixture f;
    f.app.dev.dynamic_lights = c.dev_light;
    if (c.dlight) f.game.dvar_table.set("dlight", *c.dlight);
    if (c.cheats_shellshock_off) {
      f.game.dvar_table.set("sv_cheats", "1");
      f.game.dvar_table.set("cg_drawShellshock", "0");
    }
    // The roll of 0.5 and the mesh count of 4 differ from their defaults, so the checks below fail
    // if either is not copied.
    f.game.result.view = GameView{.origin = {1, 2, 3}, .yaw = 0, .pitch = 0, .roll = 0.5f, .fov = {}, .mesh_count = 4, .lights = {},
                                  .shellshock = true};
    EXPECT_TRUE(f.step());
    ASSERT_TRUE(f.game.fill);
    EXPECT_EQ(f.game.fill->lights.size(), c.lights);
    EXPECT_EQ(f.game.fill->shellshock, c.shellshock);
    EXPECT_EQ(f.app.recording.view_mesh_count, 4u);
    EXPECT_EQ(f.app.game.camera.roll, 0.5f);
  }
  GameFixture look;
  look.game.result.view = GameView{};
  // All eight numbers differ, so two swapped entries would show.
  look.game.result.view->look_dof = {2, 8, 10, 60, 1000, 7000, 6, 1.8f};
  look.game.result.view->capture_requested = true;
  EXPECT_TRUE(look.step());
  ASSERT_TRUE(look.game.fill);
  // The frame leaves the flags alone; 1 is the default of `SceneFill`.
  EXPECT_EQ(look.game.fill->dof_flags, 1);
  EXPECT_EQ(look.game.fill->dof, look.game.result.view->look_dof);
  EXPECT_TRUE(look.game.fill->raise_capture);

  // Without a renderer the view still has to be handed back, through `drop_view`.
  GameFixture bare;
  bare.game.renderer = false;
  bare.game.result.view = GameView{};
  EXPECT_TRUE(bare.step());
  EXPECT_THAT(bare.game.calls, Contains("drop_view"));
}

// The scene takes the look state's film settings through the film dvars, and the probes read what the
// frame handed on: the brightness measured from the look state's, the sample through the same dvars.
TEST(GameStep, TheFilmSettingsReachTheSceneAndTheProbes) {
  GameFixture f;
  // Builds the facts anew on each call, so a probe shows the app and the dvars as they are at that
  // moment.
  const auto probe = [&](std::string_view name) {
    host::ProbeFacts facts;
    facts.renderer = renderer_probes(f.app, true);
    facts.film = film_probes(f.app, f.game.dvars());
    return probe_value(facts, name);
  };
  // Empty rather than zero: there is no film reading until a game frame with a view has stored
  // one.
  EXPECT_EQ(probe("brightness"), std::nullopt) << "no game frame has read the film settings";
  EXPECT_EQ(probe("film_sample"), std::nullopt);
  EXPECT_EQ(probe("shock"), "1");
  EXPECT_EQ(probe("fullbright"), "0");
  EXPECT_FALSE(renderer_probes(f.app, false));

  const std::pair<std::string_view, std::string_view> settings[] = {
      {"sv_cheats", "1"},      {"r_brightness", "0.25"},   {"r_contrast", "2"},
      {"r_desaturation", "0"}, {"cg_drawShellshock", "0"}, {"r_fullbright", "1"}};
  for (const auto& [name, value] : settings) f.game.dvar_table.set(name, value);
  f.game.result.view = GameView{};
  f.game.result.view->film.brightness = 0.1f;
  f.game.result.view->film.contrast = 1.5f;
  f.game.result.view->glow = {.radius = 4, .bloom_cutoff = 0.6f, .enabled = true};
  EXPECT_TRUE(f.step());
  ASSERT_TRUE(f.game.fill);
  // Brightness is added and contrast multiplied: 0.1 + 0.25 = 0.35 and 1.5 * 2 = 3.0.
  EXPECT_FLOAT_EQ(f.game.fill->film.brightness, 0.35f);
  EXPECT_FLOAT_EQ(f.game.fill->film.contrast, 3.0f);
  EXPECT_EQ(f.game.fill->glow, f.game.result.view->glow) << "the glow tweaks are off";
  EXPECT_TRUE(f.game.fill->fullbright);
  // The probe takes the look state's share off again, 0.35 - 0.1 = 0.25, which is the dvar's own
  // value.
  EXPECT_EQ(probe("brightness"), "0.25");
  EXPECT_EQ(probe("film_sample"), "0.25 2.00 0.25");
  EXPECT_EQ(probe("shock"), "0");
  EXPECT_EQ(probe("fullbright"), "1");

  // The view still brings 0.1, so a probe of 0.00 shows that its base is not counted in.
  f.game.dvar_table.set("r_brightness", "0");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(probe("brightness"), "0.00");
  EXPECT_EQ(probe("film_sample"), "0.00 2.00 0.25");

  // With the tweaks on, the glow is the tweak dvars', held to their ranges.
  f.game.dvar_table.set("r_glowUseTweaks", "1");
  f.game.dvar_table.set("r_glowTweakEnable", "1");
  f.game.dvar_table.set("r_glowTweakRadius0", "40");
  EXPECT_TRUE(f.step());
  // The 40 asked for is cut to 32, the top of the radius range.
  EXPECT_FLOAT_EQ(f.game.fill->glow.radius, 32);
  EXPECT_TRUE(f.game.fill->glow.enabled);
}

// Each fixture switches on one mode and checks the full log. All four end in the quiet voice step,
// which a game frame would not place last.
TEST(GameStep, TheOtherKindsOfFrame) {
  GameFixture showcase;
  showcase.game.showcase = true;
  EXPECT_TRUE(showcase.step());
  // The showcase takes no binds at all.
  EXPECT_THAT(showcase.game.calls, ElementsAre("step_showcase", "voice_step quiet"));

  GameFixture loading;
  loading.game.loading = true;
  loading.game.binds.commands = {"togglemenu"};
  EXPECT_TRUE(loading.step());
  EXPECT_THAT(loading.game.calls, ElementsAre("update_binds", "voice_step quiet"));
  // While a map loads, the menu command ends the session instead of opening a menu.
  EXPECT_THAT(loading.route.calls, ElementsAre("end_session"));

  GameFixture menus;
  menus.game.game_state = false;
  // The free camera needs the shell to be absent, so the fixture takes it away.
  menus.game.shell = false;
  EXPECT_TRUE(menus.step());
  EXPECT_THAT(menus.game.calls, ElementsAre("update_binds", "free_camera_step", "voice_step quiet"));

  GameFixture fly;
  fly.game.game_state = false;
  fly.game.fly_path = true;
  fly.app.options.flythrough = true;
  // Set to 7 while the fixture's frame time is 3, so the logged 7 shows that the option wins.
  fly.app.options.fly_at = 7.0f;
  EXPECT_TRUE(fly.step());
  EXPECT_THAT(fly.game.calls, ElementsAre("fly_path_camera 7", "voice_step quiet"));
}

TEST(GameStep, ModelsAfterTheGameStateWithinTheirBudget) {
  GameFixture f;
  f.game.pending = 3;
  EXPECT_TRUE(f.step());
  // The budget in nanoseconds, 2 ms.
  EXPECT_THAT(f.game.calls, Contains("prepare_models 2000000"));
  EXPECT_EQ(f.app.game.models_prepared, 3u);
  // Cleared so that the first step's entry cannot hide what the second does. The fake prepared all
  // three models at once, so nothing is pending and no call may follow.
  f.game.calls.clear();
  EXPECT_TRUE(f.step());
  EXPECT_THAT(f.game.calls, Not(Contains(::testing::StartsWith("prepare_models"))));
}

}  // namespace
}  // namespace app
