#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <random>

#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"
#include "platform/clock.h"
#include "testkit/gsc_assembler.h"

namespace gsc {
namespace {

using testing::call;
using testing::FakeHost;
using testing::load_script;
using testing::run_frames;

using Strings = std::vector<std::string>;

TEST(WaitTicks, ConvertsSecondsAtTheFrameRate) {
  struct Case {
    Value seconds;
    std::uint32_t rate;
    std::expected<std::uint32_t, std::string> ticks;
  };
  const auto error = [](const char* text) { return std::unexpected<std::string>(text); };
  const Case cases[] = {
      {Value::make_int(0), 20, 0u},
      {Value::make_float(0.0f), 20, 0u},
      {Value::make_float(-0.0f), 20, 0u},
      {Value::make_int(3), 20, 60u},
      {Value::make_float(0.05f), 20, 1u},
      {Value::make_float(0.01f), 20, 1u},    // 0.2 of a tick is lifted to one
      {Value::make_float(0.7f), 10, 7u},     // 6.99999988 is meant as 7
      {Value::make_float(1.5f), 30, 45u},
      {Value::make_float(std::numeric_limits<float>::quiet_NaN()), 20, 1u},
      {Value::make_int(16777), 1000, 16777000u},
      {Value::make_int(16778), 1000, error("wait is too long")},
      {Value::make_float(std::numeric_limits<float>::infinity()), 20, error("wait is too long")},
      {Value::make_float(1e30f), 20, error("wait is too long")},
      {Value::make_int(-1), 20, error("negative wait is not allowed")},
      {Value::make_float(-0.5f), 20, error("negative wait is not allowed")},
      {value::new_string("1"), 20, error("string is not a number")},
      {Value(), 20, error("undefined is not a number")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(value::print_text(c.seconds) + " at " + std::to_string(c.rate));
    EXPECT_EQ(vm::wait_ticks(c.seconds, c.rate), c.ticks);
  }
}

TEST(WaitTicks, TheVmRemembersOnlyWhatItConvertedAtTheRateInForce) {
  // Each conversion through the VM must agree with a fresh one: the same duration at another rate, an
  // int whose bits are a float's, and failures in between must not be served from the last result.
  Vm vm = load_script("main() {}");
  const float seconds = 0.05f;
  const auto same_bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(seconds));
  struct Case {
    std::uint32_t rate;
    Value seconds;
  };
  const Case cases[] = {
      {20, Value::make_float(seconds)},   {20, Value::make_float(seconds)}, {40, Value::make_float(seconds)},
      {40, Value::make_int(same_bits)},   {40, Value::make_float(seconds)}, {40, value::new_string("1")},
      {40, Value::make_float(-0.5f)},     {40, Value::make_float(seconds)}, {40, Value::make_int(2)},
      {1000, Value::make_int(16778)},     {1000, Value::make_int(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(value::print_text(c.seconds) + " at " + std::to_string(c.rate));
    vm::set_frame_rate(vm, c.rate);
    EXPECT_EQ(vm::wait_ticks(vm, c.seconds), vm::wait_ticks(c.seconds, c.rate));
  }
}

TEST(WakeQueue, KeepsItsOrderThroughPushesPopsAndErasesAtBothEnds) {
  // Against a deque: enough entries to grow the ring several times and wrap its head around.
  WakeQueue queue;
  std::deque<WakeEntry> model;
  std::mt19937 random(11);
  std::uint64_t sequence = 0;
  for (int step = 0; step < 20000; ++step) {
    const WakeEntry entry{static_cast<std::uint32_t>(step), 0, ++sequence};
    const unsigned what = random() % 8;
    if (what < 2) {
      queue.push_front(entry);
      model.push_front(entry);
    } else if (what < 4 || model.empty()) {
      queue.push_back(entry);
      model.push_back(entry);
    } else if (what < 6) {
      EXPECT_EQ(queue.pop_front(), model.front());
      model.pop_front();
    } else {
      // Anywhere, or near either end, where threads are mostly withdrawn.
      const std::size_t size = model.size();
      const std::size_t near = random() % std::min<std::size_t>(size, 3);
      std::size_t index = random() % size;
      if (what == 7) index = random() % 2 ? near : size - 1 - near;
      queue.erase(index);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
    }
    ASSERT_EQ(queue.size(), model.size());
    if (step % 97 == 0) {
      for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(queue[i], model[i]) << "at " << i;
    }
  }
}

TEST(VmFrame, WaitsThatShareARingPlaceKeepTheirTicksAndOrder) {
  // At 20 ticks a second, 12.8 s is the 256 ticks after which wake ticks share a place in the ring of
  // near ticks: tick 257 is queued while tick 1's threads are due, run or gone, and keeps one queue.
  Vm vm = load_script(R"(
    a() { wait 0.05; iprintln("a"); wait 12.8; iprintln("a again"); }
    b() { wait 12.85; iprintln("b"); }
    c() { wait 0.1; wait 12.75; iprintln("c"); }
    d() { wait 12.8; iprintln("d"); }
    e() { level endon("stop"); wait 12.85; iprintln("e, ended before"); }
    setup() { thread b(); thread e(); thread a(); thread c(); thread d(); }
  )");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "setup").has_value());
  Strings seen;
  for (int frame = 0; frame < 260; ++frame) {
    if (frame == 100) vm::notify(vm, vm.level, "stop", {});
    const std::uint32_t tick = vm.current_tick;
    const std::size_t before = host.printed.size();
    EXPECT_EQ(run_frames(vm, host, 1), Strings{});
    for (std::size_t i = before; i < host.printed.size(); ++i) {
      seen.push_back(host.printed[i] + " at " + std::to_string(tick));
    }
  }
  EXPECT_EQ(seen, (Strings{"a at 1", "d at 256", "c at 257", "a again at 257", "b at 257"}));
  EXPECT_TRUE(vm.wake_buckets.empty());
}

TEST(VmFrame, WaitOrderingWithinAndAcrossFrames) {
  // Threads queued for the same tick: waits go to the front of their bucket, waittillframeend to the back,
  // a zero wait runs the thread again at once.
  const char* script = R"(
    report(name) { wait 0.05; iprintln(name); }
    two_waits() { thread report("first"); thread report("second"); }
    frame_end() { wait 0.05; iprintln("x"); waittillframeend; iprintln("x again"); }
    zero_wait() { wait 0.05; iprintln("x"); wait 0; iprintln("x again"); }
    other() { wait 0.05; iprintln("y"); }
    with_frame_end() { thread other(); thread frame_end(); }
    with_zero_wait() { thread other(); thread zero_wait(); }
  )";
  struct Case {
    const char* entry;
    Strings printed;
  };
  const Case cases[] = {
      {"two_waits", {"second", "first"}},
      {"with_frame_end", {"x", "y", "x again"}},
      {"with_zero_wait", {"x", "x again", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Vm vm = load_script(script);
    vm::set_frame_rate(vm, 20);
    FakeHost host;
    ASSERT_TRUE(call(vm, host, c.entry).has_value());
    EXPECT_EQ(run_frames(vm, host, 1), Strings{});
    EXPECT_TRUE(host.printed.empty()) << "a one-tick wait ran in the frame it was made";
    EXPECT_EQ(run_frames(vm, host, 1), Strings{});
    EXPECT_EQ(host.printed, c.printed);
  }
}

TEST(VmFrame, WaitOfNTicksRunsInFrameTPlusN) {
  Vm vm = load_script("main() { for (i = 0; i < 3; i++) { wait 0.1; iprintln(i); } }");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  std::vector<std::size_t> seen;
  for (int frame = 0; frame < 8; ++frame) {
    run_frames(vm, host, 1);
    seen.push_back(host.printed.size());
  }
  // Made at tick 0, each wait of 2 ticks: prints at ticks 2, 4 and 6.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 3, 3}));
}

TEST(VmFrame, TickWrapsAfterTwentyFourBits) {
  Vm vm = load_script("main() { wait 0.1; iprintln(\"woke\"); }");
  vm::set_frame_rate(vm, 20);
  vm.current_tick = 0xFFFFFF;
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  EXPECT_EQ(vm.wake_buckets.queued_at(1), 1u);  // 0xFFFFFF + 2 wraps to 1
  run_frames(vm, host, 1);
  EXPECT_EQ(vm.current_tick, 0u);
  EXPECT_TRUE(host.printed.empty());
  run_frames(vm, host, 1);
  EXPECT_TRUE(host.printed.empty());
  run_frames(vm, host, 1);
  EXPECT_EQ(host.printed, Strings{"woke"});
  EXPECT_TRUE(vm.wake_buckets.empty());
}

TEST(VmFrame, FrameRateZeroMeansOneTickPerSecond) {
  Vm vm = load_script("main() {}");
  vm::set_frame_rate(vm, 0);
  EXPECT_EQ(vm.ticks_per_second, 1u);
  vm::set_frame_rate(vm, 20);
  EXPECT_EQ(vm.ticks_per_second, 20u);
}

TEST(VmFrame, FailedThreadReportsItsCallStackInnermostFirst) {
  Vm vm = load_script(
      "inner() {\n"
      "  x = 1;\n"
      "  y = x + undefined;\n"
      "}\n"
      "outer() {\n"
      "  wait 0.05;\n"
      "  inner();\n"
      "}\n"
      "other() { wait 0.05; iprintln(\"other ran\"); }\n");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "outer").has_value());
  ASSERT_TRUE(call(vm, host, "other").has_value());
  ASSERT_EQ(vm.slots.size(), 2u);
  const std::uint32_t generation = vm.slots[0].generation;

  run_frames(vm, host, 1);
  const std::vector<ScriptError> errors = vm::run_frame(vm, host);
  ASSERT_EQ(errors.size(), 1u);
  const std::string mismatch = ops::binary(Op::Add, Value::make_int(1), Value()).error();
  EXPECT_EQ(errors[0].message, mismatch);
  EXPECT_FALSE(errors[0].vm_fault);
  EXPECT_EQ(errors[0].call_stack, (Strings{"test::inner line 3", "test::outer line 7"}));
  EXPECT_EQ(errors[0].text(), mismatch + "\n  at test::inner line 3\n  at test::outer line 7");
  // The other thread is unaffected; the failed one's slot is free under a new generation.
  EXPECT_EQ(host.printed, Strings{"other ran"});
  EXPECT_EQ(vm.slots[0].state, SlotState::Free);
  EXPECT_EQ(vm.slots[0].generation, generation + 1);
  ASSERT_TRUE(call(vm, host, "other").has_value());
  EXPECT_EQ(vm.slots.size(), 2u) << "a freed slot is reused";
}

TEST(VmFrame, StaleWakeEntriesAreReportedAndDropped) {
  Vm vm = load_script("main() { wait 0.05; iprintln(\"ran\"); }");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  vm::schedule_wake(vm, 0, 0, 7);   // the slot exists, but not with that generation
  vm::schedule_wake(vm, 0, 99, 0);  // no such slot
  const std::vector<ScriptError> errors = vm::run_frame(vm, host);
  ASSERT_EQ(errors.size(), 2u);
  for (const ScriptError& e : errors) {
    EXPECT_EQ(e.message, "bucket entry is not a parked thread");
    EXPECT_TRUE(e.vm_fault);
  }
  run_frames(vm, host, 1);
  EXPECT_EQ(host.printed, Strings{"ran"});
}

TEST(VmFrame, RunCurrentThreadsRefusesToNest) {
  Vm vm = load_script("main() { gettime(); iprintln(\"after\"); }");
  FakeHost host;
  std::vector<ScriptError> nested;
  host.functions["gettime"] = [&](Vm& v, std::span<const Value>) -> HostResult {
    nested = vm::run_frame(v, host);
    return Value::make_int(0);
  };
  const std::uint32_t tick = vm.current_tick;
  ASSERT_TRUE(call(vm, host, "main").has_value());
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].message, "run_current_threads inside a running thread");
  EXPECT_TRUE(nested[0].vm_fault);
  EXPECT_EQ(vm.current_tick, tick);
  EXPECT_EQ(host.printed, Strings{"after"});
}

TEST(VmFrame, CallDepthAllowsThirtyNestedCalls) {
  // The thread's own frame counts as depth 1, so 30 nested calls reach depth 31 and the 31st call fails.
  Vm vm = load_script(
      "down(n) { if (n > 0) return down(n - 1) + 1; return 0; }\n"
      "deep(n) { wait 0.05; iprintln(down(n)); }\n");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  auto ok = call(vm, host, "down", {Value::make_int(30)});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->as_int(), 30);
  auto too_deep = call(vm, host, "down", {Value::make_int(31)});
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "script stack overflow (too many embedded function calls)");
  EXPECT_EQ(too_deep.error().call_stack.size(), 31u);
  EXPECT_EQ(vm.call_depth, 0u);

  // The same limit holds for a thread resumed by the scheduler.
  // deep's own frame is one more: down(29) is as deep as it can go.
  ASSERT_TRUE(call(vm, host, "deep", {Value::make_int(29)}).has_value());
  ASSERT_TRUE(call(vm, host, "deep", {Value::make_int(30)}).has_value());
  run_frames(vm, host, 1);
  const Strings errors = run_frames(vm, host, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("script stack overflow (too many embedded function calls)"));
  EXPECT_EQ(host.printed, Strings{"29"});
  EXPECT_EQ(vm.call_depth, 0u);
}

