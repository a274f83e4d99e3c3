/*
 * Begins and ends a session and switches the client's mod, keeping the `Session` fields in step
 * with what it asks of `SessionSteps`. `change_map` is `end_session` followed by `begin_map_load`;
 * `apply_server_mod` ends the session, writes the wanted mod to `fs_game` and leaves the opening
 * of its files to `restart_file_system`. `fs_game` holds the folder asked for and `game_folder`
 * the one in use, and a restart happens only when they differ. `session.steps` must be set before
 * a session is acted on.
 */
#include "client/app/session.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/helpers.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "net/server_command.h"

namespace app {
namespace {

SessionSteps& steps_of(Session& session) {
  ORVIK_CHECK(session.steps != nullptr, "a session needs its steps");
  return *session.steps;
}

}  // namespace

std::optional<std::uint32_t> hosted_bots(const display::ClientOptions& options) {
  if (!options.bots) return std::nullopt;
  // Capped before the cast: with a 64-bit size, 4294967297 bots would otherwise wrap round to 1.
  return static_cast<std::uint32_t>(std::min<std::size_t>(*options.bots, UINT32_MAX));
}

listen::ListenSettings start_listen_settings(const display::ClientOptions& options) {
  listen::ListenSettings settings;
  settings.bots_override = hosted_bots(options);
  settings.map = options.map;
  settings.fs_game = options.game;
  settings.gametype = options.gametype;
  return settings;
}

std::string current_mod(const display::Dvars& dvars) {
  std::string value = dvars.text("fs_game").value_or("");
  return assets::vfs::is_valid_dir_name(value) ? value : std::string();
}

void begin_map_load(const std::filesystem::path& install, Session& session, std::string_view map,
                    std::string_view loading_key, loader::ServerTarget target) {
  SessionSteps& steps = steps_of(session);
  // The name goes into file paths and the listen server's console lines.
  if (!net::ui::is_plain_map_name(map)) {
    // Refused before anything changes: a load already under way and its loading state stay as they
    // are.
    show_error(session, fmt::format("cannot load {}: not a valid map name", map));
    return;
  }
  logging::dedup::advance_epoch();
  logging::info(kAppTarget, "map load started", {{"map", map}});
  loader::MapLoadRequest request;
  request.target = std::move(target);
  request.install = install;
  request.mod = current_mod(steps.dvars());
  request.map = std::string(map);
  request.texture_setting = session.texture_setting;
  session.loading_key = std::string(loading_key);
  steps.start_map_load(std::move(request));
  // Replaces the state of an earlier load whole, so its progress and frame counts do not carry
  // over.
  session.loading.emplace();
  session.loading->map = std::string(map);
  session.loading->started = session.clock->now();
}

void end_session(PendingRequest& pending, Session& session) {
  SessionSteps& steps = steps_of(session);
  if (net::ServerConnection* connection = steps.netplay_connection()) {
    logging::info(kAppTarget, "session ended", {{"map", session.current_map}});
    // Leaving needs the live connection, so it comes before `drop_netplay`; the pointer must not
    // be used after that.
    leave_server(*connection);
    steps.drop_netplay();
  }
  steps.reset_view();
  steps.abandon_map_load();
  steps.drop_download_and_demo();
  session.loading.reset();
  // The client has left by now, so a server it hosts is stopped after its own player is gone. The
  // slot is emptied whatever `stop` returns.
  if (session.listen_server) {
    (void)listen::stop(*session.listen_server);
    session.listen_server.reset();
  }
  drop_renderer(session);
  pending.reset();
  session.current_map.clear();
  // The flag makes the release happen once for a grab; a second `end_session` skips it.
  if (session.pointer_grabbed) {
    steps.release_pointer_grab();
    session.pointer_grabbed = false;
  }
  steps.refresh_pointer();
  if (steps.has_menus()) {
    steps.clear_menu_in_game_flags();
    steps.close_all_menus();
    // Opened after the others are closed, or it would be closed along with them.
    steps.open_menu(kMainMenu);
  }
}

void change_map(const std::filesystem::path& install, PendingRequest& pending, Session& session, std::string_view map,
                std::string_view loading_key, loader::ServerTarget target) {
  end_session(pending, session);
  begin_map_load(install, session, map, loading_key, std::move(target));
  // `end_session` has just opened the main menu, which must not stay open over the loading screen.
  if (steps_of(session).has_menus()) steps_of(session).close_all_menus();
}

void show_error(Session& session, std::string_view text) {
  SessionSteps& steps = steps_of(session);
  // Stored before the popup opens, so the text is there when the menu appears; without menus it is
  // only stored.
  steps.dvars().set("com_errorMessage", text);
  if (steps.has_menus()) steps.open_menu(kErrorMenu);
}

void drop_renderer(Session& session) {
  std::optional<RendererFailures> failures = steps_of(session).drop_renderer();
  if (!failures) return;
  // A later reason for the same material replaces the earlier one, and materials not reported this
  // time keep theirs.
  for (auto& [name, reason] : failures->materials) session.kept_failures.materials.insert_or_assign(name, reason);
  session.kept_failures.images.merge(failures->images);
}

void restart_file_system(const std::filesystem::path& install, std::string_view language, Session& session) {
  SessionSteps& steps = steps_of(session);
  const std::string wanted = current_mod(steps.dvars());
  // The comparison uses the checked name, so an invalid `fs_game` counts as the base game and
  // causes a restart only while a mod is in use.
  if (!steps.has_menus() || steps.netplay_connection() != nullptr || wanted == session.game_folder) return;
  std::expected<void, std::string> done = steps.open_game_files(install, language, wanted);
  if (!done) done = std::unexpected("cannot open the install: " + done.error());
  // Each step runs only if the one before it succeeded, so `done` ends up with the first error.
  if (done) done = steps.reload_ui();
  if (done) {
    logging::info(kAppTarget, "file system restarted", {{"game", wanted}});
    session.game_folder = wanted;
    steps.drop_sound();
    return;
  }
  logging::warn(kAppTarget, "cannot restart the file system", {{"game", wanted}, {"error", done.error()}});
  // Put back, so that the next change is measured against the folder really in use.
  steps.dvars().set("fs_game", session.game_folder);
  show_error(session, done.error());
}

std::expected<void, std::string> apply_server_mod(const std::filesystem::path& install, PendingRequest& pending,
                                                  Session& session, std::string_view language,
                                                  std::string_view server_mod) {
  SessionSteps& steps = steps_of(session);
  // An invalid client mod reads as empty here and so already matches a server without one.
  if (current_mod(steps.dvars()) == server_mod) return {};
  if (!assets::vfs::is_valid_dir_name(server_mod)) {
    return std::unexpected(fmt::format("The server runs an invalid mod ({}).", server_mod));
  }
  if (!server_mod.empty() && !assets::vfs::mod_exists(install, server_mod)) {
    return std::unexpected(fmt::format("You do not have the mod {} this server is running.", server_mod));
  }
  // The refusals above come first, so they leave the session running. Ending it must precede the
  // restart, which does nothing while a connection exists.
  end_session(pending, session);
  steps.dvars().set("fs_game", server_mod);
  restart_file_system(install, language, session);
  // The restart returns nothing; after a failure it has put the old folder back into `fs_game`, so
  // reading the mod again shows the outcome.
  if (current_mod(steps.dvars()) == server_mod) return {};
  return std::unexpected(fmt::format("Cannot run the mod {}.", server_mod));
}

}  // namespace app
