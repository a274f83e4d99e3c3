// The front end on its own: what it refuses and where (Dawn's places and words), what the lowering writes
// for the forms whose GLSL differs from WGSL, and the reflection the pipeline checks read.
#include "render/wgsl/wgsl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "render/wgsl/testing/builtin_modules.h"
#include "render/wgsl/testing/spirv.h"

namespace render::wgsl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kSampledPixel = R"(@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(16) var smp0: sampler;
struct PsIn {
    @location(0) v0: vec4<f32>,
}
struct PsOut {
    @location(0) oc0: vec4<f32>,
}
@fragment
fn main(inp: PsIn) -> PsOut {
    let v0 = inp.v0;
    var oc0 = vec4<f32>(0.0);
    var r0 = vec4<f32>(0.0);
    if (v0.x > 0.0) { r0 = textureSample(tex0, smp0, v0.xy); }
    oc0 = r0;
    return PsOut(oc0);
}
)";

// Folds both outcomes into one string, so a test can compare a single value. It stops after
// lowering: "accepted" says that the WGSL passed the checks, not that shaderc took the GLSL.
std::string refusal(std::string_view text) {
  const auto lowered = lower(text);
  return lowered ? std::string("accepted") : lowered.error().text();
}

// Each refusal is the one Dawn's compiler gives (place and words), checked against it when the text
// was written; the oracle test keeps checking the corpus and its mutations.
TEST(WgslFrontEnd, RefusesWhatWebGpuRefusesWithItsPlace) {
  // The text is an owning string because one row builds it from kSampledPixel; a view of that
  // temporary would dangle. The other two fields view literals, which outlive the table.
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view refusal;
  };
  // Places are one-based, and which token they name depends on the error. Assigning the f32
  // variable b to a vec4 is told at the equals sign (column 54), but assigning the abstract 2.0 is
  // told at the value (column 38). Text that ends too early is told just past its last token, at
  // 1:33, and not on the empty line after it. Changing the spacing of a row therefore changes its
  // expected place.
  const Case cases[] = {
      {"syntax error", "fn f() { let a = 1.0 }", "1:22: expected ';' for variable declaration"},
      {"f32 into vec4", "fn f() { var a = vec4<f32>(0.0); let b: f32 = 1.0; a = b; }", "1:54: cannot assign 'f32' to 'vec4<f32>'"},
      {"abstract float into vec4", "fn f() { var a = vec4<f32>(0.0); a = 2.0; }",
       "1:38: cannot convert value of type 'abstract-float' to type 'vec4<f32>'"},
      {"ddx(", "fn f() { var a = vec4<f32>(0.0); a = ddx(a); }", "1:38: unresolved call target 'ddx'"},
      {"sample under a non-uniform if", std::string(kSampledPixel), "15:28: 'textureSample' must only be called from uniform control flow"},
      {"empty struct", "struct S {\n}\nfn f() {}", "1:8: structures must have at least one member"},
      {"constant index past bc",
       "@group(0) @binding(1) var<uniform> bc: array<vec4<u32>, 2>;\nfn f() -> u32 { return bc[2][1]; }",
       "2:27: index 2 out of bounds [0..1]"},
      {"undeclared name", "fn f() { var a = vec4<f32>(0.0); a = b; }", "1:38: unresolved value 'b'"},
      {"redeclaration", "fn f() { var a = vec4<f32>(0.0); var a = 1.0; }", "1:34: redeclaration of 'a'"},
      {"swizzle", "fn f() { var a = vec4<f32>(0.0); a.q = 1.0; }", "1:36: invalid vector swizzle character"},
      {"overload", "fn f() { var a = vec4<f32>(0.0); a = a + a.xyz; }", "1:38: no matching overload for 'operator + (vec4<f32>, vec3<f32>)'"},
      {"builtin overload", "fn f() { var a = vec4<f32>(0.0); a = dot(a.xy, a); }", "1:38: no matching call to 'dot(vec2<f32>, vec4<f32>)'"},
      {"constant overflow", "const d: vec4<f32> = vec4<f32>(3.4028235e38, 0.0, 0.0, -0.0);",
       "1:32: value 340282349999999991754788743781432688640.0 cannot be represented as 'f32'"},
      {"constant division by zero", "fn f() -> f32 { return 1.0 / 0.0; }", "1:24: '1.0 / 0.0' cannot be represented as 'abstract-float'"},
      {"let assigned", "fn f() { let a = 1.0; a = 2.0; }", "1:23: cannot assign to 'let a'"},
      {"mixed operators", "fn f() { let a = 1 & 2 | 3; }", "1:20: mixing '&' and '|' requires parenthesis"},
      {"missing return", "fn f() -> f32 { let a = 1.0; }", "1:30: missing return at end of function"},
      {"entry point IO", "@fragment fn f() -> vec4<f32> { return vec4<f32>(1.0); }", "1:11: missing entry point IO attribute on return type"},
      {"no position", "@vertex fn f() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }",
       "1:9: a vertex shader must include the 'position' builtin in its return type"},
      {"sample in a vertex shader",
       "@group(2) @binding(0) var tex0: texture_2d<f32>;\n@group(2) @binding(16) var smp0: sampler;\n"
       "@vertex fn f() -> @builtin(position) vec4<f32> { return textureSample(tex0, smp0, vec2<f32>(0.0)); }",
       "3:57: built-in cannot be used by vertex pipeline stage"},
      {"end of text", "fn f() { var a = vec4<f32>(0.0);\n", "1:33: expected '}' for function body"},
      {"struct constructor with a template", "struct S {\n  a: vec4<f32>,\n}\nfn f() { var s = S<f32>(0.0); }",
       "4:18: type 'S' does not take template arguments"},
      // An attribute's arguments are a list whose number is judged after it ends.
      {"a name after an attribute's comma", "@fragment fn f(@location(0, x: vec4<f32>) -> @location(0) vec4<f32> { return x; }",
       "1:30: expected ')' for location attribute"},
      {"two locations", "@fragment fn f(@location(0, 1) x: vec4<f32>) -> @location(0) vec4<f32> { return x; }",
       "1:17: location expects 1 argument, got 2"},
      {"two groups", "@group(0, 1) @binding(0) var<uniform> c: vec4<f32>;", "1:2: group expects 1 argument, got 2"},
      {"a body's attribute", "@fragment fn f() @location(0) { }", "1:19: '@location' is not valid for block statements"},
      {"a return type without its arrow", "@fragment fn f()  @location(0) vec4<f32> { return vec4<f32>(0.0); }",
       "1:32: expected '{' for function body"},
      {"a constructor as a statement", "fn f() { vec4<f32>(1.0); }", "1:10: value constructor evaluated but not used"},
      {"mixed comparisons after arithmetic", "fn f() { let a = vec4<f32>(1.0); let b = a.x * 2.0 < a.y > a.z; }",
       "1:46: mixing '<' and '>' requires parenthesis"},
      {"a builtin with a second argument", "@fragment fn f(@builtin(position, 1) x: vec4<f32>) -> @location(0) vec4<f32> { return x; }",
       "1:35: expected builtin depth mode name"},
      // Valid WGSL outside the subset.
      {"while", "fn f() { while (true) { } }", "1:10: 'while' is outside the supported WGSL subset"},
      {"matrix", "fn f() { var m: mat4x4<f32>; }", "1:17: the type 'mat4x4' is outside the supported WGSL subset"},
      {"storage", "@group(0) @binding(0) var<storage> s: array<f32>;", "1:27: the 'storage' address space is outside the supported WGSL subset"},
      {"module-scope initializer", "@group(0) @binding(0) var<uniform> v: f32 = 1.0;", "1:45: a module-scope variable with an initializer is outside the supported WGSL subset"},
      // A broken template read as an initializer: the grammar's break comes first, where Dawn finds it.
      {"initializer that does not parse", "@group(2) @binding(2) var tex2: texture_3d=f32>;", "1:48: unable to parse right side of > expression"},
      {"initializer without its end", "@group(0) @binding(0) var<uniform> v: f32 = 1.0 2;", "1:49: expected ';' for variable declaration"},
  };
  for (const Case& c : cases) {
    // The trace adds the row's name to a failure, and EXPECT lets the loop go on, so one run shows
    // each row that differs.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.text), c.refusal);
  }
}

