// The load and game steps on the real modules: the dedicated server's own rules on loopback run mp_tiny
// of the synthetic install; the client loads the map on the map-load thread on the software GPU, the
// finished load becomes the game state and the renderer, the autoplay answers the game's menus, the
// player spawns and the HUD the menus draw is filled; a map the install lacks and a failed download end in
// the error popup's text.
#include "client/app/live_load.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "client/app/frame.h"
#include "client/app/loads.h"
#include "client/app/game_control.h"
#include "client/app/live_game.h"
#include "client/app/live_session.h"
#include "client/app/live_sound.h"
#include "client/hud/killcam.h"
#include "client/hud/reticle.h"
#include "client/input/cvar.h"
#include "client/input/events.h"
#include "client/listen/listen.h"
#include "client/listen/testing/listen_reset.h"
#include "client/loader/map_thread.h"
#include "client/netplay/control_ops.h"
#include "client/netplay/live/map_look.h"
#include "client/netplay/stat_sync.h"
#include "client/shell/game_hud.h"
#include "client/shell/server_events.h"
#include "client/shell/testing/headless_shell.h"
#include "content/game_files.h"
#include "net/game_state.h"
#include "net/server_command.h"
#include "platform/clock.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/main/program_seams.h"
#include "server/net/network.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"
#include "util/decimal.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The client's side of one session: the App and the real session, load and game steps over its slots.
struct Client {
  explicit Client(std::shared_ptr<const render::gpu::GpuContext> made) : gpu(std::move(made)) {
    app.clock = &clock;
    app.options.autoplay = true;
    app.options.no_sound = true;  // the map's sound mixes without a device
    app.running.emplace();
    app.running->surface.configuration.format = gpuapi::TextureFormat::Rgba8Unorm;
    session.steps = &session_steps;
    session.clock = &clock;
  }

  std::shared_ptr<const render::gpu::GpuContext> gpu;
  platform::ManualClock clock;
  App app;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell* shell = nullptr;
  std::unique_ptr<netplay::Netplay> netplay;
  GameSlot game{.netplay = netplay, .services = {}, .parts = {}};
  LoadSlot load;
  std::optional<std::string> pending_demo;
  std::optional<sound::SoundState> sound;
  std::optional<content::Vfs> files;
  SoundCard card;
  VideoSteps* video = nullptr;
  Session session;
  PendingRequest pending;
  LiveSessionSteps session_steps{{.input = input,
                                  .shell = shell,
                                  .netplay = netplay,
                                  .download = app.download,
                                  .pending_demo = pending_demo,
                                  .sound = sound,
                                  .game_files = files,
                                  .running = app.running,
                                  .video = video,
                                  .hooks = {.start_map_load =
                                                [this](loader::MapLoadRequest request) {
                                                  request.texture_setting = "0";
                                                  start_gpu_load(load, std::move(request), gpu, gpuapi::TextureFormat::Rgba8Unorm);
                                                },
                                            .abandon_map_load = [this] { load.load.reset(); },
                                            .drop_renderer = [this]() -> std::optional<RendererFailures> {
                                              if (!app.running->renderer) return std::nullopt;
                                              app.running->renderer.reset();
                                              return RendererFailures{};
                                            },
                                            .reset_view = {}}}};
  LiveLoadSteps load_steps{{.app = app,
                            .input = input,
                            .shell = shell,
                            .session = session,
                            .pending = pending,
                            .pending_demo = pending_demo,
                            .game = game,
                            .load = load,
                            .clock = clock,
                            .start_sound_loader = [this](std::optional<std::string_view> mod, std::string_view map,
                                                         bool sound_on) -> std::unique_ptr<netplay::SoundState> {
                              return start_map_sound(
                                  {.root = app.options.install, .game = std::string(mod.value_or("")), .map = std::string(map)},
                                  sound_on, card);
                            },
                            .stats = {},
                            .write_profile_stats = {},
                            .device_lost = {}}};
  LiveGameSteps game_steps{{.input = input,
                            .slot = game,
                            .shell = shell,
                            .running = app.running,
                            .clock = clock,
                            .fly = app.fly,
                            .camera = app.game.camera,
                            .sound_ready = [this] { return map_sound_ready(netplay.get()); },
                            .set_sound = [this](float volume, const sound::CheatSoundSettings& cheats) {
                              set_map_sound(netplay.get(), volume, cheats);
                            },
                            .voice_step = {}}};

  std::string error_message() { return std::string(input::cvar::get(input.dvars, kErrorMessageDvar).value_or("")); }

