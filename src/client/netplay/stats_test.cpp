#include "client/netplay/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"

namespace netplay {
namespace {

using devctrl::Json;

class Stats : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = testing::make_netplay();
    ASSERT_TRUE(made_->netplay);
  }
  Netplay& netplay() { return *made_->netplay; }
  std::unique_ptr<testing::MadeNetplay> made_;
};

TEST_F(Stats, ConnectionStateDecidesTheSessionCounters) {
  const Json idle = write_stats(netplay());
  EXPECT_FALSE(idle["connected"].get<bool>());
  for (const char* key : {"snapshots", "bytes_in", "bytes_out"}) EXPECT_TRUE(idle[key].is_null()) << key;
  EXPECT_EQ(idle["unusable_snapshots"], 0);

  netplay().connection.state = net::connection::PlayingDemo{std::make_unique<net::DemoPlayback>()};
  const Json demo = write_stats(netplay());
  EXPECT_TRUE(demo["connected"].get<bool>());
  for (const char* key : {"snapshots", "bytes_in", "bytes_out"}) EXPECT_TRUE(demo[key].is_null()) << key;
  EXPECT_EQ(demo["unusable_snapshots"], 0);

  net::ClientSession& session = testing::connect(netplay());
  session.snapshots_taken = 7;
  session.received_bytes = 1200;
  session.sent_bytes = 300;
  session.snapshots_lost = 2;
  const Json live = write_stats(netplay());
  EXPECT_TRUE(live["connected"].get<bool>());
  EXPECT_EQ(live["snapshots"], 7);
  EXPECT_EQ(live["bytes_in"], 1200);
  EXPECT_EQ(live["bytes_out"], 300);
  EXPECT_EQ(live["unusable_snapshots"], 2);
}

TEST(StatsSummary, CommandTimingRoundsHalvesAwayAndSortsInPlace) {
  struct Case {
    std::vector<std::int32_t> samples;
    Json expected;
  };
  const Case cases[] = {
      {{}, nullptr},
      {{-4}, Json::object({{"min", -4}, {"median", -4}, {"p95", -4}, {"max", -4}})},
      {{9, 5}, Json::object({{"min", 5}, {"median", 9}, {"p95", 9}, {"max", 9}})},
      // (n − 1)·0.95 = 3.8 → 4; 0.5 → 2.
      {{3, 1, 2, 5, 4}, Json::object({{"min", 1}, {"median", 3}, {"p95", 5}, {"max", 5}})},
  };
  for (const auto& c : cases) {
    auto samples = c.samples;
    EXPECT_EQ(command_timing_summary(samples), c.expected) << c.expected.dump();
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
  }

  std::vector<std::int32_t> growing{1, 2, 3};
  (void)command_timing_summary(growing);
  growing.push_back(-10);
  growing.push_back(2);
  EXPECT_EQ(command_timing_summary(growing)["min"], -10) << "samples appended after a report are merged in";
  EXPECT_EQ(growing, (std::vector<std::int32_t>{-10, 1, 2, 2, 3}));
}

TEST(StatsSummary, EyeSpeedNeedsTwentyFastSamplesAndTruncates) {
  std::vector<float> samples(19, 100.0f);
  samples.insert(samples.end(), {20.0f, 5.0f, 0.0f});  // at or below 20 never count
  EXPECT_TRUE(eye_speed_summary(samples).is_null());

  std::vector<float> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(20.0f + static_cast<float>(i));  // 21 … 40
  twenty.push_back(3.0f);
  const Json summary = eye_speed_summary(twenty);
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(summary["frames"], 20);
  EXPECT_EQ(summary["median"], 30.0) << "index trunc(19·0.5) = 9";
  EXPECT_EQ(summary["p99"], 39.0) << "index trunc(19·0.99) = 18, not 19";
  EXPECT_EQ(summary["max"], 40.0);
  EXPECT_EQ(summary["over_twice_median"], 0.0);

  std::vector<float> spiky(15, 25.0f);
  spiky.insert(spiky.end(), 5, 200.0f);
  const Json spikes = eye_speed_summary(spiky);
  EXPECT_EQ(spikes["over_twice_median"], 0.25) << "a fraction of the samples, not a count";
}

TEST_F(Stats, FloatsWidenNonFiniteBecomesNullAndTheRestStays) {
  netplay().view_model.stats.recoil_max = 0.1f;
  netplay().view_model.stats.sway_max = std::numeric_limits<float>::quiet_NaN();
  netplay().play.view_stats.largest_kick_pitch = std::numeric_limits<float>::infinity();
  netplay().play.command_stats.commands = 12;
  const Json report = write_stats(netplay());
  EXPECT_EQ(report["gun_recoil_max"].dump(), "0.10000000149011612");
  EXPECT_TRUE(report["gun_sway_max"].is_null());
  EXPECT_TRUE(report["view_kick_max"].is_null());
  EXPECT_EQ(report["usercmds"], 12);
  EXPECT_EQ(report["weapon"], "") << "no weapon is an empty name, not null";
  EXPECT_TRUE(report["fx"]["vision"].is_null());
  EXPECT_TRUE(report["cmd_minus_drawn_ms"].is_null());
  EXPECT_TRUE(report["eye"].is_null());
  EXPECT_EQ(report["moved"], 0.0);
}

TEST_F(Stats, NamedCountsAndKeysComeOutInByteOrder) {
  netplay().event_counts["weapon_fire"] = 3;
  netplay().event_counts["bullet_impact"] = 1;
  netplay().view_model.stats.weapons_without_models["7:m16"] = "no model viewmodel_m16";
  netplay().view_model.stats.weapons_without_models["12:ak47"] = "no model viewmodel_ak47";
  StatsSources sources;
  sources.fx = Json::object({{"played", Json::object({{"smoke", 2}, {"blood", 1}})}, {"shocks", 4}});
  const Json report = write_stats(netplay(), sources);
  const std::string text = report.dump();
  EXPECT_LT(text.find("\"bullet_impact\""), text.find("\"weapon_fire\""));
  EXPECT_LT(text.find("\"12:ak47\""), text.find("\"7:m16\"")) << "keys sort as texts";
  EXPECT_EQ(report["fx"]["shocks"], 4) << "the effects' own values replace the defaults";
  EXPECT_LT(text.find("\"blood\""), text.find("\"smoke\""));
  EXPECT_LT(text.find("\"active\""), text.find("\"stopped\""));
  EXPECT_LT(text.find("\"bob_max\""), text.find("\"turn_max\""));
  EXPECT_LT(text.find("\"attack_cmds\""), text.find("\"weapon\""));
}

TEST_F(Stats, MovedIsHorizontalFromTheRunStart) {
  netplay().play.first_origin = Vec3{0, 0, 0};
  netplay().play.previous_origin = Vec3{3, 4, 100};
  netplay().play.path_length = 12.5;
  netplay().play.last_eye = Vec3{3, 4, 160};
  const Json report = write_stats(netplay());
  EXPECT_EQ(report["moved"], 5.0);
  EXPECT_EQ(report["path"], 12.5);
  EXPECT_EQ(report["eye"], Json::array({3.0, 4.0, 160.0}));
}

}  // namespace
}  // namespace netplay
