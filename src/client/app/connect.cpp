/*
 * Turns a batch of queued shell requests into calls on ConnectSteps, one handler per request type,
 * run in the order given. Joining, hosting and demo playback share a pattern: check everything
 * that can be refused, end the running session, queue the new load, then close the menus. A
 * refusal made before the session ends therefore leaves the player where they were. Refusals go
 * through show_error and do not change what connect returns. State that outlives a request sits in
 * App: last_server feeds a later reconnect, and demo_name is set once a demo has opened.
 */
#include "client/app/connect.h"

#include <algorithm>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/frame.h"
#include "logging/log.h"
#include "net/menu_answers.h"
#include "net/oob.h"
#include "net/server_command.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/overloaded.h"

namespace app {

namespace {

namespace request = shell::request;
using shell::ShellRequest;

// The "fs_game" dvar when it names a valid folder, else none.
std::optional<std::string> valid_game(const display::Dvars& dvars) {
  // An unset dvar and an invalid folder name both give none, which host turns into an empty game
  // name and play_sound passes on as no game.
  auto game = dvars.text("fs_game");
  if (!game || !assets::vfs::is_valid_dir_name(*game)) return std::nullopt;
  return game;
}

// Returns early at each refusal, so the order of the checks matters: the password text first
// because it needs no network, then resolve and probe, then what the probe answered, then content,
// then the mod name. The load is queued only after all of them pass.
void join(App& app, ConnectSteps& steps, std::string_view address) {
  const logging::Span span("connect", {{"addr", address}});
  logging::info("orvik::app", "joining the server", {{"addr", address}});
  // Stored before any check, so a join that fails, for example because the server did not answer,
  // can still be retried with a reconnect.
  app.last_server = std::string(address);

  // The server compares the password text as it arrives; one that the connectionless message would change
  // can never match, so it is refused before anything goes out.
  const std::string password = steps.dvars().text("password").value_or("");
  if (!password.empty()) {
    if (const auto fault = net::oob::password_fault(password)) {
      logging::error("orvik::app", "cannot join", {{"addr", address}, {"error", *fault}});
      return show_error(steps, *fault);
    }
  }

  const auto fail = [&](std::string_view error) {
    logging::error("orvik::app", "cannot join", {{"addr", address}, {"error", error}});
    show_error(steps, error);
  };
  const auto resolved = steps.resolve_address(address);
  if (!resolved) return fail(resolved.error());
  const auto probed = steps.probe_server(*resolved);
  if (!probed) return fail(probed.error());
  const ServerInfo& server = *probed;

  // Not an error: no message is set and the session is untouched. A password that is set skips
  // this prompt, and the join goes on without judging it here.
  if (password.empty() && server.needs_password) {
    if (steps.has_shell()) steps.open_menu(kPasswordMenu);
    return;
  }
  // Protocol 0 is the default of ServerInfo and is let through. With kProtocol at 28, an answer of
  // 28 or 0 passes, while 27 or 29 is refused.
  if (server.protocol != 0 && server.protocol != kProtocol) {
    return show_error(steps, fmt::format("The server uses protocol {}, this client uses {}.", server.protocol, kProtocol));
  }

  // Becomes true in one case: no mod, the map's fastfile is not found, and missing_content still
  // names nothing. The join then skips the download decision, whatever cl_allowDownload says. In
  // the other cases the dvar decides.
  bool go_ahead = false;
  std::optional<std::string> missing;
  if (server.mod.empty() && !steps.has_fastfile(server.map)) {
    missing = steps.missing_content("", server.map);
    go_ahead = !missing;
  } else {
    missing = steps.missing_content(server.mod, server.map);
  }
  if (!go_ahead) {
    const auto allow = steps.dvars().text("cl_allowDownload");
    // Compares trimmed text, not a number: "0" and " 0 " turn downloads off, while "00", "1" and
    // an unset dvar leave them on. Turned off with nothing missing, the join falls through to the
    // mod check below.
    if (allow && util::trim(*allow) == "0") {
      if (missing) {
        return show_error(steps, fmt::format("You do not have {}, and downloading is turned off (cl_allowDownload).", *missing));
      }
    } else {
      // Even with nothing missing: the job compares the server's file list with the install. Ending the
      // session drops a download in progress, so it ends before this job starts, which the App then holds
      // until the frame continues the join.
      steps.end_session();
      // Success returns as well: the load must not be queued while the job runs.
      if (auto started = steps.start_download(server); !started) return show_error(steps, started.error());
      return;
    }
  }

  // The mod becomes a folder of the search path: only a valid "mods/<name>" may.
  if (!assets::vfs::is_valid_dir_name(server.mod)) {
    return show_error(steps, fmt::format("The server runs an invalid mod ({}).", server.mod));
  }
  // Applied before the session ends, so a failure here shows the error and keeps the current
  // session.
  if (auto switched = steps.apply_server_mod(server.mod); !switched) return show_error(steps, switched.error());
  steps.end_session();
  steps.join_after_load(server);
  steps.close_all_menus();
}

// The map lookup comes first, so an unknown map leaves the running session alone. All settings are
// collected before end_session, and the load is queued after it.
void host(ConnectSteps& steps, const request::Map& r) {
  const std::optional<std::string> game = valid_game(steps.dvars());
  // A name that is not a plain map name never reaches a path: it is a map the install does not have.
  const std::optional<std::filesystem::path> fastfile =
      net::ui::is_plain_map_name(r.map) ? steps.find_fastfile(game.value_or(""), r.map) : std::nullopt;
  if (!fastfile) {
    logging::warn("orvik::app", "map not found: the install has no zone for it", {{"map", r.map}});
    return show_error(steps, fmt::format("Can't find map \"{}\".", r.map));
  }
  ListenSettings settings;
  settings.map = r.map;
  settings.gametype = r.gametype;
  settings.rotation = steps.check_map_rotation(r.gametype, r.map);
  settings.port = steps.free_port();
  settings.game = game.value_or("");
  settings.script_dvars = steps.dvars_with_prefix("scr_");
  // Stays optional, so an unset dvar remains distinct from one set to empty text.
  settings.bot_count = steps.dvars().text("bot_count");
  settings.devmap = r.devmap;
  steps.end_session();
  steps.host_after_load(settings);
  steps.close_all_menus();
}

// Name check and open both come before end_session: a bad name or a demo that fails to open costs
// the player nothing but the error message.
void play_demo(App& app, ConnectSteps& steps, std::string_view name) {
  const auto fail = [&](std::string_view error) {
    logging::error("orvik::app", "cannot play the demo", {{"demo", name}, {"error", error}});
    show_error(steps, fmt::format("Cannot play the demo {}: {}", name, error));
  };
  const auto path = check_demo_name(steps.demos_folder(), name);
  if (!path) return fail(path.error());
  if (auto opened = steps.open_demo(*path); !opened) return fail(opened.error());
  steps.end_session();
  app.demo_name = std::string(name);
  steps.play_after_load(path->string());
  steps.close_all_menus();
}

// With no_sound set it returns before the loader could be started. Otherwise the first sound
// starts the loader if no engine exists, and the alias is passed on at once, without waiting for
// the engine to be ready.
void play_sound(App& app, ConnectSteps& steps, std::string_view alias, std::uint32_t entity) {
  if (app.options.no_sound) return;
  if (!steps.sound_engine_exists()) {
    const std::optional<std::string> game = valid_game(steps.dvars());
    // The view points into the local game string, which ends with this block, so the name must be
    // used or copied during the call.
    steps.start_sound_loader(game ? std::optional<std::string_view>(*game) : std::nullopt);
  }
  steps.play_alias(alias, entity, 1.0f);
}

// The loop is told to exit only after the child has started; a failed lookup or start leaves this
// program running with an error shown.
void single_player(ConnectSteps& steps, EventLoop& loop) {
  auto found = steps.find_single_player();
  if (!found) return show_error(steps, found.error());
  if (auto started = steps.start_child(found->first, found->second); !started) {
    return show_error(steps, fmt::format("Could not locate Single Player executable: {}", started.error()));
  }
  loop.exit();
}

}  // namespace

void show_error(ErrorMenu& menu, std::string_view text) {
  // Set before the menu opens, so the text is in place by then. Without a shell the dvar is all
  // that remains of the error.
  menu.dvars().set(kErrorMessageDvar, text);
  if (menu.has_shell()) menu.open_error_menu();
}

std::expected<std::filesystem::path, std::string> check_demo_name(const std::filesystem::path& folder, std::string_view name) {
  // An allowlist with explicit ASCII ranges, so the locale plays no part. It has no dot and no
  // path separator, which keeps the file directly in the folder: "match_2-b" gives
  // "match_2-b.ovkdemo", while "../x" and "demo.1" are refused. The empty test is needed because
  // all_of is true for an empty name.
  const bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!plain) return std::unexpected(std::string(kBadDemoName));
  return folder / (std::string(name) + ".ovkdemo");
}

