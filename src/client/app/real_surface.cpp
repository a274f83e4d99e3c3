/*
 * Forwards the frame's GPU and surface calls to the render layer, with a shared context supplying
 * the adapter and the device. The surface side also keeps the acquired image: acquire stores it,
 * drawing may use it, and present or a new configuration lets it go.
 */
#include "client/app/real_surface.h"

namespace app {

std::optional<std::string> ContextGpu::lost_reason() const { return render::gpu::recorded_lost_reason(*context_); }
std::optional<std::string> ContextGpu::poll_lost_reason() { return render::gpu::poll_lost_reason(*context_); }
std::vector<std::string> ContextGpu::take_errors() { return render::gpu::take_errors(*context_); }
std::string ContextGpu::failure_report(std::string_view message) { return render::gpu::failure_report(*context_, message); }
std::uint32_t ContextGpu::format_sample_counts(gpuapi::TextureFormat format) const {
  return context_->adapter.format_features(format).sample_counts;
}
bool ContextGpu::has_adapter_specific_formats() const {
  return gpuapi::has_all(context_->device.features(), gpuapi::Features::TextureAdapterSpecificFormatFeatures);
}

gpuapi::SurfaceCapabilities WindowSurface::capabilities() const { return surface_.capabilities(context_->adapter); }

std::expected<void, std::string> WindowSurface::configure(const gpuapi::SurfaceConfiguration& configuration) {
  // Dropped before the surface is configured, so no image of the old configuration is held even
  // when configuring fails.
  image_ = {};
  auto configured = surface_.configure(context_->device, configuration);
  if (!configured) return std::unexpected(configured.error().message);
  return {};
}

gpuapi::SurfaceStatus WindowSurface::acquire() {
  gpuapi::SurfaceTexture acquired = surface_.get_current_texture();
  // Replaces the held image whatever the status is; only the texture is moved out, so the status
  // can still be read.
  image_ = std::move(acquired.texture);
  return acquired.status;
}

void WindowSurface::present() {
  surface_.present();
  // Let go only after presenting, so the image is held for the whole of the call.
  image_ = {};
}

}  // namespace app
