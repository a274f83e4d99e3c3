// The menu expressions as the menu build keeps them, and the door to their evaluator. The compiler proper
// lands with the evaluator; until then a compiled expression is the statement's entries, kept for it, and
// only an empty statement gives none. The menu routines evaluate through the `Evaluator` the UiState
// carries, so the evaluator and a test's stand-in plug in alike:
//
//   ui.evaluator = &evaluator;
//   if (ui::expr::is_true(ui::expr::value_of(ui, env, item.expr(ItemExpr::Visible)))) ...
#pragma once

#include <cstdint>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assets/zone/menu.h"

namespace ui {

struct UiState;
class UiEnv;

struct MenuExpr {
  ::assets::zone::MenuStatement entries;
  std::string name;  // "visible", "item_text" ...
};

// An expression's value: a 32-bit integer, a 32-bit float or a text.
using MenuValue = std::variant<std::int32_t, float, std::string>;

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
  virtual MenuValue eval(const MenuExpr& expr, const UiState& ui, const UiEnv& env) const = 0;
};

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view menu,
                                      std::string_view name);

// Leading white space skipped, an optional sign, decimal digits up to the first non-digit, saturated to the
// signed 32-bit range; 0 without digits.
std::int32_t text_to_int(std::string_view text);

// An integer is true when non-zero; a float when it is non-zero truncated toward zero (0.5 is false, NaN
// is 0); a text when its leading integer is non-zero ("12ab" is true).
bool is_true(const MenuValue& value);

// Whether an optional expression holds: no expression, or no evaluator wired into the state, holds.
bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr);

}  // namespace expr
}  // namespace ui
