#include <algorithm>
#include <climits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "gsc/detail/fused.h"
#include "gsc/detail/interp.h"
#include "gsc/vm.h"
#include "testkit/gsc_assembler.h"
#include "testkit/scripts.h"

namespace gsc {
namespace {

using testing::call;
using testing::FakeHost;
using testing::load_script;
using testing::run_frames;

using Strings = std::vector<std::string>;

// Runs `main` of the script to its end: the printed result, or "error: " and the message.
std::string run_main(std::string_view script, FakeHost& host, Fusion fusion = Fusion::On) {
  Vm vm = load_script(script, testing::still_clock(), fusion);
  auto r = call(vm, host, "main");
  if (!r) return "error: " + r.error().message;
  if (!r->has_value()) return "parked";
  return value::print_text(**r);
}

struct Case {
  const char* script;
  const char* expected;
};

// Each case runs on fused code and on plain code: the fast paths must not change any result or error.
void check_all(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
      FakeHost host;
      EXPECT_EQ(run_main(c.script, host, fusion), c.expected) << (fusion == Fusion::On ? "fused" : "plain");
    }
  }
}

// Hand-made programs for what the compiler never emits.
std::string run_code(std::string_view listing, std::uint16_t locals = 2, bool* vm_fault = nullptr) {
  Program p;
  p.files.push_back({"test", 0, 1});
  p.strings = {"x"};
  ProgramFunction f;
  f.name = "main";
  f.code = testkit::assemble_gsc(listing);
  f.local_count = locals;
  p.functions.push_back(std::move(f));
  auto vm = vm::load_program(std::move(p));
  if (!vm) return "verify: " + vm.error().message;
  FakeHost host;
  auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
  if (!r) {
    if (vm_fault) *vm_fault = r.error().vm_fault;
    return "error: " + r.error().message;
  }
  return r->has_value() ? value::print_text(**r) : "parked";
}

// gettime moves the clock on by 10 ms and counts its calls: a loop around it meets the watchdog's 2.5 s at
// its 256th backward jump.
void advance_on_gettime(FakeHost& host, platform::ManualClock& clock, std::size_t& calls) {
  host.functions["gettime"] = [&clock, &calls](Vm&, std::span<const Value>) -> HostResult {
    ++calls;
    clock.advance(std::chrono::milliseconds(10));
    return Value::make_int(0);
  };
}

TEST(Interpreter, OperatorsAndTruth) {
  const Case cases[] = {
      {"main() { return 1 + 2; }", "3"},
      {"main() { x = 2.5; return -x; }", "-2.5"},
      {"main() { x = 0.0; return -x; }", "0"},  // 0 minus the value: never minus zero
      {"main() { x = (1, 2, 3); return -x; }", "(-1, -2, -3)"},
      {"main() { x = \"a\"; return -x; }", "error: pair '0' and 'a' has unmatching types 'string' and 'int'"},
      {"main() { x = 2.5; return !x; }", "0"},
      {"main() { x = 0.0; return !x; }", "1"},
      {"main() { x = \"\"; return !x; }", "error: cannot cast string to bool"},
      {"main() { x = 5; return ~x; }", "-6"},
      {"main() { x = 5.0; return ~x; }", "error: ~ cannot be applied to \"float\""},
      {"main() { return 7 / 2; }", "3.5"},
      {"main() { return 7 % 0; }", "error: divide by 0"},
      {"main() { return \"ab\" + 1.5; }", "ab1.5"},
      // The right side of a short-circuit is skipped: a division by zero there never runs.
      {"main() { x = 0; return x && 1 / x; }", "0"},
      {"main() { x = 0; return !x || 1 / x; }", "1"},
      {"main() { return 2 && 3.5; }", "1"},
      {"main() { return 0 || 0.0; }", "0"},
      {"main() { x = undefined; return x && 1; }", "error: cannot cast undefined to bool"},
      {"main() { if (\"a\") return 1; }", "error: cannot cast string to bool"},
      {"main() { x = 0; while (x < 5) x++; return x; }", "5"},
      {"main() { return (1, 2.5, -3); }", "(1, 2.5, -3)"},
      {"main() { return (1, \"a\", 3); }", "error: type string is not a float"},
      {"main() { return (undefined, 1, 2); }", "error: type undefined is not a float"},
      {"main() { return [] ; }", "array"},
      {"main() { s = \"abc\"; return s[1]; }", "b"},
      {"main() { s = \"abc\"; return s[3]; }", "error: string index 3 out of range"},
      // A local and a constant are combined without the stack when both are ints; the others take the
      // ordinary path with the same results and errors.
      {"main() { x = 2147483647; return x + 1; }", "-2147483648"},
      {"main() { x = 16777216; return x == 16777217; }", "1"},
      {"main() { x = 2.5; return x + 1; }", "3.5"},
      {"main() { x = 7; return x / 2; }", "3.5"},
      {"main() { x = -7; return x % 2; }", "-1"},
      {"main() { x = 2.5; if (x > 2) return 10; return 20; }", "10"},
      {"main() { x = 3; if (x > 2) return 10; return 20; }", "10"},
      {"main() { x = 2; if (x > 2) return 10; return 20; }", "20"},
      {"main() { x = \"a\"; if (x < 2) return 1; }", "error: pair 'a' and '2' has unmatching types 'int' and 'string'"},
      {"main() { x = 5; y = 6; return x * y; }", "30"},
      {"main() { x = 5; y = \"b\"; return x + y; }", "5b"},
  };
  check_all(cases);
}

TEST(Interpreter, JumpIntoTheMiddleOfAFusedSequence) {
  // Only the first instruction of a common sequence is rewritten in the VM's copy of the code; a jump to a
  // later one runs the plain instructions from there.
  EXPECT_EQ(run_code(R"(
      PushInt 1
      Jump @mid
    top:
      GetLocal 0
    mid:
      PushInt 5
      Lt
      JumpIfFalse @no
      PushInt 10
      Return
    no:
      PushInt 20
      Return
  )"),
            "10");
  EXPECT_EQ(run_code(R"(
      PushInt 4
      SetLocal 0
      PushInt 9
      Jump @mid
      GetLocal 0
    mid:
      GetLocal 0
      Add
      Return
  )"),
            "13");
}

TEST(Interpreter, IntegerFastPathsAgreeWithTheOperators) {
  // The interpreter computes int pairs in place; each result must be what the operator itself gives.
  const std::pair<std::int32_t, std::int32_t> pairs[] = {
      {INT_MAX, 1}, {INT_MIN, -1}, {-7, 2}, {5, -1}, {5, 0}, {16777216, 16777217}, {-1, 33}, {3, 3}, {0, -0},
      {1 << 30, 4}, {-8, 65},
      // Either side of 2^24, where ints stop being floats exactly.
      {16777215, 16777216}, {16777216, 16777215}, {-16777217, -16777216}, {16777218, 16777219},
      {16777217, 16777216}, {16777215, 16777217}, {16777216, -16777216},
  };
  const char* symbols[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", "<", "<=", ">", ">="};
  std::string script = "f(a, b, op) {\n";
  for (int op = 0; op < 16; ++op) {
    script += fmt::format("  if (op == {}) return a {} b;\n", op, symbols[op]);
  }
  script += "}\n";
  Vm vm = load_script(script);
  FakeHost host;
  for (int op = 0; op < 16; ++op) {
    for (const auto& [a, b] : pairs) {
      SCOPED_TRACE(fmt::format("{} {} {}", a, symbols[op], b));
      const OpResult expected = ops::binary(static_cast<Op>(static_cast<int>(Op::Add) + op), Value::make_int(a),
                                            Value::make_int(b));
      auto r = call(vm, host, "f", {Value::make_int(a), Value::make_int(b), Value::make_int(op)});
      if (!expected) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, expected.error());
      } else {
        ASSERT_TRUE(r.has_value() && r->has_value());
        EXPECT_EQ((*r)->kind(), expected->kind());
        EXPECT_EQ(value::print_text(**r), value::print_text(*expected));
      }
    }
  }
}

TEST(Interpreter, ScriptCalls) {
  const Case cases[] = {
      {"f(a, b) {} main() { f(1, 2, 3); }", "error: function called with too many parameters"},
      {"f(a, b) { return isdefined(b); } main() { return f(1); }", "0"},
      {"f(a, b) { return a - b; } main() { return f(10, 3); }", "7"},
      {"f() { return self.n; } main() { s = spawnstruct(); s.n = 4; return s f(); }", "4"},
      {"f() { return self.n; } main() { self.n = 6; return f(); }", "6"},  // the caller's self
      {"f() {} main() { x = 5; x f(); }", "error: int is not an object"},
      {"f(a) { return a * 2; } main() { p = ::f; return [[p]](21); }", "42"},
      {"main() { p = 5; [[p]](); }", "error: int is not a function pointer"},
      {"f() { return 1; } main() { p = ::f; x = 5; x [[p]](); }", "error: int is not an object"},
      {"f() { wait 1; } main() { return thread f(); }", "undefined"},
      {"f(a) { level.got = a; } main() { thread f(3); return level.got; }", "3"},
      // methods of the caller's own self, and of another object from inside one
      {"f() { return self.n; } g() { return self f() + self f(); } main() { s = spawnstruct(); s.n = 3; "
       "return s g(); }",
       "6"},
      {"f() { return self.n; } g(o) { return self f() * 10 + o f(); } main() { a = spawnstruct(); a.n = 1; "
       "b = spawnstruct(); b.n = 2; return a g(b) + b g(a); }",
       "33"},
      // calls with several arguments whose locals outgrow their list on the way down
      {"f(n, a, b, c) { x = a + b; y = x * c; if (n == 0) return y; return f(n - 1, a, b, c) + y; } "
       "main() { return f(25, 1, 2, 3); }",
       "234"},
      {"f(a, b, c) { return a + \":\" + b + \":\" + isdefined(c); } main() { return f(1, \"x\") + \"|\" + "
       "f(2.5, 3, 4); }",
       "1:x:0|2.5:3:1"},
      // a result nobody reads
      {"f(o) { o.n++; } main() { s = spawnstruct(); s.n = 0; for (i = 0; i < 5; i++) f(s); return s.n; }", "5"},
      // frames that each hold several values across their call: the stack grows many times on the way down
      {"f(n) { if (n == 0) return 0; return 1 + (2 + (3 + (4 + (5 + (6 + f(n - 1)))))); } main() { return f(28); }",
       "588"},
      // deep calls through a function pointer, through methods of another object (each frame holding its
      // self), and with locals to release: the frames, locals and stack outgrow their lists on the way down
      {"f(n) { if (n == 0) return 0; p = ::f; return [[p]](n - 1) + 1; } main() { return f(28); }", "28"},
      {"g(n, o) { if (n == 0) return self.k; return o g(n - 1, self) + 1; } main() { a = spawnstruct(); "
       "a.k = 1; b = spawnstruct(); b.k = 2; return a g(27, b); }",
       "29"},
      {"h(n) { s = \"x\" + n; a = []; a[0] = s; if (n == 0) return s; return h(n - 1) + a[0].size; } "
       "main() { return h(27); }",
       "x0222222222333333333333333333"},
      // callees that hold nothing on the stack, and a thread whose first frame holds several values
      {"z() {} main() { a = 1; z(); z(); return a; }", "1"},
      {"g(a) { level.got = a + (a * (a + (a * (a + 1)))); } main() { thread g(2); return level.got; }", "18"},
  };
  check_all(cases);
}

// `return f(x);` hands the callee's value through each frame of the chain at once: every kind of return
// at the bottom of the chain, values that own something, frames that own something to release on the way
// up (locals, a self handle, endons), and a chain that ends in the run's first frame.
TEST(Interpreter, TailReturnsHandTheirValueThrough) {
  const Case cases[] = {
      {"f(n) { if (n == 0) return 7; return f(n - 1); } main() { return f(20); }", "7"},
      {"f(n) { if (n == 0) return n; return f(n - 1); } main() { x = f(20); return x + 1; }", "1"},
      {"f(n, a) { if (n == 0) return a + 1; return f(n - 1, a); } main() { return f(20, 4); }", "5"},
      {"f(n) { if (n == 0) return; return f(n - 1); } main() { return isdefined(f(20)); }", "0"},
      {"f(n) { if (n > 0) return f(n - 1); } main() { return isdefined(f(20)); }", "0"},
      {"f(n) { if (n == 0) return \"s\" + n; return f(n - 1); } main() { return f(20) + f(3); }", "s0s0"},
      {"f(n) { if (n == 0) { a = []; a[0] = 3; return a; } return f(n - 1); } main() { return f(20)[0]; }",
       "3"},
      {"f(n, o) { if (n == 0) return o; return f(n - 1, o); } main() { s = spawnstruct(); s.k = 9; "
       "return f(20, s).k; }",
       "9"},
      // frames that release a local on the way up
      {"f(n) { s = \"x\" + n; if (n == 0) return s; return f(n - 1); } main() { return f(20); }", "x0"},
      {"f(n) { a = []; a[0] = n; if (n == 0) return a[0]; return f(n - 1); } main() { return f(20); }", "0"},
      // methods of other objects in the chain, each frame holding its self
      {"f(n, o) { if (n == 0) return self.k; return o f(n - 1, self); } main() { a = spawnstruct(); a.k = 1; "
       "b = spawnstruct(); b.k = 2; return a f(20, b) + a f(21, b); }",
       "3"},
      // frames with endons
      {"f(n) { self endon(\"e\"); if (n == 0) return 4; return f(n - 1); } main() { s = spawnstruct(); "
       "return s f(20) + f(2); }",
       "8"},
      // the chain down to the first frame, whose result is the run's
      {"main() { return g(20); } g(n) { if (n == 0) return \"end\"; return g(n - 1); }", "end"},
  };
  check_all(cases);
}

// A return passes at once the frames of a `return f(n - 1);` chain that held nothing when they called; any
// frame that held something then (a local to release, endons, a self handle), or came to hold it later, is
// left by its own return, in whatever order the two kinds are mixed.
TEST(Interpreter, TailReturnsPassTheFramesThatHoldNothing) {
  const Case cases[] = {
      // a local that owns something every few frames, made before the call or only at the bottom
      {"f(n) { if (n % 5 == 0) s = \"x\" + n; if (n == 0) return 1; return f(n - 1); } main() { return f(23); }",
       "1"},
      {"f(n) { if (n == 0) { s = \"x\"; a = []; a[0] = s; return a[0]; } return f(n - 1); } main() { return f(23); }",
       "x"},
      {"f(n) { if (n == 3) { a = []; a[0] = n; } if (n == 0) return 2; return f(n - 1); } "
       "main() { return f(23) + f(2); }",
       "4"},
      // a frame with endons in the middle of the chain, and the top frame taking endons after its call
      {"f(n) { if (n == 11) self endon(\"e\"); if (n == 0) return 4; return f(n - 1); } main() { s = spawnstruct(); "
       "return s g(23); } g(n) { return f(n); }",
       "4"},
      {"f(n) { if (n == 0) { self endon(\"e\"); return 5; } return f(n - 1); } main() { s = spawnstruct(); "
       "return s f(23) + f(3); }",
       "10"},
      // a frame holding its self handle, called from the chain and calling into it
      {"f(n) { if (n == 0) return self.k; if (n == 12) return g(n); return f(n - 1); } "
       "g(n) { level.o = spawnstruct(); level.o.k = 6; return level.o h(n); } h(n) { return f(n - 1); } "
       "main() { return f(23); }",
       "6"},
      // a float and undefined among the locals passed
      {"f(n) { x = n / 2; if (n == 0) return x; return f(n - 1); } main() { return f(23); }", "0"},
      // several chains one after the other in the same thread, each to a caller that goes on
      {"f(n) { if (n == 0) return 1; return f(n - 1); } main() { t = 0; for (i = 0; i < 30; i++) t += f(i); "
       "return t; }",
       "30"},
  };
  check_all(cases);
}

