/*
 * Turns a menu statement, a flat list of operands and operator codes, into steps that a stack
 * evaluator can run in sequence. Compiler::run() feeds the entries through an operator stack and
 * an operand stack; push_operator() decides by precedence when a waiting operator is complete, and
 * reduce() replaces its operands with one tree node. flatten() then walks the tree from the root
 * and writes each node after its children. The first failure ends the run: compile_entries() hands
 * the error back, while compile() logs it and gives no expression.
 */
#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "client/ui/expr/expr.h"
#include "logging/log.h"
#include "util/check.h"

namespace ui {

std::string ExprParseError::text() const {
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
  util::panic("ExprParseError kind out of range");
}

namespace expr {
namespace {

namespace zone = ::assets::zone;
using Kind = ExprParseError::Kind;

// Codes 1 to 22 are operators and 23 to 80 functions. The ones named here are those that get a
// treatment of their own in push_operator() or reduce().
constexpr std::int32_t kClose = 1;
constexpr std::int32_t kSubtract = 6;
constexpr std::int32_t kOpen = 16;
constexpr std::int32_t kComma = 17;
constexpr std::int32_t kLastOperator = 22;
constexpr std::int32_t kLastFunction = 80;

// A lower number binds tighter; every function code binds at 5.
constexpr std::array<std::int32_t, kLastOperator + 1> kPrecedence = {
    2147483647, 0, 11, 11, 11, 13, 13, 9, 15, 15, 15, 15, 16, 16, 25, 25, 99, 80, 17, 18, 9, 14, 14};

// The code must already be known to be non-negative, since it indexes the table; push_operator()
// checks that before it asks.
std::int32_t precedence(std::int32_t code) { return code <= kLastOperator ? kPrecedence[code] : 5; }

// The tree while it grows: nodes in the order they were made, children by index.
struct Node {
  ExprStep::Kind kind = ExprStep::Kind::Const;
  std::uint8_t code = 0;
  MenuValue value;
  std::vector<std::uint32_t> children;
};

// Serves one statement only: run() does not clear the nodes or the stacks. An entry of operands_
// is a group of node indexes, a single one for a plain operand and several once commas have joined
// them.
class Compiler {
 public:
  std::expected<MenuExpr, ExprParseError> run(const zone::MenuStatement& entries) {
    for (const auto& entry : entries) {
      // A missing entry has no operator code: it counts as code 0.
      const zone::MenuExprEntry none;
      const zone::MenuExprEntry& e = entry ? *entry : none;
      if (e.kind == zone::MenuExprEntry::Kind::Operator) {
        if (!push_operator(e.int_value)) return std::unexpected(error_);
      } else {
        if (operands_.size() >= kStackLimit) return std::unexpected(ExprParseError{Kind::TooManyOperands});
        operands_.push_back({make_const(e)});
      }
    }
    // The code is popped before it is reduced because a closing bracket makes reduce() pop further
    // operators from this same stack.
    while (!operators_.empty()) {
      const std::int32_t code = operators_.back();
      operators_.pop_back();
      if (!reduce(code)) return std::unexpected(error_);
    }
    if (operands_.empty()) return std::unexpected(ExprParseError{Kind::Empty});
    // Two operands with no operator between them leave two groups; a comma outside a function call
    // leaves one group of two. Neither is a single value.
    if (operands_.size() != 1 || operands_.front().size() != 1) {
      return std::unexpected(ExprParseError{Kind::StrayOperands});
    }
    return flatten(operands_.front().front());
  }

 private:
  std::uint32_t make_const(const zone::MenuExprEntry& e) {
    Node node;
    switch (e.kind) {
      case zone::MenuExprEntry::Kind::IntOperand:
        node.value = e.int_value;
        break;
      case zone::MenuExprEntry::Kind::FloatOperand:
        node.value = e.float_value;
        break;
      default:
        node.value = e.text ? string_value(*e.text) : MenuValue(Text());
        break;
    }
    return add(std::move(node));
  }

  // Nodes refer to each other by index because the vector may move them as it grows. Children are
  // added before their parent, so a child's index is the lower one and the tree cannot loop.
  std::uint32_t add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  std::uint32_t add(ExprStep::Kind kind, std::int32_t code, std::vector<std::uint32_t> children) {
    Node node;
    node.kind = kind;
    node.code = static_cast<std::uint8_t>(code);
    node.children = std::move(children);
    return add(std::move(node));
  }

