#include "gsc/interp.h"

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

bool is_live_entity(const ScriptObject& object) { return object.cls <= 3 && !object.dead; }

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
  switch (self.object().cls) {
    case 4: return "struct is not an entity";
    case 5: return "level is not an entity";
    case 6: return "anim is not an entity";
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
    if (*ticks >= 1) vm::reset_timeout(vm);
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
    const std::uint64_t serial = waiter.serial;
    value::add_waiter(*target->object, target->name, std::move(waiter));
    c.frame->endons.push_back(EndonRecord{std::move(target->object), std::move(target->name), serial});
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
// sequence still lands on plain instructions, and offsets (hence error lines) do not change.
enum Fused : std::uint8_t {
  kLocalIntCompareJump = kOpCount,  // GetLocal, PushInt, Eq..Ge, JumpIfFalse or JumpIfTrue
  kLocalIntOperator,                // GetLocal, PushInt, an operator other than Div and Mod
  kLocalLocal,                      // GetLocal, GetLocal
  kLocalField,                      // GetLocal, GetField
  kLocalIncDec,                     // RefLocal, Inc or Dec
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

}  // namespace

std::vector<std::uint8_t> quicken(std::span<const std::uint8_t> code) {
  std::vector<std::uint8_t> out(code.begin(), code.end());
  // The opcode at `at`, or none past the end (verified code never ends inside an instruction).
  const auto op_at = [&](std::size_t at) -> std::optional<Op> {
    if (at >= code.size()) return std::nullopt;
    return static_cast<Op>(code[at]);
  };
  const auto length = [&](std::size_t at) { return bytecode::instruction_length(static_cast<Op>(code[at])); };
  const auto starts_fusion = [&](std::size_t at) {
    const auto op = op_at(at);
    if (op != Op::GetLocal) return false;
    const auto second = op_at(at + 3);
    return second == Op::PushInt || second == Op::GetField;
  };

  for (std::size_t at = 0; at < code.size(); at += length(at)) {
    const Op op = static_cast<Op>(code[at]);
    if (op == Op::RefLocal) {
      const auto next = op_at(at + 3);
      if (next == Op::Inc || next == Op::Dec) out[at] = kLocalIncDec;
      continue;
    }
    if (op != Op::GetLocal) continue;
    const auto second = op_at(at + 3);
    if (second == Op::PushInt) {
      const auto third = op_at(at + 8);
      if (third && is_int_operator(*third)) {
        const auto fourth = op_at(at + 9);
        if (is_comparison(*third) && (fourth == Op::JumpIfFalse || fourth == Op::JumpIfTrue)) {
          out[at] = kLocalIntCompareJump;
        } else {
          out[at] = kLocalIntOperator;
        }
      }
    } else if (second == Op::GetField) {
      out[at] = kLocalField;
    } else if (second == Op::GetLocal && !starts_fusion(at + 3)) {
      out[at] = kLocalLocal;
    }
  }
  return out;
}

// Each handler jumps straight to the next instruction's handler: one indirect branch per handler predicts
// far better than the single one of a switch. (Labels as values are a GCC extension.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define ORVIK_GSC_NEXT()   \
  do {                     \
    ip = c.ip;             \
    goto* kHandlers[*ip];  \
  } while (false)

RunOutcome run(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation, ScriptThread& t) {
  static void* const kHandlers[] = {
      &&op_PushInt, &&op_PushFloat, &&op_PushStr, &&op_PushStr, &&op_PushStr, &&op_PushStr, &&op_PushUndefined,
      &&op_PushSelf, &&op_PushLevel, &&op_PushGame, &&op_PushLevel, &&op_PushVector, &&op_PushEmptyArray,
      &&op_PushFuncPtr, &&op_GetLocal, &&op_SetLocal, &&op_GetField, &&op_GetIndex, &&op_RefLocal, &&op_Reference,
      &&op_Reference, &&op_Reference, &&op_Reference, &&op_Pop, &&op_Neg, &&op_Not, &&op_BitNot, &&op_Not,
      &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary,
      &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary, &&op_Binary,
      &&op_Jump, &&op_JumpIf, &&op_JumpIf, &&op_AndJump, &&op_AndJump, &&op_Call, &&op_Call, &&op_Builtin,
      &&op_Builtin, &&op_Return, &&op_Return, &&op_Wait, &&op_Wait, &&op_Event, &&op_Event, &&op_Event, &&op_Event,
      &&op_Reference, &&op_Reference,
      // fused instructions, in the order of Fused
      &&op_LocalIntCompareJump, &&op_LocalIntOperator, &&op_LocalLocal, &&op_LocalField, &&op_LocalIncDec,
  };
  // Verified and quickened code holds no other opcode bytes at instruction starts.
  static_assert(std::size(kHandlers) == kFusedEnd);

  // The program outlives this run even if a builtin replaces the VM's.
  const std::shared_ptr<const Program> program = vm.program;
  const std::vector<ProgramFunction>& functions = program->functions;
  ValueList& stack = t.stack;

  // A push is refused once the stacks of this run and of the runs beneath it would exceed the limit.
  const std::size_t push_limit = vm.stack_base > kStackLimit ? 0 : kStackLimit + 1 - vm.stack_base;
  Run r{vm, host, t, slot, generation, push_limit, {}, false, {}};
  const auto enter = [&t, &vm] {
    CallFrame& frame = t.frames.back();
    const std::uint8_t* code = vm.code[frame.function].data();
    return Cursor{&frame, code, code + frame.pc, frame.stack_base, t.locals.data() + frame.locals_base};
  };
  Cursor c = enter();
  Step step{StepKind::Next, nullptr};
  const std::uint8_t* ip = c.ip;
  Op op;
  ORVIK_GSC_NEXT();

op_PushInt:
  if (stack.size() >= push_limit) goto overflow;
  push_int(stack, operand<std::int32_t>(ip + 1));
  c.ip = ip + 5;
  ORVIK_GSC_NEXT();
op_PushFloat:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_float(operand<float>(ip + 1)));
  c.ip = ip + 5;
  ORVIK_GSC_NEXT();
op_PushStr: {
  if (stack.size() >= push_limit) goto overflow;
  static constexpr ValueKind kinds[] = {ValueKind::String, ValueKind::LocalizedString, ValueKind::Animation,
                                        ValueKind::AnimTree};
  const ValueKind kind = kinds[*ip - static_cast<int>(Op::PushStr)];
  ::new (stack.claim()) Value(Value::make_text(kind, vm.strings[operand<std::uint32_t>(ip + 1)]));
  c.ip = ip + 5;
  ORVIK_GSC_NEXT();
}
op_PushUndefined:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value();
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_PushSelf:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(c.frame->self ? Value::make_object(c.frame->self) : Value());
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_PushLevel:  // and PushAnimGlobal
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_object(static_cast<Op>(*ip) == Op::PushLevel ? vm.level : vm.anim));
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_PushGame:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(vm.game);
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_PushVector:
  step = push_vector(r, c);
  goto stepped;
