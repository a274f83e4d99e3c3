// The frame's mode step: the showcase, a game frame on a loaded map, a frame while a map loads, the menus
// alone with the free camera, or the flythrough. A game frame runs, in a fixed order: the binds, the refused
// join under --autoplay, the sound and switch settings, the HUD state, the connection's time-out and demo
// freeze, the server's cheat flag, the client and tracer settings, the projection handed to the game state,
// voice, the game state's frame and its requests to the input layer, the level entry, models registered
// after the game state, the HUD and kill feed, and the camera and scene from the view. The game state, the
// HUD, sound, voice and the renderer come in through `GameSteps`; the connection is the real one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "client/app/game_settings.h"
#include "client/app/support.h"
#include "client/app/tweaks.h"
#include "client/input/pad.h"
#include "net/connection.h"
#include "client/app/footsteps.h"
#include "net/voice.h"

namespace app {

struct App;
class EventLoop;
class RouteSteps;
struct FrameTimes;

inline constexpr std::string_view kRefusedPrefix = "the server refused the connection: ";
inline constexpr std::chrono::nanoseconds kGamePrepareBudget{2'000'000};

// The game state's view of a frame, as the camera and the scene take it.
struct GameView {
  std::array<float, 3> origin{};
  float yaw = 0, pitch = 0, roll = 0;  // radians
  ViewFov fov;
  std::uint64_t mesh_count = 0;
  std::vector<FrameLight> lights;
  bool shellshock = false;
  std::array<float, 8> look_dof{};  // the look state's depth of field: view model, near and far ranges, blurs
  bool capture_requested = false;   // the look state asks the post chain for a capture
  FilmRecord film{};                // the look state's film settings, before the film dvars
  GlowRecord glow{};                // the look state's glow settings, before the glow dvars
};

// What the game state's frame leaves for the frame driver.
struct GameFrameResult {
  std::optional<GameView> view;
  std::vector<std::uint32_t> release_keys;
  bool clear_ads_toggle = false;
  bool view_freeze = false;
  bool entered_level = false;
};

// What the frame puts in the renderer's scene from the view and the settings.
struct SceneFill {
  std::vector<SceneLight> lights;
  bool fullbright = false;
  bool shellshock = false;
  std::uint8_t dof_flags = 1;
  std::array<float, 8> dof{};
  FilmRecord film{};  // the view's film settings through the film dvars
  GlowRecord glow{};  // the view's glow settings through the glow dvars
  // Raises the renderer's capture request; a fill never lowers it (the post chain clears it when honoured).
  bool raise_capture = false;
};

class GameSteps {
 public:
  virtual ~GameSteps() = default;
  virtual display::Dvars& dvars() = 0;
  virtual bool shell_loaded() const = 0;
  virtual bool has_renderer() const = 0;
  virtual bool has_showcase() const = 0;
  virtual void step_showcase(float delta) = 0;
  virtual bool map_loading() const = 0;
  virtual bool has_game_state() const = 0;
  virtual input::InputFrame update_binds(float delta) = 0;
  virtual net::ServerConnection* connection() = 0;
  virtual bool sound_ready() = 0;
  virtual void set_sound(float volume, const sound::CheatSoundSettings& cheats) = 0;
  virtual void update_hud_state() = 0;
  virtual void store_settings(const GameSettings& settings) = 0;  // client, tracer, shock and camera settings
  virtual void apply_cheats(bool on) = 0;
  virtual void set_projection(const ProjectionValues& values) = 0;
  virtual std::vector<net::voice::VoiceBlock> voice_step(bool talking) = 0;
  virtual GameFrameResult game_frame(float delta, const input::InputFrame& binds) = 0;
  virtual void release_key(std::uint32_t code) = 0;
  virtual void clear_ads_toggle() = 0;
  virtual void set_view_freeze(bool freeze) = 0;
  virtual std::size_t collect_precache() = 0;
  virtual std::size_t models_pending() const = 0;
  virtual std::size_t prepare_models(std::chrono::nanoseconds budget) = 0;  // the number prepared
  // The HUD after the game state: scores, kill feed, subtitles, entity events, the HUD's clock.
  virtual void update_hud(const GameSettings& settings, std::int32_t time_ms, bool level_change_pending) = 0;
  virtual bool level_change_pending() const = 0;
  virtual void fill_scene(const GameView& view, const SceneFill& fill) = 0;
  virtual void drop_view(const GameView& view) = 0;
  virtual void free_camera_step(const input::InputFrame& binds, float delta) = 0;
  virtual bool has_fly_path() const = 0;
  virtual void fly_path_camera(float at) = 0;
};

// Frame step 8 (the mode of the frame).
std::expected<void, std::string> step_game(App& app, GameSteps& steps, RouteSteps& route, EventLoop& loop,
                                           const FrameTimes& times);

// Step 4 to 13 of a game frame: the settings and the connection's values. Reads dvars and the connection
// only; allocates nothing once the server info was read.
void apply_frame_settings(App& app, GameSteps& steps, GameSettings& settings);

}  // namespace app
