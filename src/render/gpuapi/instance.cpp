// The instance (Vulkan instance, validation layer, debug messenger) and adapters (physical devices with their
// features, limits and per-format capabilities, after the mask).
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"
#include "util/ascii.h"

namespace render::gpuapi {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The user pointer is the Impl that messenger_info() stored in pUserData, so that object must
// outlive each Vulkan call that can report a message. Returning VK_FALSE lets the Vulkan call that
// raised the message carry on; VK_TRUE would make it abort.
VKAPI_ATTR VkBool32 VKAPI_CALL on_vulkan_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* instance = static_cast<Instance::Impl*>(user);
  DebugMessage message;
  // messenger_info() subscribes to warnings and errors only, so whatever lacks the error bit here
  // is a warning. Widening that mask means adding cases here too.
  message.severity = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0 ? DebugMessage::Severity::Error
                                                                                      : DebugMessage::Severity::Warning;
  message.text = data != nullptr && data->pMessage != nullptr ? data->pMessage : "(no text)";
  instance->debug_message(std::move(message));
  return VK_FALSE;
}

// Used twice by Instance::create(): chained into the instance's create info, and again for the
// messenger that lives as long as the instance. It keeps the raw pointer, so the Impl must not
// move afterwards.
VkDebugUtilsMessengerCreateInfoEXT messenger_info(Instance::Impl* instance) {
  auto info = vk<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  // Not the performance hints: the layer keeps every image in the general layout on purpose (see command.cpp).
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  info.pfnUserCallback = on_vulkan_message;
  info.pUserData = instance;
  return info;
}

// The first enumeration call only yields the count, the second fills the array. With no layers
// installed the vector is empty and the answer is false.
bool has_layer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}

// A null layer lists what the loader and the drivers offer; a layer name lists only the extensions
// that this layer brings itself. The caller has to ask for both to see everything.
std::vector<std::string> instance_extensions(const char* layer) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
  std::vector<VkExtensionProperties> props(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, props.data());
  std::vector<std::string> names;
  for (const auto& p : props) names.emplace_back(p.extensionName);
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

DeviceType device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// Saturates instead of cutting off the high bits: 0x100000000 becomes 0xffffffff, where a plain
// cast would give 0.
std::uint32_t clamp_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xffffffffu)); }

