/*
 * Exercises the GPU layer through its public calls: back-end selection, limits and features, bind
 * group offsets, reuse of encoder records, a masked adapter and device loss. The first test builds
 * its own instance, while the others draw on the fixture's shared `context` (adapter, device,
 * queue) and on `uncaught`, which collects errors that no call returned. Failures therefore arrive
 * by two routes: create calls hand back a result whose error text is compared word for word, and
 * mistakes recorded in a pass are read from `uncaught` after the submit. Rewording a message in
 * the layer means changing the matching string here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpuapi/gpuapi.h"
#include "testkit/gpu/gpu.h"

namespace render::gpuapi {
namespace {

TEST(GpuBackends, OnlyVulkanIsBuilt) {
  struct Case {
    std::string_view list;
    Backends backends;
  };
  // An empty list means the same as "auto". The "Vulkan, gl" row pins that case and the space
  // after the comma are ignored, and an unknown word yields None instead of falling back to All.
  const Case cases[] = {
      {"auto", Backends::All}, {"", Backends::All},          {"vulkan", Backends::Vulkan},
      {"gl", Backends::Gl},    {"Vulkan, gl", Backends::Vulkan | Backends::Gl}, {"nothing", Backends::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(backends_from_list(c.list), c.backends);
  }
  // Creating the instance is not where the refusal shows: the error comes from request_adapter,
  // and it repeats the requested back ends in list order.
  auto instance = Instance::create({.backends = backends_from_list("dx12,gl")});
  auto adapter = instance.request_adapter({});
  ASSERT_FALSE(adapter);
  EXPECT_EQ(adapter.error().message, "no adapter on the back ends asked for (dx12, gl); this build has only vulkan");
}

class GpuDevice : public testkit::gpu::GpuTest {};

TEST_F(GpuDevice, DescribesLavapipe) {
  const AdapterInfo& info = context->adapter.info();
  EXPECT_EQ(info.backend, Backend::Vulkan);
  EXPECT_EQ(info.device_type, DeviceType::Cpu);
  EXPECT_NE(info.name.find("llvmpipe"), std::string::npos) << info.name;
  EXPECT_TRUE(has_all(context->device.features(), Features::TextureCompressionBc | Features::TimestampQuery));
  EXPECT_EQ(context->device.limits().min_uniform_buffer_offset_alignment, 256u) << "WebGPU's alignment, not the driver's 16";
}

TEST_F(GpuDevice, DynamicOffsetsKeepWebGpusAlignment) {
  const Device& device = context->device;
  // The binding has a dynamic offset and needs at least 16 bytes, which is exactly the size bound
  // below, so only offsets can cause the failures that follow.
  auto layout = device.create_bind_group_layout(
      {.label = "bank", .entries = {{.binding = 0, .visibility = ShaderStages::Vertex,
                                     .buffer = BufferBindingLayout{.has_dynamic_offset = true, .min_binding_size = 16}}}});
  auto buffer = device.create_buffer({.label = "bank", .size = 1024, .usage = BufferUsage::Uniform});
  ASSERT_TRUE(layout && buffer);
  auto group = device.create_bind_group({.label = "bank", .layout = *layout,
                                         .entries = {{.binding = 0, .buffer = BufferBinding{*buffer, 0, 16}}}});
  ASSERT_TRUE(group) << group.error().message;
  // The static offset is held to the same 256 alignment as dynamic ones, and the failure is
  // returned by the create call, so it adds nothing to `uncaught`.
  auto misaligned = device.create_bind_group({.label = "bank", .layout = *layout,
                                              .entries = {{.binding = 0, .buffer = BufferBinding{*buffer, 16, 16}}}});
  ASSERT_FALSE(misaligned);
  EXPECT_EQ(misaligned.error().message, "cannot create the bind group 'bank': binding 0: offset 16 is not a multiple of 256");

  auto target = device.create_texture({.label = "t", .size = {4, 4, 1}, .format = TextureFormat::Rgba8Unorm, .usage = TextureUsage::RenderAttachment});
  auto view = target->create_view();
  auto encoder = device.create_command_encoder("offsets");
  const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{.view = *view}};
  {
    RenderPass pass = encoder.begin_render_pass({.label = "offsets", .color_attachments = colors});
    // The buffer holds 1024 bytes and the binding covers 16. Offset 256 is aligned and ends at
    // 272, so it passes; 16 is not a multiple of 256; 1024 is aligned (4 * 256) but would end at
    // 1040, past the buffer.
    const std::uint32_t good[] = {256};
    const std::uint32_t bad[] = {16};
    const std::uint32_t past[] = {1024};
    pass.set_bind_group(0, *group, good);
    pass.set_bind_group(0, *group, bad);
    pass.set_bind_group(0, *group, past);
  }
  context->queue.submit(encoder.finish());
  const auto errors = uncaught->take();
  // Three calls give two errors, which proves the good offset raised none. They come in call
  // order, so the first is the misaligned 16.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "set_bind_group: dynamic offset 16 is not a multiple of 256 or overruns the buffer");
}

TEST_F(GpuDevice, EncodersAndCommandBuffersLeaveNothingToTheNextOnes) {
  // The records of encoders and command buffers that are gone are handed out again: one finished (and its
  // buffer dropped unsubmitted) must leave the next encoder unfinished and the next buffer without its
  // commands.
  const Device& device = context->device;
  auto target = device.create_texture({.label = "t", .size = {4, 4, 1}, .format = TextureFormat::Rgba8Unorm, .usage = TextureUsage::RenderAttachment});
  ASSERT_TRUE(target);
  auto view = target->create_view();
  ASSERT_TRUE(view);
  const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{.view = *view, .load_op = LoadOp::Clear}};
  // Repeating the sequence lets later rounds run on records that earlier rounds have already used
  // and released.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      auto first = device.create_command_encoder("first");
      first.begin_render_pass({.label = "first", .color_attachments = colors}).end();
      // The buffer and its encoder die at the closing brace, before `second` is created, so their
      // records are free for it to pick up.
      CommandBuffer dropped = first.finish();
    }
    auto second = device.create_command_encoder("second");
    second.begin_render_pass({.label = "second", .color_attachments = colors}).end();
    context->queue.submit(second.finish());
    // Waiting for the submitted work first means errors it raises are counted in this round and
    // not the next.
    device.poll(PollType::Wait);
    EXPECT_EQ(uncaught->take(), std::vector<std::string>{});
  }
}

// Runs the same fixture with an adapter that reports less than the real one, so refusals can be
// tested whatever the driver supports.
class GpuMasked : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options o;
    o.mask.hidden_features = Features::TextureCompressionBc | Features::TimestampQuery;
    o.mask.max_buffer_size = 4096;
    o.mask.backend = Backend::Gl;
    // The counts are a bit set in which each sample count is its own bit: 1 + 2 + 4 + 8 = 15, the
    // value the test reads back.
    o.mask.sample_counts = {{TextureFormat::Rgba8Unorm, 1u | 2u | 4u | 8u}};
    return o;
  }
};

TEST_F(GpuMasked, TheMaskedAdapterIsWhatTheLayerChecksAgainst) {
  const Device& device = context->device;
  EXPECT_EQ(context->adapter.info().backend, Backend::Gl);
  // has_any is the strict choice here: it would be true if even one of the two hidden features
  // were still reported.
  EXPECT_FALSE(has_any(device.features(), Features::TextureCompressionBc | Features::TimestampQuery));
  EXPECT_EQ(device.limits().max_buffer_size, 4096u);
  EXPECT_EQ(device.format_features(TextureFormat::Rgba8Unorm).sample_counts, 15u);
  EXPECT_EQ(device.format_features(TextureFormat::Bc1RgbaUnorm).allowed_usages, TextureUsage::None);

  auto bc = device.create_texture({.label = "bc", .size = {4, 4, 1}, .format = TextureFormat::Bc1RgbaUnorm, .usage = TextureUsage::TextureBinding});
  ASSERT_FALSE(bc);
  EXPECT_EQ(bc.error().message, "cannot create the texture 'bc': the format bc1-rgba-unorm is not available");
  // 4100 is just 4 bytes over the masked maximum of 4096, so the limit is what refuses it.
  auto big = device.create_buffer({.label = "big", .size = 4100, .usage = BufferUsage::Vertex});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "the buffer 'big' needs 4100 bytes, over the device's limit of 4096");
  auto timestamps = device.create_query_set({.label = "ts", .type = QueryType::Timestamp, .count = 2});
  ASSERT_FALSE(timestamps);
  EXPECT_EQ(timestamps.error().message, "cannot create the query set 'ts': the device has no timestamp queries");
}

TEST_F(GpuDevice, ALostDeviceTellsOnceAndRefusesWork) {
  const Device& device = context->device;
  std::vector<std::string> losses;
  device.set_device_lost_callback([&](DeviceLostReason reason, std::string_view message) {
    losses.push_back(std::string(lost_reason_name(reason)) + ": " + std::string(message));
  });
  auto staging = device.create_buffer({.label = "staging", .size = 8, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  ASSERT_TRUE(staging);
  std::vector<MapStatus> statuses;
  // Leaves a mapping request pending when the device is destroyed, so there is a callback that
  // must be told of the loss.
  staging->map_async(MapMode::Read, 0, 8, [&](MapStatus s) { statuses.push_back(s); });
  device.destroy();
  // The second destroy must be silent: `losses` has to hold exactly one entry afterwards. As
  // nothing has been polled yet, the lost callback has to have run within destroy itself.
  device.destroy();
  EXPECT_EQ(losses, std::vector<std::string>{"Destroyed: the device was destroyed"});
  EXPECT_TRUE(device.is_lost());
  // The map status is checked only after this poll, which gives the layer its chance to deliver
  // the pending callback.
  device.poll(PollType::Poll);
  EXPECT_EQ(statuses, std::vector<MapStatus>{MapStatus::DeviceLost});

  auto buffer = device.create_buffer({.label = "late", .size = 4, .usage = BufferUsage::Vertex});
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().message, "cannot create the buffer 'late': the device is lost");
  // Unlike create_buffer, these calls return no error to inspect. The test requires that recording
  // and submitting on a lost device still run through, and that a waiting poll returns true
  // instead of hanging.
  auto encoder = device.create_command_encoder("after");
  context->queue.submit(encoder.finish());
  EXPECT_TRUE(device.poll(PollType::Wait));
}

}  // namespace
}  // namespace render::gpuapi
