// The window and graphics start inside the window library's event loop, and the window events after it.
// `resumed` makes the window, opens the GPU for it and configures the surface into a running `App`,
// trying again while the device-loss record allows when the device is lost during the start;
// `window_event` queues each event's input for the frame driver, then acts on F11, resizes, the close
// request, focus loss, a left click (re-grab) and redraws. `list_display_modes` is the listing run's start:
// one compact JSON line of the GPU, the monitors and the present modes. `gpu::open_for_window` opens the
// GPU layer for a window's native surface. What the window library and the start's neighbours do comes in
// through `StartHandlerSteps` and `ListingSteps`; sdl_start.h puts SDL2 behind them.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/app/frame.h"
#include "client/app/real_surface.h"
#include "devctrl/protocol.h"
#include "render/gpu/context.h"

namespace app {

namespace gpu {

// The GPU part of a start: the context behind `Gpu`, the window's surface, and whether the GPU decodes
// block-compressed textures (the adapter can and --no-bc was not given).
struct OpenedGpu {
  std::shared_ptr<render::gpu::GpuContext> context;
  std::shared_ptr<ContextGpu> gpu;
  std::unique_ptr<WindowSurface> surface;
  bool block_compression = false;
};

// The back ends a --backend text allows: "webgl" is "gl", "auto" every one; none for a list naming nothing.
std::optional<gpuapi::Backends> backends_for(std::string_view text);
inline constexpr std::string_view kUnknownBackend = "unknown --backend {}";

// Errors: "unknown --backend {}", the surface's, or the GPU start's display text.
std::expected<OpenedGpu, std::string> open_for_window(const display::ClientOptions& options, const gpuapi::SurfaceSource& window);

}  // namespace gpu

inline constexpr std::string_view kStartFailed = "the window or graphics could not start";

// One window event as the window layer sorts it; its input events are queued before anything else.
struct WindowEvent {
  enum class Kind : std::uint8_t { Input, Resized, CloseRequested, RedrawRequested };
  Kind kind = Kind::Input;
  std::vector<input::InputEvent> input{};
  display::Size size{};  // Resized
};

class StartHandlerSteps {
 public:
  virtual ~StartHandlerSteps() = default;
  // The window from the start options (size, monitor, full-screen kind), with its note.
  virtual std::expected<std::pair<std::shared_ptr<FrameWindow>, std::optional<std::string>>, std::string> create_window(
      const display::ClientOptions& options) = 0;
  // The GPU context and surface for the window (`gpu::open_for_window`).
  virtual std::expected<GraphicsStart, std::string> open_gpu(const display::ClientOptions& options, const FrameWindow& window) = 0;
  // `configure_surface` over the start, into a running App wired to its steps.
  virtual std::expected<App, std::string> configure(const display::ClientOptions& options, GraphicsStart& start) = 0;
};

// The event-loop handler's state.
struct StartHandler {
  display::ClientOptions options;
  StartHandlerSteps* steps = nullptr;
  const platform::Clock* clock = nullptr;
  std::optional<App> app;  // none until the start succeeded
  DeviceLossRecord losses;  // the record the running App carries once it exists
  std::optional<std::string> start_error;
};

void resumed(StartHandler& handler, EventLoop& loop);
void window_event(StartHandler& handler, EventLoop& loop, WindowEvent event);

// The GPU adapter object: "backend", "device_type", "driver", "features", "limits" (the two kept), "name".
devctrl::Json gpu_info(const render::gpu::GpuDescription& description);
// The listing's names of the surface's present modes, in their order: "fifo", "fiforelaxed", "immediate",
// "mailbox" (the driver reads them so).
std::vector<std::string> present_mode_names(std::span<const gpuapi::PresentMode> modes);

class ListingSteps {
 public:
  virtual ~ListingSteps() = default;
  // A window with the library's default attributes.
  virtual std::expected<void, std::string> create_window() = 0;
  // The GPU opened for it with every back end: its description and the surface's present modes.
  virtual std::expected<std::pair<render::gpu::GpuDescription, std::vector<gpuapi::PresentMode>>, std::string> open_gpu() = 0;
  // Each monitor as the display code records it.
  virtual devctrl::Json monitors() = 0;
  virtual void print_line(std::string_view line) = 0;
};

// Prints {"gpu", "monitors", "present_modes"} as one compact line; on failure the error goes to the slot
// (replacing an earlier one) and nothing is printed. Either way the loop is asked to exit.
void list_display_modes(std::optional<std::string>& result, EventLoop& loop, ListingSteps& steps);

}  // namespace app
