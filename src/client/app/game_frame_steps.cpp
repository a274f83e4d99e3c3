/*
 * Ties the frame's steps to the free functions that do the work, giving them the step objects held
 * here and fixing the order where one step makes several calls. Where a call can fail, its error
 * goes straight back to the frame and the rest of that step is skipped.
 */
#include "client/app/game_frame_steps.h"

namespace app {

// The app:: prefix is needed: without it the name would find this member. The parameter called app
// does not get in the way, as lookup before :: ignores variables.
void GameFrameSteps::poll_control(App& app) { app::poll_control(app); }

void GameFrameSteps::answer_met_wait(App& app) { app::answer_met_wait(app); }

std::expected<void, std::string> GameFrameSteps::route_input(App& app) {
  app::route_input(app, *route_);
  return {};
}

std::expected<void, std::string> GameFrameSteps::follow_loads(App& app, const FrameTimes&) {
  if (auto followed = app::follow_loads(app, *load_); !followed) return followed;
  pointer_step(app, *route_);
  watch_connection(app, *load_);
  return {};
}

std::expected<void, std::string> GameFrameSteps::step_game(App& app, const FrameTimes& times, EventLoop& loop) {
  return app::step_game(app, *game_, *route_, loop, times);
}

std::expected<void, std::string> GameFrameSteps::after_step(App& app) {
  // The capture key is handed over first, so a failed level change does not hold it back; the
  // profile statistics are saved only once the level change has succeeded.
  hand_capture_key(app, *route_);
  if (auto changed = take_level_change(app, *load_); !changed) return changed;
  save_profile_stats(*load_);
  return {};
}

void GameFrameSteps::record_and_capture(App& app, EventLoop& loop) { app::record_and_capture(app, *record_, loop, app.frame_time); }

std::expected<void, std::string> GameFrameSteps::finish_commands(App& app, EventLoop& loop) {
  return app::finish_commands(app, *route_, loop);
}

void GameFrameSteps::record_statistics(App& app, const FrameTimes& times) {
  app::record_statistics(app, *record_, times, app.marks);
}

std::uint64_t GameFrameSteps::statistics_frames() const { return app_->recording.statistics.raw.size(); }

ViewInputs GameFrameSteps::view() const { return app_->game.camera; }

}  // namespace app