  // Frames of the load steps until the load has ended one way or the other.
  void follow_until_loaded(const std::function<void()>& between = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (load.load && !load.precache_pending && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(follow_loads(app, load_steps).has_value());
      between();
      std::this_thread::yield();
    }
  }
};

class LiveLoad : public testkit::gpu::GpuTest {
 protected:
  static void SetUpTestSuite() {
    dir = new testkit::TempDir();
    testkit::SyntheticInstall install = testkit::main_job_install();
    testkit::add_tiny_copy(install);
    install.write(dir->path() / "install");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    GpuTest::SetUp();
    listen::testing::reset_shared();
  }
  void TearDown() override {
    loader::join_retired_loads();
    listen::testing::reset_shared();
    GpuTest::TearDown();
  }

  std::unique_ptr<Client> client() {
    auto made = std::make_unique<Client>(std::make_shared<const render::gpu::GpuContext>(*context));
    made->app.options.install = dir->path() / "install";
    return made;
  }

  // The dedicated server's rules on mp_tiny (or the map named), bound to a loopback port the system picked.
  std::unique_ptr<server::Server> start_server(net::Address& address, std::string_view map = testkit::kTinyMap) {
    const std::vector<std::string> words = {"+set", "bot_count", "0", "+set", "net_port", "0", "+map", std::string(map)};
    server::ServerConfig config = server::main::server_config(dir->path() / "install", words, false);
    config.udp_host = {127, 0, 0, 1};
    config.data_folder = dir->path();
    auto made = server::construct(std::move(config));
    EXPECT_TRUE(made.has_value()) << made.error();
    if (!made) return nullptr;
    server::run_command_buffer(**made);
    auto* state = dynamic_cast<server::NetState*>((*made)->network.get());
    EXPECT_NE(state, nullptr) << "the server bound no socket";
    if (state == nullptr) return nullptr;
    address = net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);
    return std::move(*made);
  }

  static void server_frame(server::Server& server, Client& c) {
    server.network->handle_packet(server, 0ns);
    server.level_time += server.frame_length;
    server::server_frame(server);
    c.clock.advance(std::chrono::milliseconds(server.frame_length));
  }

  // Client and server frames in turn as the frame driver runs them (the loads, the game frame unless a map
  // loads, then the level change the server asked for) until `done` holds; a map load is waited for without
  // server frames, as its wall time says nothing of the game's.
  static void play_until(Client& c, server::Server& server, const std::function<bool()>& done) {
    for (int n = 0; n < 900 && !done(); ++n) {
      ASSERT_TRUE(follow_loads(c.app, c.load_steps).has_value());
      if (c.load.load && !c.load.precache_pending) {
        ASSERT_NO_FATAL_FAILURE(c.follow_until_loaded());
        continue;
      }
      (void)c.game_steps.game_frame(static_cast<float>(server.frame_length) / 1000.0f, {});
      ASSERT_TRUE(take_level_change(c.app, c.load_steps).has_value());
      server_frame(server, c);
    }
  }

  // A client joined to the server's mp_tiny (or the map named), its precache list prepared and the player
  // spawned.
  std::unique_ptr<Client> joined(server::Server& server, const net::Address& address,
                                 std::string_view map = testkit::kTinyMap) {
    auto c = client();
    begin_map_load(c->app.options.install, c->session, map, "", loader::JoinTarget{address});
    c->follow_until_loaded();
    if (c->netplay == nullptr) {
      ADD_FAILURE() << "the load made no game state: " << c->error_message();
      return nullptr;
    }
    play_until(*c, server, [&] { return c->netplay->play.spawn_count > 0 && !c->load.load; });
    if (c->netplay->play.spawn_count == 0) ADD_FAILURE() << "the player never spawned";
    return c;
  }

  static inline testkit::TempDir* dir = nullptr;
};

