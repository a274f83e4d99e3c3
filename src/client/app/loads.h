// Map downloads and loads as the frame follows them: a finished download continues the join or shows its
// error; a finished map load becomes the running game state and renderer (a new session, or the next level
// of the running one); the models of the server's precache list are prepared within a time budget; the
// connection is watched for a refused join, a lost connection and the end of a demo; a level change the
// server asks for loads the new map or restarts the level in place; the player profile's stats are saved;
// and the level-load record becomes the level-entry report. Failures end the session and are shown in the
// error menu. The download job, the loader, the game state, the renderer and the shell come in through
// `LoadSteps`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/connect.h"
#include "net/connection.h"

namespace app {

struct App;
struct FrameTimes;

inline constexpr std::string_view kDownloadFailed = "Could not download from the server: ";
inline constexpr std::string_view kSessionEnded = "the session ended during the load";
inline constexpr std::string_view kNoServerToConnect = "no server to connect to";
inline constexpr std::string_view kEndOfDemo = "End of demo";
inline constexpr std::chrono::nanoseconds kLoadPrepareBudget{16'000'000};
inline constexpr std::uint8_t kGameFocusMode = 1;

// A download job that ended: its map and how.
struct DownloadOutcome {
  std::string map;
  std::expected<void, std::string> result;
};

// A map load that ended; a finished one's data stays with the loader's steps until installed.
struct LoadOutcome {
  std::string map;
  bool level_change = false;
  double load_ms = 0;
  std::expected<void, std::string> result;
};

// What a new session's game state is made with.
struct NewGameState {
  std::string password;
  std::string player_name;
};

class LoadSteps : public ErrorMenu {
 public:
  // None while no job runs or it has not ended; an ended job is taken out of the App.
  virtual std::optional<DownloadOutcome> poll_download() = 0;
  virtual std::expected<void, std::string> apply_downloaded_mod() = 0;
  virtual void load_downloaded_map() = 0;

  virtual bool has_loader() const = 0;
  // None while the loader runs; an ended load takes the loader's handle out for the rest of the step.
  virtual std::optional<LoadOutcome> poll_loader() = 0;
  virtual bool precache_pending() const = 0;
  virtual void set_precache_pending() = 0;  // puts the handle back, its models still to prepare
  virtual void drop_loader() = 0;
  virtual void publish_light_tweaks() = 0;
  virtual void start_sound_loader(std::optional<std::string_view> mod, std::string_view map, bool sound_on) = 0;
  virtual void register_weapon_icons() = 0;  // every weapon's icons into the UI store
  virtual bool has_game_state() const = 0;
  virtual std::expected<void, std::string> enter_level(bool with_loaded_data) = 0;
  virtual void hand_stats() = 0;
  virtual void hand_effect_materials() = 0;
  virtual bool has_connection_target() const = 0;
  virtual std::expected<void, std::string> create_game_state(const NewGameState& state) = 0;
  virtual void ready_sound(float level_fade_time) = 0;
  virtual std::optional<std::string> take_pending_demo() = 0;
  virtual std::expected<void, std::string> start_demo_playback(std::string_view path) = 0;
  virtual void drop_new_game_state() = 0;
  virtual void set_userinfo(std::string_view name, std::int32_t rate, std::int32_t snaps) = 0;
  virtual void set_client_side_effects(bool on) = 0;
  virtual void install_game_state() = 0;  // and the load's listen server, dropping the previous ones
  virtual void set_default_focus(std::uint8_t mode) = 0;
  virtual void close_all_menus() = 0;
  virtual void finish_renderer() = 0;  // the loaded world becomes the renderer
  virtual void replace_session() = 0;

  virtual bool has_renderer() const = 0;
  virtual bool gamestate_ready() = 0;
  virtual std::size_t collect_precache() = 0;  // models newly registered
  virtual std::size_t models_pending() const = 0;
  virtual void prepare_models(std::chrono::nanoseconds budget) = 0;

  virtual const net::ServerConnection* connection() const = 0;
  virtual void end_session() = 0;
  virtual void show_password_popup(std::string_view reason) = 0;
  virtual bool device_lost() const = 0;

  virtual std::optional<std::string> take_level_change() = 0;
  virtual void drop_renderer() = 0;
  virtual void drop_session() = 0;
  virtual void begin_map_load(std::string_view map, std::string_view gametype) = 0;
  virtual std::expected<void, std::string> write_profile_stats() = 0;
};

// Frame step 7 before the pointer: download result, map-loader result, precache list.
std::expected<void, std::string> follow_loads(App& app, LoadSteps& steps);
// Frame step 7 after the pointer: a refused join or a lost connection ends the session.
void watch_connection(App& app, LoadSteps& steps);
// A map load starts: a new level-load record for the map, from now, replacing any earlier one.
void begin_level_load(App& app, std::string_view map);
// When the player entered the level: the level-load record becomes the level-entry report.
void note_level_entry(App& app);
// Frame step 9: the level change the server asked for, then the profile's stats.
std::expected<void, std::string> take_level_change(App& app, LoadSteps& steps);
void save_profile_stats(LoadSteps& steps);

}  // namespace app
