// The GPU layer beside raw Vulkan on lavapipe, in one program: recording 2,000 indexed draws with three
// dynamically offset bind groups (CPU time of the recording; the layer should stay within twice Vulkan's
// and under a microsecond a draw, allocating nothing per draw), queue writes of 64 KiB to 16 MiB beside a
// memcpy of the same bytes (the write itself; its submit and the GPU's copy are outside), and a whole
// offscreen 640 × 360 textured frame (recorded, run and waited for).
// Times are taken by hand around the measured part; the GPU waits between iterations are outside them.
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "render/gpuapi/gpuapi.h"
#include "testkit/counted_new.h"
#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDraws = 2000;
// This is 256 slots of 256 bytes. The draw loops step their dynamic offsets through these slots,
// the highest being 255 * 256 = 65280, and a 16-byte binding there ends at 65296, still inside the
// buffer. Shrinking the bank means lowering the 256 in the loops' modulo too.
constexpr std::uint64_t kBankBytes = 65536;
constexpr std::uint32_t kFrameWidth = 640;
constexpr std::uint32_t kFrameHeight = 360;
// At four bytes a texel a row is 1024 bytes. The 10-bit shift in texture_bytes depends on that, so
// the two must change together.
constexpr std::uint32_t kTextureSide = 256;

// Returns seconds as a double because that is the unit State::SetIterationTime takes. The steady
// clock never runs backwards, so an interval cannot come out negative.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Turns a failed set-up step into an exception. The benchmarks here do not catch it, so a scene
// that cannot be built yields no timings instead of meaningless ones.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Takes the result by value, so the caller hands it over and gets the contained object moved out.
// On an error it throws the layer's own message, which is why the set-up code can chain creations
// without testing each one.
template <class T>
T unwrap(gpuapi::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().message);
  return std::move(*result);
}

std::vector<std::byte> texture_bytes() {
  std::vector<std::byte> bytes(std::size_t{kTextureSide} * kTextureSide * 4);
  // i >> 10 is the row number, as a row holds 1024 bytes. It is what makes rows differ: 1024 * 13
  // is a multiple of 256, so without it every row would repeat the first. Byte 1024, the start of
  // row 1, is 13312 + 1, which truncates to 1, where byte 0 is 0.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(static_cast<std::uint8_t>(i * 13 + (i >> 10)));
  return bytes;
}

// A full-target quad of (position, uv) vertices.
constexpr float kQuad[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
// Three positions of three floats, 36 bytes in all, matching the 12-byte stride both draw
// pipelines declare.
constexpr float kTriangle[] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0, 0.1f, 0};
// The draws read the first three indices. The fourth brings the array from 6 to 8 bytes, so that
// the whole-array write_buffer of it has a size that is a multiple of four.
constexpr std::uint16_t kIndices[] = {0, 1, 2, 0};

// ---- The layer ----------------------------------------------------------------------------------------

struct LayerScene {
  // The constructor fills these in order, since each is made from the one before: the instance
  // gives the adapter, the adapter the device, the device its queue. Members are destroyed in
  // reverse order of declaration, so the resources below go before the device, and the device
  // before the instance.
  gpuapi::Instance instance;
  gpuapi::Device device;
  gpuapi::Queue queue;
  // Draws.
  gpuapi::RenderPipeline draw_pipeline;
  // Three separate group objects over one and the same buffer range. What tells them apart in a
  // draw is the dynamic offset given with each.
  std::array<gpuapi::BindGroup, 3> banks;
  gpuapi::Buffer triangle, indices;
  // The 64 × 64 target of the draw benchmark, the same size as the raw scene's small image, so
  // both sides record into a like pass.
  gpuapi::TextureView small_target;
  // The textured frame.
  gpuapi::RenderPipeline textured_pipeline;
  // Binds the texture at 0 and its sampler at 1, the same numbers the raw scene's image layout
  // uses, because both scenes load the same shaders.
  gpuapi::BindGroup textured_group;
  gpuapi::Buffer quad;
  gpuapi::TextureView frame_target;
  // Queue writes.
  gpuapi::Buffer upload;

