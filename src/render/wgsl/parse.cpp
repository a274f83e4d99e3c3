// The lexer, template-list discovery and the recursive-descent parser of the WGSL grammar. Refusals carry
// the place and the words of Dawn's parser, so that a module and its refusal read the same in either.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "render/wgsl/detail/front.h"

namespace render::wgsl::detail {

// Turns WGSL text into the flat arrays of a Syntax, whose nodes refer to one another by index.
// parse() runs three steps in a fixed order: the Lexer fills the token array, discover_templates()
// marks which '<' and '>' are template brackets, and the Parser walks the tokens forward without
// backtracking. Token texts are views into the source, which therefore has to outlive them. The
// first refusal ends the work and is returned as a Failure; outside_subset() words those for
// constructs that this front end knows but does not take.
std::string outside_subset(std::string_view what) { return fmt::format("{} is outside the supported WGSL subset", what); }

namespace {

struct Keyword {
  std::string_view text;
  Tok tok;
};
constexpr std::array kKeywords = {
    Keyword{"alias", Tok::KwAlias},       Keyword{"break", Tok::KwBreak},
    Keyword{"case", Tok::KwCase},         Keyword{"const", Tok::KwConst},
    Keyword{"const_assert", Tok::KwConstAssert}, Keyword{"continue", Tok::KwContinue},
    Keyword{"continuing", Tok::KwContinuing}, Keyword{"default", Tok::KwDefault},
    Keyword{"diagnostic", Tok::KwDiagnostic}, Keyword{"discard", Tok::KwDiscard},
    Keyword{"else", Tok::KwElse},         Keyword{"enable", Tok::KwEnable},
    Keyword{"false", Tok::KwFalse},       Keyword{"fn", Tok::KwFn},
    Keyword{"for", Tok::KwFor},           Keyword{"if", Tok::KwIf},
    Keyword{"let", Tok::KwLet},           Keyword{"loop", Tok::KwLoop},
    Keyword{"override", Tok::KwOverride}, Keyword{"requires", Tok::KwRequires},
    Keyword{"return", Tok::KwReturn},     Keyword{"struct", Tok::KwStruct},
    Keyword{"switch", Tok::KwSwitch},     Keyword{"true", Tok::KwTrue},
    Keyword{"var", Tok::KwVar},           Keyword{"while", Tok::KwWhile},
};

// Words WGSL keeps for later, which cannot name anything.
constexpr std::string_view kReserved[] = {
    "NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async", "attribute",
    "auto", "await", "become", "binding_array", "cast", "catch", "class", "co_await", "co_return", "co_yield",
    "coherent", "column_major", "common", "compile", "compile_fragment", "concept", "const_cast", "consteval",
    "constexpr", "constinit", "crate", "debugger", "decltype", "delete", "demote", "demote_to_helper", "do",
    "dynamic_cast", "enum", "explicit", "export", "extends", "extern", "external", "fallthrough", "filter",
    "final", "finally", "friend", "from", "fxgroup", "get", "goto", "groupshared", "highp", "impl", "implements",
    "import", "inline", "instanceof", "interface", "layout", "lowp", "macro", "macro_rules", "match", "mediump",
    "meta", "mod", "module", "move", "mut", "mutable", "namespace", "new", "nil", "noexcept", "noinline",
    "nointerpolation", "non_coherent", "noncoherent", "noperspective", "null", "nullptr", "of", "operator",
    "package", "packoffset", "partition", "pass", "patch", "pixelfragment", "precise", "precision", "premerge",
    "priv", "protected", "pub", "public", "readonly", "ref", "regardless", "register", "reinterpret_cast",
    "require", "resource", "restrict", "self", "set", "shared", "sizeof", "smooth", "snorm", "static",
    "static_assert", "static_cast", "std", "subroutine", "super", "target", "template", "this", "thread_local",
    "throw", "trait", "try", "type", "typedef", "typeid", "typename", "typeof", "union", "unless", "unorm",
    "unsafe", "unsized", "use", "using", "varying", "virtual", "volatile", "wgsl", "where", "with", "writeonly",
    "yield",
};
// A new word has to go in at its place in byte order, capitals before lower case, or the build
// stops here. ident_ok() relies on it for its binary search.
static_assert(std::is_sorted(std::begin(kReserved), std::end(kReserved)), "kReserved is searched by halves");

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One row serves twice: the lexer matches its text, and tok_spelling() finds the text for a
// message by its kind.
struct Punct {
  std::string_view text;
  Tok tok;
};
// Longest first, so that the first match is the longest.
constexpr std::array kPuncts = {
    Punct{">>=", Tok::ShrEq}, Punct{"<<=", Tok::ShlEq}, Punct{"->", Tok::Arrow},    Punct{"&&", Tok::AndAnd},
    Punct{"||", Tok::OrOr},   Punct{"<=", Tok::Le},     Punct{">=", Tok::Ge},       Punct{"==", Tok::EqEq},
    Punct{"!=", Tok::NotEq},  Punct{"<<", Tok::Shl},    Punct{">>", Tok::Shr},      Punct{"+=", Tok::PlusEq},
    Punct{"-=", Tok::MinusEq}, Punct{"*=", Tok::StarEq}, Punct{"/=", Tok::SlashEq}, Punct{"%=", Tok::PercentEq},
    Punct{"&=", Tok::AmpEq},  Punct{"|=", Tok::PipeEq}, Punct{"^=", Tok::CaretEq},  Punct{"++", Tok::PlusPlus},
    Punct{"--", Tok::MinusMinus}, Punct{"(", Tok::LParen}, Punct{")", Tok::RParen}, Punct{"{", Tok::LBrace},
    Punct{"}", Tok::RBrace},  Punct{"[", Tok::LBracket}, Punct{"]", Tok::RBracket}, Punct{",", Tok::Comma},
    Punct{";", Tok::Semicolon}, Punct{":", Tok::Colon}, Punct{".", Tok::Dot},       Punct{"@", Tok::At},
    Punct{"+", Tok::Plus},    Punct{"-", Tok::Minus},   Punct{"*", Tok::Star},      Punct{"/", Tok::Slash},
    Punct{"%", Tok::Percent}, Punct{"&", Tok::Amp},     Punct{"|", Tok::Pipe},      Punct{"^", Tok::Caret},
    Punct{"~", Tok::Tilde},   Punct{"!", Tok::Bang},    Punct{"<", Tok::Lt},        Punct{">", Tok::Gt},
    Punct{"=", Tok::Eq},
};

// Reads the source once. pos_, line_ and column_ move together in advance() alone. Columns count
// bytes from 1, so a two-byte letter inside a block comment shifts what follows on that line by
// two.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  // On success the array ends with an End token, which the parser's peek() and next() need. After
  // a failure that token is absent, so the array must not be parsed.
  std::optional<Failure> run(std::vector<Token>& out) {
    out.clear();
    // A guess of one token per three bytes, which affects only how often the array grows.
    out.reserve(src_.size() / 3 + 8);
    for (;;) {
      // Blanks go before the test for the end, so that trailing spaces or comments do not look
      // like another token.
      if (auto failure = skip_blanks()) return failure;
      if (pos_ >= src_.size()) break;
      const Loc loc = here();
      const char c = src_[pos_];
      if (is_ident_start(c)) {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && is_ident_char(src_[pos_])) advance();
        const std::string_view text = src_.substr(start, pos_ - start);
        Tok kind = Tok::Ident;
        // Only a lone underscore is this token, the left side of a phony assignment; _a is an
        // ordinary identifier.
        if (text == "_") {
          kind = Tok::Underscore;
        } else {
          // The first letters are compared before the whole words to pass over most rows cheaply.
          // Reserved words are not looked up here: they stay Ident, and ident_ok() refuses them
          // where a name is wanted.
          for (const Keyword& k : kKeywords) {
            if (k.text[0] == text[0] && k.text == text) kind = k.tok;
          }
        }
        out.push_back({kind, loc, text});
        continue;
      }
      // This has to come before the punctuation, or the '.' of .5 would be taken as a member
      // access.
      if (is_digit(c) || (c == '.' && pos_ + 1 < src_.size() && is_digit(src_[pos_ + 1]))) {
        if (auto failure = number(out)) return failure;
        continue;
      }
      // The cast matters where char is signed: there such a byte is negative and would never
      // compare as 0x80 or more.
      if (static_cast<unsigned char>(c) >= 0x80) return Failure{loc, outside_subset("text other than ASCII")};
      bool found = false;
      for (const Punct& p : kPuncts) {
        // The first row that fits is taken, which is right only because >>= stands before >>, and
        // >> before >. Near the end of the text substr() gives a shorter piece that does not
        // match.
        if (p.text[0] == c && src_.substr(pos_, p.text.size()) == p.text) {
          out.push_back({p.tok, loc, src_.substr(pos_, p.text.size())});
          for (std::size_t i = 0; i < p.text.size(); ++i) advance();
          found = true;
          break;
        }
      }
      if (!found) return Failure{loc, "invalid character found"};
    }
    out.push_back({Tok::End, end_loc(), {}});
    return std::nullopt;
  }

