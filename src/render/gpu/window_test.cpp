// A real window: SDL2 on an X server (a virtual one from xvfb-run when there is no display), lavapipe
// presenting to it through the layer's surface.
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "render/gpu/context.h"
#include "testkit/child.h"
#include "testkit/gpu/gpu.h"

// Last: Xlib's macros would clash with the names above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success
#undef Always
#undef Status
#undef Bool

namespace render::gpu {
namespace {

// Set in the environment of the run under xvfb-run, so that the child can tell it is one and does
// not start another.
constexpr const char* kChildMark = "ORVIK_GPU_WINDOW_CHILD";

// Tries fixed directories in order and returns the first match; PATH is not consulted.
std::optional<std::filesystem::path> find_xvfb_run() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::filesystem::path path = std::filesystem::path(dir) / "xvfb-run";
    if (std::filesystem::exists(path)) return path;
  }
  return std::nullopt;
}

// What one presented frame showed. The status is filled in every time, while the sizes and the
// pixel stay zero when no image could be acquired.
struct Frame {
  gpuapi::SurfaceStatus status;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint8_t, 4> first_pixel{};  // as stored: blue, green, red, alpha
};

// Acquires, clears to the colour, reads the image back in the same submit and presents.
Frame present_frame(const GpuContext& context, const gpuapi::Surface& surface, gpuapi::Color colour) {
  Frame frame;
  gpuapi::SurfaceTexture acquired = surface.get_current_texture();
  frame.status = acquired.status;
  // Without an image there is nothing to clear, copy or present, so the caller gets the status
  // alone.
  if (!acquired.texture) return frame;
  const gpuapi::Texture& texture = acquired.texture;
  frame.width = texture.width();
  frame.height = texture.height();
  // Rows in a texture-to-buffer copy must start at multiples of 256 bytes. At four bytes a pixel,
  // a width of 160 needs 640 and is padded to 768; a width of 200 needs 800 and is padded to 1024.
  const std::uint32_t bytes_per_row = (frame.width * 4 + 255) / 256 * 256;
  auto readback = context.device.create_buffer({.label = "surface readback", .size = std::uint64_t{bytes_per_row} * frame.height,
                                                .usage = gpuapi::BufferUsage::MapRead | gpuapi::BufferUsage::CopyDst});
  EXPECT_TRUE(readback);
  auto view = texture.create_view();
  EXPECT_TRUE(view) << view.error().message;
  auto encoder = context.device.create_command_encoder("window frame");
  const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{.view = *view, .clear_value = colour}};
  encoder.begin_render_pass({.label = "window frame", .color_attachments = colors}).end();
  // The copy has to be recorded ahead of the present, as the image goes back to the surface then
  // and is no longer ours to read.
  encoder.copy_texture_to_buffer({.texture = texture}, {.buffer = *readback, .layout = {.bytes_per_row = bytes_per_row}},
                                 {frame.width, frame.height, 1});
  context.queue.submit(encoder.finish());
  surface.present();
  std::optional<gpuapi::MapStatus> mapped;
  // The callback writes to a local by reference, so it must run before this function returns; the
  // waiting poll below sees to that. Had it not run, the empty optional would fail the comparison
  // with Success.
  readback->map_async(gpuapi::MapMode::Read, 0, gpuapi::kWholeSize, [&](gpuapi::MapStatus s) { mapped = s; });
  context.device.poll(gpuapi::PollType::Wait);
  EXPECT_EQ(mapped, gpuapi::MapStatus::Success);
  // The buffer starts with the image's first pixel, so padding between rows does not matter here.
  if (auto bytes = readback->mapped_range()) std::memcpy(frame.first_pixel.data(), bytes->data(), 4);
  readback->unmap();
  return frame;
}

