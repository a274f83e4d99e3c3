/*
 * Turns the display options into calls on a window library, and the library's monitors into
 * listings. create_window and apply_window_mode both translate the fullscreen kind, the first into
 * creation attributes and the second into calls on a live window. For exclusive fullscreen both
 * ask choose_video_mode, and without a match they go borderless, log one warning and return a
 * note. They differ in the monitor used when the option names none: creation takes the primary
 * one, re-applying the window's current one. Nothing is remembered between calls.
 */
#include "client/display/window.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logging/log.h"

namespace display {
namespace {

constexpr std::string_view kTarget = "orvik::display";

// Options count from 1 and ids from 0: with two monitors, 2 gives id 1, while 0 and 3 give none.
// Testing for at least 1 first keeps the subtraction from wrapping.
std::optional<MonitorId> nth_monitor(const WindowLibrary& library, std::optional<std::size_t> option) {
  if (option && *option >= 1 && *option <= library.monitor_count()) return *option - 1;
  return std::nullopt;
}

std::string size_text(const std::optional<Size>& size) {
  return size ? fmt::format("{}x{}", size->width, size->height) : std::string("none");
}

void warn_fallback(const ClientOptions& request) {
  logging::warn(kTarget, kFallbackNote, {{"size", size_text(request.size)}});
}

}  // namespace

// The size must match exactly in both directions, while the refresh rate merely ranks the modes
// that are left. A size without a match therefore gives none, but an odd refresh rate never does.
std::optional<VideoMode> choose_video_mode(const WindowLibrary& library, MonitorId monitor, const ClientOptions& request) {
  Size target;
  if (request.size) {
    target = *request.size;
  } else {
    // Without a requested size, the monitor's own rectangle sets the target.
    const MonitorInfo info = library.monitor_info(monitor);
    target = {static_cast<std::uint32_t>(info.right - info.left), static_cast<std::uint32_t>(info.bottom - info.top)};
  }
  std::vector<VideoMode> modes = library.video_modes(monitor);
  std::erase_if(modes, [&](const VideoMode& m) { return m.width != target.width || m.height != target.height; });
  // Has to come before front(), which is undefined on an empty vector.
  if (modes.empty()) return std::nullopt;
  if (request.refresh) {
    const double wanted = *request.refresh;
    // Ranks by distance in hertz: for a wanted 60, 59940 mHz is 0.06 away and beats 75000 at 15.
    // The sort is stable, so of equally distant modes, such as 50 and 70 Hz, the library's first
    // one wins.
    std::ranges::stable_sort(modes, std::less<>{}, [&](const VideoMode& m) {
      return std::abs(static_cast<double>(m.refresh_mhz) / 1000.0 - wanted);
    });
  } else {
    std::ranges::stable_sort(modes, std::greater<>{}, &VideoMode::refresh_mhz);
  }
  return modes.front();
}

std::expected<WindowResult, std::string> create_window(WindowLibrary& library, const ClientOptions& request) {
  WindowAttributes attributes{.title = "orvik", .position = request.window_position, .inner_size = {}, .fullscreen = {}};
  std::optional<MonitorId> monitor = nth_monitor(library, request.monitor);
  if (!monitor) monitor = library.primary_monitor();
  // Reached when the library names no primary monitor. With no monitors at all the id stays empty,
  // and exclusive fullscreen then falls back to borderless.
  if (!monitor && library.monitor_count() > 0) monitor = 0;

  std::optional<std::string> note;
  switch (request.fullscreen) {
    case FullscreenKind::Windowed:
      attributes.inner_size = request.size.value_or(kDefaultWindowSize);
      break;
    case FullscreenKind::Borderless:
      attributes.fullscreen = {.mode = FullscreenMode::Borderless, .monitor = monitor, .video_mode = {}};
      break;
    case FullscreenKind::Exclusive: {
      const auto mode = monitor ? choose_video_mode(library, *monitor, request) : std::nullopt;
      if (mode) {
        attributes.fullscreen = {.mode = FullscreenMode::Exclusive, .monitor = monitor, .video_mode = *mode};
      } else {
        warn_fallback(request);
        attributes.fullscreen = {.mode = FullscreenMode::Borderless, .monitor = monitor, .video_mode = {}};
        note = std::string(kFallbackNote);
      }
      break;
    }
  }

  auto window = library.create_window(attributes);
  if (!window) {
    // Logged before the return below moves the error text away.
    logging::error(kTarget, "cannot create the window", {{"error", window.error()}});
    return std::unexpected(std::move(window.error()));
  }
  return WindowResult{.window = std::move(*window), .note = std::move(note)};
}

std::optional<std::string> apply_window_mode(WindowLibrary& library, Window& window, const ClientOptions& request) {
  // Uses the window's current monitor as the fallback, so re-applying the options without a
  // monitor number does not pull the window to the primary one.
  const std::optional<MonitorId> monitor = choose_monitor(library, window, request.monitor);
  switch (request.fullscreen) {
    case FullscreenKind::Exclusive: {
      const auto mode = monitor ? choose_video_mode(library, *monitor, request) : std::nullopt;
      if (mode) {
        window.set_fullscreen({.mode = FullscreenMode::Exclusive, .monitor = monitor, .video_mode = *mode});
        return std::nullopt;
      }
      window.set_fullscreen({.mode = FullscreenMode::Borderless, .monitor = monitor, .video_mode = {}});
      warn_fallback(request);
      return std::string(kFallbackNote);
    }
    case FullscreenKind::Borderless:
      window.set_fullscreen({.mode = FullscreenMode::Borderless, .monitor = monitor, .video_mode = {}});
      return std::nullopt;
    case FullscreenKind::Windowed:
      // A default Fullscreen has mode None, so this leaves fullscreen before the windowed size and
      // position are requested.
      window.set_fullscreen({});
      window.request_inner_size(request.size.value_or(kDefaultWindowSize));
      // Without a position no move is requested.
      if (request.window_position) window.set_outer_position(*request.window_position);
      return std::nullopt;
  }
  // Each case above returns, so only a value without a case gets here.
  return std::nullopt;
}

std::optional<MonitorId> choose_monitor(const WindowLibrary& library, const Window& window,
                                        std::optional<std::size_t> monitor_option) {
  if (const auto nth = nth_monitor(library, monitor_option)) return nth;
  return window.current_monitor();
}

ModeList video_modes(const WindowLibrary& library, const Window& window, std::optional<std::size_t> monitor_option) {
  // The two lists run in parallel: entry i of both describes the same mode. Sizes repeat when a
  // size has several refresh rates, and without a monitor both lists are empty.
  ModeList list;
  const auto monitor = choose_monitor(library, window, monitor_option);
  if (!monitor) return list;
  for (const VideoMode& mode : library.video_modes(*monitor)) {
    list.sizes.push_back({mode.width, mode.height});
    // Adding 500 rounds to the nearest hertz: 59940 becomes 60440 and then 60. The sum is 64 bits
    // wide so that a huge rate cannot wrap.
    list.refresh_hz.push_back(static_cast<std::uint32_t>((static_cast<std::uint64_t>(mode.refresh_mhz) + 500) / 1000));
  }
  return list;
}

devctrl::Json monitor_record(const WindowLibrary& library, MonitorId monitor) {
  const MonitorInfo info = library.monitor_info(monitor);
  std::vector<VideoMode> modes = library.video_modes(monitor);
  // Compares width, then height, then refresh rate, so 1280x720 comes before 1920x1080 at 59940
  // and then 75000. Bit depth takes no part.
  std::ranges::sort(modes, [](const VideoMode& a, const VideoMode& b) {
    return std::tie(a.width, a.height, a.refresh_mhz) < std::tie(b.width, b.height, b.refresh_mhz);
  });
  devctrl::Json mode_objects = devctrl::Json::array();
  for (const VideoMode& mode : modes) {
    mode_objects.push_back({{"bit_depth", mode.bit_depth},
                            {"height", mode.height},
                            {"refresh_mhz", mode.refresh_mhz},
                            {"width", mode.width}});
  }
  // Widened before subtracting, so edges far apart cannot overflow 32 bits. The refresh rate stays
  // null unless the monitor reports one.
  devctrl::Json native = {{"height", static_cast<std::int64_t>(info.bottom) - info.top},
                          {"width", static_cast<std::int64_t>(info.right) - info.left},
                          {"refresh_mhz", nullptr}};
  if (info.current_refresh_mhz) native["refresh_mhz"] = *info.current_refresh_mhz;
  const auto primary = library.primary_monitor();
  // 96 dpi counts as scale 1, so 144 gives 1.5. A missing, zero, negative or non-finite dpi gives
  // 1.0.
  const double scale = info.dpi && *info.dpi > 0 && std::isfinite(*info.dpi) ? static_cast<double>(*info.dpi) / 96.0 : 1.0;
  return {{"modes", std::move(mode_objects)},
          {"name", info.name},
          {"native", std::move(native)},
          {"primary", primary.has_value() && *primary == monitor},
          {"scale_factor", scale}};
}

}  // namespace display
