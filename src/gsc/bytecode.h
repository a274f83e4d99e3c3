// The compiled script program and its instruction set. A Program holds every function of every source
// file in one flat table (the index is the function id), the per-file ranges of that table, one pool of
// text constants shared by all functions, and a copy of the builtin registry the calls were bound against.
//
// An instruction is one opcode byte followed directly by its operands (no alignment, little-endian).
// The operand layout of every opcode is fixed by kOps, so a verifier can walk the code once and an
// interpreter can step by instruction_length without decoding twice. Jump operands are I32 offsets
// relative to the end of the jump instruction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/builtins.h"

namespace gsc {

// The instruction set, one row per opcode: its number, mnemonic, the interpreter's handler and the meaning
// of each operand. Every consumer is built from this list: the enumeration and kOps below, the verifier's
// operand walk, the disassembler, the quickening pass and the interpreter's dispatch table. The numbers are
// part of the compiled format; the rows stand in their order (checked below).
#define ORVIK_GSC_OPCODES(X)                                      \
  X(0, PushInt, PushInt, Int)                                     \
  X(1, PushFloat, PushFloat, Float)                               \
  X(2, PushStr, PushStr, String)                                  \
  X(3, PushLocStr, PushStr, String)                               \
  X(4, PushAnimRef, PushStr, String)                              \
  X(5, PushAnimTree, PushStr, String)                             \
  X(6, PushUndefined, PushUndefined)                              \
  X(7, PushSelf, PushSelf)                                        \
  X(8, PushLevel, PushLevel)                                      \
  X(9, PushGame, PushGame)                                        \
  X(10, PushAnimGlobal, PushLevel)                                \
  X(11, PushVector, PushVector)                                   \
  X(12, PushEmptyArray, PushEmptyArray)                           \
  X(13, PushFuncPtr, PushFuncPtr, Function)                       \
  X(14, GetLocal, GetLocal, Local)                                \
  X(15, SetLocal, SetLocal, Local)                                \
  X(16, GetField, GetField, String)                               \
  X(17, GetIndex, GetIndex)                                       \
  X(18, RefLocal, RefLocal, Local)                                \
  X(19, RefGame, Reference)                                       \
  X(20, RefField, Reference, String)                              \
  X(21, RefIndex, Reference)                                      \
  X(22, Store, Reference)                                         \
  X(23, Pop, Pop)                                                 \
  X(24, Neg, Neg)                                                 \
  X(25, Not, Not)                                                 \
  X(26, BitNot, BitNot)                                           \
  X(27, ToBool, ToBool)                                           \
  X(28, Add, Add)                                                 \
  X(29, Sub, Sub)                                                 \
  X(30, Mul, Mul)                                                 \
  X(31, Div, Div)                                                 \
  X(32, Mod, Mod)                                                 \
  X(33, BitAnd, BitAnd)                                           \
  X(34, BitOr, BitOr)                                             \
  X(35, BitXor, BitXor)                                           \
  X(36, Shl, Shl)                                                 \
  X(37, Shr, Shr)                                                 \
  X(38, Eq, Eq)                                                   \
  X(39, Ne, Ne)                                                   \
  X(40, Lt, Lt)                                                   \
  X(41, Le, Le)                                                   \
  X(42, Gt, Gt)                                                   \
  X(43, Ge, Ge)                                                   \
  X(44, Jump, Jump, Offset)                                       \
  X(45, JumpIfFalse, JumpIfFalse, Offset)                         \
  X(46, JumpIfTrue, JumpIfTrue, Offset)                           \
  X(47, AndJump, AndJump, Offset)                                 \
  X(48, OrJump, OrJump, Offset)                                   \
  X(49, CallFunc, Call, Flags, Function, ArgCount)                \
  X(50, CallPtr, Call, Flags, ArgCount)                           \
  X(51, CallBuiltin, Builtin, BuiltinFunction, ArgCount)          \
  X(52, CallBuiltinMethod, Builtin, BuiltinMethod, ArgCount)      \
  X(53, Return, Return)                                           \
  X(54, ReturnUndefined, ReturnUndefined)                         \
  X(55, Wait, Wait)                                               \
  X(56, WaittillFrameEnd, Wait)                                   \
  X(57, Notify, Event, Count)                                     \
  X(58, Endon, Event)                                             \
  X(59, Waittill, Event, Count)                                   \
  X(60, WaittillMatch, Event, Count)                              \
  X(61, Inc, Reference)                                           \
  X(62, Dec, Reference)

enum class Op : std::uint8_t {
#define ORVIK_GSC_OP_ENUM(number, name, ...) name = number,
  ORVIK_GSC_OPCODES(ORVIK_GSC_OP_ENUM)
#undef ORVIK_GSC_OP_ENUM
};

inline constexpr std::size_t kOpCount = 0
#define ORVIK_GSC_OP_COUNT(...) +1
    ORVIK_GSC_OPCODES(ORVIK_GSC_OP_COUNT)
#undef ORVIK_GSC_OP_COUNT
    ;
static_assert(kOpCount == 63, "the compiled format has 63 opcodes");

enum class OperandKind : std::uint8_t { U8 = 0, U16 = 1, Index = 2, I32 = 3, F32 = 4 };

// Bytes of each operand kind, indexed by the kind's number.
inline constexpr std::array<std::uint8_t, 5> kOperandWidth = {1, 2, 4, 4, 4};

struct LineEntry {
  std::uint32_t offset;  // code offset where a statement on `line` starts
  std::uint32_t line;
  bool operator==(const LineEntry&) const = default;
};

struct ProgramFile {
  std::string path;  // normalised: lower case, backslash separators, no ".gsc"
  std::uint32_t first_function = 0;
  std::uint32_t end_function = 0;  // one past the last
  bool operator==(const ProgramFile&) const = default;
};

struct ProgramFunction {
  std::string name;  // lower case
  std::vector<std::uint8_t> code;
  std::vector<LineEntry> lines;  // offsets never decrease
  std::uint32_t file = 0;
  std::uint16_t param_count = 0;
  std::uint16_t local_count = 0;  // parameters first, then named locals, then one hidden slot per switch
};

struct Program {
  std::vector<ProgramFile> files;          // in the order the sources were given
  std::vector<ProgramFunction> functions;  // function id = index; files own consecutive ranges
  std::vector<std::string> strings;        // text operands, each text once, in order of first use
  BuiltinNames builtins;
};

namespace bytecode {

// Flags byte of CallFunc and CallPtr.
inline constexpr std::uint8_t kCallThread = 1;       // run the callee as a new thread
inline constexpr std::uint8_t kCallChildThread = 2;  // written for child threads; they run as threads
inline constexpr std::uint8_t kCallHasSelf = 4;      // a self value sits above the arguments

// What an operand means, which fixes its kind and how the verifier checks it and the disassembler prints it.
enum class OperandRole : std::uint8_t {
  Int,              // I32 constant
  Float,            // F32 constant
  String,           // Index into the program's strings
  Function,         // Index: a function id
  Local,            // U16 local slot of the current function
  Offset,           // I32 jump offset from the end of the instruction
  Flags,            // U8 call flags
  ArgCount,         // U8 arguments of a call
  Count,            // U8 values of an event instruction
  BuiltinFunction,  // U16 builtin function id
  BuiltinMethod,    // U16 builtin method id
};

constexpr OperandKind kind_of(OperandRole role) {
  switch (role) {
    case OperandRole::Int:
    case OperandRole::Offset: return OperandKind::I32;
    case OperandRole::Float: return OperandKind::F32;
    case OperandRole::String:
    case OperandRole::Function: return OperandKind::Index;
    case OperandRole::Local:
    case OperandRole::BuiltinFunction:
    case OperandRole::BuiltinMethod: return OperandKind::U16;
    case OperandRole::Flags:
    case OperandRole::ArgCount:
    case OperandRole::Count: return OperandKind::U8;
  }
  return OperandKind::U8;
}

struct OpInfo {
  std::string_view name;
  std::uint8_t number;
  std::uint8_t operand_count;
  std::array<OperandKind, 3> operands;  // the first operand_count are used
  std::array<OperandRole, 3> roles;     // likewise
  std::uint8_t length;                  // opcode byte plus operand bytes
};

namespace detail {
constexpr OpInfo op_row(std::string_view name, int number, std::initializer_list<OperandRole> roles) {
  OpInfo row{name, static_cast<std::uint8_t>(number), 0, {}, {}, 1};
  for (const OperandRole role : roles) {
    if (row.operand_count == 3) return OpInfo{};  // more operands than a row holds: refused by table_fault
    row.roles[row.operand_count] = role;
    row.operands[row.operand_count] = kind_of(role);
    row.length = static_cast<std::uint8_t>(row.length + kOperandWidth[static_cast<std::size_t>(kind_of(role))]);
    ++row.operand_count;
  }
  return row;
}
}  // namespace detail

// The instruction set, indexed by opcode number.
inline constexpr std::array<OpInfo, kOpCount> kOps = [] {
  using enum OperandRole;
  return std::array<OpInfo, kOpCount>{
#define ORVIK_GSC_OP_ROW(number, name, handler, ...) detail::op_row(#name, number, {__VA_ARGS__}),
      ORVIK_GSC_OPCODES(ORVIK_GSC_OP_ROW)
#undef ORVIK_GSC_OP_ROW
  };
}();

// The first way a table breaks what its consumers assume, or null for a sound one: rows out of number
// order, a missing row, a name missing, a length that is not the opcode byte plus the operand widths, or a
// jump that is not the single offset operand that is_jump and jump_target assume.
constexpr const char* table_fault(std::span<const OpInfo> ops, std::size_t expected_count) {
  if (ops.size() != expected_count) return "the table has a row too many or too few";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const OpInfo& row = ops[i];
    if (row.number != i) return "a row is not at its opcode number";
    if (row.name.empty()) return "a row has no name";
    if (row.operand_count > 3) return "a row has more than three operands";
    std::size_t length = 1;
    bool jumps = false;
    for (std::size_t k = 0; k < row.operand_count; ++k) {
      if (row.operands[k] != kind_of(row.roles[k])) return "an operand's kind is not its role's";
      length += kOperandWidth[static_cast<std::size_t>(row.operands[k])];
      jumps = jumps || row.roles[k] == OperandRole::Offset;
    }
    if (row.length != length) return "a row's length is not the sum of its operand widths";
    if (jumps && (row.operand_count != 1 || row.length != 5)) return "a jump is not one offset of five bytes";
  }
  return nullptr;
}
static_assert(table_fault(kOps, kOpCount) == nullptr, "the opcode table is inconsistent");

constexpr const OpInfo& info(Op op) { return kOps[static_cast<std::size_t>(op)]; }

// The ordered operand kinds of an opcode (at most three).
constexpr std::span<const OperandKind> operand_layout(Op op) {
  const OpInfo& i = info(op);
  return std::span<const OperandKind>(i.operands.data(), i.operand_count);
}

constexpr std::size_t instruction_length(Op op) { return info(op).length; }

// The opcode of a byte, or none for a byte that is no opcode.
constexpr std::optional<Op> to_op(std::uint8_t byte) {
  if (byte >= kOpCount) return std::nullopt;
  return static_cast<Op>(byte);
}

constexpr bool is_jump(Op op) {
  const OpInfo& i = kOps[static_cast<std::size_t>(op)];
  return i.operand_count == 1 && i.roles[0] == OperandRole::Offset;
}

// Where the operand `index` of an opcode starts, counted from the opcode byte.
constexpr std::size_t operand_offset(Op op, std::size_t index) {
  const OpInfo& i = kOps[static_cast<std::size_t>(op)];
  std::size_t at = 1;
  for (std::size_t k = 0; k < index && k < i.operand_count; ++k) {
    at += kOperandWidth[static_cast<std::size_t>(i.operands[k])];
  }
  return at;
}

// Where a jump at `jump_offset` with this operand lands; may lie outside the code.
constexpr std::int64_t jump_target(std::size_t jump_offset, std::int32_t operand) {
  return static_cast<std::int64_t>(jump_offset) + static_cast<std::int64_t>(instruction_length(Op::Jump)) + operand;
}

// The function declared as `name` in the file `path`. The path may be written in any case, with either
// separator and with or without ".gsc"; the name in any case. Only that file is searched, not its includes.
std::optional<std::uint32_t> find_function(const Program& program, std::string_view path, std::string_view name);

}  // namespace bytecode
}  // namespace gsc
