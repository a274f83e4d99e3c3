// A console variable of a controlled program read back as the program gave it: whatever JSON the reply's
// "value" holds (a text for most cvars, a number where the program reports one).
//
//   auto range = control::cvar_value(session, "compassMaxRange");
#pragma once

#include <string_view>

#include "harness/control/session.h"

namespace harness::control {

// {"cmd":"cvar","name":<name>} as a request: a copy of the reply's "value", JSON null when it has none; a
// failed request's text unchanged.
util::Result<Json> cvar_value(ControlSession& session, std::string_view name);

}  // namespace harness::control