TEST_F(LiveLoad, AJoinedMapBecomesTheGameAndTheRendererAndThePlayerSpawns) {
  if (!context) GTEST_SKIP();
  net::Address address;
  auto server = start_server(address);
  ASSERT_NE(server, nullptr);
  auto c = client();

  begin_map_load(c->app.options.install, c->session, testkit::kTinyMap, "", loader::JoinTarget{address});
  ASSERT_TRUE(c->load.load.has_value()) << "the session's hook started no load";
  ASSERT_NO_FATAL_FAILURE(c->follow_until_loaded());
  ASSERT_EQ(c->error_message(), "");
  ASSERT_NE(c->netplay, nullptr) << "the finished load made no game state";
  ASSERT_NE(dynamic_cast<RendererPart*>(c->app.running->renderer.get()), nullptr) << "the loaded world is not the renderer";
  EXPECT_EQ(c->app.current_map, testkit::kTinyMap);
  EXPECT_EQ(input::cvar::get(c->input.dvars, "mapname").value_or(""), std::string_view(testkit::kTinyMap));
  ASSERT_NE(c->game.current(), nullptr) << "the game has no frame parts";

  // Game frames and server frames in turn: the precache list is prepared, the autoplay answers the menus.
  bool entered = false;
  std::optional<GameView> view;
  for (int n = 0; n < 600 && !(entered && !c->load.load); ++n) {
    ASSERT_TRUE(follow_loads(c->app, c->load_steps).has_value());
    GameFrameResult result = c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, {});
    entered = entered || result.entered_level;
    if (result.view) view = std::move(result.view);
    server_frame(*server, *c);
  }
  EXPECT_FALSE(c->load.load.has_value()) << "the precache list was never prepared";
  EXPECT_TRUE(entered) << "the player never entered the level";
  // The shell knows the server the game is connected to, which serverstatus asks without a name.
  {
    shell::Shell shell;
    note_server(shell, c->netplay.get());
    EXPECT_TRUE(shell.connected);
    EXPECT_EQ(shell.server_address, net::format_address(address));
    note_server(shell, nullptr);
    EXPECT_FALSE(shell.connected);
    EXPECT_EQ(shell.server_address, "");
  }
  EXPECT_GT(c->netplay->play.spawn_count, 0u);
  ASSERT_TRUE(view.has_value()) << "no frame produced a view";
  // The game's look is the map's own; the autoplay does not aim, so the depth of field rests.
  EXPECT_NE(netplay::live::look_of(*c->netplay), nullptr);
  EXPECT_EQ(view->look_dof, (std::array<float, 8>{0, 0, 0, 0, 5000, 5000, 6, 0}));
  EXPECT_FALSE(view->shellshock);
  // The map's vision is the view's film and glow, and the scene's fill hands them and the switches to the
  // renderer's frame.
  EXPECT_TRUE(view->film.enabled);
  EXPECT_FLOAT_EQ(view->film.contrast, 1.2f);
  EXPECT_EQ(view->film.light_tint, (std::array<float, 3>{1.1f, 1.05f, 0.85f}));
  EXPECT_TRUE(view->glow.enabled);
  EXPECT_FLOAT_EQ(view->glow.radius, 4);
  {
    auto* part = dynamic_cast<RendererPart*>(c->app.running->renderer.get());
    ASSERT_TRUE(part->frame.has_value());
    SceneFill fill;
    fill.fullbright = true;
    fill.film = view->film;
    fill.glow = view->glow;
    c->game_steps.fill_scene(*view, fill);
    const render::post::FrameEffects& effects = part->frame->post.effects;
    EXPECT_TRUE(effects.film.enabled);
    EXPECT_FLOAT_EQ(effects.film.contrast, 1.2f);
    EXPECT_FLOAT_EQ(effects.film.brightness, 0.05f);
    EXPECT_FLOAT_EQ(effects.film.desaturation, 0.1f);
    EXPECT_EQ(effects.film.dark_tint, (std::array<float, 3>{0.7f, 0.85f, 1}));
    EXPECT_TRUE(effects.glow.enabled);
    EXPECT_FLOAT_EQ(effects.glow.radius, 4);
    EXPECT_FLOAT_EQ(effects.glow.bloom_cutoff, 0.6f);
    EXPECT_FLOAT_EQ(effects.glow.bloom_intensity, 0.5f);
    EXPECT_EQ(part->renderer.settings.fullbright, 1);
    // The graphics values read what the fill handed over.
    RendererGraphics graphics;
    read_renderer_graphics(renderer_records(*part, c->app.running->surface.configuration.format), graphics);
    EXPECT_EQ(graphics.film.leading, (std::array<float, 3>{1.2f, 0.05f, 0.1f}));
    EXPECT_EQ(graphics.glow_tweak.numbers[0], 4);
    c->game_steps.fill_scene(*view, SceneFill{});
    EXPECT_FALSE(effects.film.enabled);
    EXPECT_EQ(part->renderer.settings.fullbright, 0);

    // The test light is the renderer's dynamic light of the frame; without the laser switch no quads.
    SceneFill lit;
    lit.lights.push_back(test_light(view->origin, view->yaw, view->pitch));
    c->game_steps.fill_scene(*view, lit);
    ASSERT_EQ(part->renderer.dynamic_lights.size(), 1u);
    const render::dlight::DynamicLight& light = part->renderer.dynamic_lights[0];
    EXPECT_EQ(light.kind, render::dlight::LightKind::Omni);
    EXPECT_EQ(light.origin, lit.lights[0].origin);
    EXPECT_EQ(light.color, lit.lights[0].colour);
    EXPECT_EQ(light.radius, 300);
    EXPECT_TRUE(part->renderer.dynamic_meshes.empty());

    // The laser switch makes the world step cast a beam from the eye along the view; its quads are the
    // renderer's dynamic mesh, and the next fill without it takes the light and the quads away.
    const netplay::MaterialRef tracer = c->netplay->first_material;
    const netplay::MaterialRef laser_light = c->netplay->laser_light_material;
    const auto laser = std::make_shared<const assets::zone::Material>();
    netplay::set_effect_materials(*c->netplay, tracer, laser, laser_light);
    GameSettings with_laser;
    with_laser.dev_beam = true;
    c->game_steps.store_settings(with_laser);
    EXPECT_TRUE(c->netplay->dev_beam);
    // Turned and looking down a little, so that degrees taken for radians or yaw for pitch would show; the
    // autoplay, which would take the turn over, rests meanwhile.
    auto autoplay = std::exchange(c->netplay->autoplay, std::nullopt);
    input::InputFrame turn;
    turn.yaw = 35;
    turn.pitch = 20;
    std::optional<GameView> aimed;
    for (int n = 0; n < 3; ++n) {
      aimed = c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, n == 0 ? turn : input::InputFrame{}).view;
    }
    c->netplay->autoplay = std::move(autoplay);
    ASSERT_TRUE(aimed.has_value());
    EXPECT_GT(std::fabs(aimed->pitch), 0.1f);
    EXPECT_GT(std::fabs(aimed->yaw - view->yaw), 0.1f);
    c->game_steps.fill_scene(*aimed, SceneFill{});
    EXPECT_TRUE(part->renderer.dynamic_lights.empty());
    ASSERT_EQ(part->renderer.dynamic_meshes.size(), 1u);
    const render::DynamicMesh& beam = part->renderer.dynamic_meshes[0];
    EXPECT_EQ(beam.material, laser);
    ASSERT_EQ(beam.vertices.size(), 6u) << "one beam, one quad";
    const std::array<float, 3> forward{std::cos(aimed->yaw) * std::cos(aimed->pitch),
                                       std::sin(aimed->yaw) * std::cos(aimed->pitch), std::sin(aimed->pitch)};
    const std::array<float, 3> eye{aimed->origin[0], aimed->origin[1], aimed->origin[2] - 6};
    float farthest = 0;
    std::array<float, 3> far_end{};
    for (const render::DynamicVertex& v : beam.vertices) {
      const std::array<float, 3> d{v.position[0] - eye[0], v.position[1] - eye[1], v.position[2] - eye[2]};
      const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (distance > farthest) {
        farthest = distance;
        far_end = d;
      }
    }
    ASSERT_GT(farthest, 20.0f) << "the beam reaches out from the eye";
    const float along = (far_end[0] * forward[0] + far_end[1] * forward[1] + far_end[2] * forward[2]) / farthest;
    EXPECT_GT(along, 0.99f) << "the beam follows the view";
    c->game_steps.store_settings(GameSettings{});
    ASSERT_TRUE(c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, {}).view.has_value());
    c->game_steps.fill_scene(*aimed, SceneFill{});
    EXPECT_TRUE(part->renderer.dynamic_meshes.empty()) << "the beam goes with the switch";
    netplay::set_effect_materials(*c->netplay, tracer, nullptr, laser_light);
  }

  // The map's sound came with it: its tables loaded on the loader thread, mixed without a device, the
  // level faded in over the time the cheat rule gives, and the listener follows the view.
  MapSound* sound = map_sound(c->netplay.get());
  ASSERT_NE(sound, nullptr) << "the game state holds no map sound";
  const auto sound_deadline = std::chrono::steady_clock::now() + 120s;
  while (!map_sound_ready(c->netplay.get()) && std::holds_alternative<sound::Loading>(sound->state.slot) &&
         std::chrono::steady_clock::now() < sound_deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(map_sound_ready(c->netplay.get())) << sound->report_stats().dump();
  const audio::AudioEngine& engine = std::get<sound::Ready>(sound->state.slot).engine;
  EXPECT_FALSE(engine.stream) << "--no-sound opens no device";
  EXPECT_EQ(sound->state.fade_time, 250u) << "without cheats the level fades in over 250 ms";
  EXPECT_NE(sound->state.fade_phase, sound::FadePhase::None);
  const std::uint64_t clicks_before = engine.alias_plays.contains("ui_click") ? engine.alias_plays.at("ui_click") : 0;
  // A server's sound command and a talker's voice block reach the engine through the game frame.
  c->netplay->connection.received_commands.push_back("lsnd ui_click");
  c->netplay->connection.received_voice.push_back({.sequence = 1, .talker = 3, .block = {}});
  for (int n = 0; n < 3; ++n) {
    GameFrameResult result = c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, {});
    if (result.view) view = std::move(result.view);
    server_frame(*server, *c);
  }
  EXPECT_EQ(engine.alias_plays.contains("ui_click") ? engine.alias_plays.at("ui_click") : 0, clicks_before + 1);
  EXPECT_TRUE(sound->voice.speakers.contains(3)) << "the talker has no voice of its own";
  for (std::size_t axis = 0; axis < 3; ++axis) EXPECT_NEAR(sound->state.listener_origin[axis], view->origin[axis], 64.0f);
  EXPECT_NE(sound->state.listener_origin, (std::array<float, 3>{0, 0, 0})) << "the listener never left the origin";
  EXPECT_GE(sound->state.local_entity, 0);
  // The frame's settings reach that engine.
  c->game_steps.set_sound(0.3f, {.slave_fade_ms = 700, .reverb = false});
  EXPECT_EQ(engine.last_master_volume, 0.3f);
  EXPECT_EQ(engine.last_slave_fade_ms, 700u);
  EXPECT_FALSE(engine.reverb_enabled);
  EXPECT_EQ(c->netplay->sound_state->report_stats()["ready"], true);
  const std::weak_ptr<audio::MixerStats> mixer = engine.stats;
  // The player's health travels in its own snapshots' player state: the HUD state shows the spawn's.
  EXPECT_TRUE(c->game.current()->hud.live);
  EXPECT_EQ(c->game.current()->hud.health, 100);
  EXPECT_EQ(c->game.current()->hud.max_health, 100);

  // With the menus up, the game frame's HUD steps fill the shell's records: the HUD state the game state
  // refreshes, the HUD view from the snapshot and the config strings, the camera's projection, the time
  // left of the server's game end, the scores the shown scoreboard asks for, and the mutes the server is
  // told of.
  shell::testing::HeadlessShell menus;
  ASSERT_TRUE(menus.made()) << menus.error();
  shell::FrameFields fields;
  c->shell = &menus.shell();
  c->game_steps.set_shell_frame([&fields] { return &fields; });
  c->game_steps.set_projection(projection_values(1.4f, std::nullopt, 640, 480));
  server::netsv::set_config_string(*server, 11, std::to_string(server->level.level_time + 90'000));
  fields.scoreboard_shown = true;
  menus.shell().muted_clients = {5};
  GameSettings settings;
  settings.descriptive_text = false;
  // A print the server sends and a subtitle the control channel asks for take the shell's print paths.
  net::ui::GameState* game_state = netplay::game_state_of(c->netplay->connection);
  ASSERT_NE(game_state, nullptr);
  net::ui::apply_server_command(*game_state, net::ui::command::Print{net::ui::PrintKind::Normal, "hello there"});
  netplay::show_subtitle(*c->netplay, "a subtitle", 2000);
  std::optional<GameView> last;
  for (int n = 0; n < 20; ++n) {
    c->game_steps.update_hud_state();
    last = c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, {}).view;
    ASSERT_TRUE(last.has_value());
    c->game_steps.update_hud(settings, 0, false);
    server_frame(*server, *c);
  }
  const shell::Shell& shown = menus.shell();
  EXPECT_TRUE(shown.hud_state.live);
  EXPECT_EQ(shown.hud_state.health, 100);
  EXPECT_TRUE(shown.hud_view.snapshot_valid);
  EXPECT_TRUE(shown.hud_view.view_valid);
  EXPECT_FALSE(shown.hud_view.descriptive_text);
  EXPECT_FALSE(shown.hud_view.connection_interrupted);
  EXPECT_EQ(shown.hud_view.scoreboard_footer, c->netplay->server_text);
  EXPECT_TRUE(fields.map_running);
  EXPECT_TRUE(fields.debug_view.present);
  EXPECT_NE(fields.crosshair_state, 2) << "a frame with a view";
  // The camera's matrix puts the point straight ahead in the middle of the screen.
  const auto& m = shown.hud_view.view_projection;
  const float yaw = last->yaw;
  const float pitch = last->pitch;
  const std::array<float, 3> ahead{last->origin[0] + 100 * std::cos(yaw) * std::cos(pitch),
                                   last->origin[1] + 100 * std::sin(yaw) * std::cos(pitch),
                                   last->origin[2] + 100 * std::sin(pitch)};
  std::array<float, 4> clip{};
  for (std::size_t j = 0; j < 4; ++j) clip[j] = ahead[0] * m[0][j] + ahead[1] * m[1][j] + ahead[2] * m[2][j] + m[3][j];
  ASSERT_GT(clip[3], 0.0f);
  EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-3f);
  EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-3f);
  EXPECT_EQ(fields.label_view.view_projection, m);
  // The time left counts down to the end the server announced, in whole seconds.
  shell::refresh_game_view(menus.shell());
  EXPECT_GE(shown.game.time_left, 85);
  EXPECT_LE(shown.game.time_left, 91);
  EXPECT_EQ(shown.game.time_left, shown.hud_state.game_end_seconds);
  // The shown scoreboard's score request was answered: the player's own row is listed.
  EXPECT_TRUE(std::ranges::any_of(shown.hud_view.score_rows,
                                  [&](const hud::ScoreboardRow& row) { return row.client == shown.hud_view.own_client; }));
  EXPECT_EQ(shown.scoreboard.rows, shown.hud_view.score_rows);
  EXPECT_EQ(c->game.current()->mutes_sent, hudstate::MuteSet{5});
  EXPECT_TRUE(std::ranges::find(shown.console_lines, "hello there") != shown.console_lines.end());
  EXPECT_GE(shown.hud_view.stats.messages[shell::kGameMessageWindow], 1u);
  ASSERT_EQ(shown.hud_view.feeds.windows[shell::kSubtitleWindow].size(), 1u);
  EXPECT_TRUE(c->netplay->subtitles.empty()) << "each subtitle is shown once";
  // The living player's crosshair is up, on the camera's projection: the crosshair_alpha probe reads it.
  const hud::ReticleState& reticle = shown.hud_view.reticle;
  EXPECT_NE(reticle.visibility, 2) << "weapon state " << int{c->netplay->play.shown_player->weapon_state};
  EXPECT_NEAR(reticle.projection_scale, std::tan(0.7f) * 480 / 640, 1e-5f);
  EXPECT_GE(hud::crosshair_layout(reticle).alpha, 0.5f);
  c->shell = nullptr;

  // The settings of the frame reach the game state, the kill-cam's among them.
  input::cvar::set(c->input.dvars, "sv_cheats", "1", false);
  input::cvar::set(c->input.dvars, "cg_heliKillCamFov", "40", false);
  c->game_steps.store_settings(GameSettings{});
  EXPECT_NE(c->netplay->play.settings.killcam, netplay::kDefaultKillcamRecord);
  EXPECT_EQ(c->netplay->play.settings.killcam, killcam_record(killcam::settings(c->input.dvars)));
  EXPECT_FALSE(c->netplay->flesh_hit_pending);
  GameSettings with_hit;
  with_hit.flesh_hit = true;
  c->game_steps.store_settings(with_hit);
  EXPECT_TRUE(c->netplay->flesh_hit_pending) << "a hit-flesh request reaches the game's world step";

  // The session's end takes the game, its parts and the renderer with it.
  end_session(c->pending, c->session);
  EXPECT_EQ(c->netplay, nullptr);
  EXPECT_EQ(c->game.current(), nullptr);
  EXPECT_EQ(c->app.running->renderer, nullptr);
  EXPECT_TRUE(mixer.expired()) << "the map's engine outlived its game";
  EXPECT_FALSE(c->game_steps.sound_ready());
  EXPECT_FALSE(c->game_steps.game_frame(0.05f, {}).view.has_value());
}

