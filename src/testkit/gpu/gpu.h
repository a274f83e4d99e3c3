// The GPU test kit: every GPU test runs offscreen on lavapipe (Mesa's software Vulkan driver, two rasteriser
// threads) through the Khronos validation layer with synchronization validation, where any message fails the
// running test. Missing the driver or the layer skips the test, or fails it in CI (CI set).
//
//   class MyTest : public testkit::gpu::GpuTest {};
//   TEST_F(MyTest, Draws) { auto& device = context->device; ... EXPECT_TRUE(testkit::matches_golden_image(...)); }
//
// Beside the fixture: a capability mask for a weaker adapter (no BC, no timestamps, other sample counts, a
// small largest buffer, another back-end name), injected device loss, readback of buffers and textures, and
// the small SPIR-V shaders of the GPU tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "testkit/golden.h"
#include "util/sanitizers.h"

namespace testkit::gpu {

namespace gpuapi = render::gpuapi;

// Why GPU tests cannot run on this machine, or none. Points the Vulkan loader at lavapipe, and keeps the
// driver loaded to the end so that LeakSanitizer can read its allocations when the loader drops it.
std::optional<std::string> unavailable();
bool in_ci();

struct Options {
  gpuapi::AdapterMask mask;
  bool validation = true;
  // Debian 12's validation layer (1.3.239) leaks five blocks for every command buffer while synchronization
  // validation is on, and LeakSanitizer fails the program for them; the sanitized build validates without it.
#if ORVIK_ASAN
  bool synchronization_validation = false;
#else
  bool synchronization_validation = true;
#endif
};

// An instance with the validation layer; each of its messages fails the running test.
gpuapi::Instance validated_instance(const Options& options = {});
// A headless context (no surface) made from a validated instance.
std::optional<render::gpu::GpuContext> headless_context(const Options& options = {});

// Loses the device as a driver would after a fault (the reason given is "Destroyed").
void lose(const render::gpu::GpuContext& context);

// The bytes of a buffer range, through a copy into a mapped buffer; waits for the GPU.
std::vector<std::byte> read_buffer(const gpuapi::Device& device, const gpuapi::Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t size);
// The texels of one level and layer, rows packed tightly (blocks for compressed formats); waits for the GPU.
std::vector<std::byte> read_texels(const gpuapi::Device& device, const gpuapi::Texture& texture, std::uint32_t mip_level = 0,
                                   std::uint32_t layer = 0, gpuapi::TextureAspect aspect = gpuapi::TextureAspect::All);
// An 8-bit RGBA or BGRA texture as an RGBA image.
Image read_image(const gpuapi::Device& device, const gpuapi::Texture& texture);

// A shader of the kit by file name ("fullscreen.vert", "texel.frag", ...), as SPIR-V words.
std::span<const std::uint32_t> shader(std::string_view name);
gpuapi::ShaderModule shader_module(const gpuapi::Device& device, std::string_view name);

// A full-target quad drawn with textured.vert (uv (0, 0) at the top-left corner, (1, 1) at the bottom-right)
// and a fragment shader of the kit whose group 0 is `group`, into a new RGBA8 target that is read back.
Image draw_quad(const gpuapi::Device& device, std::string_view fragment_shader, const gpuapi::BindGroupLayout& layout,
                const gpuapi::BindGroup& group, std::uint32_t width, std::uint32_t height);

// One level and layer of a sampled texture (textures without copy-source usage too), each texel fetched by a
// draw into an RGBA8 target: RGBA as stored, block-compressed texels decoded, R8 as (r, 0, 0, 255).
Image fetch_texels(const gpuapi::Device& device, const gpuapi::Texture& texture, std::uint32_t mip_level = 0,
                   std::uint32_t layer = 0);

// Errors that reached the device's uncaptured-error handler, which the fixture installs.
struct UncaughtErrors {
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<std::string> take();
};

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The mask and validation of this fixture's context.
  virtual Options options() const { return {}; }

  std::optional<render::gpu::GpuContext> context;
  std::shared_ptr<UncaughtErrors> uncaught = std::make_shared<UncaughtErrors>();
};

}  // namespace testkit::gpu
