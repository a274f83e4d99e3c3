/*
 * Opens menus the server asks for, closes menus and moves list selections, keeping the open stack,
 * the focus flags and the pending request in step. open_script_menu first tries open_exclusive;
 * when that refuses, the request is stored in the state and retry_script_menu tries it again. The
 * closing functions here all end in close_menu, which runs the close script, takes the menu off
 * the stack and passes the focus down.
 */
#include "client/ui/script_menus.h"

#include <algorithm>
#include <vector>

#include "client/ui/geometry.h"
#include "client/ui/items.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "logging/log.h"
#include "util/ascii.h"

namespace ui {

namespace {

constexpr std::string_view kTarget = "orvik::ui";

bool is_open(const UiState& ui, std::size_t menu) {
  return std::ranges::find(ui.open_stack, menu) != ui.open_stack.end();
}

template <class Each>
void each_open_list(UiState& ui, std::int32_t feeder, Each each) {
  // Walks a copy, so a callback that changes the open stack cannot invalidate the loop. The item
  // index i serves both the runtime items and the definition's items, which build keeps in the
  // same order.
  const std::vector<std::size_t> open = ui.open_stack;
  for (const std::size_t menu : open) {
    for (std::size_t i = 0; i < ui.menus[menu].items.size(); ++i) {
      const auto& def = ui.menus[menu].def->items.at(i);
      if (def.type == kItemTypeList && def.feeder == feeder) each(menu, i);
    }
  }
}

}  // namespace

void open_script_menu(UiState& ui, UiEnv& env, std::string_view name, std::int32_t mouse) {
  if (!find_menu(ui, name)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "open-script-menu", kTarget, "server opened a menu this client does not have, answering bad",
                  {{"menu", name}});
    env.menu_response(name, "bad");
    return;
  }
  if (open_exclusive(ui, env, name, mouse)) return;
  // The slot is emptied first, then refilled. A repeat for the same menu only takes the new mouse
  // value and sends no answer, as that request still stands.
  if (auto pending = std::exchange(ui.pending_script_menu, std::nullopt)) {
    if (util::iequals(pending->name, name)) {
      pending->mouse = mouse;
      ui.pending_script_menu = std::move(pending);
      return;
    }
    env.menu_response(pending->name, "noop");
  }
  ui.pending_script_menu = PendingScriptMenu{std::string(name), mouse};
}

bool open_exclusive(UiState& ui, UiEnv& env, std::string_view name, std::int32_t mouse) {
  // Both parts must hold to refuse: with an empty stack the menu opens in whatever context.
  if (!ui.open_stack.empty() && (ui.menu_context == kContextFrontEnd || ui.menu_context == kContextInGame)) {
    return false;
  }
  const std::string lowered = util::to_lower(name);
  // When the menu is already on top, closing and opening are skipped, so its scripts do not run
  // again; only the context and the mouse flag below change.
  if (ui.open_stack.empty() || ui.menus[ui.open_stack.back()].name != lowered) {
    close_all_menus(ui, env);
    menu_open(ui, env, lowered);
  }
  ui.menu_context = kContextScriptMenu;
  // Keeps the low 8 bits, so 256 would count as inactive.
  ui.mouse_active = static_cast<std::uint8_t>(mouse & 0xFF);
  return true;
}

void retry_script_menu(UiState& ui, UiEnv& env) {
  if (!ui.pending_script_menu) return;
  // A copy, because open_exclusive gets the name as a view and the scripts it runs could change
  // the stored request meanwhile.
  const PendingScriptMenu pending = *ui.pending_script_menu;
  if (open_exclusive(ui, env, pending.name, pending.mouse)) ui.pending_script_menu.reset();
}

void close_menu(UiState& ui, UiEnv& env, std::size_t menu) {
  if (!is_open(ui, menu)) return;
  // The close script runs while the menu is still on the stack with its flags set.
  if (const auto& script = menu_roles::close_script(*ui.menus[menu].def)) menu_action(ui, env, menu, std::nullopt, *script);
  // Erased by value, since the menu need not be the topmost.
  std::erase(ui.open_stack, menu);
  // Read before the next line clears the bit; it decides below whether another menu takes the
  // focus.
  const bool had_focus = (ui.menus[menu].flags & kMenuFocus) != 0;
  ui.menus[menu].flags &= ~(kMenuFocus | kMenuShown);
  clear_focus(ui, env, menu);
  for (std::size_t i = 0; i < ui.menus[menu].items.size(); ++i) {
    if (ui.menus[menu].items[i].flags & kItemCursorOver) item_mouse_exit(ui, env, menu, i);
  }
  if (!had_focus || ui.open_stack.empty()) return;
  const std::size_t top = ui.open_stack.back();
  ui.menus[top].flags |= kMenuFocus;
  if (!ui.menus[top].focused_item && ui.mouse_active == 0) focus_first(ui, env, top);
}

void close_all_menus(UiState& ui, UiEnv& env) {
  // Copied because close_menu erases from the stack. Going from the top down, a menu that an
  // earlier close script already closed is skipped by close_menu's own check.
  const std::vector<std::size_t> open = ui.open_stack;
  for (auto at = open.rbegin(); at != open.rend(); ++at) close_menu(ui, env, *at);
}

void close_ingame_menus(UiState& ui, UiEnv& env) {
  if (ui.menu_context != kContextInGame) return;
  // The whole stack is checked before anything closes, so one shown full-screen menu keeps the
  // others open too.
  for (const std::size_t menu : ui.open_stack) {
    if (menu_roles::full_screen(*ui.menus[menu].def) != 0 && menu_shown(ui, env, menu)) return;
  }
  close_all_menus(ui, env);
}

void close_menu_named(UiState& ui, UiEnv& env, std::string_view name) {
  if (const auto menu = find_menu(ui, name)) close_menu(ui, env, *menu);
}

void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::OpenMenu& command) {
  open_script_menu(ui, env, command.name, command.mouse ? 1 : 0);
}

void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::CloseMenu& command) {
  // Dropped whatever its name is, and without a "noop" answer.
  ui.pending_script_menu.reset();
  if (command.name.empty()) {
    if (!ui.open_stack.empty()) close_menu(ui, env, ui.open_stack.back());
    return;
  }
  close_menu_named(ui, env, command.name);
}

void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::CloseIngameMenu&) {
  close_ingame_menus(ui, env);
}

void select_feeder_row(UiState& ui, UiEnv& env, std::int32_t feeder, std::int32_t row) {
  each_open_list(ui, feeder, [&](std::size_t menu, std::size_t item) { list_show_row(ui, menu, item, row); });
  // Sent once per call, however many lists show the feeder, even none.
  env.feeder_select(feeder, row);
}

void set_feeder_cursor(UiState& ui, std::int32_t feeder, std::int32_t row) {
  // The row is stored as given and list_top stays, so the selection may lie outside the visible
  // rows.
  each_open_list(ui, feeder, [&](std::size_t menu, std::size_t item) { ui.menus[menu].items[item].list_cursor = row; });
}

}  // namespace ui
