// The per-instruction forms, one table per kind: arithmetic, flow control, texture sampling, and what is
// refused. Accepted programs are kept for the WGSL oracle, so each case sits in a whole shader that WGSL
// takes; the expected lines are the ones the case's instructions write, at the body's indentation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "logging/capture.h"
#include "sm3/opcodes.h"
#include "sm3/translate.h"
#include "testkit/sm3/assembler.h"
#include "testkit/sm3/corpus.h"
#include "testkit/sm3/kept_wgsl.h"

namespace sm3 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testkit::assemble_sm3;

// The lines given one body level deep (four spaces more for each level the text itself indents).
std::string indented(std::string_view lines) {
  std::string out;
  // The last line gets a newline even when the input has none, and a newline at the end of the
  // input adds no blank line. Empty input gives empty text.
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    out += "    ";
    out += lines.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
  return out;
}

// The declarations decide how the cases sample: s1 is a cube and s2 a volume, while s0 and s3 stay
// undeclared and count as 2D. Changing a line here changes the expected text of the texture cases.
constexpr std::string_view kPixelStart = R"(ps_3_0
dcl_texcoord0 v0
dcl_texcoord1 v1
dcl_color v2
dcl_cube s1
dcl_volume s2
)";
// Gives every wrapped case a colour output, so r0 and oC0 are in use even when the case names
// neither.
constexpr std::string_view kPixelEnd = "mov oC0, r0\n";

// The newline after the case's lines is added here, so a case must not need one of its own at the
// end.
std::string pixel_shader(std::string_view lines) { return fmt::format("{}{}\n{}", kPixelStart, lines, kPixelEnd); }

TranslatedShader translated_pixel(std::string_view lines, const TranslateOptions& options = {}) {
  auto shader = testkit::translate_kept(assemble_sm3(pixel_shader(lines)), options);
  // A failed translation is recorded without ending the test, and the empty shader returned below
  // lets the remaining cases of a table run. The error text is read only when the check fails.
  EXPECT_TRUE(shader) << shader.error().text();
  return shader ? std::move(*shader) : TranslatedShader{};
}

// A case pairs assembler lines with the WGSL they should become, written as if the body had no
// indentation; expect_forms adds it before comparing.
struct FormCase {
  std::string_view lines;
  std::string_view expected;
};

void expect_forms(std::span<const FormCase> cases, const TranslateOptions& options = {}) {
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // The expected text carries its indentation and its final newline, so a case of several lines
    // must match them as one unbroken run, with nothing in between. The rest of the module is not
    // compared.
    EXPECT_THAT(translated_pixel(c.lines, options).wgsl, HasSubstr(indented(c.expected)));
  }
}

