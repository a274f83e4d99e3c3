// Buffers, textures and their views, samplers and query sets: creation with WebGPU's checks, zero
// initialisation, buffer mapping, and release through the device's deferred destruction.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"

namespace render::gpuapi {
namespace {

// Gives handles of different Vulkan types one common form, the 64-bit number that defer takes next
// to the object type.
template <class T>
std::uint64_t handle_of(T handle) {
  return reinterpret_cast<std::uint64_t>(handle);
}

// Serves error messages. The stored descriptor keeps the label as given, so label() still returns
// an empty string for an unnamed buffer.
std::string name_or_unnamed(const std::string& label) { return label.empty() ? std::string("unnamed") : label; }

// Called by the creating methods before they touch Vulkan. The flag is read without the queue's
// lock, so the device may still be lost afterwards; the results of the Vulkan calls are checked
// for that reason too.
Result<void> usable(const DeviceCore& core, std::string_view what, const std::string& label) {
  if (core.lost.load()) return util::fail(fmt::format("cannot create the {} '{}': the device is lost", what, name_or_unnamed(label)));
  return {};
}

// Usages without a branch here, such as mapping, copies and query resolves, need no further flag:
// mapping depends on the memory type, and Vulkan writes query results to a buffer as a transfer.
VkBufferUsageFlags buffer_usage(BufferUsage usage) {
  // Every buffer can be a copy's source and target: zero fills and uploads use that.
  VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (has_any(usage, BufferUsage::Index)) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Vertex)) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Uniform)) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Storage)) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Indirect)) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  return flags;
}

// The result is kept in the texture and steers the layout move, the choice of clear command and
// the aspects a view may pick.
VkImageAspectFlags aspects_of(TextureFormat format) {
  switch (format_row(format).kind) {
    case FormatKind::Color: return VK_IMAGE_ASPECT_COLOR_BIT;
    case FormatKind::Depth: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case FormatKind::DepthStencil: return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  }
  return VK_IMAGE_ASPECT_COLOR_BIT;
}

