/*
 * Gives tests a headless Vulkan device on the lavapipe software driver and ways to read its
 * results back. unavailable() prepares the process once, headless_context() builds on it, and
 * GpuTest wraps both in a fixture that fails a test on GPU errors nobody collected. The readers
 * copy GPU data to a mappable staging buffer, submit, and poll until the map callback has run.
 * draw_quad() and fetch_texels() render into a small target instead and return it through
 * read_image(). Problems are recorded as test failures, and the caller gets an empty result.
 */
#include "testkit/gpu/gpu.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testkit/temp_dir.h"

#include <testkit_gpu_shaders/banks_vert.h>
#include <testkit_gpu_shaders/clip_point_vert.h>
#include <testkit_gpu_shaders/colour_frag.h>
#include <testkit_gpu_shaders/fullscreen_vert.h>
#include <testkit_gpu_shaders/position_vert.h>
#include <testkit_gpu_shaders/slot_2d_frag.h>
#include <testkit_gpu_shaders/slot_3d_frag.h>
#include <testkit_gpu_shaders/volume_at_frag.h>
#include <testkit_gpu_shaders/model_vertex_vert.h>
#include <testkit_gpu_shaders/slot_cube_frag.h>
#include <testkit_gpu_shaders/solid_frag.h>
#include <testkit_gpu_shaders/texel_frag.h>
#include <testkit_gpu_shaders/textured_frag.h>
#include <testkit_gpu_shaders/textured_vert.h>

namespace testkit::gpu {
namespace {

constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr const char* kValidationLayer = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";

// Returns the reason the GPU cannot be used, or nothing when it can. The environment has to be set
// before the Vulkan loader looks for drivers, which is why headless_context() asks unavailable()
// before it makes an instance.
std::optional<std::string> prepare() {
  if (!std::filesystem::exists(kLavapipeIcd)) return std::string("lavapipe is not installed (mesa-vulkan-drivers)");
  if (!std::filesystem::exists(kValidationLayer)) {
    return std::string("the Vulkan validation layer is not installed (vulkan-validationlayers)");
  }
  // Replaces any value the run came with, so that the loader finds only lavapipe, whatever other
  // drivers the machine has.
  setenv("VK_ICD_FILENAMES", kLavapipeIcd, 1);
  // Two rasteriser threads, as scripts/test gives every test, unless the run asks for its own number: the live
  // suites that need the software GPU's whole pace get six, and their client inherits what is set here.
  setenv("LP_NUM_THREADS", "2", 0);
  // The loader unloads the driver when the last instance goes; under AddressSanitizer, LeakSanitizer then
  // finds the driver's still-reachable blocks in an unloaded module and reports them as leaks. A driver
  // loaded once more here, never to be unloaded, keeps them readable.
  std::string library;
  // at() and get() throw on a missing key or a wrong type, just as parse() does on bad JSON; each
  // ends up as a reason instead of an exception out of the fixture.
  try {
    library = nlohmann::json::parse(read_text(kLavapipeIcd)).at("ICD").at("library_path").get<std::string>();
  } catch (const std::exception& e) {
    return fmt::format("{} cannot be read: {}", kLavapipeIcd, e.what());
  }
  // The handle is dropped on purpose, since the library is meant to stay loaded for the life of
  // the process.
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) {
    return fmt::format("lavapipe's library {} does not load: {}", library, dlerror());
  }
  return std::nullopt;
}

struct ShaderRow {
  std::string_view name;
  std::span<const std::uint32_t> words;
};
// shader() searches these rows by name. A new shader needs its generated header included above and
// a row here.
const ShaderRow kShaders[] = {
    {"banks.vert", kSpirv_banks_vert},       {"colour.frag", kSpirv_colour_frag},     {"fullscreen.vert", kSpirv_fullscreen_vert},
    {"position.vert", kSpirv_position_vert}, {"solid.frag", kSpirv_solid_frag},       {"texel.frag", kSpirv_texel_frag},
    {"textured.frag", kSpirv_textured_frag}, {"textured.vert", kSpirv_textured_vert}, {"clip_point.vert", kSpirv_clip_point_vert},
    {"slot_2d.frag", kSpirv_slot_2d_frag},   {"slot_cube.frag", kSpirv_slot_cube_frag}, {"slot_3d.frag", kSpirv_slot_3d_frag},
    {"volume_at.frag", kSpirv_volume_at_frag}, {"model_vertex.vert", kSpirv_model_vertex_vert},
};

}  // namespace

