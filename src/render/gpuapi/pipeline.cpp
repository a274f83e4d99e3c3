// Bind group layouts, bind groups, pipeline layouts, SPIR-V shader modules and render pipelines (dynamic
// rendering: a pipeline names its attachment formats instead of a render pass).
#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"

namespace render::gpuapi {
namespace {

// Turns a Vulkan handle into a plain 64-bit number, so that the destructors below can pass handles
// of different kinds to the same core->defer call, with the object type beside them.
// Non-dispatchable handles are pointers on 64-bit targets and 64-bit integers on others; the cast
// compiles for both.
template <class T>
std::uint64_t handle_of(T handle) {
  return reinterpret_cast<std::uint64_t>(handle);
}

// Gives error messages something to print between the quotes when the caller set no label.
std::string name_or_unnamed(const std::string& label) { return label.empty() ? std::string("unnamed") : label; }

// Builds the mask bit by bit, so a binding visible to vertex and fragment gets both bits, and one
// visible to no stage gets 0.
VkShaderStageFlags stages(ShaderStages visibility) {
  VkShaderStageFlags flags = 0;
  if (has_any(visibility, ShaderStages::Vertex)) flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if (has_any(visibility, ShaderStages::Fragment)) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (has_any(visibility, ShaderStages::Compute)) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
  return flags;
}

// Relies on exactly one of buffer, sampler and texture being set: whatever is neither buffer nor
// sampler comes out as a sampled image. Both the layout and the bind group writes take their type
// from here, because Vulkan requires the two to match.
VkDescriptorType descriptor_type(const BindGroupLayoutEntry& entry) {
  if (entry.buffer) {
    const bool dynamic = entry.buffer->has_dynamic_offset;
    if (entry.buffer->type == BufferBindingType::Uniform) {
      return dynamic ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    }
    // Any buffer type other than Uniform ends up as a storage descriptor; Vulkan has no separate
    // descriptor type for read-only storage.
    return dynamic ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  if (entry.sampler) return VK_DESCRIPTOR_TYPE_SAMPLER;
  return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

// The colour factors serve the alpha equation too: Vulkan then uses the alpha component, so Src in
// an alpha blend means source alpha. The constant factors read the blend constants, which the
// pipeline leaves as dynamic state.
VkBlendFactor blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
  }
  // Reached only by a value outside the enumerators above; the return gives every path a result.
  return VK_BLEND_FACTOR_ONE;
}

// Min and Max ignore the blend factors in Vulkan, so whatever factors come with them have no
// effect.
VkBlendOp blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

VkStencilOp stencil_op(StencilOperation op) {
  switch (op) {
    case StencilOperation::Keep: return VK_STENCIL_OP_KEEP;
    case StencilOperation::Zero: return VK_STENCIL_OP_ZERO;
    case StencilOperation::Replace: return VK_STENCIL_OP_REPLACE;
    case StencilOperation::Invert: return VK_STENCIL_OP_INVERT;
    case StencilOperation::IncrementClamp: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case StencilOperation::DecrementClamp: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case StencilOperation::IncrementWrap: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case StencilOperation::DecrementWrap: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
  }
  return VK_STENCIL_OP_KEEP;
}

// Joins one face's operations with the read and write masks, which both faces share through the
// depth-stencil state. The reference value stays 0 here because the pipeline declares it dynamic.
VkStencilOpState stencil_state(const StencilFaceState& face, const DepthStencilState& ds) {
  VkStencilOpState s{};
  s.failOp = stencil_op(face.fail_op);
  s.passOp = stencil_op(face.pass_op);
  s.depthFailOp = stencil_op(face.depth_fail_op);
  s.compareOp = compare_op(face.compare);
  s.compareMask = ds.stencil_read_mask;
  s.writeMask = ds.stencil_write_mask;
  return s;
}

VkPrimitiveTopology topology(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// True when the face can neither reject a fragment nor change the stencil buffer: the compare
// passes everything and each outcome keeps the old value. create_render_pipeline leaves the
// stencil test off when both faces are like this.
bool face_is_default(const StencilFaceState& f) {
  return f.compare == CompareFunction::Always && f.fail_op == StencilOperation::Keep &&
         f.depth_fail_op == StencilOperation::Keep && f.pass_op == StencilOperation::Keep;
}

}  // namespace

// ---- Bind group layouts -------------------------------------------------------------------------------

BindGroupLayout::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, handle_of(layout)); }

