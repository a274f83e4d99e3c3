// What the HUD's key labels and the console's bind commands share: whether a text names a bindable key.
#pragma once

#include <string_view>

#include "client/input/key_names.h"

namespace hud::fill {

// The input module's test, the one the bind commands refuse keys by.
inline bool is_key_name(std::string_view text) { return input::is_key_name(text); }

}  // namespace hud::fill