TEST(VmFrame, CallDepthLimitHoldsWhateverTheFramesHold) {
  // A thread that waits inside nested calls of a function with `locals` locals, then recurses: the calls
  // outgrow the thread's lists on the way, after a resume as before it, and the limit falls at the same
  // depth, fused or plain. deep's frame, the k + 1 of nested and the n + 1 of down: n = 28 - k is deepest.
  struct Case {
    int locals;
    int k;
    int n;
    std::string expected;  // printed, or the start of the error
  };
  const std::string overflow = "script stack overflow (too many embedded function calls)";
  const Case cases[] = {
      {2, 0, 28, "28"}, {2, 0, 29, overflow}, {2, 5, 23, "23"}, {2, 5, 24, overflow},
      {40, 3, 25, "25"}, {40, 3, 26, overflow}, {40, 27, 1, "1"}, {40, 28, 1, overflow},
      {64, 10, 18, "18"}, {64, 10, 19, overflow},
      {65, 10, 18, "18"}, {65, 10, 19, overflow},  // too large a frame to count every frame as
      {300, 20, 8, "8"}, {300, 20, 9, overflow},
  };
  for (const Case& c : cases) {
    std::string nested = "nested(k, n) {";
    for (int i = 2; i < c.locals; ++i) nested += " v" + std::to_string(i) + " = " + std::to_string(i) + ";";
    const std::string script = "down(n) { if (n > 0) return down(n - 1) + 1; return 0; }\n" + nested +
                               " if (k > 0) return nested(k - 1, n); wait 0.05; return down(n); }\n"
                               "deep(k, n) { iprintln(nested(k, n)); }\n";
    for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
      SCOPED_TRACE(std::to_string(c.locals) + " locals, k " + std::to_string(c.k) + ", n " + std::to_string(c.n) +
                   (fusion == Fusion::On ? ", fused" : ", plain"));
      Vm vm = load_script(script, testing::still_clock(), fusion);
      vm::set_frame_rate(vm, 20);
      FakeHost host;
      ASSERT_TRUE(call(vm, host, "deep", {Value::make_int(c.k), Value::make_int(c.n)}).has_value());
      const Strings errors = run_frames(vm, host, 2);
      const std::string outcome = errors.empty() ? (host.printed.empty() ? "" : host.printed[0]) : errors[0];
      EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
      EXPECT_EQ(vm.call_depth, 0u);
    }
  }
}

