/*
 * Checks the report that write_stats builds and the two sample summaries. The report tests take a
 * fresh netplay, write counters, maxima or a session straight into its fields, and read the
 * resulting JSON back, so what they pin is which field ends up under which key. The summary tests
 * need no netplay: they fill a SortedSamples through add and compare the picked values with
 * indices worked out by hand. Where key order matters, a test searches the dumped text, because
 * looking a key up would not show its place.
 */
#include "client/netplay/stats.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/netplay/frame.h"
#include "client/netplay/testing/frame_fakes.h"
#include "net/game_state.h"
#include "net/ui_text.h"

namespace netplay {
namespace {

using devctrl::Json;

// A new fixture object is made for each test, so counters set in one test cannot reach the next.
class Stats : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = testing::make_netplay();
    // A fatal failure in SetUp makes the framework skip the test body, which keeps netplay() from
    // dereferencing null there.
    ASSERT_TRUE(made_->netplay);
  }
  Netplay& netplay() { return *made_->netplay; }
  std::unique_ptr<testing::MadeNetplay> made_;
};

// One netplay goes through three connection states. A demo counts as connected but has no session
// to count traffic, so its three session counters stay null as in the idle report, while
// unusable_snapshots is a number throughout.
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

  // The reference leads into the netplay's own connection, so what is written through it shows in
  // the next report.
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

// The list order is the arrival order and add does the ordering: sorted({9, 5}) holds 5, 9.
template <class T>
SortedSamples<T> sorted(std::initializer_list<T> values) {
  SortedSamples<T> out;
  for (const T v : values) out.add(v);
  return out;
}

TEST(StatsSummary, CommandTimingRoundsHalvesAway) {
  struct Case {
    SortedSamples<std::int32_t> samples;
    Json expected;
  };
  // With two samples the median index is (2 − 1)·0.5 = 0.5, which rounds away from zero to 1 and
  // picks 9; truncating would pick 5.
  const Case cases[] = {
      {{}, nullptr},
      {sorted({-4}), Json::object({{"min", -4}, {"median", -4}, {"p95", -4}, {"max", -4}})},
      {sorted({9, 5}), Json::object({{"min", 5}, {"median", 9}, {"p95", 9}, {"max", 9}})},
      // (n − 1)·0.95 = 3.8 → 4; 0.5 → 2.
      {sorted({3, 1, 2, 5, 4}), Json::object({{"min", 1}, {"median", 3}, {"p95", 5}, {"max", 5}})},
  };
  for (const auto& c : cases) EXPECT_EQ(command_timing_summary(c.samples), c.expected) << c.expected.dump();
}

TEST(StatsSummary, SamplesStayInOrderAsTheyArrive) {
  SortedSamples<std::int32_t> growing = sorted({1, 2, 3});
  (void)command_timing_summary(growing);
  // These arrive after a summary has been taken. The −10 must go to the front, and the second 2
  // must stay beside the first, because percentiles count samples and not distinct values.
  growing.add(-10);
  growing.add(2);
  EXPECT_EQ(command_timing_summary(growing)["min"], -10) << "samples added after a report count in the next";
  EXPECT_EQ(std::vector<std::int32_t>(growing.values().begin(), growing.values().end()),
            (std::vector<std::int32_t>{-10, 1, 2, 2, 3}));

  SortedSamples<float> speeds;
  // NaN compares false with everything, so one stored among the samples would break the order that
  // index picks rely on. Three values arrive and two are kept.
  for (const float v : {30.0f, std::numeric_limits<float>::quiet_NaN(), 25.0f}) speeds.add(v);
  EXPECT_EQ(std::vector<float>(speeds.values().begin(), speeds.values().end()), (std::vector<float>{25.0f, 30.0f}))
      << "a NaN has no place in the order and passes no threshold";
}

TEST(StatsSummary, EyeSpeedNeedsTwentyFastSamplesAndTruncates) {
  SortedSamples<float> samples;
  // There are 22 samples in all but just 19 above 20, so the minimum is tested on the fast ones
  // alone.
  for (int i = 0; i < 19; ++i) samples.add(100.0f);
  for (const float slow : {20.0f, 5.0f, 0.0f}) samples.add(slow);  // at or below 20 never count
  EXPECT_TRUE(eye_speed_summary(samples).is_null());

  SortedSamples<float> twenty;
  // Once sorted, index i of the fast samples holds 21 + i: index 9 is 30 and index 18 is 39. The 3
  // added below is left out before the indices are taken.
  for (int i = 20; i >= 1; --i) twenty.add(20.0f + static_cast<float>(i));  // 21 … 40, arriving downwards
  twenty.add(3.0f);
  const Json summary = eye_speed_summary(twenty);
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(summary["frames"], 20);
  EXPECT_EQ(summary["median"], 30.0) << "index trunc(19·0.5) = 9";
  EXPECT_EQ(summary["p99"], 39.0) << "index trunc(19·0.99) = 18, not 19";
  EXPECT_EQ(summary["max"], 40.0);
  // Twice the median is 60 and the largest sample is 40.
  EXPECT_EQ(summary["over_twice_median"], 0.0);

  // This makes 21 samples, so the median index is trunc(20·0.5) = 10, which falls among the
  // fifteen 25s. Of the rest, the five 200s exceed 50.
  SortedSamples<float> spiky;
  for (int i = 0; i < 15; ++i) spiky.add(25.0f);
  for (int i = 0; i < 5; ++i) spiky.add(200.0f);
  spiky.add(50.0f);  // exactly twice the median is not above it
  const Json spikes = eye_speed_summary(spiky);
  // The division is done in 32-bit floats and then widened; dividing in doubles gives other low
  // digits and fails this exact comparison.
  EXPECT_EQ(spikes["over_twice_median"].get<double>(), static_cast<double>(5.0f / 21.0f))
      << "a fraction of the samples, not a count";
}

