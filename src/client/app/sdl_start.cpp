/*
 * Runs the client's window on SDL2: `run_event_loop` starts video, calls `resumed` once, then
 * turns each SDL event it reads into a `WindowEvent` for `window_event` until the loop is told to
 * exit. A requested redraw takes the same road: `SdlFrameWindow` pushes an event of a registered
 * type, and `window_event_from_sdl` turns it back into a redraw. Both ends share one process-wide
 * flag, so requests made in between fold into one event. The display-mode listing runs apart from
 * that loop, with its own hidden window and GPU.
 */
#include "client/app/sdl_start.h"

#include <atomic>

#include <fmt/format.h>

#include "client/display/sdl_window.h"
#include "client/input/sdl/sdl_input.h"

// Last: Xlib's macros would clash with the names above.
#include <SDL_syswm.h>
#undef None
#undef Success
#undef Always
#undef Status
#undef Bool

namespace app {

namespace {

std::string sdl_error() { return SDL_GetError(); }

// The redraw requests of every window, as one SDL event type registered on first use.
Uint32 redraw_event_type() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}
// True from the push of a redraw event until `window_event_from_sdl` sorts it. It is cleared
// before the frame is handled, so a request made while drawing queues the next frame.
std::atomic<bool> redraw_queued = false;
// Set by the first `run_event_loop` and not cleared again, so a call after a failed video start is
// refused too.
std::atomic<bool> loop_ran = false;

// The handler only leaves its wishes here; `run_event_loop` reads them on its next pass.
class SdlLoop final : public EventLoop {
 public:
  void exit() override { exiting = true; }
  // With no deadline the loop blocks in `SDL_WaitEvent`, so the next frame then depends on an
  // event such as a requested redraw.
  void poll() override { deadline.reset(); }
  void wait_until(std::chrono::nanoseconds instant) override { deadline = instant; }
  bool exiting = false;
  std::optional<std::chrono::nanoseconds> deadline;  // a paced frame's wake-up, on the handler's clock
};

class ExitLoop final : public EventLoop {
 public:
  void exit() override { exited = true; }
  void poll() override {}
  void wait_until(std::chrono::nanoseconds) override {}
  bool exited = false;
};

// `create_window` must succeed before `open_gpu`, which takes its surface from `window_`.
class SdlListing final : public ListingSteps {
 public:
  SdlListing(display::WindowLibrary& library, std::function<void(std::string_view)> print)
      : library_(library), print_(std::move(print)) {}
  ~SdlListing() override {
    // The surface stands on the X11 window, so the GPU goes first; the other order would leave it
    // on a destroyed window.
    opened_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  SdlListing(const SdlListing&) = delete;
  SdlListing& operator=(const SdlListing&) = delete;

  std::expected<void, std::string> create_window() override {
    window_ = SDL_CreateWindow("orvik", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return std::unexpected(sdl_error());
    return {};
  }
  std::expected<std::pair<render::gpu::GpuDescription, std::vector<gpuapi::PresentMode>>, std::string> open_gpu() override {
    auto source = surface_source(window_);
    if (!source) return std::unexpected(source.error());
    auto opened = gpu::open_for_window(display::ClientOptions{}, *source);
    if (!opened) return std::unexpected(opened.error());
    opened_ = std::move(*opened);
    return std::pair{render::gpu::describe(*opened_->context), opened_->surface->capabilities().present_modes};
  }
  devctrl::Json monitors() override {
    devctrl::Json list = devctrl::Json::array();
    for (display::MonitorId id = 0; id < library_.monitor_count(); ++id) list.push_back(display::monitor_record(library_, id));
    return list;
  }
  void print_line(std::string_view line) override { print_(line); }

 private:
  display::WindowLibrary& library_;
  std::function<void(std::string_view)> print_;
  SDL_Window* window_ = nullptr;
  std::optional<gpu::OpenedGpu> opened_;
};

}  // namespace

WindowEvent window_event_from_sdl(const SDL_Event& event) {
  WindowEvent out;
  if (event.type == redraw_event_type()) {
    redraw_queued = false;
    out.kind = WindowEvent::Kind::RedrawRequested;
    return out;
  }
  if (event.type == SDL_QUIT) {
    out.kind = WindowEvent::Kind::CloseRequested;
    return out;
  }
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        out.kind = WindowEvent::Kind::Resized;
        // Clamped before the cast: a side of -5 would otherwise become 4294967291.
        out.size = {static_cast<std::uint32_t>(std::max(event.window.data1, 0)), static_cast<std::uint32_t>(std::max(event.window.data2, 0))};
        return out;
      case SDL_WINDOWEVENT_CLOSE:
        out.kind = WindowEvent::Kind::CloseRequested;
        return out;
      case SDL_WINDOWEVENT_EXPOSED:
        out.kind = WindowEvent::Kind::RedrawRequested;
        return out;
      default:
        break;
    }
  }
  // The kind keeps its default here, so an event the adapter has no use for comes out as input
  // with an empty list.
  input::sdl::translate_event(event, out.input);
  return out;
}

