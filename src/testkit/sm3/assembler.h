// An assembler for shader-model-3 bytecode in the usual Direct3D 9 listing syntax, so tests, benchmarks and
// fuzz seeds can build exactly the tokens they need, malformed ones included. Mnemonics and operand layouts
// come from the translator's opcode table (sm3/opcodes.h); the hand-written program of fixture.h keeps the
// assembler and the parser from sharing a mistake unseen.
//
// One statement a line; "//" starts a comment:
//   ps_3_0                       the version token (vs_M_m for a vertex shader); first, and once
//   dcl_texcoord3 v0             a declaration by usage name and index (dcl_position o0, dcl_color1 oD1);
//                                dcl_usage20 v1 takes a raw usage number
//   dcl_2d s0                    a sampler declaration: 2d, cube or volume
//   def c5, 1.0, -2, 0.5, 0x7fc00000   four floats, or bit patterns in hex
//   defi i0, 4, 0, 0, 0          four integers;  defb b3, true
//   mul_sat_x2 r0.xy, -r1.x, c3[a0.x]
//                                an instruction: mnemonic, modifiers (_sat _pp _centroid, shifts _x2 _x4 _x8
//                                _d2 _d4 _d8), a destination with write mask, sources with swizzles (a short
//                                one repeats its last letter) and modifiers (-r1, r1_abs, -r1_abs, !p0, r1_mod2
//                                for any number)
//   ifc_gt r0.x, c0.x            comparisons _gt _eq _ge _lt _ne _le; texldp and texldb; _c7 any control value
//   (p0.x) add r0, r1, r2        predicated: bit 28, the predicate register as the last operand token
//   op200 r0, r1                 an opcode without a mnemonic, by number
//   .ctab                        a constant table here, of the .const lines that follow it
//   .const name sampler 0 1      name, register set (bool, int4, float4, sampler or a number), index and count,
//                                optionally class and type; \xHH in the name gives any byte
//   .comment 0x11 0x22           a comment of these tokens
//   .instr 31 1                  an instruction token of this opcode and operand count; its operands follow
//                                as .token lines
//   .token 0xFFFE0300            raw tokens
//   .noend                       no end token (one is appended otherwise)
// Registers: r v c a o i b s p l, oC oD oT oPos oFog oPts oDepth aL vPos vFace, and [T]N for raw type T.
// A malformed listing is a bug in the test and fails with util::InternalFailure.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testkit {

std::vector<std::uint8_t> assemble_sm3(std::string_view listing);

// The little-endian bytes of tokens, for tests that write a program token by token.
std::vector<std::uint8_t> sm3_bytes(const std::vector<std::uint32_t>& tokens);

}  // namespace testkit