VkSamplerAddressMode address_mode(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter filter(FilterMode mode) { return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

// Halves the size once per level and stops at one: a width of 8 at level 2 gives 2, while a height
// of 2 gives 2 >> 2 = 0 and so becomes 1. Array layer counts must not be passed through this, as
// they stay the same at every level.
std::uint32_t mip_extent(std::uint32_t size, std::uint32_t level) { return std::max(1u, size >> level); }

// A new image's contents are undefined: its whole range moves to the general layout, which every later
// copy, clear and binding uses, before anything else touches it.
void to_general_layout(VkCommandBuffer buffer, const Texture::Impl& texture, std::uint32_t layers) {
  // The source stage is none because no earlier work has touched the image, so there is nothing to
  // wait for. The range covers the full set of levels and the aspects of the format.
  record_layout_move(buffer, {.image = texture.image,
                              .range = {texture.aspects, 0, texture.descriptor.mip_level_count, 0, layers},
                              .src_stage = VK_PIPELINE_STAGE_2_NONE});
}

// Records the texture's move to the general layout and its zero fill ahead of the next submit.
void zero_texture(DeviceCore& core, const std::shared_ptr<Texture::Impl>& texture) {
  const TextureDescriptor& desc = texture->descriptor;
  // The depth of a 3D texture shares a field with the layer count, but its Vulkan image has a
  // single array layer. Using the depth as a layer count would name layers that do not exist.
  const bool layered = desc.dimension != TextureDimension::D3;
  const std::uint32_t layers = layered ? desc.size.depth_or_array_layers : 1;
  // The pending recorder and the staging memory are shared by the device's users, so the lock is
  // held from fetching the recorder until the last command and reference are in it.
  std::lock_guard lock(core.queue_lock);
  Recorder& recorder = core.pending_recorder();
  to_general_layout(recorder.buffer, *texture, layers);

  const VkImageSubresourceRange range{texture->aspects, 0, desc.mip_level_count, 0, layers};
  if (format_row(desc.format).compressed) {
    // Block-compressed images take no clear: copy zero blocks in, level by level.
    const std::uint32_t bw = block_width(desc.format);
    for (std::uint32_t level = 0; level < desc.mip_level_count; ++level) {
      const std::uint32_t w = mip_extent(desc.size.width, level);
      const std::uint32_t h = mip_extent(desc.size.height, level);
      // Sizes round up to whole blocks, since a small level still occupies one. For an 8x8 BC1
      // texture, level 2 is 2x2 texels: (2 + 3) / 4 = 1 block each way, 8 bytes, times the number
      // of layers. The 64-bit first factor keeps the product from being computed in 32 bits.
      const std::uint64_t bytes = std::uint64_t{(w + bw - 1) / bw} * ((h + bw - 1) / bw) * block_bytes(desc.format) * layers;
      // An alignment of 16 satisfies Vulkan's rule that the buffer offset is a multiple of the
      // block size, which is 8 or 16 bytes for the BC formats.
      const StagingSlice slice = core.stage(bytes, 16);
      std::memset(slice.data, 0, bytes);
      VkBufferImageCopy region{};
      region.bufferOffset = slice.offset;
      // One region fills the level in all layers at once. The row length and image height stay
      // zero, which tells Vulkan that the blocks are tightly packed.
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, layers};
      // The extent is in texels, not blocks. Vulkan accepts one that is no multiple of the block
      // size when it reaches the edge of the level, as 2x2 does at the end of a mip chain.
      region.imageExtent = {w, h, 1};
      vkCmdCopyBufferToImage(recorder.buffer, slice.chunk->buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    }
  } else if (texture->aspects == VK_IMAGE_ASPECT_COLOR_BIT) {
    // The clear value is a union of float, signed and unsigned members; with its bits at zero it
    // means zero for each kind of colour format.
    const VkClearColorValue zero{};
    vkCmdClearColorImage(recorder.buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
  } else {
    // Depth starts at 0.0, not at the far value 1.0, so a pass that loads a fresh depth texture
    // under a less-than test will reject what it draws.
    const VkClearDepthStencilValue zero{0.0f, 0};
    vkCmdClearDepthStencilImage(recorder.buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
  }
  // Later commands in the same recorder may use the texture at once, so they have to wait for the
  // fill and see its result.
  full_barrier(recorder.buffer);
  // The recorded commands name the image, so the recorder holds a reference: the caller may drop
  // the texture before the submit.
  recorder.retained.push_back(texture);
}

// Records the texture's move to the general layout and the copies of its levels, staged in one piece, ahead
// of the next submit. The levels were checked against the descriptor.
void fill_texture(DeviceCore& core, const std::shared_ptr<Texture::Impl>& texture,
                  std::span<const std::span<const std::byte>> levels) {
  const TextureDescriptor& desc = texture->descriptor;
  const bool layered = desc.dimension != TextureDimension::D3;
  const std::uint32_t layers = layered ? desc.size.depth_or_array_layers : 1;
  std::uint64_t total = 0;
  // Adds up the sizes with the same rounding as the copy loop below, and the two must stay in step
  // or the copies would run past the slice. Levels of 20 and 8 bytes give 20, then 32 + 8 = 40.
  for (const auto& level : levels) total = (total + 15) / 16 * 16 + level.size();
  std::lock_guard lock(core.queue_lock);
  Recorder& recorder = core.pending_recorder();
  to_general_layout(recorder.buffer, *texture, layers);

  const StagingSlice slice = core.stage(total, 16);
  std::vector<VkBufferImageCopy> regions;
  regions.reserve(levels.size());
  std::uint64_t offset = 0;
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (std::uint32_t level = 0; level < desc.mip_level_count; ++level) {
      // The data is ordered layer by layer, with the levels of a layer side by side: with three
      // levels, level 2 of layer 1 is entry 1 x 3 + 2 = 5.
      const std::span<const std::byte> bytes = levels[std::size_t{layer} * desc.mip_level_count + level];
      // Vulkan wants the offset of a region to be a multiple of the texel or block size. The slice
      // itself was asked for at a 16-byte boundary, so rounding the offset inside it keeps the sum
      // aligned.
      offset = (offset + 15) / 16 * 16;
      std::memcpy(slice.data + offset, bytes.data(), bytes.size());
      VkBufferImageCopy region{};
      region.bufferOffset = slice.offset + offset;
      // The colour aspect can be fixed here because create_texture_with_data turns depth formats
      // away before it gets this far.
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layered ? layer : 0, 1};
      // Depth shrinks with the level in a 3D texture, so it goes through mip_extent like the width
      // and height. For the layered kinds each region is one layer of depth 1.
      region.imageExtent = {mip_extent(desc.size.width, level), mip_extent(desc.size.height, level),
                            layered ? 1 : mip_extent(desc.size.depth_or_array_layers, level)};
      regions.push_back(region);
      offset += bytes.size();
    }
  }
  // The regions go out in one command, which lets a single barrier after it cover the whole
  // upload.
  vkCmdCopyBufferToImage(recorder.buffer, slice.chunk->buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL,
                         static_cast<std::uint32_t>(regions.size()), regions.data());
  full_barrier(recorder.buffer);
  recorder.retained.push_back(texture);
}

}  // namespace

// ---- Buffers ------------------------------------------------------------------------------------------

Buffer::Impl::~Impl() {
  // Earlier submits may still use the buffer, so it is handed to the device for later destruction
  // together with its memory.
  core->defer(VK_OBJECT_TYPE_BUFFER, handle_of(buffer), memory.memory);
  // A staging copy is still present if the buffer was mapped at creation and is dropped without an
  // unmap; what was written to it is then discarded.
  if (upload) core->defer(VK_OBJECT_TYPE_BUFFER, handle_of(upload->buffer), upload->memory.memory);
}

Result<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) const {
  const auto& core = impl_->core;
  if (auto ok = usable(*core, "buffer", descriptor.label); !ok) return std::unexpected(ok.error());
  const std::string label = name_or_unnamed(descriptor.label);
  if (descriptor.size > core->limits.max_buffer_size) {
    return util::fail(fmt::format("the buffer '{}' needs {} bytes, over the device's limit of {}", label, descriptor.size,
                                  core->limits.max_buffer_size));
  }
  const bool map_read = has_any(descriptor.usage, BufferUsage::MapRead);
  const bool map_write = has_any(descriptor.usage, BufferUsage::MapWrite);
  if (map_read && map_write) return util::fail(fmt::format("the buffer '{}' cannot map for reading and writing", label));
  // The mask with the two permitted bits taken out leaves the forbidden ones. MapRead with CopyDst
  // passes, MapRead with Vertex is refused. The check for writing below mirrors it with CopySrc.
  if (map_read && has_any(descriptor.usage, without(BufferUsage(0x3ff), BufferUsage::MapRead | BufferUsage::CopyDst))) {
    return util::fail(fmt::format("the buffer '{}' maps for reading: its only other usage may be copy destination", label));
  }
  if (map_write && has_any(descriptor.usage, without(BufferUsage(0x3ff), BufferUsage::MapWrite | BufferUsage::CopySrc))) {
    return util::fail(fmt::format("the buffer '{}' maps for writing: its only other usage may be copy source", label));
  }
  // Applies to mapping at creation alone; other buffers may have a size that is no multiple of 4.
  // A size of 0 passes.
  if (descriptor.mapped_at_creation && descriptor.size % 4 != 0) {
    return util::fail(fmt::format("the buffer '{}' is mapped at creation: its size {} must be a multiple of 4", label, descriptor.size));
  }
  auto impl = std::make_shared<Buffer::Impl>();
  impl->core = core;
  impl->descriptor = descriptor;
  auto info = vk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  // Vulkan does not allow a buffer of zero bytes, so at least four are created. The descriptor
  // keeps the size asked for, which is what size() and the range checks use.
  info.size = std::max<std::uint64_t>(descriptor.size, 4);
  info.usage = buffer_usage(descriptor.usage);
  if (!core->check(vkCreateBuffer(core->device, &info, nullptr, &impl->buffer), "vkCreateBuffer")) {
    return util::fail(fmt::format("cannot create the buffer '{}'", label));
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(core->device, impl->buffer, &requirements);
  // Mappable buffers must have coherent memory: nothing in the mapping code here flushes or
  // invalidates caches, so other memory would show stale data.
  const VkMemoryPropertyFlags required = (map_read || map_write)
                                             ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                             : 0;
  // A preference, passed apart from the hard requirement. Cached memory makes reading by the CPU
  // fast; a buffer that is not mappable would rather live in the device's own memory.
  const VkMemoryPropertyFlags wanted = map_read ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                       : map_write ? 0
                                                   : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  auto memory = core->allocate(requirements, wanted, required, true);
  // Returning here drops the only reference, so the destructor passes the buffer on to deferred
  // destruction.
  if (!memory) return util::fail(fmt::format("cannot create the buffer '{}': {}", label, memory.error().message));
  impl->memory = *memory;
  vkBindBufferMemory(core->device, impl->buffer, impl->memory.memory, 0);
  // Decided by what the allocation returned, not by the usage: a buffer without a map usage may
  // also come back with a host pointer, and then needs no staging copy to be mapped at creation.
  const bool coherent_host = impl->memory.mapped != nullptr;
  if (coherent_host) {
    // Not yet used by the GPU: zero it from here.
    std::memset(impl->memory.mapped, 0, info.size);
  } else {
    std::lock_guard lock(core->queue_lock);
    Recorder& recorder = core->pending_recorder();
    vkCmdFillBuffer(recorder.buffer, impl->buffer, 0, VK_WHOLE_SIZE, 0);
    full_barrier(recorder.buffer);
    // The reference keeps the buffer alive for the recorded fill, even if a later step of this
    // method fails and returns.
    recorder.retained.push_back(impl);
  }
  if (descriptor.mapped_at_creation) {
    // Mapping at creation works for buffers of other usages too, so when the memory has no host
    // pointer a staging buffer of the same size takes its place. mapped_range hands out its
    // memory, and unmap records the copy into the real buffer.
    if (!coherent_host) {
      auto chunk = std::make_unique<StagingChunk>();
      chunk->capacity = info.size;
      auto staging = vk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      staging.size = info.size;
      staging.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      if (!core->check(vkCreateBuffer(core->device, &staging, nullptr, &chunk->buffer), "vkCreateBuffer")) {
        return util::fail(fmt::format("cannot create the buffer '{}'", label));
      }
      VkMemoryRequirements staging_req;
      vkGetBufferMemoryRequirements(core->device, chunk->buffer, &staging_req);
      auto staging_memory = core->allocate(staging_req, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
      if (!staging_memory || staging_memory->mapped == nullptr) {
        vkDestroyBuffer(core->device, chunk->buffer, nullptr);
        return util::fail(fmt::format("cannot create the buffer '{}': no memory to map it", label));
      }
      chunk->memory = *staging_memory;
      vkBindBufferMemory(core->device, chunk->buffer, chunk->memory.memory, 0);
      // unmap copies the whole staging buffer, so bytes the caller leaves alone must be zero here
      // or they would overwrite the buffer with undefined data.
      std::memset(chunk->memory.mapped, 0, info.size);
      impl->upload = std::move(chunk);
    }
    // Set directly, with no pending map and no callback: the caller may use mapped_range as soon
    // as it has the buffer. No lock is taken, as no Buffer handle has been given out yet.
    impl->map_state = Buffer::Impl::MapState::Mapped;
    impl->map_mode = MapMode::Write;
    impl->map_offset = 0;
    impl->map_size = descriptor.size;
  }
  return Buffer(std::move(impl));
}

std::uint64_t Buffer::size() const { return impl_->descriptor.size; }
BufferUsage Buffer::usage() const { return impl_->descriptor.usage; }
const std::string& Buffer::label() const { return impl_->descriptor.label; }

// Checks the request and queues it; the callback is not run in here, whether the request is good
// or bad. A refused request is queued with its failure, so the callback still hears of it, and a
// validation failure also goes to the error handler.
void Buffer::map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback callback) const {
  DeviceCore& core = *impl_->core;
  const BufferDescriptor& desc = impl_->descriptor;
  // For a 64-byte buffer, offset 16 gives 48. An offset of 80 gives 0 instead of wrapping round,
  // and the range check below then refuses it because the offset is past the end.
  if (size == kWholeSize) size = offset <= desc.size ? desc.size - offset : 0;
  std::optional<MapStatus> failure;
  std::string refusal;
  std::lock_guard lock(core.queue_lock);
  // The first matching case decides the outcome. A lost device is not treated as the caller's
  // mistake: it sets a status but no refusal, so no error is reported.
  if (core.lost.load()) {
    failure = MapStatus::DeviceLost;
  } else if (impl_->map_state != Buffer::Impl::MapState::Unmapped) {
    refusal = fmt::format("map_async: the buffer '{}' is already mapped or being mapped", desc.label);
  } else if (impl_->destroyed) {
    refusal = fmt::format("map_async: the buffer '{}' is destroyed", desc.label);
  } else if (!has_all(desc.usage, mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite)) {
    refusal = fmt::format("map_async: the buffer '{}' lacks the map usage", desc.label);
  } else if (offset % 8 != 0 || size % 4 != 0 || offset > desc.size || size > desc.size - offset) {
    refusal = fmt::format("map_async: the range {}+{} does not fit the buffer '{}'", offset, size, desc.label);
  }
  if (!refusal.empty()) failure = MapStatus::ValidationError;
  PendingMap map;
  map.buffer = impl_;
  // Ties the request to the work submitted up to now. Commands still waiting in a recorder have no
  // part in that number.
  map.ready_at = core.last_submitted.load();
  map.callback = std::move(callback);
  map.failure = failure;
  // The state changes for an accepted request alone, so a refused one leaves an existing or
  // pending mapping as it was.
  if (!failure) {
    impl_->map_state = Buffer::Impl::MapState::Pending;
    impl_->map_mode = mode;
    impl_->map_offset = offset;
    impl_->map_size = size;
  }
  core.pending_maps.push_back(std::move(map));
  if (!refusal.empty()) {
    // Reported outside the queue's lock by a handler that may call back in.
    core.queue_lock.unlock();
    core.report_error(refusal);
    // Taken again because the guard unlocks at the end of its scope, and unlocking a mutex that is
    // not held is undefined.
    core.queue_lock.lock();
  }
}

// Offsets count from the start of the buffer, not of the mapping: after mapping 32 bytes at 16,
// valid offsets begin at 16. The span points straight into the mapped memory and must not be used
// after unmap, which may give that memory up.
Result<std::span<std::byte>> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
  DeviceCore& core = *impl_->core;
  std::lock_guard lock(core.queue_lock);
  if (impl_->map_state != Buffer::Impl::MapState::Mapped) {
    return util::fail(fmt::format("the buffer '{}' is not mapped", impl_->descriptor.label));
  }
  // The rest of the mapping from the offset on. With 32 bytes mapped at 16 the end is 48, so
  // offset 24 gives 24 bytes. An offset past the end gives 0, and the check below still refuses
  // it.
  if (size == kWholeSize) size = impl_->map_offset + impl_->map_size - std::min(offset, impl_->map_offset + impl_->map_size);
  if (offset < impl_->map_offset || offset + size > impl_->map_offset + impl_->map_size) {
    return util::fail(fmt::format("the range {}+{} is outside the mapping of '{}'", offset, size, impl_->descriptor.label));
  }
  // The staging copy comes first: it exists when the buffer's own memory has no host pointer.
  std::byte* base = impl_->upload ? impl_->upload->memory.mapped : impl_->memory.mapped;
  return std::span<std::byte>(base + offset, size);
}

