// The shell's default dvars: the settings its menus, HUD and scoreboard read, created when missing and never
// overwritten, so that what the command line or the configuration set first stays in force. The second
// list is saved in the profile configuration.
//
//   shell::register_default_dvars(input.dvars);
//
// Client only.
#pragma once

#include <array>
#include <string_view>

#include "client/input/cvar.h"

namespace shell {

struct DefaultDvar {
  std::string_view name;
  std::string_view value;
};

extern const std::array<DefaultDvar, 49> kPlainDefaultDvars;
extern const std::array<DefaultDvar, 105> kArchivedDefaultDvars;

// Creates every missing dvar of the two lists in order, the second archived; then sets ui_mousePitch
// (no flags) to "1" when m_pitch reads as a negative number, else "0", whatever it held.
void register_default_dvars(input::DvarTable& dvars);

}  // namespace shell