op_PushEmptyArray:
  if (stack.size() >= push_limit) goto overflow;
  if (variables_exhausted()) {
    r.message = kVariablesExhausted;
    goto fail;
  }
  ::new (stack.claim()) Value(value::new_array());
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_PushFuncPtr:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(Value::make_function(static_cast<std::int32_t>(operand<std::uint32_t>(ip + 1))));
  c.ip = ip + 5;
  ORVIK_GSC_NEXT();

op_GetLocal:
  if (stack.size() >= push_limit) goto overflow;
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 1)]);
  c.ip = ip + 3;
  ORVIK_GSC_NEXT();
op_SetLocal:
  if (stack.size() <= c.frame_base) goto underflow;
  ValueList::assign(c.locals[operand<std::uint16_t>(ip + 1)], std::move(stack.back()));
  stack.pop_back();
  c.ip = ip + 3;
  ORVIK_GSC_NEXT();

op_GetField: {
  if (stack.size() <= c.frame_base) goto underflow;
  auto field = read_field(vm, host, stack.back(), operand<std::uint32_t>(ip + 1));
  if (!field) {
    r.message = std::move(field.error());
    goto fail;
  }
  stack.back() = std::move(*field);
  c.ip = ip + 5;
  ORVIK_GSC_NEXT();
}
op_GetIndex: {
  if (stack.size() < c.frame_base + 2) goto underflow;
  OpResult element = value::index(stack[stack.size() - 2], stack.back());
  if (!element) {
    r.message = std::move(element.error());
    goto fail;
  }
  stack.pop_back();
  stack.back() = std::move(*element);
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
}

op_RefLocal:
  if (stack.size() >= push_limit) goto overflow;
  step = ref_local(r, c, static_cast<std::uint32_t>(c.frame->locals_base) + operand<std::uint16_t>(ip + 1));
  goto stepped;
op_Reference:  // RefGame, RefField, RefIndex, Store, Inc, Dec
  step = reference_op(r, c, static_cast<Op>(*ip));
  goto stepped;

