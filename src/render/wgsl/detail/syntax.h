// The WGSL front end's tokens and syntax tree. Nodes live in flat arrays of the `Syntax` and refer to each
// other by index; the checker writes its findings (types, constant values, what a name denotes) into the
// same nodes, and the lowering reads them from there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/wgsl/detail/types.h"

namespace render::wgsl::detail {

// A place in the source: 1-based line and column (columns count bytes; the subset is ASCII).
struct Loc {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

enum class Tok : std::uint8_t {
  End,
  Ident,
  IntLiteral,
  FloatLiteral,
  // Punctuation.
  LParen, RParen, LBrace, RBrace, LBracket, RBracket,
  Comma, Semicolon, Colon, Dot, At, Arrow,
  Plus, Minus, Star, Slash, Percent,
  Amp, Pipe, Caret, Tilde, Bang,
  AndAnd, OrOr,
  Lt, Gt, Le, Ge, EqEq, NotEq, Shl, Shr,
  Eq, PlusEq, MinusEq, StarEq, SlashEq, PercentEq, AmpEq, PipeEq, CaretEq, ShlEq, ShrEq,
  PlusPlus, MinusMinus,
  Underscore,
  // A '<' or '>' that opens or closes a template list (found by template-list discovery).
  TemplateOpen, TemplateClose,
  // Keywords.
  KwAlias, KwBreak, KwCase, KwConst, KwConstAssert, KwContinue, KwContinuing, KwDefault, KwDiagnostic,
  KwDiscard, KwElse, KwEnable, KwFalse, KwFn, KwFor, KwIf, KwLet, KwLoop, KwOverride, KwRequires,
  KwReturn, KwStruct, KwSwitch, KwTrue, KwVar, KwWhile,
};

// The source text of a punctuation token (a template list's '<' and '>' as such), "?" for any other.
std::string_view tok_spelling(Tok t);

// The operator of a compound assignment ("+=" gives Plus), End for any other token.
constexpr Tok compound_operator(Tok op) {
  switch (op) {
    case Tok::PlusEq: return Tok::Plus;
    case Tok::MinusEq: return Tok::Minus;
    case Tok::StarEq: return Tok::Star;
    case Tok::SlashEq: return Tok::Slash;
    case Tok::PercentEq: return Tok::Percent;
    case Tok::AmpEq: return Tok::Amp;
    case Tok::PipeEq: return Tok::Pipe;
    case Tok::CaretEq: return Tok::Caret;
    case Tok::ShlEq: return Tok::Shl;
    case Tok::ShrEq: return Tok::Shr;
    default: return Tok::End;
  }
}

struct Token {
  Tok kind = Tok::End;
  Loc loc;
  std::string_view text;
};

using Index = std::uint32_t;
inline constexpr Index kNone = ~Index{0};

// What an identifier in an expression or type turned out to denote (set by the checker).
enum class Denotes : std::uint8_t {
  Unresolved,
  Local,        // a let, var, const or parameter of a function: `decl` is the local's index
  GlobalConst,  // `decl` is the module const
  GlobalVar,    // `decl` is the module variable
  Type,         // a type or type generator
  Function,     // `decl` is the user function
  Builtin,      // `decl` is the row of the builtin table
};

enum class ExprKind : std::uint8_t {
  IntLiteral,
  FloatLiteral,
  BoolLiteral,
  Ident,    // `name` with an optional template list (`templates`, `template_count`)
  Call,     // callee `a` (an Ident), arguments `args`..`args + arg_count` in Syntax::lists
  Unary,    // op `op`, operand `a`
  Binary,   // op `op`, operands `a` and `b`
  Index,    // `a`[`b`]
  Member,   // `a`.`name`, name at `member_loc`
};

// How an expression is evaluated: when the module is made (a constant expression), or when it runs.
enum class Stage : std::uint8_t { Constant, Runtime };

struct Expr {
  ExprKind kind = ExprKind::IntLiteral;
  Tok op = Tok::End;
  Loc loc;         // where errors about it are reported
  Loc start;       // of its first token, an opening parenthesis included
  Loc op_loc;      // of a binary operator
  Loc member_loc;  // of a member name
  Loc after;       // of an Ident's next token
  std::string_view name;
  Index a = kNone;
  Index b = kNone;
  Index args = 0;  // first argument (or template argument) in Syntax::lists
  std::uint32_t arg_count = 0;
  bool has_templates = false;  // an Ident written with a template list

