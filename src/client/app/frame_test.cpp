/*
 * Runs single frames of the app in a fixture whose steps, surface, window, loop and clock are
 * fakes, and checks what the frame leaves behind. A test sets up the fakes and `f.app`, calls
 * `frame_after` to run a frame after the given time has passed, and then reads the recorded calls,
 * the loop's mode and the app's state. State carries over between frames of one fixture, so a case
 * that needs a fresh start makes another fixture. A frame returns an error text when it cannot
 * finish. The pure helpers for pacing, gamma, blur, late builds and overlay time are also called
 * directly with edge values.
 */
#include "client/app/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/control_ops.h"
#include "client/app/testing/control_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "devctrl/testing/fake_sink.h"
#include "logging/capture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeLoop;
using testing::FrameFixture;

// The start must come from the fixture's own clock, since the frames measure the load's gaps on
// that clock.
LevelLoad level_load(std::chrono::nanoseconds start) {
  LevelLoad load;
  load.map = "mp_tiny";
  load.start = start;
  return load;
}

// The defaults describe a load that has just entered its first stage, which is enough where a test
// only needs a map to be loading.
LoaderStatus loader(std::uint32_t stage = 0, std::uint64_t stage_us = 0, bool awaits_gamestate = false) {
  LoaderStatus status;
  status.map = "mp_tiny";
  status.stage = stage;
  status.stage_us = stage_us;
  status.awaits_gamestate = awaits_gamestate;
  return status;
}

TEST(Frame, APresentedFrameRunsItsStepsInOrder) {
  FrameFixture f;
  // Zero means no frame interval, so the frame is not held to a deadline.
  f.steps.dvar_table.values["com_maxfps"] = "0";
  ASSERT_TRUE(f.frame_after(16ms));
  // ElementsAre compares the whole list, so an added, missing or swapped step fails here.
  EXPECT_THAT(*f.calls, ElementsAre("poll_control", "route_input", "follow_loads", "step_game", "after_step",
                                    "answer_met_wait", "render_scene", "draw_overlay", "record_and_capture",
                                    "update_app_sounds", "finish_commands", "record_statistics"));
  EXPECT_EQ(f.surface->presents, 1);
  EXPECT_TRUE(f.app.presentation.presented_once);
  EXPECT_EQ(f.app.frame_counter, 1u);
}

