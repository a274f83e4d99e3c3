// The names of console variables: what a console "set", the control channel's cvar request and a script's
// setdvar take. The client's console and the server's accept the same names, so the rule sits here.
#pragma once

#include <string_view>

namespace util {

// Letters, digits and "_", nothing else; the empty name passes (where a name is required, the caller
// refuses it first).
bool is_variable_name(std::string_view name);

}  // namespace util
