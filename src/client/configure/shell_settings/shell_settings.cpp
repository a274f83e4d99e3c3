/*
 * Carries values between the shell and the dvars the menus use. The display and profile functions
 * store the new data in the shell first and then derive dvars from what was stored. The language
 * and profile-count functions pass the shell's own lists to the forms in list_dvars. The pop-up
 * function sets dvars and opens menus, while the mod check changes nothing.
 */
#include "client/configure/shell_settings/shell_settings.h"

#include <algorithm>
#include <fmt/format.h>
#include <string>

#include "assets/vfs/game_folders.h"
#include "client/configure/list_dvars.h"
#include "client/input/cvar.h"
#include "client/ui/runtime.h"
#include "util/ascii.h"

namespace configure {
namespace {

// For dvars where an empty value is as useless as none; r_fullscreen below is tested for absence
// alone.
bool missing_or_empty(const input::InputState& input, std::string_view name) {
  const auto value = input::cvar::get(input.dvars, name);
  return !value || value->empty();
}

}  // namespace

void apply_display_dvars(shell::Shell& shell, input::InputState& input, std::span<const shell::DisplayMode> modes,
                         std::span<const std::int32_t> rates, std::int32_t surface_width, std::int32_t surface_height,
                         bool full_screen) {
  std::vector<shell::DisplayMode> sorted_modes(modes.begin(), modes.end());
  // Sorted by width, then height, because std::unique removes only neighbouring duplicates.
  std::ranges::sort(sorted_modes, [](const auto& a, const auto& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  sorted_modes.erase(std::unique(sorted_modes.begin(), sorted_modes.end()), sorted_modes.end());
  std::vector<std::int32_t> sorted_rates(rates.begin(), rates.end());
  std::ranges::sort(sorted_rates);
  sorted_rates.erase(std::unique(sorted_rates.begin(), sorted_rates.end()), sorted_rates.end());
  // An empty list from the caller leaves the shell's earlier one in place.
  if (!sorted_modes.empty()) shell.display_modes = std::move(sorted_modes);
  if (!sorted_rates.empty()) shell.refresh_rates = std::move(sorted_rates);

  if (!input::cvar::get(input.dvars, "r_fullscreen")) input::cvar::set(input.dvars, "r_fullscreen", full_screen ? "1" : "0", true);
  if (missing_or_empty(input, "r_mode")) {
    input::cvar::set(input.dvars, "r_mode", fmt::format("{}x{}", surface_width, surface_height), true);
  }
  if (missing_or_empty(input, "r_displayRefresh")) {
    // Relies on the list stored above. Rates of 60, 144 and 75 are sorted to 60, 75, 144, so the
    // last and highest gives "144 Hz"; with no list at all it is 60.
    const std::int32_t rate = shell.refresh_rates.empty() ? 60 : shell.refresh_rates.back();
    input::cvar::set(input.dvars, "r_displayRefresh", fmt::format("{} Hz", rate), true);
  }
}

void verify_language(shell::Shell& shell, input::InputState& input) { verify_language(shell.languages, input); }

void apply_profile(shell::Shell& shell, input::InputState& input, profile::Profile loaded, profile::MpdataStats stats) {
  shell.stats = std::move(stats);
  // `loaded` is moved from here, so the list and the names below are taken from the shell's
  // profile.
  shell.profile = std::move(loaded);
  shell.profile_names = profile::list(shell.profile);
  input::cvar::set(input.dvars, "com_playerProfile", shell.profile.name, false);
  input::cvar::set(input.dvars, "ui_playerProfileCount", std::to_string(shell.profile_names.size()), false);
  input::cvar::set(input.dvars, "ui_playerProfileSelected", shell.profile.name, false);
}

void refresh_profile_count(shell::Shell& shell, input::InputState& input) {
  refresh_profile_count(shell.profile, shell.profile_names, input);
}

void show_password_popup(shell::Shell& shell, input::InputState& input, ui::UiEnv& env, std::string_view message) {
  input::cvar::set(input.dvars, "com_errorMessage", message, false);
  input.config_dirty = true;
  shell.ui.menu_context = 0;
  ui::menu_open(shell.ui, env, "error_popmenu");
  // Trailing dots are dropped for the comparison, so "Invalid password." counts as well. The error
  // menu still gets the message unchanged.
  std::string_view stripped = message;
  while (!stripped.empty() && stripped.back() == '.') stripped.remove_suffix(1);
  if (stripped.size() == 16 && util::iequals(stripped, "Invalid password")) {
    // The refused password is cleared before the menu asking for a new one opens, after the error
    // menu.
    input::cvar::set(input.dvars, "password", "", false);
    input.config_dirty = true;
    shell.ui.menu_context = 0;
    ui::menu_open(shell.ui, env, "password_popmenu");
  }
}

bool mod_changed(const shell::Shell& shell, const input::InputState& input) {
  const auto fs_game = input::cvar::get(input.dvars, "fs_game");
  // An unset fs_game and one that is no valid folder name both count as no mod. That reports a
  // change while a mod is loaded, and none when the shell's mod name is empty.
  const std::string_view name = fs_game && assets::vfs::is_valid_dir_name(*fs_game) ? *fs_game : std::string_view{};
  return name != shell.mod_name;
}

}  // namespace configure