  bool fail(ExprParseError error) {
    error_ = error;
    return false;
  }

  bool push_operator(std::int32_t code) {
    // The range check comes first: precedence() indexes its table with the code, and a node keeps
    // the code in one byte.
    if (code <= 0 || code > kLastFunction) return fail({Kind::InvalidOperator, code});
    // Brackets are pushed without reducing anything. A closing bracket binds tightest of all, so
    // the next operator that is not a bracket, or the end of the statement, sets off its
    // reduction.
    if (code != kOpen && code != kClose) {
      // These codes group from the left: 10 - 4 - 3 reduces the first subtraction when the second
      // arrives and gives 3, where waiting would give 10 - (4 - 3), which is 9.
      const bool chains_left = code == 3 || code == 4 || code == kSubtract;
      while (!operators_.empty()) {
        const std::int32_t top = operators_.back();
        // A function binds at 5 and would look tighter than nearly every operator, so the second
        // test keeps it waiting for its closing bracket; without it the call would take only the
        // first operand of an argument such as 8 - 3.
        const bool tighter = precedence(top) < precedence(code) && top <= kLastOperator;
        if (!(tighter || (chains_left && top == code))) break;
        operators_.pop_back();
        if (!reduce(top)) return false;
      }
    }
    // The limit also bounds the recursion of reduce(), which goes one level deeper for each
    // closing bracket waiting on this stack.
    if (operators_.size() >= kStackLimit) return fail({Kind::NestedTooDeeply});
    operators_.push_back(code);
    return true;
  }

  std::optional<std::uint32_t> pop_operand() {
    if (operands_.empty()) {
      fail({Kind::MissingOperand});
      return std::nullopt;
    }
    // A group joined by commas cannot serve as one operand: function 23 with two arguments fails
    // here with a count of 2.
    if (operands_.back().size() != 1) {
      fail({Kind::ExpectedOneOperand, 0, static_cast<std::uint32_t>(operands_.back().size())});
      return std::nullopt;
    }
    const std::uint32_t node = operands_.back().front();
    operands_.pop_back();
    return node;
  }

  bool reduce(std::int32_t code) {
    using K = ExprStep::Kind;
    if (code == kClose) {
      // Reduces back to the matching opening bracket or to a function code, which acts as its own
      // opening bracket. For 25, "a", 17, "b", 1 the comma joins the two texts, then 25 takes the
      // group and the loop ends. A nested closing bracket is reduced first, up to its own opening.
      while (!operators_.empty()) {
        const std::int32_t top = operators_.back();
        operators_.pop_back();
        if (!reduce(top)) return false;
        if (top > kLastOperator || top == kOpen) break;
      }
      return true;
    }
    if (code == kOpen) return true;
    if (code == kComma) {
      if (operands_.size() < 2) return fail({Kind::MissingOperand});
      std::vector<std::uint32_t> right = std::move(operands_.back());
      operands_.pop_back();
      std::vector<std::uint32_t> left = std::move(operands_.back());
      operands_.pop_back();
      // Too long a list is no error: both groups give way to a single integer 0. The nodes they
      // named stay in nodes_, but flatten() no longer reaches them.
      if (left.size() + right.size() > kArgumentLimit) {
        Node zero;
        zero.value = std::int32_t{0};
        operands_.push_back({add(std::move(zero))});
      } else {
        // Waiting commas are reduced from the last to the first, so the right group may already
        // hold several arguments; appending it to the left one keeps the written order.
        left.insert(left.end(), right.begin(), right.end());
        operands_.push_back(std::move(left));
      }
      return true;
    }
    if (code == 7 || code == 20) {
      const auto child = pop_operand();
      if (!child) return false;
      operands_.push_back({add(K::Unary, code, {*child})});
      return true;
    }
    if (code == kSubtract) {
      const auto right = pop_operand();
      if (!right) return false;
      // With no operand left the code is a negation: the entries 6 and 5 give a unary step over 5.
      // The test looks at the whole operand stack.
      if (operands_.empty()) {
        operands_.push_back({add(K::Unary, code, {*right})});
        return true;
      }
      const auto left = pop_operand();
      if (!left) return false;
      operands_.push_back({add(K::Binary, code, {*left, *right})});
      return true;
    }
    if (code <= kLastOperator) {
      const auto right = pop_operand();
      if (!right) return false;
      const auto left = pop_operand();
      if (!left) return false;
      operands_.push_back({add(K::Binary, code, {*left, *right})});
      return true;
    }
    // From here on the code is a function. The popped right operand of the binary cases above has
    // no counterpart: a list call takes its whole group at once, already in order.
    switch (arg_class(code)) {
      case ArgClass::None:
        operands_.push_back({add(K::Call, code, {})});
        return true;
      case ArgClass::One: {
        const auto arg = pop_operand();
        if (!arg) return false;
        operands_.push_back({add(K::Call, code, {*arg})});
        return true;
      }
      case ArgClass::List: {
        if (operands_.empty()) return fail({Kind::MissingOperand});
        std::vector<std::uint32_t> args = std::move(operands_.back());
        operands_.pop_back();
        operands_.push_back({add(K::Call, code, std::move(args))});
        return true;
      }
    }
    util::panic("function class out of range");
  }

