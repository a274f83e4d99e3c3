// SDL2 under the window start: SDL events sorted into window events (input by the input adapter, resizes,
// the close request, exposure as a redraw), an SDL window as the frame's `FrameWindow` (full screen
// toggled on the desktop's mode, the locked grab as SDL's relative mouse mode, the confined one as its
// window grab), the X11 surface source of a window, and the display-mode listing run on SDL.
#pragma once

#include <SDL.h>

#include <expected>
#include <optional>
#include <string>

#include "client/app/window_start.h"

namespace app {

WindowEvent window_event_from_sdl(const SDL_Event& event);

// SDL has no resume: the start runs once, when the loop first runs. Then every SDL event goes to
// `window_event` until the loop is asked to exit; a redraw the window asked for comes as an event of our
// own, and a frame that paces itself is woken at its deadline with a redraw. The loop runs once a process:
// a second one fails with "no display: {}", as does one whose video cannot start. The start error, if any,
// is the result.
std::expected<void, std::string> run_event_loop(StartHandler& handler);
inline constexpr std::string_view kNoDisplay = "no display: {}";

class SdlFrameWindow final : public FrameWindow {
 public:
  // The window stays the caller's.
  explicit SdlFrameWindow(SDL_Window* window) : window_(window) {}
  display::Size inner_size() const override;
  double scale_factor() const override;
  std::optional<bool> is_minimized() const override;
  bool is_fullscreen() const override;
  std::string fullscreen_text() const override;
  std::string monitor_name() const override;
  void set_visible() override;
  // Queues one redraw event until that redraw has run.
  void request_redraw() override;
  void toggle_fullscreen() override;
  bool set_cursor_grab(CursorGrab grab) override;
  SDL_Window* sdl_window() const { return window_; }

 private:
  SDL_Window* window_;
};

// The Xlib display and window under an SDL window; SDL's text when it has none.
std::expected<gpuapi::SurfaceSource, std::string> surface_source(SDL_Window* window);

// `--list-display-modes`: SDL's video, a default window, the GPU with every back end, one printed line.
// The error is the listing's result text.
std::expected<void, std::string> run_display_listing(const std::function<void(std::string_view)>& print);

}  // namespace app
