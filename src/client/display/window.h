// The client's window on the display: creating it on the chosen monitor (windowed, borderless or exclusive
// with a matching video mode, falling back to borderless), re-applying the mode on vid_restart, and the
// monitor records of the display-mode listing. The window, monitors and video modes come from a window
// library behind the interfaces below: SDL2 in the program (sdl_window.h), a fake in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/display/client_options.h"
#include "devctrl/protocol.h"

namespace display {

// A monitor is its index in the library's list of available monitors.
using MonitorId = std::size_t;

struct VideoMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_mhz = 0;
  std::uint16_t bit_depth = 0;
  bool operator==(const VideoMode&) const = default;
};

// What the platform tells of a monitor beyond its modes.
struct MonitorInfo {
  std::string name;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // physical pixels
  std::optional<std::uint32_t> current_refresh_mhz;         // none when the current settings cannot be read
  std::optional<float> dpi;
};

enum class FullscreenMode : std::uint8_t { None, Borderless, Exclusive };

struct Fullscreen {
  FullscreenMode mode = FullscreenMode::None;
  std::optional<MonitorId> monitor;  // borderless: none lets the library pick
  VideoMode video_mode;              // exclusive only
  bool operator==(const Fullscreen&) const = default;
};

struct WindowAttributes {
  std::string title;
  std::optional<Position> position;  // outer, physical pixels
  std::optional<Size> inner_size;
  Fullscreen fullscreen;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::optional<MonitorId> current_monitor() const = 0;
  virtual void set_fullscreen(const Fullscreen& fullscreen) = 0;
  virtual void request_inner_size(Size size) = 0;
  virtual void set_outer_position(Position position) = 0;
  virtual Position outer_position() const = 0;
  virtual Size inner_size() const = 0;
};

class WindowLibrary {
 public:
  virtual ~WindowLibrary() = default;
  virtual std::size_t monitor_count() const = 0;
  virtual std::optional<MonitorId> primary_monitor() const = 0;
  virtual std::vector<VideoMode> video_modes(MonitorId monitor) const = 0;
  virtual MonitorInfo monitor_info(MonitorId monitor) const = 0;
  virtual std::expected<std::unique_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
};

inline constexpr std::string_view kFallbackNote = "no matching video mode; fell back to borderless";
inline constexpr Size kDefaultWindowSize{1280, 720};

struct WindowResult {
  std::unique_ptr<Window> window;
  std::optional<std::string> note;  // kFallbackNote when exclusive fullscreen fell back
};

// The request is the display fields of the options: size, fullscreen, refresh, monitor, window position.
std::expected<WindowResult, std::string> create_window(WindowLibrary& library, const ClientOptions& request);
// Only the exclusive fallback gives a note.
std::optional<std::string> apply_window_mode(WindowLibrary& library, Window& window, const ClientOptions& request);

// The n-th available monitor for an option n from 1 to the count, else the window's current one.
std::optional<MonitorId> choose_monitor(const WindowLibrary& library, const Window& window,
                                        std::optional<std::size_t> monitor_option);

struct ModeList {
  std::vector<Size> sizes;               // the library's order
  std::vector<std::uint32_t> refresh_hz;  // whole hertz, rounded to the nearest
};
ModeList video_modes(const WindowLibrary& library, const Window& window, std::optional<std::size_t> monitor_option);

// The mode exclusive fullscreen takes for the request on that monitor, or none.
std::optional<VideoMode> choose_video_mode(const WindowLibrary& library, MonitorId monitor, const ClientOptions& request);

// Members in byte order: "modes" (sorted), "name", "native", "primary", "scale_factor".
devctrl::Json monitor_record(const WindowLibrary& library, MonitorId monitor);

}  // namespace display
