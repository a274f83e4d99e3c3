/*
 * Implements the Window and WindowLibrary interfaces on SDL2. open_sdl_library starts the video
 * subsystem and returns the library object that ends it; that object lists monitors and makes
 * windows, each owning its SDL_Window. A MonitorId is SDL's display index throughout, so it
 * converts by a plain cast. Windows must be destroyed before their library, because ending the
 * video subsystem can take SDL's windows with it.
 */
#include "client/display/sdl_window.h"

#include <SDL.h>

#include <string>

namespace display {
namespace {

// Copies the text at once, since SDL keeps it in its own buffer and a later SDL call can overwrite
// it.
std::string sdl_error() { return SDL_GetError(); }

class SdlWindow final : public Window {
 public:
  // Takes ownership: the destructor destroys the handle, which is why copying is deleted.
  explicit SdlWindow(SDL_Window* window) : window_(window) {}
  ~SdlWindow() override { SDL_DestroyWindow(window_); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  std::optional<MonitorId> current_monitor() const override {
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (index < 0) return std::nullopt;
    return static_cast<MonitorId>(index);
  }

  void set_fullscreen(const Fullscreen& fullscreen) override {
    switch (fullscreen.mode) {
      case FullscreenMode::None:
        SDL_SetWindowFullscreen(window_, 0);
        return;
      case FullscreenMode::Borderless:
        // SDL goes fullscreen on the display the window is on, so the window is moved to the
        // wanted monitor first. Without a monitor it stays where it is.
        if (fullscreen.monitor) {
          const int display = static_cast<int>(*fullscreen.monitor);
          SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        }
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
      case FullscreenMode::Exclusive: {
        if (fullscreen.monitor) {
          const int display = static_cast<int>(*fullscreen.monitor);
          SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        }
        // The pixel format stays zero, which leaves that choice to SDL.
        SDL_DisplayMode mode{};
        mode.w = static_cast<int>(fullscreen.video_mode.width);
        mode.h = static_cast<int>(fullscreen.video_mode.height);
        // SDL takes whole hertz, so millihertz are rounded to the nearest: 59940 + 500 = 60440,
        // which divides to 60. A rate of 0 stays 0 and asks for no particular rate.
        mode.refresh_rate = static_cast<int>((fullscreen.video_mode.refresh_mhz + 500) / 1000);
        // Set before the switch below, which uses the window's stored display mode.
        SDL_SetWindowDisplayMode(window_, &mode);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
        return;
      }
    }
  }

  void request_inner_size(Size size) override {
    SDL_SetWindowSize(window_, static_cast<int>(size.width), static_cast<int>(size.height));
  }

  // SDL places the client area; the outer position is that less the frame.
  void set_outer_position(Position position) override {
    // The borders start at zero, so a frame size SDL cannot tell counts as no frame.
    int top = 0, left = 0;
    SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
    SDL_SetWindowPosition(window_, position.x + left, position.y + top);
  }

  Position outer_position() const override {
    int x = 0, y = 0, top = 0, left = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
    // Inverse of set_outer_position: with a frame 8 wide at the left and 30 high at the top, outer
    // 100,100 places the client area at 108,130, and this gives 100,100 back.
    return {x - left, y - top};
  }

  Size inner_size() const override {
    int width = 0, height = 0;
    // Measured in pixels, which can differ from window units on a scaled display because windows
    // are created with high DPI allowed.
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  }

  SDL_Window* handle() const { return window_; }

 private:
  SDL_Window* window_;
};

// Constructing it starts nothing, yet its destructor gives back one start of the video subsystem.
// Build it only after SDL_InitSubSystem has succeeded, as open_sdl_library does.
class SdlLibrary final : public WindowLibrary {
 public:
  SdlLibrary() = default;
  ~SdlLibrary() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;

