#include "gsc/detail/interp.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "gsc/ops.h"
#include "util/bytes.h"
#include "util/check.h"

namespace gsc::interp {
namespace {

constexpr const char* kUnderflow = "value stack underflow";
constexpr const char* kStackOverflow = "Internal script stack overflow";
constexpr const char* kCallDepth = "script stack overflow (too many embedded function calls)";
constexpr const char* kInfiniteLoop = "potential infinite loop in script";

template <class T>
T operand(const std::uint8_t* at) {
  return util::load_le<T>(at);
}

std::int32_t wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }

// Truth of a value for Not, ToBool and the conditional jumps: 0 false, 1 true, -1 for kinds that have none.
[[gnu::always_inline]] inline int truth(const Value& v) {
  if (v.kind() == ValueKind::Int) return v.as_int() != 0 ? 1 : 0;
  if (v.kind() == ValueKind::Float) return v.as_float() == 0.0f ? 0 : 1;  // NaN is true
  return -1;
}

// An int is written as two 8-byte words (tag and payload, then the unused half), the widths in which the
// next copy of the slot reads it, so that the read is served from the store buffer without a stall.
// Relies on Value's layout: the 32-bit tag, the 32-bit payload, then 8 more bytes.
[[gnu::always_inline]] inline void write_int(void* slot, std::int32_t i) {
  static_assert(sizeof(Value) == 16);
  const std::uint64_t head =
      static_cast<std::uint64_t>(ValueKind::Int) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32);
  const std::uint64_t tail = 0;
  std::memcpy(slot, &head, 8);
  std::memcpy(static_cast<char*>(slot) + 8, &tail, 8);
}
[[gnu::always_inline]] inline void push_int(ValueList& stack, std::int32_t i) { write_int(stack.claim(), i); }
[[gnu::always_inline]] inline void put_int(Value& slot, std::int32_t i) {
  if (ValueList::holds_nothing(slot)) {
    write_int(static_cast<void*>(&slot), i);
  } else {
    slot = Value::make_int(i);
  }
}

// A message naming a value's type; kept out of the loop.
[[gnu::cold, gnu::noinline]] std::string typed(std::string_view before, const Value& v, std::string_view after) {
  std::string out(before);
  out += value::type_name(v);
  out += after;
  return out;
}

[[gnu::cold, gnu::noinline]] std::string inc_error(Op op, const Value& v) {
  return typed(op == Op::Inc ? "++ must be applied to an int (applied to " : "-- must be applied to an int (applied to ",
               v, ")");
}

[[gnu::cold, gnu::noinline]] std::string not_an_entity(const Value& self) {
  if (self.kind() != ValueKind::Object) return typed("", self, " is not an entity");
  switch (static_cast<ObjectClass>(self.object().cls)) {
    case ObjectClass::Struct: return "struct is not an entity";
    case ObjectClass::Level: return "level is not an entity";
    case ObjectClass::Anim: return "anim is not an entity";
    default: return "entity is not an entity";
  }
}

bool watchdog_expired(const Vm& vm) { return vm.clock->now() - vm.watchdog_start >= vm.watchdog_limit; }

std::optional<ArrayKey> array_key(const Value& key) {
  if (key.kind() == ValueKind::Int) return ArrayKey::from_int(key.as_int());
  if (key.kind() == ValueKind::String) return ArrayKey::from_text(key.text_handle());
  return std::nullopt;
}

// Where the running frame's code is; rebuilt whenever the top frame changes.
struct Cursor {
  CallFrame* frame;
  const std::uint8_t* code;
  const std::uint8_t* ip;  // the instruction being executed
  std::size_t frame_base;  // stack values below it belong to the callers
  Value* locals;

  std::uint64_t offset(const std::uint8_t* at) const { return static_cast<std::uint64_t>(at - code); }
};

// What the instructions handled outside the loop share with it.
struct Run {
  Vm& vm;
  ScriptHost& host;
  ScriptThread& t;
  std::uint32_t slot;
  std::uint32_t generation;
  std::size_t push_limit;
  std::string message;  // of a failure
  bool fault = false;
  RunOutcome outcome;  // when the run leaves
  // Held here rather than in the loop's own variables, which are best kept for what every instruction uses.
  std::shared_ptr<const Program> program;
};

enum class StepKind : std::uint8_t { Next, Fail, Leave };
// Next: continue at `at`; Fail: the instruction at `at` failed with the run's message; Leave: return the outcome.
struct Step {
  StepKind kind;
  const std::uint8_t* at;
};

Step fail(Run& r, const std::uint8_t* at, std::string message, bool fault = false) {
  r.message = std::move(message);
  r.fault = fault;
  return {StepKind::Fail, at};
}
Step underflow(Run& r, const std::uint8_t* at) { return fail(r, at, kUnderflow, true); }
Step overflow(Run& r, const std::uint8_t* at) { return fail(r, at, kStackOverflow); }
Step leave(Run& r, RunOutcome::Kind kind) {
  r.outcome.kind = kind;
  return {StepKind::Leave, nullptr};
}

// Endons fired while a call ran (thread call, builtin, notify) end frames of this thread once it returns.
Step after_call(Run& r, const std::uint8_t* next) {
  if (r.vm.slots[r.slot].posted_endons.empty()) return {StepKind::Next, next};
  const std::optional<std::size_t> lowest = vm::take_pending_endons(r.vm.slots, r.slot, r.t);
  if (!lowest) return {StepKind::Next, next};
  if (*lowest == 0) return leave(r, RunOutcome::Kind::Ended);
  r.vm.call_depth -= vm::unwind_thread(r.t, *lowest);
  r.t.wait.kind = WaitKind::Tick;
  r.t.wait.wake_tick = r.vm.current_tick;
  vm::schedule_wake_first(r.vm, r.vm.current_tick, r.slot, r.generation);
  return leave(r, RunOutcome::Kind::Parked);
}

[[gnu::noinline]] Step push_vector(Run& r, Cursor c) {
  ValueList& stack = r.t.stack;
  if (stack.size() < c.frame_base + 3) return underflow(r, c.ip);
  float xyz[3];
  for (int i = 0; i < 3; ++i) {
    const Value& v = stack[stack.size() - 1 - i];  // x on top, then y, then z
    if (v.kind() == ValueKind::Int) {
      xyz[i] = static_cast<float>(v.as_int());
    } else if (v.kind() == ValueKind::Float) {
      xyz[i] = v.as_float();
    } else {
      return fail(r, c.ip, typed("type ", v, " is not a float"));
    }
  }
  stack.resize(stack.size() - 3);
  stack.push_back(Value::make_vector(xyz[0], xyz[1], xyz[2]));
  return {StepKind::Next, c.ip + 1};
}

