/*
 * Exercises the start, the window events, the back-end texts and the display listing on fakes, so
 * no real window or GPU is needed. Errors, device losses and video state are planted in the fake
 * steps, then the handler functions run and their effects are read from the handler, the fake
 * window, the call list and the captured log. The event tests start the fixture first, because
 * events are dropped until the handler holds an App. A fixture whose loop has exited is not reused
 * for a check that the loop exits for another reason.
 */
#include "client/app/window_start.h"

#include <gtest/gtest.h>

#include "client/app/testing/start_handler.h"
#include "logging/capture.h"

namespace app {
namespace {

using testing::Calls;
using testing::FakeHandlerSteps;
using testing::HandlerFixture;

TEST(WindowStart, StartsOnceAndAsksForARedraw) {
  HandlerFixture f;
  f.start();
  EXPECT_EQ(f.steps.window->redraws, 1);
  EXPECT_EQ(f.handler.app->reported_present_mode,
            present_mode_name(f.handler.app->running->surface.configuration.present_mode));
  EXPECT_FALSE(f.handler.app->reported_present_mode.empty());
  const App* first = &*f.handler.app;
  // The start leaves the call list empty, so a second resume that ran any step would show up
  // there.
  resumed(f.handler, f.loop);
  EXPECT_EQ(&*f.handler.app, first);
  EXPECT_TRUE(f.steps.calls->empty()) << "a second resume leaves the App untouched";
  EXPECT_FALSE(f.loop.exited);
}

TEST(WindowStart, FailuresAreLoggedStoredAndEndTheLoop) {
  struct Case {
    const char* name;
    // Points at the error slot of the one step that is to fail, so the same checks serve the
    // window, the GPU and the surface.
    std::optional<std::string> FakeHandlerSteps::*field;
  };
  const Case cases[] = {{"window", &FakeHandlerSteps::window_error},
                        {"gpu", &FakeHandlerSteps::gpu_error},
                        {"surface", &FakeHandlerSteps::configure_error}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerFixture f;
    // Planted to show that the new failure replaces an older text instead of keeping it or adding
    // to it.
    f.handler.start_error = "an earlier one";
    f.steps.*c.field = std::string("refused: ") + c.name;
    const auto events = logging::capture_events([&] { resumed(f.handler, f.loop); });
    EXPECT_FALSE(f.handler.app);
    EXPECT_EQ(f.handler.start_error, std::string("refused: ") + c.name);
    EXPECT_TRUE(f.loop.exited);
    // Exactly one event: the failing step's error is logged once, with the fixed message and the
    // step's own text in the "error" field.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Error);
    EXPECT_EQ(events[0].target, "orvik::app");
    EXPECT_EQ(events[0].message, "the window or graphics could not start");
    EXPECT_EQ(events[0].field("error"), std::string("refused: ") + c.name);
  }
}

TEST(WindowStart, ThreeLossesAreRetriedTheFourthEndsTheStart) {
  HandlerFixture f;
  // One entry for each try. The first three tries lose the device and the empty fourth entry lets
  // that try stand, which gives four open_gpu calls and a count of 3.
  f.steps.losses = {"reset", "reset", "reset", std::nullopt};
  const auto events = logging::capture_events([&] { resumed(f.handler, f.loop); });
  ASSERT_TRUE(f.handler.app);
  EXPECT_EQ(std::ranges::count(*f.steps.calls, std::string("open_gpu")), 4);
  EXPECT_EQ(std::ranges::count(*f.steps.calls, std::string("create_window")), 1) << "one window for every try";
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.message == "recovering from the lost graphics device"; }), 3);
  // The count reaches 3 only if the record is taken back out of each lost App before the next try;
  // a fresh record each time would end lower.
  EXPECT_EQ(f.handler.app->running->losses.count, 3u) << "the App carries the one record";

  HandlerFixture lost;
  // Four losses with no good try among them. The third reason differs, so the final text shows
  // that each loss keeps its own reason and its place in the order.
  lost.steps.losses = {"reset", "reset", "hang", "reset"};
  (void)logging::capture_events([&] { resumed(lost.handler, lost.loop); });
  EXPECT_FALSE(lost.handler.app);
  EXPECT_TRUE(lost.loop.exited);
  EXPECT_EQ(lost.handler.start_error,
            "the graphics device was lost 4 times in a row: while starting: reset; while starting: reset; while starting: hang; "
            "while starting: reset");
}

