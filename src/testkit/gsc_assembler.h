// A tiny assembler for hand-made script bytecode, so tests can build exactly the instruction bytes they need
// (malformed ones included) without the compiler. It keeps its own table of opcodes and operand widths on
// purpose: it must not share a mistake with the code under test.
//
// One instruction or directive per line; "#" starts a comment:
//   loop:                  a label (its value is the offset of the next byte)
//   PushInt -3             a mnemonic and its operands (decimal or 0x hex; floats for PushFloat)
//   JumpIfFalse @done      jump operands may name a label, optionally "@label+n"; the assembler makes the
//                          offset relative to the end of the jump, as the bytecode expects
//   .u8 1 2  .u16 7  .i32 -1  .u32 9  .f32 0.5   raw operand bytes, little-endian
// A malformed listing is a bug in the test and fails with util::InternalFailure.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testkit {

std::vector<std::uint8_t> assemble_gsc(std::string_view listing);

// The opcode number of a mnemonic (for tests that write bytes by hand); fails on an unknown name.
std::uint8_t gsc_opcode(std::string_view mnemonic);

}  // namespace testkit