// Checks the entries one at a time while building the Vulkan bindings, and stores a sorted copy of
// them. create_bind_group later reads that copy to learn what each binding must hold.
Result<BindGroupLayout> Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  const auto& core = impl_->core;
  const std::string label = name_or_unnamed(descriptor.label);
  // Every failure in this function returns through here, so each message names the object and then
  // the reason. The other create functions follow the same pattern.
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the bind group layout '{}': {}", label, why)); };
  if (core->lost.load()) return refuse("the device is lost");
  auto impl = std::make_shared<BindGroupLayout::Impl>();
  impl->core = core;
  impl->entries = descriptor.entries;
  // Sorting puts equal binding numbers next to each other, which lets the loop find duplicates by
  // looking at the previous entry alone. Bindings 3, 0, 3 become 0, 3, 3, and the last is refused.
  std::sort(impl->entries.begin(), impl->entries.end(),
            [](const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) { return a.binding < b.binding; });
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (std::size_t i = 0; i < impl->entries.size(); ++i) {
    const BindGroupLayoutEntry& entry = impl->entries[i];
    if (i > 0 && impl->entries[i - 1].binding == entry.binding) return refuse(fmt::format("binding {} appears twice", entry.binding));
    // Counts the kinds that are set. An entry with a buffer and a sampler gives 2, an empty one
    // gives 0, and both are refused; descriptor_type depends on this having passed.
    const int kinds = int{entry.buffer.has_value()} + int{entry.sampler.has_value()} + int{entry.texture.has_value()};
    if (kinds != 1) return refuse(fmt::format("binding {} must be exactly one of buffer, sampler and texture", entry.binding));
    // Binding numbers start at 0, so a limit of 16 would allow 0 to 15. The limit applies to the
    // number itself, not to how many entries there are.
    if (entry.binding >= core->limits.max_bindings_per_bind_group) return refuse(fmt::format("binding {} is over the limit", entry.binding));
    // The count is kept in the layout because create_pipeline_layout adds it up over all its
    // groups.
    if (entry.buffer && entry.buffer->has_dynamic_offset) ++impl->dynamic_count;
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = entry.binding;
    binding.descriptorType = descriptor_type(entry);
    binding.descriptorCount = 1;
    binding.stageFlags = stages(entry.visibility);
    bindings.push_back(binding);
  }
  // Uniform and storage buffers count together here: 8 dynamic offsets in one group pass, 9 are
  // refused.
  if (impl->dynamic_count > 8) return refuse("more than 8 dynamic offsets");
  auto info = vk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  // An empty layout is allowed: the count is then 0 and Vulkan does not read the bindings pointer.
  if (!core->check(vkCreateDescriptorSetLayout(core->device, &info, nullptr, &impl->layout), "vkCreateDescriptorSetLayout")) {
    return refuse("the driver refused it");
  }
  return BindGroupLayout(std::move(impl));
}

// ---- Pipeline layouts ---------------------------------------------------------------------------------

PipelineLayout::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_PIPELINE_LAYOUT, handle_of(layout)); }

// Combines group layouts into one pipeline layout. The position in the list becomes the set
// number, so order matters and a gap cannot be skipped over.
Result<PipelineLayout> Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  const auto& core = impl_->core;
  const std::string label = name_or_unnamed(descriptor.label);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the pipeline layout '{}': {}", label, why)); };
  if (core->lost.load()) return refuse("the device is lost");
  // The smaller of the device limit and 4 applies, so a device that reports 8 groups still gets at
  // most 4 here.
  if (descriptor.bind_group_layouts.size() > std::min<std::size_t>(core->limits.max_bind_groups, 4)) {
    return refuse(fmt::format("{} bind groups, over the limit", descriptor.bind_group_layouts.size()));
  }
  auto impl = std::make_shared<PipelineLayout::Impl>();
  impl->core = core;
  std::vector<VkDescriptorSetLayout> sets;
  std::uint32_t dynamic = 0;
  for (const BindGroupLayout& layout : descriptor.bind_group_layouts) {
    if (!layout) return refuse("a bind group layout is missing");
    // groups follows the set order; create_render_pipeline takes the pipeline's group count from
    // its size.
    impl->groups.push_back(layout.impl());
    sets.push_back(layout.impl()->layout);
    dynamic += layout.impl()->dynamic_count;
  }
  // The sum over all groups is held against the two limits added together. With limits of 8 and 4,
  // 12 dynamic offsets pass and 13 are refused.
  if (dynamic > core->limits.max_dynamic_uniform_buffers_per_pipeline_layout + core->limits.max_dynamic_storage_buffers_per_pipeline_layout) {
    return refuse("too many dynamic offsets");
  }
  auto info = vk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  if (!core->check(vkCreatePipelineLayout(core->device, &info, nullptr, &impl->layout), "vkCreatePipelineLayout")) {
    return refuse("the driver refused it");
  }
  return PipelineLayout(std::move(impl));
}

