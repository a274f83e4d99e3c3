// The expression environment of the menus: made on the stack for one evaluation over the UiState and the
// shell's UiEnv, it answers what only the menu state knows (local variables, open menus, localized texts
// with arguments, string tables, key names) and hands the game-state questions to the shell unchanged. The
// operations no expression function of this client uses answer zero and never reach the shell.
//
//   const ui::MenuExprEnv env(ui, ui_env);
//   const ui::MenuValue value = ui::expr::eval(expr, env);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/ui/env.h"
#include "client/ui/expr/expr.h"
#include "client/ui/state.h"

namespace ui {

class MenuExprEnv final : public ExprEnv {
 public:
  MenuExprEnv(const UiState& ui, const UiEnv& env) : ui_(ui), env_(env) {}

  std::string dvar_text(std::string_view name) const override { return env_.dvar_text(name); }
  // Local variable names ignore ASCII case.
  std::optional<LocalValue> local_var(std::string_view name) const override;
  std::int32_t elapsed_ms() const override { return env_.clock_ms(); }
  bool menus_up() const override;
  bool shell_shocked() const override { return env_.shell_shocked(); }
  bool scope_shown() const override { return env_.scope_shown(); }
  bool scoreboard_shown() const override { return env_.scoreboard_shown(); }
  bool in_killcam() const override { return env_.in_killcam(); }
  MenuValue player_value(std::uint8_t kind) const override { return env_.player_value(kind); }
  bool hud_flag() const override { return env_.hud_flag(); }
  MenuValue team_value(std::uint8_t team, bool name) const override { return env_.team_value(team, name); }
  bool menu_is_open(std::string_view name) const override;
  std::int32_t stat_value(std::int32_t index) const override { return env_.stat_value(index); }
  std::int64_t stat_count() const override { return env_.stat_count(); }
  std::string localize_args(std::span<const LocalizeArg> args) const override;
  std::string table_lookup(std::string_view table, std::int32_t search_column, std::string_view text,
                           std::int32_t result_column) const override;
  std::int32_t time_left() const override { return env_.time_left(); }
  bool feed_live(std::int32_t feed) const override { return env_.feed_live(feed); }
  std::string gametype_text() const override { return env_.gametype_text(); }
  std::string gametype_name() const override { return env_.gametype_name(); }
  std::string score_limit_text() const override { return env_.score_limit_text(); }
  std::int32_t player_list_value(std::int32_t row) const override { return env_.player_list_value(row); }
  bool following() const override { return env_.following(); }
  std::string key_for_command(std::string_view command) const override;
  bool slot_flag(std::int32_t slot) const override { return env_.slot_flag(slot); }
  float hud_fade(std::uint8_t element) const override { return env_.hud_fade(element); }
  bool intermission() const override { return env_.intermission(); }
  std::int32_t reserved_zero() const override { return env_.reserved_zero(); }

 private:
  const UiState& ui_;
  const UiEnv& env_;
};

namespace expr {

// Whether an optional expression holds: no expression holds, else the integer of its value is not 0.
bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr);

}  // namespace expr
}  // namespace ui