// `RefIndex; Store` after a reference at `at` (whose instruction is `length` bytes): the key below the
// reference and the value below the key, stored through the one-key path without a reference box. `store`
// receives the key and the value.
template <class StoreOne>
Step store_one_key(Run& r, const Cursor& c, const std::uint8_t* at, std::size_t length, StoreOne store) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const index_at = at + length;
  const std::uint8_t* const store_at = index_at + 1;
  if (stack.size() <= c.frame_base) return underflow(r, index_at);
  std::optional<ArrayKey> key = array_key(stack.back());
  if (!key) return fail(r, index_at, typed("", stack.back(), " is not an array index"));
  if (stack.size() < c.frame_base + 2) return underflow(r, store_at);
  if (variables_exhausted()) return fail(r, store_at, kVariablesExhausted);
  auto stored = store(*key, std::move(stack[stack.size() - 2]));
  if (!stored) return fail(r, store_at, std::move(stored.error()));
  stack.resize(stack.size() - 2);
  return {StepKind::Next, store_at + 1};
}

bool is_index_store(const std::uint8_t* at) {
  return static_cast<Op>(at[0]) == Op::RefIndex && static_cast<Op>(at[1]) == Op::Store;
}

// A field reference on `owner` by the RefField at `at`; a following Store, Inc or Dec is done at once, so
// the common `x.f = v` and `x.f++` make no reference box.
[[gnu::noinline]] Step ref_field(Run& r, Cursor c, const std::uint8_t* at, Value owner) {
  ValueList& stack = r.t.stack;
  if (owner.kind() == ValueKind::Reference) {
    auto loaded = load_field(r.vm, r.host, r.t.locals, owner.reference());
    if (!loaded) return fail(r, at, std::move(loaded.error()));
    owner = std::move(*loaded);
  }
  if (owner.kind() != ValueKind::Object) return fail(r, at, typed("", owner, " is not a field object"));
  if (stack.size() >= r.push_limit) return overflow(r, at);
  RefTarget ref;
  ref.base = RefTarget::Base::Field;
  ref.object = owner.object_handle();
  ref.field = r.vm.strings[operand<std::uint32_t>(at + 1)];
  owner.reset();

  const std::uint8_t* const next = at + 5;
  const Op next_op = static_cast<Op>(*next);
  if (is_index_store(next)) {
    ScriptObject& object = *ref.object;
    return store_one_key(r, c, at, 5, [&](const ArrayKey& key, Value v) {
      return value::assign_field_path(object, ref.field, std::span(&key, 1), std::move(v));
    });
  }
  if (next_op == Op::Store) {
    if (stack.size() <= c.frame_base) return underflow(r, next);
    Value v = std::move(stack.back());
    stack.pop_back();
    if (auto stored = store_field(r.vm, r.host, r.t.locals, ref, std::move(v)); !stored) {
      return fail(r, next, std::move(stored.error()));
    }
    return {StepKind::Next, next + 1};
  }
  if (next_op == Op::Inc || next_op == Op::Dec) {
    auto current = load_field(r.vm, r.host, r.t.locals, ref);
    if (!current) return fail(r, next, std::move(current.error()));
    if (current->kind() != ValueKind::Int) return fail(r, next, inc_error(next_op, *current));
    const auto u = static_cast<std::uint32_t>(current->as_int());
    const Value result = Value::make_int(wrap(next_op == Op::Inc ? u + 1 : u - 1));
    if (auto stored = store_field(r.vm, r.host, r.t.locals, ref, result); !stored) {
      return fail(r, next, std::move(stored.error()));
    }
    return {StepKind::Next, next + 1};
  }
  stack.push_back(Value::make_reference(std::move(ref)));
  return {StepKind::Next, next};
}

// RefLocal not followed by ++ or --: `a[k] = v` is stored at once, a field of the local needs no box.
[[gnu::noinline]] Step ref_local(Run& r, Cursor c, std::uint32_t index) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const at = c.ip;
  const Op next = static_cast<Op>(at[3]);
  if (next == Op::RefField) return ref_field(r, c, at + 3, r.t.locals[index]);
  if (is_index_store(at + 3)) {
    Value& local = r.t.locals[index];
    return store_one_key(r, c, at, 3, [&](const ArrayKey& key, Value v) {
      return value::assign_path(local, std::span(&key, 1), std::move(v));
    });
  }
  RefTarget ref;
  ref.base = RefTarget::Base::Local;
  ref.local = index;
  stack.push_back(Value::make_reference(std::move(ref)));
  return {StepKind::Next, at + 3};
}

[[gnu::noinline]] Step reference_op(Run& r, Cursor c, Op op) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const at = c.ip;
  switch (op) {
    case Op::RefGame: {
      if (stack.size() >= r.push_limit) return overflow(r, at);
      if (is_index_store(at + 1)) {
        return store_one_key(r, c, at, 1, [&](const ArrayKey& key, Value v) {
          return value::assign_path(r.vm.game, std::span(&key, 1), std::move(v));
        });
      }
      RefTarget ref;
      ref.base = RefTarget::Base::Game;
      stack.push_back(Value::make_reference(std::move(ref)));
      return {StepKind::Next, at + 1};
    }
    case Op::RefField: {
      if (stack.size() <= c.frame_base) return underflow(r, at);
      Value owner = std::move(stack.back());
      stack.pop_back();
      return ref_field(r, c, at, std::move(owner));
    }
    case Op::RefIndex: {
      if (stack.size() < c.frame_base + 2) return underflow(r, at);
      const Value& key_value = stack[stack.size() - 2];
      std::optional<ArrayKey> key = array_key(key_value);
      if (!key) return fail(r, at, typed("", key_value, " is not an array index"));
      Value& ref = stack.back();
      if (ref.kind() != ValueKind::Reference) return fail(r, at, typed("", ref, " is not assignable"));
      ref.reference().path.push_back(std::move(*key));
      stack[stack.size() - 2] = std::move(ref);
      stack.pop_back();
      return {StepKind::Next, at + 1};
    }
    case Op::Store: {
      if (stack.size() <= c.frame_base) return underflow(r, at);
      if (stack.back().kind() != ValueKind::Reference) return fail(r, at, "Store without a reference", true);
      if (stack.size() < c.frame_base + 2) return underflow(r, at);
      const Value ref = std::move(stack.back());
      stack.pop_back();
      Value v = std::move(stack.back());
      stack.pop_back();
      if (auto stored = store_field(r.vm, r.host, r.t.locals, ref.reference(), std::move(v)); !stored) {
        return fail(r, at, std::move(stored.error()));
      }
      return {StepKind::Next, at + 1};
    }
    default: {  // Inc, Dec
      if (stack.size() <= c.frame_base) return underflow(r, at);
      if (stack.back().kind() != ValueKind::Reference) return fail(r, at, "Inc without a reference", true);
      const Value ref = std::move(stack.back());
      stack.pop_back();
      auto current = load_field(r.vm, r.host, r.t.locals, ref.reference());
      if (!current) return fail(r, at, std::move(current.error()));
      if (current->kind() != ValueKind::Int) return fail(r, at, inc_error(op, *current));
      const auto u = static_cast<std::uint32_t>(current->as_int());
      const Value result = Value::make_int(wrap(op == Op::Inc ? u + 1 : u - 1));
      if (auto stored = store_field(r.vm, r.host, r.t.locals, ref.reference(), result); !stored) {
        return fail(r, at, std::move(stored.error()));
      }
      return {StepKind::Next, at + 1};
    }
  }
}

