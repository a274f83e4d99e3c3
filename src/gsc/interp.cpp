#include "gsc/detail/interp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gsc/detail/fused.h"
#include "gsc/ops.h"
#include "util/bytes.h"
#include "util/check.h"

namespace gsc::interp {
namespace {

constexpr const char* kUnderflow = "value stack underflow";
constexpr const char* kStackOverflow = "Internal script stack overflow";
constexpr const char* kCallDepth = "script stack overflow (too many embedded function calls)";
constexpr const char* kInfiniteLoop = "potential infinite loop in script";

// Operands are read by the instruction's row of the table: where an operand lies and what it is read as
// follow from the row, so no handler counts bytes of its own.
// The type an operand of a kind is read as, by the kind's number.
template <OperandKind K>
using OperandType = std::tuple_element_t<static_cast<std::size_t>(K),
                                         std::tuple<std::uint8_t, std::uint16_t, std::uint32_t, std::int32_t, float>>;
static_assert(std::is_same_v<OperandType<OperandKind::Index>, std::uint32_t> &&
              std::is_same_v<OperandType<OperandKind::F32>, float>);

// Operand `k` of the `op` instruction at `at`.
template <Op op, std::size_t k>
[[gnu::always_inline]] inline auto arg(const std::uint8_t* at) {
  static_assert(k < bytecode::info(op).operand_count, "the instruction has no such operand");
  using T = OperandType<bytecode::info(op).operands[k]>;
  return util::load_le<T>(at + bytecode::operand_offset(op, k));
}

template <Op op>
inline constexpr std::size_t kLength = bytecode::instruction_length(op);

// Where the next instruction of a sequence starts, counted from the sequence's first one.
template <Op... ops>
inline constexpr std::size_t kAfter = (std::size_t{0} + ... + bytecode::instruction_length(ops));

std::int32_t wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }

// Truth of a value for Not, ToBool and the conditional jumps: 0 false, 1 true, -1 for kinds that have none.
[[gnu::always_inline]] inline int truth(const Value& v) {
  if (v.kind() == ValueKind::Int) return v.as_int() != 0 ? 1 : 0;
  if (v.kind() == ValueKind::Float) return v.as_float() == 0.0f ? 0 : 1;  // NaN is true
  return -1;
}

// An int is written as two 8-byte words (tag and payload, then the unused half), the widths in which the
// next copy of the slot reads it, so that the read is served from the store buffer without a stall.
// Relies on Value's layout: the 32-bit tag, the 32-bit payload, then 8 more bytes. The first word is the
// int's head: its tag and payload.
[[gnu::always_inline]] inline std::uint64_t int_head(std::int32_t i) {
  return static_cast<std::uint64_t>(ValueKind::Int) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32);
}
// A float's head word likewise: its tag and its bits.
[[gnu::always_inline]] inline std::uint64_t float_head(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  return static_cast<std::uint64_t>(ValueKind::Float) | (static_cast<std::uint64_t>(bits) << 32);
}
// A value's head word, its tag and low payload, as one load.
[[gnu::always_inline]] inline std::uint64_t head_word(const Value& v) {
  std::uint64_t head;
  std::memcpy(&head, static_cast<const void*>(&v), 8);
  return head;
}
// The head of the int sum of two ints, from their heads: the payloads add in the high halves, where the carry
// out of the word is the wrap, and the two tags make one too many.
[[gnu::always_inline]] inline std::uint64_t int_sum_head(std::uint64_t a, std::uint64_t b) {
  return a + b - static_cast<std::uint64_t>(ValueKind::Int);
}
[[gnu::always_inline]] inline void write_int_head(void* slot, std::uint64_t head) {
  static_assert(sizeof(Value) == 16);
  const std::uint64_t tail = 0;
  std::memcpy(slot, &head, 8);
  std::memcpy(static_cast<char*>(slot) + 8, &tail, 8);
}
[[gnu::always_inline]] inline void write_int(void* slot, std::int32_t i) { write_int_head(slot, int_head(i)); }
// An int slot stepped in place (`i++`): an int's second word is always zero, so only the head changes, and
// the loop's next read of the slot still finds each word in one store.
[[gnu::always_inline]] inline void step_int(Value& slot, std::int32_t i) {
  const std::uint64_t head = int_head(i);
  std::memcpy(static_cast<void*>(&slot), &head, 8);
}
template <class Values>
[[gnu::always_inline]] inline void push_int(Values& stack, std::int32_t i) {
  write_int(stack.claim(), i);
}
// A float is written likewise. Its callers take the slot before they compute the float: a float kept
// across a call is stored in four bytes and, as the compiler builds the tag word from it, read back in
// eight, a load that no store can serve.
[[gnu::always_inline]] inline void write_float(void* slot, float f) {
  const std::uint64_t head = float_head(f);
  const std::uint64_t tail = 0;
  std::memcpy(slot, &head, 8);
  std::memcpy(static_cast<char*>(slot) + 8, &tail, 8);
}
// Whether a slot holds undefined, an int or a float, the kinds a local that takes numbers holds: one
// compare, before the full test of holds_nothing.
[[gnu::always_inline]] inline bool holds_number_or_nothing(const Value& slot) {
  static_assert(ValueKind::Undefined < ValueKind::Int && ValueKind::Int < ValueKind::Float);
  return slot.kind() <= ValueKind::Float;
}
// An int given as its head word, as int_sum_head makes it. put_int is not made through it: the handlers
// that store an int computed from its value came out longer that way.
[[gnu::always_inline]] inline void put_int_head(Value& slot, std::uint64_t head) {
  if (holds_number_or_nothing(slot)) [[likely]] {
    write_int_head(static_cast<void*>(&slot), head);
  } else if (ValueList::holds_nothing(slot)) {
    write_int_head(static_cast<void*>(&slot), head);
  } else {
    slot = Value::make_int(static_cast<std::int32_t>(head >> 32));
  }
}
[[gnu::always_inline]] inline void put_int(Value& slot, std::int32_t i) {
  if (holds_number_or_nothing(slot)) [[likely]] {
    write_int(static_cast<void*>(&slot), i);
  } else if (ValueList::holds_nothing(slot)) {
    write_int(static_cast<void*>(&slot), i);
  } else {
    slot = Value::make_int(i);
  }
}
[[gnu::always_inline]] inline void put_float(Value& slot, float f) {
  if (holds_number_or_nothing(slot)) [[likely]] {
    write_float(static_cast<void*>(&slot), f);
  } else if (ValueList::holds_nothing(slot)) {
    write_float(static_cast<void*>(&slot), f);
  } else {
    slot = Value::make_float(f);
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

[[gnu::noinline]] bool watchdog_expired(Vm& vm) {
  if (vm.watchdog_restart_due) {  // a wait gave the time back since the last look
    vm::reset_timeout(vm);
    return false;
  }
  return vm.clock->now() - vm.watchdog_start >= vm.watchdog_limit;
}

std::optional<ArrayKey> array_key(const Value& key) {
  if (key.kind() == ValueKind::Int) return ArrayKey::from_int(key.as_int());
  if (key.kind() == ValueKind::String) return ArrayKey::from_text(key.text_handle());
  return std::nullopt;
}

// Where the running frame's code is; rebuilt whenever the top frame changes. (Its locals are in Regs.)
struct Cursor {
  CallFrame* frame;
  const std::uint8_t* code;
  std::size_t frame_base;  // stack values below it belong to the callers

  std::uint64_t offset(const std::uint8_t* at) const { return static_cast<std::uint64_t>(at - code); }
};

// What a run shares between its instructions. Handlers give the address of the next instruction; one
// that leaves the run (a failure, a wait, the end) gives kExit, whose one byte is the opcode of the
// dispatch table's exit, so that leaving costs the loop no test of its own.
struct Run {
  Vm& vm;
  ScriptHost& host;
  ScriptThread& t;
  std::uint32_t slot;
  std::uint32_t generation;
  std::size_t push_limit;
  Cursor c;
  const std::uint8_t* fail_at = nullptr;  // the failing instruction, when the run fails with `message`
  std::string message;
  bool fault = false;
  RunOutcome outcome;  // when the run leaves otherwise
  // Held here rather than in the loop's own variables, which are best kept for what every instruction uses.
  std::shared_ptr<const Program> program;
  // The VM's count of backward jumps, carried here while the run lasts. Counted through the VM's address,
  // every loop's closing jump was a load, add and store on a pointer loaded first, a chain each iteration
  // waited for; in the loop's own stack frame it is one instruction the CPU keeps at register speed. A run
  // started inside this one (a thread called at once) counts on from the VM's count and this run's count
  // then replaces it: the watchdog's look comes at most one round of jumps later.
  std::uint8_t backward_jumps = 0;
  // The VM's call depth, carried here while the run lasts for the same reason: every call and return
  // counted it through the VM's address, a load, add and store that the next call's test waited for. It
  // is written back to the VM before anything outside the loop may look at it (see outside) and when the
  // run ends, and read back after a thread called at once.
  std::uint64_t call_depth = 0;
  // The thread's count of locals, as in its list, which the calls and returns keep here as well, so that a
  // call does not load the count that the call or return before it has just stored: a chain through memory
  // from each call to the next. Nothing else changes the count while the run lasts.
  std::uint64_t locals_size = 0;
  // A call made below this depth needs neither the test of the depth limit nor the three of its room: the
  // lists have room for that many frames even if each is the largest any function makes (see
  // call_room_depth), so one compare with the depth, which the call holds already, stands for the four. It
  // depends only on the lists' capacities, which never shrink, so it holds for the whole run; found by the
  // run's first call.
  std::uint64_t room_depth = 0;
};

// The code address a handler gives to leave the run.
constexpr std::uint8_t kExit[1] = {kExitOpcode};

// Leaving the run. A failure keeps the failing instruction, whose line the error reports.
[[gnu::cold, gnu::noinline]] const std::uint8_t* fail(Run& r, const std::uint8_t* at, std::string message,
                                                      bool fault = false) {
  r.message = std::move(message);
  r.fault = fault;
  r.fail_at = at;
  return kExit;
}
[[gnu::cold, gnu::noinline]] const std::uint8_t* underflow(Run& r, const std::uint8_t* at) {
  return fail(r, at, kUnderflow, true);
}
[[gnu::cold, gnu::noinline]] const std::uint8_t* overflow(Run& r, const std::uint8_t* at) {
  return fail(r, at, kStackOverflow);
}
const std::uint8_t* leave(Run& r, RunOutcome::Kind kind) {
  r.outcome.kind = kind;
  return kExit;
}

// Endons fired while a call ran (thread call, builtin, notify) end frames of this thread once it returns.
[[gnu::noinline]] const std::uint8_t* take_posted_endons(Run& r, const std::uint8_t* next) {
  const std::optional<std::size_t> lowest = vm::take_pending_endons(r.vm.slots, r.slot, r.t);
  if (!lowest) return next;
  if (*lowest == 0) return leave(r, RunOutcome::Kind::Ended);
  r.call_depth -= vm::unwind_thread(r.t, *lowest);
  r.t.wait.kind = WaitKind::Tick;
  r.t.wait.wake_tick = r.vm.current_tick;
  vm::schedule_wake_first(r.vm, r.vm.current_tick, r.slot, r.generation);
  return leave(r, RunOutcome::Kind::Parked);
}
// Most calls fire none: that test stays in the caller.
[[gnu::always_inline]] inline const std::uint8_t* after_call(Run& r, const std::uint8_t* next) {
  if (r.vm.slots[r.slot].posted_endons.empty()) [[likely]] return next;
  return take_posted_endons(r, next);
}

[[gnu::noinline]] const std::uint8_t* push_vector(Run& r, Cursor c, const std::uint8_t* at) {
  ValueList& stack = r.t.stack;
  if (stack.size() < c.frame_base + 3) return underflow(r, at);
  float xyz[3];
  for (int i = 0; i < 3; ++i) {
    const Value& v = stack[stack.size() - 1 - i];  // x on top, then y, then z
    if (v.kind() == ValueKind::Int) {
      xyz[i] = static_cast<float>(v.as_int());
    } else if (v.kind() == ValueKind::Float) {
      xyz[i] = v.as_float();
    } else {
      return fail(r, at, typed("type ", v, " is not a float"));
    }
  }
  stack.resize(stack.size() - 3);
  stack.push_back(Value::make_vector(xyz[0], xyz[1], xyz[2]));
  return at + kLength<Op::PushVector>;
}

// `RefIndex; Store` at `index_at`, after a reference: the key below the reference and the value below the
// key, stored through the one-key path without a reference box. `store` receives the key and the value.
template <class StoreOne>
const std::uint8_t* store_one_key(Run& r, const Cursor& c, const std::uint8_t* index_at, StoreOne store) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const store_at = index_at + kLength<Op::RefIndex>;
  if (stack.size() <= c.frame_base) return underflow(r, index_at);
  std::optional<ArrayKey> key = array_key(stack.back());
  if (!key) return fail(r, index_at, typed("", stack.back(), " is not an array index"));
  if (stack.size() < c.frame_base + 2) return underflow(r, store_at);
  if (variables_exhausted()) return fail(r, store_at, kVariablesExhausted);
  auto stored = store(*key, std::move(stack[stack.size() - 2]));
  if (!stored) return fail(r, store_at, std::move(stored.error()));
  stack.resize(stack.size() - 2);
  return store_at + kLength<Op::Store>;
}

bool is_index_store(const std::uint8_t* at) {
  return static_cast<Op>(at[0]) == Op::RefIndex && static_cast<Op>(at[kLength<Op::RefIndex>]) == Op::Store;
}

// A field reference on `owner` by the RefField at `at`; a following Store, Inc or Dec is done at once, so
// the common `x.f = v` and `x.f++` make no reference box.
[[gnu::noinline]] const std::uint8_t* ref_field(Run& r, Cursor c, const std::uint8_t* at, Value owner) {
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
  ref.field = r.vm.strings[arg<Op::RefField, 0>(at)];
  owner.reset();

  const std::uint8_t* const next = at + kLength<Op::RefField>;
  const Op next_op = static_cast<Op>(*next);
  if (is_index_store(next)) {
    ScriptObject& object = *ref.object;
    return store_one_key(r, c, next, [&](const ArrayKey& key, Value v) {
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
    return next + kLength<Op::Store>;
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
    return next + kLength<Op::Inc>;
  }
  stack.push_back(Value::make_reference(std::move(ref)));
  return next;
}

// RefLocal not followed by ++ or --: `a[k] = v` is stored at once, a field of the local needs no box.
[[gnu::noinline]] const std::uint8_t* ref_local(Run& r, Cursor c, const std::uint8_t* at, std::uint32_t index) {
  ValueList& stack = r.t.stack;
  const std::uint8_t* const next = at + kLength<Op::RefLocal>;
  if (static_cast<Op>(*next) == Op::RefField) return ref_field(r, c, next, r.t.locals[index]);
  if (is_index_store(next)) {
    Value& local = r.t.locals[index];
    return store_one_key(r, c, next, [&](const ArrayKey& key, Value v) {
      return value::assign_path(local, std::span(&key, 1), std::move(v));
    });
  }
  RefTarget ref;
  ref.base = RefTarget::Base::Local;
  ref.local = index;
  stack.push_back(Value::make_reference(std::move(ref)));
  return next;
}

// RefGame, RefField, RefIndex, Store, Inc and Dec.
[[gnu::noinline]] const std::uint8_t* reference_op(Run& r, Cursor c, const std::uint8_t* at) {
  ValueList& stack = r.t.stack;
  const Op op = static_cast<Op>(*at);
  switch (op) {
    case Op::RefGame: {
      if (stack.size() >= r.push_limit) return overflow(r, at);
      const std::uint8_t* const next = at + kLength<Op::RefGame>;
      if (is_index_store(next)) {
        return store_one_key(r, c, next, [&](const ArrayKey& key, Value v) {
          return value::assign_path(r.vm.game, std::span(&key, 1), std::move(v));
        });
      }
      RefTarget ref;
      ref.base = RefTarget::Base::Game;
      stack.push_back(Value::make_reference(std::move(ref)));
      return next;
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
      return at + kLength<Op::RefIndex>;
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
      return at + kLength<Op::Store>;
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
      return at + kLength<Op::Inc>;
    }
  }
}

// Enters a script function whose call passed every test and whose locals, from `base` up, are made: its
// frame, and the cursor on it. `self` holds the callee's self when the call named one; null when it borrows
// the caller's.
[[gnu::always_inline]] inline void push_frame(Run& r, ScriptThread& t, Cursor& c, const CallTarget& target,
                                              std::uint32_t callee, ScriptObject* self_object, ObjectHandle* self,
                                              std::size_t base, std::size_t stack_base) {
  // The room was made before the call began (see room_for_call), so the frame list never grows here.
#ifndef NDEBUG
  ORVIK_CHECK(t.frames.has_room() && c.frame == &t.frames.back(), "a call made its frame without room");
#endif
  // The frame's serial is drawn by its first endon: only frames that make one are ever looked up by it.
  CallFrame& frame = self ? t.frames.emplace_above(c.frame, self_object, std::move(*self), target.code, base,
                                                   stack_base, callee)
                          : t.frames.emplace_above(c.frame, self_object, target.code, base, stack_base, callee);
  ++r.call_depth;
  // Built from what is at hand rather than read back from the frame just written.
  c = Cursor{&frame, target.code, stack_base};
}

// Enters a script function whose call passed every test and found its room (see room_for_call): the
// callee's locals (`argc` arguments moved in from the loop's stack, the first one on top), its frame, and
// the cursor on it. Gives the callee's locals.
template <class Values>
[[gnu::always_inline]] inline Value* enter_function(Run& r, ScriptThread& t, Values& stack, Cursor& c,
                                                    const CallTarget& target, std::uint32_t callee,
                                                    ScriptObject* self_object, ObjectHandle* self, std::uint8_t argc) {
  const std::size_t base = r.locals_size;
  Value* const params = t.locals.extend_in_room(base, target.local_count, stack.end(), argc);
  r.locals_size = base + target.local_count;
  stack.drop_plain(argc);  // moved out
  push_frame(r, t, c, target, callee, self_object, self, base, stack.size());
  return params;
}

// A script function run as a new thread, at once, inside this instruction.
[[gnu::noinline]] const std::uint8_t* call_thread(Run& r, const std::uint8_t* at, std::uint32_t callee,
                                                  ObjectHandle self, std::uint8_t argc, const std::uint8_t* next) {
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
  r.call_depth = r.vm.call_depth;
  r.vm.stack_base -= raised;
  if (outcome.kind == RunOutcome::Kind::Failed) {
    r.outcome = std::move(outcome);  // keeps the spawned thread's frames
    return kExit;
  }
  if (stack.size() >= r.push_limit) return overflow(r, at);
  stack.emplace_back();
  return after_call(r, next);
}

// CallBuiltin and CallBuiltinMethod, whose rows share one layout.
static_assert(bytecode::operand_offset(Op::CallBuiltin, 1) == bytecode::operand_offset(Op::CallBuiltinMethod, 1) &&
              kLength<Op::CallBuiltin> == kLength<Op::CallBuiltinMethod>);
[[gnu::noinline]] const std::uint8_t* call_builtin(Run& r, Cursor c, const std::uint8_t* at) {
  ValueList& stack = r.t.stack;
  const Op op = static_cast<Op>(*at);
  const std::uint16_t id = arg<Op::CallBuiltin, 0>(at);
  const std::uint8_t argc = arg<Op::CallBuiltin, 1>(at);
  const std::uint8_t* const next = at + kLength<Op::CallBuiltin>;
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
  c.frame->pc = c.offset(next);
  const std::size_t raised = stack.size();
  const std::span<const Value> args(stack.data() + raised - argc, argc);
  r.vm.stack_base += raised;
  HostResult result = op == Op::CallBuiltin ? r.host.call_function(r.vm, id, args)
                                            : r.host.call_method(r.vm, id, self->number, self->cls, args);
  r.vm.stack_base -= raised;
  if (!result) return fail(r, at, std::move(result.error()));
  stack.truncate(raised - argc);  // the arguments
  if (stack.size() >= r.push_limit) return overflow(r, at);
  stack.push_back(std::move(*result));
  return after_call(r, next);
}

// Wait and WaittillFrameEnd.
[[gnu::noinline]] const std::uint8_t* wait_op(Run& r, Cursor c, const std::uint8_t* at) {
  ValueList& stack = r.t.stack;
  Vm& vm = r.vm;
  if (static_cast<Op>(*at) == Op::Wait) {
    if (stack.size() <= c.frame_base) return underflow(r, at);
    const auto ticks = vm::wait_ticks(vm, stack.back());
    if (!ticks) return fail(r, at, ticks.error());
    stack.pop_back();
    // Only a thread that no other run is waiting for has given the time back: a loop that starts threads
    // which wait is still a loop.
    if (*ticks >= 1 && r.call_depth == r.t.frames.size()) vm.watchdog_restart_due = true;
    r.t.wait.kind = WaitKind::Tick;
    r.t.wait.wake_tick = (vm.current_tick + *ticks) & kTickMask;
    vm::schedule_wake_first(vm, r.t.wait.wake_tick, r.slot, r.generation);
    c.frame->pc = c.offset(at + kLength<Op::Wait>);
  } else {
    r.t.wait.kind = WaitKind::Tick;
    r.t.wait.wake_tick = vm.current_tick;
    vm::schedule_wake(vm, vm.current_tick, r.slot, r.generation);
    c.frame->pc = c.offset(at + kLength<Op::WaittillFrameEnd>);
  }
  return leave(r, RunOutcome::Kind::Parked);
}

// Notify, Endon, Waittill and WaittillMatch.
static_assert(kLength<Op::Notify> == kLength<Op::Waittill> && kLength<Op::Notify> == kLength<Op::WaittillMatch>);
[[gnu::noinline]] const std::uint8_t* event_op(Run& r, Cursor c, const std::uint8_t* at) {
  ValueList& stack = r.t.stack;
  Vm& vm = r.vm;
  const Op op = static_cast<Op>(*at);
  if (stack.size() < c.frame_base + 2) return underflow(r, at);
  const Value object = std::move(stack.back());
  stack.pop_back();
  const Value event = std::move(stack.back());
  stack.pop_back();
  auto target = value::event_target(object, event);
  if (!target) return fail(r, at, std::move(target.error()));
  const std::uint8_t count = op == Op::Endon ? 0 : arg<Op::Notify, 0>(at);
  const std::uint8_t* const next = at + (op == Op::Endon ? kLength<Op::Endon> : kLength<Op::Notify>);

  if (op == Op::Notify) {
    if (stack.size() < c.frame_base + count) return underflow(r, at);
    std::reverse(stack.end() - count, stack.end());
    c.frame->pc = c.offset(next);
    vm::notify(vm, target->object, target->name->view(),
               std::span<const Value>(stack.data() + stack.size() - count, count));
    stack.resize(stack.size() - count);
    return after_call(r, next);
  }

  if (op == Op::Endon && c.frame->serial == 0) c.frame->serial = ++vm.serial_counter;  // its first endon
  EventWaiter waiter;
  waiter.serial = ++vm.serial_counter;
  waiter.slot = r.slot;
  waiter.generation = r.generation;
  if (op == Op::Endon) {
    waiter.kind = EventWaiter::Kind::Endon;
    waiter.frame_serial = c.frame->serial;
    vm::add_endon(*c.frame, std::move(waiter), std::move(target->object), std::move(target->name));
    return next;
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

// The operators on whatever kinds the fast paths did not take: Neg, BitNot and Add to Ge.
// The operator is given: the byte at `at` may be a fused instruction that begins with it.
[[gnu::noinline]] const std::uint8_t* operator_op(Run& r, Cursor c, const std::uint8_t* at, Op op) {
  ValueList& stack = r.t.stack;
  if (op == Op::Neg || op == Op::BitNot) {
    if (stack.size() <= c.frame_base) return underflow(r, at);
    OpResult result = op == Op::Neg ? ops::binary(Op::Sub, Value::make_int(0), stack.back()) : ops::bit_not(stack.back());
    if (!result) return fail(r, at, std::move(result.error()));
    stack.back() = std::move(*result);
    return at + 1;
  }
  if (stack.size() < c.frame_base + 2) return underflow(r, at);
  // A text built up piece by piece is joined to in place while only the stack holds it.
  if (op == Op::Add && ops::append(stack[stack.size() - 2], stack.back())) {
    stack.pop_back();
    return at + 1;
  }
  OpResult result = ops::binary(op, stack[stack.size() - 2], stack.back());
  if (!result) return fail(r, at, std::move(result.error()));
  stack.pop_back();
  stack.back() = std::move(*result);
  return at + 1;
}


// Whether two ints are equal as floats, as the equality operators compare them. When either side is a float
// exactly (see is_exact_float) the plain compare gives the answer, without two conversions whose latency
// every loop on `i != n` would wait for. The right side is tested first: it is most often a small constant.
[[gnu::always_inline]] inline bool int_equal(std::int32_t a, std::int32_t b) {
  if (is_exact_float(b) || is_exact_float(a)) [[likely]] return a == b;
  return static_cast<float>(a) == static_cast<float>(b);
}

// The remainder of two ints as Mod computes it, for a divisor that varies; false for a divisor of 0. The two
// divisors the division cannot take, 0 and -1 (which would trap on the lowest int), are told apart from the
// rest by one unsigned test on the far side of a branch, so that nothing stands between the divisor's load
// and the division: in Euclid's loop the division waits for the divisor, and a select of -1 made that wait
// two steps longer. Any int's remainder by -1 is 0.
[[gnu::always_inline]] inline bool int_remainder(std::int32_t a, std::int32_t b, std::int32_t& remainder) {
  if (static_cast<std::uint32_t>(b) + 1 <= 1) [[unlikely]] {
    if (b == 0) return false;
    remainder = 0;
    return true;
  }
  remainder = a % b;
  return true;
}

// The int result of an operator on ints other than Div, and Mod by anything but 0, exactly as the operators
// compute it. Mod tests its divisor for a power of two: meant for a constant divisor, where the test always
// goes the same way (see arithmetic for a divisor that varies).
[[gnu::always_inline]] inline std::int32_t int_operator(Op op, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case Op::Add: return wrap(ua + ub);
    case Op::Sub: return wrap(ua - ub);
    case Op::Mul: return wrap(ua * ub);
    case Op::Mod:
      // A power of two into a non-negative int (`i % 256`) needs no division.
      if (b > 0 && (b & (b - 1)) == 0 && a >= 0) return a & (b - 1);
      return b == -1 ? 0 : a % b;  // -1 would trap on the lowest int
    case Op::BitAnd: return a & b;
    case Op::BitOr: return a | b;
    case Op::BitXor: return a ^ b;
    case Op::Shl: return wrap(ua << (ub & 31));
    case Op::Shr: return a >> (b & 31);
    case Op::Eq: return int_equal(a, b);
    case Op::Ne: return !int_equal(a, b);
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    default: return a >= b;
  }
}

// The quotient of two ints, a float computed in double precision; the divisor is not 0.
[[gnu::always_inline]] inline float int_quotient(std::int32_t a, std::int32_t b) {
  return static_cast<float>(static_cast<double>(a) / static_cast<double>(b));
}

// Float results of Add, Sub, Mul and Div (a divisor that is not zero) and the orderings, as the operators
// compute them; the orderings give 1 or 0. Ge counts an unordered pair as equal, hence true with a NaN.
[[gnu::always_inline]] inline float float_operator(Op op, float a, float b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    default: return a / b;
  }
}
[[gnu::always_inline]] inline bool float_ordering(Op op, float a, float b) {
  switch (op) {
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    default: return !(a < b);
  }
}

// An int or a float as a float. The float is the way straight on: where a float is wanted it is the usual
// kind, and a test whose float side is taken puts a taken branch into every float operation.
[[gnu::always_inline]] inline bool number_as_float(const Value& v, float& f) {
  if (v.kind() == ValueKind::Float) [[likely]] {
    f = v.as_float();
    return true;
  }
  if (v.kind() == ValueKind::Int) {
    f = static_cast<float>(v.as_int());
    return true;
  }
  return false;
}

// Both operands as floats when they form a pair of two floats or of an int and a float.
[[gnu::always_inline]] inline bool float_pair(const Value& l, const Value& r, float& a, float& b) {
  const ValueKind lk = l.kind();
  const ValueKind rk = r.kind();
  if (lk == ValueKind::Float) [[likely]] {  // as in number_as_float
    a = l.as_float();
  } else if (lk == ValueKind::Int) {
    a = static_cast<float>(l.as_int());
  } else {
    return false;
  }
  if (rk == ValueKind::Float) [[likely]] {
    b = r.as_float();
  } else if (rk == ValueKind::Int) {
    if (lk == ValueKind::Int) return false;  // two ints are not a float pair
    b = static_cast<float>(r.as_int());
  } else {
    return false;
  }
  return true;
}

// Whether the array has an entry for the int key, then left in `element`: sequential arrays are read by
// position without building a key. As a test, an entry found by position needs no test for null.
[[gnu::always_inline]] inline bool find_int_element(const ScriptArray& a, std::int32_t key, const Value*& element) {
  if (a.sequential) {
    const auto p = static_cast<std::uint64_t>(std::int64_t{key} - a.first_key);  // below 0 is past the end
    if (p >= a.dense.size()) return false;
    element = &a.dense[p];
    return true;
  }
  element = value::array_get(a, ArrayKey::from_int(key));
  return element != nullptr;
}
// The entry of an int key, or null.
[[gnu::always_inline]] inline const Value* int_element(const ScriptArray& a, std::int32_t key) {
  const Value* element = nullptr;
  return find_int_element(a, key, element) ? element : nullptr;
}

// Whether GetField with this name on this owner reads an object's field (not the size access): the host's
// for a live entity when it keeps that one, else the object's own.
[[gnu::always_inline]] inline bool is_field_read(const Vm& vm, const Value& owner, std::uint32_t name) {
  return owner.kind() == ValueKind::Object && !(vm.size_string && name == *vm.size_string);
}

// Whether the host may keep the field `name` (a string index) of a live entity: asked once per class and
// name, as the host promises the same answer every time.
[[gnu::noinline]] bool ask_keeps_field(Vm& vm, ScriptHost& host, std::uint8_t cls, std::uint32_t name) {
  const auto asked = static_cast<std::uint8_t>(1u << (2 * cls));
  const bool keeps = host.keeps_field(cls, vm.strings[name]->view());
  std::uint8_t& answers = vm.field_names[name].host_answers;
  answers = static_cast<std::uint8_t>(answers | asked | (keeps ? asked << 1 : 0));
  return keeps;
}
// What the VM knows of the host's answer for the field `name` of an entity class: bit 0 set once it asked,
// bit 1 when the host keeps the field.
[[gnu::always_inline]] inline unsigned host_field_answer(const Vm& vm, std::uint8_t cls, std::uint32_t name) {
  return (vm.field_names[name].host_answers >> (2 * cls)) & 3u;
}
[[gnu::always_inline]] inline bool host_keeps_field(Vm& vm, ScriptHost& host, const ScriptObject& object,
                                                    std::uint32_t name) {
  const unsigned known = host_field_answer(vm, object.cls, name);
  if ((known & 1) == 0) [[unlikely]] return ask_keeps_field(vm, host, object.cls, name);
  return (known & 2) != 0;
}

// Whether a field of this object is read and stored as its own field alone: a plain object's always, a live
// entity's once the host has said that it does not keep that field, so that such reads and stores need no
// call out of the loop.
[[gnu::always_inline]] inline bool own_fields_only(const Vm& vm, const ScriptObject& object, std::uint32_t name) {
  return !is_live_entity(object) || host_field_answer(vm, object.cls, name) == 1u;  // asked, and not kept
}

// An object's own field `name` (a string index), or null: found through the slot where that name was
// found last, as most reads in a loop are of the same few fields of objects of one make.
[[gnu::always_inline]] inline Value* own_field(Vm& vm, ScriptObject& object, std::uint32_t name) {
  FieldName& field = vm.field_names[name];
  return object.fields.find_value_hinted(field.name, field.hint);
}
[[gnu::always_inline]] inline const Value* own_field(Vm& vm, const ScriptObject& object, std::uint32_t name) {
  FieldName& field = vm.field_names[name];
  return object.fields.find_value_hinted(field.name, field.hint);
}

// A live entity's field as GetField reads it: the host is asked first if it may keep the field, then the
// object's own fields. Out of line, so that the read of a plain object's field stays small in the loop.
[[gnu::noinline]] Value entity_field(Vm& vm, ScriptHost& host, const ScriptObject& object, std::uint32_t name) {
  const StringHandle& text = vm.strings[name];
  if (host_keeps_field(vm, host, object, name)) {
    if (std::optional<Value> from_host = host.get_field(object.number, object.cls, text->view())) {
      return std::move(*from_host);
    }
  }
  const Value* field = own_field(vm, object, name);
  return field ? *field : Value();
}

// The field of an object as GetField reads it, without the general path's error channel.
[[gnu::always_inline]] inline Value object_field(Vm& vm, ScriptHost& host, const ScriptObject& object,
                                                 std::uint32_t name) {
  if (!own_fields_only(vm, object, name)) return entity_field(vm, host, object, name);
  const Value* field = own_field(vm, object, name);
  return field ? *field : Value();
}

}  // namespace

namespace {

// The running thread's stack as the loop works on it. Its top is held here, in a register, and not in the
// thread's list, whose size every push would otherwise store and the next instruction load again: a
// dependence through memory on every instruction of a chain. The list learns the top only when something
// outside the loop may look at it (see outside()); the list's start and room are read from it, as they
// change only when it grows.
class Stack {
 public:
  explicit Stack(ValueList& list) noexcept : list_(list), top_(list.end()) {}
  Stack(ValueList& list, Value* top) noexcept : list_(list), top_(top) {}

  std::size_t size() const noexcept { return static_cast<std::size_t>(top_ - list_.data()); }
  Value* end() noexcept { return top_; }
  Value& operator[](std::size_t i) noexcept { return list_.data()[i]; }
  Value& back() noexcept { return top_[-1]; }
  // The value under the top, reached from the top: through the list's start it costs a load and a
  // subtraction that the compiler keeps.
  Value& under_back() noexcept { return top_[-2]; }

  // A new slot on top, not yet constructed.
  [[gnu::always_inline]] Value* claim() {
    if (top_ == list_.room_end()) [[unlikely]] top_ = grown(list_, top_);
    return top_++;
  }
  // The same where the room is known to be there: every frame has room for the most its function holds
  // (made before the frame is, see room_for_call and vm::new_thread), and a run that needs no limit
  // test never holds more.
  [[gnu::always_inline]] Value* claim_reserved() noexcept {
#ifndef NDEBUG
    ORVIK_CHECK(top_ < list_.room_end(), "an unchecked run passed its reserved room");
#endif
    return top_++;
  }
  [[gnu::always_inline]] void push_back(Value&& v) { std::construct_at(claim(), std::move(v)); }
  [[gnu::always_inline]] void pop_back() noexcept { ValueList::release(*--top_); }
  // Removes the top `count` values, which the caller knows to hold nothing (ints, floats).
  [[gnu::always_inline]] void drop_plain(std::size_t count) noexcept { top_ -= count; }

  // How many more values fit without growing the buffer.
  [[gnu::always_inline]] std::size_t room() const noexcept {
    return static_cast<std::size_t>(list_.room_end() - top_);
  }

  // The list's size brought up to date with the top, and the top read back from the list after something
  // outside the loop may have changed it.
  [[gnu::always_inline]] void flush() noexcept { list_.set_size(size()); }
  [[gnu::always_inline]] void reload() noexcept { top_ = list_.end(); }
  void set_end(Value* top) noexcept { top_ = top; }
  ValueList& list() noexcept { return list_; }

 private:
  // Out of line and given the top by value, so that the stack's own address never leaves the loop, which
  // would keep the top in memory.
  [[gnu::cold, gnu::noinline]] static Value* grown(ValueList& list, Value* top) {
    list.set_size(static_cast<std::size_t>(top - list.data()));
    list.make_room();
    return list.end();
  }

  ValueList& list_;
  Value* top_;
};

// What every handler works on. Only what nearly every instruction touches is held here, in the run's own
// variables, so that the compiler can keep it and the instruction pointer in registers across the calls
// the handlers make; the rest stays in the Run, in memory.
struct Regs {
  Run& r;
  Stack stack;
  Value* locals;           // the running frame's, as in r.c
  std::size_t push_limit;  // as in r
};

// Whether a call of `target` finds room for its frame, its locals and the most its stack holds without
// growing a list, counted from the stack's top before the call takes its arguments (and self) off. Making
// the frame then calls nothing: a growth call in its path, however rare, keeps the call's values in memory
// across it.
[[gnu::always_inline]] inline bool room_for_call(const Regs& g, const CallTarget& target) {
  const ScriptThread& t = g.r.t;
#ifndef NDEBUG
  ORVIK_CHECK(g.r.locals_size == t.locals.size(), "the run's count of locals went astray");
#endif
  return t.frames.has_room_above(g.r.c.frame) && t.locals.room_for(g.r.locals_size, target.local_count) &&
         g.stack.room() >= target.stack_depth;
}
// Grows what room_for_call found short; gives the stack's new top. Each list grows as its pushes would, so
// that a deepening recursion reallocates a few times, not at every frame.
[[gnu::cold, gnu::noinline]] Value* grow_for_call(ScriptThread& t, Value* top, CallTarget target) {
  t.stack.set_size(static_cast<std::size_t>(top - t.stack.data()));
  t.stack.reserve(std::max(t.stack.size() + target.stack_depth, 2 * t.stack.capacity()));
  t.locals.reserve(std::max(t.locals.size() + target.local_count, 2 * t.locals.capacity()));
  t.frames.make_room();
  return t.stack.end();
}
// A call that lacks room grows the lists and runs its instruction again, which now finds it: the call has
// changed nothing yet, and none of its values lives across the growth.
[[gnu::always_inline]] inline const std::uint8_t* grow_and_repeat(Regs& g, const std::uint8_t* ip,
                                                                  const CallTarget& target) {
  g.stack.set_end(grow_for_call(g.r.t, g.stack.end(), target));
  g.r.c.frame = &g.r.t.frames.back();  // the list may have moved
  g.locals = g.r.t.locals.data() + g.r.c.frame->locals_base;
  return ip;
}

// Whether a call's frames are counted at their largest (see Run::room_depth): not when the stacks are not
// all proven, nor when a function is so large that every calling thread would keep room for many of it.
constexpr std::uint32_t kLargestCountedFrame = 64;
bool counts_largest_frames(const Vm& vm) {
  return vm.deepest_stack && *vm.deepest_stack <= kLargestCountedFrame && vm.most_locals <= kLargestCountedFrame;
}
// The depth below which every call finds room: as many frames as fit in each list when every frame, from
// the thread's first, holds the most locals of any function and the most stack values (a frame's stack
// begins at most that far above its caller's). `offset` is the depth of calls beneath the thread's frames.
std::uint64_t call_room_depth(const Vm& vm, const ScriptThread& t, std::uint64_t offset) {
  std::uint64_t frames = t.frames.capacity();
  if (vm.most_locals != 0) frames = std::min<std::uint64_t>(frames, t.locals.capacity() / vm.most_locals);
  if (*vm.deepest_stack != 0) frames = std::min<std::uint64_t>(frames, t.stack.capacity() / *vm.deepest_stack);
  return std::min(kMaxCallDepth + 1, offset + frames);
}
// Grows the lists so that a call from the running frame finds room counted at the largest, each list as its
// pushes would grow it, and finds the run's room depth. Gives the stack's new top.
[[gnu::cold, gnu::noinline]] Value* make_call_room(Run& r, Value* top) {
  ScriptThread& t = r.t;
  const Vm& vm = r.vm;
  t.stack.set_size(static_cast<std::size_t>(top - t.stack.data()));
  const std::uint64_t frames = t.frames.size() + 1;
  if (t.frames.capacity() < frames) t.frames.reserve(std::max<std::size_t>(frames, 2 * t.frames.capacity()));
  if (const std::uint64_t locals = frames * vm.most_locals; t.locals.capacity() < locals) {
    t.locals.reserve(std::max<std::size_t>(locals, 2 * t.locals.capacity()));
  }
  if (const std::uint64_t values = frames * *vm.deepest_stack; t.stack.capacity() < values) {
    t.stack.reserve(std::max<std::size_t>(values, 2 * t.stack.capacity()));
  }
  r.room_depth = call_room_depth(vm, t, r.call_depth + 1 - frames);
  return t.stack.end();
}
// The slow side of a call's one test, once the call is known to be allowed: where its room is short it is
// made as before, and where frames can be counted at their largest the room depth is found, both followed
// by the call's instruction again, which then passes. Else (nothing given) the call goes on as it is.
[[gnu::always_inline]] inline const std::uint8_t* make_room_and_repeat(Regs& g, const std::uint8_t* ip,
                                                                       const CallTarget& target) {
  if (!room_for_call(g, target)) [[unlikely]] return grow_and_repeat(g, ip, target);
  if (!counts_largest_frames(g.r.vm)) return nullptr;
  g.stack.set_end(make_call_room(g.r, g.stack.end()));
  g.r.c.frame = &g.r.t.frames.back();  // the lists may have moved
  g.locals = g.r.t.locals.data() + g.r.c.frame->locals_base;
  return ip;
}
// A call below the room depth, which debug builds confirm.
[[gnu::always_inline]] inline bool below_room_depth(const Regs& g, const CallTarget& target) {
  if (g.r.call_depth >= g.r.room_depth) return false;
#ifndef NDEBUG
  ORVIK_CHECK(g.r.call_depth <= kMaxCallDepth && room_for_call(g, target), "a call below the room depth lacked room");
#endif
  (void)target;
  return true;
}

// Calls `part`, which works on the thread's stack outside the loop (a builtin, a wait, a thread call, the
// general paths): the list is brought up to date before and the top read back after. The part and its
// arguments are handed as they are, never in a closure that holds the registers' address, which would
// keep them all in memory.
template <class Part, class... Args>
[[gnu::always_inline]] inline auto outside(Regs& g, Part part, Args&&... args) {
  g.stack.flush();
  g.r.vm.call_depth = g.r.call_depth;  // a host may call back into the VM, which tests the depth
  auto result = part(std::forward<Args>(args)...);
  g.stack.reload();
  return result;
}

using Code = const std::uint8_t*;

// Each handler carries out the instruction at `ip` and gives where the run goes on (kExit to leave).
//
// A run whose stack cannot reach the limit (see runs_unchecked) uses the handlers with `kChecked` false:
// there no push can pass the limit and no pop go below its frame, so the handlers leave out those tests.
#define ORVIK_GSC_HANDLER(name) \
  template <bool kChecked = true> \
  [[gnu::always_inline]] inline Code handle_##name(Regs& g, Code ip)

// Whether the stack lacks room under the limit for `pushes` more values; never in an unchecked run, which
// debug builds confirm.
template <bool kChecked>
[[gnu::always_inline]] inline bool no_room(const Regs& g, std::size_t pushes) {
#ifndef NDEBUG
  if constexpr (!kChecked) ORVIK_CHECK(g.stack.size() + pushes <= g.push_limit, "an unchecked run passed the limit");
#endif
  return kChecked && g.stack.size() + pushes > g.push_limit;
}
// Whether the running frame has fewer than `pops` values on the stack; likewise.
template <bool kChecked>
[[gnu::always_inline]] inline bool too_few(const Regs& g, std::size_t pops) {
#ifndef NDEBUG
  if constexpr (!kChecked) ORVIK_CHECK(g.stack.size() >= g.r.c.frame_base + pops, "an unchecked run underflowed");
#endif
  return kChecked && g.stack.size() < g.r.c.frame_base + pops;
}
// A new slot on top of the stack, not yet constructed.
template <bool kChecked>
[[gnu::always_inline]] inline Value* claim(Regs& g) {
  if constexpr (kChecked) return g.stack.claim();
  return g.stack.claim_reserved();
}
template <bool kChecked>
[[gnu::always_inline]] inline void push_int(Regs& g, std::int32_t i) {
  write_int(claim<kChecked>(g), i);
}

// A backward jump on which the watchdog looks at the clock: where the jump at `ip` goes, or out with the fault.
[[gnu::cold, gnu::noinline]] Code watchdog_jump(Run& r, Code ip) {
  if (watchdog_expired(r.vm)) return fail(r, ip, kInfiniteLoop);
  return ip + kLength<Op::Jump> + arg<Op::Jump, 0>(ip);
}

// Takes the jump whose instruction is at ip, counting a backward one for the watchdog.
[[gnu::always_inline]] inline Code take_jump(Regs& g, Code ip) {
  const std::int32_t offset = arg<Op::Jump, 0>(ip);
  // The look at the clock and the fault after it are one call, which needs nothing of the jump kept across it.
  if (offset < 0 && ++g.r.backward_jumps == 0) [[unlikely]] return watchdog_jump(g.r, ip);
  return ip + kLength<Op::Jump> + offset;
}
// The same for a loop's closing jump, backward but for a loop the code leaves at once: the count on the way
// straight on rather than on the far side of a branch.
[[gnu::always_inline]] inline Code take_loop_jump(Regs& g, Code ip) {
  const std::int32_t offset = arg<Op::Jump, 0>(ip);
  if (offset < 0) [[likely]] {
    if (++g.r.backward_jumps == 0) [[unlikely]] return watchdog_jump(g.r, ip);
  }
  return ip + kLength<Op::Jump> + offset;
}

// The conditional jump at `jump` (a JumpIfTrue when `if_true`, else a JumpIfFalse), given the truth of its
// condition. The fused instruction says which one it ends in, so the jump's byte is not read.
template <bool if_true = false>
[[gnu::always_inline]] inline Code branch(Regs& g, Code jump, bool condition) {
  if (condition != if_true) return jump + kLength<Op::JumpIfFalse>;
  return take_jump(g, jump);
}
// The JumpIfFalse at `jump` of a loop's test, which mostly stays in the loop: the way into the body straight
// on rather than on the far side of a branch.
[[gnu::always_inline]] inline Code loop_test_branch(Regs& g, Code jump, bool condition) {
  if (condition) [[likely]] return jump + kLength<Op::JumpIfFalse>;
  return take_jump(g, jump);
}

// Where an AndJump (`is_or` false) or OrJump at `jump` goes once its test has ended the expression with
// `result` (0 or 1), the value that decided standing on top as a plain number. When it lands on a
// JumpIfFalse (`into_jump`), that jump would pop the result at once: it is taken, or not, here.
template <bool is_or, bool into_jump>
[[gnu::always_inline]] inline Code end_test(Regs& g, Code jump, bool result) {
  static_assert(kLength<Op::AndJump> == kLength<Op::OrJump>);
  const Code target = jump + kLength<Op::AndJump> + arg<Op::AndJump, 0>(jump);
  if constexpr (into_jump) {
    g.stack.drop_plain(1);
    return is_or ? target + kLength<Op::JumpIfFalse> : take_jump(g, target);
  } else {
    write_int(&g.stack.back(), result ? 1 : 0);
    return target;
  }
}

// ---- Pushes and locals

ORVIK_GSC_HANDLER(PushInt) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  push_int<kChecked>(g, arg<Op::PushInt, 0>(ip));
  return ip + kLength<Op::PushInt>;
}
ORVIK_GSC_HANDLER(PushFloat) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  void* const slot = claim<kChecked>(g);  // first, as in local_float
  write_float(slot, arg<Op::PushFloat, 0>(ip));
  return ip + kLength<Op::PushFloat>;
}
// PushStr, PushLocStr, PushAnimRef, PushAnimTree
ORVIK_GSC_HANDLER(PushStr) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  static_assert(static_cast<int>(Op::PushAnimTree) - static_cast<int>(Op::PushStr) == 3);
  static constexpr ValueKind kinds[] = {ValueKind::String, ValueKind::LocalizedString, ValueKind::Animation,
                                        ValueKind::AnimTree};
  const ValueKind kind = kinds[*ip - static_cast<int>(Op::PushStr)];
  ::new (claim<kChecked>(g)) Value(Value::make_text(kind, g.r.vm.strings[arg<Op::PushStr, 0>(ip)]));
  return ip + kLength<Op::PushStr>;
}
ORVIK_GSC_HANDLER(PushUndefined) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ::new (claim<kChecked>(g)) Value();
  return ip + kLength<Op::PushUndefined>;
}
ORVIK_GSC_HANDLER(PushSelf) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ScriptObject* const self = g.r.c.frame->self;
  ::new (claim<kChecked>(g)) Value(self ? Value::make_object(ObjectHandle::share(self)) : Value());
  return ip + kLength<Op::PushSelf>;
}
// PushLevel, PushAnimGlobal
template <bool kChecked>
[[gnu::always_inline]] inline Code push_global(Regs& g, Code ip, const ObjectHandle& global) {
  static_assert(kLength<Op::PushLevel> == kLength<Op::PushAnimGlobal>);
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ::new (claim<kChecked>(g)) Value(Value::make_object(global));
  return ip + kLength<Op::PushLevel>;
}
ORVIK_GSC_HANDLER(PushLevel) {
  return push_global<kChecked>(g, ip, static_cast<Op>(*ip) == Op::PushLevel ? g.r.vm.level : g.r.vm.anim);
}
ORVIK_GSC_HANDLER(PushGame) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ::new (claim<kChecked>(g)) Value(g.r.vm.game);
  return ip + kLength<Op::PushGame>;
}
ORVIK_GSC_HANDLER(PushVector) {
  return outside(g, push_vector, g.r, g.r.c, ip);
}
ORVIK_GSC_HANDLER(PushEmptyArray) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  if (variables_exhausted()) return fail(g.r, ip, kVariablesExhausted);
  ::new (claim<kChecked>(g)) Value(value::new_array());
  return ip + kLength<Op::PushEmptyArray>;
}
ORVIK_GSC_HANDLER(PushFuncPtr) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ::new (claim<kChecked>(g)) Value(Value::make_function(static_cast<std::int32_t>(arg<Op::PushFuncPtr, 0>(ip))));
  return ip + kLength<Op::PushFuncPtr>;
}
// The locals of the running frame, in number.
[[gnu::always_inline]] inline std::size_t frame_locals(const Regs& g) {
  return g.r.locals_size - g.r.c.frame->locals_base;
}
ORVIK_GSC_HANDLER(GetLocal) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
#ifndef NDEBUG
  ORVIK_CHECK((arg<Op::GetLocal, 0>(ip) < frame_locals(g)), "a plain local read went past the frame");
