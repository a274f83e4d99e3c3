#include "gsc/parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <span>

#include "gsc/lexer.h"
#include "testkit/scripts.h"

namespace gsc {
namespace {

// ---- the tree as compact text: (kind children...) ----

std::string text_of(const Expr& e);
std::string text_of(const Stmt& s);

constexpr std::string_view kBinaryText[] = {"+",  "-",  "*",  "/", "%",  "&", "|",  "^",  "<<",
                                            ">>", "==", "!=", "<", "<=", ">", ">=", "&&", "||"};
constexpr std::string_view kUnaryText[] = {"neg", "not", "bitnot"};
constexpr std::string_view kModeText[] = {"call", "thread", "childthread"};
constexpr std::string_view kEventText[] = {"waittill", "waittillmatch", "notify", "endon"};

std::string join(const std::vector<Expr>& list) {
  std::string out;
  for (const auto& e : list) out += " " + text_of(e);
  return out;
}

std::string join(const std::vector<Stmt>& list) {
  std::string out;
  for (const auto& s : list) out += " " + text_of(s);
  return out;
}

std::string text_of(const Call& c) {
  std::string callee;
  if (const auto* n = std::get_if<callee::Name>(&c.callee)) {
    callee = n->name;
  } else if (const auto* q = std::get_if<callee::Qualified>(&c.callee)) {
    callee = q->file + "::" + q->name;
  } else {
    callee = "[[" + text_of(*std::get<callee::Pointer>(c.callee).target) + "]]";
  }
  std::string on = c.object ? " on " + text_of(*c.object) : "";
  return fmt::format("({} {}{}{})", kModeText[static_cast<int>(c.mode)], callee, on, join(c.args));
}

std::string text_of(const Expr& e) {
  return std::visit(
      [](const auto& k) -> std::string {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, expr::Int>)
          return std::to_string(k.value);
        else if constexpr (std::is_same_v<T, expr::Float>)
          return fmt::format("{}f", k.value);
        else if constexpr (std::is_same_v<T, expr::Str>)
          return fmt::format("\"{}\"", k.text);
        else if constexpr (std::is_same_v<T, expr::LocStr>)
          return fmt::format("&\"{}\"", k.text);
        else if constexpr (std::is_same_v<T, expr::AnimRef>)
          return "%" + k.name;
        else if constexpr (std::is_same_v<T, expr::AnimTree>)
          return "#animtree";
        else if constexpr (std::is_same_v<T, expr::Undefined>)
          return "undefined";
        else if constexpr (std::is_same_v<T, expr::SelfRef>)
          return "self";
        else if constexpr (std::is_same_v<T, expr::Level>)
          return "level";
        else if constexpr (std::is_same_v<T, expr::Game>)
          return "game";
        else if constexpr (std::is_same_v<T, expr::AnimGlobal>)
          return "anim";
        else if constexpr (std::is_same_v<T, expr::Local>)
          return k.name;
        else if constexpr (std::is_same_v<T, expr::Vector>)
          return fmt::format("(vec {} {} {})", text_of(*k.x), text_of(*k.y), text_of(*k.z));
        else if constexpr (std::is_same_v<T, expr::EmptyArray>)
          return "[]";
        else if constexpr (std::is_same_v<T, expr::Field>)
          return fmt::format("(. {} {})", text_of(*k.object), k.name);
        else if constexpr (std::is_same_v<T, expr::Index>)
          return fmt::format("([] {} {})", text_of(*k.object), text_of(*k.index));
        else if constexpr (std::is_same_v<T, expr::FuncRef>)
          return fmt::format("(ref {}::{})", k.file.value_or(""), k.name);
        else if constexpr (std::is_same_v<T, expr::Call>)
          return text_of(k);
        else if constexpr (std::is_same_v<T, expr::Unary>)
          return fmt::format("({} {})", kUnaryText[static_cast<int>(k.op)], text_of(*k.operand));
        else
          return fmt::format("({} {} {})", kBinaryText[static_cast<int>(k.op)], text_of(*k.left), text_of(*k.right));
      },
      e.kind);
}

std::string opt(const StmtBox& s) { return s ? text_of(*s) : "_"; }

std::string text_of(const Stmt& s) {
  return std::visit(
      [](const auto& k) -> std::string {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, stmt::Empty>)
          return "empty";
        else if constexpr (std::is_same_v<T, stmt::ExprStmt>)
          return text_of(k.call);
        else if constexpr (std::is_same_v<T, stmt::Assign>)
          return fmt::format("({}= {} {})", k.op ? kBinaryText[static_cast<int>(*k.op)] : "", text_of(k.target),
                             text_of(k.value));
        else if constexpr (std::is_same_v<T, stmt::IncDec>)
          return fmt::format("({} {})", k.delta > 0 ? "++" : "--", text_of(k.target));
        else if constexpr (std::is_same_v<T, stmt::Block>)
          return "(block" + join(k.body) + ")";
        else if constexpr (std::is_same_v<T, stmt::DevBlock>)
          return "(dev" + join(k.body) + ")";
        else if constexpr (std::is_same_v<T, stmt::If>)
          return fmt::format("(if {} {}{})", text_of(k.condition), text_of(*k.then_branch),
                             k.else_branch ? " else " + text_of(*k.else_branch) : "");
        else if constexpr (std::is_same_v<T, stmt::While>)
          return fmt::format("(while {} {})", text_of(k.condition), text_of(*k.body));
        else if constexpr (std::is_same_v<T, stmt::For>)
          return fmt::format("(for {} {} {} {})", opt(k.init), k.condition ? text_of(*k.condition) : "_", opt(k.step),
                             text_of(*k.body));
        else if constexpr (std::is_same_v<T, stmt::Switch>) {
          std::string out = "(switch " + text_of(k.subject);
          for (const auto& item : k.items) {
            if (const auto* c = std::get_if<SwitchItem::Case>(&item.item))
              out += " (case " + text_of(c->label) + ")";
            else if (std::holds_alternative<SwitchItem::Default>(item.item))
              out += " default";
            else
              out += " " + text_of(std::get<Stmt>(item.item));
          }
          return out + ")";
        } else if constexpr (std::is_same_v<T, stmt::Break>)
          return "break";
        else if constexpr (std::is_same_v<T, stmt::Continue>)
          return "continue";
        else if constexpr (std::is_same_v<T, stmt::Return>)
          return k.value ? "(return " + text_of(*k.value) + ")" : "(return)";
        else if constexpr (std::is_same_v<T, stmt::Wait>)
          return "(wait " + text_of(k.duration) + ")";
        else if constexpr (std::is_same_v<T, stmt::WaittillFrameEnd>)
          return "waittillframeend";
        else
          return fmt::format("({} {}{})", kEventText[static_cast<int>(k.kind)], text_of(k.object), join(k.args));
      },
      s.kind);
}