  // Builds what the three layer benchmarks use, so that pipeline creation, shader loading and the
  // texture upload stay out of their loops. Any failing step throws through require or unwrap, and
  // the scene then does not come into being.
  LayerScene() {
    require(!testkit::gpu::unavailable(), "no lavapipe");
    instance = gpuapi::Instance::create({});
    gpuapi::Adapter adapter = unwrap(instance.request_adapter({}));
    // The other limits keep their defaults. The buffer size limit is raised to what the adapter
    // offers, as the upload buffer below needs 16 MiB in one piece.
    gpuapi::Limits limits;
    limits.max_buffer_size = adapter.limits().max_buffer_size;
    device = unwrap(adapter.request_device({.label = "bench", .required_limits = limits}));
    queue = device.queue();

    // has_dynamic_offset is what lets set_bind_group take an offset at each draw. Without it,
    // moving to another slot would need another bind group. The minimum binding size of 16 equals
    // the range bound below.
    auto bank_layout = unwrap(device.create_bind_group_layout(
        {.label = "bank",
         .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Vertex,
                      .buffer = gpuapi::BufferBindingLayout{.has_dynamic_offset = true, .min_binding_size = 16}}}}));
    auto bank = unwrap(device.create_buffer({.label = "bank", .size = kBankBytes, .usage = gpuapi::BufferUsage::Uniform}));
    for (auto& group : banks) {
      // The bound range is 16 bytes from offset 0, and the dynamic offset is added to that start.
      // The range must stay this small: a binding of the whole buffer would run past its end at
      // any offset but 0.
      group = unwrap(device.create_bind_group(
          {.label = "bank", .layout = bank_layout, .entries = {{.binding = 0, .buffer = gpuapi::BufferBinding{bank, 0, 16}}}}));
    }
    // The same layout stands at groups 0, 1 and 2, so each of the three banks fits any of the
    // three slots.
    auto draw_layout = unwrap(device.create_pipeline_layout({.label = "banks", .bind_group_layouts = {bank_layout, bank_layout, bank_layout}}));
    gpuapi::RenderPipelineDescriptor d;
    d.label = "banks";
    d.layout = draw_layout;
    d.vertex.module = testkit::gpu::shader_module(device, "banks.vert");
    d.vertex.buffers = {{.array_stride = 12, .attributes = {{.format = gpuapi::VertexFormat::Float32x3, .offset = 0, .shader_location = 0}}}};
    d.fragment = gpuapi::FragmentState{.module = testkit::gpu::shader_module(device, "colour.frag"),
                                       .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
    draw_pipeline = unwrap(device.create_render_pipeline(d));
    triangle = unwrap(device.create_buffer({.label = "triangle", .size = sizeof(kTriangle), .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst}));
    queue.write_buffer(triangle, 0, std::as_bytes(std::span(kTriangle)));
    indices = unwrap(device.create_buffer({.label = "indices", .size = sizeof(kIndices), .usage = gpuapi::BufferUsage::Index | gpuapi::BufferUsage::CopyDst}));
    queue.write_buffer(indices, 0, std::as_bytes(std::span(kIndices)));
    auto small = unwrap(device.create_texture({.label = "small", .size = {64, 64, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                               .usage = gpuapi::TextureUsage::RenderAttachment}));
    small_target = unwrap(small.create_view());

    auto image_layout = unwrap(device.create_bind_group_layout(
        {.label = "image",
         .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .texture = gpuapi::TextureBindingLayout{}},
                     {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .sampler = gpuapi::SamplerBindingLayout{}}}}));
    auto image = unwrap(device.create_texture({.label = "image", .size = {kTextureSide, kTextureSide, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                               .usage = gpuapi::TextureUsage::TextureBinding | gpuapi::TextureUsage::CopyDst}));
    const auto pixels = texture_bytes();
    // bytes_per_row is the tight row size, 256 * 4 = 1024, so the 262144 bytes of texture_bytes
    // fill the 256 rows exactly.
    queue.write_texture({.texture = image}, pixels, {.bytes_per_row = kTextureSide * 4}, {kTextureSide, kTextureSide, 1});
    auto sampler = unwrap(device.create_sampler({.label = "linear", .mag_filter = gpuapi::FilterMode::Linear, .min_filter = gpuapi::FilterMode::Linear}));
    textured_group = unwrap(device.create_bind_group(
        {.label = "image", .layout = image_layout, .entries = {{.binding = 0, .texture_view = unwrap(image.create_view())}, {.binding = 1, .sampler = sampler}}}));
    gpuapi::RenderPipelineDescriptor t;
    t.label = "textured";
    t.layout = unwrap(device.create_pipeline_layout({.label = "textured", .bind_group_layouts = {image_layout}}));
    t.vertex.module = testkit::gpu::shader_module(device, "textured.vert");
    // A vertex is 16 bytes: two floats of position at 0, then two of texture coordinate at 8. This
    // must agree with the layout of kQuad, whose 24 floats make six such vertices.
    t.vertex.buffers = {{.array_stride = 16,
                         .attributes = {{.format = gpuapi::VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
                                        {.format = gpuapi::VertexFormat::Float32x2, .offset = 8, .shader_location = 1}}}};
    t.fragment = gpuapi::FragmentState{.module = testkit::gpu::shader_module(device, "textured.frag"),
                                       .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
    textured_pipeline = unwrap(device.create_render_pipeline(t));
    quad = unwrap(device.create_buffer({.label = "quad", .size = sizeof(kQuad), .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst}));
    queue.write_buffer(quad, 0, std::as_bytes(std::span(kQuad)));
    auto frame = unwrap(device.create_texture({.label = "frame", .size = {kFrameWidth, kFrameHeight, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                               .usage = gpuapi::TextureUsage::RenderAttachment}));
    frame_target = unwrap(frame.create_view());
    // 16 MiB is the top of the range BM_QueueWriteLayer runs over. Raising that range means
    // raising this size as well, or the largest write would not fit.
    upload = unwrap(device.create_buffer({.label = "upload", .size = 16u << 20, .usage = gpuapi::BufferUsage::CopyDst | gpuapi::BufferUsage::Vertex}));
    // An empty submit still carries the queue writes made above. Submitting and waiting here keeps
    // the copies of the texture and the vertex data out of the first measured iteration.
    queue.submit(std::span<gpuapi::CommandBuffer>{});
    device.poll(gpuapi::PollType::Wait);
  }
};

// Built on the first call and shared by the layer benchmarks, so a run filtered to the raw ones
// does not create it. If the constructor throws, the static counts as not initialised and the next
// call tries again.
LayerScene& layer() {
  static LayerScene scene;
  return scene;
}

// Times the recording from creating the encoder to finish(), the same span as in
// BM_DrawsRawVulkan. Allocations are counted over a narrower part, the draw loop alone, so those
// made for the encoder, the pass and the finished buffer do not weigh on the per-draw figure.
void BM_DrawsLayer(benchmark::State& state) {
  LayerScene& s = layer();
  std::size_t draw_allocations = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto encoder = s.device.create_command_encoder("draws");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{.view = s.small_target}};
    std::size_t before = 0;
    {
      // The pass lives in its own block so that it is destroyed, and its recording closed, before
      // encoder.finish() is called.
      gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "draws", .color_attachments = colors});
      pass.set_pipeline(s.draw_pipeline);
      pass.set_vertex_buffer(0, s.triangle);
      pass.set_index_buffer(s.indices, gpuapi::IndexFormat::Uint16);
      // Read after the pipeline and the buffers are set, so that one-off allocations of the pass
      // stay out of the count.
      before = testkit::allocation_count();
      for (std::uint32_t i = 0; i < kDraws; ++i) {
        // Each draw shifts the three slots by one, so no draw repeats the offsets of the one
        // before it. At i = 255 they are 65280, 0 and 256: the modulo is applied after the
        // addition, which keeps every offset in the bank. Steps of 256 satisfy the largest uniform
        // offset alignment Vulkan lets a device require.
        const std::uint32_t offsets[3] = {(i % 256) * 256, ((i + 1) % 256) * 256, ((i + 2) % 256) * 256};
        // The three groups are set one at a time, each with a one-element span of its own offset.
        // The raw version does the same work in a single bind, and that difference is part of what
        // is compared.
        pass.set_bind_group(0, s.banks[0], std::span(offsets, 1));
        pass.set_bind_group(1, s.banks[1], std::span(offsets + 1, 1));
        pass.set_bind_group(2, s.banks[2], std::span(offsets + 2, 1));
        pass.draw_indexed(3);
      }
      draw_allocations += testkit::allocation_count() - before;
    }
    auto buffer = encoder.finish();
    // Taken before the submit, so neither the submit nor the GPU's run counts. Waiting below
    // finishes the work before the next recording starts, so iterations do not pile up on the GPU
    // or compete with it for the processor, on which lavapipe runs.
    state.SetIterationTime(seconds_since(start));
    s.queue.submit(std::move(buffer));
    s.device.poll(gpuapi::PollType::Wait);
  }
  // A mean over all iterations: with 10 iterations it divides by 20,000 draws. One stray
  // allocation in an iteration therefore shows as 0.0005, not as 0.
  state.counters["allocations_per_draw"] = static_cast<double>(draw_allocations) / static_cast<double>(state.iterations() * kDraws);
  // The rate flag multiplies by the iterations and divides by the time, giving draws per second,
  // and kInvert turns that into seconds per draw. With manual timing the time used is the one set
  // by hand: 2,000 draws in 1 ms show as 500 ns.
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(kDraws), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// UseManualTime goes with the SetIterationTime call in the loop. Without it the report would use
// the measured loop time, GPU waits included.
BENCHMARK(BM_DrawsLayer)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Writes the same bytes to the start of the upload buffer in each iteration. The source vector is
// filled before the loop, so its pages are already in memory when the first write is timed.
void BM_QueueWriteLayer(benchmark::State& state) {
  LayerScene& s = layer();
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::byte> data(size, std::byte{7});
  for (auto _ : state) {
    // The write is timed; the submit that carries its copy to the GPU is a frame's, shared by its writes.
    const auto start = Clock::now();
    s.queue.write_buffer(s.upload, 0, data);
    state.SetIterationTime(seconds_since(start));
    // Empty, as in the scene's set-up: it is there to carry the pending copy. Waiting for it means
    // that each timed write starts with no earlier copy outstanding.
    s.queue.submit(std::span<gpuapi::CommandBuffer>{});
    s.device.poll(gpuapi::PollType::Wait);
  }
  // Reported as bytes per second of the manual time, so it is the rate of the write call and can
  // be set beside the memcpy's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// Multiplying by 4 from 64 KiB gives 64 KiB, 256 KiB, 1, 4 and 16 MiB. The memcpy benchmark must
// keep the same range for the rows to pair up.
BENCHMARK(BM_QueueWriteLayer)->UseManualTime()->RangeMultiplier(4)->Range(64 << 10, 16 << 20);

// The yardstick for BM_QueueWriteLayer: one plain copy of the same size. It has nothing to leave
// out of the measurement, so it uses the library's own timing.
void BM_QueueWriteMemcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::byte> data(size, std::byte{7});
  // Filling the target touches all its pages before the loop, so the first copy does not pay for
  // page faults.
  std::vector<std::byte> target(size, std::byte{1});
  for (auto _ : state) {
    std::memcpy(target.data(), data.data(), size);
    // Together these two make the compiler treat the copied bytes as read, so it cannot drop a
    // memcpy whose result nothing else uses.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_QueueWriteMemcpy)->RangeMultiplier(4)->Range(64 << 10, 16 << 20);

// Unlike the draw benchmark this one times the whole round: recording, submit and the wait for the
// GPU. The texture is already uploaded by the scene, so a frame carries no copy.
void BM_TexturedFrameLayer(benchmark::State& state) {
  LayerScene& s = layer();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto encoder = s.device.create_command_encoder("frame");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{.view = s.frame_target}};
    {
      gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "frame", .color_attachments = colors});
      pass.set_pipeline(s.textured_pipeline);
      pass.set_bind_group(0, s.textured_group);
      pass.set_vertex_buffer(0, s.quad);
      // Six vertices without indices: the two triangles that cover the target.
      pass.draw(6);
    }
    s.queue.submit(encoder.finish());
    s.device.poll(gpuapi::PollType::Wait);
    // Set after the wait on purpose. Moved above it, the figure would no longer include the
    // rendering.
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_TexturedFrameLayer)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Raw Vulkan ---------------------------------------------------------------------------------------