TEST(Sm3Instructions, Arithmetic) {
  // Each case is a program of its own, so its counter starts afresh and its first local has number
  // 1, whatever the letter. The dst case shows the sharing: its l1 is followed by t2. Writes of
  // one or four components need no t local; those of two or three do. The rcp and rsq cases also
  // pin the zero operand, for which select takes the literal instead of the division or root.
  const FormCase cases[] = {
      {"mov r0, c3", "r0 = c[3].xyzw;"},
      {"mul r0.w, r1.x, c0.y", "r0.w = (r1.x * c[0].y);"},
      {"rcp r1.xy, r2.w",
       "let t1 = vec2<f32>(select(1.0 / r2.w, 3.4028234663852885e38, r2.w == 0.0));\nr1.x = t1.x;\nr1.y = t1.y;"},
      {"add_sat r0, r1, -r2", "r0 = clamp((r1.xyzw + (-r2.xyzw)), vec4<f32>(0.0), vec4<f32>(1.0));"},
      {"mov r0.xz, r1", "let t1 = r1.xz;\nr0.x = t1.x;\nr0.z = t1.y;"},
      {"add r0.yw, r1, r2.z", "let t1 = (r1.yw + r2.zz);\nr0.y = t1.x;\nr0.w = t1.y;"},
      {"sub r0, r1_abs, -r2_abs", "r0 = (abs(r1.xyzw) - (-abs(r2.xyzw)));"},
      {"mad r0.x, r1, r2.y, c4.zwxy", "r0.x = (r1.x * r2.y + c[4].z);"},
      {"rsq r0.z, r1.y", "r0.z = select(inverseSqrt(abs(r1.y)), 3.4028234663852885e38, r1.y == 0.0);"},
      {"dp3 r0, r1, -r2.wzyx", "r0 = vec4<f32>(dot((r1.xyzw).xyz, ((-r2.wzyx)).xyz));"},
      {"dp4 r0.x, r1, c2", "r0.x = dot((r1.xyzw).xyzw, (c[2].xyzw).xyzw);"},
      {"min r0, r1, v0", "r0 = min(r1.xyzw, v0.xyzw);"},
      {"max r0.xyz, r1, r2", "let t1 = max(r1.xyz, r2.xyz);\nr0.x = t1.x;\nr0.y = t1.y;\nr0.z = t1.z;"},
      {"slt r0, r1, r2", "r0 = select(vec4<f32>(0.0), vec4<f32>(1.0), r1.xyzw < r2.xyzw);"},
      {"sge r0.x, r1, r2", "r0.x = select(0.0, 1.0, r1.x >= r2.x);"},
      {"exp r0, r1.x", "r0 = exp2(r1.xxxx);"},
      {"log r0.x, r1.w", "r0.x = log2(abs(r1.w));"},
      {"lit r0, r1", "let l1 = sm3_lit(r1.xyzw);\nr0 = l1;"},
      {"dst r0.yz, r1, r2",
       "let l1 = vec4<f32>(1.0, (r1.xyzw).y * (r2.xyzw).y, (r1.xyzw).z, (r2.xyzw).w);\nlet t2 = l1.yz;\nr0.y = t2.x;\nr0.z = t2.y;"},
      {"lrp r0, r1, r2, r3", "r0 = mix(r3.xyzw, r2.xyzw, r1.xyzw);"},
      {"frc r0.xy, r1", "let t1 = fract(r1.xy);\nr0.x = t1.x;\nr0.y = t1.y;"},
      {"pow r0.x, r1.x, r2.y", "r0.x = pow(abs(r1.x), r2.y);"},
      {"sgn r0, r1", "r0 = sign(r1.xyzw);"},
      {"abs r0, -r1", "r0 = abs((-r1.xyzw));"},
      {"nrm r0.xyz, r1",
       "let n1 = r1.xyz;\nlet t2 = select(vec3<f32>(0.0), normalize(n1), dot(n1, n1) > 0.0);\nr0.x = t2.x;\nr0.y = t2.y;\nr0.z = t2.z;"},
      {"nrm r0, r1", "let n1 = r1.xyzw;\nr0 = select(vec4<f32>(0.0), normalize(n1), dot(n1, n1) > 0.0);"},
      {"nrm r0.w, r1", "r0.w = sign(r1.w);"},
      {"sincos r0.x, r1.w", "r0.x = cos(r1.w);"},
      {"sincos r0.y, r1.z", "r0.y = sin(r1.z);"},
      {"sincos r0.xy, r1.x", "let t1 = vec2<f32>(cos(r1.x), sin(r1.x));\nr0.x = t1.x;\nr0.y = t1.y;"},
      {"cmp r0, r1, r2, r3", "r0 = select(r3.xyzw, r2.xyzw, r1.xyzw >= vec4<f32>(0.0));"},
      {"dp2add r0.x, r1, r2, r3.z", "r0.x = (dot((r1.xyzw).xy, (r2.xyzw).xy) + r3.z);"},
      {"dsx r0, v0", "r0 = dpdx(v0.xyzw);"},
      {"dsy r0.y, v1.x", "r0.y = dpdy(v1.x);"},
      {"mul_x2 r0, r1, r2", "r0 = ((r1.xyzw * r2.xyzw) * vec4<f32>(2.0));"},
      {"mov_sat_d2 r0.x, r1", "r0.x = (clamp(r1.x, 0.0, 1.0) * 0.5);"},
      {"mov_x8 r0.xy, r1", "let t1 = (r1.xy * vec2<f32>(8.0));\nr0.x = t1.x;\nr0.y = t1.y;"},
      {"mov_d8 r0, r1", "r0 = (r1.xyzw * vec4<f32>(0.125));"},
      {"mov oC1.x, r0.y\nmov r0, oC1", "oc1.x = r0.y;\nr0 = oc1.xyzw;"},
  };
  expect_forms(cases);
}

