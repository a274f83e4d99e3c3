// WGSL modules in the translator's form, compiled through the GPU layer and drawn on lavapipe into 4 × 4
// targets: each pixel is compared with the value worked out by hand.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpuapi/gpuapi.h"
#include "testkit/gpu/gpu.h"

namespace render::wgsl {
namespace {

namespace gpuapi = render::gpuapi;

// One triangle covers the whole target without a vertex buffer. Index 0 gives (-1, -1), index 1
// gives (3, -1) since 2 & 2 is 2, and index 2 gives (-1, 3) since 4 & 2 is 0.
constexpr std::string_view kFullscreen = R"(
@vertex
fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32((2u * i) & 2u) * 2.0 - 1.0, f32(i & 2u) * 2.0 - 1.0, 0.0, 1.0);
}
)";

using Rgba = std::array<int, 4>;

// Shared by the tests below: helpers that turn WGSL text and plain numbers into GPU objects on the
// base class's context, and draw(), which runs a whole frame and reads it back.
class WgslDraw : public testkit::gpu::GpuTest {
 protected:
  // A refused module is recorded as a test failure with the compiler's message, and an empty
  // handle is returned so that the caller can go on.
  gpuapi::ShaderModule module(std::string_view text) {
    auto m = context->device.create_shader_module({.label = "test", .wgsl = text});
    EXPECT_TRUE(m) << m.error().message;
    return m ? *m : gpuapi::ShaderModule();
  }

  gpuapi::BindGroupLayout layout(std::vector<gpuapi::BindGroupLayoutEntry> entries) {
    auto l = context->device.create_bind_group_layout({.label = "test", .entries = std::move(entries)});
    EXPECT_TRUE(l) << l.error().message;
    return *l;
  }

