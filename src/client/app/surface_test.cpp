/*
 * Checks the surface choices first as pure planning and then through the fake window, surface and
 * GPU. The planning table varies one concern at a time and compares the resulting configuration
 * field by field. The configuration test follows the call order: a good run, a stop before the
 * surface is configured, and a device loss found afterwards. The field-of-view test compares
 * angles in degrees and pairs of calls that must agree.
 */
#include "client/app/surface.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "client/app/testing/fakes.h"
#include "logging/capture.h"

namespace app {
namespace {

using gpuapi::PresentMode;
using gpuapi::TextureFormat;

TEST(SurfacePlan, FormatPresentModeUsageAndSize) {
  struct Case {
    std::string_view name;
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> modes;
    std::string_view present;
    display::Size size;
    // Both an input and an expectation: it decides whether the capabilities list CopySrc, and the
    // setup and its usage must then say the same.
    bool copy_source;
    TextureFormat format;
    PresentMode mode;
    std::optional<std::string_view> warning;
    // The size expected in the configuration, which differs from the window's size only where a
    // side is zero.
    display::Size configured;
  };
  using enum TextureFormat;
  const std::vector<PresentMode> fifo_only = {PresentMode::Fifo};
  const std::vector<PresentMode> all = {PresentMode::Fifo, PresentMode::Immediate, PresentMode::Mailbox, PresentMode::FifoRelaxed};
  // The format rows list a less preferred format first, so simply taking the front of the list
  // would fail the first two. The last three rows walk "uncapped" down its fallbacks, and its step
  // to fifo expects no warning, while the two "missing" rows expect one.
  const Case cases[] = {
      {"bgra over rgba", {Rgba8Unorm, Bgra8Unorm}, all, "auto", {640, 360}, true, Bgra8Unorm, PresentMode::Fifo, {}, {640, 360}},
      {"rgba over the first", {Rgba16Float, Rgba8Unorm}, all, "immediate", {640, 360}, false, Rgba8Unorm, PresentMode::Immediate, {}, {640, 360}},
      {"else the first", {Rgba16Float, Rgba8UnormSrgb}, all, "mailbox", {640, 360}, true, Rgba16Float, PresentMode::Mailbox, {}, {640, 360}},
      {"minimised window", {Bgra8Unorm}, all, "auto", {0, 0}, true, Bgra8Unorm, PresentMode::Fifo, {}, {1, 1}},
      {"one side zero", {Bgra8Unorm}, all, "auto", {800, 0}, true, Bgra8Unorm, PresentMode::Fifo, {}, {800, 1}},
      {"mailbox missing", {Bgra8Unorm}, fifo_only, "mailbox", {64, 64}, true, Bgra8Unorm, PresentMode::Fifo,
       "present mode mailbox unavailable; using fifo", {64, 64}},
      {"immediate missing", {Bgra8Unorm}, fifo_only, "immediate", {64, 64}, true, Bgra8Unorm, PresentMode::Fifo,
       "present mode immediate unavailable; using fifo", {64, 64}},
      {"uncapped prefers immediate", {Bgra8Unorm}, all, "uncapped", {64, 64}, true, Bgra8Unorm, PresentMode::Immediate, {}, {64, 64}},
      {"uncapped takes mailbox", {Bgra8Unorm}, {PresentMode::Fifo, PresentMode::Mailbox}, "uncapped", {64, 64}, true, Bgra8Unorm,
       PresentMode::Mailbox, {}, {64, 64}},
      {"uncapped falls to fifo quietly", {Bgra8Unorm}, fifo_only, "uncapped", {64, 64}, true, Bgra8Unorm, PresentMode::Fifo, {}, {64, 64}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure inside the loop, since the rows share the same checks.
    SCOPED_TRACE(c.name);
    const gpuapi::SurfaceCapabilities caps{
        .formats = c.formats,
        .present_modes = c.modes,
        .alpha_modes = {gpuapi::CompositeAlphaMode::PreMultiplied, gpuapi::CompositeAlphaMode::Opaque},
        .usages = c.copy_source ? gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc
                                : gpuapi::TextureUsage::RenderAttachment};
    const auto setup = plan_surface(caps, c.size, c.present);
    // Stops the test on an error, because reading setup-> without a value is undefined.
    ASSERT_TRUE(setup) << setup.error();
    const auto& config = setup->configuration;
    EXPECT_EQ(config.format, c.format);
    EXPECT_EQ(config.present_mode, c.mode);
    // The table holds a string_view, so it is turned into an optional string to compare like with
    // like; an empty entry demands that there is no warning.
    EXPECT_EQ(setup->present_warning, c.warning ? std::optional<std::string>(*c.warning) : std::nullopt);
    EXPECT_EQ(config.width, c.configured.width);
    EXPECT_EQ(config.height, c.configured.height);
    EXPECT_EQ(setup->copy_source, c.copy_source);
    EXPECT_EQ(gpuapi::has_all(config.usage, gpuapi::TextureUsage::CopySrc), c.copy_source);
    // Rendering must stay possible whether or not copying is offered.
    EXPECT_TRUE(gpuapi::has_all(config.usage, gpuapi::TextureUsage::RenderAttachment));
    EXPECT_EQ(config.alpha_mode, gpuapi::CompositeAlphaMode::PreMultiplied) << "the first alpha mode listed";
    EXPECT_EQ(config.desired_maximum_frame_latency, 2u);
  }
}

TEST(SurfacePlan, NothingToConfigureWith) {
  // Each entry empties just one list, formats or alpha modes, so each is shown to be enough for
  // the failure on its own.
  for (const auto& caps : {gpuapi::SurfaceCapabilities{.formats = {}, .present_modes = {PresentMode::Fifo},
                                                       .alpha_modes = {gpuapi::CompositeAlphaMode::Opaque}},
                           gpuapi::SurfaceCapabilities{.formats = {TextureFormat::Bgra8Unorm}, .present_modes = {PresentMode::Fifo},
                                                       .alpha_modes = {}}}) {
    EXPECT_EQ(plan_surface(caps, {64, 64}, "auto").error(), kNoFormat);
  }
}

TEST(ConfigureWindowSurface, ConfiguresAndReportsAFailingOrLostDevice) {
  testing::FakeWindow window;
  // A window with no area, so the successful run below also shows the side raised to 1 in what the
  // surface really receives.
  window.size = {0, 0};
  {
    testing::FakeSurface surface;
    testing::FakeGpu gpu;
    const auto setup = configure_window_surface(surface, gpu, window, "auto");
    ASSERT_TRUE(setup) << setup.error();
    ASSERT_EQ(surface.configured.size(), 1u);
    EXPECT_EQ(surface.configured[0].width, 1u);
  }
  {
    testing::FakeSurface surface;
    surface.caps.alpha_modes.clear();
    testing::FakeGpu gpu;
    // A waiting GPU error must be joined to the message by the failure report, even though the
    // surface itself caused the failure.
    gpu.errors = {"queue: out of memory"};
    EXPECT_EQ(configure_window_surface(surface, gpu, window, "auto").error(),
              "the window's surface offers no format or alpha mode; queue: out of memory");
    // The plan failed, so configure() must not have been called.
    EXPECT_TRUE(surface.configured.empty());
  }
  {
    testing::FakeSurface surface;
    testing::FakeGpu gpu;
    // The fake surface still accepts the configuration; the failure comes from the loss check
    // after it. That is why the text goes straight on to the lost device, with no surface error
    // after a colon.
    gpu.lost = "driver reset";
    const auto events = logging::capture_events([&] {
      EXPECT_EQ(configure_window_surface(surface, gpu, window, "auto").error(),
                "the window's surface could not be configured; the graphics device was lost (driver reset)");
    });
    // Just one event: the loss is logged once, and the assertion guards the indexing below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "surface configuration failed");
    EXPECT_EQ(events[0].level, logging::Level::Error);
  }
}

TEST(HorizontalFov, HeldTo65To80AndWidenedToTheAspect) {
  const auto degrees = [](float radians) { return radians * 180 / std::numbers::pi_v<float>; };
  // 16:9 is wider than 4:3, so the 65 degrees grow to 80.69.
  EXPECT_NEAR(degrees(horizontal_fov(65, 1920, 1080)), 80.69, 0.01);
  // At 4:3 the aspect cancels the 0.75 factor and the angle comes back unchanged, up to rounding.
  EXPECT_NEAR(degrees(horizontal_fov(65, 4, 3)), 65, 1e-4) << "the angle is the 4:3 one";
  // 90 is held to 80 and, below, 10 to 65, so each pair must give the same angle.
  EXPECT_FLOAT_EQ(horizontal_fov(90, 1600, 900), horizontal_fov(80, 1600, 900));
  EXPECT_FLOAT_EQ(horizontal_fov(10, 1600, 900), horizontal_fov(65, 1600, 900));
  // A zero height must act as a height of 1.
  EXPECT_FLOAT_EQ(horizontal_fov(70, 640, 0), horizontal_fov(70, 640, 1));
}

}  // namespace
}  // namespace app
