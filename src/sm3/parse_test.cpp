/*
 * Builds shader bytecode in memory, parses it, and compares the resulting records or failure code
 * with expected values written by hand. Streams come from two sources: listings run through the
 * test assembler, which can also emit raw tokens for malformed input, and token lists turned
 * directly into bytes. Success cases look into the parsed program through op_at, while refusals
 * are reduced to a failure code by failure_of. The tests share constants and helpers but no
 * mutable state, so their order does not matter. Name lookups for registers, samplers, stages and
 * opcodes are checked here too.
 */
#include "sm3/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sm3/opcodes.h"
#include "testkit/sm3/assembler.h"
#include "testkit/sm3/corpus.h"
#include "testkit/sm3/fixture.h"

namespace sm3::parse {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::assemble_sm3;
using testkit::sm3_bytes;

// The upper half of a version token selects the stage, FFFF for pixel and FFFE for vertex. Below
// it come the major version in bits 8-15 and the minor in bits 0-7, so 0xFFFF0300 is ps_3_0.
constexpr std::uint32_t kPs30 = 0xFFFF0300;
constexpr std::uint32_t kVs30 = 0xFFFE0300;

// Picks the overload that returns a fresh program, so nothing carries over from one parse to the
// next. The reusing overload is not exercised through this helper.
std::expected<ShaderProgram, ParseError> parse(const Bytes& bytes) { return parse_shader(bytes); }

// An empty result means the bytes were accepted, which lets one table mix accepted and refused
// inputs and compare both with a single EXPECT_EQ.
std::optional<ParseFailure> failure_of(const Bytes& bytes) {
  const auto program = parse(bytes);
  if (program) return std::nullopt;
  return program.error().failure;
}

// Throws when the index is out of range or the instruction is a Dcl or Def rather than an Op, so a
// wrong shape fails the test instead of reading garbage. The reference points into the program,
// which must outlive it.
const Op& op_at(const ShaderProgram& program, std::size_t i) { return std::get<Op>(program.instructions.at(i)); }

TEST(Sm3Parse, RefusesWhatIsNoProgram) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<ParseFailure> failure;
  };
  // Three bytes count as empty because they do not fill one token, even though these are the first
  // three of ps_3_0 in little-endian order. The major version has an upper limit of 3 but no lower
  // one, since vs_0_0 passes, and the minor is not limited: 0xFFFF03FF is accepted with minor 255.
  const Case cases[] = {
      {"no bytes", {}, ParseFailure::Empty},
      {"three bytes", {0x00, 0x03, 0xFF}, ParseFailure::Empty},
      {"version below the vertex range", sm3_bytes({0xFFFDFFFF}), ParseFailure::BadVersionToken},
      {"vertex major 4", sm3_bytes({0xFFFE0400}), ParseFailure::BadVersionToken},
      {"pixel major 255", sm3_bytes({0xFFFFFF00}), ParseFailure::BadVersionToken},
      {"vs_1_1", sm3_bytes({0xFFFE0101}), std::nullopt},
      {"vs_0_0", sm3_bytes({0xFFFE0000}), std::nullopt},
      {"ps_3_255", sm3_bytes({0xFFFF03FF}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(c.bytes), c.failure);
  }
}

TEST(Sm3Parse, VersionAndStage) {
  const auto pixel = parse(sm3_bytes({kPs30}));
  ASSERT_TRUE(pixel);
  EXPECT_TRUE(pixel->is_pixel);
  EXPECT_EQ(pixel->major, 3u);
  EXPECT_EQ(pixel->minor, 0u);
  EXPECT_TRUE(pixel->instructions.empty());
  EXPECT_TRUE(pixel->constants.empty());

  const auto vertex = parse(sm3_bytes({0xFFFE0101}));
  ASSERT_TRUE(vertex);
  EXPECT_FALSE(vertex->is_pixel);
  EXPECT_EQ(vertex->major, 1u);
  EXPECT_EQ(vertex->minor, 1u);
  EXPECT_EQ(stage_name(pixel->is_pixel), "Pixel");
  EXPECT_EQ(stage_name(vertex->is_pixel), "Vertex");
}