  gpuapi::Buffer uniform(std::span<const std::byte> bytes) {
    // The size is at least 16 bytes, so an empty span still gets a buffer. CopyDst is needed for
    // the queue write below.
    auto b = context->device.create_buffer({.label = "constants", .size = std::max<std::uint64_t>(bytes.size(), 16),
                                            .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
    EXPECT_TRUE(b);
    context->queue.write_buffer(*b, 0, bytes);
    return *b;
  }

  // Draws the fragment module over a 4 × 4 target cleared to `clear`, with bind groups 0 to 2 (missing
  // ones empty), and returns its pixels.
  std::vector<Rgba> draw(std::string_view fragment, std::vector<std::pair<std::uint32_t, gpuapi::BindGroupLayout>> layouts = {},
                         std::vector<std::pair<std::uint32_t, gpuapi::BindGroup>> groups = {}, gpuapi::Color clear = {0, 0, 1, 1}) {
    const auto& device = context->device;
    std::vector<gpuapi::BindGroupLayout> group_layouts(3);
    // Slots the caller leaves out stay null here and get an empty layout in the next loop. An
    // index must be below 3, as nothing checks it.
    for (auto& [index, l] : layouts) group_layouts[index] = l;
    for (auto& l : group_layouts) {
      if (!l) l = layout({});
    }
    auto pipeline_layout = device.create_pipeline_layout({.label = "test", .bind_group_layouts = group_layouts});
    EXPECT_TRUE(pipeline_layout);
    gpuapi::RenderPipelineDescriptor d;
    d.label = "test";
    d.layout = *pipeline_layout;
    d.vertex.module = module(kFullscreen);
    // The target format has to equal that of the texture created below, or the pipeline does not
    // fit the pass.
    d.fragment = gpuapi::FragmentState{.module = module(fragment), .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
    auto pipeline = device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline) << pipeline.error().message;
    // An empty result makes the 16-pixel checks in the tests fail, instead of drawing with a
    // pipeline that does not exist.
    if (!pipeline) return {};
    // CopySrc is there for the readback, RenderAttachment for the draw.
    auto target = device.create_texture({.label = "target", .size = {4, 4, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                         .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    auto view = target->create_view();
    auto encoder = device.create_command_encoder("draw");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {
        gpuapi::RenderPassColorAttachment{.view = *view, .load_op = gpuapi::LoadOp::Clear, .clear_value = clear}};
    {
      // The pass lives in its own block, so it is destroyed before encoder.finish() is called.
      gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "draw", .color_attachments = colors});
      pass.set_pipeline(*pipeline);
      for (std::uint32_t i = 0; i < 3; ++i) {
        // Stays null when the caller gave no group for this slot. If an index appears twice, the
        // last one wins.
        gpuapi::BindGroup group;
        for (auto& [index, g] : groups) {
          if (index == i) group = g;
        }
        if (!group) {
          // Built from the layout in the same slot, which has no entries when the caller left the
          // slot out. Layouts and groups must therefore be passed in pairs with the same index.
          auto empty = device.create_bind_group({.label = "empty", .layout = group_layouts[i]});
          group = *empty;
        }
        pass.set_bind_group(i, group);
      }
      pass.draw(3);
    }
    // The submit has to come before read_image, which reads what this draw left in the target.
    context->queue.submit(encoder.finish());
    const testkit::Image image = testkit::gpu::read_image(device, *target);
    std::vector<Rgba> pixels;
    // Four bytes make one pixel, so the 4 × 4 target gives 16 entries. The bound i + 3 keeps the
    // last access inside the data.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      pixels.push_back({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]});
    }
    return pixels;
  }

  // c (256 vec4) at group 1 binding 0, and bc (2 uvec4) at binding 1 when given.
  std::pair<gpuapi::BindGroupLayout, gpuapi::BindGroup> constants(const std::vector<float>& c, const std::vector<std::uint32_t>& bc = {}) {
    std::vector<gpuapi::BindGroupLayoutEntry> entries = {
        {.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .buffer = gpuapi::BufferBindingLayout{}}};
    // Padded with zeros to 1024 floats (4096 bytes), the full size of the array the shader
    // declares. The copy is unchecked, so c may hold at most 1024 values; vec4 number n starts at
    // float 4n.
    std::vector<float> floats(256 * 4, 0.0f);
    std::copy(c.begin(), c.end(), floats.begin());
    std::vector<gpuapi::BindGroupEntry> bindings = {{.binding = 0, .buffer = gpuapi::BufferBinding{.buffer = uniform(std::as_bytes(std::span(floats)))}}};
    // Layout entry and binding are added together, since a bind group must match its layout.
    // Without bc the shader must not declare binding 1.
    if (!bc.empty()) {
      entries.push_back({.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .buffer = gpuapi::BufferBindingLayout{}});
      // Eight words are the two vec4<u32> of the shader's bc, and bc may not be longer.
      std::vector<std::uint32_t> words(8, 0);
      std::copy(bc.begin(), bc.end(), words.begin());
      bindings.push_back({.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = uniform(std::as_bytes(std::span(words)))}});
    }
    auto l = layout(entries);
    auto g = context->device.create_bind_group({.label = "constants", .layout = l, .entries = bindings});
    EXPECT_TRUE(g) << g.error().message;
    return {l, *g};
  }
};

// The 8-bit value a channel stores: clamped to 0..1, scaled and rounded. 0.35 gives 89.25 and so
// 89; 1.05 clamps to 255; 0.5 gives 127.5, which lround takes up to 128.
int unorm(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The default tolerance of 1 allows for a tie such as 127.5 being rounded the other way. The size
// check returns early, so an empty result from draw() is never indexed.
void expect_all(const std::vector<Rgba>& pixels, Rgba want, int tolerance = 1) {
  ASSERT_EQ(pixels.size(), 16u);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixels[i][k], want[k], tolerance) << "pixel " << i << " channel " << k;
  }
}

// The diagnostic directive stands first because WGSL wants directives ahead of all declarations.
// The group and binding of c match what constants() builds.
constexpr std::string_view kPixelHead = R"(diagnostic(off, derivative_uniformity);
@group(1) @binding(0) var<uniform> c: array<vec4<f32>, 256>;
struct PsOut {
    @location(0) oc0: vec4<f32>,
}
)";

// Declarations land at module scope, between the head and main; the body lands inside main, where
// it assigns oc0. The body must end its last statement itself, as the return is appended directly.
std::string pixel(std::string_view declarations, std::string_view body) {
  return std::string(kPixelHead) + std::string(declarations) + "@fragment\nfn main() -> PsOut {\n    var oc0 = vec4<f32>(0.0);\n" +
         std::string(body) + "    return PsOut(oc0);\n}\n";
}

