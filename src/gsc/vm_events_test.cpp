#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"

namespace gsc {
namespace {

using testing::call;
using testing::FakeHost;
using testing::load_script;
using testing::run_frames;

using Strings = std::vector<std::string>;

Value str(std::string_view s) { return value::new_string(s); }

struct Fixture {
  explicit Fixture(const char* script) : vm(load_script(script)) { vm::set_frame_rate(vm, 20); }
  void start(std::string_view entry) {
    auto r = call(vm, host, entry);
    ASSERT_TRUE(r.has_value()) << r.error().text();
  }
  void notify_level(std::string_view event, std::vector<Value> args = {}) { vm::notify(vm, vm.level, event, args); }
  Vm vm;
  FakeHost host;
};

TEST(VmEvents, WaittillWakesEveryWaiterLastRegisteredFirst) {
  Fixture f(R"(
    wait_go(name) { level waittill("go"); iprintln(name); }
    main() { thread wait_go("first"); thread wait_go("second"); }
  )");
  f.start("main");
  f.notify_level("go");
  EXPECT_TRUE(f.host.printed.empty()) << "notify runs no script code";
  EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
  EXPECT_EQ(f.host.printed, (Strings{"second", "first"}));
  EXPECT_TRUE(f.vm.level->waiters.empty());
}

TEST(VmEvents, WaittillReceivesArgumentsInOrder) {
  struct Case {
    const char* entry;
    std::vector<Value> args;
    const char* printed;
  };
  const Case cases[] = {
      {"two", {Value::make_int(7)}, "7 0"},  // a missing argument is received as undefined
      {"three", {Value::make_int(1), str("x"), Value::make_float(2.5f), Value::make_int(9)}, "1 x 2.5"},
      {"none", {Value::make_int(1)}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Fixture g(R"(
      two() { level waittill("go", a, b); iprintln(a, isdefined(b)); }
      three() { level waittill("go", a, b, c); iprintln(a, b, c); }
      none() { level waittill("go"); iprintln("none"); }
    )");
    g.start(c.entry);
    g.notify_level("go", c.args);
    run_frames(g.vm, g.host, 1);
    EXPECT_EQ(g.host.printed, Strings{c.printed});
    EXPECT_TRUE(g.vm.slots[0].state == SlotState::Free);
  }
}

TEST(VmEvents, WaittillmatchWaitsForMatchingArguments) {
  Fixture f(R"(
    main() { level waittillmatch("ev", "go"); iprintln("matched"); }
    two() { level waittillmatch("ev", 1, "b"); iprintln("matched two"); }
  )");
  f.start("main");
  f.start("two");
  f.notify_level("ev", {str("stop")});
  f.notify_level("ev");                                  // fewer arguments than match values
  f.notify_level("ev", {Value::make_int(1)});            // int against string: the failing equality is unequal
  f.notify_level("ev", {Value::make_float(1.0f), str("a")});
  run_frames(f.vm, f.host, 1);
  EXPECT_TRUE(f.host.printed.empty());
  ASSERT_EQ(f.vm.level->waiters.count(value::make_text("ev")), 1u);
  EXPECT_EQ(f.vm.level->waiters.find(value::make_text("ev"))->second.size(), 2u);

  f.notify_level("ev", {str("go"), Value::make_int(5)});
  f.notify_level("ev", {Value::make_float(1.0f), str("b")});  // 1.0 equals 1
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, (Strings{"matched two", "matched"}));
}

TEST(VmEvents, EndonEndsTheFramesFromTheRegisteringOneUp) {
  const char* script = R"(
    inner() { level endon("stop"); level waittill("never"); return 5; }
    in_called() { r = inner(); iprintln("back", isdefined(r)); }
    in_first() { level endon("stop"); level waittill("never"); iprintln("not reached"); }
    returned() { level endon("stop"); }
    after_return() { returned(); level waittill("go"); iprintln("alive"); }
    deeper() { level endon("stop"); wait 100; }
    middle() { deeper(); iprintln("middle resumed"); }
    outer_endon() { level endon("stop"); middle(); iprintln("not reached"); }
  )";
  struct Case {
    const char* entry;
    Strings printed;
    bool thread_left;  // whether the slot still holds the thread right after the notify
  };
  const Case cases[] = {
      // The caller resumes in the same frame with undefined as the ended call's result.
      {"in_called", {"back 0"}, true},
      {"in_first", {}, false},
      // Withdrawn when its frame returned: the later notify of "go" still finds the thread.
      {"after_return", {"alive"}, true},
      // Two frames registered: the lowest one wins, and it is the thread's first frame.
      {"outer_endon", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Fixture f(script);
    f.start(c.entry);
    f.notify_level("stop");
    EXPECT_EQ(f.vm.slots[0].state != SlotState::Free, c.thread_left);
    f.notify_level("go");
    EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
    EXPECT_EQ(f.host.printed, c.printed);
    EXPECT_TRUE(f.vm.level->waiters.empty()) << "no registration outlives its thread";
    EXPECT_TRUE(f.vm.wake_buckets.empty());
  }
}

TEST(VmEvents, EndonWhileParkedInATickWaitLeavesNoBucketEntry) {
  Fixture f(R"(
    deeper() { level endon("stop"); wait 100; }
    middle() { deeper(); iprintln("middle resumed"); wait 0.05; iprintln("done"); }
  )");
  f.start("middle");
  f.notify_level("stop");
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, Strings{"middle resumed"});
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, (Strings{"middle resumed", "done"}));
  EXPECT_TRUE(f.vm.wake_buckets.empty()) << "the 100 s wait was withdrawn";
}

