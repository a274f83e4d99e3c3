// Window surfaces: an X11 window's Vulkan surface, its swapchain, acquiring and presenting.
#include <algorithm>

#include <fmt/format.h>

#include "render/gpuapi/detail/vk.h"

// Xlib's macros would clash with names here; only its two types are wanted.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>
#undef None
#undef Success
#undef Always
#undef Status
#undef Bool

namespace render::gpuapi {
namespace {

// Turns a Vulkan handle into the 64-bit number that DeviceCore::defer takes, so semaphores and
// swapchains go through one queue of late destruction.
template <class T>
std::uint64_t handle_of(T handle) {
  return reinterpret_cast<std::uint64_t>(handle);
}

// One second, in nanoseconds. get_current_texture() holds the surface's lock while it waits, so a
// configure() or present() on another thread can be held up that long.
constexpr std::uint64_t kAcquireTimeoutNs = 1'000'000'000;

// A present is not fenced, so the serial of the last submit does not cover its wait on the present
// semaphore: only an idle queue shows that a swapchain's semaphores are free to go.
void wait_for_presents(DeviceCore& core) {
  // With the device lost there is no wait, and the callers carry on with their teardown.
  if (core.lost.load()) return;
  // Vulkan wants a queue used by one thread at a time. The lock is kept for the whole wait, so no
  // submit made under it can slip in before the queue is idle.
  std::lock_guard queue(core.queue_lock);
  core.check(vkQueueWaitIdle(core.queue), "vkQueueWaitIdle");
}

// Looks the format table up backwards: rows are tried in enum order and the first uncompressed
// color row with this VkFormat wins. A format without such a row gives nullopt, and capabilities()
// then leaves it out.
std::optional<TextureFormat> surface_format(VkFormat format) {
  for (std::size_t i = 0; i < kTextureFormatCount; ++i) {
    const FormatRow& row = format_row(static_cast<TextureFormat>(i));
    if (row.kind == FormatKind::Color && !row.compressed && row.vk == format) return row.format;
  }
  return std::nullopt;
}

VkPresentModeKHR present_mode(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
  }
  // Reached for a value outside the enum. Fifo is the one mode Vulkan requires surfaces to
  // support.
  return VK_PRESENT_MODE_FIFO_KHR;
}

// The source mask covers any earlier write to the image. The destination access is 0 because the
// presentation engine's reads are made visible by the semaphore the present waits on, not by a
// barrier.
void move_image(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  record_layout_move(
      cb, {.image = image, .from = from, .to = to, .src_access = VK_ACCESS_2_MEMORY_WRITE_BIT, .dst_access = 0});
}

}  // namespace

// Each condition that would make the Vulkan call invalid is refused with a text first, so the
// create call sees a live instance, the X11 extension, a display and a window.
Result<Surface> Instance::create_surface(const SurfaceSource& source) const {
  if (impl_ == nullptr || impl_->instance == VK_NULL_HANDLE) return util::fail("no Vulkan instance");
  if (!impl_->has_xlib_surface) return util::fail("the Vulkan loader offers no X11 surfaces");
  if (source.display == nullptr || source.window == 0) return util::fail("no X11 display or window");
  auto info = vk<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
  info.dpy = static_cast<Display*>(source.display);
  info.window = static_cast<Window>(source.window);
  auto impl = std::make_shared<Surface::Impl>();
  // The destructor reaches the VkInstance through this field when it destroys the surface.
  impl->instance = impl_;
  const VkResult created = vkCreateXlibSurfaceKHR(impl_->instance, &info, nullptr, &impl->surface);
  if (created != VK_SUCCESS) return util::fail(fmt::format("the window's surface cannot be made (VkResult {})", static_cast<int>(created)));
  return Surface(std::move(impl));
}

