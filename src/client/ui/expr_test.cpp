#include "client/ui/expr.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(MenuExprError, Texts) {
  using Kind = MenuExprError::Kind;
  struct Case {
    MenuExprError error;
    std::string_view text;
  };
  const Case cases[] = {
      {{Kind::Empty}, "empty expression"},
      {{Kind::InvalidOperator, -7}, "invalid operator code -7"},
      {{Kind::InvalidOperator, 2147483647}, "invalid operator code 2147483647"},
      {{Kind::TooManyOperands}, "too many operands"},
      {{Kind::NestedTooDeeply}, "operators nested too deeply"},
      {{Kind::MissingOperand}, "missing operand"},
      {{Kind::ExpectedOneOperand, 0, 3}, "expected one operand, found 3"},
      {{Kind::StrayOperands}, "stray operands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

}  // namespace
}  // namespace ui
