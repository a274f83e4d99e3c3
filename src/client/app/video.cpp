/*
 * Applies display changes in two stages. vid_restart reads the dvars, updates the window and the
 * renderer at once, and for the surface merely records what is wanted: the new present mode in the
 * configuration, a flag to make the surface again and a pending size. resize_surface carries that
 * out, choosing between a remake, a new configuration and neither, and then works out the field of
 * view and the menu metrics. The pointer and camera functions stand apart from this path.
 */
#include "client/app/video.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/app/frame.h"
#include "logging/log.h"
#include "util/check.h"

namespace app {

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180;

// The precondition shared by the functions that touch the surface or the pointer. The reference
// points into app.running and is good only while that holds the same value.
Running& running(App& app) {
  ORVIK_CHECK(app.running.has_value() && app.video != nullptr, "the surface is changed without a running client");
  return *app.running;
}

}  // namespace

display::ClientOptions window_request(const display::ClientOptions& options, const display::DisplaySettings& settings) {
  display::ClientOptions request = options;
  if (settings.mode) request.size = settings.mode;
  if (settings.refresh) request.refresh = settings.refresh;
  if (settings.monitor) request.monitor = settings.monitor;
  if (settings.position) request.window_position = settings.position;
  using display::FullscreenKind;
  // The dvar decides whether the window is fullscreen, and the command line decides which kind.
  // With the dvar on, a command line that asked for a window gives no kind, so Exclusive is used,
  // while Borderless is kept.
  if (!settings.fullscreen) {
    request.fullscreen = FullscreenKind::Windowed;
  } else if (options.fullscreen == FullscreenKind::Windowed) {
    request.fullscreen = FullscreenKind::Exclusive;
  }
  return request;
}

// Leaves the live surface alone; the caller's options supply what the dvars do not.
void vid_restart(const display::ClientOptions& options, App& app) {
  const logging::Span span("vid_restart");
  Running& run = running(app);
  VideoSteps& video = *app.video;
  const display::DisplaySettings settings = display::read_settings(video.dvars());
  const display::ClientOptions request = window_request(options, settings);
  if (auto note = video.apply_window_settings(request)) run.notes.push_back(std::move(*note));
  const display::ModeList lists = video.mode_lists(request);
  if (video.has_menus()) video.set_menu_mode_lists(lists);

  ORVIK_CHECK(run.window_surface != nullptr, "vid_restart without a surface");
  gpuapi::SurfaceConfiguration& config = run.surface.configuration;
  const gpuapi::SurfaceCapabilities capabilities = run.window_surface->capabilities();
  std::string_view word = options.present;
  if (word == "auto") word = settings.vsync ? "fifo" : "uncapped";
  // The first configuration showed the fallback's warning; a restart falls back silently.
  const gpuapi::PresentMode mode = choose_present_mode(word, capabilities.present_modes).mode;
  bool resurface = false;
  // A changed mode needs a new surface, which the flag asks for because the size alone would show
  // no change to resize_surface.
  if (mode != config.present_mode) {
    app.recreate_surface_pending = true;
    resurface = true;
    config.present_mode = mode;
  }
  app.reported_present_mode = std::string(present_mode_name(config.present_mode));
  // The surface itself does not depend on the aspect, but the field of view does, and that is
  // worked out in resize_surface.
  if (settings.aspect != app.forced_aspect) {
    app.forced_aspect = settings.aspect;
    resurface = true;
  }

  // Without a renderer there is no count, and the settings are not rewritten. The count is read on
  // both sides of the rewrite because pipelines are tied to it: going from 1 to 4 samples warms
  // them again, unless a map load is running.
  if (const auto before = video.renderer_sample_count(config.format)) {
    video.rewrite_renderer_settings(options, settings);
    const auto after = video.renderer_sample_count(config.format);
    if (after != before && !video.map_load_running()) video.warm_all_pipelines(config.format);
  }
  logging::info("orvik::app", "vid_restart applied", {{"present_mode", present_mode_name(config.present_mode)}, {"resurface", resurface}});
  // The size is the current one, say 1280x720 again, so the resize that follows acts on the flag
  // and the aspect, not on a size change.
  if (resurface) app.resize_pending = display::Size{config.width, config.height};
}