std::string text_of(const ParsedFile& f) {
  std::string out;
  for (const auto& inc : f.includes) out += fmt::format("(include {})\n", inc.path);
  for (const auto& fn : f.functions) {
    std::string params;
    for (const auto& p : fn.params) params += (params.empty() ? "" : " ") + p;
    out += fmt::format("(func {} ({}){}{}{})\n", fn.name, params, fn.animtree ? " tree=" + *fn.animtree : "",
                       fn.dev ? " dev" : "", join(fn.body));
  }
  return out;
}

// ---- helpers ----

std::string parse(std::string_view text) {
  const auto file = parser::parse_file(text);
  if (!file) return fmt::format("error {}:{} {}", file.error().line, file.error().col, file.error().message);
  return text_of(*file);
}

// One statement inside a function body.
std::string statement(std::string_view body) {
  const auto file = parser::parse_file("f()\n{\n" + std::string(body) + "\n}\n");
  if (!file) return fmt::format("error {}:{} {}", file.error().line, file.error().col, file.error().message);
  if (file->functions.size() != 1 || file->functions[0].body.size() != 1) return "not one statement";
  return text_of(file->functions[0].body[0]);
}

std::string expression(std::string_view e) { return statement("x = " + std::string(e) + ";"); }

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

// ---- expressions ----