// The server restarts the level: the client re-enters it in place, without a load, and plays on; then the
// server moves to another map and the client loads it for the same session, which plays on there.
TEST_F(LiveLoad, TheClientFollowsTheServersLevelChanges) {
  if (!context) GTEST_SKIP();
  net::Address address;
  auto server = start_server(address);
  ASSERT_NE(server, nullptr);
  auto c = joined(*server, address);
  ASSERT_NE(c, nullptr);
  const netplay::Netplay* game = c->netplay.get();
  const Part* renderer = c->app.running->renderer.get();
  // The loaded world's sun reached the light-tweak dvars.
  ASSERT_NE(game->gfx_world, nullptr);
  EXPECT_EQ(input::cvar::get(c->input.dvars, "r_lightTweakSunLight").value_or("unset"),
            util::shortest_decimal(game->gfx_world->sun.sun_light));
  const std::uint32_t level = game->level;
  const netplay::LookState* look = game->look_state.get();

  server::queue_commands(*server, "map_restart\n");
  server::run_command_buffer(*server);
  // The game shows the level again: a frame after the re-entry drew a view.
  const auto drawing = [&] {
    const GameParts* parts = c->game.current();
    return parts != nullptr && parts->view.state != netplay::NetplayView::kNothing;
  };
  play_until(*c, *server, [&] { return c->netplay && c->netplay->level > level && drawing(); });
  ASSERT_EQ(c->netplay.get(), game) << "a restart keeps the session";
  EXPECT_EQ(c->netplay->level, level + 1) << "the level was entered again, once";
  EXPECT_TRUE(drawing()) << "the restarted level is drawn";
  EXPECT_EQ(c->app.running->renderer.get(), renderer) << "a restart loads nothing";
  EXPECT_EQ(c->app.current_map, testkit::kTinyMap);
  EXPECT_EQ(c->netplay->look_state.get(), look) << "a restart keeps the map's look";

  const std::uint32_t restarted = c->netplay->level;
  server::queue_commands(*server, fmt::format("map {}\n", testkit::kTinyCopyMap));
  server::run_command_buffer(*server);
  play_until(*c, *server, [&] {
    return c->netplay && c->app.current_map == testkit::kTinyCopyMap && !c->load.load && c->netplay->level > restarted &&
           drawing();
  });
  ASSERT_EQ(c->error_message(), "");
  ASSERT_EQ(c->netplay.get(), game) << "the next map continues the session";
  EXPECT_EQ(c->app.current_map, testkit::kTinyCopyMap);
  EXPECT_EQ(input::cvar::get(c->input.dvars, "mapname").value_or(""), std::string_view(testkit::kTinyCopyMap));
  EXPECT_EQ(c->netplay->content_registry.map_name, std::string(testkit::kTinyCopyMap)) << "the game plays the new map's content";
  EXPECT_NE(dynamic_cast<RendererPart*>(c->app.running->renderer.get()), nullptr) << "the new map is drawn";
  EXPECT_TRUE(drawing()) << "the game plays on the new map";
  EXPECT_NE(c->netplay->look_state.get(), look) << "the new map starts from its own look";
  ASSERT_NE(netplay::live::look_of(*c->netplay), nullptr);
}