std::optional<std::string> unavailable() {
  // The static is initialised once, even with several threads calling, so the environment is
  // changed a single time and a failure stays the answer for the rest of the process.
  static const std::optional<std::string> problem = prepare();
  return problem;
}

// Any non-empty value counts, even "false".
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Each message from the validation layer becomes a non-fatal test failure, so a test goes on and
// can report several.
gpuapi::Instance validated_instance(const Options& options) {
  gpuapi::InstanceDescriptor descriptor;
  descriptor.validation = options.validation;
  descriptor.synchronization_validation = options.synchronization_validation;
  descriptor.mask = options.mask;
  descriptor.on_debug_message = [](const gpuapi::DebugMessage& message) { ADD_FAILURE() << "Vulkan: " << message.text; };
  auto instance = gpuapi::Instance::create(std::move(descriptor));
  // Without this a test that asked for validation would pass merely because nothing was checking
  // it.
  if (options.validation && !instance.has_validation()) ADD_FAILURE() << "the validation layer did not load";
  return instance;
}

std::optional<render::gpu::GpuContext> headless_context(const Options& options) {
  if (auto problem = unavailable()) {
    ADD_FAILURE() << *problem;
    return std::nullopt;
  }
  auto context = render::gpu::new_context(validated_instance(options), nullptr);
  if (!context) {
    ADD_FAILURE() << context.error().text();
    return std::nullopt;
  }
  return std::move(*context);
}

void lose(const render::gpu::GpuContext& context) { context.device.destroy(); }

std::vector<std::string> UncaughtErrors::take() {
  // The device callback in SetUp() appends under the same lock. Taking the texts also empties the
  // list, so a test that provokes errors on purpose can collect them before TearDown() looks.
  std::lock_guard guard(lock);
  return std::exchange(texts, {});
}