#endif
  ::new (claim<kChecked>(g)) Value(g.locals[arg<Op::GetLocal, 0>(ip)]);
  return ip + kLength<Op::GetLocal>;
}
// The local of a fused instruction that begins with GetLocal or RefLocal, the instruction at `at`: quicken
// writes its operand as the local's byte offset, since a value's 16 bytes are past the largest scale an
// address takes and the index would be shifted on every read. Debug builds confirm that the operand is one.
[[gnu::always_inline]] inline Value& local_at_offset(Value* locals, std::size_t offset) {
  return *std::launder(reinterpret_cast<Value*>(reinterpret_cast<char*>(locals) + offset));
}
[[gnu::always_inline]] inline Value& scaled_local(Value* locals, Code at) {
  static_assert(sizeof(Value) == kLocalBytes && kLength<Op::GetLocal> == kLength<Op::RefLocal> &&
                bytecode::operand_offset(Op::GetLocal, 0) == bytecode::operand_offset(Op::RefLocal, 0));
  const std::uint16_t offset = arg<Op::GetLocal, 0>(at);
#ifndef NDEBUG
  ORVIK_CHECK(offset % kLocalBytes == 0, "a fused instruction's local was read as a byte offset but is not one");
#endif
  return local_at_offset(locals, offset);
}
[[gnu::always_inline]] inline Value& fused_local(const Regs& g, Code at) {
#ifndef NDEBUG
  ORVIK_CHECK((arg<Op::GetLocal, 0>(at) / kLocalBytes < frame_locals(g)), "a fused local read went past the frame");
#endif
  return scaled_local(g.locals, at);
}
// GetLocal as the first part of a fused instruction, which is where every fused instruction falls back to it.
template <bool kChecked = true>
[[gnu::always_inline]] inline Code get_fused_local(Regs& g, Code ip) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  ::new (claim<kChecked>(g)) Value(fused_local(g, ip));
  return ip + kLength<Op::GetLocal>;
}
// The plain first instruction of a fused one whose fast path does not apply, run out of the loop. Fused
// instructions are many and each falls back to one of these; inlined, their copies crowd the loop with
// calls and values the compiler must keep around them, and its register choices for every handler suffer.
// They are handed the loop's registers one by one, as a whole Regs passed by value would be kept in
// memory for the copy, and write the stack's top back for the caller to read again.
template <Code (*handler)(Regs&, Code)>
[[gnu::noinline]] Code run_alone(Run& r, ValueList& list, Value* top, Value* locals, std::size_t push_limit, Code ip) {
  Regs g{r, Stack(list, top), locals, push_limit};
  const Code next = handler(g, ip);
  g.stack.flush();
  return next;
}
template <Code (*handler)(Regs&, Code)>
[[gnu::always_inline]] inline Code alone(Regs& g, Code ip) {
  const Code next = run_alone<handler>(g.r, g.stack.list(), g.stack.end(), g.locals, g.push_limit, ip);
  g.stack.reload();
  return next;
}
[[gnu::always_inline]] inline Code get_local_alone(Regs& g, Code ip) { return alone<get_fused_local<true>>(g, ip); }
[[gnu::always_inline]] inline Code push_int_alone(Regs& g, Code ip) { return alone<handle_PushInt<true>>(g, ip); }
[[gnu::always_inline]] inline Code push_float_alone(Regs& g, Code ip) { return alone<handle_PushFloat<true>>(g, ip); }
ORVIK_GSC_HANDLER(SetLocal) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  ValueList::assign(g.locals[arg<Op::SetLocal, 0>(ip)], std::move(g.stack.back()));
  g.stack.pop_back();
  return ip + kLength<Op::SetLocal>;
}

