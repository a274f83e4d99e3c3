#include "gsc/lexer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <span>

namespace gsc {
namespace {

// The tokens as their message texts, Eof included, separated by blanks; or "error L:C message".
std::string lex(std::string_view text) {
  const auto tokens = lexer::tokenize(text);
  if (!tokens) return fmt::format("error {}:{} {}", tokens.error().line, tokens.error().col, tokens.error().message);
  std::string out;
  for (const auto& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += lexer::token_text(t.token);
  }
  return out;
}

std::string positions(std::string_view text) {
  const auto tokens = lexer::tokenize(text);
  if (!tokens) return "error";
  std::string out;
  for (const auto& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}@{}:{}", lexer::kind_name(t.token.kind), t.line, t.column);
  }
  return out;
}

struct Case {
  std::string_view text;
  std::string_view expected;
};

void run(std::span<const Case> cases, std::string (*f)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f(c.text), c.expected);
  }
}

TEST(Lexer, WordsAndKeywords) {
  const Case cases[] = {
      {"", "Eof"},
      {"If IF if", "If If If Eof"},
      {"Foo foo _x9", "Ident(\"foo\") Ident(\"foo\") Ident(\"_x9\") Eof"},
      {"else while for switch case default break continue return wait",
       "Else While For Switch Case Default Break Continue Return Wait Eof"},
      {"waittill waittillmatch waittillframeend notify endon thread childthread",
       "Waittill WaittillMatch WaittillFrameEnd Notify Endon Thread ChildThread Eof"},
      {"undefined true false self level game anim", "Undefined True False SelfKw Level Game AnimKw Eof"},
      {"animation selfish", "Ident(\"animation\") Ident(\"selfish\") Eof"},
      // A backslash path is one identifier, even where a part spells a keyword.
      {"maps\\mp\\_Utility", "Ident(\"maps\\\\mp\\\\_utility\") Eof"},
      {"a\\if\\self", "Ident(\"a\\\\if\\\\self\") Eof"},
      {"a\\_b", "Ident(\"a\\\\_b\") Eof"},
      {"a\\1", "error 1:2 unexpected character '\\\\'"},
      {"a\\", "error 1:2 unexpected character '\\\\'"},
      {"#include #INCLUDE #Using_AnimTree #animtree", "Include Include UsingAnimtree AnimTree Eof"},
      {"/# #/", "DevOpen DevClose Eof"},
  };
  run(cases, lex);
}

TEST(Lexer, Numbers) {
  const Case cases[] = {
      {"0 42 007", "Int(0) Int(42) Int(7) Eof"},
      {"2147483647 2147483648", "Int(2147483647) Int(2147483648) Eof"},
      {"2147483649", "Float(2147483600.0) Eof"},
      {"3000000000", "Float(3000000000.0) Eof"},
      {"9223372036854775807", "Float(9.223372e+18) Eof"},
      {"99999999999999999999", "error 1:21 bad integer literal"},
      {"1.5 0.25 .5 1.", "Float(1.5) Float(0.25) Float(0.5) Float(1.0) Eof"},
      {"x.5", "Ident(\"x\") Float(0.5) Eof"},
      {"1..2", "Int(1) Dot Float(0.2) Eof"},
      {"1.x", "Float(1.0) Ident(\"x\") Eof"},
      {"1e5", "Int(1) Ident(\"e5\") Eof"},
      {"0.1", "Float(0.1) Eof"},
      {"0x10 0XfF 0xFFFFFFFF 0x80000000", "Int(16) Int(255) Int(-1) Int(-2147483648) Eof"},
      {"0x000000001", "Int(1) Eof"},  // leading zeros do not count against the size
      {"0x100000000", "error 1:12 bad hex literal"},
      {"0x", "error 1:3 bad hex literal"},
      {"a 0xg", "error 1:5 bad hex literal"},
      {"0x1G", "Int(1) Ident(\"g\") Eof"},
      {"1000000000000000000000000000000000000000.0", "Float(inf) Eof"},
  };
  run(cases, lex);
}

TEST(Lexer, Strings) {
  const Case cases[] = {
      {"\"\"", "Str(\"\") Eof"},
      {"\"Keep Case\"", "Str(\"Keep Case\") Eof"},
      {R"("a\"b\\c\nd\te")", R"(Str("a\"b\\c\nd\te") Eof)"},
      {R"("\q")", R"(Str("\\q") Eof)"},  // an unknown escape keeps its backslash
      {"\"a\nb\"", "Str(\"a\\nb\") Eof"},
      {"\"\r\x01\"", "Str(\"\\r\\u{1}\") Eof"},
      {"\"caf\xC3\xA9\"", "Str(\"caf\xC3\xA9\") Eof"},
      {"\"bad\xC3(\"", "Str(\"bad\xEF\xBF\xBD(\") Eof"},
      {"\"\xFF\xFE\"", "Str(\"\xEF\xBF\xBD\xEF\xBF\xBD\") Eof"},
      {"\"\xE2\x82\"", "Str(\"\xEF\xBF\xBD\") Eof"},  // a truncated sequence is one replacement
      {"\"abc", "error 1:1 unterminated string"},
      {"x = \"a\nb\nc", "error 1:5 unterminated string"},  // the line of the opening quote
      {"\"abc\\", "error 1:1 unterminated string"},
      {"\"abc\\\"", "error 1:1 unterminated string"},
  };
  run(cases, lex);
}

