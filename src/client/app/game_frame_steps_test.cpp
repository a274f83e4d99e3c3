/*
 * Runs whole frames over fakes and checks what passes between the steps: a bind's app command, a
 * deferred request, typed keys and a lost connection. Each test prepares the fakes, runs frames of
 * 16 ms and then reads the recorded calls and the App's state.
 */
#include "client/app/game_frame_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/game_frame_fixture.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

using WholeFrame = testing::GameFrameFixture;

TEST(GameFrameSteps, AGameFrameRunsEveryStepInItsPlace) {
  WholeFrame f;
  f.load.game_state = true;
  f.game.binds.commands = {"vid_restart"};
  // The origin's numbers all differ, so the pose row's first value, 5, can be traced back to this
  // view.
  f.game.result.view = GameView{.origin = {5, 6, 7}, .yaw = 0.5f, .pitch = 0, .roll = 0, .fov = {}, .mesh_count = 1, .lights = {},
                                .shellshock = false};
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_THAT(f.game.calls, Contains("game_frame"));
  EXPECT_THAT(f.connect.calls, ElementsAre("app_command vid_restart")) << "the bind's app command ran after present";
  EXPECT_TRUE(f.app.pointer_grabbed) << "playing with the window focused";
  ASSERT_EQ(f.app.recording.statistics.raw.size(), 1u);
  EXPECT_EQ(f.glue.statistics_frames(), 1u);
  EXPECT_EQ(f.app.recording.statistics.poses[0][0], 5) << "the pose row is the game view's";
}

TEST(GameFrameSteps, RequestsWaitForAFrameThatPresents) {
  WholeFrame f;
  f.app.deferred.emplace_back(shell::request::Quit{});
  // The first frame gets no surface to draw to, so it must keep the Quit request and add no
  // statistics row; the second frame then carries the request out.
  f.surface->outcomes = {gpuapi::SurfaceStatus::Timeout};
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_FALSE(f.loop.exited);
  EXPECT_EQ(f.app.deferred.size(), 1u);
  EXPECT_TRUE(f.app.recording.statistics.raw.empty());
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_TRUE(f.loop.exited);
  EXPECT_TRUE(f.app.deferred.empty());
}

TEST(GameFrameSteps, ScriptedKeysReachTheConsoleOnceItIsOpen) {
  WholeFrame f;
  const auto press = [](input::PhysicalKey key, std::optional<std::string> text) {
    return input::KeyEvent{.text = std::move(text), .logical = input::UnidentifiedKey{}, .pressed = true, .repeat = false, .physical = key};
  };
  // All three keys arrive in one frame and the target changes between them: "a" still goes to the
  // game, the backquote opens the console, and "b" reaches it as character code 98.
  f.queue({press(input::PhysicalKey::KeyA, "a"), press(input::PhysicalKey::Backquote, "`"), press(input::PhysicalKey::KeyB, "b")});
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_EQ(f.app.routing.text_target, kTextConsole);
  // A superset match allows other routed calls and does not check their order.
  EXPECT_THAT(f.route.calls, ::testing::IsSupersetOf({"game_input 0", "console_key 98"}));
  EXPECT_TRUE(f.app.input_events.empty());
}

TEST(GameFrameSteps, ALostConnectionEndsTheSessionAndIsShown) {
  WholeFrame f;
  f.load.game_state = true;
  // The text carried by the disconnected state is the one that must appear in the error dvar.
  f.load.server.state = net::connection::Disconnected{"Server disconnected"};
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_EQ(f.load.dvar_table.text(kErrorMessageDvar), "Server disconnected");
  EXPECT_THAT(f.load.calls, Contains("end_session"));
}

}  // namespace
}  // namespace app