// The depth limit counts every frame of a chain, passed or not: the fault, its text and its call stack are
// the plain code's, whether the chain ends there or fails at its bottom.
TEST(Interpreter, TailCallChainsFailAsThePlainInstructionsDo) {
  const char* const scripts[] = {
      "f(n) { return f(n - 1); } main() { return f(3); }",
      "f(n) { if (n == 0) return 1 + undefined; return f(n - 1); } main() { return f(20); }",
      "f(n) { if (n == 0) return 1 + undefined; return f(n - 1); } main() { x = f(20); return x; }",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    std::string texts[2];
    for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
      Vm vm = load_script(script, testing::still_clock(), fusion);
      FakeHost host;
      auto r = call(vm, host, "main");
      ASSERT_FALSE(r.has_value());
      texts[fusion == Fusion::On ? 0 : 1] = r.error().text();
    }
    EXPECT_EQ(texts[0], texts[1]);
  }
}

// A hand-made chain whose frames each leave a value that owns something below their call: no frame is
// passed, each releases its value on its own way out, fused as plain.
TEST(Interpreter, TailReturnsReleaseWhatTheirFramesLeftBelowTheCall) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Program p;
    p.files.push_back({"test", 0, 2});
    p.strings = {"x"};
    p.functions.push_back({"main", testkit::assemble_gsc("PushInt 20\nCallFunc 0 1 1\nReturn\n"), {}, 0, 0, 0});
    p.functions.push_back({"f", testkit::assemble_gsc(R"(
      GetLocal 0
      PushInt 0
      Eq
      JumpIfFalse @down
      PushInt 7
      Return
    down:
      PushStr 0
      GetLocal 0
      PushInt 1
      Sub
      CallFunc 0 1 1
      Return
    )"),
                           {}, 0, 1, 1});
    auto vm = vm::load_program(std::move(p), testing::still_clock(), fusion);
    ASSERT_TRUE(vm.has_value()) << vm.error().message;
    FakeHost host;
    auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ(value::print_text(**r), "7");
  }
}

// A chain whose bottom frame waits: the frames it passes are dropped by a later run of the thread, and an
// endon of one of them, fired while it waits, ends the thread before any return.
TEST(Interpreter, TailReturnsAcrossAWait) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(
        "f(n) { if (n == 0) { wait 0.05; return 9; } return f(n - 1); }\n"
        "g(n) { if (n == 6) self endon(\"stop\"); if (n == 0) { wait 0.05; return 1; } return g(n - 1); }\n"
        "run() { level.got = f(20); }\n"
        "run_stopped() { level.stopped = g(20); }\n"
        "main() { level.s = spawnstruct(); thread run(); level.s thread run_stopped(); }\n"
        "stop() { level.s notify(\"stop\"); }\n"
        "seen() { return level.got + \" \" + isdefined(level.stopped); }\n",
        testing::still_clock(), fusion);
    vm::set_frame_rate(vm, 20);
    FakeHost host;
    ASSERT_TRUE(call(vm, host, "main").has_value());
    ASSERT_TRUE(call(vm, host, "stop").has_value());
    EXPECT_TRUE(run_frames(vm, host, 2).empty());
    auto seen = call(vm, host, "seen");
    ASSERT_TRUE(seen.has_value() && seen->has_value());
    EXPECT_EQ(value::print_text(**seen), "9 0");
  }
}

// A method of the caller's own self borrows it; a thread started from there must still hold it once every
// frame that borrowed it is gone.
TEST(Interpreter, ThreadFromABorrowedSelfKeepsIt) {
  Vm vm = load_script(
      "later() { wait 0.05; level.seen = self.n; }\n"
      "start() { self thread later(); }\n"
      "go() { self start(); }\n"
      "main() { s = spawnstruct(); s.n = 7; s go(); }\n"
      "seen() { return level.seen; }\n");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  EXPECT_TRUE(run_frames(vm, host, 2).empty());
  auto seen = call(vm, host, "seen");
  ASSERT_TRUE(seen.has_value() && seen->has_value());
  EXPECT_EQ(value::print_text(**seen), "7");
}

// A call whose arguments are not on the stack is a malformed program, refused before anything is moved.
TEST(Interpreter, CallWithoutItsArgumentsIsAVmFault) {
  Program p;
  p.files.push_back({"test", 0, 1});
  ProgramFunction f;
  f.name = "main";
  f.code = testkit::assemble_gsc("PushInt 1\nCallFunc 0 0 2\nReturn");
  f.param_count = 2;
  f.local_count = 2;
  p.functions.push_back(std::move(f));
  auto vm = vm::load_program(std::move(p));
  ASSERT_TRUE(vm.has_value()) << vm.error().message;
  FakeHost host;
  auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "value stack underflow");
  EXPECT_TRUE(r.error().vm_fault);
}

TEST(Interpreter, WaitsParkOrFail) {
  const Case cases[] = {
      {"main() { wait 0; return 1; }", "parked"},  // even a zero wait parks
      {"main() { wait 600000; }", "error: wait is too long"},  // 18,000,000 ticks at 30 per second
      {"main() { wait 559240; }", "parked"},                   // 16,777,200 ticks
      {"main() { wait -1; }", "error: negative wait is not allowed"},
      {"main() { wait \"x\"; }", "error: string is not a number"},
      {"main() { level waittill(5); }", "error: int is not a string"},
      {"main() { x = 1; x endon(\"e\"); }", "error: int is not an object"},
  };
  check_all(cases);
}

TEST(Interpreter, BuiltinCalls) {
  FakeHost host;
  host.functions["getdvar"] = [](Vm&, std::span<const Value> args) -> HostResult {
    if (args.size() != 3) return std::unexpected("wanted three arguments");
    return value::new_string(value::print_text(args[0]) + value::print_text(args[1]) + value::print_text(args[2]));
  };
  host.functions["getdvarint"] = [](Vm&, std::span<const Value>) -> HostResult {
    return std::unexpected("dvar is not an int");
  };
  host.methods["setmodel"] = [](Vm&, std::uint16_t entity, std::span<const Value> args) -> HostResult {
    return value::new_string(std::to_string(entity) + ":" + value::print_text(args[0]));
  };
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"main() { return getdvar(\"a\", 2, 3.5); }", "a23.5"},  // arguments in source order
      {"main() { return getdvarint(\"x\"); }", "error: dvar is not an int"},
      {"main() { e = getent(4); return e setmodel(\"tree\"); }", "4:tree"},
      {"main() { s = spawnstruct(); s setmodel(\"x\"); }", "error: struct is not an entity"},
      {"main() { level setmodel(\"x\"); }", "error: level is not an entity"},
      {"main() { anim setmodel(\"x\"); }", "error: anim is not an entity"},
      {"main() { x = 3; x setmodel(\"x\"); }", "error: int is not an entity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run_main(c.script, host), c.expected);
  }
  const FakeHost::Call& method = host.calls[2 * 1 + 1];  // getent, setmodel of the third case
  EXPECT_EQ(method.name, "setmodel");
  EXPECT_EQ(method.entity, 4);
  EXPECT_EQ(method.cls, 0);

  // A freed entity's methods fail and its host fields are not asked for.
  Vm vm = load_script(R"(
    keep() { level.e = getent(9); }
    use() { level.e setmodel("x"); }
    read() { return level.e.health; }
  )");
  host.fields[{9, 0, "health"}] = Value::make_int(80);
  ASSERT_TRUE(call(vm, host, "keep").has_value());
  EXPECT_EQ((*call(vm, host, "read"))->as_int(), 80);
  vm::free_entity_object(vm, 9);
  auto r = call(vm, host, "use");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "entity is not an entity");
  host.field_log.clear();
  EXPECT_TRUE((*call(vm, host, "read"))->is_undefined());
  EXPECT_TRUE(host.field_log.empty());
}

TEST(Interpreter, ThreadFailureBecomesTheCallersWithBothFrames) {
  Vm vm = load_script(
      "bad() {\n"
      "  return undefined + 1;\n"
      "}\n"
      "main() {\n"
      "  wait 0.05;\n"
      "  thread bad();\n"
      "}\n");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  run_frames(vm, host, 1);
  const std::vector<ScriptError> errors = vm::run_frame(vm, host);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].call_stack, (Strings{"test::bad line 2", "test::main line 6"}));
  EXPECT_EQ(vm.stack_base, 0u);
  EXPECT_EQ(vm.call_depth, 0u);
  for (const ThreadSlot& s : vm.slots) EXPECT_EQ(s.state, SlotState::Free);
}

TEST(Interpreter, FieldsAndSize) {
  const Case cases[] = {
      {"main() { s = \"abc\"; return s.size; }", "3"},
      {"main() { a = []; return a.size; }", "0"},
      {"main() { a = []; a[0] = 1; a[\"k\"] = 2; a[0] = undefined; return a.size; }", "1"},
      {"main() { return level.size; }", "1"},
      {"main() { s = spawnstruct(); return s.size; }", "1"},
      {"main() { v = (1, 2, 3); return v.size; }", "error: size cannot be applied to vector"},
      {"main() { x = undefined; return x.name; }", "error: undefined is not a field object"},
      {"main() { a = []; a.name = 1; }", "error: array is not a field object"},
      {"main() { s = spawnstruct(); s.a[\"b\"] = 3; return s.a[\"b\"]; }", "3"},
      // Only keys create arrays on the way; a field of a missing field has no object to live on.
      {"main() { s = spawnstruct(); s.a.b = 3; }", "error: undefined is not a field object"},
      {"main() { s = spawnstruct(); return s.missing; }", "undefined"},
      {"main() { a[\"x\"] = 1; a[1.5] = 2; }", "error: float is not an array index"},
      {"main() { s = spawnstruct(); s.a[1.5] = 2; }", "error: float is not an array index"},
      {"main() { game[undefined] = 2; }", "error: undefined is not an array index"},
      {"main() { s = spawnstruct(); s.a = 5; s.a[0] = 2; }", "error: int is not an array"},
      {"main() { game[\"t\"] = \"x\"; game[\"t\"][0] = \"y\"; }",
       "error: string characters cannot be individually changed"},
      {"main() { s = \"abc\"; s[0] = \"x\"; }", "error: string characters cannot be individually changed"},
      {"main() { i = 3; i[0] = 1; }", "error: int is not an array"},
      // The same names read and written on objects whose maps hold them in other slots, one of them
      // removed and put back, the other's map grown, in a loop: each read finds its own object's field.
      {"main() { a = spawnstruct(); a.x = 1; a.y = 2;"
       " b = spawnstruct(); b.q = 7; b.r = 8; b.s = 9; b.y = 20; b.x = 10; t = 0;"
       " for (i = 0; i < 4; i++) { t = t + a.x * 100 + b.x + a.y + b.y; b.x++; a.y = a.y + 1;"
       " if (i == 1) { a.x = undefined; a.x = 3; b.z1 = 1; b.z2 = 2; b.z3 = 3; } }"
       " return t + \" \" + a.x + \" \" + b.x + \" \" + a.y; }",
       "940 3 14 6"},
  };
  check_all(cases);

  // Without the text "size" in the program, .size is an ordinary field.
  Vm vm = load_script("main() { s = spawnstruct(); s.sizes = 1; return s.length; }");
  EXPECT_FALSE(vm.size_string.has_value());
}

// A text is joined to in place only while nothing but the stack holds it: every other holder keeps its text.
TEST(Interpreter, JoiningATextLeavesItsOtherHoldersAlone) {
  const Case cases[] = {
      {"main() { t = \"x\" + 1; u = t; t = t + 2 + 3; return t + \" \" + u; }", "x123 x1"},
      {"main() { s = spawnstruct(); s.name = \"a\" + 1; v = s.name + 2 + 3; return v + \" \" + s.name; }",
       "a123 a1"},
      {"main() { a = []; a[0] = \"k\" + 0; b = a[0] + 1 + 2; return b + \" \" + a[0]; }", "k012 k0"},
      {"f(x) { return x + \"!\" + \"?\"; } main() { w = \"w\" + 5; return f(w) + f(w) + w; }", "w5!?w5!?w5"},
      {"main() { line = \"\"; for (i = 0; i < 40; i++) line = line + i % 10 + \",\"; return line.size; }", "80"},
  };
  check_all(cases);
}

TEST(Interpreter, SizeIsTheFirstSizeStringOnly) {
  // Hand-made program: string 7 and string 12 both read "size"; only the first one is the size access.
  Program p;
  p.files.push_back({"test", 0, 1});
  for (int i = 0; i < 13; ++i) p.strings.push_back("s" + std::to_string(i));
  p.strings[7] = "size";
  p.strings[12] = "size";
  ProgramFunction f;
  f.name = "main";
  f.code = testkit::assemble_gsc(R"(
    PushStr 0
    GetField 7     # the length of "s0"
    PushLevel
    GetField 12    # an ordinary field of level
    Add
    Return
  )");
  p.functions.push_back(f);
  auto vm = vm::load_program(std::move(p));
  ASSERT_TRUE(vm.has_value());
  EXPECT_EQ(vm->size_string, 7u);
  value::set_field(*vm->level, "size", Value::make_int(40));
  FakeHost host;
  auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->as_int(), 42);
}

TEST(Interpreter, EntityFieldsAskTheHostFirst) {
  FakeHost host;
  host.host_fields.insert("health");
  host.fields[{3, 0, "health"}] = Value::make_int(100);
  Vm vm = load_script(R"(
    read() { e = getent(3); return e.health; }
    hurt() { e = getent(3); e.health = 50; e.health--; }
    own() { e = getent(3); e.custom = 5; return e.custom; }
    replace() { e = getent(3); e.custom = "old"; e.custom = 6; e.custom = e.custom + 1; return e.custom; }
    clear() { e = getent(3); e.custom = undefined; }
    nested() { e = getent(3); e.list[2] = 7; return e.list[2]; }
  )");
  EXPECT_EQ((*call(vm, host, "read"))->as_int(), 100);
  EXPECT_EQ(host.field_log, Strings{"get 3 0 health"});

  host.field_log.clear();
  ASSERT_TRUE(call(vm, host, "hurt").has_value());
  EXPECT_EQ((host.fields[{3, 0, "health"}].as_int()), 49);
  EXPECT_EQ(host.field_log, (Strings{"set 3 0 health", "get 3 0 health", "set 3 0 health"}));
  const ObjectHandle e = vm::entity_object(vm, 3, 0);
  EXPECT_FALSE(value::get_field(*e, "health").has_value()) << "a handled store does not reach the object";

  host.field_log.clear();
  EXPECT_EQ((*call(vm, host, "own"))->as_int(), 5);
  EXPECT_EQ(host.field_log, (Strings{"set 3 0 custom", "get 3 0 custom"}));
  EXPECT_EQ(value::get_field(*e, "custom")->as_int(), 5);

  // Replacing an own field asks the host each time and keeps one field.
  host.field_log.clear();
  EXPECT_EQ((*call(vm, host, "replace"))->as_int(), 7);
  EXPECT_EQ(host.field_log, (Strings{"set 3 0 custom", "set 3 0 custom", "get 3 0 custom", "set 3 0 custom",
                                     "get 3 0 custom"}));
  EXPECT_EQ(value::get_field(*e, "custom")->as_int(), 7);

  // Storing undefined: the host sees it first; not handled, it removes the object's own field.
  host.field_log.clear();
  ASSERT_TRUE(call(vm, host, "clear").has_value());
  EXPECT_EQ(host.field_log, Strings{"set 3 0 custom"});
  EXPECT_FALSE(value::get_field(*e, "custom").has_value());

  // A path below the field is the object's own business.
  host.field_log.clear();
  EXPECT_EQ((*call(vm, host, "nested"))->as_int(), 7);
  EXPECT_EQ(host.field_log, Strings{"get 3 0 list"});

  host.set_field_error = "health is read-only";
  auto r = call(vm, host, "hurt");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "health is read-only");
  EXPECT_FALSE(r.error().vm_fault);
}