TEST(Sm3Parse, TrailingBytesAndAMissingEndAreNoFault) {
  Bytes bytes = assemble_sm3("ps_3_0\nmov r0, r1\n");
  const auto whole = parse(bytes);
  ASSERT_TRUE(whole);
  // One to three bytes can never form a further token, so the instructions must equal those of the
  // unpadded stream.
  for (const std::uint8_t extra : {1, 2, 3}) {
    Bytes longer = bytes;
    longer.insert(longer.end(), extra, 0xAB);
    const auto program = parse(longer);
    ASSERT_TRUE(program) << int{extra};
    EXPECT_EQ(program->instructions, whole->instructions);
  }
  // Without the end token the walk stops at the last token; what follows an end token is not read.
  const auto without_end = parse(assemble_sm3("ps_3_0\nmov r0, r1\n.noend\n"));
  ASSERT_TRUE(without_end);
  EXPECT_EQ(without_end->instructions, whole->instructions);
  // The second raw token, 0x0F000002, claims 15 operand tokens in bits 24-27 that the stream does
  // not have. Reading past the explicit end token would therefore fail as a truncated instruction,
  // so success proves that the walk stopped.
  const auto after_end = parse(assemble_sm3("ps_3_0\nmov r0, r1\n.token 0xFFFF\n.token 0x0F000002\n"));
  ASSERT_TRUE(after_end);
  EXPECT_EQ(after_end->instructions, whole->instructions);
}

// The hand-written program: the assembler writes the same tokens, and the parser reads every field.
TEST(Sm3Parse, HandWrittenFixture) {
  const Bytes fixture = sm3_bytes({std::begin(testkit::kSampledPixelTokens), std::end(testkit::kSampledPixelTokens)});
  // Ties the assembler to tokens written by hand. Without this, an error made alike in the
  // assembler and the parser could cancel out in the tests that rely on listings.
  EXPECT_EQ(assemble_sm3(testkit::kSampledPixelListing), fixture);

  const auto program = parse(fixture);
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->is_pixel);
  ASSERT_EQ(program->constants.size(), 1u);
  EXPECT_EQ(program->constants[0],
            (CtabConstant{"colorMap", RegisterSet::Sampler, 0, 1, 4, 12}));
  const RegisterType input{RegisterKind::Input}, sampler{RegisterKind::Sampler}, temp{RegisterKind::Temp};
  const RegisterType constant{RegisterKind::Const}, color{RegisterKind::ColorOut};
  // The two Op entries leave their sources empty on purpose: whole-value comparison covers the
  // first three entries, and for these two just the dest is taken from here. Their sources are
  // checked separately below.
  const std::vector<Instruction> expected = {
      Dcl{5, 0, 0, {input, 0}},
      Dcl{0, 0, 2, {sampler, 0}},
      Def{{constant, 1}, {0.5f, 1.0f, 0.0f, 2.0f}},
      Op{66, 0, false, DestParam{{temp, 0}, 0xF}, {}},
      Op{5, 0, false, DestParam{{color, 0}, 0xF, true}, {}},
  };
  ASSERT_EQ(program->instructions.size(), expected.size());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(program->instructions[i], expected[i]) << i;
  const Op& texld = op_at(*program, 3);
  EXPECT_EQ(texld.dest, std::get<Op>(expected[3]).dest);
  ASSERT_EQ(texld.sources.size(), 2u);
  EXPECT_EQ(texld.sources[0], (SourceParam{{input, 0}, kIdentitySwizzle, 0}));
  EXPECT_EQ(texld.sources[1], (SourceParam{{sampler, 0}, kIdentitySwizzle, 0}));
  const Op& mul = op_at(*program, 4);
  EXPECT_EQ(mul.dest, std::get<Op>(expected[4]).dest);
  ASSERT_EQ(mul.sources.size(), 2u);
  // The selectors {0, 0, 0, 1} are .xxxy. Applied to the c1 defined above as (0.5, 1, 0, 2), they
  // give (0.5, 0.5, 0.5, 1).
  EXPECT_EQ(mul.sources[1], (SourceParam{{constant, 1}, Swizzle{0, 0, 0, 1}, 0}));
  EXPECT_EQ(sampler_name(program->constants, 0), "colorMap");
}

