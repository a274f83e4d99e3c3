/*
 * These tests check how the device makes, fills, copies, maps and releases buffers and textures,
 * working on the context each one gets from its fixture. Most follow one path: create a resource
 * from a descriptor, put bytes in through the queue or at creation, then read them back with the
 * testkit helpers and compare them byte for byte. Refusals show up in two ways. A failed create
 * returns its error in the result, while bad encoder and map calls are collected in `uncaught` and
 * taken from there.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpuapi/gpuapi.h"
#include "testkit/gpu/gpu.h"

namespace render::gpuapi {
namespace {

// Copies the words in the host's byte order, four bytes each, so two words give eight bytes.
// Uploads and expected values both come from here, which keeps the comparisons independent of that
// order.
std::vector<std::byte> bytes_of(std::initializer_list<std::uint32_t> words) {
  std::vector<std::byte> out(words.size() * 4);
  std::memcpy(out.data(), words.begin(), out.size());
  return out;
}

// An empty vector also gives true, so this tells nothing about how many bytes were read.
bool all_zero(const std::vector<std::byte>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Adds nothing to its base, from which the tests get `context` and `uncaught`. The name only
// groups them.
class GpuResources : public testkit::gpu::GpuTest {};

// Nothing is written between create and read, so any byte that isn't zero must come from the
// creation itself.
TEST_F(GpuResources, FreshBuffersAndTexturesReadZero) {
  const Device& device = context->device;
  auto buffer = device.create_buffer({.label = "fresh", .size = 1024, .usage = BufferUsage::CopySrc | BufferUsage::Vertex});
  ASSERT_TRUE(buffer) << buffer.error().message;
  EXPECT_TRUE(all_zero(testkit::gpu::read_buffer(device, *buffer, 0, 1024)));

  struct Case {
    TextureFormat format;
    std::uint32_t levels;
    // A depth format is read through its depth aspect alone, the colour formats through all of
    // theirs.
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
    // The depth case swaps TextureBinding for RenderAttachment. CopySrc stays in both, since the
    // texels are copied out to be read.
    if (has_depth(c.format)) usage = TextureUsage::CopySrc | TextureUsage::RenderAttachment;
    // The size suits every level count in the table: three levels give 16x8, 8x4 and 4x2, and the
    // two Bc1 levels are 4x2 and 2x1 whole blocks.
    auto texture = device.create_texture({.label = "fresh", .size = {16, 8, 1}, .mip_level_count = c.levels, .format = c.format, .usage = usage});
    ASSERT_TRUE(texture) << texture.error().message;
    for (std::uint32_t level = 0; level < c.levels; ++level) {
      EXPECT_TRUE(all_zero(testkit::gpu::read_texels(device, *texture, level, 0, c.aspect))) << "level " << level;
    }
  }
}

TEST_F(GpuResources, TexturesMadeWithTheirDataHoldIt) {
  const Device& device = context->device;
  // Distinct bytes for every level and layer.
  const auto pattern = [](std::size_t size, std::uint8_t seed) {
    std::vector<std::byte> out(size);
    // The cast wraps at 256. Seed 1 starts at 31 and seed 2 at 62, so data landing in the wrong
    // level or layer compares unequal.
    for (std::size_t i = 0; i < size; ++i) out[i] = std::byte(static_cast<std::uint8_t>(seed * 31 + i));
    return out;
  };
  struct Case {
    const char* what;
    TextureDescriptor descriptor;
    std::vector<std::size_t> level_bytes;  // every level of every layer, in the order given
  };
  const TextureUsage usage = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding;
  // The sizes follow from the extents. Rgba8 at 4x2, 2x1 and 1x1 takes 32, 8 and 4 bytes, repeated
  // for the second layer. Bc1 stores 8 bytes per 4x4 block, so 8x8 takes four blocks or 32 bytes,
  // and 4x4, 2x2 and 1x1 take one block each. The volume halves in depth as well: 2x2x2 is 32
  // bytes, 1x1x1 is 4.
  const Case cases[] = {
      {"two layers of three levels", {.label = "array", .size = {4, 2, 2}, .mip_level_count = 3, .format = TextureFormat::Rgba8Unorm, .usage = usage},
       {32, 8, 4, 32, 8, 4}},
      {"blocks, the small levels in whole ones", {.label = "bc", .size = {8, 8, 1}, .mip_level_count = 4, .format = TextureFormat::Bc1RgbaUnorm, .usage = usage},
       {32, 8, 8, 8}},
      {"a volume, every slice of a level", {.label = "volume", .size = {2, 2, 2}, .mip_level_count = 2, .dimension = TextureDimension::D3, .format = TextureFormat::Rgba8Unorm, .usage = usage},
       {32, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::byte>> data;
    // Seeds start at 1 and go up with the position in the list, so each entry gets its own
    // pattern.
    for (std::size_t i = 0; i < c.level_bytes.size(); ++i) data.push_back(pattern(c.level_bytes[i], static_cast<std::uint8_t>(i + 1)));
    // The spans point into `data`, which must be complete by now and stay unchanged while they are
    // in use.
    std::vector<std::span<const std::byte>> levels(data.begin(), data.end());
    auto texture = device.create_texture_with_data(c.descriptor, levels);
    ASSERT_TRUE(texture) << texture.error().message;
    const bool layered = c.descriptor.dimension != TextureDimension::D3;
    // For a volume `depth_or_array_layers` counts slices, not layers, and its data has one entry
    // per level.
    const std::uint32_t layers = layered ? c.descriptor.size.depth_or_array_layers : 1;
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
      for (std::uint32_t level = 0; level < c.descriptor.mip_level_count; ++level) {
        // Entries run through all levels of a layer before the next layer. In the array case layer
        // 1, level 2 is entry 1 * 3 + 2 = 5, the last one.
        const auto& wanted = data[layer * c.descriptor.mip_level_count + level];
        if (layered) {
          EXPECT_EQ(testkit::gpu::read_texels(device, *texture, level, layer), wanted) << "level " << level << " layer " << layer;
        } else {
          // One slice at a time: the first slice of each level.
          const auto slice = testkit::gpu::read_texels(device, *texture, level, 0);
          // `wanted` holds all slices of the level, so only its front is compared: 16 of the 32
          // bytes at level 0 of the 2x2x2 volume.
          EXPECT_EQ(slice, std::vector<std::byte>(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(slice.size())))
              << "level " << level;
        }
      }
    }
  }
}

TEST_F(GpuResources, TextureDataMustFitTheTexture) {
  const Device& device = context->device;
  // At four bytes per texel, level 0 (2x2) needs 16 bytes and level 1 (1x1) needs 4. Twelve is one
  // texel short.
  const std::vector<std::byte> sixteen(16), twelve(12), four(4);
  const TextureDescriptor two_by_two{.label = "small", .size = {2, 2, 1}, .mip_level_count = 2, .format = TextureFormat::Rgba8Unorm,
                                     .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding};
  const std::span<const std::byte> right[] = {sixteen, four};
  EXPECT_TRUE(device.create_texture_with_data(two_by_two, right));
  // One entry where 1 layer * 2 levels asks for two.
  const std::span<const std::byte> one_level[] = {sixteen};
  EXPECT_EQ(device.create_texture_with_data(two_by_two, one_level).error().message,
            "cannot create the texture 'small': 1 levels of data for 1 layers of 2 levels");
  // The number of entries is right here, so the size of a single level is what gets refused.
  const std::span<const std::byte> short_level[] = {twelve, four};
  EXPECT_EQ(device.create_texture_with_data(two_by_two, short_level).error().message,
            "cannot create the texture 'small': level 0 of layer 0 has 12 bytes, not 16");
  // Only the usage changes and the data is the set accepted above, so the refusal comes from the
  // missing CopyDst.
  TextureDescriptor no_copies = two_by_two;
  no_copies.usage = TextureUsage::TextureBinding;
  EXPECT_FALSE(device.create_texture_with_data(no_copies, right));
}

TEST_F(GpuResources, TheLastOfTwoWritesBeforeASubmitWins) {
  const Device& device = context->device;
  auto buffer = device.create_buffer({.label = "written", .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
  ASSERT_TRUE(buffer);
  const auto first = bytes_of({1, 2, 3, 4});
  // Written at offset 4, these eight bytes cover words 1 and 2 of the first write. Words 0 and 3
  // must survive, giving 1, 5, 6, 4; in the other order the result would be 1, 2, 3, 4.
  const auto second = bytes_of({5, 6});
  context->queue.write_buffer(*buffer, 0, first);
  context->queue.write_buffer(*buffer, 4, second);
  EXPECT_EQ(testkit::gpu::read_buffer(device, *buffer, 0, 16), bytes_of({1, 5, 6, 4}));
}

// Steps by seven and wraps at 256, so seed 3 gives 3, 10, 17 and so on.
std::vector<std::byte> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::byte> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = std::byte(static_cast<std::uint8_t>(seed + i * 7));
  return out;
}

TEST_F(GpuResources, TextureCopiesMayDropTheSrgbFlagOnly) {
  const Device& device = context->device;
  // Uses EXPECT_TRUE because ASSERT_TRUE can't be used in a lambda that returns a value.
  const auto make = [&](TextureFormat format) {
    auto texture = device.create_texture({.label = "copy", .size = {4, 2, 1}, .format = format,
                                          .usage = TextureUsage::CopySrc | TextureUsage::CopyDst});
    EXPECT_TRUE(texture);
    return *texture;
  };
  const auto data = pattern(4 * 2 * 4, 3);
  const Texture srgb = make(TextureFormat::Bgra8UnormSrgb);
  // A row is 4 texels of 4 bytes, hence 16, and two rows make up the 32 bytes of `data`.
  context->queue.write_texture({.texture = srgb}, data, {.bytes_per_row = 16}, {4, 2, 1});
  const Texture linear = make(TextureFormat::Bgra8Unorm);
  const Texture other = make(TextureFormat::Rgba8Unorm);
  auto encoder = device.create_command_encoder("copies");
  encoder.copy_texture_to_texture({.texture = srgb}, {.texture = linear}, {4, 2, 1});
  encoder.copy_texture_to_texture({.texture = srgb}, {.texture = other}, {4, 2, 1});  // another channel order
  // The refused copy doesn't spoil the rest of the encoder: the first copy still runs when this is
  // submitted.
  context->queue.submit(encoder.finish());
  EXPECT_EQ(testkit::gpu::read_texels(device, linear), data);  // the bytes as they are
  // Comparing with the whole list also shows that the copy dropping the sRGB flag reported
  // nothing.
  EXPECT_EQ(uncaught->take(), std::vector<std::string>{"copy_texture_to_texture: the formats differ"});
}

TEST_F(GpuResources, CubeAnd3dTexturesRoundTrip) {
  const Device& device = context->device;
  struct Case {
    TextureDimension dimension;
    Extent3d size;
    TextureViewDimension view;
  };
  // A cube is a 2D texture of six square layers seen through a Cube view; the volume has five
  // slices of 8x4.
  const Case cases[] = {
      {TextureDimension::D2, {8, 8, 6}, TextureViewDimension::Cube},
      {TextureDimension::D3, {8, 4, 5}, TextureViewDimension::D3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.depth_or_array_layers);
    auto texture = device.create_texture({.label = "volume", .size = c.size, .dimension = c.dimension, .format = TextureFormat::Rgba8Unorm,
                                          .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst | TextureUsage::CopySrc});
    ASSERT_TRUE(texture) << texture.error().message;
    // Bytes in one layer or slice: 8 * 8 * 4 = 256 for the cube, 8 * 4 * 4 = 128 for the volume.
    // The upload holds them back to back, so number z starts at z * slice.
    const std::size_t slice = std::size_t{c.size.width} * c.size.height * 4;
    const auto data = pattern(slice * c.size.depth_or_array_layers, 3);
    context->queue.write_texture({.texture = *texture}, data, {.bytes_per_row = c.size.width * 4, .rows_per_image = c.size.height}, c.size);
    // The same argument of `read_texels` picks a layer of the cube and a slice of the volume.
    for (std::uint32_t z = 0; z < c.size.depth_or_array_layers; ++z) {
      const std::vector<std::byte> expected(data.begin() + static_cast<std::ptrdiff_t>(z * slice),
                                            data.begin() + static_cast<std::ptrdiff_t>((z + 1) * slice));
      EXPECT_EQ(testkit::gpu::read_texels(device, *texture, 0, z), expected) << "layer or slice " << z;
    }
    auto view = texture->create_view({.dimension = c.view});
    EXPECT_TRUE(view) << view.error().message;
  }
}

// The format features, texture creation and pipeline creation must agree on which counts are
// available. The expected values hold for lavapipe, and another driver may well offer two samples.
TEST_F(GpuResources, SampleCountsTheFormatLacksAreRefused) {
  const Device& device = context->device;
  const TextureFormatFeatures features = device.format_features(TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(features.allows_samples(1));
  EXPECT_TRUE(features.allows_samples(4));
  EXPECT_FALSE(features.allows_samples(2)) << "lavapipe renders 1 and 4 samples only";
  auto twice = device.create_texture({.label = "msaa2", .size = {8, 8, 1}, .sample_count = 2, .format = TextureFormat::Rgba8Unorm,
                                      .usage = TextureUsage::RenderAttachment});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "cannot create the texture 'msaa2': 2 samples are not available for rgba8unorm");
  auto four = device.create_texture({.label = "msaa4", .size = {8, 8, 1}, .sample_count = 4, .format = TextureFormat::Rgba8Unorm,
                                     .usage = TextureUsage::RenderAttachment});
  EXPECT_TRUE(four) << four.error().message;

  RenderPipelineDescriptor d;
  d.label = "two samples";
  d.layout = *device.create_pipeline_layout({});
  d.vertex.module = testkit::gpu::shader_module(device, "fullscreen.vert");
  d.fragment = FragmentState{.module = testkit::gpu::shader_module(device, "solid.frag"), .targets = {ColorTargetState{.format = TextureFormat::Rgba8Unorm}}};
  // No texture is involved here: the count is checked against the format of the colour target.
  d.multisample.count = 2;
  auto pipeline = device.create_render_pipeline(d);
  ASSERT_FALSE(pipeline);
  EXPECT_EQ(pipeline.error().message, "cannot create the render pipeline 'two samples': 2 samples are not available for rgba8unorm");
}

TEST_F(GpuResources, MapsCompleteInAPollAfterTheWork) {
  const Device& device = context->device;
  auto source = device.create_buffer({.label = "source", .size = 8, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
  auto staging = device.create_buffer({.label = "staging", .size = 8, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  ASSERT_TRUE(source && staging);
  context->queue.write_buffer(*source, 0, bytes_of({7, 9}));
  auto encoder = device.create_command_encoder("copy");
  encoder.copy_buffer_to_buffer(*source, 0, *staging, 0, 8);
  context->queue.submit(encoder.finish());
  // Both callbacks hold this by reference, so it has to outlive them. Each is delivered by a poll
  // within the test.
  std::vector<MapStatus> statuses;
  staging->map_async(MapMode::Read, 0, 8, [&](MapStatus s) { statuses.push_back(s); });
  EXPECT_TRUE(statuses.empty()) << "a map never completes inside map_async";
  EXPECT_FALSE(staging->mapped_range()) << "nor before its poll";
  // Wait lets the submitted copy finish, so the map can complete and its callback run in this
  // call.
  device.poll(PollType::Wait);
  ASSERT_EQ(statuses, std::vector<MapStatus>{MapStatus::Success});
  auto range = staging->mapped_range();
  ASSERT_TRUE(range);
  EXPECT_EQ(std::vector<std::byte>(range->begin(), range->end()), bytes_of({7, 9}));
  // The buffer is still mapped from the first request. The refusal also arrives through the
  // callback in a poll, and leaves one error in `uncaught` besides.
  staging->map_async(MapMode::Read, 0, 8, [&](MapStatus s) { statuses.push_back(s); });
  device.poll(PollType::Poll);
  EXPECT_EQ(statuses.back(), MapStatus::ValidationError) << "a mapped buffer cannot map again";
  EXPECT_EQ(uncaught->take().size(), 1u);
  staging->unmap();
}

TEST_F(GpuResources, DroppedObjectsWaitForTheirWork) {
  // The buffer and texture go while their copies are still queued; the copy still lands.
  const Device& device = context->device;
  auto target = device.create_buffer({.label = "target", .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
  ASSERT_TRUE(target);
  {
    // The handle goes at the end of this block, after the submit and before anything in the test
    // waits for the copy. Reading `target` afterwards shows that the submitted work kept its
    // source usable.
    auto source = device.create_buffer({.label = "short-lived", .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
    ASSERT_TRUE(source);
    context->queue.write_buffer(*source, 0, bytes_of({1, 2, 3, 4}));
    auto encoder = device.create_command_encoder("copy");
    encoder.copy_buffer_to_buffer(*source, 0, *target, 0, 16);
    context->queue.submit(encoder.finish());
  }
  EXPECT_EQ(testkit::gpu::read_buffer(device, *target, 0, 16), bytes_of({1, 2, 3, 4}));
}

}  // namespace
}  // namespace render::gpuapi