// An error returned here means the batch was not started; a request that fails on its own is shown
// to the player and still ends in success.
std::expected<void, std::string> connect(App& app, EventLoop& loop, std::vector<ShellRequest> requests) {
  if (!app.running) return std::unexpected(std::string(kNoWindow));
  ORVIK_CHECK(app.connect_steps != nullptr, "requests without their steps");
  ConnectSteps& steps = *app.connect_steps;
  // Nothing leaves this loop early: requests queued behind a Quit are still carried out, since
  // loop.exit() does not break it.
  for (const ShellRequest& r : requests) {
    // There is no catch-all handler, so a new request type does not compile until it gets one
    // here.
    std::visit(util::Overloaded{
                   [&](const request::Connect& c) { join(app, steps, c.address); },
                   [&](const request::Reconnect&) {
                     if (!app.last_server) return show_error(steps, kNoReconnect);
                     // A copy, because join takes a view and assigns app.last_server; a view into
                     // that same string would be read while it is overwritten.
                     const std::string address = *app.last_server;
                     join(app, steps, address);
                   },
                   [&](const request::Map& h) { host(steps, h); },
                   [&](const request::PlayDemo& d) { play_demo(app, steps, d.name); },
                   [&](const request::Disconnect&) {
                     logging::info("orvik::app", "disconnect requested");
                     // The session ends before the file system it may be reading from is
                     // restarted.
                     steps.end_session();
                     steps.restart_file_system();
                   },
                   [&](const request::VidRestart&) {
                     logging::info("orvik::app", "vid_restart requested");
                     steps.vid_restart();
                     steps.restart_file_system();
                   },
                   [&](const request::PlayMenuSound& s) { play_sound(app, steps, s.alias, kLocalEntity); },
                   [&](const request::PlayLocalSound& s) { play_sound(app, steps, s.alias, kNoEntity); },
                   [&](const request::StopMenuSound& s) {
                     // Uses the entity id that PlayMenuSound plays with, so the pair matches;
                     // PlayLocalSound plays under kNoEntity. Unlike playing, stopping never starts
                     // the loader: with no engine ready the request is dropped.
                     if (steps.sound_engine_ready()) steps.stop_entity_alias(s.alias, kLocalEntity);
                   },
                   [&](const request::MenuResponse& m) {
                     // An answer has no receiver without a game state, so it is dropped without an
                     // error.
                     if (steps.has_game_state()) {
                       // Quoted, so that a menu name or an answer with blanks reaches the server whole.
                       steps.send_command(net::ui::menu_response(m.menu, m.response));
                     }
                   },
                   [&](const request::Command& c) { steps.app_command(c.text); },
                   [&](const request::OpenMenu& m) {
                     if (steps.has_shell()) steps.open_menu(m.menu);
                   },
                   [&](const request::CloseMenu& m) {
                     if (steps.has_shell()) steps.close_menu(m.menu);
                   },
                   [&](const request::Screenshot& s) { steps.store_screenshot(s.request); },
                   [&](const request::StartSinglePlayer&) { single_player(steps, loop); },
                   [&](const request::Quit&) { loop.exit(); },
               },
               r);
  }
  return {};
}

}  // namespace app
