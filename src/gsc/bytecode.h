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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/builtins.h"

namespace gsc {

enum class Op : std::uint8_t {
  PushInt = 0,
  PushFloat = 1,
  PushStr = 2,
  PushLocStr = 3,
  PushAnimRef = 4,
  PushAnimTree = 5,
  PushUndefined = 6,
  PushSelf = 7,
  PushLevel = 8,
  PushGame = 9,
  PushAnimGlobal = 10,
  PushVector = 11,
  PushEmptyArray = 12,
  PushFuncPtr = 13,
  GetLocal = 14,
  SetLocal = 15,
  GetField = 16,
  GetIndex = 17,
  RefLocal = 18,
  RefGame = 19,
  RefField = 20,
  RefIndex = 21,
  Store = 22,
  Pop = 23,
  Neg = 24,
  Not = 25,
  BitNot = 26,
  ToBool = 27,
  Add = 28,
  Sub = 29,
  Mul = 30,
  Div = 31,
  Mod = 32,
  BitAnd = 33,
  BitOr = 34,
  BitXor = 35,
  Shl = 36,
  Shr = 37,
  Eq = 38,
  Ne = 39,
  Lt = 40,
  Le = 41,
  Gt = 42,
  Ge = 43,
  Jump = 44,
  JumpIfFalse = 45,
  JumpIfTrue = 46,
  AndJump = 47,
  OrJump = 48,
  CallFunc = 49,
  CallPtr = 50,
  CallBuiltin = 51,
  CallBuiltinMethod = 52,
  Return = 53,
  ReturnUndefined = 54,
  Wait = 55,
  WaittillFrameEnd = 56,
  Notify = 57,
  Endon = 58,
  Waittill = 59,
  WaittillMatch = 60,
  Inc = 61,
  Dec = 62,
};

inline constexpr std::size_t kOpCount = 63;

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

struct OpInfo {
  std::string_view name;
  std::uint8_t operand_count;
  std::array<OperandKind, 3> operands;  // the first operand_count are used
  std::uint8_t length;                  // opcode byte plus operand bytes
};

namespace detail {
constexpr OpInfo op_info(std::string_view name) { return {name, 0, {}, 1}; }
constexpr OpInfo op_info(std::string_view name, OperandKind a) {
  return {name, 1, {a, OperandKind::U8, OperandKind::U8},
          static_cast<std::uint8_t>(1 + kOperandWidth[static_cast<std::size_t>(a)])};
}
constexpr OpInfo op_info(std::string_view name, OperandKind a, OperandKind b) {
  return {name, 2, {a, b, OperandKind::U8},
          static_cast<std::uint8_t>(1 + kOperandWidth[static_cast<std::size_t>(a)] +
                                    kOperandWidth[static_cast<std::size_t>(b)])};
}
constexpr OpInfo op_info(std::string_view name, OperandKind a, OperandKind b, OperandKind c) {
  return {name, 3, {a, b, c},
          static_cast<std::uint8_t>(1 + kOperandWidth[static_cast<std::size_t>(a)] +
                                    kOperandWidth[static_cast<std::size_t>(b)] +
                                    kOperandWidth[static_cast<std::size_t>(c)])};
}
}  // namespace detail

// The instruction set, indexed by opcode number.
inline constexpr std::array<OpInfo, kOpCount> kOps = [] {
  using detail::op_info;
  using K = OperandKind;
  std::array<OpInfo, kOpCount> ops{};
  const auto set = [&ops](Op op, OpInfo info) { ops[static_cast<std::size_t>(op)] = info; };
  set(Op::PushInt, op_info("PushInt", K::I32));
  set(Op::PushFloat, op_info("PushFloat", K::F32));
  set(Op::PushStr, op_info("PushStr", K::Index));
  set(Op::PushLocStr, op_info("PushLocStr", K::Index));
  set(Op::PushAnimRef, op_info("PushAnimRef", K::Index));
  set(Op::PushAnimTree, op_info("PushAnimTree", K::Index));
  set(Op::PushUndefined, op_info("PushUndefined"));
  set(Op::PushSelf, op_info("PushSelf"));
  set(Op::PushLevel, op_info("PushLevel"));
  set(Op::PushGame, op_info("PushGame"));
  set(Op::PushAnimGlobal, op_info("PushAnimGlobal"));
  set(Op::PushVector, op_info("PushVector"));
  set(Op::PushEmptyArray, op_info("PushEmptyArray"));
  set(Op::PushFuncPtr, op_info("PushFuncPtr", K::Index));
  set(Op::GetLocal, op_info("GetLocal", K::U16));
  set(Op::SetLocal, op_info("SetLocal", K::U16));
  set(Op::GetField, op_info("GetField", K::Index));
  set(Op::GetIndex, op_info("GetIndex"));
  set(Op::RefLocal, op_info("RefLocal", K::U16));
  set(Op::RefGame, op_info("RefGame"));
  set(Op::RefField, op_info("RefField", K::Index));
  set(Op::RefIndex, op_info("RefIndex"));
  set(Op::Store, op_info("Store"));
  set(Op::Pop, op_info("Pop"));
  set(Op::Neg, op_info("Neg"));
  set(Op::Not, op_info("Not"));
  set(Op::BitNot, op_info("BitNot"));
  set(Op::ToBool, op_info("ToBool"));
  set(Op::Add, op_info("Add"));
  set(Op::Sub, op_info("Sub"));
  set(Op::Mul, op_info("Mul"));
  set(Op::Div, op_info("Div"));
  set(Op::Mod, op_info("Mod"));
  set(Op::BitAnd, op_info("BitAnd"));
  set(Op::BitOr, op_info("BitOr"));
  set(Op::BitXor, op_info("BitXor"));
  set(Op::Shl, op_info("Shl"));
  set(Op::Shr, op_info("Shr"));
  set(Op::Eq, op_info("Eq"));
  set(Op::Ne, op_info("Ne"));
  set(Op::Lt, op_info("Lt"));
  set(Op::Le, op_info("Le"));
  set(Op::Gt, op_info("Gt"));
  set(Op::Ge, op_info("Ge"));
  set(Op::Jump, op_info("Jump", K::I32));
  set(Op::JumpIfFalse, op_info("JumpIfFalse", K::I32));
  set(Op::JumpIfTrue, op_info("JumpIfTrue", K::I32));
  set(Op::AndJump, op_info("AndJump", K::I32));
  set(Op::OrJump, op_info("OrJump", K::I32));
  set(Op::CallFunc, op_info("CallFunc", K::U8, K::Index, K::U8));
  set(Op::CallPtr, op_info("CallPtr", K::U8, K::U8));
  set(Op::CallBuiltin, op_info("CallBuiltin", K::U16, K::U8));
  set(Op::CallBuiltinMethod, op_info("CallBuiltinMethod", K::U16, K::U8));
  set(Op::Return, op_info("Return"));
  set(Op::ReturnUndefined, op_info("ReturnUndefined"));
  set(Op::Wait, op_info("Wait"));
  set(Op::WaittillFrameEnd, op_info("WaittillFrameEnd"));
  set(Op::Notify, op_info("Notify", K::U8));
  set(Op::Endon, op_info("Endon"));
  set(Op::Waittill, op_info("Waittill", K::U8));
  set(Op::WaittillMatch, op_info("WaittillMatch", K::U8));
  set(Op::Inc, op_info("Inc"));
  set(Op::Dec, op_info("Dec"));
  return ops;
}();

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

constexpr bool is_jump(Op op) { return op >= Op::Jump && op <= Op::OrJump; }

// Where a jump at `jump_offset` with this operand lands; may lie outside the code.
constexpr std::int64_t jump_target(std::size_t jump_offset, std::int32_t operand) {
  return static_cast<std::int64_t>(jump_offset) + 5 + operand;
}

// The function declared as `name` in the file `path`. The path may be written in any case, with either
// separator and with or without ".gsc"; the name in any case. Only that file is searched, not its includes.
std::optional<std::uint32_t> find_function(const Program& program, std::string_view path, std::string_view name);

}  // namespace bytecode
}  // namespace gsc