display::Size SdlFrameWindow::inner_size() const {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

double SdlFrameWindow::scale_factor() const {
  int points = 0, pixels = 0;
  SDL_GetWindowSize(window_, &points, nullptr);
  SDL_GetWindowSizeInPixels(window_, &pixels, nullptr);
  // 800 points over 1600 pixels give 2.0; a width of 0 gives 1.0 instead of a division by zero.
  return points > 0 ? static_cast<double>(pixels) / points : 1.0;
}

std::optional<bool> SdlFrameWindow::is_minimized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

bool SdlFrameWindow::is_fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

std::string SdlFrameWindow::fullscreen_text() const {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  // The desktop flag contains the `SDL_WINDOW_FULLSCREEN` bit, so it is compared whole and first;
  // tested second, a borderless window would be called exclusive.
  if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) return "borderless";
  if ((flags & SDL_WINDOW_FULLSCREEN) != 0) return "exclusive";
  return "windowed";
}

std::string SdlFrameWindow::monitor_name() const {
  const int index = SDL_GetWindowDisplayIndex(window_);
  const char* name = index >= 0 ? SDL_GetDisplayName(index) : nullptr;
  return name != nullptr ? name : "unknown";
}

void SdlFrameWindow::set_visible() { SDL_ShowWindow(window_); }

void SdlFrameWindow::request_redraw() {
  // Read and set in one step, so of several callers only the one that finds false pushes an event.
  if (redraw_queued.exchange(true)) return;
  SDL_Event event{};
  event.type = redraw_event_type();
  // If the flag stayed set after a failed push, later requests would return early with no event on
  // its way to clear it.
  if (SDL_PushEvent(&event) != 1) redraw_queued = false;
}

void SdlFrameWindow::toggle_fullscreen() {
  SDL_SetWindowFullscreen(window_, is_fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool SdlFrameWindow::set_cursor_grab(CursorGrab grab) {
  switch (grab) {
    // Undoes both mechanisms, since either of the other two grabs may have been in force.
    case CursorGrab::None:
      SDL_SetRelativeMouseMode(SDL_FALSE);
      SDL_SetWindowGrab(window_, SDL_FALSE);
      return true;
    case CursorGrab::Locked:
      return SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    case CursorGrab::Confined:
      SDL_SetWindowGrab(window_, SDL_TRUE);
      // `SDL_SetWindowGrab` returns nothing, so the outcome is read back from the window.
      return SDL_GetWindowGrab(window_) == SDL_TRUE;
  }
  return false;
}

std::expected<gpuapi::SurfaceSource, std::string> surface_source(SDL_Window* window) {
  SDL_SysWMinfo wm;
  // SDL reads the version to learn which layout of the struct the caller was built with, so it
  // must be filled in before the query.
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm)) return std::unexpected(sdl_error());
  // `wm.info` is a union; its `x11` part means something only for this subsystem.
  if (wm.subsystem != SDL_SYSWM_X11) return std::unexpected(std::string("the window is not an X11 window"));
  return gpuapi::SurfaceSource{.display = wm.info.x11.display, .window = static_cast<std::uint64_t>(wm.info.x11.window)};
}

std::expected<void, std::string> run_event_loop(StartHandler& handler) {
  if (loop_ran.exchange(true)) return std::unexpected(fmt::format(fmt::runtime(kNoDisplay), "the event loop runs once a process"));
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(fmt::format(fmt::runtime(kNoDisplay), sdl_error()));
  SdlLoop loop;
  resumed(handler, loop);
  while (!loop.exiting) {
    SDL_Event event;
    bool got = false;
    if (loop.deadline) {
      // Rounded up: 0.4 ms left waits 1 ms, where rounding down to 0 would spin until the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*loop.deadline - handler.clock->now()).count();
      // A deadline 2500 ms away is waited for in slices of at most a second, which also keeps the
      // count within an int. One already past skips the wait.
      got = left > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(left, 1000))) == 1;
      if (!got && handler.clock->now() >= *loop.deadline) {
        // The paced frame is due.
        loop.deadline.reset();
        // The wake-up queues a redraw instead of drawing, so a paced frame takes the same path as
        // the others.
        if (handler.app && handler.app->running && handler.app->running->window) handler.app->running->window->request_redraw();
        continue;
      }
    } else {
      if (SDL_WaitEvent(&event) != 1) break;
      got = true;
    }
    if (!got) continue;
    window_event(handler, loop, window_event_from_sdl(event));
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (handler.start_error) return std::unexpected(*handler.start_error);
  return {};
}

std::expected<void, std::string> run_display_listing(const std::function<void(std::string_view)>& print) {
  auto library = display::open_sdl_library();
  if (!library) return std::unexpected(fmt::format(fmt::runtime(kNoDisplay), library.error()));
  std::optional<std::string> result;
  ExitLoop loop;
  {
    // The steps end with this block, before the result is read, while the library, declared
    // earlier, is still open.
    SdlListing steps(**library, print);
    list_display_modes(result, loop, steps);
  }
  if (result) return std::unexpected(std::move(*result));
  return {};
}

}  // namespace app
