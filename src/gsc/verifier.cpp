#include "gsc/verifier.h"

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

}  // namespace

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