 private:
  Loc here() const { return {line_, column_}; }
  // Needs pos_ inside the source. Only '\n' starts a new line; '\r' and a tab count as one column
  // each.
  void advance() {
    if (src_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }
  // The end of the text stands on its last line break, not after it, as Dawn places it.
  Loc end_loc() const {
    // For "a\n" the result is 1:2, the place of the line break, where here() would say 2:1. The
    // position is counted again from the start, because the column of an earlier line is no longer
    // known.
    if (!src_.empty() && src_.back() == '\n') {
      Loc loc{1, 1};
      for (std::size_t i = 0; i + 1 < src_.size(); ++i) {
        if (src_[i] == '\n') {
          ++loc.line;
          loc.column = 1;
        } else {
          ++loc.column;
        }
      }
      return loc;
    }
    return here();
  }

  // Stops at the first character that is neither blank nor comment. A line comment leaves its line
  // break for the next turn of the loop. The one way to fail is a block comment that does not end.
  std::optional<Failure> skip_blanks() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        advance();
      } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
        while (pos_ < src_.size() && src_[pos_] != '\n') advance();
      } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
        // Kept for the refusal, which points at the opening and not at the end of the text where
        // the search gave up.
        const Loc start = here();
        int depth = 0;
        do {
          if (pos_ + 1 < src_.size() && src_[pos_] == '/' && src_[pos_ + 1] == '*') {
            ++depth;
            advance();
            advance();
          } else if (pos_ + 1 < src_.size() && src_[pos_] == '*' && src_[pos_ + 1] == '/') {
            --depth;
            advance();
            advance();
          } else if (pos_ < src_.size()) {
            advance();
          } else {
            return Failure{start, "unterminated block comment"};
          }
        } while (depth > 0);
      } else {
        break;
      }
    }
    return std::nullopt;
  }

  // Finds the extent and kind of a literal without working out its value. The token's text keeps
  // the 0x prefix and the suffix.
  std::optional<Failure> number(std::vector<Token>& out) {
    const Loc loc = here();
    const std::size_t start = pos_;
    bool is_float = false;
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
      advance();
      advance();
      // Hex digits take in 'f', so 0x1f is an integer with two digits and not 0x1 with a float
      // suffix.
      const std::size_t digits = pos_;
      while (pos_ < src_.size() && is_hex(src_[pos_])) advance();
      // Tested before the count of digits, so 0x.8 is refused as a hexadecimal float and not for
      // lacking digits.
      if (pos_ < src_.size() && (src_[pos_] == '.' || src_[pos_] == 'p' || src_[pos_] == 'P')) {
        return Failure{loc, outside_subset("a hexadecimal float literal")};
      }
      if (pos_ == digits) return Failure{loc, "integer or float hex literal has no significant digits"};
    } else {
      while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
      // Digits are optional on either side: 1. is a float, and for .5 the loop before this has
      // read nothing.
      if (pos_ < src_.size() && src_[pos_] == '.') {
        is_float = true;
        advance();
        while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
      }
      if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        // Looks ahead before moving, as an exponent counts only with a digit in it. In 1e+x the
        // number ends after the 1 and the e begins an identifier.
        std::size_t p = pos_ + 1;
        if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) ++p;
        if (p < src_.size() && is_digit(src_[p])) {
          is_float = true;
          while (pos_ < p) advance();
          while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
        }
      }
      // Refuses 007 but not 0, and not 01.5, which is a float by now. The suffix has not been read
      // yet, so 01f is still an integer here and is refused as well.
      if (!is_float && pos_ - start > 1 && src_[start] == '0') return Failure{loc, "integer literal cannot have leading 0s"};
    }
    if (pos_ < src_.size()) {
      const char s = src_[pos_];
      // An 'f' makes a float of plain digits, as in 1f. After a float, 'i' and 'u' are not taken:
      // 1.0u gives the number 1.0 and then an identifier u.
      if (s == 'f' || s == 'h') {
        if (s == 'h') return Failure{loc, outside_subset("an f16 literal")};
        is_float = true;
        advance();
      } else if ((s == 'i' || s == 'u') && !is_float) {
        advance();
      }
    }
    out.push_back({is_float ? Tok::FloatLiteral : Tok::IntLiteral, loc, src_.substr(start, pos_ - start)});
    return std::nullopt;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
};

// WGSL's template-list discovery: an identifier followed by '<' opens a template list when a matching '>'
// follows before anything that cannot be inside one. A '>>' that closes two lists, or a '>=' or '>>=' that
// closes one, is split.
void discover_templates(std::vector<Token>& tokens) {
  // A '<' that may yet open a list: its index among the tokens, and how many brackets were open
  // around it. Only a '>' at the same depth can close it.
  struct Pending {
    std::size_t index;
    int depth;
  };
  std::vector<Pending> pending;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    switch (t.kind) {
      case Tok::Ident:
      case Tok::KwVar:
        if (i + 1 < tokens.size() && tokens[i + 1].kind == Tok::Lt) {
          pending.push_back({i + 1, depth});
          // Steps over the '<' as well, so that the next turn begins with what follows it.
          ++i;
        }
        break;
      case Tok::Gt:
      case Tok::Shr:
      case Tok::Ge:
      case Tok::ShrEq:
        // The innermost candidate is closed first. In a < (b > c) the '>' stands at depth 1 and
        // the '<' at depth 0, so both remain comparisons.
        if (!pending.empty() && pending.back().depth == depth) {
          tokens[pending.back().index].kind = Tok::TemplateOpen;
          pending.pop_back();
          if (t.kind == Tok::Gt) {
            t.kind = Tok::TemplateClose;
            break;
          }
          // Split the first '>' off.
          Token rest = t;
          // The split-off part starts one column further on, so messages about it point at its own
          // character.
          rest.loc.column += 1;
          rest.text = t.text.substr(1);
          // What is left after the first '>': '>>' leaves '>', '>=' leaves '=', and '>>=' leaves
          // '>='.
          rest.kind = t.kind == Tok::Shr ? Tok::Gt : t.kind == Tok::Ge ? Tok::Eq : Tok::Ge;
          t.kind = Tok::TemplateClose;
          t.text = t.text.substr(0, 1);
          // The insertion may move the array and leave t dangling, so t is finished with before it
          // and only `rest` is read after. The indices in `pending` all lie before this place and
          // stay right.
          tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
          // The rest is looked at again ('>' may close another list).
          if (rest.kind == Tok::Eq) {
            // An '=' ends all open candidates, as in its own case below. That is done here because
            // the added ++i steps over it; a '>' or '>=' is left for the next turn.
            depth = 0;
            pending.clear();
            ++i;
          }
        }
        break;
      case Tok::LParen:
      case Tok::LBracket:
        ++depth;
        break;
      // A '<' inside a bracket cannot be closed outside it. In (a < b) > c it was noted at depth 1
      // and is dropped at the ')', so it stays a comparison.
      case Tok::RParen:
      case Tok::RBracket:
        while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
        // A stray closing bracket must not take the depth below zero.
        depth = std::max(depth - 1, 0);
        break;
      // None of these can stand inside a template list, so each '<' still waiting stays a
      // less-than sign: in a < b; the semicolon settles it.
      case Tok::Eq:
      case Tok::Semicolon:
      case Tok::LBrace:
      case Tok::Colon:
      case Tok::PlusEq: case Tok::MinusEq: case Tok::StarEq: case Tok::SlashEq: case Tok::PercentEq:
      case Tok::AmpEq: case Tok::PipeEq: case Tok::CaretEq: case Tok::ShlEq:
        depth = 0;
        pending.clear();
        break;
      // Keeps a < b && c > d as two comparisons joined by &&. Candidates outside the current
      // bracket are left waiting.
      case Tok::AndAnd:
      case Tok::OrOr:
        while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
        break;
      default:
        break;
    }
  }
}

}  // namespace

