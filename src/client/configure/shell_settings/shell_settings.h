// Keeping dvars and the shell in step: the display lists and dvars once the window's modes are known, the
// language dvars after a menu changed them, the profile dvars after a profile was loaded or the profile
// folder changed, the error and password pop-ups after a refused connection, and whether fs_game asks for
// another mod. Dvars a profile configuration set are left standing. Client main thread only.
//
//   configure::apply_display_dvars(shell, input, modes, rates, width, height, full_screen);
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "client/input/state.h"
#include "client/profile/profile.h"
#include "client/shell/shell.h"
#include "client/ui/env.h"

namespace configure {

void apply_display_dvars(shell::Shell& shell, input::InputState& input, std::span<const shell::DisplayMode> modes,
                         std::span<const std::int32_t> rates, std::int32_t surface_width, std::int32_t surface_height,
                         bool full_screen);
void verify_language(shell::Shell& shell, input::InputState& input);
void apply_profile(shell::Shell& shell, input::InputState& input, profile::Profile loaded, profile::MpdataStats stats);
void refresh_profile_count(shell::Shell& shell, input::InputState& input);
// `env` answers the menus the pop-ups run.
void show_password_popup(shell::Shell& shell, input::InputState& input, ui::UiEnv& env, std::string_view message);
bool mod_changed(const shell::Shell& shell, const input::InputState& input);

}  // namespace configure
