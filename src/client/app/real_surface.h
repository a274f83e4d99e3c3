// The GPU layer behind the frame's interfaces: the GPU context's trouble record as `Gpu` and the window's
// surface as `Surface`, holding the acquired image until present.
#pragma once

#include <memory>

#include "client/app/surface.h"
#include "render/gpu/context.h"

namespace app {

class ContextGpu final : public Gpu {
 public:
  explicit ContextGpu(std::shared_ptr<render::gpu::GpuContext> context) : context_(std::move(context)) {}
  std::optional<std::string> lost_reason() const override;
  std::optional<std::string> poll_lost_reason() override;
  std::vector<std::string> take_errors() override;
  std::string failure_report(std::string_view message) override;
  std::uint32_t format_sample_counts(gpuapi::TextureFormat format) const override;
  bool has_adapter_specific_formats() const override;
  const std::shared_ptr<render::gpu::GpuContext>& context() const { return context_; }

 private:
  std::shared_ptr<render::gpu::GpuContext> context_;
};

class WindowSurface final : public Surface {
 public:
  WindowSurface(gpuapi::Surface surface, std::shared_ptr<render::gpu::GpuContext> context)
      : surface_(std::move(surface)), context_(std::move(context)) {}
  gpuapi::SurfaceCapabilities capabilities() const override;
  std::expected<void, std::string> configure(const gpuapi::SurfaceConfiguration& configuration) override;
  gpuapi::SurfaceStatus acquire() override;
  void present() override;
  // The image of the last acquire that gave one, until present.
  const gpuapi::Texture& image() const { return image_; }

 private:
  gpuapi::Surface surface_;
  std::shared_ptr<render::gpu::GpuContext> context_;
  gpuapi::Texture image_;
};

}  // namespace app
