// The world start: `configure_surface` turns a fresh window and GPU context into the running client, in one
// fixed order: the surface, the renderer of a loaded map, the camera path, the output folder and run notes,
// the showcase, the listen server or the server connection, the file systems, input, profile, shell and
// menus, the game state, video, the field of view and the gamma pass. What the renderer, the game state,
// the shell, the input state and the other components do comes in through `StartSteps`; the components
// they make are held by the running state as opaque parts, so that a failing step drops everything made
// before it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/helpers.h"
#include "client/app/surface.h"
#include "client/display/client_options.h"
#include "client/display/dvars.h"
#include "client/display/settings.h"
#include "client/flythrough/path.h"
#include "content/game_files.h"
#include "platform/clock.h"

namespace app {

// A component of the running client made by a neighbour (renderer, shell, game state, ...).
class Part {
 public:
  virtual ~Part() = default;
};
using PartPtr = std::unique_ptr<Part>;

inline constexpr std::string_view kNoMap = "no map";
inline constexpr std::string_view kNoCollision = "the map has no collision data";
inline constexpr std::string_view kNoVideoNote = "surface cannot be copied from; no video";
inline constexpr std::string_view kShowcaseWeapon = "m16_gl_mp";
inline constexpr std::chrono::seconds kAcquireTimeout{10};
inline constexpr std::chrono::seconds kGamestateWait{5};

std::string install_error(std::string_view error);
std::string harness_profile_error(std::string_view error);
// The menus the UI tour opens, in order.
std::span<const std::string_view> ui_tour_menus();

// What the window and graphics start made.
struct GraphicsStart {
  std::shared_ptr<FrameWindow> window;
  std::optional<std::string> window_note;  // for instance the video-mode fallback
  std::shared_ptr<Gpu> gpu;
  std::unique_ptr<Surface> surface;
  DeviceLossRecord losses;
};

// What the start needs of its neighbours, in the order it calls them.
class StartSteps {
 public:
  virtual ~StartSteps() = default;
  virtual bool has_loaded_map() const = 0;
  // The loader's file system over the install for the game and map.
  virtual std::expected<void, std::string> open_loader_vfs(std::string_view game, std::string_view map) = 0;
  // Geometry upload, texture cache, renderer with the settings and format, every pipeline built.
  virtual std::expected<PartPtr, std::string> create_renderer(const display::RenderSettings& settings,
                                                              gpuapi::TextureFormat format) = 0;
  // The loaded map's spawn points and world bounds; none when they cannot be read.
  virtual std::optional<std::pair<std::vector<flythrough::Vec3>, std::array<float, 6>>> spawn_points() = 0;
  virtual std::expected<PartPtr, std::string> load_model_library() = 0;
  virtual bool has_collision_data() const = 0;
  virtual std::expected<PartPtr, std::string> place_showcase(std::string_view weapon, std::size_t model_count,
                                                             const flythrough::FlyPath& path) = 0;
  virtual std::expected<PartPtr, std::string> start_listen_server() = 0;
  virtual std::expected<void, std::string> resolve_address(std::string_view address) = 0;
  // Player models into the renderer, pipelines again, the render world's load finished.
  virtual void finish_render_load(Part& renderer) = 0;
  virtual std::expected<void, std::string> read_pitch_limits() = 0;
  virtual PartPtr start_sound_loader(bool open_device) = 0;
  virtual std::expected<PartPtr, std::string> create_game_state(bool auto_join) = 0;
  // The input state over the configuration files (none when they could not be opened), with `+set` first;
  // the files stay with the running state, after the input state is gone.
  virtual PartPtr create_input(const assets::vfs::Vfs* config_files) = 0;
  virtual display::Dvars& dvars() = 0;
  // The configuration folder the input state found.
  virtual std::optional<std::filesystem::path> config_folder() const = 0;
  virtual std::expected<PartPtr, std::string> create_shell(const content::Vfs& game_files, display::Size surface_size,
                                                           gpuapi::TextureFormat format) = 0;
  // Weapon materials into the UI store, the tracer and laser materials to the game state.
  virtual void hand_effect_materials() = 0;
  // The shell made after the game state takes the game's focus, as a map load gives it: the HUD draws and the
  // menus open as the game's.
  virtual void set_game_focus() = 0;
  virtual std::expected<void, std::string> seed_harness_profile(const std::filesystem::path& config_dir) = 0;
  // Loads the active profile, runs its configuration and the command line's `+set` words again.
  virtual PartPtr load_profile(const std::filesystem::path& profiles_folder) = 0;
  // The loaded map's light values into the light-tweak dvars, as a map load publishes them.
  virtual void publish_light_tweaks() = 0;
  virtual void move_window(display::Position position) = 0;
  // The display settings into the renderer's settings, over the command line's render settings.
  virtual void write_renderer_settings(Part& renderer, const display::DisplaySettings& settings) = 0;
  virtual void queue_bot_lines() = 0;
  virtual void ready_sound_and_userinfo() = 0;
  virtual void apply_display_dvars() = 0;
  virtual void open_main_menu() = 0;
  virtual void run_plus_lines(bool has_shell) = 0;
  // Pumps the connection until the game state is complete; false after the wait.
  virtual bool wait_for_gamestate(std::chrono::nanoseconds wait) = 0;
  // Registers and prepares the precache list's models; their count.
  virtual std::size_t prepare_precache() = 0;
  virtual PartPtr new_gamma_pass(gpuapi::TextureFormat format) = 0;
  virtual PartPtr open_control_channel() = 0;
};

// The running part of the application.
struct Running {
  SurfaceSetup surface;
  std::shared_ptr<FrameWindow> window;
  std::shared_ptr<Gpu> gpu;
  std::unique_ptr<Surface> window_surface;
  PartPtr renderer;
  flythrough::FlyPath camera_path;
  flythrough::FlyCamera camera;
  PartPtr model_library;
  PartPtr showcase;
  PartPtr listen_server;
  PartPtr sound_loader;
  PartPtr game_state;
  std::optional<content::Vfs> game_files;
  std::shared_ptr<const assets::vfs::Vfs> config_files;  // searched by the input state, dropped after it
  PartPtr input;
  PartPtr shell;
  PartPtr profile;
  std::filesystem::path demos_folder;
  std::vector<std::string> notes;
  PartPtr gamma_pass;
  float fov_x = 0;  // radians
  bool can_record_video = false;
  std::vector<std::string> ui_tour;
  PartPtr control;
  std::optional<std::chrono::nanoseconds> acquire_timeout;
  DeviceLossRecord losses;
  std::chrono::nanoseconds started{};
};

// On error nothing of the running state survives; the window and GPU context stay with the caller, and the
// device-loss record too.
std::expected<Running, std::string> configure_surface(const display::ClientOptions& options, GraphicsStart& start,
                                                      StartSteps& steps, const platform::Clock& clock);

// "<what> in {} ms" figures: seconds since the stamp with nanoseconds, times 1000, rounded.
std::int64_t elapsed_ms(const platform::Clock& clock, std::chrono::nanoseconds since);

}  // namespace app