// Cut at every byte, the fixture is refused with the text of what the cut broke, or read up to the cut.
TEST(Sm3Parse, EveryTruncationOfTheFixture) {
  const std::vector<std::uint32_t> tokens(std::begin(testkit::kSampledPixelTokens), std::end(testkit::kSampledPixelTokens));
  const Bytes whole = sm3_bytes(tokens);
  // Token index where each instruction (after the comment) starts, and the end token's index.
  const std::size_t comment_end = 25;
  // The gaps are the instruction sizes including the opcode token: two dcl of 3, a def of 6, then
  // texld and mul of 4 each. Changing the fixture means changing these indices and comment_end
  // together.
  const std::vector<std::size_t> starts = {25, 28, 31, 37, 41, 45};
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const auto program = parse(cut);
    // Rounds down, so a cut inside a token loses that whole token: 115 bytes leave 28 tokens,
    // which is the same as a cut at 112.
    const std::size_t count = length / 4;
    if (length < 4) {
      ASSERT_FALSE(program);
      EXPECT_EQ(program.error().text(), "empty");
    } else if (count > 1 && count < comment_end) {
      ASSERT_FALSE(program);
      // A count that is no instruction start lies inside an instruction. With 30 tokens the second
      // dcl, at 28 to 30, lacks its last token and the parse is refused; with 31 it is whole and
      // the parse succeeds.
      EXPECT_EQ(program.error().text(), "truncated comment");
    } else if (std::find(starts.begin(), starts.end(), count) == starts.end() && count > 1) {
      ASSERT_FALSE(program);
      EXPECT_EQ(program.error().text(), "truncated instruction");
    } else {
      ASSERT_TRUE(program) << program.error().text();
      // The position of the cut in starts equals the number of whole instructions before it: a
      // count of 37 is at index 3, so both dcl and the def are expected. A count of 1 is a bare
      // version token, a valid program with no instructions and no constants.
      const std::size_t complete = count <= 1 ? 0 : static_cast<std::size_t>(std::find(starts.begin(), starts.end(), count) - starts.begin());
      EXPECT_EQ(program->instructions.size(), complete);
      EXPECT_EQ(program->constants.size(), count <= 1 ? 0u : 1u);
    }
  }
}

// Cut anywhere, a well-formed program reads up to the cut or is refused for the cut alone.
TEST(Sm3Parse, EveryTruncationOfRandomPrograms) {
  for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(6, 20, 80, 3)) {
    ASSERT_TRUE(parse(sample.bytes));
    for (std::size_t length = 0; length < sample.bytes.size(); ++length) {
      const auto program = parse(Bytes(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(length)));
      if (program) continue;
      // The other failures would mean that the parser looked inside an instruction or a constant
      // table before checking that all its tokens were present. A cut comment, for example, must
      // be reported as truncated and not as a bad CTAB.
      const ParseFailure failure = program.error().failure;
      EXPECT_TRUE(failure == ParseFailure::Empty || failure == ParseFailure::TruncatedComment ||
                  failure == ParseFailure::TruncatedInstruction)
          << length << ": " << program.error().text();
    }
  }
}