TEST(Lexer, Punctuation) {
  const Case cases[] = {
      {"( ) { } [ ] ; , : :: .", "LParen RParen LBrace RBrace LBracket RBracket Semi Comma Colon ColonColon Dot Eof"},
      {"= += -= *= /= %= &= |= ^= <<= >>=",
       "Assign PlusAssign MinusAssign StarAssign SlashAssign PercentAssign AmpAssign PipeAssign CaretAssign "
       "ShlAssign ShrAssign Eof"},
      {"++ -- + - * / % & | ^ ~ !", "PlusPlus MinusMinus Plus Minus Star Slash Percent Amp Pipe Caret Tilde Bang Eof"},
      {"<< >> < <= > >= == != && ||", "Shl Shr Lt Le Gt Ge EqEq Ne AndAnd OrOr Eof"},
      {"a<<=b", "Ident(\"a\") ShlAssign Ident(\"b\") Eof"},
      {"a<<", "Ident(\"a\") Shl Eof"},
      {"a>>", "Ident(\"a\") Shr Eof"},
      {"a+++b", "Ident(\"a\") PlusPlus Plus Ident(\"b\") Eof"},
      {":::", "ColonColon Colon Eof"},
      {"/#/", "DevOpen Slash Eof"},
      {"#/#", "error 1:3 unknown directive #"},
  };
  run(cases, lex);
}

TEST(Lexer, CommentsAndPositions) {
  const Case cases[] = {
      {"a b", "Ident@1:1 Ident@1:3 Eof@1:4"},
      {"\ta\n  b\r\n", "Ident@1:2 Ident@2:3 Eof@3:1"},
      {"// only a comment", "Eof@1:18"},
      {"x // trailing", "Ident@1:1 Eof@1:14"},
      {"a /* one\ntwo\n */ b", "Ident@1:1 Ident@3:5 Eof@3:6"},
      {"/* a */ /* b */x", "Ident@1:16 Eof@1:17"},
      {"/* /* */ x", "Ident@1:10 Eof@1:11"},  // comments do not nest
      {"\"a\nb\" c", "Str@1:1 Ident@2:4 Eof@2:5"},
      {"\f\rx", "Ident@1:3 Eof@1:4"},
  };
  run(cases, positions);
}

TEST(Lexer, Errors) {
  const Case cases[] = {
      {"a /* never closed", "error 1:3 unterminated /* comment"},
      {"\n\n  /*", "error 3:3 unterminated /* comment"},
      {"/*/", "error 1:1 unterminated /* comment"},
      {"x\n  # include", "error 2:3 unknown directive #"},
      {"#define X", "error 1:1 unknown directive #define"},
      {"#Using_Thing", "error 1:1 unknown directive #using_thing"},
      {"a $", "error 1:3 unexpected character '$'"},
      {"?", "error 1:1 unexpected character '?'"},
      {"'", "error 1:1 unexpected character '\\''"},
      {"`", "error 1:1 unexpected character '`'"},
      {"@", "error 1:1 unexpected character '@'"},
      {"\\", "error 1:1 unexpected character '\\\\'"},
      {"\x01", "error 1:1 unexpected character '\\u{1}'"},
      {"\x0b", "error 1:1 unexpected character '\\u{b}'"},  // vertical tab is not a blank
      {std::string_view("\0", 1), "error 1:1 unexpected character '\\u{0}'"},
      {"\x7f", "error 1:1 unexpected character '\\u{7f}'"},
      {"\xE9", "error 1:1 unexpected character '\xC3\xA9'"},  // the byte as the character of that code
      {"\xC3\xA9", "error 1:1 unexpected character '\xC3\x83'"},
      {"\xA0", "error 1:1 unexpected character '\\u{a0}'"},
      {"a\n\n   1.5e", "Ident(\"a\") Float(1.5) Ident(\"e\") Eof"},
  };
  run(cases, lex);
}

TEST(Lexer, TokenEqualityAndText) {
  EXPECT_EQ(Token::ident("a"), Token::ident("a"));
  EXPECT_NE(Token::ident("a"), Token::str("a"));
  EXPECT_NE(Token::integer(1), Token::integer(2));
  EXPECT_EQ(Token::floating(0.5f), Token::floating(0.5f));
  EXPECT_EQ(Token::floating(0.0f), Token::floating(-0.0f));  // numeric equality
  EXPECT_EQ(Token::of(TokenKind::Semi), Token::of(TokenKind::Semi));
  EXPECT_EQ(lexer::token_text(Token::ident("say \"hi\"\\")), "Ident(\"say \\\"hi\\\"\\\\\")");
  EXPECT_EQ(lexer::token_text(Token::str(std::string("a\0b\tc\x7f", 6))), "Str(\"a\\0b\\tc\\u{7f}\")");
  EXPECT_EQ(lexer::token_text(Token::floating(-2.0f)), "Float(-2.0)");
  EXPECT_EQ(lexer::token_text(Token::integer(-5)), "Int(-5)");
  EXPECT_EQ(lexer::kind_name(TokenKind::WaittillFrameEnd), "WaittillFrameEnd");
  EXPECT_EQ(kTokenKindCount, 79u);
  EXPECT_EQ(lexer::keyword_spelling(TokenKind::SelfKw), "self");
  EXPECT_EQ(lexer::keyword_spelling(TokenKind::Semi), "");
}

}  // namespace
}  // namespace gsc
