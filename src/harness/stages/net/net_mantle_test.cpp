/*
 * Checks how a mantle attempt is judged and how jump spots are picked, with no server or
 * connection. The judging tests take one clean attempt, spoil chosen fields and compare the
 * report's status, reason, notes and metrics. The spot test runs the real search in a small built
 * room, where a candidate's yaw decides whether the jump mantles. The last test replaces the
 * movement probe with a lambda that records which candidates it was handed, so stride and limit
 * can be checked on their own.
 */
#include "harness/stages/net/net_mantle.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/pm/move_harness.h"
#include <set>
#include <string_view>
#include <nlohmann/json.hpp>

namespace harness::net_mantle {
namespace {

// The ledge lies 48 units above the start and 20 units along x. The end errors below are measured
// from {120, 0, 49}.
const Spot kSpot{{100, 0, 1}, 90, {120, 0, 49}};

// Both ends are slightly off the ledge but inside kEndTolerance (4), so the judging has real
// errors to measure and still passes.
Attempt clean_attempt() {
  return {.server_mantled = true,
          .client_mantled = true,
          .blocked = true,
          .server_end = {121, 1, 50},
          .client_end = sim::Vec3{120.5f, 0, 48},
          .corrections = 0};
}

// Reasons are compared as whole strings, so the wording, the order of the faults and the "; "
// between them are all fixed here.
TEST(MantleJudging, EachFaultHasItsTextInOrder) {
  struct Case {
    const char* what;
    Attempt attempt;
    std::size_t script_errors;
    std::optional<std::string> reason;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", clean_attempt(), 0, std::nullopt});
  Attempt corrected = clean_attempt();
  corrected.corrections = 1;
  cases.push_back({"one correction", corrected, 0, "the server corrected the client's prediction 1 times"});
  cases.push_back({"script errors on a clean climb", clean_attempt(), 3, "3 script runtime errors"});
  cases.push_back({"script errors replace the reason", corrected, 2, "2 script runtime errors"});
  // Without a predicted end the judging uses the origin, 120 units away from the ledge, so the end
  // check fails although the other fields are clean.
  Attempt unpredicted = clean_attempt();
  unpredicted.client_end.reset();
  cases.push_back(
      {"no predicted state", unpredicted, 0, "the client predicted [0.0, 0.0, 0.0], the ledge is at [120.0, 0.0, 49.0]"});
  Attempt all_wrong = clean_attempt();
  all_wrong.client_mantled = false;
  all_wrong.blocked = false;
  // The server end is 4.5 units too low and the client end 4.5 units too far along x. Each is just
  // over the tolerance of 4, one by height and one by horizontal distance.
  all_wrong.server_end = {120, 0, 44.5f};
  all_wrong.client_end = sim::Vec3{124.5f, 0, 49};
  all_wrong.corrections = 2;
  cases.push_back({"everything", all_wrong, 0,
                   "the client's prediction never started the mantle; the landing spot was never blocked; the server "
                   "ended at [120.0, 0.0, 44.5], not on the ledge at [120.0, 0.0, 49.0]; the client predicted "
                   "[124.5, 0.0, 49.0], the ledge is at [120.0, 0.0, 49.0]; the server corrected the client's "
                   "prediction 2 times"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageReport report = StageReport::make("net-mantle", Status::Passed);
    judge_attempt(report, kSpot, c.attempt, c.script_errors);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    EXPECT_EQ(report.reason, c.reason);
    // The correction count is reported for failed attempts as well as for passed ones.
    EXPECT_EQ(report.metrics.count("mantle.prediction_corrections"), 1u);
  }
}

TEST(MantleJudging, ACleanClimbNotesWhereAndMeasuresBothEnds) {
  StageReport report = StageReport::make("net-mantle", Status::Passed);
  judge_attempt(report, kSpot, clean_attempt(), 0);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0], "mantled at [100.0, 0.0, 1.0] yaw 90 to [120.0, 0.0, 49.0]");
  // The server end is off by 1 on each axis. The expected value is the square root of 2, the
  // horizontal distance, and not the square root of 3, so the height is not added into it.
  EXPECT_FLOAT_EQ(static_cast<float>(report.metrics.at("mantle.end_error_server")), 1.4142135f);
  // Here the horizontal error is 0.5 and the height error 1, and the expected value is 1: the
  // larger of the two counts.
  EXPECT_FLOAT_EQ(static_cast<float>(report.metrics.at("mantle.end_error_client")), 1);
  EXPECT_EQ(report.metrics.at("mantle.prediction_corrections"), 0);
}

// Candidates facing the ledge only at odd places: with 48 of them every second is tried, from the first.
TEST(MantleSpots, EveryNth24thCandidateIsTriedAndAtMostSixKept) {
  const sim::world::World world = *sim::world::new_world(testkit::mantle_room().shared());
  const auto params = std::make_shared<const sim::pm::MoveParams>(testkit::mantle_params());
  const LedgeSpot facing{testkit::kLedgeX - 16, 0, 0.125f, 0};
  const LedgeSpot away{testkit::kLedgeX - 16, 0, 0.125f, 180};
  // With facing_first set, the facing candidates take the even indexes, otherwise the odd ones.
  const auto alternating = [&](std::size_t count, bool facing_first) {
    std::vector<LedgeSpot> candidates;
    for (std::size_t i = 0; i < count; ++i) candidates.push_back((i % 2 == 0) == facing_first ? facing : away);
    return candidates;
  };
  // 48 / 24 gives a stride of 2, so only even indexes are tried. All of them face away here, and
  // the facing ones at odd indexes go unnoticed.
  EXPECT_TRUE(find_spots(alternating(48, false), world, params).empty());
  // Now all 24 tried candidates face the ledge, and the limit cuts the result to six.
  EXPECT_EQ(find_spots(alternating(48, true), world, params).size(), kMaxSpots);
  // Fewer than 24: each one is tried.
  const std::vector<Spot> few = find_spots(alternating(5, false), world, params);
  // Of five candidates those at indexes 1 and 3 face the ledge. Both are found only if the stride
  // is 1, though 5 / 24 rounds down to 0.
  ASSERT_EQ(few.size(), 2u);
  EXPECT_EQ(few[0].start, (sim::Vec3{facing.x, facing.y, facing.z}));
  EXPECT_EQ(few[0].yaw, 0);
  EXPECT_GT(few[0].ledge[2], testkit::kLedgeHeight - 1) << "the climb ends on top of the block";
}

}  // namespace
}  // namespace harness::net_mantle

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Each candidate carries its index as x, so the lists of probed and kept values read as indexes.
// With stride 1 and limit 2, 0 is kept, 1 is refused, 2 is kept and 3 is not reached.
TEST(SelectionHelpers, FirstProbeResultsStrideAndLimit) {
  std::vector<net_mantle::LedgeSpot> candidates;
  for (int i = 0; i < 10; ++i) candidates.push_back({static_cast<float>(i), 0, 0, 0});
  struct Case {
    std::string_view name;
    std::size_t stride;
    std::size_t limit;
    std::vector<float> probed;
    std::vector<float> kept;
  };
  // The probe gives a spot for even candidates only.
  const Case cases[] = {
      {"every third, all kept that give one", 3, 10, {0, 3, 6, 9}, {0, 6}},
      {"stops at the limit", 1, 2, {0, 1, 2}, {0, 2}},
      {"a limit of 0 probes nothing", 1, 0, {}, {}},
      {"a stride past the end probes the first only", 20, 5, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> probed;
    const auto spots = net_mantle::first_probe_results(
        candidates, c.stride, c.limit, [&](const net_mantle::LedgeSpot& spot) -> std::optional<net_mantle::Spot> {
          // Recorded before the decision, so refused candidates show up in the probed list too.
          probed.push_back(spot.x);
          if (static_cast<int>(spot.x) % 2 != 0) return std::nullopt;
          return net_mantle::Spot{{spot.x, 0, 0}, 0, {}};
        });
    EXPECT_EQ(probed, c.probed);
    std::vector<float> kept;
    for (const auto& spot : spots) kept.push_back(spot.start[0]);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace harness::selection_helpers