void GpuTest::SetUp() {
  // Asked before headless_context(), which would record a failure: a machine without the driver
  // skips the test, and only CI, where the driver is expected, fails it.
  if (auto problem = unavailable()) {
    if (in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  context = headless_context(options());
  ASSERT_TRUE(context.has_value());
  // Captures a copy of the pointer to the error list, not the fixture itself.
  context->device.set_uncaptured_error_callback([errors = uncaught](std::string_view text) {
    std::lock_guard guard(errors->lock);
    errors->texts.emplace_back(text);
  });
}

void GpuTest::TearDown() {
  // GoogleTest runs TearDown() after a skipped or failed SetUp() too, when there may be no
  // context.
  if (!context) return;
  // Waits for submitted work, so that its errors have arrived before the list is checked and the
  // device goes.
  context->device.poll(gpuapi::PollType::Wait);
  EXPECT_EQ(uncaught->take(), std::vector<std::string>{}) << "uncaught GPU errors";
  context.reset();
}

std::vector<std::byte> read_buffer(const gpuapi::Device& device, const gpuapi::Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t size) {
  // Rounds up to whole 4-byte words, with at least one: 0 becomes 4 and 5 becomes 8. The copy
  // reads the padded size, so the source needs that many bytes from the offset on.
  const std::uint64_t padded = std::max<std::uint64_t>(4, (size + 3) / 4 * 4);
  auto staging = device.create_buffer({.label = "readback", .size = padded,
                                       .usage = gpuapi::BufferUsage::MapRead | gpuapi::BufferUsage::CopyDst});
  if (!staging) {
    ADD_FAILURE() << staging.error().message;
    return {};
  }
  auto encoder = device.create_command_encoder("readback");
  encoder.copy_buffer_to_buffer(buffer, offset, *staging, 0, padded);
  device.queue().submit(encoder.finish());
  std::optional<gpuapi::MapStatus> status;
  // The callback writes to a local by reference, so poll() has to finish before the function
  // returns. If it never runs, status stays empty, which also differs from Success.
  staging->map_async(gpuapi::MapMode::Read, 0, padded, [&](gpuapi::MapStatus s) { status = s; });
  device.poll(gpuapi::PollType::Wait);
  if (status != gpuapi::MapStatus::Success) {
    ADD_FAILURE() << "the readback buffer did not map";
    return {};
  }
  auto mapped = staging->mapped_range(0, padded);
  // Copies out before unmap(), which ends the mapped view, and drops the padding.
  std::vector<std::byte> out(mapped->begin(), mapped->begin() + static_cast<std::ptrdiff_t>(size));
  staging->unmap();
  return out;
}

std::vector<std::byte> read_texels(const gpuapi::Device& device, const gpuapi::Texture& texture, std::uint32_t mip_level,
                                   std::uint32_t layer, gpuapi::TextureAspect aspect) {
  const gpuapi::TextureDescriptor& desc = texture.descriptor();
  const std::uint32_t bw = gpuapi::block_width(desc.format);
  // A stencil copy has one byte a texel, whatever the combined format's size.
  const std::uint32_t texel_bytes = aspect == gpuapi::TextureAspect::StencilOnly ? 1 : gpuapi::block_bytes(desc.format);
  // Small levels stop at 1: a texture 4 wide is 1 wide at level 3, where the shift alone gives 0.
  const std::uint32_t w = std::max(1u, desc.size.width >> mip_level);
  const std::uint32_t h = std::max(1u, desc.size.height >> mip_level);
  // Sizes are counted in blocks, and blocks are taken as square: 5 × 5 texels in 4-wide blocks
  // make 2 × 2 blocks.
  const std::uint32_t blocks_w = (w + bw - 1) / bw;
  const std::uint32_t rows = (h + bw - 1) / bw;
  const std::uint32_t row_bytes = blocks_w * texel_bytes;
  // Rows in the buffer are padded to a multiple of 256 bytes: 65 texels of 4 bytes are 260 bytes
  // and take 512.
  const std::uint32_t bytes_per_row = (row_bytes + 255) / 256 * 256;
  auto staging = device.create_buffer({.label = "texture readback", .size = std::uint64_t{bytes_per_row} * rows,
                                       .usage = gpuapi::BufferUsage::MapRead | gpuapi::BufferUsage::CopyDst});
  if (!staging) {
    ADD_FAILURE() << staging.error().message;
    return {};
  }
  auto encoder = device.create_command_encoder("texture readback");
  // The extent is given in whole blocks, so a 5 × 5 level with 4-wide blocks is copied as 8 × 8.
  encoder.copy_texture_to_buffer({.texture = texture, .mip_level = mip_level, .origin = {0, 0, layer}, .aspect = aspect},
                                 {.buffer = *staging, .layout = {.offset = 0, .bytes_per_row = bytes_per_row, .rows_per_image = rows}},
                                 {blocks_w * bw, rows * bw, 1});
  device.queue().submit(encoder.finish());
  std::optional<gpuapi::MapStatus> status;
  staging->map_async(gpuapi::MapMode::Read, 0, gpuapi::kWholeSize, [&](gpuapi::MapStatus s) { status = s; });
  device.poll(gpuapi::PollType::Wait);
  if (status != gpuapi::MapStatus::Success) {
    ADD_FAILURE() << "the texture readback buffer did not map";
    return {};
  }
  auto mapped = staging->mapped_range();
  std::vector<std::byte> out(std::size_t{row_bytes} * rows);
  // Takes the row padding out again, so callers get the rows packed tightly.
  for (std::uint32_t row = 0; row < rows; ++row) {
    std::memcpy(out.data() + std::size_t{row} * row_bytes, mapped->data() + std::size_t{row} * bytes_per_row, row_bytes);
  }
  staging->unmap();
  return out;
}

Image read_image(const gpuapi::Device& device, const gpuapi::Texture& texture) {
  const gpuapi::TextureFormat format = texture.format();
  Image image;
  image.width = texture.width();
  image.height = texture.height();
  const auto bytes = read_texels(device, texture);
  image.rgba.resize(bytes.size());
  std::memcpy(image.rgba.data(), bytes.data(), bytes.size());
  // Bgra textures have red and blue swapped to match Image. The stored bytes are otherwise kept:
  // sRGB values are not converted.
  if (format == gpuapi::TextureFormat::Bgra8Unorm || format == gpuapi::TextureFormat::Bgra8UnormSrgb) {
    // R32Float is named below because its 4-byte texels would pass the size test. An unsupported
    // format records a failure, yet the raw bytes are still returned.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  } else if (gpuapi::block_bytes(format) != 4 || gpuapi::has_depth(format) || gpuapi::is_compressed(format) ||
             format == gpuapi::TextureFormat::R32Float) {
    ADD_FAILURE() << "read_image takes 8-bit RGBA or BGRA textures, not " << gpuapi::format_name(format);
  }
  return image;
}

Image draw_quad(const gpuapi::Device& device, std::string_view fragment_shader, const gpuapi::BindGroupLayout& layout,
                const gpuapi::BindGroup& group, std::uint32_t width, std::uint32_t height) {
  auto target = device.create_texture({.label = "quad target", .size = {width, height, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                       .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  if (!target) {
    ADD_FAILURE() << target.error().message;
    return {};
  }
  auto view = target->create_view();
  // The caller's layout is the only one, at index 0, so the fragment shader can use no other bind
  // group.
  auto pipeline_layout = device.create_pipeline_layout({.label = "quad", .bind_group_layouts = {layout}});
  // Position, then uv; clip space is y-up, so the top edge has v = 0.
  constexpr float kQuad[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
  auto quad = device.create_buffer({.label = "quad", .size = sizeof(kQuad),
                                    .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst});
  if (!view || !pipeline_layout || !quad) {
    ADD_FAILURE() << "the quad's target, layout or vertices cannot be made";
    return {};
  }
  device.queue().write_buffer(*quad, 0, std::as_bytes(std::span(kQuad)));
  gpuapi::RenderPipelineDescriptor d;
  d.label = "quad";
  d.layout = *pipeline_layout;
  d.vertex.module = shader_module(device, "textured.vert");
  // Four floats a vertex, 16 bytes: the position at offset 0 and the uv at 8, in the order kQuad
  // lists them.
  d.vertex.buffers = {{.array_stride = 16,
                       .attributes = {{.format = gpuapi::VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
                                      {.format = gpuapi::VertexFormat::Float32x2, .offset = 8, .shader_location = 1}}}};
  d.fragment = gpuapi::FragmentState{.module = shader_module(device, fragment_shader),
                                     .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
  auto pipeline = device.create_render_pipeline(d);
  if (!pipeline) {
    ADD_FAILURE() << pipeline.error().message;
    return {};
  }
  auto encoder = device.create_command_encoder("quad");
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = *view}};
  {
    // The pass has a scope of its own, so it is gone before the encoder is finished.
    gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "quad", .color_attachments = colours});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, *quad);
    pass.draw(6);
  }
  device.queue().submit(encoder.finish());
  return read_image(device, *target);
}

// Reads a texture the way a shader sees it, where read_texels() gives the stored bytes. The result
// passes through an 8-bit target, so values are held to 0..1 and rounded to 8 bits.
Image fetch_texels(const gpuapi::Device& device, const gpuapi::Texture& texture, std::uint32_t mip_level, std::uint32_t layer) {
  // Shows a single level and layer as a plain 2D texture, so cube and array textures can be read a
  // layer at a time.
  auto view = texture.create_view({.label = "fetched", .dimension = gpuapi::TextureViewDimension::D2, .base_mip_level = mip_level,
                                   .mip_level_count = 1, .base_array_layer = layer, .array_layer_count = 1});
  // Unfilterable float with a non-filtering sampler also admits formats that cannot be filtered,
  // such as 32-bit floats.
  auto layout = device.create_bind_group_layout(
      {.label = "fetched",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment,
                    .texture = gpuapi::TextureBindingLayout{.sample_type = gpuapi::TextureSampleType::UnfilterableFloat}},
                   {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment,
                    .sampler = gpuapi::SamplerBindingLayout{.type = gpuapi::SamplerBindingType::NonFiltering}}}});
  auto sampler = device.create_sampler({.label = "fetched"});
  if (!view || !layout || !sampler) {
    ADD_FAILURE() << "the texture cannot be fetched from";
    return {};
  }
  auto group = device.create_bind_group(
      {.label = "fetched", .layout = *layout, .entries = {{.binding = 0, .texture_view = *view}, {.binding = 1, .sampler = *sampler}}});
  if (!group) {
    ADD_FAILURE() << group.error().message;
    return {};
  }
  // The target is as large as the chosen level, one pixel for each texel.
  return draw_quad(device, "texel.frag", *layout, *group, std::max(1u, texture.width() >> mip_level),
                   std::max(1u, texture.height() >> mip_level));
}

std::span<const std::uint32_t> shader(std::string_view name) {
  for (const ShaderRow& row : kShaders) {
    if (row.name == name) return row.words;
  }
  // A misspelt name fails the test here, where the message can still say which shader was asked
  // for.
  ADD_FAILURE() << "no shader " << name << " in the GPU test kit";
  return {};
}

gpuapi::ShaderModule shader_module(const gpuapi::Device& device, std::string_view name) {
  auto module = device.create_shader_module({.label = std::string(name), .spirv = shader(name)});
  if (!module) {
    ADD_FAILURE() << module.error().message;
    return {};
  }
  return std::move(*module);
}

}  // namespace testkit::gpu