// Ends a mapping in whichever state it is. A pending one is aborted, one backed by a staging copy
// has its bytes sent to the buffer, and a direct one needs no copy. On an unmapped buffer it
// changes nothing.
void Buffer::unmap() const {
  DeviceCore& core = *impl_->core;
  std::lock_guard lock(core.queue_lock);
  if (impl_->map_state == Buffer::Impl::MapState::Pending) {
    for (PendingMap& map : core.pending_maps) {
      // The entry stays in the list so that its callback is still told. Entries that already carry
      // a failure, such as a refused second request for the same buffer, keep their own status.
      if (map.buffer == impl_ && !map.failure) map.failure = MapStatus::Aborted;
    }
  }
  if (impl_->map_state == Buffer::Impl::MapState::Mapped && impl_->upload) {
    // On a lost device there is no point in recording the copy, but the staging buffer is still
    // released below.
    if (!core.lost.load()) {
      Recorder& recorder = core.pending_recorder();
      // The capacity is the size the real buffer was created with, so both sides match, including
      // the four bytes behind a buffer of size 0.
      VkBufferCopy region{0, 0, impl_->upload->capacity};
      vkCmdCopyBuffer(recorder.buffer, impl_->upload->buffer, impl_->buffer, 1, &region);
      // Commands recorded later for the same submit must see the copied bytes.
      full_barrier(recorder.buffer);
      recorder.retained.push_back(impl_);
    }
    // The staging copy goes once the submit that reads it is done.
    auto chunk = std::move(impl_->upload);
    // The staging copy has already been moved out of the buffer, so its destructor cannot hand it
    // over a second time. The lock is released for the call to defer and taken again for the state
    // change and the guard.
    core.queue_lock.unlock();
    core.defer(VK_OBJECT_TYPE_BUFFER, handle_of(chunk->buffer), chunk->memory.memory);
    core.queue_lock.lock();
  }
  impl_->map_state = Buffer::Impl::MapState::Unmapped;
}

