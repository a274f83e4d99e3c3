// Statements: the code each construct emits, with hand-computed jump offsets, and the statement errors.
#include <gtest/gtest.h>

#include <string>

#include "gsc/testing/compiler.h"

namespace gsc {
namespace {

using testing_compiler::compile_one;
using testing_compiler::first_error;
using testing_compiler::listing;

// Compiles a function `f` per snippet and compares its instructions, jump targets and slots with
// hand-written listings, or its first error with an expected message. WhileLoopBytes pins the raw
// encoding, and the table tests then rely on the disassembled text passed through expect_listings.
// A jump distance counts from the end of the 5-byte jump, so `0017  JumpIfFalse +22` goes to 17 +
// 5 + 22 = 44. When a construct emits one more instruction, the offsets after it and the distances
// across it must be worked out again.
struct ListingCase {
  std::string_view name;
  std::string_view source;
  std::string_view code;
  bool developer = false;
};

// The listed function is fixed to "f", so each row's source has to define one. A mismatch does not
// stop the later rows.
void expect_listings(std::span<const ListingCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(c.source, "f", c.developer), c.code) << c.source;
  }
}

// One function written out byte by byte, so that the listings below cannot share a mistake of the
// disassembler: a while loop whose body holds an if with a continue, then a break.
TEST(CompileStatements, WhileLoopBytes) {
  const auto program = compile_one(
      "f() {\n"
      "  while (a) {\n"
      "    if (b) continue;\n"
      "    break;\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(program.has_value()) << testing_compiler::error_list(program.error());
  const ProgramFunction& f = program->functions.at(0);
  // Jump operands are signed 32-bit distances, low byte first. 0x17 is 23, so the jump at 3 goes
  // to 3 + 5 + 23 = 31. The bytes EB FF FF FF are -21, so the one at 16 goes to 16 + 5 - 21 = 0.
  const std::vector<std::uint8_t> expected = {
      0x0E, 0x00, 0x00,                    // 0  GetLocal a
      0x2D, 0x17, 0x00, 0x00, 0x00,        // 3  JumpIfFalse -> 31 (loop exit)
      0x0E, 0x01, 0x00,                    // 8  GetLocal b
      0x2D, 0x05, 0x00, 0x00, 0x00,        // 11 JumpIfFalse -> 21 (past the then-statement)
      0x2C, 0xEB, 0xFF, 0xFF, 0xFF,        // 16 Jump -> 0 (continue: the condition)
      0x2C, 0x05, 0x00, 0x00, 0x00,        // 21 Jump -> 31 (break)
      0x2C, 0xE1, 0xFF, 0xFF, 0xFF,        // 26 Jump -> 0 (loop back)
      0x36,                                // 31 ReturnUndefined
  };
  EXPECT_EQ(f.code, expected);
  EXPECT_EQ(f.lines, (std::vector<LineEntry>{{0, 2}, {8, 3}, {21, 4}}));
  EXPECT_EQ(f.local_count, 2);
}

// A `while` continues at its condition, a `for` at its step, which lies after the body. A jump
// forward therefore has a target that is known only once the code in between has been emitted,
// while a jump back can be computed at once.
TEST(CompileStatements, Loops) {
  // In the first row `continue` sits right before the step, so its jump is +0 and is still
  // emitted. In the switch row, `continue` at 54 goes to 54 + 5 - 59 = 0, the loop condition,
  // whereas `break` at 49 goes to 59, just behind the switch. The nested row keeps the loop's jump
  // at 31 although the `continue` before it already leaves: unreachable code is not removed.
  const ListingCase cases[] = {
      {"for: continue goes to the step, the exit past the jump back",
       "f() { for (i = 0; i < 3; i++) { if (i) continue; } }",
       "0000  PushInt 0\n"
       "0005  SetLocal 0\n"
       "0008  GetLocal 0\n"
       "0011  PushInt 3\n"
       "0016  Lt\n"
       "0017  JumpIfFalse +22 -> 0044\n"
       "0022  GetLocal 0\n"
       "0025  JumpIfFalse +5 -> 0035\n"
       "0030  Jump +0 -> 0035\n"
       "0035  RefLocal 0\n"
       "0038  Inc\n"
       "0039  Jump -36 -> 0008\n"
       "0044  ReturnUndefined\n"},
      {"for without a condition has no exit jump",
       "f() { for (;;) { if (a) break; wait 0.05; } }",
       "0000  GetLocal 0\n"
       "0003  JumpIfFalse +5 -> 0013\n"
       "0008  Jump +11 -> 0024\n"
       "0013  PushFloat 0.05\n"
       "0018  Wait\n"
       "0019  Jump -24 -> 0000\n"
       "0024  ReturnUndefined\n"},
      {"break in a switch leaves the switch, continue there continues the loop",
       "f() { while (1) { switch (a) { case 1: break; case 2: continue; } wait 1; } }",
       "0000  PushInt 1\n"
       "0005  JumpIfFalse +60 -> 0070\n"
       "0010  GetLocal 0\n"
       "0013  SetLocal 1\n"
       "0016  GetLocal 1\n"
       "0019  PushInt 1\n"
       "0024  Eq\n"
       "0025  JumpIfTrue +19 -> 0049\n"
       "0030  GetLocal 1\n"
       "0033  PushInt 2\n"
       "0038  Eq\n"
       "0039  JumpIfTrue +10 -> 0054\n"
       "0044  Jump +10 -> 0059\n"
       "0049  Jump +5 -> 0059\n"
       "0054  Jump -59 -> 0000\n"
       "0059  PushInt 1\n"
       "0064  Wait\n"
       "0065  Jump -70 -> 0000\n"
       "0070  ReturnUndefined\n"},
      {"nested loops: break and continue bind to the innermost loop",
       "f() { while (a) { while (b) { break; } continue; } }",
       "0000  GetLocal 0\n"
       "0003  JumpIfFalse +28 -> 0036\n"
       "0008  GetLocal 1\n"
       "0011  JumpIfFalse +10 -> 0026\n"
       "0016  Jump +5 -> 0026\n"
       "0021  Jump -18 -> 0008\n"
       "0026  Jump -31 -> 0000\n"
       "0031  Jump -36 -> 0000\n"
       "0036  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// The switch value is computed once and kept in a slot of its own, because it is read again for
// each label. All tests come first, in source order, followed by one jump for unmatched values,
// and then the bodies in source order, which is what lets a case fall through into the next.
TEST(CompileStatements, Switch) {
  // In the first row the jump at 34 is +0 because the default body happens to come first, at 39;
  // its code then runs on into case 1 at 47. With two defaults, the earlier body is still emitted
  // at 11, but the jump at 6 goes to 6 + 5 + 8 = 19, so nothing reaches the first one.
  const ListingCase cases[] = {
      {"a default written first still takes unmatched values; cases fall through",
       "f(x) { switch (x) { default: a = 1; case 1: a = 2; break; case \"s\": a = 3; } }",
       "0000  GetLocal 0\n"
       "0003  SetLocal 1\n"
       "0006  GetLocal 1\n"
       "0009  PushInt 1\n"
       "0014  Eq\n"
       "0015  JumpIfTrue +27 -> 0047\n"
       "0020  GetLocal 1\n"
       "0023  PushStr \"s\"\n"
       "0028  Eq\n"
       "0029  JumpIfTrue +26 -> 0060\n"
       "0034  Jump +0 -> 0039\n"
       "0039  PushInt 1\n"
       "0044  SetLocal 2\n"
       "0047  PushInt 2\n"
       "0052  SetLocal 2\n"
       "0055  Jump +8 -> 0068\n"
       "0060  PushInt 3\n"
       "0065  SetLocal 2\n"
       "0068  ReturnUndefined\n"},
      {"without a default, unmatched values skip the body; a negative label folds",
       "f(x) { switch (x) { case -1: a = 1; } }",
       "0000  GetLocal 0\n"
       "0003  SetLocal 1\n"
       "0006  GetLocal 1\n"
       "0009  PushInt -1\n"
       "0014  Eq\n"
       "0015  JumpIfTrue +5 -> 0025\n"
       "0020  Jump +8 -> 0033\n"
       "0025  PushInt 1\n"
       "0030  SetLocal 2\n"
       "0033  ReturnUndefined\n"},
      {"a later default replaces an earlier one",
       "f(x) { switch (x) { default: a = 1; default: a = 2; } }",
       "0000  GetLocal 0\n"
       "0003  SetLocal 1\n"
       "0006  Jump +8 -> 0019\n"
       "0011  PushInt 1\n"
       "0016  SetLocal 2\n"
       "0019  PushInt 2\n"
       "0024  SetLocal 2\n"
       "0027  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// Parameters take slots 0 and 1, so the hidden slot for the switch value is 2. local_count
// includes the parameters and that slot, which makes 3.
TEST(CompileStatements, SwitchSlotIsCountedAfterTheLocalsBeforeIt) {
  const auto program = compile_one("f(a, b) { switch (a) { case 1: break; } }");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->functions[0].param_count, 2);
  EXPECT_EQ(program->functions[0].local_count, 3);
}

// Slot numbers expose the evaluation order. `x += 2` reads x first, so x gets slot 0; `x = y`
// compiles y first, so y gets 0 and x gets 1. Increments build a single reference and change the
// value through it, while a compound assignment to a field builds the target once for reading and
// once for storing.
TEST(CompileStatements, AssignmentsAndIncrements) {
  // In the if/else row the jump at 3 goes to 3 + 5 + 13 = 21, the else part, and the jump at 16
  // skips that part to 29. In the last row the closing ReturnUndefined is there even after `return
  // 1`, so the code cannot run off its end.
  const ListingCase cases[] = {
      {"compound addition to a new local allocates its slot first", "f() { x += 2; }",
       "0000  GetLocal 0\n"
       "0003  PushInt 2\n"
       "0008  Add\n"
       "0009  SetLocal 0\n"
       "0012  ReturnUndefined\n"},
      {"plain assignment evaluates the value before the name gets its slot", "f() { x = y; }",
       "0000  GetLocal 0\n"
       "0003  SetLocal 1\n"
       "0006  ReturnUndefined\n"},
      {"compound assignment to a field evaluates the target twice", "f() { level.n -= 1; }",
       "0000  PushLevel\n"
       "0001  GetField \"n\"\n"
       "0006  PushInt 1\n"
       "0011  Sub\n"
       "0012  PushLevel\n"
       "0013  RefField \"n\"\n"
       "0018  Store\n"
       "0019  ReturnUndefined\n"},
      {"every compound operator maps to its opcode",
       "f() { x *= 1; x /= 1; x %= 1; x &= 1; x |= 1; x ^= 1; x <<= 1; x >>= 1; }",
       "0000  GetLocal 0\n0003  PushInt 1\n0008  Mul\n0009  SetLocal 0\n"
       "0012  GetLocal 0\n0015  PushInt 1\n0020  Div\n0021  SetLocal 0\n"
       "0024  GetLocal 0\n0027  PushInt 1\n0032  Mod\n0033  SetLocal 0\n"
       "0036  GetLocal 0\n0039  PushInt 1\n0044  BitAnd\n0045  SetLocal 0\n"
       "0048  GetLocal 0\n0051  PushInt 1\n0056  BitOr\n0057  SetLocal 0\n"
       "0060  GetLocal 0\n0063  PushInt 1\n0068  BitXor\n0069  SetLocal 0\n"
       "0072  GetLocal 0\n0075  PushInt 1\n0080  Shl\n0081  SetLocal 0\n"
       "0084  GetLocal 0\n0087  PushInt 1\n0092  Shr\n0093  SetLocal 0\n"
       "0096  ReturnUndefined\n"},
      {"increments go through references", "f() { level.n++; x--; }",
       "0000  PushLevel\n"
       "0001  RefField \"n\"\n"
       "0006  Inc\n"
       "0007  RefLocal 0\n"
       "0010  Dec\n"
       "0011  ReturnUndefined\n"},
      {"if with else", "f() { if (a) b = 1; else b = 2; }",
       "0000  GetLocal 0\n"
       "0003  JumpIfFalse +13 -> 0021\n"
       "0008  PushInt 1\n"
       "0013  SetLocal 1\n"
       "0016  Jump +8 -> 0029\n"
       "0021  PushInt 2\n"
       "0026  SetLocal 1\n"
       "0029  ReturnUndefined\n"},
      {"returns, waits and the empty statement",
       "f() { ; wait 1; waittillframeend; if (a) return; return 1; }",
       "0000  PushInt 1\n"
       "0005  Wait\n"
       "0006  WaittillFrameEnd\n"
       "0007  GetLocal 0\n"
       "0010  JumpIfFalse +1 -> 0016\n"
       "0015  ReturnUndefined\n"
       "0016  PushInt 1\n"
       "0021  Return\n"
       "0022  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// The operand of Waittill, Notify and WaittillMatch leaves out the event name: a notify written
// with three arguments encodes 2. No Pop follows these statements, unlike a call used as a
// statement.
TEST(CompileStatements, Events) {
  // After Waittill the received values are already on the stack, so the targets are stored one
  // after another in written order. A field target still needs its reference built at that point,
  // hence PushSelf, RefField and Store after the wait.
  const ListingCase cases[] = {
      {"waittill stores into bare names, first target first",
       "f() { self waittill(\"damage\", amount, attacker); }",
       "0000  PushStr \"damage\"\n"
       "0005  PushSelf\n"
       "0006  Waittill 2\n"
       "0008  SetLocal 0\n"
       "0011  SetLocal 1\n"
       "0014  ReturnUndefined\n"},
      {"waittill into a field goes through a reference", "f() { level waittill(\"x\", self.y); }",
       "0000  PushStr \"x\"\n"
       "0005  PushLevel\n"
       "0006  Waittill 1\n"
       "0008  PushSelf\n"
       "0009  RefField \"y\"\n"
       "0014  Store\n"
       "0015  ReturnUndefined\n"},
      {"notify pushes its arguments last first, then the name and the object",
       "f() { self notify(\"hit\", 1, \"a\"); }",
       "0000  PushStr \"a\"\n"
       "0005  PushInt 1\n"
       "0010  PushStr \"hit\"\n"
       "0015  PushSelf\n"
       "0016  Notify 2\n"
       "0018  ReturnUndefined\n"},
      {"waittillmatch", "f() { self waittillmatch(\"anim\", \"end\"); }",
       "0000  PushStr \"end\"\n"
       "0005  PushStr \"anim\"\n"
       "0010  PushSelf\n"
       "0011  WaittillMatch 1\n"
       "0013  ReturnUndefined\n"},
      {"endon", "f() { level endon(\"game_ended\"); }",
       "0000  PushStr \"game_ended\"\n"
       "0005  PushLevel\n"
       "0006  Endon\n"
       "0007  ReturnUndefined\n"},
  };
  expect_listings(cases);
}

// The flag decides whether a block is compiled at all. When it is, a nested block adds no code of
// its own, and its locals continue the numbering of the function: x gets slot 0 and y slot 1.
TEST(CompileStatements, DeveloperBlocks) {
  const ListingCase cases[] = {
      {"left out without the developer flag", "f() { /# x = 1; #/ }", "0000  ReturnUndefined\n", false},
      {"compiled with it", "f() { /# x = 1; /# y = 2; #/ #/ }",
       "0000  PushInt 1\n"
       "0005  SetLocal 0\n"
       "0008  PushInt 2\n"
       "0013  SetLocal 1\n"
       "0016  ReturnUndefined\n",
       true},
  };
  expect_listings(cases);
  // Errors inside a left-out block are not looked for.
  EXPECT_EQ(first_error("f() { /# nosuch(); #/ }", false), "");
  // With the flag on, the same call is compiled like ordinary code and its unknown name is
  // reported.
  EXPECT_EQ(first_error("f() {\n /# nosuch(); #/ }", true), "test:2:0: unknown function `nosuch`");
}

// These statements store their count in one byte, as calls do, so 255 is accepted and 256 is an
// error.
TEST(CompileStatements, EventArgumentLimits) {
  std::string args;
  // Every item starts with a comma because the list follows the event name, which is not part of
  // the count.
  for (int i = 0; i < 255; ++i) args += ", 0";
  const std::string notify_255 = "f() { self notify(\"e\"" + args + "); }";
  const auto program = compile_one(notify_255);
  ASSERT_TRUE(program.has_value());
  const auto& code = program->functions[0].code;
  // ... PushStr, PushSelf, Notify 255, ReturnUndefined
  ASSERT_GE(code.size(), 3u);
  // Notify takes two bytes and ReturnUndefined one, so the opcode is third from the end and the
  // count comes right after it.
  EXPECT_EQ(code[code.size() - 3], static_cast<std::uint8_t>(Op::Notify));
  EXPECT_EQ(code[code.size() - 2], 255);

  const std::string more = ", 0";
  EXPECT_EQ(first_error("f() {\n self notify(\"e\"" + args + more + "); }"), "test:2:0: parameter count exceeds 255");
  EXPECT_EQ(first_error("f() {\n self waittillmatch(\"e\"" + args + more + "); }"),
            "test:2:0: parameter count exceeds 255");
  std::string targets;
  // Waittill needs targets it can store into, so the zeros used above will not do; v0 to v255 are
  // 256 different names, one too many.
  for (int i = 0; i < 256; ++i) targets += ", v" + std::to_string(i);
  EXPECT_EQ(first_error("f() {\n self waittill(\"e\"" + targets + "); }"), "test:2:0: parameter count exceeds 255");
}

TEST(CompileStatements, Errors) {
  struct Case {
    std::string_view source;
    std::string_view error;
  };
  // Integers and strings are accepted as labels elsewhere in these tests; the rows here show that
  // a float, a variable and a localized string are not.
  const Case cases[] = {
      {"f() {\n break;\n}", "test:2:0: break outside loop or switch"},
      {"f() {\n continue;\n}", "test:2:0: continue outside loop"},
      {"f(x) {\n switch (x) {\n case 1:\n continue;\n }\n}", "test:4:0: continue outside loop"},
      {"f(x) {\n switch (x) {\n case 1.5: break;\n }\n}", "test:2:0: case label must be a constant"},
      {"f(x) {\n switch (x) {\n case y: break;\n }\n}", "test:2:0: case label must be a constant"},
      {"f(x) {\n switch (x) {\n case &\"loc\": break;\n }\n}", "test:2:0: case label must be a constant"},
      {"f() {\n level endon(\"a\", \"b\");\n}", "test:2:0: endon takes one event name"},
      {"f() {\n if (1) {\n  break;\n }\n}", "test:3:0: break outside loop or switch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // first_error gives an empty string when the source compiles, so a row whose error is no
    // longer detected fails here as a plain text mismatch.
    EXPECT_EQ(first_error(c.source), c.error);
  }
  // Any negation is accepted as a label, whatever it negates.
  EXPECT_EQ(first_error("f(x) { switch (x) { case -y: break; case \"s\": break; } }"), "");
}

}  // namespace
}  // namespace gsc