// A driver waits for a state and then reads it: the read must see the step that met the wait, not a later
// one. Here a smoke cloud starts 40 ms old in the third frame's step and every later step ages it by the
// frame's 150 ms, as on a slow software renderer.
TEST(Frame, AWaitTheGameStepMetIsAnsweredBeforeTheNextStep) {
  FrameFixture f;
  f.steps.dvar_table.values["com_maxfps"] = "0";
  testing::FakeParts parts;
  parts.in_game = true;
  ControlAnswers answers(parts);
  f.app.control_requests = &answers;
  auto owned = std::make_unique<devctrl::testing::FakeSink>();
  // The sink is handed to the channel below. This reference stays good because moving the
  // unique_ptr does not move the sink itself, and the test needs it to send requests and read the
  // answers.
  devctrl::testing::FakeSink& sink = *owned;
  f.app.routing.control = ControlHost{.channel = std::make_unique<devctrl::ControlChannel>(std::move(owned)), .pending = {}, .taken = {}};
  f.steps.answer_control = true;

  int steps = 0;
  std::optional<std::int64_t> age;
  // Rebuilds the whole fx section from `age`. Without an age the array is empty, so a wait for a
  // length of 1 is not met.
  const auto show = [&] {
    devctrl::Json clouds = devctrl::Json::array();
    if (age) clouds.push_back({{"age_ms", *age}, {"live", true}, {"number", 7}});
    parts.fake_game.sections["fx"] = {{"persistent_smoke", clouds}};
  };
  // Publishes the empty section before the first frame, so the wait's path already resolves to an
  // array of length 0.
  show();
  // Steps 1 and 2 leave the cloud out, step 3 starts it at 40 ms, and a fourth step would make it
  // 190 ms. The age read later therefore tells which step the driver saw.
  f.steps.on_game_step = [&] {
    ++steps;
    if (steps == 3) {
      age = 40;
    } else if (age) {
      *age += 150;
    }
    show();
  };

  // The timeout of 20 s lies far beyond the six frames of 150 ms below, so an ok answer can only
  // come from the state being met.
  sink.arrive(1, R"({"cmd":"wait","id":1,"state":{"fx.persistent_smoke":{"len":1}},"timeout_ms":20000})");
  int answered_in = 0;
  // Stops at the first answer. The bound of six frames keeps a wait that is never answered from
  // looping for ever.
  for (int frame = 1; frame <= 6 && sink.sent.empty(); ++frame) {
    // Cleared each frame, so that the order check after the loop sees the answering frame's calls
    // alone.
    f.calls->clear();
    ASSERT_TRUE(f.frame_after(150ms));
    answered_in = frame;
  }
  // Answered in the frame whose step met it, before that frame was drawn.
  EXPECT_EQ(answered_in, 3);
  // If the wait's check is missing from the list, find returns the end, which is not less than any
  // position, and the expectation fails.
  EXPECT_LT(std::ranges::find(*f.calls, "answer_met_wait"), std::ranges::find(*f.calls, "render_scene"));
  ASSERT_EQ(sink.sent.size(), 1u);
  const auto waited = devctrl::Json::parse(sink.sent[0].second);
  EXPECT_EQ(waited["ok"], true) << sink.sent[0].second;
  // Both lists must be empty: an answered wait left in either would still be held after its reply.
  EXPECT_TRUE(f.app.routing.control->pending.empty());
  EXPECT_TRUE(f.app.routing.control->taken.empty());

  // The read the driver sends on the answer is answered at the next frame's poll, before its step.
  sink.arrive(1, R"({"cmd":"state","id":2,"what":"fx"})");
  ASSERT_TRUE(f.frame_after(150ms));
  ASSERT_EQ(sink.sent.size(), 2u);
  const auto read = devctrl::Json::parse(sink.sent[1].second);
  ASSERT_EQ(read["ok"], true) << sink.sent[1].second;
  // Still 40: had this frame's game step run before the poll answered, the age would read 190.
  EXPECT_EQ(read["fx"]["persistent_smoke"][0]["age_ms"], 40) << sink.sent[1].second;

  // A held step counts the frames it is offered in: the check after the game step leaves it alone.
  sink.arrive(1, R"({"cmd":"step","frames":2,"id":3})");
  // The first of the two frames gives no answer. Were the step also offered in the check after the
  // game step, it would count two offers in this one frame and be answered too early.
  ASSERT_TRUE(f.frame_after(150ms));
  EXPECT_EQ(sink.sent.size(), 2u) << "a held step is not offered after the game step";
  ASSERT_TRUE(f.frame_after(150ms));
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_EQ(devctrl::Json::parse(sink.sent[2].second)["steps"], 2);
}

TEST(Frame, ClockTakesTheDeltaFromTheClockItself) {
  FrameFixture f;
  // Gives the clock an earlier frame, from which the next one's 7 ms gap is measured.
  ASSERT_TRUE(f.frame_after(1ms));
  ASSERT_TRUE(f.frame_after(7ms));
  // This refers to the fixture's own record, which the next frame overwrites, so the checks
  // through `t` must come before the 3 s frame.
  const FrameTimes& t = f.steps.last_times;
  // A day up, two float readings since the start differ in steps of about 7.8 ms; the clock's own
  // difference keeps the 7 ms.
  EXPECT_FLOAT_EQ(t.delta, 0.007f);
  EXPECT_DOUBLE_EQ(t.gap_ms, 7.0);
  // The frame time runs from the start, so it is the sum of both frames: 1 ms + 7 ms = 8 ms.
  EXPECT_FLOAT_EQ(t.frame_time, 0.008f);
  ASSERT_TRUE(f.frame_after(3s));
  EXPECT_FLOAT_EQ(f.steps.last_times.game_delta, 0.1f) << "the game moves at most 0.1 s a frame";
  // The cap touches the game's delta only; the plain delta still reports the full 3 s.
  EXPECT_FLOAT_EQ(f.steps.last_times.delta, 3.0f);
  EXPECT_EQ(f.app.frame_counter, 3u);
  EXPECT_EQ(f.app.pace_frames, 3u) << "the frame-pacing record counts every frame since its start";
}