// Marks the buffer; the Vulkan object and its memory stay until the last reference goes. unmap
// takes the queue's lock itself, so it has to run before the lock is taken here. It also settles a
// pending map, and later map_async calls are refused.
void Buffer::destroy() const {
  unmap();
  std::lock_guard lock(impl_->core->queue_lock);
  impl_->destroyed = true;
}

// ---- Textures -----------------------------------------------------------------------------------------

Texture::Impl::~Impl() {
  // Images of a swapchain belong to the swapchain in Vulkan, so neither they nor any memory are
  // released here.
  if (!swapchain) core->defer(VK_OBJECT_TYPE_IMAGE, handle_of(image), memory.memory);
}

namespace {

// The texture and its memory, before anything is written.
Result<std::shared_ptr<Texture::Impl>> make_texture(const Device& device, const TextureDescriptor& descriptor) {
  // The image comes back in the undefined layout. The caller has to follow with zero_texture or
  // fill_texture, which move it to the general layout that later work expects.
  const auto& core = device.impl()->core;
  if (auto ok = usable(*core, "texture", descriptor.label); !ok) return std::unexpected(ok.error());
  const std::string label = name_or_unnamed(descriptor.label);
  const Limits& limits = core->limits;
  const Extent3d& size = descriptor.size;
  const TextureFormatFeatures features = device.format_features(descriptor.format);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the texture '{}': {}", label, why)); };
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return refuse("it has no texels");
  if (descriptor.usage == TextureUsage::None) return refuse("it has no usage");
  if (features.allowed_usages == TextureUsage::None) {
    return refuse(fmt::format("the format {} is not available", format_name(descriptor.format)));
  }
  // Every usage bit asked for must be allowed by the format; one that is not refuses the whole
  // texture.
  if (!has_all(features.allowed_usages, descriptor.usage)) {
    return refuse(fmt::format("the format {} does not allow the usage asked for", format_name(descriptor.format)));
  }
  switch (descriptor.dimension) {
    case TextureDimension::D1:
      if (size.width > limits.max_texture_dimension_1d || size.height != 1 || size.depth_or_array_layers != 1) {
        return refuse("a 1D texture is at most max_texture_dimension_1d wide, 1 high and 1 deep");
      }
      break;
    case TextureDimension::D2:
      if (size.width > limits.max_texture_dimension_2d || size.height > limits.max_texture_dimension_2d) {
        return refuse(fmt::format("{}x{} is over the limit of {}", size.width, size.height, limits.max_texture_dimension_2d));
      }
      if (size.depth_or_array_layers > limits.max_texture_array_layers) return refuse("too many array layers");
      break;
    case TextureDimension::D3:
      if (std::max({size.width, size.height, size.depth_or_array_layers}) > limits.max_texture_dimension_3d) {
        return refuse("over max_texture_dimension_3d");
      }
      if (has_depth(descriptor.format) || is_compressed(descriptor.format)) return refuse("this format has no 3D form");
      break;
  }
  // Depth counts for 3D textures alone, because array layers do not shrink from level to level.
  const std::uint32_t largest = std::max({size.width, size.height,
                                          descriptor.dimension == TextureDimension::D3 ? size.depth_or_array_layers : 1u});
  // The bit width is the length of a full mip chain: 16 gives 5 levels (16, 8, 4, 2, 1) and 10
  // gives 4 (10, 5, 2, 1).
  const std::uint32_t max_levels = std::bit_width(largest);
  if (descriptor.mip_level_count == 0 || descriptor.mip_level_count > max_levels) {
    return refuse(fmt::format("{} mip levels, at most {}", descriptor.mip_level_count, max_levels));
  }
  // The rule is for level 0. Smaller levels may go below one block, which is why the copies round
  // up to whole blocks.
  if (is_compressed(descriptor.format) && (size.width % 4 != 0 || size.height % 4 != 0)) {
    return refuse("a block-compressed texture's size is a multiple of 4");
  }
  if (!features.allows_samples(descriptor.sample_count)) {
    return refuse(fmt::format("{} samples are not available for {}", descriptor.sample_count, format_name(descriptor.format)));
  }
  if (descriptor.sample_count > 1 &&
      (descriptor.mip_level_count != 1 || descriptor.dimension != TextureDimension::D2 || size.depth_or_array_layers != 1 ||
       !has_any(descriptor.usage, TextureUsage::RenderAttachment) || has_any(descriptor.usage, TextureUsage::StorageBinding))) {
    return refuse("a multisampled texture is a 2D render attachment of one level and layer");
  }

  auto impl = std::make_shared<Texture::Impl>();
  impl->core = core;
  impl->descriptor = descriptor;
  // The table is indexed by the value of the format enum, so its order has to follow the enum's.
  impl->vk_format = core->adapter->vk_formats[static_cast<std::size_t>(descriptor.format)];
  impl->aspects = aspects_of(descriptor.format);
  auto info = vk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = descriptor.dimension == TextureDimension::D1   ? VK_IMAGE_TYPE_1D
                   : descriptor.dimension == TextureDimension::D3 ? VK_IMAGE_TYPE_3D
                                                                  : VK_IMAGE_TYPE_2D;
  info.format = impl->vk_format;
  const bool layered = descriptor.dimension != TextureDimension::D3;
  info.extent = {size.width, size.height, layered ? 1 : size.depth_or_array_layers};
  info.mipLevels = descriptor.mip_level_count;
  info.arrayLayers = layered ? size.depth_or_array_layers : 1;
  // The cast works because Vulkan's sample count bits have the count as their value: 4 samples is
  // the bit 4. The check of allowed sample counts above keeps out other numbers.
  info.samples = static_cast<VkSampleCountFlagBits>(descriptor.sample_count);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // The transfer bits are set whatever the descriptor says, as the first zero fill or upload needs
  // the image as a copy or clear target.
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (has_any(descriptor.usage, TextureUsage::TextureBinding)) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (has_any(descriptor.usage, TextureUsage::StorageBinding)) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (has_any(descriptor.usage, TextureUsage::RenderAttachment)) {
    info.usage |= has_depth(descriptor.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  // Vulkan wants to know at creation whether cube views may follow, and the descriptor has no
  // field for it. So each square, single-sampled 2D texture with six or more layers is made ready
  // for the cube views of create_view.
  if (layered && descriptor.dimension == TextureDimension::D2 && size.width == size.height &&
      size.depth_or_array_layers >= 6 && descriptor.sample_count == 1) {
    info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  }
  if (descriptor.dimension == TextureDimension::D3) info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!core->check(vkCreateImage(core->device, &info, nullptr, &impl->image), "vkCreateImage")) {
    return refuse("the driver refused it");
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(core->device, impl->image, &requirements);
  auto memory = core->allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, false);
  if (!memory) {
    vkDestroyImage(core->device, impl->image, nullptr);
    // The image was destroyed on the spot, as no command has used it. Clearing the handle keeps
    // the destructor from handing the same image to deferred destruction.
    impl->image = VK_NULL_HANDLE;
    return refuse(memory.error().message);
  }
  impl->memory = *memory;
  vkBindImageMemory(core->device, impl->image, impl->memory.memory, 0);
  return impl;
}

}  // namespace

// Checks the data before any Vulkan object exists, so a wrong size costs nothing to refuse. The
// spans are read during the call and copied into staging memory, so the caller may free them
// afterwards.
Result<Texture> Device::create_texture_with_data(const TextureDescriptor& descriptor,
                                                 std::span<const std::span<const std::byte>> levels) const {
  const std::string label = name_or_unnamed(descriptor.label);
  const bool layered = descriptor.dimension != TextureDimension::D3;
  const std::uint32_t layers = layered ? descriptor.size.depth_or_array_layers : 1;
  // One span for each level of each layer: two layers of three levels take six. A 3D texture
  // counts as one layer, and a level's span then holds its depth slices together.
  if (levels.size() != std::size_t{layers} * descriptor.mip_level_count) {
    return util::fail(fmt::format("cannot create the texture '{}': {} levels of data for {} layers of {} levels", label,
                                  levels.size(), layers, descriptor.mip_level_count));
  }
  if (has_depth(descriptor.format) || descriptor.sample_count != 1 || !has_all(descriptor.usage, TextureUsage::CopyDst)) {
    return util::fail(fmt::format("cannot create the texture '{}' with data: it takes no copies in", label));
  }
  const std::uint32_t bw = block_width(descriptor.format);
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (std::uint32_t level = 0; level < descriptor.mip_level_count; ++level) {
      // The same block width serves for both directions, as the blocks are square. An 8x8 BC1
      // texture wants 2 x 2 x 8 = 32 bytes at level 0 and 8 bytes at levels 1, 2 and 3, where one
      // block is the least there is.
      const std::uint64_t w = (mip_extent(descriptor.size.width, level) + bw - 1) / bw;
      const std::uint64_t h = (mip_extent(descriptor.size.height, level) + bw - 1) / bw;
      const std::uint64_t d = layered ? 1 : mip_extent(descriptor.size.depth_or_array_layers, level);
      const std::uint64_t wanted = w * h * d * block_bytes(descriptor.format);
      const std::size_t given = levels[std::size_t{layer} * descriptor.mip_level_count + level].size();
      // The size must match exactly: fill_texture relies on it when it describes the regions as
      // tightly packed.
      if (given != wanted) {
        return util::fail(fmt::format("cannot create the texture '{}': level {} of layer {} has {} bytes, not {}", label,
                                      level, layer, given, wanted));
      }
    }
  }
  auto texture = make_texture(*this, descriptor);
  if (!texture) return std::unexpected(std::move(texture.error()));
  // Takes the place of the zero fill: the data covers each level of each layer, so no texel is
  // left undefined.
  fill_texture(*impl_->core, *texture, levels);
  return Texture(std::move(*texture));
}

