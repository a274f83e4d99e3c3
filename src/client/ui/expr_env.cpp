/*
 * Answers an expression's questions from the menu state, mostly by handing them to shared helpers;
 * the substitution of arguments into localized text is done here. The holds function ties it
 * together for conditions: it builds an environment, evaluates the expression through it and
 * reduces the value to a truth.
 */
#include "client/ui/expr_env.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/ui/assets.h"
#include "client/ui/lookups.h"
#include "client/ui/runtime.h"
#include "client/ui/table_lookup.h"
#include "util/ascii.h"

namespace ui {
namespace {

// A flagged text without a localization falls back to the text itself, so a missing entry shows
// its key.
std::string resolved(const UiState& ui, const LocalizeArg& arg) {
  if (arg.localize) {
    if (const auto text = assets::localize(ui.assets, arg.text)) return std::string(*text);
  }
  return arg.text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so replacing "&1" with "&1" still ends. The
  // pattern must not be empty, as an empty one matches at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<LocalValue> MenuExprEnv::local_var(std::string_view name) const {
  // Expressions ask on every painted frame, and their names are nearly always lower case already.
  const bool folded = std::ranges::none_of(name, [](char c) { return c >= 'A' && c <= 'Z'; });
  // Only the asked name is folded, so the map's keys must already be lower case.
  const auto found = folded ? ui_.local_vars.find(name) : ui_.local_vars.find(util::to_lower(name));
  if (found == ui_.local_vars.end()) return std::nullopt;
  return found->second;
}

bool MenuExprEnv::menus_up() const { return env::menus_active(ui_); }

bool MenuExprEnv::menu_is_open(std::string_view name) const { return is_menu_open(ui_, name); }

std::string MenuExprEnv::localize_args(std::span<const LocalizeArg> args) const {
  if (args.empty()) return {};
  std::string text = resolved(ui_, args[0]);
  // The first argument is the pattern itself, so argument i fills placeholder i, counted from 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string value = resolved(ui_, args[i]);
    // The double form first: "&1" would otherwise take the tail of "&&1" and leave an "&" before it.
    replace_all(text, fmt::format("&&{}", i), value);
    replace_all(text, fmt::format("&{}", i), value);
  }
  return text;
}

std::string MenuExprEnv::table_lookup(std::string_view table, std::int32_t search_column, std::string_view text,
                                      std::int32_t result_column) const {
  return env::table_lookup(ui_, table, search_column, text, result_column);
}

std::string MenuExprEnv::key_for_command(std::string_view command) const {
  return key_display_name(ui_.assets, env_.key_for_command(command));
}

namespace expr {

bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr) {
  if (!expr) return true;
  const MenuExprEnv expr_env(ui, env);
  return is_true(eval(*expr, expr_env));
}

}  // namespace expr
}  // namespace ui
