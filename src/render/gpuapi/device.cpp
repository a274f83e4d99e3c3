// The device: creation, loss, submission on one timeline semaphore, the staging area of queue writes,
// polling (buffer maps, released objects) and deferred destruction.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "logging/log.h"
#include "render/gpuapi/detail/vk.h"
#include "util/check.h"

namespace render::gpuapi {
namespace {

// The smallest staging chunk, 4 MiB. A larger request gets a chunk of its size rounded up to a
// power of two, so 5 MiB makes one of 8 MiB.
constexpr std::uint64_t kStagingChunkBytes = 4ull << 20;

// Rounds up by integer division, so the alignment need not be a power of two but must not be zero.
// For 20 and 16: 35 / 16 is 2, giving 32; 32 itself stays 32, as 47 / 16 is also 2.
std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Orders all stages and makes earlier writes visible to later reads and writes. The source mask
// names writes alone, since earlier reads leave nothing to make visible and the stage masks
// already order them. Being a global memory barrier, it changes no image layout; that takes
// record_layout_move.
void full_barrier(VkCommandBuffer buffer) {
  auto barrier = vk<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  auto dependency = vk<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(buffer, &dependency);
}

// ---- Adapter → device ---------------------------------------------------------------------------------

Result<Device> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  const Adapter::Impl& adapter = *impl_;
  // Features and limits are checked against the adapter's own record before any Vulkan call, so a
  // refusal here names what is missing. When several features are missing, the message names the
  // first.
  if (!has_all(adapter.features, descriptor.required_features)) {
    const auto missing = feature_names(without(descriptor.required_features, adapter.features));
    return util::fail(fmt::format("the adapter lacks the feature {}", missing.empty() ? "" : missing.front()));
  }
  if (auto over = first_limit_over(descriptor.required_limits, adapter.limits)) {
    return util::fail(fmt::format("the adapter cannot meet the limit {}", *over));
  }

  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(adapter.physical, &supported);
  // Vulkan 1.3 features are reported through the pNext chain, so this second query fills
  // v13_supported by way of f2_supported.
  auto v13_supported = vk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto f2_supported = vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  f2_supported.pNext = &v13_supported;
  vkGetPhysicalDeviceFeatures2(adapter.physical, &f2_supported);

  auto v13 = vk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  // Features set to VK_TRUE outright are ones the layer cannot do without: a driver lacking one
  // makes vkCreateDevice fail. Those copied from the supported structures are taken where present
  // and left off otherwise.
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  v13.robustImageAccess = v13_supported.robustImageAccess;
  // WGSL's discard demotes the invocation to a helper (core in Vulkan 1.3).
  v13.shaderDemoteToHelperInvocation = VK_TRUE;
  v13.maintenance4 = v13_supported.maintenance4;
  auto v12 = vk<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  v12.pNext = &v13;
  v12.timelineSemaphore = VK_TRUE;
  auto f2 = vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  f2.pNext = &v12;
  f2.features.robustBufferAccess = supported.robustBufferAccess;
  // Turned on by request and not merely by support, to match format_features(), which reports no
  // capabilities for compressed formats on a device that did not ask for them.
  f2.features.textureCompressionBC =
      has_all(descriptor.required_features, Features::TextureCompressionBc) ? VK_TRUE : VK_FALSE;
  f2.features.occlusionQueryPrecise = supported.occlusionQueryPrecise;
  f2.features.samplerAnisotropy = supported.samplerAnisotropy;
  f2.features.independentBlend = supported.independentBlend;
  f2.features.depthBiasClamp = supported.depthBiasClamp;
  f2.features.imageCubeArray = supported.imageCubeArray;

  std::uint32_t extension_count = 0;
  vkEnumerateDeviceExtensionProperties(adapter.physical, nullptr, &extension_count, nullptr);
  std::vector<VkExtensionProperties> extension_props(extension_count);
  vkEnumerateDeviceExtensionProperties(adapter.physical, nullptr, &extension_count, extension_props.data());
  std::vector<const char*> extensions;
  // The swapchain extension is enabled where the driver lists it. Without it the device is still
  // made, since naming an absent extension would fail vkCreateDevice.
  for (const auto& e : extension_props) {
    if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }

  const float priority = 1.0f;
  auto queue_info = vk<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queue_info.queueFamilyIndex = adapter.queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  auto info = vk<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  // The chain runs f2, v12, v13. With VkPhysicalDeviceFeatures2 in the chain, Vulkan requires
  // pEnabledFeatures to be null, which the zeroed structure leaves it.
  info.pNext = &f2;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();

  // glslang builds its tables on its first compile of each stage, over 100 ms: here rather than at the first
  // module made while drawing.
  wgsl::set_up();
  // From here on the core owns what has been made: an early return drops it, and its destructor
  // copes with a null device and a null timeline.
  auto core = std::make_shared<DeviceCore>();
  core->adapter = impl_;
  core->label = descriptor.label;
  core->optimize_shaders = descriptor.optimize_shaders;
  core->features = descriptor.required_features;
  core->limits = descriptor.required_limits;
  const VkResult created = vkCreateDevice(adapter.physical, &info, nullptr, &core->device);
  if (created != VK_SUCCESS) {
    // The handle is set back to null because ~DeviceCore takes a null device to mean there is
    // nothing to destroy.
    core->device = VK_NULL_HANDLE;
    return util::fail(fmt::format("the Vulkan device cannot be made (VkResult {})", static_cast<int>(created)));
  }
  // Fetched before the semaphore is made, because ~DeviceCore waits on this queue even when the
  // semaphore fails.
  vkGetDeviceQueue(core->device, adapter.queue_family, 0, &core->queue);
  vkGetPhysicalDeviceMemoryProperties(adapter.physical, &core->memory_properties);