// ---- Fields, indexing and references

ORVIK_GSC_HANDLER(GetField) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  const std::uint32_t name = arg<Op::GetField, 0>(ip);
  if (is_field_read(g.r.vm, stack.back(), name)) {
    Value read = outside(g, object_field, g.r.vm, g.r.host, stack.back().object(), name);
    stack.back() = std::move(read);
    return ip + kLength<Op::GetField>;
  }
  auto field = outside(g, read_field, g.r.vm, g.r.host, stack.back(), name);
  if (!field) return fail(g.r, ip, std::move(field.error()));
  stack.back() = std::move(*field);
  return ip + kLength<Op::GetField>;
}
ORVIK_GSC_HANDLER(GetIndex) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 2)) return underflow(g.r, ip);
  const Value& container = stack[stack.size() - 2];
  const Value& key = stack.back();
  if (container.kind() == ValueKind::Array && key.kind() == ValueKind::Int) {
    // Read before the container is let go: the stack may hold its last handle.
    const Value* element = int_element(container.array(), key.as_int());
    Value read = element ? *element : Value();
    stack.pop_back();
    stack.back() = std::move(read);
    return ip + kLength<Op::GetIndex>;
  }
  OpResult element = value::index(container, key);
  if (!element) return fail(g.r, ip, std::move(element.error()));
  stack.pop_back();
  stack.back() = std::move(*element);
  return ip + kLength<Op::GetIndex>;
}
ORVIK_GSC_HANDLER(RefLocal) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
#ifndef NDEBUG
  ORVIK_CHECK((arg<Op::RefLocal, 0>(ip) < frame_locals(g)), "a plain local reference went past the frame");
#endif
  const auto index = static_cast<std::uint32_t>(g.r.c.frame->locals_base) + arg<Op::RefLocal, 0>(ip);
  return outside(g, ref_local, g.r, g.r.c, ip, index);
}
// RefLocal as the first part of a fused instruction, its operand a byte offset (see scaled_local).
[[gnu::always_inline]] inline Code ref_fused_local(Regs& g, Code ip) {
  if (no_room<true>(g, 1)) return overflow(g.r, ip);
  const auto index = static_cast<std::uint32_t>(&fused_local(g, ip) - g.locals + g.r.c.frame->locals_base);
  return outside(g, ref_local, g.r, g.r.c, ip, index);
}
// RefGame, RefField, RefIndex, Store, Inc, Dec
ORVIK_GSC_HANDLER(Reference) {
  return outside(g, reference_op, g.r, g.r.c, ip);
}
ORVIK_GSC_HANDLER(Pop) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  g.stack.pop_back();
  return ip + kLength<Op::Pop>;
}

// ---- Operators