Result<Texture> Device::create_texture(const TextureDescriptor& descriptor) const {
  auto texture = make_texture(*this, descriptor);
  if (!texture) return std::unexpected(std::move(texture.error()));
  // The fill is recorded, not waited for; it runs ahead of the work in the next submit.
  zero_texture(*impl_->core, *texture);
  return Texture(std::move(*texture));
}

const TextureDescriptor& Texture::descriptor() const { return impl_->descriptor; }

// Sets a mark that stops new views. Existing views hold a reference to the texture, so its image
// stays alive until they are gone.
void Texture::destroy() const {
  std::lock_guard lock(impl_->core->queue_lock);
  impl_->destroyed = true;
}

// Fills in what the descriptor leaves open, in an order that matters: the dimension first, then
// the levels, then the layer count, which depends on the dimension. After that the combination is
// checked against the texture, and the Vulkan view is made last.
Result<TextureView> Texture::create_view(const TextureViewDescriptor& descriptor) const {
  const Texture::Impl& texture = *impl_;
  const DeviceCore& core = *texture.core;
  const TextureDescriptor& desc = texture.descriptor;
  const std::string label = name_or_unnamed(descriptor.label.empty() ? desc.label : descriptor.label);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create a view of '{}': {}", label, why)); };
  if (core.lost.load()) return refuse("the device is lost");
  if (texture.destroyed) return refuse("the texture is destroyed");
  const bool layered = desc.dimension != TextureDimension::D3;
  const std::uint32_t layers = layered ? desc.size.depth_or_array_layers : 1;
  TextureViewDimension dimension;
  if (descriptor.dimension) {
    dimension = *descriptor.dimension;
  } else if (desc.dimension == TextureDimension::D1) {
    dimension = TextureViewDimension::D1;
  } else if (desc.dimension == TextureDimension::D3) {
    dimension = TextureViewDimension::D3;
  } else {
    // One remaining layer gives a plain 2D view, more give an array. The min avoids wrapping when
    // the base is past the end: with 6 layers and base 8 the count is 0, the view becomes an
    // array, and the layer check below refuses its 0 layers.
    const std::uint32_t count = descriptor.array_layer_count.value_or(layers - std::min(layers, descriptor.base_array_layer));
    dimension = count == 1 ? TextureViewDimension::D2 : TextureViewDimension::D2Array;
  }
  const std::uint32_t base_level = descriptor.base_mip_level;
  if (base_level >= desc.mip_level_count) return refuse("no such mip level");
  // By default the view runs to the last level: base 1 of 4 levels gives 3.
  const std::uint32_t level_count = descriptor.mip_level_count.value_or(desc.mip_level_count - base_level);
  if (level_count == 0 || base_level + level_count > desc.mip_level_count) return refuse("the mip range is outside the texture");
  const std::uint32_t base_layer = descriptor.base_array_layer;
  std::uint32_t layer_count = descriptor.array_layer_count.value_or(0);
  // The default follows the dimension: a 2D view of a six-layer texture takes one layer, a cube
  // takes six, and the array kinds take what is left after the base layer.
  if (!descriptor.array_layer_count) {
    switch (dimension) {
      case TextureViewDimension::D1:
      case TextureViewDimension::D2:
      case TextureViewDimension::D3: layer_count = 1; break;
      case TextureViewDimension::Cube: layer_count = 6; break;
      default: layer_count = layers - std::min(layers, base_layer); break;
    }
  }
  if (layer_count == 0 || base_layer + layer_count > layers) return refuse("the layer range is outside the texture");
  VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
  switch (dimension) {
    case TextureViewDimension::D1:
      if (desc.dimension != TextureDimension::D1) return refuse("a 1D view needs a 1D texture");
      type = VK_IMAGE_VIEW_TYPE_1D;
      break;
    case TextureViewDimension::D2:
      if (desc.dimension != TextureDimension::D2 || layer_count != 1) return refuse("a 2D view is one layer of a 2D texture");
      type = VK_IMAGE_VIEW_TYPE_2D;
      break;
    case TextureViewDimension::D2Array:
      if (desc.dimension != TextureDimension::D2) return refuse("a 2D array view needs a 2D texture");
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
    case TextureViewDimension::Cube:
      if (desc.dimension != TextureDimension::D2 || layer_count != 6 || desc.size.width != desc.size.height) {
        return refuse("a cube view is six layers of a square 2D texture");
      }
      type = VK_IMAGE_VIEW_TYPE_CUBE;
      break;
    case TextureViewDimension::CubeArray:
      // A count of 0 would pass the test for a multiple of six, but it has been refused above.
      if (desc.dimension != TextureDimension::D2 || layer_count % 6 != 0 || desc.size.width != desc.size.height) {
        return refuse("a cube array view is a multiple of six layers of a square 2D texture");
      }
      type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
      break;
    case TextureViewDimension::D3:
      if (desc.dimension != TextureDimension::D3) return refuse("a 3D view needs a 3D texture");
      type = VK_IMAGE_VIEW_TYPE_3D;
      break;
  }
  const TextureFormat format = descriptor.format.value_or(desc.format);
  // Naming the texture's own format is accepted, so callers may fill the field in; reinterpreting
  // the texels as another format is not supported.
  if (format != desc.format) return refuse("a view keeps its texture's format");
  VkImageAspectFlags aspects = texture.aspects;
  if (descriptor.aspect == TextureAspect::DepthOnly) {
    // Asking for an aspect the format lacks is refused here, so the view is not created with an
    // empty or foreign aspect.
    if ((aspects & VK_IMAGE_ASPECT_DEPTH_BIT) == 0) return refuse("the format has no depth");
    aspects = VK_IMAGE_ASPECT_DEPTH_BIT;
  } else if (descriptor.aspect == TextureAspect::StencilOnly) {
    if ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) == 0) return refuse("the format has no stencil");
    aspects = VK_IMAGE_ASPECT_STENCIL_BIT;
  }
  auto impl = std::make_shared<TextureView::Impl>();
  // The view keeps its texture alive, so the image cannot be released while a view of it exists.
  impl->texture = impl_;
  impl->dimension = dimension;
  impl->format = format;
  impl->base_mip_level = base_level;
  impl->mip_level_count = level_count;
  impl->base_array_layer = base_layer;
  impl->array_layer_count = layer_count;
  // The size is that of the first level in the view: a 16-wide texture seen from level 2 is 4
  // wide.
  impl->width = mip_extent(desc.size.width, base_level);
  impl->height = mip_extent(desc.size.height, base_level);
  // Records the aspects asked for. The Vulkan view may be narrowed below to depth alone without
  // changing this field.
  impl->aspects = aspects;
  auto info = vk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.image = texture.image;
  info.viewType = type;
  info.format = texture.vk_format;
  // A view of a depth-and-stencil image that samples reads one aspect: the depth.
  VkImageAspectFlags view_aspects = aspects;
  if (view_aspects == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) &&
      !has_any(desc.usage, TextureUsage::RenderAttachment)) {
    view_aspects = VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  info.subresourceRange = {view_aspects, base_level, level_count, base_layer, layer_count};
  if (vkCreateImageView(core.device, &info, nullptr, &impl->view) != VK_SUCCESS) return refuse("the driver refused it");
  return TextureView(std::move(impl));
}