// A host that keeps the field health (100 on entity 3) and no other entity field.
FakeHost keeping_health_of_entity_3() {
  FakeHost host;
  host.kept_fields = std::set<std::string, std::less<>>{"health"};
  host.host_fields.insert("health");
  host.fields[{3, 0, "health"}] = Value::make_int(100);
  return host;
}

// The host is asked once per class and name whether it may keep an entity field; a field it never keeps is
// read from the object without asking the host, by fused and plain code alike, with the same results.
TEST(Interpreter, EntityFieldsTheHostNeverKeepsAreTheObjects) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    FakeHost host = keeping_health_of_entity_3();
    Vm vm = load_script(R"(
      main() {
        e = getent(3);
        e.score = 0;
        for (i = 0; i < 3; i++) {
          e.score = e.score + e.health;
          e.health = e.health - 1;
          e.score = e.score + 1;
        }
        return e.score + " " + e.health;
      }
    )",
                        testing::still_clock(), fusion);
    EXPECT_EQ(value::print_text(**call(vm, host, "main")), "300 97");
    EXPECT_EQ(host.keeps_log, (Strings{"0 score", "0 health"}));
    const auto count = [&](std::string_view line) { return std::ranges::count(host.field_log, line); };
    EXPECT_EQ(count("get 3 0 score"), 0);
    EXPECT_EQ(count("get 3 0 health"), 7);
    EXPECT_EQ(count("set 3 0 health"), 3);
    EXPECT_EQ(value::get_field(*vm::entity_object(vm, 3, 0), "score")->as_int(), 300);

    // Another host is asked again: the answers are its own.
    FakeHost other;
    other.fields[{3, 0, "score"}] = Value::make_int(7);
    Vm again = load_script("main() { e = getent(3); return e.score; }", testing::still_clock(), fusion);
    EXPECT_TRUE((*call(again, host, "main"))->is_undefined());
    EXPECT_EQ((*call(again, other, "main"))->as_int(), 7);
  }
}

// `e.f++` of an entity field the host never keeps changes the object's field in place; of a field the host
// keeps, it goes through the host, by fused and plain code alike.
TEST(Interpreter, EntityFieldIncrementsByWhoKeepsTheField) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    FakeHost host = keeping_health_of_entity_3();
    Vm vm = load_script(R"(
      main() {
        e = getent(3);
        e.kills = 0;
        for (i = 0; i < 4; i++) {
          e.kills++;
          e.health--;
        }
        e.kills--;
        return e.kills + " " + e.health;
      }
    )",
                        testing::still_clock(), fusion);
    EXPECT_EQ(value::print_text(**call(vm, host, "main")), "3 96");
    EXPECT_EQ(value::get_field(*vm::entity_object(vm, 3, 0), "kills")->as_int(), 3);
    EXPECT_FALSE(value::get_field(*vm::entity_object(vm, 3, 0), "health").has_value());
    EXPECT_EQ((host.fields[{3, 0, "health"}].as_int()), 96);
    EXPECT_EQ(std::ranges::count(host.field_log, "set 3 0 health"), 4);
    if (fusion == Fusion::On) {
      EXPECT_EQ(std::ranges::count(host.field_log, "get 3 0 kills"), 0);
    }
  }
}

// The host's answer holds for one class of entity: a field it keeps on one class is the object's own on
// another, read and stored in a loop by fused and plain code alike.
TEST(Interpreter, EntityFieldAnswersAreByClass) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    FakeHost host;
    host.keeping_class = 1;
    host.host_fields.insert("health");
    host.fields[{4, 1, "health"}] = Value::make_int(100);
    host.functions["spawnhelicopter"] = [](Vm& vm, std::span<const Value> args) -> HostResult {
      return Value::make_object(vm::entity_object(vm, static_cast<std::uint16_t>(args[0].as_int()), 1));
    };
    Vm vm = load_script(R"(
      main() {
        own = getent(3);
        kept = spawnhelicopter(4);
        own.health = 5;
        for (i = 0; i < 3; i++) {
          own.health = own.health + 1;
          kept.health = kept.health - 1;
        }
        return own.health + " " + kept.health;
      }
    )",
                        testing::still_clock(), fusion);
    EXPECT_EQ(value::print_text(**call(vm, host, "main")), "8 97");
    EXPECT_EQ(value::get_field(*vm::entity_object(vm, 3, 0), "health")->as_int(), 8);
    EXPECT_FALSE(value::get_field(*vm::entity_object(vm, 4, 1), "health").has_value());
    EXPECT_EQ((host.fields[{4, 1, "health"}].as_int()), 97);
    EXPECT_EQ(std::ranges::count(host.field_log, "get 3 0 health"), 0);
  }
}

// The fields of self are read, stored and stepped as a local object's: of an entity, the host first for a
// field it keeps, the object's own otherwise, by fused and plain code alike.
TEST(Interpreter, SelfFieldsOfAnEntityAskTheHostAsALocalsDo) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    FakeHost host = keeping_health_of_entity_3();
    Vm vm = load_script(R"(
      hurt(amount) {
        self.health = self.health - amount;
        self.kills++;
        self.kills = self.kills + 1;
        self.health--;
        return self.health + " " + self.kills;
      }
      main() {
        e = getent(3);
        e.kills = 0;
        e hurt(5);
        return e hurt(1);
      }
    )",
                        testing::still_clock(), fusion);
    EXPECT_EQ(value::print_text(**call(vm, host, "main")), "92 4");
    EXPECT_EQ((host.fields[{3, 0, "health"}].as_int()), 92);
    EXPECT_FALSE(value::get_field(*vm::entity_object(vm, 3, 0), "health").has_value());
    EXPECT_EQ(value::get_field(*vm::entity_object(vm, 3, 0), "kills")->as_int(), 4);
    EXPECT_EQ(std::ranges::count(host.field_log, "set 3 0 health"), 4);
  }
}

// `o.f = p.g + q.h` and `o.f = p.g - 1` (also `+=` and `-=`) of fields an object already has are summed
// straight into the field; every other case runs the plain instructions, with the same results and errors.
TEST(Interpreter, FieldSumsStoredIntoFieldsAgreeWithThePlainInstructions) {
  const Case cases[] = {
      {"main() { s = spawnstruct(); s.x = 1; s.y = 2; for (i = 0; i < 3; i++) { s.x = s.x + s.y; s.y = s.y - 1; } "
       "return s.x + \":\" + s.y; }",
       "4:-1"},
      {"main() { a = spawnstruct(); b = spawnstruct(); a.x = 1; b.y = 10; a.z = 0; a.z = a.x + b.y; a.z -= b.y; "
       "b.y += a.z; b.y = b.x + a.z; }",
       "error: pair 'undefined' and '1' has unmatching types 'int' and 'undefined'"},
      {"main() { s = spawnstruct(); s.x = 1.5; s.y = 2; s.x = s.x + s.y; s.y = s.y + s.x; s.z = 0.25; "
       "s.z = s.z - 1; s.w = 3; s.w = s.w - s.z; return s.x + \":\" + s.y + \":\" + s.z + \":\" + s.w; }",
       "3.5:5.5:-0.75:3.75"},
      {"main() { s = spawnstruct(); s.x = 2147483647; s.y = -2147483647 - 1; s.x = s.x + 1; s.y = s.y - 1; "
       "s.z = 2147483647; s.z += s.z; return s.x + \":\" + s.y + \":\" + s.z; }",
       "-2147483648:2147483647:-2"},
      // a field the object does not have yet is made by the plain store
      {"main() { s = spawnstruct(); s.x = 1; for (i = 0; i < 2; i++) s.y = s.x + i; s.z = s.y - 5; "
       "return s.y + \":\" + s.z; }",
       "2:-3"},
      // the old value of the field, of any kind, is replaced
      {"main() { s = spawnstruct(); s.x = 1; s.y = \"str\"; s.y = s.x + 1; s.z = []; s.z = s.x - 3; "
       "s.w = spawnstruct(); s.w = s.x + s.x; return s.y + \":\" + s.z + \":\" + s.w; }",
       "2:-2:2"},
      // other kinds take the plain operators
      {"main() { s = spawnstruct(); s.n = \"a\"; s.n = s.n + 1; s.m = \"\"; s.m = s.n + s.n; return s.m; }", "a1a1"},
      {"main() { s = spawnstruct(); s.n = \"a\"; s.n = s.n - 1; }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"main() { s = spawnstruct(); s.v = (1, 2, 3); s.v = s.v + s.v; s.w = 1; s.w = s.w + s.v; "
       "return s.v + \":\" + s.w; }",
       "(2, 4, 6):(3, 5, 7)"},
      {"main() { s = spawnstruct(); s.y = s.x + 1; }",
       "error: pair 'undefined' and '1' has unmatching types 'int' and 'undefined'"},
      {"main() { s = spawnstruct(); s.y = 1; s.y = s.y - s.x; }",
       "error: pair '1' and 'undefined' has unmatching types 'undefined' and 'int'"},
      {"main() { s = spawnstruct(); s.x = 1; a = []; a[0] = 1; s.x = s.x + a.size; s.x = s.x - a.size; "
       "s.x = s.x + a.size; return s.x; }",
       "2"},
      // the field stored into is the one of the local the store names, read first or not
      {"main() { a = spawnstruct(); b = spawnstruct(); a.x = 1; b.x = 10; b.x = a.x + 1; a.x = b.x - a.x; "
       "a.x += b.x; b.x -= 3; a.y = 5; a.y = a.x + 1; return a.x + \":\" + b.x + \":\" + a.y; }",
       "3:-1:4"},
      {"main() { s = spawnstruct(); t = s; s.x = 1; t.x = s.x + 1; s.x += t.x; t.x = t.x - 1; "
       "return s.x + \":\" + t.x; }",
       "3:3"},
      // owners that are not objects
      {"main() { x = 3; s = spawnstruct(); s.y = x.f + 1; }", "error: int is not a field object"},
      {"main() { x = 3; s = spawnstruct(); s.y = 1; s.y = s.y + x.f; }", "error: int is not a field object"},
      {"main() { x = 3; s = spawnstruct(); s.y = 1; x.f = s.y + 1; }", "error: int is not a field object"},
      {"main() { s = spawnstruct(); s.y = 1; u.f = s.y - 1; }", "error: undefined is not a field object"},
  };
  check_all(cases);
}

// The same sums with an entity's fields, some of which the host keeps, and in a run that tests every push
// because of a deep function: fused and plain code give the same results and read and store the host's
// field as often; the fields the host does not keep are the object's, which fused code needs no host for.
TEST(Interpreter, FieldSumsOfEntitiesAndInCheckedRunsAgreeWithThePlainInstructions) {
  std::string nested = "1";
  for (int i = 0; i < 80; ++i) nested = "(1 + " + nested + ")";
  const std::string body = R"(
      main() {
        e = getent(3);
        s = spawnstruct();
        s.x = 1;
        e.score = 0;
        for (i = 0; i < 3; i++) {
          e.health = s.x + e.health;
          s.x = e.health - 90;
          e.score = e.score + s.x;
          s.x = s.x + e.score;
          e.score -= 1;
        }
        return s.x + " " + e.score + " " + e.health;
      })";
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "checked" : "unchecked");
    const std::string script = checked ? "deep() { return " + nested + "; }" + body : body;
    for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
      SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
      FakeHost host = keeping_health_of_entity_3();
      Vm vm = load_script(script, testing::still_clock(), fusion);
      EXPECT_EQ(value::print_text(**call(vm, host, "main")), "260 150 199");
      const auto count = [&](std::string_view line) { return std::ranges::count(host.field_log, line); };
      EXPECT_EQ(count("get 3 0 health"), 7);
      EXPECT_EQ(count("set 3 0 health"), 3);
      EXPECT_EQ(count("get 3 0 score"), 0);
      if (fusion == Fusion::On) {
        EXPECT_EQ(count("set 3 0 score"), 0);
      }
      EXPECT_EQ(value::get_field(*vm::entity_object(vm, 3, 0), "score")->as_int(), 150);
    }
  }
}

// A field sum is a store: the live-variable limit refuses it as it refuses the plain store.
TEST(Interpreter, FieldSumsAreRefusedByTheVariableLimit) {
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(R"(
      setup() { level.s = spawnstruct(); level.s.x = 1; level.s.y = 2; }
      main() { s = level.s; s.x = s.x + s.y; }
      main_int() { s = level.s; s.x = s.x - 1; }
    )",
                        testing::still_clock(), fusion);
    FakeHost host;
    ASSERT_TRUE(call(vm, host, "setup").has_value());
    const std::uint32_t saved = value::live_variables();
    value::live_variables() = kMaxLiveVariables + 1;
    auto sum = call(vm, host, "main");
    auto difference = call(vm, host, "main_int");
    value::live_variables() = saved;
    ASSERT_FALSE(sum.has_value());
    EXPECT_EQ(sum.error().message, "exceeded maximum number of script variables");
    ASSERT_FALSE(difference.has_value());
    EXPECT_EQ(difference.error().message, "exceeded maximum number of script variables");
    EXPECT_EQ(value::get_field(*vm.level, "s")->object().fields.size(), 2u);
    EXPECT_EQ(value::get_field(value::get_field(*vm.level, "s")->object(), "x")->as_int(), 1);
  }
}

TEST(Interpreter, IncrementAndDecrement) {
  const Case cases[] = {
      {"main() { x = 2147483647; x++; return x; }", "-2147483648"},
      {"main() { x = -2147483647 - 1; x--; return x; }", "2147483647"},
      {"main() { x++; }", "error: ++ must be applied to an int (applied to undefined)"},
      {"main() { x = \"a\"; x--; }", "error: -- must be applied to an int (applied to string)"},
      {"main() { a = []; a[1][2]++; }", "error: ++ must be applied to an int (applied to undefined)"},
      {"main() { a = []; a[1] = 5; a[1][2]++; }", "error: int is not an array"},
      {"main() { a[1][2] = 5; a[1][2]++; return a[1][2]; }", "6"},
      {"main() { s = spawnstruct(); s.n = 1; s.n++; s.n++; return s.n; }", "3"},
      {"main() { game[\"n\"] = 1; game[\"n\"]--; return game[\"n\"]; }", "0"},
      {"main() { level.n--; }", "error: -- must be applied to an int (applied to undefined)"},
  };
  check_all(cases);
}