// The map's props live in the game: hitprop strikes the nearest, whose body then carries it off; Phys_Stop
// (any case) leaves it resting where it came to and counts it stopped; phys_go wakes nothing; a second
// strike moves it again. The props probe reads the count, the stopped count and the struck prop's flag.
TEST_F(LiveLoad, TheMapsPropsAreStruckStoppedAndStruckAgain) {
  if (!context) GTEST_SKIP();
  net::Address address;
  auto server = start_server(address, "mp_ruins");
  ASSERT_NE(server, nullptr);
  auto c = joined(*server, address, "mp_ruins");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->game.current(), nullptr);
  const props::Props& props = c->game.services.props;
  ASSERT_EQ(props.props.size(), 2u) << "mp_ruins places the struck crate and the annex's tyre";
  // The typed commands reach the frame as the player's own: the autoplay, which drives in their place, rests.
  auto autoplay = std::exchange(c->netplay->autoplay, std::nullopt);
  NetplayControl control(*c->netplay, c->game.services, &props);
  const auto summary = [&] {
    const host::PropsSummary s = control.probes().props;
    return fmt::format("{} {} {}", s.count, s.stopped, s.struck_moving ? std::to_string(*s.struck_moving) : "-");
  };
  EXPECT_EQ(summary(), "2 0 -");
  const auto frames = [&](int count, std::vector<std::string> commands = {}) {
    for (int n = 0; n < count; ++n) {
      input::InputFrame binds;
      if (n == 0) binds.commands = commands;
      (void)c->game_steps.game_frame(static_cast<float>(server->frame_length) / 1000.0f, binds);
      server_frame(*server, *c);
    }
  };

  frames(1);
  const auto strike = control.strike_prop();
  ASSERT_TRUE(strike.has_value()) << strike.error();
  ASSERT_TRUE(props.last_struck.has_value());
  const props::Prop& struck = props.props[*props.last_struck];
  const props::Frame placed = props::current_frame(struck);
  EXPECT_EQ(summary(), "2 0 1");
  frames(5);
  EXPECT_EQ(summary(), "2 0 1") << "the struck prop still moves";
  EXPECT_NE(props::current_frame(struck).origin, placed.origin) << "the strike moved the prop";

  frames(1, {"Phys_Stop"});
  EXPECT_EQ(summary(), "2 1 0");
  const props::Frame rested = props::current_frame(struck);
  frames(20);
  EXPECT_EQ(props::current_frame(struck).origin, rested.origin) << "the stopped prop stays where it came to";
  frames(10, {"phys_go"});
  EXPECT_EQ(summary(), "2 1 0") << "phys_go wakes no stopped prop";
  EXPECT_EQ(props::current_frame(struck).origin, rested.origin);

  ASSERT_TRUE(control.strike_prop().has_value());
  frames(5);
  EXPECT_EQ(summary(), "2 1 1");
  EXPECT_NE(props::current_frame(struck).origin, rested.origin) << "a second strike moves it again";
}