// ---- Bind groups --------------------------------------------------------------------------------------

Result<VkDescriptorSet> DeviceCore::allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool& pool_out) {
  // Guards the pool list and the pools themselves, since Vulkan requires that a pool is not used
  // from two threads at once. It is held to the end, so a second thread waits for a new pool
  // instead of creating another beside it.
  std::lock_guard lock(descriptor_lock);
  auto info = vk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  // Tries the newest pool first, as it is the likeliest to have room; older ones may have regained
  // space from freed sets. A full pool is an ordinary outcome here, so the result is compared
  // directly and not passed to check, and the search moves on.
  for (auto it = descriptor_pools.rbegin(); it != descriptor_pools.rend(); ++it) {
    info.descriptorPool = it->pool;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(device, &info, &set) == VK_SUCCESS) {
      pool_out = it->pool;
      return set;
    }
  }
  // These counts are totals for a whole pool, not per set, and they cover each type
  // descriptor_type can return. A pool is used up when any one type runs out, even below 1024
  // sets: sets with two dynamic storage buffers each exhaust the 256 after 128 sets. A new
  // descriptor type needs a row here.
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024},         {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1024},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 512},          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 256},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 2048},                {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4096},
  };
  auto pool_info = vk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // Without this flag Vulkan allows only resetting the whole pool, not freeing a single set. Bind
  // groups give up their sets one at a time.
  pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool_info.maxSets = 1024;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
  pool_info.pPoolSizes = sizes;
  DescriptorPool pool;
  if (!check(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool.pool), "vkCreateDescriptorPool")) {
    return util::fail("no descriptor pool");
  }
  // The pool joins the list before the allocation is tried, so it stays owned and usable for later
  // calls even if this set cannot be had.
  descriptor_pools.push_back(pool);
  info.descriptorPool = pool.pool;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Unlike the search above, a failure in a fresh pool is a real error, so it goes through check
  // and is returned.
  if (!check(vkAllocateDescriptorSets(device, &info, &set), "vkAllocateDescriptorSets")) return util::fail("no descriptor set");
  pool_out = pool.pool;
  return set;
}

// The pool travels with the set because Vulkan frees a descriptor set through the pool it came
// from.
BindGroup::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_DESCRIPTOR_SET, handle_of(set), VK_NULL_HANDLE, pool); }

