/*
 * Clears, draws and resolves small offscreen textures through the GPU API, reads them back and
 * compares the bytes with exact values or golden images. Fixture helpers build the targets, views,
 * vertex buffers and pipelines; a test records into a command encoder, submits the finished
 * commands and reads the result back after that submit. The target, view, layout and pipeline
 * helpers record a failure and hand back an empty object, so the test body runs on after it. The
 * block-compression test adds a second path: hand-built blocks are uploaded, read back unchanged
 * and then decoded by a shader into a plain colour target.
 */
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpuapi/gpuapi.h"
#include "testkit/golden.h"
#include "testkit/gpu/gpu.h"

namespace render::gpuapi {
namespace {

class GpuRender : public testkit::gpu::GpuTest {
 protected:
  // Single-sampled targets also get CopySrc, because the tests read them back; a multisampled one
  // is a render attachment alone, and its results are seen through a resolve or a query.
  Texture target(TextureFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t samples = 1) {
    auto texture = context->device.create_texture({.label = "target",
                                                   .size = {width, height, 1},
                                                   .sample_count = samples,
                                                   .format = format,
                                                   .usage = TextureUsage::RenderAttachment |
                                                            (samples == 1 ? TextureUsage::CopySrc : TextureUsage::None)});
    // The text after the check is evaluated when the check fails, so error() is not called on a
    // texture that was created.
    EXPECT_TRUE(texture) << texture.error().message;
    return texture ? *texture : Texture();
  }

  TextureView view(const Texture& texture, TextureViewDescriptor descriptor = {}) {
    auto v = texture.create_view(descriptor);
    EXPECT_TRUE(v) << v.error().message;
    return v ? *v : TextureView();
  }

  PipelineLayout layout(std::vector<BindGroupLayout> groups = {}) {
    auto l = context->device.create_pipeline_layout({.label = "test", .bind_group_layouts = std::move(groups)});
    EXPECT_TRUE(l) << l.error().message;
    return l ? *l : PipelineLayout();
  }

  // Uploads through the queue, so the write must come before the submit that draws from the
  // buffer, as it does in the tests here. Four bytes a float: the nine floats of one triangle make
  // 36 bytes.
  Buffer vertices(const std::vector<float>& floats) {
    auto buffer = context->device.create_buffer(
        {.label = "vertices", .size = floats.size() * 4, .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
    EXPECT_TRUE(buffer);
    context->queue.write_buffer(*buffer, 0, std::as_bytes(std::span(floats)));
    return *buffer;
  }

  // A pipeline of position.vert (one float3 attribute) and solid.frag.
  RenderPipeline solid_pipeline(TextureFormat format, std::uint32_t samples, std::optional<TextureFormat> depth = {}) {
    RenderPipelineDescriptor d;
    d.label = "solid";
    d.layout = layout();
    d.vertex.module = testkit::gpu::shader_module(context->device, "position.vert");
    // One tightly packed float3 a vertex: 3 x 4 = 12 bytes from one vertex to the next.
    d.vertex.buffers = {{.array_stride = 12, .attributes = {{.format = VertexFormat::Float32x3, .offset = 0, .shader_location = 0}}}};
    d.fragment = FragmentState{.module = testkit::gpu::shader_module(context->device, "solid.frag"), .targets = {ColorTargetState{.format = format}}};
    // Sample count, colour format and depth format have to match the attachments of the pass the
    // pipeline is used in, so callers pass the values they gave their targets.
    d.multisample.count = samples;
    // Without a depth format the pipeline carries no depth state at all, which suits passes that
    // have no depth attachment.
    if (depth) d.depth_stencil = DepthStencilState{.format = *depth, .depth_compare = CompareFunction::LessEqual};
    auto pipeline = context->device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline) << pipeline.error().message;
    return pipeline ? *pipeline : RenderPipeline();
  }
};

TEST_F(GpuRender, ClearsArePixelExact) {
  struct Case {
    TextureFormat format;
    Color clear;
    std::array<std::uint8_t, 4> rgba;
  };
  // The values are chosen to land on whole bytes: 0.2 x 255 = 51, 0.4 x 255 = 102, 0.6 x 255 = 153
  // and 0.8 x 255 = 204, so rounding cannot blur the comparison. The expected bytes are in red,
  // green, blue, alpha order for the Bgra8 cases too, which also checks that a swizzled format is
  // not read back with red and blue exchanged.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, {1.0, 0.0, 0.0, 1.0}, {255, 0, 0, 255}},
      {TextureFormat::Rgba8Unorm, {0.0, 1.0, 0.0, 0.0}, {0, 255, 0, 0}},
      {TextureFormat::Bgra8Unorm, {0.0, 0.0, 1.0, 1.0}, {0, 0, 255, 255}},
      {TextureFormat::Bgra8Unorm, {0.2, 0.4, 0.6, 0.8}, {51, 102, 153, 204}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << format_name(c.format) << " " << c.clear.r << "," << c.clear.g);
    Texture texture = target(c.format, 8, 4);
    auto encoder = context->device.create_command_encoder("clear");
    const std::optional<RenderPassColorAttachment> colors[] = {
        RenderPassColorAttachment{.view = view(texture), .load_op = LoadOp::Clear, .clear_value = c.clear}};
    // The pass ends without a draw, so the load operation alone has to produce the colour.
    encoder.begin_render_pass({.label = "clear", .color_attachments = colors}).end();
    context->queue.submit(encoder.finish());
    const testkit::Image image = testkit::gpu::read_image(context->device, texture);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      // The outer parentheses keep the commas of the braced list from splitting the macro's
      // arguments. The assertion stops the test at the first wrong pixel instead of reporting all
      // 32.
      ASSERT_EQ((std::array{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]}), c.rgba) << "pixel " << i / 4;
    }
  }
}

