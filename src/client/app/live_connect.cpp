/*
 * Carries out the requests of a frame by passing them to the session, the shell, the listen
 * server, the sound state and the hooks. Joining, hosting and demo playback each end in
 * begin_map_load and differ in the target they hand over. The shell, netplay and sound slots are
 * held by reference and read anew on each call, so they may be filled or emptied between calls,
 * and the code tests for an absent one before using it. Failures come back as text for the player
 * or go straight to show_error.
 */
#include "client/app/live_connect.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "audio/engine/engine.h"
#include "client/app/command_line.h"
#include "client/app/helpers.h"
#include "client/configure/single_player.h"
#include "client/download/download.h"
#include "client/input/cvar.h"
#include "client/listen/listen.h"
#include "client/session/session.h"
#include "client/shell/ui_env.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/demo.h"
#include "net/master.h"
#include "net/server_command.h"
#include "util/ascii.h"

namespace app {

namespace {

// The sound calls take a signed entity with -1 for none. Other numbers keep their value: 7 stays
// 7.
std::int32_t sound_entity(std::uint32_t entity) {
  return entity == kNoEntity ? -1 : static_cast<std::int32_t>(entity);
}

}  // namespace

// Leaves bots_override alone: host_after_load fills it in afterwards, so bot_count here is purely
// the saved setting.
listen::ListenSettings listen_settings(const ListenSettings& settings, std::uint32_t saved_bots) {
  listen::ListenSettings out;
  out.map = settings.map;
  out.fs_game = settings.game;
  out.cvars = settings.script_dvars;
  // Empty text means not given. The optional then stays unset, which the server can tell apart
  // from a game type or rotation that was chosen.
  if (!settings.gametype.empty()) out.gametype = settings.gametype;
  if (!settings.rotation.empty()) out.rotation = settings.rotation;
  out.bot_count = saved_bots;
  out.port = settings.port;
  out.devmap = settings.devmap;
  return out;
}

// Opens the popup without touching its text, so the message has to be stored by the caller.
void LiveConnectSteps::open_error_menu() {
  if (m_.shell == nullptr) return;
  shell::Shell& shell = *m_.shell;
  shell::ShellUiEnv env(shell, m_.input);
  // The popup takes the focus even over the scoreboard.
  shell.ui.menu_context = shell.menu_context;
  shell::open_menu(shell, env, kErrorMenu);
}

std::expected<std::string, std::string> LiveConnectSteps::resolve_address(std::string_view address) {
  auto resolved = net::resolve_ipv4(address, net::kGamePort);
  if (!resolved) return std::unexpected(resolved.error().text());
  return net::format_address(*resolved);
}

std::expected<ServerInfo, std::string> LiveConnectSteps::probe_server(std::string_view resolved) {
  // Calling an empty std::function throws, so the hook is tested first and its absence becomes an
  // ordinary error.
  if (!m_.hooks.probe_server) return std::unexpected(std::string(kNoProbe));
  return m_.hooks.probe_server(resolved);
}

bool LiveConnectSteps::has_fastfile(std::string_view map) {
  // The name check has to stand first: && stops there, so a name such as "../mp_alpha" is never
  // used to build a path.
  return net::ui::is_plain_map_name(map) && assets::vfs::has_fastfile(m_.install, "", map);
}

// Returns a phrase such as "the map mp_nowhere" that the caller puts into its own sentence. An
// empty mod is valid and skips the name check. With two bad names the mod is the one reported.
std::optional<std::string> LiveConnectSteps::missing_content(std::string_view mod, std::string_view map) {
  // The server names both: neither may reach a path before it is known to stay inside the install.
  if (!mod.empty() && !assets::vfs::is_valid_dir_name(mod)) return fmt::format("the mod {}", mod);
  if (!net::ui::is_plain_map_name(map)) return fmt::format("the map {}", map);
  return client::download::missing_content(m_.install, mod, map);
}

std::expected<void, std::string> LiveConnectSteps::start_download(const ServerInfo& server) {
  if (!m_.hooks.start_download) return std::unexpected(std::string(kNoDownloads));
  return m_.hooks.start_download(server);
}

std::expected<void, std::string> LiveConnectSteps::apply_server_mod(std::string_view mod) {
  return app::apply_server_mod(m_.install, m_.pending, m_.session, m_.language, mod);
}

// The app:: prefix picks the free function. The bare name would find this member, which takes no
// arguments, and would not compile; apply_server_mod and restart_file_system need the prefix for
// the same reason.
void LiveConnectSteps::end_session() { app::end_session(m_.pending, m_.session); }

// ServerInfo holds the address as text while the load target needs it parsed, so it is resolved
// here again. If that fails, the error is shown and no load begins.
void LiveConnectSteps::join_after_load(const ServerInfo& server) {
  auto address = net::resolve_ipv4(server.address, net::kGamePort);
  if (!address) return show_error(*this, address.error().text());
  begin_map_load(m_.install, m_.session, server.map, "", loader::JoinTarget{*address});
}

void LiveConnectSteps::host_after_load(const ListenSettings& settings) {
  listen::ListenSettings hosted = listen_settings(settings, bot_count_setting(m_.input));
  // Two things can be absent: the pointer to the option and the value inside it. A count of 0 is
  // still a given value and overrides the saved setting.
  if (m_.bots != nullptr && *m_.bots) {
    // Clamps before narrowing. A plain cast would keep the low 32 bits and turn 2^40 bots into 0.
    hosted.bots_override = static_cast<std::uint32_t>(std::min<std::size_t>(**m_.bots, UINT32_MAX));
  }
  begin_map_load(m_.install, m_.session, settings.map, "", loader::HostTarget{std::move(hosted)});
}

void LiveConnectSteps::play_after_load(std::string_view demo_path) {
  // The map comes from the demo's first map command, which is a plain name or nothing.
  auto map = net::snapshot::demo_level_name(std::filesystem::path(demo_path));
  if (!map) return show_error(*this, fmt::format("Cannot play the demo {}: {}", demo_path, map.error().text()));
  // DemoTarget carries no path, so the load finds the demo through this slot. It is set after the
  // map name has been read, so a demo that fails leaves the slot as it was.
  m_.pending_demo = std::string(demo_path);
  begin_map_load(m_.install, m_.session, *map, "", loader::DemoTarget{});
}

std::vector<std::pair<std::string, std::string>> LiveConnectSteps::dvars_with_prefix(std::string_view prefix) {
  return input::cvar::list_prefixed(m_.input.dvars, prefix);
}

std::optional<std::filesystem::path> LiveConnectSteps::find_fastfile(std::string_view game, std::string_view map) {
  return assets::vfs::find_fastfile(m_.install, game, map);
}

// Returns the rotation text, or empty text when no listed map fits. listen_settings turns that
// empty text into an unset rotation.
std::string LiveConnectSteps::check_map_rotation(std::string_view gametype, std::string_view map) {
  // The menus' rotation list is the shell's map table: the maps it offers for the game type, in its order.
  std::vector<std::string> maps;
  if (m_.shell != nullptr) {
    for (const shell::MapRow& row : m_.shell->tables.maps) {
      const auto is_gametype = [&](const std::string& type) { return util::iequals(type, gametype); };
      // A row without game types is offered for all of them. The comparison ignores case, so "WAR"
      // in the table matches "war".
      const bool offered = row.gametypes.empty() || std::ranges::any_of(row.gametypes, is_gametype);
      // A name with a blank or a quote would split the rotation's word pairs.
      if (offered && net::ui::is_plain_map_name(row.name)) maps.push_back(row.name);
    }
  }
  // Without a list the listen server makes the one-map rotation of the game type itself.
  if (maps.empty()) return {};
  // The order starts behind the hosted map and ends with it: hosting the first of alpha, bravo and
  // charlie gives bravo, charlie, alpha.
  return session::rotation_text(gametype, maps, map);
}

std::uint16_t LiveConnectSteps::free_port() { return listen::pick_port(); }

// Reads the level name just to find out whether the demo is usable and drops it; play_after_load
// reads it again when the load starts.
std::expected<void, std::string> LiveConnectSteps::open_demo(const std::filesystem::path& path) {
  auto map = net::snapshot::demo_level_name(path);
  if (!map) return std::unexpected(map.error().text());
  return {};
}

void LiveConnectSteps::restart_file_system() { app::restart_file_system(m_.install, m_.language, m_.session); }

void LiveConnectSteps::vid_restart() {
  if (m_.hooks.vid_restart) m_.hooks.vid_restart();
}

// Stricter than sound_engine_exists: the sound state can be present while ready_engine still
// returns null.
bool LiveConnectSteps::sound_engine_ready() { return m_.sound && sound::ready_engine(*m_.sound) != nullptr; }

void LiveConnectSteps::start_sound_loader(std::optional<std::string_view> game) {
  if (m_.hooks.start_sound_loader) m_.hooks.start_sound_loader(game);
}

void LiveConnectSteps::play_alias(std::string_view alias, std::uint32_t entity, float volume) {
  if (!m_.sound) return;
  (void)sound::play_alias(*m_.sound, alias, {.entity = sound_entity(entity), .volume = volume});
}

// Uses the same entity mapping as play_alias, so a sound started without an entity is also looked
// up under -1 when it is stopped.
void LiveConnectSteps::stop_entity_alias(std::string_view alias, std::uint32_t entity) {
  if (!m_.sound) return;
  if (audio::AudioEngine* engine = sound::ready_engine(*m_.sound)) {
    audio::engine::stop_entity_alias(*engine, sound_entity(entity), alias);
  }
}

// Without a netplay the command is dropped, and a failed send is ignored as well: the caller gets
// no sign of either.
void LiveConnectSteps::send_command(std::string_view text) {
  if (m_.netplay != nullptr) (void)net::client::send_command(m_.netplay->connection, text);
}

void LiveConnectSteps::app_command(std::string_view text) { command(m_.commands, m_.input, text); }

void LiveConnectSteps::open_menu(std::string_view name) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::open_menu(*m_.shell, env, name);
}

