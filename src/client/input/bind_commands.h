// The console's bind commands: `bind`, `unbind`, `unbindall` and `bindlist`. Each takes the words after
// its command word, answers on the console, and marks the profile configuration for rewriting when it
// changes a bind. Keys are stored lower-cased; a key that is down keeps the release its press recorded.
#pragma once

#include <span>
#include <string>

#include "client/input/state.h"

namespace input {

void bind_command(InputState& state, std::span<const std::string> args);
void unbind_command(InputState& state, std::span<const std::string> args);
void unbindall_command(InputState& state);
void bindlist_command(InputState& state);

}  // namespace input
