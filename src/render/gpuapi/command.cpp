// Command encoders, render passes (dynamic rendering) and submission. Every image lives in the general
// layout, so hazards need only memory barriers: one between any two passes or copies, and one at the start
// of every command buffer against what ran before it in submission order. Surface images are moved from
// and to the present layout at submit and present time.
#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"

namespace render::gpuapi {
namespace {

// Any op other than Clear maps to load, so the attachment's old contents stay readable in the
// pass.
VkAttachmentLoadOp load_op(LoadOp op) { return op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD; }
// Any op other than Store maps to don't-care, after which the attachment's contents are undefined
// and nothing may read them.
VkAttachmentStoreOp store_op(StoreOp op) {
  return op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

}  // namespace

// ---- Encoder ------------------------------------------------------------------------------------------

CommandEncoder Device::create_command_encoder(std::string_view) const {
  // The Impl lives on the heap behind a unique_ptr, so its address survives moves of the
  // CommandEncoder. That matters because pass.encoder points back to it and render pass handles
  // point into its pass member.
  auto impl = impl_->core->take_encoder();
  impl->core = impl_->core;
  // On a lost device the encoder gets no recorder. usable() then returns false, so later calls
  // record nothing and raise no further error.
  if (!impl->core->lost.load()) impl->recorder = impl->core->take_recorder();
  impl->pass.encoder = impl.get();
  return CommandEncoder(std::move(impl));
}

CommandEncoder::CommandEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;
// An encoder dropped before finish() still owns its recorder and gives it back here. After
// finish() the recorder has moved to the command buffer and only the Impl is handed back.
CommandEncoder::~CommandEncoder() {
  if (!impl_) return;
  // The core is moved into a local first, so it stays alive through the calls below even if this
  // encoder held the last reference to it.
  const std::shared_ptr<DeviceCore> core = std::move(impl_->core);
  if (impl_->recorder) core->free_recorder(std::move(impl_->recorder));
  core->keep(std::move(impl_));
}

// Gate for every recording call on the encoder. Misuse, such as a finished encoder or an open
// pass, is reported, while a lost device only returns false. Callers must return on false, because
// recorder may be null.
bool CommandEncoder::Impl::usable(std::string_view what) {
  if (finished) {
    core->report_error(fmt::format("{}: the encoder is finished", what));
    return false;
  }
  if (pass.active) {
    core->report_error(fmt::format("{}: a render pass is still open", what));
    return false;
  }
  return recorder != nullptr && !core->lost.load();
}

// Call this after the last check and before the recorded command. Each copy and pass is thereby
// ordered after the work in front of it, whatever resources the two share.
void CommandEncoder::Impl::before_command() { full_barrier(recorder->buffer); }

// Collects the surface images this command buffer touches. Queue::submit walks the list to find
// the acquire semaphores to wait on and the images that still need their layout move, so a command
// that uses a surface image without noting it here gets neither.
void CommandEncoder::Impl::note_surface(const std::shared_ptr<Texture::Impl>& texture) {
  if (!texture->swapchain) return;
  auto& list = recorder->surface_textures;
  // A linear search keeps each texture in the list once, however many passes use it.
  if (std::find(list.begin(), list.end(), texture) == list.end()) list.push_back(texture);
}

// Remembers which queries this command buffer writes, as one 64-bit mask per query set: index 5
// sets bit 5, value 32. resolve_query_set reads the mask to decide which results it may wait for.
void CommandEncoder::Impl::note_query(const QuerySet::Impl* set, std::uint32_t index) {
  // The mask has no bit for index 64 and up, and a shift that wide would be undefined.
  // resolve_query_set treats those queries as written instead.
  if (index >= 64) return;
  for (auto& [s, bits] : recorder->written_queries) {
    if (s == set) {
      bits |= std::uint64_t{1} << index;
      return;
    }
  }
  recorder->written_queries.emplace_back(set, std::uint64_t{1} << index);
}

// Closes the recording and moves the recorder into a CommandBuffer. The encoder keeps its Impl
// with finished set, so later recording calls are reported by usable().
CommandBuffer CommandEncoder::finish() {
  if (!impl_) return {};
  Impl& e = *impl_;
  if (e.pass.active) {
    e.core->report_error("finish: a render pass is still open; it is ended here");
    // A temporary handle on the same pass state ends the pass. The caller's own handle still
    // points to that state, but it finds active false and does nothing from then on.
    RenderPass(&e.pass).end();
  }
  e.finished = true;
  if (e.recorder) {
    full_barrier(e.recorder->buffer);
    vkEndCommandBuffer(e.recorder->buffer);
    e.recorder->recording = false;
  }
  // On a lost device the buffer holds nothing, and its submit does nothing.
  auto buffer = e.core->take_command_buffer();
  buffer->core = e.core;
  // The recorder has one owner at a time: the encoder, then the command buffer, then the
  // submission. A null recorder passes through unchanged and submit skips it.
  buffer->recorder = std::move(e.recorder);
  return CommandBuffer(std::move(buffer));
}

CommandBuffer::CommandBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CommandBuffer::CommandBuffer(CommandBuffer&&) noexcept = default;
CommandBuffer& CommandBuffer::operator=(CommandBuffer&&) noexcept = default;
// A command buffer that was never submitted gives its recorder back here. One that was submitted
// has an empty impl_ and returns at once.
CommandBuffer::~CommandBuffer() {
  if (!impl_) return;
  const std::shared_ptr<DeviceCore> core = std::move(impl_->core);
  if (impl_->recorder) core->free_recorder(std::move(impl_->recorder));
  core->keep(std::move(impl_));
}
// Leaves this object empty, so submitting the same command buffer again is seen as an empty one
// and reported.
std::unique_ptr<CommandBuffer::Impl> CommandBuffer::release() { return std::move(impl_); }

// ---- Copies -------------------------------------------------------------------------------------------

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
  Impl& e = *impl_;
  if (!e.usable("copy_buffer_to_buffer")) return;
  // Both handles are tested before their impl() is dereferenced below.
  if (!source || !destination) return e.core->report_error("copy_buffer_to_buffer: a buffer is missing");
  const Buffer::Impl& src = *source.impl();
  const Buffer::Impl& dst = *destination.impl();
  if (!has_all(src.descriptor.usage, BufferUsage::CopySrc) || !has_all(dst.descriptor.usage, BufferUsage::CopyDst)) {
    return e.core->report_error("copy_buffer_to_buffer: the buffers lack copy usage");
  }
  // Four bytes is WebGPU's unit for buffer copies; Vulkan itself would accept other values here.
  if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0) {
    return e.core->report_error("copy_buffer_to_buffer: offsets and size must be multiples of 4");
  }
  // The offset is compared first and the size is then held against what remains, so no sum can
  // overflow. In a 100-byte buffer, offset 96 leaves 4 bytes and a size of 8 is refused.
  if (source_offset > src.descriptor.size || size > src.descriptor.size - source_offset ||
      destination_offset > dst.descriptor.size || size > dst.descriptor.size - destination_offset) {
    return e.core->report_error("copy_buffer_to_buffer: the range is outside a buffer");
  }
  // Copies within one buffer are refused even when the two ranges do not overlap.
  if (&src == &dst) return e.core->report_error("copy_buffer_to_buffer: source and destination are one buffer");
  // Vulkan forbids a region of size zero. An empty copy is still validated, but it records neither
  // a barrier nor a copy.
  if (size == 0) return;
  e.before_command();
  const VkBufferCopy region{source_offset, destination_offset, size};
  vkCmdCopyBuffer(e.recorder->buffer, src.buffer, dst.buffer, 1, &region);
  e.retain(source.impl());
  e.retain(destination.impl());
}