Surface::Impl::~Impl() {
  if (swapchain) {
    // The swapchain must go before the surface it belongs to.
    auto core = swapchain->core;
    // Swapchain's destructor defers its semaphores by submit serial, which says nothing about
    // presents. Idling the queue first covers that gap.
    wait_for_presents(*core);
    // The acquired texture refers to the swapchain too, so both references are dropped before the
    // poll.
    acquired.reset();
    swapchain.reset();
    // The swapchain's destructor hands its objects to defer() instead of destroying them, which is
    // why a poll stands between the reset and vkDestroySurfaceKHR. It goes through the local
    // `core`, as the swapchain may be gone by now.
    core->poll(PollType::Poll);
  }
  if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

// Runs when the last reference goes, which may be a texture's and not the surface's. Whoever drops
// a swapchain that has presented should call wait_for_presents() first.
Swapchain::~Swapchain() {
  for (VkSemaphore s : acquire_semaphores) core->defer(VK_OBJECT_TYPE_SEMAPHORE, handle_of(s));
  for (VkSemaphore s : present_semaphores) core->defer(VK_OBJECT_TYPE_SEMAPHORE, handle_of(s));
  core->defer(VK_OBJECT_TYPE_SWAPCHAIN_KHR, handle_of(swapchain));
}

// Translates what the driver reports into this API's enums and drops what has no counterpart.
// configure() checks its request against this same list, so a value left out here is refused
// there.
SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  VkPhysicalDevice physical = adapter.impl()->physical;
  std::uint32_t count = 0;
  // The usual Vulkan pair of calls: the first gives the count, the second fills an array of that
  // size.
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &count, formats.data());
  for (const auto& f : formats) {
    // configure() creates its swapchains in this color space, so a format offered solely in
    // another one could not be used.
    if (f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
    if (auto format = surface_format(f.format)) {
      // Keeps the first of any repeated format, so the list stays in the driver's order.
      if (std::find(caps.formats.begin(), caps.formats.end(), *format) == caps.formats.end()) caps.formats.push_back(*format);
    }
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &count, modes.data());
  for (VkPresentModeKHR m : modes) {
    switch (m) {
      case VK_PRESENT_MODE_FIFO_KHR: caps.present_modes.push_back(PresentMode::Fifo); break;
      case VK_PRESENT_MODE_FIFO_RELAXED_KHR: caps.present_modes.push_back(PresentMode::FifoRelaxed); break;
      case VK_PRESENT_MODE_IMMEDIATE_KHR: caps.present_modes.push_back(PresentMode::Immediate); break;
      case VK_PRESENT_MODE_MAILBOX_KHR: caps.present_modes.push_back(PresentMode::Mailbox); break;
      default: break;
    }
  }
  VkSurfaceCapabilitiesKHR vk{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, impl_->surface, &vk);
  // The table's order is the order of alpha_modes. Auto is not reported, since configure()
  // resolves it to one of these four.
  const std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alphas[] = {
      {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
      {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit}};
  for (const auto& [bit, mode] : alphas) {
    if (vk.supportedCompositeAlpha & bit) caps.alpha_modes.push_back(mode);
  }
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) caps.usages = caps.usages | TextureUsage::RenderAttachment;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) caps.usages = caps.usages | TextureUsage::CopySrc;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) caps.usages = caps.usages | TextureUsage::CopyDst;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_SAMPLED_BIT) caps.usages = caps.usages | TextureUsage::TextureBinding;
  return caps;
}

