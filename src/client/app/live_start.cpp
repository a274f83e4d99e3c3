/*
 * Makes the pieces a client start needs from its options, and gives a new game its first sound and
 * userinfo settings. A hosted server is wrapped in a ListenPart by start_listen_part, moved out by
 * take_listen_server and ended by stop_listen. The input state has to exist before load_profile,
 * which runs the profile's configuration on it, and before the bot lines and display dvars that
 * work from it.
 */
#include "client/app/live_start.h"

#include <algorithm>
#include <vector>

#include "assets/vfs/game_folders.h"
#include "client/app/command_line.h"
#include "client/app/driver_helpers.h"
#include "client/app/helpers.h"
#include "client/app/live_sound.h"
#include "client/app/session.h"
#include "client/configure/shell_settings/shell_settings.h"
#include "client/input/config.h"
#include "client/input/dispatch.h"
#include "client/input/events.h"
#include "client/netplay/recording.h"
#include "install/locate.h"
#include "logging/log.h"

namespace app {

std::expected<PartPtr, std::string> start_listen_part(const display::ClientOptions& options, listen::ServerMaker make_server) {
  // Blocks until the server is up or has failed; a failure passes its text on and no part is made.
  auto server = listen::start_and_wait(options.install, start_listen_settings(options), std::move(make_server));
  if (!server) return std::unexpected(server.error());
  auto part = std::make_unique<ListenPart>();
  part->server = std::move(*server);
  return part;
}

std::optional<listen::ListenServer> take_listen_server(Running& running) {
  auto* part = dynamic_cast<ListenPart*>(running.listen_server.get());
  if (part == nullptr) return std::nullopt;
  // Moving out of an optional leaves it engaged, so the slot is exchanged for nullopt: a second
  // call then finds nothing, although the part itself stays in place.
  return std::exchange(part->server, std::nullopt);
}

devctrl::Json stop_listen(std::optional<listen::ListenServer>& server) {
  if (!server) return nullptr;
  // The report comes from the stop, so the slot is emptied only after it. A second call on the
  // same slot then gives null.
  devctrl::Json report = listen::stop(*server);
  server.reset();
  return report;
}

void queue_bot_lines(bool bots_option_given, const input::InputState& input) {
  // A saved bot_count of 5 queues "set bot_count 5" and then "bots 5"; a saved 200 is held to 64
  // in both lines.
  for (const std::string& line : bot_count_commands(bots_option_given, input)) listen::queue_command(line);
}

// Works on a throwaway state, so the limits do not depend on what the player's own configuration
// has changed.
std::pair<float, float> default_pitch_limits() { return input::pitch_limits(input::new_state_with_defaults()); }

std::optional<std::filesystem::path> client_config_folder(const display::ClientOptions& options, const platform::Environment& env) {
  if (options.config_dir) return options.config_dir;
  return install::config_dir(env);
}

input::InputState new_client_input(const assets::vfs::Vfs* config_files, std::optional<std::filesystem::path> config_folder,
                                   std::span<const std::string> plus_commands, const input::StartHost& host) {
  input::InputState state = input::start(config_folder, config_files, plus_commands, host);
  // The console and the menus refuse the client's own read-only dvars (cl_paused, version, ...).
  state.is_read_only = is_read_only_dvar;
  return state;
}

std::unique_ptr<ProfilePart> load_profile(const std::filesystem::path& profiles_folder, bool harness,
                                          const display::ClientOptions& options, input::InputState& input,
                                          shell::Shell* shell) {
  // In the harness case the given folder is passed as the configuration folder and no install
  // folder is named; otherwise it is the install's, next to the folder the input state found.
  auto [loaded, stats] = harness ? profile::load_active(std::nullopt, profiles_folder, kDefaultProfile)
                                 : profile::load_active(profiles_folder, input::config_dir(input), kDefaultProfile);
  const profile::ConfigPaths paths = profile::config_paths(loaded);
  input::exec_profile_config(input, paths.read, paths.write);
  // Has to follow the profile's configuration: with "seta sv_fps 25" in the profile and "set
  // sv_fps 99" on the command line, this second run leaves 99.
  input::apply_set_words(input, options.plus_commands);
  auto part = std::make_unique<ProfilePart>();
  // The part takes copies because the originals are moved into the menus below; the moves must
  // stay last.
  part->profile = loaded;
  part->stats = stats;
  if (shell != nullptr) configure::apply_profile(*shell, input, std::move(loaded), std::move(stats));
  return part;
}

void apply_display_dvars(shell::Shell& shell, input::InputState& input, const display::WindowLibrary& library,
                         const display::Window& window, const display::ClientOptions& options, display::Size surface) {
  const display::ModeList modes = display::video_modes(library, window, options.monitor);
  std::vector<shell::DisplayMode> sizes;
  sizes.reserve(modes.sizes.size());
  for (const display::Size& size : modes.sizes) {
    sizes.push_back({static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)});
  }
  std::vector<std::int32_t> rates(modes.refresh_hz.begin(), modes.refresh_hz.end());
  // The menus know only windowed or not, so each kind other than Windowed counts as fullscreen.
  configure::apply_display_dvars(shell, input, sizes, rates, static_cast<std::int32_t>(surface.width),
                                 static_cast<std::int32_t>(surface.height),
                                 options.fullscreen != display::FullscreenKind::Windowed);
}

std::unique_ptr<SoundLoaderPart> start_sound_loader(const display::ClientOptions& options, bool open_device,
                                                    audio::EngineServices services) {
  // A name that fails the folder check is replaced by an empty one, and the start goes on without
  // an error.
  const std::string game = assets::vfs::is_valid_dir_name(options.game) ? options.game : std::string();
  return std::make_unique<SoundLoaderPart>(
      sound::start_loader({.root = options.install, .game = game, .map = options.map}, open_device, std::move(services)));
}

void ready_sound_and_userinfo(netplay::Netplay& netplay, const input::DvarTable& table, const display::Dvars& dvars,
                              const display::ClientOptions& options) {
  // Does nothing more than note the fade time when the game has no sound, so the userinfo is
  // written either way.
  ready_map_sound(netplay, table);
  const auto [rate, snaps] = rate_and_snaps(dvars);
  netplay::userinfo_text(netplay, player_name(dvars, options.name), rate, snaps);
}

}  // namespace app