// For messages only. Template brackets have no row in kPuncts, as the lexer makes none, and kinds
// without a fixed sign, such as an identifier or End, give "?".
std::string_view tok_spelling(Tok t) {
  for (const Punct& p : kPuncts) {
    if (p.tok == t) return p.text;
  }
  switch (t) {
    case Tok::TemplateOpen: return "<";
    case Tok::TemplateClose: return ">";
    default: return "?";
  }
}

namespace {

// One method per construct of the grammar. A method that returns an Index gives kNone in two
// cases: a failure has been recorded, or the construct does not start here and the caller must
// word the refusal. That is why callers ask failed() before they look at kNone.
class Parser {
 public:
  explicit Parser(Syntax& s) : s_(s), toks_(s.tokens) {}

  // Ends at the first failure. Once this loop over directives is left, a later directive reaches
  // global_decl(), which refuses it by its place.
  std::optional<Failure> run() {
    // Directives come first.
    while (peek().kind == Tok::KwDiagnostic || peek().kind == Tok::KwEnable || peek().kind == Tok::KwRequires) {
      if (!directive()) return failure_;
    }
    while (peek().kind != Tok::End) {
      if (!global_decl()) return failure_;
    }
    return std::nullopt;
  }

 private:
  // ---- Tokens ----
  const Token& peek(std::size_t ahead = 0) const {
    // Looking past the end gives the End token again, so callers may peek ahead without a check.
    // The token array must not be empty.
    const std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  // The identifier at the cursor has a template list that a '(' follows.
  bool templated_call_ahead() const {
    if (peek(1).kind != Tok::TemplateOpen) return false;
    // Counts nested lists: in array<vec2<f32>, 2>( the depth goes 1, 2, 1, 0, and only the token
    // after the outermost close is tested for '('.
    int depth = 0;
    for (std::size_t ahead = 1; pos_ + ahead < toks_.size(); ++ahead) {
      const Tok kind = peek(ahead).kind;
      if (kind == Tok::TemplateOpen) {
        ++depth;
      } else if (kind == Tok::TemplateClose && --depth == 0) {
        return peek(ahead + 1).kind == Tok::LParen;
      } else if (kind == Tok::End) {
        return false;
      }
    }
    return false;
  }
  // Stays on the last token once it is reached. The reference remains good after later calls,
  // because the token array does not change while parsing.
  const Token& next() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool match(Tok kind) {
    if (peek().kind != kind) return false;
    next();
    return true;
  }
  // Keeps the first failure and ignores later ones, so a general complaint made on the way out
  // cannot replace the exact one. The false it returns lets a caller record and leave in one
  // statement.
  bool fail(Loc loc, std::string message) {
    if (!failure_) failure_ = Failure{loc, std::move(message)};
    return false;
  }
  // Consumes the token only when it fits, and otherwise places the refusal on the token found
  // instead. An empty `use` gives the short message, as for the ')' of a parenthesised expression.
  bool expect(Tok kind, std::string_view use) {
    if (match(kind)) return true;
    std::string spelled(tok_spelling(kind == Tok::TemplateClose ? Tok::Gt : kind));
    if (use.empty()) return fail(peek().loc, fmt::format("expected '{}'", spelled));
    return fail(peek().loc, fmt::format("expected '{}' for {}", spelled, use));
  }
  bool failed() const { return failure_.has_value(); }

  // An identifier that may name something.
  bool ident_ok(const Token& t) {
    // The lexer hands reserved words over as plain identifiers, so a declared or used name has to
    // pass through here. Member names after a '.' do not.
    if (std::binary_search(std::begin(kReserved), std::end(kReserved), t.text)) {
      return fail(t.loc, fmt::format("'{}' is a reserved keyword", t.text));
    }
    if (t.text.size() >= 2 && t.text[0] == '_' && t.text[1] == '_') {
      return fail(t.loc, "identifiers must not start with two or more underscores");
    }
    return true;
  }
  // `out` is set only on success and points into the token array.
  bool expect_ident(std::string_view use, const Token** out) {
    if (peek().kind != Tok::Ident) return fail(peek().loc, fmt::format("expected identifier for {}", use));
    if (!ident_ok(peek())) return false;
    *out = &next();
    return true;
  }

  Index add_expr(Expr e) {
    if (e.start.line == 0) e.start = e.loc;
    // Adding may move the array, so nodes are passed around by index and a reference into exprs
    // must not be held across an add.
    s_.exprs.push_back(e);
    return static_cast<Index>(s_.exprs.size() - 1);
  }
  Index add_stmt(Stmt st) {
    s_.stmts.push_back(st);
    return static_cast<Index>(s_.stmts.size() - 1);
  }
  // Copies a gathered list into Syntax::lists; returns its start.
  Index add_list(const std::vector<Index>& items) {
    // The items have to be gathered before this call. Parsing an item may append lists of its own,
    // and writing items straight into the array would mix them with those; this way each list is
    // one unbroken run.
    const Index first = static_cast<Index>(s_.lists.size());
    s_.lists.insert(s_.lists.end(), items.begin(), items.end());
    return first;
  }

  // ---- Directives and declarations ----
  bool directive() {
    const Token& kw = next();
    // 'enable' and 'requires' are consumed and refused here, at the keyword itself.
    if (kw.kind != Tok::KwDiagnostic) return fail(kw.loc, outside_subset(fmt::format("the '{}' directive", kw.text)));
    Severity severity{};
    Loc rule_loc;
    bool known_rule = false;
    if (!diagnostic_control(severity, rule_loc, known_rule)) return false;
    if (!expect(Tok::Semicolon, "diagnostic directive")) return false;
    // An unknown rule is only warned about, and changes nothing.
    if (known_rule) {
      // With several such directives the last one decides, as each overwrites the severity.
      s_.has_uniformity_directive = true;
      s_.uniformity_severity = severity;
    }
    return true;
  }

  // Reads the parenthesised pair of severity and rule. The three results count only when it
  // returns true; the semicolon is left to the caller.
  bool diagnostic_control(Severity& severity, Loc& rule_loc, bool& known_rule) {
    if (!expect(Tok::LParen, "diagnostic control")) return false;
    const Token& sev = peek();
    if (sev.kind != Tok::Ident) return fail(sev.loc, "expected severity control");
    next();
    if (sev.text == "off") {
      severity = Severity::Off;
    } else if (sev.text == "info") {
      severity = Severity::Info;
    } else if (sev.text == "warning") {
      severity = Severity::Warning;
    } else if (sev.text == "error") {
      severity = Severity::Error;
    } else {
      return fail(sev.loc, fmt::format("expected severity control\nPossible values: 'error', 'info', 'off', 'warning'"));
    }
    if (!expect(Tok::Comma, "diagnostic control")) return false;
    const Token& rule = peek();
    if (rule.kind != Tok::Ident) return fail(rule.loc, "expected diagnostic rule name");
    next();
    rule_loc = rule.loc;
    if (peek().kind == Tok::Dot) return fail(rule.loc, outside_subset("a diagnostic rule of a namespace"));
    // An unknown rule is no failure: the flag tells the caller to pass over it.
    known_rule = rule.text == "derivative_uniformity";
    // A comma before the closing parenthesis is optional.
    match(Tok::Comma);
    return expect(Tok::RParen, "diagnostic control");
  }

  // Appends the attributes found here as one run in Syntax::attrs and reports its start and
  // length. The run stays unbroken because the argument expressions add no attributes. With none
  // found, `first` is the end of the array and must not be read.
  bool attributes(Index& first, std::uint32_t& count) {
    first = static_cast<Index>(s_.attrs.size());
    count = 0;
    while (peek().kind == Tok::At) {
      next();  // @
      const Token& name = peek();
      const Loc at = name.loc;
      // The lexer makes a keyword of 'diagnostic', yet the word may also name an attribute, so
      // both kinds are let through to the comparisons by name.
      if (name.kind != Tok::Ident && name.kind != Tok::KwDiagnostic) return fail(name.loc, "expected attribute");
      next();
      Attribute a;
      a.loc = at;
      a.name = name.text;
      if (name.text == "group") {
        a.kind = AttrKind::Group;
      } else if (name.text == "binding") {
        a.kind = AttrKind::Binding;
      } else if (name.text == "location") {
        a.kind = AttrKind::Location;
      } else if (name.text == "builtin") {
        a.kind = AttrKind::Builtin;
      } else if (name.text == "vertex") {
        a.kind = AttrKind::Vertex;
      } else if (name.text == "fragment") {
        a.kind = AttrKind::Fragment;
      } else {
        // Names the language has but the subset leaves out; they are refused in other words than a
        // name that is no attribute at all.
        static constexpr std::string_view kKnown[] = {"align", "compute", "const", "diagnostic", "id", "interpolate",
                                                      "invariant", "must_use", "size", "workgroup_size", "blend_src"};
        if (std::find(std::begin(kKnown), std::end(kKnown), name.text) == std::end(kKnown)) {
          return fail(name.loc, fmt::format("expected attribute\nDid you mean '{}'?", "builtin"));
        }
        return fail(at, outside_subset(fmt::format("the '@{}' attribute", name.text)));
      }
      // Only these four read an argument. A '(' after @vertex or @fragment is left for the caller
      // to refuse.
      if (a.kind == AttrKind::Group || a.kind == AttrKind::Binding || a.kind == AttrKind::Location ||
          a.kind == AttrKind::Builtin) {
        const std::string use = fmt::format("{} attribute", name.text);
        if (!expect(Tok::LParen, use)) return false;
        if (peek().kind == Tok::RParen) {
          if (a.kind == AttrKind::Builtin) return fail(peek().loc, "expected builtin value name");
          return fail(at, fmt::format("{} expects 1 argument", name.text));
        }
        const Index arg = expression();
        if (failed()) return false;
        if (arg == kNone) return fail(peek().loc, fmt::format("expected expression for {}", use));
        a.arg = arg;
        a.arg_count = 1;
        // The arguments are read as a list before their number is judged, so that a stray token after a
        // comma is refused where the list ends, as the reference compiler refuses it.
        Index second = kNone;
        // A trailing comma is fine: in @location(0,) the loop stops at the ')' and `second` stays
        // kNone. For @location(0, 1) it holds the index of the 1 and the count is 2, which is
        // refused after the ')'.
        while (match(Tok::Comma) && peek().kind != Tok::RParen) {
          const Index more = expression();
          if (failed()) return false;
          if (more == kNone) break;
          if (second == kNone) second = more;
          ++a.arg_count;
        }
        if (!expect(Tok::RParen, use)) return false;
        if (second != kNone) {
          if (a.kind == AttrKind::Builtin) return fail(s_.exprs[second].loc, "expected builtin depth mode name");
          return fail(at, fmt::format("{} expects 1 argument, got {}", name.text, a.arg_count));
        }
      }
      s_.attrs.push_back(a);
      ++count;
    }
    return true;
  }

  bool global_decl() {
    // A semicolon alone at module scope declares nothing and is passed over.
    if (match(Tok::Semicolon)) return true;
    Index attrs = 0;
    std::uint32_t attr_count = 0;
    // Read before the kind of declaration is known. Whether an attribute suits the declaration is
    // not judged here; the run is only stored with it.
    if (!attributes(attrs, attr_count)) return false;
    const Token& t = peek();
    switch (t.kind) {
      case Tok::KwVar: return global_var(attrs, attr_count);
      case Tok::KwConst: return global_const(attrs, attr_count);
      case Tok::KwStruct: return struct_decl(attrs, attr_count);
      case Tok::KwFn: return function_decl(attrs, attr_count);
      case Tok::KwOverride: return fail(t.loc, outside_subset("'override'"));
      case Tok::KwAlias: return fail(t.loc, outside_subset("'alias'"));
      case Tok::KwConstAssert: return fail(t.loc, outside_subset("'const_assert'"));
      case Tok::KwDiagnostic:
      case Tok::KwEnable:
      case Tok::KwRequires:
        return fail(t.loc, "directives must come before all global declarations");
      default:
        if (attr_count > 0) return fail(t.loc, "expected declaration after attributes");
        return fail(t.loc, "unexpected token");
    }
  }

  // Takes the form with the 'uniform' address space and the form with none. The declaration enters
  // Syntax::decls as the last step, so a refused one is never in the list.
  bool global_var(Index attrs, std::uint32_t attr_count) {
    Decl d;
    d.kind = DeclKind::Var;
    d.loc = next().loc;  // var
    d.attrs = attrs;
    d.attr_count = attr_count;
    if (peek().kind == Tok::TemplateOpen) {
      next();
      const Token& space = peek();
      if (space.kind != Tok::Ident) return fail(space.loc, "expected address space for variable declaration");
      next();
      d.has_space = true;
      d.space_loc = space.loc;
      if (space.text == "uniform") {
        // The one space the subset takes. Other spaces that WGSL knows are refused as outside the
        // subset, and an unknown word as unresolved.
        d.space = AddressSpace::Uniform;
      } else if (space.text == "storage" || space.text == "private" || space.text == "workgroup" ||
                 space.text == "function" || space.text == "push_constant" || space.text == "handle") {
        return fail(space.loc, outside_subset(fmt::format("the '{}' address space", space.text)));
      } else {
        return fail(space.loc, fmt::format("unresolved address space '{}'", space.text));
      }
      if (peek().kind == Tok::Comma) return fail(peek().loc, outside_subset("an access mode"));
      if (!expect(Tok::TemplateClose, "variable declaration")) return false;
    } else if (peek().kind == Tok::Lt) {
      // A '<' still marked as less-than found no partner in discover_templates(), as in
      // var<uniform x: T;, where the ':' ended the search.
      return fail(peek().loc, "missing closing '>' for variable declaration");
    }
    const Token* name = nullptr;
    if (!expect_ident("variable declaration", &name)) return false;
    d.name = name->text;
    d.name_loc = name->loc;
    if (match(Tok::Colon)) {
      d.type_expr = type_specifier();
      if (failed()) return false;
      if (d.type_expr == kNone) return fail(peek().loc, "invalid type for variable declaration");
    }
    if (match(Tok::Eq)) {
      // The declaration is read to its end first: a compiler of the whole language refuses a malformed one
      // where its grammar breaks, before it would look at what the subset leaves out.
      const Loc initializer = peek().loc;
      if (expression() == kNone) {
        return failed() ? false : fail(peek().loc, "missing initializer for 'var' declaration");
      }
      if (!expect(Tok::Semicolon, "variable declaration")) return false;
      return fail(initializer, outside_subset("a module-scope variable with an initializer"));
    }
    if (!expect(Tok::Semicolon, "variable declaration")) return false;
    s_.decls.push_back(d);
    return true;
  }

  // The type may be left out, the initializer may not.
  bool global_const(Index attrs, std::uint32_t attr_count) {
    Decl d;
    d.kind = DeclKind::Const;
    d.loc = next().loc;  // const
    d.attrs = attrs;
    d.attr_count = attr_count;
    const Token* name = nullptr;
    if (!expect_ident("'const' declaration", &name)) return false;
    d.name = name->text;
    d.name_loc = name->loc;
    if (match(Tok::Colon)) {
      d.type_expr = type_specifier();
      if (failed()) return false;
      if (d.type_expr == kNone) return fail(peek().loc, "invalid type for 'const' declaration");
    }
    if (!expect(Tok::Eq, "'const' declaration")) return false;
    d.expr = expression();
    if (failed()) return false;
    if (d.expr == kNone) return fail(peek().loc, "missing initializer for 'const' declaration");
    if (!expect(Tok::Semicolon, "'const' declaration")) return false;
    s_.decls.push_back(d);
    return true;
  }

  bool struct_decl(Index attrs, std::uint32_t attr_count) {
    Decl d;
    d.kind = DeclKind::Struct;
    d.loc = next().loc;  // struct
    d.attrs = attrs;
    d.attr_count = attr_count;
    const Token* name = nullptr;
    if (!expect_ident("struct declaration", &name)) return false;
    d.name = name->text;
    d.name_loc = name->loc;
    if (!expect(Tok::LBrace, "struct declaration")) return false;
    // Members are added one after another, so a start and a count are enough to find them. A
    // struct without members passes the parser with a count of 0.
    d.members = static_cast<Index>(s_.members.size());
    while (peek().kind != Tok::RBrace && peek().kind != Tok::End) {
      Member m;
      if (!attributes(m.attrs, m.attr_count)) return false;
      const Token* member = nullptr;
      if (!expect_ident("struct member", &member)) return false;
      m.name = member->text;
      m.loc = member->loc;
      if (!expect(Tok::Colon, "struct member")) return false;
      m.type_expr = type_specifier();
      if (failed()) return false;
      if (m.type_expr == kNone) return fail(peek().loc, "invalid type for struct member");
      s_.members.push_back(m);
      ++d.member_count;
      // After a comma the loop looks for '}' again, so a trailing comma is allowed.
      if (!match(Tok::Comma)) break;
    }
    if (!expect(Tok::RBrace, "struct declaration")) return false;
    s_.decls.push_back(d);
    return true;
  }

  bool function_decl(Index attrs, std::uint32_t attr_count) {
    Decl d;
    d.kind = DeclKind::Function;
    d.loc = next().loc;  // fn
    d.attrs = attrs;
    d.attr_count = attr_count;
    const Token* name = nullptr;
    if (!expect_ident("function declaration", &name)) return false;
    d.name = name->text;
    d.name_loc = name->loc;
    if (!expect(Tok::LParen, "function declaration")) return false;
    // For a function this index points into Syntax::params, not Syntax::members as it does for a
    // struct, and member_count counts its parameters. Code that reads a Decl has to look at its
    // kind first.
    d.members = static_cast<Index>(s_.params.size());
    while (peek().kind != Tok::RParen && peek().kind != Tok::End) {
      Param p;
      if (!attributes(p.attrs, p.attr_count)) return false;
      if (peek().kind != Tok::Ident) {
        // Without attributes the loop just ends, and the test for ')' words the refusal. After an
        // attribute a name has to come, so the message says so.
        if (p.attr_count == 0) break;
        return fail(peek().loc, "expected identifier for parameter");
      }
      const Token* param = nullptr;
      if (!expect_ident("parameter", &param)) return false;
      p.name = param->text;
      p.loc = param->loc;
      if (!expect(Tok::Colon, "parameter")) return false;
      p.type_expr = type_specifier();
      if (failed()) return false;
      if (p.type_expr == kNone) return fail(peek().loc, "invalid type for parameter");
      s_.params.push_back(p);
      ++d.member_count;
      if (!match(Tok::Comma)) break;
    }
    if (!expect(Tok::RParen, "function declaration")) return false;
    if (match(Tok::Arrow)) {
      if (!attributes(d.ret_attrs, d.ret_attr_count)) return false;
      d.type_expr = type_specifier();
      if (failed()) return false;
      if (d.type_expr == kNone) return fail(peek().loc, "unable to determine function return type");
    }
    if (peek().kind == Tok::At) {
      // A body may carry attributes, and the reference compiler reads them before it looks for the body; none
      // this subset knows is valid there.
      Index first = 0;
      std::uint32_t count = 0;
      if (!attributes(first, count)) return false;
      // Called only for its message, since the token is already known to be something else.
      if (peek().kind != Tok::LBrace) return expect(Tok::LBrace, "function body");
      return fail(s_.attrs[first].loc, fmt::format("'@{}' is not valid for block statements", s_.attrs[first].name));
    }
    if (peek().kind != Tok::LBrace) return expect(Tok::LBrace, "function body");
    d.body = block("function body");
    if (failed()) return false;
    s_.decls.push_back(d);
    return true;
  }

  // ---- Types ----
  // A type: an identifier with an optional template list, as an Ident expression.
  Index type_specifier() {
    // No failure is recorded here, so that the caller can name what the type was for. A reserved
    // word on the next line does record one.
    if (peek().kind != Tok::Ident) return kNone;
    if (!ident_ok(peek())) return kNone;
    return ident_with_templates(true);
  }

  // The caller has checked that an identifier stands at the cursor. `in_type` changes nothing but
  // the wording of messages.
  Index ident_with_templates(bool in_type = false) {
    const Token& t = next();
    Expr e;
    e.kind = ExprKind::Ident;
    e.loc = t.loc;
    e.name = t.text;
    // The place right after the name, taken before the list is read: for vec4<f32> it is the '<'.
    e.after = peek().loc;
    if (peek().kind == Tok::TemplateOpen) {
      next();
      const std::string use = in_type ? "type template argument list" : "template argument list";
      std::vector<Index> args;
      // Arguments are read as expressions, so a nested type such as the vec4<f32> in
      // array<vec4<f32>, 4> becomes an Ident node with a list of its own. An empty list is
      // refused, while a trailing comma passes.
      do {
        const Index arg = expression();
        if (failed()) return kNone;
        if (arg == kNone) {
          fail(peek().loc, fmt::format("expected expression for {}", use));
          return kNone;
        }
        args.push_back(arg);
        if (peek().kind != Tok::Comma && peek().kind != Tok::TemplateClose && looks_like_template(arg)) return kNone;
        if (!match(Tok::Comma)) break;
      } while (peek().kind != Tok::TemplateClose && peek().kind != Tok::End);
      if (!expect(Tok::TemplateClose, use)) return kNone;
      e.has_templates = true;
      // Stored only now, after any inner lists have been written.
      e.args = add_list(args);
      e.arg_count = static_cast<std::uint32_t>(args.size());
    }
    return add_expr(e);
  }

  // ---- Statements ----
  Index block(std::string_view use) {
    const Loc loc = peek().loc;
    if (!expect(Tok::LBrace, use)) return kNone;
    std::vector<Index> items;
    while (peek().kind != Tok::RBrace && peek().kind != Tok::End) {
      const Index st = statement();
      if (failed()) return kNone;
      // kNone without a failure means that only semicolons stood before the '}', so there is no
      // statement to keep.
      if (st == kNone) break;
      items.push_back(st);
    }
    // The place of the closing brace, taken before expect() moves past it.
    const Loc end = peek().loc;
    if (!expect(Tok::RBrace, use)) return kNone;
    Stmt b;
    b.kind = StmtKind::Block;
    b.loc = loc;
    b.end_loc = end;
    b.first = add_list(items);
    b.count = static_cast<std::uint32_t>(items.size());
    return add_stmt(b);
  }

  // A statement, or kNone (and no failure) when the next token starts none.
  Index statement() {
    // Empty statements leave no node.
    while (match(Tok::Semicolon)) {
    }
    if (peek().kind == Tok::RBrace) return kNone;
    const Token& t = peek();
    if (t.kind == Tok::At) {
      Index first = 0;
      std::uint32_t count = 0;
      if (!attributes(first, count)) return kNone;
      // An '@' was seen, so at least one attribute was read and this index is valid.
      fail(s_.attrs[first].loc, outside_subset("an attribute on a statement"));
      return kNone;
    }
    switch (t.kind) {
      case Tok::KwIf: return if_statement();
      case Tok::KwFor: return for_statement();
      case Tok::LBrace: return block("block statement");
      case Tok::KwWhile:
      case Tok::KwLoop:
      case Tok::KwSwitch:
      case Tok::KwBreak:
      case Tok::KwContinue:
      case Tok::KwConstAssert:
        fail(t.loc, outside_subset(fmt::format("'{}'", t.text)));
        return kNone;
      default: break;
    }
    // simple_statement() fills this in wherever it returns a statement, before expect() uses it to
    // say what lacks its ';'.
    std::string_view use;
    const Index st = simple_statement(use);
    if (failed()) return kNone;
    if (st == kNone) {
      fail(t.loc, "expected '}' for block statement");
      return kNone;
    }
    if (!expect(Tok::Semicolon, use)) return kNone;
    return st;
  }

  // A statement without its ';' (also the init and update of a for loop). `use` names it for the message
  // about a missing ';'.
  Index simple_statement(std::string_view& use) {
    const Token& t = peek();
    Stmt st;
    st.loc = t.loc;
    switch (t.kind) {
      case Tok::KwReturn: {
        next();
        use = "return statement";
        st.kind = StmtKind::Return;
        if (peek().kind != Tok::Semicolon) {
          // If no expression starts here, as in "return }", expr becomes kNone and the caller
          // refuses the token for the missing ';'.
          st.expr = expression();
          if (failed()) return kNone;
        }
        return add_stmt(st);
      }
      case Tok::KwDiscard:
        next();
        use = "discard statement";
        st.kind = StmtKind::Discard;
        return add_stmt(st);
      case Tok::KwLet:
      case Tok::KwConst:
      case Tok::KwVar: return variable_statement(use);
      case Tok::Underscore: {
        next();
        use = "assignment statement";
        st.kind = StmtKind::Phony;
        if (!expect(Tok::Eq, "assignment")) return kNone;
        st.expr = expression();
        if (failed()) return kNone;
        if (st.expr == kNone) {
          fail(peek().loc, "unable to parse right side of assignment");
          return kNone;
        }
        return add_stmt(st);
      }
      default: break;
    }
    // A name with a ':' after it looks like a declaration that lost its 'var', and the message
    // says that instead of asking for '='.
    if (t.kind == Tok::Ident && peek(1).kind == Tok::Colon) {
      fail(t.loc, "expected 'var' for variable declaration");
      return kNone;
    }
    // A call, an assignment or an increment: all begin with an expression.
    if (t.kind == Tok::Ident && (peek(1).kind == Tok::LParen || templated_call_ahead())) {
      // An identifier and '(' begin a call statement, its template list between them if it has one.
      const Index call = primary_expression();
      if (failed() || call == kNone) return kNone;
      use = "function call";
      st.kind = StmtKind::Call;
      st.expr = call;
      return add_stmt(st);
    }
    const Index lhs = lhs_expression();
    if (failed()) return kNone;
    if (lhs == kNone) return kNone;
    const Token& op = peek();
    switch (op.kind) {
      case Tok::PlusPlus:
      case Tok::MinusMinus:
        next();
        use = "statement";
        st.kind = op.kind == Tok::PlusPlus ? StmtKind::Increment : StmtKind::Decrement;
        st.lhs = lhs;
        // Increments and assignments are placed on their operator; the other statements keep the
        // place of their first token.
        st.loc = op.loc;
        return add_stmt(st);
      case Tok::Eq:
      case Tok::PlusEq: case Tok::MinusEq: case Tok::StarEq: case Tok::SlashEq: case Tok::PercentEq:
      case Tok::AmpEq: case Tok::PipeEq: case Tok::CaretEq: case Tok::ShlEq: case Tok::ShrEq: {
        next();
        use = op.kind == Tok::Eq ? "assignment statement" : "statement";
        st.kind = StmtKind::Assign;
        // Keeps the operator as written, so a += b stays one node with PlusEq and is not unfolded
        // into an addition.
        st.op = op.kind;
        st.loc = op.loc;
        st.lhs = lhs;
        st.expr = expression();
        if (failed()) return kNone;
        if (st.expr == kNone) {
          fail(peek().loc, "unable to parse right side of assignment");
          return kNone;
        }
        return add_stmt(st);
      }
      default:
        fail(op.loc, "expected '=' for assignment");
        return kNone;
    }
  }

  // `what` names the declaration in messages about its name, type and initializer, `use` in the
  // one about the missing ';'. The two differ for 'let'.
  Index variable_statement(std::string_view& use) {
    const Token& kw = next();
    Stmt st;
    st.loc = kw.loc;
    std::string_view what;
    if (kw.kind == Tok::KwLet) {
      st.kind = StmtKind::Let;
      what = "'let' declaration";
      use = "variable declaration";
    } else if (kw.kind == Tok::KwConst) {
      st.kind = StmtKind::Const;
      what = "'const' declaration";
      use = "'const' declaration";
    } else {
      st.kind = StmtKind::Var;
      what = "variable declaration";
      use = "variable declaration";
      if (peek().kind == Tok::TemplateOpen) {
        fail(peek().loc, outside_subset("an address space on a function-scope variable"));
        return kNone;
      }
    }
    const Token* name = nullptr;
    if (!expect_ident(what, &name)) return kNone;
    st.name = name->text;
    st.name_loc = name->loc;
    if (match(Tok::Colon)) {
      st.type_expr = type_specifier();
      if (failed()) return kNone;
      if (st.type_expr == kNone) {
        fail(peek().loc, fmt::format("invalid type for {}", what));
        return kNone;
      }
    }
    // A 'var' may go without an initializer; 'let' and 'const' go on to the '=' that they need.
    if (st.kind == StmtKind::Var) {
      if (match(Tok::Eq)) {
        st.expr = expression();
        if (failed()) return kNone;
        if (st.expr == kNone) {
          fail(peek().loc, "missing initializer for 'var' declaration");
          return kNone;
        }
      }
      return add_stmt(st);
    }
    if (!expect(Tok::Eq, what)) return kNone;
    st.expr = expression();
    if (failed()) return kNone;
    if (st.expr == kNone) {
      fail(peek().loc, fmt::format("missing initializer for {}", what));
      return kNone;
    }
    return add_stmt(st);
  }

  Index if_statement() {
    Stmt st;
    st.kind = StmtKind::If;
    st.loc = next().loc;  // if
    // Parentheses around the condition are not asked for: if they are there, they are read as part
    // of the expression.
    st.expr = expression();
    if (failed()) return kNone;
    if (st.expr == kNone) {
      fail(peek().loc, "unable to parse condition expression");
      return kNone;
    }
    st.body = block("if statement");
    if (failed()) return kNone;
    if (match(Tok::KwElse)) {
      if (peek().kind == Tok::KwIf) {
        // An "else if" becomes an If statement held in else_stmt, so a chain nests one level for
        // each link, and else_stmt holds either an If or a Block.
        st.else_stmt = if_statement();
      } else {
        st.else_stmt = block("else statement");
      }
      if (failed()) return kNone;
    }
    return add_stmt(st);
  }

  // Each of the three clauses may be empty; the two semicolons may not be left out. The body has
  // to be a block.
  Index for_statement() {
    Stmt st;
    st.kind = StmtKind::For;
    st.loc = next().loc;  // for
    if (!expect(Tok::LParen, "for loop")) return kNone;
    std::string_view use;
    if (peek().kind != Tok::Semicolon) {
      st.init = simple_statement(use);
      if (failed()) return kNone;
    }
    if (!expect(Tok::Semicolon, "initializer in for loop")) return kNone;
    if (peek().kind != Tok::Semicolon) {
      st.expr = expression();
      if (failed()) return kNone;
    }
    if (!expect(Tok::Semicolon, "condition in for loop")) return kNone;
    if (peek().kind != Tok::RParen) {
      st.update = simple_statement(use);
      if (failed()) return kNone;
      if (st.update != kNone) {
        // simple_statement() takes more than an update may be, so the result is checked by kind.
        // Calls, assignments, increments and decrements remain; a declaration, return or discard
        // is refused at its first token.
        const StmtKind k = s_.stmts[st.update].kind;
        if (k == StmtKind::Let || k == StmtKind::Var || k == StmtKind::Const || k == StmtKind::Return ||
            k == StmtKind::Discard) {
          fail(s_.stmts[st.update].loc, "expected ')' for for loop");
          return kNone;
        }
      }
    }
    if (!expect(Tok::RParen, "for loop")) return kNone;
    st.body = block("for loop");
    if (failed()) return kNone;
    return add_stmt(st);
  }

  // ---- Expressions ----
  // The left side of an assignment: a chain of postfixes on an identifier or a parenthesised one.
  Index lhs_expression() {
    const Token& t = peek();
    if (t.kind == Tok::Star || t.kind == Tok::Amp) {
      fail(t.loc, outside_subset("a pointer"));
      return kNone;
    }
    if (t.kind == Tok::Ident) {
      if (!ident_ok(t)) return kNone;
      // The name is taken without a template list, so a list after it is refused where the
      // assignment operator is expected.
      Expr e;
      e.kind = ExprKind::Ident;
      e.loc = t.loc;
      e.name = t.text;
      next();
      return postfix(add_expr(e));
    }
    if (t.kind == Tok::LParen) {
      // Dawn reads a primary expression and its postfixes inside the parentheses (a call too) and checks
      // what it names later.
      next();
      // Not a whole expression: in (a + b) = 1 only the a is read, and the '+' is refused for the
      // missing ')'.
      const Index primary = primary_expression();
      if (failed()) return kNone;
      if (primary == kNone) {
        fail(t.loc, "invalid expression");
        return kNone;
      }
      const Index inner = postfix(primary);
      if (failed() || inner == kNone) return kNone;
      if (!expect(Tok::RParen, "")) return kNone;
      // Postfixes may follow outside the parentheses too, as in (a.b).c = 1.
      return postfix(inner);
    }
    return kNone;
  }

  // Binary operators of WGSL's grammar: relational, shift, additive and multiplicative chains, with the
  // bitwise and short-circuit forms that refuse to mix without parentheses.
  Index expression() {
    // The first operand decides nothing yet; the tail methods take it and look at the operator
    // behind it. kNone without a failure tells the caller that no expression starts here.
    const Index lhs = unary_expression();
    if (failed() || lhs == kNone) return kNone;
    const Tok t = peek().kind;
    // Reached only when a bitwise operator follows the first operand directly, as its operands are
    // single unary expressions.
    if (t == Tok::Amp || t == Tok::Pipe || t == Tok::Caret) return bitwise_tail(lhs, t);
    const Index rel = relational_tail(lhs);
    if (failed() || rel == kNone) return kNone;
    const Tok l = peek().kind;
    if (l == Tok::AndAnd || l == Tok::OrOr) {
      Index left = rel;
      const Loc first_op = peek().loc;
      while (peek().kind == Tok::AndAnd || peek().kind == Tok::OrOr) {
        const Token& op = next();
        // A chain keeps to one operator: a && b || c is refused at the &&, while a && (b || c)
        // passes, as the parentheses are read as one operand.
        if (op.kind != l) {
          fail(first_op, fmt::format("mixing '{}' and '{}' requires parenthesis", tok_spelling(l), op.text));
          return kNone;
        }
        const Index r0 = unary_expression();
        if (failed()) return kNone;
        if (r0 == kNone) {
          fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
          return kNone;
        }
        const Index right = relational_tail(r0);
        if (failed() || right == kNone) return kNone;
        // Each result becomes the left side of the next, so a && b && c groups as (a && b) && c.
        left = binary(op.kind, op.loc, left, right);
      }
      return left;
    }
    // A bitwise operator after an arithmetic, shift or comparison chain: a + b & c is refused at
    // the '+', the operator of the outermost node read so far.
    if (l == Tok::Amp || l == Tok::Pipe || l == Tok::Caret) {
      const Expr& r = s_.exprs[rel];
      fail(r.kind == ExprKind::Binary ? r.op_loc : peek().loc,
           fmt::format("mixing '{}' and '{}' requires parenthesis", tok_spelling(r.op), tok_spelling(l)));
      return kNone;
    }
    return rel;
  }

  // Reads a chain of one operator, such as a | b | c, grouping from the left. Since each operand
  // is a unary expression, a | b + c stops before the '+' and is refused below, at the first '|'.
  Index bitwise_tail(Index lhs, Tok kind) {
    Index left = lhs;
    const Loc first_op = peek().loc;
    while (peek().kind == kind) {
      const Token& op = next();
      const Index right = unary_expression();
      if (failed()) return kNone;
      if (right == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
        return kNone;
      }
      left = binary(op.kind, op.loc, left, right);
    }
    const Tok after = peek().kind;
    if (after == Tok::Amp || after == Tok::Pipe || after == Tok::Caret || after == Tok::AndAnd || after == Tok::OrOr ||
        after == Tok::Plus || after == Tok::Minus || after == Tok::Star || after == Tok::Slash ||
        after == Tok::Percent || after == Tok::Lt || after == Tok::Gt || after == Tok::Le || after == Tok::Ge ||
        after == Tok::EqEq || after == Tok::NotEq || after == Tok::Shl || after == Tok::Shr) {
      fail(first_op, fmt::format("mixing '{}' and '{}' requires parenthesis", tok_spelling(kind), peek().text));
      return kNone;
    }
    return left;
  }

  static bool is_relational(Tok t) {
    return t == Tok::Lt || t == Tok::Gt || t == Tok::Le || t == Tok::Ge || t == Tok::EqEq || t == Tok::NotEq;
  }

  Index relational_tail(Index lhs) {
    // Mixed comparisons are refused at the first operator after the left operand, where the reference compiler
    // refuses them, even when that operator is an arithmetic one.
    const Loc first_op = peek().loc;
    // Both sides of a comparison are shift or arithmetic chains, so a + 1 < b * 2 compares the sum
    // with the product.
    const Index left = shift_tail(lhs);
    if (failed() || left == kNone) return kNone;
    if (!is_relational(peek().kind)) return left;
    const Token& op = next();
    const Index r0 = unary_expression();
    if (failed()) return kNone;
    if (r0 == kNone) {
      fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
      return kNone;
    }
    const Index right = shift_tail(r0);
    if (failed() || right == kNone) return kNone;
    // Comparisons do not chain. In a + b == c == d the refusal stands at the '+', where first_op
    // was taken, though its words name the two comparison signs.
    if (is_relational(peek().kind)) {
      fail(first_op, fmt::format("mixing '{}' and '{}' requires parenthesis", op.text, peek().text));
      return kNone;
    }
    return binary(op.kind, op.loc, left, right);
  }

  Index shift_tail(Index lhs) {
    // A shift takes one unary expression on each side and does not chain. In a << b + c it ends
    // after b, and the '+' is left for the caller to refuse.
    if (peek().kind == Tok::Shl || peek().kind == Tok::Shr) {
      const Token& op = next();
      const Index right = unary_expression();
      if (failed()) return kNone;
      if (right == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
        return kNone;
      }
      return binary(op.kind, op.loc, lhs, right);
    }
    return additive_tail(multiplicative_tail(lhs));
  }

  Index additive_tail(Index lhs) {
    // shift_tail() passes the result of multiplicative_tail() straight in, so its failure has to
    // be caught here.
    if (failed() || lhs == kNone) return kNone;
    Index left = lhs;
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      const Token& op = next();
      const Index r0 = unary_expression();
      if (failed()) return kNone;
      if (r0 == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
        return kNone;
      }
      // The right operand first gathers its own products, which gives a + b * c the meaning a + (b
      // * c). Sums group from the left: a - b + c is (a - b) + c.
      const Index right = multiplicative_tail(r0);
      if (failed() || right == kNone) return kNone;
      left = binary(op.kind, op.loc, left, right);
    }
    return left;
  }