// Matches each layout entry with the caller's entry, validates the resource, and collects the
// descriptor writes. The set is allocated only after every binding has passed, so a refused group
// takes nothing from the pools.
Result<BindGroup> Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  const auto& core = impl_->core;
  const std::string label = name_or_unnamed(descriptor.label);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the bind group '{}': {}", label, why)); };
  if (core->lost.load()) return refuse("the device is lost");
  if (!descriptor.layout) return refuse("it has no layout");
  const BindGroupLayout::Impl& layout = *descriptor.layout.impl();
  // Equal counts, together with the lookup of each layout binding below, rule out extra and
  // repeated entries. For a layout of 0 and 1, entries 0 and 0 pass this test but fail later
  // because 1 is not found.
  if (descriptor.entries.size() != layout.entries.size()) {
    return refuse(fmt::format("{} entries for a layout of {}", descriptor.entries.size(), layout.entries.size()));
  }
  auto impl = std::make_shared<BindGroup::Impl>();
  impl->core = core;
  impl->layout = descriptor.layout.impl();
  std::vector<VkWriteDescriptorSet> writes;
  // Both info lists are sized in full before the loop since the writes keep pointers into them.
  // Growing them with push_back could move the elements and leave those pointers dangling.
  std::vector<VkDescriptorBufferInfo> buffer_infos(layout.entries.size());
  std::vector<VkDescriptorImageInfo> image_infos(layout.entries.size());
  std::vector<std::pair<std::uint32_t, BindGroup::Impl::Dynamic>> dynamic;
  for (const BindGroupLayoutEntry& want : layout.entries) {
    const auto found = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                    [&](const BindGroupEntry& e) { return e.binding == want.binding; });
    if (found == descriptor.entries.end()) return refuse(fmt::format("binding {} has no entry", want.binding));
    // Each pass adds exactly one write or returns, so this index stays below the size of the info
    // lists.
    const std::size_t slot = writes.size();
    auto write = vk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstBinding = want.binding;
    write.descriptorCount = 1;
    write.descriptorType = descriptor_type(want);
    if (want.buffer) {
      // An entry may have a buffer binding whose buffer handle is empty, so both levels are tested
      // before the handle is used.
      if (!found->buffer || !found->buffer->buffer) return refuse(fmt::format("binding {} needs a buffer", want.binding));
      const BufferBinding& b = *found->buffer;
      const Buffer::Impl& buffer = *b.buffer.impl();
      const bool uniform = want.buffer->type == BufferBindingType::Uniform;
      if (!has_all(buffer.descriptor.usage, uniform ? BufferUsage::Uniform : BufferUsage::Storage)) {
        return refuse(fmt::format("binding {}: the buffer '{}' lacks {} usage", want.binding, buffer.descriptor.label,
                                  uniform ? "uniform" : "storage"));
      }
      const std::uint64_t alignment = uniform ? core->limits.min_uniform_buffer_offset_alignment
                                              : core->limits.min_storage_buffer_offset_alignment;
      // With an alignment of 256, an offset of 512 passes and 300 is refused. Uniform and storage
      // buffers have separate alignments, hence the choice above.
      if (b.offset % alignment != 0) return refuse(fmt::format("binding {}: offset {} is not a multiple of {}", want.binding, b.offset, alignment));
      // Must come before the size is worked out: the numbers are unsigned, so subtracting an
      // offset past the end would wrap to a huge size.
      if (b.offset > buffer.descriptor.size) return refuse(fmt::format("binding {}: offset past the buffer", want.binding));
      // The whole-size marker means everything from the offset on: offset 256 in a buffer of 1024
      // bytes binds 768.
      const std::uint64_t size = b.size == kWholeSize ? buffer.descriptor.size - b.offset : b.size;
      // An offset exactly at the end passes the earlier test, but its whole-size range is 0 bytes
      // and is refused here.
      if (size == 0 || b.offset + size > buffer.descriptor.size) return refuse(fmt::format("binding {}: the range is outside the buffer", want.binding));
      if (size < want.buffer->min_binding_size) return refuse(fmt::format("binding {}: {} bytes, below the minimum", want.binding, size));
      if (uniform && size > core->limits.max_uniform_buffer_binding_size) return refuse(fmt::format("binding {}: over the uniform binding limit", want.binding));
      buffer_infos[slot] = {buffer.buffer, b.offset, size};
      write.pBufferInfo = &buffer_infos[slot];
      impl->retained.push_back(b.buffer.impl());
      if (want.buffer->has_dynamic_offset) {
        // Records the buffer's full size, the base offset and the bound size: what is needed to
        // tell whether an offset added later still stays within the buffer.
        dynamic.push_back({want.binding, BindGroup::Impl::Dynamic{buffer.descriptor.size, b.offset, size}});
      }
    } else if (want.sampler) {
      if (!found->sampler) return refuse(fmt::format("binding {} needs a sampler", want.binding));
      const Sampler::Impl& sampler = *found->sampler.impl();
      const bool wants_comparison = want.sampler->type == SamplerBindingType::Comparison;
      // The match is needed both ways: a comparison sampler is refused at an ordinary binding, and
      // an ordinary one at a comparison binding.
      if (sampler.comparison != wants_comparison) {
        return refuse(fmt::format("binding {}: a {}comparison sampler is needed", want.binding, wants_comparison ? "" : "non-"));
      }
      // Only this direction is refused. A sampler that does not filter is still accepted where a
      // filtering one is allowed.
      if (want.sampler->type == SamplerBindingType::NonFiltering && sampler.filtering) {
        return refuse(fmt::format("binding {}: a non-filtering sampler is needed", want.binding));
      }
      // Vulkan ignores the view and the image layout for a plain sampler descriptor.
      image_infos[slot] = {sampler.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      write.pImageInfo = &image_infos[slot];
      impl->retained.push_back(found->sampler.impl());
    } else {
      if (!found->texture_view) return refuse(fmt::format("binding {} needs a texture view", want.binding));
      const TextureView::Impl& view = *found->texture_view.impl();
      const TextureDescriptor& tex = view.texture->descriptor;
      if (!has_all(tex.usage, TextureUsage::TextureBinding)) {
        return refuse(fmt::format("binding {}: the texture '{}' lacks texture-binding usage", want.binding, tex.label));
      }
      if (view.dimension != want.texture->view_dimension) {
        return refuse(fmt::format("binding {}: the view's dimension differs from the layout's", want.binding));
      }
      // Compares two yes-or-no answers, so a texture with 4 samples needs a multisampled binding
      // and one with 1 sample needs a binding that is not.
      if ((tex.sample_count > 1) != want.texture->multisampled) {
        return refuse(fmt::format("binding {}: multisampling differs from the layout's", want.binding));
      }
      const bool depth = has_depth(tex.format);
      const TextureSampleType type = want.texture->sample_type;
      // A depth format can be read as Depth or UnfilterableFloat, but not as Float. Other formats
      // can be read as UnfilterableFloat, or as Float when the format is filterable. Every other
      // pairing is refused.
      const bool fits = depth ? (type == TextureSampleType::Depth || type == TextureSampleType::UnfilterableFloat)
                              : (type == TextureSampleType::UnfilterableFloat ||
                                 (type == TextureSampleType::Float && format_features(tex.format).filterable));
      if (!fits) return refuse(fmt::format("binding {}: the texture's format {} does not fit the sample type", want.binding, format_name(tex.format)));
      // Vulkan requires the image to be in the layout named here when a shader reads it, so
      // sampled textures have to be in the general layout at that point.
      image_infos[slot] = {VK_NULL_HANDLE, view.view, VK_IMAGE_LAYOUT_GENERAL};
      write.pImageInfo = &image_infos[slot];
      impl->retained.push_back(found->texture_view.impl());
    }
    writes.push_back(write);
  }
  // Vulkan consumes a set's dynamic offsets in order of binding number, so the stored ranges must
  // be in that order for the first offset to meet the first range.
  std::sort(dynamic.begin(), dynamic.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& d : dynamic) impl->dynamic.push_back(d.second);
  auto set = core->allocate_set(layout.layout, impl->pool);
  if (!set) return refuse(set.error().message);
  impl->set = *set;
  // The set did not exist while the writes were being collected, so it is filled in now, before
  // the update reads them.
  for (auto& write : writes) write.dstSet = impl->set;
  // The set is new and no command buffer uses it yet, so it can be written without waiting for the
  // GPU. Vulkan copies the infos during the call, and the local lists may go away afterwards.
  vkUpdateDescriptorSets(core->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  return BindGroup(std::move(impl));
}

