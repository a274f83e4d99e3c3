// The window's surface and the GPU device as the client's start, frame and recovery see them, behind small
// interfaces: the GPU context's trouble record (`Gpu`), the surface (`Surface`) and what the frame asks of
// the window (`FrameWindow`). real_surface.h puts the GPU layer behind the first two; the tests script them.
// Also the choices of the surface's configuration: format, present mode, size, and the horizontal field of
// view the configured size gives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/display/client_options.h"
#include "render/gpuapi/gpuapi.h"

namespace app {

namespace gpuapi = render::gpuapi;

class Gpu {
 public:
  virtual ~Gpu() = default;
  // As recorded, without polling the device.
  virtual std::optional<std::string> lost_reason() const = 0;
  // After a poll that does not wait.
  virtual std::optional<std::string> poll_lost_reason() = 0;
  virtual std::vector<std::string> take_errors() = 0;
  // The message, the lost reason after a loss and each kept error (taken).
  virtual std::string failure_report(std::string_view message) = 0;
  // The adapter's sample counts for the format: bit n set when 2^n samples are allowed.
  virtual std::uint32_t format_sample_counts(gpuapi::TextureFormat format) const = 0;
  // The device has the feature that allows the adapter's own per-format capabilities.
  virtual bool has_adapter_specific_formats() const = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual gpuapi::SurfaceCapabilities capabilities() const = 0;
  virtual std::expected<void, std::string> configure(const gpuapi::SurfaceConfiguration& configuration) = 0;
  // Asks for the next image, waiting at most the GPU layer's one second; the image is held until present.
  virtual gpuapi::SurfaceStatus acquire() = 0;
  virtual void present() = 0;
};

class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  virtual display::Size inner_size() const = 0;  // physical pixels
  virtual double scale_factor() const = 0;
  // None when the window library cannot tell.
  virtual std::optional<bool> is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  // The fullscreen setting as the error texts show it: "windowed", "borderless" or "exclusive".
  virtual std::string fullscreen_text() const = 0;
  virtual std::string monitor_name() const = 0;
  virtual void set_visible() = 0;
  virtual void request_redraw() = 0;
  // Full screen on, or off again, through the window library.
  virtual void toggle_fullscreen() = 0;
  // Whether the library took the grab; `None` ends one (its failure is of no interest).
  enum class CursorGrab : std::uint8_t { None, Locked, Confined };
  virtual bool set_cursor_grab(CursorGrab grab) = 0;
};

inline constexpr std::string_view kNoFormat = "the window's surface offers no format or alpha mode";
inline constexpr std::string_view kNotConfigured = "the window's surface could not be configured";

// "fifo", "fifo relaxed", "immediate", "mailbox".
std::string_view present_mode_name(gpuapi::PresentMode mode);

// Bgra8Unorm, else Rgba8Unorm, else the first listed; none for an empty list.
std::optional<gpuapi::TextureFormat> choose_format(std::span<const gpuapi::TextureFormat> formats);

struct PresentChoice {
  gpuapi::PresentMode mode = gpuapi::PresentMode::Fifo;
  std::optional<std::string> warning;  // "present mode {} unavailable; using fifo"
};
// "immediate", "uncapped" (immediate, else mailbox, else fifo), "mailbox"; any other text asks for fifo.
PresentChoice choose_present_mode(std::string_view present, std::span<const gpuapi::PresentMode> offered);

struct SurfaceSetup {
  gpuapi::SurfaceConfiguration configuration;
  std::optional<std::string> present_warning;
  bool copy_source = false;  // the surface can be copied from (video, screenshots)
};

// The record the surface is configured with, or the report of a surface that lists no format or alpha mode.
std::expected<SurfaceSetup, std::string> plan_surface(const gpuapi::SurfaceCapabilities& capabilities, display::Size inner_size,
                                                      std::string_view present);

// Reads the capabilities, configures the surface and checks that the device survived it. Failures come back
// with the GPU's report; a lost device is logged here, as the start's decision point.
std::expected<SurfaceSetup, std::string> configure_window_surface(Surface& surface, Gpu& gpu, const FrameWindow& window,
                                                                  std::string_view present);

// cg_fov held to 65..80 degrees as the horizontal angle at 4:3, widened to the aspect: radians.
float horizontal_fov(float cg_fov, float aspect);
float horizontal_fov(float cg_fov, std::uint32_t width, std::uint32_t height);

}  // namespace app