TEST(ParseExpr, PrecedenceAndAssociativity) {
  const Case cases[] = {
      {"1 - 2 - 3", "(= x (- (- 1 2) 3))"},
      {"a || b && c", "(= x (|| a (&& b c)))"},
      {"a && b || c", "(= x (|| (&& a b) c))"},
      {"1 + 2 * 3", "(= x (+ 1 (* 2 3)))"},
      {"a < b == c < d", "(= x (== (< a b) (< c d)))"},
      {"a & b == c", "(= x (& a (== b c)))"},
      {"a | b ^ c & d", "(= x (| a (^ b (& c d))))"},
      {"a << 1 + 2", "(= x (<< a (+ 1 2)))"},
      {"a % b / c * d", "(= x (* (/ (% a b) c) d))"},
      {"a >= b != c <= d", "(= x (!= (>= a b) (<= c d)))"},
      {"(1 + 2) * 3", "(= x (* (+ 1 2) 3))"},
      {"- - x", "(= x (neg (neg x)))"},
      {"!a == b", "(= x (== (not a) b))"},
      {"~a + -b", "(= x (+ (bitnot a) (neg b)))"},
      {"-a.b", "(= x (neg (. a b)))"},
      {"2147483648", "(= x -2147483648)"},
      {"-2147483648", "(= x (neg -2147483648))"},
      {"0xFFFFFFFF", "(= x -1)"},
      {"true + false", "(= x (+ 1 0))"},
  };
  run(cases, expression);
}

TEST(ParseExpr, PrimariesAndPostfix) {
  const Case cases[] = {
      {"1.5", "(= x 1.5f)"},
      {"\"Str\"", "(= x \"Str\")"},
      {"&\"MP_SCORE\"", "(= x &\"MP_SCORE\")"},
      {"%pb_stand", "(= x %pb_stand)"},
      {"#animtree", "(= x #animtree)"},
      {"undefined", "(= x undefined)"},
      {"self.origin", "(= x (. self origin))"},
      {"level.game", "(= x (. level game))"},  // keywords name fields
      {"x.if", "(= x (. x if))"},
      {"self.notify", "(= x (. self notify))"},
      {"game[\"a\"]", "(= x ([] game \"a\"))"},
      {"anim.x", "(= x (. anim x))"},
      {"(a)", "(= x a)"},
      {"(1, 2 + 3, -4)", "(= x (vec 1 (+ 2 3) (neg 4)))"},
      {"((1, 2, 3))", "(= x (vec 1 2 3))"},
      {"[]", "(= x [])"},
      {"::foo", "(= x (ref ::foo))"},
      {"a::foo", "(= x (ref a::foo))"},
      {"maps\\mp\\_util::foo", "(= x (ref maps\\mp\\_util::foo))"},
      {"foo()[0].bar", "(= x (. ([] (call foo) 0) bar))"},
      {"x[1][2]", "(= x ([] ([] x 1) 2))"},
      {"a.b[c].d", "(= x (. ([] (. a b) c) d))"},
  };
  run(cases, expression);
}

TEST(ParseExpr, Calls) {
  const Case cases[] = {
      {"foo();", "(call foo)"},
      {"foo(1, a, \"s\");", "(call foo 1 a \"s\")"},
      {"self thread foo(1);", "(thread foo on self 1)"},
      {"thread foo();", "(thread foo)"},
      {"childthread foo();", "(childthread foo)"},
      {"level childthread bar();", "(childthread bar on level)"},
      {"maps\\mp\\_utility::foo(1);", "(call maps\\mp\\_utility::foo 1)"},
      {"Maps\\MP\\Util::Foo();", "(call maps\\mp\\util::foo)"},  // lowered, not normalized
      {"[[ f ]](1);", "(call [[f]] 1)"},
      {"ent [[ level.cb ]]();", "(call [[(. level cb)]] on ent)"},
      {"self thread [[ f ]]();", "(thread [[f]] on self)"},
      {"self.owner foo() bar();", "(call bar on (call foo on (. self owner)))"},
      {"a[0] thread util::go();", "(thread util::go on ([] a 0))"},
      {"x = f(g(1), (1,2,3));", "(= x (call f (call g 1) (vec 1 2 3)))"},
  };
  run(cases, statement);
}