TEST(Sm3Instructions, RegistersMarkedAsUsed) {
  // c3 is read twice and c9 is named ahead of it in the second line, so the check below shows that
  // constants are listed once each and in rising order.
  const TranslatedShader shader = translated_pixel("mov r0, c3\nadd r5.x, c9, c3\nmov oC2.y, r5.x");
  EXPECT_THAT(shader.used_constants, ElementsAre(3u, 9u));
  // Output 0 comes from the closing mov that pixel_shader adds and 2 from the case itself; the
  // unused 1 between them is left out.
  EXPECT_THAT(shader.color_outputs, ElementsAre(0u, 2u));
  // Each temp in use is declared once, zeroed, in rising order and ahead of the first instruction.
  // r1 to r4 appear nowhere and get no declaration.
  EXPECT_THAT(shader.wgsl, HasSubstr("    var r0 = vec4<f32>(0.0);\n    var r5 = vec4<f32>(0.0);\n    r0 = c[3]"));
  // The returned struct takes just the colours in use, in order of their numbers.
  EXPECT_THAT(shader.wgsl, HasSubstr("    return PsOut(oc0, oc2);\n}\n"));
  // A destination without components writes nothing and reads nothing.
  const TranslatedShader empty = translated_pixel(".instr 1 2\n.token 0x80000003 0x80E40001");
  // Both names must be missing from the whole module, declarations included. That holds because
  // translate_op returns on an empty mask before it renders a source or names the destination.
  EXPECT_THAT(empty.wgsl, Not(HasSubstr("r3")));
  EXPECT_THAT(empty.wgsl, Not(HasSubstr("r1")));
}

TEST(Sm3Instructions, FlowControl) {
  // The nested case shows three rules at once: the loop variable and the local share a counter
  // (rep1, then t2), each open block adds four spaces, and "} else {" returns to the indentation
  // of its if. The loop with count -1 is accepted and its condition is false from the start.
  // Controls 0 and 7 both compare for equality. The two texkill cases expect the same line, since
  // swizzle and modifier do not count there.
  const FormCase cases[] = {
      {"if b3\nmov r0, c0\nendif", "if ((bc[0][3] != 0u)) {\n    r0 = c[0].xyzw;\n}"},
      {"defb b9, true\nif b9\nendif", "if (true) {\n}"},
      {"defb b9, false\nif b9\nendif", "if (false) {\n}"},
      {"defi i0, 4, 0, 0, 0\nrep i0\nmov r0, c0\nendrep",
       "for (var rep1: i32 = 0; rep1 < 4; rep1++) {\n    r0 = c[0].xyzw;\n}"},
      {"defi i0, 255, 0, 0, 0\nrep i0\nendrep", "for (var rep1: i32 = 0; rep1 < 255; rep1++) {\n}"},
      {"defi i0, -1, 0, 0, 0\nrep i0\nendrep", "for (var rep1: i32 = 0; rep1 < -1; rep1++) {\n}"},
      {"defi i1, 2, 0, 0, 0\nrep i1\nifc_gt r0.x, c0.y\nmov r0.xy, r1\nelse\nnop\nendif\nendrep",
       "for (var rep1: i32 = 0; rep1 < 2; rep1++) {\n"
       "    if (r0.x > c[0].y) {\n"
       "        let t2 = r1.xy;\n"
       "        r0.x = t2.x;\n"
       "        r0.y = t2.y;\n"
       "    } else {\n"
       "    }\n"
       "}"},
      {"ifc_c0 r0.x, r1.y\nendif", "if (r0.x == r1.y) {\n}"},
      {"ifc_gt r0.x, r1.y\nendif", "if (r0.x > r1.y) {\n}"},
      {"ifc_eq r0.x, r1.y\nendif", "if (r0.x == r1.y) {\n}"},
      {"ifc_ge r0.x, r1.y\nendif", "if (r0.x >= r1.y) {\n}"},
      {"ifc_lt r0.w, -r1.yzxw\nendif", "if (r0.w < (-r1.y)) {\n}"},
      {"ifc_ne r0.x, r1.y\nendif", "if (r0.x != r1.y) {\n}"},
      {"ifc_le r0.x, r1.y\nendif", "if (r0.x <= r1.y) {\n}"},
      {"ifc_c7 r0.x, r1.y\nendif", "if (r0.x == r1.y) {\n}"},
      {"texkill r1", "if (any(r1.xyz < vec3<f32>(0.0))) { discard; }"},
      {"texkill -r1_abs.x", "if (any(r1.xyz < vec3<f32>(0.0))) { discard; }"},
      {"mov r0, c0\nnop\nmov r1, c1", "r0 = c[0].xyzw;\nr1 = c[1].xyzw;"},
  };
  expect_forms(cases);
  // The registers are used in the order 3, 0 and reported in rising order.
  const TranslatedShader shader = translated_pixel("if b3\nendif\nif b0\nendif");
  EXPECT_THAT(shader.used_bools, ElementsAre(0u, 3u));
  // A boolean defined in the shader is written as a literal, so the caller need not supply it and
  // it is not listed.
  EXPECT_THAT(translated_pixel("defb b3, true\nif b3\nendif").used_bools, IsEmpty());
}