  // The initial value stays zero, matching last_submitted and completed. The first submit signals
  // 1, so serial 0 always counts as finished.
  auto timeline_type = vk<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  auto semaphore_info = vk<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  semaphore_info.pNext = &timeline_type;
  if (vkCreateSemaphore(core->device, &semaphore_info, nullptr, &core->timeline) != VK_SUCCESS) {
    return util::fail("the device's timeline semaphore cannot be made");
  }
  core->submit_buffers.reserve(16);
  core->submit_waits.reserve(4);
  core->pending_maps.reserve(16);
  core->ready_maps.reserve(16);
  {
    std::lock_guard lock(adapter.instance->devices_lock);
    auto& devices = adapter.instance->devices;
    // The instance holds weak references and so keeps no device alive. Entries of devices that are
    // gone are swept out here, which keeps the list from growing with each device made.
    std::erase_if(devices, [](const std::weak_ptr<DeviceCore>& d) { return d.expired(); });
    devices.push_back(core);
  }
  // The core goes behind a front that the user's handles share. Resources hold the core directly,
  // so it can outlive the front.
  auto front = std::make_shared<Device::Impl>();
  front->core = std::move(core);
  return Device(std::move(front));
}

// ---- Device core --------------------------------------------------------------------------------------

Device::Impl::~Impl() {
  DeviceCore& c = *core;
  // Everything below treats submitted work as finished, which resetting command pools and reusing
  // staging memory both require.
  if (c.device != VK_NULL_HANDLE) vkDeviceWaitIdle(c.device);
  std::vector<std::unique_ptr<Recorder>> finished;
  std::vector<PendingMap> maps;
  {
    std::lock_guard lock(c.queue_lock);
    for (auto& r : c.in_flight) finished.push_back(std::move(r));
    c.in_flight.clear();
    if (c.pending) finished.push_back(std::move(c.pending));
    maps = std::move(c.pending_maps);
    c.pending_maps.clear();
    for (auto& m : c.ready_maps) maps.push_back(std::move(m));
    c.ready_maps.clear();
    // The chunks keep their old `used` value, which does no harm: stage() overwrites it when it
    // takes a chunk off the free list.
    for (StagingChunk* chunk : c.staging_in_flight) c.staging_free.push_back(chunk);
    for (StagingChunk* chunk : c.staging_used) c.staging_free.push_back(chunk);
    c.staging_in_flight.clear();
    c.staging_used.clear();
  }
  for (auto& r : finished) {
    if (r->recording) vkEndCommandBuffer(r->buffer);
    r->recording = false;
    c.free_recorder(std::move(r));
  }
  // Each outstanding map gets its answer here, as no later poll will give one. That includes maps
  // already moved to ready_maps but not yet reported; they too end unmapped and are told Aborted.
  for (auto& m : maps) {
    m.buffer->map_state = Buffer::Impl::MapState::Unmapped;
    if (m.callback) m.callback(MapStatus::Aborted);
  }
  maps.clear();
  {
    // Dropping the callbacks releases whatever they captured. Errors from objects that outlive the
    // front go to the log instead.
    std::lock_guard lock(c.callbacks_lock);
    c.lost_callback = nullptr;
    c.error_callback = nullptr;
  }
  // Comes last so that handles deferred while the recorders and maps were released are destroyed
  // as well. The serial is ignored when `everything` is true.
  c.collect_garbage(0, true);
}

// Runs once no object holds the core. Vulkan wants children destroyed before the device, so
// garbage goes first, while the descriptor pools its sets came from still exist, and the device
// goes last.
DeviceCore::~DeviceCore() {
  if (device == VK_NULL_HANDLE) return;
  vkQueueWaitIdle(queue);
  vkDeviceWaitIdle(device);
  collect_garbage(0, true);
  auto destroy = [&](Recorder& r) {
    vkFreeCommandBuffers(device, r.pool, 1, &r.buffer);
    vkDestroyCommandPool(device, r.pool, nullptr);
  };
  for (auto& r : free_recorders) destroy(*r);
  for (auto& r : in_flight) destroy(*r);
  if (pending) destroy(*pending);
  for (auto& chunk : staging_chunks) {
    vkDestroyBuffer(device, chunk->buffer, nullptr);
    // Freeing the memory also ends its persistent mapping, so no unmap is needed.
    vkFreeMemory(device, chunk->memory.memory, nullptr);
  }
  for (auto& pool : descriptor_pools) vkDestroyDescriptorPool(device, pool.pool, nullptr);
  if (timeline != VK_NULL_HANDLE) vkDestroySemaphore(device, timeline, nullptr);
  vkDestroyDevice(device, nullptr);
}

// The callback is copied under the lock and called after it is released, so it may itself set a
// new callback or report an error without deadlocking.
void DeviceCore::report_error(std::string_view text) {
  std::function<void(std::string_view)> callback;
  {
    std::lock_guard lock(callbacks_lock);
    callback = error_callback;
  }
  if (callback) callback(text);
  else logging::error("render::gpuapi", "uncaptured GPU error", {{"error", text}});
}

// The exchange lets one caller through, however many threads see the loss at once. The flag is set
// before the callback runs, so code reached from it already sees a lost device. A callback
// installed after the loss is not called for it.
void DeviceCore::lose(DeviceLostReason reason, std::string_view message) {
  if (lost.exchange(true)) return;
  std::function<void(DeviceLostReason, std::string_view)> callback;
  {
    std::lock_guard lock(callbacks_lock);
    if (lost_reported) return;
    lost_reported = true;
    callback = lost_callback;
  }
  if (callback) callback(reason, message);
  else logging::error("render::gpuapi", "GPU device lost", {{"reason", lost_reason_name(reason)}, {"message", message}});
}

// Failures other than a lost device are not reported here. The caller learns of them from the
// false result and decides what to say.
bool DeviceCore::check(VkResult result, std::string_view what) {
  if (result == VK_SUCCESS) return true;
  if (result == VK_ERROR_DEVICE_LOST) lose(DeviceLostReason::Unknown, fmt::format("{}: the driver lost the device", what));
  return false;
}

// Looks for a memory type in two passes: first one with both the wanted and the required flags,
// then one with the required flags alone. A failed mapping does not fail the allocation; `mapped`
// stays null, so a caller that needs the pointer must check it, as stage() does.
Result<Memory> DeviceCore::allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                                    VkMemoryPropertyFlags required, bool map) {
  std::optional<std::uint32_t> chosen;
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    const VkMemoryPropertyFlags flags = pass == 0 ? (wanted | required) : required;
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
      // Bit i of memoryTypeBits says whether type i may back the resource: 0b1010 admits types 1
      // and 3. The first match is taken because Vulkan orders otherwise comparable types with the
      // faster first.
      if ((requirements.memoryTypeBits & (1u << i)) == 0) continue;
      if ((memory_properties.memoryTypes[i].propertyFlags & flags) != flags) continue;
      chosen = i;
      break;
    }
  }
  if (!chosen) return util::fail("no memory type fits");
  auto info = vk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = *chosen;
  Memory memory;
  const VkResult allocated = vkAllocateMemory(device, &info, nullptr, &memory.memory);
  if (allocated != VK_SUCCESS) {
    check(allocated, "vkAllocateMemory");
    return util::fail(fmt::format("cannot allocate {} bytes of GPU memory", requirements.size));
  }
  const bool host_visible =
      (memory_properties.memoryTypes[*chosen].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  if (map && host_visible) {
    void* mapped = nullptr;
    if (vkMapMemory(device, memory.memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
      memory.mapped = static_cast<std::byte*>(mapped);
    }
  }
  return memory;
}

// Queues a handle, its memory or both for destruction once the work submitted so far is done. Work
// still being recorded is not covered by the serial; a recorder keeps what it uses alive through
// its `retained` list.
void DeviceCore::defer(VkObjectType type, std::uint64_t handle, VkDeviceMemory memory, VkDescriptorPool pool) {
  if (handle == 0 && memory == VK_NULL_HANDLE) return;
  std::lock_guard lock(garbage_lock);
  // The serial is read while garbage_lock is held. As last_submitted only rises, entries stand in
  // ascending order, which is what lets collect_garbage() stop at the first one that is too new.
  garbage.push_back(Garbage{last_submitted.load(), type, handle, memory, pool});
}

// Destroys the handle first and frees the memory after, so memory is not released under a live
// buffer or image. An entry with a zero handle and real memory is valid too: Vulkan ignores
// destroying a null handle, and an unlisted type falls through to the free.
void DeviceCore::destroy_garbage(const Garbage& item) {
  switch (item.type) {
    case VK_OBJECT_TYPE_BUFFER: vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_IMAGE: vkDestroyImage(device, reinterpret_cast<VkImage>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_IMAGE_VIEW: vkDestroyImageView(device, reinterpret_cast<VkImageView>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_SAMPLER: vkDestroySampler(device, reinterpret_cast<VkSampler>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_QUERY_POOL: vkDestroyQueryPool(device, reinterpret_cast<VkQueryPool>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT:
      vkDestroyDescriptorSetLayout(device, reinterpret_cast<VkDescriptorSetLayout>(item.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE_LAYOUT:
      vkDestroyPipelineLayout(device, reinterpret_cast<VkPipelineLayout>(item.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_DESCRIPTOR_SET: {
      // Freeing a set changes its pool, and Vulkan requires access to a pool to be serialised by
      // the caller.
      std::lock_guard lock(descriptor_lock);
      auto set = reinterpret_cast<VkDescriptorSet>(item.handle);
      vkFreeDescriptorSets(device, item.pool, 1, &set);
      break;
    }
    case VK_OBJECT_TYPE_SHADER_MODULE:
      vkDestroyShaderModule(device, reinterpret_cast<VkShaderModule>(item.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE: vkDestroyPipeline(device, reinterpret_cast<VkPipeline>(item.handle), nullptr); break;
    case VK_OBJECT_TYPE_SWAPCHAIN_KHR:
      vkDestroySwapchainKHR(device, reinterpret_cast<VkSwapchainKHR>(item.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SEMAPHORE: vkDestroySemaphore(device, reinterpret_cast<VkSemaphore>(item.handle), nullptr); break;
    default: break;
  }
  if (item.memory != VK_NULL_HANDLE) vkFreeMemory(device, item.memory, nullptr);
}

// Takes entries off the front one at a time and destroys each with garbage_lock released, so other
// threads can defer handles meanwhile. With completed_serial 5 and entries at 3, 5 and 6, the
// first two go and the third stays.
void DeviceCore::collect_garbage(std::uint64_t completed_serial, bool everything) {
  for (;;) {
    Garbage item;
    {
      std::lock_guard lock(garbage_lock);
      if (garbage.empty() || (!everything && garbage.front().serial > completed_serial)) return;
      item = garbage.front();
      garbage.pop_front();
    }
    destroy_garbage(item);
  }
}

// Returns a recorder already in the recording state, reused if one is free, or null when Vulkan
// cannot make the pool or buffer. Each recorder has a pool of its own because a pool may be used
// by one thread at a time; this lets encoders record in parallel.
std::unique_ptr<Recorder> DeviceCore::take_recorder() {
  std::unique_ptr<Recorder> recorder;
  {
    std::lock_guard lock(recorders_lock);
    if (!free_recorders.empty()) {
      recorder = std::move(free_recorders.back());
      free_recorders.pop_back();
    }
  }
  if (!recorder) {
    recorder = std::make_unique<Recorder>();
    auto pool_info = vk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = adapter->queue_family;
    if (!check(vkCreateCommandPool(device, &pool_info, nullptr, &recorder->pool), "vkCreateCommandPool")) return nullptr;
    auto alloc = vk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = recorder->pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (!check(vkAllocateCommandBuffers(device, &alloc, &recorder->buffer), "vkAllocateCommandBuffers")) {
      vkDestroyCommandPool(device, recorder->pool, nullptr);
      return nullptr;
    }
    recorder->retained.reserve(64);
  }
  auto begin = vk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  // Each recording is submitted at most once; the recorder is reset before its buffer is begun
  // again.
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(recorder->buffer, &begin);
  recorder->recording = true;
  // Whatever ran before in submission order is finished with before this buffer reads or writes.
  full_barrier(recorder->buffer);
  return recorder;
}

// Resets the whole pool, which returns its single command buffer to the initial state. The GPU
// must be done with that buffer. Clearing the vectors keeps their capacity, so a reused recorder
// need not allocate again.
void DeviceCore::reset_recorder(Recorder& recorder) {
  vkResetCommandPool(device, recorder.pool, 0);
  recorder.recording = false;
  recorder.serial = 0;
  recorder.retained.clear();
  recorder.surface_textures.clear();
  recorder.written_queries.clear();
}

void DeviceCore::free_recorder(std::unique_ptr<Recorder> recorder) {
  if (!recorder) return;
  if (recorder->recording) vkEndCommandBuffer(recorder->buffer);
  // Resetting drops the retained references and may run destructors, so it happens before
  // recorders_lock is taken. Null is accepted and ignored.
  reset_recorder(*recorder);
  std::lock_guard lock(recorders_lock);
  free_recorders.push_back(std::move(recorder));
}

namespace {

// A spare record of the list, or a new one when none is left.
template <class Record>
std::unique_ptr<Record> take_spare(std::mutex& lock, std::vector<std::unique_ptr<Record>>& spares) {
  {
    std::lock_guard guard(lock);
    if (!spares.empty()) {
      auto record = std::move(spares.back());
      spares.pop_back();
      return record;
    }
  }
  return std::make_unique<Record>();
}
// The record, made as new, back on the list.
template <class Record>
void keep_spare(std::mutex& lock, std::vector<std::unique_ptr<Record>>& spares, std::unique_ptr<Record> record) {
  *record = Record{};
  // Locked only once the record has been emptied, so whatever letting go of its contents sets off
  // does not run under the lock.
  std::lock_guard guard(lock);
  spares.push_back(std::move(record));
}

}  // namespace

std::unique_ptr<CommandEncoder::Impl> DeviceCore::take_encoder() { return take_spare(recorders_lock, spare_encoders); }
std::unique_ptr<CommandBuffer::Impl> DeviceCore::take_command_buffer() {
  return take_spare(recorders_lock, spare_command_buffers);
}
void DeviceCore::keep(std::unique_ptr<CommandEncoder::Impl> encoder) {
  keep_spare(recorders_lock, spare_encoders, std::move(encoder));
}
void DeviceCore::keep(std::unique_ptr<CommandBuffer::Impl> buffer) {
  keep_spare(recorders_lock, spare_command_buffers, std::move(buffer));
}

// Started by the first write after a submit and shared by the writes that follow, until
// submit_locked() closes it and moves it to in_flight. The caller must hold queue_lock for as long
// as it uses the reference.
Recorder& DeviceCore::pending_recorder() {
  if (!pending) pending = take_recorder();
  ORVIK_CHECK(pending != nullptr, "no command buffer for queue writes");
  return *pending;
}

// Finds mapped space for one upload: the rest of the newest chunk in use, else the first free
// chunk large enough, else a new chunk. The slice stays valid until the submission that reads it
// completes. The caller must hold queue_lock.
StagingSlice DeviceCore::stage(std::uint64_t size, std::uint64_t alignment) {
  size = std::max<std::uint64_t>(size, 4);
  if (!staging_used.empty()) {
    StagingChunk* current = staging_used.back();
    // With 20 bytes used and an alignment of 16, the slice starts at 32. Only the newest chunk is
    // tried; space left in earlier ones waits until they are retired.
    const std::uint64_t offset = align_up(current->used, alignment);
    if (offset + size <= current->capacity) {
      current->used = offset + size;
      return StagingSlice{current, offset, current->memory.mapped + offset};
    }
  }
  StagingChunk* chunk = nullptr;
  for (std::size_t i = 0; i < staging_free.size(); ++i) {
    if (staging_free[i]->capacity >= size) {
      chunk = staging_free[i];
      staging_free.erase(staging_free.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (chunk == nullptr) {
    auto made = std::make_unique<StagingChunk>();
    made->capacity = std::max(kStagingChunkBytes, std::bit_ceil(size));
    auto info = vk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = made->capacity;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    ORVIK_CHECK(vkCreateBuffer(device, &info, nullptr, &made->buffer) == VK_SUCCESS, "staging buffer");
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, made->buffer, &requirements);
    // Coherent memory makes plain memcpy enough, with no flush, and the submit makes those host
    // writes visible to the GPU.
    auto memory = allocate(requirements, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
    ORVIK_CHECK(memory.has_value() && memory->mapped != nullptr, "staging memory");
    made->memory = *memory;
    vkBindBufferMemory(device, made->buffer, made->memory.memory, 0);
    // The pointer stays good as staging_chunks grows, since the vector moves the unique_ptr and
    // not the chunk. Chunks are kept until the core is destroyed and circulate between the free,
    // used and in-flight lists.
    chunk = made.get();
    staging_chunks.push_back(std::move(made));
  }
  // A fresh or recycled chunk starts at offset zero, which meets any alignment.
  chunk->used = size;
  staging_used.push_back(chunk);
  return StagingSlice{chunk, 0, chunk->memory.mapped};
}

std::uint64_t DeviceCore::read_completed() {
  std::uint64_t value = 0;
  const VkResult result = vkGetSemaphoreCounterValue(device, timeline, &value);
  if (result != VK_SUCCESS) {
    check(result, "vkGetSemaphoreCounterValue");
    // On failure the last value read stands in, so nothing is taken for finished that was not
    // known to be.
    return completed.load();
  }
  completed.store(value);
  return value;
}

void DeviceCore::wait_for(std::uint64_t serial) {
  // Serial 0 stands for no submission. A lost device returns at once, since its timeline may never
  // reach the value and the wait has no time limit.
  if (serial == 0 || lost.load()) return;
  auto info = vk<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline;
  info.pValues = &serial;
  check(vkWaitSemaphores(device, &info, UINT64_MAX), "vkWaitSemaphores");
}

// Sends the pending writes and then the given command buffers in one submit, signalling the next
// timeline value. The given recorders must already be ended, as only the pending one is ended
// here. Their ownership passes to in_flight, leaving null pointers in the caller's span.
void DeviceCore::submit_locked(std::span<std::unique_ptr<Recorder>> recorders, std::span<const VkSemaphore> waits,
                               std::span<const VkSemaphore> signals) {
  const std::uint64_t serial = last_submitted.load() + 1;
  submit_buffers.clear();
  submit_waits.clear();
  auto add = [&](Recorder& r) {
    auto info = vk<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    info.commandBuffer = r.buffer;
    submit_buffers.push_back(info);
  };
  if (pending) {
    // Puts the queue writes before everything in the command buffers that follow in this submit.
    full_barrier(pending->buffer);
    vkEndCommandBuffer(pending->buffer);
    pending->recording = false;
    add(*pending);
  }
  for (auto& r : recorders) add(*r);
  for (VkSemaphore wait : waits) {
    auto info = vk<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    info.semaphore = wait;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    submit_waits.push_back(info);
  }
  // One slot goes to the timeline, which leaves room for at most three semaphores from the caller.
  std::array<VkSemaphoreSubmitInfo, 4> signal_infos{};
  std::uint32_t signal_count = 0;
  signal_infos[signal_count] = vk<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
  signal_infos[signal_count].semaphore = timeline;
  signal_infos[signal_count].value = serial;
  signal_infos[signal_count].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  ++signal_count;
  for (VkSemaphore signal : signals) {
    ORVIK_CHECK(signal_count < signal_infos.size(), "too many signals");
    signal_infos[signal_count] = vk<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    signal_infos[signal_count].semaphore = signal;
    signal_infos[signal_count].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    ++signal_count;
  }
  auto info = vk<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
  info.waitSemaphoreInfoCount = static_cast<std::uint32_t>(submit_waits.size());
  info.pWaitSemaphoreInfos = submit_waits.data();
  info.commandBufferInfoCount = static_cast<std::uint32_t>(submit_buffers.size());
  info.pCommandBufferInfos = submit_buffers.data();
  info.signalSemaphoreInfoCount = signal_count;
  info.pSignalSemaphoreInfos = signal_infos.data();
  const bool submitted = check(vkQueueSubmit2(queue, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit2");
  // Advanced only on success. Otherwise wait_for() could wait for a value that no submission will
  // ever signal; after a failure the next submit uses the same serial again.
  if (submitted) last_submitted.store(serial);
  // Work that failed to submit is tagged 0, which every completed serial covers, so the next poll
  // recycles its recorders and staging chunks.
  const std::uint64_t tag = submitted ? serial : 0;
  if (pending) {
    pending->serial = tag;
    in_flight.push_back(std::move(pending));
  }
  for (auto& r : recorders) {
    r->serial = tag;
    in_flight.push_back(std::move(r));
  }
  for (StagingChunk* chunk : staging_used) {
    chunk->serial = tag;
    staging_in_flight.push_back(chunk);
  }
  staging_used.clear();
}

// Returns finished staging chunks to the free list and moves settled maps to ready_maps, leaving
// their callbacks to poll(). On a lost device everything counts as finished. Both loops remove an
// entry by moving the last one into its place, so the index stays put to look at the newcomer, and
// order is not kept.
void DeviceCore::retire_locked(std::uint64_t completed_serial) {
  const bool all = lost.load();
  for (std::size_t i = 0; i < staging_in_flight.size();) {
    if (all || staging_in_flight[i]->serial <= completed_serial) {
      staging_in_flight[i]->used = 0;
      staging_free.push_back(staging_in_flight[i]);
      staging_in_flight[i] = staging_in_flight.back();
      staging_in_flight.pop_back();
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i < pending_maps.size();) {
    PendingMap& map = pending_maps[i];
    if (map.failure || all || map.ready_at <= completed_serial) {
      // A failure already recorded is passed on unchanged. Otherwise loss takes precedence over a
      // destroyed buffer, and both leave the buffer unmapped; only the remaining case becomes
      // Mapped.
      if (!map.failure) {
        if (all) {
          map.failure = MapStatus::DeviceLost;
          map.buffer->map_state = Buffer::Impl::MapState::Unmapped;
        } else if (map.buffer->destroyed) {
          map.failure = MapStatus::Aborted;
          map.buffer->map_state = Buffer::Impl::MapState::Unmapped;
        } else {
          map.buffer->map_state = Buffer::Impl::MapState::Mapped;
        }
      }
      ready_maps.push_back(std::move(map));
      pending_maps[i] = std::move(pending_maps.back());
      pending_maps.pop_back();
    } else {
      ++i;
    }
  }
}

// Reads progress, recycles finished recorders, destroys garbage and then runs map callbacks.
// Returns true when no submission is in flight. The order matters: recorders release their objects
// before the garbage is collected, so handles deferred by that release can go in the same poll if
// their serial allows.
bool DeviceCore::poll(PollType type) {
  if (type == PollType::Wait) wait_for(last_submitted.load());
  // A lost device makes no further progress, so its last submission is taken as done and the
  // garbage tagged up to it is released.
  const std::uint64_t done = lost.load() ? last_submitted.load() : read_completed();
  // Recorders are taken in batches of eight in a fixed array, which needs no allocation. With 20
  // finished the passes take 8, 8 and 4, and the short batch ends the loop; with 16 a third, empty
  // pass ends it.
  std::array<std::unique_ptr<Recorder>, 8> finished;
  std::size_t finished_count = 0;
  std::vector<PendingMap> maps;
  bool idle = false;
  for (;;) {
    {
      std::lock_guard lock(queue_lock);
      retire_locked(done);
      finished_count = 0;
      // Stops at the first unfinished recorder, which suffices because in_flight is kept in
      // submission order.
      while (finished_count < in_flight.size() && finished_count < finished.size() &&
             (lost.load() || in_flight[finished_count]->serial <= done)) {
        finished[finished_count] = std::move(in_flight[finished_count]);
        ++finished_count;
      }
      in_flight.erase(in_flight.begin(), in_flight.begin() + static_cast<std::ptrdiff_t>(finished_count));
      if (!ready_maps.empty()) {
        maps.swap(ready_maps);
      }
      idle = in_flight.empty();
    }
    // Done outside queue_lock, because dropping retained references can run the destructors of
    // resources.
    for (std::size_t i = 0; i < finished_count; ++i) free_recorder(std::move(finished[i]));
    if (finished_count < finished.size()) break;
  }
  collect_garbage(done, false);
  // Callbacks run with no lock held, so they may write to the queue or poll again.
  for (PendingMap& map : maps) {
    if (map.callback) map.callback(map.failure.value_or(MapStatus::Success));
  }
  if (!maps.empty()) {
    maps.clear();
    // Hand the storage back so that later polls do not allocate.
    std::lock_guard lock(queue_lock);
    // Swapped only if no other thread or callback has queued maps in the meantime, so that none
    // are lost.
    if (ready_maps.empty()) ready_maps.swap(maps);
  }
  return idle;
}

// ---- The public device --------------------------------------------------------------------------------

Queue Device::queue() const {
  auto impl = std::make_shared<Queue::Impl>();
  // A queue shares the device front, so holding a Queue alone keeps the front's destructor from
  // running.
  impl->device = impl_;
  return Queue(std::move(impl));
}
Features Device::features() const { return impl_->core->features; }
const Limits& Device::limits() const { return impl_->core->limits; }
const AdapterInfo& Device::adapter_info() const { return impl_->core->adapter->info; }
TextureFormatFeatures Device::format_features(TextureFormat format) const {
  const DeviceCore& core = *impl_->core;
  TextureFormatFeatures features = core.adapter->format_features[static_cast<std::size_t>(format)];
  // The adapter's table describes what the hardware can do. A device made without the compression
  // feature must not offer those formats, so it answers with an empty set.
  if (is_compressed(format) && !has_all(core.features, Features::TextureCompressionBc)) return {};
  return features;
}

void Device::set_device_lost_callback(std::function<void(DeviceLostReason, std::string_view)> callback) const {
  std::lock_guard lock(impl_->core->callbacks_lock);
  impl_->core->lost_callback = std::move(callback);
}
void Device::set_uncaptured_error_callback(std::function<void(std::string_view)> callback) const {
  std::lock_guard lock(impl_->core->callbacks_lock);
  impl_->core->error_callback = std::move(callback);
}
bool Device::poll(PollType type) const { return impl_->core->poll(type); }
bool Device::is_lost() const { return impl_->core->lost.load(); }

void Device::destroy() const {
  DeviceCore& core = *impl_->core;
  if (core.lost.load()) return;
  // Waiting comes before the loss is declared, as wait_for() returns at once on a lost device. The
  // Vulkan device itself lives on until the core goes, so objects still held can be released
  // normally.
  core.wait_for(core.last_submitted.load());
  core.lose(DeviceLostReason::Destroyed, "the device was destroyed");
}

// ---- Queue --------------------------------------------------------------------------------------------

float Queue::timestamp_period() const { return impl_->device->core->adapter->timestamp_period; }

void Queue::submit(CommandBuffer buffer) const {
  // Wraps the buffer in an array of one for the overload that takes several.
  std::array<CommandBuffer, 1> one{std::move(buffer)};
  submit(one);
}

// Copies the data into staging memory before returning, so the caller may reuse its own at once.
// The GPU copy is recorded in the pending recorder and runs ahead of the command buffers of the
// next submit. Misuse is reported and the write dropped; on a lost device it is dropped silently.
void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
  DeviceCore& core = *impl_->device->core;
  if (!buffer) return core.report_error("write_buffer: no buffer");
  const Buffer::Impl& target = *buffer.impl();
  if (target.core.get() != &core) return core.report_error("write_buffer: the buffer belongs to another device");
  if (core.lost.load()) return;
  if (target.destroyed) return core.report_error(fmt::format("write_buffer: the buffer '{}' is destroyed", target.descriptor.label));
  if (!has_all(target.descriptor.usage, BufferUsage::CopyDst)) {
    return core.report_error(fmt::format("write_buffer: the buffer '{}' lacks copy-destination usage", target.descriptor.label));
  }
  if (offset % 4 != 0 || data.size() % 4 != 0) {
    return core.report_error(fmt::format("write_buffer: offset {} and size {} must be multiples of 4", offset, data.size()));
  }
  // Compared by subtraction so that a huge offset cannot wrap the sum. For a 64-byte buffer, 8
  // bytes at offset 60 fail, since 8 exceeds the 4 left.
  if (offset > target.descriptor.size || data.size() > target.descriptor.size - offset) {
    return core.report_error(fmt::format("write_buffer: {} bytes at {} overrun the buffer '{}' of {} bytes", data.size(),
                                         offset, target.descriptor.label, target.descriptor.size));
  }
  if (target.map_state != Buffer::Impl::MapState::Unmapped) {
    return core.report_error(fmt::format("write_buffer: the buffer '{}' is mapped", target.descriptor.label));
  }
  if (data.empty()) return;
  // Held until the reference is retained: a submit in between would take the recorder and the
  // staging chunk away half-way through.
  std::lock_guard lock(core.queue_lock);
  Recorder& recorder = core.pending_recorder();
  const StagingSlice slice = core.stage(data.size(), 16);
  std::memcpy(slice.data, data.data(), data.size());
  VkBufferCopy region{slice.offset, offset, data.size()};
  vkCmdCopyBuffer(recorder.buffer, slice.chunk->buffer, target.buffer, 1, &region);
  // Two writes to the same bytes land in the order they were made.
  full_barrier(recorder.buffer);
  // Keeps the buffer alive until the copy has run, even if the user drops the last handle right
  // after this call.
  recorder.retained.push_back(buffer.impl());
}

// Checks the region, packs its rows tightly into staging memory and records a copy to the image.
// The source may have padding between rows and between images; `layout` describes it.
void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) const {
  DeviceCore& core = *impl_->device->core;
  if (!destination.texture) return core.report_error("write_texture: no texture");
  const Texture::Impl& texture = *destination.texture.impl();
  const TextureDescriptor& desc = texture.descriptor;
  if (texture.core.get() != &core) return core.report_error("write_texture: the texture belongs to another device");
  if (core.lost.load()) return;
  if (texture.destroyed || texture.swapchain) {
    return core.report_error(fmt::format("write_texture: the texture '{}' cannot be written", desc.label));
  }
  if (!has_all(desc.usage, TextureUsage::CopyDst)) {
    return core.report_error(fmt::format("write_texture: the texture '{}' lacks copy-destination usage", desc.label));
  }
  if (has_depth(desc.format)) {
    return core.report_error(fmt::format("write_texture: the depth texture '{}' takes no writes", desc.label));
  }
  if (destination.mip_level >= desc.mip_level_count) {
    return core.report_error(fmt::format("write_texture: no mip level {} in '{}'", destination.mip_level, desc.label));
  }
  const std::uint32_t bw = block_width(desc.format);
  const std::uint32_t bb = block_bytes(desc.format);
  const std::uint32_t level_w = std::max(1u, desc.size.width >> destination.mip_level);
  const std::uint32_t level_h = std::max(1u, desc.size.height >> destination.mip_level);
  // A 3D texture's depth halves with each level, while array layers stay the same in number at
  // every level.
  const std::uint32_t level_d = desc.dimension == TextureDimension::D3
                                    ? std::max(1u, desc.size.depth_or_array_layers >> destination.mip_level)
                                    : desc.size.depth_or_array_layers;
  // Compressed levels are stored in whole blocks.
  const std::uint32_t physical_w = (level_w + bw - 1) / bw * bw;
  // With 4-texel blocks, level 2 of a 20-texel side is 5 texels, stored as 8. A region may
  // therefore cover 8, though the level itself has 5. Blocks are square, so `bw` serves for the
  // height too.
  const std::uint32_t physical_h = (level_h + bw - 1) / bw * bw;
  const Origin3d o = destination.origin;
  if (o.x % bw != 0 || o.y % bw != 0 || size.width % bw != 0 || size.height % bw != 0 ||
      o.x + size.width > physical_w || o.y + size.height > physical_h || o.z + size.depth_or_array_layers > level_d) {
    return core.report_error(fmt::format("write_texture: the region {}x{}x{} at ({}, {}, {}) does not fit '{}' level {}",
                                         size.width, size.height, size.depth_or_array_layers, o.x, o.y, o.z, desc.label,
                                         destination.mip_level));
  }
  // Comes after the checks, so a misplaced empty region is still reported, and before the size
  // arithmetic below, where zero rows or layers would wrap in the subtractions.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const std::uint64_t row_bytes = std::uint64_t{size.width / bw} * bb;
  // Counts rows of blocks, not texels: a height of 8 in 4-texel blocks is 2 rows.
  const std::uint32_t rows = size.height / bw;
  const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
  const std::uint64_t rows_per_image = layout.rows_per_image.value_or(rows);
  if (bytes_per_row < row_bytes || rows_per_image < rows) {
    return core.report_error("write_texture: bytes per row or rows per image too small for the region");
  }
  // The last row and the last image need no padding after them. With 16-byte rows 256 apart, 3
  // rows, 4 rows per image and 2 layers: 1024 + 512 + 16 = 1552 bytes.
  const std::uint64_t needed = layout.offset + bytes_per_row * rows_per_image * (size.depth_or_array_layers - 1) +
                               bytes_per_row * (rows - 1) + row_bytes;
  if (needed > data.size()) {
    return core.report_error(fmt::format("write_texture: the region needs {} bytes, {} given", needed, data.size()));
  }
  std::lock_guard lock(core.queue_lock);
  Recorder& recorder = core.pending_recorder();
  const std::uint64_t packed = row_bytes * rows * size.depth_or_array_layers;
  // Vulkan wants the buffer offset to be a multiple of the texel block's size; 16 serves blocks of
  // 1, 2, 4, 8 and 16 bytes.
  const StagingSlice slice = core.stage(packed, 16);
  std::byte* out = slice.data;
  for (std::uint32_t z = 0; z < size.depth_or_array_layers; ++z) {
    for (std::uint32_t row = 0; row < rows; ++row) {
      std::memcpy(out, data.data() + layout.offset + z * bytes_per_row * rows_per_image + row * bytes_per_row, row_bytes);
      out += row_bytes;
    }
  }
  // bufferRowLength and bufferImageHeight stay zero, which tells Vulkan that the data is tightly
  // packed, as the loop above left it.
  VkBufferImageCopy region{};
  region.bufferOffset = slice.offset;
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.mipLevel = destination.mip_level;
  // Vulkan addresses array layers through the subresource but slices of a 3D image through the
  // offset and extent, so z goes to one or the other.
  const bool layered = desc.dimension != TextureDimension::D3;
  region.imageSubresource.baseArrayLayer = layered ? o.z : 0;
  region.imageSubresource.layerCount = layered ? size.depth_or_array_layers : 1;
  region.imageOffset = {static_cast<std::int32_t>(o.x), static_cast<std::int32_t>(o.y), layered ? 0 : static_cast<std::int32_t>(o.z)};
  // The copy may reach past a small compressed level's edge only within its last block.
  region.imageExtent = {std::min(size.width, level_w - std::min(level_w, o.x)),
                        std::min(size.height, level_h - std::min(level_h, o.y)), layered ? 1 : size.depth_or_array_layers};
  // The copy names the general layout, so the image must already be in it when the pending work
  // runs.
  vkCmdCopyBufferToImage(recorder.buffer, slice.chunk->buffer, texture.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  full_barrier(recorder.buffer);
  recorder.retained.push_back(destination.texture.impl());
}

}  // namespace render::gpuapi