TEST_F(Stats, FloatsWidenNonFiniteBecomesNullAndTheRestStays) {
  netplay().view_model.stats.recoil_max = 0.1f;
  netplay().view_model.stats.sway_max = std::numeric_limits<float>::quiet_NaN();
  netplay().play.view_stats.largest_kick_pitch = std::numeric_limits<float>::infinity();
  netplay().play.command_stats.commands = 12;
  const Json report = write_stats(netplay());
  // Widening 0.1f to a double keeps its binary value, and these are the digits of that value, not
  // a tidied 0.1.
  EXPECT_EQ(report["gun_recoil_max"].dump(), "0.10000000149011612");
  // JSON has no form for NaN or infinity, so both come out as null.
  EXPECT_TRUE(report["gun_sway_max"].is_null());
  EXPECT_TRUE(report["view_kick_max"].is_null());
  EXPECT_EQ(report["usercmds"], 12);
  EXPECT_EQ(report["weapon"], "") << "no weapon is an empty name, not null";
  EXPECT_TRUE(report["fx"]["vision"].is_null());
  EXPECT_TRUE(report["cmd_minus_drawn_ms"].is_null());
  EXPECT_TRUE(report["eye"].is_null());
  EXPECT_EQ(report["moved"], 0.0);
}

TEST_F(Stats, EffectMaximaOfTheWorldPresentation) {
  // Four different values, so two counts swapped on the way to their keys would show.
  netplay().world_stats.most_draw_counts = {40, 3, 7, 512};
  netplay().world_stats.most_looped_effects = 2;
  const Json fx = write_stats(netplay())["fx"];
  EXPECT_EQ(fx["quads_max"], 40);
  EXPECT_EQ(fx["tracers_max"], 3);
  EXPECT_EQ(fx["decals_max"], 7);
  EXPECT_EQ(fx["live_elems_max"], 512);
  EXPECT_EQ(fx["looped_fx_max"], 2);
}

TEST_F(Stats, NamedCountsAndKeysComeOutInByteOrder) {
  // Each pair is entered against its expected order, so a report that kept the order of insertion
  // would fail.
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
  // The horizontal offset (3, 4) gives 5; counting the 100 of height would give about 100.1.
  netplay().play.previous_origin = Vec3{3, 4, 100};
  netplay().play.path_length = 12.5;
  netplay().play.last_eye = Vec3{3, 4, 160};
  const Json report = write_stats(netplay());
  EXPECT_EQ(report["moved"], 5.0);
  EXPECT_EQ(report["path"], 12.5);
  EXPECT_EQ(report["eye"], Json::array({3.0, 4.0, 160.0}));
}

// The player-name counts: none without a game state, the names held now, and the count kept from the first
// complete game state however the table changes after it; ragdolls are the corpse table's.
TEST_F(Stats, NameCountsAndRagdollsHaveTheirOwners) {
  const Json idle = write_stats(netplay())["fx"];
  EXPECT_EQ(idle["names"], 0);
  EXPECT_TRUE(idle["names_at_gamestate"].is_null());

  net::ClientSession& session = testing::connect(netplay());
  // Writes a client's info text into the config string slot that holds it, as a server's game
  // state would.
  const auto name = [&](std::uint32_t client, std::string text) {
    session.game_state.config_strings[net::ui::kClientInfoBase + client] = net::ui::write_client_info({.name = std::move(text)});
  };
  name(0, "Ann");
  name(5, "Bo");
  name(7, "");
  session.game_state.config_strings[net::ui::kClientInfoBase + 9] = "garbage without keys";
  NetplayView view;
  // This frame is the first to see the game state, so it fixes names_at_gamestate at 2, for Ann
  // and Bo; the empty name and the text without keys do not count. Cy, added afterwards, raises
  // only the current count.
  frame(view, netplay(), 0.016f, {}, made_->frame_services);
  name(6, "Cy");
  netplay().bodies.corpses.ragdolls = 3;
  const Json fx = write_stats(netplay())["fx"];
  EXPECT_EQ(fx["names"], 3);
  EXPECT_EQ(fx["names_at_gamestate"], 2);
  EXPECT_EQ(fx["ragdolls"], 3);
}

}  // namespace
}  // namespace netplay
