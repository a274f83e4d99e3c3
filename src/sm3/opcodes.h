// The shader model's instruction set as the translator knows it: one row per opcode with a mnemonic, giving
// how the parser lays out its operand tokens, how many sources the emitter needs, and the form the emitter
// writes. The parser, the emitter's checks, the per-instruction forms, parse::opcode_name and the test kit's
// assembler all read this one table; an opcode number without a row (49 to 64, 67 to 80, 82 to 87, 97 and
// above) reads as a refused opcode whose first operand is a destination.
//
// A pattern is the WGSL expression of an opcode with its operands as placeholders: "$N" is source N read
// against the destination's components, "$sN" source N's first selected component, "$fN" source N with its
// full swizzle, "$z" and "$o" the constants 0.0 and 1.0 as wide as the destination.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sm3 {

// How the operand tokens after an instruction token are read.
enum class Operands : std::uint8_t {
  Sources,         // every operand is a source
  DestAndSources,  // the first operand is the destination
  Dcl,             // usage token, then the declared register
  Def,             // register, then four float bit patterns
  DefI,            // register, then four signed integers
  DefB,            // register, then a bool
};

// What the emitter writes for an instruction.
enum class Form : std::uint8_t {
  Refused,     // "opcode " and the name
  Nop,         // nothing
  Expression,  // the pattern, read per destination component
  Scalar,      // the pattern gives one value, widened to the destination
  Local,       // the pattern is held in a local "l"K, the result read from it
  Lit,         // as Local, with the helper function sm3_lit
  Normalize,   // nrm
  SinCos,      // sincos
  Rep,
  EndRep,
  If,
  Ifc,
  Else,
  EndIf,
  Texkill,
  Texture,  // texld (plain, projected, biased) and texldl
};