TEST(Frame, SlowGapsOfALevelLoad) {
  FrameFixture f;
  // Both are needed for the first half: the load record collects the gaps, and the loader status
  // makes them count as loading-screen gaps.
  f.app.level_load = level_load(f.clock.now());
  f.steps.loading = loader();
  ASSERT_TRUE(f.frame_after(40ms));
  EXPECT_TRUE(f.app.level_load->slow_gaps.empty()) << "40 ms is not slow";
  f.app.phases.render = 12.4;  // the slow frame's, still held when the gap is seen
  ASSERT_TRUE(f.frame_after(41ms));
  ASSERT_EQ(f.app.level_load->slow_gaps.size(), 1u);
  // The gap of 41 ms and the held render time of 12.4 ms are written as whole numbers, 41 and 12.
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(f.app.level_load->slow_gaps[0].dump(),
            R"({"ms":41,"loading_screen":true,"net_ms":0,"render_ms":12,"acquire_ms":0,"present_ms":0,"input_ms":0,"warm_ms":0,"ui_ms":0})");
  // Fifteen more slow gaps join the one above and fill the list to its limit of 16.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(f.frame_after(50ms));
  EXPECT_EQ(f.app.level_load->slow_gaps.size(), 16u);
  ASSERT_TRUE(f.frame_after(90ms));
  EXPECT_EQ(f.app.level_load->slow_gaps.size(), 16u) << "the 17th is dropped";
  // The dropped gap still counts in the totals: 1 + 1 + 15 + 1 = 18 frames, and its 90 ms becomes
  // the largest gap.
  EXPECT_EQ(f.app.level_load->frames, 18u);
  EXPECT_DOUBLE_EQ(f.app.level_load->max_gap_ms, 90);

  // With no loader status the record still collects slow gaps, but marks them as seen outside the
  // loading screen.
  FrameFixture played;
  played.app.level_load = level_load(played.clock.now());
  ASSERT_TRUE(played.frame_after(41ms));
  EXPECT_EQ(played.app.level_load->slow_gaps.at(0)["loading_screen"], false);
}

TEST(Frame, PacingFollowsComMaxfps) {
  // A missing `maxfps` leaves the dvar out of the table altogether; a missing `interval` means the
  // rate is not limited.
  struct Case {
    std::optional<std::string_view> maxfps;
    std::optional<std::chrono::milliseconds> interval;
  };
  // The interval is 1000 / maxfps cut to whole milliseconds and never below 1: 60 gives 16.67 and
  // so 16, 2000 gives 0.5 and so 1. Zero and negative rates lift the limit. Text, inf, nan and a
  // missing dvar fall back to 11 ms, and blanks around a number are ignored.
  const Case cases[] = {
      {"0", std::nullopt}, {"-5", std::nullopt}, {"1", 1000ms}, {"2000", 1ms},  {"text", 11ms}, {"60", 16ms},
      {std::nullopt, 11ms}, {"inf", 11ms},       {"nan", 11ms}, {" 125 ", 8ms}, {"999.9", 1ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxfps.value_or("(missing)"));
    display::testing::FakeDvars dvars;
    if (c.maxfps) dvars.values["com_maxfps"] = std::string(*c.maxfps);
    EXPECT_EQ(frame_interval(dvars), c.interval);

    for (const auto mode : {gpuapi::PresentMode::Immediate, gpuapi::PresentMode::Mailbox, gpuapi::PresentMode::Fifo,
                            gpuapi::PresentMode::FifoRelaxed}) {
      // A fresh fixture for each pair of rate and mode, because the loop's mode and the redraw
      // count carry over between frames.
      FrameFixture f;
      f.set_present_mode(mode);
      f.steps.dvar_table = dvars;
      f.steps.render_time = 200us;  // the frame ends before any deadline of at least 1 ms
      ASSERT_TRUE(f.frame_after(5ms));
      const bool vsync = mode == gpuapi::PresentMode::Fifo || mode == gpuapi::PresentMode::FifoRelaxed;
      // Under either Fifo mode presenting already waits for the display, so com_maxfps is not
      // applied and the next redraw is asked for at once.
      if (vsync || !c.interval) {
        EXPECT_EQ(f.loop.mode, FakeLoop::Mode::Poll);
        EXPECT_EQ(f.window->redraws, 1);
      } else {
        EXPECT_EQ(f.loop.mode, FakeLoop::Mode::Wait);
        // The deadline counts from the frame's instant and not from its end, so time spent
        // rendering is part of the interval.
        EXPECT_EQ(f.loop.deadline, f.app.last_frame_instant + *c.interval);
        EXPECT_EQ(f.window->redraws, 0) << "the wait's end asks for the redraw";
      }
    }
  }
  // A frame that ends past its deadline runs the next at once.
  FrameFixture late;
  late.set_present_mode(gpuapi::PresentMode::Immediate);
  late.steps.dvar_table.values["com_maxfps"] = "100";
  // At 100 frames a second the interval is 10 ms, so 15 ms of rendering has already passed the
  // deadline.
  late.steps.render_time = 15ms;
  ASSERT_TRUE(late.frame_after(5ms));
  EXPECT_EQ(late.loop.mode, FakeLoop::Mode::Poll);
  EXPECT_EQ(late.window->redraws, 1);
}

