/*
 * Builds the running client from a window, GPU context and surface that already exist, walking
 * once through a fixed list of steps. The components made are held in a local running state, so an
 * early error return destroys what was built so far. Later steps look at what earlier ones left
 * there, and a missing renderer or game state skips the work that needs it. Dvars are reached only
 * after the input state is made, so reading and writing them comes after that.
 */
#include "client/app/start.h"

#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "client/display/settings.h"
#include "logging/log.h"

namespace app {

namespace {

// The length is spelled out: a fifteenth name does not compile until the 14 is raised, and a 14
// raised without a name leaves an empty entry at the end.
constexpr std::array<std::string_view, 14> kUiTourMenus = {
    "main",         "pc_join_unranked", "createserver", "main_options",      "options_graphics", "main_controls", "options_look",
    "options_move", "team_marinesopfor", "class",       "changeclass",       "scoreboard",       "popup_leavegame", "endofgame"};

constexpr std::array<float, 6> kNoWorldBounds = {-1000, -1000, -1000, 1000, 1000, 1000};

}  // namespace

std::string install_error(std::string_view error) { return fmt::format("cannot open the install: {}", error); }
std::string harness_profile_error(std::string_view error) { return fmt::format("cannot seed the harness profile: {}", error); }
std::span<const std::string_view> ui_tour_menus() { return kUiTourMenus; }

std::int64_t elapsed_ms(const platform::Clock& clock, std::chrono::nanoseconds since) {
  const auto elapsed = clock.now() - since;
  // The double keeps the fraction until the rounding, and halves go away from zero: 1,500,000 ns
  // is 1.5 and gives 2, where a cast to whole milliseconds would give 1.
  return std::llround(std::chrono::duration<double, std::milli>(elapsed).count());
}

std::expected<Running, std::string> configure_surface(const display::ClientOptions& options, GraphicsStart& start,
                                                      StartSteps& steps, const platform::Clock& clock) {
  Running run;
  run.started = clock.now();

  // Surface.
  auto surface = configure_window_surface(*start.surface, *start.gpu, *start.window, options.present);
  if (!surface) return std::unexpected(surface.error());
  run.surface = std::move(*surface);
  // A reference into `run`, read down to the gamma pass, so `run.surface` must not be replaced
  // after this line.
  const gpuapi::SurfaceConfiguration& config = run.surface.configuration;

  // World.
  if (auto vfs = steps.open_loader_vfs(options.game, options.map); !vfs) return std::unexpected(install_error(vfs.error()));
  // Asked only after the loader's file system is open. Having no map is no error yet: the renderer
  // stays null and later steps test for it.
  if (steps.has_loaded_map()) {
    auto renderer = steps.create_renderer(options.render, config.format);
    if (!renderer) return std::unexpected(renderer.error());
    run.renderer = std::move(*renderer);
  }
  std::optional<std::pair<std::vector<flythrough::Vec3>, std::array<float, 6>>> spawns;
  if (run.renderer) spawns = steps.spawn_points();
  // Without spawn points the path is built from an empty list and a cube reaching 1000 units from
  // the origin along each axis, so the camera is still placed from a built path.
  run.camera_path = spawns ? flythrough::build_path(spawns->first, spawns->second) : flythrough::build_path({}, kNoWorldBounds);
  run.camera = flythrough::camera_at(run.camera_path, 0);

  // Output folder and notes.
  if (options.out) {
    std::error_code error;
    std::filesystem::create_directories(*options.out, error);
    if (error) return std::unexpected(error.message());
  }
  if (start.window_note) run.notes.push_back(*start.window_note);
  if (run.surface.present_warning) run.notes.push_back(*run.surface.present_warning);

  // Showcase.
  if (options.model_count) {
    const auto stamp = clock.now();
    auto library = steps.load_model_library();
    if (!library) return std::unexpected(library.error());
    run.model_library = std::move(*library);
    if (!run.renderer) return std::unexpected(std::string(kNoMap));
    if (!steps.has_collision_data()) return std::unexpected(std::string(kNoCollision));
    auto showcase = steps.place_showcase(kShowcaseWeapon, *options.model_count, run.camera_path);
    if (!showcase) return std::unexpected(showcase.error());
    run.showcase = std::move(*showcase);
    run.notes.push_back(fmt::format("showcase: {} players, models loaded in {} ms", *options.model_count, elapsed_ms(clock, stamp)));
  }

  // Listen server or connection.
  const bool joins = options.connect || options.listen;
  if (joins) {
    const auto stamp = clock.now();
    // An address wins when both options are set: no server is started then, and only an error
    // comes back from resolving it.
    if (options.connect) {
      if (auto address = steps.resolve_address(*options.connect); !address) return std::unexpected(address.error());
    } else {
      auto server = steps.start_listen_server();
      if (!server) return std::unexpected(server.error());
      run.listen_server = std::move(*server);
      run.notes.push_back(fmt::format("listen server with {} bots up in {} ms", options.bots.value_or(0), elapsed_ms(clock, stamp)));
    }
    if (!run.model_library) {
      auto library = steps.load_model_library();
      if (!library) return std::unexpected(library.error());
      run.model_library = std::move(*library);
    }
    if (run.renderer) steps.finish_render_load(*run.renderer);
    if (auto limits = steps.read_pitch_limits(); !limits) return std::unexpected(limits.error());
    if (!steps.has_loaded_map()) return std::unexpected(std::string(kNoMap));
    run.sound_loader = steps.start_sound_loader(!options.no_sound);
    auto game_state = steps.create_game_state(options.autojoin || options.autoplay);
    if (!game_state) return std::unexpected(game_state.error());
    run.game_state = std::move(*game_state);
  }

  // File systems, input and profile.
  auto game_files = content::open_game_files(options.install, options.game);
  if (!game_files) return std::unexpected(install_error(game_files.error().text()));
  run.game_files = std::move(*game_files);
  // Unlike the game files above, a failure here only warns, and the input state then gets a null
  // pointer.
  auto config_files = assets::vfs::open(options.install, assets::vfs::read_language(options.install), options.game, "");
  if (!config_files) {
    logging::warn("orvik::app", "cannot open the file system for the config",
                  {{"game", options.game}, {"error", config_files.error().text()}});
  } else {
    // On the heap because the input state gets the raw pointer: `run` is moved into the result on
    // return, but this object keeps its address. `Running` declares it before `input`, so it is
    // destroyed after it.
    run.config_files = std::make_shared<const assets::vfs::Vfs>(std::move(*config_files));
  }
  run.input = steps.create_input(run.config_files.get());
  display::Dvars& dvars = steps.dvars();
  dvars.set("fs_game", options.game);
  if (joins) dvars.set("mapname", options.map);
  const std::optional<std::filesystem::path> config_folder = steps.config_folder();
  run.demos_folder = config_folder.value_or(options.install) / "demos";

  if (!options.flythrough && !options.model_count) {
    auto shell = steps.create_shell(*run.game_files, {config.width, config.height}, config.format);
    if (!shell) return std::unexpected(shell.error());
    run.shell = std::move(*shell);
    if (run.game_state) {
      steps.hand_effect_materials();
      steps.set_game_focus();
    }
  }
  if (options.config_dir && options.harness_profile) {
    if (auto seeded = steps.seed_harness_profile(*options.config_dir); !seeded) {
      return std::unexpected(harness_profile_error(seeded.error()));
    }
    run.profile = steps.load_profile(*options.config_dir);
  } else {
    run.profile = steps.load_profile(options.install / "players" / "profiles");
  }
  // Comes after the profile load, so a name from the command line replaces one that the profile's
  // configuration has set.
  if (options.name_given) dvars.set("name", options.name);
  // A map loaded before the dvars existed gets its sun into them now, after the configuration files and
  // +set, as a map loaded later would.
  if (steps.has_loaded_map()) steps.publish_light_tweaks();
  // A snapshot: dvars changed by the lines run further down do not alter it, so the window move
  // and the renderer settings use the values of this moment.
  const display::DisplaySettings display_settings = display::read_settings(dvars);
  if (display_settings.position) steps.move_window(*display_settings.position);
  // The renderer was made before the dvars existed; they reach it once the profile and +set have run.
  if (run.renderer) steps.write_renderer_settings(*run.renderer, display_settings);
  // Tests whether a count was given, not its value: an explicit 0 also keeps these lines from
  // being queued.
  if (run.listen_server && !options.bots) steps.queue_bot_lines();
  if (run.game_state) steps.ready_sound_and_userinfo();
  if (run.shell) {
    steps.apply_display_dvars();
    if (!options.flythrough && !options.model_count && !options.connect && !options.listen && !options.autoplay &&
        !options.list_display_modes) {
      steps.open_main_menu();
    }
  }
  steps.run_plus_lines(run.shell != nullptr);

  if (run.game_state && run.renderer) {
    const auto stamp = clock.now();
    // Waits up to five seconds. Running out of time is not an error: the start goes on with a
    // warning.
    if (steps.wait_for_gamestate(kGamestateWait)) {
      const std::size_t models = steps.prepare_precache();
      run.notes.push_back(fmt::format("gamestate in and its {} precached models prepared in {} ms", models, elapsed_ms(clock, stamp)));
    } else {
      logging::warn("orvik::app", "no complete gamestate before the first frame: frames of play prepare the precache list");
    }
  }

  // Video, field of view, gamma.
  if (options.flythrough && options.video) {
    run.can_record_video = run.surface.copy_source;
    if (!run.surface.copy_source) run.notes.emplace_back(kNoVideoNote);
  }
  // Written after the profile and the plus lines so that the option wins. The next line reads the
  // dvar back, so both sources take the same path.
  if (options.fov_given) dvars.set("cg_fov", fmt::format("{}", options.fov));
  run.fov_x = horizontal_fov(dvars.number("cg_fov", 0), config.width, config.height);
  run.gamma_pass = steps.new_gamma_pass(config.format);

  // Assemble.
  run.control = steps.open_control_channel();
  if (options.ui_tour) run.ui_tour.assign(kUiTourMenus.begin(), kUiTourMenus.end());
  if (options.flythrough || options.autoplay) run.acquire_timeout = kAcquireTimeout;
  run.window = start.window;
  run.gpu = start.gpu;
  // The last error return is behind, so moving the surface only here is what leaves it with the
  // caller when a start fails. The window and GPU context are shared, not moved.
  run.window_surface = std::move(start.surface);
  run.losses = std::exchange(start.losses, {});
  return run;
}

}  // namespace app