namespace {

// Result of texel_region. ok starts false, so each early return there counts as a refusal; region
// may be used only when ok is true.
struct CopyRegion {
  VkBufferImageCopy region{};
  bool ok = false;
};

// Checks one side of a texel copy and gives the Vulkan region; `buffer_side` checks WebGPU's 256-byte rows.
CopyRegion texel_region(DeviceCore& core, std::string_view what, const TexelCopyTextureInfo& texture,
                        const TexelCopyBufferInfo* buffer, Extent3d size, TextureUsage needed) {
  // Errors are reported in here, so callers only test ok and return. A copy with an empty extent
  // also comes back with ok false, but without an error.
  CopyRegion out;
  if (!texture.texture) {
    core.report_error(fmt::format("{}: no texture", what));
    return out;
  }
  const Texture::Impl& t = *texture.texture.impl();
  const TextureDescriptor& desc = t.descriptor;
  if (!has_all(desc.usage, needed)) {
    core.report_error(fmt::format("{}: the texture '{}' lacks copy usage", what, desc.label));
    return out;
  }
  // Multisampled textures cannot take part in these copies, and the level must exist before it is
  // used as a shift below.
  if (desc.sample_count != 1 || texture.mip_level >= desc.mip_level_count) {
    core.report_error(fmt::format("{}: the texture '{}' cannot be copied at that level", what, desc.label));
    return out;
  }
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  std::uint32_t texel_bytes = block_bytes(desc.format);
  // Of the depth formats, only Depth32Float lets its depth be copied, and it does so for any
  // aspect except StencilOnly. Formats with stencil can be copied only when the caller asks for
  // StencilOnly.
  if (has_depth(desc.format)) {
    if (desc.format == TextureFormat::Depth32Float && texture.aspect != TextureAspect::StencilOnly) {
      aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    } else if (has_stencil(desc.format) && texture.aspect == TextureAspect::StencilOnly) {
      aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
      // Stencil is copied as one byte per texel, whatever the size of the combined format, and the
      // row and offset checks below depend on that.
      texel_bytes = 1;
    } else {
      core.report_error(fmt::format("{}: that aspect of '{}' cannot be copied", what, desc.label));
      return out;
    }
  }
  // The block width also serves as the block height below, so the arithmetic holds for square
  // blocks. For uncompressed formats a width of 1 would make all the rounding a no-op.
  const std::uint32_t bw = block_width(desc.format);
  // Each level halves the size, rounding down, and never goes below 1: a width of 10 is 5 at level
  // 1, 2 at level 2 and 1 at level 3.
  const std::uint32_t w = std::max(1u, desc.size.width >> texture.mip_level);
  const std::uint32_t h = std::max(1u, desc.size.height >> texture.mip_level);
  const bool layered = desc.dimension != TextureDimension::D3;
  // Array layers stay the same in number at each level, while the depth of a 3D texture shrinks
  // like its width and height.
  const std::uint32_t d = layered ? desc.size.depth_or_array_layers : std::max(1u, desc.size.depth_or_array_layers >> texture.mip_level);
  // The level's size rounded up to whole blocks. With 4-texel blocks a level 10 wide gives (10 +
  // 3) / 4 * 4 = 12, since the last block is stored whole.
  const std::uint32_t pw = (w + bw - 1) / bw * bw;
  const std::uint32_t ph = (h + bw - 1) / bw * bw;
  const Origin3d o = texture.origin;
  // Origin and size must fall on block borders and are held against the padded size, so a copy may
  // include the partly filled blocks at the right and bottom edges.
  if (o.x % bw || o.y % bw || size.width % bw || size.height % bw || o.x + size.width > pw || o.y + size.height > ph ||
      o.z + size.depth_or_array_layers > d) {
    core.report_error(fmt::format("{}: the region does not fit '{}'", what, desc.label));
    return out;
  }
  VkBufferImageCopy& r = out.region;
  // WebGPU uses origin.z and the third extent for both kinds of texture, but Vulkan splits them.
  // In an array they become the base layer and layer count here; in a 3D texture they go into the
  // image offset and depth, with one layer.
  r.imageSubresource = {aspect, texture.mip_level, layered ? o.z : 0, layered ? size.depth_or_array_layers : 1};
  r.imageOffset = {static_cast<std::int32_t>(o.x), static_cast<std::int32_t>(o.y), layered ? 0 : static_cast<std::int32_t>(o.z)};
  // Vulkan wants the extent cut to the real size of the level. With a level 10 wide, origin 8 and
  // width 4, the region fits the padded 12 but the extent becomes min(4, 10 - 8) = 2. The inner
  // min keeps the unsigned subtraction from wrapping when the origin lies in the padding.
  r.imageExtent = {std::min(size.width, w - std::min(w, o.x)), std::min(size.height, h - std::min(h, o.y)),
                   layered ? 1 : size.depth_or_array_layers};
  // Texture-to-texture copies pass no buffer and leave the buffer fields of the region at zero.
  if (buffer != nullptr) {
    if (!buffer->buffer) {
      core.report_error(fmt::format("{}: no buffer", what));
      return out;
    }
    const Buffer::Impl& b = *buffer->buffer.impl();
    const TexelCopyBufferLayout& layout = buffer->layout;
    // Rows are counted in blocks: a region 12 texels high in 4-texel blocks has 3 rows.
    const std::uint64_t rows = size.height / bw;
    const std::uint64_t row_bytes = std::uint64_t{size.width / bw} * texel_bytes;
    // Without a given stride the rows are taken as tightly packed. The check below allows that
    // only for a single row in a single layer, where no stride is ever applied.
    const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
    const std::uint64_t rows_per_image = layout.rows_per_image.value_or(static_cast<std::uint32_t>(rows));
    if ((layout.bytes_per_row && bytes_per_row % 256 != 0) || (!layout.bytes_per_row && (rows > 1 || size.depth_or_array_layers > 1))) {
      core.report_error(fmt::format("{}: bytes per row must be given as a multiple of 256", what));
      return out;
    }
    // The strides must cover at least the copied region, and the offset must fall on a whole texel
    // or block.
    if (bytes_per_row < row_bytes || rows_per_image < rows || layout.offset % texel_bytes != 0) {
      core.report_error(fmt::format("{}: the buffer layout does not fit the region", what));
      return out;
    }
    // Bytes from the buffer's start to the end of the last row, which needs only its own bytes and
    // not the full stride. One layer of 3 rows with 400 bytes each, a stride of 512 and offset 0
    // needs 512 * 2 + 400 = 1424. Empty regions are singled out because the two subtractions of 1
    // would wrap.
    const std::uint64_t needed = size.depth_or_array_layers == 0 || rows == 0
                                     ? 0
                                     : layout.offset + bytes_per_row * rows_per_image * (size.depth_or_array_layers - 1) +
                                           bytes_per_row * (rows - 1) + row_bytes;
    if (needed > b.descriptor.size) {
      core.report_error(fmt::format("{}: the buffer '{}' is too small for the region", what, b.descriptor.label));
      return out;
    }
    r.bufferOffset = layout.offset;
    // Vulkan counts row length in texels, not bytes: 512 bytes per row is 512 / 4 * 1 = 128 for
    // 4-byte texels, and 512 / 16 * 4 = 128 for 16-byte blocks 4 texels wide.
    r.bufferRowLength = static_cast<std::uint32_t>(bytes_per_row / texel_bytes * bw);
    r.bufferImageHeight = static_cast<std::uint32_t>(rows_per_image * bw);
  }
  // An empty region passes all the checks and then tells the caller to stop, since Vulkan accepts
  // no zero extent.
  out.ok = size.width != 0 && size.height != 0 && size.depth_or_array_layers != 0;
  if (!out.ok) return out;
  return out;
}

}  // namespace

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                            Extent3d size) {
  // The texture is the destination here, so texel_region is asked for CopyDst on it, while the
  // buffer's usage is checked separately below.
  Impl& e = *impl_;
  if (!e.usable("copy_buffer_to_texture")) return;
  CopyRegion region = texel_region(*e.core, "copy_buffer_to_texture", destination, &source, size, TextureUsage::CopyDst);
  if (!region.ok) return;
  // This comes after texel_region, which has already made sure that the buffer handle is not
  // empty.
  if (!has_all(source.buffer.usage(), BufferUsage::CopySrc)) return e.core->report_error("copy_buffer_to_texture: the buffer lacks copy-source usage");
  if (destination.texture.impl()->swapchain) return e.core->report_error("copy_buffer_to_texture: a surface texture takes no copies");
  e.before_command();
  vkCmdCopyBufferToImage(e.recorder->buffer, source.buffer.impl()->buffer, destination.texture.impl()->image,
                         VK_IMAGE_LAYOUT_GENERAL, 1, &region.region);
  e.retain(source.buffer.impl());
  e.retain(destination.texture.impl());
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            Extent3d size) {
  Impl& e = *impl_;
  if (!e.usable("copy_texture_to_buffer")) return;
  // The same checks as in the other direction, with the texture as source. Here a surface texture
  // is allowed.
  CopyRegion region = texel_region(*e.core, "copy_texture_to_buffer", source, &destination, size, TextureUsage::CopySrc);
  if (!region.ok) return;
  if (!has_all(destination.buffer.usage(), BufferUsage::CopyDst)) return e.core->report_error("copy_texture_to_buffer: the buffer lacks copy-destination usage");
  e.before_command();
  // Reading a surface image also needs the acquire wait and the layout move, so it is noted just
  // as a render target is.
  e.note_surface(source.texture.impl());
  vkCmdCopyImageToBuffer(e.recorder->buffer, source.texture.impl()->image, VK_IMAGE_LAYOUT_GENERAL,
                         destination.buffer.impl()->buffer, 1, &region.region);
  e.retain(source.texture.impl());
  e.retain(destination.buffer.impl());
}