TEST(VmEvents, SelfNotifyEndsOwnFramesRightAfterTheNotify) {
  Fixture f(R"(
    inner() { level endon("quit"); level notify("quit"); iprintln("not reached"); }
    outer() { inner(); iprintln("after"); }
    whole() { level endon("quit"); level notify("quit"); iprintln("not reached"); }
  )");
  auto r = call(f.vm, f.host, "outer");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value()) << "the thread parked to resume its caller";
  EXPECT_TRUE(f.host.printed.empty());
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, Strings{"after"});

  r = call(f.vm, f.host, "whole");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, Strings{"after"});
  for (const ThreadSlot& s : f.vm.slots) EXPECT_EQ(s.state, SlotState::Free);
}

TEST(VmEvents, EndonAndWaittillOnTheSameEvent) {
  // The endon registered first ends the thread, which withdraws its waittill from the list being walked.
  Fixture f(R"(
    both() { level endon("go"); level waittill("go"); iprintln("woke"); }
    other() { level waittill("go"); iprintln("other woke"); }
    main() { thread both(); thread other(); }
  )");
  f.start("main");
  f.notify_level("go");
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, Strings{"other woke"});
  EXPECT_TRUE(f.vm.level->waiters.empty());
}

TEST(VmEvents, NotifyFromABuiltinCallbackEndsTheCallingThread) {
  // A builtin runs a script function that raises an event the calling thread has an endon for: the calling
  // thread is running, so it ends only when the builtin returns.
  Fixture f(R"(
    callback() { level notify("bye"); iprintln("callback done"); }
    main() { level endon("bye"); getdvar("x"); iprintln("not reached"); }
    caller() { called(); iprintln("caller resumed"); }
    spawned() { level notify("bye"); iprintln("spawned done"); }
    spawner() { level endon("bye"); thread spawned(); iprintln("not reached"); }
    called() { level endon("bye"); getdvar("x"); iprintln("not reached"); }
  )");
  f.host.functions["getdvar"] = [&](Vm& vm, std::span<const Value>) -> HostResult {
    auto r = vm::call_function(vm, f.host, testing::function_id(vm, "callback"), std::nullopt, {});
    if (!r) return std::unexpected(r.error().message);
    return Value();
  };
  auto r = call(f.vm, f.host, "main");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(f.host.printed, Strings{"callback done"});
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free);

  r = call(f.vm, f.host, "caller");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, (Strings{"callback done", "callback done", "caller resumed"}));
  EXPECT_EQ(f.vm.call_depth, 0u);
  EXPECT_EQ(f.vm.stack_base, 0u);

  // The same through a thread call: the spawned thread runs inside the caller's instruction.
  f.host.printed.clear();
  r = call(f.vm, f.host, "spawner");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(f.host.printed, Strings{"spawned done"});
  for (const ThreadSlot& s : f.vm.slots) EXPECT_EQ(s.state, SlotState::Free);
}

