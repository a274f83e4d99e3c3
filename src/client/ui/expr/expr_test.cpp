/*
 * Checks the expression language from its spelled form to its value. The entries helper turns a
 * text into the stored entry list, compile_entries builds the steps, and the tests then look
 * either at the value eval gives or at the grouping that testing::shape prints. Values no
 * statement can spell go straight to binary and unary, and a fake environment stands in for the
 * world and counts what it is asked. Further tests cover parse errors, the logged warning, the
 * text limit and very long chains.
 */
#include "client/ui/expr/expr.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "client/ui/expr/testing/fake_env.h"
#include "client/ui/expr/testing/infix.h"
#include "logging/capture.h"

namespace ui::expr {
namespace {

using testing::entries;
using testing::FakeExprEnv;
using Kind = ExprParseError::Kind;

// For texts that must compile: the result is dereferenced straight after the check. Texts expected
// to fail go to compile_entries directly.
MenuValue run(std::string_view text, const ExprEnv& env) {
  const auto e = compile_entries(entries(text));
  ORVIK_CHECK(e.has_value(), "the test expression compiles");
  return eval(*e, env);
}

MenuValue txt(std::string_view t) { return Text(t); }

// The expected values fix the type as well as the number, since variants holding different
// alternatives are never equal: 4 / 2 must be the float 2.0, and an integer 2 would fail.
TEST(MenuExpressions, ValuesOfTheLanguage) {
  const FakeExprEnv env;
  struct Case {
    std::string_view text;
    MenuValue value;
  };
  // Several results follow from the grouping: 10 - 4 + 3 is 10 - 7, and 8 / 2 * 4 is 8 / 8. The
  // lowest integer is written as -2147483647 - 1 because 2147483648 does not fit an int before the
  // minus is applied.
  const Case cases[] = {
      {"1 + 2 * 3", std::int32_t{7}},
      {"(1 + 2) * 3", std::int32_t{9}},
      {"7 / 2", 3.5f},
      {"4 / 2", 2.0f},
      {"1 / 0", 0.0f},
      {"7 % 0", std::int32_t{7}},
      {"-7 % 2", std::int32_t{-1}},
      {"7.5 % 2", std::int32_t{0}},  // 7.5 rounds to the even 8
      {"10 - 4 + 3", std::int32_t{3}},
      {"10 - 4 - 3", std::int32_t{3}},
      {"8 / 2 * 4", 1.0f},
      {"-3 * 2", std::int32_t{-6}},
      {"'5' + 1", txt("51")},
      {"'5' - 1", std::int32_t{4}},
      {"1.5 + 'x'", txt("1.500000x")},
      {"'1e3' * 1", 1000.0f},
      {"' 42 ' * 1", std::int32_t{42}},
      {"'abc' * 1", std::int32_t{0}},
      {"'abc' == 'ABC'", std::int32_t{1}},
      {"'abc' == 'abcd'", std::int32_t{0}},
      {"'abc' != 'ABC'", std::int32_t{0}},
      {"'abc' == 0", std::int32_t{1}},
      {"'2' < '10'", std::int32_t{1}},
      {"'0' && 1", std::int32_t{1}},
      {"'0' && '1'", std::int32_t{0}},
      {"'' || 0", std::int32_t{0}},
      {"'6' & 3", std::int32_t{2}},
      {"2.9 | 4", std::int32_t{6}},
      {"-''", std::int32_t{0}},
      {"!''", std::int32_t{0}},
      {"!0.0", std::int32_t{1}},
      {"!2", std::int32_t{0}},
      {"1 << 33", std::int32_t{2}},
      {"1 << 31", std::int32_t{-2147483647 - 1}},
      {"-8 >> 1", std::int32_t{-4}},
      {"~1.9", std::int32_t{-2}},
      {"~0", std::int32_t{-1}},
      {"2147483647 + 1", std::int32_t{-2147483647 - 1}},
      {"65536 * 65536", std::int32_t{0}},
      {"-(0 - 2147483647 - 1)", std::int32_t{-2147483647 - 1}},
      {"1.5 * 2", 3.0f},
      {"3 >= 3.0", std::int32_t{1}},
      {"'x' + ''", txt("x")},
      {"(((5)))", std::int32_t{5}},
  };
  for (const Case& c : cases) {
    // Adds the expression to a failure message, which would otherwise name only the shared line in
    // the loop.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.text, env), c.value);
  }
}

TEST(MenuExpressions, OperatorsOnValuesNoStatementCanSpell) {
  // A negative right side needs a subtraction's place, where it would find no operand.
  EXPECT_EQ(binary(4, std::int32_t{7}, std::int32_t{-1}), MenuValue(std::int32_t{0}));
  // The hardware-sized trap of the remainder: this quotient does not fit 32 bits, so the operator
  // must answer 0 without dividing.
  EXPECT_EQ(binary(4, std::int32_t{-2147483647 - 1}, std::int32_t{-1}), MenuValue(std::int32_t{0}));
  // The count -1 keeps its low five bits, 31, and 1 shifted by 31 is the lowest integer.
  EXPECT_EQ(binary(21, std::int32_t{1}, std::int32_t{-1}), MenuValue(std::int32_t{-2147483647 - 1}));
  // Negative zero equals zero, so it counts as false and its negation is 1.
  EXPECT_EQ(unary(7, -0.0f), MenuValue(std::int32_t{1}));
  EXPECT_EQ(unary(6, std::int32_t{-2147483647 - 1}), MenuValue(std::int32_t{-2147483647 - 1}));
}

TEST(MenuExpressions, NaNComparesFalseButUnequal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(binary(8, nan, 1.0f), MenuValue(std::int32_t{0}));
  EXPECT_EQ(binary(12, nan, nan), MenuValue(std::int32_t{0}));
  EXPECT_EQ(binary(13, nan, nan), MenuValue(std::int32_t{1}));
  // NaN is not equal to 0, so it counts as true: its negation is 0 here, and joined with 1.0 by
  // operator 14 below it gives 1.
  EXPECT_EQ(unary(7, nan), MenuValue(std::int32_t{0}));
  EXPECT_EQ(binary(14, nan, 1.0f), MenuValue(std::int32_t{1}));
}

TEST(MenuExpressions, GroupingOfEqualPrecedence) {
  // Each pair is a text and its tree with the parentheses written out. Comparing trees catches a
  // wrong grouping even where the value would be the same, as with -1 * 2, where the minus takes
  // the whole product.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"10 - 4 + 3", "(10 - (4 + 3))"},
      {"10 - 4 - 3", "((10 - 4) - 3)"},
      {"8 / 2 * 4", "(8 / (2 * 4))"},
      {"8 * 2 / 4", "(8 * (2 / 4))"},
      {"1 && 2 || 3", "(1 && (2 || 3))"},
      {"1 + 2 * 3 == 7", "((1 + (2 * 3)) == 7)"},
      {"-1 * 2", "-(1 * 2)"},
      {"f65(1) + 2", "(f65(1) + 2)"},
      {"1 + f25(2, 3 * 4, 5)", "(1 + f25(2, (3 * 4), 5))"},
      {"f27()", "f27()"},
      {"(1 + 2", "(1 + 2)"},   // an unmatched opening parenthesis is dropped
      {"1 + 2) * 3", "((1 + 2) * 3)"},  // an unmatched closing one reduces what is left
  };
  for (const auto& [text, grouped] : cases) {
    SCOPED_TRACE(text);
    const auto e = compile_entries(entries(text));
    // Stops the test before a failed result is dereferenced, and prints the reason for the
    // failure.
    ASSERT_TRUE(e.has_value()) << e.error().text();
    EXPECT_EQ(testing::shape(*e), grouped);
  }
}

TEST(MenuExpressions, ArgumentListsPastTenBecomeZero) {
  // Spells a call with the arguments 1 to count; for 3 it gives f25(1, 2, 3).
  const auto args = [](int count) {
    std::string text = "f25(";
    for (int i = 1; i <= count; ++i) text += fmt::format("{}{}", i == 1 ? "" : ", ", i);
    return text + ")";
  };
  const auto ten = compile_entries(entries(args(10)));
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(testing::shape(*ten), "f25(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)");
  const auto eleven = compile_entries(entries(args(11)));
  ASSERT_TRUE(eleven.has_value());
  // One argument over the limit of ten turns the whole list into a single 0.
  EXPECT_EQ(testing::shape(*eleven), "f25(0)");
  const auto twelve = compile_entries(entries(args(12)));
  ASSERT_TRUE(twelve.has_value());
  // With twelve, the first argument survives and one 0 stands for the other eleven, 2 to 12.
  EXPECT_EQ(testing::shape(*twelve), "f25(1, 0)");
}

TEST(MenuExpressions, ParseErrors) {
  struct Case {
    ::assets::zone::MenuStatement statement;
    ExprParseError error;
    std::string_view text;
  };
  // One opening parenthesis more than kStackLimit, which is 60; the operand count below passes the
  // same limit by one.
  std::string sixty_one(61, '(');
  sixty_one += "1";
  std::string sixty_operands;
  for (int i = 0; i < 61; ++i) sixty_operands += "1 ";
  ::assets::zone::MenuStatement with_null = entries("1 +");
  // A null entry is reported like the operator code 0, with the same kind, code and text.
  with_null.push_back(nullptr);
  // Fields left out of an expected error are 0, and the defaulted comparison includes them, so a
  // kind that carries no code or count must leave both at 0.
  const Case cases[] = {
      {entries(")"), {Kind::Empty}, "empty expression"},
      {entries("( )"), {Kind::Empty}, "empty expression"},
      {entries("#81"), {Kind::InvalidOperator, 81}, "invalid operator code 81"},
      {entries("1 + #0"), {Kind::InvalidOperator, 0}, "invalid operator code 0"},
      {entries("#-7"), {Kind::InvalidOperator, -7}, "invalid operator code -7"},
      {with_null, {Kind::InvalidOperator, 0}, "invalid operator code 0"},
      {entries(sixty_one), {Kind::NestedTooDeeply}, "operators nested too deeply"},
      {entries(sixty_operands), {Kind::TooManyOperands}, "too many operands"},
      {entries("2 * -3"), {Kind::MissingOperand}, "missing operand"},
      {entries("1 +"), {Kind::MissingOperand}, "missing operand"},
      {entries(", 1"), {Kind::MissingOperand}, "missing operand"},
      {entries("f23(1, 2)"), {Kind::ExpectedOneOperand, 0, 2}, "expected one operand, found 2"},
      {entries("(1, 2)"), {Kind::StrayOperands}, "stray operands"},
      {entries("1 2"), {Kind::StrayOperands}, "stray operands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto e = compile_entries(c.statement);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), c.error);
    EXPECT_EQ(e.error().text(), c.text);
  }
}

TEST(MenuExpressions, CompileWarnsOnceWithTheNamesAndAnEmptyListIsSilent) {
  // Opened before the first compile so that it sees the events of all three calls below.
  logging::CaptureScope capture;
  EXPECT_FALSE(compile("main", "item_text", {}).has_value());
  EXPECT_FALSE(compile("main", "item_text", entries("2 * -3")).has_value());
  EXPECT_TRUE(compile("main", "visible", entries("1")).has_value());
  const auto events = capture.finish();
  // Only the second call may log: the empty list fails silently and the last one compiles. The
  // assertion also guards the indexing that follows.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "orvik::ui");
  EXPECT_EQ(events[0].message, "menu expression does not parse, using its default");
  EXPECT_EQ(events[0].field("menu"), "main");
  EXPECT_EQ(events[0].field("expr"), "item_text");
  EXPECT_EQ(events[0].field("error"), "missing operand");
}

TEST(MenuExpressions, TextsStayWithin255BytesAtACharacterBoundary) {
  const FakeExprEnv env;
  const std::string a(200, 'a');
  const MenuValue joined = binary(5, Text(a), Text(a));
  EXPECT_EQ(std::get<Text>(joined).view(), std::string(255, 'a'));
  // A two-byte character across byte 255 is left out whole.
  const MenuValue split = binary(5, Text(std::string(254, 'b')), Text("\xC3\xA9z"));
  // 254 bytes and a two-byte character make 256, one too many. The z behind it goes too, although
  // it would fit, because the cut keeps a prefix.
  EXPECT_EQ(std::get<Text>(split).view(), std::string(254, 'b'));
  // A long constant is cut when it is compiled.
  const auto e = compile_entries(entries("'" + std::string(300, 'c') + "'"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(eval_text(*e, env), std::string(255, 'c'));
  EXPECT_EQ(eval_text(*compile_entries(entries("1.5")), env), "1.500000");
}

TEST(MenuExpressions, BothSidesAreAlwaysEvaluated) {
  FakeExprEnv env;
  // The text groups as 0 && (f28('a') || f28('b')), so an evaluation that stopped at the 0 would
  // ask for neither variable; the count of 2 shows that both calls ran.
  EXPECT_EQ(run("0 && f28('a') || f28('b')", env), MenuValue(std::int32_t{0}));
  EXPECT_EQ(env.asked["dvar_text"], 2);
}

TEST(MenuExpressions, ADeepChainEvaluatesWithoutRecursion) {
  // 20,000 subtractions grouped to the left nest 20,000 deep.
  std::string text = "0";
  // Grouping to the left lets each 1 be subtracted before the next is pushed, so the value stack
  // needs just two slots however long the chain is.
  for (int i = 0; i < 20000; ++i) text += " - 1";
  const FakeExprEnv env;
  EXPECT_EQ(run(text, env), MenuValue(std::int32_t{-20000}));
}

}  // namespace
}  // namespace ui::expr
