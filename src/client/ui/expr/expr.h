// Menu expressions: the compiler that turns a menu definition's stored entries (infix order, operator
// codes 0 to 22 and function codes 23 to 80) into a tree once per menu build, the evaluator that computes
// a tree's value whenever a property is needed, and the environment the functions read the world through.
// The tree is kept flattened in evaluation order (children before their parent, left before right), so an
// evaluation is one pass over it with a small value stack and allocates nothing unless a text is made.
//
//   const std::optional<ui::MenuExpr> e = ui::expr::compile(menu.name, "item_visible", def.visible_expr);
//   if (e && ui::expr::value_int(ui::expr::eval(*e, env)) != 0) ...
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/menu.h"
#include "client/ui/expr/value.h"

namespace ui {

// One argument of a localized text: the text, and whether it names a localized string.
struct LocalizeArg {
  std::string text;
  bool localize = false;
};

// What the expression functions read of the world, operations by name in their fixed order. The twelve at
// the end serve functions this client does not implement and answer zero unless an implementation says
// more.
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
  // The length of the stat list: `stat_value` is 0 below index 0 and from this index up.
  virtual std::int64_t stat_count() const = 0;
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

// One step of a compiled expression. A step takes the values its children left on the stack (none, one,
// two or `arg_count`) and leaves its own.
struct ExprStep {
  enum class Kind : std::uint8_t { Const, Unary, Binary, Call };
  Kind kind = Kind::Const;
  std::uint8_t code = 0;       // operator code, or function id 23 to 80
  std::uint8_t arg_count = 0;  // of a call, at most 10
  MenuValue value;             // of a constant
};

// A compiled expression: its steps in evaluation order and the deepest the value stack gets.
struct MenuExpr {
  std::vector<ExprStep> steps;
  std::uint32_t stack_depth = 0;
};

// Why the compiler could not build an expression; text() is the `error` field of the warning "menu
// expression does not parse, using its default".
struct ExprParseError {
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
  bool operator==(const ExprParseError&) const = default;
};

namespace expr {

// At most this many operators wait, and this many operand lists, during a compile.
inline constexpr std::size_t kStackLimit = 60;
// A call takes at most this many arguments; a longer list becomes the integer 0.
inline constexpr std::size_t kArgumentLimit = 10;

// The compile proper; an empty list fails with "empty expression".
std::expected<MenuExpr, ExprParseError> compile_entries(const ::assets::zone::MenuStatement& entries);
// None for no entries (silently) and for entries that do not compile, which warns once with the menu's and
// the expression's names and the reason.
std::optional<MenuExpr> compile(std::string_view menu, std::string_view name,
                                const ::assets::zone::MenuStatement& entries);

// Never fails: wrapping integers, 0.0 for a division by 0, 0 for texts that are not numbers.
MenuValue eval(const MenuExpr& expr, const ExprEnv& env);
// The value's text (value_text), at most 255 bytes.
std::string eval_text(const MenuExpr& expr, const ExprEnv& env);
// The two sides of a binary operator and the child of a unary one.
MenuValue binary(std::uint8_t code, const MenuValue& left, const MenuValue& right);
MenuValue unary(std::uint8_t code, const MenuValue& value);
// A function with its evaluated arguments.
MenuValue call_function(std::uint8_t id, std::span<const MenuValue> args, const ExprEnv& env);

enum class ArgClass : std::uint8_t { None, One, List };
// Of a function id 23 to 80.
ArgClass arg_class(std::int32_t id);

// The text "&&i" and "&i" markers of a localized pattern take: each String argument of at least two
// characters is a key without its marker, numbers are their texts.
MenuValue localized_text(std::span<const MenuValue> args, const ExprEnv& env);

}  // namespace expr

// The local player's field of that name (ASCII case ignored): "teamname", "otherteamname", "dead",
// "clipAmmo", "nightvision", "score", "deaths", "kills", "ping". An unknown name warns (deduplicated per
// name) and gives 0; an argument that is not a text gives the fallback.
MenuValue player_field(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env);
// "dpad" 0, "weapon" 1, "compass" 2, "scoreboard" 3, ASCII case ignored.
std::optional<std::uint8_t> hud_element(std::string_view name);

}  // namespace ui
