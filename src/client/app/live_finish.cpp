/*
 * Turns what is left at the end of a run into report data: converters reshape the renderer's
 * failures and frame statistics, and the step methods collect timings, video, network statistics
 * and the final report. The steps share one set of module pointers, and apart from gather's need
 * for a running app, an absent module gives an empty or null result, or a report field left as it
 * was. Taking the network statistics also leaves the server, and stopping the listen server ends
 * it, so these steps are not plain reads.
 */
#include "client/app/live_finish.h"

#include <iterator>
#include <tuple>
#include <utility>

#include "client/app/frame.h"
#include "client/app/helpers.h"
#include "client/app/live_showcase.h"
#include "client/app/live_start.h"
#include "client/app/window_start.h"
#include "client/hudstate/state.h"
#include "client/netplay/stats.h"
#include "client/showcase/stage.h"

namespace app {
namespace {

// Reverses fullscreen_word by comparing against its output, so the two cannot drift apart. Any
// other word, an empty one included, counts as Windowed.
display::FullscreenKind kind_of(std::string_view word) {
  if (word == fullscreen_word(display::FullscreenKind::Borderless)) return display::FullscreenKind::Borderless;
  if (word == fullscreen_word(display::FullscreenKind::Exclusive)) return display::FullscreenKind::Exclusive;
  return display::FullscreenKind::Windowed;
}

RenderFailures report_failures(const RendererFailures& failures) {
  RenderFailures out;
  out.materials.insert(failures.materials.begin(), failures.materials.end());
  out.images.insert(failures.images.begin(), failures.images.end());
  return out;
}

}  // namespace

// The material cache may not exist yet, in which case only the image failures are returned.
RendererFailures renderer_failures(const render::renderer::Renderer& renderer) {
  RendererFailures out;
  if (renderer.materials) out.materials.insert(renderer.materials->failures.begin(), renderer.materials->failures.end());
  out.images.insert(renderer.textures.unavailable.begin(), renderer.textures.unavailable.end());
  return out;
}

RenderStatistics render_statistics(const render::renderer::FrameStats& stats) {
  RenderStatistics out;
  out.late_pipelines = static_cast<float>(stats.late_pipeline_builds);
  out.late_pipeline_ms = static_cast<float>(stats.late_pipeline_ms);
  out.late_passes = static_cast<float>(stats.late_preparations);
  out.late_pass_ms = static_cast<float>(stats.late_preparation_ms);
  // The marks are copied by position, so a phase added without its column stops the build here.
  static_assert(render::renderer::kPhaseCount == std::tuple_size_v<decltype(out.stages)>, "one stage column per mark");
  out.stages = stats.phase_ms;
  return out;
}

// Null both when nothing is running and when the running renderer is of another kind; callers must
// test for it.
RendererPart* LiveFinishSteps::renderer() const {
  return m_.app.running ? dynamic_cast<RendererPart*>(m_.app.running->renderer.get()) : nullptr;
}

std::vector<GpuTiming> LiveFinishSteps::take_gpu_timings() {
  RendererPart* part = renderer();
  if (part == nullptr) return {};
  // Waits for the frames still on the GPU, so the last frames' times make their lines too.
  std::vector<GpuTiming> out;
  for (const auto& [frame, ms] : render::renderer::take_pass_timings(part->renderer)) {
    out.push_back({static_cast<std::uint32_t>(frame), ms});
  }
  return out;
}

// An empty outer optional means there was no recorder; the inner value tells a finished video from
// an error text.
std::optional<std::expected<nlohmann::ordered_json, std::string>> LiveFinishSteps::finish_video() {
  if (m_.video == nullptr) return std::nullopt;
  return app::finish_video(*m_.video, m_.gpu);
}

devctrl::Json LiveFinishSteps::take_net_stats() {
  if (m_.game == nullptr || !m_.game->netplay) return nullptr;
  netplay::Netplay& game = *m_.game->netplay;
  devctrl::Json stats = netplay::write_stats(game);
  // The report first: leaving finishes a recorded demo and tells a server the client has gone.
  leave_server(game.connection);
  return stats;
}

devctrl::Json LiveFinishSteps::stop_listen_server() {
  // The session's server comes first; when it exists, one held by the running app is left alone.
  if (m_.session != nullptr && m_.session->listen_server) return stop_listen(m_.session->listen_server);
  if (!m_.app.running) return nullptr;
  std::optional<listen::ListenServer> taken = take_listen_server(*m_.app.running);
  return stop_listen(taken);
}

// The app must be running, as this is dereferenced unchecked. Fields whose source is absent keep
// the value the caller gave them.
void LiveFinishSteps::gather(RunReport& report) {
  Running& running = *m_.app.running;
  report.notes = running.notes;
  if (const auto* stage = dynamic_cast<const ShowcasePart*>(running.showcase.get())) {
    report.showcase = showcase::summary_json(stage->stage);
  }
  if (m_.description != nullptr) report.gpu = gpu_info(*m_.description);
  DeviceLossRecord& health = running.losses;
  if (m_.gpu != nullptr) {
    std::vector<std::string> taken = render::gpu::take_errors(*m_.gpu);
    // Appended to the running app's own record, which the report then copies, so errors noted
    // earlier in the run come first and none are lost from the record.
    health.errors.insert(health.errors.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  }
  report.device_losses = health.losses;
  report.gpu_errors = health.errors;

  RendererPart* part = renderer();
  report.gpu_timestamps = part != nullptr && part->renderer.timing.has_value();
  const RenderFailures kept = m_.session != nullptr ? report_failures(m_.session->kept_failures) : RenderFailures{};
  if (part != nullptr) {
    const RenderFailures current = report_failures(renderer_failures(part->renderer));
    report.render = render_report(kept, &current);
  } else {
    // The null pointer tells render_report that no renderer is live, as distinct from a live one
    // without failures.
    report.render = render_report(kept, nullptr);
  }

  // The game's parts decide whether there is a HUD record at all: with them gone, even a menus'
  // state is not reported.
  if (m_.game != nullptr && m_.game->parts) {
    report.hud = hudstate::report_stats(m_.menus_hud != nullptr ? *m_.menus_hud : m_.game->parts->hud);
  }
  report.precache_entries = m_.app.game.models_prepared;
  report.precache_ms = m_.app.game.model_ms;
  report.surfaces_drawn.assign(m_.surfaces_drawn.begin(), m_.surfaces_drawn.end());
  // A measured map load wins over the preload: with 900 ms and 1200 ms the report says 900. A load
  // slot without a time still falls back to the preload.
  if (m_.load != nullptr && m_.load->load_ms) {
    report.zone_load_ms = *m_.load->load_ms;
  } else if (m_.preload_ms) {
    report.zone_load_ms = *m_.preload_ms;
  }

  if (running.window) report.mode.fullscreen = kind_of(running.window->fullscreen_text());
  if (m_.library != nullptr && m_.window != nullptr) report.mode.refresh_mhz = display_refresh_mhz(*m_.library, *m_.window);
}

}  // namespace app
