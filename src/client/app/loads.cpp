/*
 * Reacts to ended downloads, ended map loads and server requests by calling `LoadSteps` in a fixed
 * order and keeping a few records in `App`. A loader has two phases, told apart by
 * precache_pending: while that is false follow_loader polls for the outcome, and after a load is
 * installed follow_precache works on the models until the loader is dropped. Load failures meet in
 * fail_load, which shows the error and returns success, so an error value leaves these functions
 * only through device recovery.
 */
#include "client/app/loads.h"

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/driver_helpers.h"
#include "client/app/frame.h"
#include "client/app/helpers.h"
#include "logging/log.h"
#include "net/server_command.h"
#include "util/ascii.h"

namespace app {

namespace {

// A `to` earlier than `from` counts as 0 rather than a negative span; 1,500,000 ns gives 1.5.
double ms_between(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
  return std::chrono::duration<double, std::milli>(std::max(std::chrono::nanoseconds{0}, to - from)).count();
}

void follow_download(LoadSteps& steps) {
  std::optional<DownloadOutcome> outcome = steps.poll_download();
  if (!outcome) return;
  if (!outcome->result) {
    logging::error("orvik::app", "cannot download the map", {{"map", outcome->map}, {"error", outcome->result.error()}});
    return show_error(steps, std::string(kDownloadFailed) + outcome->result.error());
  }
  // The mod gates the load: if it cannot be applied, its error is shown and no map load starts.
  if (auto mod = steps.apply_downloaded_mod(); !mod) return show_error(steps, mod.error());
  steps.load_downloaded_map();
}

// Callers return this result directly: once the failure is shown it counts as handled, and the
// frame goes on.
std::expected<void, std::string> fail_load(App& app, LoadSteps& steps, std::string_view map, std::string_view error) {
  logging::error("orvik::app", "cannot load the map", {{"map", map}, {"error", error}});
  // With a lost device the running session is kept and no error is shown; the outcome is whatever
  // the recovery returns.
  if (steps.has_game_state() && steps.device_lost()) return recover_device(app);
  steps.end_session();
  show_error(steps, error);
  return {};
}

// The new game state is made first and installed near the end, so an error return from here never
// gets as far as install_game_state.
std::expected<void, std::string> new_session(App& app, LoadSteps& steps) {
  if (!steps.has_connection_target()) return std::unexpected(std::string(kNoServerToConnect));
  display::Dvars& dvars = steps.dvars();
  const std::string name_dvar = dvars.text("name").value_or("");
  NewGameState state{.password = dvars.text("password").value_or(""),
                     .player_name = util::is_blank(name_dvar) ? app.options.name : name_dvar};
  if (auto made = steps.create_game_state(state); !made) return made;
  steps.ready_sound(dvars.number("snd_levelFadeTime", 0));
  if (const auto demo = steps.take_pending_demo()) {
    if (auto started = steps.start_demo_playback(*demo); !started) {
      // The state already exists but is not installed yet, so this exit has to drop it itself.
      steps.drop_new_game_state();
      return started;
    }
  }
  steps.set_userinfo(state.player_name, cvar_int(dvars, "rate", kDefaultRate), cvar_int(dvars, "snaps", kDefaultSnaps));
  if (steps.has_shell()) {
    steps.hand_stats();
    steps.hand_effect_materials();
  }
  const auto effects = dvars.text("clientSideEffects");
  // An unset dvar means on; a set one turns the effects off when its number is 0.
  steps.set_client_side_effects(!effects || dvars.number("clientSideEffects", 1) != 0);
  steps.install_game_state();
  if (steps.has_shell()) {
    steps.set_default_focus(kGameFocusMode);
    steps.close_all_menus();
  }
  return {};
}

std::expected<void, std::string> follow_loader(App& app, LoadSteps& steps) {
  std::optional<LoadOutcome> outcome = steps.poll_loader();
  if (!outcome) return {};
  if (!outcome->result) return fail_load(app, steps, outcome->map, outcome->result.error());

  const logging::Span span("map_load", {{"map", outcome->map}});
  logging::info("orvik::app", "map loaded", {{"load_ms", outcome->load_ms}, {"level_change", outcome->level_change}});
  steps.publish_light_tweaks();
  std::optional<std::string> mod = steps.dvars().text("fs_game");
  // An fs_game that is not a valid folder name is treated as no mod, so it never reaches the sound
  // loader.
  if (mod && !assets::vfs::is_valid_dir_name(*mod)) mod.reset();
  steps.start_sound_loader(mod ? std::optional<std::string_view>(*mod) : std::nullopt, outcome->map, !app.options.no_sound);
  if (app.level_load) {
    // The record stays open after the load, because note_level_entry reports load_ms only when the
    // player enters the level.
    app.level_load->loaded = true;
    app.level_load->load_ms = outcome->load_ms;
  }
  if (steps.has_shell()) steps.register_weapon_icons();

  if (outcome->level_change) {
    // A level change reuses the running game state, which can have ended while the map was
    // loading.
    if (!steps.has_game_state()) return fail_load(app, steps, outcome->map, kSessionEnded);
    if (auto entered = steps.enter_level(true); !entered) return fail_load(app, steps, outcome->map, entered.error());
    if (steps.has_shell()) {
      steps.hand_stats();
      steps.hand_effect_materials();
    }
  } else if (auto made = new_session(app, steps); !made) {
    return fail_load(app, steps, outcome->map, made.error());
  }

  // Reached only after the level or session was set up, so a failed load leaves current_map and
  // mapname as they were.
  steps.finish_renderer();
  steps.replace_session();
  app.current_map = outcome->map;
  steps.dvars().set("mapname", outcome->map);
  // From here follow_loads skips follow_loader, and follow_precache picks the loader up in the
  // same call.
  steps.set_precache_pending();
  return {};
}

void follow_precache(App& app, LoadSteps& steps) {
  if (!steps.has_loader() || !steps.precache_pending()) return;
  // The loader is kept only for its models, which are no use without both a game state and a
  // renderer.
  if (!steps.has_game_state() || !steps.has_renderer()) return steps.drop_loader();
  if (steps.gamestate_ready()) {
    // The count covers newly registered models, so repeating this each frame logs only when the
    // list grows.
    if (const std::size_t models = steps.collect_precache(); models > 0) {
      logging::info("orvik::app", "preparing the gamestate's precache list", {{"models", models}});
    }
  }
  if (steps.models_pending() > 0) {
    const auto start = app.clock->now();
    steps.prepare_models(kLoadPrepareBudget);
    app.phases.warm = ms_between(start, app.clock->now());
    // Returns even if that slice finished the list; the loader is dropped by a later call that
    // finds nothing pending.
    return;
  }
  logging::info("orvik::app", "the precache list is prepared");
  steps.drop_loader();
}

}  // namespace

std::expected<void, std::string> follow_loads(App& app, LoadSteps& steps) {
  follow_download(steps);
  if (steps.has_loader() && !steps.precache_pending()) {
    if (auto followed = follow_loader(app, steps); !followed) return followed;
  }
  follow_precache(app, steps);
  return {};
}

void watch_connection(App& app, LoadSteps& steps) {
  if (!steps.has_game_state()) return;
  const net::ServerConnection* connection = steps.connection();
  if (connection == nullptr) return;
  if (const auto* refused = std::get_if<net::connection::Refused>(&connection->state)) {
    // Under --autoplay the game step fails the frame with the reason instead.
    if (app.options.autoplay) return;
    // Copied because the text is still needed after end_session, whatever that does to the
    // connection it came from.
    const std::string reason = refused->reason;
    logging::error("orvik::app", "join refused", {{"reason", reason}});
    steps.end_session();
    if (steps.has_shell()) steps.show_password_popup(reason);
    return;
  }
  if (const auto* lost = std::get_if<net::connection::Disconnected>(&connection->state)) {
    const std::string reason = lost->reason;
    // The match is exact and case-sensitive; any other reason is logged as an error and shown in
    // the error menu.
    if (reason == kEndOfDemo) {
      logging::info("orvik::app", "the demo ended");
      steps.end_session();
      return;
    }
    logging::error("orvik::app", "connection lost", {{"reason", reason}});
    steps.end_session();
    show_error(steps, reason);
  }
}

void begin_level_load(App& app, std::string_view map) {
  app.level_load = LevelLoad{.loaded = false, .load_ms = std::nullopt, .map = std::string(map), .slow_gaps = {},
                             .start = app.clock->now(), .max_gap_ms = 0, .frames = 0};
}

void note_level_entry(App& app) {
  if (!app.level_load) return;
  // Moving the record out and clearing it makes a second call do nothing until another load
  // begins.
  LevelLoad load = std::move(*app.level_load);
  app.level_load.reset();
  nlohmann::ordered_json report;
  report["map"] = load.map;
  // Null when the level was entered before a finished load filled in its time.
  report["load_ms"] = load.load_ms ? nlohmann::ordered_json(*load.load_ms) : nlohmann::ordered_json(nullptr);
  report["to_spawn_ms"] = ms_between(load.start, app.clock->now());
  report["frames"] = load.frames;
  report["max_frame_gap_ms"] = load.max_gap_ms;
  report["slow_gaps_ms"] = std::move(load.slow_gaps);
  app.level_entry = std::move(report);
}

std::expected<void, std::string> take_level_change(App& app, LoadSteps& steps) {
  const std::optional<std::string> map = steps.take_level_change();
  if (!map) return {};
  // Case is ignored, so "MP_Tiny" while "mp_tiny" runs restarts the level instead of loading it
  // again.
  const bool differs = !util::iequals(*map, app.current_map);
  logging::debug("orvik::app", "level change decided", {{"map", *map}, {"differs", differs}});
  if (differs) {
    // The name comes from the server: only a plain map name may become a path.
    if (!net::ui::is_plain_map_name(*map)) return fail_load(app, steps, *map, fmt::format("Can't find map \"{}\".", *map));
    steps.drop_renderer();
    steps.drop_session();
    steps.begin_map_load(*map, steps.dvars().text("g_gametype").value_or(""));
    return {};
  }
  // A restart needs a running game state; without one the request is simply used up.
  if (!steps.has_game_state()) return {};
  if (auto entered = steps.enter_level(false); !entered) {
    logging::error("orvik::app", "cannot enter the level", {{"map", *map}, {"error", entered.error()}});
    steps.end_session();
    show_error(steps, entered.error());
    return {};
  }
  if (steps.has_shell()) steps.hand_stats();
  return {};
}

void save_profile_stats(LoadSteps& steps) {
  if (!steps.has_shell()) return;
  // A failed write is only logged, so it cannot stop the frame.
  if (auto written = steps.write_profile_stats(); !written) {
    logging::error("orvik::app", "cannot save the profile", {{"error", written.error()}});
  }
}

}  // namespace app