  // Children before parents, left to right, without recursion: a statement may nest as deep as it is long.
  MenuExpr flatten(std::uint32_t root) const {
    MenuExpr out;
    std::uint32_t depth = 0;
    struct Visit {
      std::uint32_t node;
      std::size_t next_child;
    };
    std::vector<Visit> pending{{root, 0}};
    while (!pending.empty()) {
      // The reference is dead once pending grows, so next_child is advanced before the push and
      // the loop starts over right after it.
      Visit& visit = pending.back();
      const Node& node = nodes_[visit.node];
      // The table lookup asks nothing of its arguments unless it has exactly four.
      const bool skips_args = node.kind == ExprStep::Kind::Call && node.code == 56 && node.children.size() != 4;
      if (!skips_args && visit.next_child < node.children.size()) {
        const std::uint32_t child = node.children[visit.next_child++];
        pending.push_back({child, 0});
        continue;
      }
      ExprStep step;
      step.kind = node.kind;
      step.code = node.code;
      step.value = node.value;
      const std::uint32_t taken = skips_args ? 0 : static_cast<std::uint32_t>(node.children.size());
      step.arg_count = static_cast<std::uint8_t>(taken);
      // A step takes its arguments off the evaluation stack and leaves one value. For 8 - 3 the
      // depth goes 1, 2, then 2 - 2 + 1 = 1, so stack_depth is 2. It cannot wrap below zero, as
      // each argument counted has left a value.
      depth = depth - taken + 1;
      out.stack_depth = std::max(out.stack_depth, depth);
      out.steps.push_back(std::move(step));
      pending.pop_back();
    }
    return out;
  }

  std::vector<Node> nodes_;
  std::vector<std::int32_t> operators_;
  std::vector<std::vector<std::uint32_t>> operands_;
  ExprParseError error_;
};

}  // namespace

ArgClass arg_class(std::int32_t id) {
  switch (id) {
    case 25:
    case 26:
    case 56:
    case 57:
    case 74:
      return ArgClass::List;
    case 23: case 24: case 28: case 29: case 30: case 31: case 32: case 38: case 40: case 41: case 42:
    case 43: case 44: case 52: case 55: case 58: case 59: case 60: case 61: case 63: case 64: case 65:
    case 66: case 67: case 71: case 75: case 76: case 77:
      return ArgClass::One;
    // An operand given to a function of this class is not consumed by the call and stays on the
    // operand stack.
    default:
      return ArgClass::None;
  }
}

std::expected<MenuExpr, ExprParseError> compile_entries(const zone::MenuStatement& entries) {
  return Compiler().run(entries);
}

std::optional<MenuExpr> compile(std::string_view menu, std::string_view name, const zone::MenuStatement& entries) {
  // An empty statement is no mistake, so it returns before compile_entries(), which would report
  // it as an empty expression and cause a warning.
  if (entries.empty()) return std::nullopt;
  auto compiled = compile_entries(entries);
  if (!compiled) {
    logging::warn("orvik::ui", "menu expression does not parse, using its default",
                  {{"menu", menu}, {"expr", name}, {"error", compiled.error().text()}});
    return std::nullopt;
  }
  return std::move(*compiled);
}

}  // namespace expr
}  // namespace ui