TEST_F(GpuRender, ClipSpaceIsYUp) {
  // A triangle in the upper half of clip space covers the top rows of the image.
  Texture texture = target(TextureFormat::Rgba8Unorm, 16, 16);
  // The lower edge lies at y = 0.1. With y up that is row (1 - 0.1) / 2 x 16 = 7.2, so the centres
  // of rows 0 to 6 are covered and row 7's, at 7.5, is not. The far corners at 3 reach past the
  // clip volume, so the slanted edge does not cut into the sampled column.
  Buffer triangle = vertices({-1, 0.1f, 0, 3, 0.1f, 0, -1, 3, 0});
  RenderPipeline pipeline = solid_pipeline(TextureFormat::Rgba8Unorm, 1);
  auto encoder = context->device.create_command_encoder("y-up");
  const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{.view = view(texture)}};
  {
    // The pass lives in its own block, so that it is gone before the encoder is finished.
    RenderPass pass = encoder.begin_render_pass({.label = "y-up", .color_attachments = colors});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, triangle);
    pass.draw(3);
  }
  context->queue.submit(encoder.finish());
  const testkit::Image image = testkit::gpu::read_image(context->device, texture);
  // Four bytes a pixel, rows of 16: the red of (4, 6) is byte (6 x 16 + 4) x 4 = 400.
  auto red_at = [&](std::uint32_t x, std::uint32_t y) { return image.rgba[(y * 16 + x) * 4]; };
  // With y pointing down the edge would fall at row 8.8 and the four expectations would be
  // reversed. Rows 6 and 9 sit on either side of the edge, rows 0 and 15 at the image's ends.
  EXPECT_EQ(red_at(4, 0), 255);
  EXPECT_EQ(red_at(4, 6), 255);
  EXPECT_EQ(red_at(4, 9), 0);
  EXPECT_EQ(red_at(4, 15), 0);
}