#define ORVIK_SM3_OPCODES(X)                                                                                  \
  X(0, nop, Nop, Sources, Nop, 0, "")                                                                         \
  X(1, mov, Mov, DestAndSources, Expression, 1, "$0")                                                         \
  X(2, add, Add, DestAndSources, Expression, 2, "($0 + $1)")                                                  \
  X(3, sub, Sub, DestAndSources, Expression, 2, "($0 - $1)")                                                  \
  X(4, mad, Mad, DestAndSources, Expression, 3, "($0 * $1 + $2)")                                             \
  X(5, mul, Mul, DestAndSources, Expression, 2, "($0 * $1)")                                                  \
  X(6, rcp, Rcp, DestAndSources, Scalar, 1, "select(1.0 / $s0, 3.4028234663852885e38, $s0 == 0.0)")           \
  X(7, rsq, Rsq, DestAndSources, Scalar, 1, "select(inverseSqrt(abs($s0)), 3.4028234663852885e38, $s0 == 0.0)") \
  X(8, dp3, Dp3, DestAndSources, Scalar, 2, "dot(($f0).xyz, ($f1).xyz)")                                      \
  X(9, dp4, Dp4, DestAndSources, Scalar, 2, "dot(($f0).xyzw, ($f1).xyzw)")                                    \
  X(10, min, Min, DestAndSources, Expression, 2, "min($0, $1)")                                               \
  X(11, max, Max, DestAndSources, Expression, 2, "max($0, $1)")                                               \
  X(12, slt, Slt, DestAndSources, Expression, 2, "select($z, $o, $0 < $1)")                                   \
  X(13, sge, Sge, DestAndSources, Expression, 2, "select($z, $o, $0 >= $1)")                                  \
  X(14, exp, Exp, DestAndSources, Expression, 1, "exp2($0)")                                                  \
  X(15, log, Log, DestAndSources, Expression, 1, "log2(abs($0))")                                             \
  X(16, lit, Lit, DestAndSources, Lit, 1, "sm3_lit($f0)")                                                     \
  X(17, dst, Dst, DestAndSources, Local, 2, "vec4<f32>(1.0, ($f0).y * ($f1).y, ($f0).z, ($f1).w)")            \
  X(18, lrp, Lrp, DestAndSources, Expression, 3, "mix($2, $1, $0)")                                           \
  X(19, frc, Frc, DestAndSources, Expression, 1, "fract($0)")                                                 \
  X(20, m4x4, M4x4, DestAndSources, Refused, 0, "")                                                           \
  X(21, m4x3, M4x3, DestAndSources, Refused, 0, "")                                                           \
  X(22, m3x4, M3x4, DestAndSources, Refused, 0, "")                                                           \
  X(23, m3x3, M3x3, DestAndSources, Refused, 0, "")                                                           \
  X(24, m3x2, M3x2, DestAndSources, Refused, 0, "")                                                           \
  X(25, call, Call, Sources, Refused, 0, "")                                                                  \
  X(26, callnz, Callnz, Sources, Refused, 0, "")                                                              \
  X(27, loop, Loop, Sources, Refused, 0, "")                                                                  \
  X(28, ret, Ret, Sources, Refused, 0, "")                                                                    \
  X(29, endloop, Endloop, Sources, Refused, 0, "")                                                            \
  X(30, label, Label, Sources, Refused, 0, "")                                                                \
  X(31, dcl, Dcl, Dcl, Refused, 0, "")                                                                        \
  X(32, pow, Pow, DestAndSources, Expression, 2, "pow(abs($0), $1)")                                          \
  X(33, crs, Crs, DestAndSources, Refused, 0, "")                                                             \
  X(34, sgn, Sgn, DestAndSources, Expression, 1, "sign($0)")                                                  \
  X(35, abs, Abs, DestAndSources, Expression, 1, "abs($0)")                                                   \
  X(36, nrm, Nrm, DestAndSources, Normalize, 1, "")                                                           \
  X(37, sincos, Sincos, DestAndSources, SinCos, 1, "")                                                        \
  X(38, rep, Rep, Sources, Rep, 1, "")                                                                        \
  X(39, endrep, Endrep, Sources, EndRep, 0, "")                                                               \
  X(40, if, If, Sources, If, 1, "")                                                                           \
  X(41, ifc, Ifc, Sources, Ifc, 2, "")                                                                        \
  X(42, else, Else, Sources, Else, 0, "")                                                                     \
  X(43, endif, Endif, Sources, EndIf, 0, "")                                                                  \
  X(44, break, Break, Sources, Refused, 0, "")                                                                \
  X(45, breakc, Breakc, Sources, Refused, 0, "")                                                              \
  X(46, mova, Mova, DestAndSources, Refused, 0, "")                                                           \
  X(47, defb, Defb, DefB, Refused, 0, "")                                                                     \
  X(48, defi, Defi, DefI, Refused, 0, "")                                                                     \
  X(65, texkill, Texkill, Sources, Texkill, 1, "")                                                            \
  X(66, texld, Texld, DestAndSources, Texture, 2, "")                                                         \
  X(81, def, Def, Def, Refused, 0, "")                                                                        \
  X(88, cmp, Cmp, DestAndSources, Expression, 3, "select($2, $1, $0 >= $z)")                                  \
  X(89, bem, Bem, DestAndSources, Refused, 0, "")                                                             \
  X(90, dp2add, Dp2add, DestAndSources, Scalar, 3, "(dot(($f0).xy, ($f1).xy) + $s2)")                         \
  X(91, dsx, Dsx, DestAndSources, Expression, 1, "dpdx($0)")                                                  \
  X(92, dsy, Dsy, DestAndSources, Expression, 1, "dpdy($0)")                                                  \
  X(93, texldd, Texldd, DestAndSources, Refused, 0, "")                                                       \
  X(94, setp, Setp, DestAndSources, Refused, 0, "")                                                           \
  X(95, texldl, Texldl, DestAndSources, Texture, 2, "")                                                       \
  X(96, breakp, Breakp, Sources, Refused, 0, "")

// The opcodes with a mnemonic, by number.
enum class Opcode : std::uint16_t {
#define ORVIK_SM3_OPCODE_ENUM(number, name, id, ...) id = number,
  ORVIK_SM3_OPCODES(ORVIK_SM3_OPCODE_ENUM)
#undef ORVIK_SM3_OPCODE_ENUM
};

