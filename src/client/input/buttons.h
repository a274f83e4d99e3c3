// The `+name` / `-name` buttons, the stance latch and the aim-down-sight toggle.
//
// A button is held by a count of holders (keys, console presses): two keys on `+forward` keep it down
// until both are up. Its held time gathers between input samples, which turn it into movement fractions.
// A press can be spent on the stance instead of the button (a `+moveup` while crouched stands up rather
// than jumping); it then holds an entry of its own (`moveup_stance`, `gostand_stand`), and the key keeps
// that entry to hand to the release.
//
//   const std::string entry = input::button_down(state, "forward");   // the key keeps `entry`
//   ...
//   input::button_up(state, entry);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/input/state.h"

namespace input {

// Presses the button; returns the entry the caller holds and later releases.
std::string button_down(InputState& state, std::string_view name);

// Releases one hold of the button a held entry names; an entry without a button does nothing.
void button_up(InputState& state, std::string_view entry);
// The same release, by the name of a button command without its sign.
void release_button(InputState& state, std::string_view name);

// The console's `+name` (pressed) and `-name` (released). A release that finds no console press of the
// name ends every hold of the button, so `-attack` also stops what a key started.
void press_button_by_name(InputState& state, std::string_view name, bool pressed);

// True while a held `prone` or `movedown` freezes the stance commands.
bool stance_is_locked(const InputState& state);
void request_stance(InputState& state, std::uint32_t latch);
void toggle_stance(InputState& state, std::uint32_t latch);

// Runs one of the stance and aim commands (`gocrouch`, `goprone`, `togglecrouch`, `toggleprone`,
// `lowerstance`, `raisestance`, `toggleads`, `leaveads`; exact names); false for any other name.
bool run_stance_command(InputState& state, std::string_view command);

// The part of a frame of `frame_seconds` ending at `now` that the button was held; collects its held
// time. A frame of no length gives 1 for a button that is down or went down since the last sample.
float button_fraction(InputState& state, std::string_view name, double now, double frame_seconds);

}  // namespace input