TEST(Sm3Instructions, TextureSampling) {
  // The sampler's dimension decides how many coordinates are passed: xy for the undeclared s0, xyz
  // for the cube s1 and the volume s2. The source's swizzle and modifier are settled in the co1
  // line, so the call itself always reads plain co1 components. With a partial mask the counter
  // goes on from co1 to t2.
  const FormCase cases[] = {
      {"texld r0, v0, s0", "let co1 = v0.xyzw;\nr0 = textureSample(tex0, smp0, co1.xy);"},
      {"texldp r0, v0, s0", "let co1 = v0.xyzw;\nr0 = textureSample(tex0, smp0, co1.xy / co1.w);"},
      {"texldb r0, v0, s0", "let co1 = v0.xyzw;\nr0 = textureSampleBias(tex0, smp0, co1.xy, co1.w);"},
      {"texldl r0, v0, s0", "let co1 = v0.xyzw;\nr0 = textureSampleLevel(tex0, smp0, co1.xy, co1.w);"},
      {"texld r0, v0, s1", "let co1 = v0.xyzw;\nr0 = textureSample(tex1, smp1, co1.xyz);"},
      {"texldp r0, v1.zwxy, s2", "let co1 = v1.zwxy;\nr0 = textureSample(tex2, smp2, co1.xyz / co1.w);"},
      {"texld r0.xy, v0, s0",
       "let co1 = v0.xyzw;\nlet t2 = (textureSample(tex0, smp0, co1.xy)).xy;\nr0.x = t2.x;\nr0.y = t2.y;"},
      {"texld_sat r0, -v0_abs, s0",
       "let co1 = (-abs(v0.xyzw));\nr0 = clamp(textureSample(tex0, smp0, co1.xy), vec4<f32>(0.0), vec4<f32>(1.0));"},
  };
  expect_forms(cases);

  TranslateOptions options;
  // Sampler 3 has no declaration in the common start, so it counts as 2D and may be a comparison
  // sampler; 1 and 2 are a cube and a volume there and would be refused.
  options.comparison_samplers = {3};
  // The first two cases expect the same text because a compare call has no place for a bias. The
  // third shows the single result spread to a vec4 first and then cut to the mask.
  const FormCase comparisons[] = {
      {"texld r0, v0, s3", "let co1 = v0.xyzw;\nr0 = vec4<f32>(textureSampleCompare(tex3, smp3, co1.xy, co1.z));"},
      {"texldb r0, v0, s3", "let co1 = v0.xyzw;\nr0 = vec4<f32>(textureSampleCompare(tex3, smp3, co1.xy, co1.z));"},
      {"texldl r0.x, v0, s3",
       "let co1 = v0.xyzw;\nr0.x = (vec4<f32>(textureSampleCompareLevel(tex3, smp3, co1.xy, co1.z))).x;"},
  };
  expect_forms(comparisons, options);
  // The projected compare sample of a 2D comparison sampler 2.
  options.comparison_samplers = {2};
  // This listing is a whole shader because the common start declares s2 as a volume, which a
  // comparison sampler may not be. It writes oC0 directly and so needs no closing mov.
  const auto projected = testkit::translate_kept(assemble_sm3("ps_3_0\ndcl_texcoord0 v0\ntexldp oC0, v0, s2\n"), options);
  // Ends the test on failure, since the next check reads through the result.
  ASSERT_TRUE(projected) << projected.error().text();
  // The reference value is divided by w along with the coordinates.
  EXPECT_THAT(projected->wgsl,
              HasSubstr("    oc0 = vec4<f32>(textureSampleCompare(tex2, smp2, co1.xy / co1.w, co1.z / co1.w));\n"));
}

