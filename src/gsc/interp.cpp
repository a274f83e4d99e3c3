#include "gsc/interp.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "gsc/ops.h"
#include "util/bytes.h"
#include "util/check.h"

namespace gsc::interp {
namespace {

constexpr const char* kUnderflow = "value stack underflow";
constexpr const char* kStackOverflow = "Internal script stack overflow";
constexpr const char* kCallDepth = "script stack overflow (too many embedded function calls)";

template <class T>
T operand(const std::uint8_t* at) {
  return util::load_le<T>(at);
}

bool is_live_entity(const ScriptObject& object) { return object.cls <= 3 && !object.dead; }

// Truth of a value for Not, ToBool and the conditional jumps; none for kinds that have none.
std::optional<bool> truth(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Int: return v.as_int() != 0;
    case ValueKind::Float: return !(v.as_float() == 0.0f);  // NaN is true
    default: return std::nullopt;
  }
}

std::string cannot_cast(const Value& v) { return fmt::format("cannot cast {} to bool", value::type_name(v)); }

// Integer operands of the sixteen operators, computed in place; none when ops::binary must decide.
std::optional<Value> int_binary(Op op, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  const auto wrap = [](std::uint32_t u) { return Value::make_int(static_cast<std::int32_t>(u)); };
  switch (op) {
    case Op::Add: return wrap(ua + ub);
    case Op::Sub: return wrap(ua - ub);
    case Op::Mul: return wrap(ua * ub);
    case Op::BitAnd: return Value::make_int(a & b);
    case Op::BitOr: return Value::make_int(a | b);
    case Op::BitXor: return Value::make_int(a ^ b);
    case Op::Shl: return wrap(ua << (ub & 31));
    case Op::Shr: return Value::make_int(a >> (b & 31));
    // Ints compare equal as floats (16777216 == 16777217), exactly as the equality operator does.
    case Op::Eq: return Value::make_int(static_cast<float>(a) == static_cast<float>(b) ? 1 : 0);
    case Op::Ne: return Value::make_int(static_cast<float>(a) == static_cast<float>(b) ? 0 : 1);
    case Op::Lt: return Value::make_int(a < b ? 1 : 0);
    case Op::Le: return Value::make_int(a <= b ? 1 : 0);
    case Op::Gt: return Value::make_int(a > b ? 1 : 0);
    case Op::Ge: return Value::make_int(a >= b ? 1 : 0);
    default: return std::nullopt;  // Div gives a float, Mod has its own rules
  }
}

std::optional<ArrayKey> array_key(const Value& key) {
  if (key.kind() == ValueKind::Int) return ArrayKey::from_int(key.as_int());
  if (key.kind() == ValueKind::String) return ArrayKey::from_text(key.text_handle());
  return std::nullopt;
}

std::string not_an_entity(const Value& self) {
  if (self.kind() != ValueKind::Object) return fmt::format("{} is not an entity", value::type_name(self));
  switch (self.object().cls) {
    case 4: return "struct is not an entity";
    case 5: return "level is not an entity";
    case 6: return "anim is not an entity";
    default: return "entity is not an entity";
  }
}

}  // namespace