TEST(VmEvents, ABuiltinCallbackSeesTheCallersDepth) {
  // A builtin called from deep in a thread's calls, by fused and plain code alike, runs its script callback
  // only while the depth of the calls beneath it leaves room for one more, and a thread called at once
  // from there counts its calls on from that depth.
  for (const Fusion fusion : {Fusion::On, Fusion::Off}) {
    SCOPED_TRACE(fusion == Fusion::On ? "fused" : "plain");
    Vm vm = load_script(R"(
      callback() { return 1; }
      deep(n) { if (n == 0) return getdvar("x"); return deep(n - 1); }
      spawned(n) { level.r = deep(n); }
      threaded(n) { thread spawned(n); return level.r; }
    )", testing::still_clock(), fusion);
    FakeHost host;
    std::vector<std::uint64_t> depths;
    host.functions["getdvar"] = [&](Vm& v, std::span<const Value>) -> HostResult {
      depths.push_back(v.call_depth);
      auto r = vm::call_function(v, host, testing::function_id(v, "callback"), std::nullopt, {});
      if (!r) return std::unexpected(r.error().message);
      return **r;
    };
    struct Case {
      const char* function;
      int n;
      std::string expected;  // the result, or the error's text
    };
    const Case cases[] = {
        {"deep", 28, "1"},
        {"deep", 29, "script stack overflow (too many embedded function calls)"},
        {"threaded", 26, "1"},
        {"threaded", 27, "script stack overflow (too many embedded function calls)"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.n));
      depths.clear();
      auto r = call(vm, host, c.function, {Value::make_int(c.n)});
      EXPECT_EQ(r ? value::print_text(**r) : r.error().message, c.expected);
      EXPECT_EQ(depths, std::vector<std::uint64_t>{static_cast<std::uint64_t>(c.n) + (c.function[0] == 't' ? 3 : 1)});
      EXPECT_EQ(vm.call_depth, 0u);
    }
  }
}

TEST(VmEvents, RepeatedEndonsOfAFrameRegisterOnce) {
  // A loop that repeats its endons leaves one registration per object and event of the frame, and the
  // event still ends what it ended.
  Fixture f(R"(
    repeat() { for (i = 0; i < 1000; i++) { level endon("x"); level endon("y"); } level waittill("never"); }
    callee() { level endon("x"); level waittill("never"); }
    two_frames() { level endon("x"); callee(); }
    tail() { for (i = 0; i < 12; i++) level endon("e" + i); level endon("e0"); level waittill("never"); }
  )");
  const auto entries = [&](std::string_view event) -> std::size_t {
    const auto it = f.vm.level->waiters.find(event);
    return it == f.vm.level->waiters.end() ? 0 : it->second.entries.size();
  };
  f.start("repeat");
  EXPECT_EQ(entries("x"), 1u);
  EXPECT_EQ(entries("y"), 1u);
  EXPECT_EQ(f.vm.slots[0].thread->frames[0].endons.size(), 2u);
  f.notify_level("y");
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free);
  EXPECT_TRUE(f.vm.level->waiters.empty());

  // Each frame holds its own.
  f.start("two_frames");
  EXPECT_EQ(entries("x"), 2u);
  f.notify_level("x");
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free) << "the thread's first frame registered too";
  EXPECT_TRUE(f.vm.level->waiters.empty());

  // Many distinct endons, then an older one repeated.
  f.start("tail");
  f.notify_level("e0");
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free);
  EXPECT_TRUE(f.vm.level->waiters.empty());
  EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
}