// Hosting from the menus: the map loads with its listen server started on the load's thread, the session
// takes the server over, and the host joins it and spawns while the server plays on its own thread.
TEST_F(LiveLoad, AHostedMapRunsItsListenServerAndTheHostJoinsIt) {
  if (!context) GTEST_SKIP();
  auto c = client();
  listen::ListenSettings settings;
  settings.map = std::string(testkit::kTinyMap);
  begin_map_load(c->app.options.install, c->session, testkit::kTinyMap, "", loader::HostTarget{settings});
  c->follow_until_loaded();
  ASSERT_NE(c->netplay, nullptr) << "the load made no game state: " << c->error_message();
  ASSERT_TRUE(c->session.listen_server.has_value()) << "the session owns the listen server";
  EXPECT_EQ(c->netplay->connection.server, c->session.listen_server->address);

  // The listen server keeps its own time: the client's clock follows the wall's.
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds clock_start = c->clock.now();
  while (c->netplay->play.spawn_count == 0 && std::chrono::steady_clock::now() - start < 60s) {
    ASSERT_TRUE(follow_loads(c->app, c->load_steps).has_value());
    (void)c->game_steps.game_frame(0.016f, {});
    std::this_thread::yield();
    c->clock.set(clock_start + (std::chrono::steady_clock::now() - start));
  }
  EXPECT_GT(c->netplay->play.spawn_count, 0u) << "the host never spawned on its own server";
  EXPECT_EQ(c->error_message(), "");
  const devctrl::Json report = listen::stop(*c->session.listen_server);
  EXPECT_TRUE(report.is_object()) << "the stopped server wrote its report";
}

