// A pad source that hands out the events a test queued, and a state ready for the input sample: the
// shared dispatcher, the fallback default binds and the scripted pads plugged in.
//
//   input::testing::ScriptedPads pads;
//   pads.button(input::PadButton::South, true);
//   pads.axis(input::PadAxis::RightX, 1.0f);
//   input::InputState state = input::testing::sample_state(pads);
//   const input::InputFrame frame = input::update_gamepad(state, 0.01f);
#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "client/input/events.h"
#include "client/input/pad_source.h"
#include "client/input/state.h"

namespace input::testing {

class ScriptedPads final : public PadSource {
 public:
  std::deque<PadEvent> events;

  void button(PadButton button, bool pressed) { events.emplace_back(PadButtonChange{button, pressed}); }
  void axis(PadAxis axis, float value) { events.emplace_back(PadAxisChange{axis, value}); }
  void disconnect() { events.emplace_back(PadDisconnected{}); }

  std::optional<PadEvent> next_event() override {
    if (events.empty()) return std::nullopt;
    PadEvent next = std::move(events.front());
    events.pop_front();
    return next;
  }
};

inline InputState sample_state(PadSource* pads = nullptr) {
  InputState state = new_state_with_defaults();
  state.pad = pads;
  return state;
}

}  // namespace input::testing
