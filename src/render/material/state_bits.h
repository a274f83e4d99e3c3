// The render-state word of a material's technique slot: 64 bits of fixed-function state (blending, alpha
// test, culling, colour writes, depth, polygon offset, stencil), the asset's two 32-bit words with the first
// in the low half. `kStateFields` is the one description of its bit fields; every decoder here reads the
// word through it.
//
//   const std::uint64_t word = render::material::state_word(material.state_bits->at(entry));
//   const auto blend = render::material::blend_state(static_cast<std::uint32_t>(word));
//   colour_target.blend = blend ? std::optional(render::material::gpu_blend(*blend)) : std::nullopt;
//
// Only the client uses this module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assets/zone/material.h"
#include "render/gpuapi/gpuapi.h"

namespace render::material {

// No blending, alpha test off, back faces culled, all channels written, depth written and tested with
// less-or-equal: the word of a technique slot without one.
inline constexpr std::uint64_t kDefaultStateBits = 0xD18008800;

enum class StateField : std::uint8_t {
  ColourSource,       // factor code
  ColourDestination,  // factor code
  ColourOperation,    // 0 no blending; 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max, 6 and 7 add
  AlphaTestOff,
  AlphaTest,  // 0 none; 1 alpha > 0; 2 alpha < 128/255; 3 alpha ≥ 128/255
  Cull,       // 2 back faces, 3 front faces, 0 and 1 none (front faces are clockwise)
  AlphaSource,
  AlphaDestination,
  AlphaOperation,  // 0: alpha blends as colour does
  WriteColour,
  WriteAlpha,
  DepthWrite,
  DepthTestOff,
  DepthCompare,   // 0 always, 1 less, 2 equal, 3 less-or-equal
  PolygonOffset,  // 0 none, 1 and 2 towards the eye, 3 the decal offset
  StencilOn,
  StencilSeparate,  // the back face has stencil settings of its own
  FrontStencilPass,
  FrontStencilFail,
  FrontStencilDepthFail,
  FrontStencilCompare,
  BackStencilPass,
  BackStencilFail,
  BackStencilDepthFail,
  BackStencilCompare,
};

struct StateFieldRow {
  StateField field;
  std::uint8_t first_bit;
  std::uint8_t bit_count;
  std::string_view name;
};

inline constexpr std::array kStateFields = {
    StateFieldRow{StateField::ColourSource, 0, 4, "colour source"},
    StateFieldRow{StateField::ColourDestination, 4, 4, "colour destination"},
    StateFieldRow{StateField::ColourOperation, 8, 3, "colour operation"},
    StateFieldRow{StateField::AlphaTestOff, 11, 1, "alpha test off"},
    StateFieldRow{StateField::AlphaTest, 12, 2, "alpha test"},
    StateFieldRow{StateField::Cull, 14, 2, "cull"},
    StateFieldRow{StateField::AlphaSource, 16, 4, "alpha source"},
    StateFieldRow{StateField::AlphaDestination, 20, 4, "alpha destination"},
    StateFieldRow{StateField::AlphaOperation, 24, 3, "alpha operation"},
    StateFieldRow{StateField::WriteColour, 27, 1, "write colour"},
    StateFieldRow{StateField::WriteAlpha, 28, 1, "write alpha"},
    StateFieldRow{StateField::DepthWrite, 32, 1, "depth write"},
    StateFieldRow{StateField::DepthTestOff, 33, 1, "depth test off"},
    StateFieldRow{StateField::DepthCompare, 34, 2, "depth compare"},
    StateFieldRow{StateField::PolygonOffset, 36, 2, "polygon offset"},
    StateFieldRow{StateField::StencilOn, 38, 1, "stencil on"},
    StateFieldRow{StateField::StencilSeparate, 39, 1, "separate back stencil"},
    StateFieldRow{StateField::FrontStencilPass, 40, 3, "front stencil pass"},
    StateFieldRow{StateField::FrontStencilFail, 43, 3, "front stencil fail"},
    StateFieldRow{StateField::FrontStencilDepthFail, 46, 3, "front stencil depth fail"},
    StateFieldRow{StateField::FrontStencilCompare, 49, 3, "front stencil compare"},
    StateFieldRow{StateField::BackStencilPass, 52, 3, "back stencil pass"},
    StateFieldRow{StateField::BackStencilFail, 55, 3, "back stencil fail"},
    StateFieldRow{StateField::BackStencilDepthFail, 58, 3, "back stencil depth fail"},
    StateFieldRow{StateField::BackStencilCompare, 61, 3, "back stencil compare"},
};

constexpr bool state_fields_are_sound() {
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < kStateFields.size(); ++i) {
    const StateFieldRow& row = kStateFields[i];
    if (static_cast<std::size_t>(row.field) != i || row.bit_count == 0 || row.first_bit + row.bit_count > 64) return false;
    const std::uint64_t mask = ((std::uint64_t{1} << row.bit_count) - 1) << row.first_bit;
    if ((seen & mask) != 0) return false;
    seen |= mask;
  }
  return true;
}
static_assert(state_fields_are_sound(), "kStateFields lists every StateField once, in order, without overlaps");

