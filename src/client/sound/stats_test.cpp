/*
 * Pins the JSON that report_stats and peek_stats give for loading, off and ready slots. Some tests
 * play aliases and call update before reading the counters; others write play counts or the peak
 * straight into the engine to get exact numbers. Since report_stats takes the peak, the tests that
 * check it keep one report and call again only to see what is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"

namespace sound {
namespace {

using ::testing::ElementsAre;

constexpr std::array<float, 3> kOrigin{};

// The library's default JSON object keeps its keys sorted, so expected lists are alphabetical and
// not in the order in which the report is written.
std::vector<std::string> keys(const nlohmann::json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(SoundStats, WhileLoadingOnlyThePlaysAskedForAreReported) {
  testing::GatedLoad gate(testing::bank_of({{.name = "tone"}}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  // There is no engine yet, so each play only raises the count of dropped plays; these two are the
  // 2 expected below.
  play_alias(state, "tone", {});
  play_alias(state, "tone", {});
  const nlohmann::json loading = {{"dropped_before_ready", 2}, {"ready", false}};
  EXPECT_EQ(report_stats(state), loading);
  // Delivered but not yet taken over is still loading: the report never takes the result over itself.
  gate.open();
  testing::wait_delivered(state);
  EXPECT_EQ(report_stats(state), loading);
  ASSERT_NE(ready_engine(state), nullptr);
  // The count belongs to the state and not to the slot, so it survives the change to Ready.
  EXPECT_EQ(report_stats(state)["dropped_before_ready"], 2);
  EXPECT_EQ(report_stats(state)["ready"], true);
}

TEST(SoundStats, AReadyEngineReportsItsTablesCountersAndPlays) {
  audio::SoundBank bank = testing::bank_of({{.name = "tone"}, {.name = "grenade_explode"}, {.name = "far", .channel = 1}});
  bank.load_times.emplace_back("code_post_gfx_mp.ff", std::chrono::microseconds(1'500));
  SoundState state = testing::ready_state(std::move(bank));
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;
  play_alias(state, "tone", {});
  // The cue search is case-sensitive and "Explo" would not match, so the one cue expected below
  // shows that the play is counted under the lower-case name.
  play_alias(state, "Grenade_Explode", {});
  play_alias(state, "far", {.position = std::array<float, 3>{100, 0, 0}});  // beyond its distance of 0
  play_alias(state, "gone", {});
  update(state, kOrigin, 0, 0.01f);
  // Stored after the update, so that the report sees exactly 0.5 and not a level left by the
  // tones.
  engine.stats->peak.store(0.5f);

  const nlohmann::json report = report_stats(state);
  EXPECT_THAT(keys(report),
              ElementsAre("active", "aliases", "by_channel", "device", "device_note", "dropped_before_ready",
                          "explosion_cues", "failed", "finished", "level_fade", "lists", "loaded_ms", "lost_commands",
                          "missing", "out_of_range", "peak", "ready", "refused", "replaced", "started", "top_aliases",
                          "underruns"));
  EXPECT_EQ(report["ready"], true);
  EXPECT_EQ(report["device"], false);
  EXPECT_EQ(report["device_note"], "sound card disabled");
  EXPECT_EQ(report["lists"], 3);
  EXPECT_EQ(report["aliases"], 3);
  EXPECT_DOUBLE_EQ(report["loaded_ms"]["code_post_gfx_mp.ff"].get<double>(), 1.5);
  // Of the four plays, "tone" and "grenade_explode" start, "far" is out of range and "gone" is
  // missing, so 2 + 1 + 1 accounts for them all.
  EXPECT_EQ(report["started"], 2);
  EXPECT_EQ(report["active"], 2);
  EXPECT_EQ(report["out_of_range"], 1);
  EXPECT_EQ(report["missing"], nlohmann::json({{"gone", 1}}));
  EXPECT_EQ(report["by_channel"], nlohmann::json({{"ui", 2}}));  // a play out of range starts no voice
  EXPECT_EQ(report["explosion_cues"], 1);
  EXPECT_EQ(report["failed"], nlohmann::json::array());
  // No fade was asked for, so the phase is still None.
  EXPECT_EQ(report["level_fade"], nullptr);
  EXPECT_DOUBLE_EQ(report["peak"].get<double>(), 0.5);
  // Taking a report resets the peak.
  EXPECT_EQ(report_stats(state)["peak"], 0);
}

TEST(SoundStats, APeekIsTheReportButLeavesThePeakForTheNext) {
  SoundState state = testing::ready_state(testing::bank_of({{.name = "tone"}}));
  play_alias(state, "tone", {});
  update(state, kOrigin, 0, 0.01f);
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;
  engine.stats->peak.store(0.25f);
  const nlohmann::json peeked = peek_stats(std::as_const(state));
  EXPECT_EQ(peek_stats(state), peeked) << "a polling reader changes nothing";
  const nlohmann::json taken = report_stats(state);
  // The taken report still holds the 0.25 peak, because the value is read as it is reset; only the
  // next reader finds 0.
  EXPECT_EQ(taken, peeked);
  EXPECT_EQ(peek_stats(state)["peak"], 0) << "the report took the peak";

  // The loading and off shapes are the report's too.
  testing::GatedLoad gate(util::fail("no soundaliases/channels.def in the zones"));
  SoundState loading = start_loader({.root = "/install"}, false, {}, gate.fn());
  play_alias(loading, "tone", {});
  // Without an engine there is no peak to take, so the order of the two calls does not matter
  // here.
  EXPECT_EQ(peek_stats(loading), report_stats(loading));
  gate.open_and_wait_returned();
  testing::wait_delivered(loading);
  (void)ready_engine(loading);
  // The play made while loading is still counted once the slot is off, and the error key now joins
  // it.
  EXPECT_EQ(peek_stats(loading), nlohmann::json({{"dropped_before_ready", 1},
                                                 {"error", "no soundaliases/channels.def in the zones"},
                                                 {"ready", false}}));
}

TEST(SoundStats, TopAliasesAndExplosionCuesComeFromThePlayCounts) {
  SoundState state = testing::ready_state(testing::bank_of({}));
  auto& plays = std::get<Ready>(state.slot).engine.alias_plays;
  // Counts are set directly, so the ranking does not depend on what the bank holds. The cues are 2
  // + 1 + 1 = 4, from "grenade_explode", "explosion_far" and "big_explo"; "EXPLO_upper" fails on
  // case and "exp_lo" on the underscore.
  plays = {{"b_loud", 5}, {"a_loud", 5}, {"grenade_explode", 2}, {"explosion_far", 1}, {"big_explo", 1},
           {"EXPLO_upper", 7}, {"exp_lo", 9}};
  // Eight more names make fifteen in all, three over the limit.
  for (int n = 0; n < 8; ++n) plays["quiet_" + std::to_string(n)] = 1;

  const nlohmann::json report = report_stats(state);
  // "explo" anywhere in the name counts, case-sensitively.
  EXPECT_EQ(report["explosion_cues"], 4);
  const nlohmann::json& top = report["top_aliases"];
  // Asserted first, because the fixed indexes below need all twelve entries.
  ASSERT_EQ(top.size(), 12u);
  EXPECT_EQ(top[0], nlohmann::json::array({"exp_lo", 9}));
  EXPECT_EQ(top[1], nlohmann::json::array({"EXPLO_upper", 7}));
  EXPECT_EQ(top[2], nlohmann::json::array({"a_loud", 5}));
  EXPECT_EQ(top[3], nlohmann::json::array({"b_loud", 5}));
  EXPECT_EQ(top[4], nlohmann::json::array({"grenade_explode", 2}));
  // Then the single plays in name order, cut at twelve.
  EXPECT_EQ(top[5], nlohmann::json::array({"big_explo", 1}));
  // Places 5 and 6 go to "big_explo" and "explosion_far", so "quiet_0" is at 7 and "quiet_4" at
  // 11; the last three quiet names are cut.
  EXPECT_EQ(top[11], nlohmann::json::array({"quiet_4", 1}));
}

TEST(SoundStats, TheLevelFadeShowsItsSampleOnlyOnceTaken) {
  SoundState state = testing::ready_state(testing::bank_of({}));
  state.pending_fade = 250;
  // The first update finds the engine ready and posts the pending fade, so the phase leaves None,
  // but the sample is not due yet.
  update(state, kOrigin, 0, 0.1f);
  nlohmann::json fade = report_stats(state)["level_fade"];
  EXPECT_EQ(fade["ms"], 250);
  EXPECT_TRUE(fade["start"].is_number());
  EXPECT_EQ(fade["after_300ms"], nullptr);
  // Two more steps make three of 0.1 s, by which time the sample has been taken.
  update(state, kOrigin, 0, 0.1f);
  update(state, kOrigin, 0, 0.1f);
  fade = report_stats(state)["level_fade"];
  // Were the sample still null, get<float> would throw and fail the test.
  EXPECT_FLOAT_EQ(fade["after_300ms"].get<float>(), state.fade_sample);
}

}  // namespace
}  // namespace sound
