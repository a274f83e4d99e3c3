/*
 * Decodes shader bytecode, a run of little-endian 32-bit tokens, into a ShaderProgram. After the
 * version token, one loop steps through the stream, sending constant table comments to their own
 * reader and asking the opcode table which operand layout an instruction has. The first failure
 * stops the walk and comes back as a ParseError. Results are written straight into the caller's
 * program; its constant entries are reused from one parse to the next, so the number filled is
 * tracked apart from the list's size and the list is trimmed at the end.
 */
#include "sm3/parse.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "sm3/opcodes.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace sm3::parse {
namespace {

constexpr std::uint32_t kCtabTag = 0x42415443;  // "CTAB" as a little-endian token
// Set in an operand token when a second token, holding the address register, follows it.
constexpr std::uint32_t kRelativeBit = 1u << 13;
constexpr std::size_t kCtabHeaderTokens = 5;    // a table must reach its constant information offset
// The stride between records in bytes; the reader uses the first 16 of each.
constexpr std::size_t kConstantRecordSize = 20;

std::unexpected<ParseError> fail(ParseFailure failure) { return std::unexpected(ParseError{failure}); }

// The type is split in the token: bits 28 to 30 give its low three bits, bits 11 and 12 its high
// two. For 0xA0000800 that is 2 from the top and 8 from the middle, so type 10.
RegisterType type_of(std::uint32_t token) {
  return RegisterType::from_raw(((token >> 28) & 0x7) | ((token >> 8) & 0x18));
}

// For operands of declarations and definitions, which take one token: the relative bit is not
// looked at. The number is the low 11 bits, 0 to 2047.
Register register_of(std::uint32_t token) { return Register{type_of(token), token & 0x7FF, std::nullopt}; }

// Two bits per component from bit 16 up, x first: the byte 0xE4 there gives 0, 1, 2, 3, the
// identity.
Swizzle swizzle_of(std::uint32_t token) {
  Swizzle swizzle;
  for (std::size_t i = 0; i < 4; ++i) swizzle[i] = static_cast<std::uint8_t>((token >> (16 + 2 * i)) & 0x3);
  return swizzle;
}

// The operand tokens of one instruction, read in place.
class OperandTokens {
 public:
  OperandTokens(const std::uint8_t* first, std::uint32_t count) : first_(first), count_(count) {}
  std::uint32_t count() const { return count_; }
  // Does no bounds check; callers compare against count() or have read_register succeed first.
  std::uint32_t operator[](std::uint32_t i) const { return util::load_le<std::uint32_t>(first_ + 4 * std::size_t{i}); }

  // The register of the operand at `position`, written in place, and how many tokens the operand takes
  // (two when relatively addressed); 0 for a failure, which goes to `error`.
  std::uint32_t read_register(std::uint32_t position, Register& reg, ParseFailure& error) const {
    if (position >= count_) {
      error = ParseFailure::TruncatedOperand;
      return 0;
    }
    const std::uint32_t token = (*this)[position];
    reg.type = type_of(token);
    reg.number = token & 0x7FF;
    if ((token & kRelativeBit) == 0) {
      // Clears any address left in a register whose storage is being reused.
      reg.relative.reset();
      return 1;
    }
    // Type and number are already written when this fails, so the register is not to be used after
    // a 0.
    if (position + 1 >= count_) {
      error = ParseFailure::TruncatedRelativeAddress;
      return 0;
    }
    const std::uint32_t address = (*this)[position + 1];
    reg.relative.emplace(RelativeAddress{type_of(address), address & 0x7FF, swizzle_of(address)});
    return 2;
  }

