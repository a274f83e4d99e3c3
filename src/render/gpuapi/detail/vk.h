// The Vulkan side of the layer's objects; only the layer's own files include this.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpuapi/gpuapi.h"

namespace render::gpuapi {

// A Vulkan record of the given structure type, every other field zero.
template <class T>
T vk(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

// One image's move between layouts. Later commands of every stage wait for it; it waits for the earlier
// commands of `src_stage`, whose `src_access` it makes visible.
struct LayoutMove {
  VkImage image = VK_NULL_HANDLE;
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageLayout from = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageLayout to = VK_IMAGE_LAYOUT_GENERAL;
  VkPipelineStageFlags2 src_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkAccessFlags2 src_access = 0;
  VkAccessFlags2 dst_access = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
};

inline void record_layout_move(VkCommandBuffer buffer, const LayoutMove& move) {
  auto barrier = vk<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
  barrier.srcStageMask = move.src_stage;
  barrier.srcAccessMask = move.src_access;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = move.dst_access;
  barrier.oldLayout = move.from;
  barrier.newLayout = move.to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = move.image;
  barrier.subresourceRange = move.range;
  auto dependency = vk<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(buffer, &dependency);
}

// ---- The format table ---------------------------------------------------------------------------------

enum class FormatKind : std::uint8_t { Color, Depth, DepthStencil };

struct FormatRow {
  TextureFormat format;
  std::string_view name;
  VkFormat vk;
  VkFormat fallback;  // used when the driver cannot render or sample `vk` (VK_FORMAT_UNDEFINED: none)
  std::uint32_t block_bytes;
  std::uint32_t block_width;
  FormatKind kind;
  bool compressed;
};
const FormatRow& format_row(TextureFormat format);

VkFormat vertex_format(VertexFormat format);
std::uint32_t vertex_format_bytes(VertexFormat format);
VkCompareOp compare_op(CompareFunction function);

// ---- Instance and adapter -----------------------------------------------------------------------------

struct DeviceCore;

struct Instance::Impl {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  bool validation = false;
  bool has_xlib_surface = false;
  std::string failure;  // why there is no Vulkan instance
  Backends backends = Backends::All;
  AdapterMask mask;
  std::function<void(const DebugMessage&)> on_debug_message;
  // Devices made from this instance, which hear the validation layer's messages.
  std::mutex devices_lock;
  std::vector<std::weak_ptr<DeviceCore>> devices;

  ~Impl();
  void debug_message(DebugMessage message);
};

struct Adapter::Impl {
  std::shared_ptr<Instance::Impl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  Features features = Features::None;
  Limits limits;
  std::uint32_t queue_family = 0;
  VkPhysicalDeviceProperties properties{};
  float timestamp_period = 1.0f;
  float max_anisotropy = 1.0f;
  // Per format: the Vulkan format chosen for it and what it allows (after the mask).
  std::array<VkFormat, kTextureFormatCount> vk_formats{};
  std::array<TextureFormatFeatures, kTextureFormatCount> format_features{};
};

// ---- Device -------------------------------------------------------------------------------------------

struct Memory {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* mapped = nullptr;  // persistently mapped when host-visible
};

// A host-visible staging buffer that queue writes, mapped-at-creation uploads and zero fills copy from.
struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Memory memory;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
  std::uint64_t serial = 0;  // the submission that last read it
};

struct StagingSlice {
  StagingChunk* chunk = nullptr;
  std::uint64_t offset = 0;
  std::byte* data = nullptr;
};

// A command buffer with its pool and what it keeps alive until the GPU is done with it.
struct Recorder {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  bool recording = false;
  std::uint64_t serial = 0;
  std::vector<std::shared_ptr<const void>> retained;
  std::vector<std::shared_ptr<Texture::Impl>> surface_textures;
  // Queries written by this command buffer (for resolves), per query set: a bit per query up to 64.
  std::vector<std::pair<const QuerySet::Impl*, std::uint64_t>> written_queries;
};

// A Vulkan handle whose destruction waits for the submission that may still use it.
struct Garbage {
  std::uint64_t serial = 0;
  VkObjectType type = VK_OBJECT_TYPE_UNKNOWN;
  std::uint64_t handle = 0;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;  // for descriptor sets
};

struct PendingMap {
  std::shared_ptr<Buffer::Impl> buffer;
  std::uint64_t ready_at = 0;
  MapCallback callback;
  std::optional<MapStatus> failure;  // refused or aborted: reported at the next poll
};

struct DescriptorPool {
  VkDescriptorPool pool = VK_NULL_HANDLE;
};

// The device proper, shared by every object made from it. The user's `Device` handles share a front
// (`Device::Impl`) whose end lets go of in-flight work, so that objects kept alive only by it can go.
struct DeviceCore : std::enable_shared_from_this<DeviceCore> {
  std::shared_ptr<Adapter::Impl> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::string label;
  bool optimize_shaders = false;
  Features features = Features::None;
  Limits limits;
  VkPhysicalDeviceMemoryProperties memory_properties{};