TEST(WgslFrontEnd, TheDirectiveTurnsTheUniformityErrorOff) {
  // With any severity but error, check_uniformity returns before it looks at a function, so a text
  // that is refused without the directive goes through.
  EXPECT_EQ(refusal("diagnostic(off, derivative_uniformity);\n" + std::string(kSampledPixel)), "accepted");
  // A warning behaves like off here: lower returns either a module or an error, and nothing
  // carries the warning out.
  EXPECT_EQ(refusal("diagnostic(warning, derivative_uniformity);\n" + std::string(kSampledPixel)), "accepted");
  // A rule Dawn does not know is only warned about.
  EXPECT_THAT(refusal("diagnostic(off, no_such_rule);\n" + std::string(kSampledPixel)), HasSubstr("must only be called from uniform control flow"));
  // Uniform branches need no directive: a boolean constant, a uniform buffer, a loop counter.
  const std::string uniform = R"(@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@group(1) @binding(1) var<uniform> bc: array<vec4<u32>, 2>;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(16) var smp0: sampler;
@fragment
fn main(@location(0) v0: vec4<f32>) -> @location(0) vec4<f32> {
    var r0 = vec4<f32>(0.0);
    if ((bc[0][1] != 0u)) { r0 = textureSample(tex0, smp0, v0.xy); }
    for (var rep1: i32 = 0; rep1 < 4; rep1++) {
        if (c[rep1].x > 0.0) { r0 = r0 + dpdx(v0); }
    }
    if (v0.x > 0.0) { discard; }
    return r0 + textureSample(tex0, smp0, v0.zw);
}
)";
  // The taint stays clear in each place that matters. The buffer reads and the loop counter are
  // uniform, so the first sample and dpdx are allowed. The dpdx result makes r0 non-uniform, but
  // r0 never steers a branch. The last if does depend on v0, yet discard does not count as leaving
  // the function, so the flow is uniform again after it and the final sample passes; a return in
  // its place would have it refused.
  EXPECT_EQ(refusal(uniform), "accepted");
}

