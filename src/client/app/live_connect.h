// The requests of a frame over the real modules: the dvars of the input state, the shell's menus and error
// popup, the session's map loads (join, host, demo) with its listen server, the install's fastfiles and
// missing content, the app's console commands, the sound state and the pending console screenshot. The
// server probe, the download job, the video restart, the sound loader and starting another program need
// the window, the event loop or threads the composition owns: it hands them in as `ConnectHooks`, and an
// empty hook fails with the text the player sees.
//
//   app::LiveConnectSteps steps({.input = input, .shell = shell_slot, .session = session, ...});
//   app.connect_steps = &steps;
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "client/app/commands.h"
#include "client/app/connect.h"
#include "client/app/game_settings.h"
#include "client/app/recording.h"
#include "client/app/session.h"
#include "client/input/state.h"
#include "client/netplay/netplay.h"
#include "client/shell/shell.h"
#include "client/sound/sound.h"

namespace app {

inline constexpr std::string_view kNoProbe = "this client cannot ask servers for their information";
inline constexpr std::string_view kNoDownloads = "this client cannot download";

struct ConnectHooks {
  // The server's answer to getinfo within two seconds.
  std::function<std::expected<ServerInfo, std::string>(std::string_view resolved)> probe_server;
  // Starts the job and holds it in the App.
  std::function<std::expected<void, std::string>(const ServerInfo& server)> start_download;
  std::function<void()> vid_restart;
  std::function<void(std::optional<std::string_view> game)> start_sound_loader;
  std::function<std::expected<void, std::string>(const std::filesystem::path& program,
                                                 std::span<const std::string> arguments)>
      start_child;
};

struct ConnectModules {
  input::InputState& input;
  shell::Shell* const& shell;  // none in a headless client
  Session& session;
  PendingRequest& pending;
  CommandSteps& commands;  // app console commands
  netplay::Netplay* const& netplay;
  std::optional<sound::SoundState>& sound;
  Recording& recording;                     // the pending console screenshot
  std::optional<std::string>& pending_demo;  // the demo the next load plays
  std::filesystem::path install;
  std::string language;
  std::filesystem::path demos_folder;
  ConnectHooks hooks;
  // The command line's bot count (`--bots`): a server hosted from the menus takes it over the saved setting.
  const std::optional<std::size_t>* bots = nullptr;
};

class LiveConnectSteps final : public ConnectSteps {
 public:
  explicit LiveConnectSteps(ConnectModules modules) : m_(std::move(modules)), dvars_(m_.input.dvars) {}

  display::Dvars& dvars() override { return dvars_; }
  bool has_shell() const override { return m_.shell != nullptr; }
  void open_error_menu() override;

  bool has_game_state() const override { return m_.netplay != nullptr; }
  std::expected<std::string, std::string> resolve_address(std::string_view address) override;
  std::expected<ServerInfo, std::string> probe_server(std::string_view resolved) override;
  bool has_fastfile(std::string_view map) override;
  std::optional<std::string> missing_content(std::string_view mod, std::string_view map) override;
  std::expected<void, std::string> start_download(const ServerInfo& server) override;
  std::expected<void, std::string> apply_server_mod(std::string_view mod) override;
  void end_session() override;
  void join_after_load(const ServerInfo& server) override;
  void host_after_load(const ListenSettings& settings) override;
  void play_after_load(std::string_view demo_path) override;
  std::vector<std::pair<std::string, std::string>> dvars_with_prefix(std::string_view prefix) override;
  std::optional<std::filesystem::path> find_fastfile(std::string_view game, std::string_view map) override;
  std::string check_map_rotation(std::string_view gametype, std::string_view map) override;
  std::uint16_t free_port() override;
  std::filesystem::path demos_folder() const override { return m_.demos_folder; }
  std::expected<void, std::string> open_demo(const std::filesystem::path& path) override;
  void restart_file_system() override;
  void vid_restart() override;
  bool sound_engine_exists() const override { return m_.sound.has_value(); }
  bool sound_engine_ready() override;
  void start_sound_loader(std::optional<std::string_view> game) override;
  void play_alias(std::string_view alias, std::uint32_t entity, float volume) override;
  void stop_entity_alias(std::string_view alias, std::uint32_t entity) override;
  void send_command(std::string_view text) override;
  void app_command(std::string_view text) override;
  void open_menu(std::string_view name) override;
  void close_menu(std::string_view name) override;
  void close_all_menus() override;
  void store_screenshot(const shell::ScreenshotRequest& request) override;
  std::expected<std::pair<std::filesystem::path, std::vector<std::string>>, std::string> find_single_player() override;
  std::expected<void, std::string> start_child(const std::filesystem::path& program,
                                               std::span<const std::string> arguments) override;

 private:
  ConnectModules m_;
  TableDvars dvars_;
};

// The start settings of the listen server a hosted game asks for: the saved bot count, the game type and
// rotation only when given (the server then makes its own), the mod and every "scr_" dvar.
listen::ListenSettings listen_settings(const ListenSettings& settings, std::uint32_t saved_bots);

}  // namespace app
