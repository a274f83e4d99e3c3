#include "gsc/disassemble.h"

#include <gtest/gtest.h>

namespace gsc {
namespace {

// Hand-made code may break the instruction set; the listing shows it up to the fault instead of reading
// past the end.
TEST(Disassemble, ListsBrokenCodeUpToTheFault) {
  Program program;
  program.files = {{"f", 0, 2}};
  program.strings = {"a\"b"};
  ProgramFunction unknown;
  unknown.name = "unknown";
  unknown.code = {static_cast<std::uint8_t>(Op::PushStr), 0, 0, 0, 0, static_cast<std::uint8_t>(Op::PushStr), 9, 0,
                  0, 0, 63};
  ProgramFunction truncated;
  truncated.name = "truncated";
  truncated.code = {static_cast<std::uint8_t>(Op::Jump), 0xFB, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(Op::PushInt),
                    1, 0, 0};
  program.functions = {unknown, truncated};
  EXPECT_EQ(bytecode::disassemble(program, 0),
            "0000  PushStr \"a\\\"b\"\n"
            "0005  PushStr #9 <out of range>\n"
            "0010  <unknown opcode 63>\n");
  EXPECT_EQ(bytecode::disassemble(program, 1),
            "0000  Jump -5 -> 0000\n"
            "0005  PushInt <truncated>\n");
  EXPECT_EQ(bytecode::disassemble(program, 2), "no function 2\n");
}

}  // namespace
}  // namespace gsc