// Enters a script function whose call passed every test: the callee's locals (`argc` arguments moved in
// from the stack, the first one on top), its frame, and the cursor on it. Gives the callee's locals.
// `self` holds the callee's self when the call named one; null when it borrows the caller's.
[[gnu::always_inline]] inline Value* enter_function(Vm& vm, ScriptThread& t, Cursor& c, const CallTarget& target,
                                                    std::uint32_t callee, ScriptObject* self_object,
                                                    ObjectHandle* self, std::uint8_t argc) {
  c.frame->code = c.code;
  const std::size_t base = t.locals.size();
  Value* const params = t.locals.extend(target.local_count, t.stack, argc);
  const std::uint64_t serial = ++vm.serial_counter;
  CallFrame& frame = self ? t.frames.emplace_back(self_object, std::move(*self), base, t.stack.size(), serial, callee)
                          : t.frames.emplace_back(self_object, base, t.stack.size(), serial, callee);
  ++vm.call_depth;
  c = Cursor{&frame, target.code, nullptr, frame.stack_base, params};
  return params;
}

// A script function run as a new thread, at once, inside this instruction.
[[gnu::noinline]] Step call_thread(Run& r, Cursor c, std::uint32_t callee, ObjectHandle self,
                                   std::uint8_t argc, const std::uint8_t* next) {
  ValueList& stack = r.t.stack;
  std::unique_ptr<ScriptThread> spawned = vm::new_thread(r.vm, callee, std::move(self));
  for (std::size_t i = 0; i < argc; ++i) {
    spawned->locals[i] = std::move(stack.back());
    stack.pop_back();
  }
  const std::uint32_t spawned_slot = vm::take_slot(r.vm);
  const std::uint32_t spawned_generation = r.vm.slots[spawned_slot].generation;
  const std::size_t raised = stack.size();
  r.vm.stack_base += raised;
  RunOutcome outcome = vm::resume_thread(r.vm, r.host, spawned_slot, spawned_generation, std::move(spawned));
  r.vm.stack_base -= raised;
  if (outcome.kind == RunOutcome::Kind::Failed) {
    r.outcome = std::move(outcome);  // keeps the spawned thread's frames
    return {StepKind::Leave, nullptr};
  }
  if (stack.size() >= r.push_limit) return overflow(r, c.ip);
  stack.emplace_back();
  return after_call(r, next);
}

[[gnu::noinline]] Step call_builtin(Run& r, Cursor c, Op op) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const at = c.ip;
  const std::uint16_t id = operand<std::uint16_t>(at + 1);
  const std::uint8_t argc = at[3];
  ObjectHandle self;
  if (op == Op::CallBuiltinMethod) {
    if (stack.size() <= c.frame_base) return underflow(r, at);
    const Value& target = stack.back();
    if (target.kind() != ValueKind::Object || !is_live_entity(target.object())) {
      return fail(r, at, not_an_entity(target));
    }
    self = target.object_handle();
    stack.pop_back();
  }
  if (stack.size() < c.frame_base + argc) return underflow(r, at);
  std::reverse(stack.end() - argc, stack.end());  // into source order
  c.frame->pc = c.offset(at + 4);
  const std::size_t raised = stack.size();
  const std::span<const Value> args(stack.data() + raised - argc, argc);
  r.vm.stack_base += raised;
  HostResult result = op == Op::CallBuiltin ? r.host.call_function(r.vm, id, args)
                                            : r.host.call_method(r.vm, id, self->number, self->cls, args);
  r.vm.stack_base -= raised;
  if (!result) return fail(r, at, std::move(result.error()));
  stack.resize(raised - argc);
  if (stack.size() >= r.push_limit) return overflow(r, at);
  stack.push_back(std::move(*result));
  return after_call(r, at + 4);
}

[[gnu::noinline]] Step wait_op(Run& r, Cursor c, Op op) {
  ValueList& stack = r.t.stack;
  Vm& vm = r.vm;
  const std::uint8_t* const at = c.ip;
  if (op == Op::Wait) {
    if (stack.size() <= c.frame_base) return underflow(r, at);
    const auto ticks = vm::wait_ticks(stack.back(), vm.ticks_per_second);
    if (!ticks) return fail(r, at, ticks.error());
    stack.pop_back();
    // Only a thread that no other run is waiting for has given the time back: a loop that starts threads
    // which wait is still a loop.
    if (*ticks >= 1 && vm.call_depth == r.t.frames.size()) vm::reset_timeout(vm);
    r.t.wait.kind = WaitKind::Tick;
    r.t.wait.wake_tick = (vm.current_tick + *ticks) & kTickMask;
    vm::schedule_wake_first(vm, r.t.wait.wake_tick, r.slot, r.generation);
  } else {
    r.t.wait.kind = WaitKind::Tick;
    r.t.wait.wake_tick = vm.current_tick;
    vm::schedule_wake(vm, vm.current_tick, r.slot, r.generation);
  }
  c.frame->pc = c.offset(at + 1);
  return leave(r, RunOutcome::Kind::Parked);
}

[[gnu::noinline]] Step event_op(Run& r, Cursor c, Op op) {
  ValueList& stack = r.t.stack;
  Vm& vm = r.vm;
  const std::uint8_t* const at = c.ip;
  if (stack.size() < c.frame_base + 2) return underflow(r, at);
  const Value object = std::move(stack.back());
  stack.pop_back();
  const Value event = std::move(stack.back());
  stack.pop_back();
  auto target = value::event_target(object, event);
  if (!target) return fail(r, at, std::move(target.error()));
  const std::uint8_t count = op == Op::Endon ? 0 : at[1];
  const std::uint8_t* const next = at + (op == Op::Endon ? 1 : 2);

  if (op == Op::Notify) {
    if (stack.size() < c.frame_base + count) return underflow(r, at);
    std::reverse(stack.end() - count, stack.end());
    c.frame->pc = c.offset(next);
    vm::notify(vm, target->object, target->name->view(),
               std::span<const Value>(stack.data() + stack.size() - count, count));
    stack.resize(stack.size() - count);
    return after_call(r, next);
  }

  EventWaiter waiter;
  waiter.serial = ++vm.serial_counter;
  waiter.slot = r.slot;
  waiter.generation = r.generation;
  if (op == Op::Endon) {
    waiter.kind = EventWaiter::Kind::Endon;
    waiter.frame_serial = c.frame->serial;
    vm::add_endon(*c.frame, std::move(waiter), std::move(target->object), std::move(target->name));
    return {StepKind::Next, next};
  }
  if (op == Op::Waittill) {
    waiter.kind = EventWaiter::Kind::Waittill;
    waiter.count = count;
  } else {
    if (stack.size() < c.frame_base + count) return underflow(r, at);
    waiter.kind = EventWaiter::Kind::WaittillMatch;
    waiter.match.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      waiter.match.push_back(std::move(stack.back()));
      stack.pop_back();
    }
  }
  const std::uint64_t serial = waiter.serial;
  value::add_waiter(*target->object, target->name, std::move(waiter));
  r.t.wait.kind = WaitKind::Event;
  r.t.wait.event_object = std::move(target->object);
  r.t.wait.event_name = std::move(target->name);
  r.t.wait.waiter_serial = serial;
  c.frame->pc = c.offset(next);
  return leave(r, RunOutcome::Kind::Parked);
}

