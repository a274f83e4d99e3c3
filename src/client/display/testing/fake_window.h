// A window library for tests: monitors with their modes (refresh rates in millihertz) and windows that
// remember what was asked of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/display/window.h"

namespace display::testing {

struct FakeMonitor {
  MonitorInfo info;
  std::vector<VideoMode> modes;
};

// Shared by the library and the window it hands out, so a test can still inspect the calls after
// the window is destroyed.
struct FakeWindowState {
  WindowAttributes created;
  std::vector<Fullscreen> fullscreen_calls;
  std::vector<Size> size_requests;
  std::vector<Position> moves;
  std::optional<MonitorId> current_monitor;
};

// Calls are recorded and never carried out: going fullscreen, for example, leaves the reported
// size as it was.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::shared_ptr<FakeWindowState> state) : state_(std::move(state)) {}
  std::optional<MonitorId> current_monitor() const override { return state_->current_monitor; }
  void set_fullscreen(const Fullscreen& fullscreen) override { state_->fullscreen_calls.push_back(fullscreen); }
  void request_inner_size(Size size) override { state_->size_requests.push_back(size); }
  void set_outer_position(Position position) override { state_->moves.push_back(position); }
  // The latest move wins, then the position given at creation, then a default Position. inner_size
  // follows the same order with its requests.
  Position outer_position() const override {
    return state_->moves.empty() ? state_->created.position.value_or(Position{}) : state_->moves.back();
  }
  Size inner_size() const override {
    return state_->size_requests.empty() ? state_->created.inner_size.value_or(Size{}) : state_->size_requests.back();
  }

 private:
  std::shared_ptr<FakeWindowState> state_;
};

class FakeWindowLibrary final : public WindowLibrary {
 public:
  std::size_t monitor_count() const override { return monitors.size(); }
  std::optional<MonitorId> primary_monitor() const override { return primary; }
  // An index past the list throws std::out_of_range, so a wrong monitor id shows up as a failed
  // test.
  std::vector<VideoMode> video_modes(MonitorId monitor) const override { return monitors.at(monitor).modes; }
  MonitorInfo monitor_info(MonitorId monitor) const override { return monitors.at(monitor).info; }
  std::expected<std::unique_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override {
    // Tested before anything is stored, so a refused call adds nothing to windows. The text is
    // copied, and later calls keep failing until it is reset.
    if (refusal) return std::unexpected(*refusal);
    auto state = std::make_shared<FakeWindowState>();
    state->created = attributes;
    // Copied at creation: changing the library's field later does not affect windows that already
    // exist.
    state->current_monitor = current_monitor;
    // Kept in order of creation, so windows[0] is the first window made.
    windows.push_back(state);
    return std::make_unique<FakeWindow>(state);
  }

  std::vector<FakeMonitor> monitors;
  std::optional<MonitorId> primary;
  std::optional<MonitorId> current_monitor;  // what new windows report as theirs
  std::optional<std::string> refusal;        // create_window fails with it
  std::vector<std::shared_ptr<FakeWindowState>> windows;
};

}  // namespace display::testing
