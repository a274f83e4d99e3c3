// A recording stand-in for the download job, the map loader, the game state, the renderer and the shell as
// the load steps see them: each call is appended to a call list; a test sets the outcomes and the state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/app/loads.h"
#include "client/display/testing/fake_dvars.h"

namespace app::testing {

// Outcomes and requests that a test sets are handed out once and then emptied, while the error
// texts stay set and fail each matching call until the test clears them. A few steps also change
// the flags that the queries read, so a load can be followed over several frames: installing a
// game state makes `has_game_state` true, and finishing the renderer does the same for
// `has_renderer`.
class FakeLoadSteps final : public LoadSteps {
 public:
  display::Dvars& dvars() override { return dvar_table; }
  bool has_shell() const override { return shell; }
  void open_error_menu() override { note("open_error_menu"); }

  // Emptied by the poll, so one outcome is seen by one frame and the next poll finds nothing.
  std::optional<DownloadOutcome> poll_download() override { return std::exchange(download, std::nullopt); }
  std::expected<void, std::string> apply_downloaded_mod() override { return step("apply_downloaded_mod", mod_error); }
  void load_downloaded_map() override { note("load_downloaded_map"); }
  bool has_loader() const override { return loader; }
  // Looks at `load` alone. Without an outcome `loader` keeps its value, as for a job still
  // running; with one, `loader` is cleared in the same call, so `has_loader` is already false when
  // the caller handles the outcome. `precache` is not touched.
  std::optional<LoadOutcome> poll_loader() override {
    if (!load) return std::nullopt;
    loader = false;
    return std::exchange(load, std::nullopt);
  }
  bool precache_pending() const override { return precache; }
  void set_precache_pending() override {
    note("set_precache_pending");
    // Both flags rise together, so a pending precache also counts as a loader being there until
    // `drop_loader` clears the two.
    loader = precache = true;
  }
  void drop_loader() override {
    note("drop_loader");
    loader = precache = false;
  }
  void publish_light_tweaks() override { note("publish_light_tweaks"); }
  void start_sound_loader(std::optional<std::string_view> mod, std::string_view map, bool on) override {
    // A missing mod is written as "-", which keeps the map in the same place: no mod, map "test"
    // and sound on give "start_sound_loader - test on".
    note("start_sound_loader " + std::string(mod.value_or("-")) + " " + std::string(map) + (on ? " on" : " off"));
  }
  void register_weapon_icons() override { note("register_weapon_icons"); }
  bool has_game_state() const override { return game_state; }
  std::expected<void, std::string> enter_level(bool data) override {
    // The two forms leave different lines but share `enter_error`, so a test that sets it fails
    // both.
    return step(data ? "enter_level data" : "enter_level", enter_error);
  }
  void hand_stats() override { note("hand_stats"); }
  void hand_effect_materials() override { note("hand_effect_materials"); }
  bool has_connection_target() const override { return target; }
  std::expected<void, std::string> create_game_state(const NewGameState& s) override {
    // An empty password still leaves the space before it, so the expected line then ends in a
    // blank.
    return step("create_game_state " + s.player_name + " " + s.password, create_error);
  }
  void ready_sound(float fade) override { note("ready_sound " + std::to_string(int(fade))); }
  std::optional<std::string> take_pending_demo() override { return std::exchange(demo, std::nullopt); }
  std::expected<void, std::string> start_demo_playback(std::string_view path) override {
    return step("start_demo_playback " + std::string(path), demo_error);
  }
  void drop_new_game_state() override { note("drop_new_game_state"); }
  void set_userinfo(std::string_view name, std::int32_t rate, std::int32_t snaps) override {
    note("set_userinfo " + std::string(name) + " " + std::to_string(rate) + " " + std::to_string(snaps));
  }
  void set_client_side_effects(bool on) override { note(std::string("set_client_side_effects ") + (on ? "on" : "off")); }
  // This is the step that turns `has_game_state` on; `create_game_state` only leaves its line, so
  // a state that was created but not yet installed is not reported.
  void install_game_state() override {
    note("install_game_state");
    game_state = true;
  }
  void set_default_focus(std::uint8_t mode) override { note("set_default_focus " + std::to_string(mode)); }
  void close_all_menus() override { note("close_all_menus"); }
  void finish_renderer() override {
    note("finish_renderer");
    renderer = true;
  }
  void replace_session() override { note("replace_session"); }
  bool has_renderer() const override { return renderer; }
  bool gamestate_ready() override { return ready; }
  std::size_t collect_precache() override {
    note("collect_precache");
    // The count is given once and is not added to `pending_models`; a test that wants models to
    // prepare sets that field itself.
    return std::exchange(new_models, 0);
  }
  std::size_t models_pending() const override { return pending_models; }
  void prepare_models(std::chrono::nanoseconds budget) override {
    note("prepare_models " + std::to_string(budget.count()));
    // Four models go per call whatever the budget, so preparation takes several frames: 10 becomes
    // 6, then 2, then 0. The comparison comes first because the count is unsigned and 2 - 4 would
    // wrap to a huge number.
    pending_models = pending_models > 4 ? pending_models - 4 : 0;
  }
  const net::ServerConnection* connection() const override { return &server; }
  void end_session() override {
    note("end_session");
    // Clears the flag, so later queries see no game state; `drop_session` leaves its line only.
    game_state = false;
  }
  void show_password_popup(std::string_view reason) override { note("show_password_popup " + std::string(reason)); }
  bool device_lost() const override { return lost; }
  std::optional<std::string> take_level_change() override { return std::exchange(level_change, std::nullopt); }
  void drop_renderer() override { note("drop_renderer"); }
  void drop_session() override { note("drop_session"); }
  void begin_map_load(std::string_view map, std::string_view gametype) override {
    note("begin_map_load " + std::string(map) + " " + std::string(gametype));
  }
  std::expected<void, std::string> write_profile_stats() override { return step("write_profile_stats", stats_error); }

  display::testing::FakeDvars dvar_table;
  bool shell = true;
  std::optional<DownloadOutcome> download;
  bool loader = false;
  bool precache = false;
  std::optional<LoadOutcome> load;
  bool game_state = false;
  bool target = true;
  std::optional<std::string> demo;
  bool renderer = false;
  bool ready = false;
  std::size_t new_models = 0;
  std::size_t pending_models = 0;
  bool lost = false;
  std::optional<std::string> level_change;
  std::optional<std::string> mod_error, enter_error, create_error, demo_error, stats_error;
  net::ServerConnection server;
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
  std::expected<void, std::string> step(std::string call, const std::optional<std::string>& error) {
    // Noted before the error is looked at, so a failing call appears in the list too. The error is
    // copied, not taken, and a repeated call fails again.
    note(std::move(call));
    if (error) return std::unexpected(*error);
    return {};
  }
};

}  // namespace app::testing