[[gnu::noinline]] Step operator_op(Run& r, Cursor c, Op op) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const at = c.ip;
  if (op == Op::Neg || op == Op::BitNot) {
    if (stack.size() <= c.frame_base) return underflow(r, at);
    OpResult result = op == Op::Neg ? ops::binary(Op::Sub, Value::make_int(0), stack.back()) : ops::bit_not(stack.back());
    if (!result) return fail(r, at, std::move(result.error()));
    stack.back() = std::move(*result);
    return {StepKind::Next, at + 1};
  }
  if (stack.size() < c.frame_base + 2) return underflow(r, at);
  OpResult result = ops::binary(op, stack[stack.size() - 2], stack.back());
  if (!result) return fail(r, at, std::move(result.error()));
  stack.pop_back();
  stack.back() = std::move(*result);
  return {StepKind::Next, at + 1};
}

// Instructions made of several plain ones, written over the first one's opcode byte in the VM's copy of the
// code (see quicken). The following instructions stay as they were, so a jump into the middle of a
// sequence still lands on plain instructions, and offsets (hence error lines) do not change. The operator
// of a local-and-constant sequence is part of the fused opcode, so that its handler computes one operator
// and needs no second dispatch on it.
enum Fused : std::uint8_t {
  // GetLocal, PushInt and an operator other than Div and Mod: the opcode is kLocalIntFirst + (op - Add).
  kLocalIntFirst = kOpCount,
  kLocalIntEnd = kLocalIntFirst + 16,
  // GetLocal, PushInt, Eq..Ge, JumpIfFalse or JumpIfTrue: kLocalCompareJumpFirst + (op - Eq).
  kLocalCompareJumpFirst = kLocalIntEnd,
  kLocalCompareJumpEnd = kLocalCompareJumpFirst + 6,
  kLocalLocal = kLocalCompareJumpEnd,  // GetLocal, GetLocal
  kLocalLocalIndex,                    // GetLocal, GetLocal, GetIndex
  kLocalField,                         // GetLocal, GetField
  kLocalReturn,                        // GetLocal, Return
  kLocalIncDec,                        // RefLocal, Inc or Dec
  kLocalIncDecJump,                    // RefLocal, Inc or Dec, Jump
  kLocalIndexStore,                    // RefLocal, RefIndex, Store
  kLocalFieldStore,                    // RefLocal, RefField, Store
  kAddSetLocal,                        // Add, SetLocal
  kAddReturn,                          // Add, Return
  kLocalIntCall,                       // GetLocal, PushInt, Add or Sub, CallFunc of one argument, no flags
  kFusedEnd,
};

bool is_int_operator(Op op) { return op >= Op::Add && op <= Op::Ge && op != Op::Div && op != Op::Mod; }
bool is_comparison(Op op) { return op >= Op::Eq && op <= Op::Ge; }

// The int result of an operator other than Div and Mod, exactly as the operators compute it.
[[gnu::always_inline]] inline std::int32_t int_operator(Op op, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case Op::Add: return wrap(ua + ub);
    case Op::Sub: return wrap(ua - ub);
    case Op::Mul: return wrap(ua * ub);
    case Op::BitAnd: return a & b;
    case Op::BitOr: return a | b;
    case Op::BitXor: return a ^ b;
    case Op::Shl: return wrap(ua << (ub & 31));
    case Op::Shr: return a >> (b & 31);
    // Ints are equal when they are equal as floats (16777216 == 16777217), as the operator says.
    case Op::Eq: return static_cast<float>(a) == static_cast<float>(b);
    case Op::Ne: return static_cast<float>(a) != static_cast<float>(b);
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    default: return a >= b;
  }
}

// The entry of an int key, or null: sequential arrays are read by position without building a key.
[[gnu::always_inline]] inline const Value* int_element(const ScriptArray& a, std::int32_t key) {
  if (a.sequential) {
    const std::int64_t p = std::int64_t{key} - a.first_key;
    return p >= 0 && p < static_cast<std::int64_t>(a.entries.size()) ? &a.entries[static_cast<std::size_t>(p)].value
                                                                      : nullptr;
  }
  return value::array_get(a, ArrayKey::from_int(key));
}

// The own field of a plain object (not a live entity, whose fields the host may hold), or null when the
// field is not set. The program's interned names are found by pointer.
[[gnu::always_inline]] inline const Value* own_field(const ScriptObject& object, const StringHandle& name) {
  return object.fields.find_value(name);
}

// Whether GetField with this name on this owner is a plain object's own field (not the size access).
[[gnu::always_inline]] inline bool is_own_field_read(const Vm& vm, const Value& owner, std::uint32_t name) {
  return owner.kind() == ValueKind::Object && !(vm.size_string && name == *vm.size_string) &&
         !is_live_entity(owner.object());
}

}  // namespace

std::vector<std::uint8_t> quicken(std::span<const std::uint8_t> code) {
  std::vector<std::uint8_t> out(code.begin(), code.end());
  // The opcode at `at`, or none past the end (verified code never ends inside an instruction).
  const auto op_at = [&](std::size_t at) -> std::optional<Op> {
    if (at >= code.size()) return std::nullopt;
    return static_cast<Op>(code[at]);
  };
  const auto length = [&](std::size_t at) { return bytecode::instruction_length(static_cast<Op>(code[at])); };
  // A GetLocal at `at` that begins a sequence longer than a pair of locals.
  const auto starts_longer_fusion = [&](std::size_t at) {
    if (op_at(at) != Op::GetLocal) return false;
    const auto second = op_at(at + 3);
    if (second == Op::PushInt) {
      const auto third = op_at(at + 8);
      return third && is_int_operator(*third);
    }
    if (second == Op::GetLocal) return op_at(at + 6) == Op::GetIndex;
    return second == Op::GetField || second == Op::Return;
  };

  for (std::size_t at = 0; at < code.size(); at += length(at)) {
    const Op op = static_cast<Op>(code[at]);
    if (op == Op::RefLocal) {
      const auto next = op_at(at + 3);
      if (next == Op::Inc || next == Op::Dec) {
        out[at] = op_at(at + 4) == Op::Jump ? kLocalIncDecJump : kLocalIncDec;
      } else if (next == Op::RefIndex && op_at(at + 4) == Op::Store) {
        out[at] = kLocalIndexStore;
      } else if (next == Op::RefField && op_at(at + 8) == Op::Store) {
        out[at] = kLocalFieldStore;
      }
      continue;
    }
    if (op == Op::Add) {
      const auto next = op_at(at + 1);
      if (next == Op::SetLocal) out[at] = kAddSetLocal;
      if (next == Op::Return) out[at] = kAddReturn;
      continue;
    }
    if (op != Op::GetLocal) continue;
    const auto second = op_at(at + 3);
    if (second == Op::PushInt) {
      const auto third = op_at(at + 8);
      if (third && is_int_operator(*third)) {
        const auto fourth = op_at(at + 9);
        const int code_of_op = static_cast<int>(*third);
        if ((third == Op::Add || third == Op::Sub) && fourth == Op::CallFunc && code[at + 10] == 0 &&
            code[at + 15] == 1) {
          out[at] = kLocalIntCall;
        } else if (is_comparison(*third) && (fourth == Op::JumpIfFalse || fourth == Op::JumpIfTrue)) {
          out[at] = static_cast<std::uint8_t>(kLocalCompareJumpFirst + (code_of_op - static_cast<int>(Op::Eq)));
        } else {
          out[at] = static_cast<std::uint8_t>(kLocalIntFirst + (code_of_op - static_cast<int>(Op::Add)));
        }
      }
    } else if (second == Op::GetField) {
      out[at] = kLocalField;
    } else if (second == Op::Return) {
      out[at] = kLocalReturn;
    } else if (second == Op::GetLocal) {
      if (op_at(at + 6) == Op::GetIndex) {
        out[at] = kLocalLocalIndex;
      } else if (!starts_longer_fusion(at + 3)) {
        out[at] = kLocalLocal;
      }
    }
  }
  return out;
}

