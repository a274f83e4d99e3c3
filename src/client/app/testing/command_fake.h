// A recording stand-in for what the app's console commands reach: printed lines and the calls with an
// effect are kept, and a test sets the session, the listen server, sound and the install's answers.
#pragma once

#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/commands.h"

namespace app::testing {

// Answers the console commands' steps from public fields or fixed values and turns calls with an
// effect into short strings that a test can compare. Actions append to `calls` while console
// output goes to `lines`, so order is kept within each list but not between them. The error fields
// are copied out on each failing call, so a failure repeats until the test clears the field. Demo
// recording is the one switch the calls themselves move: a record that succeeds sets it and a
// finish clears it.
class FakeCommandSteps final : public CommandSteps {
 public:
  bool ui = true;
  bool noprint = false;
  bool netplay = false;
  bool active = false;
  std::optional<SnapshotPlayer> player;
  std::optional<ViewPose> view;
  std::map<std::uint32_t, std::string> config_strings;
  bool listen = false;
  std::filesystem::path demos = "demos";
  std::int64_t now = 1'767'000'000;
  std::optional<std::string> record_error;
  bool recording = false;
  std::optional<SoundListener> sound_listener;
  bool engine_ready = true;
  std::vector<std::string> aliases;
  // No value and an empty list are different answers: the first means there is no list at all, the
  // second a list with nothing in it.
  std::optional<std::vector<std::string>> images;
  std::vector<std::string> materials;
  bool map = false;
  std::map<std::string, SunLoad> sun_files;
  std::optional<SunSaveError> save_error;

  std::vector<std::string> lines;  // printed
  std::vector<std::string> calls;  // what reached the session, the menus, the listen server, sound, the renderer

  bool has_ui() const override { return ui; }
  bool print_off() const override { return noprint; }
  void append_console_line(std::string line) override { lines.push_back(std::move(line)); }
  bool has_netplay() const override { return netplay; }
  bool session_active() const override { return active; }
  std::optional<SnapshotPlayer> newest_player() const override { return player; }
  std::optional<ViewPose> valid_view() const override { return view; }
  // The cast drops the fraction toward zero, so 12.9 is kept as "pitch 12" and -0.5 as "pitch 0";
  // expected strings must use whole degrees.
  void set_view_pitch(float degrees) override { calls.push_back("pitch " + std::to_string(static_cast<int>(degrees))); }
  std::string server_address() const override { return "10.0.0.5:28960"; }
  // An index that was never set gives no value, while one set to "" gives an empty string, so a
  // test can tell the two cases apart.
  std::optional<std::string> config_string(std::uint32_t index) const override {
    const auto found = config_strings.find(index);
    if (found == config_strings.end()) return std::nullopt;
    return found->second;
  }
  void send_command(std::string_view text) override { calls.push_back("send " + std::string(text)); }
  void send_rcon(std::string_view password, std::string_view text) override {
    calls.push_back("rcon " + std::string(password) + "|" + std::string(text));
  }
  // The path is noted before the error is looked at, so a refused recording still shows in
  // `calls`, but `recording` keeps its earlier value.
  std::expected<void, std::string> record_demo(std::string_view path) override {
    calls.push_back("record " + std::string(path));
    if (record_error) return std::unexpected(*record_error);
    recording = true;
    return {};
  }
  // Reports whether a recording was running and stops it in one step, so a second call in a row
  // returns false.
  bool finish_demo() override { return std::exchange(recording, false); }
  void open_quick_message() override { calls.push_back("quickmessage"); }
  std::string localize(std::string_view key) override { return "localized " + std::string(key); }
  bool has_listen_server() const override { return listen; }
  void queue_listen_command(std::string_view text) override { calls.push_back("listen " + std::string(text)); }
  void queue_listen_console_line(std::string_view line) override { calls.push_back("listen console " + std::string(line)); }
  std::filesystem::path demo_folder() const override { return demos; }
  std::int64_t unix_seconds() const override { return now; }
  std::optional<SoundListener> listener() const override { return sound_listener; }
  bool sound_ready() override { return engine_ready; }
  bool has_alias(std::string_view alias) override { return std::ranges::find(aliases, alias) != aliases.end(); }
  void play_alias_at(std::string_view alias, const std::array<float, 3>&) override {
    calls.push_back("play " + std::string(alias));
  }
  // Reads the first word without a check, so the span must hold at least one; the words after it
  // are not noted.
  std::vector<std::string> eq_command(std::span<const std::string> words) override {
    calls.push_back("eq " + words.front());
    return {"eq line"};
  }
  std::optional<std::vector<std::string>> image_list() override { return images; }
  bool reload_material_images(std::string_view name) override {
    calls.push_back("reload " + std::string(name));
    return std::ranges::find(materials, name) != materials.end();
  }
  bool map_loaded() const override { return map; }
  std::optional<SunLoad> load_sun_file(std::string_view path) override {
    calls.push_back("load sun " + std::string(path));
    const auto found = sun_files.find(std::string(path));
    if (found == sun_files.end()) return std::nullopt;
    return found->second;
  }
  // Notes the path and stores nothing: `sun_files` is unchanged, so a later load finds only what
  // the test put there.
  std::expected<void, SunSaveError> save_sun_file(std::string_view path) override {
    calls.push_back("save sun " + std::string(path));
    if (save_error) return std::unexpected(*save_error);
    return {};
  }
  void read_sun_dvars() override { calls.push_back("read sun dvars"); }
  void register_sun_materials() override { calls.push_back("register sun materials"); }
};

}  // namespace app::testing