op_Pop:
  if (stack.size() <= c.frame_base) goto underflow;
  stack.pop_back();
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
op_Neg:
  if (stack.size() > c.frame_base && stack.back().kind() == ValueKind::Int) {
    put_int(stack.back(), wrap(0u - static_cast<std::uint32_t>(stack.back().as_int())));
    c.ip = ip + 1;
    ORVIK_GSC_NEXT();
  }
  step = operator_op(r, c, Op::Neg);
  goto stepped;
op_BitNot:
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
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
}
op_Binary: {
  op = static_cast<Op>(*ip);
  if (stack.size() < c.frame_base + 2) goto underflow;
  Value& left = stack[stack.size() - 2];
  const Value& right = stack.back();
  // Int pairs are computed here; everything else goes to the operators.
  if (left.kind() != ValueKind::Int || right.kind() != ValueKind::Int || !is_int_operator(op)) {
    step = operator_op(r, c, op);
    goto stepped;
  }
  const std::int32_t result = int_operator(op, left.as_int(), right.as_int());
  stack.pop_back();
  put_int(left, result);
  c.ip = ip + 1;
  ORVIK_GSC_NEXT();
}

op_Jump: {
  const std::int32_t offset = operand<std::int32_t>(ip + 1);
  if (offset < 0 && (++vm.backward_jumps & 0xFF) == 0 && watchdog_expired(vm)) {
    r.message = kInfiniteLoop;
    goto fail;
  }
  c.ip = ip + 5 + offset;
  ORVIK_GSC_NEXT();
}
op_JumpIf: {  // JumpIfFalse, JumpIfTrue
  if (stack.size() <= c.frame_base) goto underflow;
  const int b = truth(stack.back());
  if (b < 0) {
    r.message = typed("cannot cast ", stack.back(), " to bool");
    goto fail;
  }
  stack.pop_back();
  if (b != (static_cast<Op>(*ip) == Op::JumpIfTrue ? 1 : 0)) {
    c.ip = ip + 5;
    ORVIK_GSC_NEXT();
  }
  const std::int32_t offset = operand<std::int32_t>(ip + 1);
  if (offset < 0 && (++vm.backward_jumps & 0xFF) == 0 && watchdog_expired(vm)) {
    r.message = kInfiniteLoop;
    goto fail;
  }
  c.ip = ip + 5 + offset;
  ORVIK_GSC_NEXT();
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
    c.ip = ip + 5 + operand<std::int32_t>(ip + 1);
  } else {
    stack.pop_back();
    c.ip = ip + 5;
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
    if (callee >= functions.size()) {
      r.message = "no function " + std::to_string(callee);
      r.fault = true;
      goto fail;
    }
  }
  ObjectHandle self;
  if (flags & bytecode::kCallHasSelf) {
    if (stack.size() <= c.frame_base) goto underflow;
    const Value& target = stack.back();
    if (target.kind() != ValueKind::Object) {
      r.message = typed("", target, " is not an object");
      goto fail;
    }
    self = target.object_handle();
    stack.pop_back();
  } else {
    self = c.frame->self;
  }
  if (vm.call_depth > kMaxCallDepth) {
    r.message = kCallDepth;
    goto fail;
  }
  const ProgramFunction& function = functions[callee];
  if (argc > function.param_count) {
    r.message = "function called with too many parameters";
    goto fail;
  }
  if (stack.size() < c.frame_base + argc) goto underflow;
  c.frame->pc = c.offset(next);
  if (flags & bytecode::kCallThread) {
    step = call_thread(r, c, callee, std::move(self), argc, next);
    goto stepped;
  }
  const std::size_t base = t.locals.size();
  t.locals.resize(base + function.local_count);
  for (std::size_t i = 0; i < argc; ++i) {
    ValueList::assign(t.locals[base + i], std::move(stack.back()));
    stack.pop_back();
  }
  CallFrame& callee_frame = t.frames.emplace_back();
  callee_frame.self = std::move(self);
  callee_frame.locals_base = base;
  callee_frame.stack_base = stack.size();
  callee_frame.serial = ++vm.serial_counter;
  callee_frame.function = callee;
  ++vm.call_depth;
  c = enter();
  ORVIK_GSC_NEXT();
}
op_Builtin:
  step = call_builtin(r, c, static_cast<Op>(*ip));
  goto stepped;

