// One shader program written token by token from the bytecode layout, not by the assembler, so that the
// assembler and the parser cannot share a mistake: a pixel shader 3.0 with a constant table naming sampler
// 0, a texture coordinate input, a sampler declaration, a definition, a sample and a saturated multiply
// into colour output 0. kSampledPixelListing is the same program for the assembler.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace testkit {

inline constexpr std::string_view kSampledPixelListing = R"(ps_3_0
.ctab
.const colorMap sampler 0 1 4 12
dcl_texcoord0 v0.xy
dcl_2d s0
def c1, 0.5, 1.0, 0.0, 2.0
texld r0, v0, s0
mul_sat oC0, r0, c1.xxxy
)";

inline constexpr std::uint32_t kSampledPixelTokens[] = {
    0xFFFF0300,  // ps_3_0
    // Comment of 23 tokens: "CTAB", then the 88-byte table (offsets from its start).
    0x0017FFFE, 0x42415443,
    0x0000001C,  //  0: header size 28
    0x00000049,  //  4: creator at 73
    0xFFFF0300,  //  8: version
    0x00000001,  // 12: one constant
    0x0000001C,  // 16: constant records at 28
    0x00000000,  // 20: flags
    0x0000004F,  // 24: target at 79
    0x00000040,  // 28: name at 64
    0x00000003,  // 32: register set 3 (sampler), index 0
    0x00000001,  // 36: register count 1, reserved
    0x00000030,  // 40: type description at 48
    0x00000000,  // 44: no default value
    0x000C0004,  // 48: class 4 (object), type 12 (sampler 2D)
    0x00010001,  // 52: rows 1, columns 1
    0x00000001,  // 56: elements 1, members 0
    0x00000000,  // 60: member records
    0x6F6C6F63,  // 64: "colo"
    0x70614D72,  // 68: "rMap"
    0x76726F00,  // 72: NUL, "orv"
    0x70006B69,  // 76: "ik", NUL, "p"
    0x5F335F73,  // 80: "s_3_"
    0x00000030,  // 84: "0", NUL, padding
    // dcl_texcoord0 v0.xy: usage 5 index 0; Input register 0, mask xy.
    0x0200001F, 0x80000005, 0x90030000,
    // dcl_2d s0: sampler type 2; Sampler register (raw type 10: bits 28-30 = 2, bit 11) 0.
    0x0200001F, 0x90000000, 0xA00F0800,
    // def c1, 0.5, 1.0, 0.0, 2.0
    0x05000051, 0xA00F0001, 0x3F000000, 0x3F800000, 0x00000000, 0x40000000,
    // texld r0, v0, s0
    0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,
    // mul_sat oC0, r0, c1.xxxy: ColorOut (raw type 8: bit 11) with saturate; swizzle x x x y = 0x40.
    0x03000005, 0x801F0800, 0x80E40000, 0xA0400001,
    0x0000FFFF,  // end
};

}  // namespace testkit
