// Named presses of the control channel: a key, mouse button or pad button name and an action word become
// one input event per phase, queued behind whatever the window layer queued this frame.
//
//   if (auto pressed = host::press_named(events, "uparrow", "tap"); !pressed) return std::unexpected(pressed.error());
//
// Client only.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/events.h"

namespace host {

// Appends one event to the pending list.
void inject_event(std::vector<input::InputEvent>& pending, input::InputEvent event);

// The key's bind name, then a key alias ("up", "grave", "slash", ...), then a mouse button name, then a
// "pad_" name; the down phase is queued before the up phase. Nothing is queued on failure.
std::expected<void, std::string> press_named(std::vector<input::InputEvent>& pending, std::string_view name,
                                             std::string_view action);

// The logical key a Key event of this name carries.
input::LogicalKey logical_key(std::string_view name, const std::optional<std::string>& text);

}  // namespace host