void run_in_window() {
  // SDL keeps a connection to the desktop's message bus open past SDL_Quit, and LeakSanitizer reports its
  // buffers; the test's window needs no bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  // The bus addresses are set before SDL starts, since changing them could not affect a connection
  // already open.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("orvik gpu test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 120, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_SysWMinfo wm;
  // SDL reads the version from the structure to learn which layout the caller was built with, so
  // it must be filled in before the query.
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &wm)) << SDL_GetError();
  // The window details are a union, and its x11 member holds meaningful values only under this
  // subsystem.
  ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
  {
    // The inner block makes the surface, context and instance end before the window they present
    // to is destroyed.
    gpuapi::Instance instance = testkit::gpu::validated_instance();
    auto surface = instance.create_surface({.display = wm.info.x11.display, .window = wm.info.x11.window});
    ASSERT_TRUE(surface) << surface.error().message;
    // The context takes over the instance, while the surface stays here and is passed by pointer
    // so that the adapter can be matched to it.
    auto context = new_context(std::move(instance), &*surface);
    ASSERT_TRUE(context) << context.error().text();

    const gpuapi::SurfaceCapabilities caps = surface->capabilities(context->adapter);
    // The expected pixels below are written in blue, green, red, alpha order, so this format is
    // required and not just preferred.
    ASSERT_NE(std::find(caps.formats.begin(), caps.formats.end(), gpuapi::TextureFormat::Bgra8Unorm), caps.formats.end());
    // present_frame copies out of the surface's images, which not every surface has to allow.
    ASSERT_TRUE(gpuapi::has_all(caps.usages, gpuapi::TextureUsage::CopySrc));
    // Kept in a variable because the resize below changes only its width and height and configures
    // again with the rest as it was.
    gpuapi::SurfaceConfiguration config{.usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc,
                                        .format = gpuapi::TextureFormat::Bgra8Unorm,
                                        .width = 160,
                                        .height = 120,
                                        .present_mode = gpuapi::PresentMode::Fifo,
                                        .alpha_mode = caps.alpha_modes.front()};
    auto configured = surface->configure(context->device, config);
    ASSERT_TRUE(configured) << configured.error().message;

    // Each colour lights a different channel, so swapped channels would show: red is stored as 0,
    // 0, 255, 255. A changing colour also shows that each frame reads its own clear and not an
    // earlier one.
    const std::pair<gpuapi::Color, std::array<std::uint8_t, 4>> frames[] = {
        {{1, 0, 0, 1}, {0, 0, 255, 255}}, {{0, 1, 0, 1}, {0, 255, 0, 255}}, {{0, 0, 1, 1}, {255, 0, 0, 255}}};
    for (const auto& [colour, bgra] : frames) {
      const Frame frame = present_frame(*context, *surface, colour);
      EXPECT_EQ(frame.status, gpuapi::SurfaceStatus::Success);
      EXPECT_EQ(frame.width, 160u);
      EXPECT_EQ(frame.first_pixel, bgra);
    }

    SDL_SetWindowSize(window, 200, 150);
    // The server takes the new size once the request has reached it.
    XSync(wm.info.x11.display, 0);
    SDL_PumpEvents();
    // A suboptimal surface still hands out an image, so this frame is drawn, read back and
    // presented like the others, at the old size.
    const Frame stale = present_frame(*context, *surface, {1, 1, 1, 1});
    EXPECT_EQ(stale.status, gpuapi::SurfaceStatus::Suboptimal) << gpuapi::surface_status_name(stale.status);
    EXPECT_EQ(stale.width, 160u) << "the old images still come until the surface is configured again";
    config.width = 200;
    config.height = 150;
    // Configuring again replaces the old images with ones of the window's new size; the next
    // acquire then reports Success instead of Suboptimal.
    configured = surface->configure(context->device, config);
    ASSERT_TRUE(configured) << configured.error().message;
    const Frame fresh = present_frame(*context, *surface, {0, 0, 0, 1});
    EXPECT_EQ(fresh.status, gpuapi::SurfaceStatus::Success);
    EXPECT_EQ(fresh.width, 200u);
    EXPECT_EQ(fresh.height, 150u);

    // With a surface, errors nobody catches are kept for the failure report.
    context->queue.write_buffer(gpuapi::Buffer(), 0, {});
    // The list must hold this one error exactly, so it also shows that the frames and the resize
    // above recorded none.
    EXPECT_EQ(peek_errors(*context), std::vector<std::string>{"write_buffer: no buffer"});
    // Lets submitted work finish before the block's end takes down the context and surface.
    context->device.poll(gpuapi::PollType::Wait);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

// Runs in one of three ways: directly when a display is set, again as a child under xvfb-run when
// none is, or not at all when the GPU or xvfb-run is unavailable. The last is a failure in CI and
// a skip elsewhere, so CI cannot pass without having presented.
TEST(GpuWindow, PresentsThreeFramesThenReconfiguresAfterAResize) {
  if (auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  const char* display = std::getenv("DISPLAY");
  // A DISPLAY that is set but empty counts as no display.
  if (display != nullptr && *display != '\0') {
    run_in_window();
    return;
  }
  // A child that still sees no display stops here; going on would start a further child, and so on
  // without end.
  ASSERT_EQ(std::getenv(kChildMark), nullptr) << "xvfb-run gave no display";
  const auto xvfb_run = find_xvfb_run();
  if (!xvfb_run) {
    if (testkit::gpu::in_ci()) FAIL() << "xvfb-run is missing (xvfb, xauth)";
    GTEST_SKIP() << "xvfb-run is missing (xvfb, xauth): no window to present to";
  }
  // Again in this program, inside a virtual X server.
  testkit::ChildEnv env;
  // SDL is told to use X11 so that it does not choose another driver, which the subsystem check in
  // run_in_window would reject.
  env.set = {{kChildMark, "1"}, {"SDL_VIDEODRIVER", "x11"}};
  // The -a option lets xvfb-run pick a free server number, so parallel runs do not collide. The
  // /proc/self/exe link leads to the running test program, and the filter limits the child to this
  // one test.
  const auto result = testkit::run_program(*xvfb_run, {"-a", std::filesystem::read_symlink("/proc/self/exe").string(),
                                                       "--gtest_filter=GpuWindow.PresentsThreeFramesThenReconfiguresAfterAResize"},
                                           env);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // A skipped test also exits with 0, so the exit code is not enough: the child's summary must say
  // that one test passed.
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out << result.err;
}

}  // namespace
}  // namespace render::gpu