TEST(WindowEvents, InputIsQueuedInOrderBeforeAnythingElse) {
  HandlerFixture f;
  // Sent before the start, so it is lost for good: the queue checked below holds three events, not
  // four.
  window_event(f.handler, f.loop, HandlerFixture::input(input::FocusEvent{true}));
  EXPECT_FALSE(f.handler.app) << "dropped without an App";
  f.start();
  // Two inputs in one window event, to check the order within an event as well as between events.
  f.send({.kind = WindowEvent::Kind::Input, .input = {input::CursorPositionEvent{3, 4}, input::WheelEvent{-1}}});
  f.send(HandlerFixture::input(input::MouseButtonEvent{.button = 1, .pressed = true}));
  const auto& queue = f.handler.app->input_events;
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<input::CursorPositionEvent>(queue[0]));
  EXPECT_TRUE(std::holds_alternative<input::WheelEvent>(queue[1]));
  EXPECT_TRUE(std::holds_alternative<input::MouseButtonEvent>(queue[2]));
}

TEST(WindowEvents, F11TogglesOncePerPress) {
  HandlerFixture f;
  f.start();
  const auto f11 = [](bool pressed, bool repeat) {
    return HandlerFixture::input(input::KeyEvent{.text = std::nullopt, .pressed = pressed, .repeat = repeat, .physical = input::PhysicalKey::F11});
  };
  // One real press, two repeats and a release: only the first may toggle. With the F10 press that
  // follows, five events reach the queue although only one of them had an effect.
  f.send(f11(true, false));
  f.send(f11(true, true));
  f.send(f11(true, true));
  f.send(f11(false, false));
  EXPECT_EQ(f.steps.window->fullscreen_toggles, 1);
  f.send(HandlerFixture::input(input::KeyEvent{.text = std::nullopt, .pressed = true, .physical = input::PhysicalKey::F10}));
  EXPECT_EQ(f.steps.window->fullscreen_toggles, 1);
  EXPECT_EQ(f.handler.app->input_events.size(), 5u) << "every key is still queued";
}

TEST(WindowEvents, Resizes) {
  HandlerFixture f;
  f.start();
  const auto resized = [](std::uint32_t w, std::uint32_t h) { return WindowEvent{.kind = WindowEvent::Kind::Resized, .size = {w, h}}; };
  // Each side is zero once, since either alone must be enough to ignore the size.
  f.send(resized(0, 600));
  f.send(resized(800, 0));
  EXPECT_TRUE(f.steps.calls->empty());
  EXPECT_EQ(f.handler.app->resize_pending, std::nullopt);

  // During a map load the size is only noted in resize_pending; the surface stays at its starting
  // width of 1280 until a resize arrives with no load running.
  f.steps.video.map_loading = true;
  f.send(resized(800, 600));
  EXPECT_EQ(f.handler.app->resize_pending, (display::Size{800, 600})) << "applied after the load";
  EXPECT_EQ(f.handler.app->running->surface.configuration.width, 1280u);

  f.steps.video.map_loading = false;
  f.send(resized(1024, 768));
  EXPECT_EQ(f.handler.app->running->surface.configuration.width, 1024u);

  // With this flag set the resize has to make the surface again, and the planted error makes that
  // fail. The stored text is the detailed one, while the log message names the resize.
  f.handler.app->recreate_surface_pending = true;
  f.steps.video.surface_error = "gone";
  const auto events = logging::capture_events([&] { f.send(resized(640, 480)); });
  EXPECT_TRUE(f.loop.exited);
  EXPECT_EQ(f.handler.start_error, "cannot make the window's surface again: gone");
  // Only the last event is checked, because the failed resize may log others before it.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "cannot resize the window's surface");
}

