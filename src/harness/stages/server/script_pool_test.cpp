/*
 * Checks the loop, the judging and the stage's flow without a server, then runs the whole stage
 * once on a real one. `ListSource` replays a list of steps, one per chunk, so the records,
 * messages and chunk counts that `play_levels` and `play` should give can be worked out by hand.
 * The judges need no source at all and get hand-made records.
 */
#include "harness/stages/server/script_pool.h"

#include <deque>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness/stage/testing/live_install.h"

namespace harness::script_pool {
namespace {

using ::testing::ElementsAre;

// A server played from a list: each chunk takes the next step (the map-start count, map and pool it leaves,
// and an error when one is recorded); past the list nothing changes.
struct Step {
  // `play_levels` reads the count before the first chunk, when no step has been taken. Starting at
  // 1 keeps a first step with count 1 from looking like a level's end.
  std::uint64_t loads = 1;
  std::string map = "mp_ruins";
  PoolLevel pool;
  std::optional<std::string> error;
};

class ListSource final : public LevelSource {
 public:
  explicit ListSource(std::deque<Step> steps) : steps_(std::move(steps)) {}
  void run_chunk() override {
    ++chunks;
    // Once the list is empty `now_` keeps the last step, so the count stands still and the loop
    // can only stop at its chunk cap or on an error that step carries.
    if (!steps_.empty()) {
      now_ = steps_.front();
      steps_.pop_front();
    }
  }
  std::uint64_t level_loads() const override { return now_.loads; }
  std::optional<std::string> first_error() const override { return now_.error; }
  std::string map_name() const override { return now_.map; }
  PoolLevel pool() const override { return now_.pool; }
  std::uint32_t chunks = 0;