// The body runs before the reference to the texture is dropped, so the view is queued for
// destruction ahead of its image, even when it held the last reference.
TextureView::Impl::~Impl() { texture->core->defer(VK_OBJECT_TYPE_IMAGE_VIEW, handle_of(view)); }

// Returns another handle to the same texture, not a copy of it.
Texture TextureView::texture() const { return Texture(impl_->texture); }

// ---- Samplers and query sets --------------------------------------------------------------------------

Sampler::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_SAMPLER, handle_of(sampler)); }

Result<Sampler> Device::create_sampler(const SamplerDescriptor& descriptor) const {
  const auto& core = impl_->core;
  if (auto ok = usable(*core, "sampler", descriptor.label); !ok) return std::unexpected(ok.error());
  const std::string label = name_or_unnamed(descriptor.label);
  if (descriptor.lod_min_clamp < 0 || descriptor.lod_max_clamp < descriptor.lod_min_clamp) {
    return util::fail(fmt::format("cannot create the sampler '{}': bad level-of-detail clamp", label));
  }
  if (descriptor.max_anisotropy == 0) {
    return util::fail(fmt::format("cannot create the sampler '{}': anisotropy is at least 1", label));
  }
  // All three filters have to be linear once anisotropy goes above 1; at exactly 1 the filters are
  // free.
  if (descriptor.max_anisotropy > 1 && (descriptor.mag_filter != FilterMode::Linear || descriptor.min_filter != FilterMode::Linear ||
                                        descriptor.mipmap_filter != FilterMode::Linear)) {
    return util::fail(fmt::format("cannot create the sampler '{}': anisotropy needs linear filtering", label));
  }
  auto impl = std::make_shared<Sampler::Impl>();
  impl->core = core;
  impl->comparison = descriptor.compare.has_value();
  // One linear filter among the three is enough to make this a filtering sampler.
  impl->filtering = descriptor.mag_filter == FilterMode::Linear || descriptor.min_filter == FilterMode::Linear ||
                    descriptor.mipmap_filter == FilterMode::Linear;
  auto info = vk<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  info.magFilter = filter(descriptor.mag_filter);
  info.minFilter = filter(descriptor.min_filter);
  info.mipmapMode = descriptor.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = address_mode(descriptor.address_mode_u);
  info.addressModeV = address_mode(descriptor.address_mode_v);
  info.addressModeW = address_mode(descriptor.address_mode_w);
  info.minLod = descriptor.lod_min_clamp;
  info.maxLod = descriptor.lod_max_clamp;
  // A request above the adapter's maximum is lowered, not refused: 16 on an adapter that offers 8
  // gives 8. Where the maximum is 1, anisotropy is switched off.
  const float anisotropy = std::min(static_cast<float>(descriptor.max_anisotropy), core->adapter->max_anisotropy);
  info.anisotropyEnable = anisotropy > 1.0f ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = std::max(anisotropy, 1.0f);
  info.compareEnable = descriptor.compare ? VK_TRUE : VK_FALSE;
  // Without a compare function the operation is just a valid filler, as Vulkan ignores it while
  // comparison is disabled.
  info.compareOp = compare_op(descriptor.compare.value_or(CompareFunction::Always));
  // Has no visible effect, because address_mode does not produce a clamp-to-border mode.
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (!core->check(vkCreateSampler(core->device, &info, nullptr, &impl->sampler), "vkCreateSampler")) {
    return util::fail(fmt::format("cannot create the sampler '{}'", label));
  }
  return Sampler(std::move(impl));
}

