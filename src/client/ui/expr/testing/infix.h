// Stored expression entries written as infix text, for tests: numbers ("7", "1.5"), texts in single
// quotes ('abc', no escapes), the operators * / % + - ! < <= > >= == != && || ( ) , & | ~ << >>, a
// function call as "f" and its id followed by "(" ("f25(3, 1.5)": the id, the arguments and ")"), and
// "#" followed by a number for a raw operator code ("#81"). A word it cannot read fails the test's
// ORVIK_CHECK. Beside it, the grouping a compiled expression ended up with, as text.
//
//   const auto e = ui::expr::compile_entries(ui::testing::entries("10 - 4 + 3"));
//   EXPECT_EQ(ui::testing::shape(*e), "(10 - (4 + 3))");
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assets/zone/menu.h"
#include "client/ui/expr/expr.h"
#include "util/check.h"

namespace ui::testing {

namespace detail {

// The code goes into int_value, the field that also holds an integer operand; kind alone tells the
// two apart. The code is not checked here, so "#" can produce codes that have no spelling.
inline std::shared_ptr<const ::assets::zone::MenuExprEntry> op(std::int32_t code) {
  auto e = std::make_shared<::assets::zone::MenuExprEntry>();
  e->kind = ::assets::zone::MenuExprEntry::Kind::Operator;
  e->int_value = code;
  return e;
}

struct Spelling {
  std::string_view text;
  std::int32_t code;
};
// Longer spellings first, so "<=" is not read as "<" and "=".
inline constexpr Spelling kOperators[] = {
    {"<<", 21}, {">>", 22}, {"<=", 9}, {">=", 11}, {"==", 12}, {"!=", 13}, {"&&", 14}, {"||", 15},
    {"*", 2},   {"/", 3},   {"%", 4},  {"+", 5},   {"-", 6},   {"!", 7},   {"<", 8},   {">", 10},
    {"(", 16},  {")", 1},   {",", 17}, {"&", 18},  {"|", 19},  {"~", 20},
};

// Indexed by operator code and kept in step with kOperators: code 5 is "+" in both. Code 0 has no
// spelling and only holds the place. shape() indexes this unchecked, so Unary and Binary steps
// must carry codes from 0 to 22.
inline const char* kOperatorNames[] = {"?", ")", "*", "/", "%", "+", "-", "!", "<", "<=", ">", ">=",
                                       "==", "!=", "&&", "||", "(", ",", "&", "|", "~", "<<", ">>"};

}  // namespace detail

// Scans left to right; each branch that reads a word emits one entry and moves `at` past it. Only
// spaces are skipped, and an empty text gives an empty statement.
inline ::assets::zone::MenuStatement entries(std::string_view text) {
  namespace zone = ::assets::zone;
  zone::MenuStatement out;
  std::size_t at = 0;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ') {
      ++at;
      continue;
    }
    if (c == '\'') {
      const std::size_t end = text.find('\'', at + 1);
      ORVIK_CHECK(end != std::string_view::npos, "unterminated text in a test expression");
      auto e = std::make_shared<zone::MenuExprEntry>();
      e->kind = zone::MenuExprEntry::Kind::StringOperand;
      // The length leaves out both quotes, so '' yields an operand with an empty text.
      e->text = std::make_shared<const std::string>(text.substr(at + 1, end - at - 1));
      out.push_back(e);
      at = end + 1;
      continue;
    }
    // A leading minus is not part of a number but an operator, which is why tests write 0 - 1. A
    // point starts a number only before a digit, as in .5.
    if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
      std::size_t end = at;
      while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e')) ++end;
      const std::string_view number = text.substr(at, end - at);
      auto e = std::make_shared<zone::MenuExprEntry>();
      // The spelling picks the type: 3 is an integer and 3.0 a float, which some functions tell
      // apart.
      if (number.find_first_of(".e") != std::string_view::npos) {
        e->kind = zone::MenuExprEntry::Kind::FloatOperand;
        std::from_chars(number.data(), number.data() + number.size(), e->float_value);
      } else {
        e->kind = zone::MenuExprEntry::Kind::IntOperand;
        std::from_chars(number.data(), number.data() + number.size(), e->int_value);
      }
      out.push_back(e);
      at = end;
      continue;
    }
    if (c == 'f' || c == '#') {
      std::size_t end = at + 1;
      if (end < text.size() && text[end] == '-') ++end;
      while (end < text.size() && is_digit(text[end])) ++end;
      std::int32_t code = 0;
      std::from_chars(text.data() + at + 1, text.data() + end, code);
      if (c == 'f') {
        ORVIK_CHECK(end < text.size() && text[end] == '(', "a test function call needs its parenthesis");
        // The parenthesis belongs to the call's own entry. "f25(3)" becomes code 25, the integer 3
        // and code 1 for ")"; without this step a separate "(" with code 16 would follow the call.
        ++end;
      }
      out.push_back(detail::op(code));
      at = end;
      continue;
    }
    bool matched = false;
    for (const detail::Spelling& s : detail::kOperators) {
      if (text.substr(at).starts_with(s.text)) {
        out.push_back(detail::op(s.code));
        at += s.text.size();
        matched = true;
        break;
      }
    }
    ORVIK_CHECK(matched, "a test expression holds a word the tokenizer cannot read");
  }
  return out;
}

// Constants as the tokenizer writes them (texts in single quotes), operators in parentheses, calls as
// "f" + id + "(" arguments ")".
inline std::string shape(const MenuExpr& e) {
  // Replays the steps with texts in place of values. For "10 - 4 + 3" the stack grows to 10, 4, 3;
  // the + step turns it into 10, (4 + 3) and the - step into (10 - (4 + 3)).
  std::vector<std::string> stack;
  for (const ExprStep& step : e.steps) {
    switch (step.kind) {
      case ExprStep::Kind::Const:
        if (const auto* t = std::get_if<Text>(&step.value)) {
          stack.push_back(fmt::format("'{}'", t->view()));
        } else if (const auto* f = std::get_if<float>(&step.value)) {
          // The f suffix keeps a float constant apart from an integer.
          stack.push_back(fmt::format("{}f", *f));
        } else {
          stack.push_back(fmt::format("{}", std::get<std::int32_t>(step.value)));
        }
        break;
      case ExprStep::Kind::Unary: {
        std::string v = std::move(stack.back());
        stack.back() = fmt::format("{}{}", detail::kOperatorNames[step.code], v);
        break;
      }
      case ExprStep::Kind::Binary: {
        // The right operand was pushed last, so it comes off first; swapping the two would print
        // 10 - 4 as (4 - 10).
        std::string r = std::move(stack.back());
        stack.pop_back();
        stack.back() = fmt::format("({} {} {})", stack.back(), detail::kOperatorNames[step.code], r);
        break;
      }
      case ExprStep::Kind::Call: {
        // The arguments are the top arg_count texts, already in call order. With a count of 0
        // nothing is taken and a text such as "f27()" is pushed.
        std::vector<std::string> args(stack.end() - step.arg_count, stack.end());
        stack.resize(stack.size() - step.arg_count);
        stack.push_back(fmt::format("f{}({})", step.code, fmt::join(args, ", ")));
        break;
      }
    }
  }
  ORVIK_CHECK(stack.size() == 1, "a compiled expression leaves one value");
  return stack.front();
}

}  // namespace ui::testing
