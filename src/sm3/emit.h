// The WGSL emitter: one shader module (a vertex or fragment entry point named main) from a parsed program,
// with the facts the material code needs to build a pipeline around it: the inputs and outputs with their
// locations, the samplers read, the constant registers used. translate.h runs the parser and this together.
//
// Binding contract of the emitted text: the float constants are the uniform array `c` (256 vec4<f32>) at
// binding 0 of group 0 (vertex) or 1 (pixel); the boolean constants, when any is read, are `bc` (2 vec4<u32>,
// constant n at component n % 4 of element n / 4) at binding 1 of the same group; sampler register n reads
// texture `tex`n at group 2 binding n and sampler `smp`n at binding n + 16. Vertex inputs, vertex outputs
// and pixel inputs take their @location from their usage alone (location_of), so that a vertex and a pixel
// shader translated apart agree on their interface.
//
// Every unsupported construct met is logged (warn, target "sm3::emit", "unsupported shader construct" with
// field `reason`); the first one becomes the result. Text that WGSL itself rejects (an empty VsIn, an
// undeclared input, a boolean register of 8 or more) is emitted as it is and refused when the shader module
// is created.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sm3/program.h"

namespace sm3 {

struct TranslateOptions {
  float alpha_ref = 0.0f;
  // The alpha test's comparison: 0 "<", 1 "<=", 2 ">", 3 ">="; kNoAlphaTest for none.
  std::uint8_t alpha_func = 255;
  // Vertex inputs by (usage, usage index) that the vertex layout stores differently: true reads the input
  // with x and z exchanged, false reads it times 255.
  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> input_fixups;
  // Sampler registers sampled with a depth comparison (shadow maps).
  std::set<std::uint32_t> comparison_samplers;
  // When not zero (or NaN), a vertex shader adds depth_offset times w to the z of its position outputs.
  float depth_offset = 0.0f;
};
inline constexpr std::uint8_t kNoAlphaTest = 255;

struct IoDecl {
  std::uint32_t reg = 0;  // the register number
  std::uint32_t usage = 0;
  std::uint32_t usage_index = 0;
  std::uint32_t location = 0;
  bool operator==(const IoDecl&) const = default;
};

inline constexpr std::uint8_t kDimension2d = 0;
inline constexpr std::uint8_t kDimensionCube = 1;
inline constexpr std::uint8_t kDimensionVolume = 2;

struct SamplerUse {
  bool comparison = false;
  std::uint8_t dimension = kDimension2d;
  bool operator==(const SamplerUse&) const = default;
};

struct TranslatedShader {
  std::string wgsl;
  std::vector<CtabConstant> constants;  // the program's constant table
  std::vector<IoDecl> inputs;           // declared input registers, in declaration order
  std::vector<IoDecl> outputs;          // declared RastOut, AttrOut and Output registers, in declaration order
  // By sampler register, ascending: every sampler a texture instruction reads.
  std::vector<std::pair<std::uint32_t, SamplerUse>> samplers;
  std::vector<std::uint32_t> used_constants;  // float constants read from `c`, ascending (def'd ones are not)
  std::vector<std::uint32_t> used_bools;      // boolean constants read from `bc`, ascending
  std::vector<std::uint32_t> color_outputs;   // colour outputs written, ascending
  bool is_pixel = false;
  // A pixel shader that may drop a pixel (texkill, the alpha test): the only way it reaches a target
  // without colour.
  bool discards = false;
};

enum class TranslateErrorKind : std::uint8_t {
  Malformed,    // a parse failure, or "missing source operand"
  Unsupported,  // a construct the emitter does not translate
};

struct TranslateError {
  TranslateErrorKind kind;
  std::string detail;
  // "malformed shader: " or "unsupported: " and the detail.
  std::string text() const;
  bool operator==(const TranslateError&) const = default;
};

// The @location of a declaration with this usage and usage index.
std::uint32_t location_of(std::uint32_t usage, std::uint32_t usage_index);

namespace emit {

// A float as the emitted text writes it: "0.0" for NaN, 3.4028234663852885e38 for an infinity or the
// largest finite magnitude, else the shortest digits that read back as the same float, without exponent
// and with at least one decimal place ("1.0", "0.25", "-0.0").
void append_float_literal(std::string& out, float value);
std::string float_literal(float value);

namespace detail {
struct EmitState;
}

// The emitter with the working state it keeps between translations, so that translating many shaders
// reuses one set of buffers and allocates nothing per instruction.
class Emitter {
 public:
  Emitter();
  ~Emitter();
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // The result goes into `out`, whose storage is reused; after a failure it holds nothing useful.
  std::expected<void, TranslateError> emit(const ShaderProgram& program, const TranslateOptions& options,
                                           TranslatedShader& out);

 private:
  std::unique_ptr<detail::EmitState> state_;
};

std::expected<TranslatedShader, TranslateError> emit_wgsl(const ShaderProgram& program, const TranslateOptions& options);

}  // namespace emit
}  // namespace sm3