// The largest buffer size comes in separately because VkPhysicalDeviceLimits has no such field;
// request_adapter() reads it from the maintenance 4 properties. Values capped with std::min stay
// at the cap however much the device reports.
Limits vulkan_limits(const VkPhysicalDeviceLimits& v, std::uint64_t max_buffer_size) {
  Limits l;
  l.max_texture_dimension_1d = v.maxImageDimension1D;
  // One limit has to hold for both flat and cube textures, so the smaller of the two counts.
  l.max_texture_dimension_2d = std::min(v.maxImageDimension2D, v.maxImageDimensionCube);
  l.max_texture_dimension_3d = v.maxImageDimension3D;
  l.max_texture_array_layers = v.maxImageArrayLayers;
  l.max_bind_groups = std::min(v.maxBoundDescriptorSets, 8u);
  // Both parts take the same caps as max_bind_groups and max_vertex_buffers, so the sum agrees
  // with them: a device with 32 sets and 32 vertex bindings gets 8 + 16 = 24. Change the caps in
  // all these places together.
  l.max_bind_groups_plus_vertex_buffers = std::min(v.maxBoundDescriptorSets, 8u) + std::min(v.maxVertexInputBindings, 16u);
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = v.maxDescriptorSetUniformBuffersDynamic;
  l.max_dynamic_storage_buffers_per_pipeline_layout = v.maxDescriptorSetStorageBuffersDynamic;
  l.max_sampled_textures_per_shader_stage = v.maxPerStageDescriptorSampledImages;
  l.max_samplers_per_shader_stage = v.maxPerStageDescriptorSamplers;
  l.max_storage_buffers_per_shader_stage = v.maxPerStageDescriptorStorageBuffers;
  l.max_storage_textures_per_shader_stage = v.maxPerStageDescriptorStorageImages;
  l.max_uniform_buffers_per_shader_stage = v.maxPerStageDescriptorUniformBuffers;
  l.max_uniform_buffer_binding_size = v.maxUniformBufferRange;
  l.max_storage_buffer_binding_size = v.maxStorageBufferRange;
  // The lower bound of 1 keeps the alignment from ever being zero, so offsets can be divided by it
  // or rounded to it.
  l.min_uniform_buffer_offset_alignment = clamp_u32(std::max<VkDeviceSize>(v.minUniformBufferOffsetAlignment, 1));
  l.min_storage_buffer_offset_alignment = clamp_u32(std::max<VkDeviceSize>(v.minStorageBufferOffsetAlignment, 1));
  l.max_vertex_buffers = std::min(v.maxVertexInputBindings, 16u);
  l.max_buffer_size = max_buffer_size;
  l.max_vertex_attributes = std::min(v.maxVertexInputAttributes, 32u);
  l.max_vertex_buffer_array_stride = v.maxVertexInputBindingStride;
  // Vulkan counts scalar components while this limit counts variables of up to four components, so
  // 128 components give 32 variables.
  l.max_inter_stage_shader_variables = v.maxVertexOutputComponents / 4;
  l.max_color_attachments = std::min(v.maxColorAttachments, 8u);
  l.max_color_attachment_bytes_per_sample = 128;
  l.max_compute_workgroup_storage_size = v.maxComputeSharedMemorySize;
  l.max_compute_invocations_per_workgroup = v.maxComputeWorkGroupInvocations;
  l.max_compute_workgroup_size_x = v.maxComputeWorkGroupSize[0];
  l.max_compute_workgroup_size_y = v.maxComputeWorkGroupSize[1];
  l.max_compute_workgroup_size_z = v.maxComputeWorkGroupSize[2];
  // Vulkan has a limit for each axis but there is one number here, so the smallest axis decides:
  // 65535, 65535 and 1024 give 1024.
  l.max_compute_workgroups_per_dimension =
      std::min({v.maxComputeWorkGroupCount[0], v.maxComputeWorkGroupCount[1], v.maxComputeWorkGroupCount[2]});
  l.max_non_sampler_bindings = 0xffffffffu;
  // Added in 64 bits because a driver may report 0xffffffff for "no limit"; in 32 bits, 0xffffffff
  // + 1 would wrap to 0. The clamp then brings the sum back to 0xffffffff.
  l.max_buffers_and_acceleration_structures_per_shader_stage =
      clamp_u32(std::uint64_t{v.maxPerStageDescriptorUniformBuffers} + v.maxPerStageDescriptorStorageBuffers);
  // Binding arrays, immediate data, mesh and task shaders, multiview and ray tracing are not offered.
  l.max_binding_array_elements_per_shader_stage = 0;
  l.max_binding_array_sampler_elements_per_shader_stage = 0;
  l.max_immediate_size = 0;
  l.max_task_workgroup_total_count = 0;
  l.max_task_workgroups_per_dimension = 0;
  l.max_mesh_multiview_view_count = 0;
  l.max_mesh_output_vertices = 0;
  l.max_mesh_output_primitives = 0;
  l.max_multiview_view_count = 0;
  l.max_acceleration_structures_per_shader_stage = 0;
  l.max_blas_primitive_count = 0;
  l.max_blas_geometry_count = 0;
  l.max_tlas_instance_count = 0;
  l.max_ray_recursion_depth = 0;
  return l;
}

// The mask drops the bits for 32 and 64 samples: 0x4f (1, 2, 4, 8 and 64) becomes 0x0f.
std::uint32_t sample_bits(VkSampleCountFlags flags) {
  // VkSampleCountFlagBits are 1, 2, 4, 8, 16 for as many samples: the same bits as ours.
  return static_cast<std::uint32_t>(flags) & 0x1f;
}