TEST(Frame, ARunEndsWhenItsDurationIsOver) {
  FrameFixture f;
  f.app.options.flythrough = true;
  f.app.options.duration = 5;
  // One millisecond short of the 5 s; the next frame reaches exactly 5000 ms, which already ends
  // the run.
  ASSERT_TRUE(f.frame_after(4999ms));
  EXPECT_FALSE(f.loop.exited);
  ASSERT_TRUE(f.frame_after(1ms));
  EXPECT_TRUE(f.loop.exited);
  // The statistics are written as the frame's last step, after everything the final frame adds to
  // them.
  EXPECT_EQ(f.calls->back(), "write_frame_stats");

  FrameFixture failing;
  failing.app.options.autoplay = true;
  failing.app.options.duration = 5;
  failing.steps.fail_step = "write_frame_stats";
  failing.steps.fail_text = "cannot write frames.csv";
  // The duration is over, but the failed write comes back as the frame's error and the loop is not
  // told to exit.
  EXPECT_EQ(failing.frame_after(6s).error(), "cannot write frames.csv");
  EXPECT_FALSE(failing.loop.exited);

  FrameFixture plain;  // neither --flythrough nor --autoplay: no end
  ASSERT_TRUE(plain.frame_after(60s));
  EXPECT_FALSE(plain.loop.exited);
}

TEST(Frame, NoWindowQuitAndFailingSteps) {
  // Two ways to have no window, a running app whose window is gone and no running app at all, give
  // the same error.
  FrameFixture gone;
  gone.app.running->window.reset();
  EXPECT_EQ(gone.frame().error(), "no window");
  FrameFixture none;
  none.app.running.reset();
  EXPECT_EQ(none.frame().error(), "no window");

  FrameFixture quit;
  quit.steps.quit_on_poll = true;
  ASSERT_TRUE(quit.frame());
  EXPECT_TRUE(quit.loop.exited);
  // The request is consumed when it is passed to the loop, so it does not stay set after the
  // frame.
  EXPECT_FALSE(quit.app.quit_requested);
  EXPECT_EQ(quit.surface->acquires, 1) << "the frame still runs to its end";
  EXPECT_EQ(quit.surface->presents, 1);

  // A step's error ends the frame at once.
  for (const std::string step : {"route_input", "follow_loads", "step_game", "after_step"}) {
    SCOPED_TRACE(step);
    FrameFixture f;
    f.steps.fail_step = step;
    EXPECT_EQ(f.frame().error(), "step failed");
    // The failing step is the last one recorded, so no later step ran, and no surface image was
    // acquired that would have to be presented.
    EXPECT_EQ(f.calls->back(), step);
    EXPECT_EQ(f.surface->acquires, 0);
  }
}