TEST_F(WgslDraw, ConstantsAndUniforms) {
  const auto [l, g] = constants({0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
  // The local d0 starts its scope after its own declaration, so the initialiser still reads the
  // module constant.
  const std::string text = pixel("const d0: vec4<f32> = vec4<f32>(0.25, 0.5, 0.75, 1.0);\n",
                                 "    let d0 = d0;\n    oc0 = d0.xyzw * vec4<f32>(1.0, 1.0, 1.0, 0.5) + c[1].xyzw;\n");
  // The sums are 0.25 + 0.1, 0.5 + 0.2, 0.75 + 0.3 and 1.0 * 0.5 + 0.4, where c[1] is floats 4 to
  // 7. The third exceeds 1 and shows the clamp on writing.
  expect_all(draw(text, {{1, l}}, {{1, g}}), {unorm(0.35f), unorm(0.7f), unorm(1.05f), unorm(0.9f)});
}

TEST_F(WgslDraw, BooleanConstantBranch) {
  const std::string text = "@group(1) @binding(1) var<uniform> bc: array<vec4<u32>, 2>;\n";
  const std::string module = pixel(text, R"(    if ((bc[1][2] != 0u)) {
        oc0 = vec4<f32>(1.0, 0.0, 0.0, 1.0);
    } else {
        oc0 = vec4<f32>(0.0, 1.0, 0.0, 1.0);
    }
)");
  {
    // bc[1][2] is word 1 * 4 + 2 = 6. Here it alone is set, and in the second case it alone is
    // clear, so reading a wrong word picks the wrong colour in both.
    const auto [l, g] = constants({}, {0, 0, 0, 0, 0, 0, 1, 0});  // b6 set
    expect_all(draw(module, {{1, l}}, {{1, g}}), {255, 0, 0, 255}, 0);
  }
  {
    const auto [l, g] = constants({}, {1, 1, 1, 1, 1, 1, 0, 1});  // b6 clear
    expect_all(draw(module, {{1, l}}, {{1, g}}), {0, 255, 0, 255}, 0);
  }
}

TEST_F(WgslDraw, RepLoopAndLit) {
  const auto [l, g] = constants({0.5f, 0.25f, 0.0f, 2.0f});
  // z is written only if both s.x and s.y are positive, which the input meets; w keeps its initial
  // 1. The exponent 2 lies within the clamp and passes unchanged.
  const std::string module = pixel(R"(fn sm3_lit(s: vec4<f32>) -> vec4<f32> {
    let p = clamp(s.w, -127.9961, 127.9961);
    var r = vec4<f32>(1.0, 0.0, 0.0, 1.0);
    if (s.x > 0.0) { r.y = s.x; if (s.y > 0.0) { r.z = pow(s.y, p); } }
    return r;
}
)",
                                   R"(    var r0 = vec4<f32>(0.0);
    for (var rep1: i32 = 0; rep1 < 3; rep1++) {
        r0 = (r0.xyzw + vec4<f32>(0.125));
    }
    let l2 = sm3_lit(c[0].xyzw);
    oc0.x = r0.x;
    oc0.y = l2.y;
    oc0.z = l2.z;
    oc0.w = l2.w;
)");
  // Three times 0.125; lit of (0.5, 0.25, _, 2): y = 0.5, z = 0.25² = 0.0625, w = 1.
  expect_all(draw(module, {{1, l}}, {{1, g}}), {unorm(0.375f), unorm(0.5f), unorm(0.0625f), 255});
}

TEST_F(WgslDraw, VectorSelectAndComparison) {
  const auto [l, g] = constants({0.3f, 0.6f, 0.3f, 0.6f, 0.5f, 0.5f, 0.5f, 0.5f});
  const std::string module = pixel("", "    oc0 = select(vec4<f32>(0.25), vec4<f32>(1.0), c[0].xyzw < c[1].xyzw);\n");
  // select takes its second argument where the condition holds: 0.3 < 0.5 is true and 0.6 < 0.5 is
  // false, giving 1, 0.25, 1, 0.25. 0.25 scales to 63.75, far enough from a tie to compare
  // exactly.
  expect_all(draw(module, {{1, l}}, {{1, g}}), {255, unorm(0.25f), 255, unorm(0.25f)}, 0);
}

TEST_F(WgslDraw, DerivativeOfARamp) {
  // The fragment position grows by one a pixel across x; a ramp of a quarter of it has a derivative of 0.25
  // in x and 0 in y.
  const std::string module = R"(@fragment
fn main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    let ramp = p.x * 0.25 + p.y * 0.5;
    return vec4<f32>(dpdx(ramp), dpdy(ramp), dpdx(p.y), 1.0);
}
)";
  // One pixel along x adds 0.25 to the ramp and one along y adds 0.5, while p.y does not change
  // along a row. A dpdy of the opposite sign would clamp to 0 and fail.
  expect_all(draw(module), {unorm(0.25f), unorm(0.5f), 0, 255});
}