// Each handler jumps straight to the next instruction's handler: one indirect branch per handler predicts
// far better than the single one of a switch. (Labels as values are a GCC extension.) The instruction
// pointer is one local, written once per instruction, and handed to the out-of-line helpers through the
// cursor only when one is called. A handler never leaves its block with an object alive that has something
// to release: a computed goto does not run destructors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define ORVIK_GSC_NEXT() goto* kHandlers[*ip]

// Takes the jump whose instruction is at ip, counting a backward one for the watchdog.
#define ORVIK_GSC_TAKE_JUMP()                                                                \
  do {                                                                                       \
    const std::int32_t offset = operand<std::int32_t>(ip + 1);                               \
    if (offset < 0 && (++vm.backward_jumps & 0xFF) == 0 && watchdog_expired(vm)) {           \
      r.message = kInfiniteLoop;                                                             \
      goto fail;                                                                             \
    }                                                                                        \
    ip += 5 + offset;                                                                        \
    ORVIK_GSC_NEXT();                                                                        \
  } while (false)

// A two-operand instruction: int pairs are computed here, everything else goes to the operators.
#define ORVIK_GSC_BINARY(name)                                                                \
  op_##name : {                                                                               \
    if (stack.size() < c.frame_base + 2) goto underflow;                                      \
    Value& left = stack[stack.size() - 2];                                                    \
    const Value& right = stack.back();                                                        \
    if (left.kind() != ValueKind::Int || right.kind() != ValueKind::Int) {                    \
      op = Op::name;                                                                          \
      goto binary_slow;                                                                       \
    }                                                                                         \
    const std::int32_t result = int_operator(Op::name, left.as_int(), right.as_int());        \
    stack.drop_plain(1);                                                                      \
    write_int(&left, result);                                                                 \
    ip += 1;                                                                                  \
    ORVIK_GSC_NEXT();                                                                         \
  }

// GetLocal, PushInt, operator: an int local and the constant, without the stack.
#define ORVIK_GSC_LOCAL_INT(name)                                                                   \
  op_LocalInt##name : {                                                                             \
    const Value& local = c.locals[operand<std::uint16_t>(ip + 1)];                                  \
    if (local.kind() != ValueKind::Int || stack.size() + 1 >= push_limit) goto op_GetLocal;         \
    push_int(stack, int_operator(Op::name, local.as_int(), operand<std::int32_t>(ip + 4)));         \
    ip += 9;                                                                                        \
    ORVIK_GSC_NEXT();                                                                               \
  }

// GetLocal, PushInt, comparison, conditional jump: the loop test of an int counter.
#define ORVIK_GSC_LOCAL_COMPARE_JUMP(name)                                                          \
  op_LocalCompareJump##name : {                                                                     \
    const Value& local = c.locals[operand<std::uint16_t>(ip + 1)];                                  \
    if (local.kind() != ValueKind::Int || stack.size() + 1 >= push_limit) goto op_GetLocal;         \
    const bool b = int_operator(Op::name, local.as_int(), operand<std::int32_t>(ip + 4)) != 0;      \
    if (b != (static_cast<Op>(ip[9]) == Op::JumpIfTrue)) {                                          \
      ip += 14;                                                                                     \
      ORVIK_GSC_NEXT();                                                                             \
    }                                                                                               \
    ip += 9;                                                                                        \
    ORVIK_GSC_TAKE_JUMP();                                                                          \
  }

RunOutcome run(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation, ScriptThread& t) {
  static void* const kHandlers[] = {
      &&op_PushInt, &&op_PushFloat, &&op_PushStr, &&op_PushStr, &&op_PushStr, &&op_PushStr, &&op_PushUndefined,
      &&op_PushSelf, &&op_PushLevel, &&op_PushGame, &&op_PushLevel, &&op_PushVector, &&op_PushEmptyArray,
      &&op_PushFuncPtr, &&op_GetLocal, &&op_SetLocal, &&op_GetField, &&op_GetIndex, &&op_RefLocal, &&op_Reference,
      &&op_Reference, &&op_Reference, &&op_Reference, &&op_Pop, &&op_Neg, &&op_Not, &&op_BitNot, &&op_Not,
      &&op_Add, &&op_Sub, &&op_Mul, &&op_Div, &&op_Mod, &&op_BitAnd, &&op_BitOr, &&op_BitXor,
      &&op_Shl, &&op_Shr, &&op_Eq, &&op_Ne, &&op_Lt, &&op_Le, &&op_Gt, &&op_Ge,
      &&op_Jump, &&op_JumpIf, &&op_JumpIf, &&op_AndJump, &&op_AndJump, &&op_Call, &&op_Call, &&op_Builtin,
      &&op_Builtin, &&op_Return, &&op_ReturnUndefined, &&op_Wait, &&op_Wait, &&op_Event, &&op_Event, &&op_Event,
      &&op_Event, &&op_Reference, &&op_Reference,
      // fused instructions, in the order of Fused (Div and Mod never fuse; their slots fall back)
      &&op_LocalIntAdd, &&op_LocalIntSub, &&op_LocalIntMul, &&op_GetLocal, &&op_GetLocal, &&op_LocalIntBitAnd,
      &&op_LocalIntBitOr, &&op_LocalIntBitXor, &&op_LocalIntShl, &&op_LocalIntShr, &&op_LocalIntEq,
      &&op_LocalIntNe, &&op_LocalIntLt, &&op_LocalIntLe, &&op_LocalIntGt, &&op_LocalIntGe,
      &&op_LocalCompareJumpEq, &&op_LocalCompareJumpNe, &&op_LocalCompareJumpLt, &&op_LocalCompareJumpLe,
      &&op_LocalCompareJumpGt, &&op_LocalCompareJumpGe,
      &&op_LocalLocal, &&op_LocalLocalIndex, &&op_LocalField, &&op_LocalReturn, &&op_LocalIncDec,
      &&op_LocalIncDecJump, &&op_LocalIndexStore, &&op_LocalFieldStore, &&op_AddSetLocal, &&op_AddReturn,
      &&op_LocalIntCall,
  };
  // Verified and quickened code holds no other opcode bytes at instruction starts.
  static_assert(std::size(kHandlers) == kFusedEnd);

  ValueList& stack = t.stack;

  // A push is refused once the stacks of this run and of the runs beneath it would exceed the limit.
  const std::size_t push_limit = vm.stack_base > kStackLimit ? 0 : kStackLimit + 1 - vm.stack_base;
  // The program outlives this run even if a builtin replaces the VM's.
  Run r{vm, host, t, slot, generation, push_limit, {}, false, {}, vm.program};
  const auto enter = [&t, &vm] {
    CallFrame& frame = t.frames.back();
    const std::uint8_t* code = vm.code[frame.function].data();
    return Cursor{&frame, code, code + frame.pc, frame.stack_base, t.locals.data() + frame.locals_base};
  };
  Cursor c = enter();
  Step step{StepKind::Next, nullptr};
  Value returned;  // by the returning frame
  const std::uint8_t* ip = c.ip;
  Op op;
  ORVIK_GSC_NEXT();

op_PushInt:
  if (stack.size() >= push_limit) goto overflow;
  push_int(stack, operand<std::int32_t>(ip + 1));
  ip += 5;
  ORVIK_GSC_NEXT();
op_PushFloat:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_float(operand<float>(ip + 1)));
  ip += 5;
  ORVIK_GSC_NEXT();