// ---- Shader modules -----------------------------------------------------------------------------------

ShaderModule::Impl::~Impl() {
  // A module built from SPIR-V fills module, one built from WGSL fills entry_modules with one
  // module per entry point. Each kind is released from its own place.
  if (module != VK_NULL_HANDLE) core->defer(VK_OBJECT_TYPE_SHADER_MODULE, handle_of(module));
  for (const VkShaderModule m : entry_modules) core->defer(VK_OBJECT_TYPE_SHADER_MODULE, handle_of(m));
}

// Empty for an empty handle, and also for a module made from SPIR-V, since only the WGSL path
// fills the list.
std::span<const wgsl::EntryPoint> ShaderModule::entry_points() const {
  if (!impl_) return {};
  return impl_->entry_points;
}

// WGSL takes precedence: when its text is not empty, the SPIR-V words are not looked at.
Result<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  const auto& core = impl_->core;
  const std::string label = name_or_unnamed(descriptor.label);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the shader module '{}': {}", label, why)); };
  if (core->lost.load()) return refuse("the device is lost");
  auto impl = std::make_shared<ShaderModule::Impl>();
  impl->core = core;
  const auto make = [&](std::span<const std::uint32_t> words, VkShaderModule& out) {
    auto info = vk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants the code size in bytes although the pointer is to 32-bit words: 100 words are
    // given as 400.
    info.codeSize = words.size_bytes();
    info.pCode = words.data();
    return core->check(vkCreateShaderModule(core->device, &info, nullptr, &out), "vkCreateShaderModule");
  };
  if (!descriptor.wgsl.empty()) {
    auto compiled = wgsl::compile(descriptor.wgsl, {.optimize = core->optimize_shaders});
    if (!compiled) return refuse(compiled.error().text());
    impl->entry_points = std::move(compiled->entry_points);
    for (wgsl::EntryPoint& entry : impl->entry_points) {
      VkShaderModule m = VK_NULL_HANDLE;
      // If a later entry point fails, the modules already made are in entry_modules, and the
      // destructor of impl releases them.
      if (!make(entry.spirv, m)) return refuse("the driver refused it");
      // Must stay in step with entry_points: stage_module finds an entry by index i in one list
      // and takes the module at i from the other.
      impl->entry_modules.push_back(m);
      // The words live in the driver's module now.
      entry.spirv = {};
    }
    return ShaderModule(std::move(impl));
  }
  // A SPIR-V header is five words long and starts with this magic number. The length is tested
  // first, which also makes reading word 0 valid for empty input. Words in the opposite byte order
  // are refused.
  if (descriptor.spirv.size() < 5 || descriptor.spirv[0] != 0x07230203u) return refuse("it is not SPIR-V");
  if (!make(descriptor.spirv, impl->module)) return refuse("the driver refused it");
  return ShaderModule(std::move(impl));
}