TEST(WindowEvents, CloseAndRedraw) {
  HandlerFixture f;
  f.start();
  f.steps.frame_steps.record = false;
  f.send({.kind = WindowEvent::Kind::RedrawRequested});
  // One redraw request comes from the start and the second from the frame that just ran; without
  // the second the frames would stop.
  EXPECT_EQ(f.steps.window->redraws, 2) << "the frame asked for the next one";
  EXPECT_FALSE(f.loop.exited);

  f.steps.frame_steps.fail_step = "step_game";
  const auto failed = logging::capture_events([&] { f.send({.kind = WindowEvent::Kind::RedrawRequested}); });
  EXPECT_TRUE(f.loop.exited);
  EXPECT_EQ(f.handler.start_error, "step failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].message, "the frame failed");

  // A fresh fixture, because the failed frame has already ended the first loop and filled its
  // start_error. Closing the window is a normal end: the loop exits with no error stored.
  HandlerFixture g;
  g.start();
  const auto closed = logging::capture_events([&] { g.send({.kind = WindowEvent::Kind::CloseRequested}); });
  EXPECT_TRUE(g.loop.exited);
  EXPECT_FALSE(g.handler.start_error);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].level, logging::Level::Info);
  EXPECT_EQ(closed[0].message, "window close requested");
}

