// The end of a timed run on the real modules: the renderer's last GPU timings, the finished video, the
// netplay statistics taken before the session's connection is ended, the listen server stopped for its
// report, and the values client.json reads from the parts around the App (the GPU and its health, the HUD,
// render failures, the window's kind and refresh rate, the zone load time, the surfaces drawn per frame).
//
//   app::LiveFinishSteps finish({.app = app, .window = window, ...});
//   if (auto written = app::write_frame_stats(app, finish); !written) the frame fails with written.error()
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "client/app/frame_stats.h"
#include "client/app/live_capture.h"
#include "client/app/live_game.h"
#include "client/app/live_load.h"
#include "client/app/session.h"
#include "client/display/window.h"
#include "client/hudstate/state.h"
#include "render/gpu/context.h"
#include "render/renderer/frame.h"
#include "render/renderer/renderer.h"

namespace app {

// What a renderer could not prepare: its material cache's failures and the images it could not load.
RendererFailures renderer_failures(const render::renderer::Renderer& renderer);

// A rendered frame's columns of the statistics: what was built late (the material passes prepared during
// the frame count as its passes) and the ten stage marks as the renderer reported them.
RenderStatistics render_statistics(const render::renderer::FrameStats& stats);

struct FinishModules {
  App& app;
  const display::WindowLibrary* library = nullptr;  // with the window: the monitor's refresh rate
  const display::Window* window = nullptr;          // none: the run has no window any more
  const render::gpu::GpuContext* gpu = nullptr;
  const render::gpu::GpuDescription* description = nullptr;
  VideoCapture* video = nullptr;  // none: no recording can run
  Session* session = nullptr;     // its listen server and the failures of the renderers it dropped
  GameSlot* game = nullptr;       // the session's game, its netplay and HUD
  // The menus' HUD state: while they run it is the one the game refreshes and the HUD menu draws from,
  // so it, not the game's own, holds what was drawn.
  const hudstate::HudState* menus_hud = nullptr;
  const LoadSlot* load = nullptr;  // the last map load's time
  std::optional<double> preload_ms;  // the zones of the map the start preloaded
  std::span<const std::uint64_t> surfaces_drawn;  // one count per rendered frame
};

class LiveFinishSteps final : public FinishSteps {
 public:
  explicit LiveFinishSteps(FinishModules modules) : m_(modules) {}

  bool has_window() const override { return m_.window != nullptr && m_.app.running.has_value(); }
  std::vector<GpuTiming> take_gpu_timings() override;
  std::optional<std::expected<nlohmann::ordered_json, std::string>> finish_video() override;
  devctrl::Json take_net_stats() override;
  devctrl::Json stop_listen_server() override;
  void gather(RunReport& report) override;

 private:
  RendererPart* renderer() const;

  FinishModules m_;
};

}  // namespace app
