/*
 * Decides how the window's surface is configured, applies that, and works out the horizontal field
 * of view. configure_window_surface reads the capabilities and window size, lets plan_surface
 * choose a record without touching the device, configures the surface and then looks for a
 * recorded device loss. A missing present mode only yields a warning in the setup, while a missing
 * format or alpha mode ends the attempt before the surface is touched.
 */
#include "client/app/surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client/display/dvars.h"
#include "logging/log.h"

namespace app {

namespace {

bool offers(std::span<const gpuapi::PresentMode> offered, gpuapi::PresentMode mode) {
  return std::ranges::find(offered, mode) != offered.end();
}

}  // namespace

std::string_view present_mode_name(gpuapi::PresentMode mode) {
  switch (mode) {
    case gpuapi::PresentMode::Fifo: return "fifo";
    case gpuapi::PresentMode::FifoRelaxed: return "fifo relaxed";
    case gpuapi::PresentMode::Immediate: return "immediate";
    case gpuapi::PresentMode::Mailbox: return "mailbox";
  }
  // Reached only by a value that matches no case above; a function returning a value must not run
  // off its end.
  return "fifo";
}

std::optional<gpuapi::TextureFormat> choose_format(std::span<const gpuapi::TextureFormat> formats) {
  // The outer loop runs over the preferences, so the offered order does not matter for these two:
  // {Rgba8Unorm, Bgra8Unorm} gives Bgra8Unorm.
  for (const auto wanted : {gpuapi::TextureFormat::Bgra8Unorm, gpuapi::TextureFormat::Rgba8Unorm}) {
    if (std::ranges::find(formats, wanted) != formats.end()) return wanted;
  }
  if (formats.empty()) return std::nullopt;
  return formats.front();
}

PresentChoice choose_present_mode(std::string_view present, std::span<const gpuapi::PresentMode> offered) {
  using gpuapi::PresentMode;
  PresentMode wanted = PresentMode::Fifo;
  if (present == "immediate") {
    wanted = PresentMode::Immediate;
  } else if (present == "uncapped") {
    // Settled against the offer here, so falling back to an offered fifo passes the check below
    // and gives no warning, unlike a missing "immediate" or "mailbox".
    wanted = offers(offered, PresentMode::Immediate) ? PresentMode::Immediate
             : offers(offered, PresentMode::Mailbox) ? PresentMode::Mailbox
                                                     : PresentMode::Fifo;
  } else if (present == "mailbox") {
    wanted = PresentMode::Mailbox;
  }
  if (offers(offered, wanted)) return {.mode = wanted, .warning = std::nullopt};
  return {.mode = PresentMode::Fifo,
          .warning = fmt::format("present mode {} unavailable; using fifo", present_mode_name(wanted))};
}

std::expected<SurfaceSetup, std::string> plan_surface(const gpuapi::SurfaceCapabilities& capabilities, display::Size inner_size,
                                                      std::string_view present) {
  const auto format = choose_format(capabilities.formats);
  // Also guards the alpha_modes.front() below, which needs a non-empty list.
  if (!format || capabilities.alpha_modes.empty()) return std::unexpected(std::string(kNoFormat));
  const PresentChoice mode = choose_present_mode(present, capabilities.present_modes);
  SurfaceSetup setup;
  setup.copy_source = gpuapi::has_all(capabilities.usages, gpuapi::TextureUsage::CopySrc);
  setup.configuration = {.usage = setup.copy_source ? gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc
                                                    : gpuapi::TextureUsage::RenderAttachment,
                         .format = *format,
                         .width = std::max<std::uint32_t>(inner_size.width, 1),
                         .height = std::max<std::uint32_t>(inner_size.height, 1),
                         .present_mode = mode.mode,
                         .desired_maximum_frame_latency = 2,
                         .alpha_mode = capabilities.alpha_modes.front()};
  setup.present_warning = mode.warning;
  return setup;
}

std::expected<SurfaceSetup, std::string> configure_window_surface(Surface& surface, Gpu& gpu, const FrameWindow& window,
                                                                  std::string_view present) {
  auto setup = plan_surface(surface.capabilities(), window.inner_size(), present);
  if (!setup) return std::unexpected(gpu.failure_report(setup.error()));
  if (auto configured = surface.configure(setup->configuration); !configured) {
    return std::unexpected(gpu.failure_report(fmt::format("{}: {}", kNotConfigured, configured.error())));
  }
  // configure() can succeed although the device is lost, so success is reported only after this
  // check.
  if (gpu.lost_reason()) {
    std::string report = gpu.failure_report(kNotConfigured);
    // The report is logged before it is moved into the result. The two failures above return
    // without logging.
    logging::error("orvik::app", "surface configuration failed", {{"error", report}});
    return std::unexpected(std::move(report));
  }
  return setup;
}

float horizontal_fov(float cg_fov, float aspect) {
  const double degrees = display::hold(cg_fov, 65, 80);
  // degrees * pi / 360 is half the angle in radians. Times 0.75 its tangent becomes the vertical
  // one at 4:3, and times the aspect the horizontal one of the real shape. 65 degrees at 16:9:
  // 0.637 * 0.75 * 1.778 = 0.849, whose arctangent doubled is about 80.7 degrees.
  return static_cast<float>(2 * std::atan(std::tan(degrees * std::numbers::pi / 360) * 0.75 * aspect));
}

float horizontal_fov(float cg_fov, std::uint32_t width, std::uint32_t height) {
  // A zero height counts as 1, which avoids dividing by zero.
  return horizontal_fov(cg_fov, static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1)));
}

}  // namespace app