// The listing is either the lines of a pixel shader's body or a whole vertex shader. The text is
// the complete message, whose beginning tells an unsupported construct from a malformed shader.
struct RefusalCase {
  std::string_view listing;
  std::string_view text;
};

void expect_refusals(std::span<const RefusalCase> cases, const TranslateOptions& options = {}) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.listing);
    // Only a listing that starts with vs_ is taken as it stands; anything else is wrapped in the
    // common pixel shader.
    const std::string listing = c.listing.starts_with("vs_") ? std::string(c.listing) : pixel_shader(c.listing);
    // This calls translate itself and not translate_kept, since a refused program has no WGSL to
    // keep. The events logged during the call are captured with the result.
    const auto [shader, events] = logging::capture_events([&] { return translate(assemble_sm3(listing), options); });
    // A fatal check leaves this helper but not the test that called it: the rest of the table is
    // skipped. It has to come first because error() is read next.
    ASSERT_FALSE(shader);
    EXPECT_EQ(shader.error().text(), c.text);
    // The two kinds differ in logging: an unsupported construct logs an event whose reason equals
    // the error's detail, a malformed shader logs nothing. Only the first event is examined.
    if (shader.error().kind == TranslateErrorKind::Unsupported) {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events[0].field("reason"), shader.error().detail);
    } else {
      EXPECT_THAT(events, IsEmpty());
    }
  }
}

TEST(Sm3Instructions, RefusedOpcodes) {
  // The predicated cases use add and mov, which are accepted without a predicate, so the predicate
  // alone causes the refusal. An opcode is refused before its operands are counted or read, which
  // is why ret and endloop can stand without any. Opcodes without a name, such as 64 and 200, are
  // reported by number.
  const RefusalCase cases[] = {
      {"(p0.x) add r0, r1, r2", "unsupported: predicated instruction"},
      {"(!p0.y) mov r0, r1", "unsupported: predicated instruction"},
      {"m4x4 r0, v0, c0", "unsupported: opcode m4x4"},
      {"m4x3 r0, v0, c0", "unsupported: opcode m4x3"},
      {"m3x4 r0, v0, c0", "unsupported: opcode m3x4"},
      {"m3x3 r0, v0, c0", "unsupported: opcode m3x3"},
      {"m3x2 r0, v0, c0", "unsupported: opcode m3x2"},
      {"call l0", "unsupported: opcode call"},
      {"callnz l0, b0", "unsupported: opcode callnz"},
      {"loop aL, i0", "unsupported: opcode loop"},
      {"ret", "unsupported: opcode ret"},
      {"endloop", "unsupported: opcode endloop"},
      {"label l0", "unsupported: opcode label"},
      {"crs r0, r1, r2", "unsupported: opcode crs"},
      {"break", "unsupported: opcode break"},
      {"breakc_gt r0.x, r1.x", "unsupported: opcode breakc"},
      {"mova a0, r0", "unsupported: opcode mova"},
      {"bem r0, r1, r2", "unsupported: opcode bem"},
      {"texldd r0, v0, s0, v1, v2", "unsupported: opcode texldd"},
      {"setp_gt p0, r0, r1", "unsupported: opcode setp"},
      {"breakp p0.x", "unsupported: opcode breakp"},
      {"op64 r0, r1", "unsupported: opcode op64"},
      {"op200 r0, r1", "unsupported: opcode op200"},
  };
  expect_refusals(cases);
}

