/*
 * Checks the text printed for the two killcam cameras, the round trip between killcam settings and
 * their flat record, and the control object that sits between the control channel and a netplay.
 * The camera tests are plain calls on a record. The fixture tests wrap a fake netplay in a
 * NetplayControl: one changes the netplay and looks at what the probes report, the other calls the
 * developer hooks and looks at what they left in the netplay.
 */
#include "client/app/game_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/control_ops.h"
#include "client/netplay/testing/frame_fakes.h"

namespace app {
namespace {

using devctrl::Json;

// Splits at every single space. A failed find is cut back to the text's size, so the last field
// ends there and the next start, size + 1, ends the loop. Two spaces in a row, or one at the end,
// give an empty field, which the field counts below would notice.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(CameraProbe, HelicopterTextFromTheDefaultSettings) {
  // The camera sits 1000 behind the sample, raised to its height 50; the reach is that 1000 plus 1000.
  EXPECT_EQ(camera_probe_text(netplay::kDefaultKillcamRecord, true), "-1000 50 15 0 1900 2100 2400 4 2");
}

// With a reach of 224 the last distances are 224 - 100 = 124, 224 + 100 = 324 and 324 + 300 = 624.
TEST(CameraProbe, AerialTextFromTheDefaultSettings) {
  // The plane looks straight down at the target: the camera stands its 200 above the close height of 24.
  EXPECT_EQ(camera_probe_text(netplay::kDefaultKillcamRecord, false), "224 80 0 124 324 624 4 2");
}

TEST(CameraProbe, EachCameraPrintsItsOwnSixSettings) {
  netplay::KillcamRecord record = netplay::kDefaultKillcamRecord;
  // Twelve different values, so a setting printed from the wrong slot shows: slots 0 to 5 belong
  // to the helicopter, 6 to 11 to the aerial camera.
  for (std::size_t i = 0; i < 12; ++i) record[i] = static_cast<float>(i + 1);
  record[13] = 20.4f;  // the printed value, with no decimals
  const auto heli = fields(camera_probe_text(record, true));
  ASSERT_EQ(heli.size(), 9u) << "a two-number label and seven numbers";
  EXPECT_EQ(heli[2], "20");
  EXPECT_EQ(heli[3], "1");
  EXPECT_EQ(heli[7], "5");
  EXPECT_EQ(heli[8], "6");
  const auto air = fields(camera_probe_text(record, false));
  ASSERT_EQ(air.size(), 8u) << "a one-number label and seven numbers";
  EXPECT_EQ(air[1], "80") << "the aerial camera's field of view";
  EXPECT_EQ(air[2], "7");
  EXPECT_EQ(air[6], "11");
  EXPECT_EQ(air[7], "12");
  // r − s2, r + s3, r + s3 + s4 around the same reach.
  const int reach_less = std::stoi(air[3]);
  // Only differences are compared, because the reach r cancels out: (r + 9) - (r - 8) = 17.
  EXPECT_EQ(std::stoi(air[4]) - reach_less, 8 + 9);
  EXPECT_EQ(std::stoi(air[5]) - std::stoi(air[4]), 10);
}

// Each changed field differs from its default, so a field lost on the way through the record would
// come back as the default and fail the comparison.
TEST(CameraProbe, RecordRoundTripsTheSettingsItHolds) {
  killcam::KillcamSettings settings;
  settings.heli_dof.near_amount = 7;
  settings.airstrike_dof.far_start = 250;
  settings.heli_dist = 900;
  settings.heli_fov = 30;
  settings.heli_zdist = 70;
  EXPECT_EQ(killcam_settings(killcam_record(settings)), settings);
  EXPECT_EQ(killcam_record(killcam::KillcamSettings{}), netplay::kDefaultKillcamRecord);
}

struct GameControlFixture : ::testing::Test {
  GameControlFixture() : made(netplay::testing::make_netplay()) {}
  netplay::Netplay& netplay() { return *made->netplay; }
  std::unique_ptr<netplay::testing::MadeNetplay> made;
};

TEST_F(GameControlFixture, ProbesReadTheNetplay) {
  // The netplay() helper dereferences this pointer, so the test has to stop here when it is null.
  ASSERT_TRUE(made->netplay);
  NetplayControl game(netplay(), made->services);
  // The netplay changes after the control was built, so the probes must read it at the call and
  // not keep values from construction.
  netplay().play.first_person = netplay::NetplayView::kSceneWithViewModel;
  netplay().play.eye_bob = 0.5f;
  auto& sound = static_cast<netplay::testing::Services::Sound&>(*netplay().sound_state);
  sound.fade = netplay::LevelFade{.fade_ms = 250, .volume_now = 0.1f, .flag = 0, .volume_after_300ms = 0};

  const host::GameProbes probes = game.probes();
  EXPECT_EQ(probes.gun, 1);
  EXPECT_EQ(probes.eye_bob, 0.5f);
  ASSERT_TRUE(probes.level_fade);
  EXPECT_FALSE(probes.level_fade->volume_after_300ms) << "flag 0: the 300 ms volume is not known yet";
  EXPECT_EQ(probes.props.count, 1u);
  EXPECT_EQ(probes.heli_camera, "-1000 50 15 0 1900 2100 2400 4 2");

  host::ProbeFacts facts;
  facts.game = probes;
  EXPECT_EQ(probe_value(facts, "gun"), "1");
  // The probe's text is a plain 1 although the number behind it is 0.5.
  EXPECT_EQ(probe_value(facts, "eyebob"), "1");
  EXPECT_EQ(probe_value(facts, "levelfade"), "250ms start 0.10 after_300ms None");
}

TEST_F(GameControlFixture, DevHooksReachTheNetplay) {
  ASSERT_TRUE(made->netplay);
  NetplayControl game(netplay(), made->services);
  // A non-zero start, so that the 0 below can only come from the reset.
  netplay().play.view_stats.bob_max = 3;
  game.reset_bob_max();
  EXPECT_EQ(netplay().play.view_stats.bob_max, 0);
  game.shellshock(300);
  EXPECT_EQ(netplay().server_commands.size(), 1u);
  game.set_fx_demo("fire/a");
  EXPECT_EQ(netplay().fx_demo_name, "fire/a");
  game.show_subtitle("hi", 2000);
  EXPECT_EQ(netplay().subtitles.size(), 1u);
  EXPECT_EQ(game.query("report")["view"]["bob_max"], 0.0);
  EXPECT_EQ(game.query("nothing"), nullptr);
  EXPECT_EQ(*game.watch(Json::parse(R"({"clear": true})")), Json::object({{"cleared", true}}));
  EXPECT_FALSE(game.strike_prop()) << "no view yet to strike a prop from";
}

}  // namespace
}  // namespace app
