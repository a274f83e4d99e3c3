// A recording stand-in for the neighbours of `app::connect`: each call is appended to a call list as a short
// line, and a test sets what the resolver, the probe, the install and the sound engine answer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/connect.h"
#include "client/display/testing/fake_dvars.h"

namespace app::testing {

// Plays the resolver, the server probe, the install, the sound engine and the menus for the
// connect code, without touching a network or a disk. Most of its answers are public fields with
// defaults under which a join meets no error, so a test changes just the field for the case it
// wants. Calls that can fail are noted first and then return a copy of their error field, which
// means the attempt shows in `calls` either way and the failure lasts until the field is cleared.
// The sound loader flag and the hosted settings are also written by the calls themselves.
class FakeConnectSteps final : public ConnectSteps {
 public:
  display::Dvars& dvars() override { return dvar_table; }
  bool has_shell() const override { return shell; }
  bool has_game_state() const override { return game_state; }
  std::expected<std::string, std::string> resolve_address(std::string_view address) override {
    note("resolve " + std::string(address));
    if (resolve_error) return std::unexpected(*resolve_error);
    return "127.0.0.1:28960";
  }
  std::expected<ServerInfo, std::string> probe_server(std::string_view resolved) override {
    note("probe " + std::string(resolved));
    if (probe_error) return std::unexpected(*probe_error);
    return server;
  }
  bool has_fastfile(std::string_view map) override {
    note("has_fastfile " + std::string(map));
    return installed_map;
  }
  std::optional<std::string> missing_content(std::string_view mod, std::string_view map) override {
    note("missing_content " + std::string(mod) + "|" + std::string(map));
    return missing;
  }
  // Of the server's details only the map goes into the note, so a test that cares about the others
  // must check them elsewhere.
  std::expected<void, std::string> start_download(const ServerInfo& s) override {
    return step("start_download " + s.map, download_error);
  }
  std::expected<void, std::string> apply_server_mod(std::string_view mod) override {
    return step("apply_server_mod " + std::string(mod), mod_error);
  }
  void end_session() override { note("end_session"); }
  void join_after_load(const ServerInfo& s) override { note("join_after_load " + s.map); }
  // Keeps a full copy of the settings beside the short note, because the note names just the map;
  // a later call replaces the copy.
  void host_after_load(const ListenSettings& settings) override {
    note("host_after_load " + settings.map);
    hosted = settings;
  }
  void play_after_load(std::string_view path) override { note("play_after_load " + std::string(path)); }
  // Filters the live table, so values set during the test are seen. An empty prefix matches every
  // name. The call is not noted.
  std::vector<std::pair<std::string, std::string>> dvars_with_prefix(std::string_view prefix) override {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [name, value] : dvar_table.values) {
      if (name.starts_with(prefix)) rows.emplace_back(name, value);
    }
    return rows;
  }
  // Shares `installed_map` with `has_fastfile`, so the two cannot disagree. For "mp_tiny" the path
  // is zone/mp_tiny.ff; the game appears in the note but not in the path, and no file needs to
  // exist.
  std::optional<std::filesystem::path> find_fastfile(std::string_view game, std::string_view map) override {
    note("find_fastfile " + std::string(game) + "|" + std::string(map));
    if (!installed_map) return std::nullopt;
    return std::filesystem::path("zone") / (std::string(map) + ".ff");
  }
  std::string check_map_rotation(std::string_view gametype, std::string_view map) override {
    return "gametype " + std::string(gametype) + " map " + std::string(map);
  }
  std::uint16_t free_port() override { return 28961; }
  std::filesystem::path demos_folder() const override { return "demos"; }
  std::expected<void, std::string> open_demo(const std::filesystem::path& path) override {
    return step("open_demo " + path.string(), demo_error);
  }
  void restart_file_system() override { note("restart_file_system"); }
  void vid_restart() override { note("vid_restart"); }
  bool sound_engine_exists() const override { return sound_loader_started; }
  bool sound_engine_ready() override { return sound_ready; }
  // No game is written as "-". Starting makes the engine exist but not ready: `sound_ready` stays
  // as the test left it, so the time between the two states can be tested.
  void start_sound_loader(std::optional<std::string_view> game) override {
    note("start_sound_loader " + std::string(game.value_or("-")));
    sound_loader_started = true;
  }
  // `std::to_string` writes a float with six decimals, so a volume of 0.5 is noted as "0.500000".
  void play_alias(std::string_view alias, std::uint32_t entity, float volume) override {
    note("play_alias " + std::string(alias) + " " + std::to_string(entity) + " " + std::to_string(volume));
  }
  void stop_entity_alias(std::string_view alias, std::uint32_t entity) override {
    note("stop_entity_alias " + std::string(alias) + " " + std::to_string(entity));
  }
  void send_command(std::string_view text) override { note("send_command " + std::string(text)); }
  void app_command(std::string_view text) override { note("app_command " + std::string(text)); }
  void open_menu(std::string_view name) override { note("open_menu " + std::string(name)); }
  void close_menu(std::string_view name) override { note("close_menu " + std::string(name)); }
  void close_all_menus() override { note("close_all_menus"); }
  void open_error_menu() override { note("open_error_menu"); }
  void store_screenshot(const shell::ScreenshotRequest& request) override {
    note("store_screenshot " + request.name.value_or("-"));
  }
  std::expected<std::pair<std::filesystem::path, std::vector<std::string>>, std::string> find_single_player() override {
    note("find_single_player");
    if (single_player_error) return std::unexpected(*single_player_error);
    return std::pair{std::filesystem::path("sp.exe"), std::vector<std::string>{"+set", "x"}};
  }
  // The arguments are left out of the note; only the program path is kept.
  std::expected<void, std::string> start_child(const std::filesystem::path& program, std::span<const std::string>) override {
    return step("start_child " + program.string(), child_error);
  }

  display::testing::FakeDvars dvar_table;
  bool shell = true;
  bool game_state = true;
  // Carries the client's own protocol constant, no mod and no password, the plain case from which
  // a test departs one field at a time.
  ServerInfo server{.address = "127.0.0.1:28960", .protocol = kProtocol, .map = "mp_tiny", .mod = "",
                    .needs_password = false, .web_address = ""};
  bool installed_map = true;
  std::optional<std::string> missing;
  std::optional<std::string> resolve_error, probe_error, download_error, mod_error, demo_error, single_player_error,
      child_error;
  bool sound_loader_started = false;
  bool sound_ready = false;
  std::optional<ListenSettings> hosted;
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
  // Takes the error by reference and copies its text out, so the field is still set for the next
  // call. The note comes first so that failed attempts are listed too.
  std::expected<void, std::string> step(std::string call, const std::optional<std::string>& error) {
    note(std::move(call));
    if (error) return std::unexpected(*error);
    return {};
  }
};

}  // namespace app::testing