  std::size_t monitor_count() const override {
    const int count = SDL_GetNumVideoDisplays();
    // SDL reports failure as a negative count, which must not reach the unsigned cast.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }

  std::optional<MonitorId> primary_monitor() const override {
    if (monitor_count() == 0) return std::nullopt;
    return MonitorId{0};
  }

  std::vector<VideoMode> video_modes(MonitorId monitor) const override {
    std::vector<VideoMode> modes;
    const int display = static_cast<int>(monitor);
    const int count = SDL_GetNumDisplayModes(display);
    // A failed count is negative, so the loop is skipped and the list comes back empty. A single
    // mode that cannot be read is left out.
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode{};
      if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
      modes.push_back({.width = static_cast<std::uint32_t>(mode.w),
                       .height = static_cast<std::uint32_t>(mode.h),
                       .refresh_mhz = static_cast<std::uint32_t>(mode.refresh_rate > 0 ? mode.refresh_rate : 0) * 1000,
                       .bit_depth = static_cast<std::uint16_t>(SDL_BITSPERPIXEL(mode.format))});
    }
    return modes;
  }

  MonitorInfo monitor_info(MonitorId monitor) const override {
    const int display = static_cast<int>(monitor);
    // Each query below stands alone: one that fails leaves its fields at MonitorInfo's defaults
    // and the rest are still filled.
    MonitorInfo info;
    if (const char* name = SDL_GetDisplayName(display)) info.name = name;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      info.left = bounds.x;
      info.top = bounds.y;
      // Right and bottom lie one past the last pixel: a 1280 wide monitor starting at 1920 ends at
      // 3200.
      info.right = bounds.x + bounds.w;
      info.bottom = bounds.y + bounds.h;
    }
    SDL_DisplayMode current{};
    if (SDL_GetCurrentDisplayMode(display, &current) == 0 && current.refresh_rate > 0) {
      info.current_refresh_mhz = static_cast<std::uint32_t>(current.refresh_rate) * 1000;
    }
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0) info.dpi = dpi;
    return info;
  }

  std::expected<std::unique_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override {
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    if (attributes.position) {
      x = attributes.position->x;
      y = attributes.position->y;
    }
    Size size = attributes.inner_size.value_or(kDefaultWindowSize);
    // An exclusive video mode overrides the requested client size, so the window already has the
    // mode's size before it switches.
    if (attributes.fullscreen.mode == FullscreenMode::Exclusive) {
      size = {attributes.fullscreen.video_mode.width, attributes.fullscreen.video_mode.height};
    }
    SDL_Window* window = SDL_CreateWindow(std::string(attributes.title).c_str(), x, y, static_cast<int>(size.width),
                                          static_cast<int>(size.height), SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return std::unexpected(sdl_error());
    auto made = std::make_unique<SdlWindow>(window);
    // The window is created windowed and switched afterwards, so creation and later changes share
    // the same monitor and mode handling.
    if (attributes.fullscreen.mode != FullscreenMode::None) made->set_fullscreen(attributes.fullscreen);
    return made;
  }
};

}  // namespace

std::expected<std::unique_ptr<WindowLibrary>, std::string> open_sdl_library() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_error());
  return std::make_unique<SdlLibrary>();
}

SDL_Window* sdl_handle(const Window& window) {
  // The cast checks the real type, so a Window of another class gives null.
  const auto* made = dynamic_cast<const SdlWindow*>(&window);
  return made != nullptr ? made->handle() : nullptr;
}

std::expected<void, std::string> sdl_message_box(std::string_view title, std::string_view text) {
  // SDL counts starts of a subsystem, so this start and the quit below pair up whether or not a
  // library is already open.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_error());
  const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, std::string(title).c_str(), std::string(text).c_str(), nullptr);
  // The error is copied before the quit, which could replace SDL's text.
  std::string error = shown != 0 ? sdl_error() : std::string();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (shown != 0) return std::unexpected(std::move(error));
  return {};
}

}  // namespace display
