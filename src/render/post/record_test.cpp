#include "render/post/record.h"

#include <gtest/gtest.h>

#include "render/material/state_bits.h"
#include "render/material/testing/material_records.h"
#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;
namespace mt = render::material::testing;

// A full-screen pass that writes its quad's vertex colour: what a flash draws with.
constexpr std::string_view kScreenVertex = R"(vs_3_0
dcl_position v0
dcl_color0 v1
dcl_position o0
dcl_color0 o1
mov o0, v0
mov o1, v1
)";
constexpr std::string_view kVertexColour = R"(ps_3_0
dcl_color0 v0
mov oC0, v0
)";

std::shared_ptr<const assets::zone::Material> screen_material(std::string name, std::size_t slot) {
  assets::zone::VertexDecl decl;
  decl.stream_count = 2;
  decl.routing[0] = {0, 0};  // position
  decl.routing[1] = {1, 2};  // colour bytes into colour 0
  const auto pass = mt::pass_of(mt::shader_of(kScreenVertex), mt::shader_of(kVertexColour), {},
                                std::make_shared<const assets::zone::VertexDecl>(decl));
  // The default word: no blending, every channel written, back faces culled (the quads face front).
  std::vector<assets::zone::StateBits> bits(1);
  bits[0].words = {static_cast<std::uint32_t>(render::material::kDefaultStateBits),
                   static_cast<std::uint32_t>(render::material::kDefaultStateBits >> 32)};
  return mt::material_of(std::move(name), mt::set_of("screen_colour", {{slot, mt::technique_of({pass})}}), bits);
}

class PostRecord : public testkit::gpu::GpuTest {
 protected:
  // The frame's constant bank and its two bind groups, as the renderer makes them.
  void make_banks() {
    banks = *context->device.create_buffer(
        {.label = "constant banks", .size = 1 << 20, .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
    bools = *context->device.create_buffer({.label = "bool constants", .size = 32, .usage = gpuapi::BufferUsage::Uniform});
    const gpuapi::BufferBinding window{.buffer = banks, .offset = 0, .size = 4096};
    vs = *context->device.create_bind_group(
        {.label = "vs constants", .layout = materials->vs_constants_layout, .entries = {{.binding = 0, .buffer = window}}});
    ps = *context->device.create_bind_group({.label = "ps constants",
                                             .layout = materials->ps_constants_layout,
                                             .entries = {{.binding = 0, .buffer = window},
                                                         {.binding = 1, .buffer = gpuapi::BufferBinding{.buffer = bools}}}});
  }

  void SetUp() override {
    GpuTest::SetUp();
    if (!context) return;
    materials = render::material::new_cache(*context);
    make_banks();
  }

  std::unique_ptr<render::material::MaterialCache> materials;
  render::texture::TextureCache textures = render::texture::new_cache(nullptr, std::nullopt);
  std::vector<std::array<float, 4>> staging;
  gpuapi::Buffer banks, bools;
  gpuapi::BindGroup vs, ps;
};

TEST_F(PostRecord, AFlashDrawsItsColourOverTheFrame) {
  const std::vector<std::shared_ptr<const assets::zone::Material>> code{
      screen_material("shellshock_flashed", render::post::kPostTechniqueSlot),
      screen_material("shellshock", 0)};  // a slot other than the unlit one still draws
  auto chain = render::post::new_chain(*context, code);
  render::renderer::RenderSettings settings;
  chain.effects.captured = true;
  chain.effects.shellshock = {.present = true, .blur = 0.2f, .flash_alpha = 1, .flash_grey = 0.5f};
  render::post::PlanInputs in{.width = 16, .height = 8, .settings = &settings, .effects = &chain.effects};
  render::post::make_plan(in, chain.materials, chain.plan);
  ASSERT_EQ(chain.plan.second.size(), 2u);
  render::post::ensure_targets(chain, 16, 8, gpuapi::TextureFormat::Rgba8Unorm);

  auto output = *context->device.create_texture({.label = "frame",
                                                 .size = {16, 8, 1},
                                                 .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  const render::post::PassInputs inputs{.context = &*context,
                                        .materials = materials.get(),
                                        .textures = &textures,
                                        .constant_staging = &staging,
                                        .output = *output.create_view(),
                                        .output_size = {16, 8},
                                        .output_format = gpuapi::TextureFormat::Rgba8Unorm};
  std::vector<render::post::PostPass> ready;
  render::post::prepare_passes(chain, inputs, chain.plan.second, ready);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_FALSE(ready[1].load);
  EXPECT_EQ(ready[1].target_size, (render::post::Size{16, 8}));
  EXPECT_EQ(ready[1].stage, render::post::Stage::Shellshock);
  EXPECT_EQ(render::post::write_quads(chain, context->queue), 2u);
  context->queue.write_buffer(banks, 0, std::as_bytes(std::span(staging)));

  auto encoder = context->device.create_command_encoder();
  render::post::record(encoder, ready, chain, vs, ps, nullptr);
  context->queue.submit(encoder.finish());
  const auto image = testkit::gpu::read_image(context->device, output);
  ASSERT_EQ(image.rgba.size(), 16u * 8 * 4);
  // The flash, drawn last over the blur's quad: grey 0.5 and alpha 1, rounded half away from zero.
  for (const std::size_t texel : {std::size_t{0}, std::size_t{5 * 16 + 9}, std::size_t{16 * 8 - 1}}) {
    SCOPED_TRACE(texel);
    EXPECT_EQ(image.rgba[4 * texel + 0], 128);
    EXPECT_EQ(image.rgba[4 * texel + 1], 128);
    EXPECT_EQ(image.rgba[4 * texel + 2], 128);
    EXPECT_EQ(image.rgba[4 * texel + 3], 255);
  }
}

TEST_F(PostRecord, PassesWithoutAUsableMaterialAreDropped) {
  auto bare = std::make_shared<assets::zone::Material>();
  bare->name = std::make_shared<const std::string>("shellshock");  // no technique set at all
  const std::vector<std::shared_ptr<const assets::zone::Material>> code{
      bare, screen_material("shellshock_flashed", render::post::kPostTechniqueSlot)};
  auto chain = render::post::new_chain(*context, code);
  render::renderer::RenderSettings settings;
  chain.effects.captured = true;
  chain.effects.shellshock = {.present = true, .blur = 1, .flash_alpha = 1};
  render::post::PlanInputs in{.width = 8, .height = 8, .settings = &settings, .effects = &chain.effects};
  render::post::make_plan(in, chain.materials, chain.plan);
  ASSERT_EQ(chain.plan.second.size(), 2u);
  render::post::ensure_targets(chain, 8, 8, gpuapi::TextureFormat::Rgba8Unorm);
  auto output = *context->device.create_texture({.label = "frame",
                                                 .size = {8, 8, 1},
                                                 .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment});
  const render::post::PassInputs inputs{.context = &*context,
                                        .materials = materials.get(),
                                        .textures = &textures,
                                        .constant_staging = &staging,
                                        .output = *output.create_view(),
                                        .output_size = {8, 8}};
  auto planned = chain.plan.second;
  planned.push_back(planned.back());
  planned.back().quad = 128;  // beyond the quads one write holds
  std::vector<render::post::PostPass> ready;
  render::post::prepare_passes(chain, inputs, planned, ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].quad, 1u);
}

}  // namespace