 private:
  const std::uint8_t* first_;
  std::uint32_t count_;
};

// The destination and sources of an instruction, written into `op` in place.
std::expected<void, ParseError> read_op(std::uint32_t token, const OperandTokens& operands, Operands layout, Op& op) {
  op.opcode = token & 0xFFFF;
  op.control = (token >> 16) & 0xFF;
  op.predicated = ((token >> 28) & 1) != 0;
  ParseFailure error{};
  std::uint32_t position = 0;
  if (layout == Operands::DestAndSources) {
    DestParam& dest = op.dest.emplace();
    // Success here also proves that token 0 exists, which the reads of its modifier bits below
    // rely on.
    position = operands.read_register(0, dest.reg, error);
    if (position == 0) return fail(error);
    const std::uint32_t t = operands[0];
    dest.write_mask = static_cast<std::uint8_t>((t >> 16) & 0xF);
    dest.saturate = ((t >> 20) & 1) != 0;
    dest.partial_precision = ((t >> 21) & 1) != 0;
    dest.centroid = ((t >> 22) & 1) != 0;
    const auto shift = static_cast<std::int8_t>((t >> 24) & 0xF);
    // The shift is a four-bit two's complement number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    dest.shift = static_cast<std::int8_t>(shift >= 8 ? shift - 16 : shift);
  }
  // A predicated instruction's last operand token is its predicate register, not a source.
  const std::uint32_t end = op.predicated && operands.count() >= 1 ? operands.count() - 1 : operands.count();
  while (position < end) {
    SourceParam& source = op.sources.add();
    const std::uint32_t taken = operands.read_register(position, source.reg, error);
    if (taken == 0) return fail(error);
    // Swizzle and modifier sit in the operand's first token, so it is fetched before position
    // moves past a possible address token.
    const std::uint32_t t = operands[position];
    source.swizzle = swizzle_of(t);
    source.modifier = (t >> 24) & 0xF;
    position += taken;
  }
  return {};
}

// The constant table of a "CTAB" comment (the body after the tag). Offsets count from the table's start;
// every record, name and type description must lie inside it.
// The entries are written over those already in `constants` (their names keep their storage); `count` is
// how many the table has.
bool read_constant_table(std::span<const std::uint8_t> table, std::vector<CtabConstant>& constants, std::size_t& count) {
  count = 0;
  if (table.size() < kCtabHeaderTokens * 4) return false;
  // Offsets are widened to 64 bits so that sums such as records + 20 * i cannot wrap and slip
  // under the size checks.
  const std::uint64_t size = table.size();
  const auto u16_at = [&](std::uint64_t at) { return util::load_le<std::uint16_t>(table.data() + at); };
  const auto u32_at = [&](std::uint64_t at) { return util::load_le<std::uint32_t>(table.data() + at); };
  const std::uint32_t stored_count = u32_at(12);
  const std::uint64_t records = u32_at(16);
  std::string repaired;
  // Each record must lie inside the table, so the loop ends within size / 20 steps however large the count.
  for (std::uint64_t i = 0; i < stored_count; ++i) {
    const std::uint64_t at = records + kConstantRecordSize * i;
    // Covers the fields read below, the last being the type offset at byte 12; the record's final
    // four bytes may lie past the end.
    if (at + 16 > size) return false;
    const std::uint64_t name_at = u32_at(at);
    // Must come before the search below, whose length size - name_at would wrap for an offset past
    // the end.
    if (name_at >= size) return false;
    const void* zero = std::memchr(table.data() + name_at, 0, size - name_at);
    if (zero == nullptr) return false;
    const std::uint64_t type_at = u32_at(at + 12);
    if (type_at + 4 > size) return false;
    const auto name_bytes = std::string_view(reinterpret_cast<const char*>(table.data() + name_at),
                                             static_cast<const std::uint8_t*>(zero) - (table.data() + name_at));
    // A slot is taken after the record's checks have passed, so on failure count covers just the
    // entries filled completely.
    if (count == constants.size()) constants.emplace_back();
    CtabConstant& constant = constants[count++];
    constant.name.assign(util::as_utf8(name_bytes, repaired));
    constant.register_set = static_cast<RegisterSet>(u16_at(at + 4));
    constant.register_index = u16_at(at + 6);
    constant.register_count = u16_at(at + 8);
    constant.type_class = u16_at(type_at);
    constant.type = u16_at(type_at + 2);
  }
  return true;
}

std::expected<void, ParseError> read_program(std::span<const std::uint8_t> bytes, ShaderProgram& out,
                                             std::size_t& constant_count) {
  if (bytes.size() < 4) return fail(ParseFailure::Empty);
  const std::size_t token_count = bytes.size() / 4;  // up to three trailing bytes are no token
  const auto token_at = [&](std::size_t i) { return util::load_le<std::uint32_t>(bytes.data() + 4 * i); };

  const std::uint32_t version = token_at(0);
  const std::uint32_t major = (version >> 8) & 0xFF;
  // The high half must be 0xFFFE (vertex) or 0xFFFF (pixel): 0xFFFE0300 is vertex 3.0. On failure
  // the program's kind and version keep their previous values.
  if (version < 0xFFFE0000u || major >= 4) return fail(ParseFailure::BadVersionToken);
  out.is_pixel = version >= 0xFFFF0000u;
  out.major = major;
  out.minor = version & 0xFF;

  std::size_t index = 1;
  // Running out of tokens ends the program as successfully as an end token does; whatever follows
  // an end token is ignored.
  while (index < token_count) {
    const std::uint32_t token = token_at(index);
    const std::uint32_t low = token & 0xFFFF;
    // Tested before the opcode lookup because a comment's length takes 15 bits, not the four of an
    // operand count.
    if (low == kCommentToken) {
      const std::size_t length = (token >> 16) & 0x7FFF;
      if (index + length + 1 > token_count) return fail(ParseFailure::TruncatedComment);
      if (length > 0 && token_at(index + 1) == kCtabTag) {
        // The length includes the tag, so the shortest accepted is 6: the tag and a 20-byte table.
        if (length <= kCtabHeaderTokens) return fail(ParseFailure::BadCtab);
        const auto table = bytes.subspan((index + 2) * 4, (length - 1) * 4);
        // A later table replaces an earlier one.
        if (!read_constant_table(table, out.constants, constant_count)) return fail(ParseFailure::BadCtab);
      }
      index += length + 1;
      continue;
    }
    if (low == kEndToken) break;

    const std::uint32_t count = (token >> 24) & 0xF;
    if (index + count + 1 > token_count) return fail(ParseFailure::TruncatedInstruction);
    const OperandTokens operands(bytes.data() + 4 * (index + 1), count);
    const Operands layout = opcode_row(low).operands;
    switch (layout) {
      case Operands::Dcl: {
        if (count < 2) return fail(ParseFailure::ShortInstruction);
        const std::uint32_t usage = operands[0];
        // The last mask drops bit 31, which operand tokens have set: a usage token of 0x90000000
        // gives 2 for the third field.
        out.instructions.emplace_back(Dcl{usage & 0x1F, (usage >> 16) & 0xF, (usage >> 27) & 0xF, register_of(operands[1])});
        break;
      }
      case Operands::Def: {
        if (count < 5) return fail(ParseFailure::ShortInstruction);
        Def def{register_of(operands[0]), {}};
        // Copies the bit pattern instead of converting the integer's value: 0x3F800000 becomes
        // 1.0.
        for (std::uint32_t i = 0; i < 4; ++i) def.values[i] = std::bit_cast<float>(operands[1 + i]);
        out.instructions.emplace_back(def);
        break;
      }
      case Operands::DefI: {
        if (count < 5) return fail(ParseFailure::ShortInstruction);
        DefI def{register_of(operands[0]), {}};
        for (std::uint32_t i = 0; i < 4; ++i) def.values[i] = static_cast<std::int32_t>(operands[1 + i]);
        out.instructions.emplace_back(def);
        break;
      }
      case Operands::DefB:
        if (count < 2) return fail(ParseFailure::ShortInstruction);
        out.instructions.emplace_back(DefB{register_of(operands[0]), operands[1] != 0});
        break;
      case Operands::Sources:
      case Operands::DestAndSources: {
        // The Op is built inside the list and filled there; if read_op fails, it stays as a partly
        // filled last entry.
        Op& op = std::get<Op>(out.instructions.emplace_back(std::in_place_type<Op>));
        if (auto read = read_op(token, operands, layout, op); !read) return std::unexpected(read.error());
        break;
      }
    }
    // Steps by the token's own count, not by what the case consumed, so surplus operands are
    // skipped.
    index += count + 1;
  }
  return {};
}

}  // namespace

// Constants are not cleared up front, so their names' storage can be reused. The resize runs on
// failure too, which keeps entries of an earlier program from showing through; without a constant
// table it empties the list. After an error the instructions read so far remain in the program.
std::expected<void, ParseError> parse_shader(std::span<const std::uint8_t> bytes, ShaderProgram& out) {
  out.instructions.clear();
  std::size_t constant_count = 0;
  const auto result = read_program(bytes, out, constant_count);
  out.constants.resize(constant_count);
  return result;
}

// Starts from a fresh program and, unlike the overload above, discards partial results on failure.
std::expected<ShaderProgram, ParseError> parse_shader(std::span<const std::uint8_t> bytes) {
  ShaderProgram program;
  if (auto parsed = parse_shader(bytes, program); !parsed) return std::unexpected(parsed.error());
  return program;
}

std::string opcode_name(std::uint32_t opcode) {
  const OpcodeRow row = opcode_row(opcode);
  // Prints the argument because the row's number is cut to 16 bits: 70000 gives "op70000", where
  // the row holds 4464.
  if (row.name.empty()) return fmt::format("op{}", opcode);
  return std::string(row.name);
}

}  // namespace sm3::parse
