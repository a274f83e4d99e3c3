// The window's surface while the program runs: `vid_restart` re-reads the display dvars and applies them
// (window mode, menu mode lists, present mode, forced aspect, the renderer's settings), `resize_surface`
// applies a new size and keeps the field of view and the menus' screen metrics in step, `recreate_surface`
// makes the surface again after a loss or a present-mode change, `reconfigure_surface` configures it again,
// and `grab_pointer` / `release_pointer` capture the mouse pointer and give it back. Also the world
// viewer's free-fly camera step. What the window library, the menus, the renderer and the input state do
// comes in through `VideoSteps`.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "client/app/surface.h"
#include "client/display/settings.h"
#include "client/display/window.h"
#include "client/ui/state.h"

namespace app {

struct App;

// The menus' screen metrics, as the menu system computes them for a size.
using MenuMetrics = ui::ScreenPlacement;

inline constexpr std::string_view kCannotRemakeSurface = "cannot make the window's surface again: ";

class VideoSteps {
 public:
  virtual ~VideoSteps() = default;
  virtual const display::Dvars& dvars() const = 0;
  // The window into the request's mode, size, monitor and position; a note such as the borderless fallback.
  virtual std::optional<std::string> apply_window_settings(const display::ClientOptions& request) = 0;
  virtual display::ModeList mode_lists(const display::ClientOptions& request) = 0;
  virtual bool has_menus() const = 0;
  // Each non-empty list replaces the menus' copy.
  virtual void set_menu_mode_lists(const display::ModeList& lists) = 0;
  virtual void set_menu_metrics(const MenuMetrics& metrics) = 0;
  // The renderer's multisample count for the surface format; none without a renderer.
  virtual std::optional<std::uint32_t> renderer_sample_count(gpuapi::TextureFormat format) = 0;
  // The renderer's settings from the command line's renderer options and the display settings.
  virtual void rewrite_renderer_settings(const display::ClientOptions& options, const display::DisplaySettings& settings) = 0;
  virtual bool map_load_running() const = 0;
  virtual bool world_loaded() const = 0;
  // A menu is open and the menu system's mouse mode keeps the mouse; false without menus.
  virtual bool menus_hold_mouse() const = 0;
  virtual void warm_all_pipelines(gpuapi::TextureFormat format) = 0;
  // The renderer's pending GPU timings merged into the frame statistics.
  virtual void store_gpu_times() = 0;
  // A new surface for the window on the GPU instance.
  virtual std::expected<std::unique_ptr<Surface>, std::string> create_surface() = 0;
  // The system cursor shown or hidden from the current state.
  virtual void update_cursor() = 0;
  virtual void set_pointer_lock(bool locked) = 0;
};

// The command line's window request with each window setting the display dvars hold put over it.
display::ClientOptions window_request(const display::ClientOptions& options, const display::DisplaySettings& settings);

void vid_restart(const display::ClientOptions& options, App& app);
std::expected<void, std::string> resize_surface(App& app, std::uint32_t width, std::uint32_t height);
std::expected<void, std::string> recreate_surface(App& app);
void reconfigure_surface(App& app);
void grab_pointer(App& app);
void release_pointer(App& app);

// The world viewer's camera: position in world units, angles in radians.
struct FreeFlyCamera {
  float x = 0, y = 0, z = 0;
  float yaw = 0, pitch = 0, roll = 0;
};

// What the input layer asks of the camera this frame: axis values, angle changes in degrees.
struct FreeFlyCommand {
  float forward = 0, right = 0, up = 0;
  float yaw_change = 0, pitch_change = 0;
  std::uint8_t flags = 0;  // kFlyFast
};
inline constexpr std::uint8_t kFlyFast = 0x2;
inline constexpr float kFlySpeed = 450;
inline constexpr float kFlyFastSpeed = 1800;
inline constexpr float kFlyPitchLimit = 1.5f;

// Moves along the angles as they were before this step, then turns.
void fly_camera_step(FreeFlyCamera& camera, const FreeFlyCommand& command, float frame_seconds);
void fly_camera_step(App& app, const FreeFlyCommand& command, float frame_seconds);

}  // namespace app