// Works out what one format can do with optimal tiling. `chosen` is written in every case, also
// when the format turns out unusable, and names the Vulkan format that the returned features
// describe: the row's own or its fallback.
TextureFormatFeatures vulkan_format_features(VkPhysicalDevice physical, const VkPhysicalDeviceLimits& limits,
                                             const FormatRow& row, VkFormat& chosen) {
  auto features_of = [&](VkFormat f) {
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(physical, f, &props);
    return props.optimalTilingFeatures;
  };
  chosen = row.vk;
  VkFormatFeatureFlags flags = features_of(row.vk);
  // The least a format must do to count as supported: colour formats must be sampleable, all
  // others must work as a depth-stencil attachment.
  const VkFormatFeatureFlags needed = row.kind == FormatKind::Color
                                          ? VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT
                                          : VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  // The fallback is tried only when the first choice misses that minimum. From here on the flags
  // belong to the fallback, so capabilities of the two formats are never mixed.
  if ((flags & needed) == 0 && row.fallback != VK_FORMAT_UNDEFINED) {
    chosen = row.fallback;
    flags = features_of(row.fallback);
  }
  TextureFormatFeatures out;
  // Neither format is usable, so the caller gets the default-constructed features.
  if ((flags & needed) == 0) return out;
  const bool renderable = (flags & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
  if (flags & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) out.allowed_usages = out.allowed_usages | TextureUsage::CopySrc;
  if (flags & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) out.allowed_usages = out.allowed_usages | TextureUsage::CopyDst;
  if (flags & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) out.allowed_usages = out.allowed_usages | TextureUsage::TextureBinding;
  if (flags & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) out.allowed_usages = out.allowed_usages | TextureUsage::StorageBinding;
  if (renderable) out.allowed_usages = out.allowed_usages | TextureUsage::RenderAttachment;
  out.filterable = (flags & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
  out.blendable = (flags & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
  // A bit mask, not a number: bit value 1 stands for single sampling. It stays at that for formats
  // that cannot be rendered to, and when the image query below fails.
  out.sample_counts = 1;
  if (renderable) {
    VkImageFormatProperties image{};
    const VkImageUsageFlags usage = row.kind == FormatKind::Color ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT
                                                                  : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // The per-format flags say nothing about sample counts, so the device is asked about a 2D
    // attachment image of the chosen format.
    if (vkGetPhysicalDeviceImageFormatProperties(physical, chosen, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                                 &image) == VK_SUCCESS) {
      // A count is usable only if both the image and the framebuffer allow it: image counts 0x0f
      // with framebuffer counts 0x05 leave 0x05, that is 1 and 4 samples.
      VkSampleCountFlags counts = image.sampleCounts;
      if (row.kind == FormatKind::Color) counts &= limits.framebufferColorSampleCounts;
      else counts &= limits.framebufferDepthSampleCounts;
      out.sample_counts = sample_bits(counts) | 1u;
    }
    // Resolving needs a colour format with at least one count above 1; a mask of exactly 1 means
    // there is nothing to resolve.
    out.multisample_resolve = row.kind == FormatKind::Color && out.sample_counts != 1 &&
                              (flags & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0;
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(util::trim(text)); }

}  // namespace

// Runs on whatever thread Vulkan reports from. A message is not tied to a device, so after the
// handler has seen it, each device still alive gets it as an error, warnings included.
void Instance::Impl::debug_message(DebugMessage message) {
  if (on_debug_message) on_debug_message(message);
  // Strong references are collected under the lock and used after it is released, so
  // report_error() never runs with devices_lock held. They also keep each device alive until the
  // function ends; if one of them is the last reference, the device is destroyed here, again
  // outside the lock.
  std::vector<std::shared_ptr<DeviceCore>> live;
  {
    std::lock_guard lock(devices_lock);
    for (const auto& weak : devices) {
      if (auto device = weak.lock()) live.push_back(std::move(device));
    }
  }
  for (const auto& device : live) device->report_error(message.text);
}

// The messenger is a child of the instance and has to go first. Its destroy function belongs to an
// extension, so it is looked up at run time. Messages raised by vkDestroyInstance can still reach
// this object, which works because the members are destroyed only after this body has run.
Instance::Impl::~Impl() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Does not report failure itself: without the Vulkan back end, or when vkCreateInstance fails, it
// still returns an Instance, and request_adapter() later gives the reason.
Instance Instance::create(InstanceDescriptor descriptor) {
  Instance result;
  // The Impl is made on the heap before anything else because its address goes to Vulkan as the
  // callback's user pointer; returning `result` moves only the shared pointer.
  result.impl_ = std::make_shared<Impl>();
  Impl& impl = *result.impl_;
  impl.backends = descriptor.backends;
  impl.mask = std::move(descriptor.mask);
  impl.on_debug_message = std::move(descriptor.on_debug_message);
  if (!has_any(impl.backends, Backends::Vulkan)) return result;

  std::vector<std::string> available = instance_extensions(nullptr);
  std::vector<const char*> extensions;
  std::vector<const char*> layers;
  // Validation that is asked for but not installed is left out quietly; has_validation() tells
  // what was really turned on.
  const bool validation = descriptor.validation && has_layer(kValidationLayer);
  bool debug_utils = false;
  std::vector<std::string> layer_extensions;
  if (validation) {
    layers.push_back(kValidationLayer);
    layer_extensions = instance_extensions(kValidationLayer);
  }
  // An extension may come from the validation layer rather than from a driver, so both lists
  // count. The layer's list stays empty unless the layer is enabled, so nothing is requested from
  // a layer that is not loaded.
  auto offered = [&](std::string_view name) { return contains(available, name) || contains(layer_extensions, name); };
  // Validation alone is enough to want messages, even with no handler set, because debug_message()
  // also passes them to the devices.
  if (offered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) && (validation || impl.on_debug_message)) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    debug_utils = true;
  }
  const bool validation_features = validation && offered(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  if (validation_features) extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  // The xlib extension depends on the general surface extension, hence the nesting: it is never
  // requested without it.
  if (offered(VK_KHR_SURFACE_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    if (offered("VK_KHR_xlib_surface")) {
      extensions.push_back("VK_KHR_xlib_surface");
      impl.has_xlib_surface = true;
    }
  }

  auto app = vk<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "orvik";
  app.pEngineName = "orvik";
  app.apiVersion = VK_API_VERSION_1_3;
  auto info = vk<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // Messages of the instance's own creation and end go through this one.
  VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info(&impl);
  // `tail` points at the pNext slot where the next structure belongs. With both parts on, the
  // chain is info, messenger, features; without debug utils it is info, features. All these
  // structures are locals that must live until vkCreateInstance returns.
  const void** tail = &info.pNext;
  if (debug_utils) {
    *tail = &messenger;
    tail = const_cast<const void**>(&messenger.pNext);
  }
  const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  auto features = vk<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  // This structure may be chained only when its extension is enabled, so the caller's wish alone
  // is not enough.
  if (validation_features && descriptor.synchronization_validation) *tail = &features;

  const VkResult created = vkCreateInstance(&info, nullptr, &impl.instance);
  if (created != VK_SUCCESS) {
    // After a failed call the handle must read as null, since both the destructor and
    // request_adapter() test it to see whether there is an instance.
    impl.instance = VK_NULL_HANDLE;
    impl.failure = fmt::format("the Vulkan instance cannot be made (VkResult {})", static_cast<int>(created));
    return result;
  }
  impl.validation = validation;
  if (debug_utils) {
    // The same structure is reused for the lasting messenger. Its pNext may still point at the
    // validation features, which belong to instance creation only, so the chain is cut first.
    messenger.pNext = nullptr;
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create != nullptr) create(impl.instance, &messenger, nullptr, &impl.messenger);
  }
  return result;
}

bool Instance::has_validation() const { return impl_ != nullptr && impl_->validation; }

// Picks the physical device with the highest rank among those that meet the requirements, then
// fills an Adapter with its properties as changed by the mask. Devices that are turned down leave
// a reason in `refused`, which becomes the error text if none is left.
Result<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  if (impl_ == nullptr) return util::fail("no instance");
  if (!has_any(impl_->backends, Backends::Vulkan)) {
    std::string asked;
    // Lists only back ends other than Vulkan, since this branch runs when Vulkan was not asked
    // for. Metal and Gl together read "metal, gl".
    const std::pair<Backends, std::string_view> names[] = {{Backends::Metal, "metal"},
                                                          {Backends::Dx12, "dx12"},
                                                          {Backends::Gl, "gl"},
                                                          {Backends::BrowserWebGpu, "webgpu"}};
    for (const auto& [bit, name] : names) {
      if (has_any(impl_->backends, bit)) asked += asked.empty() ? std::string(name) : fmt::format(", {}", name);
    }
    return util::fail(fmt::format("no adapter on the back ends asked for ({}); this build has only vulkan",
                                  asked.empty() ? "none" : asked));
  }
  if (impl_->instance == VK_NULL_HANDLE) return util::fail(impl_->failure);

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(impl_->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(impl_->instance, &count, physicals.data());

  struct Candidate {
    VkPhysicalDevice physical;
    std::uint32_t family;
    int rank;
  };
  std::optional<Candidate> best;
  std::string refused;
  for (VkPhysicalDevice physical : physicals) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(physical, &props);
    // Checked before the feature query because the Vulkan 1.3 feature structure chained below is
    // defined only for devices of that version.
    if (props.apiVersion < VK_API_VERSION_1_3) {
      refused += fmt::format("{} has only Vulkan {}.{}; ", props.deviceName, VK_API_VERSION_MAJOR(props.apiVersion),
                             VK_API_VERSION_MINOR(props.apiVersion));
      continue;
    }
    auto v13 = vk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    auto v12 = vk<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    // One call fills the whole chain: f2, then v12, then v13.
    v12.pNext = &v13;
    auto f2 = vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    f2.pNext = &v12;
    vkGetPhysicalDeviceFeatures2(physical, &f2);
    if (!v13.dynamicRendering || !v13.synchronization2 || !v12.timelineSemaphore) {
      refused += fmt::format("{} lacks dynamic rendering, synchronization 2 or timeline semaphores; ", props.deviceName);
      continue;
    }
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> family_props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, family_props.data());
    // Takes the first graphics family and, if a surface is given, the first one that can also
    // present to it. With a null pointer or an empty Surface the presentation test is skipped.
    std::optional<std::uint32_t> family;
    for (std::uint32_t i = 0; i < families; ++i) {
      if ((family_props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
      if (options.compatible_surface != nullptr && *options.compatible_surface) {
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, options.compatible_surface->impl()->surface, &supported);
        if (!supported) continue;
      }
      family = i;
      break;
    }
    if (!family) {
      refused += fmt::format("{} has no graphics queue{}; ", props.deviceName,
                             options.compatible_surface != nullptr ? " that presents to the surface" : "");
      continue;
    }
    const DeviceType type = device_type(props.deviceType);
    // Skipped without a reason in `refused`, so a machine with only real GPUs ends in the plain
    // "no adapter fits the request".
    if (options.force_fallback_adapter && type != DeviceType::Cpu) continue;
    // With a discrete and an integrated GPU the ranks are normally 5 and 4, so the discrete one
    // wins; with LowPower they are 3 and 5, so the integrated one does. A CPU device loses to any
    // GPU type listed here.
    int rank = 0;
    switch (type) {
      case DeviceType::DiscreteGpu: rank = options.power_preference == PowerPreference::LowPower ? 3 : 5; break;
      case DeviceType::IntegratedGpu: rank = options.power_preference == PowerPreference::LowPower ? 5 : 4; break;
      case DeviceType::VirtualGpu: rank = 2; break;
      case DeviceType::Cpu: rank = 1; break;
      default: rank = 0; break;
    }
    // Strictly greater, so of two devices with equal rank the one the loader lists first is kept.
    if (!best || rank > best->rank) best = Candidate{physical, *family, rank};
  }
  if (!best) {
    if (physicals.empty()) return util::fail("the Vulkan loader found no driver");
    // Each reason ends in "; ", and the substr removes the last two characters.
    return util::fail(refused.empty() ? std::string("no adapter fits the request")
                                      : fmt::format("no adapter fits: {}", refused.substr(0, refused.size() - 2)));
  }

  auto adapter = std::make_shared<Adapter::Impl>();
  // The adapter shares ownership of the instance because the physical device handle is valid only
  // while the VkInstance exists.
  adapter->instance = impl_;
  adapter->physical = best->physical;
  adapter->queue_family = best->family;
  auto m4 = vk<VkPhysicalDeviceMaintenance4Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES);
  auto p12 = vk<VkPhysicalDeviceVulkan12Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES);
  // Chained as p2, p12, m4. The driver's name comes from p12 and the largest buffer size from m4.
  p12.pNext = &m4;
  auto p2 = vk<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  p2.pNext = &p12;
  vkGetPhysicalDeviceProperties2(best->physical, &p2);
  adapter->properties = p2.properties;
  adapter->timestamp_period = p2.properties.limits.timestampPeriod;
  adapter->max_anisotropy = p2.properties.limits.maxSamplerAnisotropy;
  AdapterInfo& info = adapter->info;
  info.name = p2.properties.deviceName;
  // The mask changes only the back end that is reported; the calls still go to Vulkan.
  info.backend = impl_->mask.backend.value_or(Backend::Vulkan);
  info.driver = trimmed(p12.driverName);
  info.driver_info = trimmed(p12.driverInfo);
  info.device_type = device_type(p2.properties.deviceType);
  info.vendor = p2.properties.vendorID;
  info.device = p2.properties.deviceID;

  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(best->physical, &features);
  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(best->physical, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family_props(families);
  vkGetPhysicalDeviceQueueFamilyProperties(best->physical, &families, family_props.data());
  Features offered = Features::TextureAdapterSpecificFormatFeatures;
  if (features.textureCompressionBC) offered = offered | Features::TextureCompressionBc;
  // Both are needed: the device-wide flag, and a nonzero bit count on the very family chosen
  // above, since zero valid bits means that queue cannot write timestamps.
  if (p2.properties.limits.timestampComputeAndGraphics && family_props[best->family].timestampValidBits > 0) {
    offered = offered | Features::TimestampQuery;
  }
  // Hidden features are removed before the format table is built, so the loop below tests what is
  // left and hiding a feature also takes away the format capabilities that depend on it.
  adapter->features = without(offered, impl_->mask.hidden_features);

  adapter->limits = vulkan_limits(p2.properties.limits, m4.maxBufferSize);
  // The mask can lower this limit but not raise it above what the device reports.
  if (impl_->mask.max_buffer_size) {
    adapter->limits.max_buffer_size = std::min(adapter->limits.max_buffer_size, *impl_->mask.max_buffer_size);
  }

  // The enum value is the array index, so the TextureFormat values must run from 0 without gaps up
  // to kTextureFormatCount. vk_formats and format_features share this order.
  for (std::size_t i = 0; i < kTextureFormatCount; ++i) {
    const FormatRow& row = format_row(static_cast<TextureFormat>(i));
    TextureFormatFeatures out = vulkan_format_features(best->physical, p2.properties.limits, row, adapter->vk_formats[i]);
    // Compressed formats are emptied when BC compression is missing or hidden by the mask, even if
    // the driver reports them as usable.
    if (row.compressed && !has_all(adapter->features, Features::TextureCompressionBc)) out = {};
    // Without the adapter's own format capabilities only WebGPU's baseline counts remain.
    if (!has_all(adapter->features, Features::TextureAdapterSpecificFormatFeatures)) out.sample_counts &= 1u | 4u;
    // Applied last, so the mask's counts replace those found above rather than narrowing them.
    // Single sampling is always put back: an entry of 4 gives 5. If a format is listed twice, the
    // later entry wins.
    for (const auto& over : impl_->mask.sample_counts) {
      if (over.format == row.format) out.sample_counts = over.sample_counts | 1u;
    }
    adapter->format_features[i] = out;
  }
  return Adapter(std::move(adapter));
}

// info() and limits() return references into the Impl, good only as long as it lives. The values
// already include the mask.
const AdapterInfo& Adapter::info() const { return impl_->info; }
Features Adapter::features() const { return impl_->features; }
const Limits& Adapter::limits() const { return impl_->limits; }
// Uses the same enum-as-index order in which request_adapter() filled the table, and returns a
// copy.
TextureFormatFeatures Adapter::format_features(TextureFormat format) const {
  return impl_->format_features[static_cast<std::size_t>(format)];
}

// Asks only about the queue family picked in request_adapter(). An adapter requested without
// compatible_surface may therefore answer false although another family of the same device could
// present. An empty Surface is simply not supported.
bool Adapter::is_surface_supported(const Surface& surface) const {
  if (!surface) return false;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(impl_->physical, impl_->queue_family, surface.impl()->surface, &supported);
  return supported == VK_TRUE;
}

}  // namespace render::gpuapi
