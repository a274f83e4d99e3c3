/*
 * Checks the sorting of SDL events by a table of hand-made events, and the loop by one run over a
 * queue filled beforehand. Both tests need a started `DummySdl` and are skipped without one. The
 * loop test hands its events to a fixture's handler and reads the outcome from the recorded steps,
 * the running application and the captured log.
 */
#include "client/app/sdl_start.h"

#include <gtest/gtest.h>

#include "client/app/testing/start_handler.h"
#include "client/input/sdl/testing/sdl_events.h"
#include "logging/capture.h"

namespace app {
namespace {

SDL_Event window_event(std::uint8_t kind, int data1 = 0, int data2 = 0) {
  // Zeroed first, so the fields a case does not set hold no leftovers.
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

TEST(SdlWindowEvents, SortedIntoWindowEventsWithTheirInput) {
  input::sdl::testing::DummySdl sdl;
  if (!sdl.started()) GTEST_SKIP() << SDL_GetError();
  using Kind = WindowEvent::Kind;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  struct Case {
    const char* name;
    SDL_Event event;
    Kind kind;
    display::Size size;
    // How many input events the adapter makes of it. "Moved" expects 0 yet still has the kind
    // `Input`: it reaches the adapter, which yields nothing.
    std::size_t inputs;
  };
  const Case cases[] = {
      {"size changed", window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), Kind::Resized, {800, 600}, 0},
      {"a negative side is 0", window_event(SDL_WINDOWEVENT_SIZE_CHANGED, -5, 600), Kind::Resized, {0, 600}, 0},
      {"close", window_event(SDL_WINDOWEVENT_CLOSE), Kind::CloseRequested, {}, 0},
      {"quit", quit, Kind::CloseRequested, {}, 0},
      {"exposed", window_event(SDL_WINDOWEVENT_EXPOSED), Kind::RedrawRequested, {}, 0},
      {"focus lost", window_event(SDL_WINDOWEVENT_FOCUS_LOST), Kind::Input, {}, 1},
      {"F11", input::sdl::testing::key(SDL_SCANCODE_F11, true), Kind::Input, {}, 1},
      {"left button", input::sdl::testing::mouse_button(SDL_BUTTON_LEFT, true), Kind::Input, {}, 1},
      {"moved", window_event(SDL_WINDOWEVENT_MOVED, 3, 4), Kind::Input, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowEvent sorted = window_event_from_sdl(c.event);
    EXPECT_EQ(sorted.kind, c.kind);
    EXPECT_EQ(sorted.size, c.size);
    EXPECT_EQ(sorted.input.size(), c.inputs);
  }
  // The table only counts inputs; this looks at which key came through.
  const WindowEvent f11 = window_event_from_sdl(input::sdl::testing::key(SDL_SCANCODE_F11, true));
  ASSERT_EQ(f11.input.size(), 1u);
  EXPECT_EQ(std::get<input::KeyEvent>(f11.input[0]).physical, input::PhysicalKey::F11);
}

// The loop runs once a process, so this is the only test that runs it: the start, the queued events up to
// the close request, then a second loop that cannot run.
TEST(SdlEventLoop, StartsOnceRunsToTheCloseRequestAndRunsOnce) {
  input::sdl::testing::DummySdl sdl;
  if (!sdl.started()) GTEST_SKIP() << SDL_GetError();
  testing::HandlerFixture f;
  // Queued before the loop starts, with the quit event last: the loop works through them and ends
  // by itself, where a queue without a close request would leave it blocked.
  for (SDL_Event event : {input::sdl::testing::key(SDL_SCANCODE_F11, true), window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480)}) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  std::expected<void, std::string> ran;
  const auto events = logging::capture_events([&] { ran = run_event_loop(f.handler); });
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(f.handler.app);
  EXPECT_EQ(std::ranges::count(*f.steps.calls, std::string("create_window")), 1);
  // The F11 press, sorted as input, reached the window as one full-screen toggle.
  EXPECT_EQ(f.steps.window->fullscreen_toggles, 1);
  // The size event got as far as the surface, which took over its width.
  EXPECT_EQ(f.handler.app->running->surface.configuration.width, 640u);
  EXPECT_EQ(f.handler.app->input_events.size(), 1u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "window close requested");

  // Refused before the handler is touched, so passing the used one again does no harm.
  EXPECT_EQ(run_event_loop(f.handler).error(), "no display: the event loop runs once a process");
}

}  // namespace
}  // namespace app
