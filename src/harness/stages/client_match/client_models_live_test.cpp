// The model showcase with the real client on the synthetic install, judged as the client-models stage
// judges it: the team bodies and heads draw, so nine players change the upper picture. The main install's
// mp_ruins draws nothing yet, so the runs show the players on mp_tiny.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/common/programs.h"
#include "testkit/child.h"
#include "testkit/gpu/gpu.h"
#include "testkit/xvfb.h"

namespace harness {
namespace {

class ClientModelsLive : public stage_testing::LiveInstall {};

TEST_F(ClientModelsLive, TheTeamBodiesDrawAndChangeThePicture) {
  // The client runs on a display of its own over the software GPU, where the machine has them.
  if (const auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  const testkit::XvfbDisplay display(1280, 720);
  if (!display.ready()) GTEST_SKIP() << display.problem();
  const testkit::ScopedEnv env({.set = {{"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}}});
  const StageCtx stage = ctx("client-models");
  const stages::LoggedRunner real = stages::logged_runner();
  const stages::LoggedRunner on_tiny = [&](const std::filesystem::path& program, std::vector<std::string> args,
                                           const std::filesystem::path& log, std::chrono::milliseconds limit) {
    std::ranges::replace(args, std::string("mp_ruins"), std::string("mp_tiny"));
    return real(program, args, log, limit);
  };
  const StageReport report = client_models::run_showcases(on_tiny, ORVIK_CLIENT_BINARY, *stage.install, stage.stage_dir);
  ASSERT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_GE(report.metrics.at("players.changed_pixel_share"), 0.01);
  EXPECT_EQ(report.metrics.at("attachments.held_before_tick"), client_models::kShowcasePlayers);
}

}  // namespace
}  // namespace harness