TEST(Frame, AFrameWithoutAnImageKeepsItsQueues) {
  FrameFixture f;
  f.surface->outcomes = {gpuapi::SurfaceStatus::Timeout};
  // Set by hand so that the check below can see whether the frame touched the pacing.
  f.loop.mode = FakeLoop::Mode::Wait;
  ASSERT_TRUE(f.frame_after(16ms));
  // The list stops before the drawing steps. The game has still moved on, so only the drawing is
  // skipped when the surface times out.
  EXPECT_THAT(*f.calls, ElementsAre("poll_control", "route_input", "follow_loads", "step_game", "after_step", "answer_met_wait"));
  // The redraw is asked for even without an image, so another frame follows.
  EXPECT_EQ(f.window->redraws, 1);
  EXPECT_EQ(f.loop.mode, FakeLoop::Mode::Wait) << "the pacing stays as it was";
  EXPECT_EQ(f.steps.statistics, 0u);
}

TEST(Frame, PendingSurfaceWork) {
  FrameFixture f;
  // The two requests are set together to show that they differ: the restart goes ahead during a
  // load, while the resize is kept for a later frame.
  f.app.vid_restart_pending = true;
  f.app.resize_pending = display::Size{800, 600};
  f.steps.loading = loader();
  ASSERT_TRUE(f.frame());
  EXPECT_THAT(*f.calls, ::testing::Contains("vid_restart"));
  EXPECT_FALSE(f.app.vid_restart_pending);
  EXPECT_EQ(f.app.resize_pending, (display::Size{800, 600})) << "a resize waits while a map loads";
  f.steps.loading.reset();
  // Drops the first frame's calls, so that the resize found below belongs to the second frame.
  f.calls->clear();
  ASSERT_TRUE(f.frame());
  EXPECT_THAT(*f.calls, ::testing::Contains("apply_resize 800x600"));
  EXPECT_FALSE(f.app.resize_pending);

  FrameFixture no_shell;
  no_shell.steps.shell = false;
  no_shell.app.vid_restart_pending = true;
  ASSERT_TRUE(no_shell.frame());
  EXPECT_THAT(*no_shell.calls, ::testing::Not(::testing::Contains("vid_restart"))) << "dropped without the shell";
  // The flag is cleared although nothing ran, so the restart does not happen later when a shell
  // appears.
  EXPECT_FALSE(no_shell.app.vid_restart_pending);

  FrameFixture failing;
  failing.app.resize_pending = display::Size{800, 600};
  failing.steps.fail_step = "apply_resize";
  EXPECT_EQ(failing.frame().error(), "step failed");
}

TEST(Frame, PhaseTimes) {
  FrameFixture f;
  f.steps.game_step_time = 5ms;
  // The net time lies inside the 5 ms game step. It is taken out of the input phase so that it is
  // not counted twice.
  f.steps.net_ms = 3;
  f.surface->acquire_time = 2ms;
  f.steps.render_time = 4ms;
  ASSERT_TRUE(f.frame_after(16ms));
  EXPECT_DOUBLE_EQ(f.app.phases.input, 2) << "5 ms to the acquire, less the 3 ms of the game step";
  EXPECT_DOUBLE_EQ(f.app.phases.acquire, 2);
  EXPECT_DOUBLE_EQ(f.app.phases.render, 4);
  EXPECT_DOUBLE_EQ(f.app.phases.net, 3);
}

