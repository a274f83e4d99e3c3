// The menu expressions as the menu build keeps them, the environment their functions read, and the door to
// their evaluator. The compiler proper lands with the evaluator; until then a compiled expression is the
// statement's entries, kept for it, and only an empty statement gives none. The menu routines evaluate
// through the `Evaluator` the UiState carries, over a MenuExprEnv made for the one evaluation, so the
// evaluator and a test's stand-in plug in alike:
//
//   ui.evaluator = &evaluator;
//   if (ui::expr::holds(ui, env, item.expr(ItemExpr::Visible))) ...
//
// Beside them, the helpers the expression functions share: how a local variable's value reads as text,
// number, integer or truth value, how a float becomes text, dvar reads, player fields and HUD fade names.
#pragma once

#include <array>
#include <cstdint>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "assets/zone/menu.h"
#include "client/input/cvar.h"

namespace ui {

struct UiState;
class UiEnv;

struct MenuExpr {
  ::assets::zone::MenuStatement entries;
  std::string name;  // "visible", "item_text" ...
};

// An expression's value: a 32-bit integer, a 32-bit float or a text.
using MenuValue = std::variant<std::int32_t, float, std::string>;

// The value of a menu-script local variable.
using LocalValue = std::variant<std::string, std::int32_t, float>;

// One argument of a localized text: the text, and whether it names a localized string.
struct LocalizeArg {
  std::string text;
  bool localize = false;
};

// What the expression functions read of the world. The operations keep their order; the twelve at the
// end serve functions this client does not implement and answer zero unless an implementation says more.
class ExprEnv {
 public:
  virtual ~ExprEnv() = default;
  virtual std::string dvar_text(std::string_view name) const = 0;
  virtual std::optional<LocalValue> local_var(std::string_view name) const = 0;
  virtual std::int32_t elapsed_ms() const = 0;
  // A menu is open and the scoreboard does not hold the menus.
  virtual bool menus_up() const = 0;
  virtual bool shell_shocked() const = 0;
  virtual bool scope_shown() const = 0;
  virtual bool scoreboard_shown() const = 0;
  virtual bool in_killcam() const = 0;
  virtual MenuValue player_value(std::uint8_t kind) const = 0;
  virtual bool hud_flag() const = 0;
  virtual MenuValue team_value(std::uint8_t team, bool name) const = 0;
  virtual bool menu_is_open(std::string_view name) const = 0;
  virtual std::int32_t stat_value(std::int32_t index) const = 0;
  // The first argument is the pattern; "&&i" and then "&i" take argument i.
  virtual std::string localize_args(std::span<const LocalizeArg> args) const = 0;
  virtual std::string table_lookup(std::string_view table, std::int32_t search_column, std::string_view text,
                                   std::int32_t result_column) const = 0;
  virtual std::int32_t time_left() const = 0;
  virtual bool feed_live(std::int32_t feed) const = 0;
  virtual std::string gametype_text() const = 0;
  virtual std::string gametype_name() const = 0;
  virtual std::string score_limit_text() const = 0;
  virtual std::int32_t player_list_value(std::int32_t row) const = 0;
  virtual bool following() const = 0;
  // The display text of the first key bound to the command.
  virtual std::string key_for_command(std::string_view command) const = 0;
  virtual bool slot_flag(std::int32_t slot) const = 0;
  virtual float hud_fade(std::uint8_t element) const = 0;
  virtual bool intermission() const = 0;
  virtual std::int32_t reserved_zero() const = 0;
  // Named after the expression function each serves.
  virtual bool function_45() const { return false; }
  virtual bool function_46() const { return false; }
  virtual bool function_47() const { return false; }
  virtual bool function_48() const { return false; }
  virtual bool function_49() const { return false; }
  virtual bool function_50() const { return false; }
  virtual std::int32_t function_72() const { return 0; }
  virtual std::int32_t function_78() const { return 0; }
  virtual std::int32_t function_79() const { return 0; }
  virtual bool function_52(float) const { return false; }
  virtual bool function_53() const { return false; }
  virtual bool function_54() const { return false; }
};

// A number text without its trailing zeros and then its trailing points, when it has a point; unchanged
// otherwise. The one trimmer of the menus' number texts and the client's watch lines.
std::string trim_number_text(std::string_view text);

// Why the compiler could not build an expression; text() is the `error` field of the warning "menu
// expression does not parse, using its default".
struct MenuExprError {
  enum class Kind : std::uint8_t {
    Empty,
    InvalidOperator,  // carries `code`
    TooManyOperands,
    NestedTooDeeply,
    MissingOperand,
    ExpectedOneOperand,  // carries `count`
    StrayOperands,
  };
  Kind kind = Kind::Empty;
  std::int32_t code = 0;
  std::uint32_t count = 0;

  std::string text() const;
  bool operator==(const MenuExprError&) const = default;
};

namespace expr {

class Evaluator {
 public:
  virtual ~Evaluator() = default;
  // Never fails: what cannot be computed yields the evaluator's defaults.
  virtual MenuValue eval(const MenuExpr& expr, const UiState& ui, const ExprEnv& env) const = 0;
};

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view menu,
                                      std::string_view name);

// Leading white space skipped, an optional sign, decimal digits up to the first non-digit, saturated to the
// signed 32-bit range; 0 without digits.
std::int32_t text_to_int(std::string_view text);
// The longest leading decimal number of the trimmed text (sign, digits, fraction, exponent); 0 without one.
float text_to_number(std::string_view text);

// An integer is true when non-zero; a float when it is non-zero truncated toward zero (0.5 is false, NaN
// is 0); a text when its leading integer is non-zero ("12ab" is true).
bool is_true(const MenuValue& value);

// Whether an optional expression holds: no expression, or no evaluator wired into the state, holds.
bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr);

// A local variable (none when it is not set) read as text, number, integer or truth value. A float reads
// as true when it is not 0, even where it truncates to the integer 0.
std::string local_text(const std::optional<LocalValue>& value);
float local_number(const std::optional<LocalValue>& value);
std::int32_t local_int(const std::optional<LocalValue>& value);
bool local_bool(const std::optional<LocalValue>& value);

// Six significant digits: plain for decimal exponents -4 to 5, else with an exponent of at least two
// digits ("1.23457e+06", "1e-05"); "nan", "inf", "-inf", "0" and "-0" as such.
std::string float_text(float value);

// The dvar that a text name argument names, as a float or as a text of at most 255 bytes cut at a whole
// UTF-8 character; a name argument that is not a text gives the fallback.
MenuValue dvar_number(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env);
MenuValue dvar_text(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env);
// The local player's field of that name (ASCII case ignored); an unknown name warns once per name and
// gives 0, a name argument that is not a text the fallback.
MenuValue player_field(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env);
// "dpad" 0, "weapon" 1, "compass" 2, "scoreboard" 3, ASCII case ignored.
std::optional<std::uint8_t> hud_fade_element(std::string_view name);

// A colour from a dvar's numbers: three give an opaque colour, four or more the first four, each clamped
// to 0..1; words among them are skipped; fewer than three numbers, or no such dvar, give the fallback.
std::array<float, 4> dvar_color(const input::DvarTable& dvars, std::string_view name, std::array<float, 4> fallback);

}  // namespace expr
}  // namespace ui
