/*
 * Builds input states and turns window, mouse and gamepad events into changes on them.
 * handle_event is the entry: keys, mouse buttons, wheel steps and pad buttons become named calls
 * to key_event, while motion is added up and stick positions are overwritten. Losing focus
 * releases the keys.
 */
#include "client/input/events.h"


#include "client/input/config.h"
#include "client/input/dispatch.h"
#include "client/input/script_exec.h"
#include "logging/channels.h"
#include "logging/log.h"
#include "util/overloaded.h"

namespace input {
namespace {

constexpr std::string_view kTarget = "orvik::input";

}  // namespace

InputState new_state() {
  InputState state;
  state.print_channels = logging::show_all_channels();
  // Stateless, so one serves every input state; tests that want other files plug in their own.
  static ScriptExec script_exec;
  // The state only points at the runner, which lives until the program ends; nothing has to free
  // it.
  state.exec = &script_exec;
  return state;
}

InputState new_state_with_defaults() {
  InputState state = new_state();
  // Set before the defaults run, so that exec_fallback_defaults gets a state that already has its
  // dispatcher.
  state.commands = &shared_dispatcher();
  exec_fallback_defaults(state);
  return state;
}

void apply_set_words(InputState& state, std::span<const std::string> words) {
  for (const std::string& word : words) {
    // The parse is only a filter: a word that is no set word is skipped silently, and one that is
    // runs whole as command text, in the order given.
    if (config::parse_set_word(word)) exec_command_text(state, word, std::nullopt, false);
  }
}

std::pair<float, float> pitch_limits(const InputState& state) {
  // Minimum first; a missing dvar gives 0 for its side.
  return {cvar::get_number(state.dvars, "cl_pitchmin", 0.0f), cvar::get_number(state.dvars, "cl_pitchmax", 0.0f)};
}

std::optional<std::string> bind_for_mouse1(const InputState& state) {
  if (const auto it = state.binds.find("mouse1"); it != state.binds.end()) return it->second;
  return std::nullopt;
}

void tap_key(InputState& state, std::string_view key) {
  // Releasing first makes a second tap a fresh press even if the earlier one is still down. The
  // release for this press is left to `tap_releases`.
  key_event(state, key, false);
  key_event(state, key, true);
  state.tap_releases.emplace_back(key);
}

void pad_key_entry(InputState& state, std::string_view name, bool pressed) {
  // Only presses are captured. Releases pass through, so a button held when capture began can
  // still come up, and `pad_start` keeps working.
  if (pressed && state.key_capture && name != "pad_start") {
    // The first press is kept; later ones are swallowed without replacing it.
    if (!state.captured_pad_key) state.captured_pad_key = std::string(name);
    return;
  }
  key_event(state, name, pressed);
}

void handle_event(InputState& state, const InputEvent& event) {
  std::visit(util::Overloaded{
                 [&](const KeyEvent& key) {
                   // Dropping repeats makes a held key a single press.
                   if (key.repeat) return;
                   const auto* named = std::get_if<NamedKey>(&key.logical);
                   const auto name =
                       key_bind_name(key.physical, named ? std::optional<NamedKey>(*named) : std::nullopt);
                   if (name) key_event(state, *name, key.pressed);
                 },
                 [](const TextEvent&) {},
                 [](const CursorPositionEvent&) {},
                 [&](const MouseButtonEvent& button) {
                   key_event(state, mouse_button_name(button.button), button.pressed);
                 },
                 [&](const WheelEvent& wheel) {
                   if (wheel.y == 0.0f) return;  // NaN is no zero: it steps down
                   // One event is one step, whatever its size: a `y` of 3 taps once.
                   tap_key(state, wheel.y > 0.0f ? "mwheelup" : "mwheeldown");
                 },
                 [&](const MouseMotionEvent& motion) {
                   // Motion is summed, so moves of 2 and 3 count as 5.
                   state.motion_dx += motion.dx;
                   state.motion_dy += motion.dy;
                   ++state.motion_events;
                 },
                 [&](const PadButtonEvent& pad) { pad_key_entry(state, pad.name, pad.pressed); },
                 [&](const PadStickEvent& stick) {
                   if (stick.name == "left") {
                     state.left_stick = {stick.x, stick.y};
                   } else if (stick.name == "right") {
                     state.right_stick = {stick.x, stick.y};
                   } else {
                     logging::warn(kTarget, "control: no such stick", {{"stick", stick.name}});
                   }
                 },
                 [&](const FocusEvent& focus) {
                   if (state.statistics) logging::info(kTarget, "input: window focus", {{"focused", focus.focused}});
                   state.focused = focus.focused;
                   // A key let go in another window may send no release here and would stay down.
                   if (!focus.focused) release_all_keys(state);
                 },
             },
             event);
}

}  // namespace input
