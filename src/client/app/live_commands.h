// The app's console commands over the real modules: the console output of the frame, the input state, the
// netplay state and its connection, the listen server's queues, the sound state, the shell's menus and
// localized texts, the install's files and the sun files of the user folder. The netplay, the shell and
// the sound state come and go with sessions and restarts, so each is reached through the slot that holds
// it. What only the renderer and the 2D texture cache can do (image lists, material reloads, the renderer's
// sun) the composition hands in as `RendererHooks`; a hook left empty is a renderer that is not there.
//
//   app::LiveCommandSteps commands({.input = input, .shell = shell_slot, .routing = app.routing, ...});
//   app::command(commands, input, "record; name \"Big Al\"");
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "client/app/commands.h"
#include "client/app/routing.h"
#include "client/app/session.h"
#include "client/image_list/image_list.h"
#include "client/input/state.h"
#include "client/netplay/netplay.h"
#include "client/shell/shell.h"
#include "client/sound/sound.h"
#include "content/game_files.h"

namespace app {

struct RendererHooks {
  // Whether the material was found and its images reloaded.
  std::function<bool(std::string_view material)> reload_material_images;
  std::function<bool()> map_loaded;
  std::function<void()> read_sun_dvars;
  std::function<void()> register_sun_materials;
};

struct CommandModules {
  input::InputState& input;
  shell::Shell* const& shell;  // none in a headless client
  Routing& routing;            // the frame's console output
  netplay::Netplay* const& netplay;
  Session& session;  // its listen server
  sound::SoundState* const& sound;
  const content::Vfs* const& install;  // none without an install
  std::filesystem::path demos_folder;
  RendererHooks renderer;
};

class LiveCommandSteps final : public CommandSteps {
 public:
  explicit LiveCommandSteps(CommandModules modules) : m_(std::move(modules)) {}

  bool has_ui() const override { return m_.shell != nullptr; }
  bool print_off() const override { return m_.routing.console_print_off; }
  void append_console_line(std::string line) override;

  bool has_netplay() const override { return m_.netplay != nullptr; }
  bool session_active() const override;
  std::optional<SnapshotPlayer> newest_player() const override;
  std::optional<ViewPose> valid_view() const override;
  void set_view_pitch(float degrees) override;
  std::string server_address() const override;
  std::optional<std::string> config_string(std::uint32_t index) const override;
  void send_command(std::string_view text) override;
  void send_rcon(std::string_view password, std::string_view text) override;
  std::expected<void, std::string> record_demo(std::string_view path) override;
  bool finish_demo() override;

  void open_quick_message() override;
  std::string localize(std::string_view key) override;

  bool has_listen_server() const override { return m_.session.listen_server.has_value(); }
  void queue_listen_command(std::string_view text) override;
  void queue_listen_console_line(std::string_view line) override;

  std::filesystem::path demo_folder() const override { return m_.demos_folder; }
  std::int64_t unix_seconds() const override;

  std::optional<SoundListener> listener() const override;
  bool sound_ready() override;
  bool has_alias(std::string_view alias) override;
  void play_alias_at(std::string_view alias, const std::array<float, 3>& point) override;
  std::vector<std::string> eq_command(std::span<const std::string> words) override;

  std::optional<std::vector<std::string>> image_list() override;
  bool reload_material_images(std::string_view name) override;

  bool map_loaded() const override { return m_.renderer.map_loaded && m_.renderer.map_loaded(); }
  std::optional<SunLoad> load_sun_file(std::string_view path) override;
  std::expected<void, SunSaveError> save_sun_file(std::string_view path) override;
  void read_sun_dvars() override;
  void register_sun_materials() override;

 private:
  CommandModules m_;
};

}  // namespace app