TEST(WgslFrontEnd, LowersWhereGlslDiffers) {
  const auto module = lower(R"(@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(16) var smp0: sampler;
@group(2) @binding(1) var tex1: texture_depth_2d;
@group(2) @binding(17) var smp1: sampler_comparison;
@fragment
fn main(@location(0) v0: vec4<f32>) -> @location(0) vec4<f32> {
    var r0 = select(vec4<f32>(0.0), vec4<f32>(1.0), v0 < c[3]);
    r0.x = select(0.0, 1.0, v0.x >= c[2].x);
    if (any(r0.xyz < vec3<f32>(0.0))) { discard; }
    r0.y = textureSampleCompare(tex1, smp1, v0.xy, v0.z);
    return r0 + textureSample(tex0, smp0, v0.xy) + textureLoad(tex0, vec2<i32>(1, 2), 0);
}
)");
  ASSERT_TRUE(module) << module.error().text();
  // The count is asserted, not just expected, because the next line indexes the first entry.
  ASSERT_EQ(module->entry_points.size(), 1u);
  const std::string& glsl = module->entry_points[0].glsl;
  // GLSL compares vectors component by component only through functions such as lessThan; its <
  // operator takes scalars. select and mix share their argument order (value if false, value if
  // true, condition), so nothing is swapped: a component of v0 below that of c[3] gives 1.0.
  EXPECT_THAT(glsl, HasSubstr("vec4 l1_r0 = mix(vec4(0.0), vec4(1.0), lessThan(l0_v0, g0_c.v[3]));"));
  // With a scalar condition the lowering writes a ternary, and there the order does turn round:
  // select(0.0, 1.0, cond) becomes cond ? 1.0 : 0.0.
  EXPECT_THAT(glsl, HasSubstr("l1_r0.x = (((l0_v0.x >= g0_c.v[2].x)) ? (1.0) : (0.0));"));
  // demote stops the pixel's output but lets the invocation run on as a helper, so the derivatives
  // the later texture sample needs stay defined for its quad.
  EXPECT_THAT(glsl, HasSubstr("if (any(lessThan(l1_r0.xyz, vec3(0.0)))) {\n    demote;\n  }"));
  // demote is not in core GLSL 4.50, so without this line the statement above would not compile.
  EXPECT_THAT(glsl, HasSubstr("#extension GL_EXT_demote_to_helper_invocation : require"));
  // WGSL passes the depth reference as its own argument; GLSL takes it as the last component of
  // the coordinate, here a vec3 for a 2D shadow sampler.
  EXPECT_THAT(glsl, HasSubstr("texture(sampler2DShadow(g3_tex1, g4_smp1), vec3(l0_v0.xy, l0_v0.z))"));
  // WGSL keeps texture and sampler apart, and they are joined only at the call. The numbers in the
  // names follow the order of declaration in this module: c is g0, tex0 is g1, smp0 is g2.
  EXPECT_THAT(glsl, HasSubstr("texture(sampler2D(g1_tex0, g2_smp0), l0_v0.xy)"));
  // A load reads one texel by integer position and level, so it needs no sampler and the texture
  // is passed alone.
  EXPECT_THAT(glsl, HasSubstr("texelFetch(g1_tex0, ivec2(1, 2), 0)"));
  // A GLSL uniform block needs members, so the bare array is wrapped in one called v; this is why
  // c[3] is read as g0_c.v[3] above. The WGSL group becomes the Vulkan set.
  EXPECT_THAT(glsl, HasSubstr("layout(std140, set = 1, binding = 0) uniform B0_c {\n  vec4 v[256];\n} g0_c;"));
  // The input has a name of its own, i_0, while the body reads the parameter as l0_v0.
  EXPECT_THAT(glsl, HasSubstr("layout(location = 0) in vec4 i_0;"));
}

