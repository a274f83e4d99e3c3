// The frame's steps of input, loads, the game and recording, over their neighbours: `GameFrameSteps` runs
// the routing, the load steps, the game step and the recording steps at the points of the frame that call
// them, and hands the surface's steps (resize, render, overlay, gamma, sounds, statistics files) to the
// `FrameSteps` it wraps.
#pragma once

#include "client/app/frame.h"
#include "client/app/game_step.h"
#include "client/app/loads.h"
#include "client/app/recording.h"
#include "client/app/routing.h"

namespace app {

class GameFrameSteps final : public FrameSteps {
 public:
  GameFrameSteps(App& app, FrameSteps& surface, RouteSteps& route, LoadSteps& load, GameSteps& game, RecordSteps& record)
      : app_(&app), surface_(&surface), route_(&route), load_(&load), game_(&game), record_(&record) {}

  void poll_control(App& app) override;
  void answer_met_wait(App& app) override;
  std::expected<void, std::string> route_input(App& app) override;
  std::expected<void, std::string> follow_loads(App& app, const FrameTimes& times) override;
  std::expected<void, std::string> step_game(App& app, const FrameTimes& times, EventLoop& loop) override;
  std::expected<void, std::string> after_step(App& app) override;
  void record_and_capture(App& app, EventLoop& loop) override;
  std::expected<void, std::string> finish_commands(App& app, EventLoop& loop) override;
  void record_statistics(App& app, const FrameTimes& times) override;
  std::uint64_t statistics_frames() const override;
  ViewInputs view() const override;

  bool shell_loaded() const override { return surface_->shell_loaded(); }
  std::optional<LoaderStatus> loader_status() const override { return surface_->loader_status(); }
  void vid_restart(App& app) override { surface_->vid_restart(app); }
  std::expected<void, std::string> apply_resize(App& app, display::Size size) override { return surface_->apply_resize(app, size); }
  std::expected<void, std::string> recreate_surface(App& app) override { return surface_->recreate_surface(app); }
  void reconfigure_surface(App& app) override { surface_->reconfigure_surface(app); }
  display::Dvars& dvars() override { return surface_->dvars(); }
  float menu_blur() const override { return surface_->menu_blur(); }
  RenderOutput render_scene(App& app, const SceneRequest& request) override { return surface_->render_scene(app, request); }
  void draw_overlay(App& app, const Overlay& overlay) override { surface_->draw_overlay(app, overlay); }
  void apply_gamma(App& app, float gamma) override { surface_->apply_gamma(app, gamma); }
  void update_app_sounds(App& app, double gap_seconds) override { surface_->update_app_sounds(app, gap_seconds); }
  std::expected<void, std::string> write_frame_stats(App& app) override { return surface_->write_frame_stats(app); }

 private:
  App* app_;
  FrameSteps* surface_;
  RouteSteps* route_;
  LoadSteps* load_;
  GameSteps* game_;
  RecordSteps* record_;
};

}  // namespace app