TEST(Interpreter, GameValueCopiesAreValues) {
  Vm vm = load_script(R"(
    main() { game["x"] = 1; g = game; g["y"] = 2; return g.size; }
  )");
  FakeHost host;
  auto r = call(vm, host, "main");
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->as_int(), 2);
  EXPECT_EQ(vm.game.array().size(), 1u) << "a store into a copy does not reach the game value";
}

TEST(Interpreter, VariableLimitRefusesArraysAndEveryStore) {
  struct LimitCase {
    const char* script;
    bool refused_at_containers;
  };
  const LimitCase cases[] = {
      {"main() { level.x = 1; }", true},        // even a store that creates nothing
      {"main() { level.x[0] = 1; }", true},
      {"main() { game[0] = 1; }", true},
      {"main() { a[0] = 1; }", true},
      {"main() { x = 1; x++; }", true},
      {"main() { a = []; }", true},
      {"main() { x = 1; y = x + 1; return y; }", false},  // plain locals are not stores through references
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.script);
    Vm vm = load_script(c.script);
    FakeHost host;
    const std::uint32_t saved = value::live_containers();
    value::live_containers() = kMaxLiveContainers + 1;
    auto r = call(vm, host, "main");
    value::live_containers() = saved;
    if (c.refused_at_containers) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, "exceeded maximum number of script variables");
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
  Vm vm = load_script("main() { level.x = 1; }");
  FakeHost host;
  const std::uint32_t saved = value::live_variables();
  value::live_variables() = kMaxLiveVariables;
  EXPECT_TRUE(call(vm, host, "main").has_value()) << "65,533 live variables are still allowed";
  value::live_variables() = kMaxLiveVariables + 1;
  EXPECT_FALSE(call(vm, host, "main").has_value());
  value::live_variables() = saved;
}

TEST(Interpreter, MalformedStackUseFailsAsVmFaults) {
  struct FaultCase {
    const char* listing;
    const char* expected;
    bool vm_fault;
  };
  const FaultCase cases[] = {
      {"PushInt 1\nStore\nReturnUndefined", "error: Store without a reference", true},
      {"RefLocal 0\nStore\nReturnUndefined", "error: value stack underflow", true},
      {"PushInt 1\nInc\nReturnUndefined", "error: Inc without a reference", true},
      {"PushInt 1\nDec\nReturnUndefined", "error: Inc without a reference", true},
      {"Pop\nReturnUndefined", "error: value stack underflow", true},
      {"PushInt 1\nAdd\nReturnUndefined", "error: value stack underflow", true},
      {"Return", "error: value stack underflow", true},
      {"PushInt 1\nCallBuiltin 0 2\nReturnUndefined", "verify: function 0 (main): builtin function out of range at 5",
       true},
      {"PushInt 1\nPushInt 2\nRefIndex\nReturnUndefined", "error: int is not assignable", false},
      {"PushFloat 1.5\nRefLocal 0\nRefIndex\nReturnUndefined", "error: float is not an array index", false},
      {"PushLevel\nRefField 0\nRefField 0\nPushInt 3\nReturn", "error: undefined is not a field object", false},
      // A reference used as the owner of a field is read through.
      {"PushLevel\nPushInt 1\nRefLocal 0\nStore\nPushInt 7\nRefLocal 0\nRefField 0\nStore\nPushLevel\nGetField 0\n"
       "Return",
       "error: int is not a field object", false},
      {"PushInt 4\nPushUndefined\nNotify 1\nReturnUndefined", "error: undefined is not an object", false},
      {"PushInt 4\nPushLevel\nNotify 1\nReturnUndefined", "error: int is not a string", false},
      {"PushStr 0\nPushLevel\nNotify 1\nReturnUndefined", "error: value stack underflow", true},
      {"PushStr 0\nPushLevel\nWaittillMatch 1\nReturnUndefined", "error: value stack underflow", true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.listing);
    bool vm_fault = false;
    EXPECT_EQ(run_code(c.listing, 2, &vm_fault), c.expected);
    if (std::string_view(c.expected).starts_with("error")) {
      EXPECT_EQ(vm_fault, c.vm_fault);
    }
  }
}

// A return that leaves values under its result releases them with its frame.
TEST(Interpreter, ReturnReleasesWhatItsFrameLeftOnTheStack) {
  EXPECT_EQ(run_code("PushStr 0\nPushEmptyArray\nPushInt 7\nReturn"), "7");
  EXPECT_EQ(run_code("PushStr 0\nPushEmptyArray\nReturnUndefined"), "undefined");
}

TEST(Interpreter, StackLimitCountsTheStacksOfNestedRuns) {
  EXPECT_EQ(run_code("top:\nPushInt 1\nJump @top"), "error: Internal script stack overflow");

  // An outer thread holding `held` values calls a builtin that runs `inner`.
  const auto nested_run = [](int held, const std::string& inner) {
    Program p;
    p.files.push_back({"test", 0, 2});
    p.builtins = builtins::standard_names();
    const std::uint16_t getdvar = p.builtins.function_ids.at("getdvar");
    std::string outer;
    for (int i = 0; i < held; ++i) outer += "PushInt 0\n";
    outer += fmt::format("CallBuiltin {} 0\nReturn\n", getdvar);
    p.functions.push_back({"outer", testkit::assemble_gsc(outer), {}, 0, 0, 0});
    p.functions.push_back({"inner", testkit::assemble_gsc(inner), {}, 0, 0, 1});
    auto vm = vm::load_program(std::move(p));
    FakeHost host;
    host.functions["getdvar"] = [&host](Vm& v, std::span<const Value>) -> HostResult {
      auto r = vm::call_function(v, host, 1, std::nullopt, {});
      if (!r) return std::unexpected(r.error().message);
      return Value::make_int(1);
    };
    auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
    return r ? std::string("ok") : r.error().message;
  };
  const auto nested = [&](int held, int pushed) {
    std::string fill;
    for (int i = 0; i < pushed; ++i) fill += "PushInt 0\n";
    return nested_run(held, fill + "ReturnUndefined\n");
  };
  EXPECT_EQ(nested(1000, 1046), "ok");
  EXPECT_EQ(nested(1000, 1047), "Internal script stack overflow");
  EXPECT_EQ(nested(2045, 1), "ok");
  EXPECT_EQ(nested(2045, 2), "Internal script stack overflow");
  // 2,046 values fit, but then the builtin's result has no room.
  EXPECT_EQ(nested(2046, 0), "Internal script stack overflow");
  // A local combined with a constant needs two places on the way, as its plain instructions do.
  const std::string local_plus_one = "PushInt 3\nSetLocal 0\nGetLocal 0\nPushInt 1\nAdd\nReturn\n";
  EXPECT_EQ(nested_run(2044, local_plus_one), "ok");
  EXPECT_EQ(nested_run(2045, local_plus_one), "Internal script stack overflow");
}

TEST(Interpreter, ErrorLineNamesTheFailingInstruction) {
  Vm vm = load_script(
      "main() {\n"
      "  a = 1;\n"
      "  b = 2;\n"
      "  c = a +\n"
      "      b + undefined;\n"
      "}\n");
  FakeHost host;
  auto r = call(vm, host, "main");
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().call_stack.size(), 1u);
  EXPECT_EQ(r.error().call_stack[0], "test::main line 4");
}

TEST(Interpreter, CompiledGameScriptVerifiesAndRuns) {
  // A game-mode-like file from the test kit, with the files it includes, through compiler, verifier and VM.
  const testkit::SyntheticScript synthetic = testkit::synthetic_script(6000);
  std::string helper;
  for (std::size_t n = 0; n < synthetic.function_count; ++n) helper += fmt::format("tick_{}(c) {{ iprintln(\"tick\", c); }}\n", n);
  const ScriptSource sources[] = {
      {"maps/mp/gametypes/test", synthetic.text},
      {"maps/mp/_utility", "util() {}"},
      {"common_scripts/utility", "common() {}"},
      {"helper", helper},
  };
  const BuiltinNames names = builtins::standard_names();
  auto program = compiler::compile(sources, names, false);
  ASSERT_TRUE(program.has_value()) << program.error().front().text();
  auto loaded = vm::load_program(std::move(*program));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  Vm& vm = *loaded;
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  host.functions["getdvarint"] = [](Vm&, std::span<const Value>) -> HostResult { return Value::make_int(0); };

  const auto loop = bytecode::find_function(*vm.program, "maps/mp/gametypes/test", "player_loop_0");
  ASSERT_TRUE(loop.has_value());
  const Value player = value::new_struct();
  auto r = vm::call_function(vm, host, *loop, std::nullopt, std::vector<Value>{player, Value::make_int(3)});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_FALSE(r->has_value()) << "the loop waits for kills";

  vm::notify(vm, player.object_handle(), "killed", std::vector<Value>{value::new_string("v"), value::new_string("rifle_mp")});
  EXPECT_EQ(run_frames(vm, host, 1), Strings{});
  EXPECT_EQ(value::get_field(player.object(), "kills_0")->as_int(), 1);
  EXPECT_EQ(host.printed, Strings{"tick 6"});  // count is 0 + 2 + 4, even: a child thread ticks

  // The endon on level ends the loop; nothing is left registered or queued.
  vm::notify(vm, vm.level, "disconnect", {});
  EXPECT_EQ(run_frames(vm, host, 1), Strings{});
  EXPECT_TRUE(player.object().waiters.empty());
  EXPECT_TRUE(vm.level->waiters.empty());
  for (const ThreadSlot& s : vm.slots) EXPECT_EQ(s.state, SlotState::Free);
}

TEST(Interpreter, FusedJumpsGoTheSameWayWhereTheStackIsChecked) {
  // A function whose stack may reach the limit makes every run test each push and pop, in a loop of its
  // own; its fused compare-and-jumps must still jump where the plain instructions do.
  std::string nested = "1";
  for (int i = 0; i < 80; ++i) nested = "(1 + " + nested + ")";
  const std::string script = "deep() { return " + nested + R"(; }
      main() {
        d = deep();
        n = 0;
        for (i = 0; i < 3; i++) n++;
        for (i = 3; i > 0; i--) n++;
        for (i = 0; i <= 2; i++) n++;
        for (i = 2; i >= 0; i--) n++;
        if (d == 81) n += 100;
        if (d != 80) n += 1000;
        if (d == 80) n = -1;
        m = 2;
        if (m < d) n += 10000;
        if (d <= m) n = -1;
        switch (m) { case 2: n += 100000; break; default: n = -1; }
        return n;
      })";
  const Case cases[] = {{script.c_str(), "111112"}};
  check_all(cases);
}

TEST(Interpreter, LocalAndConstantFastPathsAgreeWithTheOperators) {
  // A local and a constant are combined by one fused instruction per operator, and a comparison that a
  // conditional jump tests jumps without pushing its result; both must agree with the operator.
  const std::int32_t locals[] = {INT_MAX, INT_MIN, -7, 0, 5, 16777215, 16777216, -16777217, 1 << 30};
  const std::int32_t constants[] = {0, 1, 2, 7, 33, 65, 16777215, 16777216, 16777217, -16777216, INT_MAX};
  const char* symbols[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", "<", "<=", ">", ">="};
  for (const std::int32_t b : constants) {
    std::string script = "f(a, op) {\n";
    for (int op = 0; op < 16; ++op) script += fmt::format("  if (op == {}) return a {} {};\n", op, symbols[op], b);
    script += "}\ng(a, op) {\n";
    for (int op = 10; op < 16; ++op) {
      script += fmt::format("  if (op == {}) {{ if (a {} {}) return 1; return 0; }}\n", op, symbols[op], b);
    }
    script += "}\n";
    Vm vm = load_script(script);
    FakeHost host;
    for (const std::int32_t a : locals) {
      for (int op = 0; op < 16; ++op) {
        SCOPED_TRACE(fmt::format("{} {} {}", a, symbols[op], b));
        const OpResult expected = ops::binary(static_cast<Op>(static_cast<int>(Op::Add) + op), Value::make_int(a),
                                              Value::make_int(b));
        auto r = call(vm, host, "f", {Value::make_int(a), Value::make_int(op)});
        if (!expected) {
          ASSERT_FALSE(r.has_value());
          EXPECT_EQ(r.error().message, expected.error());
          continue;
        }
        ASSERT_TRUE(r.has_value() && r->has_value());
        EXPECT_EQ(value::print_text(**r), value::print_text(*expected));
        if (op < 10) continue;
        auto jumped = call(vm, host, "g", {Value::make_int(a), Value::make_int(op)});
        ASSERT_TRUE(jumped.has_value() && jumped->has_value());
        EXPECT_EQ((*jumped)->as_int(), expected->as_int());
      }
    }
    // A local of another kind takes the plain instructions.
    auto r = call(vm, host, "f", {Value::make_float(0.5f), Value::make_int(0)});
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ(value::print_text(**r), value::print_text(*ops::binary(Op::Add, Value::make_float(0.5f),
                                                                     Value::make_int(b))));
  }
}

TEST(Interpreter, NumberOperandFormsAgreeWithTheOperators) {
  // `x = a op b`, `a op b` and `<top> op b` of locals and constants run as one fused instruction for each of
  // + - * / %, as do `c + (a op b)` of three locals, `x = a + b * c` and `x = a - b * c`, and two locals are
  // compared by one for the jump. For every pair of kinds each shape must give
  // the operator's result or its error, with fused code and plain code alike.
  // 8: a remainder by a power of two held in a local is computed without the constants' shortcut.
  const Value values[] = {Value::make_int(INT_MIN),   Value::make_int(-7),       Value::make_int(-1),
                          Value::make_int(0),         Value::make_int(3),        Value::make_int(8),
                          Value::make_int(INT_MAX),   Value::make_float(-2.5f),  Value::make_float(0.0f),
                          Value::make_float(-0.0f),   Value::make_float(0.5f),   value::new_string("s"),
                          Value()};
  const char* symbols[] = {"+", "-", "*", "/", "%", "<", "<=", ">", ">="};
  // Constants written in the code, on either side of the operator; the negative ones have the payload's top
  // bit set, next to the kind in the word the forms read their operands as.
  const char* constants[] = {"0", "3", "-7", "2147483647", "0.0", "2.5", "-2.5"};
  std::string script = "id(v) { return v; }\n";
  const auto shape = [&](std::string_view name, int first_op, int end_op, std::string_view body) {
    script += fmt::format("{}(a, b, op) {{\n", name);
    for (int op = first_op; op < end_op; ++op) {
      script += fmt::format("  if (op == {}) {{ {} }}\n", op, fmt::format(fmt::runtime(body), symbols[op]));
    }
    script += "}\n";
  };
  shape("into_local", 0, 5, "x = a {} b; return x;");
  shape("into_left", 0, 5, "a = a {} b; return a;");
  shape("into_right", 0, 5, "b = a {} b; return b;");
  shape("pushed", 0, 5, "return a {} b;");
  shape("on_top", 0, 5, "return id(a) {} b;");
  shape("local_then_pair", 0, 5, "return b + (a {} b);");
  shape("jumped", 5, 9, "if (a {} b) return 1; return 0;");
  shape("product", 0, 2, "x = a {} b * b; return x;");
  shape("constant_product", 0, 2, "x = a {} 2.5 * b; return x;");
  for (std::size_t k = 0; k < std::size(constants); ++k) {
    shape(fmt::format("constant_left_{}", k), 0, 5, fmt::format("x = {} {{}} b; return x;", constants[k]));
    shape(fmt::format("constant_right_{}", k), 0, 5, fmt::format("x = a {{}} {}; return x;", constants[k]));
  }
  const auto constant_value = [](std::string_view text) {
    return text.find('.') == std::string_view::npos ? Value::make_int(std::stoi(std::string(text)))
                                                    : Value::make_float(std::stof(std::string(text)));
  };
  const auto text_of = [](const std::expected<std::optional<Value>, ScriptError>& r) {
    if (!r) return "error: " + r.error().message;
    return r->has_value() ? value::print_text(**r) : std::string("parked");
  };
  const auto expected_of = [](int op, const Value& a, const Value& b) {
    const OpResult r = ops::binary(static_cast<Op>(static_cast<int>(op < 5 ? Op::Add : Op::Lt) + op % 5), a, b);
    return r ? value::print_text(*r) : "error: " + r.error();
  };
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(script, testing::still_clock(), fusion);
    FakeHost host;
    const auto run = [&](std::string_view name, const Value& a, const Value& b, int op) {
      return text_of(call(vm, host, name, {a, b, Value::make_int(op)}));
    };
    for (const Value& a : values) {
      for (const Value& b : values) {
        for (int op = 0; op < 5; ++op) {
          SCOPED_TRACE(fmt::format("{} {} {}", value::print_text(a), symbols[op], value::print_text(b)));
          const std::string expected = expected_of(op, a, b);
          for (const char* name : {"into_local", "into_left", "into_right", "pushed", "on_top"}) {
            EXPECT_EQ(run(name, a, b, op), expected) << name;
          }
          const OpResult pair = ops::binary(static_cast<Op>(static_cast<int>(Op::Add) + op), a, b);
          EXPECT_EQ(run("local_then_pair", a, b, op), pair ? expected_of(0, b, *pair) : "error: " + pair.error());
        }
        for (int op = 5; op < 9; ++op) {
          SCOPED_TRACE(fmt::format("{} {} {}", value::print_text(a), symbols[op], value::print_text(b)));
          EXPECT_EQ(run("jumped", a, b, op), expected_of(op, a, b));
        }
        for (int op = 0; op < 2; ++op) {
          SCOPED_TRACE(fmt::format("{} {} products of {}", value::print_text(a), symbols[op], value::print_text(b)));
          const auto sum_of_product = [&](const Value& factor) {
            const OpResult product = ops::binary(Op::Mul, factor, b);
            return product ? expected_of(op, a, *product) : "error: " + product.error();
          };
          EXPECT_EQ(run("product", a, b, op), sum_of_product(b));
          EXPECT_EQ(run("constant_product", a, b, op), sum_of_product(Value::make_float(2.5f)));
        }
      }
      for (std::size_t k = 0; k < std::size(constants); ++k) {
        const Value c = constant_value(constants[k]);
        for (int op = 0; op < 5; ++op) {
          SCOPED_TRACE(fmt::format("{} {} {}", constants[k], symbols[op], value::print_text(a)));
          EXPECT_EQ(run(fmt::format("constant_left_{}", k), Value(), a, op), expected_of(op, c, a));
          EXPECT_EQ(run(fmt::format("constant_right_{}", k), a, Value(), op), expected_of(op, a, c));
        }
      }
    }
  }
}

