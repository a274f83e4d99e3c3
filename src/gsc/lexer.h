// The script lexer: one pass over the bytes of a script file, giving its tokens with the line and column
// where each starts, ending with exactly one Eof. Identifiers and keywords ignore case (identifiers come
// out in ASCII lower case); identifier and string texts are decoded as UTF-8 with U+FFFD for bad bytes.
// The first lexical error ends the file with one CompileError and no tokens.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/compile_error.h"

namespace gsc {

// In the declared order: the keywords If .. AnimKw and the operators Plus .. OrOr each form one run.
enum class TokenKind : std::uint8_t {
  Ident,
  Int,
  Float,
  Str,
  // keywords
  If,
  Else,
  While,
  For,
  Switch,
  Case,
  Default,
  Break,
  Continue,
  Return,
  Wait,
  Waittill,
  WaittillMatch,
  WaittillFrameEnd,
  Notify,
  Endon,
  Thread,
  ChildThread,
  Undefined,
  True,
  False,
  SelfKw,
  Level,
  Game,
  AnimKw,
  // directives
  Include,
  UsingAnimtree,
  AnimTree,
  DevOpen,
  DevClose,
  // punctuation
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Semi,
  Comma,
  Colon,
  ColonColon,
  Dot,
  Assign,
  PlusAssign,
  MinusAssign,
  StarAssign,
  SlashAssign,
  PercentAssign,
  AmpAssign,
  PipeAssign,
  CaretAssign,
  ShlAssign,
  ShrAssign,
  PlusPlus,
  MinusMinus,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Amp,
  Pipe,
  Caret,
  Tilde,
  Bang,
  Shl,
  Shr,
  Lt,
  Le,
  Gt,
  Ge,
  EqEq,
  Ne,
  AndAnd,
  OrOr,
  Eof,
};

inline constexpr std::size_t kTokenKindCount = static_cast<std::size_t>(TokenKind::Eof) + 1;

constexpr bool is_keyword(TokenKind k) { return k >= TokenKind::If && k <= TokenKind::AnimKw; }

// A token with its payload: text for Ident (lower case) and Str, the number for Int and Float.
struct Token {
  TokenKind kind = TokenKind::Eof;
  std::int64_t int_value = 0;
  float float_value = 0;
  std::string text;

  static Token of(TokenKind k) { return Token{k, 0, 0, {}}; }
  static Token ident(std::string t) { return Token{TokenKind::Ident, 0, 0, std::move(t)}; }
  static Token str(std::string t) { return Token{TokenKind::Str, 0, 0, std::move(t)}; }
  static Token integer(std::int64_t v) { return Token{TokenKind::Int, v, 0, {}}; }
  static Token floating(float v) { return Token{TokenKind::Float, 0, v, {}}; }

  // Kinds equal and, for the four kinds with a payload, payloads equal (floats numerically).
  friend bool operator==(const Token& a, const Token& b);
};

struct PositionedToken {
  Token token;
  std::uint32_t line = 1;    // counted by line feeds, from 1
  std::uint32_t column = 1;  // bytes from the line start, from 1
};

namespace lexer {

std::expected<std::vector<PositionedToken>, CompileError> tokenize(std::string_view text);

// The kind's name as messages show it: "Semi", "RParen", "Eof".
std::string_view kind_name(TokenKind kind);
// The token as messages show it: Semi, Int(5), Float(1.0), Ident("foo"), Str("a\"b").
std::string token_text(const Token& token);
// The lower-case spelling of a keyword ("if" .. "anim"); empty for other kinds.
std::string_view keyword_spelling(TokenKind kind);

}  // namespace lexer

}  // namespace gsc
