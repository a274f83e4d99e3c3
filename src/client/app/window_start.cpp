/*
 * Starts the client inside the event loop and handles its window events afterwards. A start goes
 * window, GPU, surface configuration; a device lost on the way repeats the last two with the same
 * window for as long as the loss record permits. That record travels from the handler through the
 * start into the App and back, so its count survives each try. Window events need the App that a
 * good start leaves in the handler. A failed start, resize or frame is logged, stored in
 * start_error and ends the loop. The display listing runs apart from all this, on its own steps.
 */
#include "client/app/window_start.h"

#include <fmt/format.h>

#include "client/app/surface.h"
#include "logging/log.h"
#include "util/check.h"

namespace app {

namespace gpu {

std::optional<gpuapi::Backends> backends_for(std::string_view text) {
  if (text == "webgl") return gpuapi::Backends::Gl;
  if (text == "auto") return gpuapi::Backends::All;
  // A list such as "vulkan,gl" gives both bits, while a text that names no back end, such as "x",
  // gives None and is refused below.
  const gpuapi::Backends backends = gpuapi::backends_from_list(text);
  if (backends == gpuapi::Backends::None || text.empty()) return std::nullopt;
  return backends;
}

std::expected<OpenedGpu, std::string> open_for_window(const display::ClientOptions& options, const gpuapi::SurfaceSource& window) {
  const auto backends = backends_for(options.backend);
  if (!backends) return std::unexpected(fmt::format(fmt::runtime(kUnknownBackend), options.backend));
  gpuapi::Instance instance = gpuapi::Instance::create({.backends = *backends});
  auto surface = instance.create_surface(window);
  if (!surface) {
    // Only Vulkan presents here: for the other back ends the adapter request says that nothing fits.
    if (!gpuapi::has_any(*backends, gpuapi::Backends::Vulkan)) {
      // This context is built without a surface only to learn why no adapter fits. If it can be
      // built after all, it is dropped and the surface's own message is returned.
      auto none = render::gpu::new_context(std::move(instance), nullptr);
      if (!none) return std::unexpected(render::gpu::format_init_error(none.error()));
    }
    return std::unexpected(surface.error().message);
  }
  // The surface is only lent here; it must stay in place until it moves into the WindowSurface
  // below.
  auto made = render::gpu::new_context(std::move(instance), &*surface);
  if (!made) return std::unexpected(render::gpu::format_init_error(made.error()));
  auto context = std::make_shared<render::gpu::GpuContext>(std::move(*made));
  // The option can only switch the feature off. It is applied before the context is shared, so the
  // context and the copy in OpenedGpu agree.
  context->block_compression = context->block_compression && !options.no_bc;
  OpenedGpu opened;
  opened.block_compression = context->block_compression;
  opened.gpu = std::make_shared<ContextGpu>(context);
  opened.surface = std::make_unique<WindowSurface>(std::move(*surface), context);
  // Moved last, because the ContextGpu and the WindowSurface above each take their own share of
  // the same context first.
  opened.context = std::move(context);
  return opened;
}

}  // namespace gpu

namespace {

// Also used after the start, for resize and frame errors, so start_error can hold those too. The
// newest error replaces an earlier one, and the log line is written before the text is moved away.
void fail(StartHandler& handler, EventLoop& loop, std::string_view message, std::string error) {
  logging::error("orvik::app", message, {{"error", error}});
  handler.start_error = std::move(error);
  loop.exit();
}

bool is_f11_press(const input::InputEvent& event) {
  const auto* key = std::get_if<input::KeyEvent>(&event);
  // A held key sends repeats, so without the repeat test full screen would flip back and forth
  // until the key is let go.
  return key != nullptr && key->physical == input::PhysicalKey::F11 && key->pressed && !key->repeat;
}

bool is_left_press(const input::InputEvent& event) {
  const auto* button = std::get_if<input::MouseButtonEvent>(&event);
  return button != nullptr && button->button == 0 && button->pressed;
}

bool is_focus_loss(const input::InputEvent& event) {
  const auto* focus = std::get_if<input::FocusEvent>(&event);
  return focus != nullptr && !focus->focused;
}

}  // namespace

void resumed(StartHandler& handler, EventLoop& loop) {
  if (handler.app) return;
  auto window = handler.steps->create_window(handler.options);
  if (!window) return fail(handler, loop, kStartFailed, window.error());
  while (true) {
    auto start = handler.steps->open_gpu(handler.options, *window->first);
    if (!start) return fail(handler, loop, kStartFailed, start.error());
    start->window = window->first;
    start->window_note = window->second;
    start->losses = std::move(handler.losses);
    // Holds its own share of the Gpu, because configure may take the start apart and the loss
    // reason is read after it.
    const std::shared_ptr<Gpu> gpu = start->gpu;
    auto made = handler.steps->configure(handler.options, *start);
    if (!made) {
      // A failed configure leaves no App to carry the record, so it is taken back from the start.
      handler.losses = std::move(start->losses);
      return fail(handler, loop, kStartFailed, made.error());
    }
    if (!gpu->lost_reason()) {
      window->first->request_redraw();
      handler.app.reset();
      handler.app = std::move(*made);
      // The run report names the mode the surface was first configured with until a vid_restart changes it.
      const gpuapi::PresentMode configured = handler.app->running->surface.configuration.present_mode;
      handler.app->reported_present_mode = std::string(present_mode_name(configured));
      return;
    }
    // The record went into the App; it comes back before the App goes, so the losses keep counting.
    handler.losses = std::move(made->running->losses);
    // Counts this loss and decides about another try: three losses in a row lead to a new
    // open_gpu, the fourth returns the error that ends the start.
    if (auto allowed = note_device_loss(handler.losses, *gpu, "while starting", *handler.clock); !allowed) {
      return fail(handler, loop, kStartFailed, allowed.error());
    }
  }
}

void window_event(StartHandler& handler, EventLoop& loop, WindowEvent event) {
  if (!handler.app) return;
  App& app = *handler.app;
  ORVIK_CHECK(app.running.has_value() && app.video != nullptr, "a window event for an App without its video steps");
  // Copied rather than moved, since the loop at the end reads the same events again.
  for (input::InputEvent& input : event.input) app.input_events.push_back(input);

  switch (event.kind) {
    case WindowEvent::Kind::Resized:
      // A size with a zero side, such as 0x600, is ignored entirely: the surface keeps its size
      // and no pending resize is set.
      if (event.size.width == 0 || event.size.height == 0) return;
      if (app.video->map_load_running()) {
        // Only the latest size is kept while a map loads; a further resize overwrites it.
        app.resize_pending = event.size;
        return;
      }
      if (auto resized = resize_surface(app, event.size.width, event.size.height); !resized) {
        fail(handler, loop, "cannot resize the window's surface", resized.error());
      }
      return;
    case WindowEvent::Kind::CloseRequested:
      logging::info("orvik::app", "window close requested");
      loop.exit();
      return;
    case WindowEvent::Kind::RedrawRequested:
      if (auto framed = frame(app, loop); !framed) fail(handler, loop, "the frame failed", framed.error());
      return;
    // The one kind that goes on to the loop below. Input attached to another kind is queued but
    // triggers no F11, focus or click action here.
    case WindowEvent::Kind::Input:
      break;
  }

  for (const input::InputEvent& input : event.input) {
    if (is_f11_press(input)) app.running->window->toggle_fullscreen();
    // The same as giving the pointer back: the grab (if any) ends, the cursor shows, look is unlocked.
    if (is_focus_loss(input)) release_pointer(app);
    // A click takes the pointer only in normal play: a loaded world, no flythrough or autoplay,
    // and no menu holding the mouse.
    if (is_left_press(input) && !app.options.flythrough && !app.options.autoplay && app.video->world_loaded() &&
        !app.video->menus_hold_mouse()) {
      app.keep_pointer_free = false;
      grab_pointer(app);
    }
  }
}

devctrl::Json gpu_info(const render::gpu::GpuDescription& description) {
  return {{"name", description.name},
          {"backend", description.backend},
          {"driver", description.driver},
          {"device_type", description.device_type},
          {"features", description.features},
          {"limits", {{"max_texture_dimension_2d", description.max_texture_dimension_2d}, {"max_bind_groups", description.max_bind_groups}}}};
}

std::vector<std::string> present_mode_names(std::span<const gpuapi::PresentMode> modes) {
  std::vector<std::string> names;
  names.reserve(modes.size());
  for (const gpuapi::PresentMode mode : modes) {
    // Names follow the order of the modes given. A value outside these four adds nothing, which
    // would leave the result shorter than the input.
    switch (mode) {
      case gpuapi::PresentMode::Fifo: names.emplace_back("fifo"); break;
      case gpuapi::PresentMode::FifoRelaxed: names.emplace_back("fiforelaxed"); break;
      case gpuapi::PresentMode::Immediate: names.emplace_back("immediate"); break;
      case gpuapi::PresentMode::Mailbox: names.emplace_back("mailbox"); break;
    }
  }
  return names;
}

void list_display_modes(std::optional<std::string>& result, EventLoop& loop, ListingSteps& steps) {
  const auto finish = [&](std::string error) {
    result = std::move(error);
    loop.exit();
  };
  if (auto window = steps.create_window(); !window) return finish(window.error());
  auto opened = steps.open_gpu();
  if (!opened) return finish(opened.error());
  // Monitors are asked for only once the window and the GPU have opened, so a failure before this
  // point prints nothing.
  const devctrl::Json listing = {{"gpu", gpu_info(opened->first)},
                                 {"monitors", steps.monitors()},
                                 {"present_modes", present_mode_names(opened->second)}};
  steps.print_line(devctrl::protocol::to_text(listing) + "\n");
  loop.exit();
}

}  // namespace app