TEST(Interpreter, IntegerEdgeCasesInEveryOperandForm) {
  // Remainders keep the dividend's sign whatever the divisor's, by -1 give 0 (also of the lowest int), by 0
  // fail; quotients of ints are floats; sums, differences and products wrap. Each row runs with the divisor
  // (or other right operand) written in the code and held in a local, with the left side a local, the
  // stack's top and a sum's second operand, stored (also into a local that held a text) and pushed, fused
  // and plain: the forms that compute ints on their own must all give the row's result.
  struct Row {
    std::int32_t a;
    const char* op;
    const char* b;  // as written in the code
    const char* expected;
  };
  const Row rows[] = {
      {-7, "%", "3", "-1"},
      {7, "%", "-3", "1"},
      {-7, "%", "-3", "-1"},
      {-5, "%", "1000003", "-5"},
      {-1000, "%", "641", "-359"},
      {123456789, "%", "65537", "50618"},
      {INT_MIN, "%", "1000003", "-477207"},
      {INT_MAX, "%", "1000003", "477206"},
      {INT_MIN, "%", "7", "-2"},
      {INT_MIN, "%", "-7", "-2"},
      {INT_MIN, "%", "2", "0"},
      {INT_MIN, "%", "-1", "0"},
      {INT_MIN, "%", "2147483647", "-1"},
      {INT_MAX, "%", "-97", "65"},
      {119698, "%", "-97", "0"},
      {INT_MAX, "%", "-2147483648", "2147483647"},
      {5, "%", "0", "error: divide by 0"},
      {-7, "/", "2", "-3.5"},
      {7, "/", "-2", "-3.5"},
      {-9, "/", "3", "-3"},
      {INT_MIN, "/", "-1", "2.14748e+09"},
      {5, "/", "0", "error: divide by 0"},
      {INT_MAX, "*", "3", "2147483645"},
      {INT_MIN, "*", "-1", "-2147483648"},
      {INT_MAX, "+", "1", "-2147483648"},
      {INT_MIN, "-", "1", "2147483647"},
      {-65536, "*", "65536", "0"},
  };
  for (const Row& row : rows) {
    const std::string script = fmt::format(
        "id(v) {{ return v; }}\n"
        "with_constant(a, b, z) {{ return a {0} {1}; }}\n"
        "with_constant_stored(a, b, z) {{ x = a {0} {1}; return x; }}\n"
        "top_with_constant(a, b, z) {{ return id(a) {0} {1}; }}\n"
        "top_with_constant_stored(a, b, z) {{ x = \"held\"; x = id(a) {0} {1}; return x; }}\n"
        "sum_with_constant(a, b, z) {{ return z + a {0} {1}; }}\n"
        "with_local(a, b, z) {{ return a {0} b; }}\n"
        "with_local_stored(a, b, z) {{ x = a {0} b; return x; }}\n"
        "top_with_local(a, b, z) {{ return id(a) {0} b; }}\n"
        "sum_with_local(a, b, z) {{ return z + (a {0} b); }}\n",
        row.op, row.b);
    const Value b = Value::make_int(static_cast<std::int32_t>(std::stoll(row.b)));
    for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
      Vm vm = load_script(script, testing::still_clock(), fusion);
      FakeHost host;
      for (const char* form : {"with_constant", "with_constant_stored", "top_with_constant", "top_with_constant_stored",
                               "sum_with_constant",
                               "with_local", "with_local_stored", "top_with_local", "sum_with_local"}) {
        SCOPED_TRACE(fmt::format("{} {} {} as {}, {}", row.a, row.op, row.b, form,
                                 fusion == Fusion::On ? "fused" : "plain"));
        auto r = call(vm, host, form, {Value::make_int(row.a), b, Value::make_int(0)});
        const std::string got = !r ? "error: " + r.error().message
                                   : (r->has_value() ? value::print_text(**r) : std::string("parked"));
        EXPECT_EQ(got, row.expected);
      }
    }
  }
}

TEST(Interpreter, RemaindersOfSumsAndProductsStoredInALocal) {
  // `x = (a op b) % k` and `x = (a op c) % k` for a sum, difference or product of two locals or of a local
  // and a constant, by a constant k: the remainder taken and stored as the sum is made. Every pair of
  // values (ints at the edges, where the sum wraps, a float, a text, undefined) and every divisor (0, of
  // either sign, a power of two, the lowest int) must give what the two operators give one after the
  // other, or their error, fused and plain; stored into a fresh local, over a text, and into the left
  // operand itself as a running chain does.
  const Value values[] = {Value::make_int(-7),      Value::make_int(0),      Value::make_int(3),
                          Value::make_int(1000002), Value::make_int(INT_MAX), Value::make_int(INT_MIN),
                          Value::make_float(2.5f),  value::new_string("s"),  Value()};
  const char* const symbols[] = {"+", "-", "*"};
  const char* const divisors[] = {"1000003", "-97", "3", "1", "-1", "2", "-2147483648", "0"};
  const char* const constants[] = {"1103", "-1", "2147483647"};
  std::string script;
  for (int op = 0; op < 3; ++op) {
    for (std::size_t k = 0; k < std::size(divisors); ++k) {
      const auto shape = [&](std::string_view name, std::string_view body) {
        script += fmt::format("{}_{}_{}(a, b) {{ {} }}\n", name, op, k,
                              fmt::format(fmt::runtime(body), symbols[op], divisors[k]));
      };
      shape("pair", "x = (a {0} b) % {1}; return x;");
      shape("pair_over_text", "x = \"held\"; x = (a {0} b) % {1}; return x;");
      shape("pair_into_left", "a = (a {0} b) % {1}; return a;");
      for (std::size_t c = 0; c < std::size(constants); ++c) {
        shape(fmt::format("constant{}", c), fmt::format("x = (a {{0}} {}) % {{1}}; return x;", constants[c]));
        shape(fmt::format("constant{}_into_left", c), fmt::format("a = (a {{0}} {}) % {{1}}; return a;", constants[c]));
      }
    }
  }
  const auto text_of = [](const std::expected<std::optional<Value>, ScriptError>& r) {
    if (!r) return "error: " + r.error().message;
    return r->has_value() ? value::print_text(**r) : std::string("parked");
  };
  const auto expected_of = [](int op, const Value& a, const Value& b, std::string_view divisor) {
    const OpResult inner = ops::binary(static_cast<Op>(static_cast<int>(Op::Add) + op), a, b);
    if (!inner) return "error: " + inner.error();
    const OpResult r = ops::binary(Op::Mod, *inner, Value::make_int(static_cast<std::int32_t>(std::stoll(std::string(divisor)))));
    return r ? value::print_text(*r) : "error: " + r.error();
  };
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(script, testing::still_clock(), fusion);
    FakeHost host;
    for (int op = 0; op < 3; ++op) {
      for (std::size_t k = 0; k < std::size(divisors); ++k) {
        for (const Value& a : values) {
          for (const Value& b : values) {
            SCOPED_TRACE(fmt::format("({} {} {}) % {}", value::print_text(a), symbols[op], value::print_text(b),
                                     divisors[k]));
            const std::string expected = expected_of(op, a, b, divisors[k]);
            for (const char* name : {"pair", "pair_over_text", "pair_into_left"}) {
              EXPECT_EQ(text_of(call(vm, host, fmt::format("{}_{}_{}", name, op, k), {a, b})), expected) << name;
            }
          }
          for (std::size_t c = 0; c < std::size(constants); ++c) {
            SCOPED_TRACE(fmt::format("({} {} {}) % {}", value::print_text(a), symbols[op], constants[c], divisors[k]));
            const Value constant = Value::make_int(std::stoi(constants[c]));
            const std::string expected = expected_of(op, a, constant, divisors[k]);
            EXPECT_EQ(text_of(call(vm, host, fmt::format("constant{}_{}_{}", c, op, k), {a, Value()})), expected);
            EXPECT_EQ(text_of(call(vm, host, fmt::format("constant{}_into_left_{}_{}", c, op, k), {a, Value()})),
                      expected);
          }
        }
      }
    }
  }
}

TEST(Interpreter, FloatResultsCarriedOnAgreeWithTheOperators) {
  // A product or quotient is added at once to the local before it (`v + x * 0.5`, `r + x / r`), and a float
  // result goes straight on with a float constant's arithmetic after it (`x * 1.0001 + 0.25`, `(...) * 0.5`
  // stored). For every pair of kinds each shape must give the operators' result or their error, with fused
  // code and plain code alike, a constant divisor of 0 included.
  const Value values[] = {Value::make_int(-7),       Value::make_int(0),      Value::make_int(3),
                          Value::make_int(INT_MAX),  Value::make_float(-2.5f), Value::make_float(0.0f),
                          Value::make_float(0.5f),   value::new_string("s"),  Value()};
  using Result = std::expected<Value, std::string>;
  static constexpr auto apply = [](Op op, const Result& x, const Result& y) -> Result {
    if (!x) return x;
    if (!y) return y;
    return ops::binary(op, *x, *y);
  };
  struct Shape {
    std::string expression;  // of `a` and `b`; `{}` stands for the operator under test
    std::function<Result(Op, const Value&, const Value&)> expected;
  };
  const Value constants[] = {Value::make_float(2.5f), Value::make_float(0.0f)};
  const char* constant_texts[] = {"2.5", "0.0"};
  const char* symbols[] = {"+", "-", "*", "/"};
  std::vector<Shape> shapes;
  // The sum of a local and a product or quotient of two locals, or of a local and a constant (the
  // parentheses change nothing in the code of the products and quotients).
  for (const Op sum : {Op::Add, Op::Sub}) {
    const char* sum_text = sum == Op::Add ? "+" : "-";
    shapes.push_back({fmt::format("b {} (a {{}} b)", sum_text),
                      [=](Op op, const Value& a, const Value& b) { return apply(sum, b, apply(op, a, b)); }});
    for (int k = 0; k < 2; ++k) {
      shapes.push_back({fmt::format("b {} (a {{}} {})", sum_text, constant_texts[k]),
                        [=, c = constants[k]](Op op, const Value& a, const Value& b) {
                          return apply(sum, b, apply(op, a, c));
                        }});
    }
  }
  // Float results followed by a float constant's arithmetic.
  const std::pair<const char*, std::function<Result(const Value&, const Value&)>> firsts[] = {
      {"a * 2.5", [&](const Value& a, const Value&) { return apply(Op::Mul, a, constants[0]); }},
      {"2.5 * a", [&](const Value& a, const Value&) { return apply(Op::Mul, constants[0], a); }},
      {"id(a) * b", [&](const Value& a, const Value& b) { return apply(Op::Mul, a, b); }},
      {"(b + a / b)", [&](const Value& a, const Value& b) { return apply(Op::Add, b, apply(Op::Div, a, b)); }},
  };
  for (const auto& [first, first_result] : firsts) {
    for (int k = 0; k < 2; ++k) {
      shapes.push_back({fmt::format("{} {{}} {}", first, constant_texts[k]),
                        [=, c = constants[k], f = first_result](Op op, const Value& a, const Value& b) {
                          return apply(op, f(a, b), c);
                        }});
    }
  }
  std::string script = "id(v) { return v; }\n";
  for (std::size_t n = 0; n < shapes.size(); ++n) {
    script += fmt::format("pushed_{}(a, b, op) {{\n", n);
    for (int op = 0; op < 4; ++op) {
      script += fmt::format("  if (op == {}) return {};\n", op,
                            fmt::format(fmt::runtime(shapes[n].expression), symbols[op]));
    }
    script += fmt::format("}}\nstored_{}(a, b, op) {{\n", n);
    for (int op = 0; op < 4; ++op) {
      script += fmt::format("  if (op == {}) {{ x = {}; return x; }}\n", op,
                            fmt::format(fmt::runtime(shapes[n].expression), symbols[op]));
    }
    script += "}\n";
  }
  const auto text_of = [](const auto& r) {
    if (!r) return "error: " + r.error().message;
    return r->has_value() ? value::print_text(**r) : std::string("parked");
  };
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(script, testing::still_clock(), fusion);
    FakeHost host;
    for (std::size_t n = 0; n < shapes.size(); ++n) {
      for (const Value& a : values) {
        for (const Value& b : values) {
          for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(fmt::format("{} of a = {}, b = {}",
                                     fmt::format(fmt::runtime(shapes[n].expression), symbols[op]),
                                     value::print_text(a), value::print_text(b)));
            const Result r = shapes[n].expected(static_cast<Op>(static_cast<int>(Op::Add) + op), a, b);
            const std::string expected = r ? value::print_text(*r) : "error: " + r.error();
            for (const char* form : {"pushed_", "stored_"}) {
              EXPECT_EQ(text_of(call(vm, host, fmt::format("{}{}", form, n), {a, b, Value::make_int(op)})), expected)
                  << form;
            }
          }
        }
      }
    }
  }
}

