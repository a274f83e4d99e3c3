// The emitter as a whole: the text of whole modules, the interface facts, the alpha test, the depth offset,
// the binding declarations, float literals and how failures are reported. Every module accepted here is
// kept for the WGSL oracle (testkit/sm3/kept_wgsl.h); the few that are meant to be text WGSL rejects go
// through sm3::translate instead.
#include "sm3/emit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "logging/capture.h"
#include "sm3/translate.h"
#include "testkit/sm3/assembler.h"
#include "testkit/sm3/fixture.h"
#include "testkit/sm3/kept_wgsl.h"

namespace sm3 {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testkit::assemble_sm3;

// Feeds short assembler listings to the emitter and checks the WGSL text, often whole, and the
// facts returned with it. translated expects success and keeps the module for the WGSL check;
// refused expects a failure and returns its error. After a wrong outcome both return an empty
// value, so the test goes on and reports it instead of reading a missing result. Translator is
// called directly where one output passes through several translations.
TranslatedShader translated(std::string_view listing, const TranslateOptions& options = {}) {
  auto shader = testkit::translate_kept(assemble_sm3(listing), options);
  EXPECT_TRUE(shader) << shader.error().text();
  return shader ? std::move(*shader) : TranslatedShader{};
}

// Unexpected success yields a default error with an empty detail, so the comparisons that follow
// fail too.
TranslateError refused(std::string_view listing, const TranslateOptions& options = {}) {
  auto shader = translate(assemble_sm3(listing), options);
  EXPECT_FALSE(shader);
  return shader ? TranslateError{} : shader.error();
}

// The smallest pixel module, compared whole. Without inputs, samplers or definitions none of their
// lines may appear. Writing oC0 is what creates the struct member, the variable and the returned
// value.
TEST(Sm3Emit, PixelShaderWithoutInputs) {
  const TranslatedShader shader = translated("ps_3_0\nmov oC0, c0\n");
  EXPECT_EQ(shader.wgsl, R"(// sm3: Pixel shader 3_0
diagnostic(off, derivative_uniformity);
@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
struct PsOut {
    @location(0) oc0: vec4<f32>,
}
@fragment
fn main() -> PsOut {
    var oc0 = vec4<f32>(0.0);
    oc0 = c[0].xyzw;
    return PsOut(oc0);
}
)");
  EXPECT_TRUE(shader.is_pixel);
  EXPECT_THAT(shader.color_outputs, ElementsAre(0u));
  EXPECT_THAT(shader.used_constants, ElementsAre(0u));
  EXPECT_THAT(shader.inputs, IsEmpty());
}

// Starts from tokens, so the listing assembler plays no part. The program defines c1, which shows
// both steps of a definition: the module constant d1 and the local copy of the same name that the
// multiplication reads.
TEST(Sm3Emit, HandWrittenFixture) {
  const std::vector<std::uint8_t> bytes =
      testkit::sm3_bytes({std::begin(testkit::kSampledPixelTokens), std::end(testkit::kSampledPixelTokens)});
  const auto shader = testkit::translate_kept(bytes);
  ASSERT_TRUE(shader) << shader.error().text();
  EXPECT_EQ(shader->wgsl, R"(// sm3: Pixel shader 3_0
diagnostic(off, derivative_uniformity);
@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(16) var smp0: sampler;
const d1: vec4<f32> = vec4<f32>(0.5, 1.0, 0.0, 2.0);
struct PsIn {
    @location(0) v0: vec4<f32>, // texcoord0
}
struct PsOut {
    @location(0) oc0: vec4<f32>,
}
@fragment
fn main(inp: PsIn) -> PsOut {
    let v0 = inp.v0;
    var oc0 = vec4<f32>(0.0);
    let d1 = d1;
    var r0 = vec4<f32>(0.0);
    let co1 = v0.xyzw;
    r0 = textureSample(tex0, smp0, co1.xy);
    oc0 = clamp((r0.xyzw * d1.xxxy), vec4<f32>(0.0), vec4<f32>(1.0));
    return PsOut(oc0);
}
)");
  EXPECT_THAT(shader->inputs, ElementsAre(IoDecl{0, 5, 0, 0}));
  EXPECT_THAT(shader->samplers, ElementsAre(std::pair<std::uint32_t, SamplerUse>{0, {false, kDimension2d}}));
  EXPECT_THAT(shader->used_constants, IsEmpty());  // c1 is defined in the program
  ASSERT_EQ(shader->constants.size(), 1u);
  EXPECT_EQ(shader->constants[0].name, "colorMap");
}

// o2 is never written, yet it must be declared, zeroed and returned, because VsOut's constructor
// needs a value for each member.
TEST(Sm3Emit, VertexShaderInterface) {
  TranslateOptions options;
  options.input_fixups = {{{3, 0}, true}, {{10, 0}, false}};
  options.depth_offset = 0.001f;
  const TranslatedShader shader = translated(R"(vs_3_0
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord1 v3
dcl_position o0
dcl_texcoord3 o1
dcl_texcoord12 o2
dcl_color1 o3
mov o0, v0
add o1, v1, v2
mov o3, v3
)",
                                             options);
  EXPECT_EQ(shader.wgsl, R"(// sm3: Vertex shader 3_0
@group(0) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
struct VsIn {
    @location(13) v0: vec4<f32>, // position0
    @location(14) v1: vec4<f32>, // normal0
    @location(10) v2: vec4<f32>, // color0
    @location(1) v3: vec4<f32>, // texcoord1
}
struct VsOut {
    @builtin(position) o0: vec4<f32>,
    @location(3) o1: vec4<f32>, // texcoord3
    @location(9) o2: vec4<f32>, // texcoord12
    @location(11) o3: vec4<f32>, // color1
}
@vertex
fn main(inp: VsIn) -> VsOut {
    let v0 = inp.v0;
    let v1 = inp.v1.zyxw;
    let v2 = inp.v2 * 255.0;
    let v3 = inp.v3;
    var o0 = vec4<f32>(0.0);
    var o1 = vec4<f32>(0.0);
    var o2 = vec4<f32>(0.0);
    var o3 = vec4<f32>(0.0);
    o0 = v0.xyzw;
    o1 = (v1.xyzw + v2.xyzw);
    o3 = v3.xyzw;
    o0.z += 0.001 * o0.w;
    return VsOut(o0, o1, o2, o3);
}
)");
  EXPECT_FALSE(shader.is_pixel);
  // A location is recorded for position too, 13, although the text uses the builtin. texcoord12 is
  // held to 9, while its index stays 12.
  EXPECT_THAT(shader.outputs, ElementsAre(IoDecl{0, 0, 0, 13}, IoDecl{1, 5, 3, 3}, IoDecl{2, 5, 12, 9}, IoDecl{3, 10, 1, 11}));
  EXPECT_EQ(shader.inputs.size(), 4u);
  EXPECT_THAT(shader.color_outputs, IsEmpty());
}