TEST(Frame, OverlayKinds) {
  struct Case {
    std::string_view name;
    bool shell;
    std::optional<LoaderStatus> loading;
    Overlay::Kind kind;
    std::string_view stage;
    std::optional<std::string_view> key;
  };
  // The waiting key needs a full second in the stage: 999'999 us gives none and 1'000'000 us gives
  // one. Awaiting the gamestate chooses the other key, and a stage as late as 9 shows the last
  // text.
  const Case cases[] = {
      {"no shell", false, std::nullopt, Overlay::Kind::None, "", std::nullopt},
      {"menus", true, std::nullopt, Overlay::Kind::Frame, "", std::nullopt},
      {"stage 0", true, loader(0, 999'999), Overlay::Kind::Loading, "Decoding the map",
       std::nullopt},
      {"host after a second", true, loader(1, 1'000'000), Overlay::Kind::Loading,
       "Building the world", "EXE_AWAITINGHOST"},
      {"gamestate", true, loader(2, 3'000'000, true),
       Overlay::Kind::Loading, "Compiling shaders", "EXE_AWAITINGGAMESTATE"},
      {"late stage", true, loader(9), Overlay::Kind::Loading, "Starting the match", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameFixture f;
    f.steps.shell = c.shell;
    f.steps.loading = c.loading;
    f.surface->outcomes = {gpuapi::SurfaceStatus::Success};
    ASSERT_TRUE(f.frame_after(1500ms));
    ASSERT_TRUE(f.steps.last_overlay);
    EXPECT_EQ(f.steps.last_overlay->kind, c.kind);
    EXPECT_EQ(f.steps.last_overlay->stage_text, c.stage);
    EXPECT_EQ(f.steps.last_overlay->waiting_key, c.key);
    // The time is the clock in milliseconds, 1.5 s giving 1500. It is not checked where no overlay
    // is drawn.
    if (c.kind != Overlay::Kind::None) {
      EXPECT_EQ(f.steps.last_overlay->time_value, 1500);
    }
  }
}

TEST(Frame, DownloadOverlayShowsTheJobsProgress) {
  FrameFixture f;
  auto job = download::start("/install", {}, "", "mp_tiny", "", [](download::WorkerInput& in) {
    // The total is set before the stored count. The test waits for a non-zero stored count, so by
    // then the total is there to divide by.
    in.progress->total = 3'000'000;
    in.progress->stored = 1'500'000;
    {
      // The text is shared with readers on other threads, so it is written under the status lock.
      std::lock_guard lock(in.status->lock);
      in.status->text = "Downloading mp_tiny.ff";
    }
    in.result.send({});
  });
  ASSERT_TRUE(job);
  while (job->progress->stored.load() == 0) std::this_thread::yield();
  // The app takes over the job; from here on the test reads the progress only through the overlay.
  f.app.download = std::move(*job);
  ASSERT_TRUE(f.frame());
  ASSERT_TRUE(f.steps.last_overlay);
  EXPECT_EQ(f.steps.last_overlay->kind, Overlay::Kind::Download);
  EXPECT_FLOAT_EQ(f.steps.last_overlay->fraction, 0.5f);
}

TEST(Frame, GammaPassAndBlur) {
  struct GammaCase {
    bool fullscreen;
    std::optional<std::string_view> gamma;
    std::string_view ignore;
    std::optional<float> used;
  };
  // The gamma is held to 0.5 through 3, so 5 gives 3 and 0.2 gives 0.5; nan ends at 0.5 and a
  // missing dvar counts as 0.8. No pass is needed in a window, at a gamma of exactly 1, or with
  // r_ignorehwgamma set.
  const GammaCase gammas[] = {
      {false, "5", "0", std::nullopt}, {true, "1", "0", std::nullopt}, {true, "5", "0", 3.0f},  {true, "0.2", "0", 0.5f},
      {true, std::nullopt, "0", 0.8f}, {true, "5", "1", std::nullopt}, {true, "nan", "0", 0.5f}, {true, "1.0", "0", std::nullopt},
  };
  for (const auto& c : gammas) {
    SCOPED_TRACE(std::string(c.gamma.value_or("-")) + " " + std::string(c.ignore) + (c.fullscreen ? " full" : " window"));
    display::testing::FakeDvars dvars{{"r_ignorehwgamma", c.ignore}};
    if (c.gamma) dvars.values["r_gamma"] = std::string(*c.gamma);
    EXPECT_EQ(gamma_pass_gamma(dvars, c.fullscreen), c.used);
  }
  FrameFixture f;
  f.window->fullscreen = true;
  f.steps.dvar_table.values["r_gamma"] = "5";
  ASSERT_TRUE(f.frame());
  EXPECT_EQ(f.steps.last_gamma, 3.0f);
  // A gamma pass reads the finished scene, so the scene has to be drawn into the gamma target.
  EXPECT_TRUE(f.steps.last_request->into_gamma_target);

  display::testing::FakeDvars cheats{{"sv_cheats", "1"}, {"r_blur", "50"}};
  // r_blur counts only with cheats on and is held to 32, so 50 gives 32 here, and the honest table
  // below keeps just the scene's own 3.
  EXPECT_FLOAT_EQ(scene_blur(cheats, 0), 32);
  display::testing::FakeDvars honest{{"sv_cheats", "0"}, {"r_blur", "50"}};
  EXPECT_FLOAT_EQ(scene_blur(honest, 3), 3);
  // The two blurs combine as the root of their squares: 24 * 24 + 32 * 32 = 1600, whose root is
  // 40.
  EXPECT_FLOAT_EQ(scene_blur(cheats, 24), 40);
}

TEST(Frame, LateBuildRowsStopPastTheLimit) {
  std::vector<LateBuildRow> rows;
  const std::vector<std::string> three = {"a", "b", "c"};
  append_late_builds(rows, 0, three);
  EXPECT_TRUE(rows.empty()) << "nothing before the first statistics row";
  // After 85 frames there are 255 rows, still under the limit, so frame 86 adds its three and
  // makes 258. The limit is tested before a frame's names are added, not between them.
  for (std::uint64_t frame = 1; rows.size() <= 255; ++frame) append_late_builds(rows, frame, three);
  EXPECT_EQ(rows.size(), 258u) << "the frame that crosses the limit keeps all its names";
  append_late_builds(rows, 999, three);
  EXPECT_EQ(rows.size(), 258u);
  EXPECT_EQ(rows.back(), (LateBuildRow{86, "c"}));
}

TEST(Frame, RenderOutputReachesTheApp) {
  FrameFixture f;
  f.steps.output.world_drawn = true;
  // The three counts are summed into the shell's drawn items: 3 + 4 + 5 = 12.
  f.steps.output.drawn_counts = {3, 4, 5};
  f.steps.output.render_time = 2.5;
  // Each pair is a frame number, counted from 1, and its time. Frame 1 goes to index 0 and frame 4
  // to index 3, and the frames between them stay empty.
  f.steps.output.gpu_timings = {{1, 1.5}, {4, 2.0}};
  f.steps.output.late_builds = {"lit_model"};
  ASSERT_TRUE(f.frame());
  EXPECT_TRUE(f.app.world_drawn);
  EXPECT_EQ(f.app.shell_drawn_items, 12u);
  EXPECT_EQ(f.app.render_times, std::vector<double>{2.5});
  using Times = std::vector<std::optional<double>>;
  EXPECT_EQ(f.app.gpu_timings, (Times{1.5, std::nullopt, std::nullopt, 2.0})) << "frames without a time hold none";
  EXPECT_TRUE(f.app.late_builds.empty()) << "no statistics row yet";
  // Timings may arrive late and out of order: frame 2 fills its gap, and the 1.0 given for frame 0
  // replaces the 1.5 at index 0.
  f.steps.output.gpu_timings = {{2, 0.5}, {0, 1.0}};
  ASSERT_TRUE(f.frame());
  EXPECT_EQ(f.app.gpu_timings, (Times{1.0, 0.5, std::nullopt, 2.0})) << "frame 0 counts as the first; later wins";
  EXPECT_EQ(f.app.late_builds, (std::vector<LateBuildRow>{{1, "lit_model"}}));

  FrameFixture bare;  // without a renderer nothing is rendered and the frame still presents
  bare.app.running->renderer.reset();
  ASSERT_TRUE(bare.frame());
  EXPECT_THAT(*bare.calls, ::testing::Not(::testing::Contains("render_scene")));
  EXPECT_EQ(bare.surface->presents, 1);
}

TEST(Frame, FrameTimeValue) {
  EXPECT_EQ(frame_time_value(1.5f), 1500);
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so NaN must
  // become 0 and a huge time must stop at the largest value before the cast.
  EXPECT_EQ(frame_time_value(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(frame_time_value(1e12f), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace app