TEST(ParseExpr, Errors) {
  const Case cases[] = {
      {"x = (a, b);", "error 3:10 expected Comma, found RParen"},
      {"x = (a, b, c, d);", "error 3:13 expected RParen, found Comma"},
      {"foo(1,);", "error 3:7 unexpected RParen in expression"},
      {"x = [1];", "error 3:5 unexpected LBracket in expression"},
      {"x = & 1;", "error 3:5 unexpected Amp in expression"},
      {"x = a.\"s\";", "error 3:10 expected field name, found Str(\"s\")"},
      {"x = a.;", "error 4:1 expected field name, found Semi"},  // placed at the token after the ";"
      {"a b;", "error 3:4 expected LParen, found Semi"},
      {"::foo();", "error 3:6 expression is not a statement"},
      {"x = ::foo();", "error 3:10 expected Semi, found LParen"},
      {"x = ;", "error 3:5 unexpected Semi in expression"},
      {"x = if;", "error 3:5 unexpected If in expression"},
      {"case 1:", "error 3:1 unexpected Case in expression"},
      {"waittill(\"x\");", "error 3:1 unexpected Waittill in expression"},
      {"x = a::1;", "error 3:8 expected identifier, found Int(1)"},
      {"x = %1;", "error 3:6 expected identifier, found Int(1)"},
      {"x = a[1;", "error 3:8 expected RBracket, found Semi"},
      {"[[f](1);", "error 3:5 expected RBracket, found LParen"},
      {"x = a -;", "error 3:8 unexpected Semi in expression"},
  };
  run(cases, statement);
}

// ---- statements ----

TEST(ParseStmt, SimpleStatements) {
  const Case cases[] = {
      {"x = 1;", "(= x 1)"},
      {"x += 1;", "(+= x 1)"},
      {"x -= 1; ", "(-= x 1)"},
      {"x *= 2;", "(*= x 2)"},
      {"x /= 2;", "(/= x 2)"},
      {"x %= 2;", "(%= x 2)"},
      {"x &= 2;", "(&= x 2)"},
      {"x |= 2;", "(|= x 2)"},
      {"x ^= 2;", "(^= x 2)"},
      {"x <<= 2;", "(<<= x 2)"},
      {"x >>= 2;", "(>>= x 2)"},
      {"x++;", "(++ x)"},
      {"self.count--;", "(-- (. self count))"},
      {"foo().x = 1;", "(= (. (call foo) x) 1)"},  // assignability is the compiler's test
      {";", "empty"},
      {"prof_begin(\"x\");", "empty"},
      {"PROF_END(\"x\", 1);", "empty"},
      {"wait 0.05;", "(wait 0.05f)"},
      {"wait(0.05);", "(wait 0.05f)"},
      {"wait (1) + 1;", "(wait (+ 1 1))"},
      {"waittillframeend;", "waittillframeend"},
      {"waittillframeend();", "waittillframeend"},
      {"self waittillframeend;", "waittillframeend"},
      {"self waittill(\"death\", attacker);", "(waittill self \"death\" attacker)"},
      {"level waittillmatch(\"anim\", \"end\");", "(waittillmatch level \"anim\" \"end\")"},
      {"self notify(\"go\");", "(notify self \"go\")"},
      {"level.players[0] endon(\"disconnect\");", "(endon ([] (. level players) 0) \"disconnect\")"},
      {"return;", "(return)"},
      {"return a + 1;", "(return (+ a 1))"},
  };
  run(cases, statement);
}

