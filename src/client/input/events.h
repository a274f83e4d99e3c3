// Input events as the window layer and the control channel queue them, and how the input state takes
// each: keys and mouse buttons run their binds by bind name, wheel steps are taps, motion is gathered for
// the input sample, and a lost focus releases every key.
//
//   for (const input::InputEvent& event : std::exchange(app.pending_events, {})) input::handle_event(state, event);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "client/input/key_names.h"
#include "client/input/state.h"

namespace input {

struct UnidentifiedKey {
  bool operator==(const UnidentifiedKey&) const = default;
};
// What the key does under the current layout: a named key, the characters it types, or unknown.
using LogicalKey = std::variant<NamedKey, std::string, UnidentifiedKey>;

struct KeyEvent {
  std::optional<std::string> text;
  LogicalKey logical = UnidentifiedKey{};
  bool pressed = true;
  bool repeat = false;
  PhysicalKey physical = PhysicalKey::KeyA;
};
struct TextEvent {
  std::string text;
};
struct CursorPositionEvent {
  float x = 0.0f;
  float y = 0.0f;
};
struct MouseButtonEvent {
  std::uint16_t button = 0;  // 0 left, 1 right, 2 middle, 3 back, 4 forward
  bool pressed = true;
};
struct WheelEvent {
  float y = 0.0f;
};
struct MouseMotionEvent {
  double dx = 0.0;
  double dy = 0.0;
};
struct PadButtonEvent {
  std::string name;
  bool pressed = true;
};
struct PadStickEvent {
  std::string name;
  float x = 0.0f;
  float y = 0.0f;
};
struct FocusEvent {
  bool focused = true;
};

using InputEvent = std::variant<KeyEvent, TextEvent, CursorPositionEvent, MouseButtonEvent, WheelEvent,
                                MouseMotionEvent, PadButtonEvent, PadStickEvent, FocusEvent>;

// A new state: the built-in dvars, every print channel visible, the clock fixed at 0.
InputState new_state();
// A new state on the shared dispatcher with the fallback default binds run: what the app starts from at
// its first surface configuration, and what the input self-test checks.
InputState new_state_with_defaults();
// Runs again, after the configuration files, each command-line word that is a set with a name and a
// value, so that the command line wins over what the files set.
void apply_set_words(InputState& state, std::span<const std::string> words);

void handle_event(InputState& state, const InputEvent& event);

// A release and then a press of the key, whose release the input sample owes at its end.
void tap_key(InputState& state, std::string_view key);

// `cl_pitchmin` and `cl_pitchmax`, 0 when missing.
std::pair<float, float> pitch_limits(const InputState& state);
std::optional<std::string> bind_for_mouse1(const InputState& state);

// A pad button; with key capture on, the first press other than `pad_start` is captured and runs nothing.
void pad_key_entry(InputState& state, std::string_view name, bool pressed);

}  // namespace input