  // Checker findings.
  TypeId type = kNoType;
  Stage stage = Stage::Runtime;
  bool is_reference = false;  // names storage that can be assigned (a var, or part of one)
  Denotes denotes = Denotes::Unresolved;
  Index decl = kNone;
  Index value = kNone;        // constant value in Syntax::values, for Stage::Constant
  std::uint8_t swizzle[4] = {0, 0, 0, 0};
  std::uint8_t swizzle_count = 0;  // a Member on a vector: its components
  std::uint32_t member_index = 0;  // a Member on a struct
  TypeId callee_type = kNoType;    // a Call that constructs or converts: the type made
};

enum class StmtKind : std::uint8_t {
  Let, Var, Const,   // `name`, optional `type_expr`, optional initialiser `expr`
  Assign,            // `lhs` `op` `expr` (op Eq or a compound form)
  Increment, Decrement,  // `lhs`++ / `lhs`--
  Phony,             // _ = `expr`
  Call,              // `expr` is a call whose value is unused
  If,                // `expr` condition, `body` block, `else_stmt` (a Block or an If) or kNone
  For,               // `init`, `expr` condition (or kNone), `update`, `body`
  Return,            // optional `expr`
  Discard,
  Block,             // statements `first`..`first + count` in Syntax::lists
};

struct Stmt {
  StmtKind kind = StmtKind::Block;
  Tok op = Tok::End;
  Loc loc;
  Loc name_loc;
  Loc end_loc;  // a block's closing brace
  std::string_view name;
  Index type_expr = kNone;  // an Ident expression naming a type
  Index expr = kNone;
  Index lhs = kNone;
  Index body = kNone;
  Index else_stmt = kNone;
  Index init = kNone;
  Index update = kNone;
  Index first = 0;
  std::uint32_t count = 0;
  // Checker findings.
  Index local = kNone;  // a declaration: the index of its Local
};

enum class AttrKind : std::uint8_t { Group, Binding, Location, Builtin, Vertex, Fragment, Other };

struct Attribute {
  AttrKind kind = AttrKind::Other;
  Loc loc;
  std::string_view name;
  Index arg = kNone;  // its expression, for group, binding, location, builtin
  std::uint32_t arg_count = 0;
};

// Built-in values an entry point may take or give.
enum class BuiltinValue : std::uint8_t { None, Position, VertexIndex, InstanceIndex, FrontFacing, FragDepth, SampleIndex, SampleMask };

// The IO attributes of a parameter, a return type or a struct member, once checked.
struct IoAttrs {
  bool has_location = false;
  std::uint32_t location = 0;
  BuiltinValue builtin = BuiltinValue::None;
  Loc loc;  // of the first IO attribute
};

struct Member {
  std::string_view name;
  Loc loc;
  Index type_expr = kNone;
  Index attrs = 0;  // in Syntax::attrs
  std::uint32_t attr_count = 0;
  // Checker findings.
  TypeId type = kNoType;
  IoAttrs io;
};

struct Param {
  std::string_view name;
  Loc loc;
  Index type_expr = kNone;
  Index attrs = 0;
  std::uint32_t attr_count = 0;
  // Checker findings.
  Index local = kNone;
  IoAttrs io;
};

enum class DeclKind : std::uint8_t { Struct, Const, Var, Function };
enum class AddressSpace : std::uint8_t { Handle, Uniform, Function };
enum class StageAttr : std::uint8_t { None, Vertex, Fragment };

struct Decl {
  DeclKind kind = DeclKind::Const;
  std::string_view name;
  Loc loc;          // of its keyword (var, const, struct, fn)
  Loc name_loc;
  Index type_expr = kNone;  // a const or var's type, a function's return type
  Index expr = kNone;       // a const's initialiser
  Index attrs = 0;
  std::uint32_t attr_count = 0;
  Index ret_attrs = 0;      // a function's return-type attributes
  std::uint32_t ret_attr_count = 0;
  Index members = 0;        // a struct's members (Syntax::members) or a function's params (Syntax::params)
  std::uint32_t member_count = 0;
  Index body = kNone;       // a function's block
  AddressSpace space = AddressSpace::Handle;
  Loc space_loc;
  bool has_space = false;   // var<...> written
  // Checker findings.
  TypeId type = kNoType;    // a struct's type, a const's or var's type, a function's return type (kNoType: none)
  Index value = kNone;      // a const's value
  StageAttr stage = StageAttr::None;
  std::uint32_t group = 0, binding = 0;
  bool has_group = false, has_binding = false;
  IoAttrs ret_io;
  bool checked = false, checking = false;
};

// A function's local: a let, var, const or parameter.
struct Local {
  std::string_view name;
  Loc loc;
  StmtKind kind = StmtKind::Let;  // Let, Var, Const; parameters count as Let
  bool is_param = false;
  TypeId type = kNoType;
  Index value = kNone;  // a const's value
  Index function = kNone;
};

enum class Severity : std::uint8_t { Off, Info, Warning, Error };

struct Diagnostic {
  Severity severity = Severity::Error;
  Loc loc;
};

struct Syntax {
  std::string_view source;
  std::vector<Token> tokens;
  std::vector<Expr> exprs;
  std::vector<Stmt> stmts;
  std::vector<Index> lists;  // argument and statement lists
  std::vector<Attribute> attrs;
  std::vector<Member> members;
  std::vector<Param> params;
  std::vector<Decl> decls;
  std::vector<Local> locals;
  std::vector<Value> values;
  // The derivative_uniformity directive, if any.
  bool has_uniformity_directive = false;
  Severity uniformity_severity = Severity::Error;
};

}  // namespace render::wgsl::detail