TEST(VmFrame, WatchdogStopsTightLoopsOnTheInjectedClock) {
  // Every loop iteration is one backward jump; the clock is read every 256th.
  const char* script = R"(
    spin() { for (;;) gettime(); }
    spin_with_reset() { for (i = 0; i < 600; i++) { gettime(); if (i % 100 == 0) resettimeout(); } return i; }
    spin_with_waits() { for (i = 0; i < 600; i++) { gettime(); if (i % 100 == 0) wait 0.05; } iprintln(i); }
    rest() { wait 0.05; }
    spin_spawning() { for (;;) { gettime(); thread rest(); } }
    noop() {}
    spin_calling_back() { for (;;) { gettime(); getdvar("x"); } }
    rest_forever() { for (;;) wait 0.05; }
    spin_later() { wait 0.05; for (;;) gettime(); }
    spin_after_a_rest() { thread spin_later(); thread rest_forever(); }
  )";
  struct Case {
    const char* entry;
    int step_ms;
    std::size_t calls;  // gettime calls made before the watchdog fired (or all of them)
    bool fires;
  };
  const Case cases[] = {
      {"spin", 10, 256, true},             // 2.56 s at the first check
      {"spin", 9, 512, true},              // 2.304 s at the first check, 4.6 s at the second
      {"spin_with_reset", 10, 600, false}, // resettimeout restarts the measurement
      {"spin_with_waits", 10, 600, false}, // so does a wait of at least one tick
      // but not the waits of the threads the loop starts, nor a builtin's call back into the VM: the loop
      // itself has not given the time back
      {"spin_spawning", 10, 256, true},
      {"spin_calling_back", 10, 256, true},
      // A thread's wait just before the loop's turn in the frame restarts the watchdog as of the loop's
      // first look (the 255th call, one backward jump being the resting thread's): it fires at the second.
      {"spin_after_a_rest", 10, 511, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.step_ms));
    platform::ManualClock clock;
    Vm vm = load_script(script, clock);
    vm::set_frame_rate(vm, 20);
    FakeHost host;
    std::size_t calls = 0;
    host.functions["gettime"] = [&](Vm&, std::span<const Value>) -> HostResult {
      ++calls;
      clock.advance(std::chrono::milliseconds(c.step_ms));
      return Value::make_int(0);
    };
    host.functions["getdvar"] = [&](Vm& v, std::span<const Value>) -> HostResult {
      auto r = vm::call_function(v, host, testing::function_id(v, "noop"), std::nullopt, {});
      if (!r) return std::unexpected(r.error().message);
      return Value();
    };
    auto result = call(vm, host, c.entry);
    for (int frame = 0; frame < 20 && result; ++frame) {
      for (const ScriptError& e : vm::run_frame(vm, host)) result = std::unexpected(e);
    }
    EXPECT_EQ(calls, c.calls);
    if (c.fires) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "potential infinite loop in script");
      EXPECT_FALSE(result.error().vm_fault);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    }
  }
}