TEST(VmEvents, EndonOnAFreedEntityAfterItsFrameEndTakesEffect) {
  // The frame still holds the record of its first endon, but the entity's registrations went at the end of
  // the frame it was freed in; repeating the endon must register it again.
  Fixture f(R"(
    guard() { e = getent(7); for (;;) { e endon("death"); level waittill("again"); iprintln("looped"); } }
  )");
  f.start("guard");
  const ObjectHandle entity = vm::entity_object(f.vm, 7, 0);
  vm::free_entity_object(f.vm, 7);
  EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
  EXPECT_TRUE(entity->waiters.empty());
  f.notify_level("again");
  EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
  EXPECT_EQ(f.host.printed, Strings{"looped"});
  vm::notify(f.vm, entity, "death", {});
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free);
  EXPECT_TRUE(f.vm.level->waiters.empty());
}

TEST(VmEvents, ManyWaitersAndEndonsCostLinearTime) {
  // Twenty thousand threads parked on one event, or guarded by endons on one event, or one frame holding
  // as many endons: each notify, and each withdrawal, must not walk the whole list again. The waiter
  // functions count their steps: a search from the front costs about a registration per registration
  // (hundreds of millions here), a search by serial a few dozen.
  const char* script = R"(
    parked() { level waittill("go"); }
    guarded() { level endon("go"); level waittill("never"); }
    endons(n) { for (i = 0; i < n; i++) level endon("e" + i % 64); return n; }
    holder(n) { for (i = 0; i < n; i++) { s = spawnstruct(); s endon("e"); level.keep[i] = s; } level waittill("go"); }
    start(f, n) { for (i = 0; i < n; i++) thread [[f]](); }
  )";
  constexpr int kThreads = 20000;
  constexpr int kEndons = 100000;
  constexpr std::uint64_t kStepsPerRegistration = 64;
  struct Case {
    const char* name;
    const char* entry;
  };
  const Case cases[] = {{"waittill", "parked"}, {"endon", "guarded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(script);
    auto r = call(f.vm, f.host, "start",
                  {Value::make_function(static_cast<std::int32_t>(testing::function_id(f.vm, c.entry))),
                   Value::make_int(kThreads)});
    ASSERT_TRUE(r.has_value()) << r.error().text();
    f.notify_level("go");
    EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
    EXPECT_LT(f.vm.level->waiter_steps, kStepsPerRegistration * 2 * kThreads);
    EXPECT_TRUE(f.vm.level->waiters.empty());
    for (const ThreadSlot& s : f.vm.slots) EXPECT_EQ(s.state, SlotState::Free);
  }
  {
    SCOPED_TRACE("one frame's endons, withdrawn when it returns");
    Fixture f(script);
    auto r = call(f.vm, f.host, "endons", {Value::make_int(kEndons)});
    ASSERT_TRUE(r.has_value() && r->has_value()) << r.error().text();
    r = call(f.vm, f.host, "holder", {Value::make_int(kThreads)});
    ASSERT_TRUE(r.has_value()) << r.error().text();
    f.notify_level("go");
    EXPECT_EQ(run_frames(f.vm, f.host, 1), Strings{});
    EXPECT_LT(f.vm.level->waiter_steps, kStepsPerRegistration * (kEndons + kThreads));
    EXPECT_TRUE(f.vm.level->waiters.empty());
  }
}