TEST(ParseStmt, CompoundStatements) {
  const Case cases[] = {
      {"if (a) if (b) x(); else y();", "(if a (if b (call x) else (call y)))"},
      {"if (a) { x(); } else if (b) y(); else { }", "(if a (block (call x)) else (if b (call y) else (block)))"},
      {"while (1) { wait 1; break; }", "(while 1 (block (wait 1) break))"},
      {"for (;;) continue;", "(for _ _ _ continue)"},
      {"for (i = 0; i < 3; i++) ;", "(for (= i 0) (< i 3) (++ i) empty)"},
      {"for (f(); ; self notify(\"x\")) {}", "(for (call f) _ (notify self \"x\") (block))"},
      {"switch (x) { case 1: case 2: foo(); default: break; }",
       "(switch x (case 1) (case 2) (call foo) default break)"},
      {"switch (x) { }", "(switch x)"},
      {"switch (s) { case \"a\": { x = 1; } }", "(switch s (case \"a\") (block (= x 1)))"},
      {"/# a(); /# b(); #/ #/", "(dev (call a) (dev (call b)))"},
      {"{ { } }", "(block (block))"},
  };
  run(cases, statement);
}

TEST(ParseStmt, Errors) {
  const Case cases[] = {
      {"x;", "error 3:2 expression is not a statement"},
      {"a.b;", "error 3:4 expression is not a statement"},
      {"self notify();", "error 3:14 event statement needs an event name"},
      {"if a) x();", "error 3:4 expected LParen, found Ident(\"a\")"},
      {"break", "error 4:1 expected Semi, found RBrace"},
      {"return 1 2;", "error 3:10 expected Semi, found Int(2)"},
      {"for (i = 0, i < 1; ) x();", "error 3:11 expected Semi, found Comma"},
      {"while (1) x() 1;", "error 3:15 expected Semi, found Int(1)"},
      {"/# x(); }", "error 3:9 unexpected RBrace in expression"},
      {"{ x();", "error 5:1 expected RBrace, found end of file"},
      {"switch (x) { case 1 foo(); }", "error 3:26 expected Colon, found Semi"},  // 1 foo() is a method call
      {"prof_begin;", "error 3:11 expected LParen, found Semi"},
  };
  run(cases, statement);
}

// ---- files ----

TEST(ParseFile, TopLevel) {
  const Case cases[] = {
      {"", ""},
      {"// nothing\n/* at all */", ""},
      {"#include a/b/c;", "(include a\\b\\c)\n"},
      {"#include a\\b\\c;", "(include a\\b\\c)\n"},
      {"#include Maps\\MP\\_Utility;", "(include maps\\mp\\_utility)\n"},
      {"f(a, b) { return a; }", "(func f (a b) (return a))\n"},
      {"Main() {}", "(func main ())\n"},
      {"a() {} /# b() {} #include x; #/ c() {}", "(include x)\n(func a ())\n(func b () dev)\n(func c ())\n"},
      {"a() {} #using_animtree(\"One\"); b() {} /# c() {} #/ #using_animtree(\"two\"); d() {}",
       "(func a ())\n(func b () tree=One)\n(func c () tree=One dev)\n(func d () tree=two)\n"},
  };
  run(cases, parse);
}

TEST(ParseFile, TopLevelErrors) {
  const Case cases[] = {
      {"#include a.gsc;", "error 1:11 expected Semi, found Dot"},
      {"#include a/;", "error 1:12 expected identifier, found Semi"},
      {"#using_animtree(mp);", "error 1:19 expected animtree name, found Ident(\"mp\")"},
      {"#using_animtree(\"mp\")", "error 1:22 expected Semi, found Eof"},
      {"f(a b) {}", "error 1:5 expected Comma, found Ident(\"b\")"},
      {"f(a,) {}", "error 1:5 expected identifier, found RParen"},
      {"f() {\n  x = 1;\n", "error 3:1 expected RBrace, found end of file"},
      {"f() x", "error 1:5 expected LBrace, found Ident(\"x\")"},
      {"/# /# #/ #/", "error 1:4 unexpected DevOpen at top level"},
      {"#/", "error 1:1 unexpected DevClose at top level"},
      {"/# f() {}", "error 1:10 unexpected Eof at top level"},
      {";", "error 1:1 unexpected Semi at top level"},
      {"\n  1", "error 2:3 unexpected Int(1) at top level"},
      {"f() { x = \"open", "error 1:11 unterminated string"},  // a lexer error is passed on
      {"f() { switch (x) { case 1: foo();", "error 1:34 unterminated switch"},
      {"f() { /# x();", "error 1:14 expected DevClose, found end of file"},
  };
  run(cases, parse);
}