TEST(Sm3Emit, LocationRule) {
  struct Case {
    std::uint32_t usage, index, location;
  };
  // Usages 0 to 14 each appear, and 31 has no case of its own. texcoord is tried on both sides of
  // its limit of 9, and tangent and binormal have an index above 0 to show that it is ignored.
  const Case cases[] = {
      {5, 0, 0},   {5, 7, 7},   {5, 9, 9},   {5, 15, 9},  {10, 0, 10}, {10, 1, 11}, {10, 3, 11},
      {11, 0, 12}, {0, 0, 13},  {6, 2, 13},  {3, 0, 14},  {7, 1, 14},  {1, 0, 15},  {2, 0, 15},
      {4, 0, 15},  {8, 0, 15},  {9, 0, 15},  {12, 0, 15}, {13, 0, 15}, {14, 0, 15}, {31, 0, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(location_of(c.usage, c.index), c.location) << c.usage << " " << c.index;
}

// The texcoord output is declared before the position, so the offset must find its output by usage
// instead of taking the first.
TEST(Sm3Emit, DepthOffset) {
  const std::string_view listing = "vs_3_0\ndcl_position v0\ndcl_texcoord0 o1\ndcl_position o0\nmov o0, v0\n";
  TranslateOptions options;
  EXPECT_THAT(translated(listing, options).wgsl, Not(HasSubstr("+=")));
  options.depth_offset = -0.5f;
  EXPECT_THAT(translated(listing, options).wgsl, HasSubstr("    o0 = v0.xyzw;\n    o0.z += -0.5 * o0.w;\n    return"));
  // NaN is not equal to zero, so the line is written, with the literal 0.0. The option keeps this
  // value for the two checks below.
  options.depth_offset = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THAT(translated(listing, options).wgsl, HasSubstr("    o0.z += 0.0 * o0.w;\n"));
  // Each position output moves (two position builtins are text WGSL refuses).
  const auto twice = translate(assemble_sm3("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_position1 o2\n"), options);
  ASSERT_TRUE(twice);
  EXPECT_THAT(twice->wgsl, HasSubstr("    o0.z += 0.0 * o0.w;\n    o2.z += 0.0 * o2.w;\n    return"));
  // Only a vertex shader moves its depth.
  EXPECT_THAT(translated("ps_3_0\nmov oC0, c0\n", options).wgsl, Not(HasSubstr("+=")));
}

TEST(Sm3Emit, AlphaTest) {
  const std::string_view listing = "ps_3_0\nmov oC0, c0\n";
  EXPECT_EQ(translated(listing).wgsl.find("discard"), std::string::npos);
  const char* comparisons[] = {"<", "<=", ">", ">="};
  for (std::uint8_t func = 0; func < 4; ++func) {
    TranslateOptions options;
    options.alpha_func = func;
    options.alpha_ref = 0.5f;
    // The match runs from the last instruction to the return, which fixes the test's place after
    // the final colour is written. The doubled braces are how fmt writes single ones.
    EXPECT_THAT(translated(listing, options).wgsl,
                HasSubstr(fmt::format("    oc0 = c[0].xyzw;\n    if (!(oc0.w {} 0.5)) {{ discard; }}\n    return", comparisons[func])));
  }

  TranslateOptions options;
  options.alpha_func = 2;
  options.alpha_ref = 0.5f;
  const auto [no_color, events] = logging::capture_events([&] { return refused("ps_3_0\nmov oC1, c0\n", options); });
  EXPECT_EQ(no_color.text(), "unsupported: alpha test without color output 0");
  const auto [vertex, vertex_events] = logging::capture_events([&] { return refused("vs_3_0\nmov o0, c0\n", options); });
  EXPECT_EQ(vertex.text(), "unsupported: alpha test on a vertex shader");
  // Both refusals come from the options rather than a construct in the shader, so no warning is
  // logged.
  EXPECT_THAT(events, IsEmpty());
  EXPECT_THAT(vertex_events, IsEmpty());
}

// Whether a shader may drop a pixel decides if a depth-only pipeline needs its pixel stage at all.
TEST(Sm3Emit, ShadersThatMayDropAPixel) {
  struct Case {
    std::string_view listing;
    std::uint8_t alpha_func;
    bool discards;
  };
  // texkill inside a branch counts as well, since the flag says that a pixel may be dropped, not
  // that it will be. Rows 0 and 2 are used again by index below, so they must keep their places.
  const Case cases[] = {
      {"ps_3_0\nmov oC0, c0\n", kNoAlphaTest, false},
      {"ps_3_0\nmov oC0, c0\n", 3, true},
      {"ps_3_0\ndcl_texcoord0 v0\ntexkill v0\nmov oC0, c0\n", kNoAlphaTest, true},
      {"ps_3_0\ndcl_texcoord0 v0\nif b0\ntexkill v0\nendif\nmov oC0, c0\n", kNoAlphaTest, true},
      {"vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n", kNoAlphaTest, false},
  };
  for (const Case& c : cases) {
    TranslateOptions options;
    options.alpha_func = c.alpha_func;
    EXPECT_EQ(translated(c.listing, options).discards, c.discards) << c.listing << " alpha " << int{c.alpha_func};
  }
  // The fact is the translation's own: an output reused for a shader without discard loses it.
  Translator translator;
  TranslatedShader out;
  // The discarding shader goes first, as only then can a leftover flag show in the second result.
  ASSERT_TRUE(translator.translate(assemble_sm3(cases[2].listing), {}, out));
  ASSERT_TRUE(out.discards);
  ASSERT_TRUE(translator.translate(assemble_sm3(cases[0].listing), {}, out));
  EXPECT_FALSE(out.discards);
}

TEST(Sm3Emit, Definitions) {
  // c5 is defined twice, the second time after its first use, and only the last values may appear.
  // c2 is defined last but comes first in the text, which goes by register number. -0.0 has to
  // keep its sign.
  const TranslatedShader shader = translated(R"(ps_3_0
def c5, 1.0, 2.0, 3.0, 4.0
mov oC0, c5
def c5, -0.25, 0.0000001, 100, -0.0
def c2, 1, 1, 1, 1
mul oC0, oC0, c7
)");
  EXPECT_THAT(shader.wgsl, HasSubstr("const d2: vec4<f32> = vec4<f32>(1.0, 1.0, 1.0, 1.0);\n"
                                     "const d5: vec4<f32> = vec4<f32>(-0.25, 0.0000001, 100.0, -0.0);\n"));
  // Every instruction sees the last definition, also those before it.
  EXPECT_THAT(shader.wgsl, HasSubstr("    oc0 = d5.xyzw;\n"));
  EXPECT_THAT(shader.used_constants, ElementsAre(7u));
}

// Operands that are all definitions stay runtime values, so that WGSL does not evaluate the instruction when
// the module is created and refuse a reciprocal of 0, a logarithm of 0 or an overflow the shader model allows.
TEST(Sm3Emit, DefinitionsAreReadAtRunTime) {
  // The operands are chosen to leave the domain or range of a float: 1 / 0, the logarithm of 0, 2
  // to the power 200, 0 to the power -1, 3.4e38 squared and the normal of a zero vector.
  const TranslatedShader shader = translated(R"(ps_3_0
def c0, 0.0, -1.0, 200.0, 3.4e38
rcp r0.x, c0.x
rsq r0.y, c0.x
log r0.z, c0.x
exp r0.w, c0.z
pow r1.x, c0.x, c0.y
mul r1.y, c0.w, c0.w
nrm r2.xyz, c0.xxx
add oC0, r0, r1
)");
  EXPECT_THAT(shader.wgsl, HasSubstr("    var oc0 = vec4<f32>(0.0);\n    let d0 = d0;\n    var r0 = vec4<f32>(0.0);\n"));
}

TEST(Sm3Emit, FloatLiterals) {
  struct Case {
    float value;
    std::string_view text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // FLT_MAX takes the fixed literal, while the float just below it is written out with 39 digits
  // before the point. The smallest denormal, 1e-45, needs 44 zeros after the point.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "0.0"},
      {inf, "3.4028234663852885e38"},
      {-inf, "-3.4028234663852885e38"},
      {FLT_MAX, "3.4028234663852885e38"},
      {-FLT_MAX, "-3.4028234663852885e38"},
      {std::nextafter(FLT_MAX, 0.0f), "340282330000000000000000000000000000000.0"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {0.0f, "0.0"},
      {123456.78f, "123456.78"},
      {-1.5e-3f, "-0.0015"},
      {1.0f, "1.0"},
      {0.25f, "0.25"},
      {-0.0f, "-0.0"},
      {1e-7f, "0.0000001"},
      {0.001f, "0.001"},
      {2.5e10f, "25000000000.0"},
      {0.1f, "0.1"},
      {-127.9961f, "-127.9961"},
  };
  // Compared as text, since 0.0 and -0.0 are equal as floats.
  for (const Case& c : cases) EXPECT_EQ(emit::float_literal(c.value), c.text) << c.text;
}

TEST(Sm3Emit, SamplerBindings) {
  TranslateOptions options;
  options.comparison_samplers = {0};
  // The samplers are read in the order 0, 3, 4, 1 but must come out ascending. s0 becomes a depth
  // texture through the option alone, s1 has no declaration and counts as 2D, and s3 and s4 follow
  // their dcl.
  const TranslatedShader shader = translated(R"(ps_3_0
dcl_texcoord0 v0
dcl_cube s3
dcl_volume s4
texld r0, v0, s0
texld r1, v0, s3
texld r2, v0, s4
texld r3, v0, s1
add r0, r0, r1
add r0, r0, r2
add oC0, r0, r3
)",
                                             options);
  // The match reaches from c to PsIn, so an extra or misplaced binding would break it.
  EXPECT_THAT(shader.wgsl, HasSubstr(R"(@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@group(2) @binding(0) var tex0: texture_depth_2d;
@group(2) @binding(16) var smp0: sampler_comparison;
@group(2) @binding(1) var tex1: texture_2d<f32>;
@group(2) @binding(17) var smp1: sampler;
@group(2) @binding(3) var tex3: texture_cube<f32>;
@group(2) @binding(19) var smp3: sampler;
@group(2) @binding(4) var tex4: texture_3d<f32>;
@group(2) @binding(20) var smp4: sampler;
struct PsIn {
)"));
  using Use = std::pair<std::uint32_t, SamplerUse>;
  EXPECT_THAT(shader.samplers, ElementsAre(Use{0, {true, kDimension2d}}, Use{1, {false, kDimension2d}},
                                           Use{3, {false, kDimensionCube}}, Use{4, {false, kDimensionVolume}}));
}

TEST(Sm3Emit, BooleanConstantsAndLit) {
  // b6 is read before b1, yet used_bools must be ascending. Two lit instructions share one helper,
  // which has to stand between the bindings and the structs.
  const TranslatedShader shader = translated(R"(vs_3_0
dcl_position v0
dcl_position o0
if b6
lit r0, v0
endif
if b1
lit r1.xy, v0.x
endif
add o0, r0, r1
)");
  EXPECT_THAT(shader.wgsl, HasSubstr("@group(0) @binding(0) var<uniform> c: array<vec4<f32>, 256>;\n"
                                     "@group(0) @binding(1) var<uniform> bc: array<vec4<u32>, 2>;\n"
                                     "fn sm3_lit(s: vec4<f32>) -> vec4<f32> {\n"
                                     "    let p = clamp(s.w, -127.9961, 127.9961);\n"
                                     "    var r = vec4<f32>(1.0, 0.0, 0.0, 1.0);\n"
                                     "    if (s.x > 0.0) { r.y = s.x; if (s.y > 0.0) { r.z = pow(s.y, p); } }\n"
                                     "    return r;\n"
                                     "}\n"
                                     "struct VsIn {\n"));
  EXPECT_THAT(shader.used_bools, ElementsAre(1u, 6u));
  EXPECT_THAT(translated("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n").wgsl,
              Not(AnyOf(HasSubstr("bc"), HasSubstr("sm3_lit"))));
}

TEST(Sm3Emit, TextWgslRejectsIsEmittedAsItIs) {
  // No input: an empty VsIn; boolean register 9 lies past the declared array. Module creation refuses both.
  const auto shader = translate(assemble_sm3("vs_3_0\ndcl_position o0\nif b9\nmov o0, c0\nendif\n"), {});
  ASSERT_TRUE(shader) << shader.error().text();
  EXPECT_THAT(shader->wgsl, HasSubstr("struct VsIn {\n}\n"));
  EXPECT_THAT(shader->wgsl, HasSubstr("    if ((bc[2][1] != 0u)) {\n"));
  EXPECT_THAT(shader->used_bools, ElementsAre(9u));
}

TEST(Sm3Emit, FailuresAndTheirEvents) {
  // Parse failures are malformed shaders, without an event.
  const auto [malformed, parse_events] = logging::capture_events([] { return refused("ps_3_0\n.instr 2 0\n"); });
  EXPECT_EQ(malformed, (TranslateError{TranslateErrorKind::Malformed, "truncated operand"}));
  EXPECT_EQ(malformed.text(), "malformed shader: truncated operand");
  EXPECT_THAT(parse_events, IsEmpty());
  // add has one source where it needs two. This is a malformed instruction, not an unsupported
  // construct, so it is not logged either.
  const auto [missing, missing_events] = logging::capture_events([] { return refused("ps_3_0\nadd r0, r1\n"); });
  EXPECT_EQ(missing.text(), "malformed shader: missing source operand");
  EXPECT_THAT(missing_events, IsEmpty());

  // Each unsupported construct is logged; the first one is the result, and the instruction after it is
  // not looked at.
  const auto [unsupported, events] = logging::capture_events(
      [] { return refused("ps_3_0\nmad r0, vPos, c0[a0.x], r1_mod3\nm4x4 r0, v0, c0\n"); });
  EXPECT_EQ(unsupported.text(), "unsupported: register type Misc");
  ASSERT_EQ(events.size(), 3u);
  for (const logging::CapturedEvent& e : events) {
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.target, "sm3::emit");
    EXPECT_EQ(e.message, "unsupported shader construct");
  }
  EXPECT_EQ(events[0].field("reason"), "register type Misc");
  EXPECT_EQ(events[1].field("reason"), "relative addressing");
  EXPECT_EQ(events[2].field("reason"), "source modifier 3");
}

// One translator and one output pass through shaders of both stages with a failure in between;
// nothing of an earlier translation may reach a later one.
TEST(Sm3Emit, OutputIsReusedAcrossTranslations) {
  Translator translator;
  TranslatedShader out;
  const TranslateOptions options;
  const auto first = assemble_sm3(testkit::kSampledPixelListing);
  ASSERT_TRUE(translator.translate(first, options, out));
  const std::string first_text = out.wgsl;
  // A failure leaves nothing behind, and the next translation starts afresh.
  EXPECT_FALSE(translator.translate(assemble_sm3("ps_3_0\nif b0\nmov oC3, c0\n"), options, out));
  EXPECT_TRUE(out.wgsl.empty());
  EXPECT_TRUE(out.samplers.empty());
  ASSERT_TRUE(translator.translate(assemble_sm3("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"), options, out));
  // tex0 and d1 belong to the first shader and would point to a register set that was not cleared.
  EXPECT_THAT(out.wgsl, Not(HasSubstr("tex0")));
  EXPECT_THAT(out.wgsl, Not(HasSubstr("d1")));
  EXPECT_THAT(out.constants, IsEmpty());
  // Two constants, one with a long name, now fill the reused list. The next translation writes a
  // single shorter name over them, so a leftover entry or the end of an old name would show.
  ASSERT_TRUE(translator.translate(assemble_sm3("ps_3_0\n.ctab\n.const aVeryLongConstantName float4 0 1\n"
                                                ".const another bool 1 1\nmov oC0, c0\n"),
                                   options, out));
  ASSERT_EQ(out.constants.size(), 2u);
  EXPECT_EQ(out.constants[0].name, "aVeryLongConstantName");
  ASSERT_TRUE(translator.translate(first, options, out));
  // Equal text also shows that the counter behind names such as co1 starts again for each shader.
  EXPECT_EQ(out.wgsl, first_text);
  ASSERT_EQ(out.constants.size(), 1u);
  EXPECT_EQ(out.constants[0].name, "colorMap");
  testkit::keep_wgsl(out);
}

}  // namespace
}  // namespace sm3
