/*
 * Turns presses and releases into counts, held time and stance changes kept in InputState. A press
 * goes through button_down, which may divert it to a stance entry and returns the entry it
 * counted; the caller must give that same entry to button_up, or the wrong count goes down. While
 * the stance is locked the latch does not move, yet the press itself is still counted.
 */
#include "client/input/buttons.h"

#include <algorithm>
#include <utility>

namespace input {
namespace {


bool is_held(const InputState& state, std::string_view name) {
  const auto it = state.buttons.find(name);
  return it != state.buttons.end() && it->second.down_count > 0;
}

// Whether a console press entry stands for the button command of `name`.
bool entry_matches(std::string_view entry, std::string_view name) {
  return entry == name || (entry == "gostand_stand" && name == "gostand") ||
         (entry == "moveup_stance" && name == "moveup");
}

void lower_stance(InputState& state) {
  if (stance_is_locked(state)) return;
  // Stand goes to crouch; crouch goes to prone, and prone stays there.
  state.stance_latch = state.stance_latch == kStanceStand ? kStanceCrouch : kStanceProne;
}

void raise_stance(InputState& state) {
  if (stance_is_locked(state)) return;
  state.stance_latch = state.stance_latch == kStanceProne ? kStanceCrouch : kStanceStand;
}

struct StanceCommand {
  std::string_view name;
  void (*run)(InputState& state);
};

// The stance rows get their lock check from the function they call; the two aim rows work under
// the lock as well.
constexpr StanceCommand kStanceCommands[] = {
    {"gocrouch", [](InputState& s) { request_stance(s, kStanceCrouch); }},
    {"goprone", [](InputState& s) { request_stance(s, kStanceProne); }},
    {"togglecrouch", [](InputState& s) { toggle_stance(s, kStanceCrouch); }},
    {"toggleprone", [](InputState& s) { toggle_stance(s, kStanceProne); }},
    {"lowerstance", lower_stance},
    {"raisestance", raise_stance},
    {"toggleads", [](InputState& s) { s.ads_toggle = !s.ads_toggle; }},
    {"leaveads", [](InputState& s) { s.ads_toggle = false; }},
};

}  // namespace

bool stance_is_locked(const InputState& state) { return is_held(state, "prone") || is_held(state, "movedown"); }

void request_stance(InputState& state, std::uint32_t latch) {
  if (!stance_is_locked(state)) state.stance_latch = latch;
}

void toggle_stance(InputState& state, std::uint32_t latch) {
  if (stance_is_locked(state)) return;
  state.stance_latch = state.stance_latch == latch ? kStanceStand : latch;
}

std::string button_down(InputState& state, std::string_view name) {
  // Taken before this press is counted, so it reflects only the buttons already held.
  const bool locked = stance_is_locked(state);
  const double now = input_clock(state);
  std::string entry(name);
  if (name == "speed" || name == "speed_throw") {
    state.ads_toggle = false;
  } else if (name == "toggleads_throw") {
    state.ads_toggle = !state.ads_toggle;
  } else if (name == "moveup") {
    if (locked) {
      // While locked the latch stays put but the press is still diverted, so it does not count as
      // a moveup.
      entry = "moveup_stance";
    } else if (state.stance_latch != kStanceStand) {
      state.stance_latch = state.stance_latch == kStanceProne ? kStanceCrouch : kStanceStand;
      entry = "moveup_stance";
    }
  } else if (name == "stance") {
    if (!locked) {
      // The latch is saved before it is overwritten, as button_up decides by it whether to stand
      // up.
      state.stance_hold = StanceHold{state.stance_latch, now};
      state.stance_latch = kStanceCrouch;
    }
  } else if (name == "gostand") {
    if (state.stance_latch != kStanceStand) {
      request_stance(state, kStanceStand);
      entry = "gostand_stand";
    }
  }
  ButtonState& button = state.buttons[entry];
  // Only the first holder starts the time; a second press at 1.5 after one at 1.0 leaves
  // down_since at 1.0.
  if (button.down_count == 0) button.down_since = now;
  ++button.down_count;
  button.latched = true;
  return entry;
}

void button_up(InputState& state, std::string_view entry) {
  const auto it = state.buttons.find(entry);
  if (it == state.buttons.end()) return;
  ButtonState& button = it->second;
  const std::uint32_t count = button.down_count;
  if (count > 0) --button.down_count;
  // Other holders remain, so neither the time nor the release effects are due. A count of 0 goes
  // on: no time is added without down_since, but a spare release of speed still clears the toggle.
  if (count > 1) return;
  if (button.down_since) {
    button.held_seconds += input_clock(state) - *button.down_since;
    button.down_since.reset();
  }
  if (entry == "speed" || entry == "speed_throw") {
    state.ads_toggle = false;
  } else if (entry == "stance" && !stance_is_locked(state)) {
    // A short tap from crouch stands up; from stand or prone it leaves the crouch the press made.
    if (state.stance_hold && state.stance_hold->latch_at_press == kStanceCrouch) state.stance_latch = kStanceStand;
    state.stance_hold.reset();
  }
}

void release_button(InputState& state, std::string_view name) { button_up(state, name); }

void press_button_by_name(InputState& state, std::string_view name, bool pressed) {
  if (pressed) {
    std::string entry = button_down(state, name);
    state.held_keys[std::string()].push_back(std::move(entry));
    return;
  }
  // Console presses are kept under the empty key name, apart from those of real keys.
  if (const auto held = state.held_keys.find(std::string_view()); held != state.held_keys.end()) {
    std::vector<std::string>& entries = held->second;
    const auto match = std::ranges::find_if(entries, [&](const std::string& e) { return entry_matches(e, name); });
    if (match != entries.end()) {
      std::swap(*match, entries.back());
      const std::string entry = std::move(entries.back());
      entries.pop_back();
      button_up(state, entry);
      return;
    }
  }
  // No console press matched, so the holds of the button itself are released one by one; entries
  // such as moveup_stance are not searched for.
  const auto it = state.buttons.find(name);
  if (it == state.buttons.end()) return;
  while (it->second.down_count > 0) button_up(state, name);
}

bool run_stance_command(InputState& state, std::string_view command) {
  for (const StanceCommand& row : kStanceCommands) {
    if (row.name == command) {
      row.run(state);
      return true;
    }
  }
  return false;
}

float button_fraction(InputState& state, std::string_view name, double now, double frame_seconds) {
  const auto it = state.buttons.find(name);
  if (it == state.buttons.end()) return 0.0f;
  ButtonState& button = it->second;
  // Taking the gathered time leaves zero, and moving down_since to now starts the next sample
  // there, so no time is counted twice.
  double held = std::exchange(button.held_seconds, 0.0);
  if (button.down_since) {
    held += now - *button.down_since;
    button.down_since = now;
  }
  // The negated test also sends a NaN frame length down this branch.
  if (!(frame_seconds > 0.0)) return button.down_count > 0 || button.latched ? 1.0f : 0.0f;
  return static_cast<float>(std::clamp(held / frame_seconds, 0.0, 1.0));
}

}  // namespace input