TEST(ParseFile, Lines) {
  const auto file = parser::parse_file(
      "#include a;\n"      // 1
      "\n"                 // 2
      "f(p)\n"             // 3
      "{\n"                // 4
      "  x =\n"            // 5
      "    a\n"            // 6
      "    + b\n"          // 7
      "    .c;\n"          // 8
      "  self\n"           // 9
      "    thread g();\n"  // 10
      "  if (1)\n"         // 11
      "    y();\n"         // 12
      "}\n");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->includes.at(0).line, 1u);
  const FunctionDef& f = file->functions.at(0);
  EXPECT_EQ(f.line, 3u);
  const Stmt& assign = f.body.at(0);
  EXPECT_EQ(assign.line, 5u);
  const auto& a = std::get<stmt::Assign>(assign.kind);
  EXPECT_EQ(a.target.line, 5u);
  EXPECT_EQ(a.value.line, 7u);  // a Binary takes the line of its operator
  const auto& sum = std::get<expr::Binary>(a.value.kind);
  EXPECT_EQ(sum.left->line, 6u);
  EXPECT_EQ(sum.right->line, 8u);  // a Field takes the line of its "."
  const Stmt& call = f.body.at(1);
  EXPECT_EQ(call.line, 9u);
  const auto& c = std::get<expr::Call>(std::get<stmt::ExprStmt>(call.kind).call.kind);
  EXPECT_EQ(c.line, 10u);  // a method call takes the line of its first token after the object
  EXPECT_EQ(std::get<stmt::ExprStmt>(call.kind).call.line, 10u);
  const auto& if_stmt = std::get<stmt::If>(f.body.at(2).kind);
  EXPECT_EQ(f.body.at(2).line, 11u);
  EXPECT_EQ(if_stmt.then_branch->line, 12u);
}

// ---- nesting limit ----