TEST(Interpreter, FusedSequencesFallBackToThePlainInstructions) {
  // Common sequences (a local's element or field read or stored, a sum stored or returned, a loop's
  // increment and closing jump) have a fused fast path for the usual kinds; every other case must behave
  // as the plain instructions do.
  const Case cases[] = {
      // elements of a local array by a local key, read and stored
      {"main() { a = []; for (i = 0; i < 5; i++) a[i] = i * 2; s = 0; for (i = 0; i < 5; i++) s += a[i]; "
       "return s; }",
       "20"},
      {"main() { a = []; a[0] = 1; a[1] = 2; i = 0; a[i] = 5; return a[i] + a[1]; }", "7"},
      {"main() { a = []; a[5] = 1; a[3] = 2; i = 3; j = 4; return a[i] + \":\" + isdefined(a[j]); }", "2:0"},
      {"main() { a = []; a[2] = 1; i = 3; a[i] = 2; i = 1; a[i] = 3; return a[1] + a[2] * 10 + a[3] * 100; }",
       "213"},
      {"main() { a = []; a[0] = 1; a[1] = 2; a[2] = 3; i = 1; a[i] = undefined; return a.size + \":\" + a[2]; }",
       "2:3"},
      {"main() { a = []; a[0] = 1; b = a; i = 0; b[i] = 9; return a[i] * 10 + b[i]; }", "19"},  // copied on write
      {"main() { i = 0; a[i] = 4; return a[i]; }", "4"},  // an undefined local becomes an array
      {"main() { a = []; k = \"x\"; a[k] = 3; return a[k]; }", "3"},
      {"main() { s = \"abc\"; i = 1; return s[i]; }", "b"},
      {"main() { v = (1, 2, 3); i = 2; return v[i]; }", "3"},
      {"main() { x = 5; i = 0; return x[i]; }", "error: int is not an array, string, or vector"},
      {"main() { a = []; a[0] = 1; k = 0.5; return a[k]; }", "error: float is not an array index"},
      {"main() { a = []; k = 0.5; a[k] = 1; }", "error: float is not an array index"},
      {"main() { s = \"abc\"; i = 0; s[i] = \"x\"; }", "error: string characters cannot be individually changed"},
      {"f() { a = []; a[0] = 7; return a; } main() { return f()[0]; }", "7"},  // the stack held the last handle
      // an element copied into a local
      {"main() { a = []; a[0] = spawnstruct(); a[0].n = 3; i = 0; p = a[i]; p.n++; i = 4; q = a[i]; "
       "return a[0].n + \":\" + isdefined(q); }",
       "4:0"},
      {"main() { a = []; b = []; b[0] = 5; a[0] = b; i = 0; a = a[i]; a = a[i]; return a; }", "5"},  // its last handle
      {"main() { s = \"abc\"; i = 2; c = s[i]; k = \"x\"; a[k] = 1; d = a[k]; return c + d; }", "c1"},
      {"main() { a = []; a[0] = 1; k = 0.5; x = a[k]; }", "error: float is not an array index"},
      // fields of a local object
      {"main() { s = spawnstruct(); s.x = 1; s.x = s.x + 2; return s.x; }", "3"},
      {"main() { s = spawnstruct(); t = s; t.x = 1; t.x = 5; return s.x; }", "5"},  // objects are shared
      {"main() { s = spawnstruct(); s.x = 1; s.x = undefined; return isdefined(s.x) + \":\" + s.size; }", "0:1"},
      {"main() { s = spawnstruct(); s.x = []; s.x = 2; return s.x; }", "2"},
      {"main() { x = 3; x.f = 1; }", "error: int is not a field object"},
      {"main() { x = 3; return x.f; }", "error: int is not a field object"},
      {"main() { a = []; a[0] = 1; return a.size; }", "1"},
      // sums stored into a local or returned
      {"main() { x = \"a\"; y = x + 1; return y; }", "a1"},
      {"main() { x = 1.5; y = x + 1; return y; }", "2.5"},
      {"main() { x = 2147483647; y = 1; x = x + y; return x; }", "-2147483648"},
      {"f(a, b) { return a + b; } main() { return f(2, 3) + \":\" + f(\"x\", 3) + \":\" + f(0.5, 1); }",
       "5:x3:1.5"},
      {"f(a, b) { return a + b; } main() { return f(1, (1, 2, 3)); }", "(2, 3, 4)"},
      {"f(a, b) { return a + b; } main() { return f(1); }",
       "error: pair '1' and 'undefined' has unmatching types 'undefined' and 'int'"},
      {"f(a) { return a; } main() { s = spawnstruct(); s.n = 4; return f(s).n + f(2); }", "6"},
      // a call whose one argument is an int local plus or minus a constant
      {"fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } main() { return fib(15); }", "610"},
      {"f(a) { return a; } main() { x = 2147483647; return f(x + 1) + \":\" + f(x - 1); }",
       "-2147483648:2147483646"},
      {"f(a) { return a; } main() { x = 1.5; return f(x - 1); }", "0.5"},
      {"f(a) { return a; } main() { x = \"a\"; return f(x + 1); }", "a1"},
      {"f(a) { return a; } main() { x = \"a\"; return f(x - 1); }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"f() {} main() { x = 1; f(x + 1); }", "error: function called with too many parameters"},
      {"f(a, b) { return isdefined(b) + \":\" + a; } main() { x = 1; return f(x + 1); }", "0:2"},
      {"f(a) { return self.n + a; } main() { self.n = 6; x = 1; return f(x + 1); }", "8"},  // the caller's self
      {"f(n) { return f(n + 1); } main() { x = 0; return f(x + 1); }",
       "error: script stack overflow (too many embedded function calls)"},
      {"f(n) { wait 1; return n; } main() { x = 1; return f(x + 1); }", "parked"},
      // a method on an object held in a local, which the callee borrows as its self
      {"f(a) { self.t += a; return self.t; } main() { c = spawnstruct(); c.t = 0; for (i = 0; i < 4; i++) "
       "r = c f(i); return r + \":\" + c.t; }",
       "6:6"},
      {"f(a, b) { return self.n + a * b; } main() { s = spawnstruct(); s.n = 1; return s f(2, 3); }", "7"},
      {"f() { return self.n; } main() { s = spawnstruct(); s.n = 2; v = s f(); s = 0; return v; }", "2"},
      {"f() { return self.n; } g() { s = self; return s f(); } main() { s = spawnstruct(); s.n = 5; "
       "return s g(); }",
       "5"},  // the caller's own self
      {"f() { self.k = 3; return self.k; } main() { e = getent(2); return e f(); }", "3"},
      {"f() { return self; } main() { s = spawnstruct(); s.n = 8; t = s f(); s = undefined; return t.n; }", "8"},
      {"g(n) { if (n == 0) return self.k; o = self; return o g(n - 1) + 1; } main() { a = spawnstruct(); "
       "a.k = 1; return a g(28); }",
       "29"},  // the frames and locals outgrow their lists on the way down
      {"g(n) { o = self; return o g(n + 1); } main() { a = spawnstruct(); return a g(0); }",
       "error: script stack overflow (too many embedded function calls)"},
      {"f() {} main() { x = undefined; x f(); }", "error: undefined is not an object"},
      {"f() {} main() { x = 1.5; x f(); }", "error: float is not an object"},
      {"f() {} main() { s = spawnstruct(); s f(1); }", "error: function called with too many parameters"},
      {"f() { wait 1; return self.n; } main() { s = spawnstruct(); s.n = 1; return s f(); }", "parked"},
      {"f() { self endon(\"x\"); self notify(\"x\"); return 1; } main() { s = spawnstruct(); s f(); "
       "return 2; }",
       "parked"},  // the method's frame is ended, and the caller goes on at the next tick
      // operators on a local or the stack's top and a constant, and division on the fast path
      {"main() { x = 7; return x / 2 + \":\" + x % 3 + \":\" + (x - 14) % 4 + \":\" + x % -1; }", "3.5:1:-3:0"},
      {"main() { x = 7; y = 2; return x / y + \":\" + x % y + \":\" + (x + 1) / y; }", "3.5:1:4"},
      {"main() { x = -2147483648; y = -1; return x % y + \":\" + x % -1 + \":\" + (x + 0) % -1; }", "0:0:0"},
      {"main() { x = -2147483648; y = -1; return x / y; }", "2.14748e+09"},
      // the divisors on either side of 0 and -1, which the remainder by a local tells from those two
      {"main() { x = -2147483647; y = -2; z = 1; t = x % y; u = x % z; return t + \":\" + u + \":\" + x % y + "
       "\":\" + (x + 0) % z + \":\" + (x - 0) % y; }",
       "-1:0:-1:0:-1"},
      {"main() { x = 5; return x % 0; }", "error: divide by 0"},
      {"main() { x = 5; y = 0; return x % y; }", "error: divide by 0"},
      {"main() { x = 5; return x / 0; }", "error: divide by 0"},
      {"main() { x = 5; return (x + 1) / 0; }", "error: divide by 0"},
      {"main() { x = 5.0; return x / 0; }", "error: divide by 0"},
      {"main() { x = 5.0; return x / -0.0; }", "error: divide by 0"},
      {"main() { x = 5; return x % 2.0; }", "error: pair '5' and '2' has unmatching types 'float' and 'int'"},
      {"main() { x = 5.5; return x % 2; }", "error: pair '5.5' and '2' has unmatching types 'int' and 'float'"},
      {"main() { x = 1.5; y = 2; return x * 2 + \":\" + (x - 0.5) + \":\" + y * 0.25 + \":\" + y / 0.5; }",
       "3:1:0.5:4"},
      {"main() { x = 1.5; y = 2; return (x < 2) + \":\" + (y >= 2.5) + \":\" + (x > 1.0) + \":\" + (x <= 1); }",
       "1:0:1:0"},
      {"main() { x = 1.5; y = 2.5; x = x + y; y = y - 1; return x + \":\" + y; }", "4:1.5"},
      {"main() { x = 1.5; y = 3; return x * 2.0 + \":\" + y / 2.0 + \":\" + (x - 0.5) + \":\" + (y < 3.5) + \":\" + "
       "(x >= 1.5) + \":\" + (x > 1.5) + \":\" + (y <= 2.0); }",
       "3:1.5:1:1:1:0:0"},
      {"main() { n = 0; for (x = 0.0; x < 2.5; x += 0.5) n++; y = 7; if (y > 6.5) n += 10; return n; }", "15"},
      {"main() { x = 5; return x / 0.0; }", "error: divide by 0"},
      {"main() { x = \"a\"; return x * 2.0; }", "error: pair 'a' and '2' has unmatching types 'float' and 'string'"},
      {"main() { x = \"a\"; if (x < 2.0) return 1; }",
       "error: pair 'a' and '2' has unmatching types 'float' and 'string'"},
      {"main() { n = 3; for (i = 0; i < n; i++) {} return i; }", "3"},
      {"main() { n = 3.5; for (i = 0; i < n; i++) {} return i; }", "4"},
      {"main() { s = \"a\"; return s + 1 + \":\" + (s + 1.5); }", "a1:a1.5"},
      {"main() { v = (1, 2, 3); return v * 2; }", "(2, 4, 6)"},
      {"main() { x = \"a\"; return x - 1; }", "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"main() { x = -0.0; y = -x; return y + \":\" + -(1.5); }", "0:-1.5"},
      // a local, then another local's arithmetic with a constant
      {"main() { x = 1; y = 7; a = x + y % 3; b = x - y * 2; c = x + y / 2; v = 0.5; w = 2.0; d = v + w * 0.5; "
       "e = v - w / 4; f = x + w * 0.25; return a + \":\" + b + \":\" + c + \":\" + d + \":\" + e + \":\" + f; }",
       "2:-13:4.5:1.5:0:1.5"},
      {"main() { s = \"a\"; x = 7; v = 1.5; return s + x % 4 + \":\" + (s + v * 2.0); }", "a3:a3"},
      {"main() { a = 1; b = 5; c = a + b / 0; }", "error: divide by 0"},
      {"main() { a = 1; b = 5.0; c = a + b % 2; }",
       "error: pair '5' and '2' has unmatching types 'int' and 'float'"},
      {"main() { a = 1; b = \"s\"; c = a + b * 2.0; }",
       "error: pair 's' and '2' has unmatching types 'float' and 'string'"},
      // an operator on a local or the stack's top and a constant, stored into a local
      {"main() { y = 1.5; z = 2; x = \"s\"; x = y + z - 1; a = 2147483647; b = 0; a = a + b + 1; return x + \":\" + "
       "a; }",
       "2.5:-2147483648"},
      {"main() { y = 3; z = 2; x = \"s\"; x = y * z * 0.5; w = []; w = y * 2.0; v = \"old\"; v = y - 1; u = y * 0.5; "
       "return x + \":\" + w + \":\" + v + \":\" + u; }",
       "3:6:2:1.5"},
      {"main() { s = \"a\"; t = \"\"; x = s + t + 1; y = s + 0.5; return x + \":\" + y; }", "a1:a0.5"},
      {"main() { s = \"a\"; t = \"\"; x = s + t - 1; }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"main() { s = \"a\"; x = s * 0.5; }", "error: pair 'a' and '0.5' has unmatching types 'float' and 'string'"},
      // a computed value tested against a constant, and the truth of a logical operator's right side
      {"main() { n = 0; for (i = 0; i < 9; i++) if (i % 3 == 0 && i / 2 > 1) n++; return n; }", "2"},
      {"main() { x = 1.5; n = 0; if (x * 1 > 1) n++; if (x * 1 == 1) n += 10; if (x * 1 != 1) n += 100; return n; }",
       "101"},
      {"main() { x = \"a\"; if (x + \"\" < 1) return 1; }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"main() { x = 1.5; y = 0; n = 0; if (x && y) n++; if (y || x) n += 10; return n; }", "10"},
      {"main() { s = \"a\"; if (1 && s) return 1; }", "error: cannot cast string to bool"},
      // a computed value tested against a constant on either side of `&&` and `||`
      {"main() { n = 0; for (i = 0; i < 6; i++) { if (i % 2 == 0 && i % 4 > 1) n++; if (i % 6 < 2 || i % 6 >= 5) "
       "n += 10; } return n; }",
       "31"},
      {"main() { x = 7; y = (x % 4 == 3 && x % 2 != 0); z = (x % 4 != 3 || x % 2 < 0); w = (x % 4 > 5 || x % 2 == 1); "
       "return y + \":\" + z + \":\" + w; }",
       "1:0:1"},
      {"main() { x = 1.5; n = 0; if (x * 2 == 3 && x * 1 <= 2) n++; if (x * 1 > 2 || x * 1 >= 1) n += 10; return n; }",
       "11"},
      {"main() { s = \"a\"; if (s + \"\" < 1 && 1) return 1; }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      {"main() { s = \"a\"; if (1 && s + \"\" >= 1) return 1; }",
       "error: pair 'a' and '1' has unmatching types 'int' and 'string'"},
      // `i < a.size` and `a[k] = v` with local k
      {"main() { a = []; for (i = 0; i < 4; i++) { v = i * 3; a[i] = v; } n = 0; for (i = 0; i < a.size; i++) "
       "n += a[i]; return n + \":\" + a.size; }",
       "18:4"},
      {"main() { s = \"abc\"; n = 0; for (i = 0; i < s.size; i++) n++; return n; }", "3"},
      {"main() { x = 3; for (i = 0; i < x.size; i++) {} }", "error: size cannot be applied to int"},
      {"main() { s = spawnstruct(); n = 0; for (i = 0; i <= s.size; i++) n++; return n; }", "2"},
      {"main() { a = []; a[0] = 1; i = 0.5; if (i < a.size) return 1; }", "1"},
      {"main() { k = 2; v = 5; b[k] = v; return b[2]; }", "5"},  // an undefined local becomes an array
      // `s += a[i]` of a local array and a local key
      {"main() { a = []; a[0] = 2147483647; a[1] = 1.5; i = 0; s = 1; s += a[i]; i = 1; t = s; t += a[i]; "
       "u = 0.5; u += a[i]; return s + \":\" + t + \":\" + u; }",
       "-2147483648:-2.14748e+09:2"},
      {"main() { a = []; a[0] = -1; a[1] = -3; i = 0; s = -2147483648; s += a[i]; i = 1; t = -5; t += a[i]; "
       "u = 2; u += a[i]; return s + \":\" + t + \":\" + u; }",
       "2147483647:-8:-1"},
      {"main() { a = []; a[0] = 4; i = 0; s = \"x\"; s += a[i]; return s; }", "x4"},
      {"main() { a = []; a[0] = 4; i = 0; t = 1; a = t + a[i]; return a; }", "5"},  // the array's last handle
      {"main() { a = \"abc\"; i = 1; s = \"\"; s += a[i]; return s; }", "b"},
      {"main() { a = []; a[0] = 4; i = 0.5; s = 0; s += a[i]; }", "error: float is not an array index"},
      {"main() { a = []; i = 3; s = 0; s += a[i]; }",
       "error: pair '0' and 'undefined' has unmatching types 'undefined' and 'int'"},
      {"main() { a = []; a[0] = 1; c = a; k = 0; v = 9; c[k] = v; return a[0] + \":\" + c[0]; }", "1:9"},
      {"main() { a = []; k = \"x\"; v = 4; a[k] = v; return a[k]; }", "4"},
      {"main() { a = 3; k = 0; v = 4; a[k] = v; }", "error: int is not an array"},
      // ++ of a field in place
      {"main() { s = spawnstruct(); s.n = 2147483647; s.n++; s.m = 0; s.m--; return s.n + \":\" + s.m; }",
       "-2147483648:-1"},
      {"main() { s = spawnstruct(); s.n++; }", "error: ++ must be applied to an int (applied to undefined)"},
      {"main() { s = spawnstruct(); s.n = 1.5; s.n++; }", "error: ++ must be applied to an int (applied to float)"},
      {"main() { e = getent(3); e.n = 1; e.n++; return e.n; }", "2"},
      // fields of self read, stored and stepped, and a constant returned
      {"f() { self.n = self.n + 1; self.n++; self.n--; self.m = 2; return self.n * 10 + self.m; } "
       "main() { s = spawnstruct(); s.n = 1; s.m = 0; return s f() + \":\" + s.n; }",
       "22:2"},
      {"f() { self.k = 4; self.j = undefined; return self.k + \":\" + isdefined(self.j) + \":\" + self.size; } "
       "main() { s = spawnstruct(); s.j = 1; return s f(); }",
       "4:0:1"},  // a field the object lacks, a field removed, and the size access
      {"f() { self.k = 1.5; self.k++; } main() { s = spawnstruct(); s f(); }",
       "error: ++ must be applied to an int (applied to float)"},
      {"f() { self.k--; } main() { s = spawnstruct(); s f(); }",
       "error: -- must be applied to an int (applied to undefined)"},
      {"main() { self.x = 1; self.x++; return self.x + \":\" + level.x; }", "2:2"},  // called with level as self
      // fields of level likewise
      {"main() { level.n = 1; level.n += 2; level.n++; level.n--; level.j = 1; level.j = undefined; "
       "return level.n + \":\" + isdefined(level.j) + \":\" + isdefined(level.m) + \":\" + level.size; }",
       "3:0:0:1"},
      {"f() { return level.n * 10 + self.n; } main() { level.n = 4; return level f(); }", "44"},
      {"main() { level.k = 1.5; level.k++; }", "error: ++ must be applied to an int (applied to float)"},
      {"main() { level.k = \"a\"; level.k += 1; return level.k; }", "a1"},
      {"f() { return 7; } g() { return -5; } main() { return f() + g(); }", "2"},
      // `return g();` returning through frames that hold endons, and through a thread's first frame
      {"g() { return 5; } f() { level endon(\"x\"); return g(); } main() { v = f(); level notify(\"x\"); return v; }",
       "5"},
      {"g(n) { return n; } f() { level.r = g(3); return g(4); } main() { thread f(); return level.r; }", "3"},
      {"f(n) { if (n == 0) return 1; return g(n - 1); } g(n) { if (n == 0) return 0; return f(n - 1); } "
       "main() { return f(6) + \":\" + f(7); }",
       "1:0"},
      // `.size` of a local of each kind
      {"main() { s = spawnstruct(); v = (1, 2, 3); return s.size + \":\" + v.size; }",
       "error: size cannot be applied to vector"},
      {"main() { e = getent(2); a = []; a[3] = 1; t = \"ab\"; return e.size + \":\" + a.size + \":\" + t.size; }",
       "1:1:2"},
      // a loop's increment and closing jump
      {"main() { n = 0; for (i = 10; i > 0; i--) n++; return n; }", "10"},
      {"main() { x = \"a\"; for (i = 0; i < 2; x++) i++; }",
       "error: ++ must be applied to an int (applied to string)"},
      {"main() { n = 0; for (i = 2147483646; i > 0; i++) n++; return n + \":\" + i; }", "2:-2147483648"},
      {"main() { n = 0; for (i = -2147483647; i < 0; i--) n++; return n + \":\" + i; }", "2:2147483647"},
      {"main() { for (i = 0.5; i < 2; i++) {} }", "error: ++ must be applied to an int (applied to float)"},
  };
  check_all(cases);
}

TEST(Interpreter, ListsStoredAndReadByPosition) {
  // A list filled in key order is stored into and read by position. Appends, rewrites and every key that
  // leaves the order must give what the plain instructions give: one before the first key or past the end,
  // an emptied list taking a new first key (or its old one), the ends of the int range.
  const Case cases[] = {
      {"main() { a = []; a[5] = 1; a[5] = undefined; i = 7; a[i] = 2; i = 8; a[i] = 3; "
       "return a.size + \":\" + a[7] + \":\" + a[8]; }",
       "2:2:3"},
      {"main() { a = []; a[5] = 1; a[5] = undefined; i = 5; a[i] = 2; i = 6; a[i] = 3; "
       "return a.size + \":\" + a[5] + \":\" + a[6]; }",
       "2:2:3"},
      {"main() { a = []; i = 3; a[i] = 1; i = 2; a[i] = 5; i = 4; a[i] = 6; i = 6; a[i] = 7; "
       "return a.size + \":\" + a[2] + a[3] + a[4] + a[6]; }",
       "4:5167"},
      {"main() { a = []; i = -2147483648; a[i] = 1; i = 2147483647; a[i] = 2; i = -2147483647; a[i] = 3; "
       "return a.size + \":\" + a[-2147483648] + a[2147483647] + a[-2147483647]; }",
       "3:123"},
      {"main() { a = []; a[0] = 1; a[1] = 2; i = 0; a[i] = \"s\"; i = 1; a[i] = spawnstruct(); a[i] = 4; "
       "return a[0] + \":\" + a[1] + \":\" + a.size; }",
       "s:4:2"},  // rewrites let the old values go
      {"main() { a = []; a[0] = 1; i = -1; s = 0; s += a[i]; }",
       "error: pair '0' and 'undefined' has unmatching types 'undefined' and 'int'"},
      {"main() { a = []; a[4] = 1; a[5] = 2; i = 3; s = 0; s += a[i]; }",
       "error: pair '0' and 'undefined' has unmatching types 'undefined' and 'int'"},
      // an element copied into a local over each kind of old value
      {"main() { a = []; a[4] = 1; a[5] = 2; p = 0; i = 3; p = a[i]; i = 5; q = a[i]; i = 6; r = \"x\"; r = a[i]; "
       "i = -1; t = a[i]; return isdefined(p) + \":\" + q + \":\" + isdefined(r) + isdefined(t); }",
       "0:2:00"},
      {"main() { a = []; a[0] = \"x\"; a[1] = spawnstruct(); a[2] = []; p = \"old\"; i = 0; p = a[i]; t = p; "
       "i = 1; p = a[i]; p.n = 3; i = 2; p = a[i]; return t + \":\" + a[1].n + \":\" + p.size; }",
       "x:3:0"},
  };
  check_all(cases);
}

TEST(Interpreter, ElementsAppendedByAKeyInALocalKeepTheirValues) {
  // `a[i] = v` at the end of a list moves the value off the stack into the list. Values that hold something
  // must be the list's alone afterwards, across the list's growth; the first entry of an empty list, a list
  // another holder shares, a value that is undefined and a list at its room's end take the other paths.
  const Case cases[] = {
      {"main() { a = []; for (i = 0; i < 40; i++) a[i] = \"t\" + i; s = \"\"; for (i = 0; i < a.size; i += 13) "
       "s += a[i]; return s + \":\" + a.size; }",
       "t0t13t26t39:40"},
      {"main() { a = []; for (i = 0; i < 20; i++) { s = spawnstruct(); s.n = i; a[i] = s; } s = undefined; t = 0; "
       "for (i = 0; i < a.size; i++) t += a[i].n; a[3].n = 100; return t + \":\" + a[3].n; }",
       "190:100"},
      {"main() { a = []; for (i = 0; i < 9; i++) { b = []; b[0] = i; a[i] = b; } b = undefined; a = a; "
       "return a[8][0] + a[4][0] + \":\" + a.size; }",
       "12:9"},
      {"main() { a = []; a[0] = 0; b = a; for (i = 1; i < 10; i++) b[i] = i; return a.size + \":\" + b.size + "
       "\":\" + b[9]; }",
       "1:10:9"},  // copied on the first store, appended after
      {"main() { a = []; a[0] = 1; i = 1; a[i] = undefined; i = 2; a[i] = 3; return a.size + \":\" + a[2]; }",
       "2:3"},  // undefined appends nothing; the next key then leaves the order
      {"main() { a = []; i = 7; a[i] = \"x\"; i = 8; a[i] = \"y\"; return a.size + \":\" + a[7] + a[8]; }",
       "2:xy"},  // an empty list takes any key as its first
  };
  check_all(cases);
}

TEST(Interpreter, FusedStoresTestTheVariableLimit) {
  // The store fast paths into an existing element or field still refuse once too many variables are live.
  const char* scripts[] = {
      "main() { a = []; a[0] = 1; i = 0; getdvar(\"x\"); a[i] = 2; }",
      "main() { s = spawnstruct(); s.x = 1; getdvar(\"x\"); s.x = 2; }",
      "main() { i = 0; getdvar(\"x\"); i++; }",
      "main() { for (i = 0; i < 3; i++) getdvar(\"x\"); }",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    Vm vm = load_script(script);
    FakeHost host;
    const std::uint32_t saved = value::live_containers();
    host.functions["getdvar"] = [](Vm&, std::span<const Value>) -> HostResult {
      value::live_containers() = kMaxLiveContainers + 1;
      return Value();
    };
    auto r = call(vm, host, "main");
    value::live_containers() = saved;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "exceeded maximum number of script variables");
  }
}

TEST(Interpreter, WatchdogCountsTheFusedLoopJumps) {
  // A loop's closing jump still counts for the watchdog after fused instructions (an increment and a
  // backward jump as one, a jump after a pair of copies run as one, or after a remainder into a local and
  // such a pair), which fires at the 256th one, 2.56 s in.
  for (const char* script : {"main() { for (i = 0; i < 1000000; i++) gettime(); }",
                             "main() { a = 0; b = 1; while (1) { gettime(); a = b; b = a; } }",
                             "main() { while (1) { gettime(); a = 1071; b = 462; t = a % b; a = b; b = t; } }"}) {
    SCOPED_TRACE(script);
    platform::ManualClock clock;
    Vm vm = load_script(script, clock);
    FakeHost host;
    std::size_t calls = 0;
    advance_on_gettime(host, clock, calls);
    auto r = call(vm, host, "main");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "potential infinite loop in script");
    EXPECT_EQ(calls, 256u);
    ASSERT_EQ(r.error().call_stack.size(), 1u);
    EXPECT_EQ(r.error().call_stack[0], "test::main line 1");
  }
}

TEST(Interpreter, ShortCircuitConditionsAndSwitchCases) {
  // The left side of `&&` or `||` in a condition decides the condition's jump at once when it ends the
  // test; a switch's int case jumps on a true comparison. Both must agree with the plain instructions.
  const Case cases[] = {
      {"main() { n = 0; for (i = 0; i < 12; i++) if (i % 3 == 0 && i > 4) n++; return n; }", "2"},
      {"main() { n = 0; for (i = 0; i < 12; i++) if (i % 3 == 0 || i > 9) n++; return n; }", "6"},
      {"main() { n = 0; for (i = 0; i < 12; i++) if (i % 3 != 0 && i % 2 == 0) n += i; return n; }", "24"},
      {"main() { n = 0; for (i = 0; i < 12; i++) if (i < 3 || i >= 10 || i == 6) n += i; return n; }", "30"},
      {"main() { a = 1; b = 0; if (a && b) return 1; if (a || b) return 2; return 3; }", "2"},
      {"main() { a = 0.0; b = 1; if (a && b) return 1; if (b && a) return 2; if (a || b) return 3; }", "3"},
      {"main() { a = 0; i = 0; while (i < 10 && !a) { i++; if (i == 4) a = 1; } return i; }", "4"},
      // The value of a test that is stored rather than jumped on.
      {"main() { i = 6; x = i % 3 == 0 && i > 4; y = i > 7 || i == 6; z = i > 7 || i == 5; "
       "return x + \":\" + y + \":\" + z; }",
       "1:1:0"},
      // Without a truth, the left side fails where it stands.
      {"main() { a = \"x\"; if (a && 1) return 1; }", "error: cannot cast string to bool"},
      {"main() { a = undefined; if (a || 1) return 1; }", "error: cannot cast undefined to bool"},
      {"main() { a = \"x\"; if (a == 1 && 1) return 1; return 2; }",
       "error: pair 'x' and '1' has unmatching types 'int' and 'string'"},
      {"main() { a = 1; b = \"x\"; if (a == 1 && b) return 1; }", "error: cannot cast string to bool"},
      {"main() { s = 0; for (i = 0; i < 5; i++) switch (i) { case 1: s += 10; break; case 3: s += 300; break; "
       "default: s += 1; } return s; }",
       "313"},
      {"main() { x = 2.0; switch (x) { case 2: return \"two\"; default: return \"other\"; } }", "two"},
      // A case beyond a float's exact ints still compares as floats do.
      {"main() { x = 16777216; switch (x) { case 16777217: return \"same\"; default: return \"other\"; } }",
       "same"},
      {"main() { x = 16777216; switch (x) { case 16777218: return \"same\"; default: return \"other\"; } }",
       "other"},
  };
  check_all(cases);
}

TEST(Interpreter, LocalCopiedToLocal) {
  // `a = b` copies the value straight across; what is shared stays shared and is copied on write.
  const Case cases[] = {
      {"main() { a = 1; b = 2.5; a = b; return a; }", "2.5"},
      {"main() { a = \"x\"; b = \"y\"; a = b; b = \"z\"; return a + b; }", "yz"},
      {"main() { a = []; a[0] = 1; b = a; b[0] = 2; return a[0] + \":\" + b[0]; }", "1:2"},
      {"main() { s = spawnstruct(); t = s; t.n = 3; return s.n; }", "3"},
      {"main() { a = []; a[0] = 5; a = a; return a[0]; }", "5"},
      {"main() { a = 1; a = u; return isdefined(a); }", "0"},
      {"main() { a = 7; b = 0; while (a != 0) { t = b % a; b = a; a = t; } return b; }", "7"},
      // numbers copied by their words, and what holds something going the counted way in either place
      {"main() { a = []; a[0] = 1; b = 2; a = b; return a; }", "2"},
      {"main() { a = \"s\"; b = 4; a = b; return a * 2; }", "8"},
      {"main() { a = 4; b = \"s\"; a = b; return a + a; }", "ss"},
      {"main() { b = 5; b = a; return isdefined(b); }", "0"},
      {"main() { a = 1.5; a = a; return a; }", "1.5"},
      // a copy run with the one before it: numbers, counted values on either side of the second copy, a
      // copy onto the first's source, and the jumps forward and back after a pair
      {"main() { a = 1; b = 2; t = 3; for (i = 0; i < 5; i++) { t = a; a = b; b = t; } return a + \":\" + b; }",
       "2:1"},
      {"main() { a = \"x\"; b = 2; c = []; c[0] = 9; a = b; b = c; return a + \":\" + b[0]; }", "2:9"},
      {"main() { a = 1; b = \"y\"; c = 3; a = b; b = c; return a + b; }", "y3"},
      {"main() { a = 1; b = 2; a = b; b = a; return a + b; }", "4"},
      {"main() { a = 1; b = 2.5; c = u; a = b; b = c; return a + \":\" + isdefined(b); }", "2.5:0"},
      {"main() { a = 1; b = 2; c = 0; if (c == 0) { a = b; b = c; } else { a = 5; } return a + b; }", "2"},
      {"main() { a = 1; b = 2; n = 0; while (n < 3) { n++; a = b; b = a + 1; } return a + \":\" + b; }",
       "4:5"},
      {"main() { s = []; s[0] = 1; a = 0; b = s; while (a < 4) { a++; t = b; b = t; } return b[0] + a; }",
       "5"},
  };
  check_all(cases);
}

TEST(Interpreter, RemainderThenCopiesAgreeWithThePlainInstructions) {
  // `t = a % b; a = b; b = t;`, a remainder into a local and a pair of copies run as one: ints, a divisor of
  // 0, other kinds, a counted value in t, locals that overlap, copies in another order, and no jump, a
  // forward one or the loop's after the copies.
  const Case cases[] = {
      {"main() { a = 1071; b = 462; while (b != 0) { t = a % b; a = b; b = t; } return a; }", "21"},
      {"main() { a = -48; b = 18; while (b != 0) { t = a % b; a = b; b = t; } return a; }", "6"},
      {"main() { a = -2147483648; b = -1; while (b != 0) { t = a % b; a = b; b = t; } return a; }", "-1"},
      {"main() { a = 12; b = 8; t = a % b; a = b; b = t; return a + \":\" + b + \":\" + t; }", "8:4:4"},
      {"main() { a = 5; b = 0; t = a % b; a = b; b = t; return a; }", "error: divide by 0"},
      {"main() { a = 5; b = 2.5; t = a % b; a = b; b = t; return b; }",
       "error: pair '5' and '2.5' has unmatching types 'float' and 'int'"},
      {"main() { a = 5; t = a % b; a = b; b = t; return a; }",
       "error: pair '5' and 'undefined' has unmatching types 'undefined' and 'int'"},
      {"main() { a = \"x\"; b = 2; t = a % b; a = b; b = t; return a; }",
       "error: pair 'x' and '2' has unmatching types 'int' and 'string'"},
      {"main() { a = 12; b = 8; t = \"s\"; t = a % b; a = b; b = t; return a + \":\" + b + \":\" + t; }", "8:4:4"},
      {"main() { a = 12; b = 8; t = []; t[0] = 1; u = t; t = a % b; a = b; b = t; return b + \":\" + u[0]; }",
       "4:1"},
      {"main() { a = 12; b = 8; a = a % b; a = b; b = a; return a + \":\" + b; }", "8:8"},
      {"main() { a = 12; b = 8; b = a % b; a = b; b = b; return a + \":\" + b; }", "4:4"},
      {"main() { a = 12; t = a % a; a = a; a = t; return a + \":\" + t; }", "0:0"},
      {"main() { a = 12; b = 8; t = a % b; b = a; a = t; return a + \":\" + b; }", "4:12"},
      {"main() { a = 12; b = 8; t = a % b; a = t; b = t; return a + \":\" + b; }", "4:4"},
      {"main() { a = 12; b = 8; c = 1; if (c) { t = a % b; a = b; b = t; } else { a = 0; } return a + b; }", "12"},
      {"main() { a = 89; b = 55; n = 0; for (i = 0; i < 3; i++) { t = a % b; a = b; b = t; n++; } "
       "return a + \":\" + b + \":\" + n; }",
       "21:13:3"},
  };
  check_all(cases);
}

TEST(Interpreter, JumpIntoAPairOfCopies) {
  // A jump may land on either copy of a pair that runs as one, after a remainder into a local and before the
  // loop's jump: each way in computes Euclid's steps from there.
  struct Entry {
    const char* jump;
    const char* expected;
  };
  const Entry entries[] = {
      {"", "6"},               // in at the loop's test: gcd(48, 18)
      {"Jump @first", "2"},    // a = 18, b = t = 40 first: gcd(18, 40)
      {"Jump @second", "8"},   // b = t = 40 first, a still 48: gcd(48, 40)
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.jump);
    const std::string listing = fmt::format(R"(
        PushInt 48
        SetLocal 0
        PushInt 18
        SetLocal 1
        PushInt 40
        SetLocal 2
        {}
      top:
        GetLocal 1
        PushInt 0
        Ne
        JumpIfFalse @done
        GetLocal 0
        GetLocal 1
        Mod
        SetLocal 2
      first:
        GetLocal 1
        SetLocal 0
      second:
        GetLocal 2
        SetLocal 1
        Jump @top
      done:
        GetLocal 0
        Return
    )", e.jump);
    EXPECT_EQ(run_code(listing, 3), e.expected);
  }
}

TEST(Interpreter, QuickenedLocalsAreByteOffsets) {
  // A fused instruction that begins with a local has the local's byte offset for its operand, also where it
  // lies inside another fused sequence; a plain instruction keeps its index. Code naming a local whose
  // offset would not fit the operand is left as it is.
  struct Expected {
    std::size_t at;
    std::uint8_t opcode;
    std::uint16_t local;
  };
  struct Listing {
    const char* listing;
    std::vector<Expected> expected;
  };
  const std::uint8_t plain_get = testkit::gsc_opcode("GetLocal");
  const std::uint8_t set = testkit::gsc_opcode("SetLocal");
  const Listing listings[] = {
      {"GetLocal 3\nSetLocal 1", {{0, interp::kLocalToLocal, 48}, {3, set, 1}}},
      {"RefLocal 2\nInc\nPop", {{0, interp::kLocalIncDec, 32}}},
      {"GetLocal 4095\nReturn", {{0, interp::kLocalReturn, 65520}}},
      {"GetLocal 2\nGetLocal 3\nAdd\nSetLocal 4",
       {{0, interp::kLocalLocalAddSetLocal, 32}, {3, interp::kTopLocalAdd, 48}, {7, set, 4}}},
      {"PushInt 2\nGetLocal 1\nMul\nReturn", {{5, interp::kTopLocalMul, 16}}},
      {"GetLocal 1\nGetLocal 2\nGetLocal 3\nPop", {{0, interp::kLocalLocal, 16}, {3, interp::kLocalLocal, 32},
                                                   {6, plain_get, 3}}},
      {"GetLocal 5\nPop", {{0, plain_get, 5}}},
      {"GetLocal 3\nSetLocal 1\nGetLocal 4096\nSetLocal 0", {{0, plain_get, 3}, {6, plain_get, 4096}}},
      {"RefLocal 4096\nInc\nGetLocal 1\nReturn",
       {{0, testkit::gsc_opcode("RefLocal"), 4096}, {4, plain_get, 1}}},
  };
  for (const Listing& l : listings) {
    SCOPED_TRACE(l.listing);
    const std::vector<std::uint8_t> code = testkit::assemble_gsc(l.listing);
    const std::vector<std::uint8_t> quick = interp::quicken(code, std::nullopt);
    ASSERT_EQ(quick.size(), code.size());
    for (const Expected& e : l.expected) {
      SCOPED_TRACE(e.at);
      EXPECT_EQ(quick[e.at], e.opcode);
      EXPECT_EQ(quick[e.at + 1] | quick[e.at + 2] << 8, e.local);
    }
  }
}

TEST(Interpreter, LocalsHighInALargeFrameAgreeWithThePlainInstructions) {
  // Euclid's loop, a sum, a counted loop and runs of locals pushed for a call, on the highest locals of a
  // function: of 4096 locals, whose last still has its byte offset in a fused instruction's operand, and of
  // 4097, whose last does not.
  for (const int locals : {4096, 4097}) {
    SCOPED_TRACE(locals);
    std::string filler;
    for (int i = 0; i < locals - 3; ++i) filler += fmt::format("v{} = 0; ", i);
    const std::string loops = "main() { " + filler +
                              "a = 1071; b = 462; while (b != 0) { t = a % b; a = b; b = t; } "
                              "for (t = 0; t < 4; t++) v1 += t * a + b; return a + \":\" + v1 + \":\" + t; }";
    const std::string calls = "f(w, x, y, z) { return w + \":\" + x + \":\" + y + \":\" + z; } main() { " + filler +
                              "a = 1071; b = 462; t = 5; return f(v1, a, b, t) + \"/\" + f(t, b, a, v2); }";
    const Case cases[] = {{loops.c_str(), "21:126:4"}, {calls.c_str(), "0:1071:462:5/5:462:1071:0"}};
    check_all(cases);
  }
}

TEST(Interpreter, RunsOfLocalsPushedAgreeWithThePlainInstructions) {
  // A pair of locals whose second begins a pair of its own reads that one by its byte offset.
  const Case cases[] = {
      {"f(w, x, y, z) { return w + \":\" + x + \":\" + y + \":\" + z; } "
       "main() { a = 1; b = \"b\"; c = 2.5; d = 4; return f(a, b, c, d) + \"/\" + f(d, c, b, a); }",
       "1:b:2.5:4/4:2.5:b:1"},
      {"f(w, x, y) { return w + x * y; } main() { a = 1; b = 2; c = 3; return f(c, b, a) + f(a, a, a); }", "7"},
  };
  check_all(cases);
}

TEST(Interpreter, ConstantTimesLocal) {
  // A constant on the left of a product with a local is computed as the operator computes it.
  const Case cases[] = {
      {"main() { x = 3; return 2 * x; }", "6"},
      {"main() { x = 1073741825; return 4 * x; }", "4"},  // wraps
      {"main() { x = 1.5; return 2 * x; }", "3"},
      {"main() { x = 3; return 0.5 * x; }", "1.5"},
      {"main() { x = 0.25; return 0.5 * x + 1; }", "1.125"},
      {"main() { x = (1, 2, 3); return 0.5 * x; }", "(0.5, 1, 1.5)"},
      {"main() { x = \"a\"; return 2 * x; }", "error: pair '2' and 'a' has unmatching types 'string' and 'int'"},
      {"main() { return 2 * u; }", "error: pair '2' and 'undefined' has unmatching types 'undefined' and 'int'"},
  };
  check_all(cases);
}

TEST(Interpreter, WatchdogCountsABackwardJumpTakenForAShortCircuit) {
  // An AndJump landing on a backward JumpIfFalse takes that jump when its test fails: the jump still
  // counts for the watchdog, as it does run through the stack.
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    platform::ManualClock clock;
    Program p;
    p.files.push_back({"test", 0, 1});
    p.builtins.function_names = {"gettime"};
    ProgramFunction f;
    f.name = "main";
    f.code = testkit::assemble_gsc(R"(
      top:
        CallBuiltin 0 0
        Pop
        PushInt 0
        PushInt 1
        Eq
        AndJump @test
        PushInt 1
        ToBool
      test:
        JumpIfFalse @top
        ReturnUndefined
    )");
    f.local_count = 0;
    p.functions.push_back(std::move(f));
    auto vm = vm::load_program(std::move(p), clock, fusion);
    ASSERT_TRUE(vm.has_value()) << vm.error().message;
    FakeHost host;
    std::size_t calls = 0;
    advance_on_gettime(host, clock, calls);
    auto r = vm::call_function(*vm, host, 0, std::nullopt, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "potential infinite loop in script");
    EXPECT_EQ(calls, 256u);
  }
}

TEST(ScriptErrorText, MessageThenCallStack) {
  const ScriptError bare{"function 3 (f): unknown opcode at 9", {}, true};
  EXPECT_EQ(bare.text(), "function 3 (f): unknown opcode at 9");
  const ScriptError nested{"divide by 0", {"maps\\a::f line 3", "maps\\b::g line 10"}, false};
  std::string sink = ">";
  vm::format_script_error(nested, sink);
  EXPECT_EQ(sink, ">divide by 0\n  at maps\\a::f line 3\n  at maps\\b::g line 10");
}

}  // namespace
}  // namespace gsc
