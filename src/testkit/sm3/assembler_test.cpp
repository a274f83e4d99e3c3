// The assembler's encodings, worked out by hand from the token layout: what the hand-written fixture does
// not show (relative addressing, predicates, shifts, controls, raw statements, constant-table names).
#include "testkit/sm3/assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"
#include "util/check.h"

namespace testkit {
namespace {

std::vector<std::uint32_t> tokens(std::string_view listing) {
  const std::vector<std::uint8_t> bytes = assemble_sm3(listing);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) out.push_back(util::load_le<std::uint32_t>(bytes.data() + i));
  return out;
}

TEST(Sm3Assembler, Encodings) {
  struct Case {
    std::string_view line;
    std::vector<std::uint32_t> tokens;  // between the version and the end token
  };
  const Case cases[] = {
      // Relative source: bit 13, then the address register a0 (raw type 3) with swizzle yyyy.
      {"add r1.xy, c4[a0.y].zw, -v2", {0x04000002, 0x80030001, 0xA0FE2004, 0xB0550000, 0x91E40002}},
      // Predicated: bit 28, the predicate p0 (raw type 19: bits 28-30 = 3, bits 11-12 = 2) last, negated.
      {"(!p0.x) mov r0, r1", {0x13000001, 0x800F0000, 0x80E40001, 0xBD001000}},
      // Shift -1 (d2) in bits 24-27 with saturate; absolute value 11 in bits 24-27 of the source.
      {"mov_sat_d2 oC1.w, r2_abs.x", {0x02000001, 0x8F180801, 0x8B000002}},
      {"ifc_ne r0.x, c1.w", {0x02050029, 0x80000000, 0xA0FF0001}},
      {"texldb_c0 r0, v0, s1", {0x03000042, 0x800F0000, 0x90E40000, 0xA0E40801}},
      {"texldp r0, v0, s1", {0x03010042, 0x800F0000, 0x90E40000, 0xA0E40801}},
      {"dcl_color1 oD1.xyz", {0x0200001F, 0x8001000A, 0xD0070001}},
      {"dcl_usage20 v3", {0x0200001F, 0x80000014, 0x900F0003}},
      {"dcl_cube s2", {0x0200001F, 0x98000000, 0xA00F0802}},
      {"defb b3, true", {0x0200002F, 0xE00F0803, 0x00000001}},
      {"defi i1, -1, 2, 0, 0", {0x05000030, 0xF00F0001, 0xFFFFFFFF, 2, 0, 0}},
      {"def c0, -2, 0x7FC00001, 0.5, 0", {0x05000051, 0xA00F0000, 0xC0000000, 0x7FC00001, 0x3F000000, 0}},
      {"mov r0, [20]7_mod5.w", {0x02000001, 0x800F0000, 0xC5FF1007}},
      {"op200 r0.x", {0x010000C8, 0x80010000}},
      {"endif", {0x0000002B}},
      {".instr 81 4\n.token 1 2 3 4", {0x04000051, 1, 2, 3, 4}},
      {".comment 0x11 0x22", {0x0002FFFE, 0x11, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::uint32_t> expected = {0xFFFF0300};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    expected.push_back(0x0000FFFF);
    EXPECT_EQ(tokens("ps_3_0\n" + std::string(c.line) + "\n"), expected);
  }
  EXPECT_EQ(tokens("vs_1_1\n.noend\n"), (std::vector<std::uint32_t>{0xFFFE0101}));
}

TEST(Sm3Assembler, ConstantTableNames) {
  const std::vector<std::uint32_t> t = tokens("vs_3_0\n.ctab\n.const a\\xff\\x00b int4 5 2 1 2\n");
  // Comment, tag, seven header tokens, one record, one type description, then "a", 0xFF, NUL, "b", NUL.
  ASSERT_GE(t.size(), 20u);
  EXPECT_EQ(t[2], 0x42415443u);
  EXPECT_EQ(t[6], 1u);                 // one constant
  EXPECT_EQ(t[11], 0x00050001u);       // register set 1 (int4), index 5
  EXPECT_EQ(t[12], 0x00000002u);       // count 2
  EXPECT_EQ(t[15], 0x00020001u);       // class 1, type 2
  EXPECT_EQ(t[19], 0x6200FF61u);  // 'a', 0xFF, NUL, 'b'
}

TEST(Sm3Assembler, MalformedListingsAreTestBugs) {
  for (const std::string_view listing : {"mov r0, r1\n", "ps_3_0\nfrobnicate r0\n", "ps_3_0\nmov r0, q1\n",
                                         "ps_3_0\nmov r0.xq, r1\n", "ps_3_0\nmov_fast r0, r1\n", "ps_3_0\n.const a bool 0 1\n"}) {
    EXPECT_THROW(assemble_sm3(listing), util::InternalFailure) << listing;
  }
}

}  // namespace
}  // namespace testkit