  Index multiplicative_tail(Index lhs) {
    Index left = lhs;
    while (peek().kind == Tok::Star || peek().kind == Tok::Slash || peek().kind == Tok::Percent) {
      const Token& op = next();
      const Index right = unary_expression();
      if (failed()) return kNone;
      if (right == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", op.text));
        return kNone;
      }
      // Groups from the left, so a / b * c is (a / b) * c.
      left = binary(op.kind, op.loc, left, right);
    }
    return left;
  }

  // An element of a list followed by neither ',' nor the list's end, which a template list swallowed:
  // Dawn names the template list.
  bool looks_like_template(Index e) {
    const Expr& x = s_.exprs[e];
    // In f(a < b, c > d) the discovery step made a template list of "b, c", so the argument read
    // is the name a with two template arguments, and d stands where a ',' or ')' should.
    if (x.kind != ExprKind::Ident || !x.has_templates) return false;
    // The caller's own check for the next token fails as well, but this message stays, because
    // fail() keeps only the first.
    return fail(x.loc, "parsed as template list");
  }

  Index binary(Tok op, Loc op_loc, Index lhs, Index rhs) {
    Expr e;
    e.kind = ExprKind::Binary;
    e.op = op;
    e.op_loc = op_loc;
    // The node is placed where its left operand starts, while op_loc keeps the operator; messages
    // about mixed operators use the latter.
    e.loc = s_.exprs[lhs].start;
    e.start = s_.exprs[lhs].start;
    e.a = lhs;
    e.b = rhs;
    return add_expr(e);
  }

