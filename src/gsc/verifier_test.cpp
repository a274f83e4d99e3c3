#include "gsc/verifier.h"

#include <chrono>

#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"
#include "testkit/gsc_assembler.h"

namespace gsc {
namespace {

ProgramFunction function(std::string name, std::string_view listing, std::uint16_t params = 0,
                         std::uint16_t locals = 2) {
  ProgramFunction f;
  f.name = std::move(name);
  f.code = testkit::assemble_gsc(listing);
  f.param_count = params;
  f.local_count = locals;
  return f;
}

// Three strings, two functions in the table (the second a plain return), two builtin functions, one method.
Program program_with(ProgramFunction first) {
  Program p;
  p.strings = {"a", "b", "size"};
  p.functions.push_back(std::move(first));
  p.functions.push_back(function("other", "ReturnUndefined"));
  p.files.push_back({"maps\\test", 0, 2});
  p.builtins.function_names = {"print", "wait_for"};
  p.builtins.method_names = {"delete"};
  return p;
}

std::string fault_of(Program program) {
  const auto error = vm::verify_program(program);
  if (!error) return "passes";
  EXPECT_TRUE(error->vm_fault);
  EXPECT_TRUE(error->call_stack.empty());
  return error->message;
}

TEST(GscAssembler, WritesTheBytesTheVerifierReads) {
  // The hand-made programs below are only as good as their bytes.
  const std::vector<std::uint8_t> expected = {
      0, 0xFD, 0xFF, 0xFF, 0xFF,  // PushInt -3
      45, 0xF6, 0xFF, 0xFF, 0xFF, // top-relative: 0 - (5 + 5) = -10
      49, 5, 2, 0, 0, 0, 1,       // CallFunc flags 5, function 2, one argument
      51, 0x34, 0x12, 0,          // CallBuiltin 0x1234, no arguments
      44, 1, 0, 0, 0,             // Jump over the raw byte
      0x3F,                       // a raw byte
      54,                         // ReturnUndefined
  };
  EXPECT_EQ(testkit::assemble_gsc(R"(
    top: PushInt -3
    JumpIfFalse @top
    CallFunc 5 2 1    # comment
    CallBuiltin 0x1234 0
    Jump @end
    .u8 63
    end:
    ReturnUndefined
  )"),
            expected);
}

TEST(Verifier, ReportsEachFaultWithItsOffset) {
  struct Case {
    const char* listing;
    std::uint16_t params;
    std::uint16_t locals;
    const char* expected;
  };
  const Case cases[] = {
      {"ReturnUndefined", 3, 2, "function 0 (f): more parameters than locals at 0"},
      {"PushInt 1\n.u8 63\nReturnUndefined", 0, 0, "function 0 (f): unknown opcode at 5"},
      {"PushUndefined\n.u8 0 1 0 0", 0, 0, "function 0 (f): truncated instruction at 1"},
      {"PushStr 3\nReturnUndefined", 0, 0, "function 0 (f): string index out of range at 0"},
      {"PushUndefined\nGetField 3\nReturnUndefined", 0, 0, "function 0 (f): string index out of range at 1"},
      {"PushUndefined\nRefField 9\nReturnUndefined", 0, 0, "function 0 (f): string index out of range at 1"},
      {"PushFuncPtr 2\nReturnUndefined", 0, 0, "function 0 (f): function id out of range at 0"},
      {"CallFunc 0 2 0\nReturnUndefined", 0, 0, "function 0 (f): function id out of range at 0"},
      {"GetLocal 2\nReturnUndefined", 0, 2, "function 0 (f): local slot out of range at 0"},
      {"PushInt 0\nSetLocal 1\nReturnUndefined", 0, 1, "function 0 (f): local slot out of range at 5"},
      {"RefLocal 0\nReturnUndefined", 0, 0, "function 0 (f): local slot out of range at 0"},
      {"CallBuiltin 2 0\nReturnUndefined", 0, 0, "function 0 (f): builtin function out of range at 0"},
      {"PushSelf\nCallBuiltinMethod 1 0\nReturnUndefined", 0, 0, "function 0 (f): builtin method out of range at 1"},
      {"PushInt 1\nPop", 0, 0, "function 0 (f): code does not end in a return or jump at 6"},
      {"top:\nPushInt 1\nJumpIfFalse @top", 0, 0, "function 0 (f): code does not end in a return or jump at 10"},
      {"", 0, 0, "function 0 (f): code does not end in a return or jump at 0"},
      // A target at the end of the code, inside an operand, and before the start.
      {"PushInt 1\nJumpIfFalse @end\nReturnUndefined\nend:", 0, 0,
       "function 0 (f): jump target is not an instruction at 5"},
      {"here:\nPushInt 1\nJump @here+1\nReturnUndefined", 0, 0, "function 0 (f): jump target is not an instruction at 5"},
      {"Jump -6\nReturnUndefined", 0, 0, "function 0 (f): jump target is not an instruction at 0"},
      // Short-circuit jumps back to an earlier instruction or to themselves: found by fuzzing, a thread
      // looped there forever without the watchdog seeing a backward jump.
      {"PushInt 0\nloop:\nCallBuiltin 0 0\nPop\nAndJump @loop\nReturnUndefined", 0, 0,
       "function 0 (f): short-circuit jump does not go forward at 10"},
      {"PushInt 1\nloop:\nOrJump @loop\nReturnUndefined", 0, 0,
       "function 0 (f): short-circuit jump does not go forward at 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(fault_of(program_with(function("f", c.listing, c.params, c.locals))), c.expected);
  }
}

TEST(Verifier, AcceptsBoundaryOperands) {
  const char* listings[] = {
      "PushStr 2\nPushLocStr 2\nPushAnimRef 0\nPushAnimTree 1\nReturnUndefined",  // last string index
      "PushFuncPtr 1\nCallFunc 0 1 0\nReturnUndefined",                             // last function id
      "GetLocal 1\nSetLocal 1\nRefLocal 1\nReturnUndefined",                        // last local slot
      "CallBuiltin 1 0\nPushSelf\nCallBuiltinMethod 0 0\nReturnUndefined",          // last builtin ids
      "top:\nWaittillFrameEnd\nJump @top",            // a function may end in a backward jump
      "CallFunc 0 1 200\nNotify 255\nWaittill 255\nWaittillMatch 9\nCallPtr 255 255\nReturn",  // counts unchecked
      "PushInt 0\nAndJump @t\nPushInt 1\nOrJump @t\nt:\nReturnUndefined",
  };
  for (const char* listing : listings) {
    SCOPED_TRACE(listing);
    EXPECT_EQ(fault_of(program_with(function("f", listing, 0, 2))), "passes");
  }
}

TEST(Verifier, ReportsTheFirstFaultInProgramOrder) {
  // The earlier function wins; within one function the parameter test precedes the instruction walk,
  // and a bad jump is only reported once the whole code has been walked.
  Program p = program_with(function("first", "PushInt 1\nReturn"));
  p.functions.push_back(function("second", "Jump 100\n.u8 99", 0, 0));
  p.functions.push_back(function("third", ".u8 99", 0, 0));
  EXPECT_EQ(fault_of(p), "function 2 (second): unknown opcode at 5");

  EXPECT_EQ(fault_of(program_with(function("f", ".u8 99", 4, 1))), "function 0 (f): more parameters than locals at 0");

  p = program_with(function("f", "Jump 100\nPushInt 0\nPop"));
  EXPECT_EQ(fault_of(p), "function 0 (f): code does not end in a return or jump at 11");
}

TEST(Verifier, TruncationPrecedesOperandTests) {
  // The string index would also be out of range, but the missing byte is found first.
  Program p = program_with(function("f", "ReturnUndefined\n.u8 2 9 9 9", 0, 0));
  EXPECT_EQ(fault_of(p), "function 0 (f): truncated instruction at 1");
}

TEST(LoadProgram, RefusesAFaultyProgramAndBuildsTheVmOtherwise) {
  auto refused = vm::load_program(program_with(function("f", "PushInt 1")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "function 0 (f): code does not end in a return or jump at 5");
  EXPECT_TRUE(refused.error().vm_fault);

  auto vm = vm::load_program(program_with(function("f", "ReturnUndefined")));
  ASSERT_TRUE(vm.has_value());
  EXPECT_EQ(vm->strings.size(), 3u);
  EXPECT_EQ(vm->strings[1]->view(), "b");
  EXPECT_EQ(vm->size_string, 2u);
  EXPECT_EQ(vm->level->cls, 5);
  EXPECT_EQ(vm->anim->cls, 6);
  EXPECT_EQ(value::type_name(Value::make_object(vm->level)), "object");
  ASSERT_EQ(vm->game.kind(), ValueKind::Array);
  EXPECT_TRUE(vm->game.array().empty());
  EXPECT_EQ(vm->serial_counter, 1u);
  EXPECT_EQ(vm->current_tick, 0u);
  EXPECT_EQ(vm->ticks_per_second, 30u);
  EXPECT_EQ(vm->watchdog_limit, std::chrono::milliseconds(2500));
  EXPECT_TRUE(vm->slots.empty());
  EXPECT_TRUE(vm->wake_buckets.empty());
}

}  // namespace
}  // namespace gsc

namespace gsc {
namespace {

TEST(StackDepth, DeepestStackWhenEveryPathAgrees) {
  struct Case {
    const char* listing;
    std::optional<std::uint32_t> depth;
  };
  const Case cases[] = {
      {"ReturnUndefined", 0},
      {"PushInt 1\n PushInt 2\n Add\n Return", 2},
      // A taken short-circuit jump leaves its value in place; the other path pushes the right side.
      {"PushInt 1\n AndJump @end\n PushInt 2\n ToBool\n end:\n Return", 1},
      // Arguments and self are popped by the call, its result pushed.
      {"PushInt 1\n PushInt 2\n PushSelf\n CallFunc 4 1 2\n Return", 3},
      {"PushInt 1\n CallBuiltin 0 1\n PushLevel\n CallBuiltinMethod 0 1\n Return", 2},
      // The values a waittill receives are pushed when the thread wakes.
      {"PushStr 0\n PushLevel\n Waittill 3\n SetLocal 0\n SetLocal 1\n SetLocal 0\n ReturnUndefined", 3},
      {"PushInt 5\n PushStr 0\n PushLevel\n WaittillMatch 1\n ReturnUndefined", 3},
      // A loop whose body leaves what it pushed, or paths that meet at another depth, have no one depth.
      {"top:\n PushInt 1\n Jump @top", std::nullopt},
      {"PushInt 1\n JumpIfFalse @join\n PushInt 5\n join:\n ReturnUndefined", std::nullopt},
      // Pops below the frame are left to the interpreter to refuse.
      {"Pop\n ReturnUndefined", std::nullopt},
      {"PushLevel\n Notify 0\n ReturnUndefined", std::nullopt},
      {"PushInt 1\n PushInt 2\n CallFunc 0 1 3\n Return", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(vm::max_stack_depth(function("f", c.listing)), c.depth);
  }
}

TEST(StackDepth, CompiledScriptsHaveOne) {
  // What the compiler writes is proven: loops, short circuits, switches, waits and calls.
  Vm vm = testing::load_script(R"(
      f(a, b) { return a + b * 2; }
      main() {
        s = 0;
        for (i = 0; i < 10; i++) {
          if (i % 2 == 0 && (i > 4 || i == 0)) s += f(i, s);
          switch (i) { case 1: s++; break; case 2: s--; break; default: s = s * 1; }
          while (s > 100) s -= 100;
        }
        level waittill("go", x, y);
        thread f(s, 1);
        return s;
      })");
  EXPECT_TRUE(vm.deepest_stack.has_value());
}

}  // namespace
}  // namespace gsc