void check(VkResult result, const char* what) { require(result == VK_SUCCESS, what); }

// Value-initialises the struct, so every field not set afterwards is zero or null, pNext included,
// and then sets its type tag. The code below leans on this: queue family 0, an undefined initial
// layout and disabled depth and blend states all come from fields left at zero. The caller must
// pair the type and the tag correctly, as nothing checks it.
template <class T>
T vk_struct(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

// A buffer with its own memory allocation. The mapping made in RawScene::buffer is kept, so the
// pointer stays usable after the call.
struct RawBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
};

// The view covers the single mip level and layer that image2d creates, and is what rendering and
// descriptors refer to.
struct RawImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// The same scenes written straight on Vulkan, as a careful hand would: host-visible memory, one
// descriptor bind for the three groups, a timeline semaphore to wait on.
struct RawScene {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  // The one command buffer for set-up and both raw benchmarks. It can be recorded again only once
  // the GPU has finished it, which submit_and_wait ensures.
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  // The last value submitted to the timeline. The semaphore starts at 0 as well, so the first
  // submit signals 1.
  std::uint64_t serial = 0;
  VkPhysicalDeviceMemoryProperties memory_properties{};
  VkPipelineLayout draw_layout = VK_NULL_HANDLE;
  VkPipeline draw_pipeline = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, 3> banks{};
  RawBuffer bank, triangle, indices, quad;
  RawImage small, frame, image;
  VkSampler sampler = VK_NULL_HANDLE;
  VkPipelineLayout textured_layout = VK_NULL_HANDLE;
  VkPipeline textured_pipeline = VK_NULL_HANDLE;
  VkDescriptorSet textured_set = VK_NULL_HANDLE;