namespace {

// As in WebGPU, a copy may go between formats that differ only in their sRGB flag: the bytes are the same.
TextureFormat without_srgb(TextureFormat format) {
  // Only the sRGB flag is dropped and the channel order stays, so Rgba8Unorm and Bgra8Unorm remain
  // incompatible with each other.
  if (format == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
  if (format == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
  return format;
}
bool copy_compatible(TextureFormat a, TextureFormat b) { return without_srgb(a) == without_srgb(b); }

}  // namespace

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                                             Extent3d size) {
  Impl& e = *impl_;
  if (!e.usable("copy_texture_to_texture")) return;
  // Each side is checked on its own against the same size, with no buffer. An empty copy already
  // ends at the first test, before the destination is looked at.
  const CopyRegion from = texel_region(*e.core, "copy_texture_to_texture", source, nullptr, size, TextureUsage::CopySrc);
  if (!from.ok) return;
  const CopyRegion to = texel_region(*e.core, "copy_texture_to_texture", destination, nullptr, size, TextureUsage::CopyDst);
  if (!to.ok) return;
  if (!copy_compatible(source.texture.format(), destination.texture.format())) {
    return e.core->report_error("copy_texture_to_texture: the formats differ");
  }
  if (destination.texture.impl()->swapchain) return e.core->report_error("copy_texture_to_texture: a surface texture takes no copies");
  // Nothing is recorded until both regions, the formats and the destination have passed, so a
  // refused copy leaves the command buffer as it was.
  e.before_command();
  e.note_surface(source.texture.impl());
  VkImageCopy region{};
  region.srcSubresource = from.region.imageSubresource;
  region.srcOffset = from.region.imageOffset;
  region.dstSubresource = to.region.imageSubresource;
  region.dstOffset = to.region.imageOffset;
  region.extent = from.region.imageExtent;
  vkCmdCopyImage(e.recorder->buffer, source.texture.impl()->image, VK_IMAGE_LAYOUT_GENERAL,
                 destination.texture.impl()->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  e.retain(source.texture.impl());
  e.retain(destination.texture.impl());
}

void CommandEncoder::resolve_query_set(const QuerySet& query_set, std::uint32_t first_query, std::uint32_t query_count,
                                       const Buffer& destination, std::uint64_t destination_offset) {
  // Copies 64-bit query results into the buffer in index order, 8 bytes each, with first_query
  // landing at destination_offset. The range is filled with zeros first and the written queries
  // are then copied over it in runs.
  Impl& e = *impl_;
  if (!e.usable("resolve_query_set")) return;
  if (!query_set || !destination) return e.core->report_error("resolve_query_set: a query set or buffer is missing");
  const QuerySet::Impl& set = *query_set.impl();
  const Buffer::Impl& dst = *destination.impl();
  // Written as a subtraction so that a large query_count cannot wrap past the test. It also means
  // that first_query + query_count below cannot overflow.
  if (first_query > set.count || query_count > set.count - first_query) {
    return e.core->report_error("resolve_query_set: the queries are outside the set");
  }
  if (!has_all(dst.descriptor.usage, BufferUsage::QueryResolve)) {
    return e.core->report_error(fmt::format("resolve_query_set: the buffer '{}' lacks query-resolve usage", dst.descriptor.label));
  }
  // The count is widened to 64 bits before it is multiplied. Four queries need 32 bytes from the
  // offset on.
  if (destination_offset % 256 != 0 || destination_offset > dst.descriptor.size ||
      std::uint64_t{query_count} * 8 > dst.descriptor.size - destination_offset) {
    return e.core->report_error("resolve_query_set: the destination offset is not a multiple of 256 or the range overruns");
  }
  if (query_count == 0) return;
  e.before_command();
  VkCommandBuffer cb = e.recorder->buffer;
  // Queries this command buffer never wrote resolve to zero; waiting on them would never end.
  vkCmdFillBuffer(cb, dst.buffer, destination_offset, std::uint64_t{query_count} * 8, 0);
  // The fill and the result copies write the same range. Without this barrier the zeros could land
  // on top of the results.
  full_barrier(cb);
  // A set with no entry in the list keeps a mask of zero, so none of its first 64 queries is
  // copied and their slots stay zero.
  std::uint64_t written = 0;
  for (const auto& [s, bits] : e.recorder->written_queries) {
    if (s == &set) written = bits;
  }
  std::uint32_t q = first_query;
  const std::uint32_t end = first_query + query_count;
  while (q < end) {
    // Queries past the 64th are taken as written.
    auto is_written = [&](std::uint32_t i) { return i >= 64 || ((written >> i) & 1) != 0; };
    if (!is_written(q)) {
      ++q;
      continue;
    }
    // Extends over neighbouring written queries, so that each run takes one copy. With queries 0,
    // 1 and 4 written out of 0 to 5, the loop copies two results from query 0 and then one from
    // query 4, at byte 32 of the range.
    std::uint32_t run_end = q;
    while (run_end < end && is_written(run_end)) ++run_end;
    // The wait flag makes the GPU hold until the results are available, which is why unwritten
    // queries must be kept out of the run.
    vkCmdCopyQueryPoolResults(cb, set.pool, q, run_end - q, dst.buffer, destination_offset + std::uint64_t{q - first_query} * 8, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    q = run_end;
  }
  e.retain(query_set.impl());
  e.retain(destination.impl());
}

// ---- Render passes ------------------------------------------------------------------------------------

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  // Checks the whole descriptor first and records only after that. An encoder has a single pass
  // state, which is enough because usable() refuses a second pass while one is open.
  Impl& e = *impl_;
  if (!e.usable("begin_render_pass")) return RenderPass();
  DeviceCore& core = *e.core;
  // Refusing leaves active false and records nothing, so the encoder can still be used for other
  // commands and for another pass.
  auto refuse = [&](std::string why) {
    core.report_error(fmt::format("begin_render_pass '{}': {}", descriptor.label, why));
    return RenderPass();
  };
  RenderPass::State& pass = e.pass;
  // The state is reused from pass to pass. A format left over from an earlier pass would make
  // set_pipeline's comparison fail for a matching pipeline.
  pass.signature = {};
  std::optional<std::pair<std::uint32_t, std::uint32_t>> extent;
  // The first attachment fixes the size and the later ones, depth included, must equal it. The
  // same value becomes the render area and the bounds for the scissor.
  auto same_extent = [&](const TextureView::Impl& view) {
    if (!extent) extent = std::pair{view.width, view.height};
    return extent->first == view.width && extent->second == view.height;
  };
  std::array<VkRenderingAttachmentInfo, 8> colors{};
  const auto& color_attachments = descriptor.color_attachments;
  // Checked before the loop, which indexes the fixed array of colour attachments.
  if (color_attachments.size() > core.limits.max_color_attachments) return refuse("too many colour attachments");
  std::optional<std::uint32_t> samples;
  for (std::size_t i = 0; i < color_attachments.size(); ++i) {
    // An empty slot still gets its structure and still counts in colorAttachmentCount, so the
    // attachments after it keep their index.
    colors[i] = vk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (!color_attachments[i]) continue;
    const RenderPassColorAttachment& a = *color_attachments[i];
    if (!a.view) return refuse(fmt::format("colour attachment {} has no view", i));
    const TextureView::Impl& view = *a.view.impl();
    const TextureDescriptor& tex = view.texture->descriptor;
    if (!has_all(tex.usage, TextureUsage::RenderAttachment) || has_depth(tex.format)) {
      return refuse(fmt::format("the texture '{}' is no colour attachment", tex.label));
    }
    // The pass renders with a layer count of 1, so a view must name exactly one level and one
    // layer.
    if (view.mip_level_count != 1 || view.array_layer_count != 1 || view.dimension == TextureViewDimension::D3) {
      return refuse(fmt::format("the view of '{}' is more than one level and layer", tex.label));
    }
    if (!same_extent(view)) return refuse("the attachments differ in size");
    if (samples && *samples != tex.sample_count) return refuse("the attachments differ in sample count");
    samples = tex.sample_count;
    VkRenderingAttachmentInfo& info = colors[i];
    info.imageView = view.view;
    info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    info.loadOp = load_op(a.load_op);
    info.storeOp = store_op(a.store_op);
    info.clearValue.color.float32[0] = static_cast<float>(a.clear_value.r);
    info.clearValue.color.float32[1] = static_cast<float>(a.clear_value.g);
    info.clearValue.color.float32[2] = static_cast<float>(a.clear_value.b);
    info.clearValue.color.float32[3] = static_cast<float>(a.clear_value.a);
    if (a.resolve_target) {
      const TextureView::Impl& resolve = *a.resolve_target.impl();
      const TextureDescriptor& rt = resolve.texture->descriptor;
      // A resolve averages a multisampled image into a single-sampled one. It therefore needs more
      // than one sample in the source, exactly one in the target, and equal format and size.
      if (tex.sample_count == 1 || rt.sample_count != 1 || rt.format != tex.format || resolve.width != view.width ||
          resolve.height != view.height || !has_all(rt.usage, TextureUsage::RenderAttachment) ||
          resolve.mip_level_count != 1 || resolve.array_layer_count != 1) {
        return refuse(fmt::format("the resolve target of attachment {} does not fit it", i));
      }
      info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      info.resolveImageView = resolve.view;
      info.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
    }
    // Signature entries follow the attachment index, and empty slots keep the default value.
    // set_pipeline compares the result with the pipeline's own signature.
    pass.signature.colors[i] = view.texture->vk_format;
  }
  pass.signature.color_count = static_cast<std::uint32_t>(color_attachments.size());
  auto depth = vk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  auto stencil = vk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  bool has_depth_attachment = false;
  bool has_stencil_attachment = false;
  // Cleared even when the pass has no depth attachment, since the flags of the previous pass would
  // otherwise still block pipelines that write depth.
  pass.depth_read_only = false;
  pass.stencil_read_only = false;
  if (descriptor.depth_stencil_attachment) {
    const RenderPassDepthStencilAttachment& a = *descriptor.depth_stencil_attachment;
    if (!a.view) return refuse("the depth attachment has no view");
    const TextureView::Impl& view = *a.view.impl();
    const TextureDescriptor& tex = view.texture->descriptor;
    if (!has_all(tex.usage, TextureUsage::RenderAttachment) || !has_depth(tex.format)) {
      return refuse(fmt::format("the texture '{}' is no depth attachment", tex.label));
    }
    if (view.mip_level_count != 1 || view.array_layer_count != 1) return refuse("the depth view is more than one level and layer");
    if (!same_extent(view)) return refuse("the attachments differ in size");
    if (samples && *samples != tex.sample_count) return refuse("the attachments differ in sample count");
    samples = tex.sample_count;
    depth.imageView = view.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // A read-only attachment ignores the caller's ops: it is loaded and stored, so its contents
    // come through the pass intact.
    depth.loadOp = a.depth_read_only ? VK_ATTACHMENT_LOAD_OP_LOAD : load_op(a.depth_load_op);
    depth.storeOp = a.depth_read_only ? VK_ATTACHMENT_STORE_OP_STORE : store_op(a.depth_store_op);
    depth.clearValue.depthStencil = {a.depth_clear_value, a.stencil_clear_value};
    has_depth_attachment = true;
    pass.depth_read_only = a.depth_read_only;
    if (has_stencil(tex.format)) {
      // Depth and stencil share one view, one layout and one clear structure, so the copy is right
      // except for the load and store ops, which are replaced next.
      stencil = depth;
      stencil.loadOp = a.stencil_read_only ? VK_ATTACHMENT_LOAD_OP_LOAD : load_op(a.stencil_load_op);
      stencil.storeOp = a.stencil_read_only ? VK_ATTACHMENT_STORE_OP_STORE : store_op(a.stencil_store_op);
      has_stencil_attachment = true;
      pass.stencil_read_only = a.stencil_read_only;
    }
    pass.signature.depth = view.texture->vk_format;
  }
  // Reached when there is no depth attachment and the colour list is empty or holds only empty
  // slots. Without an attachment there is no size to render at.
  if (!extent) return refuse("it has no attachment");
  pass.signature.samples = samples.value_or(1);

  QuerySet::Impl* occlusion = nullptr;
  if (descriptor.occlusion_query_set) {
    occlusion = descriptor.occlusion_query_set.impl().get();
    if (occlusion->type != QueryType::Occlusion) return refuse("the occlusion query set holds no occlusion queries");
  }
  QuerySet::Impl* timestamps = nullptr;
  if (descriptor.timestamp_writes) {
    const RenderPassTimestampWrites& t = *descriptor.timestamp_writes;
    if (!t.query_set || t.query_set.impl()->type != QueryType::Timestamp) return refuse("the timestamp writes need a timestamp query set");
    timestamps = t.query_set.impl().get();
    // Both indices are optional, and a missing one passes.
    const auto fits = [&](std::optional<std::uint32_t> i) { return !i || *i < timestamps->count; };
    if (!fits(t.beginning_of_pass_write_index) || !fits(t.end_of_pass_write_index)) return refuse("a timestamp index is outside the set");
  }

  // Everything checked: record.
  e.before_command();
  // The barrier just recorded has to stand outside the rendering scope, as do the query resets
  // below, so vkCmdBeginRendering comes last.
  VkCommandBuffer cb = e.recorder->buffer;
  for (const auto& a : color_attachments) {
    if (!a) continue;
    e.retain(a->view.impl());
    // Resolve targets are noted as well as the attachments themselves, because either of them may
    // be the surface image.
    e.note_surface(a->view.impl()->texture);
    if (a->resolve_target) {
      e.retain(a->resolve_target.impl());
      e.note_surface(a->resolve_target.impl()->texture);
    }
  }
  if (descriptor.depth_stencil_attachment) e.retain(descriptor.depth_stencil_attachment->view.impl());
  if (occlusion != nullptr) {
    e.retain(descriptor.occlusion_query_set.impl());
    // Queries must be reset before use, and a reset is not allowed inside rendering, so the whole
    // set is reset up front. Results of an earlier pass in the same set are lost unless they were
    // resolved before this point.
    vkCmdResetQueryPool(cb, occlusion->pool, 0, occlusion->count);
  }
  // The timestamp that end() writes is optional. Left over from an earlier pass, it would make
  // this one write to a query it was never given.
  pass.end_timestamp.reset();
  pass.timestamps = timestamps;
  if (timestamps != nullptr) {
    const RenderPassTimestampWrites& t = *descriptor.timestamp_writes;
    e.retain(t.query_set.impl());
    if (t.beginning_of_pass_write_index) {
      vkCmdResetQueryPool(cb, timestamps->pool, *t.beginning_of_pass_write_index, 1);
      e.note_query(timestamps, *t.beginning_of_pass_write_index);
    }
    if (t.end_of_pass_write_index) {
      vkCmdResetQueryPool(cb, timestamps->pool, *t.end_of_pass_write_index, 1);
      // Noted before it is written, which holds because a resolve is refused until the pass has
      // ended, and end() writes the timestamp.
      e.note_query(timestamps, *t.end_of_pass_write_index);
      pass.end_timestamp = t.end_of_pass_write_index;
    }
    // Written only after both resets, so no reset can follow the write and wipe it.
    if (t.beginning_of_pass_write_index) {
      vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, timestamps->pool, *t.beginning_of_pass_write_index);
    }
  }
  auto info = vk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
  info.renderArea = {{0, 0}, {extent->first, extent->second}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<std::uint32_t>(color_attachments.size());
  info.pColorAttachments = colors.data();
  info.pDepthAttachment = has_depth_attachment ? &depth : nullptr;
  info.pStencilAttachment = has_stencil_attachment ? &stencil : nullptr;
  vkCmdBeginRendering(cb, &info);

  pass.buffer = cb;
  // Set only once rendering has begun. From here on usable() refuses encoder commands and the pass
  // handle's methods take effect.
  pass.active = true;
  pass.width = extent->first;
  pass.height = extent->second;
  // Each pass starts with nothing bound. groups_dirty may start at zero because the first
  // set_pipeline finds no pipeline and marks all groups.
  pass.pipeline = nullptr;
  pass.groups = {};
  pass.groups_dirty = 0;
  pass.vertex_buffers_set = 0;
  pass.index_buffer = nullptr;
  pass.last_vertex = {};
  pass.occlusion = occlusion;
  pass.query_active = false;
  RenderPass handle(&pass);
  // Viewport and scissor start out covering the whole target, as WebGPU expects. Both calls need
  // active, width and height to be set already, or they would return early or check against old
  // bounds.
  handle.set_viewport(0, 0, static_cast<float>(pass.width), static_cast<float>(pass.height), 0, 1);
  handle.set_scissor_rect(0, 0, pass.width, pass.height);
  return handle;
}

// The source is left with a null state, so its destructor does not end the pass that has moved
// here.
RenderPass::RenderPass(RenderPass&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
  if (this != &other) {
    // A pass still open in this handle is ended before the other one is taken over. The
    // self-assignment test keeps a handle from ending its own pass.
    end();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}
// A handle that goes out of scope closes its pass, and an explicit end() before that makes this a
// no-op.
RenderPass::~RenderPass() { end(); }

// Does nothing on an empty handle or a pass that has already ended, so it may be called more than
// once.
void RenderPass::end() {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  // A query begun inside rendering must end inside it, so this precedes vkCmdEndRendering, and it
  // needs state_ and active still set.
  if (s.query_active) {
    s.encoder->core->report_error("end: an occlusion query is still open; it is ended here");
    end_occlusion_query();
  }
  vkCmdEndRendering(s.buffer);
  // Written after rendering has ended and behind all stages, so the time covers the whole pass.
  if (s.end_timestamp) vkCmdWriteTimestamp2(s.buffer, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, s.timestamps->pool, *s.end_timestamp);
  // Clearing active opens the encoder to commands again and also disables other handles on the
  // same state.
  s.active = false;
  state_ = nullptr;
}

// Binds at once, but only a pipeline whose attachment formats and sample count match the pass.
// Setting the current pipeline again costs nothing.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  const RenderPipeline::Impl* p = pipeline ? pipeline.impl().get() : nullptr;
  if (p == s.pipeline) return;
  if (p == nullptr || !(p->signature == s.signature)) {
    // The old pipeline is dropped as well, so later draws are reported and skipped instead of
    // running with a pipeline the caller meant to replace.
    s.pipeline = nullptr;
    s.encoder->core->report_error("set_pipeline: the pipeline's attachments differ from the pass's");
    return;
  }
  if ((p->writes_depth && s.depth_read_only) || (p->writes_stencil && s.stencil_read_only)) {
    s.pipeline = nullptr;
    s.encoder->core->report_error("set_pipeline: the pipeline writes a read-only depth or stencil attachment");
    return;
  }
  // Groups bound under another layout may no longer be valid, so all four are marked for binding
  // again. The groups themselves stay in their slots and the caller need not set them anew.
  if (s.pipeline == nullptr || s.pipeline->layout != p->layout) s.groups_dirty = 0xf;
  vkCmdBindPipeline(s.buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipeline);
  s.pipeline = p;
  s.encoder->retain(pipeline.impl());
}

// Only stores the group and its offsets. The bind waits for ready_to_draw because it needs the
// pipeline's layout, so groups may be set before or after the pipeline.
void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  DeviceCore& core = *s.encoder->core;
  if (index >= s.groups.size() || !group) return core.report_error("set_bind_group: no such group index, or no group");
  const BindGroup::Impl& g = *group.impl();
  if (dynamic_offsets.size() != g.dynamic.size()) {
    return core.report_error(fmt::format("set_bind_group: {} dynamic offsets for a group that takes {}", dynamic_offsets.size(), g.dynamic.size()));
  }
  const std::uint32_t alignment = core.limits.min_uniform_buffer_offset_alignment;
  for (std::size_t i = 0; i < dynamic_offsets.size(); ++i) {
    const auto& d = g.dynamic[i];
    // Widened to 64 bits so that the sum below does not wrap. With an alignment of 256 and a
    // 64-byte binding at offset 0 of a 1024-byte buffer, 768 passes, while 1024 is refused because
    // 1088 is past the end.
    const std::uint64_t offset = dynamic_offsets[i];
    if (offset % alignment != 0 || d.offset + offset + d.size > d.buffer_size) {
      return core.report_error(fmt::format("set_bind_group: dynamic offset {} is not a multiple of {} or overruns the buffer", offset, alignment));
    }
  }
  State::Group& slot = s.groups[index];
  // Setting the same group again with new offsets, as a loop over objects does, retains it only
  // once.
  if (slot.group != &g) s.encoder->retain(group.impl());
  slot.group = &g;
  slot.offset_count = static_cast<std::uint32_t>(dynamic_offsets.size());
  std::copy(dynamic_offsets.begin(), dynamic_offsets.end(), slot.offsets.begin());
  // Marked even when the group is unchanged, since its offsets may differ.
  s.groups_dirty |= 1u << index;
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  DeviceCore& core = *s.encoder->core;
  if (slot >= s.last_vertex.size() || !buffer) return core.report_error("set_vertex_buffer: no such slot, or no buffer");
  const Buffer::Impl& b = *buffer.impl();
  if (!has_all(b.descriptor.usage, BufferUsage::Vertex)) {
    return core.report_error(fmt::format("set_vertex_buffer: the buffer '{}' lacks vertex usage", b.descriptor.label));
  }
  // kWholeSize skips the size test, but the offset must still lie within the buffer, or the
  // subtraction below would wrap.
  if (offset % 4 != 0 || offset > b.descriptor.size || (size != kWholeSize && size > b.descriptor.size - offset)) {
    return core.report_error("set_vertex_buffer: the range is outside the buffer");
  }
  const VkDeviceSize vk_offset = offset;
  // kWholeSize means the rest of the buffer from the offset on: offset 64 in a 256-byte buffer
  // binds 192 bytes.
  const VkDeviceSize vk_size = size == kWholeSize ? b.descriptor.size - offset : size;
  vkCmdBindVertexBuffers2(s.buffer, slot, 1, &b.buffer, &vk_offset, &vk_size, nullptr);
  // Only a change of buffer is retained; a new offset into the same buffer is bound above without
  // another reference.
  if (s.last_vertex[slot] != &b) {
    s.encoder->retain(buffer.impl());
    s.last_vertex[slot] = &b;
  }
  // ready_to_draw tests this bit against the slots that the pipeline reads.
  s.vertex_buffers_set |= 1u << slot;
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset, std::uint64_t size) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  DeviceCore& core = *s.encoder->core;
  if (!buffer) return core.report_error("set_index_buffer: no buffer");
  const Buffer::Impl& b = *buffer.impl();
  if (!has_all(b.descriptor.usage, BufferUsage::Index)) {
    return core.report_error(fmt::format("set_index_buffer: the buffer '{}' lacks index usage", b.descriptor.label));
  }
  // The offset must be a multiple of the index size, so what is allowed depends on the format:
  // offset 6 works for 16-bit indices but not for 32-bit ones.
  const std::uint64_t unit = format == IndexFormat::Uint16 ? 2 : 4;
  if (offset % unit != 0 || offset > b.descriptor.size || (size != kWholeSize && size > b.descriptor.size - offset)) {
    return core.report_error("set_index_buffer: the range is outside the buffer or misaligned");
  }
  vkCmdBindIndexBuffer(s.buffer, b.buffer, offset, format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  if (s.index_buffer != &b) s.encoder->retain(buffer.impl());
  s.index_buffer = &b;
  s.index_format = format;
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  if (width < 0 || height < 0 || min_depth < 0 || max_depth > 1 || min_depth > max_depth) {
    return s.encoder->core->report_error("set_viewport: bad rectangle or depth range");
  }
  // A negative height turns Vulkan's y-down clip space into WebGPU's y-up one.
  const VkViewport viewport{x, y + height, width, -height, min_depth, max_depth};
  // With y 0 and height 600 the viewport starts at 600 and runs back to 0, so clip y of +1 lands
  // on the top edge and -1 on the bottom.
  vkCmdSetViewport(s.buffer, 0, 1, &viewport);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  // Subtracting from the target size avoids overflow. On a target 800 wide, x 700 leaves 100, so a
  // width of 200 is refused. An empty rectangle is allowed.
  if (x > s.width || y > s.height || width > s.width - x || height > s.height - y) {
    return s.encoder->core->report_error(fmt::format("set_scissor_rect: ({}, {}, {}, {}) is outside the {}x{} target", x, y,
                                                     width, height, s.width, s.height));
  }
  const VkRect2D rect{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {width, height}};
  vkCmdSetScissor(s.buffer, 0, 1, &rect);
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
  if (state_ == nullptr || !state_->active) return;
  vkCmdSetStencilReference(state_->buffer, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

void RenderPass::set_blend_constant(const Color& color) {
  if (state_ == nullptr || !state_->active) return;
  const float constants[4] = {static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                              static_cast<float>(color.a)};
  vkCmdSetBlendConstants(state_->buffer, constants);
}

namespace {

// Binds what changed since the last draw; false (with the reason reported) when the draw cannot run.
bool ready_to_draw(RenderPass::State& s, bool indexed) {
  // Pipeline, vertex buffers and index buffer are checked on each draw, but bind groups only when
  // they have changed.
  const RenderPipeline::Impl* p = s.pipeline;
  DeviceCore& core = *s.encoder->core;
  if (p == nullptr) {
    core.report_error("draw: no usable pipeline is set");
    return false;
  }
  // Leaves the slots that the pipeline reads and the pass lacks: a mask of 101 with only bit 0 set
  // leaves 100, so slot 2 is missing. Extra buffers do no harm.
  if ((p->vertex_buffer_mask & ~s.vertex_buffers_set) != 0) {
    core.report_error("draw: a vertex buffer the pipeline reads is not set");
    return false;
  }
  if (indexed && s.index_buffer == nullptr) {
    core.report_error("draw_indexed: no index buffer is set");
    return false;
  }
  // One bit for each group the pipeline uses, so 3 groups give 7. Changed groups beyond that stay
  // marked for a later pipeline that reads them.
  const std::uint32_t wanted = (1u << p->group_count) - 1;
  const std::uint32_t dirty = s.groups_dirty & wanted;
  if (dirty == 0) return true;
  // All changed groups are checked before the first is bound, so a refused draw leaves the marks
  // and bindings as they were. Unchanged groups were checked earlier under this same layout,
  // because a new layout marks them all.
  for (std::uint32_t i = 0; i < p->group_count; ++i) {
    if ((dirty & (1u << i)) == 0) continue;
    const RenderPass::State::Group& g = s.groups[i];
    if (g.group == nullptr) {
      core.report_error(fmt::format("draw: bind group {} is not set", i));
      return false;
    }
    // Layouts are compared by identity, so a group must come from the very layout object that the
    // pipeline layout holds.
    if (g.group->layout != p->layout->groups[i]) {
      core.report_error(fmt::format("draw: bind group {} was made for another layout", i));
      return false;
    }
  }
  // One bind per run of consecutive changed groups.
  std::uint32_t i = 0;
  while (i < p->group_count) {
    if ((dirty & (1u << i)) == 0) {
      ++i;
      continue;
    }
    std::array<VkDescriptorSet, 4> sets{};
    std::array<std::uint32_t, 32> offsets{};
    std::uint32_t set_count = 0;
    std::uint32_t offset_count = 0;
    const std::uint32_t first = i;
    // With groups 0, 1 and 3 changed, this gives one bind of two sets from 0 and another of one
    // set from 3.
    while (i < p->group_count && (dirty & (1u << i)) != 0) {
      const RenderPass::State::Group& g = s.groups[i];
      sets[set_count++] = g.group->set;
      // Vulkan takes the dynamic offsets of all sets in one flat list, in set order, so each
      // group's offsets follow those of the group before it.
      std::copy_n(g.offsets.begin(), g.offset_count, offsets.begin() + offset_count);
      offset_count += g.offset_count;
      ++i;
    }
    vkCmdBindDescriptorSets(s.buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, p->layout->layout, first, set_count, sets.data(),
                            offset_count, offsets.data());
  }
  // Clears only what was bound just now; marks on groups the pipeline does not use are kept.
  s.groups_dirty &= ~dirty;
  return true;
}

}  // namespace

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
  // ready_to_draw comes last in the test because it reads the state and records binds, which needs
  // an open pass.
  if (state_ == nullptr || !state_->active || !ready_to_draw(*state_, false)) return;
  vkCmdDraw(state_->buffer, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
  if (state_ == nullptr || !state_->active || !ready_to_draw(*state_, true)) return;
  vkCmdDrawIndexed(state_->buffer, index_count, instance_count, first_index, base_vertex, first_instance);
}

void RenderPass::begin_occlusion_query(std::uint32_t index) {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  DeviceCore& core = *s.encoder->core;
  // One query may be open at a time, since the state holds a single index for the matching end
  // call.
  if (s.occlusion == nullptr || index >= s.occlusion->count || s.query_active) {
    return core.report_error("begin_occlusion_query: no occlusion query set, index outside it, or a query is open");
  }
  vkCmdBeginQuery(s.buffer, s.occlusion->pool, index, VK_QUERY_CONTROL_PRECISE_BIT);
  // Marks the query as written, so that a later resolve in this command buffer copies its result
  // instead of leaving zero.
  s.encoder->note_query(s.occlusion, index);
  s.query_active = true;
  s.query_index = index;
}

void RenderPass::end_occlusion_query() {
  if (state_ == nullptr || !state_->active) return;
  State& s = *state_;
  if (!s.query_active) return s.encoder->core->report_error("end_occlusion_query: no query is open");
  // Ends the index stored at begin, so the caller does not name it again.
  vkCmdEndQuery(s.buffer, s.occlusion->pool, s.query_index);
  s.query_active = false;
}

// ---- Submission ---------------------------------------------------------------------------------------

void Queue::submit(std::span<CommandBuffer> buffers) const {
  // Takes the recorders out of all the buffers first and touches the queue only afterwards, so the
  // lock is not held during that work. Rejected entries are reported and skipped, and the others
  // still go through in their given order.
  DeviceCore& core = *impl_->device->core;
  std::array<std::unique_ptr<Recorder>, 16> recorders;
  std::size_t count = 0;
  for (CommandBuffer& buffer : buffers) {
    // Ownership is taken before any check, so each buffer is used up by this call, whether it is
    // accepted or not.
    auto impl = buffer.release();
    if (!impl) {
      core.report_error("submit: an empty command buffer");
      continue;
    }
    if (impl->core.get() != &core) {
      core.report_error("submit: a command buffer of another device");
      continue;
    }
    // A buffer from a lost device has no recorder and is passed over without an error.
    if (impl->recorder) {
      if (count == recorders.size()) {
        core.report_error("submit: more than 16 command buffers at once; the rest are dropped");
        core.free_recorder(std::move(impl->recorder));
      } else {
        recorders[count++] = std::move(impl->recorder);
      }
    }
    core.keep(std::move(impl));  // the record, for the next finish
  }
  std::array<VkSemaphore, 4> waits{};
  std::size_t wait_count = 0;
  std::array<std::shared_ptr<Swapchain>, 4> waited;
  {
    // The lock covers the swapchain fields read and changed below together with the submission, so
    // two threads cannot both take the same acquire semaphore.
    std::lock_guard lock(core.queue_lock);
    if (!core.lost.load()) {
      for (std::size_t i = 0; i < count; ++i) {
        for (const auto& texture : recorders[i]->surface_textures) {
          Swapchain& chain = *texture->swapchain;
          // A binary semaphore can be waited on once for each signal. Clearing acquire_wait lets
          // the first submission that touches the image take it, and later ones, or a second
          // buffer in this call, add no wait.
          if (chain.acquire_wait != VK_NULL_HANDLE && wait_count < waits.size()) {
            waited[wait_count] = texture->swapchain;
            waits[wait_count++] = chain.acquire_wait;
            chain.acquire_wait = VK_NULL_HANDLE;
          }
          if (!chain.transitioned) {
            // The submitted buffers are already ended, so the move goes into the device's pending
            // recorder. The flag keeps it to one move even when several buffers use the image.
            record_layout_move(core.pending_recorder().buffer, {.image = texture->image});
            chain.transitioned = true;
          }
        }
      }
      core.submit_locked(std::span(recorders.data(), count), std::span(waits.data(), wait_count), {});
      for (std::size_t i = 0; i < wait_count; ++i) {
        Swapchain& chain = *waited[i];
        for (std::size_t s = 0; s < chain.acquire_semaphores.size(); ++s) {
          // Ties the semaphore to the submission that waits on it. last_submitted is read after
          // submit_locked and still under the lock, so no other submit can come in between.
          if (chain.acquire_semaphores[s] == waits[i]) chain.acquire_serials[s] = core.last_submitted.load();
        }
      }
      return;
    }
  }
  // Reached only when the device is lost: nothing was submitted, so the recorders go back unused.
  for (std::size_t i = 0; i < count; ++i) core.free_recorder(std::move(recorders[i]));
}

}  // namespace render::gpuapi
