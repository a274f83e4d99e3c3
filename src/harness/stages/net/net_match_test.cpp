/*
 * Builds a match outcome that satisfies the judging and checks what judge makes of it, either
 * untouched or with something changed. The judging tests start from good_outcome, alter a field or
 * two and compare the status, the exact reason text, the metrics or the notes, so that baseline
 * has to pass for the failure cases to mean anything. The outcomes are plain values; the tests
 * start no server and open no socket themselves. The last two tests stand apart from judging: one
 * covers the rule for when smoothing is switched off, the other the recording of a frame's timing.
 */
#include "harness/stages/net/net_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <string>
#include <vector>

#include "server/core/server.h"

namespace harness::net_match {
namespace {

using namespace std::chrono_literals;

// A client that saw everything the judging asks for.
MatchClientReport good_client() {
  MatchClientReport c;
  c.menus = {"team_marinesopfor", "changeclass_marines"};
  // The denominator in the correction failure: with 41 corrections the expected text reads "41 of
  // 280 predictions", while the 2 set here pass.
  c.clear_passes = 280;
  c.corrections = 2;
  c.crowded_passes = 20;
  c.max_ahead = 6;
  c.max_players = 10;
  c.withheld = 1;
  // The snap failure quotes 2000 steps and a maximum of 20, so the 3 snaps here pass and the 21
  // used in a case below is the first count over the limit.
  c.interp_steps = 2000;
  c.interp_snaps = 3;
  c.snapshots = 200;
  c.wounds = 2;
  c.damage_events = 2;
  c.bytes_down = 40000;
  c.bytes_up = 10000;
  c.secs = 10;
  c.max_hud_elems = 3;
  c.max_materials = 12;
  c.earthquakes = 1;
  // This and the interpolate count are the first two numbers in the trajectory failure; the other
  // two print as 0 because nothing here sets them.
  c.linear_stop_first = 25;
  c.interpolate = 400;
  c.moved = 300;
  c.max_step = 20;
  c.shake_max = 0.5f;
  c.got_snapshot = true;
  c.got_body = true;
  return c;
}

// Returned by value, so a test can spoil its own copy. The scores follow the kills, 3 to 1 for
// axis in both, because a reversed order and missing scores are each a failure.
MatchOutcome good_outcome() {
  MatchOutcome o;
  o.switched = true;
  o.axis_kills = 3;
  o.allies_kills = 1;
  o.axis_score = 3;
  o.allies_score = 1;
  o.spectator = {.first_origin = {0, 0, 0}, .last_origin = {300, 0, 0}, .had_frame = true, .is_spectator = true};
  // Each element is a separate copy, so a case can spoil one client and leave the other three
  // good.
  o.clients.assign(kClients, good_client());
  o.has_visibility = true;
  // Twenty frames with all four clients: tick_ms runs from 2 to 21 and net_ms from 1 to 20.
  for (int i = 0; i < 20; ++i) o.samples.push_back({.tick_ms = 2.0 + i, .net_ms = 1.0 + i, .connected = 4});
  // An outlier with only three clients connected. If it were counted, the p99 of the tick time
  // would be 100.
  o.samples.push_back({.tick_ms = 100, .net_ms = 100, .connected = 3});
  return o;
}

TEST(MatchJudging, AGoodMatchPassesWithEveryMetric) {
  const StageReport report = judge(good_outcome());
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  for (const char* metric : {"spectator.flown_units", "client.withheld_snapshots", "map.has_visibility",
                             "client.down_bytes_per_sec", "client.prediction_max_ahead", "server.net_ms_p50",
                             "server.tick_ms_p99", "server.snapshots_out", "server.bytes_in"}) {
    EXPECT_EQ(report.metrics.count(metric), 1u) << metric;
  }
  EXPECT_EQ(report.metrics.at("client.down_bytes_per_sec"), 4000);  // 160000 / 4 clients / 10 s
  // The whole list is compared, so an extra note, such as the one on untested culling, would fail
  // here.
  EXPECT_EQ(report.notes, std::vector<std::string>{"4 clients and 12 bots on mp_ruins over loopback UDP"});
}

// The frames with fewer than four clients connected are left out; the per-client cost is a quarter of the p50.
TEST(MatchJudging, ThePerClientTickCostIsAQuarterOfTheNetP50) {
  const StageReport report = judge(good_outcome());
  const double p50 = report.metrics.at("server.net_ms_p50");
  EXPECT_EQ(p50, 10);  // nearest rank of 1 to 20
  // The exact comparison holds because multiplying a double by 0.25 changes only its exponent.
  EXPECT_EQ(report.metrics.at("server.net_ms_per_client_p50"), p50 * 0.25);
  EXPECT_LT(report.metrics.at("server.tick_ms_p99"), 100);

  // With no frame left to count, the metric is absent rather than zero, and that lack becomes the
  // reported reason.
  MatchOutcome never_four = good_outcome();
  for (FrameSample& s : never_four.samples) s.connected = 3;
  const StageReport without = judge(never_four);
  EXPECT_EQ(without.metrics.count("server.net_ms_p50"), 0u);
  EXPECT_EQ(without.reason, "no server ticks ran with all 4 clients connected");
}

TEST(MatchJudging, EachFaultHasItsProblemText) {
  struct Case {
    const char* what;
    std::function<void(MatchOutcome&)> change;
    std::string problem;
  };
  // The reasons are compared in full, so rewording a message or moving a limit in judge shows up
  // here. The unbound client has a default report that lacks the body and the menus too; the
  // expected text pins the missing snapshot as the fault that is named.
  const Case cases[] = {
      {"an unbound client thread", [](MatchOutcome& o) { o.clients[2] = MatchClientReport{}; },
       "client 2 never received a snapshot"},
      {"a refusal", [](MatchOutcome& o) { o.clients[1].refused = "Server is full."; }, "client 1 refused: Server is full."},
      {"no body", [](MatchOutcome& o) { o.clients[3].got_body = false; }, "client 3 was never given a body"},
      {"no switch", [](MatchOutcome& o) { o.switched = false; },
       "the clients finished before g_smoothClients was turned off"},
      {"a failed switch", [](MatchOutcome& o) { o.switch_failure = "set g_smoothClients 0: no"; },
       "set g_smoothClients 0: no"},
      {"scores without kills' order",
       [](MatchOutcome& o) {
         // The kills stay at 3 to 1 for axis, so a score of 1 to 3 puts the wrong team ahead.
         o.axis_score = 1;
         o.allies_score = 3;
       },
       "team scores follow the wrong team: kills axis 3 allies 1, scores axis 1 allies 3"},
      {"kills without scores",
       [](MatchOutcome& o) {
         o.axis_score = 0;
         o.allies_score = 0;
       },
       "kills were made but no team score was set"},
      {"a grounded spectator", [](MatchOutcome& o) { o.spectator.last_origin = {60, 0, 0}; },
       "the free spectator flew 60 units in 90 frames"},
      {"a team spectator", [](MatchOutcome& o) { o.spectator.is_spectator = false; },
       "the team-less client never became a spectator"},
      {"nothing withheld", [](MatchOutcome& o) { for (auto& c : o.clients) c.withheld = 0; },
       "no client was ever denied a player: the wall-separated ones were still sent"},
      {"other menus", [](MatchOutcome& o) { o.clients[0].menus = {"team_marinesopfor"}; },
       "client 0: the scripts opened [\"team_marinesopfor\"] instead of the team and class menus"},
      {"trajectories never switched", [](MatchOutcome& o) { o.clients[0].interpolate = 0; },
       "client 0: moving players' trajectory types do not follow g_smoothClients 1 then 0: 25 TR_LINEAR_STOP, then 0 "
       "TR_INTERPOLATE, 0 TR_LINEAR_STOP again, 0 other"},
      {"too many corrections", [](MatchOutcome& o) { o.clients[0].corrections = 41; },
       "client 0: the server corrected 41 of 280 predictions"},
      {"no shake", [](MatchOutcome& o) { o.clients[0].shake_max = 0; }, "client 0's camera did not shake in the earthquake"},
      {"snapping players", [](MatchOutcome& o) { o.clients[0].interp_snaps = 21; },
       "client 0: 21 of 2000 interpolated steps jumped over 40 units (max 20)"},
      {"script faults", [](MatchOutcome& o) { o.script_errors = 2; }, "2 script runtime errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh baseline for each case keeps one change from leaking into the next.
    MatchOutcome outcome = good_outcome();
    c.change(outcome);
    const StageReport report = judge(outcome);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.problem);
  }
}

TEST(MatchJudging, WithoutVisibilityCullingIsNotedNotJudged) {
  MatchOutcome outcome = good_outcome();
  outcome.has_visibility = false;
  // The same change fails among the cases above; only the missing visibility data makes it
  // acceptable.
  for (auto& c : outcome.clients) c.withheld = 0;
  const StageReport report = judge(outcome);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.metrics.at("map.has_visibility"), 0);
  EXPECT_NE(std::ranges::find(report.notes, "culling untested: the map has no visibility data"), report.notes.end());
}

TEST(MatchJudging, NoValidClientWritesNoAggregates) {
  MatchOutcome outcome = good_outcome();
  // Zero seconds disqualifies every client, so the per-client aggregates disappear. Metrics drawn
  // from the spectator, the map and the server samples must remain.
  for (auto& c : outcome.clients) c.secs = 0;
  const StageReport report = judge(outcome);
  EXPECT_EQ(report.metrics.count("client.down_bytes_per_sec"), 0u);
  EXPECT_EQ(report.metrics.count("client.prediction_passes"), 0u);
  for (const char* kept : {"spectator.flown_units", "map.has_visibility", "client.withheld_snapshots",
                           "server.net_ms_p50", "server.bytes_out"}) {
    EXPECT_EQ(report.metrics.count(kept), 1u) << kept;
  }
  MatchOutcome unwounded = good_outcome();
  // Only the wounds are cleared, and only the note is checked, not the status.
  for (auto& c : unwounded.clients) c.wounds = 0;
  const StageReport quiet = judge(unwounded);
  EXPECT_NE(std::ranges::find(quiet.notes, "damage feedback untested: no bot wounded a client"), quiet.notes.end());
}

TEST(MatchSwitch, DueOnceAllSawSmoothingOrSevenSecondsAfterTheFourthBody) {
  struct Case {
    std::uint32_t smooth;
    std::optional<std::chrono::nanoseconds> since;
    bool due;
  };
  // Four smooth clients are enough without any body time. Otherwise the wait decides, and its
  // limit is inclusive: 6999 ms is too early, 7 s is due, however few clients saw smoothing.
  const Case cases[] = {
      {4, std::nullopt, true}, {3, std::nullopt, false}, {0, 6999ms, false}, {3, 7s, true}, {0, 7500ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.smooth << " smooth");
    EXPECT_EQ(smooth_switch_due(c.smooth, c.since), c.due);
  }
}

TEST(MatchFrames, TheHookRecordsTheWholeFrameAndItsNetworkPart) {
  std::vector<FrameSample> samples;
  record_frame(samples, 4, server::FrameTiming{.total_ms = 3.5, .world_ms = 1, .bot_ms = 0, .think_ms = 0, .net_ms = 0.75, .rest_ms = 0});
  // A frame with two clients is recorded as well: leaving out frames short of four is the
  // judging's work, not the hook's.
  record_frame(samples, 2, server::FrameTiming{});
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].tick_ms, 3.5);
  EXPECT_EQ(samples[0].net_ms, 0.75);
  EXPECT_EQ(samples[0].connected, 4u);
  EXPECT_EQ(samples[1].connected, 2u);
}

}  // namespace
}  // namespace harness::net_match
