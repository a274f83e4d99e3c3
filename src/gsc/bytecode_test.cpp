/*
 * Checks the opcode table, the constexpr helpers that read it, and the lookup of functions by file
 * and name. The expected layouts and lengths are written out by hand, so a changed row in the
 * opcode list fails here even when the table is still consistent in itself. The table check is
 * also run on damaged copies, because the compile-time assertion only shows that it accepts the
 * real table.
 */
#include "gsc/bytecode.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

namespace gsc {
namespace {

// A length is the opcode byte plus the operand widths; CallFunc, for instance, takes 1 + 1 + 4 + 1
// = 7 bytes.
TEST(Bytecode, OperandLayouts) {
  using K = OperandKind;
  struct Case {
    Op op;
    std::vector<OperandKind> layout;
    std::size_t length;
  };
  const Case cases[] = {
      {Op::PushInt, {K::I32}, 5},
      {Op::PushFloat, {K::F32}, 5},
      {Op::PushStr, {K::Index}, 5},
      {Op::PushAnimTree, {K::Index}, 5},
      {Op::PushUndefined, {}, 1},
      {Op::PushFuncPtr, {K::Index}, 5},
      {Op::GetLocal, {K::U16}, 3},
      {Op::SetLocal, {K::U16}, 3},
      {Op::RefLocal, {K::U16}, 3},
      {Op::GetField, {K::Index}, 5},
      {Op::RefField, {K::Index}, 5},
      {Op::RefIndex, {}, 1},
      {Op::Ge, {}, 1},
      {Op::Jump, {K::I32}, 5},
      {Op::OrJump, {K::I32}, 5},
      {Op::CallFunc, {K::U8, K::Index, K::U8}, 7},
      {Op::CallPtr, {K::U8, K::U8}, 3},
      {Op::CallBuiltin, {K::U16, K::U8}, 4},
      {Op::CallBuiltinMethod, {K::U16, K::U8}, 4},
      {Op::Notify, {K::U8}, 2},
      {Op::Endon, {}, 1},
      {Op::Waittill, {K::U8}, 2},
      {Op::WaittillMatch, {K::U8}, 2},
      {Op::Dec, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bytecode::info(c.op).name);
    const auto layout = bytecode::operand_layout(c.op);
    // The span is copied into a vector because std::span has no equality operator.
    EXPECT_EQ(std::vector<OperandKind>(layout.begin(), layout.end()), c.layout);
    EXPECT_EQ(bytecode::instruction_length(c.op), c.length);
  }
}

TEST(Bytecode, EveryOpcodeHasANameAndALegalLength) {
  std::size_t with_operands = 0;
  for (std::size_t byte = 0; byte < kOpCount; ++byte) {
    const auto op = bytecode::to_op(static_cast<std::uint8_t>(byte));
    ASSERT_TRUE(op.has_value());
    const auto& info = bytecode::info(*op);
    EXPECT_FALSE(info.name.empty()) << byte;
    std::size_t length = 1;
    // Adds the widths up again from the operand kinds, independently of the length stored in the
    // row.
    for (const auto kind : bytecode::operand_layout(*op)) length += kOperandWidth[static_cast<std::size_t>(kind)];
    EXPECT_EQ(info.length, length) << info.name;
    // No opcode is six bytes long, so 6 is left out on purpose; a new operand combination may need
    // this list extended.
    EXPECT_TRUE(length == 1 || length == 2 || length == 3 || length == 4 || length == 5 || length == 7) << info.name;
    if (length > 1) ++with_operands;
  }
  // I32: 0, 44-48; F32: 1; Index: 2-5, 13, 16, 20; U16: 14, 15, 18; calls: 49-52; counts: 57, 59, 60.
  EXPECT_EQ(with_operands, 6u + 1u + 7u + 3u + 4u + 3u);
  // The last opcode is 62, so 63 is the first byte that must be refused and 255 the largest.
  EXPECT_FALSE(bytecode::to_op(63).has_value());
  EXPECT_FALSE(bytecode::to_op(255).has_value());
}

TEST(Bytecode, TableCheckFindsPlantedMismatches) {
  // The same check guards the real table at compile time; each planted fault must be caught.
  using Table = std::array<bytecode::OpInfo, kOpCount>;
  struct Case {
    const char* what;
    void (*plant)(Table&);
    // How many leading rows are passed to the check; one less than kOpCount stands for a missing
    // row.
    std::size_t rows;
  };
  // Each row breaks a different rule. After the swap, position 28 holds the row numbered 29; the
  // widened GetLocal operand is caught because its kind no longer fits its Local role, before the
  // length is compared.
  const Case cases[] = {
      {"two rows swapped", [](Table& t) { std::swap(t[28], t[29]); }, kOpCount},
      {"a row too few", [](Table&) {}, kOpCount - 1},
      {"a wider operand without a longer row",
       [](Table& t) { t[static_cast<std::size_t>(Op::GetLocal)].operands[0] = OperandKind::Index; }, kOpCount},
      {"a row longer than its operands",
       [](Table& t) { ++t[static_cast<std::size_t>(Op::PushStr)].length; }, kOpCount},
      {"a jump of another length",
       [](Table& t) {
         // The planted row agrees with itself: kinds match roles and 1 + 4 + 1 = 6 bytes. That
         // gets it past the general checks, so only the rule that a jump has one offset operand
         // can refuse it.
         auto& jump = t[static_cast<std::size_t>(Op::Jump)];
         jump.roles[0] = bytecode::OperandRole::Offset;
         jump.operands[0] = OperandKind::I32;
         jump.operand_count = 2;
         jump.roles[1] = bytecode::OperandRole::Count;
         jump.operands[1] = OperandKind::U8;
         jump.length = 6;
       },
       kOpCount},
  };
  EXPECT_EQ(bytecode::table_fault(bytecode::kOps, kOpCount), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one planted fault from hiding whether the next is found.
    Table table = bytecode::kOps;
    c.plant(table);
    EXPECT_NE(bytecode::table_fault(std::span(table.data(), c.rows), kOpCount), nullptr);
  }
}

// A jump is five bytes long, so from offset 10 an operand of 0 lands on 15 and -15 lands on 0. A
// target before the code comes back as -1 rather than wrapping, which leaves the range check to
// the caller.
TEST(Bytecode, JumpTargetIsRelativeToTheNextInstruction) {
  EXPECT_EQ(bytecode::jump_target(10, 0), 15);
  EXPECT_EQ(bytecode::jump_target(10, -15), 0);
  EXPECT_EQ(bytecode::jump_target(0, -6), -1);
}

Program program_with_two_files() {
  Program program;
  // The ranges are half open: the first file owns ids 0 and 1, the second 2 and 3. Both declare
  // "setupcallbacks", as ids 1 and 2, so a search that ignored the file would return the wrong
  // one.
  program.files = {{"maps\\mp\\gametypes\\_callbacksetup", 0, 2}, {"maps\\mp\\_utility", 2, 4}};
  for (const char* name : {"codecallback_startgametype", "setupcallbacks", "setupcallbacks", "other"}) {
    ProgramFunction function;
    function.name = name;
    function.code = {static_cast<std::uint8_t>(Op::ReturnUndefined)};
    program.functions.push_back(function);
  }
  return program;
}

TEST(Bytecode, FindFunctionNormalisesPathAndName) {
  const Program program = program_with_two_files();
  struct Case {
    std::string_view path;
    std::string_view name;
    std::optional<std::uint32_t> id;
  };
  // A path must match in full once case, separators and one ending are normalised, and a name
  // found only in another file gives no id.
  const Case cases[] = {
      {"maps/mp/gametypes/_callbacksetup", "CodeCallback_StartGameType", 0},
      {"Maps\\MP\\gametypes/_CallbackSetup.GSC", "codecallback_startgametype", 0},
      {"maps/mp/gametypes/_callbacksetup.gsc", "setupcallbacks", 1},
      {"maps/mp/_utility", "SetupCallbacks", 2},  // the second file's own function, not the first's
      {"maps/mp/_utility", "codecallback_startgametype", std::nullopt},  // declared only in another file
      {"maps/mp/gametypes/_callbacksetup", "other", std::nullopt},
      {"_callbacksetup", "setupcallbacks", std::nullopt},  // no suffix matching here
      {"maps/mp/nothing", "other", std::nullopt},
      {"maps/mp/_utility.gsc.gsc", "other", std::nullopt},  // only one ending is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << " " << c.name);
    EXPECT_EQ(bytecode::find_function(program, c.path, c.name), c.id);
  }
}

}  // namespace
}  // namespace gsc