namespace {

// The Vulkan module and entry point name of a stage: a WGSL module's entry point by its name and stage.
std::optional<std::pair<VkShaderModule, const char*>> stage_module(const ShaderModule& module, const std::string& entry,
                                                                  wgsl::ShaderStage stage) {
  const ShaderModule::Impl& m = *module.impl();
  // A SPIR-V module has no list to search, so the requested name goes to Vulkan unchecked. The
  // returned pointer borrows from entry, so that string must outlive the pipeline creation; the
  // callers pass strings held by the descriptor.
  if (m.entry_points.empty()) return std::make_pair(m.module, entry.c_str());
  for (std::size_t i = 0; i < m.entry_points.size(); ++i) {
    // Name and stage must both match, so asking for a fragment function as the vertex stage finds
    // nothing. The Vulkan name is "main" for each of these modules, whatever the function is
    // called in WGSL.
    if (m.entry_points[i].name == entry && m.entry_points[i].stage == stage) return std::make_pair(m.entry_modules[i], "main");
  }
  return std::nullopt;
}

}  // namespace

// ---- Render pipelines ---------------------------------------------------------------------------------

RenderPipeline::Impl::~Impl() { core->defer(VK_OBJECT_TYPE_PIPELINE, handle_of(pipeline)); }

// Validates the descriptor section by section while filling the Vulkan state structs, then creates
// the pipeline in one call. Those structs point at local vectors and variables, which must stay in
// scope and unmoved until that call. The impl also records the attachment signature, the vertex
// buffer mask and the depth and stencil write flags.
Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  const auto& core = impl_->core;
  const std::string label = name_or_unnamed(descriptor.label);
  auto refuse = [&](std::string why) { return util::fail(fmt::format("cannot create the render pipeline '{}': {}", label, why)); };
  if (core->lost.load()) return refuse("the device is lost");
  if (!descriptor.layout) return refuse("it has no layout");
  if (!descriptor.vertex.module) return refuse("it has no vertex shader");
  const Limits& limits = core->limits;

  auto impl = std::make_shared<RenderPipeline::Impl>();
  impl->core = core;
  impl->layout = descriptor.layout.impl();
  impl->group_count = static_cast<std::uint32_t>(impl->layout->groups.size());

  // Vertex input.
  const auto& buffers = descriptor.vertex.buffers;
  if (buffers.size() > limits.max_vertex_buffers) return refuse("too many vertex buffers");
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // One bit per shader location, shared by all vertex buffers, so a location used in two different
  // buffers is caught as well.
  std::uint32_t locations = 0;
  for (std::uint32_t slot = 0; slot < buffers.size(); ++slot) {
    const VertexBufferLayout& layout = buffers[slot];
    // A stride of 0 is accepted: Vulkan then reads the same data for each vertex or instance.
    if (layout.array_stride > limits.max_vertex_buffer_array_stride || layout.array_stride % 4 != 0) {
      return refuse(fmt::format("vertex buffer {}: stride {} is not a multiple of 4 up to {}", slot, layout.array_stride,
                                limits.max_vertex_buffer_array_stride));
    }
    // A slot without attributes gets no binding and no mask bit, but later slots keep their
    // numbers. Three buffers with the middle one empty give bindings 0 and 2 and a mask of 5.
    if (layout.attributes.empty()) continue;
    impl->vertex_buffer_mask |= 1u << slot;
    bindings.push_back({slot, static_cast<std::uint32_t>(layout.array_stride),
                        layout.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const VertexAttribute& a : layout.attributes) {
      const std::uint32_t bytes = vertex_format_bytes(a.format);
      // The attribute must end within the stride: with stride 16, 8 bytes at offset 8 fit, while 8
      // bytes at offset 12 would end at 20 and are refused. With stride 0 there is no element size
      // to fit, so only the alignment counts.
      if (a.offset % 4 != 0 || (layout.array_stride != 0 && a.offset + bytes > layout.array_stride)) {
        return refuse(fmt::format("vertex buffer {}: the attribute at {} does not fit its stride", slot, a.offset));
      }
      // Tested before the shift below, which is defined only for locations under 32.
      if (a.shader_location >= limits.max_vertex_attributes) return refuse("a shader location is over the limit");
      if (locations & (1u << a.shader_location)) return refuse(fmt::format("shader location {} is fed twice", a.shader_location));
      locations |= 1u << a.shader_location;
      attributes.push_back({a.shader_location, slot, vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
    }
  }
  auto vertex_input = vk<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  // Attachments: formats, samples.
  const std::uint32_t samples = descriptor.multisample.count;
  // Accepts powers of two: 4 & 3 is 0, while 6 & 5 is 4 and is refused. Zero needs its own test
  // because its bit test also gives 0.
  if (samples == 0 || (samples & (samples - 1)) != 0) return refuse(fmt::format("{} samples", samples));
  std::vector<VkFormat> color_formats;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (descriptor.fragment) {
    const auto& targets = descriptor.fragment->targets;
    if (targets.size() > limits.max_color_attachments) return refuse("too many colour targets");
    for (std::size_t i = 0; i < targets.size(); ++i) {
      VkPipelineColorBlendAttachmentState blend{};
      // An unused target keeps its place, so later targets still line up with the fragment
      // shader's output locations. Its undefined format and zero write mask mean nothing is
      // written there.
      if (!targets[i]) {
        color_formats.push_back(VK_FORMAT_UNDEFINED);
        blends.push_back(blend);
        continue;
      }
      const ColorTargetState& t = *targets[i];
      const TextureFormatFeatures features = format_features(t.format);
      if (has_depth(t.format) || !has_all(features.allowed_usages, TextureUsage::RenderAttachment)) {
        return refuse(fmt::format("colour target {}: {} cannot be drawn to", i, format_name(t.format)));
      }
      if (!features.allows_samples(samples)) {
        return refuse(fmt::format("{} samples are not available for {}", samples, format_name(t.format)));
      }
      if (t.blend && !features.blendable) return refuse(fmt::format("colour target {}: {} does not blend", i, format_name(t.format)));
      // The format table is indexed by the enum's numeric value, so its order has to follow the
      // order of the texture formats.
      color_formats.push_back(core->adapter->vk_formats[static_cast<std::size_t>(t.format)]);
      blend.blendEnable = t.blend ? VK_TRUE : VK_FALSE;
      if (t.blend) {
        blend.srcColorBlendFactor = blend_factor(t.blend->color.src_factor);
        blend.dstColorBlendFactor = blend_factor(t.blend->color.dst_factor);
        blend.colorBlendOp = blend_op(t.blend->color.operation);
        blend.srcAlphaBlendFactor = blend_factor(t.blend->alpha.src_factor);
        blend.dstAlphaBlendFactor = blend_factor(t.blend->alpha.dst_factor);
        blend.alphaBlendOp = blend_op(t.blend->alpha.operation);
      }
      // A plain cast, so the write mask bits must have Vulkan's values: red 1, green 2, blue 4,
      // alpha 8.
      blend.colorWriteMask = static_cast<VkColorComponentFlags>(t.write_mask);
      blends.push_back(blend);
    }
  }
  impl->signature.color_count = static_cast<std::uint32_t>(color_formats.size());
  // The copy does not grow the destination, so signature.colors needs room for as many formats as
  // max_color_attachments lets through.
  std::copy(color_formats.begin(), color_formats.end(), impl->signature.colors.begin());
  impl->signature.samples = samples;

  auto depth = vk<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  auto raster = vk<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkFormat stencil_format = VK_FORMAT_UNDEFINED;
  if (descriptor.depth_stencil) {
    const DepthStencilState& ds = *descriptor.depth_stencil;
    if (!has_depth(ds.format)) return refuse(fmt::format("{} is not a depth format", format_name(ds.format)));
    const TextureFormatFeatures features = format_features(ds.format);
    if (!features.allows_samples(samples)) {
      return refuse(fmt::format("{} samples are not available for {}", samples, format_name(ds.format)));
    }
    depth_format = core->adapter->vk_formats[static_cast<std::size_t>(ds.format)];
    // For a combined format Vulkan expects the same format in both the depth and the stencil
    // field; a depth-only format leaves stencil undefined.
    if (has_stencil(ds.format)) stencil_format = depth_format;
    // On whenever there is a depth attachment, because Vulkan also skips depth writes when the
    // test is off. A pipeline that should not reject anything uses the Always comparison.
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = compare_op(ds.depth_compare);
    // One face that differs from the default is enough to turn the test on for both.
    const bool stencil_used = has_stencil(ds.format) &&
                              (!face_is_default(ds.stencil_front) || !face_is_default(ds.stencil_back));
    depth.stencilTestEnable = stencil_used ? VK_TRUE : VK_FALSE;
    depth.front = stencil_state(ds.stencil_front, ds);
    depth.back = stencil_state(ds.stencil_back, ds);
    impl->writes_depth = ds.depth_write_enabled;
    // Errs towards true: a face that only compares and keeps every value still counts as writing
    // while the write mask is not 0.
    impl->writes_stencil = stencil_used && ds.stencil_write_mask != 0;
    // A clamp on its own does not enable the bias, as there would be nothing to clamp.
    raster.depthBiasEnable = (ds.depth_bias != 0 || ds.depth_bias_slope_scale != 0.0f) ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = static_cast<float>(ds.depth_bias);
    raster.depthBiasSlopeFactor = ds.depth_bias_slope_scale;
    raster.depthBiasClamp = ds.depth_bias_clamp;
  }
  impl->signature.depth = depth_format;
  // Reached by a depth-only pipeline without its depth state, or by a fragment stage with an empty
  // target list.
  if (color_formats.empty() && depth_format == VK_FORMAT_UNDEFINED) return refuse("it has no attachment");

  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Vulkan requires a width of 1.0 unless the wide lines feature is enabled.
  raster.lineWidth = 1.0f;
  raster.cullMode = descriptor.primitive.cull_mode == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                    : descriptor.primitive.cull_mode == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                                       : VK_CULL_MODE_NONE;
  // The viewport is flipped to give WebGPU's y-up clip space; windings are then seen as WebGPU sees them.
  raster.frontFace = descriptor.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;

  auto assembly = vk<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = topology(descriptor.primitive.topology);
  auto viewport = vk<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  // The counts are fixed in the pipeline even though the rectangles themselves are dynamic.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto multisample = vk<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  // Vulkan's sample count bits equal the counts themselves, so 4 samples is the bit with value 4.
  // The cast depends on the power-of-two test above.
  multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
  // A named local gives pSampleMask an address that lasts until the pipeline is created. One
  // 32-bit word is enough for up to 32 samples.
  const VkSampleMask mask = descriptor.multisample.mask;
  multisample.pSampleMask = &mask;
  multisample.alphaToCoverageEnable = descriptor.multisample.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;
  auto blend = vk<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  // Must equal the colour attachment count given to the rendering info below; the two vectors grow
  // together in the target loop, including for unused targets.
  blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  blend.pAttachments = blends.data();
  // Since these are dynamic, recorded commands have to set the viewport and scissor before
  // drawing, and the stencil reference and blend constants wherever the draw uses them.
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  auto dynamic = vk<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamic_states));
  dynamic.pDynamicStates = dynamic_states;

  std::array<VkPipelineShaderStageCreateInfo, 2> shader_stages{};
  std::uint32_t stage_count = 0;
  shader_stages[stage_count] = vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  shader_stages[stage_count].stage = VK_SHADER_STAGE_VERTEX_BIT;
  const auto vertex = stage_module(descriptor.vertex.module, descriptor.vertex.entry_point, wgsl::ShaderStage::Vertex);
  if (!vertex) return refuse(fmt::format("the module has no vertex entry point '{}'", descriptor.vertex.entry_point));
  shader_stages[stage_count].module = vertex->first;
  shader_stages[stage_count].pName = vertex->second;
  ++stage_count;
  // Without a fragment stage the count stays at 1 and the second array element is not read, which
  // suits a depth-only pipeline.
  if (descriptor.fragment) {
    if (!descriptor.fragment->module) return refuse("the fragment stage has no module");
    const auto fragment = stage_module(descriptor.fragment->module, descriptor.fragment->entry_point, wgsl::ShaderStage::Fragment);
    if (!fragment) return refuse(fmt::format("the module has no fragment entry point '{}'", descriptor.fragment->entry_point));
    shader_stages[stage_count] = vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    shader_stages[stage_count].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    shader_stages[stage_count].module = fragment->first;
    shader_stages[stage_count].pName = fragment->second;
    ++stage_count;
  }

  // Takes the place of a render pass: chained through pNext, it tells Vulkan the attachment
  // formats. They must agree with the attachments bound when the pipeline is used.
  auto rendering = vk<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat = depth_format;
  rendering.stencilAttachmentFormat = stencil_format;

  auto info = vk<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.pNext = &rendering;
  info.stageCount = stage_count;
  info.pStages = shader_stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = impl->layout->layout;
  const VkResult created = vkCreateGraphicsPipelines(core->device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline);
  if (created != VK_SUCCESS) {
    // Called to report the result to the core; its return value is not needed, as failure is
    // already known here.
    core->check(created, "vkCreateGraphicsPipelines");
    // Leaves a null handle for the destructor, which runs when impl goes away on this return.
    impl->pipeline = VK_NULL_HANDLE;
    return refuse(fmt::format("the driver refused it (VkResult {})", static_cast<int>(created)));
  }
  return RenderPipeline(std::move(impl));
}

}  // namespace render::gpuapi