TEST(VmFrame, WatchdogEndsPassesThatKeepQueueingWork) {
  // No backward jump anywhere: each thread queues the next one for the same pass, which would never end.
  const char* script = R"(
    chain() { gettime(); waittillframeend; thread chain(); }
    chain_zero() { gettime(); wait 0; thread chain_zero(); }
    doubling() { gettime(); waittillframeend; thread doubling(); thread doubling(); }
    ping() { level waittill("ping"); gettime(); thread ping(); level notify("pong"); }
    pong() { level waittill("pong"); gettime(); thread pong(); level notify("ping"); }
    ping_pong() { thread ping(); thread pong(); level notify("ping"); }
  )";
  for (const char* entry : {"chain", "chain_zero", "doubling", "ping_pong"}) {
    SCOPED_TRACE(entry);
    platform::ManualClock clock;
    Vm vm = load_script(script, clock);
    vm::set_frame_rate(vm, 20);
    FakeHost host;
    std::size_t calls = 0;
    host.functions["gettime"] = [&](Vm&, std::span<const Value>) -> HostResult {
      clock.advance(std::chrono::milliseconds(10));
      if (++calls > 20000) return std::unexpected("the pass did not end");
      return Value::make_int(0);
    };
    auto started = call(vm, host, entry);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    const std::vector<ScriptError> errors = vm::run_frame(vm, host);
    ASSERT_FALSE(errors.empty());
    for (const ScriptError& e : errors) {
      EXPECT_EQ(e.message, "potential infinite loop in script");
      EXPECT_FALSE(e.vm_fault);
      EXPECT_FALSE(e.call_stack.empty());
    }
    EXPECT_LT(calls, 1000u) << "about 2.5 s of work, then every new link fails";
    EXPECT_EQ(run_frames(vm, host, 2), Strings{});
  }
}