  Index unary_expression() {
    const Loc start = peek().loc;
    const Index e = unary_inner();
    // Moves the start to the first token read, which may be a parenthesis. In (a + b) * c the sum
    // then starts at the '(', and binary() places the product there, while the loc of the sum
    // stays on a.
    if (e != kNone) s_.exprs[e].start = start;
    return e;
  }

  Index unary_inner() {
    const Token& t = peek();
    // The lexer reads two minus signs as one token, but inside an expression --x is -(-x). The
    // inner negation gets the column of the second sign.
    if (t.kind == Tok::MinusMinus) {
      // Two negations.
      next();
      const Index operand = unary_expression();
      if (failed()) return kNone;
      if (operand == kNone) {
        fail(peek().loc, "unable to parse right side of - expression");
        return kNone;
      }
      Expr inner;
      inner.kind = ExprKind::Unary;
      inner.op = Tok::Minus;
      inner.loc = {t.loc.line, t.loc.column + 1};
      inner.a = operand;
      Expr outer;
      outer.kind = ExprKind::Unary;
      outer.op = Tok::Minus;
      outer.loc = t.loc;
      // The inner node has to be added first, as the outer one needs its index.
      outer.a = add_expr(inner);
      return add_expr(outer);
    }
    if (t.kind == Tok::Minus || t.kind == Tok::Bang || t.kind == Tok::Tilde) {
      next();
      const Index operand = unary_expression();
      if (failed()) return kNone;
      if (operand == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", t.text));
        return kNone;
      }
      Expr e;
      e.kind = ExprKind::Unary;
      e.op = t.kind;
      e.loc = t.loc;
      e.a = operand;
      return add_expr(e);
    }
    if (t.kind == Tok::Star || t.kind == Tok::Amp) {
      next();
      // The operand is read before the pointer is refused, so a malformed one, as in "&;", is
      // reported as a syntax error.
      const Index operand = unary_expression();
      if (failed()) return kNone;
      if (operand == kNone) {
        fail(peek().loc, fmt::format("unable to parse right side of {} expression", t.text));
        return kNone;
      }
      fail(t.loc, outside_subset("a pointer"));
      return kNone;
    }
    const Index p = primary_expression();
    if (failed() || p == kNone) return kNone;
    // Postfixes are read before any prefix operator is applied, so -a.x negates the member x.
    return postfix(p);
  }