  // Returns the first memory type that the resource allows (bit i of bits) and that is both
  // host-visible and coherent. With bits = 0b110, type 0 is passed over even if its flags fit.
  // Coherent memory lets the memcpy in buffer() go without a flush. image2d asks here too, so a
  // device that cannot place images in host-visible memory ends in the throw.
  std::uint32_t memory_type(std::uint32_t bits) const {
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
      if ((bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    throw std::runtime_error("no host-visible memory");
  }

  // Creates, allocates, binds and maps in one go. With a null data pointer the contents are
  // undefined until written, as for the bank, which the constructor clears itself. Otherwise data
  // must hold at least size bytes.
  RawBuffer buffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data) {
    RawBuffer b;
    auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    check(vkCreateBuffer(device, &info, nullptr, &b.buffer), "buffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b.buffer, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The driver's figure, not the requested size: it may be larger because of padding.
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = memory_type(req.memoryTypeBits);
    check(vkAllocateMemory(device, &alloc, nullptr, &b.memory), "memory");
    vkBindBufferMemory(device, b.buffer, b.memory, 0);
    vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped);
    if (data != nullptr) std::memcpy(b.mapped, data, size);
    return b;
  }

  // Makes a single-level colour image. Its layout starts as undefined, from the zeroed struct, so
  // the image must go through layout() before it is used.
  RawImage image2d(std::uint32_t w, std::uint32_t h, VkImageUsageFlags usage) {
    RawImage img;
    auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {w, h, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    check(vkCreateImage(device, &info, nullptr, &img.image), "image");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, img.image, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = memory_type(req.memoryTypeBits);
    check(vkAllocateMemory(device, &alloc, nullptr, &img.memory), "image memory");
    vkBindImageMemory(device, img.image, img.memory, 0);
    auto view = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = img.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(device, &view, nullptr, &img.view), "view");
    return img;
  }

  // Loads the shader by the same name the layer's scene uses, so both sides run the same programs.
  // codeSize is in bytes although pCode points to 32-bit words.
  VkShaderModule module(std::string_view name) {
    const auto words = testkit::gpu::shader(name);
    auto info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = words.size_bytes();
    info.pCode = words.data();
    VkShaderModule m;
    check(vkCreateShaderModule(device, &info, nullptr, &m), "module");
    return m;
  }

  // Builds a triangle-list pipeline with one vertex buffer at binding 0. The create info only
  // points at the structs above it, so they all have to stay alive until vkCreateGraphicsPipelines
  // has returned.
  VkPipeline pipeline(VkPipelineLayout layout, std::string_view vs, std::string_view fs, std::span<const VkVertexInputAttributeDescription> attributes,
                      std::uint32_t stride) {
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0] = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = module(vs);
    stages[0].pName = "main";
    stages[1] = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = module(fs);
    stages[1].pName = "main";
    const VkVertexInputBindingDescription binding{0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
    auto input = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    auto assembly = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    auto viewport = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // The counts are needed even though the values are dynamic. The viewport and scissor
    // themselves come from begin_rendering, so a draw must follow that call.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.lineWidth = 1;
    auto multisample = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Left zeroed: no depth test, no depth write, no stencil.
    auto depth = vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState attachment{};
    // All four channels. The zeroed struct would mask out every write and leave just the clear
    // colour.
    attachment.colorWriteMask = 0xf;
    auto blend = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    const VkDynamicState states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamic = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = states;
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    // Takes the place of a render pass object: with dynamic rendering the pipeline is told the
    // attachment format directly. It must match the format of the view given to begin_rendering,
    // which image2d fixes to the same one.
    auto rendering = vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    auto info = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    VkPipeline p;
    check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &p), "pipeline");
    return p;
  }

  // Sets up in the order Vulkan needs: device, pool and semaphore, then descriptors, buffers and
  // pipelines, then the images. The texture upload comes last because it records into the command
  // buffer and waits on the timeline, so it needs all of these.
  RawScene() {
    require(!testkit::gpu::unavailable(), "no lavapipe");
    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    // Dynamic rendering, the second-generation barrier and submit calls, and timeline semaphores
    // are all core in 1.3, so no extension has to be enabled.
    app.apiVersion = VK_API_VERSION_1_3;
    auto instance_info = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instance_info.pApplicationInfo = &app;
    check(vkCreateInstance(&instance_info, nullptr, &instance), "instance");
    // Passes in the capacity and comes back as the number written. With several devices the first
    // one listed is taken, and with none the count is 0 and the next line throws.
    std::uint32_t count = 1;
    vkEnumeratePhysicalDevices(instance, &count, &physical);
    require(count == 1, "no device");
    vkGetPhysicalDeviceMemoryProperties(physical, &memory_properties);
    auto v13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    auto v12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    // The feature structs form a chain, device_info to v12 to v13. Each feature is off unless
    // requested here: layout() and submit_and_wait need synchronization2, begin_rendering needs
    // dynamicRendering, and the semaphore needs timelineSemaphore.
    v12.pNext = &v13;
    v12.timelineSemaphore = VK_TRUE;
    const float priority = 1;
    auto queue_info = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    // The family index stays 0 from the zeroed struct. vkGetDeviceQueue and the command pool use
    // family 0 too, and the three have to agree.
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    auto device_info = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    device_info.pNext = &v12;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    check(vkCreateDevice(physical, &device_info, nullptr, &device), "device");
    vkGetDeviceQueue(device, 0, 0, &queue);
    auto pool_info = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Command buffers of this pool cannot be reset one by one, as the flag for that is not given.
    // begin() resets the whole pool instead.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    check(vkCreateCommandPool(device, &pool_info, nullptr, &pool), "pool");
    auto cb_info = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cb_info.commandPool = pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device, &cb_info, &cb), "command buffer");
    auto timeline_type = vk_struct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    auto semaphore_info = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    semaphore_info.pNext = &timeline_type;
    check(vkCreateSemaphore(device, &semaphore_info, nullptr, &timeline), "timeline");

    // Descriptor sets: three dynamic uniform banks, and the texture with its sampler.
    const VkDescriptorSetLayoutBinding bank_binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    auto set_info = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set_info.bindingCount = 1;
    set_info.pBindings = &bank_binding;
    VkDescriptorSetLayout bank_layout;
    check(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &bank_layout), "bank layout");
    const VkDescriptorSetLayoutBinding image_bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    // The same info struct is reused, so the count and the pointer must both be replaced.
    set_info.bindingCount = 2;
    set_info.pBindings = image_bindings;
    VkDescriptorSetLayout image_layout;
    check(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &image_layout), "image layout");
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 1}};
    auto descriptor_pool_info = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // Three bank sets and the textured one. The sizes above hold exactly their descriptors, so
    // another set means raising both.
    descriptor_pool_info.maxSets = 4;
    descriptor_pool_info.poolSizeCount = 3;
    descriptor_pool_info.pPoolSizes = sizes;
    VkDescriptorPool descriptor_pool;
    check(vkCreateDescriptorPool(device, &descriptor_pool_info, nullptr, &descriptor_pool), "descriptor pool");
    const VkDescriptorSetLayout bank_layouts[] = {bank_layout, bank_layout, bank_layout};
    auto alloc = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = descriptor_pool;
    alloc.descriptorSetCount = 3;
    alloc.pSetLayouts = bank_layouts;
    check(vkAllocateDescriptorSets(device, &alloc, banks.data()), "bank sets");
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &image_layout;
    check(vkAllocateDescriptorSets(device, &alloc, &textured_set), "image set");

    bank = buffer(kBankBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr);
    std::memset(bank.mapped, 0, kBankBytes);
    triangle = buffer(sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kTriangle);
    indices = buffer(sizeof(kIndices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kIndices);
    quad = buffer(sizeof(kQuad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kQuad);
    // A 16-byte window at the buffer's start, which the dynamic offsets of the draw loop move. It
    // matches the layer's binding.
    const VkDescriptorBufferInfo bank_info{bank.buffer, 0, 16};
    for (VkDescriptorSet set : banks) {
      auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      write.dstSet = set;
      write.descriptorCount = 1;
      write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
      write.pBufferInfo = &bank_info;
      vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    }
    auto layout_info = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout_info.setLayoutCount = 3;
    layout_info.pSetLayouts = bank_layouts;
    check(vkCreatePipelineLayout(device, &layout_info, nullptr, &draw_layout), "draw layout");
    const VkVertexInputAttributeDescription position[] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    // The stride of 12 is three floats of position, as in kTriangle.
    draw_pipeline = pipeline(draw_layout, "banks.vert", "colour.frag", position, 12);
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &image_layout;
    check(vkCreatePipelineLayout(device, &layout_info, nullptr, &textured_layout), "textured layout");
    // The fields are location, binding, format and offset. The texture coordinate is at location
    // 1, 8 bytes into a 16-byte vertex.
    const VkVertexInputAttributeDescription position_uv[] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 8}};
    textured_pipeline = pipeline(textured_layout, "textured.vert", "textured.frag", position_uv, 16);

    small = image2d(64, 64, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    frame = image2d(kFrameWidth, kFrameHeight, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    image = image2d(kTextureSide, kTextureSide, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    auto sampler_info = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    sampler_info.magFilter = VK_FILTER_LINEAR;
    sampler_info.minFilter = VK_FILTER_LINEAR;
    sampler_info.maxLod = 32;
    check(vkCreateSampler(device, &sampler_info, nullptr, &sampler), "sampler");
    // Names the layout the image will be in when it is sampled. The image is not in it yet at this
    // point, but the upload below brings it there before the first draw.
    const VkDescriptorImageInfo image_info{VK_NULL_HANDLE, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler_only{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    std::array<VkWriteDescriptorSet, 2> writes{};
    writes[0] = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[0].dstSet = textured_set;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    writes[0].pImageInfo = &image_info;
    // Copies the set and the count from the first write. The binding, type and image info must
    // then be replaced, or the sampler's slot would be written with the texture.
    writes[1] = writes[0];
    writes[1].dstBinding = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    writes[1].pImageInfo = &sampler_only;
    vkUpdateDescriptorSets(device, 2, writes.data(), 0, nullptr);

    // Upload the texture and put every image in the layout it is used in.
    const auto pixels = texture_bytes();
    // Must stay valid until the copy has run on the GPU, which is when submit_and_wait at the end
    // of the constructor returns.
    RawBuffer staging = buffer(pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, pixels.data());
    begin();
    // Starting from undefined lets the driver discard the contents, which is fine as nothing has
    // been written yet. The copy needs the transfer layout, and the transition after it the
    // opposite direction for sampling.
    layout(image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // A zeroed row length and image height mean tightly packed rows, which is how texture_bytes
    // lays them out.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {kTextureSide, kTextureSide, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    layout(image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The two targets stay in this layout from here on. That is why the benchmark loops record no
    // barriers of their own.
    layout(small.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    layout(frame.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    end();
    submit_and_wait();
  }

  // Records a full barrier: all earlier work and writes finish before any later command reads or
  // writes. That is broad, but one helper then serves every transition here. It writes into cb, so
  // it must stand between begin() and end(), and outside rendering.
  void layout(VkImage img, VkImageLayout from, VkImageLayout to) {
    auto barrier = vk_struct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.image = img;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto dependency = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dependency);
  }

  // Resetting the pool also resets cb, so the GPU must be done with it. That holds because each
  // recording is followed by submit_and_wait before the next begin().
  void begin() {
    vkResetCommandPool(device, pool, 0);
    auto info = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &info);
  }
  void end() { vkEndCommandBuffer(cb); }

  // Opens a pass on a view whose image is already in the colour attachment layout. The zeroed
  // clear value makes it start from transparent black. The caller ends it with vkCmdEndRendering
  // before end().
  void begin_rendering(VkImageView view, std::uint32_t w, std::uint32_t h) {
    auto attachment = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto info = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = {{0, 0}, {w, h}};
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &attachment;
    vkCmdBeginRendering(cb, &info);
    // The negative height flips y, so that up in clip space is up in the image. For h = 64, y = 1
    // maps to 64 - 64 = row 0 and y = -1 to row 64.
    const VkViewport viewport{0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0, 1};
    const VkRect2D scissor{{0, 0}, {w, h}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
  }

  // Submits cb and blocks until the GPU has signalled this submit's value. A timeline value must
  // grow with each signal, so the serial is raised first. With no time limit on the wait, a return
  // means the work is complete and cb may be recorded again.
  void submit_and_wait() {
    ++serial;
    auto cb_info = vk_struct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    cb_info.commandBuffer = cb;
    auto signal = vk_struct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    signal.semaphore = timeline;
    signal.value = serial;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    auto submit = vk_struct<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &cb_info;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    check(vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE), "submit");
    auto wait = vk_struct<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    wait.semaphoreCount = 1;
    wait.pSemaphores = &timeline;
    wait.pValues = &serial;
    check(vkWaitSemaphores(device, &wait, UINT64_MAX), "wait");
  }
};

// Created on first use like layer(), with an instance and device of its own, so the two sides
// share no Vulkan objects.
RawScene& raw() {
  static RawScene scene;
  return scene;
}

// The baseline for BM_DrawsLayer: the same number of draws, the same offsets and the same target
// size. Resetting the pool and ending the command buffer are inside the time, as creating and
// finishing the encoder are there.
void BM_DrawsRawVulkan(benchmark::State& state) {
  RawScene& s = raw();
  for (auto _ : state) {
    const auto start = Clock::now();
    s.begin();
    s.begin_rendering(s.small.view, 64, 64);
    vkCmdBindPipeline(s.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.draw_pipeline);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(s.cb, 0, 1, &s.triangle.buffer, &zero);
    vkCmdBindIndexBuffer(s.cb, s.indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    for (std::uint32_t i = 0; i < kDraws; ++i) {
      const std::uint32_t offsets[3] = {(i % 256) * 256, ((i + 1) % 256) * 256, ((i + 2) % 256) * 256};
      // One call binds sets 0 to 2. The offsets are taken in set order, so offsets[0] goes to the
      // first bank, just as in the layer's three calls.
      vkCmdBindDescriptorSets(s.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.draw_layout, 0, 3, s.banks.data(), 3, offsets);
      vkCmdDrawIndexed(s.cb, 3, 1, 0, 0, 0);
    }
    vkCmdEndRendering(s.cb);
    s.end();
    state.SetIterationTime(seconds_since(start));
    s.submit_and_wait();
  }
  // The same flags as in BM_DrawsLayer, so the two per_draw figures can be divided directly to get
  // the layer's ratio to Vulkan.
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(kDraws), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawsRawVulkan)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The counterpart of BM_TexturedFrameLayer, with the submit and the wait inside the time. The
// count of dynamic offsets is 0 because the image set has no dynamic bindings.
void BM_TexturedFrameRawVulkan(benchmark::State& state) {
  RawScene& s = raw();
  for (auto _ : state) {
    const auto start = Clock::now();
    s.begin();
    s.begin_rendering(s.frame.view, kFrameWidth, kFrameHeight);
    vkCmdBindPipeline(s.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.textured_pipeline);
    vkCmdBindDescriptorSets(s.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.textured_layout, 0, 1, &s.textured_set, 0, nullptr);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(s.cb, 0, 1, &s.quad.buffer, &zero);
    vkCmdDraw(s.cb, 6, 1, 0, 0);
    vkCmdEndRendering(s.cb);
    s.end();
    s.submit_and_wait();
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_TexturedFrameRawVulkan)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