TEST(Sm3Parse, OperandFields) {
  const auto program = parse(assemble_sm3(R"(vs_3_0
mad_sat_pp_x4 r3.xz, -c7[a0.y].wzyx, r1_abs.y, -v2_abs
mov_centroid_d8 o1.w, r0_mod9
(!p0.z) add r0, r1, r2
ifc_le r0.x, c1.y
op200 r4.y, r5
)"));
  ASSERT_TRUE(program);
  ASSERT_EQ(program->instructions.size(), 5u);
  const RegisterType temp{RegisterKind::Temp}, constant{RegisterKind::Const}, addr{RegisterKind::Addr};
  const RegisterType input{RegisterKind::Input}, output{RegisterKind::Output};

  const Op& mad = op_at(*program, 0);
  EXPECT_EQ(mad.opcode, 4u);
  // The mask 0b0101 is .xz, with x in bit 0. The shift is a power of two, so _x4 is stored as 2
  // here and _d8 as -3 in the mov below.
  EXPECT_EQ(mad.dest, (DestParam{{temp, 3}, 0b0101, true, true, false, 2}));
  ASSERT_EQ(mad.sources.size(), 3u);
  // A single selector letter is repeated over all four slots, so a0.y becomes {1, 1, 1, 1}. The
  // address register takes a token of its own but stays inside the c7 operand, which is why mad
  // still has three sources.
  const Register relative{constant, 7, RelativeAddress{addr, 0, Swizzle{1, 1, 1, 1}}};
  EXPECT_EQ(mad.sources[0], (SourceParam{relative, Swizzle{3, 2, 1, 0}, kModifierNegate}));
  EXPECT_EQ(mad.sources[1], (SourceParam{{temp, 1}, Swizzle{1, 1, 1, 1}, kModifierAbs}));
  EXPECT_EQ(mad.sources[2], (SourceParam{{input, 2}, kIdentitySwizzle, kModifierNegatedAbs}));

  const Op& mov = op_at(*program, 1);
  EXPECT_EQ(mov.dest, (DestParam{{output, 1}, 0b1000, false, false, true, -3}));
  // Modifier 9 has no named constant, and the parser must keep the number instead of refusing it
  // or resetting it to none.
  EXPECT_EQ(mov.sources[0].modifier, 9u);

  // The predicate register is the last operand token and no source.
  const Op& add = op_at(*program, 2);
  // Op records that a predicate is present, but has no field for its register, its .z selector or
  // the negation.
  EXPECT_TRUE(add.predicated);
  EXPECT_EQ(add.sources.size(), 2u);

  const Op& ifc = op_at(*program, 3);
  // Both operands of ifc are values to compare. Were the first taken as a destination, r0.x would
  // vanish from the sources.
  EXPECT_FALSE(ifc.dest);
  EXPECT_EQ(ifc.control, 6u);
  EXPECT_EQ(ifc.sources.size(), 2u);

  // A number without a mnemonic reads its first operand as the destination.
  const Op& unknown = op_at(*program, 4);
  EXPECT_EQ(unknown.opcode, 200u);
  EXPECT_EQ(unknown.dest, (DestParam{{temp, 4}, 0b0010}));
  ASSERT_EQ(unknown.sources.size(), 1u);
  EXPECT_EQ(unknown.sources[0].reg, (Register{temp, 5}));
}

TEST(Sm3Parse, OpcodesWithoutDestination) {
  // The same operand token is used in both loops, so the opcode alone decides whether it becomes a
  // source or the destination. These are the opcodes for which it must stay a source, nop
  // included.
  for (const std::uint32_t opcode : {0u, 25u, 26u, 27u, 28u, 29u, 30u, 38u, 39u, 40u, 41u, 42u, 43u, 44u, 45u, 65u, 96u}) {
    SCOPED_TRACE(opcode);
    const auto program = parse(sm3_bytes({kPs30, instruction_token(opcode, 1, 0, false), 0x800F0000}));
    ASSERT_TRUE(program);
    const Op& op = op_at(*program, 0);
    EXPECT_FALSE(op.dest);
    EXPECT_EQ(op.sources.size(), 1u);
  }
  // Having a destination is the default, which also covers numbers without a mnemonic such as 64,
  // 97 and 200. 0xFFFD is the highest opcode usable here, because 0xFFFE marks a comment and
  // 0xFFFF the end.
  for (const std::uint32_t opcode : {1u, 20u, 46u, 64u, 97u, 200u, 0xFFFDu}) {
    SCOPED_TRACE(opcode);
    const auto program = parse(sm3_bytes({kPs30, instruction_token(opcode, 1, 0, false), 0x800F0000}));
    ASSERT_TRUE(program);
    EXPECT_TRUE(op_at(*program, 0).dest);
    EXPECT_TRUE(op_at(*program, 0).sources.empty());
  }
}

TEST(Sm3Parse, InstructionFailures) {
  struct Case {
    const char* name;
    std::string_view listing;
    ParseFailure failure;
  };
  // The operand count in the instruction token sets the limit, not the end of the stream: most
  // listings here still have an end token after the short instruction, and it must not be taken as
  // a missing operand or address. A dcl or defb needs two operand tokens, a def or defi five. Bit
  // 13 (0x2000) announces a relative address token, and comment lengths occupy bits 16-30, at most
  // 32767.
  const Case cases[] = {
      {"operand count past the end", "ps_3_0\n.instr 1 3\n.token 0x800F0000\n.noend", ParseFailure::TruncatedInstruction},
      {"dcl with one token", "ps_3_0\n.instr 31 1\n.token 0x80000005", ParseFailure::ShortInstruction},
      {"def with four tokens", "ps_3_0\n.instr 81 4\n.token 0xA00F0000 0 0 0", ParseFailure::ShortInstruction},
      {"defi with four tokens", "ps_3_0\n.instr 48 4\n.token 0xA00F0000 0 0 0", ParseFailure::ShortInstruction},
      {"defb with one token", "ps_3_0\n.instr 47 1\n.token 0xA00F0000", ParseFailure::ShortInstruction},
      {"bare add", "ps_3_0\n.instr 2 0", ParseFailure::TruncatedOperand},
      {"relative bit on the last token", "ps_3_0\n.instr 1 2\n.token 0x800F0000 0xA0E42000", ParseFailure::TruncatedRelativeAddress},
      {"relative destination alone", "ps_3_0\n.instr 1 1\n.token 0x800F2000", ParseFailure::TruncatedRelativeAddress},
      {"comment past the end", "ps_3_0\n.token 0x0003FFFE 0 0\n.noend", ParseFailure::TruncatedComment},
      {"comment length at its largest", "ps_3_0\n.token 0x7FFFFFFE", ParseFailure::TruncatedComment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(assemble_sm3(c.listing)), c.failure);
  }
  // A predicated instruction stops its sources before the predicate token, so a relative source just
  // before it is whole.
  const auto program = parse(assemble_sm3("vs_3_0\n(p0.x) mov r0, c2[a0.x]\n"));
  ASSERT_TRUE(program);
  // The operand tokens are r0, c2, a0.x and p0.x. The address belongs to c2 and the predicate is
  // left out, so one source remains.
  EXPECT_EQ(op_at(*program, 0).sources.size(), 1u);
  EXPECT_TRUE(op_at(*program, 0).sources[0].reg.relative);
}

TEST(Sm3Parse, RawRegisterTypes) {
  using enum RegisterKind;
  struct Case {
    std::uint32_t raw;
    RegisterType type;
    std::string_view text;
  };
  // Raw types 11 to 13 fold into Const, and the register number must stay 5 for them too, with no
  // offset added for the file. Types from 8 up also need the two high bits from bits 11-12 of the
  // token: 20 is 4 in the low three bits plus 2 in the high two.
  const Case cases[] = {
      {0, {Temp}, "Temp"},           {4, {RastOut}, "RastOut"},     {8, {ColorOut}, "ColorOut"},
      {9, {DepthOut}, "DepthOut"},   {10, {Sampler}, "Sampler"},    {11, {Const}, "Const"},
      {12, {Const}, "Const"},        {13, {Const}, "Const"},        {14, {ConstBool}, "ConstBool"},
      {15, {Loop}, "Loop"},          {16, {Other, 16}, "Other(16)"}, {17, {Misc}, "Misc"},
      {18, {Label}, "Label"},        {19, {Predicate}, "Predicate"}, {20, {Other, 20}, "Other(20)"},
      {31, {Other, 31}, "Other(31)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto program = parse(assemble_sm3(fmt::format("ps_3_0\nmov r0, [{}]5\n", c.raw)));
    ASSERT_TRUE(program);
    const Register& reg = op_at(*program, 0).sources[0].reg;
    EXPECT_EQ(reg.type, c.type);
    EXPECT_EQ(reg.number, 5u);
    EXPECT_EQ(register_type_name(reg.type), c.text);
  }
}

TEST(Sm3Parse, ConstantTables) {
  // A comment that is no constant table is skipped; of two tables the second wins.
  const auto program = parse(assemble_sm3(R"(ps_3_0
.comment 0x54584554 0x1 0x2
.ctab
.const first float4 0 1
.ctab
.const bools bool 0 1
.const ints int4 3 2
.const "caf\xc3\xa9\xff" 7 9 4 2 5
mov r0, r1
)"));
  ASSERT_TRUE(program);
  EXPECT_EQ(program->instructions.size(), 1u);
  // Three and not four: the later table replaces the earlier one, so "first" is gone.
  ASSERT_EQ(program->constants.size(), 3u);
  EXPECT_EQ(program->constants[0], (CtabConstant{"bools", RegisterSet::Bool, 0, 1, 0, 0}));
  EXPECT_EQ(program->constants[1], (CtabConstant{"ints", RegisterSet::Int4, 3, 2, 0, 0}));
  // Register set 7 is kept as Other with its value; a name that is not UTF-8 is repaired.
  const CtabConstant& other = program->constants[2];
  // C3 A9 is valid UTF-8 and stays, while the lone FF becomes EF BF BD, the replacement character
  // U+FFFD. The quotes are part of the name.
  EXPECT_EQ(other.name, "\"caf\xc3\xa9\xef\xbf\xbd\"");
  EXPECT_TRUE(is_other(other.register_set));
  EXPECT_EQ(static_cast<std::uint16_t>(other.register_set), 7u);
  EXPECT_EQ(other.register_index, 9u);
  EXPECT_EQ(other.register_count, 4u);
  EXPECT_EQ(other.type_class, 2u);
  EXPECT_EQ(other.type, 5u);
}

// A table given by its tokens after "CTAB": header (size, creator, version, count, records, flags, target)
// and whatever follows.
Bytes with_table(std::vector<std::uint32_t> table) {
  // The comment length counts the tag as well as the table, hence the + 1: a table of 17 tokens
  // gets length 18.
  std::vector<std::uint32_t> tokens = {kVs30, kCommentToken | static_cast<std::uint32_t>(table.size() + 1) << 16, 0x42415443};
  tokens.insert(tokens.end(), table.begin(), table.end());
  tokens.push_back(kEndToken);
  return sm3_bytes(tokens);
}

TEST(Sm3Parse, DamagedConstantTables) {
  // One record at 28, its type at 48, its name at 64: "ab".
  const std::vector<std::uint32_t> good = {28, 0, kVs30, 1, 28, 0, 0, 64, 0x00020002, 1, 48, 0, 0x00030001, 0, 0, 0, 0x00006261};
  ASSERT_TRUE(parse(with_table(good)));
  EXPECT_EQ(parse(with_table(good))->constants.at(0).name, "ab");
  struct Case {
    const char* name;
    // Index into the table after the tag: 3 is the record count, 4 the offset of the records, 7
    // the name offset, 10 the type offset and 16 the name itself. Offsets are in bytes from the
    // same point, so offset 28 is token 7.
    std::size_t token;
    std::uint32_t value;
  };
  // The table is 68 bytes and a record 20. Several values guard against 32-bit wraparound:
  // 0xFFFFFFF0 + 20 wraps to 4, and 28 + 0xFFFFFFFF * 20 wraps to 8, both of which would look in
  // range. A count of 2 ends exactly at 68, but the second record then overlaps the type
  // description and takes 0x00030001 as its name offset, far past the end. A type offset of 66
  // leaves two bytes where two 16-bit fields are needed.
  const Case cases[] = {
      {"records past the end", 4, 60},
      {"records offset near 4 GiB", 4, 0xFFFFFFF0},
      {"count past the records", 3, 2},
      {"count at its largest", 3, 0xFFFFFFFF},
      {"name at the table's end", 7, 68},
      {"name offset near 4 GiB", 7, 0xFFFFFFFF},
      {"name without a zero byte", 16, 0x61616161},
      {"type description past the end", 10, 66},
      {"type offset near 4 GiB", 10, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> table = good;
    table[c.token] = c.value;
    EXPECT_EQ(failure_of(with_table(table)), ParseFailure::BadCtab);
  }
  // Five tokens after the comment token (the tag and four) are too few for any table.
  EXPECT_EQ(failure_of(with_table({28, 0, kVs30, 0})), ParseFailure::BadCtab);
  // With a count of 0 the records offset is not judged: 28 is accepted although this table has
  // just 20 bytes.
  EXPECT_TRUE(parse(with_table({28, 0, kVs30, 0, 28})));
  // A CTAB tag in a comment of length 0 is the next instruction, not a table.
  EXPECT_EQ(failure_of(sm3_bytes({kVs30, kCommentToken, 0x42415443})), ParseFailure::TruncatedInstruction);
}

TEST(Sm3Parse, SamplerNames) {
  // "tint" shares index 2 but is a Float4 constant, so it must be passed over, and of the two
  // samplers at index 2 the first wins.
  const std::vector<CtabConstant> constants = {
      {"tint", RegisterSet::Float4, 2, 1, 1, 3},
      {"shadowMap", RegisterSet::Sampler, 2, 1, 4, 12},
      {"later", RegisterSet::Sampler, 2, 1, 4, 12},
      {"bump", RegisterSet::Sampler, 3, 1, 4, 12},
  };
  EXPECT_EQ(sampler_name(constants, 2), "shadowMap");
  EXPECT_EQ(sampler_name(constants, 3), "bump");
  EXPECT_EQ(sampler_name(constants, 0), std::nullopt);
  EXPECT_EQ(sampler_name({}, 2), std::nullopt);
}

TEST(Sm3Parse, OpcodeNames) {
  struct Case {
    std::uint32_t opcode;
    std::string_view name;
  };
  // The unnamed numbers sit at the edges of the gaps between mnemonics, 49 to 64, 67 to 80, 82 to
  // 87 and from 97 up, where a table shifted by one entry would show.
  const Case cases[] = {
      {0, "nop"},      {1, "mov"},      {20, "m4x4"},   {26, "callnz"}, {29, "endloop"}, {31, "dcl"},
      {37, "sincos"},  {41, "ifc"},     {45, "breakc"}, {46, "mova"},   {47, "defb"},    {48, "defi"},
      {65, "texkill"}, {66, "texld"},   {81, "def"},    {88, "cmp"},    {90, "dp2add"},  {93, "texldd"},
      {94, "setp"},    {95, "texldl"},  {96, "breakp"}, {49, "op49"},   {64, "op64"},    {67, "op67"},
      {80, "op80"},    {82, "op82"},    {87, "op87"},   {97, "op97"},   {65535, "op65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(opcode_name(c.opcode), c.name);
}

}  // namespace
}  // namespace sm3::parse