TEST(Sm3Instructions, RefusedOperands) {
  // The cases reach the refusals by different routes. Sources fail in put_source or
  // put_source_register and destinations in put_dest_register, while texkill names its register
  // directly and must still refuse relative addressing. The sincos masks all name z or w. The last
  // group has fewer sources than the opcode's row asks for, which is reported as malformed, so
  // this table runs both branches of expect_refusals.
  const RefusalCase cases[] = {
      {"dp3 r0, r1_mod2, r2", "unsupported: source modifier 2"},
      {"mov r0, !r1", "unsupported: source modifier 13"},
      {"mov r0, c2[a0.x]", "unsupported: relative addressing"},
      {"mov r0[a0.x], r1", "unsupported: relative addressing"},
      {"texkill r1[aL]", "unsupported: relative addressing"},
      {"mov r0, vPos", "unsupported: register type Misc"},
      {"mov r0, i0", "unsupported: register type ConstInt"},
      {"mov r0, b0", "unsupported: register type ConstBool"},
      {"mov r0, aL", "unsupported: register type Loop"},
      {"mov r0, s0", "unsupported: register type Sampler"},
      {"mov r0, a0", "unsupported: register type Addr"},
      {"mov r0, oDepth", "unsupported: register type DepthOut"},
      {"mov r0, p0", "unsupported: register type Predicate"},
      {"mov r0, [20]1", "unsupported: register type Other(20)"},
      {"mov v0, r0", "unsupported: destination register type Input"},
      {"mov oDepth, r0", "unsupported: destination register type DepthOut"},
      {"mov c0, r0", "unsupported: destination register type Const"},
      {"mov a0, r0", "unsupported: destination register type Addr"},
      {"sincos r0.z, r1.x", "unsupported: sincos mask"},
      {"sincos r0.xyz, r1.x", "unsupported: sincos mask"},
      {"sincos r0, r1.x", "unsupported: sincos mask"},
      {"add r0, r1", "malformed shader: missing source operand"},
      {"mad r0, r1, r2", "malformed shader: missing source operand"},
      {"texld r0, v0", "malformed shader: missing source operand"},
      {"ifc_gt r0.x", "malformed shader: missing source operand"},
      {".instr 38 0", "malformed shader: missing source operand"},
      {".instr 40 0", "malformed shader: missing source operand"},
      {".instr 1 1\n.token 0x800F0000", "malformed shader: missing source operand"},
  };
  expect_refusals(cases);
}

TEST(Sm3Instructions, RefusedFlowControl) {
  // Together with the accepted count of 255 in the FlowControl test, the refused 256 fixes the
  // limit from both sides. rep c0 is refused although c0 has a value, because that is a float
  // constant. Two kinds of imbalance are covered: a closing instruction that finds no block or the
  // wrong one, such as a second else, and a block still open when the program ends.
  const RefusalCase cases[] = {
      {"rep i1", "unsupported: rep with non-def'd integer constant"},
      {"def c0, 4, 0, 0, 0\nrep c0\nendrep", "unsupported: rep with non-def'd integer constant"},
      {"defi i0, 256, 0, 0, 0\nrep i0\nendrep", "unsupported: rep count 256"},
      {"defi i0, 2147483647, 0, 0, 0\nrep i0\nendrep", "unsupported: rep count 2147483647"},
      {"endif", "unsupported: unbalanced flow control"},
      {"else", "unsupported: unbalanced flow control"},
      {"endrep", "unsupported: unbalanced flow control"},
      {"if b0", "unsupported: unbalanced flow control"},
      {"defi i0, 1, 0, 0, 0\nrep i0", "unsupported: unbalanced flow control"},
      {"defi i0, 1, 0, 0, 0\nrep i0\nendif", "unsupported: unbalanced flow control"},
      {"if b0\nendrep", "unsupported: unbalanced flow control"},
      {"if b0\nelse\nelse\nendif", "unsupported: unbalanced flow control"},
      {"defi i0, 1, 0, 0, 0\nrep i0\nelse\nendrep", "unsupported: unbalanced flow control"},
      {"if b0\nendif\nendif", "unsupported: unbalanced flow control"},
  };
  expect_refusals(cases);
}

