/*
 * Turns script text into a syntax tree by recursive descent over a token list that is built
 * completely before parsing starts. Top-level parsing gathers includes and functions; function
 * bodies go through the statement methods, which call the expression methods, which call back into
 * each other for operands, indexes and arguments. The methods share a read position, the animtree
 * currently in force and a nesting counter. Failures travel outward as the error half of a
 * std::expected, so each caller tests a result before using it. Texts are moved out of tokens as
 * they are consumed, so the position only moves forward and nothing is parsed twice.
 */
#include "gsc/parser.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <vector>

#include "gsc/lexer.h"
#include "util/ascii.h"

namespace gsc::parser {

std::string script_file_key(std::string_view path) {
  std::string key = util::to_lower(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  // ends_with guarantees at least four characters, so the subtraction cannot wrap. A name that is
  // just ".gsc" yields an empty key.
  if (key.ends_with(".gsc")) key.resize(key.size() - 4);
  return key;
}

namespace {

// Result type of the parsing methods. A method that receives a failure hands the same CompileError
// on unchanged, so the position reported is the one recorded where parsing first failed.
template <class T>
using Parsed = std::expected<T, CompileError>;

using K = TokenKind;

struct Infix {
  std::uint8_t precedence = 0;  // 0: not an infix operator
  BinaryOp op = BinaryOp::Add;
};

// Indexed directly by token kind, so kTokenKindCount must exceed the value of every kind. A larger
// precedence binds tighter, and kinds not set below keep 0, which ends the operator loop in
// parse_expression. Equality (6) ranks above bitwise and (5), so "a & b == c" groups as "a & (b ==
// c)".
constexpr std::array<Infix, kTokenKindCount> kInfix = [] {
  std::array<Infix, kTokenKindCount> t{};
  const auto set = [&t](K k, std::uint8_t p, BinaryOp op) { t[static_cast<std::size_t>(k)] = {p, op}; };
  set(K::Star, 10, BinaryOp::Mul);
  set(K::Slash, 10, BinaryOp::Div);
  set(K::Percent, 10, BinaryOp::Mod);
  set(K::Plus, 9, BinaryOp::Add);
  set(K::Minus, 9, BinaryOp::Sub);
  set(K::Shl, 8, BinaryOp::Shl);
  set(K::Shr, 8, BinaryOp::Shr);
  set(K::Lt, 7, BinaryOp::Lt);
  set(K::Le, 7, BinaryOp::Le);
  set(K::Gt, 7, BinaryOp::Gt);
  set(K::Ge, 7, BinaryOp::Ge);
  set(K::EqEq, 6, BinaryOp::Eq);
  set(K::Ne, 6, BinaryOp::Ne);
  set(K::Amp, 5, BinaryOp::BitAnd);
  set(K::Caret, 4, BinaryOp::BitXor);
  set(K::Pipe, 3, BinaryOp::BitOr);
  set(K::AndAnd, 2, BinaryOp::And);
  set(K::OrOr, 1, BinaryOp::Or);
  return t;
}();

// Gives the operator to combine with the old value, or nullopt for plain "=".
// parse_simple_statement passes the result straight into stmt::Assign, so a new compound token
// needs an entry here as well as in its case list; otherwise it would be stored as a plain
// assignment.
std::optional<BinaryOp> compound_op(K k) {
  switch (k) {
    case K::PlusAssign: return BinaryOp::Add;
    case K::MinusAssign: return BinaryOp::Sub;
    case K::StarAssign: return BinaryOp::Mul;
    case K::SlashAssign: return BinaryOp::Div;
    case K::PercentAssign: return BinaryOp::Mod;
    case K::AmpAssign: return BinaryOp::BitAnd;
    case K::PipeAssign: return BinaryOp::BitOr;
    case K::CaretAssign: return BinaryOp::BitXor;
    case K::ShlAssign: return BinaryOp::Shl;
    case K::ShrAssign: return BinaryOp::Shr;
    default: return std::nullopt;
  }
}

template <class T>
Expr make_expr(T kind, std::uint32_t line) {
  return Expr{ExprKind(std::move(kind)), line};
}

// These overloads move a node to the heap, because the tree types contain themselves and can only
// do so through a pointer. The parent node owns the child.
ExprBox box(Expr e) { return std::make_unique<Expr>(std::move(e)); }
StmtBox box(Stmt s) { return std::make_unique<Stmt>(std::move(s)); }

// Holds the state for one file and is used for a single run: consumed tokens lose their texts, so
// a second run over the same object would not work.
class Parser {
 public:
  // The list must hold at least one token, since the accessors index it unchecked, and must end in
  // Eof, the one kind on which the outermost top-level loop succeeds.
  explicit Parser(std::vector<PositionedToken> tokens) : tokens_(std::move(tokens)) {}

  Parsed<ParsedFile> run() {
    ParsedFile file;
    // Functions and includes are appended to the local file as they are read; on an error it is
    // dropped with whatever it had gathered.
    if (auto r = parse_top_level(file, false); !r) return std::unexpected(r.error());
    return file;
  }

 private:
  // ---- primitives ----

  const PositionedToken& current() const { return tokens_[pos_]; }
  K kind() const { return tokens_[pos_].token.kind; }
  // One token of lookahead is enough to tell "[[" from "[", "[]" from an index, and a call from a
  // plain name. Past the end it answers Eof, so callers need no bounds check.
  K next_kind() const { return pos_ + 1 < tokens_.size() ? tokens_[pos_ + 1].token.kind : K::Eof; }
  std::uint32_t line() const { return tokens_[pos_].line; }

  // Consumed tokens are never looked at again, so their texts may be moved out of them.
  PositionedToken& next() {
    // The last token is returned again and again without advancing, which keeps pos_ in range.
    // Code that takes a token blindly, such as the field name after a dot, then sees Eof and
    // reports it.
    PositionedToken& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }

  bool eat(K k) {
    if (kind() != k) return false;
    next();
    return true;
  }

  std::unexpected<CompileError> error_here(std::string message) const {
    return std::unexpected(
        CompileError{CompileErrorKind::Syntax, {}, current().line, current().column, std::move(message)});
  }

  // A mismatch consumes nothing, so the error carries the line and column of the token that did
  // not fit.
  Parsed<void> expect(K k) {
    if (eat(k)) return {};
    return error_here(fmt::format("expected {}, found {}", lexer::kind_name(k), lexer::token_text(current().token)));
  }

  // Keywords have kinds of their own and are refused here. The returned string is moved out of the
  // token, which is empty or unspecified afterwards.
  Parsed<std::string> expect_identifier() {
    if (kind() != K::Ident) return error_here("expected identifier, found " + lexer::token_text(current().token));
    return std::move(next().token.text);
  }

  // Takes both parentheses or neither. With anything between them the "(" stays in place, and the
  // caller's check for the following token reports it.
  void skip_empty_parens() {
    if (kind() == K::LParen && next_kind() == K::RParen) {
      next();
      next();
    }
  }

  // Nesting: every nested statement, bracket, prefix operator and every operator or postfix form applied in
  // a chain is one level; the tree can never be deeper than the levels counted, so the compiler's walks and
  // the tree's destruction stay within bounds as well as this parser.
  class Level {
   public:
    // Remembers the depth on entry and puts it back on every exit, early error returns included.
    // It adds nothing itself: deeper() does the counting, and several calls may pile up under one
    // guard. The guard must therefore be declared before the first deeper() it is to undo.
    explicit Level(std::uint32_t& depth) : depth_(depth), saved_(depth) {}
    ~Level() { depth_ = saved_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    std::uint32_t& depth_;
    std::uint32_t saved_;
  };

  // Level 256 is accepted and level 257 refused. The increment stays in force until the nearest
  // enclosing Level guard ends, so a caller needs such a guard in its own frame or further up.
  Parsed<void> deeper() {
    if (++depth_ > kMaxNesting) return error_here(fmt::format("nesting deeper than {} levels", kMaxNesting));
    return {};
  }

  // ---- top level ----

  Parsed<void> parse_top_level(ParsedFile& file, bool dev) {
    for (;;) {
      switch (kind()) {
        case K::Ident: {
          auto function = parse_function(dev);
          if (!function) return std::unexpected(function.error());
          file.functions.push_back(std::move(*function));
          break;
        }
        case K::Include: {
          const std::uint32_t include_line = line();
          next();
          auto first = expect_identifier();
          if (!first) return std::unexpected(first.error());
          // The path is rebuilt from its parts with backslashes, so the tokens a, Slash, b give
          // "a\b" whatever spacing stood between them.
          std::string path = std::move(*first);
          while (eat(K::Slash)) {
            auto part = expect_identifier();
            if (!part) return std::unexpected(part.error());
            path += '\\';
            path += *part;
          }
          if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
          file.includes.push_back({script_file_key(path), include_line});
          break;
        }
        case K::UsingAnimtree: {
          next();
          if (auto r = expect(K::LParen); !r) return std::unexpected(r.error());
          Token& name = next().token;
          if (name.kind != K::Str) return error_here("expected animtree name, found " + lexer::token_text(name));
          std::string tree = std::move(name.text);
          if (auto r = expect(K::RParen); !r) return std::unexpected(r.error());
          if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
          // Set only once the whole directive has parsed. It stays in force for the functions that
          // follow until another directive replaces it, also across the borders of a dev section.
          animtree_ = std::move(tree);
          break;
        }
        case K::DevOpen:
          if (dev) return unexpected_at_top_level();
          next();
          if (auto r = parse_top_level(file, true); !r) return std::unexpected(r.error());
          break;
        case K::DevClose:
          if (!dev) return unexpected_at_top_level();
          next();
          return {};
        case K::Eof:
          // Reaching the end inside a dev section means it was never closed.
          if (dev) return unexpected_at_top_level();
          return {};
        default: return unexpected_at_top_level();
      }
    }
  }

  std::unexpected<CompileError> unexpected_at_top_level() const {
    return error_here(fmt::format("unexpected {} at top level", lexer::token_text(current().token)));
  }

  // Repeated parameter names are kept as written; no check for duplicates happens here. The loop
  // reads a name first and then ")" or ",", so a comma right before ")" fails on the missing name.
  Parsed<FunctionDef> parse_function(bool dev) {
    FunctionDef f;
    f.line = line();
    auto name = expect_identifier();
    if (!name) return std::unexpected(name.error());
    f.name = std::move(*name);
    if (auto r = expect(K::LParen); !r) return std::unexpected(r.error());
    if (!eat(K::RParen)) {
      for (;;) {
        auto param = expect_identifier();
        if (!param) return std::unexpected(param.error());
        f.params.push_back(std::move(*param));
        if (eat(K::RParen)) break;
        if (auto r = expect(K::Comma); !r) return std::unexpected(r.error());
      }
    }
    if (auto r = expect(K::LBrace); !r) return std::unexpected(r.error());
    // Each function gets the full nesting allowance. The braces of the body itself are not
    // counted, so a statement directly inside it is at level 1.
    depth_ = 0;
    auto body = parse_block_until(K::RBrace);
    if (!body) return std::unexpected(body.error());
    f.body = std::move(*body);
    // Copied, not moved, because later functions may need the same tree.
    f.animtree = animtree_;
    f.dev = dev;
    return f;
  }

  // ---- statements ----

  Parsed<std::vector<Stmt>> parse_block_until(K closing) {
    std::vector<Stmt> body;
    for (;;) {
      if (eat(closing)) return body;
      // Stopping here names the closing token that was expected, which parse_statement could not
      // do.
      if (kind() == K::Eof) return error_here(fmt::format("expected {}, found end of file", lexer::kind_name(closing)));
      auto s = parse_statement();
      if (!s) return std::unexpected(s.error());
      body.push_back(std::move(*s));
    }
  }

  Parsed<Expr> parse_condition() {
    if (auto r = expect(K::LParen); !r) return std::unexpected(r.error());
    auto e = parse_expression(1);
    if (!e) return std::unexpected(e.error());
    if (auto r = expect(K::RParen); !r) return std::unexpected(r.error());
    return std::move(*e);
  }

  // Serves the first and last slots of a for header. A null box means the slot was empty; the stop
  // token is left for the caller to check and consume.
  Parsed<StmtBox> parse_optional_simple(K stop) {
    if (kind() == stop) return StmtBox();
    const std::uint32_t first_line = line();
    auto s = parse_simple_statement();
    if (!s) return std::unexpected(s.error());
    return box(Stmt{std::move(*s), first_line});
  }

  // One statement. Each form is its own function kept out of line, so that the frame repeated once per
  // nesting level holds only what that form needs.
  Parsed<Stmt> parse_statement() {
    // The guard covers the whole statement, so siblings in a block start from the same depth and
    // only statements inside statements add up.
    Level level(depth_);
    if (auto r = deeper(); !r) return std::unexpected(r.error());
    const std::uint32_t first_line = line();
    Parsed<StmtKind> kind_or_error = parse_statement_kind();
    if (!kind_or_error) return std::unexpected(kind_or_error.error());
    return Stmt{std::move(*kind_or_error), first_line};
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_statement_kind() {
    switch (kind()) {
      // A block adds no level of its own here: parse_statement has counted it, and each statement
      // inside counts itself.
      case K::LBrace: {
        next();
        auto body = parse_block_until(K::RBrace);
        if (!body) return std::unexpected(body.error());
        return stmt::Block{std::move(*body)};
      }
      case K::DevOpen: {
        next();
        auto body = parse_block_until(K::DevClose);
        if (!body) return std::unexpected(body.error());
        return stmt::DevBlock{std::move(*body)};
      }
      case K::Semi: next(); return stmt::Empty{};
      case K::If: return parse_if();
      case K::While: return parse_while();
      case K::For: return parse_for();
      case K::Switch: return parse_switch();
      // Accepted wherever a statement may stand; no check is made here that a loop or switch
      // encloses it.
      case K::Break:
      case K::Continue: {
        const bool is_break = kind() == K::Break;
        next();
        if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
        if (is_break) return stmt::Break{};
        return stmt::Continue{};
      }
      case K::Return: return parse_return();
      case K::Ident:
        // These two calls are dropped from the tree. Their arguments must still parse correctly,
        // and an Empty statement takes their place so that they remain valid as the sole body of
        // an if or a loop.
        if (current().token.text == "prof_begin" || current().token.text == "prof_end") {
          next();
          auto dropped = parse_arguments();
          if (!dropped) return std::unexpected(dropped.error());
          if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
          return stmt::Empty{};
        }
        break;
      default: break;
    }
    // Simple statements do not consume their terminator, because a for header ends them with ";"
    // in one slot and ")" in the other. The semicolon is therefore demanded here.
    auto simple = parse_simple_statement();
    if (!simple) return std::unexpected(simple.error());
    if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
    return std::move(*simple);
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_if() {
    next();
    auto condition = parse_condition();
    if (!condition) return std::unexpected(condition.error());
    auto then_branch = parse_statement();
    if (!then_branch) return std::unexpected(then_branch.error());
    stmt::If s{std::move(*condition), box(std::move(*then_branch)), nullptr};
    // An else goes to the nearest if, since the inner parse_if runs first and takes it: in "if (a)
    // if (b) f(); else g();" it belongs to b. An "else if" is an if statement nested in the else
    // branch, so each link of a long chain costs one more level.
    if (eat(K::Else)) {
      auto else_branch = parse_statement();
      if (!else_branch) return std::unexpected(else_branch.error());
      s.else_branch = box(std::move(*else_branch));
    }
    return s;
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_while() {
    next();
    auto condition = parse_condition();
    if (!condition) return std::unexpected(condition.error());
    auto body = parse_statement();
    if (!body) return std::unexpected(body.error());
    return stmt::While{std::move(*condition), box(std::move(*body))};
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_for() {
    next();
    if (auto r = expect(K::LParen); !r) return std::unexpected(r.error());
    auto init = parse_optional_simple(K::Semi);
    if (!init) return std::unexpected(init.error());
    if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
    // Stays empty for a header such as "for (;;)", which keeps a missing condition distinct from
    // any written one.
    std::optional<Expr> condition;
    if (kind() != K::Semi) {
      auto c = parse_expression(1);
      if (!c) return std::unexpected(c.error());
      condition = std::move(*c);
    }
    if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
    auto step = parse_optional_simple(K::RParen);
    if (!step) return std::unexpected(step.error());
    if (auto r = expect(K::RParen); !r) return std::unexpected(r.error());
    auto body = parse_statement();
    if (!body) return std::unexpected(body.error());
    return stmt::For{std::move(*init), std::move(condition), std::move(*step), box(std::move(*body))};
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_switch() {
    next();
    auto subject = parse_condition();
    if (!subject) return std::unexpected(subject.error());
    if (auto r = expect(K::LBrace); !r) return std::unexpected(r.error());
    // Labels and statements are kept in one flat list in source order, so falling through needs no
    // special form. "case 1: case 2: f(); break;" gives four items: two labels, the call and the
    // break. Statements before the first label and repeated labels are accepted here.
    std::vector<SwitchItem> items;
    while (!eat(K::RBrace)) {
      if (kind() == K::Case) {
        next();
        auto label = parse_expression(1);
        if (!label) return std::unexpected(label.error());
        items.push_back({SwitchItem::Case{std::move(*label)}});
        if (auto r = expect(K::Colon); !r) return std::unexpected(r.error());
      } else if (kind() == K::Default) {
        next();
        if (auto r = expect(K::Colon); !r) return std::unexpected(r.error());
        items.push_back({SwitchItem::Default{}});
      } else if (kind() == K::Eof) {
        return error_here("unterminated switch");
      } else {
        auto s = parse_statement();
        if (!s) return std::unexpected(s.error());
        items.push_back({std::move(*s)});
      }
    }
    return stmt::Switch{std::move(*subject), std::move(items)};
  }

  [[gnu::noinline]] Parsed<StmtKind> parse_return() {
    next();
    // Keeps a bare return distinct from one that returns a value, including an explicit undefined.
    std::optional<Expr> value;
    if (kind() != K::Semi) {
      auto v = parse_expression(1);
      if (!v) return std::unexpected(v.error());
      value = std::move(*v);
    }
    if (auto r = expect(K::Semi); !r) return std::unexpected(r.error());
    return stmt::Return{std::move(value)};
  }

  // Leaves the token after the statement to the caller. The left side is read as a postfix
  // expression rather than a full one, so "a + b" stops at "+" and is refused as a statement.
  Parsed<StmtKind> parse_simple_statement() {
    if (eat(K::Wait)) {
      auto duration = parse_expression(1);
      if (!duration) return std::unexpected(duration.error());
      return stmt::Wait{std::move(*duration)};
    }
    if (eat(K::WaittillFrameEnd)) {
      skip_empty_parens();
      return stmt::WaittillFrameEnd{};
    }
    auto left = parse_postfix();
    if (!left) return std::unexpected(left.error());
    // Saved before next() moves on, because the kind is needed again below to pick the event, the
    // operator or the increment.
    const K k = kind();
    switch (k) {
      // These words are keywords, not identifiers, so the postfix loop stops before them instead
      // of reading "x notify(...)" as a method call. As they are handled only here, they cannot
      // occur inside an expression.
      case K::Waittill:
      case K::WaittillMatch:
      case K::Notify:
      case K::Endon: {
        next();
        auto args = parse_arguments();
        if (!args) return std::unexpected(args.error());
        if (args->empty()) return error_here("event statement needs an event name");
        const EventKind event = k == K::Waittill        ? EventKind::Waittill
                                : k == K::WaittillMatch ? EventKind::WaittillMatch
                                : k == K::Notify        ? EventKind::Notify
                                                        : EventKind::Endon;
        return stmt::Event{std::move(*left), event, std::move(*args)};
      }
      // An object written in front is parsed and then discarded; the result is the same node as
      // without one.
      case K::WaittillFrameEnd:
        next();
        skip_empty_parens();
        return stmt::WaittillFrameEnd{};
      case K::Assign:
      case K::PlusAssign:
      case K::MinusAssign:
      case K::StarAssign:
      case K::SlashAssign:
      case K::PercentAssign:
      case K::AmpAssign:
      case K::PipeAssign:
      case K::CaretAssign:
      case K::ShlAssign:
      case K::ShrAssign: {
        next();
        auto value = parse_expression(1);
        if (!value) return std::unexpected(value.error());
        return stmt::Assign{std::move(*left), std::move(*value), compound_op(k)};
      }
      // Increment and decrement exist only as statements and only after their operand. "x = i++"
      // fails where the semicolon is expected, and "++i" fails in parse_primary.
      case K::PlusPlus:
      case K::MinusMinus: next(); return stmt::IncDec{std::move(*left), k == K::PlusPlus ? 1 : -1};
      default:
        // Of the remaining expressions only a call may stand alone.
        if (std::holds_alternative<expr::Call>(left->kind)) return stmt::ExprStmt{std::move(*left)};
        return error_here("expression is not a statement");
    }
  }

  // ---- expressions ----

 public:
  // Precedence climbing: takes operators whose precedence is at least min_precedence and leaves
  // weaker ones to the caller. Callers wanting a whole expression pass 1, the weakest operator's
  // value.
  Parsed<Expr> parse_expression(std::uint8_t min_precedence) {
    Level level(depth_);
    auto left = parse_unary();
    if (!left) return std::unexpected(left.error());
    Expr result = std::move(*left);
    for (;;) {
      const Infix infix = kInfix[static_cast<std::size_t>(kind())];
      if (infix.precedence == 0 || infix.precedence < min_precedence) break;
      // A chain such as "a + b + c" is built by this loop without recursion, yet its tree gets one
      // node deeper on the left per operator. The count therefore grows with each operator and is
      // reset only when the expression ends.
      if (auto r = deeper(); !r) return std::unexpected(r.error());
      const std::uint32_t op_line = line();
      next();
      // Adding 1 makes equal operators group to the left. In "a - b - c" the right side is parsed
      // with minimum 10, the second "-" has 9 and is left alone, so "a - b" is built first and
      // then becomes the left operand. In "a + b * c" the "*" has 10, passes, and "b * c" becomes
      // the right operand.
      auto right = parse_expression(static_cast<std::uint8_t>(infix.precedence + 1));
      if (!right) return std::unexpected(right.error());
      result = make_expr(expr::Binary{infix.op, box(std::move(result)), box(std::move(*right))}, op_line);
    }
    return result;
  }

 private:
  // Prefix operators bind tighter than the infix ones and looser than postfix forms: "!a == b" is
  // "(!a) == b", and "-a.b" negates the field. A negative number is a Neg node around a positive
  // literal.
  Parsed<Expr> parse_unary() {
    const K k = kind();
    if (k != K::Minus && k != K::Bang && k != K::Tilde) return parse_postfix();
    Level level(depth_);
    if (auto r = deeper(); !r) return std::unexpected(r.error());
    const std::uint32_t op_line = line();
    next();
    auto operand = parse_unary();
    if (!operand) return std::unexpected(operand.error());
    const UnaryOp op = k == K::Minus ? UnaryOp::Neg : k == K::Bang ? UnaryOp::Not : UnaryOp::BitNot;
    return make_expr(expr::Unary{op, box(std::move(*operand))}, op_line);
  }

  Parsed<Expr> parse_postfix() {
    // This guard also undoes the levels counted in parse_primary, parse_postfix_form and
    // parse_call, which have none of their own.
    Level level(depth_);
    auto e = parse_primary();
    if (!e) return std::unexpected(e.error());
    for (;;) {
      auto applied = parse_postfix_form(*e);
      if (!applied) return std::unexpected(applied.error());
      // False means that no further form follows, so the expression is complete; a failure was
      // already returned above.
      if (!*applied) return std::move(*e);
    }
  }

  // Wraps the expression in one postfix form when one follows; answers whether it did.
  [[gnu::noinline]] Parsed<bool> parse_postfix_form(Expr& e) {
    const K k = kind();
    // A single "[" is an index. Two in a row start a call through a pointer with this expression
    // as its object, so an index cannot itself begin with "[".
    if (k == K::LBracket && next_kind() != K::LBracket) {
      if (auto r = deeper(); !r) return std::unexpected(r.error());
      const std::uint32_t bracket_line = line();
      next();
      auto index = parse_expression(1);
      if (!index) return std::unexpected(index.error());
      if (auto r = expect(K::RBracket); !r) return std::unexpected(r.error());
      e = make_expr(expr::Index{box(std::move(e)), box(std::move(*index))}, bracket_line);
      return true;
    }
    // A name or thread keyword right after an expression makes that expression the object of a
    // call. Applied repeatedly, "a f() g()" calls g on the result of f. The expression is moved
    // away before the call is parsed, so after a failure it must not be used.
    if (k == K::Ident || k == K::Thread || k == K::ChildThread || k == K::LBracket) {
      if (auto r = deeper(); !r) return std::unexpected(r.error());
      auto call = parse_call(box(std::move(e)));
      if (!call) return std::unexpected(call.error());
      e = std::move(*call);
      return true;
    }
    if (k == K::Dot) {
      if (auto r = deeper(); !r) return std::unexpected(r.error());
      const std::uint32_t dot_line = line();
      next();
      Token& name = next().token;
      std::string field;
      if (name.kind == K::Ident) {
        field = std::move(name.text);
      } else if (is_keyword(name.kind)) {
        field = std::string(lexer::keyword_spelling(name.kind));
      } else {
        return error_here("expected field name, found " + lexer::token_text(name));
      }
      e = make_expr(expr::Field{box(std::move(e)), std::move(field)}, dot_line);
      return true;
    }
    return false;
  }

  [[gnu::noinline]] Parsed<Expr> parse_primary() {
    const std::uint32_t first_line = line();
    // The reference remains valid across next(), because tokens_ is never resized after
    // construction. Literal cases rely on this when they read the value after advancing.
    PositionedToken& t = tokens_[pos_];
    switch (t.token.kind) {
      case K::Ident: {
        // Tested before the name is moved out, since parse_call reads the same token again.
        if (next_kind() == K::LParen) return parse_call(nullptr);
        std::string name = std::move(next().token.text);
        if (!eat(K::ColonColon)) return make_expr(expr::Local{std::move(name)}, first_line);
        auto function = expect_identifier();
        if (!function) return std::unexpected(function.error());
        // With parentheses "a::b(x)" is a call; without them "a::b" is a reference to the
        // function.
        if (kind() == K::LParen) {
          auto args = parse_arguments();
          if (!args) return std::unexpected(args.error());
          Call call{callee::Qualified{std::move(name), std::move(*function)}, std::move(*args), nullptr,
                    CallMode::Plain, first_line};
          return make_expr(std::move(call), first_line);
        }
        return make_expr(expr::FuncRef{std::move(name), std::move(*function)}, first_line);
      }
      case K::Int:
        next();
        // Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1 and 2147483648
        // becomes -2147483648.
        return make_expr(expr::Int{static_cast<std::int32_t>(static_cast<std::uint32_t>(t.token.int_value))},
                         first_line);
      // Booleans have no node of their own: true and false become the integers 1 and 0.
      case K::True: next(); return make_expr(expr::Int{1}, first_line);
      case K::False: next(); return make_expr(expr::Int{0}, first_line);
      case K::Float: next(); return make_expr(expr::Float{t.token.float_value}, first_line);
      case K::Str: next(); return make_expr(expr::Str{std::move(t.token.text)}, first_line);
      case K::Thread:
      case K::ChildThread: return parse_call(nullptr);
      case K::Undefined: next(); return make_expr(expr::Undefined{}, first_line);
      case K::SelfKw: next(); return make_expr(expr::SelfRef{}, first_line);
      case K::Level: next(); return make_expr(expr::Level{}, first_line);
      case K::Game: next(); return make_expr(expr::Game{}, first_line);
      case K::AnimKw: next(); return make_expr(expr::AnimGlobal{}, first_line);
      case K::AnimTree: next(); return make_expr(expr::AnimTree{}, first_line);
      case K::LParen: {
        if (auto r = deeper(); !r) return std::unexpected(r.error());
        next();
        auto first = parse_expression(1);
        if (!first) return std::unexpected(first.error());
        // Plain grouping leaves no node behind; the shape of the tree already records it. The
        // level counted for the parenthesis still matters, because the parser recursed for it.
        if (eat(K::RParen)) return std::move(*first);
        return parse_vector_rest(std::move(*first), first_line);
      }
      case K::LBracket:
        if (next_kind() == K::RBracket) {
          next();
          next();
          return make_expr(expr::EmptyArray{}, first_line);
        }
        if (next_kind() == K::LBracket) return parse_call(nullptr);
        break;
      case K::ColonColon: {
        next();
        auto name = expect_identifier();
        if (!name) return std::unexpected(name.error());
        return make_expr(expr::FuncRef{std::nullopt, std::move(*name)}, first_line);
      }
      // Where an operand is expected, "%" starts an animation reference and "&" a localized
      // string. After a complete operand the same tokens are taken by the loop in parse_expression
      // as modulo and bitwise and, so the two readings never compete.
      case K::Percent: {
        next();
        auto name = expect_identifier();
        if (!name) return std::unexpected(name.error());
        return make_expr(expr::AnimRef{std::move(*name)}, first_line);
      }
      case K::Amp:
        if (next_kind() == K::Str) {
          next();
          return make_expr(expr::LocStr{std::move(next().token.text)}, first_line);
        }
        break;
      default: break;
    }
    // Paths that arrive here have consumed nothing, so the token still has its text and is also
    // the one whose position is reported.
    return error_here(fmt::format("unexpected {} in expression", lexer::token_text(t.token)));
  }

  // The second and third components of "(" x "," y "," z ")", after the first. Apart from the primary, so
  // that the frames of nested parentheses stay small.
  [[gnu::noinline]] Parsed<Expr> parse_vector_rest(Expr first, std::uint32_t first_line) {
    if (auto r = expect(K::Comma); !r) return std::unexpected(r.error());
    auto second = parse_expression(1);
    if (!second) return std::unexpected(second.error());
    if (auto r = expect(K::Comma); !r) return std::unexpected(r.error());
    auto third = parse_expression(1);
    if (!third) return std::unexpected(third.error());
    if (auto r = expect(K::RParen); !r) return std::unexpected(r.error());
    return make_expr(expr::Vector{box(std::move(first)), box(std::move(*second)), box(std::move(*third))}, first_line);
  }

  // A call with an optional object: name(args), file::name(args) or [[pointer]](args), each optionally
  // after "thread" or "childthread".
  Parsed<Expr> parse_call(ExprBox object) {
    const std::uint32_t call_line = line();
    CallMode mode = CallMode::Plain;
    if (eat(K::Thread)) {
      mode = CallMode::Thread;
    } else if (eat(K::ChildThread)) {
      mode = CallMode::ChildThread;
    }
    Callee callee;
    if (kind() == K::LBracket && next_kind() == K::LBracket) {
      if (auto r = deeper(); !r) return std::unexpected(r.error());
      next();
      next();
      auto pointer = parse_expression(1);
      if (!pointer) return std::unexpected(pointer.error());
      // The closing pair is read as two separate tokens, so "[[a[0]]]()" works: the index takes
      // the first bracket and the pointer call the other two.
      if (auto r = expect(K::RBracket); !r) return std::unexpected(r.error());
      if (auto r = expect(K::RBracket); !r) return std::unexpected(r.error());
      callee = callee::Pointer{box(std::move(*pointer))};
    } else {
      auto name = expect_identifier();
      if (!name) return std::unexpected(name.error());
      if (eat(K::ColonColon)) {
        auto function = expect_identifier();
        if (!function) return std::unexpected(function.error());
        callee = callee::Qualified{std::move(*name), std::move(*function)};
      } else {
        callee = callee::Name{std::move(*name)};
      }
    }
    auto args = parse_arguments();
    if (!args) return std::unexpected(args.error());
    return make_expr(Call{std::move(callee), std::move(*args), std::move(object), mode, call_line}, call_line);
  }

  // The list counts as one level, even when empty. Arguments do not add up, since parse_expression
  // restores the depth after each one; a long list is therefore no deeper than a short one. A
  // comma before ")" is refused because an expression must follow it.
  Parsed<std::vector<Expr>> parse_arguments() {
    Level level(depth_);
    if (auto r = deeper(); !r) return std::unexpected(r.error());
    if (auto r = expect(K::LParen); !r) return std::unexpected(r.error());
    std::vector<Expr> args;
    if (eat(K::RParen)) return args;
    for (;;) {
      auto arg = parse_expression(1);
      if (!arg) return std::unexpected(arg.error());
      args.push_back(std::move(*arg));
      if (eat(K::RParen)) return args;
      if (auto r = expect(K::Comma); !r) return std::unexpected(r.error());
    }
  }

  // Fixed in size after construction; references handed out by next() depend on that.
  std::vector<PositionedToken> tokens_;
  std::size_t pos_ = 0;
  // Empty until the first animtree directive of the file.
  std::optional<std::string> animtree_;
  // Levels open at the current position; raised by deeper() and restored by Level.
  std::uint32_t depth_ = 0;
};

}  // namespace

std::expected<ParsedFile, CompileError> parse_file(std::string_view text) {
  auto tokens = lexer::tokenize(text);
  // The whole text is tokenized first, so a lexer error near the end is reported even if a syntax
  // error stands earlier in the file.
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(std::move(*tokens)).run();
}

}  // namespace gsc::parser