QuerySet::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_QUERY_POOL, handle_of(pool)); }

Result<QuerySet> Device::create_query_set(const QuerySetDescriptor& descriptor) const {
  const auto& core = impl_->core;
  if (auto ok = usable(*core, "query set", descriptor.label); !ok) return std::unexpected(ok.error());
  const std::string label = name_or_unnamed(descriptor.label);
  if (descriptor.count == 0 || descriptor.count > 4096) {
    return util::fail(fmt::format("cannot create the query set '{}': {} queries, 1 to 4096", label, descriptor.count));
  }
  // Occlusion queries need no feature; timestamps must have been enabled on the device.
  if (descriptor.type == QueryType::Timestamp && !has_all(core->features, Features::TimestampQuery)) {
    return util::fail(fmt::format("cannot create the query set '{}': the device has no timestamp queries", label));
  }
  auto impl = std::make_shared<QuerySet::Impl>();
  impl->core = core;
  impl->type = descriptor.type;
  impl->count = descriptor.count;
  auto info = vk<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
  info.queryType = descriptor.type == QueryType::Timestamp ? VK_QUERY_TYPE_TIMESTAMP : VK_QUERY_TYPE_OCCLUSION;
  info.queryCount = descriptor.count;
  if (!core->check(vkCreateQueryPool(core->device, &info, nullptr, &impl->pool), "vkCreateQueryPool")) {
    return util::fail(fmt::format("cannot create the query set '{}'", label));
  }
  {
    // Queries start reset, so that a resolve of one never written reads zero.
    std::lock_guard lock(core->queue_lock);
    Recorder& recorder = core->pending_recorder();
    // Vulkan requires a query to be reset before its first use. Going through the pending recorder
    // puts the reset ahead of the next submit's work, so passes may use the set straight away.
    vkCmdResetQueryPool(recorder.buffer, impl->pool, 0, descriptor.count);
    // Keeps the pool alive for the recorded reset if the caller drops the set before the submit.
    recorder.retained.push_back(impl);
  }
  return QuerySet(std::move(impl));
}

QueryType QuerySet::type() const { return impl_->type; }
std::uint32_t QuerySet::count() const { return impl_->count; }

}  // namespace render::gpuapi
