/*
 * Checks the word's layout and its decoding, from single fields up to whole states. The first
 * tests pin the bit positions and the order of the two halves; the later ones feed hand-written
 * words to the decoders and compare complete structs, so a stray change in a neighbouring field
 * fails too. Stencil words are built with `stencil_codes` and two switch bits, the other words are
 * hexadecimal literals or edits of `kDefaultStateBits`. Expected tables are written out here
 * instead of being taken from the decoder, so a wrong entry there shows up.
 */
#include "render/material/state_bits.h"

#include <gtest/gtest.h>

namespace render::material {
namespace {

using gpuapi::BlendFactor;
using gpuapi::BlendOperation;
using gpuapi::CompareFunction;
using gpuapi::StencilOperation;

// Fills one field with ones and reads the word back through every row. For the cull field the word
// is 0xC000: cull must read 3 and the other fields 0, which catches a wrong shift, a mask that is
// too wide and an overlap.
TEST(StateBits, EveryFieldReadsOnlyItsOwnBits) {
  for (const StateFieldRow& row : kStateFields) {
    SCOPED_TRACE(row.name);
    const std::uint64_t all_ones = (std::uint64_t{1} << row.bit_count) - 1;
    const std::uint64_t word = all_ones << row.first_bit;
    for (const StateFieldRow& other : kStateFields) {
      EXPECT_EQ(state_field(word, other.field), other.field == row.field ? all_ones : 0) << other.name;
    }
  }
}

TEST(StateBits, TheAssetsTwoWordsPutTheFirstInTheLowHalf) {
  // 0xD moves up 32 bits and joins 0x18008800, giving 0xD18008800. The next check sets the lowest
  // bit of one half and the highest of the other, so swapped halves or a lost top bit would show.
  EXPECT_EQ(state_word(assets::zone::StateBits{{0x18008800u, 0xDu}}), kDefaultStateBits);
  EXPECT_EQ(state_word(assets::zone::StateBits{{0x1u, 0x80000000u}}), 0x8000000000000001ull);
}

TEST(StateBits, BlendState) {
  const BlendState alpha_blend{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add,
                               BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
  struct Case {
    const char* what;
    std::uint32_t word;
    std::optional<BlendState> blend;
  };
  // Read the literals from the right: the first digit is the colour source, the second the
  // destination, the third the operation. So 0x165 is source 5, destination 6, operation 1. The
  // alpha fields follow the same pattern from the fifth digit: 0x0287 in the upper half is source
  // 7, destination 8, operation 2.
  const Case cases[] = {
      {"no colour operation: no blending, whatever the factors", 0x00000065, std::nullopt},
      {"no colour operation, even with an alpha operation", 0x01650065, std::nullopt},
      {"the default word's low half", static_cast<std::uint32_t>(kDefaultStateBits), std::nullopt},
      {"source alpha over", 0x00000165, alpha_blend},
      {"code 0 is one, not zero",
       0x00000100,
       BlendState{BlendFactor::One, BlendFactor::One, BlendOperation::Add, BlendFactor::One, BlendFactor::One, BlendOperation::Add}},
      {"alpha operation 0 copies the colour's, ignoring the alpha factors", 0x00AA0165, alpha_blend},
      {"an alpha operation takes the alpha factors",
       0x02870165,
       BlendState{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add, BlendFactor::DstAlpha,
                  BlendFactor::OneMinusDstAlpha, BlendOperation::Subtract}},
      {"reverse subtract of destination colours",
       0x000003A9,
       BlendState{BlendFactor::Dst, BlendFactor::OneMinusDst, BlendOperation::ReverseSubtract, BlendFactor::Dst,
                  BlendFactor::OneMinusDst, BlendOperation::ReverseSubtract}},
      {"min keeps the factors",
       0x00000453,
       BlendState{BlendFactor::Src, BlendFactor::SrcAlpha, BlendOperation::Min, BlendFactor::Src, BlendFactor::SrcAlpha,
                  BlendOperation::Min}},
      {"max keeps the factors",
       0x00000534,
       BlendState{BlendFactor::OneMinusSrc, BlendFactor::Src, BlendOperation::Max, BlendFactor::OneMinusSrc,
                  BlendFactor::Src, BlendOperation::Max}},
      {"operations 6 and 7 add, factor codes above 10 are one",
       0x07FC06F1,
       BlendState{BlendFactor::Zero, BlendFactor::One, BlendOperation::Add, BlendFactor::One, BlendFactor::One,
                  BlendOperation::Add}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares optionals, so an empty result matches only an expected `nullopt`, not a blend state
    // with default values.
    EXPECT_EQ(blend_state(c.word), c.blend);
  }
}

TEST(StateBits, FactorCodes) {
  // Sixteen entries because a factor field is four bits wide. This table is indexed by the code
  // itself, unlike the decoder's, which starts at code 1.
  const BlendFactor expected[16] = {
      BlendFactor::One,      BlendFactor::Zero,     BlendFactor::One,          BlendFactor::Src,
      BlendFactor::OneMinusSrc, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::DstAlpha,
      BlendFactor::OneMinusDstAlpha, BlendFactor::Dst, BlendFactor::OneMinusDst, BlendFactor::One,
      BlendFactor::One,      BlendFactor::One,      BlendFactor::One,          BlendFactor::One,
  };
  for (std::uint32_t code = 0; code < 16; ++code) EXPECT_EQ(blend_factor(code), expected[code]) << code;
}

TEST(StateBits, GpuBlendStatesUseOneForMinAndMax) {
  // Min for colour and Add for alpha in one state shows that the factors are replaced for each
  // component separately.
  const BlendState mixed{BlendFactor::Src, BlendFactor::SrcAlpha, BlendOperation::Min, BlendFactor::Zero,
                         BlendFactor::DstAlpha, BlendOperation::Add};
  const gpuapi::BlendState gpu = gpu_blend(mixed);
  EXPECT_EQ(gpu.color, (gpuapi::BlendComponent{BlendFactor::One, BlendFactor::One, BlendOperation::Min}));
  EXPECT_EQ(gpu.alpha, (gpuapi::BlendComponent{BlendFactor::Zero, BlendFactor::DstAlpha, BlendOperation::Add}));
  // Dereferencing is valid because the operation in 0x534 is 5, not 0. The alpha operation is 0,
  // so alpha copies colour and both components come out equal.
  const gpuapi::BlendState max = gpu_blend(*blend_state(0x00000534));
  EXPECT_EQ(max.color, (gpuapi::BlendComponent{BlendFactor::One, BlendFactor::One, BlendOperation::Max}));
  EXPECT_EQ(max.alpha, max.color);
}

TEST(StateBits, DecodesTheWholeWord) {
  // Fields not set here keep the struct's defaults, which the default word must also produce: no
  // blending, no alpha test, no offset and stencil off.
  RenderState default_state;
  default_state.cull = gpuapi::CullMode::Back;
  default_state.writes = gpuapi::ColorWrites::All;
  default_state.depth_write = true;
  default_state.depth_compare = CompareFunction::LessEqual;
  struct Case {
    const char* what;
    std::uint64_t word;
    RenderState state;
  };
  // Applies one change to a copy, so each case states just its difference from the default word
  // and `default_state` stays intact for the next one.
  const auto with = [&](auto change) {
    RenderState s = default_state;
    change(s);
    return s;
  };
  // Bits that are already set have to be cleared before a new code goes in. The alpha test cases
  // clear 0x800, the off bit, or the test code would be ignored. Cull front needs no clearing,
  // since code 2 with both bits set becomes 3. Depth equal clears both compare bits, 0xC00000000,
  // then sets the upper one for code 2.
  const Case cases[] = {
      {"the default word", kDefaultStateBits, default_state},
      {"alpha test above zero", (kDefaultStateBits & ~0x800ull) | 0x1000, with([](RenderState& s) { s.alpha_test = AlphaTest::GreaterThanZero; })},
      {"alpha test below half", (kDefaultStateBits & ~0x800ull) | 0x2000, with([](RenderState& s) { s.alpha_test = AlphaTest::BelowHalf; })},
      {"alpha test at least half", (kDefaultStateBits & ~0x800ull) | 0x3000, with([](RenderState& s) { s.alpha_test = AlphaTest::AtLeastHalf; })},
      {"alpha test off wins over the test bits", kDefaultStateBits | 0x3000, default_state},
      {"cull front", kDefaultStateBits | 0xC000, with([](RenderState& s) { s.cull = gpuapi::CullMode::Front; })},
      {"cull codes 0 and 1 cull nothing", (kDefaultStateBits & ~0xC000ull) | 0x4000, with([](RenderState& s) { s.cull = gpuapi::CullMode::None; })},
      {"colour without alpha", kDefaultStateBits & ~0x10000000ull,
       with([](RenderState& s) { s.writes = gpuapi::ColorWrites::Red | gpuapi::ColorWrites::Green | gpuapi::ColorWrites::Blue; })},
      {"nothing written", kDefaultStateBits & ~0x118000000ull,
       with([](RenderState& s) { s.writes = gpuapi::ColorWrites::None, s.depth_write = false; })},
      {"depth test off compares always", kDefaultStateBits | 0x200000000ull,
       with([](RenderState& s) { s.depth_compare = CompareFunction::Always; })},
      {"depth equal", (kDefaultStateBits & ~0xC00000000ull) | 0x800000000ull,
       with([](RenderState& s) { s.depth_compare = CompareFunction::Equal; })},
      {"polygon offset 1", kDefaultStateBits | 0x1000000000ull, with([](RenderState& s) { s.offset = {-1, -1.0f, false}; })},
      {"polygon offset 2", kDefaultStateBits | 0x2000000000ull, with([](RenderState& s) { s.offset = {-2, -2.0f, false}; })},
      {"polygon offset 3: the decal offset", kDefaultStateBits | 0x3000000000ull, with([](RenderState& s) { s.offset = {0, 2.0f, true}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_state(c.word), c.state);
  }
}

// Front face: pass code at 40, fail at 43, depth fail at 46, compare at 49; the back face 12 bits later.
constexpr std::uint64_t stencil_codes(std::uint64_t pass, std::uint64_t fail, std::uint64_t depth_fail, std::uint64_t compare) {
  // Builds one face's 12 bits from bit 0; the caller shifts them by 40 or 52. Codes are not
  // masked, so each must be at most 7 or it spills into the next field. Codes 5, 3, 4, 7 give
  // 0xF1D.
  return pass | fail << 3 | depth_fail << 6 | compare << 9;
}
constexpr std::uint64_t kStencilOn = 1ull << 38;
// Has an effect only together with `kStencilOn`, because the decoder returns before reading it
// when stencil is off.
constexpr std::uint64_t kSeparate = 1ull << 39;

TEST(StateBits, StencilState) {
  const StencilState off{};
  // Pins the default face itself: the decoder returns a default state when stencil is off, so
  // these values are what an off word yields.
  EXPECT_EQ(off.front, (gpuapi::StencilFaceState{CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                                                 StencilOperation::Keep}));
  // Initialisers run compare, fail, depth fail, pass, whereas `stencil_codes` takes pass first.
  // Codes (5, 3, 4, 7) therefore give pass Invert, fail IncrementClamp, depth fail DecrementClamp
  // and compare Always.
  const gpuapi::StencilFaceState front{CompareFunction::Always, StencilOperation::IncrementClamp,
                                       StencilOperation::DecrementClamp, StencilOperation::Invert};
  const gpuapi::StencilFaceState back{CompareFunction::NotEqual, StencilOperation::Zero, StencilOperation::IncrementWrap,
                                      StencilOperation::Replace};
  struct Case {
    const char* what;
    std::uint64_t word;
    StencilState state;
  };
  // The off case sets bits 39 to 63 and leaves 38 clear. The other two differ only in `kSeparate`,
  // so the same back codes are ignored in one and used in the other.
  const Case cases[] = {
      {"off: always and keep, masks 0, whatever bits 39-63 hold", kDefaultStateBits | ~0ull << 39, off},
      {"on: the back face copies the front, bits 52-63 ignored",
       kStencilOn | stencil_codes(5, 3, 4, 7) << 40 | stencil_codes(2, 1, 6, 5) << 52, StencilState{front, front, 255, 255}},
      {"separate: the back face has its own",
       kStencilOn | kSeparate | stencil_codes(5, 3, 4, 7) << 40 | stencil_codes(2, 1, 6, 5) << 52,
       StencilState{front, back, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stencil_state(c.word), c.state);
    EXPECT_EQ(decode_state(c.word).stencil, c.state);
  }
}

TEST(StateBits, StencilCodes) {
  const StencilOperation operations[8] = {StencilOperation::Keep,           StencilOperation::Zero,
                                          StencilOperation::Replace,        StencilOperation::IncrementClamp,
                                          StencilOperation::DecrementClamp, StencilOperation::Invert,
                                          StencilOperation::IncrementWrap,  StencilOperation::DecrementWrap};
  const CompareFunction compares[8] = {CompareFunction::Never,   CompareFunction::Less,     CompareFunction::Equal,
                                       CompareFunction::LessEqual, CompareFunction::Greater, CompareFunction::NotEqual,
                                       CompareFunction::GreaterEqual, CompareFunction::Always};
  for (std::uint32_t code = 0; code < 8; ++code) {
    EXPECT_EQ(stencil_operation(code), operations[code]) << code;
    EXPECT_EQ(compare_function(code), compares[code]) << code;
    // Sends each code through the two ends of the front group, bits 40 to 42 and 49 to 51, so the
    // tables are also checked by way of the word.
    const StencilState decoded = stencil_state(kStencilOn | stencil_codes(code, 0, 0, code) << 40);
    EXPECT_EQ(decoded.front.pass_op, operations[code]) << code;
    EXPECT_EQ(decoded.front.compare, compares[code]) << code;
  }
}

}  // namespace
}  // namespace render::material