TEST_F(GpuRender, AHalfCoveredTargetCountsItsSamples) {
  struct Case {
    std::uint32_t samples;
    std::uint64_t count;
  };
  // An occlusion query counts samples, not pixels: 32 columns x 64 rows = 2048 pixels, and four
  // samples in each give 8192. The quad's edge at x = 0 falls between columns 31 and 32, so no
  // pixel is partly covered.
  for (const Case c : {Case{1, 2048}, Case{4, 8192}}) {
    SCOPED_TRACE(c.samples);
    Texture colour = target(TextureFormat::Rgba8Unorm, 64, 64, c.samples);
    auto depth = context->device.create_texture({.label = "depth", .size = {64, 64, 1}, .sample_count = c.samples,
                                                 .format = TextureFormat::Depth32Float, .usage = TextureUsage::RenderAttachment});
    ASSERT_TRUE(depth);
    // The second query is left unused on purpose: its result is checked below as well.
    auto queries = context->device.create_query_set({.label = "occlusion", .type = QueryType::Occlusion, .count = 2});
    ASSERT_TRUE(queries);
    // Two results of eight bytes each.
    auto resolved = context->device.create_buffer({.label = "counts", .size = 16, .usage = BufferUsage::QueryResolve | BufferUsage::CopySrc});
    ASSERT_TRUE(resolved);
    // The left half of clip space: 32 of 64 columns.
    Buffer quad = vertices({-1, -1, 0.5f, 0, -1, 0.5f, -1, 1, 0.5f, -1, 1, 0.5f, 0, -1, 0.5f, 0, 1, 0.5f});
    // The depth test is part of what is counted: the quad at depth 0.5 passes LessEqual where the
    // stored depth is 0.5 or more.
    RenderPipeline pipeline = solid_pipeline(TextureFormat::Rgba8Unorm, c.samples, TextureFormat::Depth32Float);
    auto encoder = context->device.create_command_encoder("occlusion");
    // The colours are thrown away, since the query result is what the test looks at.
    const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{.view = view(colour), .store_op = StoreOp::Discard}};
    {
      // The query set is named when the pass begins; begin_occlusion_query then gives just an
      // index into it.
      RenderPass pass = encoder.begin_render_pass({.label = "occlusion",
                                                   .color_attachments = colors,
                                                   .depth_stencil_attachment = RenderPassDepthStencilAttachment{.view = view(*depth)},
                                                   .occlusion_query_set = *queries});
      pass.set_pipeline(pipeline);
      pass.set_vertex_buffer(0, quad);
      pass.begin_occlusion_query(0);
      pass.draw(6);
      pass.end_occlusion_query();
    }
    // Resolved after the block has closed the pass, and over both queries, so that the unused one
    // is written to the buffer too.
    encoder.resolve_query_set(*queries, 0, 2, *resolved, 0);
    context->queue.submit(encoder.finish());
    const auto bytes = testkit::gpu::read_buffer(context->device, *resolved, 0, 16);
    std::uint64_t counts[2];
    std::memcpy(counts, bytes.data(), 16);
    EXPECT_EQ(counts[0], c.count);
    EXPECT_EQ(counts[1], 0u) << "a query no pass wrote resolves to zero";
  }
}

TEST_F(GpuRender, AMultisampledTargetResolves) {
  Texture msaa = target(TextureFormat::Rgba8Unorm, 8, 8, 4);
  Texture resolved = target(TextureFormat::Rgba8Unorm, 8, 8);
  auto encoder = context->device.create_command_encoder("resolve");
  // The multisampled contents are discarded at the end of the pass, so the blue can reach the
  // second texture through the resolve alone.
  const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{
      .view = view(msaa), .resolve_target = view(resolved), .store_op = StoreOp::Discard, .clear_value = {0, 0, 1, 1}}};
  encoder.begin_render_pass({.label = "resolve", .color_attachments = colors}).end();
  context->queue.submit(encoder.finish());
  const testkit::Image image = testkit::gpu::read_image(context->device, resolved);
  // Four equal samples average to the same colour, so the resolved pixel must be exactly the clear
  // colour.
  EXPECT_EQ((std::array{image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]}), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

// 8 × 8 texels: four blocks whose texels take colour indices 0, 1, 2, 3 by column, and for BC2 and BC3
// alphas that vary by row.
std::vector<std::byte> bc_blocks(TextureFormat format) {
  // The order within a pair matters to BC1: a first endpoint greater than the second selects four
  // opaque colours, otherwise index 3 is transparent black. The second pair, 0x07E0 before 0xF800,
  // is the one in ascending order and so covers that mode. BC2 and BC3 use four colours whatever
  // the order.
  const std::uint16_t endpoints[4][2] = {{0xF800, 0x001F}, {0x07E0, 0xF800}, {0xFFFF, 0x0000}, {0x8410, 0x0841}};
  std::vector<std::uint8_t> out;
  for (int b = 0; b < 4; ++b) {
    // BC2 and BC3 blocks are 16 bytes with the eight alpha bytes first, so these must be appended
    // ahead of the colour half. BC1 takes neither branch and stays at 8 bytes, which makes 32
    // bytes in total against 64.
    if (format == TextureFormat::Bc2RgbaUnorm) {
      // Four bits a texel: rows 0x0, 0x5, 0xA, 0xF.
      for (std::uint8_t row : {0x00, 0x55, 0xAA, 0xFF}) out.insert(out.end(), {row, row});
    } else if (format == TextureFormat::Bc3RgbaUnorm) {
      // Alpha endpoints 255 and 0, three-bit indices 0..7 over the texels.
      out.insert(out.end(), {0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA});
    }
    const std::uint16_t c0 = endpoints[b][0];
    const std::uint16_t c1 = endpoints[b][1];
    // Endpoints are stored low byte first: 0xF800 becomes 0x00, 0xF8.
    out.insert(out.end(), {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
                           static_cast<std::uint8_t>(c1 >> 8)});
    // Columns 0..3 take indices 0..3 in every row: 0b11100100.
    out.insert(out.end(), {0xE4, 0xE4, 0xE4, 0xE4});
  }
  std::vector<std::byte> bytes(out.size());
  std::memcpy(bytes.data(), out.data(), out.size());
  return bytes;
}

