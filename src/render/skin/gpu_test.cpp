// Skinned and packed dynamic vertices drawn as the model vertex kind reads them, at 64 × 64, against
// goldens: positions, colours (stored blue first) and the packed normals all show in the picture.
#include <cmath>

#include <gtest/gtest.h>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/skin/dynamic.h"
#include "render/skin/skin.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/golden.h"
#include "testkit/gpu/gpu.h"
#include "util/byte_list.h"

namespace {

namespace gpuapi = render::gpuapi;

constexpr std::uint32_t kSide = 64;

// Draws the 32-byte vertices as a triangle list over a black target.
testkit::Image draw_packed(const render::gpu::GpuContext& context, std::span<const std::uint8_t> bytes) {
  const auto& device = context.device;
  auto target = device.create_texture({.label = "packed target", .size = {kSide, kSide, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                       .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  auto buffer = render::gpu::create_buffer_init(context, "packed", std::as_bytes(bytes), gpuapi::BufferUsage::Vertex);
  auto layout = device.create_pipeline_layout({.label = "packed"});
  if (!target || !buffer || !layout) {
    ADD_FAILURE() << "the packed draw cannot be made";
    return {};
  }
  auto view = target->create_view();
  gpuapi::RenderPipelineDescriptor d;
  d.label = "packed";
  d.layout = *layout;
  d.vertex.module = testkit::gpu::shader_module(device, "model_vertex.vert");
  d.vertex.buffers = {{.array_stride = 32,
                       .attributes = {{.format = gpuapi::VertexFormat::Float32x3, .offset = 0, .shader_location = 0},
                                      {.format = gpuapi::VertexFormat::Unorm8x4, .offset = 16, .shader_location = 1},
                                      {.format = gpuapi::VertexFormat::Unorm8x4, .offset = 24, .shader_location = 2}}}};
  d.fragment = gpuapi::FragmentState{.module = testkit::gpu::shader_module(device, "colour.frag"),
                                     .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
  auto pipeline = device.create_render_pipeline(d);
  if (!view || !pipeline) {
    ADD_FAILURE() << "the packed pipeline cannot be made";
    return {};
  }
  auto encoder = device.create_command_encoder("packed");
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = *view}};
  {
    gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "packed", .color_attachments = colours});
    pass.set_pipeline(*pipeline);
    pass.set_vertex_buffer(0, *buffer);
    pass.draw(static_cast<std::uint32_t>(bytes.size() / 32));
  }
  device.queue().submit(encoder.finish());
  return testkit::gpu::read_image(device, *target);
}

class PackedDraws : public testkit::gpu::GpuTest {};

// A 4 × 4 grid of quads as a triangle list, colours across it, on two bones: the first turns the normals
// (and the points) about y, the second turns about z and shrinks; the weight of the second grows along x.
TEST_F(PackedDraws, SkinnedSurface) {
  std::vector<testkit::BlendedVertex> vertices;
  const auto corner = [](int i, int j) {
    const float x = -0.8f + 0.4f * static_cast<float>(i), y = -0.8f + 0.4f * static_cast<float>(j);
    return testkit::BlendedVertex{
        .vertex = {.position = {x, y, 0},
                   .color = {static_cast<std::uint8_t>(40 * i + 50), static_cast<std::uint8_t>(40 * j + 50), 200, 255}},
        .bones = {{.bone_offset = 0}, {.bone_offset = 64, .weight = static_cast<std::uint16_t>((x + 0.8f) / 1.6f * 65535)}}};
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}) vertices.push_back(corner(i + di, j + dj));
    }
  }
  const auto surface = testkit::surface_of(testkit::blended_surface(vertices, {}));
  const float a = 0.7f, b = 0.5f;
  const std::array<skin::Mat4, 2> bones{skin::Mat4{std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1},
                                        skin::Mat4{0.8f * std::cos(b), 0.8f * std::sin(b), 0, 0, -0.8f * std::sin(b), 0.8f * std::cos(b), 0, 0,
                                                   0, 0, 1, 0, 0.1f, 0, 0, 1}};
  util::ByteList bytes;
  skin::skin_surface(surface, bones, bytes);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("skinned.pam"), draw_packed(*context, bytes), 2));
}

// A quad item and a triangle of coloured vertices, one normal facing away, packed.
TEST_F(PackedDraws, DynamicSurface) {
  auto mesh = render::quad_mesh({{{-0.9f, -0.9f, 0}, {0.1f, -0.8f, 0}, {0.0f, 0.1f, 0}, {-0.8f, 0.0f, 0}}}, nullptr);
  mesh.vertices[1].color = {255, 0, 0, 255};
  mesh.vertices[4].color = {255, 0, 0, 255};
  mesh.vertices.push_back({.position = {0.2f, 0.2f, 0}, .color = {0, 255, 0, 255}, .normal = {0, 0, 1}});
  mesh.vertices.push_back({.position = {0.9f, 0.3f, 0}, .color = {0, 0, 255, 255}, .normal = {0, 0.6f, 0.8f}});
  mesh.vertices.push_back({.position = {0.5f, 0.9f, 0}, .color = {255, 255, 0, 255}, .normal = {0, 0, -1}});
  util::ByteList bytes;
  for (const auto& v : mesh.vertices) render::pack_dynamic_vertex(v, bytes);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("dynamic.pam"), draw_packed(*context, bytes), 2));
}

}  // namespace