ORVIK_GSC_HANDLER(Neg) {
  if (!too_few<kChecked>(g, 1)) {
    Value& v = g.stack.back();
    if (v.kind() == ValueKind::Int) {
      put_int(v, wrap(0u - static_cast<std::uint32_t>(v.as_int())));
      return ip + kLength<Op::Neg>;
    }
    if (v.kind() == ValueKind::Float) {
      write_float(&v, 0.0f - v.as_float());  // 0 minus the value: never minus zero
      return ip + kLength<Op::Neg>;
    }
  }
  return outside(g, operator_op, g.r, g.r.c, ip, Op::Neg);
}
ORVIK_GSC_HANDLER(BitNot) { return outside(g, operator_op, g.r, g.r.c, ip, Op::BitNot); }
// Not (`negate`) and ToBool.
template <bool negate, bool kChecked = true>
[[gnu::always_inline]] inline Code to_bool(Regs& g, Code ip) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  Value& v = g.stack.back();
  const int b = truth(v);
  if (b < 0) return fail(g.r, ip, typed("cannot cast ", v, " to bool"));
  write_int(&v, negate ? 1 - b : b);  // it was an int or a float
  return ip + kLength<Op::Not>;
}
ORVIK_GSC_HANDLER(Not) { return to_bool<true, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(ToBool) { return to_bool<false, kChecked>(g, ip); }

// A two-operand operator: int pairs and float pairs are computed here, everything else (and every case
// that fails) goes to the operators.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code binary(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 2)) return underflow(g.r, ip);
  Value& left = stack.under_back();
  const Value& right = stack.back();
  if (left.kind() == ValueKind::Int && right.kind() == ValueKind::Int) {
    const std::int32_t a = left.as_int();
    const std::int32_t b = right.as_int();
    if constexpr (op == Op::Div) {
      if (b == 0) return outside(g, operator_op, g.r, g.r.c, ip, op);
      stack.drop_plain(1);
      write_float(&left, int_quotient(a, b));
    } else if constexpr (op == Op::Mod) {
      std::int32_t remainder;
      if (!int_remainder(a, b, remainder)) return outside(g, operator_op, g.r, g.r.c, ip, op);
      stack.drop_plain(1);
      // A divisor computed on the stack varies: no power-of-two test (see arithmetic).
      write_int(&left, remainder);
    } else {
      stack.drop_plain(1);
      write_int(&left, int_operator(op, a, b));
    }
    return ip + 1;
  }
  if constexpr (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || is_ordering(op)) {
    float a, b;
    if (float_pair(left, right, a, b)) {
      if constexpr (op == Op::Div) {
        if (b == 0.0f) return outside(g, operator_op, g.r, g.r.c, ip, op);
      }
      stack.drop_plain(1);
      if constexpr (is_ordering(op)) {
        write_int(&left, float_ordering(op, a, b) ? 1 : 0);
      } else {
        write_float(&left, float_operator(op, a, b));
      }
      return ip + 1;
    }
  }
  return outside(g, operator_op, g.r, g.r.c, ip, op);
}
#define ORVIK_GSC_BINARY(name) \
  ORVIK_GSC_HANDLER(name) { return binary<Op::name, kChecked>(g, ip); }
ORVIK_GSC_BINARY(Add)
ORVIK_GSC_BINARY(Sub)
ORVIK_GSC_BINARY(Mul)
ORVIK_GSC_BINARY(Div)
ORVIK_GSC_BINARY(Mod)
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
#undef ORVIK_GSC_BINARY

// ---- Jumps

ORVIK_GSC_HANDLER(Jump) { return take_jump(g, ip); }
template <bool if_true, bool kChecked = true>
[[gnu::always_inline]] inline Code jump_if(Regs& g, Code ip) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  const int b = truth(g.stack.back());
  if (b < 0) return fail(g.r, ip, typed("cannot cast ", g.stack.back(), " to bool"));
  g.stack.drop_plain(1);  // an int or a float
  return branch<if_true>(g, ip, b == 1);
}
ORVIK_GSC_HANDLER(JumpIfFalse) { return jump_if<false, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(JumpIfTrue) { return jump_if<true, kChecked>(g, ip); }
// AndJump and OrJump; the value that decided stays as the int result.
template <bool is_or, bool into_jump, bool kChecked = true>
[[gnu::always_inline]] inline Code and_jump(Regs& g, Code ip) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  const int b = truth(g.stack.back());
  if (b < 0) return fail(g.r, ip, typed("cannot cast ", g.stack.back(), " to bool"));
  if (b == (is_or ? 1 : 0)) return end_test<is_or, into_jump>(g, ip, b == 1);
  g.stack.drop_plain(1);  // an int or a float
  return ip + kLength<Op::AndJump>;
}
ORVIK_GSC_HANDLER(AndJump) { return and_jump<false, false, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(OrJump) { return and_jump<true, false, kChecked>(g, ip); }

// ---- Calls and returns

// Why a call that failed its tests is refused, in the order the tests are made.
[[gnu::cold, gnu::noinline]] Code refused_call(Run& r, Code ip, std::uint8_t argc, std::uint16_t param_count) {
  if (r.call_depth > kMaxCallDepth) return fail(r, ip, kCallDepth);
  if (argc > param_count) return fail(r, ip, "function called with too many parameters");
  return underflow(r, ip);
}

// A CallFunc that names no self and starts no thread, the most common call: the callee borrows the
// caller's self, and all three tests are one branch.
template <bool kChecked>
[[gnu::always_inline]] inline Code plain_call(Regs& g, Code ip) {
  Vm& vm = g.r.vm;
  const std::uint32_t callee = arg<Op::CallFunc, 1>(ip);
  const std::uint8_t argc = arg<Op::CallFunc, 2>(ip);
  const CallTarget target = vm.call_targets[callee];
  if (!below_room_depth(g, target) || argc > target.param_count || too_few<kChecked>(g, argc)) [[unlikely]] {
    if (g.r.call_depth > kMaxCallDepth || argc > target.param_count || too_few<kChecked>(g, argc)) {
      return refused_call(g.r, ip, argc, target.param_count);
    }
    if (const Code again = make_room_and_repeat(g, ip, target)) return again;
  }
  g.r.c.frame->pc = g.r.c.offset(ip + kLength<Op::CallFunc>);
  g.locals = enter_function(g.r, g.r.t, g.stack, g.r.c, target, callee, g.r.c.frame->self, nullptr, argc);
  return target.code;
}

// CallFunc, CallPtr
ORVIK_GSC_HANDLER(Call) {
  static_assert(bytecode::operand_offset(Op::CallFunc, 0) == 1, "the flags follow the opcode");
  if (util::load_le<std::uint16_t>(ip) == static_cast<std::uint16_t>(Op::CallFunc)) return plain_call<kChecked>(g, ip);
  Vm& vm = g.r.vm;
  Stack& stack = g.stack;
  Cursor& c = g.r.c;
  static_assert(bytecode::operand_offset(Op::CallFunc, 0) == bytecode::operand_offset(Op::CallPtr, 0));
  const std::uint8_t flags = arg<Op::CallFunc, 0>(ip);
  std::uint32_t callee;
  std::uint8_t argc;
  Code next;
  if (static_cast<Op>(*ip) == Op::CallFunc) {
    callee = arg<Op::CallFunc, 1>(ip);
    argc = arg<Op::CallFunc, 2>(ip);
    next = ip + kLength<Op::CallFunc>;
  } else {
    argc = arg<Op::CallPtr, 1>(ip);
    next = ip + kLength<Op::CallPtr>;
    if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
    const Value& pointer = stack.back();
    if (pointer.kind() != ValueKind::Function) return fail(g.r, ip, typed("", pointer, " is not a function pointer"));
    callee = static_cast<std::uint32_t>(pointer.as_function());
    // A function value may come from a builtin or another program: check it like outside data.
    if (callee >= vm.call_targets.size()) return fail(g.r, ip, "no function " + std::to_string(callee), true);
  }
  // Tested while the pointer is still on the stack, so that the instruction can run again.
  if (!(flags & bytecode::kCallThread) && !room_for_call(g, vm.call_targets[callee])) [[unlikely]] {
    return grow_and_repeat(g, ip, vm.call_targets[callee]);
  }
  if (static_cast<Op>(*ip) == Op::CallPtr) stack.pop_back();
  ObjectHandle self;  // when the call names one
  ScriptObject* self_object = c.frame->self;
  if (flags & bytecode::kCallHasSelf) {
    if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
    const Value& target = stack.back();
    if (target.kind() != ValueKind::Object) return fail(g.r, ip, typed("", target, " is not an object"));
    // A method of the caller's own self borrows it as a plain call does; another object's handle moves
    // from the stack to the frame, uncounted.
    ScriptObject* const named = &target.object();
    if (named != self_object) {
      self = ObjectHandle::adopt(named);
      stack.drop_plain(1);  // its count went with the handle
    } else {
      stack.pop_back();
    }
    self_object = named;
  }
  if (g.r.call_depth > kMaxCallDepth) return fail(g.r, ip, kCallDepth);
  const CallTarget target = vm.call_targets[callee];
  if (argc > target.param_count) return fail(g.r, ip, "function called with too many parameters");
  if (too_few<kChecked>(g, argc)) return underflow(g.r, ip);
  c.frame->pc = c.offset(next);
  if (flags & bytecode::kCallThread) {
    if (!self) self = ObjectHandle::share(self_object);
    return outside(g, call_thread, g.r, ip, callee, std::move(self), argc, next);
  }
  g.locals = enter_function(g.r, g.r.t, g.stack, c, target, callee, self_object, self ? &self : nullptr, argc);
  return target.code;
}
// CallBuiltin, CallBuiltinMethod
ORVIK_GSC_HANDLER(Builtin) {
  return outside(g, call_builtin, g.r, g.r.c, ip);
}

// The release of a returning frame that holds endons or a self handle, or has a value to release among its
// locals or on the stack: out of line, so that the common return, which finds none of these, makes no call
// that its values would have to be kept in memory across. Gives the stack's new top.
[[gnu::cold, gnu::noinline]] Value* release_frame(ScriptThread& t, Value* top, Value* stack_base) {
  CallFrame& frame = t.frames.back();
  if (!frame.endons.empty()) vm::drop_frame_endons(frame);
  t.locals.truncate(frame.locals_base);
  while (top > stack_base) ValueList::release(*--top);
  t.frames.pop_back();
  return top;
}
// The top frame's removal when it holds a self handle.
[[gnu::cold, gnu::noinline]] void pop_owning_frame(FrameList& frames) { frames.pop_back(); }

// A returned value on its way to the caller, as its two words (see ValueList::relocate), which the compiler
// keeps in registers: a Value whose address is taken lives in the loop's memory, where the push into the
// caller reads it back.
struct Returned {
  std::uint64_t head = 0;  // undefined
  std::uint64_t hi = 0;
};
// The two words of `v`, which still holds the value: the caller leaves it undefined or drops it.
[[gnu::always_inline]] inline Returned words_of(const Value& v) {
  Returned out;
  std::memcpy(&out.head, static_cast<const void*>(&v), 8);
  std::memcpy(&out.hi, static_cast<const char*>(static_cast<const void*>(&v)) + 8, 8);
  asm("" : "+r"(out.head), "+r"(out.hi));
  return out;
}
// Takes the value out of `slot`, which is left undefined, as a move leaves it.
[[gnu::always_inline]] inline Returned take_returned(Value& slot) {
  const Returned out = words_of(slot);
  const std::uint64_t undefined = 0;
  std::memcpy(static_cast<void*>(&slot), &undefined, 8);
  return out;
}
// The same out of the stack's top, which is dropped as raw memory.
[[gnu::always_inline]] inline Returned take_returned_top(Stack& stack) {
  const Returned out = words_of(stack.back());
  stack.drop_plain(1);
  return out;
}
[[gnu::always_inline]] inline Returned returned_int(std::int32_t i) { return Returned{int_head(i), 0}; }
// The value itself again, for the returns that keep it as the run's result or release it.
[[gnu::cold, gnu::noinline]] Value returned_value(Returned returned) {
  Value v;
  std::memcpy(static_cast<void*>(&v), &returned.head, 8);
  std::memcpy(static_cast<char*>(static_cast<void*>(&v)) + 8, &returned.hi, 8);
  return v;
}

// Removes the top frame and hands `returned` to its caller.
template <bool kChecked>
[[gnu::always_inline]] inline Code leave_frame(Regs& g, Returned returned) {
  Run& r = g.r;
  ScriptThread& t = r.t;
  // The running frame, the list's top, taken from the cursor rather than from the list (see emplace_above);
  // the cursor itself is rebuilt once, for the frame that goes on.
  CallFrame* frame = r.c.frame;
  std::uint64_t locals_size = r.locals_size;
  for (;;) {
#ifndef NDEBUG
    ORVIK_CHECK(frame == &t.frames.back() && locals_size == t.locals.size(), "the cursor left the top frame");
#endif
    Value* const stack_base = g.stack.list().data() + frame->stack_base;
    const std::uint32_t locals_base = frame->locals_base;
    std::uint32_t passed = 0;  // taken from a frame that is not destroyed
    if (frame->endons.empty() && g.stack.end() == stack_base && t.locals.drop_plain_to(locals_size, locals_base))
        [[likely]] {
      if (frame->self_handle) [[unlikely]] {
        pop_owning_frame(t.frames);  // a method's or a thread's first frame
      } else {
        t.frames.drop_unowned(frame);
        passed = frame->passed_frames;
      }
    } else {
      g.stack.set_end(release_frame(t, g.stack.end(), stack_base));
    }
    locals_size = locals_base;
    r.locals_size = locals_size;
    --r.call_depth;
    for (;;) {  // `frame` is gone
      if (frame == t.frames.begin()) {  // the run's first frame: only its storage is looked at
        r.outcome.kind = RunOutcome::Kind::Finished;
        r.outcome.result = returned_value(returned);
        return kExit;
      }
      CallFrame* const caller = frame - 1;
      if (no_room<kChecked>(g, 1)) {
        returned_value(returned);  // released
        // The caller's saved pc points just past its call, which names the call's line.
        r.outcome.kind = RunOutcome::Kind::Failed;
        r.outcome.error = ScriptError{kStackOverflow, {}, false};
        return kExit;
      }
      const std::uint8_t* const code = caller->code;
      const Code resume = code + caller->pc;
      if (static_cast<Op>(*resume) != Op::Return) [[likely]] {
        r.c = Cursor{caller, code, caller->stack_base};
        g.locals = t.locals.data() + caller->locals_base;
        void* const slot = claim<kChecked>(g);
        std::memcpy(slot, &returned.head, 8);
        std::memcpy(static_cast<char*>(slot) + 8, &returned.hi, 8);
        return resume;
      }
      // `return f(x);`: the caller's Return would take the value straight back off its stack, so the caller
      // leaves too, without the push, the dispatch and the pop: tested as the frame above was, or, for the
      // frames the one above passes, all at once, their locals being one run of the list.
      if (passed == 0 || !t.locals.holds_nothing_from((frame - passed)->locals_base, locals_size)) {
        frame = caller;
        break;
      }
#ifndef NDEBUG
      for (const CallFrame* f = frame - passed; f != frame; ++f) {
        ORVIK_CHECK(f->endons.empty() && !f->self_handle && g.stack.end() == g.stack.list().data() + f->stack_base &&
                        static_cast<Op>(f->code[f->pc]) == Op::Return,
                    "a frame passed by a return was not plain");
      }
#endif
      frame -= passed;
      locals_size = frame->locals_base;
      r.locals_size = locals_size;
      t.locals.set_size(locals_size);
      t.frames.drop_unowned(frame);
      r.call_depth -= passed;
      // The lowest frame passed passes none (each frame passes one more than its caller): its caller, if it
      // returns too, is tested again.
#ifndef NDEBUG
      ORVIK_CHECK(frame->passed_frames == 0, "the lowest frame passed by a return passed more");
#endif
      passed = 0;
    }
  }
}
ORVIK_GSC_HANDLER(Return) {
  if (too_few<kChecked>(g, 1)) return underflow(g.r, ip);
  return leave_frame<kChecked>(g, take_returned_top(g.stack));
}
ORVIK_GSC_HANDLER(ReturnUndefined) {
  (void)ip;
  return leave_frame<kChecked>(g, Returned{});
}

// ---- Waits and events

// Wait, WaittillFrameEnd
ORVIK_GSC_HANDLER(Wait) {
  return outside(g, wait_op, g.r, g.r.c, ip);
}
// Notify, Endon, Waittill, WaittillMatch
ORVIK_GSC_HANDLER(Event) {
  return outside(g, event_op, g.r, g.r.c, ip);
}

// ---- Fused instructions: the fast path when every part would succeed on the common kinds, else the
// first part alone.

// After an int sum, difference or product, `PushInt k, Mod, SetLocal x`: `x = (...) % k` made at once, the
// remainder taken of the value where it was computed and stored in the local, so that a chain such as
// `s = (s + i) % k` waits on no trip of the sum through the stack and no dispatch more. False, with
// nothing done, for anything else or a divisor of 0 (which the plain instructions refuse).
[[gnu::always_inline]] inline bool remainder_into_local(Regs& g, Code next, std::int32_t value, Code& after) {
  if (*next != kConstIntMod) return false;
  const Code set_at = next + kAfter<Op::PushInt, Op::Mod>;
  const std::int32_t k = arg<Op::PushInt, 0>(next);
  if (static_cast<Op>(*set_at) != Op::SetLocal || k == 0) return false;
  put_int(g.locals[arg<Op::SetLocal, 0>(set_at)], int_operator(Op::Mod, value, k));
  after = set_at + kLength<Op::SetLocal>;
  return true;
}

// GetLocal, PushInt, operator: an int local and the constant, without the stack.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_int(Regs& g, Code ip) {
  const Value& local = fused_local(g, ip);
  const std::int32_t b = arg<Op::PushInt, 0>(ip + kAfter<Op::GetLocal>);
  constexpr bool divides = op == Op::Div || op == Op::Mod;
  if (local.kind() != ValueKind::Int || no_room<kChecked>(g, 2) || (divides && b == 0)) {
    return get_local_alone(g, ip);
  }
  if constexpr (op == Op::Add || op == Op::Sub || op == Op::Mul) {
    Code after;
    if (remainder_into_local(g, ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add>, int_operator(op, local.as_int(), b),
                             after)) {
      return after;
    }
  }
  // The slot first, as in local_float: an int computed before it is kept in memory across the growth.
  void* const slot = claim<kChecked>(g);
  if constexpr (op == Op::Div) {
    write_float(slot, int_quotient(local.as_int(), b));
  } else {
    write_int(slot, int_operator(op, local.as_int(), b));
  }
  return ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add>;
}

// GetLocal, PushInt, comparison, conditional jump: the loop test of an int counter, or a switch's case.
template <Op op, bool if_true = false, bool kChecked = true>
[[gnu::always_inline]] inline Code local_compare_jump(Regs& g, Code ip) {
  const Value& local = fused_local(g, ip);
  if (local.kind() != ValueKind::Int || no_room<kChecked>(g, 2)) [[unlikely]] return get_local_alone(g, ip);
  const std::int32_t a = local.as_int();
  const std::int32_t b = arg<Op::PushInt, 0>(ip + kAfter<Op::GetLocal>);
  const Code jump = ip + kAfter<Op::GetLocal, Op::PushInt, Op::Lt>;
  if constexpr (op == Op::Eq || op == Op::Ne) {
    // quicken fuses only a constant that is a float exactly, so the plain compare is exact: the jump is
    // taken on its flags alone.
#ifndef NDEBUG
    ORVIK_CHECK(is_exact_float(b), "an equality jump was fused with an inexact constant");
#endif
    return branch<if_true>(g, jump, (a == b) == (op == Op::Eq));
  }
  return branch<if_true>(g, jump, int_operator(op, a, b) != 0);
}