RunOutcome run(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation, ScriptThread& t) {
  // The program outlives this run even if a builtin replaces it.
  const std::shared_ptr<const Program> program = vm.program;
  const std::vector<ProgramFunction>& functions = program->functions;
  ValueList& stack = t.stack;

  // A push is refused once the stacks of this run and of the runs beneath it would exceed the limit.
  const std::size_t push_limit = vm.stack_base > kStackLimit ? 0 : kStackLimit + 1 - vm.stack_base;

  CallFrame* frame = nullptr;
  const std::uint8_t* code = nullptr;
  std::size_t pc = 0;
  std::size_t frame_base = 0;  // stack values below it belong to the callers
  Value* locals = nullptr;

  const auto enter_frame = [&] {
    frame = &t.frames.back();
    code = functions[frame->function].code.data();
    pc = frame->pc;
    frame_base = frame->stack_base;
    locals = t.locals.data() + frame->locals_base;
  };
  enter_frame();

  std::size_t at = pc;  // start of the instruction being executed
  const auto fail = [&](std::string message, bool vm_fault = false) {
    frame->pc = at + 1;  // inside the failing instruction, so its line is the one reported
    RunOutcome out;
    out.kind = RunOutcome::Kind::Failed;
    out.error = ScriptError{std::move(message), {}, vm_fault};
    return out;
  };
  const auto parked = [] { return RunOutcome{RunOutcome::Kind::Parked, {}, {}}; };
  const auto has = [&](std::size_t count) { return stack.size() >= frame_base + count; };
  const auto room = [&] { return stack.size() < push_limit; };
  const auto pop = [&] {
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
  };

  // Endons fired while a call ran (thread call, builtin, notify) end frames of this thread when it returns.
  const auto pending_endons = [&]() -> std::optional<RunOutcome> {
    if (vm.slots[slot].posted_endons.empty()) return std::nullopt;
    const std::optional<std::size_t> lowest = vm::take_pending_endons(vm.slots, slot, t);
    if (!lowest) return std::nullopt;
    if (*lowest == 0) return RunOutcome{RunOutcome::Kind::Ended, {}, {}};
    vm.call_depth -= vm::unwind_thread(t, *lowest);
    t.wait.kind = WaitKind::Tick;
    t.wait.wake_tick = vm.current_tick;
    vm::schedule_wake_first(vm, vm.current_tick, slot, generation);
    return parked();
  };

  const auto backward_jump = [&]() -> bool {
    if ((++vm.backward_jumps & 0xFF) != 0) return true;
    return vm.clock->now() - vm.watchdog_start < vm.watchdog_limit;
  };

  for (;;) {
    at = pc;
    const std::uint8_t* ip = code + at;
    const Op op = static_cast<Op>(*ip);
    switch (op) {
      case Op::PushInt:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_int(operand<std::int32_t>(ip + 1)));
        pc = at + 5;
        break;
      case Op::PushFloat:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_float(operand<float>(ip + 1)));
        pc = at + 5;
        break;
      case Op::PushStr:
      case Op::PushLocStr:
      case Op::PushAnimRef:
      case Op::PushAnimTree: {
        if (!room()) return fail(kStackOverflow);
        static constexpr ValueKind kinds[] = {ValueKind::String, ValueKind::LocalizedString, ValueKind::Animation,
                                              ValueKind::AnimTree};
        const ValueKind kind = kinds[static_cast<int>(op) - static_cast<int>(Op::PushStr)];
        stack.push_back(Value::make_text(kind, vm.strings[operand<std::uint32_t>(ip + 1)]));
        pc = at + 5;
        break;
      }
      case Op::PushUndefined:
        if (!room()) return fail(kStackOverflow);
        stack.emplace_back();
        pc = at + 1;
        break;
      case Op::PushSelf:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(frame->self ? Value::make_object(frame->self) : Value());
        pc = at + 1;
        break;
      case Op::PushLevel:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_object(vm.level));
        pc = at + 1;
        break;
      case Op::PushGame:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(vm.game);
        pc = at + 1;
        break;
      case Op::PushAnimGlobal:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_object(vm.anim));
        pc = at + 1;
        break;
      case Op::PushVector: {
        if (!has(3)) return fail(kUnderflow, true);
        float c[3];
        for (int i = 0; i < 3; ++i) {
          const Value& v = stack[stack.size() - 1 - i];  // x on top, then y, then z
          if (v.kind() == ValueKind::Int) {
            c[i] = static_cast<float>(v.as_int());
          } else if (v.kind() == ValueKind::Float) {
            c[i] = v.as_float();
          } else {
            return fail(fmt::format("type {} is not a float", value::type_name(v)));
          }
        }
        stack.resize(stack.size() - 3);
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_vector(c[0], c[1], c[2]));
        pc = at + 1;
        break;
      }
      case Op::PushEmptyArray:
        if (!room()) return fail(kStackOverflow);
        if (variables_exhausted()) return fail(kVariablesExhausted);
        stack.push_back(value::new_array());
        pc = at + 1;
        break;
      case Op::PushFuncPtr:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(Value::make_function(static_cast<std::int32_t>(operand<std::uint32_t>(ip + 1))));
        pc = at + 5;
        break;
      case Op::GetLocal:
        if (!room()) return fail(kStackOverflow);
        stack.push_back(locals[operand<std::uint16_t>(ip + 1)]);
        pc = at + 3;
        break;
      case Op::SetLocal:
        if (!has(1)) return fail(kUnderflow, true);
        locals[operand<std::uint16_t>(ip + 1)] = pop();
        pc = at + 3;
        break;

      case Op::GetField: {
        if (!has(1)) return fail(kUnderflow, true);
        const std::uint32_t name = operand<std::uint32_t>(ip + 1);
        Value owner = pop();
        Value result;
        if (vm.size_string && name == *vm.size_string) {
          switch (owner.kind()) {
            case ValueKind::String: result = Value::make_int(static_cast<std::int32_t>(owner.text().size)); break;
            case ValueKind::Array:
              result = Value::make_int(static_cast<std::int32_t>(owner.array().entries.size()));
              break;
            case ValueKind::Object: result = Value::make_int(1); break;
            default: return fail(fmt::format("size cannot be applied to {}", value::type_name(owner)));
          }
        } else {
          if (owner.kind() != ValueKind::Object) {
            return fail(fmt::format("{} is not a field object", value::type_name(owner)));
          }
          const ScriptObject& object = owner.object();
          const StringHandle& field = vm.strings[name];
          std::optional<Value> from_host;
          if (is_live_entity(object)) from_host = host.get_field(object.number, object.cls, field->view());
          if (from_host) {
            result = std::move(*from_host);
          } else if (const auto it = object.fields.find(field); it != object.fields.end()) {
            result = it->second;
          }
        }
        if (!room()) return fail(kStackOverflow);
        stack.push_back(std::move(result));
        pc = at + 5;
        break;
      }
      case Op::GetIndex: {
        if (!has(2)) return fail(kUnderflow, true);
        OpResult element = value::index(stack[stack.size() - 2], stack.back());
        if (!element) return fail(std::move(element.error()));
        stack.pop_back();
        stack.back() = std::move(*element);
        pc = at + 1;
        break;
      }

      case Op::RefLocal: {
        if (!room()) return fail(kStackOverflow);
        const std::uint32_t index = static_cast<std::uint32_t>(frame->locals_base) + operand<std::uint16_t>(ip + 1);
        const Op next = static_cast<Op>(code[at + 3]);
        // ++ and -- of a local need no reference box: read, check and store in place.
        if (next == Op::Inc || next == Op::Dec) {
          at += 3;
          Value& target = t.locals[index];
          if (target.kind() != ValueKind::Int) {
            return fail(fmt::format("{} must be applied to an int (applied to {})", next == Op::Inc ? "++" : "--",
                                    value::type_name(target)));
          }
          if (variables_exhausted()) return fail(kVariablesExhausted);
          const auto u = static_cast<std::uint32_t>(target.as_int());
          target = Value::make_int(static_cast<std::int32_t>(next == Op::Inc ? u + 1 : u - 1));
          pc = at + 1;
          break;
        }
        RefTarget ref;
        ref.base = RefTarget::Base::Local;
        ref.local = index;
        stack.push_back(Value::make_reference(std::move(ref)));
        pc = at + 3;
        break;
      }
      case Op::RefGame: {
        if (!room()) return fail(kStackOverflow);
        RefTarget ref;
        ref.base = RefTarget::Base::Game;
        stack.push_back(Value::make_reference(std::move(ref)));
        pc = at + 1;
        break;
      }
      case Op::RefField: {
        if (!has(1)) return fail(kUnderflow, true);
        Value owner = pop();
        if (owner.kind() == ValueKind::Reference) {
          auto loaded = load_field(vm, host, t.locals, owner.reference());
          if (!loaded) return fail(std::move(loaded.error()));
          owner = std::move(*loaded);
        }
        if (owner.kind() != ValueKind::Object) {
          return fail(fmt::format("{} is not a field object", value::type_name(owner)));
        }
        if (!room()) return fail(kStackOverflow);
        RefTarget ref;
        ref.base = RefTarget::Base::Field;
        ref.object = owner.object_handle();
        ref.field = vm.strings[operand<std::uint32_t>(ip + 1)];
        stack.push_back(Value::make_reference(std::move(ref)));
        pc = at + 5;
        break;
      }
      case Op::RefIndex: {
        if (!has(2)) return fail(kUnderflow, true);
        const Value& key = stack[stack.size() - 2];
        std::optional<ArrayKey> k = array_key(key);
        if (!k) return fail(fmt::format("{} is not an array index", value::type_name(key)));
        Value& ref = stack.back();
        if (ref.kind() != ValueKind::Reference) {
          return fail(fmt::format("{} is not assignable", value::type_name(ref)));
        }
        ref.reference().path.push_back(std::move(*k));
        Value extended = pop();
        stack.back() = std::move(extended);
        pc = at + 1;
        break;
      }
      case Op::Store: {
        if (!has(1)) return fail(kUnderflow, true);
        if (stack.back().kind() != ValueKind::Reference) return fail("Store without a reference", true);
        if (!has(2)) return fail(kUnderflow, true);
        Value ref = pop();
        Value v = pop();
        if (auto stored = store_field(vm, host, t.locals, ref.reference(), std::move(v)); !stored) {
          return fail(std::move(stored.error()));
        }
        pc = at + 1;
        break;
      }
      case Op::Inc:
      case Op::Dec: {
        if (!has(1) || stack.back().kind() != ValueKind::Reference) {
          return has(1) ? fail("Inc without a reference", true) : fail(kUnderflow, true);
        }
        Value ref = pop();
        auto current = load_field(vm, host, t.locals, ref.reference());
        if (!current) return fail(std::move(current.error()));
        if (current->kind() != ValueKind::Int) {
          return fail(fmt::format("{} must be applied to an int (applied to {})", op == Op::Inc ? "++" : "--",
                                  value::type_name(*current)));
        }
        const auto u = static_cast<std::uint32_t>(current->as_int());
        const Value next = Value::make_int(static_cast<std::int32_t>(op == Op::Inc ? u + 1 : u - 1));
        if (auto stored = store_field(vm, host, t.locals, ref.reference(), next); !stored) {
          return fail(std::move(stored.error()));
        }
        pc = at + 1;
        break;
      }

      case Op::Pop:
        if (!has(1)) return fail(kUnderflow, true);
        stack.pop_back();
        pc = at + 1;
        break;
      case Op::Neg: {
        if (!has(1)) return fail(kUnderflow, true);
        Value& v = stack.back();
        if (v.kind() == ValueKind::Int) {
          v = Value::make_int(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v.as_int())));
        } else {
          OpResult r = ops::binary(Op::Sub, Value::make_int(0), v);
          if (!r) return fail(std::move(r.error()));
          v = std::move(*r);
        }
        pc = at + 1;
        break;
      }
      case Op::Not:
      case Op::ToBool: {
        if (!has(1)) return fail(kUnderflow, true);
        Value& v = stack.back();
        const std::optional<bool> b = truth(v);
        if (!b) return fail(cannot_cast(v));
        v = Value::make_int((op == Op::Not) != *b ? 1 : 0);
        pc = at + 1;
        break;
      }
      case Op::BitNot: {
        if (!has(1)) return fail(kUnderflow, true);
        OpResult r = ops::bit_not(stack.back());
        if (!r) return fail(std::move(r.error()));
        stack.back() = std::move(*r);
        pc = at + 1;
        break;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod:
      case Op::BitAnd:
      case Op::BitOr:
      case Op::BitXor:
      case Op::Shl:
      case Op::Shr:
      case Op::Eq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge: {
        if (!has(2)) return fail(kUnderflow, true);
        Value& left = stack[stack.size() - 2];
        const Value& right = stack.back();
        std::optional<Value> fast;
        if (left.kind() == ValueKind::Int && right.kind() == ValueKind::Int) {
          fast = int_binary(op, left.as_int(), right.as_int());
        }
        if (fast) {
          left = std::move(*fast);
        } else {
          OpResult r = ops::binary(op, left, right);
          if (!r) return fail(std::move(r.error()));
          left = std::move(*r);
        }
        stack.pop_back();
        pc = at + 1;
        break;
      }

      case Op::Jump: {
        const std::int32_t offset = operand<std::int32_t>(ip + 1);
        pc = static_cast<std::size_t>(static_cast<std::int64_t>(at) + 5 + offset);
        if (offset < 0 && !backward_jump()) return fail("potential infinite loop in script");
        break;
      }
      case Op::JumpIfFalse:
      case Op::JumpIfTrue: {
        if (!has(1)) return fail(kUnderflow, true);
        const std::optional<bool> b = truth(stack.back());
        if (!b) return fail(cannot_cast(stack.back()));
        stack.pop_back();
        const std::int32_t offset = operand<std::int32_t>(ip + 1);
        if (*b == (op == Op::JumpIfTrue)) {
          pc = static_cast<std::size_t>(static_cast<std::int64_t>(at) + 5 + offset);
          if (offset < 0 && !backward_jump()) return fail("potential infinite loop in script");
        } else {
          pc = at + 5;
        }
        break;
      }
      case Op::AndJump:
      case Op::OrJump: {
        if (!has(1)) return fail(kUnderflow, true);
        const std::optional<bool> b = truth(stack.back());
        if (!b) return fail(cannot_cast(stack.back()));
        stack.pop_back();
        const bool jumps = op == Op::AndJump ? !*b : *b;
        if (jumps) {
          stack.push_back(Value::make_int(op == Op::AndJump ? 0 : 1));
          pc = static_cast<std::size_t>(static_cast<std::int64_t>(at) + 5 + operand<std::int32_t>(ip + 1));
        } else {
          pc = at + 5;
        }
        break;
      }

      case Op::CallFunc:
      case Op::CallPtr: {
        std::uint8_t flags;
        std::uint32_t callee;
        std::uint8_t argc;
        std::size_t next;
        if (op == Op::CallFunc) {
          flags = ip[1];
          callee = operand<std::uint32_t>(ip + 2);
          argc = ip[6];
          next = at + 7;
        } else {
          flags = ip[1];
          argc = ip[2];
          next = at + 3;
          if (!has(1)) return fail(kUnderflow, true);
          const Value& pointer = stack.back();
          if (pointer.kind() != ValueKind::Function) {
            return fail(fmt::format("{} is not a function pointer", value::type_name(pointer)));
          }
          callee = static_cast<std::uint32_t>(pointer.as_function());
          stack.pop_back();
          // A function value can be made by a builtin or carried across programs; check it like outside data.
          if (callee >= functions.size()) return fail(fmt::format("no function {}", callee), true);
        }
        ObjectHandle self;
        if (flags & bytecode::kCallHasSelf) {
          if (!has(1)) return fail(kUnderflow, true);
          const Value& owner = stack.back();
          if (owner.kind() != ValueKind::Object) {
            return fail(fmt::format("{} is not an object", value::type_name(owner)));
          }
          self = owner.object_handle();
          stack.pop_back();
        } else {
          self = frame->self;
        }
        if (vm.call_depth > kMaxCallDepth) return fail(kCallDepth);
        const ProgramFunction& function = functions[callee];
        if (argc > function.param_count) return fail("function called with too many parameters");
        if (!has(argc)) return fail(kUnderflow, true);
        frame->pc = next;

        if (!(flags & bytecode::kCallThread)) {
          const std::size_t base = t.locals.size();
          t.locals.resize(base + function.local_count);
          for (std::size_t i = 0; i < argc; ++i) t.locals[base + i] = pop();
          CallFrame& callee_frame = t.frames.emplace_back();
          callee_frame.self = std::move(self);
          callee_frame.locals_base = base;
          callee_frame.stack_base = stack.size();
          callee_frame.serial = ++vm.serial_counter;
          callee_frame.function = callee;
          ++vm.call_depth;
          enter_frame();
          break;
        }

        std::unique_ptr<ScriptThread> spawned = vm::new_thread(vm, callee, std::move(self));
        for (std::size_t i = 0; i < argc; ++i) spawned->locals[i] = pop();
        const std::uint32_t spawned_slot = vm::take_slot(vm);
        const std::uint32_t spawned_generation = vm.slots[spawned_slot].generation;
        const std::size_t raised = stack.size();
        vm.stack_base += raised;
        RunOutcome outcome = vm::resume_thread(vm, host, spawned_slot, spawned_generation, std::move(spawned));
        vm.stack_base -= raised;
        if (outcome.kind == RunOutcome::Kind::Failed) {
          frame->pc = next;
          return outcome;
        }
        if (!room()) return fail(kStackOverflow);
        stack.emplace_back();
        pc = next;
        if (auto ended = pending_endons()) return std::move(*ended);
        break;
      }

      case Op::CallBuiltin:
      case Op::CallBuiltinMethod: {
        const std::uint16_t id = operand<std::uint16_t>(ip + 1);
        const std::uint8_t argc = ip[3];
        const std::size_t next = at + 4;
        ObjectHandle self;
        if (op == Op::CallBuiltinMethod) {
          if (!has(1)) return fail(kUnderflow, true);
          Value owner = pop();
          if (owner.kind() != ValueKind::Object || !is_live_entity(owner.object())) {
            return fail(not_an_entity(owner));
          }
          self = owner.object_handle();
        }
        if (!has(argc)) return fail(kUnderflow, true);
        std::reverse(stack.end() - argc, stack.end());  // into source order
        frame->pc = next;
        const std::size_t raised = stack.size();
        const std::span<const Value> args(stack.data() + raised - argc, argc);
        vm.stack_base += raised;
        HostResult result = op == Op::CallBuiltin ? host.call_function(vm, id, args)
                                                  : host.call_method(vm, id, self->number, self->cls, args);
        vm.stack_base -= raised;
        if (!result) return fail(std::move(result.error()));
        stack.resize(raised - argc);
        if (!room()) return fail(kStackOverflow);
        stack.push_back(std::move(*result));
        pc = next;
        if (auto ended = pending_endons()) return std::move(*ended);
        break;
      }

      case Op::Return:
      case Op::ReturnUndefined: {
        Value result;
        if (op == Op::Return) {
          if (!has(1)) return fail(kUnderflow, true);
          result = pop();
        }
        vm::drop_frame_endons(*frame);
        --vm.call_depth;
        t.locals.resize(frame->locals_base);
        stack.resize(frame->stack_base);
        t.frames.pop_back();
        if (t.frames.empty()) return RunOutcome{RunOutcome::Kind::Finished, std::move(result), {}};
        enter_frame();
        if (!room()) {
          // The caller's saved pc already points just past its call, which names the call's line.
          RunOutcome out;
          out.kind = RunOutcome::Kind::Failed;
          out.error = ScriptError{kStackOverflow, {}, false};
          return out;
        }
        stack.push_back(std::move(result));
        break;
      }

      case Op::Wait: {
        if (!has(1)) return fail(kUnderflow, true);
        const auto ticks = vm::wait_ticks(stack.back(), vm.ticks_per_second);
        if (!ticks) return fail(ticks.error());
        stack.pop_back();
        if (*ticks >= 1) vm::reset_timeout(vm);
        frame->pc = at + 1;
        t.wait.kind = WaitKind::Tick;
        t.wait.wake_tick = (vm.current_tick + *ticks) & kTickMask;
        vm::schedule_wake_first(vm, t.wait.wake_tick, slot, generation);
        return parked();
      }
      case Op::WaittillFrameEnd:
        frame->pc = at + 1;
        t.wait.kind = WaitKind::Tick;
        t.wait.wake_tick = vm.current_tick;
        vm::schedule_wake(vm, vm.current_tick, slot, generation);
        return parked();

      case Op::Notify:
      case Op::Endon:
      case Op::Waittill:
      case Op::WaittillMatch: {
        if (!has(2)) return fail(kUnderflow, true);
        const Value object = pop();
        const Value event = pop();
        auto target = value::event_target(object, event);
        if (!target) return fail(std::move(target.error()));
        const std::uint8_t count = op == Op::Endon ? 0 : ip[1];
        const std::size_t next = at + (op == Op::Endon ? 1 : 2);

        if (op == Op::Notify) {
          if (!has(count)) return fail(kUnderflow, true);
          std::reverse(stack.end() - count, stack.end());
          frame->pc = next;
          vm::notify(vm, target->object, target->name->view(),
                     std::span<const Value>(stack.data() + stack.size() - count, count));
          stack.resize(stack.size() - count);
          pc = next;
          if (auto ended = pending_endons()) return std::move(*ended);
          break;
        }

        EventWaiter waiter;
        waiter.serial = ++vm.serial_counter;
        waiter.slot = slot;
        waiter.generation = generation;
        if (op == Op::Endon) {
          waiter.kind = EventWaiter::Kind::Endon;
          waiter.frame_serial = frame->serial;
          value::add_waiter(*target->object, target->name, std::move(waiter));
          frame->endons.push_back(EndonRecord{target->object, target->name, vm.serial_counter});
          pc = next;
          break;
        }
        if (op == Op::Waittill) {
          waiter.kind = EventWaiter::Kind::Waittill;
          waiter.count = count;
        } else {
          if (!has(count)) return fail(kUnderflow, true);
          waiter.kind = EventWaiter::Kind::WaittillMatch;
          waiter.match.reserve(count);
          for (std::size_t i = 0; i < count; ++i) waiter.match.push_back(pop());
        }
        const std::uint64_t serial = waiter.serial;
        value::add_waiter(*target->object, target->name, std::move(waiter));
        t.wait.kind = WaitKind::Event;
        t.wait.event_object = std::move(target->object);
        t.wait.event_name = std::move(target->name);
        t.wait.waiter_serial = serial;
        frame->pc = next;
        return parked();
      }

      default:
        util::panic("unverified opcode");
    }
  }
}

}  // namespace gsc::interp