TEST(WgslFrontEnd, ConstantExpressionsAreWrittenAsTheirValues) {
  // `let d1 = d1` reads the module constant at run time, so an instruction on definitions alone is not
  // folded (and refused) when the module is made.
  const auto module = lower(R"(const d1: vec4<f32> = vec4<f32>(0.0, -1.5, 1e-7, 3.4028234663852885e38);
@fragment
fn main() -> @location(0) vec4<f32> {
    let d1 = d1;
    return vec4<f32>(1.0 / d1.x, log2(abs(d1.x)), d1.z * d1.w, 2.0 * 0.5);
}
)");
  ASSERT_TRUE(module) << module.error().text();
  const std::string& glsl = module->entry_points[0].glsl;
  // The last number is the largest f32. Its nine-digit literal 3.4028234663852885e38 is written
  // back as 3.4028235e+38, which rounds to the same f32, although the refusal test shows that
  // 3.4028235e38 is itself too large as WGSL input. The negative value gets parentheses, so a
  // minus sign in front of it could not join with its own.
  EXPECT_THAT(glsl, HasSubstr("vec4 l0_d1 = vec4(0.0, (-1.5), 1e-07, 3.4028235e+38);"));
  // d1.x is 0.0, so folding this division would be refused like the 1.0 / 0.0 row above. Going
  // through the let keeps it for run time.
  EXPECT_THAT(glsl, HasSubstr("(1.0 / l0_d1.x)"));
  // Here both operands are literals, so the product is worked out in the front end and only 1.0
  // reaches the GLSL.
  EXPECT_THAT(glsl, HasSubstr(", 1.0)"));  // 2.0 * 0.5 folded
}

