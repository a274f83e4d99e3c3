// The graphics stage's effect bodies against the real orvik on the synthetic install: one client launched
// with a listen server and three bots on a private X display over the software GPU, joined through the
// stage's own team and class menus. The cases share the one launch and run in the stage's order: the blood
// and brass body, the blood limit body, the picture taken right after the distortion pass, the listen
// server's script errors and the recovery from a destroyed device.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_gfx.h"
#include "harness/stages/client_hud/client_gfx_steps.h"

namespace harness::client_gfx {
namespace {

class ClientGfxLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new control::testing::LiveClient(ORVIK_CLIENT_BINARY,
                                             {"--listen", "--bots", "3", "--duration", "300", "--no-autojoin"});
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }
  static std::string notes() { return fmt::format("{}", fmt::join(notes_, "\n")); }
  // The body's note: the step's name, then the impacts the body recorded.
  static bool noted(std::string_view step) {
    for (const std::string& note : notes_) {
      if (note.starts_with(fmt::format("{}\n impacts: [", step))) return true;
    }
    return false;
  }

  static control::testing::LiveClient* live_;
  static std::vector<std::string> notes_;
  static bool joined_;  // the blood bodies hit with the weapon in the person's hand
};

control::testing::LiveClient* ClientGfxLive::live_ = nullptr;
std::vector<std::string> ClientGfxLive::notes_;
bool ClientGfxLive::joined_ = false;

// The two blood bodies hit with the weapon in the person's hand: the join comes first.
TEST_F(ClientGfxLive, TheTeamAndClassMenusPutThePersonInTheMatch) {
  const auto joined = join_match(session());
  ASSERT_TRUE(joined) << joined.error().message;
  joined_ = true;
}

TEST_F(ClientGfxLive, BloodFollowsCgBloodAndNoShellsFlyWithoutBrass) {
  ASSERT_TRUE(joined_) << "the person is not in the match";
  const auto ran = blood_and_brass(session(), notes_, "blood and brass");
  EXPECT_TRUE(ran) << ran.error().message << "\n" << notes();
  EXPECT_TRUE(noted("blood and brass")) << notes();
}

TEST_F(ClientGfxLive, TheBloodLimitHoldsBackRepeatedBlood) {
  ASSERT_TRUE(joined_) << "the person is not in the match";
  const auto ran = blood_limit(session(), notes_, "blood limit");
  EXPECT_TRUE(ran) << ran.error().message << "\n" << notes();
  EXPECT_TRUE(noted("blood limit")) << notes();
}

// As the stage's step does: the tank's muzzle flash, whose material distorts, played in front of the view.
TEST_F(ClientGfxLive, APictureIsTakenRightAfterTheDistortionPass) {
  const auto demo = dev_op(session(), "fxdemo", "distortion/distortion_tank_muzzleflash");
  ASSERT_TRUE(demo) << demo.error().message;
  const auto paused = control::wait_frames(session(), std::chrono::seconds(2));
  ASSERT_TRUE(paused) << paused.error().message;
  const auto ran = distortion(session(), "distort-live");
  EXPECT_TRUE(dev_op(session(), "fxdemo", "off"));
  ASSERT_TRUE(ran) << ran.error().message;
  const std::filesystem::path picture = session().folder() / "distort-live.png";
  std::error_code error;
  EXPECT_GT(std::filesystem::file_size(picture, error), 0u) << picture << ": " << error.message();
}

TEST_F(ClientGfxLive, TheListenServerRaisesNoScriptErrorButTheStockOne) {
  const auto ran = script_errors(session());
  EXPECT_TRUE(ran) << ran.error().message;
}

// Last, as it loads the map again: the destroyed device is replaced and the match goes on, drawn on the new one.
TEST_F(ClientGfxLive, AfterALostDeviceTheWorldIsDrawnAgainAndTheMatchGoesOn) {
  ASSERT_TRUE(joined_) << "the person is not in the match";
  const auto ran = run_step(session(), notes_, "device lost and made again");
  ASSERT_TRUE(ran) << ran.error().message << "\n" << notes();
  auto picture = client_models::read_screenshot(session().folder() / "recovered.png");
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_GE(mean_luma(*picture), 5) << "the picture after the device was made again is black";
}

}  // namespace
}  // namespace harness::client_gfx
