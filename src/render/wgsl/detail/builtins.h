// The builtin functions of the subset: one table that the checker (overloads, constant evaluation, stage
// and uniformity rules), the uniformity analysis and the lowering (GLSL spelling) all read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace render::wgsl::detail {

enum class BuiltinFn : std::uint8_t {
  Abs, Acos, All, Any, Asin, Atan, Atan2, Ceil, Clamp, Cos, Cross, Degrees, Distance, Dot, Dpdx, Dpdy, Exp,
  Exp2, Floor, Fract, Fwidth, InverseSqrt, Length, Log, Log2, Max, Min, Mix, Normalize, Pow, Radians, Reflect,
  Round, Saturate, Select, Sign, Sin, Smoothstep, Sqrt, Step, Tan, Trunc, TextureSample, TextureSampleBias,
  TextureSampleLevel, TextureSampleCompare, TextureSampleCompareLevel, TextureLoad,
};

// How a builtin's arguments and result relate.
enum class Signature : std::uint8_t {
  Float1,      // (T) -> T, T a float scalar or vector
  Float2,      // (T, T) -> T
  Float3,      // (T, T, T) -> T
  Mix,         // (T, T, T) -> T, or (vecN<S>, vecN<S>, S) -> vecN<S>
  Numeric1,    // (T) -> T, T numeric
  Signed1,     // (T) -> T, T a signed numeric
  Numeric2,
  Numeric3,
  Length,      // (T) -> S, T a float scalar or vector of S
  Distance,    // (T, T) -> S
  Dot,         // (vecN<S>, vecN<S>) -> S, S numeric
  Normalize,   // (vecN<S>) -> vecN<S>, S a float
  Cross,       // (vec3<S>, vec3<S>) -> vec3<S>
  Reflect,     // (vecN<S>, vecN<S>) -> vecN<S>
  BoolReduce,  // (vecN<bool>) -> bool, or (bool) -> bool
  Select,      // (T, T, bool) -> T, or (vecN<S>, vecN<S>, vecN<bool>) -> vecN<S>
  Derivative,  // (T) -> T, T f32 or vecN<f32>
  Texture,     // the texture builtins, each its own
};

struct BuiltinRow {
  BuiltinFn fn;
  std::string_view name;
  Signature signature;
  std::string_view glsl;       // the GLSL function (texture builtins and select are lowered by hand)
  bool is_const;               // evaluated when its arguments are all constant
  bool fragment_only;          // only a fragment shader may call it
  bool needs_uniform_flow;     // must be called from uniform control flow (computes derivatives)
  bool must_use;               // its value may not be ignored
};

