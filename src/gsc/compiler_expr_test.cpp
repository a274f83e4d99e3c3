// Expressions and calls: literal folding, evaluation order, call binding, developer-only builtins and
// assignment targets.
#include <gtest/gtest.h>

#include <string>

#include "gsc/testing/compiler.h"

namespace gsc {
namespace {

using testing_compiler::compile_one;
using testing_compiler::first_error;
using testing_compiler::listing;

// Compiles short script snippets and checks the result as a disassembly listing, as raw opcode
// bytes or as error text. Tables of listing rows go through expect_listings, which compiles a
// row's source and compares the text for one named function; tests that need bytes or error kinds
// call compile_one and look into the returned Program. The number at the left of a listing line is
// a byte offset, so a change in one instruction's length (PushInt takes 5 bytes, SetLocal 3) moves
// the offsets after it. The tests share no state and can run in any order.
struct ListingCase {
  std::string_view name;
  std::string_view source;
  // Named per row because several sources define helper functions beside the one under test, and
  // one row lists `g`.
  std::string_view function;
  std::string_view code;
  // Defaults to a build without developer code, so rows that don't depend on the mode can leave it
  // out.
  bool developer = false;
};

// Uses EXPECT rather than ASSERT, so one wrong row is reported and the remaining rows still run.
// The source is printed with a mismatch because the listing alone does not show what was compiled.
void expect_listings(std::span<const ListingCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(c.source, c.function, c.developer), c.code) << c.source;
  }
}