TEST(VmFrame, WatchdogEndsPassesWhoseThreadsWaitAfterQueueingAChild) {
  // Each thread resumed in the pass is an outermost run, so its wait restarts the watchdog; meanwhile the
  // child it started has queued itself for the same pass. The pass must still end within the limit.
  // A clock that moves a millisecond per reading stands in for the time the work takes.
  class TickingClock final : public platform::Clock {
   public:
    std::chrono::nanoseconds now() const override { return std::chrono::milliseconds(++reads_); }

   private:
    mutable long long reads_ = 0;
  };
  // The script, and the code the bytecode fuzz target found it as.
  Program found;
  found.files.push_back({"test", 0, 1});
  found.functions.push_back({"main", testkit::assemble_gsc(R"(
      WaittillFrameEnd
      CallFunc 1 0 0
      PushInt 1
      Wait
      ReturnUndefined
  )"), {}, 0, 0, 0});
  for (const bool as_code : {false, true}) {
    SCOPED_TRACE(as_code ? "code" : "script");
    TickingClock clock;
    auto loaded = as_code ? vm::load_program(found, clock)
                          : vm::load_program(testing::compile_script(
                                                 "main() { waittillframeend; thread main(); wait 0.05; }"),
                                             clock);
    ASSERT_TRUE(loaded.has_value());
    Vm& vm = *loaded;
    vm::set_frame_rate(vm, 20);
    FakeHost host;
    ASSERT_TRUE(call(vm, host, "main").has_value());
    const std::vector<ScriptError> errors = vm::run_frame(vm, host);
    ASSERT_FALSE(errors.empty());
    for (const ScriptError& e : errors) EXPECT_EQ(e.message, "potential infinite loop in script");
    // About 2.5 s of readings (one per 64 threads; the waits leave theirs to the next look, which never
    // comes here) bound the threads the pass started.
    EXPECT_LT(vm.slots.size(), 200'000u);
  }
}

TEST(VmFrame, WatchdogBetweenThreadsSparesThoseQueuedBeforeTheTimeRanOut) {
  // One thread loops until the watchdog ends it; the hundred threads queued behind it, and one that moved
  // itself to the end of the pass before, still run in the same frame.
  platform::ManualClock clock;
  Vm vm = load_script(R"(
    spin() { wait 0.05; for (;;) gettime(); }
    late() { wait 0.05; iprintln("late"); }
    early() { wait 0.05; waittillframeend; iprintln("early"); }
    setup() { for (i = 0; i < 100; i++) thread late(); thread spin(); thread early(); }
  )",
                      clock);
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  host.functions["gettime"] = [&](Vm&, std::span<const Value>) -> HostResult {
    clock.advance(std::chrono::milliseconds(10));
    return Value::make_int(0);
  };
  ASSERT_TRUE(call(vm, host, "setup").has_value());
  EXPECT_EQ(run_frames(vm, host, 1), Strings{});
  const std::vector<ScriptError> errors = vm::run_frame(vm, host);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "potential infinite loop in script");
  Strings expected(100, "late");
  expected.push_back("early");
  EXPECT_EQ(host.printed, expected);
}

TEST(VmFrame, FreedEntityEndsItsWaitersAtFrameEnd) {
  Vm vm = load_script(R"(
    waiter() { e = getent(5); e waittill("never"); iprintln("woke"); }
    matcher() { e = getent(5); e waittillmatch("never", 1); iprintln("woke"); }
    guard() { e = getent(5); e endon("death"); for (;;) { wait 0.05; iprintln("tick"); } }
    poke() { e = getent(5); e.hp = 3; return e; }
  )");
  vm::set_frame_rate(vm, 20);
  FakeHost host;
  ASSERT_TRUE(call(vm, host, "waiter").has_value());
  ASSERT_TRUE(call(vm, host, "matcher").has_value());
  ASSERT_TRUE(call(vm, host, "guard").has_value());
  auto entity = call(vm, host, "poke");
  ASSERT_TRUE(entity.has_value() && *entity);
  const ObjectHandle object = (*entity)->object_handle();
  ASSERT_EQ(vm.slots.size(), 4u);

  vm::free_entity_object(vm, 5);
  EXPECT_TRUE(object->dead);
  EXPECT_EQ(vm.slots[0].state, SlotState::Parked) << "nothing ends before the frame's end";
  EXPECT_EQ(run_frames(vm, host, 1), Strings{});
  EXPECT_EQ(vm.slots[0].state, SlotState::Free);
  EXPECT_EQ(vm.slots[1].state, SlotState::Free);
  EXPECT_TRUE(object->waiters.empty());
  EXPECT_TRUE(object->fields.empty());
  run_frames(vm, host, 2);
  EXPECT_EQ(host.printed, (Strings{"tick", "tick"})) << "an endon on the freed entity ends nothing";
  // A new object takes the key.
  EXPECT_NE(vm::entity_object(vm, 5, 0), object);
}

TEST(VmFrame, TeardownBreaksCyclesButKeepsWhatTheRootsReach) {
  const std::uint32_t containers_before = value::live_containers();
  Value carried;  // what a host carries over a map start
  {
    Vm vm = load_script(R"(
      main() {
        a = spawnstruct(); b = spawnstruct(); a.other = b; b.other = a;
        kept = spawnstruct(); kept.friend = spawnstruct(); kept.friend.back = kept;
        game["kept"] = kept;
      }
    )");
    FakeHost host;
    auto r = call(vm, host, "main");
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // level, anim, the game array and the four structs
    EXPECT_EQ(value::live_containers(), containers_before + 7);
    carried = vm.game;
  }
  // The a <-> b cycle is gone; the structs the game value reaches kept their fields.
  EXPECT_EQ(value::live_containers(), containers_before + 3);
  {
    const Value* kept = value::array_get(carried.array(), ArrayKey::from_text(value::make_text("kept")));
    ASSERT_NE(kept, nullptr);
    const auto friend_of_kept = value::get_field(kept->object(), "friend");
    ASSERT_TRUE(friend_of_kept.has_value());
    EXPECT_TRUE(value::get_field(friend_of_kept->object(), "back").has_value());
  }

  value::clear_unreachable_objects(Value(), {});
  carried.reset();
  EXPECT_EQ(value::live_containers(), containers_before);
}

TEST(VmFrame, TwoVmsOnOneThreadKeepTheirObjectsApart) {
  // A game VM and a console VM side by side on one thread: tearing one down clears none of the other's
  // objects, an object made by one inside the other's builtin stays with the one that made it, and the
  // shared live counts come back to where they were once each VM is gone.
  const std::uint32_t containers_before = value::live_containers();
  const std::uint32_t variables_before = value::live_variables();
  const char* script = R"(
    build() { level.s = spawnstruct(); level.s.v = 5; level.s.back = level.s; }
    read() { return level.s.v; }
    build_through_other() { getdvar("x"); }
  )";
  auto game = std::make_unique<Vm>(load_script(script));
  FakeHost game_host;
  ASSERT_TRUE(call(*game, game_host, "build").has_value());
  const std::uint32_t containers_with_game = value::live_containers();
  const std::uint32_t variables_with_game = value::live_variables();
  {
    Vm console = load_script(script);
    FakeHost console_host;
    ASSERT_TRUE(call(console, console_host, "build").has_value());
    // The game's builtin runs the console's script while the game's scripts run.
    game_host.functions["getdvar"] = [&](Vm&, std::span<const Value>) -> HostResult {
      auto r = vm::call_function(console, console_host, testing::function_id(console, "build"), std::nullopt, {});
      if (!r) return std::unexpected(r.error().message);
      return Value();
    };
    ASSERT_TRUE(call(*game, game_host, "build_through_other").has_value());
    game_host.functions.erase("getdvar");
    const auto console_read = call(console, console_host, "read");
    ASSERT_TRUE(console_read.has_value() && console_read->has_value());
    EXPECT_EQ((*console_read)->as_int(), 5);
  }
  // The console's teardown broke its own cycles and left the game's objects alone.
  EXPECT_EQ(value::live_containers(), containers_with_game);
  EXPECT_EQ(value::live_variables(), variables_with_game);
  const auto game_read = call(*game, game_host, "read");
  ASSERT_TRUE(game_read.has_value() && game_read->has_value()) << "the console's teardown cleared the game's level";
  EXPECT_EQ((*game_read)->as_int(), 5);
  game.reset();
  EXPECT_EQ(value::live_containers(), containers_before);
  EXPECT_EQ(value::live_variables(), variables_before);
}

}  // namespace
}  // namespace gsc
