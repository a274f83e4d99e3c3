/*
 * Checks the parts of the moving-platform stage that work on plain values: which brush model is
 * picked, which frames count as riding, how the feet and the platform's top are carried forward to
 * the drawn time, and how the errors become a verdict. Two helpers build entities and frames by
 * hand, and the frame helper's platform is entity 40 with a chosen vertical speed, so the expected
 * heights can be worked out on paper. The full stage run is not called here.
 */
#include "harness/stages/net/net_mover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace harness::net_mover {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults meet the whole filter apart from size, so a case needs to break just one condition.
server::GameEntity platform(std::string model, sim::Vec3 mins, sim::Vec3 maxs, std::uint32_t contents = 1,
                            std::string classname = "script_brushmodel") {
  server::GameEntity e = server::game::new_entity(server::EntityKind::ScriptBrushModel, classname);
  e.state = server::GameEntity::kLinked;
  e.model = std::move(model);
  e.mins = mins;
  e.maxs = maxs;
  e.contents = contents;
  return e;
}

TEST(MoverPlatform, TheWidestSolidInlineScriptBrushModelWinsTheLaterOnATie) {
  struct Case {
    const char* what;
    std::vector<server::GameEntity> entities;
    std::optional<std::size_t> winner;
  };
  server::GameEntity unused = platform("*1", {0, 0, 0}, {100, 100, 8});
  unused.state = server::GameEntity::kFree;
  std::vector<Case> cases;
  cases.push_back({"none", {}, std::nullopt});
  cases.push_back({"the one", {platform("*1", {-24, -24, 0}, {24, 24, 8})}, 0});
  cases.push_back({"47 across", {platform("*1", {0, 0, 0}, {47, 100, 8})}, std::nullopt});
  cases.push_back({"47.9 across in y", {platform("*1", {0, 0, 0}, {100, 47.9f, 8})}, std::nullopt});
  // The bounds are off centre on purpose: 38 minus -10 is exactly 48, the smallest width accepted.
  cases.push_back({"48 by 48", {platform("*1", {-10, -10, 0}, {38, 38, 8})}, 0});
  cases.push_back({"no model", {platform("", {0, 0, 0}, {64, 64, 8})}, std::nullopt});
  cases.push_back({"not solid", {platform("*1", {0, 0, 0}, {64, 64, 8}, 0)}, std::nullopt});
  cases.push_back({"not an inline model", {platform("xmodel/crate", {0, 0, 0}, {64, 64, 8})}, std::nullopt});
  cases.push_back({"a script_model", {platform("*1", {0, 0, 0}, {64, 64, 8}, 1, "script_model")}, std::nullopt});
  cases.push_back({"not in use", {unused}, std::nullopt});
  // The areas are 12800, 14400 and 10000, so the second wins although the first has the longest
  // side.
  cases.push_back({"the largest area",
                   {platform("*1", {0, 0, 0}, {64, 200, 8}), platform("*2", {0, 0, 0}, {120, 120, 8}),
                    platform("*3", {0, 0, 0}, {100, 100, 8})},
                   1});
  cases.push_back({"a tie", {platform("*1", {0, 0, 0}, {64, 64, 8}), platform("*2", {0, 0, 0}, {64, 64, 8})}, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const server::GameEntity* found = widest_platform_entity(c.entities);
    if (!c.winner) {
      EXPECT_EQ(found, nullptr);
    } else {
      // Compares addresses: the result must be the element inside the case's own vector, not an
      // equal one.
      EXPECT_EQ(found, &c.entities[*c.winner]);
    }
  }
}

TEST(MoverRide, RidingFramesAndTheFeetErrorsDecide) {
  struct Case {
    const char* what;
    std::uint64_t frames;
    std::vector<float> errors;
    std::optional<std::string> reason;
  };
  const std::vector<float> p95_of_4 = [] {
    std::vector<float> e(30, 1.0f);
    for (std::size_t i = 26; i < 30; ++i) e[i] = 4.0f;  // sorted index round(0.95 × 29) = 28
    return e;
  }();
  // At 2.6 the median limit of 2.5 fails the ride alone, as the p95 is still under 4. An error of
  // 4.25 prints as 4.2 because an exact half rounds to the even digit.
  const Case cases[] = {
      {"never stood on it", 0, {}, "the player stood on the moving platform in only 0 frames"},
      {"29 frames", 29, std::vector<float>(29, 0.5f), "the player stood on the moving platform in only 29 frames"},
      {"30 frames, p95 exactly 4", 30, p95_of_4, std::nullopt},
      {"median 2.6", 30, std::vector<float>(30, 2.6f),
       "the predicted feet were 2.6 units off the drawn platform in 5% of the frames (median 2.6, max 2.6)"},
      {"p95 above 4", 30, std::vector<float>(30, 4.25f),
       "the predicted feet were 4.2 units off the drawn platform in 5% of the frames (median 4.2, max 4.2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageReport report = StageReport::make("net-mover", Status::Passed);
    judge_ride(report, c.frames, summarize_feet(c.errors));
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.metrics.at("mover.riding_frames"), static_cast<double>(c.frames));
  }
  // Without a single error the metrics are still written, as NaN.
  StageReport none = StageReport::make("net-mover", Status::Passed);
  judge_ride(none, 0, summarize_feet({}));
  for (const char* metric : {"mover.feet_error.median", "mover.feet_error.p95", "mover.feet_error.max"}) {
    EXPECT_TRUE(std::isnan(none.metrics.at(metric))) << metric;
  }
}

TEST(MoverRide, ANaNErrorSortsLast) {
  // Sorted as 1, 3, NaN the middle is 3; had NaN come first, it would be 1.
  const FeetSummary s = summarize_feet({kNaN, 3, 1});
  EXPECT_EQ(s.median, 3);
  EXPECT_TRUE(std::isnan(s.max));
}

// The platform is always number 40, whatever ground is passed, so 1023 gives a frame that holds
// the platform while the player is not on it.
net::SnapshotFrame standing_on(std::uint16_t ground, float velocity_z) {
  net::SnapshotFrame frame;
  frame.player_state.ground_entity = ground;
  net::EntityState platform;
  platform.number = 40;
  platform.type = 11;
  platform.origin[2] = -9;
  platform.velocity[2] = velocity_z;
  platform.move_word = 640;
  frame.entities.push_back(platform);
  return frame;
}

// Before, between and after the moves the platform's velocity is zero: those frames are not sampled, even
// with the player on it.
TEST(MoverRide, OnlyFramesOnTheMovingPlatformAreSampled) {
  // In turn: riding, platform at rest, player not on it, and a platform number the frame does not
  // hold.
  EXPECT_NE(moving_platform_under(standing_on(40, 300), 40), nullptr);
  EXPECT_EQ(moving_platform_under(standing_on(40, 0), 40), nullptr);
  EXPECT_EQ(moving_platform_under(standing_on(1023, 300), 40), nullptr);
  EXPECT_EQ(moving_platform_under(standing_on(40, 300), 41), nullptr);
}

TEST(MoverRide, TheDrawnTopMovesOnWithTheTrajectory) {
  const net::SnapshotFrame frame = standing_on(40, 300);
  const net::EntityState& state = frame.entities[0];
  // The origin of -9 plus the model top of 8 gives -1; 100 ms at 300 units per second adds 30.
  // Running backwards by 50 ms would give -16, but a negative time must leave the top at -1.
  EXPECT_FLOAT_EQ(drawn_top(state, 8, 0), -1);
  EXPECT_FLOAT_EQ(drawn_top(state, 8, 100), 29);
  EXPECT_FLOAT_EQ(drawn_top(state, 8, -50), -1) << "a frame from the future moves nothing";
}

// The prediction ran with the platform where the frame had it: the feet ride on with it to the drawn time.
TEST(MoverRide, ThePredictedFeetMoveOnWithThePlatformTheyStandOn) {
  net::SnapshotFrame frame = standing_on(40, 300);
  frame.server_time = 1000;
  sim::state::PlayerState predicted;
  predicted.origin[2] = 10;
  predicted.ground_entity = 40;
  EXPECT_FLOAT_EQ(predicted_feet(frame, predicted, 1100), 40);
  // The frame still has the player on entity 40; only the prediction has left it. The offset must
  // therefore follow the predicted ground, not the frame's.
  predicted.ground_entity = 1023;
  EXPECT_FLOAT_EQ(predicted_feet(frame, predicted, 1100), 10) << "in the air";
}

}  // namespace
}  // namespace harness::net_mover