  // Loss.
  std::atomic<bool> lost{false};
  std::mutex callbacks_lock;
  std::function<void(DeviceLostReason, std::string_view)> lost_callback;
  std::function<void(std::string_view)> error_callback;
  bool lost_reported = false;

  // Submission (all under queue_lock).
  std::mutex queue_lock;
  VkSemaphore timeline = VK_NULL_HANDLE;
  std::atomic<std::uint64_t> last_submitted{0};
  std::atomic<std::uint64_t> completed{0};
  std::unique_ptr<Recorder> pending;  // queue writes and initialisation, run before the next submit
  std::vector<StagingChunk*> staging_used;
  std::vector<std::unique_ptr<StagingChunk>> staging_chunks;
  std::vector<StagingChunk*> staging_free;
  std::vector<StagingChunk*> staging_in_flight;
  // In submission order; a list rather than a deque, whose blocks come and go as it is pushed and taken.
  std::vector<std::unique_ptr<Recorder>> in_flight;
  std::vector<VkCommandBufferSubmitInfo> submit_buffers;  // reused by submits
  std::vector<VkSemaphoreSubmitInfo> submit_waits;
  std::vector<PendingMap> pending_maps;
  std::vector<PendingMap> ready_maps;

  std::mutex recorders_lock;
  std::vector<std::unique_ptr<Recorder>> free_recorders;
  // The records of encoders and command buffers that are gone, handed out again (without the core, which
  // they would otherwise keep alive): a frame's encoder allocates nothing.
  std::vector<std::unique_ptr<CommandEncoder::Impl>> spare_encoders;
  std::vector<std::unique_ptr<CommandBuffer::Impl>> spare_command_buffers;
  std::unique_ptr<CommandEncoder::Impl> take_encoder();
  std::unique_ptr<CommandBuffer::Impl> take_command_buffer();
  void keep(std::unique_ptr<CommandEncoder::Impl> encoder);
  void keep(std::unique_ptr<CommandBuffer::Impl> buffer);

  std::mutex garbage_lock;
  std::deque<Garbage> garbage;

  std::mutex descriptor_lock;
  std::vector<DescriptorPool> descriptor_pools;

  ~DeviceCore();

  // Errors no caller takes.
  void report_error(std::string_view text);
  // Marks the device lost and tells the callback once.
  void lose(DeviceLostReason reason, std::string_view message);
  // A Vulkan result: DEVICE_LOST loses the device; true for success.
  bool check(VkResult result, std::string_view what);

  Result<Memory> allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                          VkMemoryPropertyFlags required, bool map);
  void defer(VkObjectType type, std::uint64_t handle, VkDeviceMemory memory = VK_NULL_HANDLE,
             VkDescriptorPool pool = VK_NULL_HANDLE);
  void collect_garbage(std::uint64_t completed_serial, bool everything);
  void destroy_garbage(const Garbage& item);