// GetLocal, GetLocal, ordering, conditional jump: a counter against a bound held in a local, or two
// float locals (`while (err > eps)`).
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_local_compare_jump(Regs& g, Code ip) {
  const Value& left = fused_local(g, ip);
  // A local before an ordering begins no fused instruction: its operand is the plain index.
  const Value& right = g.locals[arg<Op::GetLocal, 0>(ip + kAfter<Op::GetLocal>)];
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const Code jump = ip + kAfter<Op::GetLocal, Op::GetLocal, Op::Lt>;
  // A counter against its bound, the usual pair here: its ints on the way straight on.
  if ((left.kind() == ValueKind::Int) & (right.kind() == ValueKind::Int)) [[likely]] {
    return branch(g, jump, int_operator(op, left.as_int(), right.as_int()) != 0);
  }
  float a, b;
  if (!float_pair(left, right, a, b)) return get_local_alone(g, ip);
  return loop_test_branch(g, jump, float_ordering(op, a, b));
}

#define ORVIK_GSC_LOCAL_INT(name) \
  ORVIK_GSC_HANDLER(LocalInt##name) { return local_int<Op::name, kChecked>(g, ip); }
ORVIK_GSC_LOCAL_INT(Add)
ORVIK_GSC_LOCAL_INT(Sub)
ORVIK_GSC_LOCAL_INT(Mul)
ORVIK_GSC_LOCAL_INT(Div)
ORVIK_GSC_LOCAL_INT(Mod)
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
#undef ORVIK_GSC_LOCAL_INT
#define ORVIK_GSC_COMPARE_JUMP(name)                                                                      \
  ORVIK_GSC_HANDLER(LocalCompareJump##name) { return local_compare_jump<Op::name, false, kChecked>(g, ip); }        \
  ORVIK_GSC_HANDLER(LocalLocalCompareJump##name) { return local_local_compare_jump<Op::name, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(LocalCompareJumpEq) { return local_compare_jump<Op::Eq, false, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(LocalCompareJumpNe) { return local_compare_jump<Op::Ne, false, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(LocalCompareJumpTrueEq) { return local_compare_jump<Op::Eq, true, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(LocalCompareJumpTrueNe) { return local_compare_jump<Op::Ne, true, kChecked>(g, ip); }
ORVIK_GSC_COMPARE_JUMP(Lt)
ORVIK_GSC_COMPARE_JUMP(Le)
ORVIK_GSC_COMPARE_JUMP(Gt)
ORVIK_GSC_COMPARE_JUMP(Ge)
#undef ORVIK_GSC_COMPARE_JUMP

// PushInt, operator: the value on top of the stack against an int constant.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code const_int(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return push_int_alone(g, ip);
  Value& left = stack.back();
  const std::int32_t b = arg<Op::PushInt, 0>(ip);
  constexpr bool divides = op == Op::Div || op == Op::Mod;
  if (divides && b == 0) return push_int_alone(g, ip);
  if (left.kind() == ValueKind::Int) {
    if constexpr (op == Op::Div) {
      write_float(&left, int_quotient(left.as_int(), b));
    } else if constexpr (op == Op::Mod) {
      // `x = (...) % k;` has no fused form of its own: the store that follows is made here, without
      // the remainder's trip through the stack and a dispatch more.
      const Code next = ip + kAfter<Op::PushInt, Op::Add>;
      const std::int32_t remainder = int_operator(op, left.as_int(), b);
      if (static_cast<Op>(*next) == Op::SetLocal) {
        put_int(g.locals[arg<Op::SetLocal, 0>(next)], remainder);
        stack.drop_plain(1);
        return next + kLength<Op::SetLocal>;
      }
      write_int(&left, remainder);
    } else {
      write_int(&left, int_operator(op, left.as_int(), b));
    }
    return ip + kAfter<Op::PushInt, Op::Add>;
  }
  if constexpr (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || is_ordering(op)) {
    if (left.kind() == ValueKind::Float) {
      if constexpr (is_ordering(op)) {
        write_int(&left, float_ordering(op, left.as_float(), static_cast<float>(b)) ? 1 : 0);
      } else {
        write_float(&left, float_operator(op, left.as_float(), static_cast<float>(b)));
      }
      return ip + kAfter<Op::PushInt, Op::Add>;
    }
  }
  return push_int_alone(g, ip);
}
// PushFloat, operator: the value on top of the stack (an int or a float) against a float constant.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code const_float(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return push_float_alone(g, ip);
  Value& left = stack.back();
  const float b = arg<Op::PushFloat, 0>(ip);
  if (op == Op::Div && b == 0.0f) return push_float_alone(g, ip);
  float a;
  if (!number_as_float(left, a)) return push_float_alone(g, ip);
  if constexpr (is_ordering(op)) {
    write_int(&left, float_ordering(op, a, b) ? 1 : 0);
  } else {
    write_float(&left, float_operator(op, a, b));
  }
  return ip + kAfter<Op::PushFloat, Op::Add>;
}
#define ORVIK_GSC_CONST_INT(name) \
  ORVIK_GSC_HANDLER(ConstInt##name) { return const_int<Op::name, kChecked>(g, ip); }
ORVIK_GSC_CONST_INT(Add)
ORVIK_GSC_CONST_INT(Sub)
ORVIK_GSC_CONST_INT(Mul)
ORVIK_GSC_CONST_INT(Div)
ORVIK_GSC_CONST_INT(Mod)
ORVIK_GSC_CONST_INT(BitAnd)
ORVIK_GSC_CONST_INT(BitOr)
ORVIK_GSC_CONST_INT(BitXor)
ORVIK_GSC_CONST_INT(Shl)
ORVIK_GSC_CONST_INT(Shr)
ORVIK_GSC_CONST_INT(Eq)
ORVIK_GSC_CONST_INT(Ne)
ORVIK_GSC_CONST_INT(Lt)
ORVIK_GSC_CONST_INT(Le)
ORVIK_GSC_CONST_INT(Gt)
ORVIK_GSC_CONST_INT(Ge)
#undef ORVIK_GSC_CONST_INT
#define ORVIK_GSC_CONST_FLOAT(name) \
  ORVIK_GSC_HANDLER(ConstFloat##name) { return const_float<Op::name, kChecked>(g, ip); }
ORVIK_GSC_CONST_FLOAT(Add)
ORVIK_GSC_CONST_FLOAT(Sub)
ORVIK_GSC_CONST_FLOAT(Mul)
ORVIK_GSC_CONST_FLOAT(Div)
ORVIK_GSC_CONST_FLOAT(Lt)
ORVIK_GSC_CONST_FLOAT(Le)
ORVIK_GSC_CONST_FLOAT(Gt)
ORVIK_GSC_CONST_FLOAT(Ge)
#undef ORVIK_GSC_CONST_FLOAT

// A form's float result goes on with the instruction after it when that is a float constant's arithmetic
// (ConstFloatAdd to ConstFloatDiv, or ConstFloatAddSetLocal to ConstFloatMulSetLocal): `x * 1.0001 + 0.25`,
// `(...) * 0.5` stored. The constant's arithmetic is computed on the result at once, which then never
// goes through the stack. A quotient by 0 is left to the constant's instruction, which fails where it
// should. The room the constant's push needs is always within what the form has tested.
//
// `f` is the result and `slot` the stack's top where the form leaves it, already claimed; `next` the
// instruction after the form.
[[gnu::always_inline]] inline Code float_result(Regs& g, Code next, Value* slot, float f) {
  static_assert(kConstFloatDiv - kConstFloatAdd == 3 && kConstFloatMulSetLocal - kConstFloatAddSetLocal == 2);
  const unsigned byte = *next;
  if (byte - kConstFloatAddSetLocal <= 2u) {
    const float k = arg<Op::PushFloat, 0>(next);
    const Op op = static_cast<Op>(static_cast<unsigned>(Op::Add) + (byte - kConstFloatAddSetLocal));
    put_float(g.locals[arg<Op::SetLocal, 0>(next + kAfter<Op::PushFloat, Op::Add>)], float_operator(op, f, k));
    g.stack.drop_plain(1);
    return next + kAfter<Op::PushFloat, Op::Add, Op::SetLocal>;
  }
  if (byte - kConstFloatAdd <= 3u) {
    const float k = arg<Op::PushFloat, 0>(next);
    if (byte != kConstFloatDiv || k != 0.0f) {
      const Op op = static_cast<Op>(static_cast<unsigned>(Op::Add) + (byte - kConstFloatAdd));
      write_float(slot, float_operator(op, f, k));
      return next + kAfter<Op::PushFloat, Op::Add>;
    }
  }
  write_float(slot, f);
  return next;
}
// Whether the instruction at `at` is a plain Add or Sub.
[[gnu::always_inline]] inline bool is_plain_sum(Code at) {
  static_assert(static_cast<int>(Op::Sub) == static_cast<int>(Op::Add) + 1);
  return static_cast<unsigned>(*at) - static_cast<unsigned>(Op::Add) <= 1u;
}
// The plain Add or Sub at `sum_at` of `left`, a value no instruction has pushed, and a float `right`
// computed for it, as that instruction pushes it; the stack has room.
template <bool kChecked>
[[gnu::always_inline]] inline Code push_sum(Regs& g, Code sum_at, float left, float right) {
  Value* const slot = claim<kChecked>(g);  // first, as in local_float
  const float sum = static_cast<Op>(*sum_at) == Op::Add ? left + right : left - right;
  return float_result(g, sum_at + kLength<Op::Add>, slot, sum);
}

// GetLocal, PushFloat, operator: an int or float local and the constant, without the stack.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_float(Regs& g, Code ip) {
  const Value& local = fused_local(g, ip);
  const float b = arg<Op::PushFloat, 0>(ip + kAfter<Op::GetLocal>);
  float a;
  if (!number_as_float(local, a)) return get_local_alone(g, ip);
  if (no_room<kChecked>(g, 2) || (op == Op::Div && b == 0.0f)) return get_local_alone(g, ip);
  if constexpr (is_ordering(op)) {
    push_int<kChecked>(g, float_ordering(op, a, b) ? 1 : 0);
  } else {
    if constexpr (op == Op::Div) {
      // `v = w - x / 3.0`: the quotient is added at once to the number on top and the sum stored, when
      // AddSetLocal or SubSetLocal follows.
      static_assert(kSubSetLocal == kAddSetLocal + 1);
      const Code next = ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Div>;
      float left;
      if (static_cast<unsigned>(*next) - kAddSetLocal <= 1u && !too_few<kChecked>(g, 1) &&
          number_as_float(g.stack.back(), left)) {
        const float q = a / b;
        put_float(g.locals[arg<Op::SetLocal, 0>(next + kLength<Op::Add>)], *next == kAddSetLocal ? left + q : left - q);
        g.stack.drop_plain(1);  // an int or a float
        return next + kAfter<Op::Add, Op::SetLocal>;
      }
    }
    // The slot first: a result computed before it would be kept across the stack's growth in memory and
    // read back in a width that misses the store (see write_float).
    Value* const slot = claim<kChecked>(g);
    if constexpr (op == Op::Mul) {
      return float_result(g, ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Add>, slot, a * b);
    }
    write_float(slot, float_operator(op, a, b));
  }
  return ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Add>;
}
// GetLocal, PushFloat, ordering, conditional jump.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_float_compare_jump(Regs& g, Code ip) {
  const Value& local = fused_local(g, ip);
  float a;
  if (!number_as_float(local, a)) return get_local_alone(g, ip);
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const bool b = float_ordering(op, a, arg<Op::PushFloat, 0>(ip + kAfter<Op::GetLocal>));
  return branch(g, ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Lt>, b);
}
#define ORVIK_GSC_LOCAL_FLOAT(name) \
  ORVIK_GSC_HANDLER(LocalFloat##name) { return local_float<Op::name, kChecked>(g, ip); }
ORVIK_GSC_LOCAL_FLOAT(Add)
ORVIK_GSC_LOCAL_FLOAT(Sub)
ORVIK_GSC_LOCAL_FLOAT(Mul)
ORVIK_GSC_LOCAL_FLOAT(Div)
ORVIK_GSC_LOCAL_FLOAT(Lt)
ORVIK_GSC_LOCAL_FLOAT(Le)
ORVIK_GSC_LOCAL_FLOAT(Gt)
ORVIK_GSC_LOCAL_FLOAT(Ge)
#undef ORVIK_GSC_LOCAL_FLOAT
#define ORVIK_GSC_LOCAL_FLOAT_JUMP(name) \
  ORVIK_GSC_HANDLER(LocalFloatCompareJump##name) { return local_float_compare_jump<Op::name, kChecked>(g, ip); }
ORVIK_GSC_LOCAL_FLOAT_JUMP(Lt)
ORVIK_GSC_LOCAL_FLOAT_JUMP(Le)
ORVIK_GSC_LOCAL_FLOAT_JUMP(Gt)
ORVIK_GSC_LOCAL_FLOAT_JUMP(Ge)
#undef ORVIK_GSC_LOCAL_FLOAT_JUMP

// The `size` of an array or a string, the kinds whose size the loop reads without the field path.
[[gnu::always_inline]] inline bool array_or_string_size(const Value& owner, std::int32_t& size) {
  if (owner.kind() == ValueKind::Array) {
    size = static_cast<std::int32_t>(owner.array().size());
  } else if (owner.kind() == ValueKind::String) {
    size = static_cast<std::int32_t>(owner.text().size);
  } else {
    return false;
  }
  return true;
}

// GetLocal, GetLocal, GetField "size", ordering, conditional jump: `i < a.size` of an int and an array or
// a string.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_size_compare_jump(Regs& g, Code ip) {
  const Value& left = fused_local(g, ip);
  const Value& owner = fused_local(g, ip + kAfter<Op::GetLocal>);  // a LocalSize of its own
  if (left.kind() != ValueKind::Int || no_room<kChecked>(g, 2)) [[unlikely]] return get_local_alone(g, ip);
  std::int32_t size;
  if (!array_or_string_size(owner, size)) [[unlikely]] return get_local_alone(g, ip);
  const bool b = int_operator(op, left.as_int(), size) != 0;
  return branch(g, ip + kAfter<Op::GetLocal, Op::GetLocal, Op::GetField, Op::Lt>, b);
}
#define ORVIK_GSC_SIZE_JUMP(name) \
  ORVIK_GSC_HANDLER(LocalSizeCompareJump##name) { return local_size_compare_jump<Op::name, kChecked>(g, ip); }
ORVIK_GSC_SIZE_JUMP(Lt)
ORVIK_GSC_SIZE_JUMP(Le)
ORVIK_GSC_SIZE_JUMP(Gt)
ORVIK_GSC_SIZE_JUMP(Ge)
#undef ORVIK_GSC_SIZE_JUMP

// What follows the comparison of a value with a constant.
enum class CompareTail {
  Jump,             // a JumpIfFalse
  AndJump,          // AndJump: the left side of `&&`
  OrJump,           // OrJump: the left side of `||`
  AndJumpIntoJump,  // AndJump landing on a JumpIfFalse: the left side of `&&` in a condition
  OrJumpIntoJump,   // likewise of `||`
  ToBoolJump,       // ToBool and a JumpIfFalse: the right side of `&&` or `||` in a condition
};

// PushInt, comparison, then the tail: the value on top of the stack tested against an int constant.
template <Op op, CompareTail tail, bool kChecked = true>
[[gnu::always_inline]] inline Code const_compare_jump(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return push_int_alone(g, ip);
  Value& left = stack.back();
  const std::int32_t b = arg<Op::PushInt, 0>(ip);
  bool result;
  if (left.kind() == ValueKind::Int) {
    result = int_operator(op, left.as_int(), b) != 0;
  } else if (is_ordering(op) && left.kind() == ValueKind::Float) {
    result = float_ordering(op, left.as_float(), static_cast<float>(b));
  } else {
    return push_int_alone(g, ip);
  }
  const Code next = ip + kAfter<Op::PushInt, Op::Lt>;
  if constexpr (tail != CompareTail::Jump && tail != CompareTail::ToBoolJump) {
    // The comparison's int result decides; when it ends the test it stays as the test's value.
    constexpr bool is_or = tail == CompareTail::OrJump || tail == CompareTail::OrJumpIntoJump;
    constexpr bool into_jump = tail == CompareTail::AndJumpIntoJump || tail == CompareTail::OrJumpIntoJump;
    if (result == is_or) return end_test<is_or, into_jump>(g, next, result);
    stack.drop_plain(1);  // an int or a float
    return next + kLength<Op::AndJump>;
  } else if constexpr (tail == CompareTail::ToBoolJump) {
    // ToBool of the comparison's 0 or 1 is the same 0 or 1.
    stack.drop_plain(1);
    return branch(g, next + kLength<Op::ToBool>, result);
  } else {
    stack.drop_plain(1);
    return branch(g, next, result);
  }
}
#define ORVIK_GSC_CONST_JUMP(name)                                                                          \
  ORVIK_GSC_HANDLER(ConstCompareJump##name) { return const_compare_jump<Op::name, CompareTail::Jump, kChecked>(g, ip); } \
  ORVIK_GSC_HANDLER(ConstCompareAndJump##name) {                                                            \
    return const_compare_jump<Op::name, CompareTail::AndJump, kChecked>(g, ip);                                       \
  }                                                                                                         \
  ORVIK_GSC_HANDLER(ConstCompareOrJump##name) {                                                             \
    return const_compare_jump<Op::name, CompareTail::OrJump, kChecked>(g, ip);                                        \
  }                                                                                                         \
  ORVIK_GSC_HANDLER(ConstCompareAndJumpIntoJump##name) {                                                    \
    return const_compare_jump<Op::name, CompareTail::AndJumpIntoJump, kChecked>(g, ip);                               \
  }                                                                                                         \
  ORVIK_GSC_HANDLER(ConstCompareOrJumpIntoJump##name) {                                                     \
    return const_compare_jump<Op::name, CompareTail::OrJumpIntoJump, kChecked>(g, ip);                                \
  }                                                                                                         \
  ORVIK_GSC_HANDLER(ConstCompareToBoolJump##name) {                                                         \
    return const_compare_jump<Op::name, CompareTail::ToBoolJump, kChecked>(g, ip);                                    \
  }
ORVIK_GSC_CONST_JUMP(Eq)
ORVIK_GSC_CONST_JUMP(Ne)
ORVIK_GSC_CONST_JUMP(Lt)
ORVIK_GSC_CONST_JUMP(Le)
ORVIK_GSC_CONST_JUMP(Gt)
ORVIK_GSC_CONST_JUMP(Ge)
#undef ORVIK_GSC_CONST_JUMP
// ToBool, conditional jump: ToBool gives 0 or 1 of the same truth the jump tests, and fails as the jump
// would; only the failing instruction differs, so a value without truth leaves it to the plain ToBool.
ORVIK_GSC_HANDLER(ToBoolJump) {
  if (too_few<kChecked>(g, 1) || truth(g.stack.back()) < 0) return handle_ToBool(g, ip);
  return handle_JumpIfFalse<kChecked>(g, ip + kLength<Op::ToBool>);
}
ORVIK_GSC_HANDLER(AndJumpIntoJump) { return and_jump<false, true, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(OrJumpIntoJump) { return and_jump<true, true, kChecked>(g, ip); }

ORVIK_GSC_HANDLER(LocalLocal) {
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  // The second local is a plain GetLocal's, or the first of a pair of its own, whose operand is its byte
  // offset already: scaled by a shift of its own, which is cheaper than a branch between the two reads.
  const Code second = ip + kAfter<Op::GetLocal>;
  constexpr int kLocalShift = std::countr_zero(kLocalBytes);
  const std::size_t offset = std::size_t{arg<Op::GetLocal, 0>(second)} << (*second == kLocalLocal ? 0 : kLocalShift);
  const Value& b = local_at_offset(g.locals, offset);
  ::new (claim<kChecked>(g)) Value(fused_local(g, ip));
  ::new (claim<kChecked>(g)) Value(b);
  return ip + kAfter<Op::GetLocal, Op::GetLocal>;
}
// `a = b` of locals where either holds something counted, out of line: the copy of numbers keeps the loop's
// registers. It gives the way on, so that the handler keeps nothing of its own across the call.
[[gnu::noinline]] Code copy_counted(Value* locals, Code ip) {
  const Value& source = scaled_local(locals, ip);
  Value& target = locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::GetLocal>)];
  if (&source != &target) ValueList::assign(target, Value(source));
  return ip + kAfter<Op::GetLocal, Op::SetLocal>;
}
// `a = b` of locals when neither the value copied nor the one it replaces holds anything to count or
// release: the two words are copied straight across (onto themselves for `a = a`). False, with nothing
// copied, otherwise.
[[gnu::always_inline]] inline bool copy_plain(Value* locals, Code ip) {
  const Value& source = scaled_local(locals, ip);
  Value& target = locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::GetLocal>)];
  if (!holds_number_or_nothing(source) || !holds_number_or_nothing(target)) [[unlikely]] return false;
  ValueList::relocate(&target, &source);
  return true;
}
// Copies often come in pairs, `a = b; b = t;` of a rotation: the second runs here, saving a dispatch. A copy
// leaves the stack as it was, so the room tested for the first holds for the second.
ORVIK_GSC_HANDLER(LocalToLocal) {
  if (no_room<kChecked>(g, 1)) return get_local_alone(g, ip);
  if (!copy_plain(g.locals, ip)) return copy_counted(g.locals, ip);
  const Code next = ip + kAfter<Op::GetLocal, Op::SetLocal>;
  if (*next != kLocalToLocal) return next;
  if (!copy_plain(g.locals, next)) return copy_counted(g.locals, next);
  return next + kAfter<Op::GetLocal, Op::SetLocal>;
}
// PushInt or PushFloat, GetLocal, Mul: a constant times a number local, one push. Products commute, so
// this is the local's product with the constant, which local_int and local_float compute.
template <class K, bool kChecked = true>
[[gnu::always_inline]] inline Code const_times_local(Regs& g, Code ip) {
  constexpr bool is_float = std::is_same_v<K, float>;
  constexpr Op push = is_float ? Op::PushFloat : Op::PushInt;
  const Code get = ip + kAfter<push>;
  const Value& local = fused_local(g, get);
  const K k = arg<push, 0>(ip);
  if (no_room<kChecked>(g, 2)) return is_float ? push_float_alone(g, ip) : push_int_alone(g, ip);
  if (local.kind() == ValueKind::Int && !is_float) {
    push_int<kChecked>(g, int_operator(Op::Mul, static_cast<std::int32_t>(k), local.as_int()));
  } else {
    float a;
    if (!number_as_float(local, a)) return is_float ? push_float_alone(g, ip) : push_int_alone(g, ip);
    Value* const slot = claim<kChecked>(g);  // first, as in local_float
    return float_result(g, get + kAfter<Op::GetLocal, Op::Mul>, slot, static_cast<float>(k) * a);
  }
  return get + kAfter<Op::GetLocal, Op::Mul>;
}
ORVIK_GSC_HANDLER(IntTimesLocal) { return const_times_local<std::int32_t, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(FloatTimesLocal) { return const_times_local<float, kChecked>(g, ip); }

// ---- Three-address forms: `x = a op b`, `a op b` and `<top> op b` for Add to Mod, each named operand a
// local or a constant. Int pairs and pairs with a float are computed here as the operators compute them;
// every other pair, and a divisor of 0, is left to the plain first part, which fails where it should.

// Where a named operand comes from: the instruction that would push it.
enum class Source { Local, Int, Float };

// A number operand as the forms read it: its value's head word, whose payload is read as an int or as a
// float by its kind. Kept as the one word it was loaded as, the kind is tested and the payload shifted out
// in the same register; a payload taken apart at once is kept in a copy for each reading, and spilled.
struct Number {
  std::uint64_t head;
  ValueKind kind() const { return static_cast<ValueKind>(static_cast<std::uint32_t>(head)); }
  std::int32_t i() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(head >> 32)); }
  float f() const { return std::bit_cast<float>(static_cast<std::uint32_t>(head >> 32)); }
};
[[gnu::always_inline]] inline Number number_of(const Value& v) { return {head_word(v)}; }
// A local operand is always the first of a fused instruction: the forms' first, or a local before Add to
// Mod (a TopLocal), or a pair before one (a LocalLocal operator).
template <Source S>
[[gnu::always_inline]] inline Number operand(const Regs& g, Code at) {
  if constexpr (S == Source::Local) {
    return number_of(fused_local(g, at));
  } else if constexpr (S == Source::Int) {
    return {int_head(arg<Op::PushInt, 0>(at))};
  } else {
    return {float_head(arg<Op::PushFloat, 0>(at))};
  }
}
template <Source S>
inline constexpr Op kPushOf = S == Source::Local ? Op::GetLocal : S == Source::Int ? Op::PushInt : Op::PushFloat;