op_PushStr: {
  if (stack.size() >= push_limit) goto overflow;
  static constexpr ValueKind kinds[] = {ValueKind::String, ValueKind::LocalizedString, ValueKind::Animation,
                                        ValueKind::AnimTree};
  const ValueKind kind = kinds[*ip - static_cast<int>(Op::PushStr)];
  ::new (stack.claim()) Value(Value::make_text(kind, vm.strings[operand<std::uint32_t>(ip + 1)]));
  ip += 5;
  ORVIK_GSC_NEXT();
}
op_PushUndefined:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value();
  ip += 1;
  ORVIK_GSC_NEXT();
op_PushSelf:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(c.frame->self ? Value::make_object(ObjectHandle::share(c.frame->self)) : Value());
  ip += 1;
  ORVIK_GSC_NEXT();
op_PushLevel:  // and PushAnimGlobal
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_object(static_cast<Op>(*ip) == Op::PushLevel ? vm.level : vm.anim));
  ip += 1;
  ORVIK_GSC_NEXT();
op_PushGame:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(vm.game);
  ip += 1;
  ORVIK_GSC_NEXT();
op_PushVector:
  c.ip = ip;
  step = push_vector(r, c);
  goto stepped;
op_PushEmptyArray:
  if (stack.size() >= push_limit) goto overflow;
  if (variables_exhausted()) {
    r.message = kVariablesExhausted;
    goto fail;
  }
  ::new (stack.claim()) Value(value::new_array());
  ip += 1;
  ORVIK_GSC_NEXT();
op_PushFuncPtr:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_function(static_cast<std::int32_t>(operand<std::uint32_t>(ip + 1))));
  ip += 5;
  ORVIK_GSC_NEXT();

op_GetLocal:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 1)]);
  ip += 3;
  ORVIK_GSC_NEXT();
op_SetLocal:
  if (stack.size() <= c.frame_base) goto underflow;
  ValueList::assign(c.locals[operand<std::uint16_t>(ip + 1)], std::move(stack.back()));
  stack.pop_back();
  ip += 3;
  ORVIK_GSC_NEXT();

op_GetField: {
  if (stack.size() <= c.frame_base) goto underflow;
  const std::uint32_t name = operand<std::uint32_t>(ip + 1);
  if (is_own_field_read(vm, stack.back(), name)) {
    {
      const Value* field = own_field(stack.back().object(), vm.strings[name]);
      Value read = field ? *field : Value();
      stack.back() = std::move(read);
    }
    ip += 5;
    ORVIK_GSC_NEXT();
  }
  {
    auto field = read_field(vm, r.host, stack.back(), name);
    if (!field) {
      r.message = std::move(field.error());
      goto fail;
    }
    stack.back() = std::move(*field);
  }
  ip += 5;
  ORVIK_GSC_NEXT();
}
op_GetIndex: {
  if (stack.size() < c.frame_base + 2) goto underflow;
  {
    const Value& container = stack[stack.size() - 2];
    const Value& key = stack.back();
    if (container.kind() == ValueKind::Array && key.kind() == ValueKind::Int) {
      // Read before the container is let go: the stack may hold its last handle.
      const Value* element = int_element(container.array(), key.as_int());
      Value read = element ? *element : Value();
      stack.pop_back();
      stack.back() = std::move(read);
    } else {
      OpResult element = value::index(container, key);
      if (!element) {
        r.message = std::move(element.error());
        goto fail;
      }
      stack.pop_back();
      stack.back() = std::move(*element);
    }
  }
  ip += 1;
  ORVIK_GSC_NEXT();
}

op_RefLocal:
  if (stack.size() >= push_limit) goto overflow;
  c.ip = ip;
  step = ref_local(r, c, static_cast<std::uint32_t>(c.frame->locals_base) + operand<std::uint16_t>(ip + 1));
  goto stepped;
op_Reference:  // RefGame, RefField, RefIndex, Store, Inc, Dec
  c.ip = ip;
  step = reference_op(r, c, static_cast<Op>(*ip));
  goto stepped;

op_Pop:
  if (stack.size() <= c.frame_base) goto underflow;
  stack.pop_back();
  ip += 1;
  ORVIK_GSC_NEXT();
op_Neg:
  if (stack.size() > c.frame_base && stack.back().kind() == ValueKind::Int) {
    put_int(stack.back(), wrap(0u - static_cast<std::uint32_t>(stack.back().as_int())));
    ip += 1;
    ORVIK_GSC_NEXT();
  }
  c.ip = ip;
  step = operator_op(r, c, Op::Neg);
  goto stepped;
op_BitNot:
  c.ip = ip;
  step = operator_op(r, c, Op::BitNot);
  goto stepped;
op_Not: {  // and ToBool
  if (stack.size() <= c.frame_base) goto underflow;
  Value& v = stack.back();
  const int b = truth(v);
  if (b < 0) {
    r.message = typed("cannot cast ", v, " to bool");
    goto fail;
  }
  put_int(v, static_cast<Op>(*ip) == Op::Not ? 1 - b : b);
  ip += 1;
  ORVIK_GSC_NEXT();
}

  ORVIK_GSC_BINARY(Add)
  ORVIK_GSC_BINARY(Sub)
  ORVIK_GSC_BINARY(Mul)
  ORVIK_GSC_BINARY(BitAnd)
  ORVIK_GSC_BINARY(BitOr)
  ORVIK_GSC_BINARY(BitXor)
  ORVIK_GSC_BINARY(Shl)
  ORVIK_GSC_BINARY(Shr)
  ORVIK_GSC_BINARY(Eq)
  ORVIK_GSC_BINARY(Ne)
  ORVIK_GSC_BINARY(Lt)
  ORVIK_GSC_BINARY(Le)
  ORVIK_GSC_BINARY(Gt)
  ORVIK_GSC_BINARY(Ge)
op_Div:
  op = Op::Div;
  goto binary_slow;
op_Mod:
  op = Op::Mod;
  goto binary_slow;
binary_slow:
  c.ip = ip;
  step = operator_op(r, c, op);
  goto stepped;

