/*
 * Keeps the open menus' stack, focus and hover state and runs the scripts that changes to them set
 * off. A cursor move enters through dispatch_cursor, which walks the stack from the top and lets
 * handle_menu_event run hover scripts and pass the focus to an item through set_focus. Script text
 * goes through menu_action, whose commands may call back into menu_open and the focus functions
 * while a caller is still in its loop. Two counters in UiState bound that recursion: DepthScope
 * keeps them and too_deep reads them.
 */
#include "client/ui/runtime.h"

#include <algorithm>

#include "client/ui/commands.h"
#include "client/ui/geometry.h"
#include "client/ui/items.h"
#include "client/ui/keys.h"
#include "client/ui/expr_env.h"
#include "client/ui/roles.h"
#include "client/ui/script.h"
#include "client/ui/script_menus.h"
#include "client/ui/values.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace ui {
namespace zone = ::assets::zone;
using menu_roles::ItemScript;

namespace {

constexpr std::string_view kTarget = "orvik::ui";

// A runtime item and its definition share one index, so the same number serves both lists. The
// menu index must already be valid; only the item index goes through at().
const zone::MenuItem& item_def(const UiState& ui, std::size_t menu, std::size_t item) {
  return ui.menus[menu].def->items.at(item);
}

bool is_decoration(const zone::MenuItem& def) { return (menu_roles::static_flags(def.window) & kDecorationItem) != 0; }

void run_item_script(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, ItemScript which) {
  const auto& script = menu_roles::script(item_def(ui, menu, item), which);
  if (script) menu_action(ui, env, menu, item, *script);
}

// Refuses a script run past the nesting limits; the warning names the menu whose script stopped.
bool too_deep(const UiState& ui, std::string_view menu) {
  if (ui.script_depth < kMaxScriptDepth && ui.nested_scripts < kMaxNestedScripts) return false;
  static logging::dedup::DedupSite site;
  logging::warn(site, menu, kTarget, "menu scripts nest too deep, the rest is skipped", {{"menu", menu}});
  return true;
}

// Counts one running script for as long as it lives. script_depth is the present nesting, while
// nested_scripts counts scripts started inside the outermost one and does not fall when they end.
// An outermost script that runs two others in turn takes the depth through 1, 2, 1, 2, 1, 0 and
// nested_scripts to 2; the return to depth 0 resets it, so the next outermost script has the whole
// allowance.
struct DepthScope {
  explicit DepthScope(UiState& ui) : ui(ui) {
    if (ui.script_depth++ != 0) ++ui.nested_scripts;
  }
  ~DepthScope() {
    if (--ui.script_depth == 0) ui.nested_scripts = 0;
  }
  // A copy would lower script_depth a second time for a single increment.
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  UiState& ui;
};

bool passes_show_test(const UiEnv& env, const zone::MenuItem& def) {
  if (!(menu_roles::dvar_test_flags(def) & (kShowWhenListed | kHideWhenListed))) return true;
  return dvar_test(env, def, kShowWhenListed | kHideWhenListed);
}

std::optional<std::size_t> top_focused_menu(const UiState& ui) {
  for (auto at = ui.open_stack.rbegin(); at != ui.open_stack.rend(); ++at) {
    if (ui.menus[*at].flags & kMenuFocus) return *at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_menu_logged(const UiState& ui, std::string_view name) {
  const auto menu = find_menu(ui, name);
  if (!menu) {
    static logging::dedup::DedupSite site;
    logging::warn(site, name, kTarget, "script names a menu that is not loaded", {{"menu", name}});
  }
  return menu;
}

std::optional<std::size_t> find_item(const UiState& ui, std::size_t menu, std::string_view name) {
  const MenuState& m = ui.menus[menu];
  for (std::size_t i = 0; i < m.def->items.size(); ++i) {
    const auto& item_name = m.def->items[i].window.name;
    if (item_name && util::iequals(*item_name, name)) return i;
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, name, kTarget, "script names an item the menu does not have", {{"menu", m.name}, {"item", name}});
  return std::nullopt;
}

void menu_open(UiState& ui, UiEnv& env, std::string_view name) {
  const auto menu = find_menu(ui, name);
  if (!menu) {
    static logging::dedup::DedupSite site;
    logging::warn(site, name, kTarget, "menu to open does not exist", {{"menu", name}});
    return;
  }
  // Checked before anything changes, so a refused open leaves the stack, the focus and the flags
  // as they were.
  if (too_deep(ui, ui.menus[*menu].name)) return;
  const logging::Span span("menu_open", {{"menu", ui.menus[*menu].name}});
  ui.mouse_active = 1;
  // A menu that is open already is in this copy too, so its own focused item runs its leave-focus
  // script before the open script starts.
  const std::vector<std::size_t> open = ui.open_stack;
  for (const std::size_t other : open) {
    ui.menus[other].flags &= ~kMenuFocus;
    clear_focus(ui, env, other);
  }
  // Erasing before pushing keeps a menu on the stack once: opening 0 on {0, 1} gives {1, 0}, not
  // {0, 1, 0}.
  std::erase(ui.open_stack, *menu);
  ui.open_stack.push_back(*menu);
  MenuState& m = ui.menus[*menu];
  m.flags |= kMenuFocus | kMenuShown;
  if (const auto& script = menu_roles::open_script(*m.def)) menu_action(ui, env, *menu, std::nullopt, *script);
}

void menu_action(UiState& ui, UiEnv& env, std::size_t menu, std::optional<std::size_t> item, std::string_view script) {
  if (too_deep(ui, ui.menus[menu].name)) return;
  const DepthScope depth(ui);
  const logging::Span span("menu_action", {{"menu", ui.menus[menu].name}});
  for (const script::Command& command : script::parse(script)) run_command(ui, env, menu, item, command);
}

void note_unimplemented(UiState& ui, std::string text) {
  if (std::ranges::find(ui.reported_unimplemented, text) != ui.reported_unimplemented.end()) return;
  logging::warn(kTarget, "menu script uses something nothing implements", {{"what", text}});
  ui.reported_unimplemented.push_back(std::move(text));
}

void dispatch_cursor(UiState& ui, UiEnv& env, float x, float y) {
  ui.cursor = {x, y};
  if (ui.open_stack.empty()) return;
  // Without a focused menu the top one is asked for the modal flag. A modal menu gets the event
  // alone, whether or not it handles it.
  const std::size_t active = top_focused_menu(ui).value_or(ui.open_stack.back());
  if (menu_roles::static_flags(ui.menus[active].def->window) & kMenuModal) {
    handle_menu_event(ui, env, active);
    return;
  }
  const std::vector<std::size_t> open = ui.open_stack;
  for (auto at = open.rbegin(); at != open.rend(); ++at) {
    if (handle_menu_event(ui, env, *at)) return;
    // A full-screen menu stops the event even when none of its items was hit.
    if (menu_roles::full_screen(*ui.menus[*at].def) != 0) return;
  }
}

void move_focus(UiState& ui, UiEnv& env, std::size_t menu, std::int32_t direction) {
  const auto count = static_cast<std::int64_t>(ui.menus[menu].items.size());
  if (count == 0) return;
  // True means the item was a candidate, not that it holds the focus flag: set_focus may give the
  // flag back to the former item, and the walk ends all the same.
  const auto try_focus = [&](std::int64_t i) {
    const auto item = static_cast<std::size_t>(i);
    if (is_decoration(item_def(ui, menu, item)) || !item_can_focus(ui, env, menu, item)) return false;
    set_focus(ui, env, menu, item);
    return true;
  };
  if (const auto focused = ui.menus[menu].focused_item) {
    auto at = static_cast<std::int64_t>(*focused);
    for (std::int64_t step = 0; step < count; ++step) {
      // The added count keeps the index in range going backward, where C++ gives -1 % 5 == -1:
      // from item 0 of 5 with direction -1, (-1 + 5) % 5 is 4. With steps of 1 the last try is the
      // starting item itself.
      at = ((at + direction) % count + count) % count;
      if (try_focus(at)) return;
    }
    return;
  }
  // From no focus the walk starts one past the first candidate: forward never tries item 0, backward
  // never the last item.
  if (direction > 0) {
    for (std::int64_t i = 1; i < count; ++i) {
      if (try_focus(i)) return;
    }
  } else {
    for (std::int64_t i = count - 2; i >= 0; --i) {
      if (try_focus(i)) return;
    }
  }
}

void focus_first(UiState& ui, UiEnv& env, std::size_t menu) {
  for (std::size_t i = 0; i < ui.menus[menu].items.size(); ++i) {
    const zone::MenuItem& def = item_def(ui, menu, i);
    if (is_decoration(def) || !item_can_focus(ui, env, menu, i)) continue;
    set_focus(ui, env, menu, i);
    // Has to follow set_focus, which sets editing to 0 on the menu's items.
    if (is_edit_field(def.type)) begin_edit(ui, env, menu, i);
    return;
  }
}

// Leaves the text before the item, and drops both flags only after the scripts have run. Nothing
// here checks that the item was hovered, so the caller must.
void item_mouse_exit(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item) {
  if (ui.menus[menu].items[item].flags & kItemCursorOverText) run_item_script(ui, env, menu, item, ItemScript::TextExit);
  run_item_script(ui, env, menu, item, ItemScript::MouseExit);
  ui.menus[menu].items[item].flags &= ~(kItemCursorOver | kItemCursorOverText);
}

bool menu_shown(const UiState& ui, const UiEnv& env, std::size_t menu) {
  const MenuState& m = ui.menus[menu];
  if (!(m.flags & kMenuShown)) return false;
  if (const std::uint32_t net_source = menu_roles::net_source(*m.def); net_source != 0) {
    // Text that is not a whole number gives an empty result, which does not equal 2: " 2 " counts
    // as 2 after the trim, "2a" does not. Bit 2 then needs a 2 and bit 12 forbids it, so a menu
    // with both bits is hidden either way.
    const auto parsed = util::parse_decimal<std::int32_t>(util::trim(env.dvar_text("ui_netSource")));
    const bool is_two = parsed == 2;
    if ((net_source & (1u << 2)) && !is_two) return false;
    if ((net_source & (1u << 12)) && is_two) return false;
  }
  const std::uint32_t flags = menu_roles::static_flags(m.def->window);
  if ((flags & kMenuHideOnFlagB) && env.scope_shown()) return false;
  if ((flags & kMenuHideOnFlagA) && env.shell_shocked()) return false;
  // Lookup of a name before :: ignores variables, so the parameters ui and env do not get in the
  // way. An open menu with this flag makes the stack non-empty itself, and so shows only in the
  // scoreboard context.
  if ((flags & kMenuHideUnlessScoreboard) && ui::env::menus_active(ui)) return false;
  return expr::holds(ui, env, m.visible_expr);
}

bool env::menus_active(const UiState& ui) { return !ui.open_stack.empty() && ui.menu_context != kContextScoreboard; }

std::vector<std::string_view> open_menu_names(const UiState& ui) {
  std::vector<std::string_view> names;
  names.reserve(ui.open_stack.size());
  for (const std::size_t menu : ui.open_stack) names.push_back(ui.menus[menu].name);
  return names;
}

// Both focused_item and the item's flag are dropped before its script runs, so the script finds
// the item without the focus. The loop checks the flag on every item because set_focus can leave
// it on another item than focused_item names.
FocusLoss clear_focus(UiState& ui, UiEnv& env, std::size_t menu) {
  ui.menus[menu].focused_item.reset();
  FocusLoss loss;
  for (std::size_t i = 0; i < ui.menus[menu].items.size(); ++i) {
    if (!(ui.menus[menu].items[i].flags & kItemFocus)) continue;
    ui.menus[menu].items[i].flags &= ~kItemFocus;
    loss = {true, i};
    run_item_script(ui, env, menu, i, ItemScript::LeaveFocus);
  }
  return loss;
}

void set_focus(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item) {
  if (ui.menus[menu].items[item].flags & kItemFocus) return;
  const FocusLoss loss = clear_focus(ui, env, menu);
  for (ItemState& other : ui.menus[menu].items) other.editing = 0;
  // Set before the text test below, so focused_item names this item even when the flag goes back
  // to the former one.
  ui.menus[menu].focused_item = item;
  if (item_def(ui, menu, item).type != 0) {
    ui.menus[menu].items[item].flags |= kItemFocus;
    run_item_script(ui, env, menu, item, ItemScript::Focus);
    return;
  }
  // A plain text item takes the focus only with the cursor on its text; off it, the focus stays where it was.
  const auto text_rect = item_text_rect(ui, env, menu, item);
  // An item without a text rectangle accepts the focus. A type 0 item runs no Focus script when it
  // does; only a former holder that gets the flag back runs its own again.
  if (!text_rect || contains(*text_rect, ui.cursor[0], ui.cursor[1])) {
    ui.menus[menu].items[item].flags |= kItemFocus;
  } else if (loss.any) {
    ui.menus[menu].items[loss.last].flags |= kItemFocus;
    run_item_script(ui, env, menu, loss.last, ItemScript::Focus);
  }
}

bool handle_menu_event(UiState& ui, UiEnv& env, std::size_t menu) {
  if (ui.mouse_active != 1 || ui.bind_wait || !(ui.menus[menu].flags & kMenuShown)) return false;
  const float x = ui.cursor[0];
  const float y = ui.cursor[1];
  const std::size_t count = ui.menus[menu].items.size();
  bool handled = false;
  std::optional<std::size_t> first_focused;
  for (int pass = 1; pass <= 2; ++pass) {
    // Walking from the last item to the first lets the later definition win where items overlap.
    for (std::size_t i = count; i-- > 0;) {
      const zone::MenuItem& def = item_def(ui, menu, i);
      const bool candidate = passes_show_test(env, def) && item_can_focus(ui, env, menu, i);
      if (!candidate) {
        if (ui.menus[menu].items[i].flags & kItemCursorOver) item_mouse_exit(ui, env, menu, i);
        continue;
      }
      if ((ui.menus[menu].items[i].flags & kItemFocus) && !first_focused) first_focused = i;
      if (!item_hit(ui, menu, i, x, y)) {
        if (ui.menus[menu].items[i].flags & kItemCursorOver) item_mouse_exit(ui, env, menu, i);
        continue;
      }
      // Every exit script of the event runs in the first pass, before any enter script.
      if (pass == 1) continue;
      const auto text_rect = item_text_rect(ui, env, menu, i);
      const bool on_text = text_rect && contains(*text_rect, x, y);
      // For a type 0 item only the text is a target: beside it there are no enter scripts and no
      // focus.
      if (def.type == 0 && text_rect && !on_text) continue;
      if (on_text && !(ui.menus[menu].items[i].flags & kItemCursorOverText)) {
        run_item_script(ui, env, menu, i, ItemScript::TextEnter);
        ui.menus[menu].items[i].flags |= kItemCursorOverText;
      } else if (!on_text && (ui.menus[menu].items[i].flags & kItemCursorOverText)) {
        run_item_script(ui, env, menu, i, ItemScript::TextExit);
        ui.menus[menu].items[i].flags &= ~kItemCursorOverText;
      }
      if (!(ui.menus[menu].items[i].flags & kItemCursorOver)) {
        run_item_script(ui, env, menu, i, ItemScript::MouseEnter);
        ui.menus[menu].items[i].flags |= kItemCursorOver;
      }
      // Once one item has handled the event, earlier items under the cursor still get their enter
      // scripts but not the focus.
      if (handled || is_decoration(def) || !(ui.menus[menu].items[i].flags & kItemShown)) continue;
      // A menu without the focus lying under the focused menu where the cursor is leaves the focus alone.
      if (!(ui.menus[menu].flags & kMenuFocus)) {
        const auto top = top_focused_menu(ui);
        if (top && menu_hit(ui, *top, x, y) && menu_hit(ui, menu, x, y)) continue;
      }
      // An item that already has the focus handles the event too, which keeps it from the menus
      // further down.
      handled = true;
      if (!(ui.menus[menu].items[i].flags & kItemFocus)) set_focus(ui, env, menu, i);
    }
  }
  if (handled) return true;
  if (first_focused && !item_hit(ui, menu, *first_focused, x, y)) clear_focus(ui, env, menu);
  return false;
}

bool click_outside(UiState& ui, UiEnv& env, std::size_t top, std::uint32_t key) {
  // Comes before the stack is copied, so a menu that closes here is not searched for an item.
  if (menu_roles::static_flags(ui.menus[top].def->window) & kMenuCloseOnOutsideClick) close_menu(ui, env, top);
  const float x = ui.cursor[0];
  const float y = ui.cursor[1];
  const std::vector<std::size_t> open = ui.open_stack;
  for (auto at = open.rbegin(); at != open.rend(); ++at) {
    const std::size_t menu = *at;
    if (!(ui.menus[menu].flags & kMenuShown)) continue;
    // The item found only selects the menu; dispatch_cursor below decides which item gets the
    // focus.
    for (std::size_t i = 0; i < ui.menus[menu].items.size(); ++i) {
      const zone::MenuItem& def = item_def(ui, menu, i);
      if (is_decoration(def) || !dvar_test(env, def, kShowWhenListed | kHideWhenListed) ||
          !item_can_focus(ui, env, menu, i) || !item_hit(ui, menu, i, x, y)) {
        continue;
      }
      if (def.type == 0) {
        const auto text_rect = item_text_rect(ui, env, menu, i);
        if (text_rect && !contains(*text_rect, x, y)) continue;
      }
      for (const std::size_t other : ui.open_stack) ui.menus[other].flags &= ~kMenuFocus;
      std::erase(ui.open_stack, menu);
      ui.open_stack.push_back(menu);
      ui.menus[menu].flags |= kMenuShown | kMenuFocus;
      // Brings hover and focus up to date with the click's position before menu_key handles the
      // key.
      dispatch_cursor(ui, env, x, y);
      return menu_key(ui, env, menu, key, false);
    }
  }
  // A click that hits no item counts as consumed, whether or not `top` was closed.
  return true;
}

}  // namespace ui
