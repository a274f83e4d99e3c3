/*
 * Turns the packed word into typed state in two steps: `state_field` cuts out a small code, then a
 * table or comparison maps it to an enum value. `decode_state` drives this for a full word,
 * passing the low half to `blend_state` and the whole word to `stencil_state`. The four code
 * functions check their range and fall back, while the alpha test, depth compare and polygon
 * offset tables are indexed directly and depend on two-bit fields. `decode_state` does not call
 * `gpu_blend`, so a decoded state keeps the word's own factors.
 */
#include "render/material/state_bits.h"

namespace render::material {
namespace {

using gpuapi::BlendFactor;
using gpuapi::BlendOperation;
using gpuapi::CompareFunction;
using gpuapi::StencilOperation;

// Factor codes 1 to 10; 0 and 11 to 15 are one.
constexpr std::array kFactors = {
    BlendFactor::Zero,     BlendFactor::One,          BlendFactor::Src,      BlendFactor::OneMinusSrc,
    BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha,
    BlendFactor::Dst,      BlendFactor::OneMinusDst,
};

// Operation codes 0 to 7 (0, 6 and 7 add; for colour, 0 means no blending at all).
constexpr std::array kOperations = {
    BlendOperation::Add, BlendOperation::Add, BlendOperation::Subtract, BlendOperation::ReverseSubtract,
    BlendOperation::Min, BlendOperation::Max, BlendOperation::Add,      BlendOperation::Add,
};

constexpr std::array kStencilOperations = {
    StencilOperation::Keep,           StencilOperation::Zero,           StencilOperation::Replace,
    StencilOperation::IncrementClamp, StencilOperation::DecrementClamp, StencilOperation::Invert,
    StencilOperation::IncrementWrap,  StencilOperation::DecrementWrap,
};

// Stencil comparison codes. Code 0 is Never here but Always in `kDepthCompares`, so neither table
// can stand in for the other, although codes 1 to 3 agree.
constexpr std::array kCompareFunctions = {
    CompareFunction::Never,   CompareFunction::Less,     CompareFunction::Equal,        CompareFunction::LessEqual,
    CompareFunction::Greater, CompareFunction::NotEqual, CompareFunction::GreaterEqual, CompareFunction::Always,
};

constexpr std::array kDepthCompares = {CompareFunction::Always, CompareFunction::Less, CompareFunction::Equal,
                                       CompareFunction::LessEqual};

// One entry for each value of the two-bit field. `decode_state` indexes it without a range check,
// so dropping an entry would allow a read past the end.
constexpr std::array kAlphaTests = {AlphaTest::None, AlphaTest::GreaterThanZero, AlphaTest::BelowHalf,
                                    AlphaTest::AtLeastHalf};

// Indexed by the two-bit code. Code 3 differs in kind: no constant bias, a positive slope and the
// vertex depth flag set.
constexpr std::array kPolygonOffsets = {PolygonOffset{}, PolygonOffset{-1, -1.0f, false}, PolygonOffset{-2, -2.0f, false},
                                        PolygonOffset{0, 2.0f, true}};

bool is_min_max(BlendOperation operation) { return operation == BlendOperation::Min || operation == BlendOperation::Max; }

// Arguments run compare, fail, depth fail, pass, while the word stores pass lowest and compare
// highest. The last three share one type, so swapping two of them still compiles.
gpuapi::StencilFaceState face(std::uint64_t word, StateField compare, StateField fail, StateField depth_fail,
                              StateField pass) {
  return {.compare = compare_function(state_field(word, compare)),
          .fail_op = stencil_operation(state_field(word, fail)),
          .depth_fail_op = stencil_operation(state_field(word, depth_fail)),
          .pass_op = stencil_operation(state_field(word, pass))};
}

}  // namespace

// Codes start at 1, hence the shift by one: code 5 reads entry 4, SrcAlpha. Code 0 is tested first
// because 0 - 1 would wrap.
BlendFactor blend_factor(std::uint32_t code) {
  return code >= 1 && code <= kFactors.size() ? kFactors[code - 1] : BlendFactor::One;
}

BlendOperation blend_operation(std::uint32_t code) {
  return code < kOperations.size() ? kOperations[code] : BlendOperation::Add;
}

StencilOperation stencil_operation(std::uint32_t code) {
  return code < kStencilOperations.size() ? kStencilOperations[code] : StencilOperation::Keep;
}

CompareFunction compare_function(std::uint32_t code) {
  return code < kCompareFunctions.size() ? kCompareFunctions[code] : CompareFunction::Always;
}

std::optional<BlendState> blend_state(std::uint32_t low_word) {
  const std::uint64_t word = low_word;
  // Has to come before the operation is mapped: `blend_operation` turns 0 into Add, which would
  // switch blending on.
  if (state_field(word, StateField::ColourOperation) == 0) return std::nullopt;
  BlendState blend;
  blend.colour_source = blend_factor(state_field(word, StateField::ColourSource));
  blend.colour_destination = blend_factor(state_field(word, StateField::ColourDestination));
  blend.colour_operation = blend_operation(state_field(word, StateField::ColourOperation));
  if (state_field(word, StateField::AlphaOperation) != 0) {
    blend.alpha_source = blend_factor(state_field(word, StateField::AlphaSource));
    blend.alpha_destination = blend_factor(state_field(word, StateField::AlphaDestination));
    blend.alpha_operation = blend_operation(state_field(word, StateField::AlphaOperation));
  } else {
    // Copies the decoded colour values, so the colour lines must run first. In 0x00AA0165 both
    // alpha factor codes are 10, yet alpha gets SrcAlpha and OneMinusSrcAlpha.
    blend.alpha_source = blend.colour_source;
    blend.alpha_destination = blend.colour_destination;
    blend.alpha_operation = blend.colour_operation;
  }
  return blend;
}

gpuapi::BlendState gpu_blend(const BlendState& blend) {
  // Colour and alpha are judged apart, so a Min colour operation leaves the factors of an Add
  // alpha operation alone.
  const auto component = [](BlendFactor source, BlendFactor destination, BlendOperation operation) {
    if (is_min_max(operation)) return gpuapi::BlendComponent{BlendFactor::One, BlendFactor::One, operation};
    return gpuapi::BlendComponent{source, destination, operation};
  };
  return {.color = component(blend.colour_source, blend.colour_destination, blend.colour_operation),
          .alpha = component(blend.alpha_source, blend.alpha_destination, blend.alpha_operation)};
}

StencilState stencil_state(std::uint64_t word) {
  StencilState state;
  if (state_field(word, StateField::StencilOn) == 0) return state;
  state.front = face(word, StateField::FrontStencilCompare, StateField::FrontStencilFail, StateField::FrontStencilDepthFail,
                     StateField::FrontStencilPass);
  state.back = state_field(word, StateField::StencilSeparate) != 0
                   ? face(word, StateField::BackStencilCompare, StateField::BackStencilFail,
                          StateField::BackStencilDepthFail, StateField::BackStencilPass)
                   : state.front;
  // The word has no mask fields; 255 covers all the bits of an eight-bit stencil value.
  state.read_mask = 255;
  state.write_mask = 255;
  return state;
}

RenderState decode_state(std::uint64_t word) {
  RenderState state;
  // The cast drops bits 32 to 63, which hold no blend field; the highest blend bit is 26.
  state.blend = blend_state(static_cast<std::uint32_t>(word));
  state.alpha_test = state_field(word, StateField::AlphaTestOff) != 0 ? AlphaTest::None
                                                                       : kAlphaTests[state_field(word, StateField::AlphaTest)];
  const std::uint32_t cull = state_field(word, StateField::Cull);
  state.cull = cull == 2 ? gpuapi::CullMode::Back : cull == 3 ? gpuapi::CullMode::Front : gpuapi::CullMode::None;
  if (state_field(word, StateField::WriteColour) != 0) {
    state.writes = gpuapi::ColorWrites::Red | gpuapi::ColorWrites::Green | gpuapi::ColorWrites::Blue;
  }
  if (state_field(word, StateField::WriteAlpha) != 0) state.writes = state.writes | gpuapi::ColorWrites::Alpha;
  state.depth_write = state_field(word, StateField::DepthWrite) != 0;
  // The off bit overrides the compare code but not `depth_write`, which is decoded on its own.
  state.depth_compare = state_field(word, StateField::DepthTestOff) != 0
                            ? CompareFunction::Always
                            : kDepthCompares[state_field(word, StateField::DepthCompare)];
  state.offset = kPolygonOffsets[state_field(word, StateField::PolygonOffset)];
  state.stencil = stencil_state(word);
  return state;
}

}  // namespace render::material
