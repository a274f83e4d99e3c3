#include "client/shell/shell.h"

#include "client/ui/items.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "util/ascii.h"

namespace shell {

std::int32_t stat(const Shell& shell, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= shell.stats.size()) return 0;
  return shell.stats[static_cast<std::size_t>(index)];
}

void open_menu(Shell& shell, ui::UiEnv& env, std::string_view name) {
  shell.ui.menu_context = name == "scoreboard" ? ui::kContextScoreboard : shell.menu_context;
  ui::menu_open(shell.ui, env, name);
}

void close_menu(Shell& shell, ui::UiEnv& env, std::string_view name) {
  if (const auto menu = ui::find_menu(shell.ui, name)) ui::close_menu(shell.ui, env, *menu);
}

void run_menu_script(Shell& shell, ui::UiEnv& env, std::string_view name, std::string_view script) {
  if (const auto menu = ui::find_menu(shell.ui, name)) ui::menu_action(shell.ui, env, *menu, std::nullopt, script);
}

void draw_loading_screen(const Shell& shell, ui::DrawContext& ctx, ui::LoadingScreenInfo info) {
  info.heading.clear();
  for (const MapRow& row : shell.tables.maps) {
    if (util::iequals(row.name, info.map_name)) {
      info.heading = row.display_name;
      break;
    }
  }
  ui::draw_loading_screen(shell.ui, ctx, info);
}

}  // namespace shell