op_Jump:
  ORVIK_GSC_TAKE_JUMP();
op_JumpIf: {  // JumpIfFalse, JumpIfTrue
  if (stack.size() <= c.frame_base) goto underflow;
  const int b = truth(stack.back());
  if (b < 0) {
    r.message = typed("cannot cast ", stack.back(), " to bool");
    goto fail;
  }
  stack.drop_plain(1);  // an int or a float
  if (b != (static_cast<Op>(*ip) == Op::JumpIfTrue ? 1 : 0)) {
    ip += 5;
    ORVIK_GSC_NEXT();
  }
  ORVIK_GSC_TAKE_JUMP();
}
op_AndJump: {  // AndJump, OrJump
  if (stack.size() <= c.frame_base) goto underflow;
  const int b = truth(stack.back());
  if (b < 0) {
    r.message = typed("cannot cast ", stack.back(), " to bool");
    goto fail;
  }
  if (b == (static_cast<Op>(*ip) == Op::AndJump ? 0 : 1)) {
    put_int(stack.back(), b);  // the value that decided stays as the int result
    ip += 5 + operand<std::int32_t>(ip + 1);
  } else {
    stack.drop_plain(1);  // an int or a float
    ip += 5;
  }
  ORVIK_GSC_NEXT();
}

op_Call: {  // CallFunc, CallPtr
  const std::uint8_t flags = ip[1];
  std::uint32_t callee;
  std::uint8_t argc;
  const std::uint8_t* next;
  if (static_cast<Op>(*ip) == Op::CallFunc) {
    callee = operand<std::uint32_t>(ip + 2);
    argc = ip[6];
    next = ip + 7;
  } else {
    argc = ip[2];
    next = ip + 3;
    if (stack.size() <= c.frame_base) goto underflow;
    const Value& pointer = stack.back();
    if (pointer.kind() != ValueKind::Function) {
      r.message = typed("", pointer, " is not a function pointer");
      goto fail;
    }
    callee = static_cast<std::uint32_t>(pointer.as_function());
    stack.pop_back();
    // A function value may come from a builtin or another program: check it like outside data.
    if (callee >= vm.call_targets.size()) {
      r.message = "no function " + std::to_string(callee);
      r.fault = true;
      goto fail;
    }
  }
  {
    ObjectHandle self;  // when the call names one
    ScriptObject* self_object = c.frame->self;
    if (flags & bytecode::kCallHasSelf) {
      if (stack.size() <= c.frame_base) goto underflow;
      const Value& target = stack.back();
      if (target.kind() != ValueKind::Object) {
        r.message = typed("", target, " is not an object");
        goto fail;
      }
      self = target.object_handle();
      self_object = self.get();
      stack.pop_back();
    }
    if (vm.call_depth > kMaxCallDepth) {
      r.message = kCallDepth;
      goto fail;
    }
    const CallTarget target = vm.call_targets[callee];
    if (argc > target.param_count) {
      r.message = "function called with too many parameters";
      goto fail;
    }
    if (stack.size() < c.frame_base + argc) goto underflow;
    c.frame->pc = c.offset(next);
    if (flags & bytecode::kCallThread) {
      c.ip = ip;
      if (!self) self = ObjectHandle::share(self_object);
      step = call_thread(r, c, callee, std::move(self), argc, next);
      goto stepped;
    }
    enter_function(vm, t, c, target, callee, self_object, self ? &self : nullptr, argc);
  }
  ip = c.code;
  ORVIK_GSC_NEXT();
}
op_LocalIntCall: {
  // `f(x + 1)`, `f(x - 1)` of an int local: the argument is written straight into the callee's first
  // local. Whenever a part would not simply succeed, the parts run one by one.
  const Value& local = c.locals[operand<std::uint16_t>(ip + 1)];
  const std::uint32_t callee = operand<std::uint32_t>(ip + 11);
  const CallTarget target = vm.call_targets[callee];
  if (local.kind() != ValueKind::Int || stack.size() + 1 >= push_limit || vm.call_depth > kMaxCallDepth ||
      target.param_count == 0) {
    goto op_GetLocal;
  }
  const auto a = static_cast<std::uint32_t>(local.as_int());
  const auto b = static_cast<std::uint32_t>(operand<std::int32_t>(ip + 4));
  const std::int32_t argument = wrap(static_cast<Op>(ip[8]) == Op::Add ? a + b : a - b);
  c.frame->pc = c.offset(ip + 16);
  Value* const params = enter_function(vm, t, c, target, callee, c.frame->self, nullptr, 0);
  write_int(params, argument);  // over the undefined first local
  ip = c.code;
  ORVIK_GSC_NEXT();
}
op_Builtin:
  c.ip = ip;
  step = call_builtin(r, c, static_cast<Op>(*ip));
  goto stepped;

  // `returned` is undefined whenever no return is under way.
op_Return:
  if (stack.size() <= c.frame_base) goto underflow;
  returned.swap(stack.back());
  stack.pop_back();
  goto leave_frame;
op_ReturnUndefined:
  goto leave_frame;
op_LocalReturn:  // the local goes with the frame, so it is handed back rather than copied
  if (stack.size() >= push_limit) goto overflow;
  ValueList::assign(returned, std::move(c.locals[operand<std::uint16_t>(ip + 1)]));
  goto leave_frame;
leave_frame:
  if (!c.frame->endons.empty()) vm::drop_frame_endons(*c.frame);
  --vm.call_depth;
  t.locals.truncate(c.frame->locals_base);
  stack.truncate(c.frame->stack_base);
  t.frames.pop_back();
  if (t.frames.empty()) return RunOutcome{RunOutcome::Kind::Finished, std::move(returned), {}};
  {
    CallFrame& caller = t.frames.back();  // its code was kept when it made the call
    c = Cursor{&caller, caller.code, caller.code + caller.pc, caller.stack_base, t.locals.data() + caller.locals_base};
  }
  ip = c.ip;
  if (stack.size() >= push_limit) {
    // The caller's saved pc points just past its call, which names the call's line.
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{kStackOverflow, {}, false};
    return out;
  }
  stack.push_back(std::move(returned));
  ORVIK_GSC_NEXT();

op_Wait:  // Wait, WaittillFrameEnd
  c.ip = ip;
  step = wait_op(r, c, static_cast<Op>(*ip));
  goto stepped;
op_Event:  // Notify, Endon, Waittill, WaittillMatch
  c.ip = ip;
  step = event_op(r, c, static_cast<Op>(*ip));
  goto stepped;

  // Fused instructions: the fast path when every part would succeed on the common kinds, else the first
  // part alone.
  ORVIK_GSC_LOCAL_INT(Add)
  ORVIK_GSC_LOCAL_INT(Sub)
  ORVIK_GSC_LOCAL_INT(Mul)
  ORVIK_GSC_LOCAL_INT(BitAnd)
  ORVIK_GSC_LOCAL_INT(BitOr)
  ORVIK_GSC_LOCAL_INT(BitXor)
  ORVIK_GSC_LOCAL_INT(Shl)
  ORVIK_GSC_LOCAL_INT(Shr)
  ORVIK_GSC_LOCAL_INT(Eq)
  ORVIK_GSC_LOCAL_INT(Ne)
  ORVIK_GSC_LOCAL_INT(Lt)
  ORVIK_GSC_LOCAL_INT(Le)
  ORVIK_GSC_LOCAL_INT(Gt)
  ORVIK_GSC_LOCAL_INT(Ge)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Eq)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Ne)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Lt)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Le)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Gt)
  ORVIK_GSC_LOCAL_COMPARE_JUMP(Ge)
