#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpuapi/gpuapi.h"
#include "testkit/gpu/gpu.h"

namespace render::gpuapi {
namespace {

std::vector<std::byte> bytes_of(std::initializer_list<std::uint32_t> words) {
  std::vector<std::byte> out(words.size() * 4);
  std::memcpy(out.data(), words.begin(), out.size());
  return out;
}

bool all_zero(const std::vector<std::byte>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

class GpuResources : public testkit::gpu::GpuTest {};

TEST_F(GpuResources, FreshBuffersAndTexturesReadZero) {
  const Device& device = context->device;
  auto buffer = device.create_buffer({.label = "fresh", .size = 1024, .usage = BufferUsage::CopySrc | BufferUsage::Vertex});
  ASSERT_TRUE(buffer) << buffer.error().message;
  EXPECT_TRUE(all_zero(testkit::gpu::read_buffer(device, *buffer, 0, 1024)));

  struct Case {
    TextureFormat format;
    std::uint32_t levels;
    TextureAspect aspect;
  };
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, 3, TextureAspect::All},
      {TextureFormat::R32Float, 1, TextureAspect::All},
      {TextureFormat::Bc1RgbaUnorm, 2, TextureAspect::All},
      {TextureFormat::Depth32Float, 1, TextureAspect::DepthOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_name(c.format));
    TextureUsage usage = TextureUsage::CopySrc | TextureUsage::TextureBinding;
    if (has_depth(c.format)) usage = TextureUsage::CopySrc | TextureUsage::RenderAttachment;
    auto texture = device.create_texture({.label = "fresh", .size = {16, 8, 1}, .mip_level_count = c.levels, .format = c.format, .usage = usage});
    ASSERT_TRUE(texture) << texture.error().message;
    for (std::uint32_t level = 0; level < c.levels; ++level) {
      EXPECT_TRUE(all_zero(testkit::gpu::read_texels(device, *texture, level, 0, c.aspect))) << "level " << level;
    }
  }
}

TEST_F(GpuResources, TheLastOfTwoWritesBeforeASubmitWins) {
  const Device& device = context->device;
  auto buffer = device.create_buffer({.label = "written", .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
  ASSERT_TRUE(buffer);
  const auto first = bytes_of({1, 2, 3, 4});
  const auto second = bytes_of({5, 6});
  context->queue.write_buffer(*buffer, 0, first);
  context->queue.write_buffer(*buffer, 4, second);
  EXPECT_EQ(testkit::gpu::read_buffer(device, *buffer, 0, 16), bytes_of({1, 5, 6, 4}));
}

}  // namespace
}  // namespace render::gpuapi