TEST(VmEvents, EntityObjectsAndEntityNotify) {
  Fixture f(R"(
    main() { e = getent(12); e waittill("damage", amount); iprintln("hurt", amount); }
  )");
  const ObjectHandle a = vm::entity_object(f.vm, 12, 0);
  EXPECT_EQ(vm::entity_object(f.vm, 12, 3), a) << "an existing object is returned whatever class is asked";
  EXPECT_EQ(a->cls, 0);
  EXPECT_EQ(a->number, 12);
  const ObjectHandle hud = vm::entity_object(f.vm, 2048 + 3, 1);
  EXPECT_EQ(hud->cls, 1);
  EXPECT_EQ(value::type_name(Value::make_object(hud)), "entity");

  f.start("main");
  vm::notify_entity(f.vm, 13, "damage", std::vector<Value>{Value::make_int(1)});  // no object: nothing
  vm::notify_entity(f.vm, 12, "damage", std::vector<Value>{Value::make_int(30)});
  run_frames(f.vm, f.host, 1);
  EXPECT_EQ(f.host.printed, Strings{"hurt 30"});
  EXPECT_EQ(f.vm.entity_objects.count(13), 0u);
}

TEST(VmEvents, CallFunctionFromTheHost) {
  Fixture f(R"(
    first(a) { return a; }
    self_num() { return self.n; }
    parks() { wait 0.05; return 1; }
  )");
  // Extra arguments are ignored (a script call would fail).
  auto r = call(f.vm, f.host, "first", {Value::make_int(4), Value::make_int(5)});
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->as_int(), 4);

  // Self defaults to level.
  value::set_field(*f.vm.level, "n", Value::make_int(8));
  r = call(f.vm, f.host, "self_num");
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->as_int(), 8);
  Value s = value::new_struct();
  value::set_field(s.object(), "n", Value::make_int(9));
  r = call(f.vm, f.host, "self_num", {}, s.object_handle());
  EXPECT_EQ((*r)->as_int(), 9);

  r = call(f.vm, f.host, "parks");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());

  auto missing = vm::call_function(f.vm, f.host, 3, std::nullopt, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no function 3");
  EXPECT_TRUE(missing.error().vm_fault);

  f.vm.call_depth = 30;
  auto deep = vm::call_function(f.vm, f.host, 0, std::nullopt, {});
  f.vm.call_depth = 0;
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "script stack overflow (too many embedded function calls)");
  EXPECT_FALSE(deep.error().vm_fault);
}

TEST(VmEvents, NotifyOfAnEndedThreadsRegistrationDropsIt) {
  // A registration whose thread no longer exists is removed when the event comes.
  Fixture f("main() { level waittill(\"go\"); }");
  f.start("main");
  std::unique_ptr<ScriptThread> thread = std::move(f.vm.slots[0].thread);
  // Free the slot without withdrawing the registration, as a lost thread would leave it.
  thread->wait = WaitState{};
  vm::end_thread(f.vm, 0, 0, std::move(thread));
  ASSERT_FALSE(f.vm.level->waiters.empty());
  f.notify_level("go");
  EXPECT_TRUE(f.vm.level->waiters.empty());
  run_frames(f.vm, f.host, 1);
}

TEST(VmEvents, AStaleRegistrationDoesNotWakeTheSlotsNextThread) {
  // The slot of a lost thread is reused under the next generation by a thread waiting for the same event:
  // only its own registration may wake it, once, with its own values.
  Fixture f(R"(
    first() { level waittill("go"); iprintln("first"); }
    second() { level waittill("go", v); iprintln("second", v); }
  )");
  f.start("first");
  std::unique_ptr<ScriptThread> thread = std::move(f.vm.slots[0].thread);
  thread->wait = WaitState{};
  vm::end_thread(f.vm, 0, 0, std::move(thread));
  f.start("second");
  ASSERT_EQ(f.vm.slots.size(), 1u);
  EXPECT_EQ(f.vm.slots[0].generation, 1u);
  f.notify_level("go", {Value::make_int(4)});
  EXPECT_EQ(run_frames(f.vm, f.host, 2), Strings{});
  EXPECT_EQ(f.host.printed, Strings{"second 4"});
  EXPECT_EQ(f.vm.slots[0].state, SlotState::Free);
  EXPECT_EQ(f.vm.slots[0].generation, 2u);
}

}  // namespace
}  // namespace gsc
