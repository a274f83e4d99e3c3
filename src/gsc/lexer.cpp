#include "gsc/lexer.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "util/utf8.h"

namespace gsc {

bool operator==(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokenKind::Ident:
    case TokenKind::Str: return a.text == b.text;
    case TokenKind::Int: return a.int_value == b.int_value;
    case TokenKind::Float: return a.float_value == b.float_value;
    default: return true;
  }
}

namespace lexer {

namespace {

// clang-format off
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "Ident", "Int", "Float", "Str",
    "If", "Else", "While", "For", "Switch", "Case", "Default", "Break", "Continue", "Return", "Wait", "Waittill",
    "WaittillMatch", "WaittillFrameEnd", "Notify", "Endon", "Thread", "ChildThread", "Undefined", "True", "False",
    "SelfKw", "Level", "Game", "AnimKw",
    "Include", "UsingAnimtree", "AnimTree", "DevOpen", "DevClose",
    "LParen", "RParen", "LBrace", "RBrace", "LBracket", "RBracket", "Semi", "Comma", "Colon", "ColonColon", "Dot",
    "Assign", "PlusAssign", "MinusAssign", "StarAssign", "SlashAssign", "PercentAssign", "AmpAssign", "PipeAssign",
    "CaretAssign", "ShlAssign", "ShrAssign", "PlusPlus", "MinusMinus", "Plus", "Minus", "Star", "Slash", "Percent",
    "Amp", "Pipe", "Caret", "Tilde", "Bang", "Shl", "Shr", "Lt", "Le", "Gt", "Ge", "EqEq", "Ne", "AndAnd", "OrOr",
    "Eof",
};

constexpr std::array<std::string_view, 25> kKeywordSpellings = {
    "if", "else", "while", "for", "switch", "case", "default", "break", "continue", "return", "wait", "waittill",
    "waittillmatch", "waittillframeend", "notify", "endon", "thread", "childthread", "undefined", "true", "false",
    "self", "level", "game", "anim",
};
// clang-format on

constexpr bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }
constexpr bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// False for the control characters, the C1 controls, no-break space, soft hyphen and the invisible format
// marks: messages write those as \u{...}.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064)) return false;
  return c != 0xFEFF;
}