  std::unique_ptr<Recorder> take_recorder();
  void reset_recorder(Recorder& recorder);
  void free_recorder(std::unique_ptr<Recorder> recorder);

  // Under queue_lock: the pending recorder, begun; and staging space.
  Recorder& pending_recorder();
  StagingSlice stage(std::uint64_t size, std::uint64_t alignment);

  // Under queue_lock: submits the pending work and the given recorders, signalling a new serial.
  void submit_locked(std::span<std::unique_ptr<Recorder>> recorders, std::span<const VkSemaphore> waits,
                     std::span<const VkSemaphore> signals);
  // Under queue_lock: moves finished work out, runs nothing.
  void retire_locked(std::uint64_t completed_serial);
  bool poll(PollType type);
  std::uint64_t read_completed();
  void wait_for(std::uint64_t serial);

  Result<VkDescriptorSet> allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool& pool_out);
};

struct Device::Impl {
  std::shared_ptr<DeviceCore> core;
  ~Impl();
};

struct Queue::Impl {
  std::shared_ptr<Device::Impl> device;
};

// A full memory dependency between everything before and after: the layer's automatic barrier.
void full_barrier(VkCommandBuffer buffer);

// ---- Resources ----------------------------------------------------------------------------------------

struct Buffer::Impl {
  std::shared_ptr<DeviceCore> core;
  VkBuffer buffer = VK_NULL_HANDLE;
  Memory memory;
  BufferDescriptor descriptor;
  enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };
  MapState map_state = MapState::Unmapped;  // under core->queue_lock
  MapMode map_mode = MapMode::Read;
  std::uint64_t map_offset = 0;
  std::uint64_t map_size = 0;
  std::unique_ptr<StagingChunk> upload;  // mapped at creation without host-visible memory
  bool destroyed = false;
  ~Impl();
};

struct Swapchain;

struct Texture::Impl {
  std::shared_ptr<DeviceCore> core;
  VkImage image = VK_NULL_HANDLE;
  Memory memory;
  TextureDescriptor descriptor;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspects = 0;
  // A surface's image: owned by the swapchain, waited on and moved to the present layout around use.
  std::shared_ptr<Swapchain> swapchain;
  std::uint32_t image_index = 0;
  bool destroyed = false;
  ~Impl();
};

struct TextureView::Impl {
  std::shared_ptr<Texture::Impl> texture;
  VkImageView view = VK_NULL_HANDLE;
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 1;
  std::uint32_t base_array_layer = 0;
  std::uint32_t array_layer_count = 1;
  std::uint32_t width = 1;  // of the base level
  std::uint32_t height = 1;
  VkImageAspectFlags aspects = 0;
  ~Impl();
};

struct Sampler::Impl {
  std::shared_ptr<DeviceCore> core;
  VkSampler sampler = VK_NULL_HANDLE;
  bool comparison = false;
  bool filtering = false;
  ~Impl();
};

struct QuerySet::Impl {
  std::shared_ptr<DeviceCore> core;
  VkQueryPool pool = VK_NULL_HANDLE;
  QueryType type = QueryType::Occlusion;
  std::uint32_t count = 0;
  ~Impl();
};

// ---- Bindings and pipelines ---------------------------------------------------------------------------

struct BindGroupLayout::Impl {
  std::shared_ptr<DeviceCore> core;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;  // by binding number, ascending
  std::uint32_t dynamic_count = 0;
  ~Impl();
};

struct PipelineLayout::Impl {
  std::shared_ptr<DeviceCore> core;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<BindGroupLayout::Impl>> groups;
  ~Impl();
};

struct BindGroup::Impl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<BindGroupLayout::Impl> layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<const void>> retained;
  // The dynamic-offset bindings in binding order: how far their window may move.
  struct Dynamic {
    std::uint64_t buffer_size;
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Dynamic> dynamic;
  ~Impl();
};