TEST_F(WgslDraw, DiscardKeepsTheClearColour) {
  const std::string module = R"(@fragment
fn main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    if (p.x < 2.0) { discard; }
    // A derivative after the discard: the demoted neighbours still take part.
    return vec4<f32>(1.0, dpdx(p.x) * 0.5, 0.0, 1.0);
}
)";
  const std::vector<Rgba> pixels = draw(module, {}, {}, {0, 0, 1, 1});
  ASSERT_EQ(pixels.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    // i % 4 is the column. Pixel centres lie at x = 0.5, 1.5, 2.5 and 3.5, so columns 0 and 1 are
    // discarded and stay blue. In the others dpdx(p.x) is 1, halved to 0.5.
    const Rgba want = i % 4 < 2 ? Rgba{0, 0, 255, 255} : Rgba{255, unorm(0.5f), 0, 255};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixels[i][k], want[k], 1) << "pixel " << i;
  }
}

TEST_F(WgslDraw, ComparisonSamplesGiveZeroAndOne) {
  const auto& device = context->device;
  auto depth = device.create_texture({.label = "depth", .size = {4, 4, 1}, .format = gpuapi::TextureFormat::Depth32Float,
                                      .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::TextureBinding});
  ASSERT_TRUE(depth);
  auto depth_view = depth->create_view();
  {
    auto encoder = device.create_command_encoder("clear depth");
    // Nothing is drawn: the clear alone fills the depth texture with 0.5, and the pass is ended
    // before the encoder finishes.
    encoder.begin_render_pass({.label = "clear depth",
                               .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view, .depth_clear_value = 0.5f}})
        .end();
    context->queue.submit(encoder.finish());
  }
  auto sampler = device.create_sampler({.label = "compare", .compare = gpuapi::CompareFunction::Less});
  ASSERT_TRUE(sampler);
  // The depth sample type and the comparison sampler type correspond to texture_depth_2d and
  // sampler_comparison in the shader, at the same bindings 0 and 16.
  auto l = layout({{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment,
                    .texture = gpuapi::TextureBindingLayout{.sample_type = gpuapi::TextureSampleType::Depth}},
                   {.binding = 16, .visibility = gpuapi::ShaderStages::Fragment,
                    .sampler = gpuapi::SamplerBindingLayout{.type = gpuapi::SamplerBindingType::Comparison}}});
  auto g = device.create_bind_group({.label = "shadow", .layout = l,
                                     .entries = {{.binding = 0, .texture_view = *depth_view}, {.binding = 16, .sampler = *sampler}}});
  ASSERT_TRUE(g) << g.error().message;
  // A reference below the stored 0.5 passes "less" (1), one above fails (0); the level form agrees.
  const std::string module = R"(@group(2) @binding(0) var tex0: texture_depth_2d;
@group(2) @binding(16) var smp0: sampler_comparison;
@fragment
fn main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = p.xy / 4.0;
    return vec4<f32>(textureSampleCompare(tex0, smp0, uv, 0.25), textureSampleCompare(tex0, smp0, uv, 0.75),
                     textureSampleCompareLevel(tex0, smp0, uv, 0.25), 1.0);
}
)";
  // All texels hold 0.5, so the position sampled makes no difference and the results are exactly 0
  // or 1, which permits a tolerance of 0.
  expect_all(draw(module, {{2, l}}, {{2, *g}}), {255, 0, 255, 255}, 0);
}

TEST_F(WgslDraw, ModulesAreRefusedWithTheirPlace) {
  // Column 22 is the closing brace, the token found where the semicolon was expected.
  auto refused = context->device.create_shader_module({.label = "broken", .wgsl = "fn f() { let a = 1.0 }"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot create the shader module 'broken': 1:22: expected ';' for variable declaration");
  // An entry point the module lacks is refused at the pipeline.
  gpuapi::RenderPipelineDescriptor d;
  d.label = "missing";
  d.layout = *context->device.create_pipeline_layout({.label = "empty"});
  // The module itself compiles, but its entry point is called main, so the name vs is not found.
  d.vertex = {.module = module(kFullscreen), .entry_point = "vs"};
  d.fragment = gpuapi::FragmentState{.module = module("@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }"),
                                     .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
  auto pipeline = context->device.create_render_pipeline(d);
  ASSERT_FALSE(pipeline);
  EXPECT_EQ(pipeline.error().message, "cannot create the render pipeline 'missing': the module has no vertex entry point 'vs'");
}

}  // namespace
}  // namespace render::wgsl