// The plain instruction that pushes the operand: the way on when a form does not compute.
template <Source S>
[[gnu::always_inline]] inline Code push_operand(Regs& g, Code ip) {
  if constexpr (S == Source::Local) {
    return get_local_alone(g, ip);
  } else if constexpr (S == Source::Int) {
    return push_int_alone(g, ip);
  } else {
    return push_float_alone(g, ip);
  }
}

// An int or a float operand as a float, the float straight on (see number_as_float).
[[gnu::always_inline]] inline bool float_of(Number n, float& f) {
  if (n.kind() == ValueKind::Float) [[likely]] {
    f = n.f();
  } else if (n.kind() == ValueKind::Int) {
    f = static_cast<float>(n.i());
  } else {
    return false;
  }
  return true;
}

// `a op b`, handed as an int to `on_int` or as a float to `on_float`; false, with nothing handed, for a pair
// or a divisor that the operators take. `B` is where `b` comes from: the remainder by a local divides
// without the power-of-two test, whose outcome in a loop such as Euclid's changes from step to step and
// would be guessed wrong about as often as not.
template <Op op, Source B = Source::Local, class OnInt, class OnFloat>
[[gnu::always_inline]] inline bool arithmetic(Number a, Number b, OnInt on_int, OnFloat on_float) {
  if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int) {
    if constexpr (op == Op::Mod && B == Source::Local) {
      std::int32_t remainder;
      if (!int_remainder(a.i(), b.i(), remainder)) return false;
      on_int(remainder);
      return true;
    }
    if constexpr (op == Op::Div || op == Op::Mod) {
      if (b.i() == 0) return false;
    }
    if constexpr (op == Op::Div) {
      on_float(int_quotient(a.i(), b.i()));
    } else {
      on_int(int_operator(op, a.i(), b.i()));
    }
    return true;
  }
  if constexpr (op == Op::Mod) {
    return false;  // of ints only
  } else {
    float x, y;
    if (!float_of(a, x) || !float_of(b, y)) return false;
    if (op == Op::Div && y == 0.0f) return false;
    on_float(float_operator(op, x, y));
    return true;
  }
}