struct ShaderModule::Impl {
  std::shared_ptr<DeviceCore> core;
  VkShaderModule module = VK_NULL_HANDLE;  // a SPIR-V module
  // A WGSL module: each entry point is a SPIR-V module of its own, whose entry point is "main".
  std::vector<wgsl::EntryPoint> entry_points;
  std::vector<VkShaderModule> entry_modules;
  ~Impl();
};

// What a pipeline and a render pass must agree on.
struct AttachmentSignature {
  std::array<VkFormat, 8> colors{};
  std::uint32_t color_count = 0;
  VkFormat depth = VK_FORMAT_UNDEFINED;
  std::uint32_t samples = 1;
  bool operator==(const AttachmentSignature&) const = default;
};

struct RenderPipeline::Impl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<PipelineLayout::Impl> layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::uint32_t vertex_buffer_mask = 0;
  std::uint32_t group_count = 0;
  AttachmentSignature signature;
  bool writes_depth = false;
  bool writes_stencil = false;
  ~Impl();
};

// ---- Commands -----------------------------------------------------------------------------------------

struct RenderPass::State {
  CommandEncoder::Impl* encoder = nullptr;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  bool active = false;
  AttachmentSignature signature;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool depth_read_only = false;
  bool stencil_read_only = false;
  const RenderPipeline::Impl* pipeline = nullptr;
  struct Group {
    const BindGroup::Impl* group = nullptr;
    std::array<std::uint32_t, 8> offsets{};
    std::uint32_t offset_count = 0;
    bool dirty = false;
  };
  std::array<Group, 4> groups{};
  std::uint32_t groups_dirty = 0;
  std::uint32_t vertex_buffers_set = 0;
  const Buffer::Impl* index_buffer = nullptr;
  IndexFormat index_format = IndexFormat::Uint16;
  std::array<const void*, 8> last_vertex{};
  QuerySet::Impl* occlusion = nullptr;
  bool query_active = false;
  std::uint32_t query_index = 0;
  std::optional<std::uint32_t> end_timestamp;
  QuerySet::Impl* timestamps = nullptr;
};

struct CommandEncoder::Impl {
  std::shared_ptr<DeviceCore> core;
  std::unique_ptr<Recorder> recorder;
  RenderPass::State pass;
  bool finished = false;
  void retain(const std::shared_ptr<const void>& object) { recorder->retained.push_back(object); }
  void note_surface(const std::shared_ptr<Texture::Impl>& texture);
  void note_query(const QuerySet::Impl* set, std::uint32_t index);
  // Misuse: reported, and the command is dropped. False when the encoder cannot record.
  bool usable(std::string_view what);
  void before_command();
};

struct CommandBuffer::Impl {
  std::shared_ptr<DeviceCore> core;
  std::unique_ptr<Recorder> recorder;
};

// ---- Surfaces -----------------------------------------------------------------------------------------

struct Surface::Impl {
  std::shared_ptr<Instance::Impl> instance;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  std::mutex lock;
  std::shared_ptr<Swapchain> swapchain;
  std::shared_ptr<Texture::Impl> acquired;
  ~Impl();
};

struct Swapchain {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<Instance::Impl> instance;  // the surface's, which must outlive the swapchain
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  SurfaceConfiguration configuration;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  std::vector<VkImage> images;
  std::vector<std::weak_ptr<Texture::Impl>> textures;
  // Acquire semaphores in turn, each with the serial of the submit that waited on it.
  std::vector<VkSemaphore> acquire_semaphores;
  std::vector<std::uint64_t> acquire_serials;
  std::uint32_t next_acquire = 0;
  std::vector<VkSemaphore> present_semaphores;  // one per image
  // The acquired image's state, under the core's queue lock.
  VkSemaphore acquire_wait = VK_NULL_HANDLE;  // not yet waited on by a submit
  bool transitioned = false;                   // moved to the general layout by a submit
  ~Swapchain();
};

}  // namespace render::gpuapi
