// `app::connect` carries out the requests queued during a frame (client/shell/requests.h): joining a server, hosting on
// the listen server, replaying a demo, reconnecting, leaving, restarting video, the single-player game,
// quitting, menus, menu answers to the server, sounds, app commands and screenshots. A failing request is
// shown to the player ("com_errorMessage" and the "error_popmenu" menu) and the next one is handled; nothing
// here ends the program but a request to. Names that reach a path are checked here first: a hosted map must
// be a plain map name and a demo name letters, digits, "_" and "-"; a password that cannot travel unchanged
// stops the join before anything is sent. The neighbours (resolver and probe, downloads, the map load, the
// shell, sound, the game state) come in through `ConnectSteps`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shell/requests.h"
#include "client/display/dvars.h"

namespace app {

struct App;
class EventLoop;

inline constexpr std::int32_t kProtocol = 28;
inline constexpr std::uint32_t kLocalEntity = 0xFFFFFD;
inline constexpr std::uint32_t kNoEntity = 0xFFFFFFFF;
inline constexpr std::string_view kErrorMessageDvar = "com_errorMessage";
inline constexpr std::string_view kErrorMenu = "error_popmenu";
inline constexpr std::string_view kPasswordMenu = "password_popmenu";
inline constexpr std::string_view kNoReconnect = "There is no server to reconnect to.";
inline constexpr std::string_view kBadDemoName = "a demo name is letters, digits, _ and -";

// What a server answered to the probe.
struct ServerInfo {
  std::string address;  // as resolved
  std::int32_t protocol = 0;
  std::string map;
  std::string mod;  // empty: the base game
  bool needs_password = false;
  std::string web_address;
  bool operator==(const ServerInfo&) const = default;
};

struct ListenSettings {
  std::string map;
  std::string gametype;
  std::string rotation;
  std::uint16_t port = 0;
  std::string game;
  std::vector<std::pair<std::string, std::string>> script_dvars;  // every "scr_" dvar with its value
  std::optional<std::string> bot_count;
  bool devmap = false;
  bool operator==(const ListenSettings&) const = default;
};

// Where an error is shown to the player: "com_errorMessage", and "error_popmenu" while the shell exists.
class ErrorMenu {
 public:
  virtual ~ErrorMenu() = default;
  virtual display::Dvars& dvars() = 0;
  virtual bool has_shell() const = 0;
  // Sets the menus' focus mode to their default and opens "error_popmenu".
  virtual void open_error_menu() = 0;
};

class ConnectSteps : public ErrorMenu {
 public:
  virtual bool has_game_state() const = 0;
  virtual std::expected<std::string, std::string> resolve_address(std::string_view address) = 0;
  // getinfo with a time limit of 2 s.
  virtual std::expected<ServerInfo, std::string> probe_server(std::string_view resolved) = 0;
  virtual bool has_fastfile(std::string_view map) = 0;
  // The first missing content ("the map mp_x"), or none.
  virtual std::optional<std::string> missing_content(std::string_view mod, std::string_view map) = 0;
  // Starts the download job and holds it in the App; the frame continues the join when it ends.
  virtual std::expected<void, std::string> start_download(const ServerInfo& server) = 0;
  virtual std::expected<void, std::string> apply_server_mod(std::string_view mod) = 0;
  virtual void end_session() = 0;
  virtual void join_after_load(const ServerInfo& server) = 0;        // the map load with the server as its target
  virtual void host_after_load(const ListenSettings& settings) = 0;  // the map load with the listen server
  virtual void play_after_load(std::string_view demo_path) = 0;      // the demo's map load with the playback
  virtual std::vector<std::pair<std::string, std::string>> dvars_with_prefix(std::string_view prefix) = 0;
  virtual std::optional<std::filesystem::path> find_fastfile(std::string_view game, std::string_view map) = 0;
  virtual std::string check_map_rotation(std::string_view gametype, std::string_view map) = 0;
  virtual std::uint16_t free_port() = 0;
  virtual std::filesystem::path demos_folder() const = 0;
  virtual std::expected<void, std::string> open_demo(const std::filesystem::path& path) = 0;
  virtual void restart_file_system() = 0;
  virtual void vid_restart() = 0;
  virtual bool sound_engine_exists() const = 0;
  virtual bool sound_engine_ready() = 0;
  virtual void start_sound_loader(std::optional<std::string_view> game) = 0;
  virtual void play_alias(std::string_view alias, std::uint32_t entity, float volume) = 0;
  virtual void stop_entity_alias(std::string_view alias, std::uint32_t entity) = 0;
  virtual void send_command(std::string_view text) = 0;
  virtual void app_command(std::string_view text) = 0;
  virtual void open_menu(std::string_view name) = 0;  // with the open mode for the name
  virtual void close_menu(std::string_view name) = 0;  // when open
  virtual void close_all_menus() = 0;
  virtual void store_screenshot(const shell::ScreenshotRequest& request) = 0;
  // The single-player program and its arguments, or the lookup's error.
  virtual std::expected<std::pair<std::filesystem::path, std::vector<std::string>>, std::string> find_single_player() = 0;
  virtual std::expected<void, std::string> start_child(const std::filesystem::path& program,
                                                       std::span<const std::string> arguments) = 0;
};

// Sets "com_errorMessage" and, with the shell, opens "error_popmenu".
void show_error(ErrorMenu& menu, std::string_view text);

// The demo's file (".ovkdemo") in the demos folder, or the refusal when the name holds anything but letters, digits, "_"
// and "-".
std::expected<std::filesystem::path, std::string> check_demo_name(const std::filesystem::path& folder, std::string_view name);

// Consumes every request in order. "no window" (all requests dropped) when the App has no running state.
std::expected<void, std::string> connect(App& app, EventLoop& loop, std::vector<shell::ShellRequest> requests);

}  // namespace app
