/*
 * Keeps the tally of lost graphics devices and moves a running app onto a new one. Recovery first
 * has the loss counted, then starts new graphics until a device survives having its surface
 * configured as the old one was. Only then does it swap the new parts in and rebuild what hung on
 * the old device. Losses met on the way go into the same tally, which is what ends the retries.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/frame.h"
#include "logging/log.h"

namespace app {

namespace {

// The match is exact: an sRGB variant of the wanted format does not count. The size is not looked
// at.
bool offers_alike(const gpuapi::SurfaceCapabilities& capabilities, const gpuapi::SurfaceConfiguration& configuration) {
  if (capabilities.formats.empty() || capabilities.present_modes.empty()) return false;
  return std::ranges::find(capabilities.formats, configuration.format) != capabilities.formats.end() &&
         std::ranges::find(capabilities.present_modes, configuration.present_mode) != capabilities.present_modes.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

}  // namespace

std::expected<void, std::string> note_device_loss(DeviceLossRecord& record, Gpu& gpu, std::string_view context,
                                                  const platform::Clock& clock) {
  const std::string why = gpu.lost_reason().value_or("");
  // The errors of a lost device tell nothing the reason does not; they would only crowd the run report.
  (void)gpu.take_errors();
  const auto now = clock.now();
  // The gap is measured from the previous loss, not from the first of the run, and a gap of
  // exactly `kLossRunGap` still continues it. Only the count starts over; `losses` keeps its older
  // lines, so a later failure message lists them too.
  if (record.last_loss && now - *record.last_loss > kLossRunGap) record.count = 0;
  record.last_loss = now;
  record.count += 1;
  record.losses.push_back(fmt::format("{}: {}", context, why));
  if (record.count <= kMaxLossAttempts) {
    logging::warn("orvik::app", "recovering from the lost graphics device", {{"context", context}, {"why", why}});
    return {};
  }
  return std::unexpected(fmt::format("the graphics device was lost {} times in a row: {}", record.count, joined(record.losses)));
}

std::expected<void, std::string> recover_device(App& app) {
  if (!app.running) return std::unexpected(std::string(kNoWindow));
  Running& run = *app.running;
  // Comes before the loss is counted, so a showcase leaves the tally untouched.
  if (run.showcase) return std::unexpected(run.gpu->failure_report(kShowcaseLoss));
  if (auto allowed = note_device_loss(run.losses, *run.gpu, "while running", *app.clock); !allowed) return allowed;

  const gpuapi::SurfaceConfiguration configuration = run.surface.configuration;
  // The old surface lets go of the window before a new one is made for it. An error return from
  // here until the swap below leaves the app without a surface.
  run.window_surface.reset();
  NewGraphics graphics;
  while (true) {
    auto started = app.recovery->start_graphics(app);
    if (!started) return std::unexpected(started.error());
    graphics = std::move(*started);
    if (!offers_alike(graphics.surface->capabilities(), configuration)) return std::unexpected(std::string(kCannotPresentAlike));
    if (auto configured = graphics.surface->configure(configuration); !configured) {
      return std::unexpected(graphics.gpu->failure_report(fmt::format("{}: {}", kNotConfigured, configured.error())));
    }
    // A surface can be configured without an error on a device that is already lost, so the device
    // is asked as well.
    if (!graphics.gpu->lost_reason()) break;
    if (auto allowed = note_device_loss(run.losses, *graphics.gpu, "while recovering", *app.clock); !allowed) return allowed;
  }

  // The renderer is dropped while the old device is still in place, and the gamma pass is made
  // once the new one is.
  run.renderer.reset();
  run.window_surface = std::move(graphics.surface);
  run.gpu = std::move(graphics.gpu);
  run.gamma_pass = app.start_steps->new_gamma_pass(configuration.format);
  if (app.has_video_recorder) app.recovery->forget_video_frames(app);
  if (run.shell) {
    if (auto rebuilt = app.recovery->rebuild_shell(app); !rebuilt) return rebuilt;
  }
  app.presentation = {};

  display::Dvars& dvars = app.start_steps->dvars();
  // With a game state the map load brings the renderer back, so none is made here. With neither a
  // game state nor a loaded map, `renderer` stays empty.
  if (run.game_state) {
    app.recovery->begin_map_load(app, dvars.text("g_gametype").value_or(""));
  } else if (app.start_steps->has_loaded_map()) {
    const std::string fs_game = dvars.text("fs_game").value_or("");
    const std::string game = assets::vfs::is_valid_dir_name(fs_game) ? fs_game : app.options.game;
    if (auto vfs = app.start_steps->open_loader_vfs(game, app.options.map); !vfs) return std::unexpected(install_error(vfs.error()));
    auto renderer = app.start_steps->create_renderer(app.options.render, configuration.format);
    if (!renderer) return std::unexpected(renderer.error());
    run.renderer = std::move(*renderer);
  }
  run.window->request_redraw();
  return {};
}

}  // namespace app