TEST(ParseFile, NestingIsBounded) {
  auto nested = [](std::string_view open, std::string_view middle, std::string_view close, int depth) {
    std::string s = "f() { x = ";
    for (int i = 0; i < depth; ++i) s += open;
    s += middle;
    for (int i = 0; i < depth; ++i) s += close;
    return s + "; }";
  };
  // Well inside the limit all forms parse.
  EXPECT_TRUE(parser::parse_file(nested("(", "1", ")", 200)));
  EXPECT_TRUE(parser::parse_file(nested("- ", "1", "", 200)));
  EXPECT_TRUE(parser::parse_file(nested("a[", "1", "]", 100)));
  EXPECT_TRUE(parser::parse_file(nested("f(", "1", ")", 100)));

  struct Case {
    std::string text;
    std::uint32_t col;  // where the refusal points; 0: any column
  };
  std::string chain = "f() { x = a";
  for (int i = 0; i < 100000; ++i) chain += "+a";
  std::string fields = "f() { x = a";
  for (int i = 0; i < 100000; ++i) fields += ".b";
  std::string calls = "f() { a";
  for (int i = 0; i < 100000; ++i) calls += " g()";
  std::string blocks = "f() ";
  for (int i = 0; i < 100000; ++i) blocks += "{";
  std::string ifs = "f() {";
  for (int i = 0; i < 100000; ++i) ifs += " if (1)";
  std::string elses = "f() { if (1) x();";
  for (int i = 0; i < 100000; ++i) elses += " else if (1) x();";
  const Case cases[] = {
      {nested("(", "1", ")", 100000), 10 + 256},  // the statement is one level, the 256th "(" one too many
      {nested("- ", "1", "", 100000), 0},
      {nested("!", "1", "", 100000), 0},
      {nested("a[", "1", "]", 100000), 0},
      {nested("f(", "1", ")", 100000), 0},
      {nested("[[", "f", "]]()", 100000), 0},
      {chain + "; }", 0},
      {fields + "; }", 0},
      {calls + "; }", 0},
      {blocks, 0},
      {ifs, 0},
      {elses + " }", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto r = parser::parse_file(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "nesting deeper than 256 levels");
    EXPECT_EQ(r.error().kind, CompileErrorKind::Syntax);
    if (c.col != 0) {
      EXPECT_EQ(r.error().col, c.col);
    }
  }
}

TEST(ParseFile, NestingJustInsideTheLimit) {
  // 250 parentheses in a statement of a function: parsed, and the tree is that deep.
  std::string s = "f() { x = ";
  for (int i = 0; i < 250; ++i) s += "(";
  s += "1";
  for (int i = 0; i < 250; ++i) s += ")";
  s += "; }";
  const auto r = parser::parse_file(s);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(text_of(r->functions.at(0).body.at(0)), "(= x 1)");
}

// ---- a whole file ----

TEST(ParseFile, SyntheticGameModeFile) {
  const testkit::SyntheticScript script = testkit::synthetic_script(1);
  const auto file = parser::parse_file(script.text);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->functions.size(), script.function_count);
  EXPECT_EQ(text_of(*file),
            "(include maps\\mp\\_utility)\n"
            "(include common_scripts\\utility)\n"
            "(func dev_only_dump () tree=multiplayer dev (call println \"dev\"))\n"
            "(func player_loop_0 (player limit) tree=multiplayer"
            " (endon self \"disconnect\")"
            " (= (. player kills_0) 0)"
            " (= count 0)"
            " (= names [])"
            " (for (= i 0) (< i limit) (++ i) (block"
            " (= ([] names (. names size)) (+ \"entry_\" i))"
            " (+= count (+ (* i 2) (% limit 3)))))"
            " (while (&& (call isdefined player) (> count 0)) (block"
            " (waittill player \"killed\" victim weapon)"
            " (switch weapon (case \"rifle_mp\") (case \"smg_mp\") (++ (. player kills_0)) break"
            " (case 7) (-= count 1) continue"
            " default (notify level \"unknown_weapon\" weapon) break)"
            " (if (>= (. player kills_0) 16)"
            " (thread announce_0 on level player &\"MP_STREAK\" (vec 1.5f 0 (neg 2)))"
            " else (if (|| (not (& count 1)) (== (<< count 1) 4))"
            " (childthread helper::tick_0 on self count)"
            " else (wait 0.05f)))))"
            " (dev (if (call getdvarint \"debug_kills\") (block (call println (+ \"kills \" (. player kills_0))))))"
            " waittillframeend"
            " (return count))\n"
            "(func announce_0 (player text offset) tree=multiplayer"
            " (endon level \"game_ended\")"
            " (= func (ref ::player_loop_0))"
            " (call [[func]] on player player 3)"
            " (= (. player anim_0) %pb_stand_alert)"
            " (= (. level tree) #animtree)"
            " (wait 0.5f)"
            " (notify self \"announced\" text ([] offset 2))"
            " (waittillmatch level \"round\" \"begin\"))\n");

  // The large form repeats the same functions; it parses whole.
  const testkit::SyntheticScript big = testkit::synthetic_script(64 * 1024);
  const auto big_file = parser::parse_file(big.text);
  ASSERT_TRUE(big_file) << big_file.error().text();
  EXPECT_EQ(big_file->functions.size(), big.function_count);
  EXPECT_EQ(big_file->functions.back().name, fmt::format("announce_{}", (big.function_count - 1) / 2 - 1));
}

TEST(ParsePath, ScriptFileKey) {
  const Case cases[] = {
      {"Maps/MP/gametypes/_CallbackSetup.GSC", "maps\\mp\\gametypes\\_callbacksetup"},
      {"a\\b.gsc", "a\\b"},
      {"a.gsc.gsc", "a.gsc"},  // one suffix only
      {".gsc", ""},
      {"a.gs", "a.gs"},
      {"\xC3\x89/X", "\xC3\x89\\x"},  // bytes above 127 stay as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parser::script_file_key(c.text), c.expected);
  }
}

}  // namespace
}  // namespace gsc
