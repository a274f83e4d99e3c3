// The syntax tree of one script file: what the parser makes and the compiler walks. Plain owned data: a
// ParsedFile owns its includes and functions, every node owns its children (boxed where a node holds one of
// its own kind) and its texts, and nothing refers back to the tokens. Names are already lower case; string,
// localized-string and animation-tree texts keep their case. Every statement and expression carries a line;
// columns live only in error messages.
//
// Node kinds are std::variant alternatives in the declared order of the tree (expr::Int is index 0 of
// ExprKind, stmt::Empty index 0 of StmtKind), so `kind.index()` and std::visit both work. The parser bounds
// how deep the tree nests, so walking it recursively is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gsc {

enum class UnaryOp : std::uint8_t { Neg = 0, Not = 1, BitNot = 2 };

// Codes 0 to 15 follow the order of the arithmetic and comparison instructions; And and Or short-circuit.
enum class BinaryOp : std::uint8_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Mod = 4,
  BitAnd = 5,
  BitOr = 6,
  BitXor = 7,
  Shl = 8,
  Shr = 9,
  Eq = 10,
  Ne = 11,
  Lt = 12,
  Le = 13,
  Gt = 14,
  Ge = 15,
  And = 16,
  Or = 17,
};

enum class CallMode : std::uint8_t { Plain = 0, Thread = 1, ChildThread = 2 };

enum class EventKind : std::uint8_t { Waittill = 0, WaittillMatch = 1, Notify = 2, Endon = 3 };

struct Expr;
struct Stmt;
using ExprBox = std::unique_ptr<Expr>;
using StmtBox = std::unique_ptr<Stmt>;

// ---------------------------------------------------------------------------------------------------
// Expressions

namespace callee {
struct Name {
  std::string name;
};
struct Qualified {
  std::string file;  // as written (lower case), not normalised
  std::string name;
};
struct Pointer {
  ExprBox target;
};
}  // namespace callee

using Callee = std::variant<callee::Name, callee::Qualified, callee::Pointer>;

struct Call {
  Callee callee;
  std::vector<Expr> args;
  ExprBox object;  // the expression before a method call; none for a plain call
  CallMode mode = CallMode::Plain;
  std::uint32_t line = 0;  // the call's first token: "thread"/"childthread", the name, or the first "["
};

namespace expr {
struct Int {
  std::int32_t value = 0;
};
struct Float {
  float value = 0;
};
struct Str {
  std::string text;
};
struct LocStr {
  std::string text;
};
struct AnimRef {
  std::string name;
};
struct AnimTree {};
struct Undefined {};
struct SelfRef {};
struct Level {};
struct Game {};
struct AnimGlobal {};
struct Local {
  std::string name;
};
struct Vector {
  ExprBox x, y, z;
};
struct EmptyArray {};
struct Field {
  ExprBox object;
  std::string name;
};
struct Index {
  ExprBox object;
  ExprBox index;
};
struct FuncRef {
  std::optional<std::string> file;  // as written (lower case), not normalised
  std::string name;
};
using Call = gsc::Call;
struct Unary {
  UnaryOp op = UnaryOp::Neg;
  ExprBox operand;
};
struct Binary {
  BinaryOp op = BinaryOp::Add;
  ExprBox left;
  ExprBox right;
};
}  // namespace expr

using ExprKind =
    std::variant<expr::Int, expr::Float, expr::Str, expr::LocStr, expr::AnimRef, expr::AnimTree, expr::Undefined,
                 expr::SelfRef, expr::Level, expr::Game, expr::AnimGlobal, expr::Local, expr::Vector, expr::EmptyArray,
                 expr::Field, expr::Index, expr::FuncRef, expr::Call, expr::Unary, expr::Binary>;

struct Expr {
  ExprKind kind;
  std::uint32_t line = 0;
};

// ---------------------------------------------------------------------------------------------------
// Statements

struct SwitchItem;

namespace stmt {
struct Empty {};  // ";" alone, and the statement calls of prof_begin and prof_end
struct ExprStmt {
  Expr call;  // always a Call
};
struct Assign {
  Expr target;
  Expr value;
  std::optional<BinaryOp> op;  // none for "="; Add .. Shr for "+=" .. ">>="
};
struct IncDec {
  Expr target;
  std::int32_t delta = 1;
};
struct Block {
  std::vector<Stmt> body;
};
struct DevBlock {
  std::vector<Stmt> body;
};
struct If {
  Expr condition;
  StmtBox then_branch;
  StmtBox else_branch;  // may be empty
};
struct While {
  Expr condition;
  StmtBox body;
};
struct For {
  StmtBox init;  // a simple statement, may be empty
  std::optional<Expr> condition;
  StmtBox step;  // a simple statement, may be empty
  StmtBox body;
};
struct Switch {
  Expr subject;
  std::vector<SwitchItem> items;
};
struct Break {};
struct Continue {};
struct Return {
  std::optional<Expr> value;
};
struct Wait {
  Expr duration;
};
struct WaittillFrameEnd {};
struct Event {
  Expr object;
  EventKind kind = EventKind::Waittill;
  std::vector<Expr> args;  // at least one; the first names the event
};
}  // namespace stmt

using StmtKind = std::variant<stmt::Empty, stmt::ExprStmt, stmt::Assign, stmt::IncDec, stmt::Block, stmt::DevBlock,
                              stmt::If, stmt::While, stmt::For, stmt::Switch, stmt::Break, stmt::Continue, stmt::Return,
                              stmt::Wait, stmt::WaittillFrameEnd, stmt::Event>;

struct Stmt {
  StmtKind kind;
  std::uint32_t line = 0;  // the statement's first token
};

// One entry of a switch body in source order: a label, or a statement the labels before it lead to.
struct SwitchItem {
  struct Case {
    Expr label;
  };
  struct Default {};
  std::variant<Case, Default, Stmt> item;
};

// ---------------------------------------------------------------------------------------------------
// Files

struct Include {
  std::string path;  // normalised: lower case, backslash separators, no ".gsc"
  std::uint32_t line = 0;
};

struct FunctionDef {
  std::string name;
  std::vector<std::string> params;
  std::vector<Stmt> body;
  std::optional<std::string> animtree;  // the last "#using_animtree" before the function, as written
  bool dev = false;                     // inside a top-level "/#" ... "#/" group
  std::uint32_t line = 0;               // the line of the function's name
};

struct ParsedFile {
  std::vector<Include> includes;
  std::vector<FunctionDef> functions;
};

}  // namespace gsc