TEST(WindowEvents, FocusLossReleasesTheGrabAndALeftClickGrabsAgain) {
  using Grab = FrameWindow::CursorGrab;
  HandlerFixture f;
  f.start();
  const auto left = HandlerFixture::input(input::MouseButtonEvent{.button = 0, .pressed = true});
  // Set beforehand to show that a click to grab also clears the wish to keep the pointer free.
  f.handler.app->keep_pointer_free = true;
  f.send(left);
  EXPECT_TRUE(f.handler.app->pointer_grabbed);
  EXPECT_FALSE(f.handler.app->keep_pointer_free);
  f.send(HandlerFixture::input(input::FocusEvent{true}));
  EXPECT_TRUE(f.handler.app->pointer_grabbed) << "focus gained changes nothing";
  // Emptied so that the comparison below sees only what the focus loss itself calls, in order.
  f.steps.calls->clear();
  f.send(HandlerFixture::input(input::FocusEvent{false}));
  EXPECT_FALSE(f.handler.app->pointer_grabbed);
  EXPECT_EQ(f.steps.window->grabs.back(), Grab::None);
  EXPECT_EQ(*f.steps.calls, (Calls{"update_cursor", "set_pointer_lock off"}));

  struct Case {
    const char* name;
    bool flythrough, autoplay, world, menus_keep_mouse;
    bool grabs;
  };
  // The first row meets every condition for a grab, and each further row breaks exactly one of
  // them, so a dropped condition fails under its own name.
  const Case cases[] = {
      {"in play", false, false, true, false, true},
      {"flythrough", true, false, true, false, false},
      {"autoplay", false, true, true, false, false},
      {"no world", false, false, false, false, false},
      {"a menu keeps the mouse", false, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerFixture g;
    // The options are set before the start, since window_event reads the App's own copy. The world
    // and menu state can be set afterwards, as it is asked of the video steps at each click.
    g.handler.options.flythrough = c.flythrough;
    g.handler.options.autoplay = c.autoplay;
    g.start();
    g.steps.video.world = c.world;
    g.steps.video.menus_keep_mouse = c.menus_keep_mouse;
    g.send(left);
    EXPECT_EQ(g.handler.app->pointer_grabbed, c.grabs);
    EXPECT_EQ(g.steps.window->grabs.empty(), !c.grabs);
    g.send(HandlerFixture::input(input::MouseButtonEvent{.button = 0, .pressed = false}));
    g.send(HandlerFixture::input(input::MouseButtonEvent{.button = 1, .pressed = true}));
    // The left press accounts for at most one grab, in the "in play" case. Its release and the
    // press of button 1 must not add another.
    EXPECT_LE(g.steps.window->grabs.size(), 1u) << "only a left press grabs";
  }
}

TEST(GpuOpen, BackendTexts) {
  using gpuapi::Backends;
  // "webgl" and "gl" give the same back end and a comma joins several. "Vulkan2" shows that a name
  // must match as a whole, not just at its start.
  const std::pair<std::string_view, std::optional<Backends>> cases[] = {
      {"auto", Backends::All},        {"vulkan", Backends::Vulkan}, {"webgl", Backends::Gl},
      {"gl", Backends::Gl},           {"dx12", Backends::Dx12},     {"metal", Backends::Metal},
      {"webgpu", Backends::BrowserWebGpu}, {"vulkan,gl", Backends::Vulkan | Backends::Gl},
      {"x", std::nullopt},            {"", std::nullopt},           {"Vulkan2", std::nullopt},
  };
  for (const auto& [text, backends] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(gpu::backends_for(text), backends);
  }
  display::ClientOptions options;
  options.backend = "x";
  // An empty surface source is enough, because the unknown text is refused before an instance or
  // surface is made.
  const auto opened = gpu::open_for_window(options, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "unknown --backend x");
}

// Succeeds with one fixed adapter and monitor unless an error is planted for the window or the
// GPU, and keeps each printed line for the checks.
class FakeListing final : public ListingSteps {
 public:
  std::expected<void, std::string> create_window() override {
    if (window_error) return std::unexpected(*window_error);
    return {};
  }
  std::expected<std::pair<render::gpu::GpuDescription, std::vector<gpuapi::PresentMode>>, std::string> open_gpu() override {
    if (gpu_error) return std::unexpected(*gpu_error);
    // The present modes are in neither alphabetical nor declaration-like order, so a listing that
    // sorted them would not match the expected text.
    return std::pair{render::gpu::GpuDescription{.name = "llvmpipe",
                                                 .backend = "vulkan",
                                                 .driver = "llvmpipe Mesa",
                                                 .device_type = "cpu",
                                                 .features = {"timestamp-query"},
                                                 .max_texture_dimension_2d = 8192,
                                                 .max_bind_groups = 8},
                     std::vector{gpuapi::PresentMode::Fifo, gpuapi::PresentMode::Mailbox, gpuapi::PresentMode::FifoRelaxed,
                                 gpuapi::PresentMode::Immediate}};
  }
  devctrl::Json monitors() override { return devctrl::Json::array({{{"name", "Xvfb"}, {"primary", true}}}); }
  // Stores a copy, since the view points into a temporary string that is gone once
  // list_display_modes returns.
  void print_line(std::string_view line) override { printed.emplace_back(line); }
  std::optional<std::string> window_error, gpu_error;
  std::vector<std::string> printed;
};

TEST(DisplayListing, OneCompactLineInByteOrder) {
  FakeListing steps;
  testing::FakeLoop loop;
  std::optional<std::string> result;
  list_display_modes(result, loop, steps);
  EXPECT_TRUE(loop.exited);
  EXPECT_FALSE(result);
  ASSERT_EQ(steps.printed.size(), 1u);
  // Object keys come out sorted, "backend" before "name", although gpu_info writes the name first.
  // Arrays such as the present modes keep their given order, and the newline belongs to the one
  // printed string.
  EXPECT_EQ(steps.printed[0],
            R"({"gpu":{"backend":"vulkan","device_type":"cpu","driver":"llvmpipe Mesa","features":["timestamp-query"],)"
            R"("limits":{"max_bind_groups":8,"max_texture_dimension_2d":8192},"name":"llvmpipe"},)"
            R"("monitors":[{"name":"Xvfb","primary":true}],"present_modes":["fifo","mailbox","fiforelaxed","immediate"]})"
            "\n");

  // Fails the window in one round and the GPU in the other. Both must replace the earlier text in
  // the slot, end the loop and print nothing, not even a partial listing.
  for (const bool window_fails : {true, false}) {
    FakeListing failing;
    (window_fails ? failing.window_error : failing.gpu_error) = "no suitable GPU adapter";
    testing::FakeLoop other;
    std::optional<std::string> slot = "an earlier one";
    list_display_modes(slot, other, failing);
    EXPECT_TRUE(other.exited);
    EXPECT_EQ(slot, "no suitable GPU adapter");
    EXPECT_TRUE(failing.printed.empty());
  }
}

}  // namespace
}  // namespace app