// Push `L`, push `R`, operator, SetLocal: the result goes straight into the local.
template <Op op, Source L, Source R, bool kChecked = true>
[[gnu::always_inline]] inline Code operands_set_local(Regs& g, Code ip) {
  const Code right_at = ip + kAfter<kPushOf<L>>;
  const Code set_at = right_at + kAfter<kPushOf<R>, Op::Add>;
  Value& target = g.locals[arg<Op::SetLocal, 0>(set_at)];
  if (!no_room<kChecked>(g, 2) &&
      arithmetic<op, R>(
          operand<L>(g, ip), operand<R>(g, right_at), [&](std::int32_t i) { put_int(target, i); },
          [&](float f) { put_float(target, f); })) {
    return set_at + kLength<Op::SetLocal>;
  }
  return push_operand<L>(g, ip);
}
// GetLocal, GetLocal, operator: the result pushed.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_local_op(Regs& g, Code ip) {
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const Number a = operand<Source::Local>(g, ip);
  const Number b = operand<Source::Local>(g, ip + kAfter<Op::GetLocal>);
  if constexpr (op == Op::Add || op == Op::Sub || op == Op::Mul) {
    Code after;
    if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int &&
        remainder_into_local(g, ip + kAfter<Op::GetLocal, Op::GetLocal, Op::Add>, int_operator(op, a.i(), b.i()),
                             after)) {
      return after;
    }
  }
  // The slot first, as in local_float; given back when the operators take the pair.
  void* const slot = claim<kChecked>(g);
  if (arithmetic<op>(a, b, [&](std::int32_t i) { write_int(slot, i); }, [&](float f) { write_float(slot, f); })) {
    return ip + kAfter<Op::GetLocal, Op::GetLocal, Op::Add>;
  }
  g.stack.drop_plain(1);
  return get_local_alone(g, ip);
}
// GetLocal, operator: the stack's top and a local, the result in the top's place.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code top_local_op(Regs& g, Code ip) {
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return get_local_alone(g, ip);
  Value& top = g.stack.back();
  if constexpr (op == Op::Mul) {
    // `(...) * x + 0.5`: a float product goes on with a float constant's arithmetic (see float_result).
    float a, b;
    if (float_pair(top, fused_local(g, ip), a, b)) {
      return float_result(g, ip + kAfter<Op::GetLocal, Op::Mul>, &top, a * b);
    }
  }
  // The top is an int or a float whenever a result is handed, so it is overwritten without a release.
  if (arithmetic<op>(
          number_of(top), operand<Source::Local>(g, ip), [&](std::int32_t i) { write_int(&top, i); },
          [&](float f) { write_float(&top, f); })) {
    return ip + kAfter<Op::GetLocal, Op::Add>;
  }
  return get_local_alone(g, ip);
}
#define ORVIK_GSC_THREE_ADDRESS(name)                                                                            \
  ORVIK_GSC_HANDLER(LocalLocal##name##SetLocal) {                                                                \
    return operands_set_local<Op::name, Source::Local, Source::Local, kChecked>(g, ip);                          \
  }                                                                                                              \
  ORVIK_GSC_HANDLER(LocalLocal##name) { return local_local_op<Op::name, kChecked>(g, ip); }                      \
  ORVIK_GSC_HANDLER(TopLocal##name) { return top_local_op<Op::name, kChecked>(g, ip); }
#define ORVIK_GSC_CONSTANT_LOCAL(name)                                                                           \
  ORVIK_GSC_HANDLER(IntLocal##name##SetLocal) {                                                                  \
    return operands_set_local<Op::name, Source::Int, Source::Local, kChecked>(g, ip);                            \
  }                                                                                                              \
  ORVIK_GSC_HANDLER(FloatLocal##name##SetLocal) {                                                                \
    return operands_set_local<Op::name, Source::Float, Source::Local, kChecked>(g, ip);                          \
  }
ORVIK_GSC_THREE_ADDRESS(Add)
ORVIK_GSC_THREE_ADDRESS(Sub)
ORVIK_GSC_THREE_ADDRESS(Mul)
ORVIK_GSC_THREE_ADDRESS(Div)
ORVIK_GSC_THREE_ADDRESS(Mod)
ORVIK_GSC_CONSTANT_LOCAL(Add)
ORVIK_GSC_CONSTANT_LOCAL(Sub)
ORVIK_GSC_CONSTANT_LOCAL(Mul)
ORVIK_GSC_CONSTANT_LOCAL(Div)
#undef ORVIK_GSC_CONSTANT_LOCAL
#undef ORVIK_GSC_THREE_ADDRESS
// GetLocal, then a local's arithmetic with a constant: the first local is pushed and the second
// instruction runs at once (falling back to its own first part as it would alone).
template <Op op, bool is_float, bool kChecked = true>
[[gnu::always_inline]] inline Code local_then_local_op(Regs& g, Code ip) {
  // The plain instructions push three values before the operator pops two.
  if (no_room<kChecked>(g, 3)) return get_local_alone(g, ip);
  const Code second = ip + kAfter<Op::GetLocal>;
  if constexpr (is_float && (op == Op::Mul || op == Op::Div)) {
    // `v + x * 0.5`: a float product or quotient is added to the first local at once.
    const Code sum_at = second + kAfter<Op::GetLocal, Op::PushFloat, Op::Add>;
    const float k = arg<Op::PushFloat, 0>(second + kAfter<Op::GetLocal>);
    float left, x;
    if (is_plain_sum(sum_at) && float_of(operand<Source::Local>(g, ip), left) &&
        number_as_float(fused_local(g, second), x) && (op != Op::Div || k != 0.0f)) {
      return push_sum<kChecked>(g, sum_at, left, float_operator(op, x, k));
    }
  }
  ::new (claim<kChecked>(g)) Value(fused_local(g, ip));
  if constexpr (is_float) {
    return local_float<op, kChecked>(g, second);
  } else {
    return local_int<op, kChecked>(g, second);
  }
}
#define ORVIK_GSC_LOCAL_THEN(name)                                                                    \
  ORVIK_GSC_HANDLER(LocalThenLocalInt##name) { return local_then_local_op<Op::name, false, kChecked>(g, ip); } \
  ORVIK_GSC_HANDLER(LocalThenLocalFloat##name) { return local_then_local_op<Op::name, true, kChecked>(g, ip); }
ORVIK_GSC_LOCAL_THEN(Add)
ORVIK_GSC_LOCAL_THEN(Sub)
ORVIK_GSC_LOCAL_THEN(Mul)
ORVIK_GSC_LOCAL_THEN(Div)
#undef ORVIK_GSC_LOCAL_THEN
ORVIK_GSC_HANDLER(LocalThenLocalIntMod) { return local_then_local_op<Op::Mod, false, kChecked>(g, ip); }
// GetLocal, then GetLocal, GetLocal, operator: `r + x / r`. The first local is pushed and the pair's form
// runs at once (falling back to its own first part as it would alone).
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_then_local_local_op(Regs& g, Code ip) {
  // The plain instructions push three values before the operator pops two.
  if (no_room<kChecked>(g, 3)) return get_local_alone(g, ip);
  if constexpr (op == Op::Mul || op == Op::Div) {
    // `r + x / r`: a product or quotient with a float sum is added to the first local at once.
    const Code pair = ip + kAfter<Op::GetLocal>;
    const Code sum_at = pair + kAfter<Op::GetLocal, Op::GetLocal, Op::Add>;
    if (is_plain_sum(sum_at)) {
      const Number a = operand<Source::Local>(g, ip);
      const Number b = operand<Source::Local>(g, pair);
      const Number c = operand<Source::Local>(g, pair + kAfter<Op::GetLocal>);
      float left, x, y;
      if (b.kind() == ValueKind::Int && c.kind() == ValueKind::Int) {
        if constexpr (op == Op::Div) {
          if (c.i() != 0 && float_of(a, left)) return push_sum<kChecked>(g, sum_at, left, int_quotient(b.i(), c.i()));
        } else if (a.kind() == ValueKind::Float) {  // an int product and an int sum stay ints
          return push_sum<kChecked>(g, sum_at, a.f(), static_cast<float>(int_operator(Op::Mul, b.i(), c.i())));
        }
      } else if (float_of(b, x) && float_of(c, y) && float_of(a, left) && (op != Op::Div || y != 0.0f)) {
        return push_sum<kChecked>(g, sum_at, left, float_operator(op, x, y));
      }
    }
  }
  ::new (claim<kChecked>(g)) Value(fused_local(g, ip));
  return local_local_op<op, kChecked>(g, ip + kAfter<Op::GetLocal>);
}
#define ORVIK_GSC_LOCAL_THEN_PAIR(name) \
  ORVIK_GSC_HANDLER(LocalThenLocalLocal##name) { return local_then_local_local_op<Op::name, kChecked>(g, ip); }
ORVIK_GSC_LOCAL_THEN_PAIR(Add)
ORVIK_GSC_LOCAL_THEN_PAIR(Sub)
ORVIK_GSC_LOCAL_THEN_PAIR(Mul)
ORVIK_GSC_LOCAL_THEN_PAIR(Div)
ORVIK_GSC_LOCAL_THEN_PAIR(Mod)
#undef ORVIK_GSC_LOCAL_THEN_PAIR
ORVIK_GSC_HANDLER(LocalIntDivSetLocal) {
  return operands_set_local<Op::Div, Source::Local, Source::Int, kChecked>(g, ip);
}
ORVIK_GSC_HANDLER(LocalIntModSetLocal) {
  return operands_set_local<Op::Mod, Source::Local, Source::Int, kChecked>(g, ip);
}
ORVIK_GSC_HANDLER(LocalFloatDivSetLocal) {
  return operands_set_local<Op::Div, Source::Local, Source::Float, kChecked>(g, ip);
}
// GetLocal, GetLocal or PushFloat, GetLocal, Mul, Add or Sub, SetLocal: `p = p + v * dt` (and `p += v * dt`),
// the product and the sum as the operators compute them, straight into the local.
template <Op op, Source B, bool kChecked = true>
[[gnu::always_inline]] inline Code product_set_local(Regs& g, Code ip) {
  const Code b_at = ip + kAfter<Op::GetLocal>;
  const Code c_at = b_at + kAfter<kPushOf<B>>;
  const Code set_at = c_at + kAfter<Op::GetLocal, Op::Mul, Op::Add>;
  Value& target = g.locals[arg<Op::SetLocal, 0>(set_at)];
  // The plain sequence pushes three values before it pops any.
  if (no_room<kChecked>(g, 3)) return get_local_alone(g, ip);
  // Written out by the product's kind rather than handed on as a Number, which the compiler keeps in
  // memory and whose kind it tests again.
  const Number a = operand<Source::Local>(g, ip);
  const Number b = operand<B>(g, b_at);
  const Number c = operand<Source::Local>(g, c_at);
  if (b.kind() == ValueKind::Int && c.kind() == ValueKind::Int) {
    const Number product{int_head(int_operator(Op::Mul, b.i(), c.i()))};
    if (arithmetic<op>(
            a, product, [&](std::int32_t i) { put_int(target, i); }, [&](float f) { put_float(target, f); })) {
      return set_at + kLength<Op::SetLocal>;
    }
    return get_local_alone(g, ip);
  }
  float x, y, left;
  if (!float_of(b, x) || !float_of(c, y) || !float_of(a, left)) return get_local_alone(g, ip);
  put_float(target, float_operator(op, left, x * y));
  return set_at + kLength<Op::SetLocal>;
}
ORVIK_GSC_HANDLER(LocalProductAddSetLocal) { return product_set_local<Op::Add, Source::Local, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(LocalProductSubSetLocal) { return product_set_local<Op::Sub, Source::Local, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(ConstProductAddSetLocal) { return product_set_local<Op::Add, Source::Float, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(ConstProductSubSetLocal) { return product_set_local<Op::Sub, Source::Float, kChecked>(g, ip); }

// An element of a local array by a local int key needs no copy of the array.
ORVIK_GSC_HANDLER(LocalLocalIndex) {
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const Value& container = fused_local(g, ip);
  // A local before GetIndex begins no fused instruction: its operand is the plain index.
  const Value& key = g.locals[arg<Op::GetLocal, 0>(ip + kAfter<Op::GetLocal>)];
  if (container.kind() != ValueKind::Array || key.kind() != ValueKind::Int) return get_local_alone(g, ip);
  const Value* element = int_element(container.array(), key.as_int());
  ::new (claim<kChecked>(g)) Value(element ? Value(*element) : Value());
  return ip + kAfter<Op::GetLocal, Op::GetLocal, Op::GetIndex>;
}
// `s = t + a[i]` (and `s += a[i]`) of numbers, a local array and a local int key: the element is added
// where it lies, and nothing goes through the stack.
ORVIK_GSC_HANDLER(LocalElementAddSetLocal) {
  const Code container_at = ip + kAfter<Op::GetLocal>;
  const Code key_at = container_at + kAfter<Op::GetLocal>;
  const Value& left = fused_local(g, ip);
  const Value& container = fused_local(g, container_at);  // a LocalLocalIndex of its own
  const Value& key = g.locals[arg<Op::GetLocal, 0>(key_at)];  // before GetIndex: plain
  // The plain sequence pushes three values before it pops any.
  if (no_room<kChecked>(g, 3) || container.kind() != ValueKind::Array || key.kind() != ValueKind::Int) {
    return get_local_alone(g, ip);
  }
  const Value* element;
  if (!find_int_element(container.array(), key.as_int(), element)) return get_local_alone(g, ip);
  const Code set_at = key_at + kAfter<Op::GetLocal, Op::GetIndex, Op::Add>;
  Value& target = g.locals[arg<Op::SetLocal, 0>(set_at)];
  if (left.kind() == ValueKind::Int && element->kind() == ValueKind::Int) {
    put_int_head(target, int_sum_head(head_word(left), head_word(*element)));
  } else {
    float a, b;
    if (!float_pair(left, *element, a, b)) return get_local_alone(g, ip);
    put_float(target, a + b);
  }
  return set_at + kLength<Op::SetLocal>;
}
// Pushes the field `name` of an object as GetField reads it, the size access aside; the stack has room.
template <bool kChecked>
[[gnu::always_inline]] inline void push_object_field(Regs& g, const ScriptObject& object, std::uint32_t name) {
  if (own_fields_only(g.r.vm, object, name)) {
    // An own field is copied straight into its stack slot.
    const Value* const field = own_field(g.r.vm, object, name);
    Value* const slot = claim<kChecked>(g);
    if (field) {
      ::new (slot) Value(*field);
    } else {
      ::new (slot) Value();
    }
    return;
  }
  Value read = outside(g, entity_field, g.r.vm, g.r.host, object, name);
  ::new (claim<kChecked>(g)) Value(std::move(read));
}
// Reading a local's field needs no copy of the local. Never the size access: quicken makes that LocalSize.
ORVIK_GSC_HANDLER(LocalField) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  const Value& owner = fused_local(g, ip);
  const Code get = ip + kAfter<Op::GetLocal>;
  const std::uint32_t name = arg<Op::GetField, 0>(get);
  if (owner.kind() == ValueKind::Object) {
    push_object_field<kChecked>(g, owner.object(), name);
    return get + kLength<Op::GetField>;
  }
  auto field = outside(g, read_field, g.r.vm, g.r.host, owner, name);
  if (!field) return fail(g.r, get, std::move(field.error()));
  g.stack.push_back(std::move(*field));
  return get + kLength<Op::GetField>;
}
// The local goes with the frame, so it is handed back rather than copied.
ORVIK_GSC_HANDLER(LocalReturn) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  return leave_frame<kChecked>(g, take_returned(fused_local(g, ip)));
}
// ++ and -- of a local need no reference box: read, check and store in place.
ORVIK_GSC_HANDLER(LocalIncDec) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  Value& target = fused_local(g, ip);
  const Code step = ip + kAfter<Op::RefLocal>;
  const Op op = static_cast<Op>(*step);
  if (target.kind() != ValueKind::Int) return fail(g.r, step, inc_error(op, target));
  if (variables_exhausted()) return fail(g.r, step, kVariablesExhausted);
  const auto u = static_cast<std::uint32_t>(target.as_int());
  step_int(target, wrap(op == Op::Inc ? u + 1 : u - 1));
  return step + kLength<Op::Inc>;
}
// The same followed by the loop's closing jump; whatever would fail is left to LocalIncDec, which fails.
ORVIK_GSC_HANDLER(LocalIncDecJump) {
  Value& target = fused_local(g, ip);
  if (no_room<kChecked>(g, 1) || target.kind() != ValueKind::Int || variables_exhausted()) [[unlikely]] {
    return handle_LocalIncDec<kChecked>(g, ip);
  }
  const Code step = ip + kAfter<Op::RefLocal>;
  // The int is stepped inside its head word, whose high half it is: the carry out of the word is the wrap.
  std::uint64_t head;
  std::memcpy(&head, static_cast<const void*>(&target), 8);
  head += static_cast<Op>(*step) == Op::Inc ? std::uint64_t{1} << 32 : std::uint64_t{0xFFFFFFFF} << 32;
  std::memcpy(static_cast<void*>(&target), &head, 8);
  return take_loop_jump(g, step + kLength<Op::Inc>);
}
// Stores the value on top of the stack into the array of a local by an int key and pops it. A list only
// this local holds is written in place; a shared one is copied first.
// Out of line, so that the key is kept across no call on the common path.
[[gnu::noinline]] void store_shared_element(Value& local, std::int32_t key, Value& v) {
  value::array_set(value::make_unique_array(local), ArrayKey::from_int(key), std::move(v));
}
// All but the common append, out of line and given the value rather than the stack, so that the handler's
// own path makes no call and the stack's address never leaves the loop: the compiler then keeps the stack's
// top and the instruction pointer in their registers through it. The value is left as raw memory.
[[gnu::noinline]] void store_element_otherwise(Value& local, std::int32_t key, Value& v) {
  if (local.array().refs != 1) [[unlikely]] {
    store_shared_element(local, key, v);
  } else {
    ScriptArray& array = const_cast<ScriptArray&>(local.array());
    switch (value::array_set_in_sequence(array, key, v)) {
      case value::SequenceStore::Appended:
        return;  // v is left undefined
      case value::SequenceStore::Replaced:
        break;  // the old value of the entry is left in v and goes with it
      case value::SequenceStore::Refused:
        value::array_set(array, ArrayKey::from_int(key), std::move(v));
        break;
    }
  }
  ValueList::release(v);
}
[[gnu::always_inline]] inline void store_element(Stack& stack, Value& local, std::int32_t key) {
  Value& v = stack.back();
  if (local.array().refs != 1 || !value::array_append_in_room(const_cast<ScriptArray&>(local.array()), key, v))
      [[unlikely]] {
    store_element_otherwise(local, key, v);
  }
  stack.drop_plain(1);  // raw memory now: its value is the entry's, or was released
}
// `a[k] = v` into a local array by an int key: stored at once, without a reference box.
ORVIK_GSC_HANDLER(LocalIndexStore) {
  Stack& stack = g.stack;
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  Value& local = fused_local(g, ip);
  if (local.kind() != ValueKind::Array || too_few<kChecked>(g, 2) ||
      stack.back().kind() != ValueKind::Int || variables_exhausted()) {
    return ref_fused_local(g, ip);
  }
  const std::int32_t key = stack.back().as_int();
  stack.drop_plain(1);  // the int key
  store_element(stack, local, key);
  return ip + kAfter<Op::RefLocal, Op::RefIndex, Op::Store>;
}
// The same with the key read from a local rather than pushed.
ORVIK_GSC_HANDLER(KeyIndexStore) {
  Stack& stack = g.stack;
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const Value& key = fused_local(g, ip);
  const Code ref = ip + kAfter<Op::GetLocal>;
  Value& local = fused_local(g, ref);  // a LocalIndexStore of its own
  if (key.kind() != ValueKind::Int || local.kind() != ValueKind::Array || too_few<kChecked>(g, 1) ||
      variables_exhausted()) [[unlikely]] {
    return get_local_alone(g, ip);
  }
  store_element(stack, local, key.as_int());
  return ref + kAfter<Op::RefLocal, Op::RefIndex, Op::Store>;
}
// The store of LocalFieldStore into a live entity: the host is asked first if it may keep the field; what it
// does not keep is the object's own field. Out of line, as entity_field.
[[gnu::noinline]] Code store_entity_field(Run& r, ValueList& stack, ScriptObject& object, std::uint32_t name_index,
                                          Code store_at) {
  const StringHandle& name = r.vm.strings[name_index];
  if (host_keeps_field(r.vm, r.host, object, name_index)) {
    const HostStore stored = r.host.set_field(object.number, object.cls, name->view(), stack.back());
    if (!stored) return fail(r, store_at, stored.error());
    if (*stored == HostStoreKind::Handled) {
      stack.pop_back();
      return store_at + kLength<Op::Store>;
    }
  }
  Value* const field = object.fields_busy ? nullptr : own_field(r.vm, object, name_index);
  if (field) {
    field->swap(stack.back());  // the old value goes with the pop, after the store, as set_field drops it
  } else {
    value::set_field(object, name, std::move(stack.back()));
  }
  stack.pop_back();
  return store_at + kLength<Op::Store>;
}
// `o.f = v` by the RefField at `field_at` and the Store after it, of the value on top of the stack,
// replacing a field a plain object already has: the value moves into the field's slot; of a live entity,
// the host is asked first as a store through a reference would. Null when the plain instructions must run.
[[gnu::always_inline]] inline Code store_object_field(Regs& g, ScriptObject& object, Code field_at) {
  Stack& stack = g.stack;
  if (stack.size() <= g.r.c.frame_base || stack.back().is_undefined() || object.fields_busy || variables_exhausted()) {
    return nullptr;
  }
  const std::uint32_t name_index = arg<Op::RefField, 0>(field_at);
  if (!own_fields_only(g.r.vm, object, name_index)) {
    return outside(g, store_entity_field, g.r, stack.list(), object, name_index, field_at + kLength<Op::RefField>);
  }
  Value* const field = own_field(g.r.vm, object, name_index);
  if (!field) return nullptr;
  // The old value goes with the pop, after the store, as a store through a reference drops it.
  field->swap(stack.back());
  stack.pop_back();
  return field_at + kAfter<Op::RefField, Op::Store>;
}
ORVIK_GSC_HANDLER(LocalFieldStore) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  const Value& owner = fused_local(g, ip);
  if (owner.kind() != ValueKind::Object) return ref_fused_local(g, ip);
  const Code next = store_object_field(g, owner.object(), ip + kAfter<Op::RefLocal>);
  return next ? next : ref_fused_local(g, ip);
}
// `x = a + b` (and `x += b`, `x = a - b`) of ints or floats: the result goes straight into the local.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code operator_set_local(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 2)) return binary<op, kChecked>(g, ip);
  const Value& left = stack.under_back();
  const Value& right = stack.back();
  Value& local = g.locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::Add>)];
  if (left.kind() == ValueKind::Int && right.kind() == ValueKind::Int) {
    const std::int32_t result = int_operator(op, left.as_int(), right.as_int());
    stack.drop_plain(2);
    put_int(local, result);
    return ip + kAfter<Op::Add, Op::SetLocal>;
  }
  float a, b;
  if (!float_pair(left, right, a, b)) return binary<op, kChecked>(g, ip);
  stack.drop_plain(2);
  put_float(local, float_operator(op, a, b));
  return ip + kAfter<Op::Add, Op::SetLocal>;
}
// `o.f++` and `o.f--` of an int field an object already has: changed in place, also a live entity's field
// once the host has said that it does not keep it (reads and stores of the field ask).
// The field of the RefField at `field_at` stepped by the Inc or Dec after it; null when the plain
// instructions must run.
[[gnu::always_inline]] inline Code step_object_field(Regs& g, ScriptObject& object, Code field_at) {
  const std::uint32_t name = arg<Op::RefField, 0>(field_at);
  if (!own_fields_only(g.r.vm, object, name) || object.fields_busy || variables_exhausted()) return nullptr;
  Value* const field = own_field(g.r.vm, object, name);
  if (!field || field->kind() != ValueKind::Int) return nullptr;
  const Code step = field_at + kLength<Op::RefField>;
  const auto u = static_cast<std::uint32_t>(field->as_int());
  step_int(*field, wrap(static_cast<Op>(*step) == Op::Inc ? u + 1 : u - 1));
  return step + kLength<Op::Inc>;
}
ORVIK_GSC_HANDLER(LocalFieldIncDec) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  const Value& owner = fused_local(g, ip);
  if (owner.kind() != ValueKind::Object) return ref_fused_local(g, ip);
  const Code next = step_object_field(g, owner.object(), ip + kAfter<Op::RefLocal>);
  return next ? next : ref_fused_local(g, ip);
}
// The own field `name` of the object in a local, which the fused field sums read and store without the host:
// null when the plain instructions must run (not an object, a live entity's field that the host keeps or
// has not been asked about, or no such field).
[[gnu::always_inline]] inline Value* local_own_field(Regs& g, const Value& local, std::uint32_t name) {
  if (local.kind() != ValueKind::Object) return nullptr;
  ScriptObject& object = local.object();
  return own_fields_only(g.r.vm, object, name) ? own_field(g.r.vm, object, name) : nullptr;
}
// A local's field, then another local's field (or an int constant when kIntOperand), Add or Sub, and the
// store into a field a local's object already has, of ints or floats: the sum goes into the field's slot
// without the stack or a reference box. Anything else runs the plain instructions, which fail as they do.
template <bool kIntOperand, bool kChecked>
[[gnu::always_inline]] inline Code field_sum_store(Regs& g, Code ip) {
  // The plain instructions hold two values on the stack at most.
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  Value* const left = local_own_field(g, fused_local(g, ip), arg<Op::GetField, 0>(ip + kAfter<Op::GetLocal>));
  if (!left) return get_local_alone(g, ip);
  const Code second = ip + kAfter<Op::GetLocal, Op::GetField>;
  const Value* right = nullptr;
  if constexpr (!kIntOperand) {
    right = local_own_field(g, fused_local(g, second), arg<Op::GetField, 0>(second + kAfter<Op::GetLocal>));
    if (!right) return get_local_alone(g, ip);
  }
  const Code op_at = second + (kIntOperand ? kLength<Op::PushInt> : kAfter<Op::GetLocal, Op::GetField>);
  const bool add = static_cast<Op>(*op_at) == Op::Add;
  const Code ref = op_at + kLength<Op::Add>;
  const Code field_at = ref + kLength<Op::RefLocal>;
  Value* field;
  // `o.x += o.dx` stores into the field it read first, found already: the local holds that object (the two
  // operands are byte offsets alike), and the reads between change no field.
  if (arg<Op::RefLocal, 0>(ref) == arg<Op::GetLocal, 0>(ip) &&
      arg<Op::RefField, 0>(field_at) == arg<Op::GetField, 0>(ip + kAfter<Op::GetLocal>)) [[likely]] {
    if (fused_local(g, ref).object().fields_busy || variables_exhausted()) {
      return get_local_alone(g, ip);
    }
    field = left;
  } else {
    const Value& owner = fused_local(g, ref);  // a LocalFieldStore of its own
    if (owner.kind() != ValueKind::Object || owner.object().fields_busy || variables_exhausted()) {
      return get_local_alone(g, ip);
    }
    field = local_own_field(g, owner, arg<Op::RefField, 0>(field_at));
    if (!field) return get_local_alone(g, ip);
  }
  float a, b;
  if constexpr (kIntOperand) {
    const std::int32_t k = arg<Op::PushInt, 0>(second);
    if (left->kind() == ValueKind::Int) {
      const auto u = static_cast<std::uint32_t>(left->as_int());
      const auto v = static_cast<std::uint32_t>(k);
      put_int(*field, wrap(add ? u + v : u - v));
      return field_at + kAfter<Op::RefField, Op::Store>;
    }
    if (left->kind() != ValueKind::Float) return get_local_alone(g, ip);
    a = left->as_float();
    b = static_cast<float>(k);
  } else {
    if (left->kind() == ValueKind::Int && right->kind() == ValueKind::Int) {
      const auto u = static_cast<std::uint32_t>(left->as_int());
      const auto v = static_cast<std::uint32_t>(right->as_int());
      put_int(*field, wrap(add ? u + v : u - v));
      return field_at + kAfter<Op::RefField, Op::Store>;
    }
    if (!float_pair(*left, *right, a, b)) return get_local_alone(g, ip);
  }
  put_float(*field, add ? a + b : a - b);
  return field_at + kAfter<Op::RefField, Op::Store>;
}
// The other side is a field where the second read is a LocalField (quicken makes it one), else an int
// constant, whose PushInt never begins that.
ORVIK_GSC_HANDLER(FieldSumStore) {
  return ip[kAfter<Op::GetLocal, Op::GetField>] == kLocalField ? field_sum_store<false, kChecked>(g, ip)
                                                                : field_sum_store<true, kChecked>(g, ip);
}
// PushInt, operator, SetLocal: the top of the stack (an int, or a float) and the constant, stored.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code const_int_set_local(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return const_int<op, kChecked>(g, ip);
  const Value& left = stack.back();
  const std::int32_t b = arg<Op::PushInt, 0>(ip);
  Value& local = g.locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::PushInt, Op::Add>)];
  if (left.kind() == ValueKind::Int) {
    const std::int32_t result = int_operator(op, left.as_int(), b);
    stack.drop_plain(1);
    put_int(local, result);
  } else if (left.kind() == ValueKind::Float) {
    const float result = float_operator(op, left.as_float(), static_cast<float>(b));
    stack.drop_plain(1);
    put_float(local, result);
  } else {
    return const_int<op, kChecked>(g, ip);
  }
  return ip + kAfter<Op::PushInt, Op::Add, Op::SetLocal>;
}
// PushFloat, operator, SetLocal.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code const_float_set_local(Regs& g, Code ip) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 1) || no_room<kChecked>(g, 1)) return const_float<op, kChecked>(g, ip);
  float a;
  if (!number_as_float(stack.back(), a)) return const_float<op, kChecked>(g, ip);
  const float result = float_operator(op, a, arg<Op::PushFloat, 0>(ip));
  stack.drop_plain(1);  // an int or a float
  put_float(g.locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::PushFloat, Op::Add>)], result);
  return ip + kAfter<Op::PushFloat, Op::Add, Op::SetLocal>;
}
// GetLocal, PushInt, operator, SetLocal: an int local and the constant, stored without the stack.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_int_set_local(Regs& g, Code ip) {
  const Value& source = fused_local(g, ip);
  if (source.kind() != ValueKind::Int || no_room<kChecked>(g, 2)) return local_int<op, kChecked>(g, ip);
  const std::int32_t result = int_operator(op, source.as_int(), arg<Op::PushInt, 0>(ip + kAfter<Op::GetLocal>));
  put_int(g.locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add>)], result);
  return ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add, Op::SetLocal>;
}
// GetLocal, PushFloat, operator, SetLocal: an int or float local and the constant.
template <Op op, bool kChecked = true>
[[gnu::always_inline]] inline Code local_float_set_local(Regs& g, Code ip) {
  float a;
  if (!number_as_float(fused_local(g, ip), a) || no_room<kChecked>(g, 2)) {
    return local_float<op, kChecked>(g, ip);
  }
  const float result = float_operator(op, a, arg<Op::PushFloat, 0>(ip + kAfter<Op::GetLocal>));
  put_float(g.locals[arg<Op::SetLocal, 0>(ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Add>)], result);
  return ip + kAfter<Op::GetLocal, Op::PushFloat, Op::Add, Op::SetLocal>;
}
#define ORVIK_GSC_SET_LOCAL(name)                                                                          \
  ORVIK_GSC_HANDLER(ConstInt##name##SetLocal) { return const_int_set_local<Op::name, kChecked>(g, ip); }             \
  ORVIK_GSC_HANDLER(ConstFloat##name##SetLocal) { return const_float_set_local<Op::name, kChecked>(g, ip); }         \
  ORVIK_GSC_HANDLER(LocalInt##name##SetLocal) { return local_int_set_local<Op::name, kChecked>(g, ip); }             \
  ORVIK_GSC_HANDLER(LocalFloat##name##SetLocal) { return local_float_set_local<Op::name, kChecked>(g, ip); }
ORVIK_GSC_SET_LOCAL(Add)
ORVIK_GSC_SET_LOCAL(Sub)
ORVIK_GSC_SET_LOCAL(Mul)
#undef ORVIK_GSC_SET_LOCAL
ORVIK_GSC_HANDLER(AddSetLocal) { return operator_set_local<Op::Add, kChecked>(g, ip); }
ORVIK_GSC_HANDLER(SubSetLocal) { return operator_set_local<Op::Sub, kChecked>(g, ip); }
// `return a + b;` of ints: the sum is the returned value.
ORVIK_GSC_HANDLER(AddReturn) {
  Stack& stack = g.stack;
  if (too_few<kChecked>(g, 2)) return handle_Add(g, ip);
  const Value& left = stack.under_back();
  const Value& right = stack.back();
  if (left.kind() != ValueKind::Int || right.kind() != ValueKind::Int) return handle_Add(g, ip);
  const Returned returned = returned_int(int_operator(Op::Add, left.as_int(), right.as_int()));
  stack.drop_plain(2);
  return leave_frame<kChecked>(g, returned);
}
// For a frame just made by a call that its caller's Return follows: the frames its return will pass
// straight through (see CallFrame::passed_frames), the caller, if it will find its stack empty and holds no
// endons and no self handle, and the frames the caller passes in turn. Their locals are tested by that
// return, in one run.
[[gnu::always_inline]] inline void count_passed_frames(CallFrame& frame) {
  const CallFrame& caller = (&frame)[-1];
  if (caller.endons.empty() && !caller.self_handle && caller.stack_base == frame.stack_base) {
    frame.passed_frames = caller.passed_frames + 1;
  }
}

// `f(x + 1)`, `f(x - 1)` of an int local: the argument is written straight into the callee's first
// local. Whenever a part would not simply succeed, the parts run one by one.
// Its call once every test has passed; `is_returned` when the caller's Return follows the call, a copy of its
// own, so that the common call keeps no more values than before for the count of passed frames.
template <bool is_returned>
[[gnu::always_inline]] inline Code local_int_call(Regs& g, Code ip, const CallTarget& target, std::uint32_t callee,
                                                  std::int32_t local) {
  const Code call = ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add>;
  const auto a = static_cast<std::uint32_t>(local);
  const auto b = static_cast<std::uint32_t>(arg<Op::PushInt, 0>(ip + kAfter<Op::GetLocal>));
  const Op op = static_cast<Op>(ip[kAfter<Op::GetLocal, Op::PushInt>]);  // Add or Sub, left plain
  std::uint64_t argument = int_head(wrap(op == Op::Add ? a + b : a - b));
  asm("" : "+r"(argument));  // the whole word from here on (see extend_int_in_room)
  g.r.c.frame->pc = g.r.c.offset(call + kLength<Op::CallFunc>);
  const std::size_t base = g.r.locals_size;
  g.locals = g.r.t.locals.extend_int_in_room(base, target.local_count, argument);
  g.r.locals_size = base + target.local_count;
  push_frame(g.r, g.r.t, g.r.c, target, callee, g.r.c.frame->self, nullptr, base, g.stack.size());
  if constexpr (is_returned) count_passed_frames(*g.r.c.frame);
  return target.code;
}
ORVIK_GSC_HANDLER(LocalIntCall) {
  Vm& vm = g.r.vm;
  const Value& local = fused_local(g, ip);
  const Code call = ip + kAfter<Op::GetLocal, Op::PushInt, Op::Add>;
  const std::uint32_t callee = arg<Op::CallFunc, 1>(call);
  const CallTarget target = vm.call_targets[callee];
  if (local.kind() != ValueKind::Int || no_room<kChecked>(g, 2) || target.param_count == 0 ||
      !below_room_depth(g, target)) [[unlikely]] {
    if (local.kind() != ValueKind::Int || no_room<kChecked>(g, 2) || g.r.call_depth > kMaxCallDepth ||
        target.param_count == 0) {
      return get_local_alone(g, ip);
    }
    if (const Code again = make_room_and_repeat(g, ip, target)) return again;
  }
  if (static_cast<Op>(call[kLength<Op::CallFunc>]) == Op::Return) [[unlikely]] {
    return local_int_call<true>(g, ip, target, callee, local.as_int());
  }
  return local_int_call<false>(g, ip, target, callee, local.as_int());
}

// `x f(a)` on a local object x: the callee borrows x as its self from the caller's local, which holds it
// for the whole call (no callee reaches its caller's locals, and frames go top first), so that the call
// counts nothing and its return has no handle to release. Any other owner, and any call the plain path
// would refuse, runs GetLocal alone and the general call.
ORVIK_GSC_HANDLER(LocalMethodCall) {
  Vm& vm = g.r.vm;
  const Value& owner = fused_local(g, ip);
  const Code call = ip + kLength<Op::GetLocal>;
  const std::uint32_t callee = arg<Op::CallFunc, 1>(call);
  const std::uint8_t argc = arg<Op::CallFunc, 2>(call);
  const CallTarget target = vm.call_targets[callee];
  if (owner.kind() != ValueKind::Object || no_room<kChecked>(g, 1) || !below_room_depth(g, target) ||
      argc > target.param_count || too_few<kChecked>(g, argc)) [[unlikely]] {
    if (owner.kind() != ValueKind::Object || no_room<kChecked>(g, 1) || g.r.call_depth > kMaxCallDepth ||
        argc > target.param_count || too_few<kChecked>(g, argc)) {
      return get_local_alone(g, ip);
    }
    if (const Code again = make_room_and_repeat(g, ip, target)) return again;
  }
  ScriptObject* const self = &owner.object();
  g.r.c.frame->pc = g.r.c.offset(call + kLength<Op::CallFunc>);
  g.locals = enter_function(g.r, g.r.t, g.stack, g.r.c, target, callee, self, nullptr, argc);
  return target.code;
}

// `x.size` of a local array or string; the other kinds go the plain way.
ORVIK_GSC_HANDLER(LocalSize) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  const Value& owner = fused_local(g, ip);
  std::int32_t size;
  if (!array_or_string_size(owner, size)) return get_local_alone(g, ip);
  push_int(g.stack, size);
  return ip + kAfter<Op::GetLocal, Op::GetField>;
}
// `self.f`, `self.f = v` and `self.f++` as the same of a local, without a count of self. Never the size
// access.
ORVIK_GSC_HANDLER(SelfField) {
  const ScriptObject* const self = g.r.c.frame->self;
  if (!self || no_room<kChecked>(g, 1)) return handle_PushSelf(g, ip);
  const Code get = ip + kLength<Op::PushSelf>;
  push_object_field<kChecked>(g, *self, arg<Op::GetField, 0>(get));
  return get + kLength<Op::GetField>;
}
ORVIK_GSC_HANDLER(SelfFieldStore) {
  ScriptObject* const self = g.r.c.frame->self;
  if (!self || no_room<kChecked>(g, 1)) return handle_PushSelf(g, ip);
  const Code next = store_object_field(g, *self, ip + kLength<Op::PushSelf>);
  return next ? next : handle_PushSelf(g, ip);
}
ORVIK_GSC_HANDLER(SelfFieldIncDec) {
  ScriptObject* const self = g.r.c.frame->self;
  if (!self || no_room<kChecked>(g, 1)) return handle_PushSelf(g, ip);
  const Code next = step_object_field(g, *self, ip + kLength<Op::PushSelf>);
  return next ? next : handle_PushSelf(g, ip);
}
// `level.f`, `level.f = v` and `level.f++` as the same of self. Whatever would not simply succeed runs
// PushLevel alone; its opcode byte, now a fused one, no longer tells it from PushAnimGlobal.
ORVIK_GSC_HANDLER(LevelField) {
  const ScriptObject* const level = g.r.vm.level.get();
  if (!level || no_room<kChecked>(g, 1)) return push_global<kChecked>(g, ip, g.r.vm.level);
  const Code get = ip + kLength<Op::PushLevel>;
  push_object_field<kChecked>(g, *level, arg<Op::GetField, 0>(get));
  return get + kLength<Op::GetField>;
}
ORVIK_GSC_HANDLER(LevelFieldStore) {
  ScriptObject* const level = g.r.vm.level.get();
  if (!level || no_room<kChecked>(g, 1)) return push_global<kChecked>(g, ip, g.r.vm.level);
  const Code next = store_object_field(g, *level, ip + kLength<Op::PushLevel>);
  return next ? next : push_global<kChecked>(g, ip, g.r.vm.level);
}
ORVIK_GSC_HANDLER(LevelFieldIncDec) {
  ScriptObject* const level = g.r.vm.level.get();
  if (!level || no_room<kChecked>(g, 1)) return push_global<kChecked>(g, ip, g.r.vm.level);
  const Code next = step_object_field(g, *level, ip + kLength<Op::PushLevel>);
  return next ? next : push_global<kChecked>(g, ip, g.r.vm.level);
}
// `x = a[i]` of a local array and a local int key: the element is copied straight into the local.
ORVIK_GSC_HANDLER(LocalIndexToLocal) {
  if (no_room<kChecked>(g, 2)) return get_local_alone(g, ip);
  const Value& container = fused_local(g, ip);
  const Value& key = g.locals[arg<Op::GetLocal, 0>(ip + kAfter<Op::GetLocal>)];  // before GetIndex: plain
  if (container.kind() != ValueKind::Array || key.kind() != ValueKind::Int) return get_local_alone(g, ip);
  const Code set_at = ip + kAfter<Op::GetLocal, Op::GetLocal, Op::GetIndex>;
  Value& target = g.locals[arg<Op::SetLocal, 0>(set_at)];
  const Value* element;
  if (!find_int_element(container.array(), key.as_int(), element)) [[unlikely]] {
    ValueList::assign(target, Value());
    return set_at + kLength<Op::SetLocal>;
  }
  // Copied before the local is replaced, as it may hold the array's last handle; the local's old value
  // takes the copy's place and goes with it.
  Value read(*element);
  target.swap(read);
  return set_at + kLength<Op::SetLocal>;
}
// `return 1;`: the constant is the returned value.
ORVIK_GSC_HANDLER(IntReturn) {
  if (no_room<kChecked>(g, 1)) return overflow(g.r, ip);
  return leave_frame<kChecked>(g, returned_int(arg<Op::PushInt, 0>(ip)));
}

#undef ORVIK_GSC_HANDLER

// Whether no push of a run can pass the limit and no pop go below its frame. Every function's stack was
// proven at load never to fall below its frame nor to hold more than `deepest_stack` values above it, and
// a thread holds at most one frame per call level while it runs (a call is refused beyond the deepest
// level), so the whole stack stays within that many values per level.
bool runs_unchecked(const Vm& vm, const ScriptThread& t, std::size_t push_limit) {
  if (!vm.deepest_stack) return false;
  const std::uint64_t frames = std::max<std::uint64_t>(t.frames.size(), kMaxCallDepth + 1);
  return frames * *vm.deepest_stack <= push_limit;
}

// A variable of the loop held in the named register, where GCC optimizes for x86-64 (see run_loop); a
// plain variable elsewhere. The value is the same either way: only where it is kept differs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__) && defined(__x86_64__)
#define ORVIK_GSC_IN_REGISTER(type, name, reg) register type name asm(reg)
#else
#define ORVIK_GSC_IN_REGISTER(type, name, reg) type name
#endif

// Each handler jumps straight to the next instruction's handler: one indirect branch per handler predicts
// far better than the single one of a switch. (Labels as values are a GCC extension.) The instruction
// pointer is one local, written once per instruction. A handler never leaves its block with an object
// alive that has something to release: a computed goto does not run destructors. The loop is built twice:
// with the tests of the stack limit and of underflow, and without them for the runs that need none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
template <bool kChecked>
[[gnu::noinline]] RunOutcome run_loop(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation,
                                      ScriptThread& t, std::size_t push_limit) {
  // Plain opcodes by the table's handler column, then the fused ones, then the exit.
  static void* const kHandlers[] = {
#define ORVIK_GSC_PLAIN_HANDLER(number, name, handler, ...) &&op_##handler,
      ORVIK_GSC_OPCODES(ORVIK_GSC_PLAIN_HANDLER)
#undef ORVIK_GSC_PLAIN_HANDLER
#define ORVIK_GSC_FUSED_HANDLER(name) &&op_##name,
      ORVIK_GSC_FUSED(ORVIK_GSC_FUSED_HANDLER)
#undef ORVIK_GSC_FUSED_HANDLER
      &&op_Exit,
  };
  // Verified and quickened code holds no other opcode bytes at instruction starts.
  static_assert(std::size(kHandlers) == kExitOpcode + 1);

  // The program outlives this run even if a builtin replaces the VM's.
  CallFrame& top = t.frames.back();
  const std::uint8_t* const code = vm.code[top.function].data();
  top.code = code;  // a thread's first frame is made without it
  Run r{vm, host, t, slot, generation, push_limit, Cursor{&top, code, top.stack_base}, nullptr, {}, false, {},
        vm.program, vm.backward_jumps, vm.call_depth, t.locals.size()};
  Regs g{r, Stack(t.stack), t.locals.data() + top.locals_base, push_limit};
  // What every instruction uses, bound between instructions to registers that the calls of the handlers
  // preserve. Left to itself, GCC allocates registers for the whole loop at once and keeps one of these in
  // memory, so that every instruction of a chain waits for the previous one's store.
  ORVIK_GSC_IN_REGISTER(Code, ip, "r12") = code + top.pc;
  ORVIK_GSC_IN_REGISTER(Value*, stack_top, "rbx") = g.stack.end();
  ORVIK_GSC_IN_REGISTER(Value*, locals, "r13") = g.locals;
  // The table too, for the dispatch of every instruction. Its address is a constant, which GCC would build
  // afresh at each dispatch; the empty asm there hides that, so that the register is used instead.
  ORVIK_GSC_IN_REGISTER(void* const*, handlers, "r15") = kHandlers;

#define ORVIK_GSC_DISPATCH(handler)            \
  op_##handler : g.stack.set_end(stack_top);   \
  g.locals = locals;                           \
  ip = handle_##handler<kChecked>(g, ip);      \
  stack_top = g.stack.end();                   \
  locals = g.locals;                           \
  asm("" : "+r"(handlers));                    \
  goto* handlers[*ip];
  goto* handlers[*ip];

  // One label per handler: of the table's handler column (each once), then the fused instructions.
  ORVIK_GSC_DISPATCH(PushInt)
  ORVIK_GSC_DISPATCH(PushFloat)
  ORVIK_GSC_DISPATCH(PushStr)
  ORVIK_GSC_DISPATCH(PushUndefined)
  ORVIK_GSC_DISPATCH(PushSelf)
  ORVIK_GSC_DISPATCH(PushLevel)
  ORVIK_GSC_DISPATCH(PushGame)
  ORVIK_GSC_DISPATCH(PushVector)
  ORVIK_GSC_DISPATCH(PushEmptyArray)
  ORVIK_GSC_DISPATCH(PushFuncPtr)
  ORVIK_GSC_DISPATCH(GetLocal)
  ORVIK_GSC_DISPATCH(SetLocal)
  ORVIK_GSC_DISPATCH(GetField)
  ORVIK_GSC_DISPATCH(GetIndex)
  ORVIK_GSC_DISPATCH(RefLocal)
  ORVIK_GSC_DISPATCH(Reference)
  ORVIK_GSC_DISPATCH(Pop)
  ORVIK_GSC_DISPATCH(Neg)
  ORVIK_GSC_DISPATCH(Not)
  ORVIK_GSC_DISPATCH(ToBool)
  ORVIK_GSC_DISPATCH(BitNot)
  ORVIK_GSC_DISPATCH(Add)
  ORVIK_GSC_DISPATCH(Sub)
  ORVIK_GSC_DISPATCH(Mul)
  ORVIK_GSC_DISPATCH(Div)
  ORVIK_GSC_DISPATCH(Mod)
  ORVIK_GSC_DISPATCH(BitAnd)
  ORVIK_GSC_DISPATCH(BitOr)
  ORVIK_GSC_DISPATCH(BitXor)
  ORVIK_GSC_DISPATCH(Shl)
  ORVIK_GSC_DISPATCH(Shr)
  ORVIK_GSC_DISPATCH(Eq)
  ORVIK_GSC_DISPATCH(Ne)
  ORVIK_GSC_DISPATCH(Lt)
  ORVIK_GSC_DISPATCH(Le)
  ORVIK_GSC_DISPATCH(Gt)
  ORVIK_GSC_DISPATCH(Ge)
  ORVIK_GSC_DISPATCH(Jump)
  ORVIK_GSC_DISPATCH(JumpIfFalse)
  ORVIK_GSC_DISPATCH(JumpIfTrue)
  ORVIK_GSC_DISPATCH(AndJump)
  ORVIK_GSC_DISPATCH(OrJump)
  ORVIK_GSC_DISPATCH(Call)
  ORVIK_GSC_DISPATCH(Builtin)
  ORVIK_GSC_DISPATCH(Return)
  ORVIK_GSC_DISPATCH(ReturnUndefined)
  ORVIK_GSC_DISPATCH(Wait)
  ORVIK_GSC_DISPATCH(Event)
#define ORVIK_GSC_FUSED_DISPATCH(name) ORVIK_GSC_DISPATCH(name)
  ORVIK_GSC_FUSED(ORVIK_GSC_FUSED_DISPATCH)
#undef ORVIK_GSC_FUSED_DISPATCH
#undef ORVIK_GSC_DISPATCH

op_Exit:
  g.stack.set_end(stack_top);
  g.stack.flush();
  vm.backward_jumps = r.backward_jumps;
  vm.call_depth = r.call_depth;
  if (r.fail_at) {
    // Inside the failing instruction, so that the line reported is its line.
    g.r.c.frame->pc = g.r.c.offset(r.fail_at) + 1;
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{std::move(r.message), {}, r.fault};
    return out;
  }
  return std::move(r.outcome);
}
#pragma GCC diagnostic pop

}  // namespace

RunOutcome run(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation, ScriptThread& t) {
  // A push is refused once the stacks of this run and of the runs beneath it would exceed the limit.
  const std::size_t push_limit = vm.stack_base > kStackLimit ? 0 : kStackLimit + 1 - vm.stack_base;
  return runs_unchecked(vm, t, push_limit) ? run_loop<false>(vm, host, slot, generation, t, push_limit)
                                           : run_loop<true>(vm, host, slot, generation, t, push_limit);
}

}  // namespace gsc::interp
