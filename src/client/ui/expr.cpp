#include "client/ui/expr.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "client/ui/state.h"
#include "util/check.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace ui {

std::string MenuExprError::text() const {
  switch (kind) {
    case Kind::Empty:
      return "empty expression";
    case Kind::InvalidOperator:
      return fmt::format("invalid operator code {}", code);
    case Kind::TooManyOperands:
      return "too many operands";
    case Kind::NestedTooDeeply:
      return "operators nested too deeply";
    case Kind::MissingOperand:
      return "missing operand";
    case Kind::ExpectedOneOperand:
      return fmt::format("expected one operand, found {}", count);
    case Kind::StrayOperands:
      return "stray operands";
  }
  util::panic("MenuExprError kind out of range");
}

namespace expr {

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view,
                                      std::string_view name) {
  if (entries.empty()) return std::nullopt;
  return MenuExpr{entries, std::string(name)};
}

std::int32_t text_to_int(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && util::is_ascii_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = std::min(value * 10 + (text[at] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool is_true(const MenuValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i != 0;
  if (const auto* f = std::get_if<float>(&value)) return util::saturating_int(*f) != 0;
  return text_to_int(std::get<std::string>(value)) != 0;
}

bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr) {
  if (!expr || !ui.evaluator) return true;
  return is_true(ui.evaluator->eval(*expr, ui, env));
}

}  // namespace expr
}  // namespace ui
