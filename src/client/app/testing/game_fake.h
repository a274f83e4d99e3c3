// A recording stand-in for the game state, the HUD, sound, voice and the renderer as the game step sees
// them; the connection is a real `net::ServerConnection` that a test puts in the state it needs.
#pragma once

#include <string>
#include <vector>

#include "client/app/game_step.h"
#include "client/display/testing/fake_dvars.h"

namespace app::testing {

// Calls that change something are written to `calls` as short lines in call order, while plain
// queries answer from public fields and leave no line, so a test can compare the whole list.
// Settings, projection and scene fill are also kept as values, because their lines carry only the
// call's name.
class FakeGameSteps final : public GameSteps {
 public:
  display::Dvars& dvars() override { return dvar_table; }
  bool shell_loaded() const override { return shell; }
  bool has_renderer() const override { return renderer; }
  bool has_showcase() const override { return showcase; }
  void step_showcase(float) override { note("step_showcase"); }
  bool map_loading() const override { return loading; }
  bool has_game_state() const override { return game_state; }
  input::InputFrame update_binds(float) override {
    note("update_binds");
    return binds;
  }
  // Points at the fake's own member, so the pointer lasts as long as the fake; clearing
  // `with_connection` gives the step a null connection.
  net::ServerConnection* connection() override { return with_connection ? &server : nullptr; }
  bool sound_ready() override { return sound; }
  void set_sound(float volume, const sound::CheatSoundSettings& cheats) override {
    // The volume is cut to whole percent to keep the text free of float digits: 0.5 is noted as 50
    // and 0.755 as 75.
    note("set_sound " + std::to_string(int(volume * 100)) + " " + std::to_string(cheats.slave_fade_ms));
  }
  void update_hud_state() override { note("update_hud_state"); }
  void store_settings(const GameSettings& s) override {
    note("store_settings");
    stored = s;
  }
  void apply_cheats(bool on) override { note(std::string("apply_cheats ") + (on ? "on" : "off")); }
  void set_projection(const ProjectionValues& values) override {
    note("set_projection");
    projection = values;
  }
  std::vector<net::voice::VoiceBlock> voice_step(bool talking) override {
    note(std::string("voice_step ") + (talking ? "talking" : "quiet"));
    // Two default blocks while talking and none otherwise, enough to tell the two cases apart by
    // count.
    return talking ? std::vector<net::voice::VoiceBlock>(2) : std::vector<net::voice::VoiceBlock>{};
  }
  GameFrameResult game_frame(float, const input::InputFrame&) override {
    note("game_frame");
    return result;
  }
  void release_key(std::uint32_t code) override { note("release_key " + std::to_string(code)); }
  void clear_ads_toggle() override { note("clear_ads_toggle"); }
  void set_view_freeze(bool freeze) override { note(std::string("set_view_freeze ") + (freeze ? "on" : "off")); }
  // Reports no new models and leaves no line, so `pending` starts from what the test put there.
  std::size_t collect_precache() override { return 0; }
  std::size_t models_pending() const override { return pending; }
  std::size_t prepare_models(std::chrono::nanoseconds budget) override {
    note("prepare_models " + std::to_string(budget.count()));
    // All pending models are finished in one call whatever the budget: with `pending` at 3 the
    // first call returns 3 and the next returns 0. The line holds the budget in nanoseconds, so 2
    // ms reads "prepare_models 2000000".
    return std::exchange(pending, 0);
  }
  void update_hud(const GameSettings&, std::int32_t, bool) override { note("update_hud"); }
  bool level_change_pending() const override { return false; }
  void fill_scene(const GameView&, const SceneFill& f) override {
    note("fill_scene");
    fill = f;
  }
  void drop_view(const GameView&) override { note("drop_view"); }
  void free_camera_step(const input::InputFrame&, float) override { note("free_camera_step"); }
  bool has_fly_path() const override { return fly_path; }
  void fly_path_camera(float at) override { note("fly_path_camera " + std::to_string(int(at))); }

  display::testing::FakeDvars dvar_table;
  bool shell = true, renderer = true, showcase = false, loading = false, game_state = true, sound = false, fly_path = false;
  bool with_connection = true;
  input::InputFrame binds;
  net::ServerConnection server;
  GameFrameResult result;
  std::size_t pending = 0;
  std::optional<GameSettings> stored;
  std::optional<ProjectionValues> projection;
  std::optional<SceneFill> fill;
  // Belongs to this fake alone, unlike the frame fixture's shared list, so it can't show the order
  // between these calls and those of other fakes.
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace app::testing