// The character whose code is the byte, in UTF-8.
std::string encode_latin1(unsigned char c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

TokenKind keyword_kind(std::string_view word) {
  // The word is already lower case; compare only against spellings of the same length.
  for (std::size_t i = 0; i < kKeywordSpellings.size(); ++i) {
    if (kKeywordSpellings[i].size() == word.size() && kKeywordSpellings[i] == word) {
      return static_cast<TokenKind>(static_cast<std::size_t>(TokenKind::If) + i);
    }
  }
  return TokenKind::Ident;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::expected<std::vector<PositionedToken>, CompileError> run() {
    std::vector<PositionedToken> out;
    out.reserve(text_.size() / 4 + 1);
    for (;;) {
      if (auto skipped = skip_blanks(); !skipped) return std::unexpected(skipped.error());
      const std::uint32_t line = line_;
      const std::uint32_t column = column_at(pos_);
      if (pos_ >= text_.size()) {
        out.push_back({Token::of(TokenKind::Eof), line, column});
        return out;
      }
      auto token = next_token();
      if (!token) return std::unexpected(token.error());
      out.push_back({std::move(*token), line, column});
    }
  }

 private:
  unsigned char at(std::size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }
  bool has(std::size_t i) const { return i < text_.size(); }
  std::uint32_t column_at(std::size_t p) const { return static_cast<std::uint32_t>(p - line_start_ + 1); }

  CompileError error_at(std::size_t p, std::string message) const {
    return CompileError{CompileErrorKind::Syntax, {}, line_, column_at(p), std::move(message)};
  }

  void new_line(std::size_t lf_position) {
    ++line_;
    line_start_ = lf_position + 1;
  }

  std::expected<void, CompileError> skip_blanks() {
    while (pos_ < text_.size()) {
      const unsigned char c = at(pos_);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        ++pos_;
      } else if (c == '\n') {
        new_line(pos_);
        ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '/' && has(pos_ + 1)) {
        const auto lf = text_.find('\n', pos_ + 2);
        pos_ = lf == std::string_view::npos ? text_.size() : lf;
      } else if (c == '/' && at(pos_ + 1) == '*' && has(pos_ + 1)) {
        const std::size_t open = pos_;
        const auto close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return std::unexpected(error_at(open, "unterminated /* comment"));
        for (std::size_t i = pos_ + 2; i < close; ++i) {
          if (text_[i] == '\n') new_line(i);
        }
        pos_ = close + 2;
      } else {
        break;
      }
    }
    return {};
  }

  std::expected<Token, CompileError> next_token() {
    const unsigned char c = at(pos_);
    if (is_letter(c) || c == '_') return word();
    if (c == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X') && has(pos_ + 1)) return hex_number();
    if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)) && has(pos_ + 1))) return decimal_number();
    if (c == '"') return string();
    if (c == '#') {
      if (at(pos_ + 1) == '/' && has(pos_ + 1)) {
        pos_ += 2;
        return Token::of(TokenKind::DevClose);
      }
      return directive();
    }
    if (const auto kind = punctuation(); kind) return Token::of(*kind);
    return std::unexpected(error_at(pos_, "unexpected character '" + quoted_char(c) + "'"));
  }

  Token word() {
    const std::size_t start = pos_;
    bool has_backslash = false;
    for (;;) {
      const unsigned char c = at(pos_);
      if (has(pos_) && is_word(c)) {
        ++pos_;
      } else if (c == '\\' && has(pos_ + 1) && (is_letter(at(pos_ + 1)) || at(pos_ + 1) == '_')) {
        has_backslash = true;
        pos_ += 2;
      } else {
        break;
      }
    }
    // Only ASCII bytes make up a word, so lowering is the whole decoding.
    std::string lowered(text_.substr(start, pos_ - start));
    for (char& ch : lowered) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (!has_backslash) {
      if (const TokenKind k = keyword_kind(lowered); k != TokenKind::Ident) return Token::of(k);
    }
    return Token::ident(std::move(lowered));
  }

  std::expected<Token, CompileError> hex_number() {
    pos_ += 2;
    const std::size_t start = pos_;
    while (has(pos_) && is_hex(at(pos_))) ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) return std::unexpected(error_at(pos_, "bad hex literal"));
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return std::unexpected(error_at(pos_, "bad hex literal"));
    std::uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return Token::integer(static_cast<std::int32_t>(value));
  }

  std::expected<Token, CompileError> decimal_number() {
    const std::size_t start = pos_;
    while (has(pos_) && is_digit(at(pos_))) ++pos_;
    if (at(pos_) == '.' && has(pos_) && !(at(pos_ + 1) == '.' && has(pos_ + 1))) {
      ++pos_;
      while (has(pos_) && is_digit(at(pos_))) ++pos_;
      std::string_view literal = text_.substr(start, pos_ - start);
      if (literal.back() == '.') literal.remove_suffix(1);
      const auto value = parse_float(literal);
      if (!value) return std::unexpected(error_at(pos_, "bad float literal"));
      return Token::floating(*value);
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec != std::errc() || end != literal.data() + literal.size()) {
      return std::unexpected(error_at(pos_, "bad integer literal"));
    }
    if (value <= 2147483648LL) return Token::integer(value);
    return Token::floating(static_cast<float>(value));
  }

  // The nearest f32; out of range reads as the infinity or zero it rounds to.
  static std::optional<float> parse_float(std::string_view literal) {
    if (literal.empty()) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (end != literal.data() + literal.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      const auto point = literal.find('.');
      const std::string_view whole = literal.substr(0, point);
      const bool large = whole.find_first_not_of('0') != std::string_view::npos;
      return large ? HUGE_VALF : 0.0f;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
  }

  std::expected<Token, CompileError> string() {
    const std::size_t open = pos_;
    const std::uint32_t open_line = line_;
    const std::size_t open_line_start = line_start_;
    ++pos_;
    std::string bytes;
    for (;;) {
      if (!has(pos_)) {
        return std::unexpected(CompileError{CompileErrorKind::Syntax,
                                            {},
                                            open_line,
                                            static_cast<std::uint32_t>(open - open_line_start + 1),
                                            "unterminated string"});
      }
      const unsigned char c = at(pos_);
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\\') {
        if (!has(pos_ + 1)) {
          pos_ = text_.size();  // a lone trailing backslash leaves the string open
          continue;
        }
        const unsigned char e = at(pos_ + 1);
        const char mapped = e == '"' ? '"' : e == '\\' ? '\\' : e == 'n' ? '\n' : e == 't' ? '\t' : 0;
        if (mapped != 0) {
          bytes.push_back(mapped);
          pos_ += 2;
        } else {
          bytes.push_back('\\');
          ++pos_;
        }
        continue;
      }
      if (c == '\n') new_line(pos_);
      bytes.push_back(static_cast<char>(c));
      ++pos_;
    }
    return Token::str(util::lossy_utf8(bytes));
  }

  std::expected<Token, CompileError> directive() {
    const std::size_t hash = pos_;
    ++pos_;
    const std::size_t start = pos_;
    while (has(pos_) && is_word(at(pos_))) ++pos_;
    std::string word(text_.substr(start, pos_ - start));
    for (char& ch : word) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (word == "include") return Token::of(TokenKind::Include);
    if (word == "using_animtree") return Token::of(TokenKind::UsingAnimtree);
    if (word == "animtree") return Token::of(TokenKind::AnimTree);
    return std::unexpected(error_at(hash, "unknown directive #" + word));
  }

  std::optional<TokenKind> punctuation() {
    const unsigned char c = at(pos_);
    const unsigned char n = has(pos_ + 1) ? at(pos_ + 1) : 0;
    const unsigned char n2 = has(pos_ + 2) ? at(pos_ + 2) : 0;
    auto take = [this](std::size_t length, TokenKind kind) {
      pos_ += length;
      return kind;
    };
    using K = TokenKind;
    switch (c) {
      case '(': return take(1, K::LParen);
      case ')': return take(1, K::RParen);
      case '{': return take(1, K::LBrace);
      case '}': return take(1, K::RBrace);
      case '[': return take(1, K::LBracket);
      case ']': return take(1, K::RBracket);
      case ';': return take(1, K::Semi);
      case ',': return take(1, K::Comma);
      case ':': return n == ':' ? take(2, K::ColonColon) : take(1, K::Colon);
      case '.': return take(1, K::Dot);
      case '=': return n == '=' ? take(2, K::EqEq) : take(1, K::Assign);
      case '+': return n == '=' ? take(2, K::PlusAssign) : n == '+' ? take(2, K::PlusPlus) : take(1, K::Plus);
      case '-': return n == '=' ? take(2, K::MinusAssign) : n == '-' ? take(2, K::MinusMinus) : take(1, K::Minus);
      case '*': return n == '=' ? take(2, K::StarAssign) : take(1, K::Star);
      case '/': return n == '=' ? take(2, K::SlashAssign) : n == '#' ? take(2, K::DevOpen) : take(1, K::Slash);
      case '%': return n == '=' ? take(2, K::PercentAssign) : take(1, K::Percent);
      case '&': return n == '=' ? take(2, K::AmpAssign) : n == '&' ? take(2, K::AndAnd) : take(1, K::Amp);
      case '|': return n == '=' ? take(2, K::PipeAssign) : n == '|' ? take(2, K::OrOr) : take(1, K::Pipe);
      case '^': return n == '=' ? take(2, K::CaretAssign) : take(1, K::Caret);
      case '~': return take(1, K::Tilde);
      case '!': return n == '=' ? take(2, K::Ne) : take(1, K::Bang);
      case '<':
        if (n == '<') return n2 == '=' ? take(3, K::ShlAssign) : take(2, K::Shl);
        return n == '=' ? take(2, K::Le) : take(1, K::Lt);
      case '>':
        if (n == '>') return n2 == '=' ? take(3, K::ShrAssign) : take(2, K::Shr);
        return n == '=' ? take(2, K::Ge) : take(1, K::Gt);
      default: return std::nullopt;
    }
  }

  // A byte shown as the character of that code, as messages quote it.
  static std::string quoted_char(unsigned char c) {
    if (c == '\'' || c == '\\') return std::string{'\\', static_cast<char>(c)};
    if (!is_printable(c)) return fmt::format("\\u{{{:x}}}", c);
    return encode_latin1(c);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

std::expected<std::vector<PositionedToken>, CompileError> tokenize(std::string_view text) { return Lexer(text).run(); }

std::string_view kind_name(TokenKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string_view keyword_spelling(TokenKind kind) {
  if (!is_keyword(kind)) return {};
  return kKeywordSpellings[static_cast<std::size_t>(kind) - static_cast<std::size_t>(TokenKind::If)];
}

namespace {

std::string float_token_text(float f) {
  std::string s = fmt::format("{}", f);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // whole numbers keep one decimal
  return s;
}

std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [code, length] = util::decode_one(text.substr(i));
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_printable(code)) {
          out.append(text.substr(i, length));
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
        }
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string token_text(const Token& token) {
  switch (token.kind) {
    case TokenKind::Int: return fmt::format("Int({})", token.int_value);
    case TokenKind::Float: return fmt::format("Float({})", float_token_text(token.float_value));
    case TokenKind::Ident: return fmt::format("Ident(\"{}\")", escaped_text(token.text));
    case TokenKind::Str: return fmt::format("Str(\"{}\")", escaped_text(token.text));
    default: return std::string(kind_name(token.kind));
  }
}

}  // namespace lexer

}  // namespace gsc