// Stores the new size before anything else, because both ways of configuring read it from the
// configuration. If the remake fails, the size stays stored but the field of view and the menu
// metrics keep their old values.
std::expected<void, std::string> resize_surface(App& app, std::uint32_t width, std::uint32_t height) {
  Running& run = running(app);
  gpuapi::SurfaceConfiguration& config = run.surface.configuration;
  bool changed = true;
  if (width == config.width) changed = height != config.height;
  config.width = width;
  config.height = height;
  // The flag is cleared before the attempt, so a failed remake does not leave it set. A remake
  // configures the new surface itself, so a changed size needs no second configuration.
  if (std::exchange(app.recreate_surface_pending, false)) {
    if (auto remade = recreate_surface(app); !remade) return remade;
  } else if (changed) {
    reconfigure_surface(app);
  }

  const float cg_fov = app.video->dvars().number("cg_fov", 0);
  run.fov_x = app.forced_aspect ? horizontal_fov(cg_fov, *app.forced_aspect) : horizontal_fov(cg_fov, width, height);
  if (app.video->has_menus()) {
    app.menu_metrics = ui::screen_placement(width, height);
    app.video->set_menu_metrics(app.menu_metrics);
  }
  return {};
}

void reconfigure_surface(App& app) {
  Running& run = running(app);
  app.video->store_gpu_times();
  ORVIK_CHECK(run.window_surface != nullptr, "configuring a surface that is not there");
  // A configuration the device refuses shows at the next acquire, where the frame driver deals with it.
  (void)run.window_surface->configure(run.surface.configuration);
}

std::expected<void, std::string> recreate_surface(App& app) {
  Running& run = running(app);
  app.video->store_gpu_times();
  // The old surface is dropped before the new one is made, so the window does not carry two at
  // once. When making it fails, window_surface stays null, which the checks in vid_restart and
  // reconfigure_surface refuse.
  run.window_surface.reset();
  auto made = app.video->create_surface();
  if (!made) {
    logging::error("orvik::app", "cannot make the window's surface again", {{"error", made.error()}});
    return std::unexpected(std::string(kCannotRemakeSurface) + made.error());
  }
  run.window_surface = std::move(*made);
  (void)run.window_surface->configure(run.surface.configuration);
  return {};
}

void grab_pointer(App& app) {
  Running& run = running(app);
  // Stamped even if the window then refuses the grab.
  if (app.clock != nullptr) app.last_grab = app.clock->now();
  using Grab = FrameWindow::CursorGrab;
  // Confined is tried only when Locked is refused.
  app.pointer_grabbed = run.window->set_cursor_grab(Grab::Locked) || run.window->set_cursor_grab(Grab::Confined);
  app.video->update_cursor();
  app.video->set_pointer_lock(app.pointer_grabbed);
}

void release_pointer(App& app) {
  Running& run = running(app);
  if (app.pointer_grabbed) {
    (void)run.window->set_cursor_grab(FrameWindow::CursorGrab::None);
    // Cleared before update_cursor, which works from the current state, and whatever the window
    // answered.
    app.pointer_grabbed = false;
  }
  app.video->update_cursor();
  app.video->set_pointer_lock(false);
}

// Forward is (cos yaw, sin yaw) and right is (sin yaw, -cos yaw), so at yaw 0 a strafe to the
// right goes to -y. Pitch does not tilt the movement. The time scales the movement but not the
// turn, whose changes are whole amounts for the frame.
void fly_camera_step(FreeFlyCamera& camera, const FreeFlyCommand& command, float frame_seconds) {
  const float step = frame_seconds * ((command.flags & kFlyFast) != 0 ? kFlyFastSpeed : kFlySpeed);
  const float yaw = camera.yaw;
  camera.x += (std::cos(yaw) * command.forward + std::sin(yaw) * command.right) * step;
  camera.y += (std::sin(yaw) * command.forward - std::cos(yaw) * command.right) * step;
  camera.z += command.up * step;
  camera.yaw += command.yaw_change * kDegrees;
  // A positive change lowers the pitch. The limit of 1.5 radians is about 86 degrees, just short
  // of vertical.
  camera.pitch = std::clamp(camera.pitch - command.pitch_change * kDegrees, -kFlyPitchLimit, kFlyPitchLimit);
}

void fly_camera_step(App& app, const FreeFlyCommand& command, float frame_seconds) {
  fly_camera_step(app.fly, command, frame_seconds);
}

}  // namespace app