TEST(WgslFrontEnd, ReflectsInterfacesAndBindings) {
  // This uses compile and not lower, so both entry points must also get through shaderc before
  // their reflection is read.
  const auto module = compile(testing::kUi2dModule);
  ASSERT_TRUE(module) << module.error().text();
  // The entry points come in the order of the text, vs and then fs, and the indices below rely on
  // that.
  ASSERT_EQ(module->entry_points.size(), 2u);
  const EntryPoint& vs = module->entry_points[0];
  const EntryPoint& fs = module->entry_points[1];
  EXPECT_EQ(vs.name, "vs");
  EXPECT_EQ(vs.stage, ShaderStage::Vertex);
  EXPECT_TRUE(vs.writes_position);
  EXPECT_THAT(vs.inputs, ElementsAre(IoVariable{0, ScalarType::F32, 2}, IoVariable{1, ScalarType::F32, 2}, IoVariable{2, ScalarType::F32, 4}));
  // The position builtin has no location, so it is missing from this list and shows only in
  // writes_position.
  EXPECT_THAT(vs.outputs, ElementsAre(IoVariable{0, ScalarType::F32, 2}, IoVariable{1, ScalarType::F32, 4}));
  // The size is that of Globals: two vec2 members of 8 bytes each, at offsets 0 and 8, make 16.
  // Binding's equality compares all fields, so those not named here must hold their defaults.
  EXPECT_THAT(vs.bindings, ElementsAre(Binding{.group = 0, .binding = 0, .kind = BindingKind::UniformBuffer, .min_binding_size = 16}));
  EXPECT_EQ(fs.name, "fs");
  EXPECT_EQ(fs.stage, ShaderStage::Fragment);
  // fs takes the same struct that vs returns, and again its position member is left out, so the
  // two lists match location by location.
  EXPECT_THAT(fs.inputs, ElementsAre(IoVariable{0, ScalarType::F32, 2}, IoVariable{1, ScalarType::F32, 4}));
  EXPECT_THAT(fs.outputs, ElementsAre(IoVariable{0, ScalarType::F32, 4}));
  EXPECT_THAT(fs.bindings, ElementsAre(Binding{.group = 1, .binding = 0, .kind = BindingKind::Texture},
                                       Binding{.group = 1, .binding = 1, .kind = BindingKind::Sampler}));

  const auto shadow = lower(R"(@group(2) @binding(3) var t: texture_depth_2d;
@group(2) @binding(19) var s: sampler_comparison;
@group(2) @binding(4) var cube: texture_cube<f32>;
@group(2) @binding(20) var s4: sampler;
@group(0) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
@fragment
fn main() -> @location(1) vec4<f32> {
    return vec4<f32>(textureSampleCompareLevel(t, s, vec2<f32>(0.5), 0.5)) + textureSample(cube, s4, vec3<f32>(1.0));
}
)");
  // The module declares its bindings as 3, 19, 4, 20, so the expected order 3, 4, 19, 20 proves
  // the sorting. The uniform buffer c is declared but never read, and must not appear.
  ASSERT_TRUE(shadow) << shadow.error().text();
  // Only what the entry point uses, by group and binding.
  EXPECT_THAT(shadow->entry_points[0].bindings,
              ElementsAre(Binding{.group = 2, .binding = 3, .kind = BindingKind::Texture, .sample_type = SampleType::Depth},
                          Binding{.group = 2, .binding = 4, .kind = BindingKind::Texture, .dimension = ViewDimension::Cube},
                          Binding{.group = 2, .binding = 19, .kind = BindingKind::Sampler, .comparison = true},
                          Binding{.group = 2, .binding = 20, .kind = BindingKind::Sampler}));
  // The location is kept as written: a lone output at 1 is not renumbered to 0.
  EXPECT_THAT(shadow->entry_points[0].outputs, ElementsAre(IoVariable{1, ScalarType::F32, 4}));
}

TEST(WgslFrontEnd, OptimisationIsASetting) {
  const auto plain = compile(testing::kUi2dModule);
  const auto optimised = compile(testing::kUi2dModule, {.optimize = true});
  // Both results are dereferenced in the loop, so a failure of either must end the test here.
  ASSERT_TRUE(plain && optimised);
  for (std::size_t i = 0; i < 2; ++i) {
    // An empty string means valid. The helper also gives a message for a module without words, so
    // an entry whose SPIR-V was never filled in would fail here.
    EXPECT_EQ(testing::spirv_val(plain->entry_points[i].spirv), "");
    EXPECT_EQ(testing::spirv_val(optimised->entry_points[i].spirv), "");
    // Different words show that the option really reaches shaderc; without this check a setting
    // that was ignored would still pass the two validations.
    EXPECT_NE(plain->entry_points[i].spirv, optimised->entry_points[i].spirv);
  }
}

TEST(WgslFrontEnd, ALoweringFaultIsAnErrorNotACrash) {
  // The broken GLSL goes straight to compile_glsl, since lower would read it as WGSL and refuse it
  // with a place in the text.
  const auto spirv = compile_glsl("#version 450\nvoid main() { undeclared = 1; }\n", ShaderStage::Vertex);
  ASSERT_FALSE(spirv);
  EXPECT_EQ(spirv.error().line, 0u);
  // Only the fixed opening is compared, because the rest is the GLSL compiler's own wording.
  EXPECT_THAT(spirv.error().text(), HasSubstr("the lowered shader does not compile: "));
}

}  // namespace
}  // namespace render::wgsl