// Local slots are handed out in the order the compiled code first touches a name, and an
// assignment compiles its value before its target. In the first row a to d take slots 0 to 3, then
// `e = -y` reads y first, so y gets slot 4 and e gets slot 5.
TEST(CompileExpressions, LiteralsAndOperators) {
  // Jump distances count from the end of the 5-byte jump. In `a || b && c` the OrJump at 3 ends at
  // 8, and 8 + 13 = 21 skips the last ToBool. The AndJump at 11 ends at 16, and 16 + 4 = 20 lands
  // on that ToBool, which converts the right side of the `||` whichever way the `&&` went. Vector
  // components are pushed third first, so `(1, 2.5, "s")` begins with the string.
  const ListingCase cases[] = {
      {"negated literals fold, wrapping at the smallest int and flipping the float sign",
       "f() { a = -5; b = -2147483648; c = -1.5; d = -0.0; e = -y; g = !y; h = ~y; }", "f",
       "0000  PushInt -5\n"
       "0005  SetLocal 0\n"
       "0008  PushInt -2147483648\n"
       "0013  SetLocal 1\n"
       "0016  PushFloat -1.5\n"
       "0021  SetLocal 2\n"
       "0024  PushFloat -0\n"
       "0029  SetLocal 3\n"
       "0032  GetLocal 4\n"
       "0035  Neg\n"
       "0036  SetLocal 5\n"
       "0039  GetLocal 4\n"
       "0042  Not\n"
       "0043  SetLocal 6\n"
       "0046  GetLocal 4\n"
       "0049  BitNot\n"
       "0050  SetLocal 7\n"
       "0053  ReturnUndefined\n"},
      {"only the innermost negation of a literal folds", "f() { a = - -5; }", "f",
       "0000  PushInt -5\n"
       "0005  Neg\n"
       "0006  SetLocal 0\n"
       "0009  ReturnUndefined\n"},
      {"left-associative chains", "f() { x = 1 - 2 - 3; }", "f",
       "0000  PushInt 1\n"
       "0005  PushInt 2\n"
       "0010  Sub\n"
       "0011  PushInt 3\n"
       "0016  Sub\n"
       "0017  SetLocal 0\n"
       "0020  ReturnUndefined\n"},
      {"logical and jumps past its ToBool", "f() { x = a && b; }", "f",
       "0000  GetLocal 0\n"
       "0003  AndJump +4 -> 0012\n"
       "0008  GetLocal 1\n"
       "0011  ToBool\n"
       "0012  SetLocal 2\n"
       "0015  ReturnUndefined\n"},
      {"or around and", "f() { x = a || b && c; }", "f",
       "0000  GetLocal 0\n"
       "0003  OrJump +13 -> 0021\n"
       "0008  GetLocal 1\n"
       "0011  AndJump +4 -> 0020\n"
       "0016  GetLocal 2\n"
       "0019  ToBool\n"
       "0020  ToBool\n"
       "0021  SetLocal 3\n"
       "0024  ReturnUndefined\n"},
      {"the other literal and keyword kinds",
       "f() { a = \"s\"; b = &\"LOC_X\"; c = undefined; d = []; e = game; g = anim; h = (1, 2.5, \"s\"); }", "f",
       "0000  PushStr \"s\"\n"
       "0005  SetLocal 0\n"
       "0008  PushLocStr \"LOC_X\"\n"
       "0013  SetLocal 1\n"
       "0016  PushUndefined\n"
       "0017  SetLocal 2\n"
       "0020  PushEmptyArray\n"
       "0021  SetLocal 3\n"
       "0024  PushGame\n"
       "0025  SetLocal 4\n"
       "0028  PushAnimGlobal\n"
       "0029  SetLocal 5\n"
       "0032  PushStr \"s\"\n"
       "0037  PushFloat 2.5\n"
       "0042  PushInt 1\n"
       "0047  PushVector\n"
       "0048  SetLocal 6\n"
       "0051  ReturnUndefined\n"},
      {"fields and indexes", "f() { x = a.b[1]; }", "f",
       "0000  GetLocal 0\n"
       "0003  GetField \"b\"\n"
       "0008  PushInt 1\n"
       "0013  GetIndex\n"
       "0014  SetLocal 1\n"
       "0017  ReturnUndefined\n"},
      {"animation references after #using_animtree",
       "#using_animtree(\"Multiplayer\");\nf() { x = %run; y = #animtree; }", "f",
       "0000  PushAnimRef \"run\"\n"
       "0005  SetLocal 0\n"
       "0008  PushAnimTree \"Multiplayer\"\n"
       "0013  SetLocal 1\n"
       "0016  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// `&&` and `||` are missing from this table because they compile to jumps and have no single
// opcode between their operands.
TEST(CompileExpressions, InfixOpcodes) {
  struct Case {
    std::string_view op;
    Op opcode;
  };
  const Case cases[] = {
      {"+", Op::Add},  {"-", Op::Sub},     {"*", Op::Mul},   {"/", Op::Div},  {"%", Op::Mod},  {"&", Op::BitAnd},
      {"|", Op::BitOr}, {"^", Op::BitXor}, {"<<", Op::Shl},  {">>", Op::Shr}, {"==", Op::Eq},  {"!=", Op::Ne},
      {"<", Op::Lt},   {"<=", Op::Le},     {">", Op::Gt},    {">=", Op::Ge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    const auto program = compile_one("f() { x = a " + std::string(c.op) + " b; }");
    // Must be an ASSERT: the next line reads the Program, which does not exist when compilation
    // failed.
    ASSERT_TRUE(program.has_value());
    const auto& code = program->functions[0].code;
    // The sizes add up as 3 + 3 + 1 + 3 + 1 = 11. Checking the total first also keeps the index
    // below in range.
    ASSERT_EQ(code.size(), 11u);  // GetLocal, GetLocal, the operator, SetLocal, ReturnUndefined
    // The two GetLocal instructions fill bytes 0 to 5, which puts the operator at byte 6.
    EXPECT_EQ(code[6], static_cast<std::uint8_t>(c.opcode));
  }
}

// A call leaves one value on the stack, so a call used as a statement is followed by Pop. Operands
// are pushed in a fixed order: arguments from last to first, then the object, then the function
// value for a pointer call. Since arguments run in push order, swapping them would change the
// order of side effects, which the vector row shows with three calls.
TEST(CompileExpressions, CallOrderAndBinding) {
  // In the binding row the script's own `getdvar` loses to the builtin in a plain call, but the
  // path and the thread forms select it. `childthread getdvar()` passes no argument to a function
  // with one parameter and still compiles, with args=0: the count in the code is what the caller
  // wrote, not what the function declares.
  const ListingCase cases[] = {
      {"a vector of calls evaluates its third component first",
       "a() { return 1; }\nb() { return 2; }\nc() { return 3; }\nf() { v = (a(), b(), c()); }", "f",
       "0000  CallFunc call test::c args=0\n"
       "0007  CallFunc call test::b args=0\n"
       "0014  CallFunc call test::a args=0\n"
       "0021  PushVector\n"
       "0022  SetLocal 0\n"
       "0025  ReturnUndefined\n"},
      {"a builtin wins a plain call; a path, thread or childthread reaches the script function",
       "getdvar(x) { return x; }\n"
       "f() { getdvar(\"x\"); test::getdvar(\"x\"); thread getdvar(\"x\"); self thread getdvar(\"x\");\n"
       "  childthread getdvar(); self childthread getdvar(); }",
       "f",
       "0000  PushStr \"x\"\n"
       "0005  CallBuiltin getdvar args=1\n"
       "0009  Pop\n"
       "0010  PushStr \"x\"\n"
       "0015  CallFunc call test::getdvar args=1\n"
       "0022  Pop\n"
       "0023  PushStr \"x\"\n"
       "0028  CallFunc thread test::getdvar args=1\n"
       "0035  Pop\n"
       "0036  PushStr \"x\"\n"
       "0041  PushSelf\n"
       "0042  CallFunc thread+self test::getdvar args=1\n"
       "0049  Pop\n"
       "0050  CallFunc childthread test::getdvar args=0\n"
       "0057  Pop\n"
       "0058  PushSelf\n"
       "0059  CallFunc childthread+self test::getdvar args=0\n"
       "0066  Pop\n"
       "0067  ReturnUndefined\n"},
      {"arguments go last first, then self, then the method call", "f() { level.p giveweapon(\"m16\", 2); }", "f",
       "0000  PushInt 2\n"
       "0005  PushStr \"m16\"\n"
       "0010  PushLevel\n"
       "0011  GetField \"p\"\n"
       "0016  CallBuiltinMethod giveweapon args=2\n"
       "0020  Pop\n"
       "0021  ReturnUndefined\n"},
      {"pointer calls push the function value last", "f(p) { [[p]](1); self thread [[p]](); }", "f",
       "0000  PushInt 1\n"
       "0005  GetLocal 0\n"
       "0008  CallPtr call args=1\n"
       "0011  Pop\n"
       "0012  PushSelf\n"
       "0013  GetLocal 0\n"
       "0016  CallPtr thread+self args=0\n"
       "0019  Pop\n"
       "0020  ReturnUndefined\n"},
      {"function references with and without a path", "g() {}\nf() { p = ::g; q = test::g; }", "f",
       "0000  PushFuncPtr test::g\n"
       "0005  SetLocal 0\n"
       "0008  PushFuncPtr test::g\n"
       "0013  SetLocal 1\n"
       "0016  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// The flag byte is a sum of bits: 1 for a thread, 2 added for a child thread, 4 for a call on an
// object. So `childthread` gives 1 + 2 = 3, and `self childthread` gives 3 + 4 = 7.
TEST(CompileExpressions, CallFlagBytes) {
  const auto program = compile_one(
      "g() {}\n"
      "f(p) { g(); thread g(); childthread g(); self g(); self thread g(); self childthread g();"
      " self [[p]](); childthread [[p]](); }");
  ASSERT_TRUE(program.has_value());
  // `g` is declared first and takes index 0, so `f` is function 1.
  const auto& code = program->functions[1].code;
  std::vector<std::uint8_t> flags;
  // Steps by whole instructions; going byte by byte would mistake operand bytes for opcodes.
  for (std::size_t at = 0; at < code.size(); at += bytecode::instruction_length(static_cast<Op>(code[at]))) {
    const auto op = static_cast<Op>(code[at]);
    // Function calls and pointer calls both keep their flags in the byte right after the opcode.
    if (op == Op::CallFunc || op == Op::CallPtr) flags.push_back(code[at + 1]);
  }
  // The first six values belong to the calls of `g` in source order, the last two to the pointer
  // calls, which use the same bits: 4 for `self`, 3 for `childthread`.
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 3, 4, 5, 7, 4, 3}));
}

// Two separate things are checked: whether the call is emitted, which depends on the developer
// flag, and whether its value may be used, which depends on the call standing inside a developer
// block. The function in the top-level group is compiled even with the flag off, and its call is
// kept. In the last row the dropped `assert` emits nothing, yet its argument has already given x
// slot 0, so y lands in slot 1.
TEST(CompileExpressions, DeveloperOnlyBuiltins) {
  const ListingCase cases[] = {
      {"a developer call as a statement is left out", "f() { print(\"x\"); }", "f", "0000  ReturnUndefined\n", false},
      {"and kept in developer mode", "f() { print(\"x\"); }", "f",
       "0000  PushStr \"x\"\n"
       "0005  CallBuiltin print args=1\n"
       "0009  Pop\n"
       "0010  ReturnUndefined\n",
       true},
      {"inside a developer block its value may be used", "f() { /# x = print(\"x\"); #/ }", "f",
       "0000  PushStr \"x\"\n"
       "0005  CallBuiltin print args=1\n"
       "0009  SetLocal 0\n"
       "0012  ReturnUndefined\n",
       true},
      {"so it may in a function inside a top-level developer group", "/#\ng() { x = print(\"x\"); }\n#/", "g",
       "0000  PushStr \"x\"\n"
       "0005  CallBuiltin print args=1\n"
       "0009  SetLocal 0\n"
       "0012  ReturnUndefined\n",
       false},
      {"developer methods are left out too", "f() { self devaddyaw(1); }", "f", "0000  ReturnUndefined\n", false},
      {"and kept in developer mode", "f() { self devaddyaw(1); }", "f",
       "0000  PushInt 1\n"
       "0005  PushSelf\n"
       "0006  CallBuiltinMethod devaddyaw args=1\n"
       "0010  Pop\n"
       "0011  ReturnUndefined\n",
       true},
      {"a left-out call takes its arguments with it", "f() { assert(isdefined(x)); y = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  SetLocal 1\n"
       "0008  ReturnUndefined\n",
       false},
  };
  expect_listings(cases);

  // The same message is expected in both modes, so a script that compiles for developers does not
  // start failing on this rule when the flag is turned off.
  const std::string value_error =
      "test:2:0: return value of developer command can not be accessed if not in a /# ... #/ comment";
  EXPECT_EQ(first_error("f() {\n x = print(\"x\"); }", false), value_error);
  EXPECT_EQ(first_error("f() {\n x = print(\"x\"); }", true), value_error);
  // Passing the result as an argument counts as using it, just as assigning it does.
  EXPECT_EQ(first_error("f() {\n iprintln(print(\"x\")); }", true), value_error);
  // The arguments of a left-out call are still checked.
  EXPECT_EQ(first_error("f() {\n print(nosuch()); }", false), "test:2:0: unknown function `nosuch`");
}

// The value is pushed first, then the target is built as a chain of references ending in Store; a
// bare local takes the shorter SetLocal instead. Intermediate fields use RefField rather than
// GetField so that the write reaches into the container. In `a[i].b = 1` the index is compiled
// before the container, which gives i slot 0 and a slot 1.
TEST(CompileExpressions, AssignmentTargets) {
  const ListingCase cases[] = {
      {"a field of level", "f() { level.a = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  PushLevel\n"
       "0006  RefField \"a\"\n"
       "0011  Store\n"
       "0012  ReturnUndefined\n"},
      {"an element of game", "f() { game[\"x\"] = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  PushStr \"x\"\n"
       "0010  RefGame\n"
       "0011  RefIndex\n"
       "0012  Store\n"
       "0013  ReturnUndefined\n"},
      {"a field of a field reaches in by reference", "f() { self.a.b = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  PushSelf\n"
       "0006  RefField \"a\"\n"
       "0011  RefField \"b\"\n"
       "0016  Store\n"
       "0017  ReturnUndefined\n"},
      {"an index is computed before the container", "f() { a[i].b = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  GetLocal 0\n"
       "0008  RefLocal 1\n"
       "0011  RefIndex\n"
       "0012  RefField \"b\"\n"
       "0017  Store\n"
       "0018  ReturnUndefined\n"},
      {"a field of a call result is computed as a value", "f() { getent(\"x\", \"y\").z = 1; }", "f",
       "0000  PushInt 1\n"
       "0005  PushStr \"y\"\n"
       "0010  PushStr \"x\"\n"
       "0015  CallBuiltin getent args=2\n"
       "0019  RefField \"z\"\n"
       "0024  Store\n"
       "0025  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

TEST(CompileExpressions, Errors) {
  struct Case {
    std::string_view source;
    std::string_view error;
    // Compared separately because the message text does not contain the kind.
    CompileErrorKind kind;
  };
  // Functions and methods are looked up apart from each other: `isdefined` is unknown as a method
  // and `giveweapon` is unknown as a function. A threaded name with no script function behind it
  // is reported as a builtin that cannot be threaded, even when no such builtin exists, as with
  // `nosuch`.
  const Case cases[] = {
      {"f() {\n level = 1; }", "test:2:0: expression is not assignable", CompileErrorKind::Semantic},
      {"f() {\n self = 1; }", "test:2:0: expression is not assignable", CompileErrorKind::Semantic},
      {"f() {\n x = 1;\n getent() =\n 2; }", "test:3:0: expression is not assignable", CompileErrorKind::Semantic},
      {"f() {\n x = %run; }", "test:2:0: animation reference without a preceding #using_animtree",
       CompileErrorKind::Semantic},
      {"f() {\n x = #animtree; }", "test:2:0: animation reference without a preceding #using_animtree",
       CompileErrorKind::Semantic},
      {"f() {\n nosuch(); }", "test:2:0: unknown function `nosuch`", CompileErrorKind::UnknownFunction},
      {"f() {\n self nosuch(); }", "test:2:0: unknown method `nosuch`", CompileErrorKind::UnknownFunction},
      {"f() {\n self isdefined(1); }", "test:2:0: unknown method `isdefined`", CompileErrorKind::UnknownFunction},
      {"f() {\n giveweapon(1); }", "test:2:0: unknown function `giveweapon`", CompileErrorKind::UnknownFunction},
      {"f() {\n thread getdvar(\"x\"); }", "test:2:0: builtin `getdvar` cannot be threaded",
       CompileErrorKind::Semantic},
      {"f() {\n thread nosuch(); }", "test:2:0: builtin `nosuch` cannot be threaded", CompileErrorKind::Semantic},
      {"f() {\n p = ::nosuch; }", "test:2:0: unknown function `nosuch`", CompileErrorKind::UnknownFunction},
      {"f() {\n p = nofile::f; }", "test:2:0: unknown file `nofile`", CompileErrorKind::UnknownFile},
      {"f() {\n p = test::nosuch; }", "test:2:0: unknown function `test::nosuch`",
       CompileErrorKind::UnknownFunction},
      {"f() {\n x = maps\\mp\\nofile::g(); }", "test:2:0: unknown file `maps\\mp\\nofile`",
       CompileErrorKind::UnknownFile},
      // Errors take the line of the innermost call compiled last.
      {"f() {\n x = 1 +\n nosuch(); }", "test:3:0: unknown function `nosuch`", CompileErrorKind::UnknownFunction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto program = compile_one(c.source);
    ASSERT_FALSE(program.has_value());
    // Requires exactly one error, which rules out follow-up errors from the same mistake and makes
    // index 0 valid below.
    ASSERT_EQ(program.error().size(), 1u);
    EXPECT_EQ(program.error()[0].text(), c.error);
    EXPECT_EQ(program.error()[0].kind, c.kind);
  }
}

// The argument count is stored in one byte, so 255 is the largest that fits; both that value and
// the first one beyond it are tried.
TEST(CompileExpressions, ArgumentLimit) {
  std::string args = "0";
  // One "0" is already there and the loop adds 254 more, making 255 arguments.
  for (int i = 1; i < 255; ++i) args += ", 0";
  const auto program = compile_one("g() {}\nf() { g(" + args + "); }");
  ASSERT_TRUE(program.has_value());
  const auto& code = program->functions[1].code;
  ASSERT_GE(code.size(), 9u);  // ... CallFunc flags id count, Pop, ReturnUndefined
  // Counted from the end, since the pushes before it are long: ReturnUndefined and Pop take one
  // byte each and CallFunc seven, which puts its opcode 9 bytes from the end and its count byte 3
  // from the end.
  EXPECT_EQ(code[code.size() - 9], static_cast<std::uint8_t>(Op::CallFunc));
  EXPECT_EQ(code[code.size() - 3], 255);
  EXPECT_EQ(first_error("g() {}\nf() {\n g(" + args + ", 0); }"), "test:3:0: parameter count exceeds 255");
  // Builtin calls are held to the same limit as script calls.
  EXPECT_EQ(first_error("f() {\n iprintln(" + args + ", 0); }"), "test:2:0: parameter count exceeds 255");
}

}  // namespace
}  // namespace gsc