inline constexpr std::array kBuiltins = {
    BuiltinRow{BuiltinFn::Abs, "abs", Signature::Numeric1, "abs", true, false, false, true},
    BuiltinRow{BuiltinFn::Acos, "acos", Signature::Float1, "acos", true, false, false, true},
    BuiltinRow{BuiltinFn::All, "all", Signature::BoolReduce, "all", true, false, false, true},
    BuiltinRow{BuiltinFn::Any, "any", Signature::BoolReduce, "any", true, false, false, true},
    BuiltinRow{BuiltinFn::Asin, "asin", Signature::Float1, "asin", true, false, false, true},
    BuiltinRow{BuiltinFn::Atan, "atan", Signature::Float1, "atan", true, false, false, true},
    BuiltinRow{BuiltinFn::Atan2, "atan2", Signature::Float2, "atan", true, false, false, true},
    BuiltinRow{BuiltinFn::Ceil, "ceil", Signature::Float1, "ceil", true, false, false, true},
    BuiltinRow{BuiltinFn::Clamp, "clamp", Signature::Numeric3, "clamp", true, false, false, true},
    BuiltinRow{BuiltinFn::Cos, "cos", Signature::Float1, "cos", true, false, false, true},
    BuiltinRow{BuiltinFn::Cross, "cross", Signature::Cross, "cross", true, false, false, true},
    BuiltinRow{BuiltinFn::Degrees, "degrees", Signature::Float1, "degrees", true, false, false, true},
    BuiltinRow{BuiltinFn::Distance, "distance", Signature::Distance, "distance", true, false, false, true},
    BuiltinRow{BuiltinFn::Dot, "dot", Signature::Dot, "dot", true, false, false, true},
    BuiltinRow{BuiltinFn::Dpdx, "dpdx", Signature::Derivative, "dFdx", false, true, true, true},
    BuiltinRow{BuiltinFn::Dpdy, "dpdy", Signature::Derivative, "dFdy", false, true, true, true},
    BuiltinRow{BuiltinFn::Exp, "exp", Signature::Float1, "exp", true, false, false, true},
    BuiltinRow{BuiltinFn::Exp2, "exp2", Signature::Float1, "exp2", true, false, false, true},
    BuiltinRow{BuiltinFn::Floor, "floor", Signature::Float1, "floor", true, false, false, true},
    BuiltinRow{BuiltinFn::Fract, "fract", Signature::Float1, "fract", true, false, false, true},
    BuiltinRow{BuiltinFn::Fwidth, "fwidth", Signature::Derivative, "fwidth", false, true, true, true},
    BuiltinRow{BuiltinFn::InverseSqrt, "inverseSqrt", Signature::Float1, "inversesqrt", true, false, false, true},
    BuiltinRow{BuiltinFn::Length, "length", Signature::Length, "length", true, false, false, true},
    BuiltinRow{BuiltinFn::Log, "log", Signature::Float1, "log", true, false, false, true},
    BuiltinRow{BuiltinFn::Log2, "log2", Signature::Float1, "log2", true, false, false, true},
    BuiltinRow{BuiltinFn::Max, "max", Signature::Numeric2, "max", true, false, false, true},
    BuiltinRow{BuiltinFn::Min, "min", Signature::Numeric2, "min", true, false, false, true},
    BuiltinRow{BuiltinFn::Mix, "mix", Signature::Mix, "mix", true, false, false, true},
    BuiltinRow{BuiltinFn::Normalize, "normalize", Signature::Normalize, "normalize", true, false, false, true},
    BuiltinRow{BuiltinFn::Pow, "pow", Signature::Float2, "pow", true, false, false, true},
    BuiltinRow{BuiltinFn::Radians, "radians", Signature::Float1, "radians", true, false, false, true},
    BuiltinRow{BuiltinFn::Reflect, "reflect", Signature::Reflect, "reflect", true, false, false, true},
    BuiltinRow{BuiltinFn::Round, "round", Signature::Float1, "roundEven", true, false, false, true},
    BuiltinRow{BuiltinFn::Saturate, "saturate", Signature::Float1, "", true, false, false, true},
    BuiltinRow{BuiltinFn::Select, "select", Signature::Select, "", true, false, false, true},
    BuiltinRow{BuiltinFn::Sign, "sign", Signature::Signed1, "sign", true, false, false, true},
    BuiltinRow{BuiltinFn::Sin, "sin", Signature::Float1, "sin", true, false, false, true},
    BuiltinRow{BuiltinFn::Smoothstep, "smoothstep", Signature::Float3, "smoothstep", true, false, false, true},
    BuiltinRow{BuiltinFn::Sqrt, "sqrt", Signature::Float1, "sqrt", true, false, false, true},
    BuiltinRow{BuiltinFn::Step, "step", Signature::Float2, "step", true, false, false, true},
    BuiltinRow{BuiltinFn::Tan, "tan", Signature::Float1, "tan", true, false, false, true},
    BuiltinRow{BuiltinFn::Trunc, "trunc", Signature::Float1, "trunc", true, false, false, true},
    BuiltinRow{BuiltinFn::TextureSample, "textureSample", Signature::Texture, "", false, true, true, true},
    BuiltinRow{BuiltinFn::TextureSampleBias, "textureSampleBias", Signature::Texture, "", false, true, true, true},
    BuiltinRow{BuiltinFn::TextureSampleLevel, "textureSampleLevel", Signature::Texture, "", false, false, false, true},
    BuiltinRow{BuiltinFn::TextureSampleCompare, "textureSampleCompare", Signature::Texture, "", false, true, true, true},
    BuiltinRow{BuiltinFn::TextureSampleCompareLevel, "textureSampleCompareLevel", Signature::Texture, "", false, false, false, true},
    BuiltinRow{BuiltinFn::TextureLoad, "textureLoad", Signature::Texture, "", false, false, false, true},
};

constexpr bool builtins_follow_enum() {
  for (std::size_t i = 0; i < kBuiltins.size(); ++i) {
    if (static_cast<std::size_t>(kBuiltins[i].fn) != i) return false;
  }
  return kBuiltins.size() == static_cast<std::size_t>(BuiltinFn::TextureLoad) + 1;
}
static_assert(builtins_follow_enum(), "kBuiltins lists every BuiltinFn once, in order");

inline std::optional<std::size_t> find_builtin(std::string_view name) {
  for (std::size_t i = 0; i < kBuiltins.size(); ++i) {
    if (kBuiltins[i].name == name) return i;
  }
  return std::nullopt;
}

// Builtins of WGSL beyond the subset, refused as such rather than as unknown names.
inline constexpr std::string_view kOtherBuiltins[] = {
    "acosh", "asinh", "atanh", "arrayLength", "atomicAdd", "atomicLoad", "atomicStore", "bitcast", "ceil",
    "cosh", "countLeadingZeros", "countOneBits", "countTrailingZeros", "determinant", "dot4I8Packed",
    "dot4U8Packed", "dpdxCoarse", "dpdxFine", "dpdyCoarse", "dpdyFine", "extractBits", "faceForward",
    "firstLeadingBit", "firstTrailingBit", "fma", "frexp", "fwidthCoarse", "fwidthFine", "insertBits", "ldexp",
    "modf", "pack2x16float", "pack2x16snorm", "pack2x16unorm", "pack4x8snorm", "pack4x8unorm", "quantizeToF16",
    "refract", "reverseBits", "sinh", "storageBarrier", "tanh", "textureDimensions", "textureGather",
    "textureGatherCompare", "textureNumLayers", "textureNumLevels", "textureNumSamples", "textureSampleBaseClampToEdge",
    "textureSampleGrad", "textureStore", "transpose", "unpack2x16float", "unpack2x16snorm", "unpack2x16unorm",
    "unpack4x8snorm", "unpack4x8unorm", "workgroupBarrier", "workgroupUniformLoad",
};

}  // namespace render::wgsl::detail
