/*
 * Drives whole frames through FrameFixture with scripted surface outcomes and checks what happens
 * when no image can be acquired. Two kinds of bookkeeping are followed: a count of consecutive
 * failures, and the time spent waiting when an acquire timeout is set. Tests queue outcomes, call
 * frame once per outcome, and then read the recorded calls, the log events and the presentation
 * state. Most frames without an image still succeed; an error from frame ends the run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/frame.h"
#include "client/app/testing/frame_fixture.h"
#include "logging/capture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using gpuapi::SurfaceStatus;
using ::testing::HasSubstr;
using testing::FrameFixture;

TEST(Acquire, OutdatedLostAndValidationCountUpTo120) {
  for (const auto status : {SurfaceStatus::Outdated, SurfaceStatus::Validation, SurfaceStatus::Lost}) {
    const std::string name(gpuapi::surface_status_name(status));
    SCOPED_TRACE(name);
    FrameFixture f;
    // One outcome more than the limit: 120 failed frames are tolerated and the 121st returns the
    // error.
    f.surface->outcomes.assign(121, status);
    f.gpu->errors = {"queue: validation"};
    std::vector<logging::CapturedEvent> events;
    for (int i = 0; i < 120; ++i) {
      auto frame_events = logging::capture_events([&] { ASSERT_TRUE(f.frame()) << i; });
      // Keeps the events of the 120th frame, where the warning with the count is expected.
      if (i == 119) events = frame_events;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "the window's surface gave no frame");
    EXPECT_EQ(events[0].field("outcome"), name);
    EXPECT_EQ(events[0].field("failures"), "120");
    const auto remakes = std::ranges::count(*f.calls, std::string("recreate_surface"));
    const auto reconfigures = std::ranges::count(*f.calls, std::string("reconfigure_surface"));
    // A Lost surface is made again, while Outdated and Validation only configure it again, once
    // per failed frame.
    EXPECT_EQ(status == SurfaceStatus::Lost ? remakes : reconfigures, 120);
    EXPECT_EQ(f.window->redraws, 120);
    // The error also carries the text queued in the gpu's errors.
    EXPECT_EQ(f.frame().error(), "the window's surface gave no frame (" + name + "); queue: validation");
  }
  // An image in between starts the count again.
  FrameFixture f;
  f.surface->outcomes.assign(120, SurfaceStatus::Outdated);
  f.surface->outcomes.push_back(SurfaceStatus::Suboptimal);
  f.surface->outcomes.insert(f.surface->outcomes.end(), 120, SurfaceStatus::Outdated);
  // 120 failures, one image and 120 failures make 241 frames. Without the reset by the image, the
  // later failures would pass the limit.
  for (int i = 0; i < 241; ++i) ASSERT_TRUE(f.frame()) << i;
  EXPECT_EQ(f.surface->presents, 1);
}

TEST(Acquire, TimeoutsWithAFlythroughRemakeOnceThenEnd) {
  for (const bool presented : {false, true}) {
    SCOPED_TRACE(presented);
    FrameFixture f;
    f.app.options.flythrough = true;
    f.app.running->acquire_timeout = 10s;
    f.surface->acquire_time = 500ms;
    if (presented) {
      ASSERT_TRUE(f.frame());
    }
    // Two rounds of 21 timeouts at 500 ms each: the 21st reaches 10.5 s and remakes the surface,
    // and the 42nd ends the run.
    f.surface->outcomes.assign(42, SurfaceStatus::Timeout);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.frame()) << i;  // 10 s: at the limit, not past it
    EXPECT_EQ(f.window->visible_calls, presented ? 0 : 1) << "shown at the first failed acquire before a present";
    std::vector<logging::CapturedEvent> events;
    events = logging::capture_events([&] { ASSERT_TRUE(f.frame()); });  // 10.5 s
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "the window's surface gave no frame; making the surface again");
    EXPECT_EQ(events[0].field("outcome"), "Timeout");
    EXPECT_EQ(events[0].field("size"), "1280x720");
    EXPECT_EQ(events[0].field("fullscreen"), "windowed");
    EXPECT_EQ(std::ranges::count(*f.calls, std::string("recreate_surface")), 1);
    // The remake clears the wait, so the new surface gets the full 10 s again.
    EXPECT_EQ(f.app.presentation.acquire_wait_ms, 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.frame()) << i;
    const auto error = f.frame();
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), std::string("the window's surface gave no frame in 10.5 s of waiting (Timeout): the window is 1280x720 at "
                                         "scale 1 (windowed) on monitor FAKE-1, not minimized, and its compositor ") +
                                 (presented ? "handed no image back" : "never presented a frame"));
    // Still one: the second time the limit is passed, the run ends instead of making another
    // surface.
    EXPECT_EQ(std::ranges::count(*f.calls, std::string("recreate_surface")), 1);
  }
}

TEST(Acquire, WaitingWithoutATimeOutOrWhileMinimized) {
  {
    FrameFixture f;  // neither --flythrough nor --autoplay: no time-out, never an end
    f.surface->acquire_time = 1s;
    f.surface->outcomes.assign(100, SurfaceStatus::Timeout);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(f.frame()) << i;
    EXPECT_EQ(f.window->redraws, 100);
    EXPECT_EQ(f.window->visible_calls, 0);
  }
  // An empty optional means the window cannot say whether it is minimized; both values must behave
  // alike here.
  for (const std::optional<bool> minimized : {std::optional<bool>(true), std::optional<bool>()}) {
    SCOPED_TRACE(minimized.has_value());
    FrameFixture f;
    f.app.running->acquire_timeout = 10s;
    f.window->minimized = minimized;
    f.surface->acquire_time = 1s;
    f.surface->outcomes.assign(30, SurfaceStatus::Occluded);
    // 30 s of Occluded, three times the limit, without an error.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(f.frame()) << i;
    EXPECT_EQ(f.app.presentation.acquire_wait_ms, 0) << "a minimized window's Occluded counts nothing";
    // A Timeout past the limit while minimized (or unknown) ends the run instead of waiting for ever.
    f.surface->outcomes.assign(11, SurfaceStatus::Timeout);
    // Ten timeouts of 1 s stand exactly at the limit and still pass; the eleventh makes 11.0 s and
    // gives the error, with no remake tried first.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.frame()) << i;
    EXPECT_EQ(f.frame().error(), "the window's surface gave no frame in 11.0 s of waiting (Timeout): the window is minimized");
    EXPECT_EQ(std::ranges::count(*f.calls, std::string("recreate_surface")), 0);
  }
  {
    FrameFixture f;  // Occluded on a window that is not minimized waits like a Timeout
    f.app.running->acquire_timeout = 10s;
    f.surface->acquire_time = 1s;
    f.surface->outcomes.assign(11, SurfaceStatus::Occluded);
    // The eleventh second passes the limit, and the answer is a remake, not an error.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(f.frame()) << i;
    EXPECT_EQ(std::ranges::count(*f.calls, std::string("recreate_surface")), 1);
  }
}

TEST(Acquire, NoImageWhileLoadingOrOnALostDevice) {
  FrameFixture loading;
  loading.steps.loading = LoaderStatus{};
  // 200 is well past the 120 failures that would end a run, so a loading frame that counted them
  // would fail here.
  loading.surface->outcomes.assign(200, SurfaceStatus::Outdated);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(loading.frame()) << i;
  EXPECT_EQ(loading.app.presentation.consecutive_failures, 0u) << "a loading frame only asks for a redraw";

  FrameFixture lost;
  lost.surface->outcomes = {SurfaceStatus::Lost};
  // With the device itself lost, the frame starts graphics again and records the loss with its
  // reason.
  lost.gpu->lost = "driver reset";
  ASSERT_TRUE(lost.frame());
  EXPECT_THAT(*lost.calls, ::testing::Contains("start_graphics"));
  EXPECT_EQ(lost.app.running->losses.losses, std::vector<std::string>{"while running: driver reset"});
}

TEST(Acquire, ASuboptimalImageIsShownThenTheSurfaceConfiguredAgain) {
  FrameFixture f;
  f.surface->outcomes = {SurfaceStatus::Suboptimal, SurfaceStatus::Success};
  ASSERT_TRUE(f.frame());
  const auto present_then_reconfigure = std::ranges::find(*f.calls, std::string("reconfigure_surface"));
  ASSERT_NE(present_then_reconfigure, f.calls->end());
  EXPECT_EQ(f.surface->presents, 1);
  // The recorded calls keep their order, so the earlier position proves that the image was drawn
  // before the surface was configured again.
  EXPECT_LT(std::ranges::find(*f.calls, std::string("record_and_capture")), present_then_reconfigure);
  // Cleared so that the next count covers the second frame alone.
  f.calls->clear();
  ASSERT_TRUE(f.frame());
  EXPECT_EQ(std::ranges::count(*f.calls, std::string("reconfigure_surface")), 0);
  EXPECT_EQ(f.surface->presents, 2);
}

TEST(Acquire, SuccessResetsTheBookkeeping) {
  FrameFixture f;
  f.app.running->acquire_timeout = 10s;
  f.surface->acquire_time = 1s;
  f.surface->outcomes = {SurfaceStatus::Timeout, SurfaceStatus::Outdated, SurfaceStatus::Success};
  ASSERT_TRUE(f.frame());
  ASSERT_TRUE(f.frame());
  // Two frames failed but the count is 1: the Timeout adds to the wait only, while the Outdated
  // adds to both, giving 2 x 1000 ms.
  EXPECT_EQ(f.app.presentation.consecutive_failures, 1u);
  EXPECT_DOUBLE_EQ(f.app.presentation.acquire_wait_ms, 2000);
  ASSERT_TRUE(f.frame());
  EXPECT_EQ(f.app.presentation.consecutive_failures, 0u);
  EXPECT_EQ(f.app.presentation.acquire_wait_ms, 0);
  // The phase time is that of the last acquire, not the 3 s spent over all three frames.
  EXPECT_DOUBLE_EQ(f.app.phases.acquire, 1000);
}

}  // namespace
}  // namespace app