TEST_F(GpuRender, BlockCompressedTexelsArePixelExact) {
  const Device& device = context->device;
  auto layout_of_group = device.create_bind_group_layout(
      {.label = "texel",
       .entries = {{.binding = 0, .visibility = ShaderStages::Fragment, .texture = TextureBindingLayout{}},
                   {.binding = 1, .visibility = ShaderStages::Fragment, .sampler = SamplerBindingLayout{}}}});
  ASSERT_TRUE(layout_of_group);
  auto sampler = device.create_sampler({.label = "point"});
  ASSERT_TRUE(sampler);
  RenderPipelineDescriptor d;
  d.label = "texel";
  // The layout's position in the list is its group number, so this one is group 0, the index
  // set_bind_group uses below.
  d.layout = layout({*layout_of_group});
  d.vertex.module = testkit::gpu::shader_module(device, "fullscreen.vert");
  d.fragment = FragmentState{.module = testkit::gpu::shader_module(device, "texel.frag"),
                             .targets = {ColorTargetState{.format = TextureFormat::Rgba8Unorm}}};
  auto pipeline = device.create_render_pipeline(d);
  ASSERT_TRUE(pipeline) << pipeline.error().message;

  const std::pair<TextureFormat, const char*> cases[] = {{TextureFormat::Bc1RgbaUnorm, "bc1.pam"},
                                                         {TextureFormat::Bc2RgbaUnorm, "bc2.pam"},
                                                         {TextureFormat::Bc3RgbaUnorm, "bc3.pam"}};
  // The pipeline serves all three formats, because the shader sees decoded colours; the texture,
  // bind group and target are made anew for each.
  for (const auto& [format, golden] : cases) {
    SCOPED_TRACE(format_name(format));
    auto texture = device.create_texture({.label = "bc", .size = {8, 8, 1}, .format = format,
                                          .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst | TextureUsage::CopySrc});
    ASSERT_TRUE(texture) << texture.error().message;
    const auto blocks = bc_blocks(format);
    // A row here is a row of blocks: 8 texels are two blocks, so 2 x 8 = 16 bytes for BC1 and 2 x
    // 16 = 32 for the others. Likewise rows_per_image counts two block rows, while the extent
    // stays in texels.
    const std::uint32_t row_bytes = 2 * block_bytes(format);
    context->queue.write_texture({.texture = *texture}, blocks, {.bytes_per_row = row_bytes, .rows_per_image = 2}, {8, 8, 1});
    // Checked before drawing, so that an upload fault can be told from a decoding fault.
    EXPECT_EQ(testkit::gpu::read_texels(device, *texture), blocks) << "the blocks come back as written";

    auto group = device.create_bind_group({.label = "texel", .layout = *layout_of_group,
                                           .entries = {{.binding = 0, .texture_view = view(*texture)}, {.binding = 1, .sampler = *sampler}}});
    ASSERT_TRUE(group) << group.error().message;
    Texture out = target(TextureFormat::Rgba8Unorm, 8, 8);
    auto encoder = device.create_command_encoder("decode");
    const std::optional<RenderPassColorAttachment> colors[] = {RenderPassColorAttachment{.view = view(out)}};
    {
      RenderPass pass = encoder.begin_render_pass({.label = "decode", .color_attachments = colors});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group);
      pass.draw(3);
    }
    context->queue.submit(encoder.finish());
    const testkit::Image image = testkit::gpu::read_image(device, out);
    // Endpoint texels decode the same everywhere: block 0's first column is pure red, its second pure blue.
    EXPECT_EQ((std::array{image.rgba[0], image.rgba[1], image.rgba[2]}), (std::array<std::uint8_t, 3>{255, 0, 0}));
    // Alpha is left out of both exact checks, since it differs between the three formats. The
    // interpolated colours of indices 2 and 3 are left to the golden image.
    EXPECT_EQ((std::array{image.rgba[4], image.rgba[5], image.rgba[6]}), (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA(golden), image));
  }
}

}  // namespace
}  // namespace render::gpuapi
