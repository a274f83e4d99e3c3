// A readable listing of compiled bytecode, one instruction per line with its offset, operands and what
// they name (texts from the pool, callee names, builtin names, jump targets) and the source lines from the
// line table. For debugging and for golden listings in tests; never parsed back.
#pragma once

#include <cstdint>
#include <string>

#include "gsc/bytecode.h"

namespace gsc::bytecode {

// The listing of one function. Code that breaks the instruction set (an unknown opcode, a cut-off
// operand) is listed up to the fault, which is named, so hand-made code can be inspected too.
std::string disassemble(const Program& program, std::uint32_t function_id);

// Every function in id order, each headed by its file and name.
std::string disassemble(const Program& program);

}  // namespace gsc::bytecode