op_Return: {  // Return, ReturnUndefined
  Value result;
  if (static_cast<Op>(*ip) == Op::Return) {
    if (stack.size() <= c.frame_base) goto underflow;
    result = std::move(stack.back());
    stack.pop_back();
  }
  if (!c.frame->endons.empty()) vm::drop_frame_endons(*c.frame);
  --vm.call_depth;
  t.locals.resize(c.frame->locals_base);
  stack.resize(c.frame->stack_base);
  t.frames.pop_back();
  if (t.frames.empty()) return RunOutcome{RunOutcome::Kind::Finished, std::move(result), {}};
  c = enter();
  if (stack.size() >= push_limit) {
    // The caller's saved pc points just past its call, which names the call's line.
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{kStackOverflow, {}, false};
    return out;
  }
  stack.push_back(std::move(result));
  ORVIK_GSC_NEXT();
}

op_Wait:  // Wait, WaittillFrameEnd
  step = wait_op(r, c, static_cast<Op>(*ip));
  goto stepped;
op_Event:  // Notify, Endon, Waittill, WaittillMatch
  step = event_op(r, c, static_cast<Op>(*ip));
  goto stepped;

  // Fused instructions: the fast path when every part would succeed on ints, else the first part alone.
op_LocalIntCompareJump: {
  const Value& local = c.locals[operand<std::uint16_t>(ip + 1)];
  if (local.kind() != ValueKind::Int || stack.size() + 1 >= push_limit) goto op_GetLocal;
  const std::int32_t b = int_operator(static_cast<Op>(ip[8]), local.as_int(), operand<std::int32_t>(ip + 4));
  if (b != (static_cast<Op>(ip[9]) == Op::JumpIfTrue ? 1 : 0)) {
    c.ip = ip + 14;
    ORVIK_GSC_NEXT();
  }
  const std::int32_t offset = operand<std::int32_t>(ip + 10);
  if (offset < 0 && (++vm.backward_jumps & 0xFF) == 0 && watchdog_expired(vm)) {
    c.ip = ip + 9;
    r.message = kInfiniteLoop;
    goto fail;
  }
  c.ip = ip + 14 + offset;
  ORVIK_GSC_NEXT();
}
op_LocalIntOperator: {
  const Value& local = c.locals[operand<std::uint16_t>(ip + 1)];
  if (local.kind() != ValueKind::Int || stack.size() + 1 >= push_limit) goto op_GetLocal;
  push_int(stack, int_operator(static_cast<Op>(ip[8]), local.as_int(), operand<std::int32_t>(ip + 4)));
  c.ip = ip + 9;
  ORVIK_GSC_NEXT();
}
op_LocalLocal:
  if (stack.size() + 1 >= push_limit) goto op_GetLocal;
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 1)]);
  ::new (stack.claim()) Value(c.locals[operand<std::uint16_t>(ip + 4)]);
  c.ip = ip + 6;
  ORVIK_GSC_NEXT();
op_LocalField: {
  // Reading a local's field needs no copy of the local.
  if (stack.size() >= push_limit) goto overflow;
  auto field = read_field(vm, host, c.locals[operand<std::uint16_t>(ip + 1)], operand<std::uint32_t>(ip + 4));
  if (!field) {
    c.ip = ip + 3;
    r.message = std::move(field.error());
    goto fail;
  }
  stack.push_back(std::move(*field));
  c.ip = ip + 8;
  ORVIK_GSC_NEXT();
}
op_LocalIncDec: {
  // ++ and -- of a local need no reference box: read, check and store in place.
  if (stack.size() >= push_limit) goto overflow;
  Value& target = c.locals[operand<std::uint16_t>(ip + 1)];
  op = static_cast<Op>(ip[3]);
  if (target.kind() != ValueKind::Int) {
    c.ip = ip + 3;
    r.message = inc_error(op, target);
    goto fail;
  }
  if (variables_exhausted()) {
    c.ip = ip + 3;
    r.message = kVariablesExhausted;
    goto fail;
  }
  const auto u = static_cast<std::uint32_t>(target.as_int());
  put_int(target, wrap(op == Op::Inc ? u + 1 : u - 1));
  c.ip = ip + 4;
  ORVIK_GSC_NEXT();
}

stepped:  // an instruction handled outside the loop
  switch (step.kind) {
    case StepKind::Next:
      c.ip = step.at;
      ORVIK_GSC_NEXT();
    case StepKind::Fail:
      c.ip = step.at;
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
  c.frame->pc = c.offset(c.ip) + 1;
  {
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{std::move(r.message), {}, r.fault};
    return out;
  }
}

#undef ORVIK_GSC_NEXT
#pragma GCC diagnostic pop

}  // namespace gsc::interp
