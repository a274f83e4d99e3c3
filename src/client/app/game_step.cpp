/*
 * Runs one frame in whichever mode the state behind `GameSteps` calls for. `step_game` picks the
 * mode, and a frame with a loaded game state goes to `game_frame`, which returns its own result,
 * while the other modes share a silent voice step at the end. In a game frame
 * `apply_frame_settings` fills `app.game.settings` first, because the voice, HUD and scene steps
 * after it read from there. The one error raised here is a refused join under autoplay.
 */
#include "client/app/game_step.h"

#include <algorithm>
#include <utility>

#include "client/app/frame.h"
#include "client/app/loads.h"
#include "client/app/routing.h"
#include "client/netplay/netplay.h"
#include "logging/log.h"
#include "net/game_state.h"
#include "net/session.h"

namespace app {

namespace {

// A span that runs backwards counts as 0: from 5 ms to 3 ms gives 0, while 2,500,000 ns gives 2.5.
double ms_between(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
  return std::chrono::duration<double, std::milli>(std::max(std::chrono::nanoseconds{0}, to - from)).count();
}

// The game state's requests to the input layer, taken once.
void after_game_frame(GameSteps& steps, const GameFrameResult& result) {
  for (const std::uint32_t code : result.release_keys) steps.release_key(code);
  if (result.clear_ads_toggle) steps.clear_ads_toggle();
  // Sent on each game frame, false included, so a freeze ends once the result stops asking for it.
  steps.set_view_freeze(result.view_freeze);
}

// The camera and the mesh count are stored before the renderer check, so they follow the view even
// when the view is then dropped.
void camera_and_scene(App& app, GameSteps& steps, const GameView& view) {
  ViewInputs& camera = app.game.camera;
  camera.origin = view.origin;
  camera.yaw = view.yaw;
  camera.pitch = view.pitch;
  camera.roll = view.roll;
  camera.zoom_fov = view.fov.zoom_fov;
  camera.ads = view.fov.ads;
  camera.ads_fov = view.fov.ads_fov;
  camera.ads_fraction = view.fov.ads_fraction;
  app.recording.view_mesh_count = view.mesh_count;
  if (!steps.has_renderer()) return steps.drop_view(view);
  SceneFill fill;
  // The lights the renderer converts from the view are its own; the frame adds only the test light.
  if (app.game.settings.test_light) fill.lights.push_back(test_light(camera.origin, camera.yaw, camera.pitch));
  fill.fullbright = app.game.settings.fullbright;
  // The view asks for the effect and the setting can veto it; both must be true.
  fill.shellshock = view.shellshock && app.game.settings.draw_shellshock;
  fill.dof = view.look_dof;
  fill.raise_capture = view.capture_requested;
  fill.film = read_film_dvars(steps.dvars(), view.film);
  fill.glow = read_glow_dvars(steps.dvars(), view.glow);
  // Keeps the film settings from before and after the dvars side by side, so a reader can tell
  // what the dvars changed.
  app.game.film = FilmRead{.base = view.film, .film = fill.film};
  steps.fill_scene(view, fill);
}

std::expected<void, std::string> game_frame(App& app, GameSteps& steps, RouteSteps& route, EventLoop& loop,
                                            const FrameTimes& times) {
  input::InputFrame binds = steps.update_binds(times.game_delta);
  game_bind_commands(app, route, loop, binds);
  if (app.options.autoplay) {
    // Checked before the settings, voice and game state run, so a refused join ends the frame with
    // just the binds handled.
    if (const net::ServerConnection* connection = steps.connection()) {
      if (const auto* refused = std::get_if<net::connection::Refused>(&connection->state)) {
        return std::unexpected(std::string(kRefusedPrefix) + refused->reason);
      }
    }
  }
  // The net phase covers the settings, projection, voice and game state steps up to the input
  // requests; the level entry falls outside it.
  const auto net_start = app.clock->now();
  apply_frame_settings(app, steps, app.game.settings);
  steps.set_projection(projection_values(app.running->fov_x, app.game.camera.aspect, app.running->surface.configuration.width,
                                         app.running->surface.configuration.height));

  const bool talking = app.game.settings.voice && std::ranges::find(binds.held_buttons, "talk") != binds.held_buttons.end();
  // Runs without a connection too. Blocks returned while there is no connected session go out of
  // scope unsent.
  std::vector<net::voice::VoiceBlock> blocks = steps.voice_step(talking);
  if (net::ServerConnection* connection = steps.connection()) {
    if (auto* connected = std::get_if<net::connection::Connected>(&connection->state); connected && connected->session) {
      for (const auto& block : blocks) net::session::queue_voice(*connected->session, block);
    }
  }
  app.game.talking = talking;

  const GameFrameResult result = steps.game_frame(times.game_delta, binds);
  after_game_frame(steps, result);
  app.phases.net = ms_between(net_start, app.clock->now());
  if (result.entered_level) note_level_entry(app);

  if (steps.has_renderer()) {
    if (const std::size_t models = steps.collect_precache(); models > 0) {
      logging::info("orvik::app", "models precached after the gamestate", {{"models", models}});
    }
    if (steps.models_pending() > 0) {
      const auto start = app.clock->now();
      // The budget is 2,000,000 ns, 2 ms a frame, so a long list of models can be spread over
      // several frames.
      app.game.models_prepared += steps.prepare_models(kGamePrepareBudget);
      app.phases.warm = ms_between(start, app.clock->now());
      app.game.model_ms += app.phases.warm;
    }
  }
  if (steps.shell_loaded()) {
    steps.update_hud(app.game.settings, frame_time_value(times.frame_time), steps.level_change_pending());
    app.routing.console_print_off = steps.dvars().number("cl_noprint", 0) != 0;
  }
  game_late_bind_commands(app, route, binds);
  // A frame without a view leaves the camera and the scene as they were.
  if (result.view) camera_and_scene(app, steps, *result.view);
  return {};
}

}  // namespace

// The dvars are read first and the `app.dev` requests laid over them afterwards; `store_settings`
// comes last so that it hands on the combined result.
void apply_frame_settings(App& app, GameSteps& steps, GameSettings& settings) {
  display::Dvars& dvars = steps.dvars();
  read_game_settings(dvars, settings);
  if (steps.sound_ready()) steps.set_sound(settings.volume, sound::read_cheat_dvars(dvars));
  if (steps.shell_loaded()) steps.update_hud_state();
  net::ServerConnection* connection = steps.connection();
  if (connection != nullptr) {
    if (auto* demo = std::get_if<net::connection::PlayingDemo>(&connection->state); demo && demo->playback) {
      // Written both ways, so clearing the setting resumes the demo.
      demo->playback->paused = settings.freeze_demo;
    }
    // No value means the dvar gave no usable time-out, and the connection keeps its present one.
    if (const auto timeout = connection_timeout(dvars)) connection->timeout = *timeout;
    if (const net::ui::GameState* state = ::netplay::game_state_of(std::as_const(*connection))) {
      bool changed = false;
      app.game.cheats.update(net::ui::config_string(*state, 1), changed);
      // Called when the flag flips, not on each frame that finds it set.
      if (changed) steps.apply_cheats(app.game.cheats.cheats);
    }
  }
  // Taking the request clears it, so a single request reaches a single frame.
  settings.flesh_hit = std::exchange(app.dev.hit_flesh_pending, false);
  settings.dev_beam = app.dev.laser;
  settings.test_light = settings.test_light || app.dev.dynamic_lights;
  steps.store_settings(settings);
}

std::expected<void, std::string> step_game(App& app, GameSteps& steps, RouteSteps& route, EventLoop& loop,
                                           const FrameTimes& times) {
  ViewInputs& camera = app.game.camera;
  // The showcase wins over the other modes, even while a map loads.
  if (steps.has_showcase()) {
    camera.roll = 0;
    if (steps.has_renderer()) steps.step_showcase(times.game_delta);
  } else if (!steps.map_loading() && steps.has_game_state()) {
    return game_frame(app, steps, route, loop, times);
  } else if (steps.map_loading()) {
    loading_bind_commands(route, loop, steps.update_binds(times.game_delta));
  } else if (!app.options.flythrough) {
    const input::InputFrame binds = steps.update_binds(times.game_delta);
    menu_bind_commands(app, loop, binds);
    if (steps.has_renderer() && !steps.shell_loaded()) {
      camera.roll = 0;
      steps.free_camera_step(binds, times.game_delta);
    }
  } else if (steps.has_fly_path()) {
    // A fixed `fly_at` pins the camera to one point of the path; otherwise it moves with the frame
    // time.
    steps.fly_path_camera(app.options.fly_at.value_or(times.frame_time));
    camera.roll = 0;
  }
  // Reached by all modes but the game frame, so talk held when a game ends does not stay on.
  app.game.talking = false;
  (void)steps.voice_step(false);
  return {};
}

}  // namespace app