constexpr std::uint32_t state_field(std::uint64_t word, StateField field) {
  const StateFieldRow& row = kStateFields[static_cast<std::size_t>(field)];
  return static_cast<std::uint32_t>((word >> row.first_bit) & ((std::uint64_t{1} << row.bit_count) - 1));
}

// The asset's two words, the first in the low half.
constexpr std::uint64_t state_word(const assets::zone::StateBits& bits) {
  return std::uint64_t{bits.words[0]} | (std::uint64_t{bits.words[1]} << 32);
}

// The material's own blend state: min and max keep the factors the word gives.
struct BlendState {
  gpuapi::BlendFactor colour_source = gpuapi::BlendFactor::One;
  gpuapi::BlendFactor colour_destination = gpuapi::BlendFactor::Zero;
  gpuapi::BlendOperation colour_operation = gpuapi::BlendOperation::Add;
  gpuapi::BlendFactor alpha_source = gpuapi::BlendFactor::One;
  gpuapi::BlendFactor alpha_destination = gpuapi::BlendFactor::Zero;
  gpuapi::BlendOperation alpha_operation = gpuapi::BlendOperation::Add;
  bool operator==(const BlendState&) const = default;
};

// From the low 32 bits of the word; none when it does not blend.
std::optional<BlendState> blend_state(std::uint32_t low_word);
// The GPU's blend state: min and max take one for both factors, which WebGPU requires (and Vulkan ignores
// any other). Every pipeline made from a material's blend state goes through this.
gpuapi::BlendState gpu_blend(const BlendState& blend);
gpuapi::BlendFactor blend_factor(std::uint32_t code);
gpuapi::BlendOperation blend_operation(std::uint32_t code);

// The stencil test of the word. Only a depth format with a stencil aspect uses it.
struct StencilState {
  gpuapi::StencilFaceState front{};
  gpuapi::StencilFaceState back{};
  std::uint32_t read_mask = 0;
  std::uint32_t write_mask = 0;
  bool operator==(const StencilState&) const = default;
};
StencilState stencil_state(std::uint64_t word);
gpuapi::StencilOperation stencil_operation(std::uint32_t code);
gpuapi::CompareFunction compare_function(std::uint32_t code);

enum class AlphaTest : std::uint8_t { None, GreaterThanZero, BelowHalf, AtLeastHalf };

// Pulled towards the eye: a depth bias, and for the decal offset also 2^-17 × w added to the vertex depth.
struct PolygonOffset {
  std::int32_t constant = 0;
  float slope = 0;
  bool vertex_depth_offset = false;
  bool operator==(const PolygonOffset&) const = default;
};

// Every field of the word, decoded.
struct RenderState {
  std::optional<BlendState> blend{};
  AlphaTest alpha_test = AlphaTest::None;
  gpuapi::CullMode cull = gpuapi::CullMode::None;
  gpuapi::ColorWrites writes = gpuapi::ColorWrites::None;
  bool depth_write = false;
  gpuapi::CompareFunction depth_compare = gpuapi::CompareFunction::Always;
  PolygonOffset offset{};
  StencilState stencil{};
  bool operator==(const RenderState&) const = default;
};
RenderState decode_state(std::uint64_t word);

}  // namespace render::material
