// The bytecode parser: Direct3D 9 shader tokens into a ShaderProgram. It checks only the structure of the
// token stream (lengths, the version, comment blocks, the operand counts of declarations and definitions);
// which opcodes and registers translate is the emitter's decision. Pure: no state between calls, no logging.
//
//   auto program = sm3::parse::parse_shader(bytes);
//   if (!program) return fail(program.error().text());   // one of the eight fixed texts
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "sm3/program.h"

namespace sm3::parse {

enum class ParseFailure : std::uint8_t {
  Empty,
  BadVersionToken,
  TruncatedComment,
  BadCtab,
  TruncatedInstruction,
  ShortInstruction,
  TruncatedOperand,
  TruncatedRelativeAddress,
};

// The text of each failure, in the order of ParseFailure.
inline constexpr std::array<std::string_view, 8> kParseFailureTexts = {
    "empty",
    "bad version token",
    "truncated comment",
    "bad CTAB",
    "truncated instruction",
    "short instruction",
    "truncated operand",
    "truncated relative address",
};

struct ParseError {
  ParseFailure failure;
  std::string_view text() const { return kParseFailureTexts[static_cast<std::size_t>(failure)]; }
  bool operator==(const ParseError&) const = default;
};

std::expected<ShaderProgram, ParseError> parse_shader(std::span<const std::uint8_t> bytes);
// The same into a program whose storage is reused; after a failure it holds nothing useful.
std::expected<void, ParseError> parse_shader(std::span<const std::uint8_t> bytes, ShaderProgram& out);

// The mnemonic of an opcode for messages ("mov", "m4x4", "texld"), or "op" and the number for one without.
std::string opcode_name(std::uint32_t opcode);

}  // namespace sm3::parse