op_LocalLocal:
  if (stack.size() + 1 >= push_limit) goto op_GetLocal;
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 1)]);
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 4)]);
  ip += 6;
  ORVIK_GSC_NEXT();
op_LocalLocalIndex: {
  // An element of a local array by a local int key needs no copy of the array.
  if (stack.size() + 1 >= push_limit) goto op_GetLocal;
  const Value& container = c.locals[operand<std::uint16_t>(ip + 1)];
  const Value& key = c.locals[operand<std::uint16_t>(ip + 4)];
  if (container.kind() != ValueKind::Array || key.kind() != ValueKind::Int) goto op_GetLocal;
  const Value* element = int_element(container.array(), key.as_int());
  ::new (stack.claim()) Value(element ? Value(*element) : Value());
  ip += 7;
  ORVIK_GSC_NEXT();
}
op_LocalField: {
  // Reading a local's field needs no copy of the local.
  if (stack.size() >= push_limit) goto overflow;
  const Value& owner = c.locals[operand<std::uint16_t>(ip + 1)];
  const std::uint32_t name = operand<std::uint32_t>(ip + 4);
  if (is_own_field_read(vm, owner, name)) {
    const Value* field = own_field(owner.object(), vm.strings[name]);
    ::new (stack.claim()) Value(field ? Value(*field) : Value());
    ip += 8;
    ORVIK_GSC_NEXT();
  }
  {
    auto field = read_field(vm, r.host, owner, name);
    if (!field) {
      ip += 3;
      r.message = std::move(field.error());
      goto fail;
    }
    stack.push_back(std::move(*field));
  }
  ip += 8;
  ORVIK_GSC_NEXT();
}
op_LocalIncDec:
op_LocalIncDecJump: {
  // ++ and -- of a local need no reference box: read, check and store in place.
  if (stack.size() >= push_limit) goto overflow;
  Value& target = c.locals[operand<std::uint16_t>(ip + 1)];
  op = static_cast<Op>(ip[3]);
  if (target.kind() != ValueKind::Int) {
    ip += 3;
    r.message = inc_error(op, target);
    goto fail;
  }
  if (variables_exhausted()) {
    ip += 3;
    r.message = kVariablesExhausted;
    goto fail;
  }
  const auto u = static_cast<std::uint32_t>(target.as_int());
  write_int(&target, wrap(op == Op::Inc ? u + 1 : u - 1));
  // The loop's closing jump usually follows.
  const bool jumps = *ip == kLocalIncDecJump;
  ip += 4;
  if (jumps) ORVIK_GSC_TAKE_JUMP();
  ORVIK_GSC_NEXT();
}
op_LocalIndexStore: {
  // `a[k] = v` into a local array by an int key: stored at once, without a reference box.
  if (stack.size() >= push_limit) goto overflow;
  Value& local = c.locals[operand<std::uint16_t>(ip + 1)];
  if (local.kind() != ValueKind::Array || stack.size() < c.frame_base + 2 || stack.back().kind() != ValueKind::Int ||
      variables_exhausted()) {
    goto op_RefLocal;
  }
  {
    // A list only this local holds is written in place; a shared one is copied first.
    ScriptArray& array =
        local.array().refs == 1 ? const_cast<ScriptArray&>(local.array()) : value::make_unique_array(local);
    const std::int32_t key = stack.back().as_int();
    Value& v = stack[stack.size() - 2];
    // The old value of a rewritten entry is left in v and goes with the stack's pop.
    if (!value::array_set_in_sequence(array, key, v)) value::array_set(array, ArrayKey::from_int(key), std::move(v));
  }
  stack.pop_back();
  stack.pop_back();
  ip += 5;
  ORVIK_GSC_NEXT();
}
op_LocalFieldStore: {
  // `o.f = v` replacing a field a plain object already has: the value moves into the field's slot.
  if (stack.size() >= push_limit) goto overflow;
  const Value& owner = c.locals[operand<std::uint16_t>(ip + 1)];
  if (owner.kind() != ValueKind::Object || stack.size() <= c.frame_base || stack.back().is_undefined()) {
    goto op_RefLocal;
  }
  ScriptObject& object = owner.object();
  if (is_live_entity(object) || object.fields_busy || variables_exhausted()) goto op_RefLocal;
  {
    Value* const field = object.fields.find_value(vm.strings[operand<std::uint32_t>(ip + 4)]);
    if (!field) goto op_RefLocal;
    // The old value goes after the store, as a store through a reference drops it.
    Value old = std::move(*field);
    ValueList::assign(*field, std::move(stack.back()));
    stack.pop_back();
  }
  ip += 9;
  ORVIK_GSC_NEXT();
}
op_AddSetLocal: {
  // `x = a + b` (and `x += b`) of ints: the sum goes straight into the local.
  if (stack.size() < c.frame_base + 2) goto op_Add;
  const Value& left = stack[stack.size() - 2];
  const Value& right = stack.back();
  if (left.kind() != ValueKind::Int || right.kind() != ValueKind::Int) goto op_Add;
  const std::int32_t result = int_operator(Op::Add, left.as_int(), right.as_int());
  stack.drop_plain(2);
  put_int(c.locals[operand<std::uint16_t>(ip + 2)], result);
  ip += 4;
  ORVIK_GSC_NEXT();
}

op_AddReturn: {
  // `return a + b;` of ints: the sum is the returned value.
  if (stack.size() < c.frame_base + 2) goto op_Add;
  const Value& left = stack[stack.size() - 2];
  const Value& right = stack.back();
  if (left.kind() != ValueKind::Int || right.kind() != ValueKind::Int) goto op_Add;
  write_int(&returned, int_operator(Op::Add, left.as_int(), right.as_int()));
  stack.drop_plain(2);
  goto leave_frame;
}

stepped:  // an instruction handled outside the loop
  switch (step.kind) {
    case StepKind::Next:
      ip = step.at;
      ORVIK_GSC_NEXT();
    case StepKind::Fail:
      ip = step.at;
      goto fail;
    case StepKind::Leave:
      return std::move(r.outcome);
  }

underflow:
  r.message = kUnderflow;
  r.fault = true;
  goto fail;
overflow:
  r.message = kStackOverflow;
fail:
  // Inside the failing instruction, so that the line reported is its line.
  c.frame->pc = c.offset(ip) + 1;
  {
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{std::move(r.message), {}, r.fault};
    return out;
  }
}

#undef ORVIK_GSC_LOCAL_COMPARE_JUMP
#undef ORVIK_GSC_LOCAL_INT
#undef ORVIK_GSC_BINARY
#undef ORVIK_GSC_TAKE_JUMP
#undef ORVIK_GSC_NEXT
#pragma GCC diagnostic pop

}  // namespace gsc::interp