 private:
  std::deque<Step> steps_;
  Step now_;
};

// The third chunk raises the count to 2, so the second chunk's {11, 21} is kept and not {50, 60},
// which already belongs to the next level. The fifth raises it to 3, past the wanted 2, and ends
// the run with {12, 22}.
TEST(ScriptPoolLoop, EachLevelKeepsThePoolOfTheChunkBeforeItsEnd) {
  ListSource source({{1, "mp_ruins", {10, 20}, {}},
                     {1, "mp_ruins", {11, 21}, {}},
                     {2, "mp_yard", {50, 60}, {}},
                     {2, "mp_yard", {12, 22}, {}},
                     {3, "mp_ruins", {70, 80}, {}}});
  const LevelRun run = play_levels(source, 2);
  EXPECT_EQ(run.stop, std::nullopt);
  EXPECT_THAT(run.records, ElementsAre(LevelRecord{"mp_ruins", {11, 21}}, LevelRecord{"mp_yard", {12, 22}}));
  EXPECT_EQ(source.chunks, 5u);
}

TEST(ScriptPoolLoop, ALevelThatNeverEndsAndAScriptErrorStopIt) {
  // No steps at all: the count stays at 1 through all 1200 chunks, and the cap stops the run
  // before another one.
  ListSource stuck({});
  EXPECT_EQ(play_levels(stuck, 2).stop, "level 0 ran 1200 simulated seconds without ending");
  EXPECT_EQ(stuck.chunks, 1200u);
  ListSource broken({{1, "mp_ruins", {}, "undefined is not an object"}});
  const LevelRun run = play_levels(broken, 2);
  EXPECT_EQ(run.stop, "after 0 levels: undefined is not an object");
  EXPECT_TRUE(run.records.empty());
  // The first chunk already moves the count from 1 to 2, which records one level with the
  // untouched default sample. The second chunk's error then stops the run with that one record.
  ListSource later({{2, "mp_ruins", {}, {}}, {2, "mp_ruins", {}, "late"}});
  EXPECT_EQ(play_levels(later, 5).stop, "after 1 levels: late");
}

std::vector<LevelRecord> on(std::string map, std::vector<PoolLevel> pools) {
  std::vector<LevelRecord> records;
  for (const PoolLevel& pool : pools) records.push_back({map, pool});
  return records;
}

// Record 0 is zero in each case, so it cannot be what sets the peak. The limits are inclusive: 115
// objects and 230 values pass, while 116 objects or 231 values fail. In the last case level 5 is
// reported for its values alone, and the worse level 6 adds nothing, since the judge stops at a
// map's first failure.
TEST(ScriptPoolJudge, TheFifthLevelOfAMapIsTheFirstCheckedAgainstLevelsOneToThree) {
  struct Case {
    std::vector<PoolLevel> pools;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      // Four levels: values first and last, no check however high.
      {{{0, 0}, {100, 200}, {90, 150}, {999, 9999}}, std::nullopt},
      // A peak of 100 objects and 200 values allows 115 and 230.
      {{{0, 0}, {100, 200}, {90, 150}, {80, 100}, {115, 230}}, std::nullopt},
      {{{0, 0}, {100, 200}, {90, 150}, {80, 100}, {116, 230}},
       "sd on mp_ruins: level 4 ends with 116 objects and 230 values; levels 1..4 peaked at 100 and 200, and 15% over is "
       "115 and 230"},
      {{{0, 0}, {100, 200}, {90, 150}, {80, 100}, {100, 200}, {115, 231}, {500, 500}},
       "sd on mp_ruins: level 5 ends with 115 objects and 231 values; levels 1..4 peaked at 100 and 200, and 15% over is "
       "115 and 230"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its number of levels; the two cases with five levels share the
    // same trace.
    SCOPED_TRACE(c.pools.size());
    StageReport report = StageReport::make("script-pool", Status::Passed);
    judge_levels(report, "sd", on("mp_ruins", c.pools));
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    EXPECT_EQ(report.metrics.at("sd.levels"), static_cast<double>(c.pools.size()));
    // Comes from record 1, {100, 200}, and not from the zero record before it.
    EXPECT_EQ(report.metrics.at("sd.mp_ruins.values_first"), 200.0);
    EXPECT_EQ(report.metrics.at("sd.mp_ruins.values_last"), c.pools.back().values);
    // One note a level, then at most one failure for the map.
    EXPECT_EQ(report.notes.size(), c.pools.size() + (c.reason ? 1 : 0));
  }
}

TEST(ScriptPoolJudge, TwoMapsAreJudgedApartInByteOrder) {
  std::vector<LevelRecord> records;
  // Five records a map is the smallest number that gets a check, and the maps alternate, so odd
  // indexes are the yard's.
  for (int i = 0; i < 5; ++i) {
    records.push_back({"mp_ruins", {10, 1000}});
    records.push_back({"mp_yard", {10, 100}});
  }
  // 200 is above the yard's limit of 115 but far below the 1150 that the ruins' peak would allow,
  // so a baseline shared by both maps would miss it. The object limit in the message is 11, as 15%
  // of 10 rounds down to 1.
  records[9].pool.values = 200;  // the yard's fifth level: over its own baseline, not the ruins' one
  StageReport report = StageReport::make("script-pool", Status::Passed);
  judge_levels(report, "tdm", records);
  EXPECT_EQ(report.reason,
            "tdm on mp_yard: level 4 ends with 10 objects and 200 values; levels 1..4 peaked at 10 and 100, and 15% over "
            "is 11 and 115");
  EXPECT_EQ(report.notes.front(), "tdm level 0 (mp_ruins): 10 objects, 1000 values");
  EXPECT_EQ(report.notes[1], "tdm level 1 (mp_yard): 10 objects, 100 values");
  EXPECT_EQ(report.metrics.at("tdm.mp_ruins.values_last"), 1000.0);
  EXPECT_EQ(report.metrics.at("tdm.mp_yard.values_last"), 200.0);
}

// One report serves both calls. The second reason can only appear because the first call, at
// exactly the limit, left the reason empty.
TEST(ScriptPoolJudge, AHundredSurvivingValuesPassAndAHundredAndOneFail) {
  StageReport report = StageReport::make("script-pool", Status::Passed);
  judge_survivors(report, "sd", {3, 100});
  EXPECT_EQ(report.status, Status::Passed);
  EXPECT_EQ(report.metrics.at("sd.pool_after_shutdown_values"), 100.0);
  judge_survivors(report, "tdm", {4, 101});
  EXPECT_EQ(report.reason, "tdm: 4 objects and 101 values outlive the server");
}

TEST(ScriptPoolStage, AFirstChunkErrorFailsItsScenarioAndTheNextStillRuns) {
  std::vector<std::string> made;
  const auto make = [&](const Scenario& scenario) -> std::expected<std::unique_ptr<LevelSource>, std::string> {
    made.emplace_back(scenario.label);
    if (scenario.label == "sd") return std::make_unique<ListSource>(std::deque<Step>{{1, "mp_ruins", {}, "bad call"}});
    std::deque<Step> steps;
    // The count goes from 1 to 13 in twelve chunks, each ending a level, so 12 records result and
    // 13 > 12 ends the run. The first record is the default sample with an empty map name; the
    // steady {5, 50} after it stays under every limit.
    for (std::uint64_t level = 2; level <= 13; ++level) steps.push_back({level, level % 2 ? "mp_yard" : "mp_ruins", {5, 50}, {}});
    return std::make_unique<ListSource>(std::move(steps));
  };
  const StageReport report = play(scenarios(), make, [] { return PoolLevel{0, 7}; });
  EXPECT_THAT(made, ElementsAre("sd", "tdm"));
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "sd: after 0 levels: bad call");
  // Judging is skipped for a stopped scenario, so it leaves a reason and a note but no metrics.
  EXPECT_FALSE(report.metrics.contains("sd.levels"));
  EXPECT_EQ(report.metrics.at("tdm.levels"), 12.0);
  EXPECT_EQ(report.metrics.at("tdm.pool_after_shutdown_values"), 7.0);
  EXPECT_EQ(report.notes.front(), "sd: after 0 levels: bad call");
}

// The first scenario fails on its script error before the second cannot be made. Comparing whole
// reports shows that nothing of that earlier failure survives in the result.
TEST(ScriptPoolStage, AServerThatCannotBeMadeEndsTheStageWithItsErrorAlone) {
  const auto make = [](const Scenario& scenario) -> std::expected<std::unique_ptr<LevelSource>, std::string> {
    if (scenario.label == "tdm") return std::unexpected(std::string("unknown command bots"));
    return std::make_unique<ListSource>(std::deque<Step>{{1, "mp_ruins", {}, "x"}});
  };
  EXPECT_EQ(play(scenarios(), make), StageReport::failed("script-pool", "unknown command bots"));
  // Without an install `run` returns before it uses the stage folder, so the path need not exist.
  const StageReport skipped = *run(StageCtx{.stage_dir = "/nonexistent", .install = std::nullopt});
  EXPECT_EQ(skipped.status, Status::Skipped);
  EXPECT_EQ(skipped.reason, "install not found");
}

TEST(ScriptPoolStage, TheScenariosAsTheServerIsStarted) {
  ASSERT_EQ(scenarios().size(), 2u);
  EXPECT_EQ(scenarios()[0].label, "sd");
  EXPECT_EQ(scenarios()[0].levels, 32u);
  // Seven settings of three words each, plus "+map" and the map's name: 7 * 3 + 2 = 23.
  EXPECT_EQ(scenarios()[0].words.size(), 23u);
  EXPECT_EQ(scenarios()[1].label, "tdm");
  EXPECT_EQ(scenarios()[1].levels, 12u);
  EXPECT_EQ(scenarios()[1].words[13], "sv_mapRotation");
  // The whole rotation must stay one word; split at its spaces, only the first part would follow
  // the setting's name.
  EXPECT_EQ(scenarios()[1].words[14], "gametype war map mp_ruins gametype war map mp_yard");
}

}  // namespace
}  // namespace harness::script_pool

// The pool end to end on the synthetic install: the real server inside this process with its bots.
namespace harness {
namespace {

using stage_testing::describe;

class ConsoleScriptLive : public stage_testing::LiveInstall {};

TEST_F(ConsoleScriptLive, ScriptPoolKeepsItsLevelOverRoundsAndTheRotation) {
  // An error result and a failed report are different outcomes, so both are tested. A skipped
  // stage fails here too, since its status is not Passed.
  const auto report = script_pool::run(ctx("script-pool"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  EXPECT_EQ(report->metrics.at("sd.levels"), 32.0) << describe(*report);
  EXPECT_EQ(report->metrics.at("tdm.levels"), 12.0) << describe(*report);
  // The rotation's two maps are judged apart.
  EXPECT_TRUE(report->metrics.contains("tdm.mp_ruins.values_last")) << describe(*report);
  EXPECT_TRUE(report->metrics.contains("tdm.mp_yard.values_last")) << describe(*report);
}

}  // namespace
}  // namespace harness