TEST_F(LiveLoad, AMapTheInstallLacksEndsTheSessionWithTheDecodersText) {
  if (!context) GTEST_SKIP();
  auto c = client();
  const auto expected = render::load_world(c->app.options.install, "", "mp_gone");
  ASSERT_FALSE(expected);

  begin_map_load(c->app.options.install, c->session, "mp_gone", "", loader::JoinTarget{net::Address::v4({127, 0, 0, 1}, 9)});
  ASSERT_NO_FATAL_FAILURE(c->follow_until_loaded());
  EXPECT_FALSE(c->load.load.has_value());
  EXPECT_EQ(c->netplay, nullptr);
  EXPECT_EQ(c->app.running->renderer, nullptr);
  EXPECT_EQ(c->error_message(), expected.error().text());
}

TEST_F(LiveLoad, AFailedDownloadShowsItsErrorAndIsDropped) {
  auto c = client();
  const auto server = client::serverlist::ServerEntry::placeholder(net::Address::v4({127, 0, 0, 1}, 9));
  auto job = ::download::start(c->app.options.install, server, "", "mp_far", "", [](::download::WorkerInput& input) {
    input.result.send(::download::Outcome(std::unexpected(std::string("the server sent no file list"))));
  });
  ASSERT_TRUE(job.has_value()) << job.error();
  c->app.download = std::move(*job);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (c->app.download && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(follow_loads(c->app, c->load_steps).has_value());
    std::this_thread::yield();
  }
  EXPECT_FALSE(c->app.download.has_value());
  EXPECT_EQ(c->error_message(), "Could not download from the server: the server sent no file list");
  EXPECT_FALSE(c->load.load.has_value()) << "a failed download starts no map load";
}

}  // namespace
}  // namespace app
