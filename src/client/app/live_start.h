// The start's own parts on the real modules, for the live application's start steps: the listen server the
// client hosts when asked to (`--listen`), the saved bots it is handed, the input state over the install's
// configuration files, the sound loader, the active profile with its configuration, and the display dvars
// the menus show. Each works on what the start holds, so a test can run it on a synthetic install.
//
//   auto server = app::start_listen_part(options);      // held by the running state until a session takes it
//   std::optional<listen::ListenServer> taken = app::take_listen_server(*app.running);
//   devctrl::Json report = app::stop_listen(taken);      // the run report's "server"
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "assets/vfs/search_path.h"
#include "client/app/start.h"
#include "client/display/client_options.h"
#include "client/display/window.h"
#include "client/input/state.h"
#include "client/listen/listen.h"
#include "client/input/start.h"
#include "client/netplay/netplay.h"
#include "client/profile/profile.h"
#include "client/shell/shell.h"
#include "client/sound/sound.h"
#include "devctrl/protocol.h"
#include "platform/env.h"

namespace app {

inline constexpr std::string_view kNoConfigFolder = "no config folder found: settings and profiles will not be saved";
inline constexpr std::string_view kDefaultProfile = "default";

// The listen server the start hosted, until the first frame's session takes it over.
struct ListenPart final : Part {
  std::optional<listen::ListenServer> server;
};

// Hosts the command line's map, game, game type and bots and waits for the server to be up; its error text
// when it does not come up.
std::expected<PartPtr, std::string> start_listen_part(const display::ClientOptions& options,
                                                      listen::ServerMaker make_server = listen::real_server());
// The listen server the start hosted, taken out of its part; none when there was none or it was taken.
std::optional<listen::ListenServer> take_listen_server(Running& running);
// Stops and joins the server in the slot and empties it: its run report, null when the slot is empty.
devctrl::Json stop_listen(std::optional<listen::ListenServer>& server);

// The saved bots for a listen server the start hosted: nothing when `--bots` was given or none are saved.
void queue_bot_lines(bool bots_option_given, const input::InputState& input);

// `cl_pitchmin` and `cl_pitchmax` of a state that has run the default configuration and nothing else.
std::pair<float, float> default_pitch_limits();

// The configuration folder: `--config-dir`, else the user's.
std::optional<std::filesystem::path> client_config_folder(const display::ClientOptions& options,
                                                          const platform::Environment& env = platform::system_environment());

// The input state the client starts from (`input::start`): the configuration files' search path (none when
// they did not open; it must outlive the state) and the configuration folder (none: the environment's), the
// command line's `set` words first and then the install's defaults.
input::InputState new_client_input(const assets::vfs::Vfs* config_files, std::optional<std::filesystem::path> config_folder,
                                   std::span<const std::string> plus_commands, const input::StartHost& host = {});

// The active profile, loaded with its saved statistics; a state that keeps it.
struct ProfilePart final : Part {
  profile::Profile profile;
  profile::MpdataStats stats;
};
// The active profile of the folder (the harness's config folder, else the install's players/profiles with the
// configuration folder the input state found), its configuration run and the `set` words again so they win.
// With a shell the profile and its statistics are handed to the menus.
std::unique_ptr<ProfilePart> load_profile(const std::filesystem::path& profiles_folder, bool harness,
                                          const display::ClientOptions& options, input::InputState& input,
                                          shell::Shell* shell);

// The menus' display lists and dvars from the chosen monitor's modes and the surface size.
void apply_display_dvars(shell::Shell& shell, input::InputState& input, const display::WindowLibrary& library,
                         const display::Window& window, const display::ClientOptions& options, display::Size surface);

// The sound tables' loader for the install, game and map, with the sound card unless told not to.
struct SoundLoaderPart final : Part {
  explicit SoundLoaderPart(sound::SoundState made) : state(std::move(made)) {}
  sound::SoundState state;
};
// The game is `fs_game` only when it is a valid folder name; the sound card is the one given.
std::unique_ptr<SoundLoaderPart> start_sound_loader(const display::ClientOptions& options, bool open_device,
                                                    audio::EngineServices services = {});

// The start's last words to a new game state: the level fade from `snd_levelFadeTime` (under the cheat
// rule), the sound engine taken over once its tables are in, and the userinfo from `name` (else the command
// line's) with `rate` and `snaps`, sent first when the server accepts the connection.
void ready_sound_and_userinfo(netplay::Netplay& netplay, const input::DvarTable& table, const display::Dvars& dvars,
                              const display::ClientOptions& options);

}  // namespace app
