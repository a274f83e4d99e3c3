#include "client/app/game_frame_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/connect_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/game_fake.h"
#include "client/app/testing/load_fake.h"
#include "client/app/testing/record_fake.h"
#include "client/app/testing/route_fake.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

struct WholeFrame : testing::FrameFixture {
  WholeFrame() {
    app.steps = &glue;
    app.route_steps = &route;
    app.connect_steps = &connect;
    app.load_steps = &load;
    app.record_steps = &record;
    steps.record = false;
    set_present_mode(gpuapi::PresentMode::Fifo);
  }
  testing::FakeRouteSteps route;
  testing::FakeConnectSteps connect;
  testing::FakeLoadSteps load;
  testing::FakeGameSteps game;
  testing::FakeRecordSteps record;
  GameFrameSteps glue{app, steps, route, load, game, record};
};

TEST(GameFrameSteps, AGameFrameRunsEveryStepInItsPlace) {
  WholeFrame f;
  f.load.game_state = true;
  f.game.binds.commands = {"vid_restart"};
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
  f.app.deferred.emplace_back(request::Quit{});
  f.surface->outcomes = {gpuapi::SurfaceStatus::Timeout};
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_FALSE(f.loop.exited);
  EXPECT_EQ(f.app.deferred.size(), 1u);
  EXPECT_TRUE(f.app.recording.statistics.raw.empty());
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_TRUE(f.loop.exited);
  EXPECT_TRUE(f.app.deferred.empty());
}

TEST(GameFrameSteps, ALostConnectionEndsTheSessionAndIsShown) {
  WholeFrame f;
  f.load.game_state = true;
  f.load.server.state = net::connection::Disconnected{"Server disconnected"};
  ASSERT_TRUE(f.frame_after(std::chrono::milliseconds(16)));
  EXPECT_EQ(f.load.dvar_table.text(kErrorMessageDvar), "Server disconnected");
  EXPECT_THAT(f.load.calls, Contains("end_session"));
}

}  // namespace
}  // namespace app
