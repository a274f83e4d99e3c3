// The check every function of a compiled program passes before a VM is built around it. The interpreter
// trusts it completely: it never re-tests opcode numbers, instruction lengths, operand ranges or jump
// targets, so every such fault must be caught here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gsc/bytecode.h"
#include "gsc/script_error.h"

namespace gsc::vm {

// "function {index} ({name}): {message} at {offset}", no call stack, a VM fault.
ScriptError verify_error(std::uint32_t function_index, const ProgramFunction& function, std::string_view message,
                         std::size_t offset);

// The first fault of the program (functions in program order), or none when every function passes.
std::optional<ScriptError> verify_program(const Program& program);

// The most values a verified function holds above its frame's base on the value stack, when every path
// through it reaches each instruction with the same depth and never pops below the base; none otherwise.
// The interpreter runs a frame whose deepest stack fits under the stack limit without a test on each push
// and pop, and every other frame with them.
std::optional<std::uint32_t> max_stack_depth(const ProgramFunction& function);

}  // namespace gsc::vm
