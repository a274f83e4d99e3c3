/*
 * Does the work behind a session's start and end on the client's real modules. Steps that need the
 * shell, the netplay, the window or a hook test for it first and do nothing without it, so a
 * headless client can run the same sequence. A change of mod takes open_game_files first and
 * reload_ui after it, since the second reads the mod name that the first stored.
 */
#include "client/app/live_session.h"

#include <cmath>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "client/input/pad.h"
#include "client/shell/ui_env.h"
#include "client/ui/script_menus.h"

namespace app {

void LiveSessionSteps::close_all_menus() {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  ui::close_all_menus(m_.shell->ui, env);
}

void LiveSessionSteps::open_menu(std::string_view name) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::open_menu(*m_.shell, env, name);
}

void LiveSessionSteps::clear_menu_in_game_flags() {
  if (m_.shell == nullptr) return;
  // Back to the front end: the menus opened next are the main menu's, not the in-game ones.
  m_.shell->menu_context = 0;
  // LiveRouteSteps::focus_mode reads this second copy, so both have to be cleared together.
  m_.shell->ui.menu_context = 0;
}

void LiveSessionSteps::start_map_load(loader::MapLoadRequest request) {
  // Calling an empty std::function throws, hence the test before the call, here and for the other
  // hooks.
  if (m_.hooks.start_map_load) m_.hooks.start_map_load(std::move(request));
}

void LiveSessionSteps::abandon_map_load() {
  if (m_.hooks.abandon_map_load) m_.hooks.abandon_map_load();
}

// The pointer leads into the netplay object and dangles once drop_netplay has run, so it mustn't
// be kept.
net::ServerConnection* LiveSessionSteps::netplay_connection() {
  return m_.netplay ? &m_.netplay->connection : nullptr;
}

void LiveSessionSteps::drop_download_and_demo() {
  m_.download.reset();
  m_.pending_demo.reset();
}

void LiveSessionSteps::reset_view() {
  if (m_.hooks.reset_view) m_.hooks.reset_view();
}

std::optional<RendererFailures> LiveSessionSteps::drop_renderer() {
  if (!m_.hooks.drop_renderer) return std::nullopt;
  return m_.hooks.drop_renderer();
}

void LiveSessionSteps::release_pointer_grab() {
  if (m_.running && m_.running->window) (void)m_.running->window->set_cursor_grab(FrameWindow::CursorGrab::None);
}

void LiveSessionSteps::refresh_pointer() {
  // Through the input layer, so the input statistics see the lock end.
  input::set_pointer_lock(m_.input, false);
  if (m_.video != nullptr) m_.video->update_cursor();
}

std::expected<void, std::string> LiveSessionSteps::open_game_files(const std::filesystem::path& install,
                                                                   std::string_view language,
                                                                   std::string_view fs_game) {
  // The language the player chose wins over the install's own; an unknown name keeps the install's.
  const assets::vfs::Language number =
      assets::vfs::language_number(language).value_or(assets::vfs::read_language(install));
  auto mounts = assets::vfs::open(install, number, fs_game, {});
  if (!mounts) return std::unexpected(mounts.error().text());
  // Reached only when the mounts opened, so a failed call leaves the files in use as they were.
  m_.game_files = content::Vfs{install, std::move(*mounts), std::string(fs_game), std::nullopt,
                               std::string(assets::vfs::kLanguages[static_cast<std::size_t>(number)])};
  return {};
}

std::expected<void, std::string> LiveSessionSteps::reload_ui() {
  // No shell counts as success: there is no UI to load.
  if (m_.shell == nullptr) return {};
  shell::Shell& shell = *m_.shell;
  shell::ShellUiEnv env(shell, m_.input);
  // Rounds instead of cutting off, so a real width of 1279.6 gives 1280 and not 1279.
  const auto width = static_cast<std::uint32_t>(std::lround(shell.ui.placement.real_width));
  const auto height = static_cast<std::uint32_t>(std::lround(shell.ui.placement.real_height));
  const std::string mod = m_.game_files ? m_.game_files->mod_name : std::string();
  return shell::reload_ui(shell, mod, width, height, env);
}

}  // namespace app