void LiveConnectSteps::close_menu(std::string_view name) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::close_menu(*m_.shell, env, name);
}

void LiveConnectSteps::close_all_menus() {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  ui::close_all_menus(m_.shell->ui, env);
}

void LiveConnectSteps::store_screenshot(const shell::ScreenshotRequest& request) {
  // There is room for one request, so a second one stored before the first is taken replaces it.
  m_.recording.console_screenshot = request;
}

std::expected<std::pair<std::filesystem::path, std::vector<std::string>>, std::string>
LiveConnectSteps::find_single_player() {
#ifdef _WIN32
  constexpr bool kOnWindows = true;
#else
  constexpr bool kOnWindows = false;
#endif
  // The platform is passed as a plain value, so the same call compiles everywhere and the refusal
  // on other systems arrives as an error, not as a missing function.
  auto program = configure::launch_single_player(m_.install, kOnWindows);
  if (!program) return std::unexpected(single_player_error(program.error()));
  return std::pair{std::move(*program), std::vector<std::string>{}};
}

std::expected<void, std::string> LiveConnectSteps::start_child(const std::filesystem::path& program,
                                                               std::span<const std::string> arguments) {
  if (!m_.hooks.start_child) return std::unexpected(std::string("no way to start another program"));
  return m_.hooks.start_child(program, arguments);
}

}  // namespace app