// The bits of the instruction token (the end and comment tokens share its low 16 bits).
inline constexpr std::uint32_t kCommentToken = 0xFFFE;
inline constexpr std::uint32_t kEndToken = 0xFFFF;
constexpr std::uint32_t instruction_token(std::uint32_t opcode, std::uint32_t operand_count, std::uint32_t control,
                                          bool predicated) {
  return (opcode & 0xFFFF) | (control & 0xFF) << 16 | (operand_count & 0xF) << 24 | (predicated ? 1u << 28 : 0);
}

struct OpcodeRow {
  std::uint16_t number = 0;
  std::string_view name;  // empty for a number without a mnemonic
  Operands operands = Operands::DestAndSources;
  Form form = Form::Refused;
  std::uint8_t min_sources = 0;
  std::string_view pattern;
};

namespace detail {
inline constexpr OpcodeRow kNamedRows[] = {
#define ORVIK_SM3_OPCODE_ROW(number, name, id, operands, form, min_sources, pattern) \
  OpcodeRow{number, #name, Operands::operands, Form::form, min_sources, pattern},
    ORVIK_SM3_OPCODES(ORVIK_SM3_OPCODE_ROW)
#undef ORVIK_SM3_OPCODE_ROW
};

inline constexpr std::size_t kRowCount = 97;  // 0 to 96; every higher number reads like an unnamed one

constexpr std::array<OpcodeRow, kRowCount> index_rows() {
  std::array<OpcodeRow, kRowCount> rows{};
  for (std::size_t i = 0; i < kRowCount; ++i) rows[i].number = static_cast<std::uint16_t>(i);
  for (const OpcodeRow& row : kNamedRows) rows[row.number] = row;
  return rows;
}

// The first way the table breaks what its readers assume, or null for a sound one.
constexpr const char* table_fault() {
  std::uint16_t previous = 0;
  bool first = true;
  for (const OpcodeRow& row : kNamedRows) {
    if (!first && row.number <= previous) return "rows are not in ascending number order";
    if (row.number >= kRowCount) return "a row lies past the indexed range";
    if (row.name.empty()) return "a row has no name";
    if (row.min_sources > 3) return "a form reads at most three sources";
    const bool has_pattern = !row.pattern.empty();
    const bool needs_pattern = row.form == Form::Expression || row.form == Form::Scalar || row.form == Form::Local ||
                               row.form == Form::Lit;
    if (has_pattern != needs_pattern) return "a row's pattern does not match its form";
    const bool writes = needs_pattern || row.form == Form::Normalize || row.form == Form::SinCos ||
                        row.form == Form::Texture;
    if (writes && row.operands != Operands::DestAndSources) return "a form that writes has no destination";
    if (row.form != Form::Refused && row.form != Form::Nop && row.form != Form::EndRep && row.form != Form::Else &&
        row.form != Form::EndIf && row.min_sources == 0) {
      return "a form that reads a source needs at least one";
    }
    previous = row.number;
    first = false;
  }
  return nullptr;
}
static_assert(table_fault() == nullptr, "the opcode table is inconsistent");
}  // namespace detail

inline constexpr std::array<OpcodeRow, detail::kRowCount> kOpcodeRows = detail::index_rows();

// The row of any opcode number; a number without a mnemonic gets an unnamed, refused row.
constexpr OpcodeRow opcode_row(std::uint32_t opcode) {
  if (opcode < kOpcodeRows.size()) return kOpcodeRows[opcode];
  OpcodeRow row;
  row.number = static_cast<std::uint16_t>(opcode);
  return row;
}

// The opcode of a mnemonic, for writers of bytecode.
constexpr std::optional<std::uint16_t> opcode_by_name(std::string_view name) {
  for (const OpcodeRow& row : detail::kNamedRows) {
    if (row.name == name) return row.number;
  }
  return std::nullopt;
}

}  // namespace sm3