  Index primary_expression() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::IntLiteral:
      case Tok::FloatLiteral: {
        next();
        Expr e;
        e.kind = t.kind == Tok::IntLiteral ? ExprKind::IntLiteral : ExprKind::FloatLiteral;
        e.loc = t.loc;
        // The literal's text is kept as written, suffix included; no number is worked out here.
        e.name = t.text;
        return add_expr(e);
      }
      case Tok::KwTrue:
      case Tok::KwFalse: {
        next();
        Expr e;
        e.kind = ExprKind::BoolLiteral;
        e.loc = t.loc;
        e.name = t.text;
        return add_expr(e);
      }
      case Tok::LParen: {
        next();
        const Index inner = expression();
        if (failed()) return kNone;
        if (inner == kNone) {
          fail(peek().loc, "unable to parse expression");
          return kNone;
        }
        if (!expect(Tok::RParen, "")) return kNone;
        // Parentheses leave no node of their own. The grouping lives in the shape of the tree, and
        // unary_expression() moves the start onto the '('.
        return inner;
      }
      case Tok::Ident: {
        if (!ident_ok(t)) return kNone;
        const Index callee = ident_with_templates();
        if (failed()) return kNone;
        // Without a '(' this is a plain name or a type, with its template list if it had one.
        if (peek().kind != Tok::LParen) return callee;
        next();
        std::vector<Index> args;
        for (;;) {
          // Ends an empty argument list and one with a trailing comma, f() and f(a,). The same
          // test after the argument ends the usual list.
          if (match(Tok::RParen)) break;
          const Index arg = expression();
          if (failed()) return kNone;
          if (arg == kNone) {
            fail(peek().loc, "expected expression for function call");
            return kNone;
          }
          args.push_back(arg);
          if (match(Tok::RParen)) break;
          if (peek().kind != Tok::Comma && looks_like_template(arg)) return kNone;
          if (!expect(Tok::Comma, "function call")) return kNone;
        }
        Expr e;
        e.kind = ExprKind::Call;
        // A call is placed on the name of what it calls.
        e.loc = s_.exprs[callee].loc;
        e.a = callee;
        e.args = add_list(args);
        e.arg_count = static_cast<std::uint32_t>(args.size());
        return add_expr(e);
      }
      default: return kNone;
    }
  }

  // Wraps the base once for each postfix, from left to right: a.b[0] is an Index node over a
  // Member node over a. Every layer keeps the place and start of the base.
  Index postfix(Index base) {
    Index current = base;
    for (;;) {
      if (peek().kind == Tok::LBracket) {
        next();
        const Index index = expression();
        if (failed()) return kNone;
        if (index == kNone) {
          fail(peek().loc, "unable to parse expression inside []");
          return kNone;
        }
        if (!expect(Tok::RBracket, "index accessor")) return kNone;
        Expr e;
        e.kind = ExprKind::Index;
        e.loc = s_.exprs[current].loc;
        e.start = s_.exprs[current].start;
        e.a = current;
        e.b = index;
        current = add_expr(e);
      } else if (peek().kind == Tok::Dot) {
        next();
        if (peek().kind != Tok::Ident) {
          fail(peek().loc, "expected identifier for member accessor");
          return kNone;
        }
        const Token& member = next();
        // A member has no template list. When a comparison such as a.b < c > d was read as one,
        // the refusal is placed on the base.
        if (peek().kind == Tok::TemplateOpen) {
          fail(s_.exprs[current].loc, "parsed as template list");
          return kNone;
        }
        Expr e;
        e.kind = ExprKind::Member;
        e.loc = s_.exprs[current].loc;
        e.start = s_.exprs[current].start;
        // The node itself stands on its base, so the place of the member's name is kept apart.
        e.member_loc = member.loc;
        e.name = member.text;
        e.a = current;
        current = add_expr(e);
      } else {
        return current;
      }
    }
  }

  Syntax& s_;
  // Refers to the array inside s_, so the tokens must not change while a Parser is at work.
  const std::vector<Token>& toks_;
  std::size_t pos_ = 0;
  // Set once, by the first fail(). From then on failed() is true and every method returns without
  // reading further constructs.
  std::optional<Failure> failure_;
};

}  // namespace

// Only the token array is emptied on the way, by the lexer; nodes are appended to whatever the
// other arrays hold. The Syntax should therefore come in fresh, and after a failure its contents
// are incomplete.
std::optional<Failure> parse(std::string_view source, Syntax& syntax) {
  syntax.source = source;
  Lexer lexer(source);
  if (auto failure = lexer.run(syntax.tokens)) return failure;
  // Has to run between the two: the parser recognises a template list only by the TemplateOpen and
  // TemplateClose kinds set here.
  discover_templates(syntax.tokens);
  // About one node a token; growing the arrays costs more than the parse.
  syntax.exprs.reserve(syntax.tokens.size());
  syntax.stmts.reserve(syntax.tokens.size() / 4);
  syntax.lists.reserve(syntax.tokens.size() / 2);
  Parser parser(syntax);
  return parser.run();
}

}  // namespace render::wgsl::detail
