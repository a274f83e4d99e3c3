// Material records built in code for the material tests: shaders assembled from listings, passes,
// techniques, technique sets and materials with only the fields a test names.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "assets/zone/techset.h"
#include "testkit/sm3/assembler.h"

namespace render::material::testing {

using assets::zone::ConstantDef;
using assets::zone::Material;
using assets::zone::Pass;
using assets::zone::Shader;
using assets::zone::ShaderArg;
using assets::zone::ShaderArgCodeConst;
using assets::zone::ShaderArgLiteral;
using assets::zone::ShaderArgNameHash;
using assets::zone::ShaderLiteral;
using assets::zone::StateBits;
using assets::zone::Technique;
using assets::zone::TechniqueSet;
using assets::zone::VertexDecl;

// The listing starts right after the opening parenthesis, so its first line is the version and not
// an empty one. Texcoord, colour and normal are summed into o1, so each of them affects the
// output.
inline constexpr std::string_view kVertex = R"(vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_color0 v2
dcl_normal v3
dcl_position o0
dcl_texcoord0 o1
mov o0, v0
add o1, v1, v2
add o1, o1, v3
)";
// Adds constant c0 to the interpolated texcoord, so the value bound to c0 shows in the output
// colour.
inline constexpr std::string_view kPixel = R"(ps_3_0
dcl_texcoord0 v0
add oC0, v0, c0
)";

// The position through the world-view-projection rows: code constant 80, four rows into c0..c3.
inline constexpr std::string_view kClipVertex = R"(vs_3_0
dcl_position v0
dcl_position o0
dp4 o0.x, v0, c0
dp4 o0.y, v0, c1
dp4 o0.z, v0, c2
dp4 o0.w, v0, c3
)";
// Assembles the listing and packs the bytes into 32-bit words, lowest byte first: 00 03 FE FF
// becomes 0xFFFE0300. Every shader gets the same name, so tests have to tell them apart by pointer
// or program.
inline std::shared_ptr<const Shader> shader_of(std::string_view listing) {
  const auto bytes = testkit::assemble_sm3(listing);
  Shader shader;
  shader.name = std::make_shared<const std::string>("program");
  // Writing the bound as `i + 3 < size` avoids an unsigned wrap on short or empty output; one to
  // three bytes left at the end are dropped.
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    // The top byte is widened before its shift, since a value of 0x80 or more moved up 24 bits
    // would reach the sign bit of an int.
    shader.program.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (std::uint32_t{bytes[i + 3]} << 24));
  }
  return std::make_shared<const Shader>(std::move(shader));
}

// Position from source 0, the first texcoord from source 2, colour from source 1; the normal is not routed.
inline std::shared_ptr<const VertexDecl> decl() {
  VertexDecl decl;
  // Has to match the number of routing pairs filled below. Each pair is source, then destination.
  // `kVertex` still declares a normal, which has no route here.
  decl.stream_count = 3;
  decl.routing[0] = {0, 0};
  decl.routing[1] = {2, 4};
  decl.routing[2] = {1, 2};
  return std::make_shared<const VertexDecl>(decl);
}

inline Pass pass_of(std::shared_ptr<const Shader> vertex, std::shared_ptr<const Shader> pixel, std::vector<ShaderArg> args = {},
             std::shared_ptr<const VertexDecl> vertex_decl = decl()) {
  Pass pass;
  pass.vertex_decl = std::move(vertex_decl);
  pass.vertex_shader = std::move(vertex);
  pass.pixel_shader = std::move(pixel);
  // Counts every argument as stable, and must read the size before `args` is moved from. The count
  // is kept in eight bits, so a pass can take up to 255 arguments.
  pass.stable_arg_count = static_cast<std::uint8_t>(args.size());
  pass.args = std::move(args);
  return pass;
}

inline std::shared_ptr<const Technique> technique_of(std::vector<Pass> passes, std::uint16_t flags = 0) {
  Technique technique;
  technique.flags = flags;
  technique.passes = std::move(passes);
  return std::make_shared<const Technique>(std::move(technique));
}

inline std::shared_ptr<const TechniqueSet> set_of(std::string name, std::map<std::size_t, std::shared_ptr<const Technique>> slots) {
  TechniqueSet set;
  set.name = std::make_shared<const std::string>(std::move(name));
  // Slots not named in the map keep the set's default. `at` is checked access, so a slot the set
  // does not have throws instead of being added.
  for (auto& [slot, technique] : slots) set.techniques.at(slot) = technique;
  return std::make_shared<const TechniqueSet>(std::move(set));
}

inline std::shared_ptr<const Material> material_of(std::string name, std::shared_ptr<const TechniqueSet> set,
                                            std::vector<StateBits> bits = {}, std::vector<ConstantDef> constants = {}) {
  Material material;
  material.name = std::make_shared<const std::string>(std::move(name));
  material.technique_set = std::move(set);
  // Without bits or constants the material still points to an empty vector, not to null, so code
  // under test can dereference both.
  material.state_bits = std::make_shared<const std::vector<StateBits>>(std::move(bits));
  material.constants = std::make_shared<const std::vector<ConstantDef>>(std::move(constants));
  return std::make_shared<const Material>(std::move(material));
}

inline ShaderArg literal(std::uint16_t kind, std::uint16_t dest, std::array<float, 4> value) {
  return {.kind = kind, .dest = dest, .value = ShaderArgLiteral{std::make_shared<const ShaderLiteral>(value)}};
}
// Takes the finished hash; no name is hashed here, so a test must pass the same value that its
// constant carries.
inline ShaderArg hash_arg(std::uint16_t kind, std::uint16_t dest, std::uint32_t hash) {
  return {.kind = kind, .dest = dest, .value = ShaderArgNameHash{hash}};
}
// Fills `rows` registers starting at `dest`, beginning with row `first` of code constant `index`.
// `clip_rows` passes dest 0, index 80, first 0 and rows 4, which covers c0 to c3.
inline ShaderArg code_arg(std::uint16_t kind, std::uint16_t dest, std::uint16_t index, std::uint8_t first, std::uint8_t rows) {
  return {.kind = kind, .dest = dest, .value = ShaderArgCodeConst{index, first, rows}};
}

// The vertex stage's code constant 80 (the world-view-projection matrix by rows) where kClipVertex reads it.
inline ShaderArg clip_rows() { return code_arg(3, 0, 80, 0, 4); }

}  // namespace render::material::testing
