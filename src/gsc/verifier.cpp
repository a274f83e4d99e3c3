#include "gsc/verifier.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/bytes.h"

namespace gsc::vm {
namespace {

struct Limits {
  std::size_t strings;
  std::size_t functions;
  std::size_t builtin_functions;
  std::size_t builtin_methods;
};

std::optional<ScriptError> verify_function(std::uint32_t index, const ProgramFunction& function,
                                           const Limits& limits) {
  const auto fault = [&](std::string_view message, std::size_t offset) {
    return verify_error(index, function, message, offset);
  };
  if (function.local_count < function.param_count) return fault("more parameters than locals", 0);

  const std::vector<std::uint8_t>& code = function.code;
  std::vector<bool> starts(code.size() + 1, false);
  std::vector<std::pair<std::size_t, std::int64_t>> jumps;
  std::optional<Op> last;

  std::size_t offset = 0;
  while (offset < code.size()) {
    starts[offset] = true;
    const std::optional<Op> op = bytecode::to_op(code[offset]);
    if (!op) return fault("unknown opcode", offset);
    const std::size_t length = bytecode::instruction_length(*op);
    if (offset + length > code.size()) return fault("truncated instruction", offset);
    const bytecode::OpInfo& row = bytecode::info(*op);
    const std::uint8_t* operand = code.data() + offset + 1;
    for (std::size_t k = 0; k < row.operand_count; ++k) {
      using enum bytecode::OperandRole;
      switch (row.roles[k]) {
        case String:
          if (util::load_le<std::uint32_t>(operand) >= limits.strings) return fault("string index out of range", offset);
          break;
        case Function:
          if (util::load_le<std::uint32_t>(operand) >= limits.functions) return fault("function id out of range", offset);
          break;
        case Local:
          if (util::load_le<std::uint16_t>(operand) >= function.local_count) {
            return fault("local slot out of range", offset);
          }
          break;
        case Offset:
          jumps.emplace_back(offset, bytecode::jump_target(offset, util::load_le<std::int32_t>(operand)));
          break;
        case BuiltinFunction:
          if (util::load_le<std::uint16_t>(operand) >= limits.builtin_functions) {
            return fault("builtin function out of range", offset);
          }
          break;
        case BuiltinMethod:
          if (util::load_le<std::uint16_t>(operand) >= limits.builtin_methods) {
            return fault("builtin method out of range", offset);
          }
          break;
        case Int:
        case Float:
        case Flags:
        case ArgCount:
        case Count:
          break;
      }
      operand += kOperandWidth[static_cast<std::size_t>(row.operands[k])];
    }
    last = *op;
    offset += length;
  }

  if (last != Op::Jump && last != Op::Return && last != Op::ReturnUndefined) {
    return fault("code does not end in a return or jump", code.size());
  }
  for (const auto& [at, target] : jumps) {
    // The end of the code is no instruction: falling off it is what the return test above prevents.
    if (target < 0 || static_cast<std::size_t>(target) >= code.size() || !starts[static_cast<std::size_t>(target)]) {
      return fault("jump target is not an instruction", at);
    }
    // A short-circuit jump only ever skips the right operand. The watchdog counts the backward jumps that
    // loops are made of, so one that went back could spin a thread forever unseen.
    const auto op = static_cast<Op>(code[at]);
    if ((op == Op::AndJump || op == Op::OrJump) && static_cast<std::size_t>(target) <= at) {
      return fault("short-circuit jump does not go forward", at);
    }
  }
  return std::nullopt;
}

// What an instruction pops and then pushes, and whether execution can go on to the next instruction. A
// short-circuit jump that is taken leaves its value (as an int) where it was: one pop and one push on that
// edge, one pop on the other. Waittill pushes its received values when the thread wakes.
struct StackEffect {
  std::uint32_t pops = 0;
  std::uint32_t pushes = 0;
  bool falls_through = true;
};

StackEffect stack_effect(Op op, const std::uint8_t* at) {
  const auto operand = [&](std::size_t k) -> std::uint32_t {
    switch (bytecode::info(op).operands[k]) {
      case OperandKind::U8: return at[bytecode::operand_offset(op, k)];
      case OperandKind::U16: return util::load_le<std::uint16_t>(at + bytecode::operand_offset(op, k));
      default: return util::load_le<std::uint32_t>(at + bytecode::operand_offset(op, k));
    }
  };
  const auto self_of = [&](std::uint32_t flags) -> std::uint32_t { return flags & bytecode::kCallHasSelf ? 1 : 0; };
  switch (op) {
    case Op::PushInt:
    case Op::PushFloat:
    case Op::PushStr:
    case Op::PushLocStr:
    case Op::PushAnimRef:
    case Op::PushAnimTree:
    case Op::PushUndefined:
    case Op::PushSelf:
    case Op::PushLevel:
    case Op::PushGame:
    case Op::PushAnimGlobal:
    case Op::PushEmptyArray:
    case Op::PushFuncPtr:
    case Op::GetLocal:
    case Op::RefLocal:
    case Op::RefGame: return {0, 1};
    case Op::PushVector: return {3, 1};
    case Op::SetLocal:
    case Op::Pop:
    case Op::JumpIfFalse:
    case Op::JumpIfTrue:
    case Op::AndJump:
    case Op::OrJump:
    case Op::Wait:
    case Op::Inc:
    case Op::Dec: return {1, 0};
    case Op::GetField:
    case Op::RefField:
    case Op::Neg:
    case Op::Not:
    case Op::BitNot:
    case Op::ToBool: return {1, 1};
    case Op::GetIndex:
    case Op::RefIndex:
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
    case Op::Ge: return {2, 1};
    case Op::Store: return {2, 0};
    case Op::Jump: return {0, 0, false};
    case Op::CallFunc: return {operand(2) + self_of(operand(0)), 1};
    case Op::CallPtr: return {1 + operand(1) + self_of(operand(0)), 1};
    case Op::CallBuiltin: return {operand(1), 1};
    case Op::CallBuiltinMethod: return {1 + operand(1), 1};
    case Op::Return: return {1, 0, false};
    case Op::ReturnUndefined: return {0, 0, false};
    case Op::WaittillFrameEnd: return {0, 0};
    case Op::Notify: return {2 + operand(0), 0};
    case Op::Endon: return {2, 0};
    case Op::Waittill: return {2, operand(0)};
    case Op::WaittillMatch: return {2 + operand(0), 0};
  }
  return {0, 0, false};
}

}  // namespace

std::optional<std::uint32_t> max_stack_depth(const ProgramFunction& function) {
  // Far above the stack limit: a frame this deep never runs unchecked, so there is no need to count on.
  constexpr std::int64_t kDeepest = 1 << 16;
  const std::vector<std::uint8_t>& code = function.code;
  std::vector<std::int64_t> depth_at(code.size(), -1);  // on entry to the instruction starting there
  std::vector<std::size_t> pending;
  std::int64_t deepest = 0;
  // Records the depth on an edge into `target`; false when another path came there with another depth.
  const auto reach = [&](std::size_t target, std::int64_t depth) {
    if (target >= code.size()) return false;
    if (depth_at[target] < 0) {
      depth_at[target] = depth;
      pending.push_back(target);
      return true;
    }
    return depth_at[target] == depth;
  };
  if (code.empty() || !reach(0, 0)) return std::nullopt;
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    const auto op = static_cast<Op>(code[at]);
    const StackEffect effect = stack_effect(op, code.data() + at);
    const std::int64_t depth = depth_at[at];
    if (depth < effect.pops) return std::nullopt;
    const std::int64_t after = depth - effect.pops + effect.pushes;
    deepest = std::max(deepest, after);
    if (deepest > kDeepest) return std::nullopt;
    if (effect.falls_through && !reach(at + bytecode::instruction_length(op), after)) return std::nullopt;
    if (bytecode::is_jump(op)) {
      const auto target = bytecode::jump_target(at, util::load_le<std::int32_t>(code.data() + at + bytecode::operand_offset(op, 0)));
      // A taken short-circuit jump leaves the popped value's int in its place.
      const bool keeps_value = op == Op::AndJump || op == Op::OrJump;
      if (!reach(static_cast<std::size_t>(target), keeps_value ? after + 1 : after)) return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(deepest);
}

ScriptError verify_error(std::uint32_t function_index, const ProgramFunction& function, std::string_view message,
                         std::size_t offset) {
  return ScriptError{fmt::format("function {} ({}): {} at {}", function_index, function.name, message, offset), {},
                     true};
}

std::optional<ScriptError> verify_program(const Program& program) {
  const Limits limits{program.strings.size(), program.functions.size(), program.builtins.function_names.size(),
                      program.builtins.method_names.size()};
  for (std::size_t i = 0; i < program.functions.size(); ++i) {
    if (auto error = verify_function(static_cast<std::uint32_t>(i), program.functions[i], limits)) return error;
  }
  return std::nullopt;
}

}  // namespace gsc::vm