TEST(Sm3Instructions, RefusedSamples) {
  // The vertex cases are whole programs, and the stage is checked before anything else about the
  // sample. The control cases use 3, the first value out of range, and 255.
  const RefusalCase cases[] = {
      {"vs_3_0\ndcl_position v0\ndcl_position o0\ntexld r0, v0, s0\nmov o0, r0", "unsupported: texture sampling in a vertex shader"},
      {"vs_3_0\ndcl_position v0\ndcl_position o0\ntexldl o0, v0, s0", "unsupported: texture sampling in a vertex shader"},
      {"texld_c3 r0, v0, s0", "unsupported: texld control 3"},
      {"texld_c255 r0, v0, s0", "unsupported: texld control 255"},
      {"texld r0, v0, s1", "unsupported: comparison sampler s1 is not 2D"},
      {"texldl r0, v0, s2", "unsupported: comparison sampler s2 is not 2D"},
  };
  TranslateOptions options;
  // The whole table runs with these options. They matter only to the last two cases: the vertex
  // and control refusals come before the comparison check is reached, and s0 is not in the set.
  options.comparison_samplers = {1, 2};
  expect_refusals(cases, options);
}

// What the parser never makes but a program built in code may hold: an opcode that writes, without its
// destination.
TEST(Sm3Instructions, RefusedWithoutDestination) {
  const SourceParam source{{RegisterType{RegisterKind::Temp}, 1}};
  // Mov and pow are caught by the check in translate_op and have their names in the message. 66
  // and 95 are the sampling opcodes, which translate_texture checks itself with one fixed message,
  // so both expect the same text.
  for (const auto& [opcode, text] : {std::pair{1u, "unsupported: opcode mov without destination"},
                                     std::pair{32u, "unsupported: opcode pow without destination"},
                                     std::pair{66u, "unsupported: texld without destination"},
                                     std::pair{95u, "unsupported: texld without destination"}}) {
    ShaderProgram program;
    program.is_pixel = true;
    // The nullopt is the missing destination; the instruction is not predicated, since that would
    // be refused first.
    Op op{opcode, 0, false, std::nullopt, {}};
    // Two sources are enough for every opcode in the list. With too few, the source count would
    // fail first and the error would be a malformed shader instead of the one expected.
    op.sources.push_back(source);
    op.sources.push_back(source);
    program.instructions.push_back(op);
    // The program goes straight to the emitter, because the parser would not produce it.
    const auto shader = emit::emit_wgsl(program, {});
    ASSERT_FALSE(shader);
    EXPECT_EQ(shader.error().text(), text);
  }
}

// Every form the emitter accepts, in programs of 20 to 200 instructions of both stages; the WGSL oracle
// checks each module.
TEST(Sm3Instructions, RandomProgramsTranslate) {
  for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(40, 20, 200, 7)) {
    // The listing is attached to any failure below, so a failing random program can be read and
    // assembled again.
    SCOPED_TRACE(sample.listing);
    const auto shader = testkit::translate_kept(sample.bytes);
    ASSERT_TRUE(shader) << shader.error().text();
    EXPECT_EQ(shader->is_pixel, sample.is_pixel);
    // Parsing the same bytes separately compares the instruction count with the one the generator
    // recorded, so an instruction lost or split by the parser shows up even when the translation
    // succeeds.
    const auto program = parse::parse_shader(sample.bytes);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->instructions.size(), sample.instruction_count);
  }
}

}  // namespace
}  // namespace sm3