// Validates the request, waits for old work, then builds a complete new Swapchain before putting
// it in place. A refusal before the lock is taken leaves the current swapchain and any acquired
// texture as they were.
Result<void> Surface::configure(const Device& device, const SurfaceConfiguration& configuration) const {
  const auto& core = device.impl()->core;
  auto refuse = [](std::string why) { return util::fail(fmt::format("cannot configure the surface: {}", why)); };
  if (core->lost.load()) return refuse("the device is lost");
  VkPhysicalDevice physical = core->adapter->physical;
  // The raw capabilities are needed besides `offered`, which does not carry the extent limits,
  // image counts and transform used below.
  VkSurfaceCapabilitiesKHR caps{};
  if (!core->check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, impl_->surface, &caps), "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
    return refuse("its capabilities cannot be read");
  }
  const SurfaceCapabilities offered = capabilities(Adapter(core->adapter));
  if (std::find(offered.formats.begin(), offered.formats.end(), configuration.format) == offered.formats.end()) {
    return refuse(fmt::format("it does not offer {}", format_name(configuration.format)));
  }
  if (std::find(offered.present_modes.begin(), offered.present_modes.end(), configuration.present_mode) == offered.present_modes.end()) {
    return refuse("it does not offer that present mode");
  }
  if (!has_all(offered.usages, configuration.usage)) return refuse("it does not offer that usage");
  // Tested on the requested size, because the clamp further down would quietly raise a 0 to the
  // surface's minimum.
  if (configuration.width == 0 || configuration.height == 0) return refuse("a side is 0");
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  switch (configuration.alpha_mode) {
    // Takes the first supported mode in the order opaque, inherit, pre-multiplied,
    // post-multiplied. If none is supported, alpha stays opaque and the test after the switch
    // refuses it.
    case CompositeAlphaMode::Auto:
      for (VkCompositeAlphaFlagBitsKHR bit : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                              VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (caps.supportedCompositeAlpha & bit) {
          alpha = bit;
          break;
        }
      }
      break;
    case CompositeAlphaMode::Opaque: alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR; break;
    case CompositeAlphaMode::PreMultiplied: alpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::PostMultiplied: alpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::Inherit: alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; break;
  }
  if ((caps.supportedCompositeAlpha & alpha) == 0) return refuse("it does not offer that alpha mode");

  // Guards `swapchain` and `acquired` against get_current_texture() and present(). The order is
  // this lock first and queue_lock second, here and in those two; the reverse order could
  // deadlock.
  std::lock_guard lock(impl_->lock);
  // The old images may still be in use: finish with them before the swapchain is replaced.
  if (impl_->swapchain) {
    wait_for_presents(*core);
  } else {
    // On a first configuration there is no present to wait for, so the serial of the last submit
    // is enough.
    core->wait_for(core->last_submitted.load());
  }
  // A texture acquired but not presented is given up here; a present() that follows finds nothing
  // and returns.
  impl_->acquired.reset();
  auto chain = std::make_shared<Swapchain>();
  chain->core = core;
  chain->instance = impl_->instance;
  chain->configuration = configuration;
  chain->vk_format = format_row(configuration.format).vk;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. With limits 1 to 4096, a width of 5000 becomes 4096.
  const VkExtent2D extent{std::clamp(configuration.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
                          std::clamp(configuration.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
  // The stored size is the clamped one, as get_current_texture() compares it with the window and
  // gives it to the texture.
  chain->configuration.width = extent.width;
  chain->configuration.height = extent.height;
  // One image more than the wanted latency: a latency of 2 with a minimum of 2 asks for 3. A
  // maxImageCount of 0 is Vulkan's way of saying there is no upper limit, so it must not be used
  // as one.
  std::uint32_t images = std::max(caps.minImageCount, configuration.desired_maximum_frame_latency + 1);
  if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
  auto info = vk<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = impl_->surface;
  info.minImageCount = images;
  info.imageFormat = chain->vk_format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // Rendering is requested whether or not the configuration names it; the other usages are added
  // on demand.
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (has_any(configuration.usage, TextureUsage::CopySrc)) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (has_any(configuration.usage, TextureUsage::CopyDst)) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (has_any(configuration.usage, TextureUsage::TextureBinding)) info.imageUsage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = present_mode(configuration.present_mode);
  info.clipped = VK_TRUE;
  // A surface can have one live swapchain, so the old one is passed in to be retired. Without it
  // the creation would fail because the window is in use.
  info.oldSwapchain = impl_->swapchain ? impl_->swapchain->swapchain : VK_NULL_HANDLE;
  const VkResult created = vkCreateSwapchainKHR(core->device, &info, nullptr, &chain->swapchain);
  if (created != VK_SUCCESS) {
    core->check(created, "vkCreateSwapchainKHR");
    return refuse(fmt::format("the swapchain cannot be made (VkResult {})", static_cast<int>(created)));
  }
  std::uint32_t count = 0;
  // The driver may make more images than the minimum asked for, so the arrays follow the count it
  // returns.
  vkGetSwapchainImagesKHR(core->device, chain->swapchain, &count, nullptr);
  chain->images.resize(count);
  vkGetSwapchainImagesKHR(core->device, chain->swapchain, &count, chain->images.data());
  chain->textures.resize(count);
  auto semaphore_info = vk<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  // An acquire needs its semaphore before the image index is known, so these are used in turn and
  // not per image, with one to spare: 3 images get 4. Serial 0 stands for a slot no submit has
  // consumed yet.
  for (std::uint32_t i = 0; i <= count; ++i) {
    VkSemaphore s = VK_NULL_HANDLE;
    vkCreateSemaphore(core->device, &semaphore_info, nullptr, &s);
    chain->acquire_semaphores.push_back(s);
    chain->acquire_serials.push_back(0);
  }
  // These are per image: present() picks by image index, and getting an image back from an acquire
  // shows that its earlier present is over.
  for (std::uint32_t i = 0; i < count; ++i) {
    VkSemaphore s = VK_NULL_HANDLE;
    vkCreateSemaphore(core->device, &semaphore_info, nullptr, &s);
    chain->present_semaphores.push_back(s);
  }
  // Done last, so a failed creation does not leave a half-built chain in the surface.
  impl_->swapchain = std::move(chain);
  return {};
}

// Acquires the next image and wraps it as a texture that refers to its swapchain. One texture is
// out at a time: until present() or configure() clears `acquired`, further calls return the
// default result.
SurfaceTexture Surface::get_current_texture() const {
  SurfaceTexture out;
  std::lock_guard lock(impl_->lock);
  if (!impl_->swapchain || impl_->acquired) return out;
  Swapchain& chain = *impl_->swapchain;
  DeviceCore& core = *chain.core;
  if (core.lost.load()) {
    out.status = SurfaceStatus::Lost;
    return out;
  }
  VkSurfaceCapabilitiesKHR caps{};
  const VkResult read = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.adapter->physical, impl_->surface, &caps);
  if (read == VK_ERROR_SURFACE_LOST_KHR) {
    out.status = SurfaceStatus::Lost;
    return out;
  }
  // A window that changed size since the configuration still gives images, of the old size.
  const bool resized = read == VK_SUCCESS && caps.currentExtent.width != 0xffffffffu &&
                       (caps.currentExtent.width != chain.configuration.width || caps.currentExtent.height != chain.configuration.height);
  const std::uint32_t slot = chain.next_acquire;
  // The submit that waited on this slot's semaphore must be finished before an acquire may signal
  // it again.
  core.wait_for(chain.acquire_serials[slot]);
  std::uint32_t index = 0;
  const VkResult result =
      vkAcquireNextImageKHR(core.device, chain.swapchain, kAcquireTimeoutNs, chain.acquire_semaphores[slot], VK_NULL_HANDLE, &index);
  switch (result) {
    // A driver may report success after a resize. Configured at 800x600 with the window now
    // 1024x768, the image is still usable but the status is Suboptimal, which tells the caller to
    // configure again.
    case VK_SUCCESS: out.status = resized ? SurfaceStatus::Suboptimal : SurfaceStatus::Success; break;
    case VK_SUBOPTIMAL_KHR: out.status = SurfaceStatus::Suboptimal; break;
    // This and the failures below return before next_acquire moves on. No image was handed out, so
    // the same slot serves the next try.
    case VK_TIMEOUT:
    case VK_NOT_READY: out.status = SurfaceStatus::Timeout; return out;
    case VK_ERROR_OUT_OF_DATE_KHR: out.status = SurfaceStatus::Outdated; return out;
    case VK_ERROR_SURFACE_LOST_KHR: out.status = SurfaceStatus::Lost; return out;
    default:
      core.check(result, "vkAcquireNextImageKHR");
      out.status = SurfaceStatus::Lost;
      return out;
  }
  // Advances in a ring; with 4 semaphores the slots go 0, 1, 2, 3, 0.
  chain.next_acquire = (slot + 1) % static_cast<std::uint32_t>(chain.acquire_semaphores.size());
  auto texture = std::make_shared<Texture::Impl>();
  texture->core = chain.core;
  texture->image = chain.images[index];
  texture->swapchain = impl_->swapchain;
  texture->image_index = index;
  texture->vk_format = chain.vk_format;
  texture->aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  TextureDescriptor& desc = texture->descriptor;
  desc.label = "surface";
  desc.size = {chain.configuration.width, chain.configuration.height, 1};
  desc.format = chain.configuration.format;
  desc.usage = chain.configuration.usage;
  {
    // present() reads both fields under queue_lock, so they are written under it. A false
    // `transitioned` means the new image's old contents and layout count as undefined.
    std::lock_guard queue(core.queue_lock);
    chain.acquire_wait = chain.acquire_semaphores[slot];
    chain.transitioned = false;
  }
  impl_->acquired = texture;
  out.texture = Texture(std::move(texture));
  return out;
}

// Records one last layout change in its own command buffer, submits it to signal the image's
// present semaphore, then queues the present that waits on it. Without an acquired texture it does
// nothing.
void Surface::present() const {
  std::lock_guard lock(impl_->lock);
  if (!impl_->acquired) return;
  // Moved out at once, so every return below leaves the surface free for another acquire.
  auto texture = std::move(impl_->acquired);
  Swapchain& chain = *texture->swapchain;
  DeviceCore& core = *chain.core;
  std::unique_ptr<Recorder> recorder = core.lost.load() ? nullptr : core.take_recorder();
  if (!recorder) return;
  std::lock_guard queue(core.queue_lock);
  // Asked again under the lock, since the device may have been lost after the first test.
  if (core.lost.load()) {
    core.queue_lock.unlock();
    core.free_recorder(std::move(recorder));
    // The lock_guard unlocks on return, so the mutex has to be held again by then.
    core.queue_lock.lock();
    return;
  }
  // If nothing has touched the image since the acquire, it is still undefined and its contents may
  // be discarded; otherwise it is in the general layout.
  move_image(recorder->buffer, texture->image, chain.transitioned ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  vkEndCommandBuffer(recorder->buffer);
  recorder->recording = false;
  // Keeps the texture, and through it the swapchain, with the recorder whose commands use the
  // image.
  recorder->retained.push_back(texture);
  std::array<VkSemaphore, 1> waits{chain.acquire_wait};
  // A binary semaphore can be waited on once per signal. If acquire_wait is already null, this
  // submit has nothing to wait for; otherwise the field is cleared so that no later submit waits
  // on it again.
  const std::size_t wait_count = chain.acquire_wait != VK_NULL_HANDLE ? 1 : 0;
  const VkSemaphore consumed = chain.acquire_wait;
  chain.acquire_wait = VK_NULL_HANDLE;
  const std::array<VkSemaphore, 1> signals{chain.present_semaphores[texture->image_index]};
  std::array<std::unique_ptr<Recorder>, 1> one{std::move(recorder)};
  core.submit_locked(one, std::span(waits.data(), wait_count), signals);
  if (consumed != VK_NULL_HANDLE) {
    // acquire_wait holds the semaphore but not its slot, so the slot is searched for. queue_lock
    // is still held, so last_submitted is this submit's serial, the one get_current_texture()
    // waits for before reusing the slot.
    for (std::size_t s = 0; s < chain.acquire_semaphores.size(); ++s) {
      if (chain.acquire_semaphores[s] == consumed) chain.acquire_serials[s] = core.last_submitted.load();
    }
  }
  auto info = vk<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &signals[0];
  info.swapchainCount = 1;
  info.pSwapchains = &chain.swapchain;
  info.pImageIndices = &texture->image_index;
  // Presenting counts as use of the queue, so it also happens under queue_lock.
  const VkResult result = vkQueuePresentKHR(core.queue, &info);
  // An out-of-date or suboptimal swapchain shows at the next acquire.
  if (result == VK_ERROR_DEVICE_LOST) core.check(result, "vkQueuePresentKHR");
}

}  // namespace render::gpuapi
